// The demo level drawn by the frame renderers, forward and deferred: the
// frame's views of the compiled demo map give a picture, not a plain colour.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "LUA/LogMgr.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Render/HeroController.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/FrameLevelLink.h"
#include "load3d/Grass.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadMap.h"
#include "load3d/WorldView.h"
#include "App/WinMain.h"
#include "load3d/LevelSurfaces.h"
#include "persons/Model.h"
#include "tests/ScopedServices.h"

namespace {

std::set<uint32_t> BackBufferColours() {
  IDirect3DSurface9* s = nullptr;
  RenderDevice->GetBackBuffer(0, 0, 0, &s);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(s && s->Read(bytes));
  if (s) s->Release();
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t c;
    std::memcpy(&c, &bytes[i], 4);
    colours.insert(c & 0xFFFFFF);
  }
  return colours;
}

TEST(FrameLevel, DemoLevelFramesShowAPictureForwardAndDeferred) {
  ScopedServices services;
  const std::filesystem::path game(KAVEL_GAME_DIR);
  if (!std::filesystem::exists(game / "maps/demo/demo.map")) GTEST_SKIP() << "no compiled demo map";
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(game);
  SetLogMgr(new LogMgr("scripts/frame_level_test.html"));
  // "deffered" values: 0 the forward frame; 1 the deferred frame drawing
  // straight into the back buffer; 4 its scene texture composed; 2 and 3 the
  // composed normal and depth targets (the flat floor and walls give a few
  // normals only).
  const struct {
    uint8_t deferred;
    size_t colours;
  } cases[] = {{0, 20}, {1, 20}, {2, 3}, {3, 20}, {4, 20}};
  for (const auto& c : cases) {
    const uint8_t deferred = c.deferred;
    SCOPED_TRACE(int(deferred));
    GameConfig = GameConfigData();
    GameConfig.deffered = deferred;
    GameConfig.postProcessing = 1;  // forced on when the configuration loads
    services.Clear();
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = 320;
    s.clientHeight = 240;
    ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
    g_RenderVars.ps = g_RenderVars.psCompanion = 20;
    g_RenderVars.vshaders = 1;
    CreateShaders();
    // The game's wiring, with the hero on the plane it stands on.
    WireSubsystems();
    g_App.physics.moveMainHero = nullptr;
    ResetFrameTiming();
    ASSERT_TRUE(LoadMap(&MainMap, "maps/demo/demo.map", 2));
    // The hero stands where the world view test looks from.
    g_Hero = HeroMoveState();
    g_App.persons.heroStartPosition = nullptr;
    g_App.persons.heroStartPosition = [](D3DXVECTOR3* p, float* yaw) {
      *p = D3DXVECTOR3(100, 0, 100);
      *yaw = 0.7f;
      return true;
    };
    const uint32_t draws = g_LevelPassStats.draws;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(deferred ? App_RenderDeferred() : App_Render(), 0);
    EXPECT_GT(g_LevelPassStats.draws, draws) << "the level's batches are drawn";
    EXPECT_GT(VisiblePolygons(), 0) << "the frame counts the level triangles it shows";
    EXPECT_GE(BackBufferColours().size(), c.colours);
    ReleaseLevelMap(&MainMap);
    // What the level and its passes keep for the run goes with the device; the
    // next pass loads it again on its own device.
    ReleaseLevelTextures();
    ReleaseCausticTextures();
    ReleaseWhiteAlphaTexture();
    ReleaseGrassShaders();
    ClearModelTable();
    ReleaseShaderTables();
    ReleaseDisplayDevice();
  }
  GameConfig = GameConfigData();
  delete SetLogMgr(nullptr);
  std::filesystem::current_path(here);
}

}  // namespace
