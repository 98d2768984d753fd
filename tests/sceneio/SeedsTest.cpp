// The fuzz seeds under seeds/ are files this library writes. This test keeps them
// equal to what the saver writes now (KAVEL_UPDATE_SEEDS=1 rewrites them).
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>

#include "SceneIO/ScnCollection.h"
#include "tests/TestDir.h"

using namespace SCN;

namespace {

// Saves sample and empty collections as binary and XML, then compares the bytes with the committed
// seed files. Each saved file is also loaded back and its parameters counted, so a seed has to be
// readable as well as unchanged. Sample() fixes the contents, using values that are hard to print:
// -FLT_MAX and 1.5e-7f. Each collection is released before the next one is made.
ScnPhysicsCollection* Sample() {
  ScnPhysicsCollection* c = createCollection("seed scene", "_castType_1_objType_2_objIndex_3");
  c->mSDK.hwPageSize = 4096;
  const float values[] = {0.025f, -FLT_MAX, 1.5e-7f};
  const uint32_t params[] = {1, 15, 73};
  for (int i = 0; i < 3; ++i) {
    ScnParameterDesc& p = c->mParameters.add();
    p.param = params[i];
    p.value = values[i];
  }
  return c;
}

struct Seed {
  const char* file;
  int format;
  bool defaults;
  bool empty;
};

}  // namespace

TEST(Seeds, CommittedSeedsAreWhatTheSaverWrites) {
  const Seed seeds[] = {
      {"binary/sample.bin", Binary, true, false},
      {"binary/empty.bin", Binary, true, true},
      {"xml/sample.xml", Xml, false, false},
      {"xml/sample_defaults.xml", Xml, true, false},
      {"xml/empty.xml", Xml, false, true},
  };
  const std::string seedDir = SCENEIO_SEED_DIR;
  const bool update = std::getenv("KAVEL_UPDATE_SEEDS") != nullptr;
  TestDir dir;
  for (const Seed& s : seeds) {
    ScnPhysicsCollection* c = s.empty ? createCollection(nullptr, nullptr) : Sample();
    // Drops the folder, so "xml/empty.xml" is saved as "empty.xml"; the part after the slash must
    // stay unique across the table.
    std::string name = std::string(s.file).substr(std::string(s.file).find('/') + 1);
    ASSERT_TRUE(saveCollection(c, name.c_str(), s.format, s.defaults, false));
    releaseCollection(c);
    std::string written = TestDir::Read(name);
    // Writing comes before the comparison, so an update run compares the seed with what it just
    // wrote.
    if (update) TestDir::Write(seedDir + "/" + s.file, written);
    EXPECT_EQ(TestDir::Read(seedDir + "/" + s.file), written) << s.file;
    ScnPhysicsCollection* back = loadCollection(name.c_str(), s.format);
    ASSERT_NE(back, nullptr) << s.file;
    EXPECT_EQ(back->mParameters.size(), s.empty ? 0u : 3u);
    releaseCollection(back);
  }
  saveDefaults = true;
}
