// The map build through the real program ("kavel -mapbuild", headless, in a
// game folder of its own): each class of damage to a scene, the radiosity
// pass or the build settings fails the run with exit status 1 and one line on
// standard error naming the file (and the line), and the map compiled before
// stays byte for byte.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "tests/TestDir.h"
#include "tests/mapbuild/MapBuildTestUtil.h"

namespace fs = std::filesystem;

namespace {

class MapBuildRun : public ::testing::Test {
 protected:
  // The program is copied (it works in the folder it lies in); the folders a
  // map build reads or writes are copied too, the rest is linked.
  void SetUp() override {
    game_ = dir_.path() + "/game";
    fs::create_directories(game_ + "/maps/t");
    for (const auto& e : fs::directory_iterator(KAVEL_GAME_DIR)) {
      const std::string name = e.path().filename().string();
      if (name.size() > 8 && name.compare(name.size() - 8, 8, "_log.txt") == 0) continue;
      if (name == "maps") continue;
      if (name == "kavel" || name == "saves" || name == "txt" || name == "scripts")
        fs::copy(e.path(), game_ + "/" + name, fs::copy_options::recursive);
      else
        fs::create_symlink(e.path(), game_ + "/" + name);
    }
  }
  // Compiles maps/t/t.ase; the exit status (-1: killed by the time-out).
  // `env` is put before the program (variables for it).
  int Build(const std::string& env = std::string()) {
    const std::string cmd = "cd / && timeout 120 env SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null " + env + " '" + game_ +
                            "/kavel' -mapbuild maps/t/t.ase -nodialog > '" + dir_.path() + "/out.txt' 2> '" +
                            dir_.path() + "/err.txt'";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) != 124 ? WEXITSTATUS(status) : -1;
  }
  std::string Err() const { return TestDir::Read(dir_.path() + "/err.txt"); }
  std::string At(const std::string& path) const { return game_ + "/" + path; }
  std::set<std::string> Names(const std::string& folder) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(At(folder))) names.insert(e.path().filename().string());
    return names;
  }

  TestDir dir_;
  std::string game_;
};

size_t Lines(const std::string& text) {
  size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

TEST_F(MapBuildRun, DamagedAseKeepsTheMap) {
  // The static model's mesh is not in the game folder: the level has none.
  const std::string good = asewriter::Write(mbtest::SmallLevel(false));
  asewriter::Scene bare = mbtest::SmallLevel(false);
  bare.writeCounts = false;  // another exporter's scene
  const std::string uncounted = asewriter::Write(bare);
  TestDir::Write(At("maps/t/t.ase"), good);
  ASSERT_EQ(Build(), 0) << Err();
  const std::string map = TestDir::Read(At("maps/t/t.map")), mapnak = TestDir::Read(At("maps/t/t.mapnak"));
  ASSERT_FALSE(map.empty());
  ASSERT_FALSE(mapnak.empty());
  const std::set<std::string> names = Names("maps/t");
  const std::string settings = TestDir::Read(At("saves/config_map_build.cfg"));
  const std::string presets = TestDir::Read(At("txt/radiosity.txt"));
  ASSERT_EQ(settings.size(), 36u);
  ASSERT_FALSE(presets.empty());

  const std::string failed = "Error, the map was not compiled: ";
  const auto line = [](const std::string& text, const std::string& what) {
    return "line " + std::to_string(mbtest::LineOf(text, what)) + ": ";
  };
  const std::string moved = mbtest::Replaced(mbtest::Replaced(good, "*MESH_NUMTVERTEX 4\n", ""), "*MESH_NUMTVFACES 2",
                                             "*MESH_NUMTVERTEX 4\n*MESH_NUMTVFACES 2");
  const std::string noLampTrack =
      mbtest::Replaced(good, "*CONTROL_POS_TRACK", "*CONTROL_ROT_TRACK", good.find("\"lamp\""));
  const std::string noBarrelTrack =
      mbtest::Replaced(good, "*CONTROL_POS_TRACK", "*CONTROL_ROT_TRACK", good.find("\"dynamic_barrel.msh\""));
  // Cut right after the closing brace of the last light.
  const std::string cut = uncounted.substr(0, uncounted.rfind('}') + 1);
  const std::string wrongFaces = mbtest::Replaced(good, "*MESH_NUMFACES 2", "*MESH_NUMFACES 3");

  struct Case {
    const char* name;
    std::function<void()> damage;  // the scene is written again before each case
    std::string says;              // on standard error
  };
  const std::vector<Case> cases = {
      {"a face count that disagrees with its list", [&] { TestDir::Write(At("maps/t/t.ase"), wrongFaces); },
       failed + "maps/t/t.ase: " + line(wrongFaces, "*MESH_NUMFACES 3") +
           "object \"ground\": *MESH_NUMFACES says 3, its face list holds 2"},
      {"a texture vertex count moved after its list", [&] { TestDir::Write(At("maps/t/t.ase"), moved); },
       failed + "maps/t/t.ase: " + line(moved, "*MESH_TVERTLIST {") +
           "object \"ground\": *MESH_NUMTVERTEX is not where the mesh's texture vertex count belongs"},
      {"a light without its track", [&] { TestDir::Write(At("maps/t/t.ase"), noLampTrack); },
       failed + "maps/t/t.ase: " + line(noLampTrack, "*LIGHTOBJECT {\n*NODE_NAME \"lamp\"") +
           "light \"lamp\": it has no placement track (No anim matrix)"},
      {"a placed model without its track", [&] { TestDir::Write(At("maps/t/t.ase"), noBarrelTrack); },
       failed + "maps/t/t.ase: " + line(noBarrelTrack, "*GEOMOBJECT {\n*NODE_NAME \"dynamic_barrel.msh\"") +
           "object \"dynamic_barrel.msh\": it has no placement track (No anim matrix)"},
      {"a scene without counts cut after a closing brace", [&] { TestDir::Write(At("maps/t/t.ase"), cut); },
       failed + "maps/t/t.ase: line " + std::to_string(Lines(cut) + 1) +
           ": the file is cut short: its last line has no line end"},
      {"a radiosity pass without its lighting preset",
       [&] { TestDir::Write(At("txt/radiosity.txt"), "no presets here\n"); },
       failed + "maps/t/t.ase: radiosity: the lighting preset 0 is not in \"txt/radiosity.txt\""},
      {"build settings cut short",
       [&] { TestDir::Write(At("saves/config_map_build.cfg"), settings.substr(0, 20)); },
       failed + "saves/config_map_build.cfg: the settings file is damaged (20 of 36 bytes)"},
      {"build settings out of range",
       [&] {
         std::string s = settings;
         s[8] = s[9] = s[10] = s[11] = char(0x7F);  // the radiosity pass count
         TestDir::Write(At("saves/config_map_build.cfg"), s);
       },
       failed + "saves/config_map_build.cfg: the settings file is damaged (out of range: radiosityPasses"},
      {"a scene that is a pipe",
       [&] {
         fs::remove(At("maps/t/t.ase"));
         ASSERT_EQ(::mkfifo(At("maps/t/t.ase").c_str(), 0600), 0);
       },
       "Can't open scene file: maps/t/t.ase"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(At("maps/t/t.ase"));
    TestDir::Write(At("maps/t/t.ase"), good);
    TestDir::Write(At("saves/config_map_build.cfg"), settings);
    TestDir::Write(At("txt/radiosity.txt"), presets);
    c.damage();
    EXPECT_EQ(Build(), 1);
    const std::string err = Err();
    EXPECT_EQ(Lines(err), 1u) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(TestDir::Read(At("maps/t/t.map")), map);
    EXPECT_EQ(TestDir::Read(At("maps/t/t.mapnak")), mapnak);
    EXPECT_EQ(Names("maps/t"), names);
  }
}

// A compile killed (SIGKILL) when its new files are written and about to take
// the old ones' place leaves them beside the old map, which stays; the next
// compile removes them and puts its map in place.
TEST_F(MapBuildRun, ACompileKilledPartWayLeavesNoTemporaryAfterTheNext) {
  TestDir::Write(At("maps/t/t.ase"), asewriter::Write(mbtest::SmallLevel(false)));
  ASSERT_EQ(Build(), 0) << Err();
  const std::string map = TestDir::Read(At("maps/t/t.map")), mapnak = TestDir::Read(At("maps/t/t.mapnak"));
  const std::set<std::string> names = Names("maps/t");
  ASSERT_FALSE(map.empty());

  const std::string killed = std::string("LD_PRELOAD='") + KAVEL_KILL_AT_RENAME_LIB +
                             "' KAVEL_KILL_AT_RENAME=/t.mapnak ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"";
  EXPECT_EQ(Build(killed), 128 + SIGKILL) << Err();
  std::set<std::string> left;
  for (const std::string& name : Names("maps/t"))
    if (!names.count(name)) left.insert(name);
  // Both new files, "<name>.XXXXXX", beside the old ones.
  ASSERT_EQ(left.size(), 2u);
  for (const std::string& name : left)
    EXPECT_TRUE(name.rfind("t.map.", 0) == 0 || name.rfind("t.mapnak.", 0) == 0) << name;
  EXPECT_EQ(TestDir::Read(At("maps/t/t.map")), map);
  EXPECT_EQ(TestDir::Read(At("maps/t/t.mapnak")), mapnak);

  ASSERT_EQ(Build(), 0) << Err();
  EXPECT_EQ(Names("maps/t"), names);
  EXPECT_EQ(TestDir::Read(At("maps/t/t.map")), map);
  EXPECT_EQ(TestDir::Read(At("maps/t/t.mapnak")), mapnak);
}

}  // namespace
