// Reading and writing ".anm" files.
#include "persons/AnimationFile.h"

#include <algorithm>
#include <cstring>

#include "Platform/LittleEndian.h"

namespace {

constexpr size_t NAME_FIELD = 64;

// The fields are read in separate statements because the file order x, y, z must hold.
D3DXVECTOR3 ReadVec(le::Reader& r) {
  D3DXVECTOR3 v;
  v.x = r.f32();
  v.y = r.f32();
  v.z = r.f32();
  return v;
}
void WriteVec(le::Writer& w, const D3DXVECTOR3& v) { w.f32(v.x), w.f32(v.y), w.f32(v.z); }

// `count` elements of `element` bytes must remain.
bool Fits(const le::Reader& r, uint64_t count, uint64_t element) {
  // Dividing the bytes left, rather than multiplying count by element, leaves no product that
  // could overflow. With 100 bytes left and 16-byte elements, 100 / 16 gives 6, so 6 elements pass
  // and 7 fail.
  return element == 0 || count <= r.remaining() / element;
}

// Fills set.motions from `first` on, so the caller must have sized that vector already. The image
// is zeroed before each record because a record may be shorter than 44 bytes: with recordSize 20
// the last 24 bytes decode as zeros, with 48 the 4 extra bytes are skipped. With recordSize 0 no
// input is used and each entry decodes from zeros.
bool ReadMotionRange(le::Reader& r, AnimationSet& set, uint32_t recordSize, size_t first, size_t count) {
  if (!Fits(r, count, recordSize)) return false;
  uint8_t im[MOTION_ENTRY_SIZE];
  const size_t used = std::min<size_t>(recordSize, MOTION_ENTRY_SIZE);
  for (size_t i = 0; i < count; ++i) {
    std::memset(im, 0, sizeof im);
    r.bytes(im, used);
    r.skip(recordSize - used);
    set.motions[first + i] = DecodeMotionEntry(im);
  }
  return r.ok();
}

// Slots past the end of set.motions still take 44 zero bytes, since the reader expects a fixed
// number of records in each block and would otherwise lose its place.
void WriteMotionRange(le::Writer& w, const AnimationSet& set, size_t first, size_t count) {
  uint8_t im[MOTION_ENTRY_SIZE];
  for (size_t i = first; i < first + count; ++i) {
    if (i < set.motions.size())
      EncodeMotionEntry(set.motions[i], im);
    else
      std::memset(im, 0, sizeof im);
    w.raw(im, sizeof im);
  }
}

template <class T>
T At(const std::vector<T>& v, size_t i, T fallback) {
  return i < v.size() ? v[i] : fallback;
}

}  // namespace

// `im` must have room for MOTION_ENTRY_SIZE bytes. The numbers fill bytes 0 to 19, the two flags
// 20 and 21, and the 22 reserved bytes the rest up to 43, so no byte is left unset.
void EncodeMotionEntry(const MotionEntry& e, uint8_t* im) {
  auto f32 = [](uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    le::store_u32(p, u);
  };
  f32(im, e.firstFrame);
  f32(im + 4, e.lastFrame);
  f32(im + 8, e.loopFrame);
  f32(im + 12, e.rate);
  le::store_u32(im + 16, uint32_t(e.nextOffset));
  im[20] = e.present;
  im[21] = e.turn;
  std::memcpy(im + 22, e.reserved.data(), e.reserved.size());
}

// Fields go into `set` as they are read, so a false return can leave it partly filled; LoadSetFile
// drops its set in that case.
bool ReadAnimationFile(const uint8_t* data, size_t size, AnimationSet& set, std::string& error,
                       AnimationFileExtras* extras) {
  le::Reader r(data, size);
  const uint32_t T = r.u32(), N = r.u32(), R = r.u32(), P = r.u32();
  auto fail = [&](const std::string& why) {
    error = why;
    return false;
  };
  if (!r.ok()) return fail("the head is cut short");
  // The count is checked before the resize, so a damaged one is refused instead of asking for
  // gigabytes of memory.
  if (!Fits(r, R, 16)) return fail(std::to_string(R) + " rotation keys run past the end");
  set.rotationKeys.resize(R);
  for (auto& q : set.rotationKeys) q.x = r.f32(), q.y = r.f32(), q.z = r.f32(), q.w = r.f32();
  if (!Fits(r, P, 12)) return fail(std::to_string(P) + " position keys run past the end");
  set.positionKeys.resize(P);
  for (auto& v : set.positionKeys) v = ReadVec(r);
  set.trackCount = T;
  set.frameCount = N;
  set.rotationKeyCount = R;
  set.positionKeyCount = P;

  // The one size S applies to all three motion blocks, which are read at different points below.
  const uint32_t S = r.u32();
  if (!r.ok()) return fail("the motion record size is missing");
  if (extras) {
    extras->motionRecordSize = S;
    extras->trackNames.clear();
    extras->texts.clear();
  }
  // ReadMotionRange writes by index, so all 2048 slots must exist before the first block is read.
  // The assign also clears motions left from an earlier use of the set.
  set.motions.assign(MOTION_COUNT, MotionEntry());
  if (!ReadMotionRange(r, set, S, 0, 256)) return fail("motions 0 to 255 run past the end");

  // A track holds two names, 2N key indices, 3 + 2 vectors and a byte.
  const uint64_t trackSize = 2 * NAME_FIELD + 8ull * N + 5 * 12 + 1;
  // With N = 10 a track takes 128 + 80 + 60 + 1 = 269 bytes. The 8ull keeps the sum in 64 bits for
  // a large N. When T is 0 this passes for any N, which the frame array check further down then
  // limits.
  if (!Fits(r, T, trackSize)) return fail(std::to_string(T) + " tracks run past the end");
  set.tracks.assign(T, AnimTrack());
  if (extras) extras->trackNames.assign(T, {});
  for (size_t i = 0; i < T; ++i) {
    AnimTrack& t = set.tracks[i];
    // Copies from the image without moving the reader; the text and skip calls that follow consume
    // the same 128 bytes. The track size check has already shown that they exist.
    if (extras) std::memcpy(extras->trackNames[i].data(), data + r.pos(), 2 * NAME_FIELD);
    t.boneName = r.text(NAME_FIELD);
    r.skip(NAME_FIELD);
    t.positionKeyIndex.resize(N);
    t.rotationKeyIndex.resize(N);
    for (auto* keys : {&t.positionKeyIndex, &t.rotationKeyIndex}) {
      const uint32_t keyCount = keys == &t.positionKeyIndex ? P : R;
      for (int32_t& k : *keys) {
        k = r.i32();
        // With 5 keys, -1 and 0 to 4 pass while -2 and 5 are refused, so later code need only test
        // for -1 before indexing the keys.
        if (k != -1 && (k < 0 || uint32_t(k) >= keyCount))
          return fail("key index " + std::to_string(k) + " outside " + std::to_string(keyCount) + " keys");
      }
    }
    t.referenceA = ReadVec(r);
    t.referenceB = ReadVec(r);
    t.referenceC = ReadVec(r);
    t.flag = r.u8();
    t.vector124 = ReadVec(r);
    t.vector112 = ReadVec(r);
    // Not stored in the file; a track counts as present by having been read.
    t.present = 1;
  }

  // One check of 11 bytes per frame covers all five arrays, so the resizes and reads below need
  // none of their own.
  if (!Fits(r, N, 1 + 4 + 1 + 1 + 4)) return fail("the frame arrays run past the end");
  set.frameBytesA.resize(N);
  r.bytes(set.frameBytesA.data(), N);
  set.frameIntsB.resize(N);
  for (auto& v : set.frameIntsB) v = r.i32();
  set.eventCodes.resize(N);
  r.bytes(set.eventCodes.data(), N);
  set.frameBytesD.resize(N);
  r.bytes(set.frameBytesD.data(), N);
  set.frameIntsE.resize(N);
  for (auto& v : set.frameIntsE) v = r.i32();

  if (!ReadMotionRange(r, set, S, 256, 256)) return fail("motions 256 to 511 run past the end");
  // Peeks at the gap without moving the reader. If fewer than 256 bytes remain nothing is copied,
  // and the skip that follows reports the failure.
  if (extras && r.remaining() >= 256) std::memcpy(extras->gap.data(), data + r.pos(), 256);
  if (!r.skip(256)) return fail("the file ends before motions 512 to 2047");
  if (!ReadMotionRange(r, set, S, 512, MOTION_COUNT - 512)) return fail("motions 512 to 2047 run past the end");

  if (!Fits(r, N, 1)) return fail("the text flags run past the end");
  set.textFlags.resize(N);
  r.bytes(set.textFlags.data(), N);
  set.texts.assign(N, std::string());
  if (extras) extras->texts.assign(N, std::string());
  for (uint32_t f = 0; f < N; ++f) {
    if (!set.textFlags[f]) continue;
    const uint32_t L = r.u32();
    // L is compared with the bytes left before the string is allocated, for the same reason as the
    // key counts.
    if (!r.ok() || L > r.remaining()) return fail("the text of frame " + std::to_string(f) + " runs past the end");
    std::string text(L, '\0');
    r.bytes(text.data(), L);
    if (extras) extras->texts[f] = text;
    // The set keeps the text up to its first null byte, while extras already holds all L bytes. An
    // 8-byte "step" padded with nulls becomes 4 characters here and stays 8 there.
    text.resize(strnlen(text.c_str(), L));
    set.texts[f] = std::move(text);
  }
  return true;
}

// Track and key counts come from the vectors, not from the set's stored counters, but the frame
// count comes from set.frameCount. Code that changes the number of frames must update that field.
std::vector<uint8_t> WriteAnimationFile(const AnimationSet& set, const AnimationFileExtras* extras) {
  le::Writer w;
  const uint32_t T = uint32_t(set.tracks.size()), N = set.frameCount;
  w.u32(T);
  w.u32(N);
  w.u32(uint32_t(set.rotationKeys.size()));
  w.u32(uint32_t(set.positionKeys.size()));
  for (const auto& q : set.rotationKeys) w.f32(q.x), w.f32(q.y), w.f32(q.z), w.f32(q.w);
  for (const auto& v : set.positionKeys) WriteVec(w, v);
  w.u32(uint32_t(MOTION_ENTRY_SIZE));
  WriteMotionRange(w, set, 0, 256);
  for (size_t i = 0; i < set.tracks.size(); ++i) {
    const AnimTrack& t = set.tracks[i];
    // Extras are matched by track index, so they must be kept in step when tracks are added,
    // removed or reordered. Where an entry exists, boneName is not written.
    if (extras && i < extras->trackNames.size()) {
      w.raw(extras->trackNames[i].data(), extras->trackNames[i].size());
    } else {
      w.text(t.boneName, NAME_FIELD);
      w.zeros(NAME_FIELD);
    }
    for (uint32_t f = 0; f < N; ++f) w.i32(At(t.positionKeyIndex, f, -1));
    for (uint32_t f = 0; f < N; ++f) w.i32(At(t.rotationKeyIndex, f, -1));
    WriteVec(w, t.referenceA);
    WriteVec(w, t.referenceB);
    WriteVec(w, t.referenceC);
    w.u8(t.flag);
    WriteVec(w, t.vector124);
    WriteVec(w, t.vector112);
  }
  for (uint32_t f = 0; f < N; ++f) w.u8(At<uint8_t>(set.frameBytesA, f, 0));
  for (uint32_t f = 0; f < N; ++f) w.i32(At<int32_t>(set.frameIntsB, f, 0));
  for (uint32_t f = 0; f < N; ++f) w.u8(At<uint8_t>(set.eventCodes, f, 0));
  for (uint32_t f = 0; f < N; ++f) w.u8(At<uint8_t>(set.frameBytesD, f, 0));
  for (uint32_t f = 0; f < N; ++f) w.i32(At<int32_t>(set.frameIntsE, f, 0));
  WriteMotionRange(w, set, 256, 256);
  if (extras)
    w.raw(extras->gap.data(), extras->gap.size());
  else
    w.zeros(256);
  WriteMotionRange(w, set, 512, MOTION_COUNT - 512);
  // A frame has a text when its flag is set or (for sets made in memory) its text is not empty.
  std::vector<uint8_t> flags(N, 0);
  for (uint32_t f = 0; f < N; ++f) {
    const uint8_t stored = At<uint8_t>(set.textFlags, f, 0);
    // A stored flag keeps its exact value, even with an empty text, which then gets length 0. Flag
    // 0 with the text "run" becomes 1.
    flags[f] = stored ? stored : (At<std::string>(set.texts, f, std::string()).empty() ? 0 : 1);
  }
  w.raw(flags.data(), flags.size());
  for (uint32_t f = 0; f < N; ++f) {
    if (!flags[f]) continue;
    // A flagged frame's text as the file stored it, when it is known.
    const bool stored = extras && f < extras->texts.size() && At<uint8_t>(set.textFlags, f, 0);
    // For a frame flagged in the set, the extras text takes precedence over set.texts, so an
    // edited text must be changed in both. A text added to an unflagged frame comes from
    // set.texts.
    const std::string text = stored ? extras->texts[f] : At<std::string>(set.texts, f, std::string());
    w.u32(uint32_t(text.size()));
    w.raw(text.data(), text.size());
  }
  return w.data();
}
