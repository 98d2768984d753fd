// Slot folders, slot copies and the run-length packing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "saveload/SaveSlots.h"
#include "tests/TestDir.h"

namespace {

// Values are given as int so that tables can be written with plain numbers; the range constructor
// converts each to uint8_t, so anything above 255 would wrap silently.
std::vector<uint8_t> Bytes(std::initializer_list<int> v) { return std::vector<uint8_t>(v.begin(), v.end()); }

// The number is padded with zeros to three digits, and the path is relative and ends in a slash,
// so a file name can be appended directly.
TEST(SaveSlots, FoldersHaveThreeDigits) {
  EXPECT_EQ(SlotFolder(5), "saves/save005/");
  EXPECT_EQ(SlotFolder(14), "saves/save014/");
  EXPECT_EQ(SlotFolder(999), "saves/save999/");
}

TEST(SaveSlots, CopyOverwritesAndKeepsTheDestinationsOwnFilesAndDeleteEmptiesTheSlot) {
  TestDir dir;
  TestDir::Write("saves/save999/last.sav", "new key");
  TestDir::Write("saves/save999/a/b.sav", "state");
  TestDir::Write("saves/save003/last.sav", "old key");
  TestDir::Write("saves/save003/other.sav", "kept");
  // The destination comes first and the source second: this copies slot 999 into slot 3. The
  // result counts the files copied, here last.sav and a/b.sav; other.sav, which was already in
  // slot 3, is not counted.
  EXPECT_EQ(CopySaveSlot(3, 999), 2);
  EXPECT_EQ(TestDir::Read("saves/save003/last.sav"), "new key");
  EXPECT_EQ(TestDir::Read("saves/save003/a/b.sav"), "state");
  EXPECT_EQ(TestDir::Read("saves/save003/other.sav"), "kept");

  DeleteSaveSlot(3);
  std::vector<uint8_t> left;
  // Only the return values matter here, so one buffer serves all three reads.
  EXPECT_FALSE(ReadWholeFile("saves/save003/last.sav", left));
  EXPECT_FALSE(ReadWholeFile("saves/save003/a/b.sav", left));
  EXPECT_TRUE(ReadWholeFile("saves/save999/last.sav", left)) << "the source slot stays";
}

// A slot is plain files: a link in the source is not followed, and a link left
// in the destination is replaced, never written through.
TEST(SaveSlots, CopyNeitherFollowsNorWritesThroughLinks) {
  TestDir dir;
  // The suffix on the current path puts this file beside the working folder, outside every slot,
  // so the test has to remove it itself at the end.
  const std::string outside = std::filesystem::current_path().string() + "_outside.sav";
  TestDir::Write(outside, "the player's own file");
  TestDir::Write("saves/save014/last.sav", "quick key");
  std::filesystem::create_directories("saves/save999");
  // The destination link has the same name as a file about to be copied. Opening it for writing
  // would overwrite the outside file.
  std::filesystem::create_symlink(outside, "saves/save999/last.sav");
  std::filesystem::create_symlink(outside, "saves/save014/extra.sav");
  // One file is counted: last.sav. The link extra.sav is skipped, so the destination gets neither
  // a link nor a copy of what it points to.
  EXPECT_EQ(CopySaveSlot(999, 14), 1);
  EXPECT_EQ(TestDir::Read(outside), "the player's own file");
  EXPECT_FALSE(std::filesystem::is_symlink("saves/save999/last.sav"));
  EXPECT_EQ(TestDir::Read("saves/save999/last.sav"), "quick key");
  EXPECT_FALSE(std::filesystem::exists("saves/save999/extra.sav"));
  // A slot file that is a device or a pipe reads as missing.
  std::filesystem::remove("saves/save014/last.sav");
  // Reading /dev/zero never reaches an end, so a reader that did not check the file type would not
  // return from this call.
  std::filesystem::create_symlink("/dev/zero", "saves/save014/last.sav");
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(ReadWholeFile("saves/save014/last.sav", bytes));
  EXPECT_TRUE(bytes.empty());
  std::filesystem::remove(outside);
}

// A packed image is the unpacked length in four bytes, low byte first, then units. A control byte
// from 0 to 127 is followed by that many plus one literal bytes; one from 129 to 255 repeats the
// next byte (control - 127) times, so 0x82 means three.
TEST(RlePacking, UnitsAndControlBytes) {
  std::vector<uint8_t> equal(200, 7), distinct(130);
  for (size_t i = 0; i < distinct.size(); ++i) distinct[i] = uint8_t(i);
  // A run holds at most 128 bytes, so 200 is split: 255 gives 128 and 199 gives 72.
  std::vector<uint8_t> equalPacked = Bytes({200, 0, 0, 0, 255, 7, 199, 7});
  std::vector<uint8_t> distinctPacked = Bytes({130, 0, 0, 0, 127});
  distinctPacked.insert(distinctPacked.end(), distinct.begin(), distinct.begin() + 128);
  // Literal units also stop at 128 bytes. Control 127 covers values 0 to 127, and control 1 covers
  // the remaining two, 128 and 129.
  distinctPacked.insert(distinctPacked.end(), {1, 128, 129});
  const struct {
    const char* name;
    std::vector<uint8_t> input, packed;
  } cases[] = {
      {"a run of three and one literal", Bytes({0x41, 0x41, 0x41, 0x42}), Bytes({4, 0, 0, 0, 0x82, 0x41, 0x00, 0x42})},
      {"200 equal bytes", equal, equalPacked},
      {"130 distinct bytes", distinct, distinctPacked},
      {"one byte", Bytes({0xb}), Bytes({1, 0, 0, 0, 0, 0xb})},
      {"empty", {}, Bytes({0, 0, 0, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RlePack(c.input.data(), c.input.size()), c.packed);
    std::vector<uint8_t> back;
    ASSERT_TRUE(RleUnpack(c.packed.data(), c.packed.size(), back));
    EXPECT_EQ(back, c.input);
  }
}

// Both the stated length and the end of the input limit each unit. For example, {2, 0, 0, 0, 0x82,
// 0x41} promises two bytes but its run makes three, while the image stating nine bytes ends after
// making three.
TEST(RlePacking, DamagedImagesAreRefusedWithoutWritingPastTheLength) {
  const struct {
    const char* name;
    std::vector<uint8_t> packed;
  } cases[] = {
      {"shorter than its length field", Bytes({4, 0, 0})},
      {"a run past the stated length", Bytes({2, 0, 0, 0, 0x82, 0x41})},
      {"a literal past the stated length", Bytes({1, 0, 0, 0, 1, 5, 6})},
      {"a literal past the end of the file", Bytes({4, 0, 0, 0, 3, 5, 6})},
      {"units ending before the length", Bytes({9, 0, 0, 0, 0x82, 0x41})},
      {"a run without its byte", Bytes({3, 0, 0, 0, 0x82})},
      {"the unused control -128", Bytes({3, 0, 0, 0, 0x80, 1})},
      {"a length beyond the cap", Bytes({0, 0, 0, 0x10, 0x82, 0x41})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The output starts with old content to show that a refusal leaves it empty, not stale or half
    // filled.
    std::vector<uint8_t> out{1, 2, 3};
    EXPECT_FALSE(RleUnpack(c.packed.data(), c.packed.size(), out));
    EXPECT_TRUE(out.empty());
  }
}

// Whole files are written over what was there and cut to the new length:
// the file holds exactly the new bytes whatever it held before.
TEST(SaveSlots, AWholeFileWrittenOverAnOldOneHoldsOnlyTheNewBytes) {
  TestDir dir;
  struct Case {
    const char* name;
    std::string before;  // "" with `existed` false: no file
    bool existed;
    std::string bytes;
  } cases[] = {
      {"no file before", "", false, "fresh"},
      {"a longer file before", std::string(9000, 'o'), true, "short"},
      {"a shorter file before", "ab", true, std::string(5000, 'n')},
      {"emptied", "something", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.existed) TestDir::Write("whole.sav", c.before);
    ASSERT_TRUE(WriteWholeFile("whole.sav", std::vector<uint8_t>(c.bytes.begin(), c.bytes.end())));
    EXPECT_EQ(TestDir::Read("whole.sav"), c.bytes);
    // Removing the file keeps cases independent, so one with `existed` false starts with no file
    // wherever it stands in the table.
    std::filesystem::remove("whole.sav");
  }
  // A missing parent folder makes the write fail; it is not created on the way.
  EXPECT_FALSE(WriteWholeFile("no_such_folder/whole.sav", Bytes({1, 2})));
  EXPECT_FALSE(std::filesystem::exists("no_such_folder"));
  EXPECT_EQ(OpenForOverwrite("no_such_folder/whole.sav"), -1);
  // The -1 of a failed open is accepted and reported as failure, so the two calls can be chained.
  EXPECT_FALSE(FinishOverwrite(-1, "x", 1));
}

TEST(RlePacking, FilesArePackedInPlaceAndAMissingFileStaysMissing) {
  TestDir dir;
  std::string text(5000, 'x');
  // Every seventh byte is replaced, which mostly leaves runs of six. Such a group of seven packs
  // into about four bytes, a literal unit and a run unit, so the file must shrink.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = char('a' + i % 26);
  TestDir::Write("state.sav", text);
  ASSERT_TRUE(RleFilePack("state.sav"));
  EXPECT_LT(TestDir::Read("state.sav").size(), text.size());
  std::vector<uint8_t> back;
  // Packing rewrites the file itself, while unpacking delivers the bytes in memory.
  ASSERT_TRUE(RleFileUnpack("state.sav", back));
  EXPECT_EQ(std::string(back.begin(), back.end()), text);
  EXPECT_FALSE(RleFilePack("missing.sav"));
  EXPECT_FALSE(RleFileUnpack("missing.sav", back));
}

}  // namespace
