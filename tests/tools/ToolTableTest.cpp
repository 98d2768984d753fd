// Tool definitions: the table, the definition files with their texts and muzzle
// emitters, the tools mapping, the services the persons ask, and the demo
// game's committed item data.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "App/Config.h"
#include "Boxes/ConfigUtils.h"
#include "Effects/Emitters.h"
#include "Misc/ConfigNode.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/ToolAiming.h"
#include "Sound/Sound.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/core/ResArchiveBuilder.h"
#include "generators/itemgen/EmitterWriter.h"
#include "generators/levelgen/SoundFixtures.h"
#include "generators/itemgen/ItemData.h"
#include "generators/itemgen/ToolWriter.h"
#include "tools/ToolTable.h"
#include "tools/ToolsMapping.h"
#include "tools/ToolsWiring.h"

namespace {

std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

std::string Utf16(const std::u16string& text) {
  std::string s = "\xFF\xFE";
  for (char16_t c : text) s.push_back(char(c & 0xFF)), s.push_back(char(c >> 8));
  return s;
}

class ToolTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    SetLogMgr(new LogMgr("scripts/tools_test.html"));
  }
  void TearDown() override {
    FreeEmitterInstances();
    ClearModelTable();
    ToolRecords.assign(1, ToolDesc());
    ToolIndex.fill(0);
    delete SetLogMgr(nullptr);
  }
  std::string Log() { return TestDir::Read("scripts/tools_test.html"); }
  TestDir dir_;
};

// The table holds every number whose definition the folder has, in any
// letter case or in its archive, and nothing that only looks like one.
TEST_F(ToolTableTest, TheTableFindsDefinitionsByTheFolderListing) {
  const std::string record = Str(toolwriter::Write(toolwriter::Gun("models/none.msh", 30, 1, 5000, 25)));
  TestDir::Write("Tools/TOOL_0007.TOL", record);
  TestDir::Write("Tools/tool_0012.tol", record);
  TestDir::Write("Tools/tool_0008.res", BuildResArchive({{"tools/tool_0008.tol", record}}));
  TestDir::Write("Tools/tool_0013.res", BuildResArchive({{"tools/other_0013.tol", record}}));
  for (const char* decoy : {"tool_0009.tol.old", "tool_00010.tol", "tool_+011.tol", "xtool_0014.tol", "tool_0015.txt"})
    TestDir::Write(std::string("Tools/") + decoy, record);
  std::filesystem::create_directories("Tools/tool_0016.tol");
  InitToolsTable();
  for (int id = 0; id < 20; ++id)
    EXPECT_EQ(FindTool(id) != nullptr, id == 7 || id == 8 || id == 12) << id;
  EXPECT_NE(TestDir::Read("startup_log.txt").find("InitToolsTable Ok [3]\n"), std::string::npos);
}

// Record and part images shorter than the record: angles become radians, the
// part's points a tenth, the part's bytes from M on stay zero; a whole record
// is read whole, a larger one refused; ids without a file, negative ids and
// 9999 are refused; a failed open is not tried again.
TEST_F(ToolTableTest, DefinitionFilesFillTheRecordOnce) {
  toolwriter::Tool t = toolwriter::Gun("models/none.msh", 30, 1, 5000, 25);
  t.setVec3(tool::Angles, D3DXVECTOR3(180, 90, 0));
  toolwriter::Muzzle(t, "models/none.msh", "emitters/fire.emt", "emitters/missing.emt");
  for (size_t k = 600; k < WEAPON_PART_SIZE; ++k) t.primary.setU8(k, 0xEE);
  t.setU8(2910, 7);  // beyond 1200: not read
  TestDir::Write("tools/tool_0001.tol", Str(toolwriter::Write(t, 1200, 600)));
  t.setU8(tool::HoldAnimationSubset, 5);
  TestDir::Write("tools/tool_0002.tol", Str(toolwriter::Write(t)));
  TestDir::Write("tools/tool_0003.tol", Str(toolwriter::Write(t, 2925)));
  TestDir::Write("tools/tool_0004.tol", Str(toolwriter::Write(t, TOOL_DESC_SIZE, 617)));
  TestDir::Write("tools/tool_0005.tol", Str(toolwriter::Write(t)).substr(0, 3000));
  TestDir::Write("tools/tool_0006.tol", Str(toolwriter::Write(t)));
  TestDir::Write("tools/tool_9999.tol", Str(toolwriter::Write(t)));
  emitterwriter::Record fire = emitterwriter::Sprite("textures/fire.dds", 8, 10, 0xFFFFFFFF, 0, D3DXVECTOR3(0, 1, 0), 2);
  TestDir::Write("emitters/fire.emt", Str(emitterwriter::Write(fire)));
  InitToolsTable();
  EXPECT_NE(TestDir::Read("startup_log.txt").find("InitToolsTable Start\nInitToolsTable Ok [6]\n"), std::string::npos);

  ASSERT_EQ(LoadTool(1, 0), 1);
  const ToolDesc& a = *FindTool(1);
  EXPECT_TRUE(a.loaded);
  EXPECT_NEAR(a.f32(tool::Angles), 3.14159265f, 1e-5);
  EXPECT_NEAR(a.f32(tool::Angles + 4), 1.5707963f, 1e-5);
  EXPECT_EQ(a.i32(tool::MagazineSize), 30);
  EXPECT_EQ(a.u8(2910), 0);
  const WeaponPart& p = a.parts[0];
  EXPECT_FLOAT_EQ(p.vec3(wpart::Emitter1Point).z, 45.0f);
  EXPECT_FLOAT_EQ(p.vec3(wpart::Emitter1Aim).z, 10.0f);
  EXPECT_FLOAT_EQ(p.vec3(wpart::FlashOffset).z, 45.0f);
  for (size_t k = 600; k < WEAPON_PART_SIZE; ++k) ASSERT_EQ(p.u8(k), 0) << k;
  // The muzzle emitters: the one whose file exists waits finished, the other is none.
  ASSERT_GE(p.emitter1, 0);
  EXPECT_EQ(GetEmitter(p.emitter1)->u8(emt::Finished), 1);
  EXPECT_EQ(p.emitter2, -1);
  EXPECT_EQ(a.modelSlot, -1);

  ASSERT_EQ(LoadTool(2, 0), 2);
  EXPECT_EQ(FindTool(2)->u8(2910), 7) << "a whole record image is read whole";
  EXPECT_EQ(FindTool(2)->i32(tool::HoldAnimationSubset), 5);
  for (int32_t refused : {3, 4, 5}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(LoadTool(refused, 0), -1);
    EXPECT_EQ(FindTool(refused)->i32(tool::MagazineSize), 0) << "nothing copied";
  }
  EXPECT_NE(Log().find("record size 2925 exceeds the record"), std::string::npos);
  EXPECT_NE(Log().find("weapon part size 617 exceeds the part"), std::string::npos);
  for (int32_t refused : {9999, -3, 0, 7, 10000}) EXPECT_EQ(LoadTool(refused, 0), 0) << refused;
  EXPECT_EQ(ToolRecords[0].i32(tool::MagazineSize), 0);

  // A failed open keeps the record loaded; the next load returns the id at once.
  std::filesystem::remove("tools/tool_0006.tol");
  EXPECT_EQ(LoadTool(6, 0), -1);
  TestDir::Write("tools/tool_0006.tol", Str(toolwriter::Write(t)));
  EXPECT_EQ(LoadTool(6, 0), 6);
  EXPECT_EQ(FindTool(6)->i32(tool::MagazineSize), 0) << "the file is not opened again";
}

// A level load frees every emitter instance: the muzzle emitters of a tool's
// flash parts load again, waiting finished; a part without a flash, an id
// without a definition and an id outside the table are left alone.
TEST_F(ToolTableTest, ReloadedToolEmittersOutliveTheLevelsEmitters) {
  toolwriter::Tool gun = toolwriter::Gun("models/none.msh", 30, 1, 5000, 25);
  toolwriter::Muzzle(gun, "models/none.msh", "emitters/fire.emt", "emitters/fire.emt");
  TestDir::Write("tools/tool_0001.tol", Str(toolwriter::Write(gun)));
  TestDir::Write("tools/tool_0002.tol", Str(toolwriter::Write(toolwriter::Gun("models/none.msh", 30, 1, 5000, 25))));
  TestDir::Write("emitters/fire.emt", Str(emitterwriter::Write(emitterwriter::Sprite(
                                          "textures/fire.dds", 8, 10, 0xFFFFFFFF, 0, D3DXVECTOR3(0, 1, 0), 2))));
  InitToolsTable();
  ASSERT_EQ(LoadTool(1, 0), 1);
  ASSERT_EQ(LoadTool(2, 0), 2);
  FreeEmitterInstances();
  const WeaponPart& p = FindTool(1)->parts[0];
  ASSERT_EQ(GetEmitter(p.emitter1), nullptr);
  for (int32_t id : {-1, 0, 1, 2, 3, 9999}) ReloadToolEmitters(id);
  for (int32_t e : {p.emitter1, p.emitter2}) {
    ASSERT_NE(GetEmitter(e), nullptr);
    EXPECT_EQ(GetEmitter(e)->u8(emt::Finished), 1);
    EXPECT_EQ(GetEmitter(e)->u8(emt::Dead), 0);
  }
  EXPECT_NE(p.emitter1, p.emitter2);
  EXPECT_EQ(FindTool(2)->parts[0].emitter1, -1) << "no flash, no emitters";
  EXPECT_EQ(EmitterCount, 2u);
}

// Paths from level data and saves: the id is the four digits before the first
// "."; paths leaving the game folder are refused; backslashes are fine.
TEST_F(ToolTableTest, DefinitionPathsFromData) {
  const std::string bytes = Str(toolwriter::Write(toolwriter::Gun("m.msh", 12, 2, 100, 1)));
  TestDir::Write("tools/tool_0042.tol", bytes);
  TestDir::Write("tools/tool_0043.tol", bytes);
  InitToolsTable();
  const struct {
    const char* path;
    int32_t id;
  } cases[] = {
      {"tools/../tools/tool_0042.tol", 0}, {"/tmp/tool_0042.tol", 0}, {"tools/tool_0042", 0},
      {"tools/x.tol", 0},                  {"tools/tool_0044.tol", 0}, {"tools\\tool_0042.tol", 42},
      {"tools/tool_0043.tol", 43},
  };
  for (const auto& c : cases) EXPECT_EQ(LoadToolFromFile(c.path, 0, 0), c.id) << c.path;
  EXPECT_EQ(FindTool(42)->toolId, 42);
  EXPECT_EQ(FindTool(42)->i32(tool::MagazineSize), 12);
  EXPECT_NE(Log().find("leaves the game folder"), std::string::npos);
}

// "txt/tools.txt": the entry of the id, its codes until the end code, texts cut
// to 127 units; a name line with fewer than two blanks leaves the name.
TEST_F(ToolTableTest, TextsApplyTheToolsEntry) {
  const std::u16string longText(200, u'x');
  TestDir::Write("txt/tools.txt", Utf16(u"5 other\r\nNAME 1 Wrong\r\nEND 8\r\n"
                                        u"7 knife\r\nNAME 1 Knife \u00e9\r\nDESC 2 " + longText + u"\r\n"
                                        u"SET 9 4\r\nSUB 7 2\r\nVAL 10 258\r\n\r\nEND 8\r\nNAME 1 After the end\r\n"
                                        u"8 short\r\nNAME 1\r\nSET 9 3\r\n9 next\r\nSET 9 6\r\n"));
  const std::string bytes = Str(toolwriter::Write(toolwriter::Basic("m.msh"), 1000));
  for (const char* f : {"tools/tool_0007.tol", "tools/tool_0008.tol", "tools/tool_0005.tol"})
    TestDir::Write(f, bytes);
  InitToolsTable();
  ASSERT_EQ(LoadTool(7, 0), 7);
  const ToolDesc& k = *FindTool(7);
  EXPECT_EQ(k.text16(tool::DisplayName), u"Knife \u00e9");
  EXPECT_EQ(k.text16(tool::Description), longText.substr(0, 127));
  EXPECT_EQ(k.i32(tool::HoldAnimationSet), 4);
  EXPECT_EQ(k.i32(tool::HoldAnimationSubset), 2);
  EXPECT_EQ(k.u8(tool::TextValue10), 2);
  ASSERT_EQ(LoadTool(8, 0), 8);
  EXPECT_EQ(FindTool(8)->text16(tool::DisplayName), u"");
  EXPECT_EQ(FindTool(8)->i32(tool::HoldAnimationSet), 3);
  // A record image reaching the texts replaces them.
  TestDir::Write("tools/tool_0005.tol", Str(toolwriter::Write(toolwriter::Basic("m.msh"))));
  ASSERT_EQ(LoadTool(5, 0), 5);
  EXPECT_EQ(FindTool(5)->text16(tool::DisplayName), u"");
}

// A tool's pick-up sound, else the level's common one.
TEST_F(ToolTableTest, AMissingPickUpSoundGivesTheCommonOne) {
  GameConfig.soundOn = 1;
  InitSound();
  if (!SoundDevice) GTEST_SKIP() << "no sound device";
  const std::string wave = sndtest::MakeWave(sndtest::Sine16(440, 22050, 2205));
  TestDir::Write("sounds/predmet/pickup/mag4.wav", wave);
  TestDir::Write("sounds/own.wav", wave);
  toolwriter::Tool own = toolwriter::Basic("m.msh");
  own.setText(tool::PickupSoundFile, tool::SoundFileSize, "sounds/own.wav");
  toolwriter::Tool missing = toolwriter::Basic("m.msh");
  missing.setText(tool::PickupSoundFile, tool::SoundFileSize, "sounds/none.wav");
  TestDir::Write("tools/tool_0001.tol", Str(toolwriter::Write(own)));
  TestDir::Write("tools/tool_0002.tol", Str(toolwriter::Write(missing)));
  InitToolsTable();
  const int common = LoadSound("sounds\\predmet\\pickup\\mag4.wav", -1, -1, 0, false, nullptr, 0, false, false);
  ASSERT_GE(common, 0);
  ASSERT_EQ(LoadTool(1, 0), 1);
  ASSERT_EQ(LoadTool(2, 0), 2);
  EXPECT_GE(FindTool(1)->pickupSound, 0);
  EXPECT_NE(FindTool(1)->pickupSound, common);
  EXPECT_EQ(FindTool(2)->pickupSound, common);
  EXPECT_EQ(FindTool(2)->effectSound, -1);
  FreeSoundSlots();
  ReleaseSound();
}

// The mapping file: named sections only, the first ";" piece, keys with "#" or
// "//" ignored, a later duplicate replaces, names lower-cased with slashes.
TEST_F(ToolTableTest, MappingNamesTools) {
  TestDir::Write("tools/tools_mapping.txt",
                 "early = 5\n"
                 "[a]\n"
                 "Rifle = 1;2\n"
                 "pack:20\n"
                 "bad#key = 3\n"
                 "also//bad = 4\n"
                 "word = many\n"
                 "empty =\n"
                 "minus = -1\n"
                 "dup = 6\n"
                 "Tools\\Card\t100\n"
                 "alias = 20\n"
                 "dup = 7\n"
                 "[b]\n"
                 "zeta = 20\n");
  ToolsMapping["stale"] = 1;
  LoadToolsMapping();
  const std::map<std::string, int32_t> expected = {{"rifle", 1}, {"pack", 20},      {"dup", 7},
                                                   {"tools/card", 100}, {"alias", 20}, {"zeta", 20}};
  EXPECT_EQ(ToolsMapping, expected);
  EXPECT_EQ(GetToolId("rifle"), 1);
  EXPECT_EQ(GetToolId("Rifle"), -1);
  EXPECT_EQ(GetToolId(""), -1);
  EXPECT_EQ(GetToolId("early"), -1);
  EXPECT_EQ(GetToolName(20), "alias");
  EXPECT_EQ(GetToolName(99), "");
  EXPECT_EQ(ParseIntOrDefault("12", -1), 12);
  EXPECT_EQ(ParseIntOrDefault("x12", -1), -1);
}

// What the persons and the hero's view ask of a tool, through the wiring.
TEST_F(ToolTableTest, ServicesAnswerFromTheRecord) {
  ScopedServices services;
  WireToolServices();
  toolwriter::Tool gun = toolwriter::Gun("m.msh", 30, 1, 5000, 25);
  TestDir::Write("tools/tool_0001.tol", Str(toolwriter::Write(gun, 1200)));  // short of the texts
  TestDir::Write("txt/tools.txt", Utf16(u"1 gun\r\nSET 9 3\r\nSUB 7 1\r\n"));
  StartToolsTable();
  g_App.tools.loadTool(1, 0);
  int32_t set = 0, subset = 0, model = 7;
  float range = 0;
  EXPECT_TRUE(g_App.tools.toolAnimation(1, &set, &subset));
  EXPECT_EQ(set, 3);
  EXPECT_EQ(subset, 1);
  EXPECT_TRUE(g_App.tools.toolModel(1, &model, &range));
  EXPECT_EQ(model, -1);
  EXPECT_EQ(range, 5000.0f);
  EXPECT_TRUE(ToolZooms(1));
  EXPECT_FALSE(ToolZooms(2));
  EXPECT_FALSE(g_App.tools.toolAnimation(2, &set, &subset));
  EXPECT_FALSE(g_App.tools.toolModel(-1, &model, &range));
}

// The committed item data is what kavel_itemgen writes, and what the settings
// files name exists: weapon names are mapped tools, rigid descriptions name
// emitters that load.
TEST_F(ToolTableTest, CommittedItemDataMatchesTheGenerator) {
  const std::filesystem::path data(KAVEL_DEMO_DATA);
  auto read = [&data](const std::string& f) { return TestDir::Read((data / f).string()); };
  for (const auto& t : itemdata::Tools()) EXPECT_EQ(read(t.file), Str(toolwriter::Write(t.tool))) << t.file;
  for (const auto& e : itemdata::Emitters()) EXPECT_EQ(read(e.file), Str(emitterwriter::Write(e.record))) << e.file;
  EXPECT_EQ(read("tools/tools_mapping.txt"), itemdata::ToolsMapping());
  EXPECT_EQ(read("scripts/objects/weaponSettings.xml"), itemdata::WeaponSettings());
  EXPECT_EQ(read("scripts/particles/demo.ini"), itemdata::ParticleDescriptions());

  TestDir::Write("tools/tools_mapping.txt", itemdata::ToolsMapping());
  LoadToolsMapping();
  ConfigNode* root = LoadXmlConfig((data / "scripts/objects/weaponSettings.xml").string().c_str());
  ASSERT_TRUE(root);
  ASSERT_TRUE(root->GetAttribute("noWeapon"));
  for (const char* child : {"Weapons", "SpecSubjects"}) {
    ConfigNode* n = root->GetChild(child);
    ASSERT_TRUE(n) << child;
    EXPECT_FALSE(n->attributes.empty());
    for (const ConfigAttribute* a : n->attributes) EXPECT_GT(GetToolId(a->name), 0) << a->name;
  }
  delete root;

  IniSectionMap ini;
  // Data is read inside the game folder: the committed file is copied into the test's.
  std::filesystem::create_directories("scripts/particles");
  std::filesystem::copy_file(data / "scripts/particles/demo.ini", "scripts/particles/demo.ini",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(ConfigUtils::LoadIni(ini, "scripts/particles/demo.ini"));
  for (const char* name : {"demo_debris", "molotov_explosion"}) {
    ASSERT_TRUE(ini.count(name)) << name;
    int emitters = 0;
    for (const auto& entry : ini[name]) {
      if (entry.first != "emitter" && entry.first != "mesh") continue;
      std::vector<std::string> pieces;
      ConfigUtils::SplitList(entry.first, entry.second, pieces);
      ASSERT_EQ(pieces.size(), 2u) << entry.second;
      EXPECT_TRUE(std::filesystem::exists(data / pieces[1])) << pieces[1];
      if (entry.first == "emitter") {
        std::filesystem::create_directories(std::filesystem::path(pieces[1]).parent_path());
        std::filesystem::copy_file(data / pieces[1], pieces[1], std::filesystem::copy_options::overwrite_existing);
        EXPECT_GE(LoadEmitter(pieces[1].c_str(), 0), 0) << pieces[1];
        ++emitters;
      }
    }
    EXPECT_GT(emitters, 0);
    EXPECT_GT(ConfigUtils::FindValue(ini, name, "total_num") ? 1 : 0, 0);
  }
}

// The aiming flag byte of a definition is kept by tool id once the tool
// loads: set, unset, cut off by a shorter record image, not yet loaded; a new
// scan of the definitions forgets every flag. The demo's persons' rifle has it.
TEST_F(ToolTableTest, TheAimingFlagOfADefinitionIsKeptByToolId) {
  toolwriter::Tool aiming = toolwriter::Gun("models/none.msh", 30, 1, 4000, 20);
  aiming.setU8(tool::AimingStance, 1);
  const toolwriter::Tool plain = toolwriter::Gun("models/none.msh", 30, 1, 4000, 20);
  TestDir::Write("tools/tool_0001.tol", Str(toolwriter::Write(aiming)));
  TestDir::Write("tools/tool_0002.tol", Str(toolwriter::Write(plain)));
  TestDir::Write("tools/tool_0003.tol", Str(toolwriter::Write(aiming, uint32_t(tool::AimingStance))));
  TestDir::Write("tools/tool_0004.tol", Str(toolwriter::Write(aiming)));
  InitToolsTable();
  for (int32_t id : {1, 2, 3}) ASSERT_EQ(LoadTool(id, 0), id);
  const struct {
    int32_t id;
    bool aims;
  } cases[] = {{1, true}, {2, false}, {3, false}, {4, false}, {0, false}, {-1, false}, {10000, false}};
  for (const auto& c : cases) EXPECT_EQ(ToolTakesAimingStance(c.id), c.aims) << c.id;
  ASSERT_EQ(LoadTool(4, 0), 4);
  EXPECT_TRUE(ToolTakesAimingStance(4));
  InitToolsTable();
  EXPECT_FALSE(ToolTakesAimingStance(1));

  const std::string rifle = TestDir::Read((std::filesystem::path(KAVEL_DEMO_DATA) / "tools/tool_0001.tol").string());
  ASSERT_GT(rifle.size(), 4 + tool::AimingStance);
  EXPECT_EQ(rifle[4 + tool::AimingStance], 1) << "the persons' rifle aims";
}

}  // namespace

// Laser editing: the six keys (either case, and the same keys of the Cyrillic
// layout) move the held item's laser aim by one unit; the statistics read it
// back; an item without a laser sight, no hero, or another key changes nothing.
TEST_F(ToolTableTest, LaserEditingKeysMoveTheHeldItemsLaserAim) {
  ScopedServices services;
  WireToolServices();
  ToolRecords.assign(3, ToolDesc());
  ToolIndex[5] = 1;  // with a laser sight
  ToolIndex[6] = 2;  // without
  ToolRecords[1].parts[0].setI32(wpart::BeamOffset, 1);
  ToolRecords[1].parts[0].setVec3(wpart::BeamOffset + 4, D3DXVECTOR3(1, 2, 3));  // the beam's start stays
  const D3DXVECTOR3 aim0(10, 20, 30);
  ClearPersons();
  AllocPerson(0);
  const int32_t savedHero = MainHeroIndex;
  MainHeroIndex = 0;
  PersonWeaponTool(*GetPerson(0)) = 5;

  struct Case {
    uint8_t key;
    D3DXVECTOR3 moved;
  };
  const Case cases[] = {{'u', {1, 0, 0}},  {'J', {-1, 0, 0}}, {'I', {0, 1, 0}},   {'k', {0, -1, 0}},
                        {'o', {0, 0, 1}},  {'L', {0, 0, -1}}, {0xC3, {1, 0, 0}},  {0xEE, {-1, 0, 0}},
                        {0xF8, {0, 1, 0}}, {0xCB, {0, -1, 0}}, {0xD9, {0, 0, 1}}, {0xE4, {0, 0, -1}}};
  for (const Case& c : cases) {
    ToolRecords[1].parts[0].setVec3(wpart::BeamOffset + 16, aim0);
    EXPECT_TRUE(g_App.tools.laserEditChar(c.key)) << int(c.key);
    D3DXVECTOR3 shown;
    ASSERT_TRUE(g_App.tools.heroLaserDirection(&shown));
    EXPECT_EQ(shown, aim0 + c.moved) << int(c.key);
    EXPECT_EQ(ToolRecords[1].parts[0].vec3(wpart::BeamOffset + 4), D3DXVECTOR3(1, 2, 3));
  }

  ToolRecords[1].parts[0].setVec3(wpart::BeamOffset + 16, aim0);
  EXPECT_FALSE(g_App.tools.laserEditChar('x'));
  EXPECT_FALSE(g_App.tools.laserEditChar(0xE9));  // the Cyrillic letter on Q
  PersonWeaponTool(*GetPerson(0)) = 6;
  EXPECT_FALSE(g_App.tools.laserEditChar('u'));
  EXPECT_FALSE(g_App.tools.heroLaserDirection(nullptr));
  PersonWeaponTool(*GetPerson(0)) = 5;
  MainHeroIndex = -1;
  EXPECT_FALSE(g_App.tools.laserEditChar('u'));
  EXPECT_EQ(ToolRecords[1].parts[0].vec3(wpart::BeamOffset + 16), aim0);
  MainHeroIndex = savedHero;
  ClearPersons();
}
