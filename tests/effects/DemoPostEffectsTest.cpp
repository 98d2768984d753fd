// The demo level in this process: "enableMonochrome2Fx(true, 0.2)" from the
// script state greys the frame's scene texture (the colour kept is a fifth of
// what the post effects were given) and "enableMonochrome2Fx(false, 0.2)"
// brings the colour back; read in the frame's own post-effect step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include "Effects/PostEffects.h"
#include "LUA/ScriptRuntime.h"
#include "Render/DeviceObjects.h"
#include "Render/FrameRender.h"
#include "Render/RenderDevice.h"
#include "load3d/LoadLevel.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"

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

TEST(DemoPostEffects, Monochrome2FromTheScriptStateGreysTheFrameAndOffBringsColourBack) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  GameConfigData config;
  config.postProcessing = 1;  // the effect chain and its targets
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_post_effects_test.html", kWidth, kHeight, config));
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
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

}  // namespace
