// The frame's final composite on the real GL device, with the game's own
// composite shader: the scene seen through the effect layer's offsets, the
// glow layers added, and the texture each "deffered" value shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Effects/PostProcess.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "tests/TestDir.h"
#include "tests/ScopedServices.h"

namespace {

constexpr int kSize = 64;
constexpr D3DCOLOR kRed = 0xFFC00000, kBlue = 0xFF0000C0, kGrey = 0xFF808080;

struct Rgb {
  int r, g, b;
};

class PostProcessFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories("pshaders");
    std::filesystem::copy_file(std::string(KAVEL_DEMO_DATA) + "/pshaders/ebm_scr.psh", "pshaders/ebm_scr.psh");
    GameConfig = GameConfigData{};
    GameConfig.postProcessing = 1;
    g_RenderVars = RenderVars{};
    g_RenderVars.ps = 20;
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = kSize;
    s.clientHeight = kSize;
    ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
    ASSERT_NE(RenderDevice, nullptr);
    CreateShaders();
    ASSERT_NE(PixelShaderTable[66], nullptr) << "pshaders/ebm_scr.psh did not compile";
    ASSERT_EQ(RenderDevice->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                          D3DPOOL_DEFAULT, &output_, nullptr),
              D3D_OK);
    for (IDirect3DTexture9* t : {SceneCopyTarget, PostProcessTarget, GlowTarget[0], GlowTarget[1], SceneColorTarget,
                                 SceneDepthTarget, SceneColorTarget2})
      ASSERT_NE(t, nullptr);
    // The scene: red on the left half, blue on the right; no glow; the effect
    // layer grey (no offset).
    Fill(SceneCopyTarget, kRed, 0, kSize / 2);
    Fill(SceneCopyTarget, kBlue, kSize / 2, kSize);
    Fill(PostProcessTarget, kGrey);
    Fill(GlowTarget[0], 0);
    Fill(GlowTarget[1], 0);
    Fill(output_, 0xFF102030);
  }
  void TearDown() override {
    SafeRelease(output_);
    ReleaseDisplayDevice();
  }

  // Clears columns [x0, x1) of level 0 of a target to a colour.
  static void Fill(IDirect3DTexture9* t, D3DCOLOR colour, int x0 = 0, int x1 = kSize) {
    IDirect3DSurface9 *kept = nullptr, *s = nullptr;
    IDirect3DDevice9* d = RenderDevice;
    d->GetRenderTarget(0, &kept);
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    d->SetRenderTarget(0, s);
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    RECT r{x0, 0, std::min<int32_t>(x1, int32_t(desc.Width)), int32_t(desc.Height)};
    d->Clear(1, &r, D3DCLEAR_TARGET, colour, 1.0f, 0);
    d->SetRenderTarget(0, kept);
    SafeRelease(s);
    SafeRelease(kept);
  }

  // Draws the composite into the output texture, as the frame does into the back buffer.
  void Compose() {
    IDirect3DDevice9* d = RenderDevice;
    IDirect3DSurface9 *kept = nullptr, *s = nullptr;
    d->GetRenderTarget(0, &kept);
    output_->GetSurfaceLevel(0, &s);
    d->SetRenderTarget(0, s);
    d->BeginScene();
    CallService(g_App.effects.applyPostProcess);
    d->EndScene();
    d->SetRenderTarget(0, kept);
    SafeRelease(s);
    SafeRelease(kept);
  }

  Rgb At(int x, int y = kSize / 2) {
    std::vector<uint8_t> texels;
    EXPECT_TRUE(output_->ReadLevel(0, 0, texels));
    const size_t i = (size_t(y) * kSize + size_t(x)) * 4;
    if (texels.size() < i + 4) return {-1, -1, -1};
    return {texels[i + 2], texels[i + 1], texels[i]};
  }

  static void ExpectRgb(const Rgb& got, const Rgb& want, const std::string& where) {
    EXPECT_NEAR(got.r, want.r, 2) << where;
    EXPECT_NEAR(got.g, want.g, 2) << where;
    EXPECT_NEAR(got.b, want.b, 2) << where;
  }

  IDirect3DTexture9* output_ = nullptr;
  TestDir dir_;
};

TEST_F(PostProcessFixture, TheWiringSetsTheComposite) {
  ScopedServiceGroup effects(g_App.effects);
  WireEffectServices();
  EXPECT_TRUE(bool(g_App.effects.applyPostProcess));
}

// The effect layer moves the scene lookup (128 = no move) and the two glow
// layers add to it, with the composite shader and with the fixed-function stages.
TEST_F(PostProcessFixture, LayerOffsetsAndGlowReachThePicture) {
  WireEffectServices();
  struct Case {
    const char* name;
    int ps;
    D3DCOLOR layer, glow8, glow16;
    Rgb left, right;  // a quarter and three quarters across
  };
  const Case cases[] = {
      {"grey layer: the scene as it is", 20, kGrey, 0, 0, {0xC0, 0, 0}, {0, 0, 0xC0}},
      {"layer red 0xC0: the lookup moves half the width right", 20, 0xFFC08080, 0, 0, {0, 0, 0xC0}, {0, 0, 0xC0}},
      {"layer red 0x40: the lookup moves half the width left", 20, 0xFF408080, 0, 0, {0xC0, 0, 0}, {0xC0, 0, 0}},
      {"glow layers add", 20, kGrey, 0xFF002000, 0xFF000010, {0xC0, 0x20, 0x10}, {0, 0x20, 0xD0}},
      {"fixed-function stages: glow layers add", 11, 0xFF000000, 0xFF002000, 0xFF000010,
       {0xC0, 0x20, 0x10}, {0, 0x20, 0xD0}},
  };
  for (const Case& c : cases) {
    g_RenderVars.ps = c.ps;
    Fill(PostProcessTarget, c.layer);
    Fill(GlowTarget[0], c.glow8);
    Fill(GlowTarget[1], c.glow16);
    Fill(output_, 0xFF102030);
    Compose();
    ExpectRgb(At(kSize / 4), c.left, std::string(c.name) + ", left");
    ExpectRgb(At(kSize * 3 / 4), c.right, std::string(c.name) + ", right");
  }
}

// "deffered" 1 draws nothing (its frame draws the scene straight into the back
// buffer); 2, 3 and 5 show the geometry targets; other values the scene.
TEST_F(PostProcessFixture, EachDeferredValueShowsItsTarget) {
  WireEffectServices();
  Fill(SceneColorTarget, 0xFF80FF00);
  Fill(SceneColorTarget2, 0xFF00FF80);
  Fill(SceneDepthTarget, 0xFF400000);  // the single red channel: 0.25
  struct Case {
    uint8_t deffered;
    IDirect3DTexture9* shows;
    Rgb left;
    bool onlyRed;
  };
  const Case cases[] = {
      {0, SceneCopyTarget, {0xC0, 0, 0}, false},    {1, nullptr, {0x10, 0x20, 0x30}, false},
      {2, SceneColorTarget, {0x80, 0xFF, 0}, false}, {3, SceneDepthTarget, {0x40, 0, 0}, true},
      {4, SceneCopyTarget, {0xC0, 0, 0}, false},    {5, SceneColorTarget2, {0, 0xFF, 0x80}, false},
  };
  for (const Case& c : cases) {
    GameConfig.deffered = c.deffered;
    if (c.shows) {
      EXPECT_EQ(CompositeSceneTexture(c.deffered), c.shows) << int(c.deffered);
    }
    Fill(output_, 0xFF102030);
    Compose();
    const Rgb got = At(kSize / 4);
    const std::string where = "deffered " + std::to_string(c.deffered);
    if (c.onlyRed) {
      EXPECT_NEAR(got.r, c.left.r, 2) << where;
    } else {
      ExpectRgb(got, c.left, where);
    }
  }
}

// A missing target leaves the picture as it was.
TEST_F(PostProcessFixture, NoSceneTextureDrawsNothing) {
  WireEffectServices();
  GameConfig.deffered = 2;
  IDirect3DTexture9* colour = SceneColorTarget;
  SceneColorTarget = nullptr;
  Compose();
  SceneColorTarget = colour;
  ExpectRgb(At(kSize / 4), {0x10, 0x20, 0x30}, "no target");
}

}  // namespace
