// The texture conversion tool on small BMP folder trees, with the tool device.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "MapBuild/TextureTool.h"
#include "Platform/Window/Window.h"
#include "Render/RenderDevice.h"
#include "Render/ToolDevice.h"
#include "tests/TestDir.h"
#include "tests/mapbuild/ToolFixtures.h"

namespace fs = std::filesystem;
using mapbuild::RunTextureTool;

namespace {

// googletest makes a new fixture object for each test, so every test gets its own `dir`, while the
// device is set up once and shared by the whole suite.
class TextureTool : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite. The conversions need the device, so a failure
  // is asserted here rather than showing up as a wrong twin later.
  static void SetUpTestSuite() {
    ASSERT_TRUE(InitToolDevice(nullptr));
    ASSERT_TRUE(AcquireToolDevice());
  }
  TestDir dir;
};

// Header fields of a DDS file. They all stay zero, with `dds` false, when the file is too short or
// has another signature.
struct DdsHead {
  bool dds = false;
  uint32_t width = 0, height = 0, mips = 0, fourCC = 0, bits = 0, redMask = 0;
};
DdsHead ReadDds(const std::string& path) {
  const std::string s = TestDir::Read(path);
  DdsHead h;
  // 128 bytes are the 4-byte signature and the 124-byte header, so every read below (the last
  // covers bytes 92 to 95) stays inside the string.
  if (s.size() < 128 || s.compare(0, 4, "DDS ") != 0) return h;
  auto u32 = [&](size_t at) { return le::load_u32(reinterpret_cast<const uint8_t*>(s.data()) + at); };
  h.dds = true;
  // Offsets count from the start of the file, signature included; the format stores the height
  // before the width.
  h.height = u32(12);
  h.width = u32(16);
  h.mips = u32(28);
  h.fourCC = u32(84);
  h.bits = u32(88);
  h.redMask = u32(92);
  return h;
}

TEST_F(TextureTool, EveryBmpOfTheTreeBecomesADdcTwinInTheChosenFormat) {
  struct Case {
    D3DFORMAT format;
    uint32_t fourCC, bits, redMask;
    size_t dataSize;  // all levels of an 8 x 8 texture: 8 x 8, 4 x 4, 2 x 2, 1 x 1
  };
  // A compressed level takes whole 4 x 4 blocks: 8 x 8 is 4 blocks and each of the three smaller
  // levels still takes one. DXT1 has 8 bytes a block, so 32 + 24 = 56; DXT3 and DXT5 have 16, so
  // 112. Uncompressed, the 85 texels take 340 or 170 bytes.
  const Case cases[] = {
      {D3DFMT_DXT1, D3DFMT_DXT1, 0, 0, 4 * 8 + 3 * 8},
      {D3DFMT_DXT3, D3DFMT_DXT3, 0, 0, 4 * 16 + 3 * 16},
      {D3DFMT_DXT5, D3DFMT_DXT5, 0, 0, 4 * 16 + 3 * 16},
      {D3DFMT_A8R8G8B8, 0, 32, 0x00FF0000, (64 + 16 + 4 + 1) * 4},
      {D3DFMT_R5G6B5, 0, 16, 0xF800, (64 + 16 + 4 + 1) * 2},
  };
  for (const Case& c : cases) {
    // Twins left by the previous format would keep the new BMPs from being converted, so each
    // format starts with an empty tree.
    fs::remove_all("textures");
    TestDir::Write("textures/t/a.bmp", toolfix::Bmp(8, 8, 200));
    TestDir::Write("textures/t/sub/b.bmp", toolfix::Bmp(8, 8, 10));
    TestDir::Write("textures/t/c.tga", "not a bmp");
    TestDir::Write("textures/other/d.bmp", toolfix::Bmp(8, 8, 0));  // outside the chosen folder
    // The chosen file only names the folder to work on: `sub/b.bmp` is converted along with it.
    EXPECT_EQ(RunTextureTool(c.format, "textures/t/a.bmp"), 0) << c.format;
    for (const char* twin : {"textures/t/a.ddc", "textures/t/sub/b.ddc"}) {
      const DdsHead h = ReadDds(twin);
      ASSERT_TRUE(h.dds) << twin << " " << c.format;
      EXPECT_EQ(h.width, 8u);
      EXPECT_EQ(h.height, 8u);
      EXPECT_EQ(h.mips, 4u) << c.format;
      EXPECT_EQ(h.fourCC, c.fourCC) << c.format;
      if (c.bits) {
        EXPECT_EQ(h.bits, c.bits) << c.format;
        EXPECT_EQ(h.redMask, c.redMask) << c.format;
      }
      // The exact size shows that all four levels were written and nothing follows them.
      EXPECT_EQ(fs::file_size(twin), 128 + c.dataSize) << twin << " " << c.format;
    }
    EXPECT_FALSE(fs::exists("textures/t/a.bmp"));
    EXPECT_FALSE(fs::exists("textures/t/sub/b.bmp"));
    EXPECT_EQ(TestDir::Read("textures/t/c.tga"), "not a bmp");
    EXPECT_TRUE(fs::exists("textures/other/d.bmp"));
    EXPECT_FALSE(fs::exists("textures/other/d.ddc"));
    // The same single line is expected after each of the five runs, so the list must not grow from
    // run to run.
    EXPECT_EQ(TestDir::Read("files.txt"), "DIR: textures/t/*.* CurName: textures/t/a.bmp FileName: a.bmp \n");
  }
}

TEST_F(TextureTool, NamesAreJudgedByTheFilesOwnExtension) {
  const std::string red = toolfix::Bmp(4, 4, 255);
  TestDir::Write("textures/v1.bmp_old/e.tga", "tga");    // a '.' in a folder name
  TestDir::Write("textures/v1.bmp_old/f.BMP", red);      // any letter case
  TestDir::Write("textures/v1.bmp_old/g.bmp.bak", red);  // more text after "bmp"
  TestDir::Write("textures/v1.bmp_old/h.x.bmp", red);    // judged after the first '.'
  // The chosen file is no BMP itself, yet its folder is still converted.
  EXPECT_EQ(RunTextureTool(D3DFMT_DXT1, "textures/v1.bmp_old/e.tga"), 0);
  EXPECT_EQ(TestDir::Read("textures/v1.bmp_old/e.tga"), "tga");
  // This twin would appear if the name were cut at the first '.' of the whole path.
  EXPECT_FALSE(fs::exists("textures/v1.ddc"));
  EXPECT_TRUE(ReadDds("textures/v1.bmp_old/f.ddc").dds);
  EXPECT_FALSE(fs::exists("textures/v1.bmp_old/f.BMP"));
  EXPECT_TRUE(ReadDds("textures/v1.bmp_old/g.ddc").dds);
  EXPECT_FALSE(fs::exists("textures/v1.bmp_old/g.bmp.bak"));
  // After the first '.' comes "x.bmp", which does not begin with "bmp", so the file is passed over
  // without making the status 1.
  EXPECT_TRUE(fs::exists("textures/v1.bmp_old/h.x.bmp"));
  EXPECT_FALSE(fs::exists("textures/v1.bmp_old/h.ddc"));
}

TEST_F(TextureTool, BmpsThatCannotBeConvertedOrHaveATwinAreKept) {
  const std::string bmp = toolfix::Bmp(8, 8, 90);
  TestDir::Write("textures/t/old.bmp", bmp);
  TestDir::Write("textures/t/old.ddc", "older twin");
  TestDir::Write("textures/t/bad.bmp", "BM not really");
  TestDir::Write("textures/t/lost.bmp", bmp);
  // A folder stands in the twin's place: the save fails.
  fs::create_directories("textures/t/lost.ddc");
  TestDir::Write("textures/t/fine.bmp", bmp);
  // The status is 1 although `fine.bmp` is converted: failing files are reported but do not stop
  // the others.
  EXPECT_EQ(RunTextureTool(D3DFMT_DXT1, "textures/t/fine.bmp"), 1);
  EXPECT_EQ(TestDir::Read("textures/t/old.bmp"), bmp);
  EXPECT_EQ(TestDir::Read("textures/t/old.ddc"), "older twin");
  EXPECT_EQ(TestDir::Read("textures/t/bad.bmp"), "BM not really");
  EXPECT_FALSE(fs::exists("textures/t/bad.ddc"));
  EXPECT_EQ(TestDir::Read("textures/t/lost.bmp"), bmp);
  EXPECT_TRUE(fs::is_directory("textures/t/lost.ddc"));
  EXPECT_TRUE(ReadDds("textures/t/fine.ddc").dds);
  EXPECT_FALSE(fs::exists("textures/t/fine.bmp"));
}

TEST_F(TextureTool, NoChosenFileOrOneOutsideTheGameFolderOrMissingConvertsNothing) {
  TestDir::Write("textures/t/a.bmp", toolfix::Bmp(8, 8, 1));
  struct Case {
    const char* answer;
    int status;
  };
  // Only the missing answer counts as success. The last case names an existing folder that holds a
  // convertible BMP, so it is the absent file alone that makes the run fail.
  for (const Case& c : {Case{nullptr, 0}, Case{"../t/a.bmp", 1}, Case{"/textures/t/a.bmp", 1},
                        Case{"textures/no_such_folder/a.bmp", 1}, Case{"textures/t/missing.bmp", 1}}) {
    EXPECT_EQ(RunTextureTool(D3DFMT_DXT1, c.answer ? c.answer : ""), c.status) << (c.answer ? c.answer : "none");
    EXPECT_TRUE(fs::exists("textures/t/a.bmp"));
    // Nothing is cleaned up between the cases, so a list written by any of them would be noticed.
    EXPECT_FALSE(fs::exists("files.txt"));
  }
}

}  // namespace
