// Named post effects: the per-frame mailbox and a pass over the scene texture
// on the real GL device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <fstream>
#include <vector>

#include "Effects/EffectChain.h"
#include "Effects/PostEffects.h"
#include "Effects/PostProcess.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

// InitPostEffectParams is run twice, first with a filled map and then with the empty one it left
// behind, to tell the settings that fall back from those that persist.
TEST(PostEffectParams, SwitchesLastOneFrameAndValuesAreKept) {
  PostEffectRenderer = PostEffectRendererState{};
  g_MotionBlur = MotionBlurState{};
  // A start value other than the expected 150, so the check below proves the write.
  BlurAmount = 224;
  PostEffectParamMap["InverseFx"] = 1;
  PostEffectParamMap["RedMask"] = 0.25f;
  PostEffectParamMap["MotionBlur"] = 1;
  // The fraction is dropped, not rounded: 150.7 becomes 150.
  PostEffectParamMap["MotionBlurfactor"] = 150.7f;
  PostEffectParamMap["ColorDecValue"] = 32;
  PostEffectParamMap["ToonShadeType"] = 2;
  InitPostEffectParams();
  EXPECT_TRUE(PostEffectParamMap.empty());
  EXPECT_TRUE(PostEffectRenderer.inverseFx);
  EXPECT_TRUE(g_MotionBlur.flag);
  EXPECT_EQ(BlurAmount, 150);
  EXPECT_FLOAT_EQ(PostEffectRenderer.redMask, 0.25f);
  EXPECT_EQ(PostEffectRenderer.colorDecValue, 32u);
  EXPECT_EQ(PostEffectRenderer.toonShadeType, 2);
  // The next frame nobody writes: the switches go off, the values stay.
  PostEffectRenderer.monochrome2 = true;
  InitPostEffectParams();
  EXPECT_FALSE(PostEffectRenderer.inverseFx);
  EXPECT_FALSE(g_MotionBlur.flag);
  EXPECT_EQ(BlurAmount, 150);
  EXPECT_FLOAT_EQ(PostEffectRenderer.redMask, 0.25f);
  // This number behaves like a switch: unwritten for a frame, it returns to 0, while redMask and
  // BlurAmount keep their values.
  EXPECT_EQ(PostEffectRenderer.toonShadeType, 0);
  EXPECT_TRUE(PostEffectRenderer.monochrome2);  // not a mailbox switch
}

// Draws one effect with a small shader written on the spot, so the result can be computed by hand,
// then draws a second frame with an empty mailbox.
TEST(PostEffectPasses, TheInversePassRewritesTheSceneTexture) {
  TestDir dir;
  std::filesystem::create_directories("pshaders");
  // The temporary stream closes at the end of the statement, so the whole file is on disk before
  // CreateShaders reads it.
  std::ofstream("pshaders/inverse.psh") << "uniform sampler2D s0;\n"
                                           "void main() { oC0 = vec4(1.0 - texture(s0, vTex0.xy).rgb, 1.0); }\n";
  GameConfig = GameConfigData{};
  GameConfig.postProcessing = 1;
  g_RenderVars = RenderVars{};
  g_RenderVars.ps = 20;
  DisplaySettings s;
  s.windowed = 1;
  s.clientWidth = 32;
  s.clientHeight = 32;
  ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
  CreateShaders();
  // Slot 58 is where the inverse shader is expected; without it the pass would have nothing to
  // draw with.
  ASSERT_NE(PixelShaderTable[58], nullptr);
  IDirect3DDevice9* d = RenderDevice;
  IDirect3DSurface9 *kept = nullptr, *scene = nullptr;
  d->GetRenderTarget(0, &kept);
  SceneCopyTarget->GetSurfaceLevel(0, &scene);
  d->SetRenderTarget(0, scene);
  // The colour has a different value in each channel, so swapped channels would fail the checks
  // below.
  d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
  // The pass must start with the device's own target bound, not with the texture it samples.
  d->SetRenderTarget(0, kept);
  PostEffectRenderer = PostEffectRendererState{};
  // The map is filled but not read here; the service call below has to take the switch from it.
  PostEffectParamMap["InverseFx"] = 1;
  // Cleared so that the call below can only reach what WireEffectServices puts there.
  g_App.effects.renderPostEffects = nullptr;
  WireEffectServices();
  d->BeginScene();
  CallService(g_App.effects.renderPostEffects);
  d->EndScene();
  std::vector<uint8_t> texels;
  ASSERT_TRUE(SceneCopyTarget->ReadLevel(0, 0, texels));
  ASSERT_GE(texels.size(), 4u);
  // Texels are stored blue, green, red, alpha, so red is byte 2: 255 - 32 = 223.
  EXPECT_NEAR(texels[2], 0xFF - 0x20, 1);
  EXPECT_NEAR(texels[1], 0xFF - 0x40, 1);
  EXPECT_NEAR(texels[0], 0xFF - 0x60, 1);
  // Without the switch the next frame leaves the scene as it is.
  d->BeginScene();
  CallService(g_App.effects.renderPostEffects);
  d->EndScene();
  ASSERT_TRUE(SceneCopyTarget->ReadLevel(0, 0, texels));
  // Still 223; a second inversion would have brought red back to 32.
  EXPECT_NEAR(texels[2], 0xFF - 0x20, 1);
  SafeRelease(scene);
  SafeRelease(kept);
  ReleaseDisplayDevice();
  ScopedServices services;
}

}  // namespace

namespace {

// The game's own post-effect shaders compile and each pass does what its
// name says on a uniform scene.
TEST(PostEffectPasses, TheGamesShadersDrawTheirEffects) {
  // All seven shaders must load, but only four effects are drawn below; the rest are checked for
  // compiling alone.
  TestDir dir;
  std::filesystem::create_directories("pshaders");
  for (const char* f : {"inverse", "colordec", "monochrome", "monochrome2", "sharpen", "color_filter", "edgedetect"})
    std::filesystem::copy_file(std::string(KAVEL_DEMO_DATA) + "/pshaders/" + f + ".psh",
                               std::string("pshaders/") + f + ".psh");
  GameConfig = GameConfigData{};
  GameConfig.postProcessing = 1;
  g_RenderVars = RenderVars{};
  g_RenderVars.ps = 20;
  DisplaySettings s;
  s.windowed = 1;
  s.clientWidth = 32;
  s.clientHeight = 32;
  ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
  CreateShaders();
  // EXPECT rather than ASSERT, so one run names each slot that stayed empty.
  for (int slot : {58, 59, 60, 62, 63, 64, 65}) EXPECT_NE(PixelShaderTable[slot], nullptr) << slot;
  struct Case {
    const char* name;
    // Lambdas without captures convert to this plain function pointer; each one fills the mailbox
    // for its own case.
    void (*set)();
    int r, g, b;
  } cases[] = {
      {"inverse", [] { PostEffectParamMap["InverseFx"] = 1; }, 0xFF - 0x80, 0xFF - 0x40, 0xFF - 0xC0},
      {"colour filter", [] {
         // The masks multiply the channels: 0x80 x 1, 0x40 x 0.5 = 0x20 and 0xC0 x 0.
         PostEffectParamMap["ColorFilter"] = 1;
         PostEffectParamMap["FilterRedMask"] = 1;
         PostEffectParamMap["FilterGreenMask"] = 0.5f;
         PostEffectParamMap["FilterBlueMask"] = 0;
       }, 0x80, 0x20, 0},
      {"colour reduction", [] {
         PostEffectParamMap["ColorDec"] = 1;
         // Each channel drops to the multiple of 128 below it: 128 stays, 64 becomes 0 and 192
         // becomes 128.
         PostEffectParamMap["ColorDecValue"] = 2;  // steps of 128
       }, 0x80, 0, 0x80},
      {"edges of a flat picture", [] { PostEffectParamMap["EdgeDetect"] = 1; }, 0xFF, 0xFF, 0xFF},
  };
  IDirect3DDevice9* d = RenderDevice;
  IDirect3DSurface9 *kept = nullptr, *scene = nullptr;
  d->GetRenderTarget(0, &kept);
  SceneCopyTarget->GetSurfaceLevel(0, &scene);
  for (const Case& c : cases) {
    d->SetRenderTarget(0, scene);
    // The passes rewrite this texture in place, so each case needs the starting colour again.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF8040C0, 1.0f, 0);
    d->SetRenderTarget(0, kept);
    // Values outlive the frame that set them, so without this reset the filter masks would carry
    // over into later cases.
    PostEffectRenderer = PostEffectRendererState{};
    c.set();
    d->BeginScene();
    RenderPostEffects();
    d->EndScene();
    std::vector<uint8_t> texels;
    ASSERT_TRUE(SceneCopyTarget->ReadLevel(0, 0, texels));
    // The texel at column 16, row 16, away from the borders: (16 x 32 + 16) x 4 = byte 2112, with
    // rows of 32 texels and no padding.
    const size_t i = (16 * 32 + 16) * 4;
    EXPECT_NEAR(texels[i + 2], c.r, 2) << c.name;
    EXPECT_NEAR(texels[i + 1], c.g, 2) << c.name;
    EXPECT_NEAR(texels[i], c.b, 2) << c.name;
  }
  // Both getters added a reference, which is given back before the device goes.
  SafeRelease(scene);
  SafeRelease(kept);
  ReleaseDisplayDevice();
}

}  // namespace
