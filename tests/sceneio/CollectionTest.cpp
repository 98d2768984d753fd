// The entry points: create, load, save, release, the switches and the messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "Misc/LogMgr.h"
#include "SceneIO/ScnCollection.h"
#include "tests/TestDir.h"
#include "tests/sceneio/ScnTestUtil.h"

using namespace SCN;

// Checks the outer behaviour of a collection: what createCollection stores, what a save changes in
// the collection itself, and how failed loads and saves are reported. Texts passed in are kept
// under other addresses than the caller's, and an empty text is stored as null. CapturedMessages
// gathers messages while it is in scope, so it is created just before the calls it watches. The
// switches saveDefaults and saveCooked are global and outlive a call, so a test that changes them
// affects the tests that run after it.
TEST(Collection, CreateInternsTextsAndSetsVersions) {
  std::string id = "crate";
  ScnPhysicsCollection* c = createCollection(id.c_str(), "");
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c->mId, id.c_str());
  EXPECT_STREQ(c->mId, "crate");
  EXPECT_EQ(c->mUserProperties, nullptr);
  EXPECT_EQ(c->mSdkVersion, 272u);
  EXPECT_EQ(c->mScnVersion, 103u);
  EXPECT_EQ(c->mSDK.hwPageSize, 65536u);
  EXPECT_EQ(c->mSDK.hwPageMax, 256u);
  EXPECT_EQ(c->mSDK.hwConvexMax, 2048u);
  releaseCollection(c);
  releaseCollection(nullptr);
}

TEST(Collection, MissingFileGivesNullAndOneMessageInTheSinkAndTheLog) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  SetLogMgr(new LogMgr(LOG_FILE_NAME));
  {
    CapturedMessages messages;
    for (int format : {0, 1, 2}) {
      // Cleared for each format, so that the count of one below belongs to this load alone.
      messages.messages.clear();
      EXPECT_EQ(loadCollection("missing.phsave", format), nullptr);
      ASSERT_EQ(messages.messages.size(), 1u);
      EXPECT_TRUE(messages.messages[0].first);
      EXPECT_EQ(messages.messages[0].second,
                "Failed to open physics data file 'missing.phsave' for read access");
    }
  }
  delete g_LogMgr;
  EXPECT_NE(TestDir::Read(LOG_FILE_NAME)
                .find("ScnStream ERROR: Failed to open physics data file 'missing.phsave'"),
            std::string::npos)
      << TestDir::Read(LOG_FILE_NAME);
}

TEST(Collection, SaveNamesAnUnnamedCollectionAfterItsFile) {
  TestDir dir;
  ScnPhysicsCollection* unnamed = createCollection(nullptr, nullptr);
  ScnPhysicsCollection* named = createCollection("kept", nullptr);
  // A wrong version on purpose: the save must set it back to 272 in the collection, while the id
  // "kept" stays.
  named->mSdkVersion = 1;
  ASSERT_TRUE(saveCollection(unnamed, "a.phsave", Xml, false, false));
  ASSERT_TRUE(saveCollection(named, "b.phsave", Xml, false, false));
  EXPECT_STREQ(unnamed->mId, "a.phsave");
  EXPECT_STREQ(named->mId, "kept");
  EXPECT_EQ(named->mSdkVersion, 272u);
  releaseCollection(unnamed);
  releaseCollection(named);
  EXPECT_FALSE(saveCollection(nullptr, "c.phsave", Xml, false, false));
}

// A binary save turns saveDefaults on although false is passed, and the switch stays on after the
// call. The XML save that follows takes both switches from its arguments again.
TEST(Collection, BinarySaveLeavesSaveDefaultsOnUntilTheNextSave) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("s", nullptr);
  ASSERT_TRUE(saveCollection(c, "s.bin", Binary, false, true));
  EXPECT_TRUE(saveDefaults);
  EXPECT_TRUE(saveCooked);
  ASSERT_TRUE(saveCollection(c, "s.xml", Xml, false, false));
  EXPECT_FALSE(saveDefaults);
  EXPECT_FALSE(saveCooked);
  releaseCollection(c);
  // Puts the global back on for the tests that follow, as the XML save left it off.
  saveDefaults = true;
}

TEST(Collection, FailedSavesReportFalse) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("f", nullptr);
  // Format 7 is none of the formats used elsewhere here and must fail with an error message just
  // like the others.
  for (int format : {0, 1, 2, 7}) {
    CapturedMessages messages;
    EXPECT_FALSE(saveCollection(c, "no/such/folder/x.phsave", format, false, false)) << format;
    EXPECT_FALSE(messages.errors().empty()) << format;
  }
  // The device does not exist on every system, so this part runs only where it can be opened for
  // writing.
  if (::access("/dev/full", W_OK) == 0) {
    for (int format : {0, 1}) {
      CapturedMessages messages;
      EXPECT_FALSE(saveCollection(c, "/dev/full", format, true, false)) << format;
      EXPECT_TRUE(messages.has("Write failure saving ScnStream data")) << format;
    }
  }
  releaseCollection(c);
}

TEST(Collection, LoadsFromAMemoryImage) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("mem", "props");
  c->mParameters.add().param = 3;
  ASSERT_TRUE(saveCollection(c, "m.bin", Binary, false, false));
  ASSERT_TRUE(saveCollection(c, "m.xml", Xml, false, false));
  releaseCollection(c);
  for (auto [file, format] : {std::pair{"m.bin", Binary}, std::pair{"m.xml", Xml}}) {
    std::string image = TestDir::Read(file);
    // With an image passed in, the name is not opened: no such file exists, and the load must
    // still succeed.
    ScnPhysicsCollection* back = loadCollection("not-a-file", format, &image[0], image.size());
    ASSERT_NE(back, nullptr) << file;
    EXPECT_STREQ(back->mUserProperties, "props");
    ASSERT_EQ(back->mParameters.size(), 1u);
    EXPECT_EQ(back->mParameters.items[0]->param, 3u);
    releaseCollection(back);
  }
}
