// The one-time scene start: the order of its steps as the neighbours see them,
// the benchmark and "-loadlevel" starts with the hero at the level's first open
// destination portal, the default lightmaps and the scratch save slot.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Hero/HeroWiring.h"
#include "Game/SceneInit.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptSettings.h"
#include "Misc/LevelFlags.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/StartupWork.h"
#include "EffectsWorld/Decals.h"
#include "Render/TextureTables.h"
#include "load3d/LoadLevel.h"
#include "Effects/EffectChain.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroController.h"
#include "Render/RenderDevice.h"
#include "Render/SharedTextures.h"
#include "load3d/LoadingScreen.h"
#include "load3d/ZonePortals.h"
#include "generators/scenegen/SceneWriter.h"
#include "load3d/LevelFile.h"
#include "tests/ScopedServices.h"
#include "tests/level/MapFixture.h"
#include "tests/DeviceTestUtil.h"
#include "tests/TestDir.h"
#include "tests/TestImages.h"

namespace {

// The steps the start runs (SceneInitSteps), in one list.
struct Recorder {
  std::vector<std::string> calls;
  ~Recorder() {
    if (SceneInitSteps == &calls) SceneInitSteps = nullptr;
  }
  void Wire() { SceneInitSteps = &calls; }
};

// A level of one floor and one wall; its scene, when given, holds the portals.
void WriteLevel(const std::string& name, const std::vector<ZonePortal>& portals = {}) {
  const std::vector<uint8_t> map = WriteMapFile(fixture::FloorAndWall());
  TestDir::Write("maps/floor.map", std::string(map.begin(), map.end()));
  std::string text = "MAPD \"maps/floor.map\"\n";
  if (!portals.empty()) {
    scenewriter::Scene scene;
    for (const ZonePortal& p : portals) scene.zonePortals.push_back(EncodeZonePortal(p));
    const std::vector<uint8_t> bytes = scenewriter::Write(scene);
    TestDir::Write("scenes/portals.scn", std::string(bytes.begin(), bytes.end()));
    text += "SCENED \"scenes/portals.scn\"\n";
  }
  TestDir::Write(name, text);
}

class SceneInit : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    GameConfig = GameConfigData{};
    BenchmarkChoice = 0;
    LoadLevelFlag = 0;
    BatchBuildFlag = 0;
    rec.Wire();
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, true, &d3d, &dev));
    RenderDevice = dev;
  }
  void TearDown() override {
    g_Game.Release();  // what a loaded level made (its physics)
    BenchmarkChoice = 0;
    LoadLevelFlag = 0;
    MenuPageNumber = 0;
    ReleaseSharedTextures();
    DropDeferredStartupWork();
    RenderDevice = nullptr;
    CloseTestDevice(d3d, dev);
  }
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  TestDir dir;
  Recorder rec;
};

TEST_F(SceneInit, StartsInOrderAndEndsWithTheLogoOrTheBenchmark) {
  struct Case {
    const char* name;
    int benchmark;
    uint8_t loadLevel;
    std::vector<std::string> tail;  // after the fixed steps
    int menuPage;
  } cases[] = {
      // The main menu's first frame is shown before the decal sets are made.
      {"front-end menu", 0, 0, {"initDecalTextures after the first frame", "menu 1", "video video/logo.avi"}, 1},
      {"-loadlevel",
       0,
       1,
       {"initDecalTextures", "loadLevel 'levels/one.txt' 1", "menu 0", "video video/logo.avi"},
       0},
      {"benchmark 2", 2, 0, {"initDecalTextures", "menu 0", "loadLevel 'levels/benchmark/benchmark2.txt' 0"}, 0},
  };
  WriteLevel("levels/one.txt");
  WriteLevel("levels/benchmark/benchmark2.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.calls.clear();
    BenchmarkChoice = c.benchmark;
    LoadLevelFlag = c.loadLevel;
    // The level named after "-loadlevel" goes to the loader's dialog mode.
    EXPECT_EQ(App_OneTimeSceneInit("levels/one.txt"), 0);
    std::vector<std::string> want = {"clearLevelTables", "clearDecals", "initToolsTable", "loadMainHero"};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(rec.calls, want);
    EXPECT_EQ(MenuPageNumber, c.menuPage);
    EXPECT_EQ(ActiveCursor, 1);
    // A loaded benchmark level warms up with its sample arrays ready.
    EXPECT_EQ(g_Benchmark.state, c.benchmark ? 1 : 0);
    if (c.benchmark) EXPECT_GE(g_Benchmark.rate.capacity(), BENCHMARK_SAMPLE_LIMIT);
    ResetFrameTiming();
  }
  // A benchmark level that cannot be loaded (benchmark1.txt is not there) is
  // logged and the run goes on to the logo.
  rec.calls.clear();
  BenchmarkChoice = 1;
  EXPECT_EQ(App_OneTimeSceneInit(), 0);
  EXPECT_EQ(g_Benchmark.state, 0);
  EXPECT_EQ(rec.calls.back(), "video video/logo.avi");
  EXPECT_NE(TestDir::Read("startup_log.txt").find("Benchmark level missing: levels/benchmark/benchmark1.txt"),
            std::string::npos);
}

// The level loaded at start-up places the hero at its first open destination
// portal; the cursor stays after it for the next cycling.
TEST_F(SceneInit, TheHeroStartsAtTheLoadedLevelsFirstOpenDestinationPortal) {
  WireHeroControlServices();
  // Three destination portals; the second and the third are open.
  std::vector<ZonePortal> portals(3);
  for (int i = 0; i < 3; ++i) {
    portals[size_t(i)].name = "p" + std::to_string(i);
    portals[size_t(i)].isDestination = 1;
    portals[size_t(i)].position = D3DXVECTOR3(10.0f * float(i + 1), 5, 0);
  }
  portals[1].open = portals[2].open = 1;
  WriteLevel("levels/one.txt", portals);
  LoadLevelFlag = 1;
  PortalCursor = 0;
  g_Hero.position = D3DXVECTOR3(0, 0, 0);
  EXPECT_EQ(App_OneTimeSceneInit("levels/one.txt"), 0);
  ASSERT_EQ(g_ZonePortals.size(), 3u) << "the level's scene was not loaded";
  EXPECT_EQ(g_Hero.position, D3DXVECTOR3(20, 5, 0));
  EXPECT_EQ(CurrentPortalName, "p1");
  EXPECT_EQ(PortalCursor, 2);
  g_ZonePortals.clear();
  PortalCursor = 0;
  CurrentPortalName.clear();
  ResetFrameTiming();
}

TEST_F(SceneInit, TablesStartEmptyAndTheHudImagesLieWhereTheArtHasThem) {
  for (int32_t& f : LevelFlags) f = 7;
  for (int32_t& f : LocalLevelFlags) f = 7;
  GameConfig.characterClass = 2;
  services.Clear();
  WireSceneInit();
  App_OneTimeSceneInit();
  EXPECT_EQ(LevelFlags[0], 2);
  EXPECT_EQ(PersonGrenadeToolId, 60);
  EXPECT_EQ(HeroGrenadeToolId, 9960);
  EXPECT_EQ(PersonGrenadeToolId2, 99);
  EXPECT_EQ(HeroGrenadeToolId2, 9999);
  EXPECT_EQ(SecondFov, 45.0f);
  EXPECT_EQ(BlurAmount, 100);
  EXPECT_EQ(g_HeroCamera.distance, 500.0f);
  EXPECT_EQ(g_HeroControl.gravity, 1);
  EXPECT_EQ(g_FrameTiming.currentFps, 30.0f);
  EXPECT_GT(g_FrameTiming.lastTickMs, 0.0f) << "the frame clocks start with the run";
  EXPECT_EQ(LevelFlags[LEVEL_FLAG_COUNT - 1], 0);
  EXPECT_EQ(LocalLevelFlags[0], 0);
  EXPECT_EQ(LocalLevelFlags[LOCAL_FLAG_COUNT - 1], 0);
  struct Image {
    int index, slot, x, y, w, h;
  } images[] = {{0, 0, 0, 0, 286, 85},       {107, 0, 287, 609, 286, 85}, {127, 0, 574, 609, 286, 85},
                {30, 0, 180, 880, 13, 16},   {39, 0, 163, 880, 13, 16},   {47, 7, 0, 0, 1024, 768},
                {499, 5, 0, 0, 512, 512},    {29, 0, 0, 952, 1024, 72}};
  for (const Image& i : images) {
    const MenuImage& m = MenuImages[i.index];
    EXPECT_EQ(m.textureSlot, i.slot) << i.index;
    EXPECT_EQ(m.rect.left, i.x) << i.index;
    EXPECT_EQ(m.rect.top, i.y) << i.index;
    EXPECT_EQ(m.rect.width, i.w) << i.index;
    EXPECT_EQ(m.rect.height, i.h) << i.index;
  }
}

// A start to the main menu shows its first frame without what only a level
// shows (the HUD's sheets, the decal sets); the second frame or a level's load,
// whichever comes first, makes them. A start that loads a level makes them
// before the load.
TEST_F(SceneInit, TheMainMenusFirstFrameComesBeforeTheHudSheetsAndDecalSets) {
  auto white = [](uint32_t, uint32_t) { return 0xFFFFFFFFu; };
  for (const char* f : {"textures/Interface/hud.dds", "textures/Interface/protivogaz.dds",
                        "textures/Interface/pricel.dds", "textures/decals/blood_mal_01.dds"})
    ASSERT_NO_FATAL_FAILURE(testimages::WriteImage(f, 8, 8, white));
  WriteLevel("levels/one.txt");
  struct Case {
    const char* name;
    uint8_t loadLevel;
    bool madeByStart;  // before the first frame
  } cases[] = {{"main menu", 0, false}, {"-loadlevel", 1, true}};
  for (const Case& c : cases)
    for (const char* then : {"second frame", "level load"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + then);
      LoadLevelFlag = c.loadLevel;
      EXPECT_EQ(App_OneTimeSceneInit("levels/one.txt"), 0);
      auto made = [] {
        return InterfaceTextures[0] >= 0 && InterfaceTextures[5] >= 0 && InterfaceTextures[7] >= 0 &&
               DecalTextureSets[1].colourTexture >= 0 && DecalTextureSets[1].buffer != nullptr;
      };
      EXPECT_EQ(made(), c.madeByStart);
      if (std::string(then) == "second frame")
        RunDeferredStartupWork();
      else
        EXPECT_TRUE(LoadLevel("levels/one.txt", 0));
      EXPECT_TRUE(made());
      D3DSURFACE_DESC desc{};
      ASSERT_GE(InterfaceTextures[0], 0);
      ASSERT_EQ(TextureSlots[InterfaceTextures[0]].texture->GetLevelDesc(0, &desc), D3D_OK);
      EXPECT_EQ(desc.Width, 8u) << "the sheet from its file";
      g_Game.Release();
    }
}

TEST_F(SceneInit, DefaultLightmapsFollowTheRenderer) {
  struct Case {
    uint8_t deferred;
    DWORD textures;
    const char* first;
    const char* second;
  } cases[] = {
      {1, 4, "textures/lmaps/map01.bmp", "textures/lmaps/light01.bmp"},
      {1, 2, "textures/lmaps/map01.bmp", "textures/lmaps/light01.bmp"},
      {0, 4, "textures/lmaps/map0.bmp", "textures/lmaps/map1.bmp"},
      {0, 2, "textures/lmaps/map01.bmp", "textures/lmaps/map10.bmp"},
  };
  const DWORD saved = g_MaxSimultaneousTextures;
  for (const Case& c : cases) {
    GameConfig.deffered = c.deferred;
    g_MaxSimultaneousTextures = c.textures;
    App_OneTimeSceneInit();
    EXPECT_EQ(DefaultLightmapNames[0], c.first);
    EXPECT_EQ(DefaultLightmapNames[1], c.second);
  }
  g_MaxSimultaneousTextures = saved;
}

TEST_F(SceneInit, ScratchSlotIsEmptiedAndNothingBesideIt) {
  namespace fs = std::filesystem;
  TestDir::Write("saves/save999/game.sav", "old");
  TestDir::Write("saves/save999/deep/more.sav", "old");
  TestDir::Write("saves/save9990/keep.sav", "mine");
  TestDir::Write("saves/save1/keep.sav", "mine");
  TestDir::Write("outside/keep.txt", "mine");
  fs::create_directory_symlink(fs::absolute("outside"), "saves/save999/link");
  App_OneTimeSceneInit();
  EXPECT_TRUE(fs::is_directory("saves/save999"));
  EXPECT_TRUE(fs::is_empty("saves/save999"));
  for (const char* kept : {"saves/save9990/keep.sav", "saves/save1/keep.sav", "outside/keep.txt"})
    EXPECT_TRUE(fs::exists(kept)) << kept;
  // A slot folder that is itself a link is left alone.
  fs::remove_all("saves/save999");
  fs::create_directory_symlink(fs::absolute("outside"), "saves/save999");
  WipeScratchSaveSlot();
  EXPECT_TRUE(fs::exists("outside/keep.txt"));
}

}  // namespace
