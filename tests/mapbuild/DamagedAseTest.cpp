// A damaged scene, a failed radiosity pass or damaged settings never replace a
// good compiled map: the compile fails with one message naming the file and
// the line, and the map and its model file stay byte for byte. The outputs
// are made as new files, never written through a name planted beside them.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>

#include "App/MapBuildConfig.h"
#include "MapBuild/MapCompiler.h"
#include "Render/RenderDevice.h"
#include "tests/TestDir.h"
#include "tests/mapbuild/MapBuildTestUtil.h"

using namespace mapbuild;
using mbtest::LineOf;
using mbtest::Replaced;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool ok = false;
  std::string map, mapnak, message;  // message: the last warning, "caption: text"
};

Outcome CompileLevel(bool radiosity = false, const std::string& settingsDamage = std::string()) {
  mbtest::Recorder rec;
  rec.meshes["models\\static_crate.msh"] = 8;
  CompileContext ctx = rec.Context();
  ctx.radiosity = radiosity;
  ctx.settingsDamage = settingsDamage;
  Outcome o;
  o.ok = CompileMap("level.ase", MapBuildSettings(), ctx).ok;
  o.map = TestDir::Read("level.map");
  o.mapnak = TestDir::Read("level.mapnak");
  if (!rec.warnings.empty()) o.message = rec.warnings.back().first + ": " + rec.warnings.back().second;
  return o;
}

// The names in the working folder.
std::set<std::string> Names() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
  return names;
}

}  // namespace

// Every class of damage through one compile each: the count lines, the
// placement tracks, the radiosity pass and the settings. The first good
// compile gives the map that must stay.
TEST(DamagedAse, DamagedAseKeepsTheMap) {
  TestDir dir;
  const std::string good = asewriter::Write(mbtest::SmallLevel());
  TestDir::Write("level.ase", good);
  const Outcome first = CompileLevel();
  ASSERT_TRUE(first.ok) << first.message;
  ASSERT_FALSE(first.map.empty());
  const std::set<std::string> names = Names();

  // Positions inside the blocks of the fixture's objects and lights.
  const size_t crate = good.find("\"static_crate.msh\""), barrel = good.find("\"dynamic_barrel.msh\"");
  const size_t lamp = good.find("\"lamp\""), spot = good.find("\"spot\"");
  const size_t wallTrack = good.find("*CONTROL_POS_TRACK", good.find("\"wall\""));
  const std::string tcount = "*MESH_NUMTVERTEX 4\n";
  const std::string moved = Replaced(Replaced(good, tcount, ""), "*MESH_NUMTVFACES 2", tcount + "*MESH_NUMTVFACES 2");

  // A scene without its *SCENE block; one without its count lines cut after
  // a whole object (what remains looks whole but for the counts).
  const size_t sceneBlock = good.find("*SCENE {");
  const std::string noScene = good.substr(0, sceneBlock) + good.substr(good.find("\n}\n", sceneBlock) + 3);
  asewriter::Scene uncounted = mbtest::SmallLevel();
  uncounted.writeCounts = false;
  std::string cutUncounted = asewriter::Write(uncounted);
  cutUncounted.erase(cutUncounted.find("\t*MATERIAL_COUNT"),
                     cutUncounted.find('\n', cutUncounted.find("\t*MATERIAL_COUNT")) + 1 - cutUncounted.find("\t*MATERIAL_COUNT"));
  for (size_t at = cutUncounted.find("*GEOMOBJECT {"), depth = 0; at < cutUncounted.size(); ++at) {
    depth += cutUncounted[at] == '{';
    if (cutUncounted[at] == '}' && --depth == 0) {
      cutUncounted.resize(at + 2);  // the object's closing line, with its line end
      break;
    }
  }

  struct Case {
    const char* name;
    std::string text;
    std::string error;  // the message after "level.ase: line N: "
    std::string lineOf;  // the text whose line the message names
  };
  const std::vector<Case> cases = {
      {"vertex count above its list", Replaced(good, "*MESH_NUMVERTEX 4", "*MESH_NUMVERTEX 5"),
       "object \"ground\": *MESH_NUMVERTEX says 5, its vertex list holds 4", "*MESH_NUMVERTEX 5"},
      {"vertex count below its list", Replaced(good, "*MESH_NUMVERTEX 4", "*MESH_NUMVERTEX 3"),
       "object \"ground\": *MESH_NUMVERTEX says 3, its vertex list holds 4", "*MESH_NUMVERTEX 3"},
      {"face count above its list", Replaced(good, "*MESH_NUMFACES 2", "*MESH_NUMFACES 3"),
       "object \"ground\": *MESH_NUMFACES says 3, its face list holds 2", "*MESH_NUMFACES 3"},
      {"face count below its list", Replaced(good, "*MESH_NUMFACES 2", "*MESH_NUMFACES 1"),
       "object \"ground\": *MESH_NUMFACES says 1, its face list holds 2", "*MESH_NUMFACES 1"},
      {"texture vertex count above its list", Replaced(good, "*MESH_NUMTVERTEX 4", "*MESH_NUMTVERTEX 6"),
       "object \"ground\": *MESH_NUMTVERTEX says 6, its texture vertex list holds 4", "*MESH_NUMTVERTEX 6"},
      {"texture vertex count of none before a list", Replaced(good, "*MESH_NUMTVERTEX 4", "*MESH_NUMTVERTEX 0"),
       "object \"ground\": *MESH_NUMTVERTEX says 0, its texture vertex list holds 4", "*MESH_NUMTVERTEX 0"},
      {"texture face count below its list", Replaced(good, "*MESH_NUMTVFACES 2", "*MESH_NUMTVFACES 1"),
       "object \"ground\": *MESH_NUMTVFACES says 1, its texture face list holds 2", "*MESH_NUMTVFACES 1"},
      {"texture vertex count moved after its list", moved,
       "object \"ground\": *MESH_NUMTVERTEX is not where the mesh's texture vertex count belongs",
       "*MESH_TVERTLIST {"},
      {"texture vertex count missing", Replaced(good, tcount, ""),
       "object \"ground\": *MESH_NUMTVERTEX is not where the mesh's texture vertex count belongs",
       "*MESH_TVERTLIST {"},
      {"face count missing", Replaced(good, "*MESH_NUMFACES 2\n", ""),
       "object \"ground\": *MESH_NUMFACES is not where the mesh's face count belongs", "*MESH_VERTEX_LIST {"},
      {"scene block missing", noScene, "the scene has no *SCENE block with its first and last frames",
       "*MATERIAL_LIST {"},
      {"cut after a whole object without the count lines", cutUncounted, "the scene has no *MATERIAL_COUNT",
       "*MATERIAL_LIST {"},
      {"material count above its list", Replaced(good, "*MATERIAL_COUNT 2", "*MATERIAL_COUNT 3"),
       "*MATERIAL_COUNT says 3, the material list holds 2", "*MATERIAL_COUNT 3"},
      {"sub-material count below its list", Replaced(good, "*NUMSUBMTLS 2", "*NUMSUBMTLS 1"),
       "material \"multi\": *NUMSUBMTLS says 1, it holds 2 sub-materials", "*NUMSUBMTLS 1"},
      {"geometry without its track", Replaced(good, "*CONTROL_POS_TRACK", "*CONTROL_ROT_TRACK", wallTrack),
       "object \"wall\": it has no placement track (No anim matrix)", "*GEOMOBJECT {\n*NODE_NAME \"wall\""},
      {"static model without its track", Replaced(good, "*CONTROL_POS_TRACK", "*CONTROL_ROT_TRACK", crate),
       "object \"static_crate.msh\": it has no placement track (No anim matrix)",
       "*GEOMOBJECT {\n*NODE_NAME \"static_crate.msh\""},
      {"dynamic model without its track", Replaced(good, "*CONTROL_POS_TRACK", "*CONTROL_ROT_TRACK", barrel),
       "object \"dynamic_barrel.msh\": it has no placement track (No anim matrix)",
       "*GEOMOBJECT {\n*NODE_NAME \"dynamic_barrel.msh\""},
      // Without its own track a light must not take the next light's.
      {"light without its track", Replaced(good, "*CONTROL_POS_TRACK", "*CONTROL_ROT_TRACK", lamp),
       "light \"lamp\": it has no placement track (No anim matrix)", "*LIGHTOBJECT {\n*NODE_NAME \"lamp\""},
      {"target light without its target's track",
       Replaced(good, "*CONTROL_POS_TRACK", "*CONTROL_ROT_TRACK", good.find("*CONTROL_POS_TRACK", spot) + 1),
       "light \"spot\": its target has no placement track (No anim matrix)", "*LIGHTOBJECT {\n*NODE_NAME \"spot\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NE(c.text, good);
    TestDir::Write("level.ase", c.text);
    const Outcome o = CompileLevel();
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.map, first.map);
    EXPECT_EQ(o.mapnak, first.mapnak);
    const uint32_t line = LineOf(c.text, c.lineOf);
    ASSERT_GT(line, 0u);
    EXPECT_EQ(o.message, "Error, the map was not compiled: level.ase: line " + std::to_string(line) + ": " + c.error);
    EXPECT_EQ(Names(), names);
  }

  // A failing radiosity pass (no device to draw with here) after a compile
  // that went well otherwise.
  TestDir::Write("level.ase", good);
  {
    SCOPED_TRACE("radiosity");
    ASSERT_EQ(RenderDevice, nullptr);
    const Outcome o = CompileLevel(true);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.map, first.map);
    EXPECT_EQ(o.mapnak, first.mapnak);
    EXPECT_EQ(o.message, "Error, the map was not compiled: level.ase: radiosity: no device to render with");
    EXPECT_EQ(Names(), names);
  }

  // Damaged settings: none of their fields is taken, and no map is compiled
  // with the defaults nobody chose.
  fs::create_directory("saves");
  struct Settings {
    const char* name;
    std::string bytes;
    std::string cause;
  };
  std::string outOfRange(36, '\0');
  outOfRange[0] = outOfRange[1] = char(0xFF);  // the field of view: not a number
  outOfRange[2] = char(0xC0), outOfRange[3] = 0x7F;
  outOfRange[8] = 7;  // 7 radiosity passes, a sound value of its own
  const std::vector<Settings> settings = {{"cut short", std::string(20, '\1'), "20 of 36 bytes"},
                                          {"a field out of range", outOfRange, "out of range: fov nan"}};
  for (const Settings& s : settings) {
    SCOPED_TRACE(s.name);
    TestDir::Write("saves/config_map_build.cfg", s.bytes);
    g_MapBuildSettings = MapBuildSettings();
    g_MapBuildSettings.radiosityPasses = 5;
    LoadMapBuildConfig();
    EXPECT_EQ(g_MapBuildSettings.radiosityPasses, MapBuildSettings().radiosityPasses);
    const std::string refusal = SettingsRefusal();
    const Outcome o = CompileLevel(false, refusal);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.map, first.map);
    EXPECT_EQ(o.mapnak, first.mapnak);
    EXPECT_EQ(o.message.rfind("Error, the map was not compiled: saves/config_map_build.cfg: the settings file is "
                              "damaged (" + s.cause,
                              0),
              0u)
        << o.message;
  }
  // Settings the user chose (and saved) are sound again.
  ASSERT_TRUE(SaveMapBuildConfig());
  EXPECT_EQ(SettingsRefusal(), "");
  g_MapBuildSettings = MapBuildSettings();
}

// A scene cut right after any of its closing braces is refused, with the
// object and light counts in its scene block and without them (another
// exporter's scene): an unended last line or a block left open gives it away.
TEST(DamagedAse, DamagedAseKeepsTheMapWhereverItIsCutAfterABrace) {
  TestDir dir;
  asewriter::Scene scene = mbtest::SmallLevel();
  for (bool counts : {true, false}) {
    SCOPED_TRACE(counts ? "with the counts" : "without the counts");
    scene.writeCounts = counts;
    const std::string good = asewriter::Write(scene);
    TestDir::Write("level.ase", good);
    const Outcome first = CompileLevel();
    ASSERT_TRUE(first.ok) << first.message;
    size_t cuts = 0;
    for (size_t at = good.find('}'); at != std::string::npos; at = good.find('}', at + 1), ++cuts) {
      const std::string cut = good.substr(0, at + 1);
      TestDir::Write("level.ase", cut);
      const Outcome o = CompileLevel();
      EXPECT_FALSE(o.ok) << "cut after line " << LineOf(good, cut.substr(cut.rfind('\n') + 1));
      EXPECT_EQ(o.map, first.map);
      EXPECT_EQ(o.mapnak, first.mapnak);
      // The message names the line where the file ends (as cut) or the count
      // that does not fit.
      EXPECT_NE(o.message.find("level.ase: line "), std::string::npos) << o.message;
    }
    EXPECT_GT(cuts, 25u);
  }
}

// Names planted where the compiler writes (a link to a file elsewhere, a
// pipe) are never written through nor waited on: the compiled files are new
// files that take the place of whatever had their names.
TEST(DamagedAse, OutputsAreNewFilesNeverWrittenThroughPlantedNames) {
  TestDir dir;
  TestDir::Write("level.ase", asewriter::Write(mbtest::SmallLevel()));
  TestDir::Write("elsewhere/victim", "keep me");
  const std::string victim = fs::absolute("elsewhere/victim").string();
  fs::create_symlink(victim, "level.map");
  fs::create_symlink(victim, "level.map.part");
  fs::create_symlink(victim, "level.txt");
  ASSERT_EQ(::mkfifo("level.mapnak.part", 0600), 0);
  const Outcome o = CompileLevel();
  ASSERT_TRUE(o.ok) << o.message;
  EXPECT_EQ(TestDir::Read("elsewhere/victim"), "keep me");
  for (const char* name : {"level.map", "level.mapnak", "level.txt"}) {
    struct stat st;
    ASSERT_EQ(::lstat(name, &st), 0) << name;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
  }
  EXPECT_FALSE(o.map.empty());
  // The planted names are left as they were, and nothing else is left beside.
  EXPECT_TRUE(fs::is_symlink("level.map.part"));
  EXPECT_EQ(Names(), (std::set<std::string>{"elsewhere", "level.ase", "level.map", "level.map.part", "level.mapnak",
                                            "level.mapnak.part", "level.txt"}));
}
