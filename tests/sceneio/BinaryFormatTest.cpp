// The binary stream file: exact bytes, byte order, opening checks and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "SceneIO/ScnCollection.h"
#include "tests/TestDir.h"
#include "tests/sceneio/ScnTestUtil.h"

using namespace SCN;

namespace {

// Checks the saved bytes of one small collection against a copy assembled by hand, and loads that
// copy back. SampleCollection, SampleBytes and ExpectSample spell out the same values, so a change
// to one needs the same change in the other two. Other tests damage such bytes or build their own
// and pass them to LoadBytes, which loads from memory under the name memory.bin. A failed load
// must return null and leave an error in CapturedMessages, which is therefore created before the
// load.
ScnPhysicsCollection* SampleCollection() {
  ScnPhysicsCollection* c = createCollection("level \"one\"", nullptr);
  c->mSDK.hwPageMax = 99;
  ScnParameterDesc& skin = c->mParameters.add();
  skin.param = 1;  // NX_SKIN_WIDTH
  skin.value = 0.025f;
  ScnParameterDesc& scale = c->mParameters.add();
  scale.param = 9;
  scale.value = -1.5f;
  return c;
}

// The file SampleCollection() must become, built field by field.
std::string SampleBytes(bool bigEndian) {
  // Each begin needs its end in nesting order: the SDK and parameter records sit inside the
  // collection block, that sits inside the stream block, and SC_LAST follows outside both. The
  // versions appear twice, once ahead of the blocks and once as fields of the collection.
  BinaryFile f(bigEndian);
  f.u32(272);
  f.u32(103);
  f.begin(SC_SCNSTREAM2);
  f.begin(SC_ScnPhysicsCollection);
  f.str("level \"one\"");
  f.str(nullptr);
  f.u32(272);
  f.u32(103);
  f.begin(SC_NxPhysicsSDKDesc);
  f.u32(65536);
  f.u32(99);
  f.u32(2048);
  f.end();
  f.begin(SC_NxParameterDesc);
  f.u32(1);
  f.f32(0.025f);
  f.end();
  f.begin(SC_NxParameterDesc);
  f.u32(9);
  f.f32(-1.5f);
  f.end();
  f.end();
  f.end();
  f.begin(SC_LAST);
  f.end();
  return f.bytes;
}

// An ASSERT here returns from this helper alone, so a null collection ends these checks while the
// calling test runs on.
void ExpectSample(const ScnPhysicsCollection* c) {
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->mId, "level \"one\"");
  EXPECT_EQ(c->mUserProperties, nullptr);
  EXPECT_EQ(c->mSdkVersion, 272u);
  EXPECT_EQ(c->mScnVersion, 103u);
  EXPECT_EQ(c->mSDK.hwPageSize, 65536u);
  EXPECT_EQ(c->mSDK.hwPageMax, 99u);
  EXPECT_EQ(c->mSDK.hwConvexMax, 2048u);
  ASSERT_EQ(c->mParameters.size(), 2u);
  EXPECT_EQ(c->mParameters.items[0]->param, 1u);
  EXPECT_EQ(c->mParameters.items[0]->value, 0.025f);
  EXPECT_EQ(c->mParameters.items[1]->param, 9u);
  EXPECT_EQ(c->mParameters.items[1]->value, -1.5f);
}

// Loading takes a writable buffer, so the bytes are copied, and empty input goes in as null with
// size 0. The copy dies on return, so nothing in the returned collection may point into it.
ScnPhysicsCollection* LoadBytes(const std::string& bytes) {
  std::string copy = bytes;
  return loadCollection("memory.bin", Binary, copy.empty() ? nullptr : &copy[0], copy.size());
}

}  // namespace

TEST(BinaryFormat, SavedFileHasTheExactBytes) {
  TestDir dir;
  ScnPhysicsCollection* c = SampleCollection();
  ASSERT_TRUE(saveCollection(c, "scene.bin", Binary, false, false));
  releaseCollection(c);
  std::string bytes = TestDir::Read("scene.bin");
  // Eleven bytes of text and zeros come first, then 272 as 10 01 00 00 and 103 as 67 00 00 00, low
  // byte first, so block 0 starts at byte 19. These literals check the opening independently of
  // BinaryFile.
  const unsigned char head[] = {'S',  'C',  'N',  'S',  'T',  'R', 'E', 'A', 'M', 0, 0,
                                0x10, 0x01, 0x00, 0x00, 0x67, 0,   0,   0,   0xEF, 0xCD, 0xAB, 0x00};
  ASSERT_GE(bytes.size(), sizeof head);
  EXPECT_EQ(std::memcmp(bytes.data(), head, sizeof head), 0);
  EXPECT_EQ(bytes, SampleBytes(false));

  ScnPhysicsCollection* back = loadCollection("scene.bin", Binary);
  ExpectSample(back);
  releaseCollection(back);
}

// The caller does not say which byte order it hands over, so the loader must find it from the
// bytes.
TEST(BinaryFormat, BigEndianTwinLoadsTheSameCollection) {
  CapturedMessages messages;
  ScnPhysicsCollection* little = LoadBytes(SampleBytes(false));
  ScnPhysicsCollection* big = LoadBytes(SampleBytes(true));
  ExpectSample(little);
  ExpectSample(big);
  EXPECT_TRUE(messages.messages.empty());
  releaseCollection(little);
  releaseCollection(big);
}

TEST(BinaryFormat, OpeningChecksGiveTheirMessages) {
  struct Case {
    const char* what;
    std::string bytes;
    std::vector<std::string> errors;
  };
  auto withVersions = [](uint32_t sdk, uint32_t scn) {
    BinaryFile f(false);
    f.u32(sdk);
    f.u32(scn);
    f.begin(SC_SCNSTREAM2);
    f.end();
    return f.bytes;
  };
  std::string badMagic = SampleBytes(false);
  badMagic[3] = 'Z';
  std::string badFirstHeader = SampleBytes(false);
  // Byte 31 of the file is byte 12 of the first block header. The opening before it stays valid,
  // which is why this case alone expects no "Invalid ScnStream file header".
  badFirstHeader[19 + 12] ^= 0x01;  // second magic of block 0's header
  Case cases[] = {
      {"SDK 271",
       withVersions(271, 103),
       {"This binary file memory.bin was saved out with a different version of the SDK. Saved "
        "with SDK271 but running SDK272",
        "Invalid ScnStream file header"}},
      {"format 102",
       withVersions(272, 102),
       {"Even though the file memory.bin was saved with the same SDK version, the version format "
        "has changed from 102 to 103",
        "Invalid ScnStream file header"}},
      {"magic",
       badMagic,
       {"File memory.bin is not a valid binary ScnStream file, missing header",
        "Invalid ScnStream file header"}},
      {"short",
       std::string("SCNSTR"),
       {"Read failure loading ScnStream file.",
        "File memory.bin is not a valid binary ScnStream file, missing header",
        "Invalid ScnStream file header"}},
      {"first header", badFirstHeader, {"Encountered invalid header ID, file is corrupted"}},
  };
  for (const Case& c : cases) {
    CapturedMessages messages;
    EXPECT_EQ(LoadBytes(c.bytes), nullptr) << c.what;
    EXPECT_EQ(messages.errors(), c.errors) << c.what;
  }
}

TEST(BinaryFormat, AFileWithoutACollectionRecordGivesAnEmptyCollection) {
  BinaryFile f(false);
  f.u32(272);
  f.u32(103);
  f.begin(SC_SCNSTREAM2);
  f.begin(SC_NxSceneDesc);
  f.end();
  f.end();
  f.begin(SC_LAST);
  f.end();
  CapturedMessages messages;
  ScnPhysicsCollection* c = LoadBytes(f.bytes);
  ASSERT_NE(c, nullptr);
  // The versions ahead of the blocks do not reach the collection; its own come from its record, so
  // without one they stay 0.
  EXPECT_EQ(c->mSdkVersion, 0u);
  EXPECT_EQ(c->mParameters.size(), 0u);
  EXPECT_TRUE(messages.messages.empty());
  releaseCollection(c);
}

TEST(BinaryFormat, EveryTruncationFailsWithAMessage) {
  std::string whole = SampleBytes(false);
  // Cuts inside the closing SC_LAST block count too, so a file that holds the complete collection
  // but lacks its end is still refused.
  for (size_t n = 0; n < whole.size(); ++n) {
    CapturedMessages messages;
    EXPECT_EQ(LoadBytes(whole.substr(0, n)), nullptr) << n;
    EXPECT_FALSE(messages.errors().empty()) << n;
  }
  CapturedMessages messages;
  std::string cut = whole.substr(0, whole.size() - 20);  // inside the collection block
  EXPECT_EQ(LoadBytes(cut), nullptr);
  EXPECT_TRUE(messages.has("Read failure loading ScnStream file."));
  EXPECT_TRUE(messages.has("Failed to load collection 'memory.bin'"));
}

TEST(BinaryFormat, BitFlipsNeverCrashAndFailuresAlwaysSaySo) {
  std::string whole = SampleBytes(false);
  for (size_t i = 0; i < whole.size(); ++i) {
    // Bit 0 changes a byte by 1 and bit 7 by 128. A flip inside a text or number can still load,
    // so only a null result must carry an error.
    for (int bit : {0, 7}) {
      std::string flipped = whole;
      flipped[i] = char(flipped[i] ^ (1 << bit));
      CapturedMessages messages;
      ScnPhysicsCollection* c = LoadBytes(flipped);
      if (!c) {
        EXPECT_FALSE(messages.errors().empty()) << i << "/" << bit;
      }
      releaseCollection(c);
    }
  }
}

TEST(BinaryFormat, HugeCountsAndLengthsAreRefusedBeforeAllocating) {
  // 0x7FFFFFF0 is still positive as a signed number, so it is no absent text; 1024 and 40 are
  // modest lengths, refused because just three bytes follow.
  for (uint32_t length : {0x7FFFFFF0u, 1024u, 40u}) {
    BinaryFile f(false);
    f.u32(272);
    f.u32(103);
    f.begin(SC_SCNSTREAM2);
    f.begin(SC_ScnPhysicsCollection);
    f.u32(length);  // mId's length, with fewer bytes behind it
    f.bytes.append("abc", 3);
    CapturedMessages messages;
    EXPECT_EQ(LoadBytes(f.bytes), nullptr) << length;
    EXPECT_TRUE(messages.has("Read failure loading ScnStream file.")) << length;
  }
  // A negative length is an absent text and reads nothing more.
  BinaryFile f(false);
  f.u32(272);
  f.u32(103);
  f.begin(SC_SCNSTREAM2);
  f.begin(SC_ScnPhysicsCollection);
  // As a signed number this is -1. The next text starts directly behind it, so a loader that
  // consumed more here would not find "props".
  f.u32(0xFFFFFFFFu);
  f.str("props");
  f.u32(272);
  f.u32(103);
  f.begin(SC_NxPhysicsSDKDesc);
  f.u32(1);
  f.u32(2);
  f.u32(3);
  f.end();
  f.end();
  f.end();
  f.begin(SC_LAST);
  f.end();
  ScnPhysicsCollection* c = LoadBytes(f.bytes);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->mId, nullptr);
  EXPECT_STREQ(c->mUserProperties, "props");
  releaseCollection(c);
}

TEST(BinaryFormat, LongTextsSurvive) {
  TestDir dir;
  std::string longText(3000, 'x');
  // The odd character in the middle exposes a shifted piece that 3000 equal characters would hide.
  longText[1500] = 'y';
  ScnPhysicsCollection* c = createCollection("id", longText.c_str());
  ASSERT_TRUE(saveCollection(c, "long.bin", Binary, false, false));
  ASSERT_TRUE(saveCollection(c, "long.xml", Xml, false, false));
  releaseCollection(c);
  for (auto [file, format] : {std::pair{"long.bin", Binary}, std::pair{"long.xml", Xml}}) {
    ScnPhysicsCollection* back = loadCollection(file, format);
    ASSERT_NE(back, nullptr) << file;
    EXPECT_EQ(std::string(back->mUserProperties ? back->mUserProperties : ""), longText) << file;
    releaseCollection(back);
  }
}
