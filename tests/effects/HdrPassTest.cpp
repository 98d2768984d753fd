// Eye adaptation on the real GL device with the game's "pshaders/hdr.psh":
// the measured luminance of a uniform scene and the adaptation toward it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Effects/EffectChain.h"
#include "Effects/PostProcess.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "tests/TestDir.h"
#include "tests/ScopedServices.h"

namespace {

// Width and height of the window in pixels; the scenes are one flat colour, so the expected values
// do not depend on it.
constexpr int kSize = 64;

class HdrPassFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // copy_file does not create folders, so the folder comes first, and the shader must be in
    // place before CreateShaders runs.
    std::filesystem::create_directories("pshaders");
    std::filesystem::copy_file(std::string(KAVEL_DEMO_DATA) + "/pshaders/hdr.psh", "pshaders/hdr.psh");
    // These globals outlive a test, so each one starts from defaults and then turns on just what
    // HdrPassEnabled is expected to accept.
    GameConfig = GameConfigData{};
    GameConfig.postProcessing = 1;
    GameConfig.hdr = 1;
    g_RenderVars = RenderVars{};
    g_RenderVars.ps = 20;
    g_RenderVars.hdr = 1;
    g_RenderVars.eyehdr = 1;
    HdrCoeff = 1.0f;
    FrameStep = 1.0f;
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = kSize;
    s.clientHeight = kSize;
    // A failed ASSERT here skips the test body, but TearDown still runs.
    ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
    CreateShaders();
    ASSERT_NE(HdrEffectSet.effect[0], nullptr) << "pshaders/hdr.psh did not load";
    ASSERT_TRUE(HdrPassEnabled());
  }
  void TearDown() override { ReleaseDisplayDevice(); }

  // Reads the first four bytes of the top level as one float, which suits the luminance textures.
  // A texture with less data gives -1, a value no luminance check expects.
  static float Value(IDirect3DTexture9* t) {
    std::vector<uint8_t> texels;
    EXPECT_TRUE(t->ReadLevel(0, 0, texels));
    float f = -1;
    if (texels.size() >= 4) std::memcpy(&f, texels.data(), 4);
    return f;
  }
  // Fills a surface by binding it as the render target for a moment. GetRenderTarget adds a
  // reference to the old target, so it is released once it is bound again.
  static void Clear(IDirect3DSurface9* s, D3DCOLOR c) {
    IDirect3DSurface9* kept = nullptr;
    RenderDevice->GetRenderTarget(0, &kept);
    RenderDevice->SetRenderTarget(0, s);
    RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, c, 1.0f, 0);
    RenderDevice->SetRenderTarget(0, kept);
    SafeRelease(kept);
  }
  TestDir dir_;
};

TEST_F(HdrPassFixture, AUniformGreySceneIsMeasuredAndTheEyeAdaptsTowardIt) {
  // Both adapted luminances start dark; the screen is mid grey.
  Clear(AdaptedLuminanceSurface[0], 0);
  // Both start at zero because the expected value below is worked out from a dark eye.
  Clear(AdaptedLuminanceSurface[1], 0);
  RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
  ScopedServiceGroup effects(g_App.effects);
  WireEffectServices();
  RenderDevice->BeginScene();
  CallService(g_App.effects.renderHdrPass);
  RenderDevice->EndScene();

  const float grey = 128.0f / 255.0f;
  EXPECT_NEAR(Value(ToneMapTarget[0]), grey, 0.02f);
  // The eye closes a fixed share of the gap per frame. With FrameStep 1 that is 1 - 0.98^7.5,
  // about 0.141, so from zero it reaches 0.502 x 0.141, about 0.071.
  const float step = 1.0f - std::pow(0.98f, 30.0f * FrameStep / 4.0f);
  const float adapted = grey * step;
  EXPECT_NEAR(Value(AdaptedLuminance[0]), adapted, 0.01f);
  // Index 2 holds the exposure scale, 0.5 / 0.072 or about 7; the added 0.001 keeps the divisor
  // above zero for a dark eye.
  EXPECT_NEAR(Value(AdaptedLuminance[2]), 0.5f / (adapted + 0.001f), 0.2f);

  // A second frame moves further toward the measured value.
  RenderDevice->BeginScene();
  CallService(g_App.effects.renderHdrPass);
  RenderDevice->EndScene();
  // The gap left is 0.431, so the second step ends near 0.071 + 0.431 x 0.141 = 0.131.
  EXPECT_NEAR(Value(AdaptedLuminance[0]), adapted + (grey - adapted) * step, 0.01f);
}

TEST_F(HdrPassFixture, WithoutEyeAdaptationNothingIsMeasured) {
  g_RenderVars.eyehdr = 0;
  EXPECT_FALSE(HdrPassEnabled());
  // Zeroed first, so a zero afterwards shows that the direct call to RenderHdrPass left the target
  // alone.
  Clear(ToneMapTargetSurface[0], 0);
  RenderDevice->BeginScene();
  RenderHdrPass();
  RenderDevice->EndScene();
  EXPECT_EQ(Value(ToneMapTarget[0]), 0.0f);
}

// The half-size copy comes from the screen in the forward frame and, with
// "deffered", from the scene texture through the effect's "DownScale4x4".
TEST_F(HdrPassFixture, TheDeferredFrameReducesTheSceneTextureIntoTheHalfCopy) {
  IDirect3DSurface9* scene = nullptr;
  ASSERT_EQ(SceneCopyTarget->GetSurfaceLevel(0, &scene), D3D_OK);
  // The scene texture is white and the screen is cleared to black in each round, so the copy's
  // colour tells which of the two was its source.
  Clear(scene, 0xFFFFFFFF);
  SafeRelease(scene);
  ScopedServiceGroup effects(g_App.effects);
  WireEffectServices();
  struct Case {
    uint8_t deffered;
    int expected;
  } cases[] = {{0, 0}, {1, 0xFF}};
  for (const Case& c : cases) {
    GameConfig.deffered = c.deffered;
    RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    RenderDevice->BeginScene();
    CallService(g_App.effects.renderHdrPass);
    RenderDevice->EndScene();
    std::vector<uint8_t> texels;
    ASSERT_TRUE(HdrHalfTarget->ReadLevel(0, 0, texels));
    ASSERT_GE(texels.size(), 4u);
    // Byte 2 is red in the blue, green, red, alpha order; with black and white the other colour
    // bytes would serve as well.
    EXPECT_NEAR(texels[2], c.expected, 2) << int(c.deffered);
  }
  GameConfig.deffered = 0;
}

}  // namespace
