// The game's animation and texture tool modes, run headless in a copy of the
// game folder (the game works in its own folder, and other tests run it in
// the real one).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "persons/AnimationFile.h"
#include "tests/TestDir.h"
#include "tests/mapbuild/ToolFixtures.h"

namespace fs = std::filesystem;

namespace {

class ToolRun : public ::testing::Test {
 protected:
  void SetUp() override {
    game_ = dir_.path() + "/game";
    fs::create_directories(game_);
    for (const auto& e : fs::directory_iterator(KAVEL_GAME_DIR)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 8 && name.compare(name.size() - 8, 8, "_log.txt") == 0) continue;
      fs::copy(e.path(), game_ + "/" + name, fs::copy_options::recursive);
    }
  }
  // The exit status of the game started from another folder with `args`.
  int Run(const std::string& args) {
    const std::string cmd = "cd / && SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null '" + game_ + "/kavel' " + args +
                            " > '" + dir_.path() + "/out.txt' 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Output() { return TestDir::Read(dir_.path() + "/out.txt"); }
  std::string At(const std::string& path) const { return game_ + "/" + path; }

  TestDir dir_;
  std::string game_;
};

TEST_F(ToolRun, TheAnimationToolCompactsTheNamedFile) {
  toolfix::Anm a;
  a.frames = 12;
  a.segments = {{0, 0, 2, -1, 1}, {1, 8, 9, -1, 1}};  // frames 3..7 and 10..11 are unused
  a.pos = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
  a.rot = {{0, 0, 0, 1}, {1, 0, 0, 0}};
  toolfix::Track t{"Bip01", "", std::vector<int32_t>(12, -1), std::vector<int32_t>(12, 0)};
  t.pos[1] = 0;
  t.pos[5] = 1;  // only in an unused frame
  t.pos[9] = 2;
  t.rot[4] = 1;  // only in an unused frame
  a.tracks = {t};
  const std::vector<uint8_t> loose = toolfix::Bytes(a);
  TestDir::Write(At("models/animation/x.anm"), std::string(loose.begin(), loose.end()));

  EXPECT_EQ(Run("-anmtool models/animation/x.anm"), 0) << Output();
  const std::string bytes = TestDir::Read(At("models/animation/x.anm"));
  AnimationSet s;
  std::string error;
  ASSERT_TRUE(ReadAnimationFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), s, error)) << error;
  EXPECT_EQ(s.frameCount, 5u);
  EXPECT_EQ(s.frameBytesA, (std::vector<uint8_t>{0, 1, 2, 8, 9}));
  EXPECT_FLOAT_EQ(s.motions[1].firstFrame, 3);
  EXPECT_EQ(s.positionKeys.size(), 2u);
  EXPECT_EQ(s.rotationKeys.size(), 1u);
  EXPECT_EQ(s.tracks[0].positionKeyIndex, (std::vector<int32_t>{-1, 0, -1, -1, 1}));

  // No file named: the dialog reads as cancelled; a file that cannot be read fails.
  EXPECT_EQ(Run("-anmtool"), 0) << Output();
  EXPECT_EQ(TestDir::Read(At("models/animation/x.anm")), bytes);
  TestDir::Write(At("models/animation/cut.anm"), bytes.substr(0, 100));
  EXPECT_EQ(Run("-anmtool models/animation/cut.anm"), 1) << Output();
  EXPECT_EQ(TestDir::Read(At("models/animation/cut.anm")), bytes.substr(0, 100));
}

TEST_F(ToolRun, TheTextureToolConvertsTheTreeOfTheNamedFile) {
  TestDir::Write(At("textures/t/a.bmp"), toolfix::Bmp(16, 8, 30));
  TestDir::Write(At("textures/t/sub/b.bmp"), toolfix::Bmp(4, 4, 60));
  // "-nodialog" (as without a display): no setup dialog, the default format.
  EXPECT_EQ(Run("-texturetool textures/t/a.bmp -nodialog"), 0) << Output();
  for (const char* twin : {"textures/t/a.ddc", "textures/t/sub/b.ddc"}) {
    const std::string dds = TestDir::Read(At(twin));
    ASSERT_GE(dds.size(), 128u) << twin;
    EXPECT_EQ(dds.substr(0, 4), "DDS ");
    EXPECT_EQ(dds.substr(84, 4), "DXT1");
  }
  EXPECT_FALSE(fs::exists(At("textures/t/a.bmp")));
  EXPECT_FALSE(fs::exists(At("textures/t/sub/b.bmp")));
  EXPECT_EQ(TestDir::Read(At("files.txt")), "DIR: textures/t/*.* CurName: textures/t/a.bmp FileName: a.bmp \n");
  EXPECT_EQ(TestDir::Read(At("startup_log.txt")).find("Texture Converter Setup"), std::string::npos);

  // A ".bmp" that is not an image fails the run and stays.
  TestDir::Write(At("textures/u/bad.bmp"), "BM?");
  EXPECT_EQ(Run("-texturetool textures/u/bad.bmp"), 1) << Output();
  EXPECT_EQ(TestDir::Read(At("textures/u/bad.bmp")), "BM?");
}

}  // namespace
