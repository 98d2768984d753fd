#include "MapBuild/AnmTool.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "App/AppState.h"
#include "Misc/LogMgr.h"
#include "Platform/DataPath.h"
#include "Platform/NewFile.h"

namespace mapbuild {
namespace {

// A segment record holds its enabled byte at offset 20: shorter records
// cannot enable any motion, and compacting would drop every frame.
constexpr uint32_t kMinMotionRecordSize = 21;

// The frames of a set while they are removed: which original frame each
// remaining frame is. The set's motions move as frames go; the frame data is
// gathered once at the end.
class FrameCompactor {
 public:
  explicit FrameCompactor(AnimationSet& set) : set_(set), origin_(set.frameCount) {
    std::iota(origin_.begin(), origin_.end(), 0u);
  }

  // Removes unused frames until every frame is used.
  void Run() {
    std::vector<uint8_t> used;
    while (!origin_.empty()) {
      MarkUsed(used);
      const size_t count = origin_.size();
      size_t b = 0;
      while (b < count && used[b]) ++b;
      if (b == count) break;
      size_t e = b + 1;
      while (e < count && !used[e]) ++e;
      if (e == count) e = count - 1;  // the unused frames run to the end
      if (b == count - 1)
        origin_.pop_back();  // the last frame alone is left unused
      else
        RemoveFrames(b, e);
    }
  }

  // Removes frames first .. end-1; enabled motions from `end` on move down.
  void RemoveFrames(size_t first, size_t end) {
    const float n = float(end - first);
    origin_.erase(origin_.begin() + std::ptrdiff_t(first), origin_.begin() + std::ptrdiff_t(end));
    for (MotionEntry& m : set_.motions) {
      if (!m.present || !(m.firstFrame >= float(end))) continue;
      m.firstFrame -= n;
      m.lastFrame -= n;
      if (m.loopFrame != -1.0f) m.loopFrame -= n;
    }
  }

  const std::vector<uint32_t>& origin() const { return origin_; }

 private:
  // Every whole frame of an enabled motion, from its first frame (cut towards
  // zero) while not above its last frame.
  void MarkUsed(std::vector<uint8_t>& used) const {
    const size_t count = origin_.size();
    std::vector<int32_t> edge(count + 1, 0);
    for (const MotionEntry& m : set_.motions) {
      if (!m.present || !(m.lastFrame >= m.firstFrame)) continue;
      const double from = std::max(0.0, std::trunc(double(m.firstFrame)));
      const double to = std::min(double(count) - 1, std::floor(double(m.lastFrame)));
      if (from > to) continue;
      ++edge[size_t(from)];
      --edge[size_t(to) + 1];
    }
    used.assign(count, 0);
    int32_t depth = 0;
    for (size_t f = 0; f < count; ++f) {
      depth += edge[f];
      used[f] = depth > 0;
    }
  }

  AnimationSet& set_;
  std::vector<uint32_t> origin_;
};

template <class T>
void Gather(std::vector<T>& values, const std::vector<uint32_t>& origin, const T& fill) {
  std::vector<T> out;
  out.reserve(origin.size());
  for (uint32_t o : origin) out.push_back(o < values.size() ? values[o] : fill);
  values.swap(out);
}

// Drops the keys no track index names and renumbers the indices.
template <class Key>
uint32_t RemoveUnusedKeys(std::vector<Key>& keys, std::vector<AnimTrack>& tracks,
                          std::vector<int32_t> AnimTrack::*indices) {
  const size_t count = keys.size();
  std::vector<uint8_t> used(count, 0);
  for (const AnimTrack& t : tracks)
    for (int32_t k : t.*indices)
      if (k >= 0 && size_t(k) < count) used[size_t(k)] = 1;
  std::vector<int32_t> renumber(count, -1);
  std::vector<Key> kept;
  for (size_t k = 0; k < count; ++k) {
    if (!used[k]) continue;
    renumber[k] = int32_t(kept.size());
    kept.push_back(keys[k]);
  }
  for (AnimTrack& t : tracks)
    for (int32_t& k : t.*indices)
      if (k >= 0 && size_t(k) < count) k = renumber[size_t(k)];
  const uint32_t removed = uint32_t(count - kept.size());
  keys.swap(kept);
  return removed;
}

std::string FileTitle(const std::string& path) {
  const size_t dot = path.find('.');
  return dot == std::string::npos ? path : path.substr(0, std::min(path.size(), dot + 4));
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(f) : -1;
  ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(size_t(size));
    ok = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace

AnimationCompaction CompactAnimationSet(AnimationSet& set, AnimationFileExtras& extras) {
  AnimationCompaction counts;
  FrameCompactor frames(set);
  frames.Run();
  const std::vector<uint32_t>& origin = frames.origin();
  counts.framesRemoved = set.frameCount - uint32_t(origin.size());
  if (counts.framesRemoved) {
    Gather<uint8_t>(set.frameBytesA, origin, 0);
    Gather<int32_t>(set.frameIntsB, origin, 0);
    Gather<uint8_t>(set.eventCodes, origin, 0);
    Gather<uint8_t>(set.frameBytesD, origin, 0);
    Gather<int32_t>(set.frameIntsE, origin, 0);
    Gather<uint8_t>(set.textFlags, origin, 0);
    Gather<std::string>(set.texts, origin, std::string());
    Gather<std::string>(extras.texts, origin, std::string());
    for (AnimTrack& t : set.tracks) {
      Gather<int32_t>(t.positionKeyIndex, origin, -1);
      Gather<int32_t>(t.rotationKeyIndex, origin, -1);
    }
    set.frameCount = uint32_t(origin.size());
  }
  counts.positionKeysRemoved = RemoveUnusedKeys(set.positionKeys, set.tracks, &AnimTrack::positionKeyIndex);
  counts.rotationKeysRemoved = RemoveUnusedKeys(set.rotationKeys, set.tracks, &AnimTrack::rotationKeyIndex);
  set.positionKeyCount = uint32_t(set.positionKeys.size());
  set.rotationKeyCount = uint32_t(set.rotationKeys.size());
  return counts;
}

bool CompactAnimationFile(const std::string& path, AnimationCompaction& counts, std::string& error) {
  if (path.empty() || !IsInsideGameFolder(path)) {
    error = "the file is not inside the game folder";
    return false;
  }
  const std::string file = ResolveDataPath(path);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file, bytes)) {
    error = "the file cannot be read";
    return false;
  }
  AnimationSet set;
  AnimationFileExtras extras;
  std::string why;
  if (!ReadAnimationFile(bytes.data(), bytes.size(), set, why, &extras)) {
    error = "not an animation file (" + why + "); it is left as it was";
    return false;
  }
  if (extras.motionRecordSize < kMinMotionRecordSize) {
    error = "motion records of " + std::to_string(extras.motionRecordSize) +
            " bytes hold no enabled flag; the file is left as it was";
    return false;
  }
  set.name = FileTitle(path);
  counts = CompactAnimationSet(set, extras);
  const std::vector<uint8_t> out = WriteAnimationFile(set, &extras);

  // The new file replaces the old one only once it is complete; it is made
  // anew beside it, never through a file, link or pipe left under some name.
  // It keeps the file's own mode.
  if (!WriteFileAnew(file, out)) {
    error = "the compacted file cannot be written; the file is left as it was";
    return false;
  }
  return true;
}

bool RunAnmTool(const std::string& named) {
  char file[1024] = "*.anm";
  OPENFILENAMEA ofn;
  ofn.hwndOwner = g_hWnd;
  ofn.lpstrFilter = "anm Files (*.anm)\0*.anm\0";
  ofn.lpstrFile = file;
  ofn.nMaxFile = sizeof file;
  ofn.lpstrInitialDir = "models\\animation";
  ofn.lpstrTitle = "Open anm File";
  ofn.lpstrDefExt = ".anm";
  ofn.Flags = OFN_FILEMUSTEXIST;
  if (!GetOpenFileNameA(&ofn, named)) {
    LOG_MSG(2, "Animation tool: no file chosen");
    return true;
  }
  AnimationCompaction counts;
  std::string error;
  if (!CompactAnimationFile(file, counts, error)) {
    ReportToUser((std::string(file) + ": " + error).c_str(), "Animation tool");
    return false;
  }
  char text[1300];
  std::snprintf(text, sizeof text, "%s: %u frames, %u position keys and %u rotation keys removed", file,
                counts.framesRemoved, counts.positionKeysRemoved, counts.rotationKeysRemoved);
  LOG_MSG(1, text);
  std::printf("%s\n", text);
  return true;
}

}  // namespace mapbuild
