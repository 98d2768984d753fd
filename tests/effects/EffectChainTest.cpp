// The forward frame's effect passes on the real GL device: motion blur's
// accumulation, the glow reduction and blur chain, and the small coordinate
// helpers of the eye adaptation pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "Effects/EffectChain.h"
#include "Effects/PostProcess.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "tests/TestDir.h"
#include "tests/ScopedServices.h"

namespace {

// Checks post-process passes by filling render targets with flat colours, running a pass inside a
// scene, and comparing texels read back with values worked out by hand. The passes take their
// settings from globals such as g_MotionBlur, MotionBlurVar and BlurAmount, so the fixture resets
// these before it makes a fresh 64 x 64 device for a test. A test then changes only the globals it
// is about. The coordinate helpers at the end are plain arithmetic and need no device.
constexpr int kSize = 64;

class EffectChainFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GameConfig = GameConfigData{};
    // Must be set before InitDisplayDevice, since the effect targets are made only with
    // post-processing on.
    GameConfig.postProcessing = 1;
    g_RenderVars = RenderVars{};
    g_RenderVars.ps = 20;
    g_MotionBlur = MotionBlurState{};
    MotionBlurVar = 0;
    BlurAmount = 224;
    SlowMo = 0;
    FrameStep = 1.0f;
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = kSize;
    s.clientHeight = kSize;
    ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
    ASSERT_NE(RenderDevice, nullptr);
    // A fatal failure here skips the test body, so no test runs a pass on a null target; TearDown
    // still runs.
    for (IDirect3DTexture9* t : {SceneCopyTarget, PostProcessTarget, MotionBlurTarget, GlowTarget[0], GlowTarget[1],
                                 GlowBlurTarget[0], GlowBlurTarget[1], GlowBlurTarget[2], GlowBlurTarget[3]})
      ASSERT_NE(t, nullptr);
    ASSERT_EQ(EffectTargetWidth, float(kSize));
  }
  void TearDown() override { ReleaseDisplayDevice(); }

  // Clears a rectangle of level 0 of a target (the whole level by default).
  static void Fill(IDirect3DTexture9* t, D3DCOLOR colour, int x0 = 0, int y0 = 0, int x1 = 1 << 20,
                   int y1 = 1 << 20) {
    IDirect3DSurface9 *kept = nullptr, *s = nullptr;
    IDirect3DDevice9* d = RenderDevice;
    // The render target in use is put back after the clear, so a test can fill textures without
    // changing where its pass draws.
    d->GetRenderTarget(0, &kept);
    ASSERT_EQ(t->GetSurfaceLevel(0, &s), D3D_OK);
    d->SetRenderTarget(0, s);
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    // The default right and bottom edges of 1 << 20 are cut to the level's size: on a 64 x 64
    // level they become 64.
    RECT r{x0, y0, std::min<int32_t>(x1, int32_t(desc.Width)), std::min<int32_t>(y1, int32_t(desc.Height))};
    d->Clear(1, &r, D3DCLEAR_TARGET, colour, 1.0f, 0);
    d->SetRenderTarget(0, kept);
    SafeRelease(s);
    SafeRelease(kept);
  }

  // The red channel of one texel of level 0.
  static int Red(IDirect3DTexture9* t, int x, int y) {
    D3DSURFACE_DESC desc{};
    t->GetLevelDesc(0, &desc);
    std::vector<uint8_t> texels;
    EXPECT_TRUE(t->ReadLevel(0, 0, texels));
    // Texels are four bytes in the order blue, green, red, alpha, hence the + 2. Keep x below the
    // level's width: only the total size is checked, so a larger x reads from the next row.
    const size_t i = (size_t(y) * desc.Width + size_t(x)) * 4 + 2;
    return i < texels.size() ? texels[i] : -1;
  }

  // A plain function pointer accepts only lambdas without captures; a test that passes case values
  // to its pass opens the scene itself.
  static void Run(void (*pass)()) {
    RenderDevice->BeginScene();
    pass();
    RenderDevice->EndScene();
  }
  TestDir dir_;
};

TEST_F(EffectChainFixture, TheWiringSetsTheChainsServices) {
  ScopedServiceGroup effects(g_App.effects);
  WireEffectServices();
  EXPECT_TRUE(bool(g_App.effects.grabSceneToTexture));
  EXPECT_TRUE(bool(g_App.effects.renderMotionBlur));
  EXPECT_TRUE(bool(g_App.effects.reduceEffectLayerToGlow));
  EXPECT_TRUE(bool(g_App.effects.renderGlowChain));
}

TEST_F(EffectChainFixture, GrabCopiesTheRenderTargetIntoTheSceneTexture) {
  // Black beforehand, so the red found later can only come from the grab.
  Fill(SceneCopyTarget, 0xFF000000);
  RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF5A0000, 1.0f, 0);
  Run([] { GrabSceneToTexture(); });
  EXPECT_NEAR(Red(SceneCopyTarget, 10, 10), 0x5A, 1);
  EXPECT_NEAR(Red(SceneCopyTarget, kSize - 1, kSize - 1), 0x5A, 1);
}

// A pass's copy takes only the viewport's part: the scene texture keeps the
// rest (a letterboxed frame's bars stay as the scene drew them).
TEST_F(EffectChainFixture, ViewportGrabCopiesOnlyTheViewportsPart) {
  Fill(SceneCopyTarget, 0xFF000000);
  RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF5A0000, 1.0f, 0);
  // Rows 16 to 47 of 64. The checks below read the first row inside (16) and the nearest rows
  // outside (15 and 48). The viewport is set after the clear because Direct3D 9 limits Clear to
  // the viewport.
  const D3DVIEWPORT9 band{0, kSize / 4, kSize, kSize / 2, 0.0f, 1.0f};
  RenderDevice->SetViewport(&band);
  Run([] { GrabViewportToSceneTexture(); });
  EXPECT_NEAR(Red(SceneCopyTarget, 10, kSize / 2), 0x5A, 1);
  EXPECT_NEAR(Red(SceneCopyTarget, kSize - 1, kSize / 4), 0x5A, 1);
  EXPECT_NEAR(Red(SceneCopyTarget, 10, kSize / 4 - 1), 0, 1);
  EXPECT_NEAR(Red(SceneCopyTarget, 10, 3 * kSize / 4), 0, 1);
}

// scene := scene * (255 - f) / 255 + accumulation * f / 255, and the
// accumulation then holds the result.
TEST_F(EffectChainFixture, MotionBlurMixesTheAccumulationIntoTheScene) {
  struct Case {
    const char* name;
    bool zone;
    uint8_t mblur;
    int f;
  } cases[] = {{"zone blur", true, 0, 180}, {"\"mblur\" with a still mouse", false, 1, 50}};
  for (const Case& c : cases) {
    // The reset makes each case start from grey again instead of from the previous case's result.
    g_MotionBlur = MotionBlurState{};
    g_MotionBlur.zoneBlur = c.zone;
    MotionBlurVar = c.mblur;
    Fill(SceneCopyTarget, 0xFFC8C8C8);  // 200
    Run([] { RenderMotionBlur(0, 0); });
    const double accum = 128.0 * c.f / 255.0;  // the first frame starts from grey
    // Zone blur: 200 x 75 / 255 + 128 x 180 / 255 is about 149. "mblur": 200 x 205 / 255 + 128 x
    // 50 / 255 is about 186.
    const double want = 200.0 * (255 - c.f) / 255.0 + accum;
    EXPECT_NEAR(Red(SceneCopyTarget, 20, 20), want, 3) << c.name;
    EXPECT_NEAR(Red(MotionBlurTarget, 20, 20), want, 3) << c.name;
    EXPECT_TRUE(g_MotionBlur.accumValid) << c.name;
  }
  // A second frame mixes in what the first one left.
  g_MotionBlur.zoneBlur = true;
  // The state is not reset here, so the accumulation still holds about 186 from the last case.
  // Over a black scene only its share remains, 186 x 180 / 255, about 131.
  const int before = Red(MotionBlurTarget, 5, 5);
  Fill(SceneCopyTarget, 0xFF000000);
  Run([] { RenderMotionBlur(0, 0); });
  EXPECT_NEAR(Red(SceneCopyTarget, 5, 5), before * 180.0 / 255.0, 3);
}

TEST_F(EffectChainFixture, WithoutBlurTheSceneStaysAndTheAccumulationIsDropped) {
  // Stands for a blurred frame before this one; the pass has to drop it, or a later blur would mix
  // in an old picture.
  g_MotionBlur.accumValid = true;
  Fill(SceneCopyTarget, 0xFF646464);
  Run([] { RenderMotionBlur(30, 0); });
  EXPECT_NEAR(Red(SceneCopyTarget, 8, 8), 100, 1);
  EXPECT_FALSE(g_MotionBlur.accumValid);
  // The speed blur still follows the mouse: 0.005 x 30 x 40 = 6 - 4 -> 50 at least.
  EXPECT_EQ(BlurAmount, 50);
  g_MotionBlur.speedBlur = 200;
  // The factor is 0 while neither blur is on, yet BlurAmount is still updated, here up to its
  // upper limit of 220.
  EXPECT_EQ(MotionBlurFactor(0, 1000), 0);
  EXPECT_EQ(BlurAmount, 220);
  SlowMo = 1;
  MotionBlurVar = 1;
  // With MotionBlurVar on, the factor is returned as well; a still mouse gives the lower limit,
  // 50.
  EXPECT_EQ(MotionBlurFactor(0, 0), 50);
}

// Four taps summed then halved (cross), or combined a + b - ab then halved
// (diagonal), on a uniform source.
TEST_F(EffectChainFixture, GlowBlurPassesCombineFourTapsAndHalve) {
  // Cross: 4 x 40 = 160, halved to about 80; 4 x 100 passes 255 and is clamped before halving, so
  // 128. Diagonal: combining four equal taps gives 1 - (1 - a)^4, for 80 about 0.78, halved to
  // about 100.
  struct Case {
    const char* name;
    bool diagonal;
    int source;
    double want;
  } cases[] = {{"cross", false, 40, 160 * 128.0 / 255.0},
               {"cross saturates", false, 100, 128},
               {"diagonal", true, 80, (1 - std::pow(1 - 80 / 255.0, 4)) * 128}};
  for (const Case& c : cases) {
    Fill(GlowTarget[0], 0xFF000000u | (DWORD(c.source) << 16));
    Fill(GlowBlurTarget[0], 0xFF000000);
    RenderDevice->BeginScene();
    if (c.diagonal)
      GlowBlurDiagonal(GlowTarget[0], GlowBlurTarget[0], kSize / 8, kSize / 8);
    else
      GlowBlurCross(GlowTarget[0], GlowBlurTarget[0], kSize / 8, kSize / 8);
    RenderDevice->EndScene();
    EXPECT_NEAR(Red(GlowBlurTarget[0], 4, 4), c.want, 3) << c.name;
  }
}

TEST_F(EffectChainFixture, TheGlowChainSpreadsABrightTexelIntoItsNeighbours) {
  Fill(GlowTarget[0], 0xFF000000);
  // The right and bottom edges are exclusive, so this lights the single texel (4, 4).
  Fill(GlowTarget[0], 0xFFFFFFFF, 4, 4, 5, 5);
  Run([] { RenderGlowChain(); });
  int lit = 0;
  for (int y = 3; y <= 5; ++y)
    for (int x = 3; x <= 5; ++x)
      if ((x != 4 || y != 4) && Red(GlowTarget[0], x, y) > 20) ++lit;
  EXPECT_GE(lit, 4);
  // Four texels away from the bright one, the blur must not reach.
  EXPECT_EQ(Red(GlowTarget[0], 0, 0), 0);
  // The sixteenth target gets a blurred copy.
  int sixteenth = 0;
  // The brightest of the 4 x 4 texels is taken, so the check does not depend on where the light
  // lands.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) sixteenth = std::max(sixteenth, Red(GlowTarget[1], x, y));
  EXPECT_GT(sixteenth, 0);
}

// Only what is brighter than the layer's neutral colour reaches the glow.
TEST_F(EffectChainFixture, TheReductionKeepsOnlyTheBrightPartOfTheEffectLayer) {
  Fill(PostProcessTarget, 0x80808080);
  // 16 x 16 of the 64 x 64 layer covers texels 0 and 1 of the glow target along each axis. White
  // less the neutral grey leaves 0xFF - 0x80 = 0x7F.
  Fill(PostProcessTarget, 0xFFFFFFFF, 0, 0, 16, 16);
  // A non-black start shows that the pass also writes black where the layer is neutral.
  Fill(GlowTarget[0], 0xFF303030);
  RenderDevice->BeginScene();
  ReduceEffectLayerToGlow(0x80808080);
  RenderDevice->EndScene();
  EXPECT_NEAR(Red(GlowTarget[0], 0, 0), 0x7F, 4);
  EXPECT_NEAR(Red(GlowTarget[0], 1, 1), 0x7F, 4);
  EXPECT_EQ(Red(GlowTarget[0], 3, 3), 0);
  EXPECT_EQ(Red(GlowTarget[0], 7, 7), 0);
}

TEST(EffectChainHelpers, DownScaleOffsetsAndSubRectTexCoords) {
  // The 16 taps run row by row, four to a row: tap i lies at ((i % 4 - 1.5) / width, (i / 4 - 1.5)
  // / height). Tap 5 is column 1, row 1, so -0.5 / 8 and -0.5 / 4. Unequal sizes reveal swapped
  // axes.
  const auto o = GetDownScale4x4Offsets(8, 4);
  struct Tap {
    int i;
    float u, v;
  } taps[] = {{0, -1.5f / 8, -1.5f / 4}, {3, 1.5f / 8, -1.5f / 4}, {5, -0.5f / 8, -0.5f / 4},
              {15, 1.5f / 8, 1.5f / 4}};
  for (const Tap& t : taps) {
    EXPECT_FLOAT_EQ(o[t.i][0], t.u) << t.i;
    EXPECT_FLOAT_EQ(o[t.i][1], t.v) << t.i;
  }
  const RECT src{16, 8, 48, 56}, dst{2, 2, 30, 30};
  // A null rectangle means the whole surface. The source gives 16 / 64 = 0.25 to 48 / 64 = 0.75
  // across. A destination inset by 2 of 32 pixels pushes each edge outward by 2 / 32, measured in
  // the destination's size and not the source's.
  struct Case {
    const RECT *s, *d;
    TexCoordRect want;
  } cases[] = {{nullptr, nullptr, {0, 0, 1, 1}},
               {&src, nullptr, {0.25f, 0.125f, 0.75f, 0.875f}},
               {nullptr, &dst, {-2 / 32.0f, -2 / 32.0f, 1 + 2 / 32.0f, 1 + 2 / 32.0f}},
               {&src, &dst, {0.25f - 2 / 32.0f, 0.125f - 2 / 32.0f, 0.75f + 2 / 32.0f, 0.875f + 2 / 32.0f}}};
  for (const Case& c : cases) {
    const TexCoordRect t = GetSubRectTexCoords(64, 64, c.s, 32, 32, c.d);
    EXPECT_FLOAT_EQ(t.left, c.want.left);
    EXPECT_FLOAT_EQ(t.top, c.want.top);
    EXPECT_FLOAT_EQ(t.right, c.want.right);
    EXPECT_FLOAT_EQ(t.bottom, c.want.bottom);
  }
}

}  // namespace
