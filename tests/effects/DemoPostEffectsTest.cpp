// The demo level in this process, through the effect chain: room B's fog
// volume fogs the frame where it is; "enableMonochrome2Fx(true, 0.2)" from the
// script state greys the frame's scene texture (the colour kept is a fifth of
// what the post effects were given) and "enableMonochrome2Fx(false, 0.2)"
// brings the colour back; read in the frame's own post-effect step. The
// greyscale view ends with the game and comes back with a saved one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "Effects/FogVolumes.h"
#include "Effects/PostEffects.h"
#include "Effects/ScreenEffects.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/SharedState.h"
#include "Render/CameraOverride.h"
#include "Render/DeviceObjects.h"
#include "Render/FrameRender.h"
#include "Render/RenderDevice.h"
#include "load3d/LoadLevel.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/saveload/OwnSavesFolder.h"

namespace {

constexpr int kWidth = 160, kHeight = 120;

std::vector<uint8_t> SceneTexels() {
  std::vector<uint8_t> texels;
  if (SceneCopyTarget) SceneCopyTarget->ReadLevel(0, 0, texels);
  return texels;
}

// Share of the sampled screen texels whose colour (distance from their own
// grey) is at most `kept` of the colour they had before the passes.
double ShareWithColourKept(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, float kept) {
  D3DSURFACE_DESC desc{};
  SceneCopyTarget->GetLevelDesc(0, &desc);
  int sampled = 0, matching = 0;
  for (int y = 0; y < kHeight; y += 3)
    for (int x = 0; x < kWidth; x += 3) {
      const size_t i = (size_t(y) * desc.Width + size_t(x)) * 4;
      if (i + 3 >= before.size() || i + 3 >= after.size()) continue;
      auto colour = [&](const std::vector<uint8_t>& t) {
        const float l = 0.299f * t[i + 2] + 0.587f * t[i + 1] + 0.114f * t[i];
        return std::max({std::abs(t[i + 2] - l), std::abs(t[i + 1] - l), std::abs(t[i] - l)});
      };
      ++sampled;
      matching += colour(after) <= colour(before) * kept + 2.0f;
    }
  return sampled ? double(matching) / sampled : 0.0;
}

// The demo level with the effect chain and its targets. Call inside
// ASSERT_NO_FATAL_FAILURE.
void OpenDemoLevel(DemoInProcess& demo, const char* htmlLog) {
  GameConfigData config;
  config.postProcessing = 1;
  ASSERT_NO_FATAL_FAILURE(demo.Open(htmlLog, kWidth, kHeight, config));
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
}

TEST(DemoPostEffects, Monochrome2FromTheScriptStateGreysTheFrameAndOffBringsColourBack) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(OpenDemoLevel(demo, "scripts/demo_post_effects_test.html"));
  static std::vector<uint8_t> before, after;
  auto passes = g_App.effects.renderPostEffects;
  ASSERT_TRUE(passes);
  g_App.effects.renderPostEffects = [passes] {
    before = SceneTexels();
    passes();
    after = SceneTexels();
  };
  for (int frame = 0; frame < 5; ++frame) EXPECT_EQ(App_Render(), 0);
  lua_State* L = GetLuaState();
  ASSERT_EQ(luaL_dostring(L, "enableMonochrome2Fx(true, 0.2)"), 0) << lua_tostring(L, -1);
  for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(App_Render(), 0);
  const std::vector<uint8_t> greyBefore = before, greyAfter = after;
  ASSERT_EQ(luaL_dostring(L, "enableMonochrome2Fx(false, 0.2)"), 0) << lua_tostring(L, -1);
  EXPECT_EQ(App_Render(), 0);
  g_App.effects.renderPostEffects = passes;
  ASSERT_FALSE(greyAfter.empty()) << "the frame ran no post effects";
  EXPECT_GE(ShareWithColourKept(greyBefore, greyAfter, 0.2f), 0.99);
  EXPECT_LT(ShareWithColourKept(greyBefore, greyAfter, 1.0f / 64), 0.99) << "nothing in the frame had colour";
  EXPECT_EQ(before, after);
  PostEffectRenderer = PostEffectRendererState{};
  demo.Close();
}

int Difference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x, int y) {
  const size_t i = (size_t(y) * kWidth + size_t(x)) * 4;
  if (i + 3 >= a.size() || i + 3 >= b.size()) return -1;
  return std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]);
}

// Room B's fog volume ("volumetric_fog01", a sphere of radius 120 at (1000,
// 150, 150)) seen from across the room fogs the frame where the sphere is and
// leaves the rest of the scene as it was.
TEST(DemoPostEffects, RoomBsFogChangesTheViewWhereTheVolumeIsAndNowhereElse) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(OpenDemoLevel(demo, "scripts/demo_fog_volume_test.html"));
  ASSERT_EQ(g_FogVolumes.count, 1);
  EXPECT_FLOAT_EQ(g_FogVolumes.volumes[0].radius, 120.0f);

  // The scene before the fog composite and the frame it writes.
  static std::vector<uint8_t> scene, frame;
  static int composites = 0;
  auto compose = g_App.effects.applyPostProcess;
  ASSERT_TRUE(compose);
  g_App.effects.applyPostProcess = [compose] {
    SceneCopyTarget->ReadLevel(0, 0, scene);
    composites += FogVolumeOptionOn();
    compose();
    IDirect3DSurface9* target = nullptr;
    if (RenderDevice->GetRenderTarget(0, &target) == D3D_OK && target) {
      target->Read(frame);
      target->Release();
    }
  };
  // From the platform's end of room B, at the sphere's height, toward it.
  ASSERT_TRUE(SetCameraOverrideEntry(0, D3DXVECTOR3(1450, 150, 150), D3DXVECTOR3(1000, 150, 150), 0));
  ASSERT_TRUE(ShowCameraOverride(0));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(App_Render(), 0);
  StopCameraOverride();
  g_App.effects.applyPostProcess = compose;
  ASSERT_GT(composites, 0) << "the fog composite never ran";
  EXPECT_EQ(g_FogVolumes.volumes[0].visible, 1);

  // Round the centre, inside the sphere's outline, the fog shows (a person
  // walking through the sphere hides its far side: no fog on him); beyond 60
  // pixels from the centre, outside the outline, the scene is untouched.
  int inside = 0, fogged = 0, outside = 0, untouched = 0;
  for (int y = 0; y < kHeight; y += 2)
    for (int x = 0; x < kWidth; x += 2) {
      const int dx = x - kWidth / 2, dy = y - kHeight / 2, d2 = dx * dx + dy * dy;
      const int diff = Difference(scene, frame, x, y);
      if (d2 <= 12 * 12) {
        ++inside;
        fogged += diff > 12;
      } else if (d2 >= 60 * 60) {
        ++outside;
        untouched += diff >= 0 && diff <= 3;
      }
    }
  ASSERT_GT(inside, 0);
  ASSERT_GT(outside, 0);
  EXPECT_GE(fogged, inside * 6 / 10);
  EXPECT_EQ(untouched, outside);
  demo.Close();
}


// The greyscale view that action 37 toggles belongs to one game: loading a
// level (a new game, a level change) and restarting the loaded one (a new
// game of it) switch it off; a saved game brings its own back after the
// level's release.
TEST(DemoPostEffects, TheGreyscaleViewEndsWithTheGameAndASaveBringsItsOwnBack) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  GameConfigData config;
  config.postProcessing = 1;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_greyscale_test.html", kWidth, kHeight, config));
  OwnSavesFolder folder(std::filesystem::current_path().string());
  ASSERT_TRUE(folder.ok());
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  ASSERT_TRUE(g_App.effects.toggleSceneView);
  SceneViewMode = 1;  // left by an earlier game
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  EXPECT_EQ(SceneViewMode, 0) << "a new level";
  int action = -1;
  g_App.app.actionDown = [&](int a) { return a == action; };
  g_App.app.actionPressed = g_App.app.actionDown;  // one frame of the key: a press
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(App_Render(), 0);
  g_App.effects.toggleSceneView();
  ASSERT_EQ(SceneViewMode, 1);
  action = 24;  // quick save
  ASSERT_EQ(App_Render(), 0);
  action = -1;
  g_App.effects.toggleSceneView();
  ASSERT_EQ(SceneViewMode, 0);
  action = 25;  // quick load: the level restarts, then the save's view
  ASSERT_EQ(App_Render(), 0);
  action = -1;
  EXPECT_EQ(SceneViewMode, 1) << "the saved game's view";
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  EXPECT_EQ(SceneViewMode, 0) << "a new game of the loaded level";
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  demo.Close();
}
}  // namespace
