// The animation compaction tool on hand-made ".anm" files: what it keeps and
// drops, the renumbering, damaged files and the file dialog's answers.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>

#include "MapBuild/AnmTool.h"
#include "Platform/Window/Window.h"
#include "tests/TestDir.h"
#include "tests/mapbuild/ToolFixtures.h"

using mapbuild::AnimationCompaction;
using mapbuild::CompactAnimationFile;
using toolfix::Anm;

namespace {

// The path is relative and lower case. The dialog test reaches this same file through other
// spellings of it.
const char* kPath = "models/animation/x.anm";

// The iterator-range string keeps zero bytes, which these binary files are full of; a C-string
// conversion would stop at the first one.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  TestDir::Write(path, std::string(bytes.begin(), bytes.end()));
}
std::vector<uint8_t> ReadBytes(const std::string& path) {
  const std::string s = TestDir::Read(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Every frame and key in use: two tracks, motions in all three blocks, a text.
Anm FullyUsed() {
  Anm a;
  a.frames = 4;
  a.rot = {{0, 0, 0, 1}, {0, 1, 0, 0}};
  a.pos = {{1, 2, 3}, {4, 5, 6}};
  // Motion 5 runs from 0 to 1.5 and so uses frames 0 and 1, motion 300 uses frame 2 and motion 700
  // frame 3, which covers all four. Motion 900 is disabled, so its last frame of 50 neither keeps
  // a frame nor makes the file invalid.
  a.segments = {{5, 0, 1.5f, -1, 1}, {300, 2, 2, 2, 1}, {700, 3, 3, -1, 1}, {900, 0, 50, -1, 0}};
  // A track holds one key number per frame, with -1 for no key. The first track alone names keys 0
  // and 1 of both tables, so no key can be dropped.
  a.tracks = {{"Bip01", "Root", {0, -1, 1, -1}, {1, 0, -1, -1}}, {"Bip01 Head", "", {1, 1, 1, 1}, {0, 0, 0, 0}}};
  a.texts = {"", "", "step", ""};
  return a;
}

TEST(AnmTool, AFileWithEveryFrameAndKeyInUseComesBackAsItWasWithRecordsOf44Bytes) {
  TestDir dir;
  for (uint32_t recordSize : {44u, 48u, 60u}) {
    Anm a = FullyUsed();
    a.recordSize = recordSize;
    WriteBytes(kPath, toolfix::Bytes(a));
    AnimationCompaction counts;
    std::string error;
    ASSERT_TRUE(CompactAnimationFile(kPath, counts, error)) << error;
    // Longer records are accepted on input but written back as 44 bytes, so the expected file
    // differs from the input only in its record size.
    a.recordSize = 44;
    EXPECT_EQ(ReadBytes(kPath), toolfix::Bytes(a)) << "records of " << recordSize;
    EXPECT_EQ(counts.framesRemoved + counts.positionKeysRemoved + counts.rotationKeysRemoved, 0u);
    EXPECT_FALSE(std::filesystem::exists(std::string(kPath) + ".tmp"));
  }
}

// Frames 0..5, 10..20 and 24..26 stay, 20 of 30. Frames 10..20 therefore move down by 4 and frames
// 24..26 by 7, and every expected number below follows from those two shifts.
TEST(AnmTool, UnusedFramesGoWithTheirKeysTextsAndMotionsMoveDown) {
  TestDir dir;
  Anm a;
  a.frames = 30;
  // Used: 0..5, 10..20 (10.5 cut to 10), 24..26. Unused: 6..9, 21..23, 27..29.
  a.segments = {{0, 0, 5, -1, 1},
                {1, 10.5f, 20, -1, 1},
                {300, 25, 28, 26, 0},  // disabled: keeps its numbers, uses nothing
                {600, 24, 26, 25, 1},
                {601, 12, 3, 12, 1}};  // last below first: uses nothing, moves with the frames
  a.pos = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {4, 4, 4}};
  a.rot = {{0, 0, 0, 0}, {1, 1, 1, 1}, {2, 2, 2, 2}};
  toolfix::Track t{"Bip01", "", std::vector<int32_t>(30, -1), std::vector<int32_t>(30, -1)};
  for (int f = 0; f <= 5; ++f) t.pos[f] = 0;
  t.pos[7] = 1;   // only in a removed frame
  t.pos[12] = 2;  // key 3 is never used
  t.pos[25] = 4;
  t.rot[0] = 0;
  // Motion 300 spans frame 28 but is disabled, so it does not save this key.
  t.rot[28] = 1;  // only in a removed frame at the end
  t.rot[15] = 2;
  a.tracks = {t};
  a.texts.assign(30, "");
  a.texts[8] = "gone";
  a.texts[11] = "eleven";
  a.texts[24] = "x";
  WriteBytes(kPath, toolfix::Bytes(a));
  // Owner-only access differs from the usual mode of a newly created file, so a rewrite that
  // forgot to copy the mode would show.
  const auto mode = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
  std::filesystem::permissions(kPath, mode);

  AnimationCompaction counts;
  std::string error;
  ASSERT_TRUE(CompactAnimationFile(kPath, counts, error)) << error;
  EXPECT_EQ(counts.framesRemoved, 10u);
  EXPECT_EQ(counts.positionKeysRemoved, 2u);
  EXPECT_EQ(counts.rotationKeysRemoved, 1u);
  EXPECT_EQ(std::filesystem::status(kPath).permissions(), mode);  // the new file keeps the old one's mode

  const std::vector<uint8_t> bytes = ReadBytes(kPath);
  AnimationSet s;
  ASSERT_TRUE(ReadAnimationFile(bytes.data(), bytes.size(), s, error)) << error;
  // The values are old frame numbers and the positions are new ones: old frame 10 sits at index 6.
  const std::vector<uint8_t> kept = {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 24, 25, 26};
  ASSERT_EQ(s.frameCount, kept.size());
  EXPECT_EQ(s.frameBytesA, kept);
  for (size_t i = 0; i < kept.size(); ++i) {
    // The other per-frame columns also carry the old frame number, each with its own offset or
    // sign. Old frame 10 must arrive at index 6 as 1010, 110, 210 and -10, so a column left
    // unshifted is caught.
    EXPECT_EQ(s.frameIntsB[i], 1000 + kept[i]);
    EXPECT_EQ(s.eventCodes[i], 100 + kept[i]);
    EXPECT_EQ(s.frameBytesD[i], 200 + kept[i]);
    EXPECT_EQ(s.frameIntsE[i], -int32_t(kept[i]));
  }
  struct Motion {
    size_t index;
    float first, last, third;
  };
  // Motion 601 ran from 12 to 3. Its last frame moves by the shift of its first, 4, and becomes
  // -1, although old frame 3 itself did not move. Motion 300 keeps numbers that now lie past the
  // 20 frames.
  for (const Motion& m : {Motion{0, 0, 5, -1}, Motion{1, 6.5f, 16, -1}, Motion{300, 25, 28, 26},
                          Motion{600, 17, 19, 18}, Motion{601, 8, -1, 8}}) {
    EXPECT_FLOAT_EQ(s.motions[m.index].firstFrame, m.first) << m.index;
    EXPECT_FLOAT_EQ(s.motions[m.index].lastFrame, m.last) << m.index;
    EXPECT_FLOAT_EQ(s.motions[m.index].loopFrame, m.third) << m.index;
  }
  // Old position keys 0, 2 and 4 become 0, 1 and 2. The x values tell which old key landed in each
  // place.
  ASSERT_EQ(s.positionKeys.size(), 3u);
  EXPECT_FLOAT_EQ(s.positionKeys[1].x, 2);
  EXPECT_FLOAT_EQ(s.positionKeys[2].x, 4);
  ASSERT_EQ(s.rotationKeys.size(), 2u);
  EXPECT_FLOAT_EQ(s.rotationKeys[1].x, 2);
  std::vector<int32_t> pos(20, -1), rot(20, -1);
  for (int f = 0; f <= 5; ++f) pos[f] = 0;
  pos[8] = 1;   // frame 12
  pos[18] = 2;  // frame 25
  rot[0] = 0;
  rot[11] = 1;  // frame 15
  EXPECT_EQ(s.tracks[0].positionKeyIndex, pos);
  EXPECT_EQ(s.tracks[0].rotationKeyIndex, rot);
  std::vector<uint8_t> flags(20, 0);
  flags[7] = flags[17] = 1;
  EXPECT_EQ(s.textFlags, flags);
  EXPECT_EQ(s.texts[7], "eleven");
  EXPECT_EQ(s.texts[17], "x");

  // Compacting again changes nothing.
  ASSERT_TRUE(CompactAnimationFile(kPath, counts, error)) << error;
  // The second pass must accept what the first one left: a last frame of -1 in motion 601 and a
  // disabled motion 300 beyond the frame count.
  EXPECT_EQ(ReadBytes(kPath), bytes);
}

TEST(AnmTool, AFileWithoutEnabledMotionsLosesEveryFrameAndKey) {
  TestDir dir;
  Anm a = FullyUsed();
  for (auto& s : a.segments) s.enabled = 0;
  WriteBytes(kPath, toolfix::Bytes(a));
  AnimationCompaction counts;
  std::string error;
  ASSERT_TRUE(CompactAnimationFile(kPath, counts, error)) << error;
  const std::vector<uint8_t> bytes = ReadBytes(kPath);
  AnimationSet s;
  ASSERT_TRUE(ReadAnimationFile(bytes.data(), bytes.size(), s, error)) << error;
  EXPECT_EQ(s.frameCount, 0u);
  EXPECT_TRUE(s.positionKeys.empty());
  EXPECT_TRUE(s.rotationKeys.empty());
  // Tracks stay, with their names, even when they have no frames left.
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_EQ(s.tracks[1].boneName, "Bip01 Head");
}

TEST(AnmTool, DamagedFilesAreReportedAndLeftAsTheyWere) {
  TestDir dir;
  const std::vector<uint8_t> good = toolfix::Bytes(FullyUsed());
  // The head is four 32-bit counts: tracks, frames, rotation keys, position keys. Two rotation
  // keys of 16 bytes and two position keys of 12 follow, which puts the motion record size at byte
  // 72.
  const size_t sizeAt = 16 + 2 * 16 + 2 * 12;
  // The first track starts after the record size and 256 records of 44 bytes, at 11340. It opens
  // with 128 bytes before its key numbers: four for positions (16 bytes), then four for rotations.
  const size_t track0 = sizeAt + 4 + 256 * 44;
  struct Damage {
    const char* what;
    size_t at;        // the 32-bit word replaced by `value`, when `cut` is 0
    uint32_t value;
    size_t cut;       // the file cut to this length
  };
  // Several huge values would wrap in 32-bit size arithmetic: 0x40000000 frames of 4 bytes, or 256
  // records of 0x01000000 bytes, both come to 0. With two keys in a table, 2 is the first number
  // past its end, and -2 is the first bad negative because -1 means no key.
  const Damage cases[] = {
      {"cut inside the head", 0, 0, 10},
      {"cut inside the keys", 0, 0, 40},
      {"cut inside the motions", 0, 0, sizeAt + 100},
      {"cut inside the tracks", 0, 0, track0 + 150},
      {"cut inside the texts", 0, 0, good.size() - 3},
      {"huge track count", 0, 0x7FFFFFFF, 0},
      {"huge frame count", 4, 0x40000000, 0},
      {"huge rotation-key count", 8, 0xFFFFFFFF, 0},
      {"huge position-key count", 12, 0x10000000, 0},
      {"huge motion records", sizeAt, 0x01000000, 0},
      {"motion records without their enabled byte", sizeAt, 8, 0},
      {"position key past the table", track0 + 128, 2, 0},
      {"rotation key before the table", track0 + 128 + 16, uint32_t(-2), 0},
  };
  for (const Damage& d : cases) {
    std::vector<uint8_t> bad = good;
    if (d.cut)
      bad.resize(d.cut);
    else
      le::store_u32(bad.data() + d.at, d.value);
    WriteBytes(kPath, bad);
    AnimationCompaction counts;
    std::string error;
    EXPECT_FALSE(CompactAnimationFile(kPath, counts, error)) << d.what;
    EXPECT_FALSE(error.empty()) << d.what;
    EXPECT_EQ(ReadBytes(kPath), bad) << d.what;
    EXPECT_FALSE(std::filesystem::exists(std::string(kPath) + ".tmp")) << d.what;
  }
}

TEST(AnmTool, AResultThatCannotBeWrittenLeavesTheFile) {
  TestDir dir;
  Anm a = FullyUsed();
  a.frames = 6;  // frames 4 and 5 are unused
  const std::vector<uint8_t> bytes = toolfix::Bytes(a);
  WriteBytes(kPath, bytes);
  // A link planted under the old temporary name is never written through.
  WriteBytes("outside.bin", {1, 2, 3});
  std::filesystem::create_symlink(std::filesystem::absolute("outside.bin"), std::string(kPath) + ".tmp");
  // A disk that takes no more than 16 bytes of a file: the new file cannot be written.
  struct rlimit old;
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit small = old;
  // Only the soft limit is lowered, so the process may raise it again afterwards.
  small.rlim_cur = 16;
  // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets the
  // write fail with an error the tool can report.
  auto* previousSignal = std::signal(SIGXFSZ, SIG_IGN);
  ::setrlimit(RLIMIT_FSIZE, &small);
  AnimationCompaction counts;
  std::string error;
  // The result is only stored here and checked once the limit is back, since the limit covers
  // every file this process writes, including a log of test failures.
  const bool compacted = CompactAnimationFile(kPath, counts, error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previousSignal);
  EXPECT_FALSE(compacted);
  EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
  EXPECT_EQ(ReadBytes(kPath), bytes);
  EXPECT_EQ(ReadBytes("outside.bin"), (std::vector<uint8_t>{1, 2, 3}));
  // Nothing is left beside the file but the planted link.
  const std::filesystem::path folder = std::filesystem::path(kPath).parent_path();
  for (const auto& entry : std::filesystem::directory_iterator(folder.empty() ? "." : folder)) {
    const std::string name = entry.path().filename().string();
    // This matches every name that begins with the animation file's own, so a leftover temporary
    // file with any other suffix fails the check.
    if (name.rfind(std::filesystem::path(kPath).filename().string(), 0) == 0)
      EXPECT_TRUE(name == std::filesystem::path(kPath).filename().string() ||
                  name == std::filesystem::path(kPath).filename().string() + ".tmp")
          << name;
  }
  // With room on the disk the compaction succeeds, and the link's target is still untouched.
  EXPECT_TRUE(CompactAnimationFile(kPath, counts, error)) << error;
  EXPECT_EQ(ReadBytes("outside.bin"), (std::vector<uint8_t>{1, 2, 3}));
}

TEST(AnmTool, TheToolCompactsTheFileItsDialogAnswers) {
  TestDir dir;
  Anm a = FullyUsed();
  a.frames = 6;
  const std::vector<uint8_t> loose = toolfix::Bytes(a);
  a.frames = 4;
  const std::vector<uint8_t> compact = toolfix::Bytes(a);
  struct Case {
    const char* answer;  // null: no file named (the dialog is cancelled)
    bool result;
    bool compacted;
  };
  // A cancelled dialog counts as success and changes nothing. The last three answers fail, and the
  // file at kPath must stay loose.
  const Case cases[] = {
      {"models/animation/x.anm", true, true},
      {"models\\Animation\\X.anm", true, true},  // backslashes and letter case
      {"models/animation/x", true, true},        // the default extension
      {nullptr, true, false},
      {"models/animation/missing.anm", false, false},
      {"../x.anm", false, false},
      {"/tmp/x.anm", false, false},
  };
  for (const Case& c : cases) {
    // Each case starts from the loose file again, because a successful case leaves the compact one
    // behind.
    WriteBytes(kPath, loose);
    EXPECT_EQ(mapbuild::RunAnmTool(c.answer ? c.answer : ""), c.result) << (c.answer ? c.answer : "none");
    EXPECT_EQ(ReadBytes(kPath), c.compacted ? compact : loose) << (c.answer ? c.answer : "none");
  }
}

}  // namespace
