// The level description keywords, the level flag files, the scene file and
// the level loading sequence on hand-made files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>
#include <fstream>
#include <functional>
#include <sstream>

#include "Misc/Logs.h"
#include "Effects/FlameSources.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptFactory.h"
#include "LUA/ScriptSettings.h"
#include "App/MainLoop.h"
#include "Misc/LevelFlags.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "Misc/Services.h"
#include "App/WinMain.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "load3d/LevelFileDialog.h"
#include "load3d/LevelPhysics.h"
#include "Platform/LittleEndian.h"
#include "Platform/Window/ManualClock.h"
#include "Platform/Window/Window.h"
#include "load3d/LevelSettings.h"
#include "load3d/LevelStart.h"
#include "load3d/LoadLevel.h"
#include "load3d/LoadingScreen.h"
#include "load3d/WorldView.h"
#include "load3d/Grass.h"
#include "Render/Lights.h"
#include "Render/Camera.h"
#include "Render/LevelCamera.h"
#include "Render/RenderDevice.h"
#include "load3d/Scene.h"
#include "Sound/SoundZones.h"
#include "persons/NakModel.h"
#include "Effects/PostEffects.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"
#include "tools/ToolTable.h"
#include "generators/scenegen/SceneWriter.h"
#include "generators/itemgen/ToolWriter.h"
#include "generators/meshgen/DemoPerson.h"
#include "tests/persons/MeshTestUtil.h"

namespace {

void WriteBytes(const std::string& name, const std::vector<uint8_t>& b) {
  TestDir::Write(name, std::string(b.begin(), b.end()));
}

// ---- Keywords ---------------------------------------------------------------------------

struct KeywordCase {
  const char* name;
  const char* text;
  int32_t hdrOption;
  void (*check)();
};

void ReadAll(const char* text, int32_t hdrOption) {
  g_Level = LevelSettings();
  g_Level.ambientColor = 0x01020304;
  const LevelDescription d(text);
  ReadDisplayKeywords(d, hdrOption);
  KeywordValue v;
  size_t sceneLine = 0;
  const bool hasScene = d.Find("SCENED", "s", &v, &sceneLine) != 0;
  ReadAmbientKeywords(d, hasScene, sceneLine);
  ReadMusicKeywords(d);
}

TEST(LevelKeywords, Table) {
  const KeywordCase cases[] = {
      {"defaults", "", 2,
       [] {
         EXPECT_EQ(g_Level.grass, 1);
         EXPECT_EQ(g_Level.grassDensity, 5);
         EXPECT_FLOAT_EQ(g_Level.lightMultiplier, 2.0f);
         EXPECT_EQ(g_Level.hasLoadingScreen, 0);
         EXPECT_EQ(g_Level.hdr, 2);
         EXPECT_STREQ(g_Level.musicFile, "");
       }},
      {"MUSIC2 before MUSIC gives the music name 2", "MUSIC2 wind.ogg\nMUSIC song.ogg\n", 0,
       [] {
         EXPECT_STREQ(g_Level.musicFile, "2");
         EXPECT_STREQ(g_Level.ambientMusicFile, "wind.ogg");
       }},
      {"MUSIC after MUSIC2 reads its own line", "MUSIC song.ogg\nMUSIC2 wind.ogg\n", 0,
       [] {
         EXPECT_STREQ(g_Level.musicFile, "song.ogg");
         EXPECT_STREQ(g_Level.ambientMusicFile, "wind.ogg");
       }},
      {"MUSIC2 alone also names the music 2", "MUSIC2 wind.ogg\n", 0, [] { EXPECT_STREQ(g_Level.musicFile, "2"); }},
      {"the blank after a keyword is optional", "GRASS_DENSITY7\nGRASS0\n", 0,
       [] {
         EXPECT_EQ(g_Level.grassDensity, 7);
         EXPECT_EQ(g_Level.grass, 0);
       }},
      {"a longer keyword's line is no value of a shorter one", "GRASS_DENSITY 9\nGRASS 0\n", 0,
       [] {
         EXPECT_EQ(g_Level.grassDensity, 9);
         EXPECT_EQ(g_Level.grass, 0);
       }},
      {"AMBIENT before SCENED ignored, the last after it wins",
       "AMBIENT 11111111\nSCENED \"s.scn\"\nAMBIENT 22222222\nAMBIENT 33333333\n", 0,
       [] { EXPECT_EQ(g_Level.ambientColor, 0x33333333u); }},
      {"AMBIENT without SCENED never read", "AMBIENT 11111111\n", 0,
       [] { EXPECT_EQ(g_Level.ambientColor, 0x01020304u); }},
      {"HDR 1 cannot switch HDR on", "HDR 1\n", 0, [] { EXPECT_EQ(g_Level.hdr, 0); }},
      {"HDR 0 switches it off", "HDR 0\n", 2, [] { EXPECT_EQ(g_Level.hdr, 0); }},
      {"HDR 1 takes the configured option", "HDR 1\n", 2, [] { EXPECT_EQ(g_Level.hdr, 2); }},
      {"paths lose their quotes and are cut after the extension",
       "SCREEN \"textures/levels/a.dds\"\nVIEWMAP \"maps/v.tga\"junk\n", 0,
       [] {
         EXPECT_STREQ(g_Level.loadingScreenTexture, "textures/levels/a.dds");
         EXPECT_EQ(g_Level.hasLoadingScreen, 1);
         EXPECT_STREQ(g_Level.viewMapTexture, "maps/v.tga");
       }},
      {"a path without a dot is refused", "SCREEN \"nodot\"\n", 0, [] { EXPECT_EQ(g_Level.hasLoadingScreen, 0); }},
      {"an over-long music name is refused", nullptr, 0, [] { EXPECT_STREQ(g_Level.musicFile, ""); }},
      {"values that do not convert do not match; the next line does", "GRASS_DENSITY x\nGRASS_DENSITY 9\n", 0,
       [] { EXPECT_EQ(g_Level.grassDensity, 9); }},
      {"map corners are stored negated", "MAP3DCOORDLEFTTOP 10 20\nMAP2DCOORDRIGHTBOTTOM 3 4\n", 0,
       [] {
         EXPECT_FLOAT_EQ(g_Level.mapWorldLeftTop[0], -10);
         EXPECT_FLOAT_EQ(g_Level.mapWorldLeftTop[1], -20);
         EXPECT_FLOAT_EQ(g_Level.mapPictureRightBottom[1], 4);
       }},
      {"OVERLAY switches the overlay pass on in the level's colour", "OVERLAY 1\nOVERLAY_COLOR FF8000\n", 0,
       [] {
         EXPECT_EQ(PostEffectRenderer.overlay, 1);
         EXPECT_FLOAT_EQ(PostEffectRenderer.overlayR, 1.0f);
         EXPECT_FLOAT_EQ(PostEffectRenderer.overlayG, 128.0f / 255.0f);
         EXPECT_FLOAT_EQ(PostEffectRenderer.overlayB, 0.0f);
         EXPECT_EQ(g_Level.overlay, 1);
       }},
      // (after the case above)
      {"without a request the overlay keeps what an earlier level set", "OVERLAY 0\nOVERLAY_COLOR 0000FF\n", 0,
       [] {
         EXPECT_EQ(PostEffectRenderer.overlay, 1);
         EXPECT_FLOAT_EQ(PostEffectRenderer.overlayR, 1.0f);
         EXPECT_FLOAT_EQ(PostEffectRenderer.overlayB, 0.0f);
       }},
  };
  const std::string longMusic = "MUSIC " + std::string(300, 'm') + ".ogg\n";
  for (const KeywordCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReadAll(c.text ? c.text : longMusic.c_str(), c.hdrOption);
    c.check();
  }
  PostEffectRenderer = PostEffectRendererState();
}

TEST(LevelKeywords, WeaponList) {
  const LevelDescription d("MUSIC a.ogg\nWEAPONS 1\n9905 10 20\n9999 1 1\n9899 1 1\n9912 5\n9937 3 4\n");
  bool found = false;
  const auto list = ReadWeaponList(d, &found);
  ASSERT_TRUE(found);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].group, 0);
  EXPECT_EQ(list[0].slot, 5);
  EXPECT_EQ(list[0].primary, 10);
  EXPECT_EQ(list[0].secondary, 20);
  EXPECT_EQ(list[1].group, 3);
  EXPECT_EQ(list[1].slot, 7);
  ReadWeaponList(LevelDescription("MUSIC a.ogg\n"), &found);
  EXPECT_FALSE(found);
}

TEST(LevelKeywords, LevelNamesStayInsideTheLevelsFolder) {
  EXPECT_EQ(NormalizeLevelName("levels/Benchmark\\Bench1.TXT"), "benchmark/bench1.txt");
  EXPECT_EQ(NormalizeLevelName("C:\\Game\\LEVELS\\demo.txt"), "demo.txt");
  EXPECT_EQ(NormalizeLevelName("demo.txt"), "demo.txt");
  EXPECT_EQ(NormalizeLevelName("levels/../config.cfg"), "");
  EXPECT_EQ(NormalizeLevelName("/etc/passwd"), "");
  EXPECT_EQ(NormalizeLevelName(" "), "");
}

// ---- Flags ------------------------------------------------------------------------------

class LevelFlagFiles : public LevelTest {
  bool WithDevice() const override { return false; }
};

TEST_F(LevelFlagFiles, LinesSetFlagsAndTheToolsComeOncePerRun) {
  ClearLocalFlags();
  std::memset(LevelFlags, 0, sizeof LevelFlags);
  TestDir::Write("flags/local.txt", "5 3\n5 7\n1024 1\n-1 4\n9\n");
  TestDir::Write("flags/global.txt", "2047 6\n2048 1\n");
  TestDir::Write("flags/vesk_tools.txt", "10 2\n11\n12 1\n");
  std::vector<std::pair<int, int>> tools;
  ScopedServices services;
  g_App.tools.addPersonTool = [&](int32_t, int32_t tool, int32_t count) { tools.emplace_back(tool, count); };
  ResetLevelFlagFileState();
  LoadLevelFlagFiles();
  LoadLevelFlagFiles();
  EXPECT_EQ(LocalLevelFlags[5], 7);
  EXPECT_EQ(LocalLevelFlags[9], 0);
  EXPECT_EQ(LevelFlags[2047], 6);
  EXPECT_NE(Log().find("Local flag index out of range: 1024"), std::string::npos);
  EXPECT_NE(Log().find("Global flag index out of range: 2048"), std::string::npos);
  EXPECT_EQ(tools, (std::vector<std::pair<int, int>>{{10, 2}, {12, 1}}));
}

// ---- Scene ------------------------------------------------------------------------------

class SceneTest : public LevelTest {
 protected:
  void TearDown() override {
    FreeNakModelBuffers();
    g_NakModels.models.clear();
    FreePersons();
    g_WayPoints.clear();
    BuildWayPointRoutes();
    LevelTest::TearDown();
  }
};

TEST_F(SceneTest, RoutesFollowEachGroupsLinks) {
  scenewriter::Scene s;
  // a - b - c in group 1, d in group 2 linked from c.
  s.wayPoints = {{1, {0, 0, 0}, 1, {1}}, {1, {10, 0, 0}, 1, {0, 2}}, {1, {20, 0, 0}, 1, {1, 3}},
                 {2, {30, 0, 0}, 1, {2}}};
  s.wayPointSize = 60;  // records larger than the program's are read to its size
  EXPECT_TRUE(LoadSceneBytes(scenewriter::Write(s), "routes"));
  ASSERT_EQ(g_WayPoints.size(), 4u);
  EXPECT_EQ(WayPointNextHop(0, 2), 0);  // a's link to b
  EXPECT_EQ(WayPointNextHop(2, 0), 0);  // c's link to b
  EXPECT_EQ(WayPointNextHop(1, 2), 1);
  EXPECT_EQ(WayPointNextHop(0, 3), -1);  // another group
  EXPECT_EQ(WayPointNextHop(0, 0), -1);
  EXPECT_EQ(WayPointNextHop(0, 9), -1);
}

TEST_F(SceneTest, DamagedScenesEndWhereTheyBreak) {
  scenewriter::Scene s;
  s.wayPoints = {{1, {0, 0, 0}, 1, {1, 7}}, {1, {10, 0, 0}, 1, {0}}};
  auto bytes = scenewriter::Write(s);
  EXPECT_TRUE(LoadSceneBytes(bytes, "links"));
  EXPECT_EQ(g_WayPoints[0].linkCount, 1);  // the link to point 7 is dropped
  EXPECT_NE(Log().find("links to a point that does not exist"), std::string::npos);

  bytes.resize(bytes.size() / 2);
  EXPECT_FALSE(LoadSceneBytes(bytes, "cut"));
  EXPECT_NE(Log().find("Scene file cut ends early"), std::string::npos);

  // A count far beyond the file.
  std::vector<uint8_t> huge(16, 0);
  le::store_u32(huge.data() + 8, 0x7FFFFFFF);
  EXPECT_FALSE(LoadSceneBytes(huge, "huge"));
  EXPECT_TRUE(g_WayPoints.empty());
}

TEST_F(SceneTest, SpawnersFollowTheTimeOfDay) {
  scenewriter::Scene s;
  s.spawners = {scenewriter::Spawner(1, 0), scenewriter::Spawner(1, 1), scenewriter::Spawner(1, 2)};
  const auto bytes = scenewriter::Write(s);
  for (int day : {0, 1}) {
    SCOPED_TRACE(day);
    g_Level.isDay = day;
    ASSERT_TRUE(LoadSceneBytes(bytes, "spawners"));
    ASSERT_EQ(g_Scene.spawners.size(), 3u);
    EXPECT_EQ(g_Scene.spawners[0][SPAWNER_ON_OFFSET], 1);
    EXPECT_EQ(g_Scene.spawners[1][SPAWNER_ON_OFFSET], day ? 1 : 0);  // day only
    EXPECT_EQ(g_Scene.spawners[2][SPAWNER_ON_OFFSET], day ? 0 : 1);  // night only
  }
  g_Level.isDay = 1;
}

TEST_F(SceneTest, PlacedModelsPersonsAndTheirScripts) {
  WriteMesh("models/crate.msh", meshwriter::Cube(8.0f));
  for (const auto& [name, bytes] : demoperson::Files()) TestDir::Write(name, bytes);
  ClearFlameSources();
  scenewriter::Scene s;
  s.placedModels = {{"models/crate.msh", {10, 20, 30}, 1, 1, 0, "scripts/crate.script", 0, {}},
                    {"models/crate.msh", {0, 0, 0}, 0, 0, 0, "scripts/off.script", 0, {}}};
  s.triggers = {scenewriter::Trigger("scripts/t.script"), scenewriter::Trigger(""),
                scenewriter::Trigger("scripts/zone.xml")};
  s.persons = {{"persons/demo.per", {5, 0, 5}, 90, 0, "scripts/hero.script", 0}, {"persons/none.per", {0, 0, 0}, 0, 0, "", 0}};
  ASSERT_TRUE(LoadSceneBytes(scenewriter::Write(s), "placed"));

  ASSERT_EQ(g_NakModels.models.size(), 2u);
  const NakModel& crate = g_NakModels.models[0];
  EXPECT_EQ(crate.hasModel, 1);
  ASSERT_GE(crate.flameOrLight, 0);  // a fading light: a flame 10 above the model
  const D3DXVECTOR3 flame = FlameSources[size_t(crate.flameOrLight)].position();
  EXPECT_FLOAT_EQ(flame.x, 10);
  EXPECT_FLOAT_EQ(flame.y, 30);
  EXPECT_FLOAT_EQ(flame.z, 30);
  EXPECT_EQ(g_NakModels.models[1].model, -1);  // inactive: no model loaded

  ASSERT_EQ(g_Persons.count, 2);
  Person* hero = GetPerson(0);
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->slotUsed, 1);
  EXPECT_FLOAT_EQ(hero->position.x, 5);
  EXPECT_NEAR(hero->yaw, 90 * 0.017453292f - 4.712389f, 1e-5);
  EXPECT_FLOAT_EQ(hero->health, 100);
  EXPECT_EQ(GetPerson(1)->slotUsed, 0);  // its file does not exist
  EXPECT_EQ(MainHeroIndex, -1);

  LevelScriptOwners owners;
  CollectLevelScriptOwners(owners);
  using List = std::vector<std::pair<int32_t, std::string>>;
  EXPECT_EQ(owners.nakModels, (List{{0, "scripts/crate.script"}}));
  EXPECT_EQ(owners.triggers, (List{{0, "scripts/t.script"}, {2, "scripts/zone.xml"}}));
  EXPECT_EQ(owners.persons, (List{{0, "scripts/hero.script"}}));
  ClearFlameSources();
}

// The scene's property zones fill the zone table: angles in radians, the
// occlusion values of a sound blocker, and the world box rebuilt from the
// position, size and angles rather than taken from the file.
TEST_F(SceneTest, PropertyZonesFillTheZoneTable) {
  PropertyZone water;
  water.free = 0;
  water.active = 1;
  water.kind = ZoneWater;
  water.position = D3DXVECTOR3(100, 20, -50);
  water.halfSize = D3DXVECTOR3(10, 2, 30);
  water.yaw = D3DX_PI / 2;  // written back as 90 degrees
  water.fogEnabled = 1;
  water.fogColour = 0x102030;
  water.fogStart = 5;
  water.fogEnd = 400;
  water.triggerA = 3;
  water.requiredItems[7] = 42;
  water.boxMin = D3DXVECTOR3(7, 7, 7);  // run-time values of a file are not taken
  water.surfaceSlot = 9;
  PropertyZone wall;
  wall.free = 0;
  wall.active = 1;
  wall.kind = ZoneSoundOccluder;
  wall.obstruction = 1;
  wall.occlusionPreset = 8;
  wall.customOcclusion = -2500;
  wall.customRoomRatio = 0.6f;
  wall.customLFRatio = 0.3f;
  scenewriter::Scene s;
  s.propertyZones = {WritePropertyZoneRecord(water), WritePropertyZoneRecord(wall)};
  // A shorter record of an older file reads as if zero-filled.
  s.propertyZones.push_back(std::vector<uint8_t>(PROPERTY_ZONE_RECORD_SIZE, 0));
  PropertyZones.assign(5, PropertyZone());
  ASSERT_TRUE(LoadSceneBytes(scenewriter::Write(s), "zones"));

  ASSERT_EQ(PropertyZones.size(), 3u);
  const PropertyZone& a = PropertyZones[0];
  EXPECT_EQ(a.kind, ZoneWater);
  EXPECT_NEAR(a.yaw, D3DX_PI / 2, 1e-5f);
  EXPECT_EQ(a.fogColour, 0x102030u);
  EXPECT_FLOAT_EQ(a.fogEnd, 400);
  EXPECT_EQ(a.triggerA, 3);
  EXPECT_EQ(a.requiredItems[7], 42);
  EXPECT_EQ(a.surfaceSlot, 0);  // its surface made by the read, not the file's slot 9
  ASSERT_EQ(ZoneWaterSurfaces.size(), 1u);
  EXPECT_FLOAT_EQ(ZoneWaterSurfaces[0].centre.y, 22);
  EXPECT_EQ(a.index, 0);
  // Turned a quarter about y, the box is 60 wide in x and 20 in z.
  EXPECT_NEAR(a.boxMin.x, 70, 1e-3f);
  EXPECT_NEAR(a.boxMax.x, 130, 1e-3f);
  EXPECT_NEAR(a.boxMin.z, -60, 1e-3f);
  EXPECT_NEAR(a.boxHalfExtent.y, 2, 1e-3f);
  EXPECT_NEAR(a.boxCentre.z, -50, 1e-3f);
  D3DXVECTOR3 local;
  const D3DXVECTOR3 inside(125, 20, -45);  // inside only when the box is turned
  D3DXVec3TransformCoord(&local, &inside, &a.worldToZone);
  EXPECT_LT(std::fabs(local.x - a.position.x), a.halfSize.x);
  EXPECT_LT(std::fabs(local.z - a.position.z), a.halfSize.z);

  const PropertyZone& b = PropertyZones[1];
  EXPECT_EQ(b.kind, ZoneSoundOccluder);
  EXPECT_EQ(b.obstruction, 1);
  EXPECT_EQ(b.occlusionPreset, 8);
  EXPECT_EQ(b.customOcclusion, -2500);
  EXPECT_FLOAT_EQ(b.customRoomRatio, 0.6f);
  EXPECT_FLOAT_EQ(b.customLFRatio, 0.3f);
  EXPECT_EQ(PropertyZones[2].free, 0);
  EXPECT_EQ(PropertyZones[2].index, 2);
  PropertyZones.clear();
}

// The scene's sound sections land in the sound code's tables and their sounds
// are loaded: placed sounds at their places, zone sounds and their numbered
// variants, and the ambience values.
TEST_F(SceneTest, LevelSoundsLoadAtTheirPlaces) {
  GameConfig.soundOn = 1;
  InitSound();
  TestDir::Write("sounds/drip.wav", demoperson::Tone());
  TestDir::Write("sounds/cave.wav", demoperson::Tone());
  TestDir::Write("sounds/cave01.wav", demoperson::Tone());
  auto record = [](const char* name, uint8_t enabled) {
    LevelSound r;
    std::snprintf(r.fileName, sizeof r.fileName, "%s", name);
    r.minDistance = 50;
    r.maxDistance = 900;
    r.is3D = 1;
    r.loop = 1;
    r.enabled = enabled;
    r.position = Vec3(7, 8, 9);
    r.slot = 12345;
    r.wait = 5;
    return WriteLevelSoundRecord(r);
  };
  SoundZone zone;
  zone.enabled = 1;
  zone.centre = Vec3(10, 0, 0);
  zone.halfSize = Vec3(2, 3, 4);
  zone.hasSound = 1;
  std::snprintf(zone.soundName, sizeof zone.soundName, "sounds/cave.wav");
  std::snprintf(zone.variantName, sizeof zone.variantName, "sounds/cave01.wav");
  SoundZone silent;
  silent.enabled = 1;
  silent.eaxEnvironment = 5;
  scenewriter::Scene s;
  s.soundZones = {WriteSoundZoneRecord(zone), WriteSoundZoneRecord(silent)};
  s.levelSounds = {record("sounds/drip.wav", 1), record("sounds/missing.wav", 1)};
  s.ambientName = "sounds/wind.wav";
  s.ambientVariantName = "sounds/bird.wav";
  s.ambientValues[0] = -300;
  s.ambientValues[1] = -600;
  s.ambientValues[2] = 20;
  s.ambientValues[3] = 5;
  currentSoundZone = 1;  // left over from a previous level
  ASSERT_TRUE(LoadSceneBytes(scenewriter::Write(s), "sounds"));

  ASSERT_EQ(LevelSounds.size(), 2u);
  const int32_t handle = LevelSounds[0].slot;
  ASSERT_GE(handle, 0);
  const SoundSlot& slot = *SoundSlotTable[size_t(handle)];
  EXPECT_FLOAT_EQ(slot.position.y, 8);
  EXPECT_FLOAT_EQ(slot.maxDistance, 900);
  EXPECT_TRUE(slot.active);
  EXPECT_EQ(slot.loopFlags, 1);
  EXPECT_EQ(LevelSounds[0].wait, 0.0f);  // the wait starts again
  EXPECT_EQ(LevelSounds[1].slot, -1);

  ASSERT_EQ(SoundZones.size(), 2u);
  EXPECT_GE(SoundZones[0].soundSlot, 0);
  EXPECT_GE(SoundZones[0].variantSlots[0], 0);
  EXPECT_EQ(SoundZones[0].variantSlots[1], -1);  // no second numbered file
  EXPECT_FLOAT_EQ(SoundZones[0].boundsMax.z, 4);
  EXPECT_EQ(SoundZones[1].soundSlot, -1);
  EXPECT_EQ(SoundZones[1].eaxEnvironment, 5);
  EXPECT_EQ(currentSoundZone, -1);

  EXPECT_STREQ(LevelAmbience.ambientName, "sounds/wind.wav");
  EXPECT_STREQ(LevelAmbience.variantName, "sounds/bird.wav");
  EXPECT_EQ(LevelAmbience.ambientVolume, -300);
  EXPECT_EQ(LevelAmbience.variantVolume, -600);
  EXPECT_EQ(LevelAmbience.variantPauseCentre, 20);
  EXPECT_EQ(LevelAmbience.variantPauseSpread, 5u);
  FreeSoundSlots();
  SoundZones.clear();
  LevelSounds.clear();
  ReleaseSound();
  CloseMusicDevice();
}

TEST_F(SceneTest, PlacedModelsGetColliderBoundsAndPhysicsMatrices) {
  meshwriter::Mesh boxed = meshwriter::Cube(8.0f);
  meshwriter::Box a, b;
  a.centre = D3DXVECTOR3(0, 10, 0);
  a.halfSize = D3DXVECTOR3(2, 3, 4);
  b.centre = D3DXVECTOR3(10, 10, 0);
  b.halfSize = D3DXVECTOR3(1, 1, 1);
  boxed.boxes = {a, b};
  WriteMesh("models/boxed.msh", boxed);
  meshwriter::Mesh plain = meshwriter::Cube(8.0f);
  plain.boxes.clear();
  WriteMesh("models/plain.msh", plain);
  scenewriter::Scene s;
  s.placedModels = {{"models/boxed.msh", {100, 0, 0}, 1, 0, 0, "", 0, {}}, {"models/plain.msh", {0, 0, 0}, 1, 0, 0, "", 0, {}}};
  ASSERT_TRUE(LoadSceneBytes(scenewriter::Write(s), "physics"));
  ASSERT_EQ(g_NakModels.models.size(), 2u);
  NakModel& m = g_NakModels.models[0];
  // A stored pose with a scale of 2 doubles the model's scale and is used without it.
  D3DXMatrixScaling(&m.storedMatrix, 2, 2, 2);
  m.hasStoredMatrix = true;
  const uint8_t physicsOn = PhysicsOn;
  PhysicsOn = 1;
  ResetNakModelPhysicsLinks();
  BuildNakModelColliderBounds();
  PhysicsOn = physicsOn;

  const Model* model = GetModel(m.model);
  ASSERT_NE(model, nullptr);
  // The boxes span x -2..11, y 7..13, z -4..4.
  EXPECT_FLOAT_EQ(model->collisionBoxCentre.x, 4.5f);
  EXPECT_FLOAT_EQ(model->collisionBoxCentre.y, 10);
  EXPECT_FLOAT_EQ(model->collisionRadius, std::sqrt(6.5f * 6.5f + 9.0f + 16.0f));
  EXPECT_FLOAT_EQ(m.boundCorners[0].x, -2);
  EXPECT_FLOAT_EQ(m.boundCorners[7].z, 4);
  EXPECT_FLOAT_EQ(m.scale.x, 2);
  EXPECT_FLOAT_EQ(m.world[0][0], 1);  // the pose without its scale
  EXPECT_FLOAT_EQ(m.world[3][0], 100);  // at the model's position
  EXPECT_EQ(int32_t(le::load_u32(m.image.data() + 7600)), -1);
  EXPECT_EQ(int32_t(le::load_u32(m.image.data() + 6516)), 0);

  // Without usable colliders the box is empty, at the origin.
  const Model* empty = GetModel(g_NakModels.models[1].model);
  ASSERT_NE(empty, nullptr);
  EXPECT_FLOAT_EQ(empty->collisionRadius, 0);
  EXPECT_FLOAT_EQ(g_NakModels.models[1].boundCorners[0].x, 0);
}

// ---- The loading sequence ---------------------------------------------------------------

class LoadLevelTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    WriteLogHeaders();
    g_Level = LevelSettings();
    ScreenWidth = 1024;
    ScreenHeight = 768;
    WriteMap("maps/test.map", fixture::FloorAndWall());
    for (const auto& [name, bytes] : demoperson::Files()) TestDir::Write(name, bytes);
    scenewriter::Scene s;
    s.wayPoints = {{1, {0, 0, 0}, 1, {1}}, {1, {10, 0, 0}, 1, {0}}};
    s.persons = {{"persons/demo.per", {5, 0, 5}, 0, 0, "", 0}};
    s.fogOn = 1;
    s.fogNear = 900;  // the larger first: the two are swapped
    s.fogFar = 100;
    s.fogColour = 0xFF00;
    WriteBytes("scenes/test.scn", scenewriter::Write(s));
    TestDir::Write("levels/test.txt",
                   "MAPD \"maps/test.map\"\nPARALLAX_AMBIENT 0.75\nGRASS_DENSITY 40\nSCENED \"scenes/test.scn\"\n"
                   "AMBIENT 10203040\n");
  }
  void TearDown() override {
    g_Game.Release();
    g_Level = LevelSettings();
    LevelHasFog = 0;
    LevelFogColour = 0;
    g_RenderVars.fog = 0;
    GrassDensity = 5;
    LevelParallaxAmbient = 0.5f;
    LevelAmbientColour = 0x20202020u;
    SceneTest::TearDown();
  }
  static std::string StartupLogText() { return TestDir::Read(STARTUP_LOG_FILE); }
  ScopedServices services;
};

TEST_F(LoadLevelTest, LoadsTheLevelAndLogsItsSteps) {
  const int32_t framesBefore = LoadingFramesDrawn;
  ASSERT_TRUE(LoadLevel("levels/test.txt", 0));
  EXPECT_STREQ(g_Level.currentLevelName, "test.txt");
  EXPECT_EQ(g_Level.ambientColor, 0x10203040u);
  // What the world view and the lights draw with.
  EXPECT_EQ(LevelAmbientColour, 0x10203040u);
  EXPECT_FLOAT_EQ(LevelParallaxAmbient, 0.75f);
  EXPECT_EQ(GrassDensity, 40);
  EXPECT_EQ(LevelHasFog, 1);
  EXPECT_FLOAT_EQ(LevelFogStart, 100);
  EXPECT_FLOAT_EQ(LevelFogEnd, 900);
  EXPECT_EQ(LevelFogColour, 0xB400u);  // 255 x sqrt(c / 255 x 0.5) outside the deferred renderer
  EXPECT_EQ(g_RenderVars.fog, 1);
  EXPECT_TRUE(MainMap.hasObjects());
  EXPECT_EQ(g_WayPoints.size(), 2u);
  EXPECT_EQ(MainHeroIndex, 0);
  EXPECT_EQ(LoadingProgressCounter, 6);
  EXPECT_EQ(LoadingFramesDrawn - framesBefore, 7);  // six progress frames and the last one
  EXPECT_EQ(LoadingBarRect(6, 3).width, 252);
  EXPECT_EQ(LoadingBarRect(0, 0).width, 502);
  EXPECT_NE(Log().find("LOADLEVEL[test.txt]"), std::string::npos);

  const std::string log = StartupLogText();
  size_t at = 0;
  for (const char* line :
       {"LoadLevel Start", "game()->release Start", "game()->release Ok", "InitLoading Start", "InitLoading Ok",
        "ClearMap Map0 Start", "ClearMap Map3 Ok", "Load Map Start", "maps/test.map", "Load Map End",
        "Load Scene Start", "Load Scene End", "Load Map Textures Start", "Load Map Textures End", "InitShoots Start",
        "InitShoots End", "InitEBMFx Start", "InitEBMFx End", "TempTex release Start", "TempTex release Ok",
        "PlaceOnTerrain Camera Start", "PlaceOnTerrain Camera Ok", "DeleteLoading Start", "DeleteLoading Ok",
        "game()->reset Start", "game()->reset Ok", "InitNakModelCollider Start", "InitNakModelCollider End",
        "game()->reset Start", "game()->reset Ok", "InitScriptParticles Start", "InitScriptParticles End",
        "TC_SpecialInit Start", "TC_SpecialInit Ok", "MainHero_Controller.Init Start",
        "MainHero_Controller.Init Ok", "LoadSavedGame Start", "LoadSavedGame Ok", "BuildCubeTex Start",
        "BuildCubeTex End", "Cashe MdlTex Start", "Cashe MdlTex End", "Cashe TEXTURES Start", "Cashe TEXTURES End",
        "Cashe Meshes Start", "Cashe Meshes End", "LoadLevel End"}) {
    const size_t next = log.find(std::string(line) + "\n", at);
    ASSERT_NE(next, std::string::npos) << line << " missing or out of order in\n" << log;
    at = next + 1;
  }

  // The same level again restarts it: no file is read.
  std::filesystem::remove("levels/test.txt");
  std::filesystem::remove("scenes/test.scn");
  const size_t before = StartupLogText().size();
  EXPECT_TRUE(LoadLevel("levels/test.txt", 0));
  const std::string again = StartupLogText().substr(before);
  EXPECT_EQ(again.find("InitLoading"), std::string::npos);
  EXPECT_NE(again.find("LoadSavedGame Ok"), std::string::npos);
  EXPECT_EQ(g_WayPoints.size(), 2u);
}

// The level world's part of the load's last steps: the clock's start from the
// system clock, the control block, the tint and the old level's weapon kick
// cleared, the camera placed; none of it on a restart of the same level.
TEST_F(LoadLevelTest, TheLevelStartStartsTheClockAndClearsWhatTheOldLevelLeft) {
  WireLevelStartServices();
  SetManualClock(true);
  AdvanceManualClock(3 * 60 * 1000 + 30 * 1000 + 500);  // 3 min 30.5 s
  g_LevelStartClock = LevelStartClock();
  ControlBlock = 1;
  LevelColourTint = 0x80FF0000u;
  g_ViewAngles.yawRecoil = 0.3f;
  g_ViewAngles.pitchRecoil = -0.2f;
  g_HeroCamera.distance = 900;
  CameraToPerson = 2;
  EXPECT_TRUE(ControlBlock != 0);
  EXPECT_EQ(CallService(g_App.level.levelColourTint), 0x80FF0000u);

  const bool loaded = LoadLevel("levels/test.txt", 0);
  SetManualClock(false);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(g_LevelStartClock.started, 1);
  EXPECT_EQ(g_LevelStartClock.startMinute, 3u);
  EXPECT_EQ(g_LevelStartClock.startSecond, 210u);
  EXPECT_FALSE(ControlBlock != 0);
  EXPECT_EQ(CallService(g_App.level.levelColourTint), 0u);
  EXPECT_EQ(g_ViewAngles.yawRecoil, 0);
  EXPECT_EQ(g_ViewAngles.pitchRecoil, 0);
  EXPECT_FLOAT_EQ(g_HeroCamera.distance, g_HeroCamera.maxDistance);
  EXPECT_EQ(CameraToPerson, -1);

  // A restart of the loaded level keeps the block a trigger set.
  ControlBlock = 1;
  EXPECT_TRUE(LoadLevel("levels/test.txt", 0));
  EXPECT_TRUE(ControlBlock != 0);
  ControlBlock = 0;
}

// The load's warm-up draws the frame's composite of the effect targets once,
// so that the driver's code for it is made behind the loading screen and not
// inside the first frame: only where the frame draws it (the effect chain on,
// or the deferred renderer with a composite), never the depth of field's
// (which moves its focus), and under the one-pixel scissor rectangle, the
// scissor as it was afterwards.
TEST_F(LoadLevelTest, TheWarmUpDrawsTheFramesCompositeOnceUnderTheOnePixelScissor) {
  struct Case {
    uint8_t postProcessing, deffered, dof;
    int composites;
  };
  for (const Case& c : {Case{1, 0, 0, 1}, Case{0, 0, 0, 0}, Case{0, 2, 0, 1}, Case{1, 0, 1, 0}}) {
    SCOPED_TRACE(testing::Message() << "postProcessing " << int(c.postProcessing) << " deffered " << int(c.deffered)
                                    << " dof " << int(c.dof));
    g_Level.currentLevelName[0] = 0;  // a full load each time
    GameConfig.postProcessing = c.postProcessing;
    GameConfig.deffered = c.deffered;
    GameConfig.dof = c.dof;
    const RECT wide{0, 0, 32, 32};
    RenderDevice->SetScissorRect(&wide);
    RenderDevice->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    int composites = 0;
    bool clipped = true;
    SetService(g_App.effects.applyPostProcess, [&] {
      ++composites;
      RECT r{};
      DWORD on = 0;
      RenderDevice->GetScissorRect(&r);
      RenderDevice->GetRenderState(D3DRS_SCISSORTESTENABLE, &on);
      clipped = clipped && on && r.right - r.left == 1 && r.bottom - r.top == 1;
    });
    ASSERT_TRUE(LoadLevel("levels/test.txt", 0)) << LastLevelLoadError();
    EXPECT_EQ(composites, c.composites);
    EXPECT_TRUE(clipped);
    RECT after{};
    DWORD on = 1;
    RenderDevice->GetScissorRect(&after);
    RenderDevice->GetRenderState(D3DRS_SCISSORTESTENABLE, &on);
    EXPECT_EQ(after.right, 32);
    EXPECT_EQ(on, 0u);
    g_App.effects.applyPostProcess = nullptr;
    ServicesSetTwice().clear();
  }
}

// The load's warm-up also draws the forward main view's persons, water and
// placed models through their draw-only paths, once each and under the
// one-pixel scissor, so that the driver's code for them is made behind the
// loading screen; the deferred renderer draws them through its own passes,
// so not with it.
TEST_F(LoadLevelTest, TheWarmUpDrawsThePersonsAndTheWaterOnlyUnderTheOnePixelScissor) {
  struct Case {
    uint8_t deffered;
    int draws;
  };
  const uint8_t keptDeferred = GameConfig.deffered;
  for (const Case& c : {Case{0, 1}, Case{2, 0}}) {
    SCOPED_TRACE(testing::Message() << "deffered " << int(c.deffered));
    g_Level.currentLevelName[0] = 0;  // a full load each time
    GameConfig.deffered = c.deffered;
    int persons = 0, water = 0, placed = 0;
    bool clipped = true;
    const auto underScissor = [&clipped] {
      RECT r{};
      DWORD on = 0;
      RenderDevice->GetScissorRect(&r);
      RenderDevice->GetRenderState(D3DRS_SCISSORTESTENABLE, &on);
      clipped = clipped && on && r.right - r.left == 1 && r.bottom - r.top == 1;
    };
    SetService(g_App.personsWorld.warmUpPersons, [&] {
      ++persons;
      underScissor();
    });
    SetService(g_App.effects.drawWaterInSceneOnly, [&] {
      ++water;
      underScissor();
    });
    SetService(g_App.personsWorld.warmUpNakModels, [&] {
      ++placed;
      underScissor();
    });
    ASSERT_TRUE(LoadLevel("levels/test.txt", 0)) << LastLevelLoadError();
    EXPECT_EQ(persons, c.draws);
    EXPECT_EQ(water, c.draws);
    EXPECT_EQ(placed, c.draws);
    EXPECT_TRUE(clipped);
    g_App.personsWorld.warmUpPersons = nullptr;
    g_App.effects.drawWaterInSceneOnly = nullptr;
    g_App.personsWorld.warmUpNakModels = nullptr;
    ServicesSetTwice().clear();
  }
  GameConfig.deffered = keptDeferred;
}

// The camera at a level load: (0, 50, 0) dropped onto the level, or kept there
// when nothing lies under it; a third-person distance inside its range stays.
TEST(LevelCamera, TheCameraDropsOntoTheLevelFromAboveTheOrigin) {
  struct Case {
    const char* name;
    bool ground;
    float distance;
    D3DXVECTOR3 eye;
    float expectedDistance;
  };
  const Case cases[] = {
      {"ground under it", true, 200, {0, 12, 0}, 200},
      {"no ground", false, 351, {0, 50, 0}, 350},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedServices services;
    D3DXVECTOR3 asked(1, 1, 1);
    g_App.level.placeOnTerrain = [&](const D3DXVECTOR3& p, D3DXVECTOR3* out) {
      asked = p;
      if (c.ground) *out = D3DXVECTOR3(p.x, 12, p.z);
      return c.ground;
    };
    g_Camera.eye = D3DXVECTOR3(7, 7, 7);
    g_HeroCamera.distance = c.distance;
    g_HeroCamera.maxDistance = 350;
    PlaceLevelCamera();
    EXPECT_EQ(asked, D3DXVECTOR3(0, 50, 0));
    EXPECT_EQ(g_Camera.eye, c.eye);
    EXPECT_FLOAT_EQ(g_HeroCamera.distance, c.expectedDistance);
  }
}

TEST_F(LoadLevelTest, FailuresAreReported) {
  EXPECT_FALSE(LoadLevel("levels/missing.txt", 0));
  EXPECT_NE(Log().find("Load level failed OpenFromResourse(missing.txt)"), std::string::npos);
  EXPECT_STREQ(g_Level.currentLevelName, "");

  EXPECT_FALSE(LoadLevel("levels/../flags/local.txt", 0));
  EXPECT_NE(Log().find("leaves the levels folder"), std::string::npos);

  // A cancelled dialog changes nothing: with no level named and none in the
  // levels folder the dialog answers nothing.
  ASSERT_TRUE(LoadLevel("levels/test.txt", 0));
  std::filesystem::rename("levels", "levels_kept");
  EXPECT_FALSE(LoadLevel("", 1));
  std::filesystem::rename("levels_kept", "levels");
  EXPECT_STREQ(g_Level.currentLevelName, "test.txt");
  EXPECT_EQ(g_WayPoints.size(), 2u);
}

// A level whose file cannot be opened leaves no level name behind (no level
// is loaded: nothing to restart, save or name to the scripts), so asking for
// it again, once its file is there, loads it afresh instead of restarting it.
TEST_F(LoadLevelTest, ALevelThatFailedToOpenIsLoadedAfreshWhenAskedForAgain) {
  std::vector<std::string> names;
  g_App.script.levelNameChanged = [&](const char* name) { names.push_back(name); };
  ASSERT_TRUE(LoadLevel("levels/test.txt", 0));
  EXPECT_FALSE(LoadLevel("levels/later.txt", 0));
  EXPECT_STREQ(g_Level.currentLevelName, "");
  EXPECT_EQ(names, (std::vector<std::string>{"test.txt", "later.txt", ""}));
  EXPECT_EQ(MenuPageNumber, 1);
  MenuPageNumber = 0;
  TestDir::Write("levels/later.txt", TestDir::Read("levels/test.txt"));
  const size_t before = StartupLogText().size();
  ASSERT_TRUE(LoadLevel("levels/later.txt", 0));
  EXPECT_NE(StartupLogText().find("InitLoading Start", before), std::string::npos) << "a whole load, not a restart";
  EXPECT_STREQ(g_Level.currentLevelName, "later.txt");
  EXPECT_TRUE(MainMap.hasObjects());
  EXPECT_EQ(g_WayPoints.size(), 2u);
}

// A level that names no main map ("MAPD"/"MAPN") plays without one: every
// progress step runs, its scene, music and name are read; one that names the
// night map only is played by day without a map as well.
TEST_F(LoadLevelTest, ALevelWithoutAMainMapLoadsItsSceneMusicAndName) {
  for (const char* keywords : {"", "MAPN \"maps/test.map\"\n"}) {
    SCOPED_TRACE(keywords);
    TestDir::Write("levels/nomap.txt", std::string(keywords) +
                                           "SCENED \"scenes/test.scn\"\nMUSIC music/calm.ogg\nLEVELNAME 612\n");
    LevelLoadFailures = 0;
    ASSERT_TRUE(LoadLevel("levels/nomap.txt", 0)) << LastLevelLoadError();
    EXPECT_EQ(LevelLoadFailures, 0);
    EXPECT_EQ(LoadingProgressCounter, 6);
    EXPECT_FALSE(MainMap.hasObjects());
    EXPECT_EQ(g_WayPoints.size(), 2u);
    EXPECT_STREQ(g_Level.musicFile, "music/calm.ogg");
    EXPECT_EQ(g_Level.levelNameId, 612);
    EXPECT_STREQ(g_Level.currentLevelName, "nomap.txt");
    EXPECT_NE(StartupLogText().find("The level names no MAPD map: it plays without a main map"), std::string::npos);
    g_Game.Release();
    g_Level.currentLevelName[0] = 0;
  }
}

// A level that cannot be loaded is a failure: an error row naming the file
// and the cause, nothing of it left loaded, no level name, the failure counted
// and told (on standard error in a "-frames" run).
// A level file of keywords alone, naming no main map and no scene, is a
// level: its keywords are read, the bar takes its six steps, no map is loaded
// and the scene's tables keep what the level before left in them. A file that
// is empty or holds no keyword at all is still refused.
TEST_F(LoadLevelTest, KeywordsAloneMakeALevelWithoutMapOrScene) {
  ASSERT_TRUE(LoadLevel("levels/test.txt", 0));
  ASSERT_EQ(g_WayPoints.size(), 2u);
  TestDir::Write("levels/keywords.txt",
                 "VIEWMAP \"textures/maps/plan.dds\"\nPARALLAX_AMBIENT 0.25\nGRASS_DENSITY 9\nLIGTH_MULT 3.5\n"
                 "MUSIC music/calm.ogg\nMUSIC2 music/wind.ogg\nLEVELNAME 613\n");
  LevelLoadFailures = 0;
  ASSERT_TRUE(LoadLevel("levels/keywords.txt", 0)) << LastLevelLoadError();
  EXPECT_EQ(LevelLoadFailures, 0);
  EXPECT_EQ(LoadingProgressCounter, 6);
  EXPECT_STREQ(g_Level.currentLevelName, "keywords.txt");
  EXPECT_STREQ(g_Level.viewMapTexture, "textures/maps/plan.dds");
  EXPECT_FLOAT_EQ(g_Level.parallaxAmbient, 0.25f);
  EXPECT_EQ(g_Level.grassDensity, 9);
  EXPECT_FLOAT_EQ(g_Level.lightMultiplier, 3.5f);
  EXPECT_STREQ(g_Level.musicFile, "music/calm.ogg");
  EXPECT_STREQ(g_Level.ambientMusicFile, "music/wind.ogg");
  EXPECT_EQ(g_Level.levelNameId, 613);
  EXPECT_FALSE(MainMap.hasObjects());
  EXPECT_EQ(g_WayPoints.size(), 2u) << "the scene's tables keep their contents";
  g_Game.Release();

  for (const char* text : {"", "MAPD\n; a level file cut before its first value\n", "\x89PNG\r\n\x1a\n\x01\x02"}) {
    TestDir::Write("levels/broken.txt", text);
    g_Level.currentLevelName[0] = 0;
    LevelLoadFailures = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadLevel("levels/broken.txt", 0)) << text;
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(LevelLoadFailures, 1) << text;
    MenuPageNumber = 0;
  }
}

TEST_F(LoadLevelTest, ALevelThatCannotBeLoadedIsAFailureNamingTheFileAndTheCause) {
  const std::string map = TestDir::Read("maps/test.map");
  const std::string scene = TestDir::Read("scenes/test.scn");
  const std::string level = TestDir::Read("levels/test.txt");
  struct Case {
    const char* name;
    std::function<void()> damage;
    const char* cause;
  };
  const Case cases[] = {
      {"map missing", [] { std::filesystem::remove("maps/test.map"); },
       "maps/test.map: the file cannot be opened"},
      {"map empty", [] { TestDir::Write("maps/test.map", ""); }, "maps/test.map: the file is empty"},
      {"map cut", [&] { TestDir::Write("maps/test.map", map.substr(0, map.size() / 2)); }, "maps/test.map: "},
      {"scene missing", [] { std::filesystem::remove("scenes/test.scn"); },
       "scenes/test.scn: the scene file is missing or damaged"},
      {"scene cut", [&] { TestDir::Write("scenes/test.scn", scene.substr(0, scene.size() / 2)); },
       "scenes/test.scn: the scene file is missing or damaged"},
      {"map value refused", [] { TestDir::Write("levels/test.txt", "MAPD \"maps/testmap\"\n"); },
       "MAPD value refused"},
      {"collision map missing",
       [&] { TestDir::Write("levels/test.txt", "COLLIDEMAP1 \"maps/gone.map\"\n" + level); },
       "maps/gone.map: the file cannot be opened"},
  };
  FrameLimit = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir::Write("maps/test.map", map);
    TestDir::Write("scenes/test.scn", scene);
    TestDir::Write("levels/test.txt", level);
    c.damage();
    g_Level.currentLevelName[0] = 0;
    LevelLoadFailures = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadLevel("levels/test.txt", 0));
    const std::string told = testing::internal::GetCapturedStderr();
    const std::string row = std::string("The level &quot;levels/test.txt&quot; could not be loaded: ") + c.cause;
    EXPECT_NE(Log().find(std::string("bgcolor=\"#ffaaaa\"><font face=\"verdana\" size=1>&nbsp;&nbsp;&nbsp;") + row),
              std::string::npos)
        << Log();
    EXPECT_NE(told.find("could not be loaded: " + std::string(c.cause)), std::string::npos) << told;
    EXPECT_NE(LastLevelLoadError().find(c.cause), std::string::npos);
    EXPECT_EQ(LevelLoadFailures, 1);
    EXPECT_STREQ(g_Level.currentLevelName, "");
    EXPECT_FALSE(MainMap.hasObjects());
    EXPECT_TRUE(g_WayPoints.empty());
    EXPECT_EQ(MenuPageNumber, 1);  // back to the main menu
    MenuPageNumber = 0;
  }
  FrameLimit = 0;

  // Mended, the level loads; the routine rows are progress rows.
  TestDir::Write("maps/test.map", map);
  TestDir::Write("scenes/test.scn", scene);
  TestDir::Write("levels/test.txt", level);
  LevelLoadFailures = 0;
  ASSERT_TRUE(LoadLevel("levels/test.txt", 0));
  EXPECT_EQ(LevelLoadFailures, 0);
  EXPECT_TRUE(LastLevelLoadError().empty());
  EXPECT_NE(Log().find("bgcolor=\"#aaffaa\"><font face=\"verdana\" size=1>&nbsp;&nbsp;&nbsp;LOADLEVEL[test.txt]"),
            std::string::npos);
  EXPECT_NE(Log().find("&nbsp;&nbsp;&nbsp;Main hero 0 [persons/demo.per]"), std::string::npos);
}

// The "-loadlevel" choice without a dialog takes only level description files
// of the game folder: not a text beside them, not a link leading out.
TEST_F(LoadLevelTest, TheFirstLevelByNameIsALevelFileInsideTheGameFolder) {
  TestDir::Write("levels/README.txt", "The levels of the game, one description file each.\n");
  std::filesystem::create_symlink("/etc/passwd", "levels/a.txt");
  TestDir::Write("other/b.txt", "MAPD \"maps/test.map\"\n");
  std::filesystem::create_symlink("../other/b.txt", "levels/b.txt");
  EXPECT_EQ(DefaultLevelChoice(), "levels/b.txt");  // a link that stays inside is a level
  std::filesystem::remove("levels/b.txt");
  EXPECT_EQ(DefaultLevelChoice(), "levels/test.txt");
  ASSERT_TRUE(LoadLevel("", 1));
  EXPECT_STREQ(g_Level.currentLevelName, "test.txt");
  // A description that names no main map is a level too (its load says what
  // it lacks).
  TestDir::Write("levels/nomap.txt", "SCENED \"scenes/test.scn\"\n");
  EXPECT_EQ(DefaultLevelChoice(), "levels/nomap.txt");
}

TEST_F(LoadLevelTest, DialogModeTakesTheFirstLevelByNameAndItsFlagFiles) {
  TestDir::Write("levels/b.txt", "MAPD \"maps/test.map\"\n");
  TestDir::Write("flags/local.txt", "3 4\n");
  EXPECT_EQ(DefaultLevelChoice(), "levels/b.txt");
  ASSERT_TRUE(LoadLevel("", 1));
  EXPECT_STREQ(g_Level.currentLevelName, "b.txt");
  EXPECT_EQ(LocalLevelFlags[3], 4);
  ClearLocalFlags();
}

TEST_F(LoadLevelTest, TheLevelsMusicGoesToTheMusicPlayerAndFadesIn) {
  TestDir::Write("levels/music.txt",
                 "MAPD \"maps/test.map\"\nMUSIC music/level1.mp3\nMUSIC2 music/wind.ogg\n");
  MusicFade = MusicFadeState();
  MusicFade.factor = 0.2f;
  ASSERT_TRUE(LoadLevel("levels/music.txt", 0));
  EXPECT_STREQ(LevelMusicName, "music/level1.mp3");
  EXPECT_STREQ(LevelAmbientMusicName, "music/wind.ogg");
  EXPECT_EQ(MusicFade.state, 2);
  EXPECT_FLOAT_EQ(MusicFade.rate, 0.1f);
  EXPECT_FLOAT_EQ(MusicFade.factor, 1.0f);
  EXPECT_NE(Log().find("Level music [music/level1.mp3]"), std::string::npos);
  // A level without music leaves the player nothing to open.
  ASSERT_TRUE(LoadLevel("levels/test.txt", 0));
  EXPECT_STREQ(LevelMusicName, "");
  EXPECT_STREQ(LevelAmbientMusicName, "");
  MusicFade = MusicFadeState();
}

TEST_F(LoadLevelTest, TheLevelFileDialogAnswersWithTheNamedFileOrTheFirstLevel) {
  std::string chosen;
  ASSERT_TRUE(OpenLevelFileDialog("levels\\test", &chosen));
  EXPECT_EQ(chosen, "levels/test.txt") << "backslashes and the default extension";
  TestDir::Write("levels/a.txt", "MAPD \"maps/test.map\"\n");
  ASSERT_TRUE(OpenLevelFileDialog("", &chosen)) << "nothing named: the first level by name";
  EXPECT_EQ(chosen, "levels/a.txt");
  // Through the loader's dialog mode: the named level, not the first one.
  ASSERT_TRUE(LoadLevel("levels/test.txt", 1));
  EXPECT_STREQ(g_Level.currentLevelName, "test.txt");
  std::filesystem::remove_all("levels");
  EXPECT_FALSE(OpenLevelFileDialog("", &chosen)) << "no level file at all";
}

TEST_F(LoadLevelTest, PlacedModelsWithBothEnvironmentBytesGetTheirCubeMaps) {
  // Each cube map is drawn from its model's centre: the eyes of the world
  // views of the main map show where the maps were made.
  std::vector<D3DXVECTOR3> at;
  g_App.level.renderScene = [&](int map) {
    if (map == 0 && (at.empty() || at.back() != g_Camera.eye)) at.push_back(g_Camera.eye);
  };
  ClearCubeTextureTable();
  g_NakModels.models.clear();
  for (int i = 0; i < 4; ++i) {
    std::vector<uint8_t> image(NAK_MODEL_RECORD_SIZE, 0);
    image[0] = i != 3;                   // active (not the last)
    image[736] = i != 1;                 // both environment-map bytes but on the second
    image[737] = 1;
    le::store_u32(&image[732], uint32_t(-1));
    NakModel m = NewNakModel();
    DecodeNakModelImage(m, image.data(), image.size());
    m.centre = Vec3(float(i), 2, 3);
    g_NakModels.models.push_back(m);
  }
  BuildNakModelCubeTextures();
  ASSERT_EQ(at.size(), 2u);
  EXPECT_EQ(at[0], D3DXVECTOR3(0, 2, 3));
  EXPECT_EQ(at[1], D3DXVECTOR3(2, 2, 3));
  // The first two entries of the cube table.
  EXPECT_EQ(g_NakModels.models[0].cubeTexture, 0);
  EXPECT_EQ(g_NakModels.models[1].cubeTexture, -1);
  EXPECT_EQ(g_NakModels.models[2].cubeTexture, 1);
  EXPECT_EQ(g_NakModels.models[3].cubeTexture, -1);
  EXPECT_NE(CubeTextureTable[0].texture, nullptr);
  EXPECT_NE(CubeTextureTable[1].texture, nullptr);
  EXPECT_EQ(le::load_u32(&EncodeNakModelImage(g_NakModels.models[2], 740)[732]), 1u);
  g_NakModels.models.clear();
}

// The map load resets what the scene file sets afterwards, whether or not the
// level's triggers are built: a level whose scene has no fog draws without it.
TEST_F(LoadLevelTest, TheMapLoadResetsTheSceneSettings) {
  g_HeroCamera.distance = 500;
  g_HeroCamera.maxDistance = 900;
  g_Level.sceneSwitches[2] = 0;
  std::snprintf(g_Level.musicFile, sizeof g_Level.musicFile, "%s", "old.ogg");
  std::filesystem::remove("txt/total.txt");
  CurrentMapIndex = MapKindMain;
  ASSERT_TRUE(LoadMap(&MainMap, "maps/test.map", 2));
  EXPECT_EQ(g_RenderVars.fog, 0);
  EXPECT_EQ(LevelHasFog, 0);
  EXPECT_FLOAT_EQ(LevelFogEnd, -1);
  EXPECT_EQ(g_Level.sceneSwitches[2], 1);
  EXPECT_STREQ(g_Level.musicFile, "");
  EXPECT_FLOAT_EQ(g_HeroCamera.maxDistance, 350);
  EXPECT_FLOAT_EQ(g_HeroCamera.distance, 350) << "the start-up distance comes down to the level's limit";
  EXPECT_TRUE(std::filesystem::exists("txt/total.txt"));
  // The scene then sets its fog and its switch bytes again.
  scenewriter::Scene scene;
  scene.fogOn = 1;
  const uint8_t switches[6] = {0, 1, 0, 0, 1, 0};
  std::memcpy(scene.switches, switches, 6);
  WriteBytes("scenes/test.scn", scenewriter::Write(scene));
  ASSERT_TRUE(LoadLevel("levels/test.txt", 0));
  EXPECT_EQ(LevelHasFog, 1);
  EXPECT_EQ(std::vector<uint8_t>(g_Level.sceneSwitches, g_Level.sceneSwitches + 6),
            std::vector<uint8_t>(switches, switches + 6));
  g_HeroCamera = HeroCameraRecord();
}

// The main map's level objects load their meshes into the model table before
// the scene is read; the scene's persons and placed models only add to the
// table, so each level object is still drawn and given its body as the mesh it
// names, not as a model of the scene that took its slot.
TEST_F(LoadLevelTest, TheMapsLevelObjectsKeepTheirModelsOverTheSceneLoad) {
  WriteMesh("models/map_box.msh", meshwriter::Cube(20.0f));
  WriteMesh("models/crate.msh", meshwriter::Cube(8.0f));
  MapFile map = fixture::FloorAndWall();
  map.levelObjects[0].record.setModelName("models/map_box.msh");
  WriteMap("maps/test.map", map);
  scenewriter::Scene s;
  s.persons = {{"persons/demo.per", {5, 0, 5}, 0, 0, "", 0}};
  s.placedModels = {{"models/crate.msh", {10, 0, 30}, 1, 0, 0, "", 0, {}}};
  WriteBytes("scenes/test.scn", scenewriter::Write(s));

  ASSERT_TRUE(LoadLevel("levels/test.txt", 0)) << LastLevelLoadError();
  ASSERT_EQ(MainMap.levelObjects.size(), 1u);
  const LevelObject& object = MainMap.levelObjects[0];
  const Model* model = GetModel(object.modelIndex());
  ASSERT_NE(model, nullptr) << "the level object's model slot was emptied";
  EXPECT_EQ(model->name, "models/map_box.msh");
  ASSERT_EQ(g_NakModels.models.size(), 1u);
  const Model* crate = GetModel(g_NakModels.models[0].model);
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(crate->name, "models/crate.msh");
  EXPECT_NE(g_NakModels.models[0].model, object.modelIndex());
}

// The hero's view controls read the main hero's person record.
TEST_F(LoadLevelTest, TheHeroViewStateComesFromTheMainHerosRecord) {
  ASSERT_TRUE(LoadLevel("levels/test.txt", 0));
  Person* hero = GetPerson(MainHeroIndex);
  ASSERT_NE(hero, nullptr);
  WireSubsystems();
  // Tool 9910 is a gun, whose description has the zoom flag.
  const std::vector<uint8_t> gun = toolwriter::Write(toolwriter::Gun("m.msh", 30, 1, 5000, 25));
  TestDir::Write("tools/tool_9910.tol", std::string(gun.begin(), gun.end()));
  InitToolsTable();
  ASSERT_EQ(LoadTool(9910, 0), 9910);
  PersonWeaponTool(*hero) = 9910;
  PersonWeaponPresent(*hero) = 1;
  hero->trackA.motion = 18;
  hero->trackA.frame = 4;
  hero->trackB.motion = 98;
  hero->motionBase = 128;
  hero->carrying = 1;
  HeroViewState state;
  ASSERT_TRUE(g_App.personsWorld.heroViewState(&state));
  EXPECT_EQ(state.toolId, 9910);
  EXPECT_EQ(state.toolZooms, 1);
  EXPECT_EQ(state.motion, 18);
  EXPECT_EQ(state.queuedMotion, 98);
  EXPECT_EQ(state.motionBase, 128);
  EXPECT_EQ(state.carrying, 1);
  EXPECT_FLOAT_EQ(state.animPosition, 4);
  EXPECT_EQ(state.grenadeTool1, HeroGrenadeToolId);
  EXPECT_EQ(state.grenadeTool2, HeroGrenadeToolId2);
  // A held tool whose present word is clear is no tool; the throw clears the carried flag.
  PersonWeaponPresent(*hero) = 0;
  ASSERT_TRUE(g_App.personsWorld.heroViewState(&state));
  EXPECT_EQ(state.toolId, 0);
  EXPECT_EQ(state.toolZooms, 0);
  g_App.entity.heroThrowCarried();
  EXPECT_EQ(hero->carrying, 0);
  MainHeroIndex = -1;
  EXPECT_FALSE(g_App.personsWorld.heroViewState(&state));
}

TEST_F(LoadLevelTest, AQueuedLevelChangeLoadsAfterTheFramesUpdate) {
  std::vector<std::string> order;
  ScopedServices services;
  g_App.control.gameUpdate = [&](float) { order.push_back("update"); };
  g_App.script.takePendingLevelChange = TakePendingLevelChange;
  g_App.level.loadLevel = [&](const std::string& name, uint8_t mode) {
    order.push_back("load " + name + " " + std::to_string(mode));
    return LoadLevel(name, mode);
  };
  RequestLevelChange("levels/test.txt");
  RunGameFrame();
  RunGameFrame();
  EXPECT_EQ(order, (std::vector<std::string>{"update", "load levels/test.txt 0", "update"}));
  EXPECT_STREQ(g_Level.currentLevelName, "test.txt");
}

}  // namespace

namespace {

// A 1024 x 768 device and a 1024 x 1024 loading picture whose full-bar image
// (rows 821 to 846) is white and the rest black.
class LoadingScreenTest : public LevelTest {
 protected:
  bool WithDevice() const override { return false; }
  void SetUp() override {
    LevelTest::SetUp();
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 1024;
    pp.BackBufferHeight = 768;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev_), D3D_OK);
    RenderDevice = dev_;
    ScreenWidth = 1024;
    ScreenHeight = 768;
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = 0, t[13] = 4;  // 1024 wide
    t[14] = 0, t[15] = 4;  // 1024 high
    t[16] = 24;
    t[17] = 0x20;  // top row first
    std::string row(1024 * 3, '\0');
    for (int y = 0; y < 1024; ++y) t += (y >= 821 && y < 847) ? std::string(1024 * 3, '\xFF') : row;
    TestDir::Write("textures/loading.tga", t);
    g_Level = LevelSettings();
    g_Level.hasLoadingScreen = 1;
    std::strcpy(g_Level.loadingScreenTexture, "textures/loading.tga");
  }
  void TearDown() override {
    g_Level = LevelSettings();
    LevelTest::TearDown();
  }
  // White pixels of the bar row, from the bar's left end.
  int LitPixels() {
    IDirect3DSurface9* bb = nullptr;
    dev_->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + 743 * lr.Pitch;
    int lit = 0;
    for (int x = 277; x < 1024; ++x)
      if (p[x * 4 + 1] > 200) ++lit;
    bb->UnlockRect();
    bb->Release();
    return lit;
  }
};

TEST_F(LoadingScreenTest, TheBarGrowsWithTheSteps) {
  InitLoading();
  ASSERT_GE(InterfaceTextures[LOADING_TEXTURE_SLOT], 0);
  ShowLoadingProgress(6, 3);
  EXPECT_EQ(LitPixels(), 252);
  ShowLoadingProgress(6, 6);
  EXPECT_EQ(LitPixels(), 502);
  ShowLoadingProgress(0, 0);
  EXPECT_EQ(LitPixels(), 502);
  // Only the last frame empties what the input devices buffered during the load.
  int flushes = 0;
  const AppServices saved = g_App;
  g_App.app.flushInput = [&flushes] { ++flushes; };
  ShowLoadingProgress(6, 6);
  EXPECT_EQ(flushes, 0);
  DeleteLoading();
  EXPECT_EQ(flushes, 1);
  g_App = saved;
  EXPECT_EQ(InterfaceTextures[LOADING_TEXTURE_SLOT], -1);
  EXPECT_EQ(LevelJustLoaded, 1);
}

}  // namespace
