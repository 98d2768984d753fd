// The forward frame's full-screen passes (screen fade, level tint, the "wide"
// bars) read back from the drawn frame, and the camera override shots.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/CameraOverride.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroController.h"
#include "Render/RenderDevice.h"
#include "Render/ScreenFade.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

// Draws real frames on a windowed device and reads their pixels back, so a test sees what the
// passes left on screen, not which calls were made. The render state lives in globals shared by
// the whole program: SetUp puts it back to defaults before opening the device, and TearDown does
// so again for later tests. A test sets the fade, the service callbacks or the override table
// first, then renders, then reads.
class OverlayFixture : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    GameConfig = GameConfigData{};
    g_RenderVars = RenderVars{};
    ResetFrameTiming();
    g_ScreenFade = ScreenFadeState();
    g_CameraOverride = CameraOverrideTable();
    Open(320, 240);
  }
  // WideScreen is reset only here, not in SetUp, so a test that turns it on relies on this to keep
  // the bars out of the next one.
  void TearDown() override {
    ReleaseDisplayDevice();
    GameConfig = GameConfigData{};
    g_ScreenFade = ScreenFadeState();
    g_CameraOverride = CameraOverrideTable();
    WideScreen = 0;
  }
  // Releases the current device first, so a test can call it again for another size.
  void Open(uint32_t w, uint32_t h) {
    ReleaseDisplayDevice();
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = w;
    s.clientHeight = h;
    ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
  }
  // The red, green and blue of a pixel of the frame just drawn.
  uint32_t Pixel(int x, int y) {
    IDirect3DSurface9* bb = nullptr;
    EXPECT_EQ(RenderDevice->GetBackBuffer(0, 0, 0, &bb), D3D_OK);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Rows lie Pitch bytes apart, which may be more than width * 4.
    const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch + x * 4;
    // The bytes in memory run blue, green, red; the fourth is dropped, so white reads as 0xFFFFFF.
    const uint32_t rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    bb->UnlockRect();
    // GetBackBuffer added a reference, which has to be given back before the device can go.
    bb->Release();
    return rgb;
  }
  TestDir dir;
};

int Channel(uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); }

TEST_F(OverlayFixture, FadeModesAndTheLevelTintDarkenOrLightenTheDrawnFrame) {
  struct Case {
    const char* what;
    uint32_t clear;
    uint8_t mode;
    uint32_t colour, tint;
    // Worked in 0..255: the multiply gives 255 * 128/255 = 128, the flash 64 + 64 = 128, the
    // double multiply 2 * 64 * 128/255 = 64. The tint alone applies 128/255 twice, 255 to 128 to
    // 64; after a fade it applies once, which also ends at 64.
    int expected;  // each channel
  } cases[] = {
      {"no fade, no tint", 0xFFFFFFFF, FADE_NONE, 0, 0, 255},
      {"fade to black at its midpoint", 0xFFFFFFFF, FADE_MULTIPLY, 0x80808080, 0, 128},
      {"additive flash", 0xFF404040, FADE_ADD, 0x40404040, 0, 128},
      {"double multiply", 0xFF404040, FADE_MULTIPLY2X, 0x80808080, 0, 64},
      {"a level tint alone multiplies twice", 0xFFFFFFFF, FADE_NONE, 0, 0xFF808080, 64},
      {"a fade, then the tint", 0xFFFFFFFF, FADE_MULTIPLY, 0x80808080, 0xFF808080, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_App.level.levelClearColour = [&] { return c.clear; };
    g_App.level.levelColourTint = [&] { return c.tint; };
    // With a step of 0 the colour stays at the case's value while the frame is drawn.
    g_ScreenFade = ScreenFadeState{c.colour, 0, 1, c.mode};
    ASSERT_EQ(App_Render(), 0);
    // Near two opposite corners and at the centre, so a pass that covers only part of the frame
    // fails.
    for (const auto& at : {std::pair<int, int>{5, 5}, {160, 120}, {315, 235}}) {
      const uint32_t rgb = Pixel(at.first, at.second);
      for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(rgb, shift), c.expected, 2) << at.first << "," << at.second;
    }
    EXPECT_EQ(g_ScreenFade.mode, c.mode) << "a tint's fade lasts one frame; a fade with no step keeps running";
  }
}

TEST_F(OverlayFixture, TheDeferredFrameDrawsNoFade) {
  g_App.level.levelClearColour = [] { return 0xFFFFFFFFu; };
  // Multiplying by 0 would turn the white frame black if the fade were drawn.
  g_ScreenFade = ScreenFadeState{0, 0, 1, FADE_MULTIPLY};
  ASSERT_EQ(App_RenderDeferred(), 0);
  EXPECT_EQ(Pixel(160, 120), 0xFFFFFFu);
}

// A fade ends where its colour no longer changes the picture: 255 for a multiply, 0 for an add. A
// multiply at 0 is a black screen, so it has to keep running.
TEST(ScreenFade, TheColourStepsSaturateAndEndTheFade) {
  // Fade to black: 255 down by 4 reaches 0 on the 64th frame and stays on.
  ScreenFadeState out{0xFFFFFFFFu, 0x04040404u, 1, FADE_MULTIPLY};
  // 255 - 63 * 4 = 3; the next step would pass 0 and has to clamp, not wrap.
  for (int i = 0; i < 63; ++i) AdvanceScreenFade(out);
  EXPECT_EQ(out.colour, 0x03030303u);
  AdvanceScreenFade(out);
  EXPECT_EQ(out.colour, 0u);
  EXPECT_EQ(out.mode, FADE_MULTIPLY) << "a multiplying fade stays until it is changed";
  // A flash down to 0 ends.
  ScreenFadeState flash{0xFFFFFFFFu, 0x04040404u, 1, FADE_ADD};
  for (int i = 0; i < 64; ++i) AdvanceScreenFade(flash);
  EXPECT_EQ(flash.mode, FADE_NONE);
  // Fade in: 0 up by 6 reaches 255 on the 43rd frame and ends.
  ScreenFadeState in{0, 0x06060606u, 0, FADE_MULTIPLY};
  // 42 * 6 = 252 (0xFC); one more step would make 258 and clamps to 255.
  for (int i = 0; i < 42; ++i) AdvanceScreenFade(in);
  EXPECT_EQ(in.colour, 0xFCFCFCFCu);
  EXPECT_EQ(in.mode, FADE_MULTIPLY);
  AdvanceScreenFade(in);
  EXPECT_EQ(in.colour, 0xFFFFFFFFu);
  EXPECT_EQ(in.mode, FADE_NONE);
  // Each byte moves by its own step.
  ScreenFadeState mixed{0x10F0FF00u, 0x01020304u, 0, FADE_ADD};
  AdvanceScreenFade(mixed);
  // 0xFF + 3 stays 0xFF and carries nothing into the 0xF0 byte beside it, which becomes 0xF2.
  EXPECT_EQ(mixed.colour, 0x11F2FF04u);
}

TEST_F(OverlayFixture, WideBarsAreBlackSpritesAndTheViewKeepsTheScreensAspect) {
  Open(800, 600);
  float aspect = 0;
  D3DVIEWPORT9 mainView{};
  g_App.level.setViewAspect = [&](float a) { aspect = a; };
  g_App.level.renderScene = [&](int map) {
    // The callback runs for the sky too; map 0 is the main view.
    if (map == 0) RenderDevice->GetViewport(&mainView);
  };
  g_App.level.levelClearColour = [] { return 0xFFFFFFFFu; };
  // The in-game 2D layer's overlay draws the bars, in the game view only.
  g_App.menus.drawInterface2D = [] {
    if (WideScreen && CallService(g_App.control.menuState) == 0) DrawLetterboxBars();
  };
  WideScreen = 0;
  ASSERT_EQ(App_Render(), 0);
  EXPECT_EQ(Pixel(400, 10), 0xFFFFFFu);
  WideScreen = 1;
  ASSERT_EQ(App_Render(), 0);
  EXPECT_FLOAT_EQ(aspect, 800.0f / 600.0f);
  // Each bar is 600 / 8 = 75 rows, leaving 450, a 16:9 picture at 800 wide, while the aspect
  // handed to the level stays 4:3.
  EXPECT_EQ(mainView.Y, 75u);
  EXPECT_EQ(mainView.Height, 450u);
  // Rows 74 and 525 are the bars' inner edges (75 + 450 = 525); 75 and 524 below are the picture's
  // first and last rows.
  for (int y : {0, 40, 74, 525, 560, 599}) {
    EXPECT_EQ(Pixel(0, y), 0u) << y;
    EXPECT_EQ(Pixel(799, y), 0u) << y;
  }
  for (int y : {75, 300, 524}) EXPECT_EQ(Pixel(400, y), 0xFFFFFFu) << y;
  // With a menu open there are no bars; a plain menu is drawn over the last
  // picture without a clear of its own.
  WideScreen = 0;
  // Leaves a white frame without bars behind. In the menu frame a bar would then show as black at
  // row 10 and a clear as blue.
  ASSERT_EQ(App_Render(), 0);
  WideScreen = 1;
  g_App.level.levelClearColour = [] { return 0xFF0000FFu; };
  g_App.control.menuState = [] { return 1; };
  ASSERT_EQ(App_Render(), 0);
  EXPECT_EQ(Pixel(400, 10), 0xFFFFFFu);
}

TEST_F(OverlayFixture, ACameraOverrideShotTakesTheSkyAndMainViews) {
  struct Seen {
    int map;
    D3DXVECTOR3 eye, target;
  };
  std::vector<Seen> seen;
  g_App.level.renderScene = [&](int map) { seen.push_back({map, g_Camera.eye, g_Camera.target}); };
  const D3DXVECTOR3 eye(100, 200, 300), target(100, 200, 800);
  EXPECT_FALSE(SetCameraOverrideEntry(-1, eye, target, 40));
  ASSERT_TRUE(SetCameraOverrideEntry(2, eye, target, 40));
  // Setting entry 2 in an empty table grows it to hold 0 and 1 as well.
  EXPECT_EQ(g_CameraOverride.entries.size(), 3u);
  EXPECT_FALSE(ShowCameraOverride(3)) << "no such entry";
  EXPECT_EQ(ActiveCameraOverride(), nullptr);
  // Filling an entry does not show it; a field of view of 0 means no shot is active.
  EXPECT_EQ(CameraOverrideFov(), 0.0f);
  ASSERT_TRUE(ShowCameraOverride(2));
  EXPECT_EQ(CameraOverrideFov(), 40.0f);

  PlaceHero(D3DXVECTOR3(0, 0, 0), 0);
  ASSERT_EQ(App_Render(), 0);
  // Fatal, because the checks further down index both views: the sky first, then the main view.
  ASSERT_EQ(seen.size(), 2u);
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.map);
    EXPECT_EQ(s.eye, eye);
    EXPECT_EQ(s.target, target);
  }
  // Off again: the sky is seen from (0, 50, 0) and the main view from the hero.
  StopCameraOverride();
  seen.clear();
  ASSERT_EQ(App_Render(), 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].eye, D3DXVECTOR3(0, 50, 0));
  EXPECT_EQ(seen[1].eye, g_HeroCamera.eye);
  EXPECT_EQ(CameraOverrideFov(), 0.0f);
  // TearDown does not reset the hero, so it is done here.
  g_Hero = HeroMoveState();
}

}  // namespace
