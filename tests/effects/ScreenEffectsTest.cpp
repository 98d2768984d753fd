// The screen effects: the depth of field's focus and composite, the MadWave
// wave, the greyscale view, the script switches of the named post effects and
// the passes added to the chain (read back from the scene texture on the real
// GL device, each one's states captured).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Effects/EffectChain.h"
#include "Effects/PostEffects.h"
#include "Effects/PostProcess.h"
#include "Effects/ScreenEffects.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

// ---- focus -------------------------------------------------------------------------------

TEST(DofFocus, RangeFollowsTheFocusWithinItsClamps) {
  struct Case {
    float hit, focus, range;
  } cases[] = {{1000, 1000, 1500}, {10000, 10000, 8000}, {4000, 4000, 3600}};
  for (const Case& c : cases) {
    DofState s;
    s.focus = c.hit;  // already there: no easing
    DofFocusInput in;
    in.farDistance = 20000;
    in.levelHit = true;
    in.levelDistance = c.hit;
    StepDofFocus(s, in);
    EXPECT_FLOAT_EQ(s.focus, c.focus) << c.hit;
    EXPECT_FLOAT_EQ(s.range, c.range) << c.hit;
    EXPECT_FLOAT_EQ(s.maxCoC, DofSmooth);
  }
}

TEST(DofFocus, TheCloseUpToolFixesTheFocus) {
  DofState s;
  DofFocusInput in;
  in.farDistance = 20000;
  in.closeUpTool = true;
  in.levelHit = true;
  in.levelDistance = 3000;
  StepDofFocus(s, in);
  EXPECT_FLOAT_EQ(s.focus, 50);
  EXPECT_FLOAT_EQ(s.range, 500);
  EXPECT_FLOAT_EQ(s.maxCoC, 4);
}

// From a person at 300 to one at 2000: the old focus holds for a second,
// then moves by at most 750 a frame step.
TEST(DofFocus, AnotherPersonWaitsASecondThenTheFocusEases) {
  DofState s;
  DofFocusInput in;
  in.farDistance = 20000;
  in.person = 1;
  in.personDistance = 300;
  in.now = 10;
  s.focus = 300;
  StepDofFocus(s, in);
  EXPECT_FLOAT_EQ(s.focus, 300);
  EXPECT_EQ(s.lastPerson, 1);
  in.person = 2;
  in.personDistance = 2000;
  for (float t : {10.2f, 10.5f, 10.9f}) {
    in.now = t;
    StepDofFocus(s, in);
    EXPECT_FLOAT_EQ(s.focus, 300) << t;
  }
  in.now = 11.1f;
  StepDofFocus(s, in);
  EXPECT_FLOAT_EQ(s.focus, 1050);
  EXPECT_EQ(s.lastPerson, 2);
  in.now = 11.2f;
  StepDofFocus(s, in);
  EXPECT_FLOAT_EQ(s.focus, 1800);
  StepDofFocus(s, in);
  EXPECT_FLOAT_EQ(s.focus, 2000);
  // Time going back (a loaded game) moves the refocus time with it.
  in.now = 1;
  StepDofFocus(s, in);
  EXPECT_FLOAT_EQ(s.lastRefocusTime, 1);
}

// ---- script switches ---------------------------------------------------------------------

TEST(PostEffectScripts, SwitchesWriteTheMailboxAndTheFields) {
  PostEffectRenderer = PostEffectRendererState{};
  PostEffectParamMap.clear();
  g_MotionBlur = MotionBlurState{};
  EnableMotionBlurFx(true, 300);
  EXPECT_EQ(BlurAmount, 255);
  EXPECT_TRUE(g_MotionBlur.flag);
  EnableColorDecrementFx(true, 1000);
  EXPECT_EQ(PostEffectRenderer.colorDecValue, 255u);
  EnableInverseFx(true);
  EnableMonochrome2Fx(true, 0.2f);
  EXPECT_FLOAT_EQ(PostEffectParamMap["MotionBlurfactor"], 255);
  EXPECT_FLOAT_EQ(PostEffectParamMap["Monochrome2Value"], 0.2f);
  // One frame reads the mailbox: inverse on for it, off for the next;
  // Monochrome2 is not read from the mailbox and stays.
  InitPostEffectParams();
  EXPECT_TRUE(PostEffectRenderer.inverseFx);
  EXPECT_EQ(BlurAmount, 255);
  InitPostEffectParams();
  EXPECT_FALSE(PostEffectRenderer.inverseFx);
  EXPECT_TRUE(PostEffectRenderer.monochrome2);
  EXPECT_FLOAT_EQ(PostEffectRenderer.monochrome2Value, 0.2f);
  EnableMonochrome2Fx(false, 0.2f);
  InitPostEffectParams();
  EXPECT_FALSE(PostEffectRenderer.monochrome2);
}

// ---- device ------------------------------------------------------------------------------

constexpr int kSize = 32;

// A headless device with the game's own shaders of `files` in the test folder.
struct Device {
  TestDir dir;
  IDirect3DSurface9 *kept = nullptr, *scene = nullptr;

  explicit Device(std::initializer_list<const char*> files, bool dof = false) {
    for (const char* f : files) {
      std::filesystem::create_directories(std::filesystem::path(f).parent_path());
      std::filesystem::copy_file(std::string(KAVEL_DEMO_DATA) + "/" + f, f);
    }
    GameConfig = GameConfigData{};
    GameConfig.postProcessing = 1;
    GameConfig.dof = dof ? 1 : 0;
    g_RenderVars = RenderVars{};
    g_RenderVars.ps = 20;
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = kSize;
    s.clientHeight = kSize;
    EXPECT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
    CreateShaders();
    RenderDevice->GetRenderTarget(0, &kept);
    SceneCopyTarget->GetSurfaceLevel(0, &scene);
  }
  ~Device() {
    SafeRelease(scene);
    SafeRelease(kept);
    ReleaseDisplayDevice();
  }
  // The scene texture: left half `left`, right half `right`.
  void FillScene(D3DCOLOR left, D3DCOLOR right) {
    IDirect3DDevice9* d = RenderDevice;
    d->SetRenderTarget(0, scene);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, left, 1.0f, 0);
    const RECT half{kSize / 2, 0, 2048, 2048};
    d->Clear(1, &half, D3DCLEAR_TARGET, right, 1.0f, 0);
    d->SetRenderTarget(0, kept);
  }
  // Texel (x, y) of level 0 of `t` as 0xAARRGGBB.
  static uint32_t Texel(IDirect3DTexture9* t, int x, int y) {
    std::vector<uint8_t> texels;
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    if (!t->ReadLevel(0, 0, texels) || texels.size() < size_t(desc.Width) * desc.Height * 4) return 0;
    const uint8_t* p = &texels[(size_t(y) * desc.Width + size_t(x)) * 4];
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
  uint32_t Scene(int x, int y) const { return Texel(SceneCopyTarget, x, y); }
  // One frame of the named passes.
  static void RunPasses() {
    RenderDevice->BeginScene();
    RenderPostEffects();
    RenderDevice->EndScene();
  }
};

int Channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// Level 0 of a render target: left half `left`, right half `right`.
void FillHalves(IDirect3DTexture9* t, D3DCOLOR left, D3DCOLOR right) {
  IDirect3DDevice9* d = RenderDevice;
  IDirect3DSurface9 *kept = nullptr, *s = nullptr;
  d->GetRenderTarget(0, &kept);
  t->GetSurfaceLevel(0, &s);
  d->SetRenderTarget(0, s);
  d->Clear(0, nullptr, D3DCLEAR_TARGET, left, 1.0f, 0);
  const RECT half{kSize / 2, 0, 2048, 2048};
  d->Clear(1, &half, D3DCLEAR_TARGET, right, 1.0f, 0);
  d->SetRenderTarget(0, kept);
  SafeRelease(s);
  SafeRelease(kept);
}

void ExpectColour(uint32_t got, int r, int g, int b, int tolerance, const std::string& what) {
  EXPECT_NEAR(Channel(got, 16), r, tolerance) << what;
  EXPECT_NEAR(Channel(got, 8), g, tolerance) << what;
  EXPECT_NEAR(Channel(got, 0), b, tolerance) << what;
}

// Each pass on a scene of two halves: the picture changes as the pass says,
// and switching it off leaves the next frame as it is (the rest state).
TEST(PostEffectPasses, TheNewPassesChangeThePictureAndRestore) {
  Device dev({"pshaders/night_vis.psh", "pshaders/overlay.psh", "pshaders/radial_blur.psh",
              "pshaders/postprocess.psh"});
  ASSERT_NE(PixelShaderTable[73], nullptr);
  ASSERT_NE(PixelShaderTable[79], nullptr);
  ASSERT_NE(PixelShaderTable[61], nullptr);
  ASSERT_NE(PostProcessEffectSet.effect[0], nullptr);
  struct Case {
    const char* name;
    void (*on)();
    void (*off)();
    // Expected at a texel deep in the left half (x 4) and at the border (x 15).
    bool (*check)(uint32_t deep, uint32_t border);
  } cases[] = {
      {"night vision", [] { PostEffectParamMap["NightVis"] = 1; }, [] {},
       [](uint32_t deep, uint32_t) { return Channel(deep, 8) > Channel(deep, 16) + 40; }},
      {"overlay",
       [] {
         PostEffectRenderer.overlay = 1;
         PostEffectRenderer.overlayR = 1, PostEffectRenderer.overlayG = 0, PostEffectRenderer.overlayB = 0;
         PostEffectRenderer.overlayV = 0.5f;
       },
       [] { PostEffectRenderer.overlay = 0; },
       [](uint32_t deep, uint32_t) { return Channel(deep, 16) > 0x60 + 40 && Channel(deep, 8) < 0x60 - 40; }},
      {"ambient occlusion",
       [] {
         PostEffectRenderer.ambientOcclusion = 1;
         // The deferred depth target: the right half nearer than the left.
         FillHalves(SceneDepthTarget, 0xFFFFFFFF, 0xFF000000);
       },
       [] { PostEffectRenderer.ambientOcclusion = 0; },
       // Only the far side next to the nearer half darkens.
       [](uint32_t deep, uint32_t border) { return Channel(deep, 16) == 0x60 && Channel(border, 16) < 0x58; }},
      {"blur", [] { PostEffectRenderer.blur = 1, PostEffectRenderer.blurSize = 4; },
       [] { PostEffectRenderer.blur = 0; },
       [](uint32_t deep, uint32_t border) {
         return Channel(deep, 16) < 0x70 && Channel(border, 16) > 0x70 && Channel(border, 16) < 0xF0;
       }},
      {"anti-aliasing", [] { PostEffectRenderer.antiAliasing = 1, PostEffectRenderer.antiAliasingWidth = 1; },
       [] { PostEffectRenderer.antiAliasing = 0; },
       [](uint32_t deep, uint32_t border) {
         return Channel(deep, 16) < 0x70 && Channel(border, 16) > 0x70 && Channel(border, 16) < 0xF0;
       }},
      {"radial blur", [] { PostEffectParamMap["RadialBlur"] = 1, PostEffectParamMap["BlurWidth"] = -0.3f; }, [] {},
       // The border texel samples toward the centre, where the bright half begins.
       [](uint32_t deep, uint32_t border) { return Channel(deep, 16) == 0x60 && Channel(border, 16) > 0x70; }},
  };
  for (const Case& c : cases) {
    PostEffectRenderer = PostEffectRendererState{};
    PostEffectParamMap.clear();
    dev.FillScene(0xFF606060, 0xFFFFFFFF);
    c.on();
    Device::RunPasses();
    const uint32_t deep = dev.Scene(4, 16), border = dev.Scene(kSize / 2 - 1, 16);
    EXPECT_TRUE(c.check(deep, border)) << c.name << std::hex << " deep " << deep << " border " << border;
    c.off();
    dev.FillScene(0xFF606060, 0xFFFFFFFF);
    Device::RunPasses();
    ExpectColour(dev.Scene(4, 16), 0x60, 0x60, 0x60, 1, std::string(c.name) + " off");
    ExpectColour(dev.Scene(kSize / 2 - 1, 16), 0x60, 0x60, 0x60, 1, std::string(c.name) + " off");
  }
}

TEST(PostEffectPasses, NightVisionTakesHdrFromTheCapabilityAndGivesTheLevelsBack) {
  Device dev({"pshaders/night_vis.psh"});
  GameConfig.hdr = 1;
  g_RenderVars.hdr = 0;  // the level's setting
  PostEffectRenderer = PostEffectRendererState{};
  PostEffectParamMap["NightVis"] = 1;
  Device::RunPasses();
  EXPECT_EQ(g_RenderVars.hdr, 1);
  PostEffectParamMap["NightVis"] = 1;
  Device::RunPasses();
  EXPECT_EQ(g_RenderVars.hdr, 1);
  Device::RunPasses();
  EXPECT_EQ(g_RenderVars.hdr, 0);
}

TEST(PostEffectPasses, BelowPixelShadersTwoOnlyTheInverseRuns) {
  Device dev({"pshaders/inverse.psh", "pshaders/monochrome2.psh", "pshaders/overlay.psh"});
  ASSERT_NE(PixelShaderTable[58], nullptr);
  ASSERT_NE(PixelShaderTable[64], nullptr);
  g_RenderVars.ps = 14;  // the device's level as the frame sees it
  PostEffectRenderer = PostEffectRendererState{};
  EnableMonochrome2Fx(true, 0.0f);
  PostEffectRenderer.overlay = 1;
  PostEffectRenderer.overlayR = 0;
  dev.FillScene(0xFF204080, 0xFF204080);
  EnableInverseFx(true);
  Device::RunPasses();
  ExpectColour(dev.Scene(4, 4), 0xFF - 0x20, 0xFF - 0x40, 0xFF - 0x80, 1, "inverse alone");
}

TEST(PostEffectPasses, TheGreyscaleViewGreysTheSceneOutsideMenus) {
  Device dev({"pshaders/BWdeath.psh"});
  ASSERT_NE(PixelShaderTable[57], nullptr);
  static int menu = 0;
  g_App.control.menuState = [] { return menu; };
  SceneViewMode = 0;
  ToggleSceneView();
  EXPECT_EQ(SceneViewMode, 1);
  struct Case {
    int menu;
    bool grey;
  } cases[] = {{0, true}, {1, false}};
  for (const Case& c : cases) {
    menu = c.menu;
    dev.FillScene(0xFFFF0000, 0xFFFF0000);
    RenderDevice->BeginScene();
    ApplyDeathGreyscale();
    RenderDevice->EndScene();
    const uint32_t t = dev.Scene(8, 8);
    if (c.grey)
      ExpectColour(t, int(0.299 * 255), int(0.299 * 255), int(0.299 * 255), 2, "greyed");
    else
      ExpectColour(t, 0xFF, 0, 0, 1, "menu open");
  }
  ToggleSceneView();
  EXPECT_EQ(SceneViewMode, 0);
  ScopedServices services;
}

// The composite with "dof": a scene of two halves through a depth target that
// says "blur everywhere" mixes the halves at their border; "sharp" keeps it.
TEST(DepthOfField, TheCompositeBlursByTheDepthTarget) {
  Device dev({"pshaders/dof.psh", "pshaders/ebm_scr.psh"}, true);
  ASSERT_NE(DofEffectSet.effect[0], nullptr);
  ASSERT_NE(DofDepthTarget, nullptr);
  ASSERT_EQ(GameConfig.dof, 1);
  g_Dof.maxCoC = 4;
  IDirect3DDevice9* d = RenderDevice;
  for (IDirect3DTexture9* t : {PostProcessTarget, GlowTarget[0], GlowTarget[1]}) {
    IDirect3DSurface9* s = nullptr;
    t->GetSurfaceLevel(0, &s);
    d->SetRenderTarget(0, s);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, t == PostProcessTarget ? 0x80808080 : 0, 1.0f, 0);
    SafeRelease(s);
  }
  struct Case {
    D3DCOLOR depth;
    bool blurred;
  } cases[] = {{0xFFFF0000, true}, {0xFF000000, false}};
  for (const Case& c : cases) {
    d->SetRenderTarget(0, DofDepthTargetSurface);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, c.depth, 1.0f, 0);
    dev.FillScene(0xFF000000, 0xFFFFFFFF);
    d->SetRenderTarget(0, dev.kept);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
    d->BeginScene();
    ApplyPostProcess();
    d->EndScene();
    // The back buffer's texel just left of the border.
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(d->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr),
              D3D_OK);
    ASSERT_EQ(d->GetRenderTargetData(dev.kept, copy), D3D_OK);
    D3DLOCKED_RECT lr{};
    ASSERT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + size_t(kSize / 2) * lr.Pitch;
    const int border = row[(kSize / 2 - 1) * 4 + 2], deep = row[2 * 4 + 2];
    copy->UnlockRect();
    SafeRelease(copy);
    EXPECT_EQ(deep, 0) << c.blurred;
    if (c.blurred)
      EXPECT_GT(border, 0x10);
    else
      EXPECT_EQ(border, 0);
  }
  GameConfig.dof = 0;
}

// ---- MadWave -----------------------------------------------------------------------------

TEST(MadWave, ASixteenFrameWaveEndsAfterSixteenStepsAndNeedsPixelShadersTwo) {
  g_MadWave = MadWaveState{};
  g_MadWave.texture = 0;
  TextureSlots[0].frameCount = 16;
  FrameStep = 1;
  g_RenderVars.ps = 20;
  StartMadWaveEffect();
  for (int step = 1; step <= 16; ++step) {
    EXPECT_TRUE(g_MadWave.active) << step;
    UpdateMadWaveEffect();
  }
  EXPECT_FALSE(g_MadWave.active);
  EXPECT_FLOAT_EQ(g_MadWave.frame, 0);
  // A second start during a wave restarts it; without pixel shaders 2.0 it
  // is never drawn and stays active.
  StartMadWaveEffect();
  UpdateMadWaveEffect();
  StartMadWaveEffect();
  EXPECT_FLOAT_EQ(g_MadWave.frame, 0);
  g_RenderVars.ps = 14;
  for (int step = 0; step < 20; ++step) UpdateMadWaveEffect();
  EXPECT_TRUE(g_MadWave.active);
  TextureSlots[0].frameCount = 0;
  g_MadWave = MadWaveState{};
}

}  // namespace
