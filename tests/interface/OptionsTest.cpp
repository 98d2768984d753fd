// The options screens on a 1024 x 768 headless device, driven by the cursor,
// the left button's edge and held state and the keyboard state the input code
// reads: the controls' ranges and settings, OK, Cancel and Escape, the key
// rows' rebinding, ApplyOptions (shadow targets, gamma ramp, the page's
// texture), the pages' geometry in both layouts, the configuration offsets
// every control writes, and the ramp the device applies without a display.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <set>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "App/Config.h"
#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "Interface/ApplyOptions.h"
#include "Interface/MainMenu.h"
#include "Interface/Menus.h"
#include "Interface/OptionsScreen.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/DeviceObjects.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "tests/DeviceTestUtil.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/TestImages.h"

namespace {

// The tests aim the cursor in pixels worked out for this size, so changing it moves the controls
// away from the clicks.
constexpr int W = 1024, H = 768;
constexpr uint32_t kPageBackground = 0xFF283C32;  // 40, 60, 50
constexpr uint32_t kBoxSet = 0xFFF0DC3C;          // 240, 220, 60
constexpr uint32_t kBoxClear = 0xFF5A5A5A;        // 90, 90, 90
constexpr uint32_t kBar = 0xFF6E6E82;             // 110, 110, 130

// Channels are held as int so that Near can subtract them without wrapping below zero.
struct Rgb {
  int r, g, b;
};

using testimages::WriteImage;

// The right and bottom edges are excluded: a box of width 24 at 640 covers texels 640 to 663.
bool In(uint32_t x, uint32_t y, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  return x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
}

// The screen's atlas: the background and, in the strip below it, the boxes,
// the bar and the knob at the screen's texel rectangles.
uint32_t OptionsTexel(uint32_t x, uint32_t y) {
  if (y < 768) return kPageBackground;
  if (In(x, y, 640, 994, 24, 24)) return kBoxSet;
  if (In(x, y, 670, 994, 24, 24)) return kBoxClear;
  if (In(x, y, 392, 994, 242, 24)) return kBar;
  if (In(x, y, 767, 994, 10, 24)) return 0xFFFFFFFF;
  // The rest of the strip is fully transparent, so a sprite taken from the wrong rectangle cannot
  // show one of the expected colours.
  return 0;
}

// Copies four bytes out instead of casting the pointer, because record offsets such as 133 and 150
// are not multiples of four. The caller must keep at + 4 within the vector.
int32_t I32At(const std::vector<uint8_t>& b, size_t at) {
  int32_t v;
  std::memcpy(&v, &b[at], 4);
  return v;
}

// The options code works on globals, which outlive a test. SetUp therefore puts input,
// configuration and menu state at known values, and TearDown releases what a page or ApplyOptions
// left behind while the device still exists.
class Options : public ::testing::Test {
 public:
  void SetUp() override {
    // A fatal assertion inside a helper only returns from that helper. The wrapper also ends
    // SetUp, so nothing below runs without a device.
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(W, H, true, &d3d, &dev));
    RenderDevice = dev;
    ScreenWidth = float(W);
    ScreenHeight = float(H);
    SetLogMgr(new LogMgr("options_log.html"));
    ClearTables();
    // Mode 2 selects the full-screen layout. Tests that want the panel set mode 0 before opening a
    // page.
    GameMode = 2;
    MenuPageNumber = MENU_PAGE_MAIN;
    MenuHoverItem = 0;
    VideoPlaying = 0;
    FullScreenLayoutKind = 0;
    ConsoleOpen = 0;
    OptionsPage = 0;
    GameConfig = GameConfigData();
    std::memset(ActionKeyTable, 0, sizeof ActionKeyTable);
    std::memset(KeyboardState, 0, sizeof KeyboardState);
    std::memset(&MouseState, 0, sizeof MouseState);
    std::memset(MouseButtonEdge, 0, sizeof MouseButtonEdge);
    // A fixed frame factor lets the key row tests measure a wait by counting calls to Frame.
    g_FrameTiming.frameFactor = 1.0f;
    ASSERT_NO_FATAL_FAILURE(WriteImage("textures/Interface/options.dds", 1024, 1024, OptionsTexel));
  }
  // Runs even when SetUp failed part way. Textures and controls go first and the device is closed
  // last, since they belong to it.
  void TearDown() override {
    ClearOptionControls();
    FreeSaveLoadScreen();
    FreeMenuPageTexture();
    ReleaseShadows();
    ClearTables();
    MenuPageNumber = 0;
    GameMode = 2;
    GameConfig = GameConfigData();
    RenderDevice = nullptr;
    // SetLogMgr returns the manager being replaced, so this both detaches the one made in SetUp
    // and frees it.
    delete SetLogMgr(nullptr);
    CloseTestDevice(d3d, dev);
  }
  // The order matters: the permanent marks are dropped first so that the release reaches those
  // slots too, and the records are wiped only afterwards, when nothing in them is needed any more.
  // An interface slot of -1 means no texture.
  static void ClearTables() {
    for (auto& s : TextureSlots) s.permanent = 0;
    ReleaseLevelTextures();
    for (auto& s : TextureSlots) std::memset(&s, 0, sizeof s);
    TextureSlotCount = 0;
    for (int32_t& t : InterfaceTextures) t = -1;
  }
  // Releases the pair that ApplyOptions made. As the textures are released directly, LiveTextures
  // is lowered by hand to keep the count true, and the null pointers make a second call harmless.
  static void ReleaseShadows() {
    for (int i = 0; i < 2; ++i)
      if (ShadowTexture[i]) {
        ShadowTexture[i]->Release();
        ShadowTexture[i] = nullptr;
        LiveTextures--;
      }
  }

  // Opens the full-screen layout on a page, as item 53 does.
  void Open(int page) {
    // The page is chosen before OpenOptions runs, because that call builds the controls of
    // whichever page is current.
    OptionsPage = page;
    OpenOptions();
    MenuPageNumber = MENU_PAGE_OPTIONS;
  }
  // One menu frame with the cursor at (x, y), the left button clicked (its
  // first frame down) or held.
  void Frame(int x, int y, bool click = false, bool held = false) {
    // A click sets both the edge and the held state, as on the first frame of a real press, while
    // held sets only the state. This lets a test reach the drag code without triggering the click
    // code.
    g_ViewAngles.cursorX = x;
    g_ViewAngles.cursorY = y;
    MouseButtonEdge[0] = click ? 1 : 0;
    // The high bit, 0x80, is how DirectInput marks a button or key as down.
    MouseState.rgbButtons[0] = click || held ? 0x80 : 0;
    // Clearing first means that a pixel read afterwards was drawn by this frame and is not left
    // over from an earlier one.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    // Input handling and drawing both happen in this call, which is why it sits inside the scene.
    UpdateMenus();
    dev->EndScene();
    // The button is let go again, so two clicking frames in a row count as two separate clicks.
    MouseButtonEdge[0] = 0;
    MouseState.rgbButtons[0] = 0;
  }
  // Reads one pixel of the back buffer as stored. GetBackBuffer adds a reference, so the surface
  // is released before returning.
  Rgb At(int x, int y) {
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Rows are stepped by Pitch, which may be larger than the width times four.
    const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + size_t(x) * 4;
    // A 32-bit ARGB pixel lies in memory as blue, green, red, alpha, so red is the third byte.
    const Rgb c{p[2], p[1], p[0]};
    bb->UnlockRect();
    bb->Release();
    return c;
  }
  // Compares the three colour channels and ignores alpha. The tolerance absorbs small rounding
  // differences from drawing.
  static bool Near(Rgb c, uint32_t argb, int tolerance = 2) {
    return std::abs(c.r - int(argb >> 16 & 0xFF)) <= tolerance && std::abs(c.g - int(argb >> 8 & 0xFF)) <= tolerance &&
           std::abs(c.b - int(argb & 0xFF)) <= tolerance;
  }

  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  TestDir dir;
};

// Items at 1024 x 768: Cancel, OK, the three tabs.
constexpr int kCancelX = 870, kCancelY = 650, kOkX = 675, kOkY = 650;
constexpr int kSoundTabX = 440, kGraphicsTabX = 180, kControlsTabX = 860, kTabY = 130;

// The expected drags agree with a span of 182 pixels from x 370, cut to a whole number: x 379
// gives 9 / 182 x 100 = 4.9, so 4; x 461 gives 91 / 182, so 50; x 553 gives just over the maximum
// and stays at 100.
TEST_F(Options, SlidersKeepTheirRangesUnderClicksAndDrags) {
  // Page 3's sliders at x 350: shadow quality at y 348 (0-3), gamma at 572
  // (0-100). Decrement zone 350-379, increment 563-593, drag 370-553.
  struct Case {
    const char* name;
    // A pointer to member lets one table drive both the gamma and the shadow quality sliders.
    int32_t GameConfigData::*field;
    int y;
    int32_t start;
    int x;
    bool click, held;
    int32_t want;
  } cases[] = {
      {"decrement at 0 stays 0", &GameConfigData::gamma, 572, 0, 360, true, false, 0},
      {"increment at max stays max", &GameConfigData::gamma, 572, 100, 578, true, false, 100},
      {"decrement (left of the drag zone)", &GameConfigData::gamma, 572, 50, 369, true, false, 49},
      {"a click in both the decrement and the drag zone: the drag wins", &GameConfigData::gamma, 572, 50, 379, true, false, 4},
      {"increment", &GameConfigData::gamma, 572, 50, 563, true, false, 51},
      {"a drag at the far left gives 0", &GameConfigData::gamma, 572, 50, 370, false, true, 0},
      {"a drag at the far right gives max", &GameConfigData::gamma, 572, 0, 553, false, true, 100},
      {"a drag halfway", &GameConfigData::gamma, 572, 0, 461, false, true, 50},
      {"a cursor beside the bar leaves it", &GameConfigData::gamma, 572, 30, 461, false, false, 30},
      {"shadow quality: far right is 3", &GameConfigData::shadingQuality, 348, 0, 553, false, true, 3},
      {"shadow quality: increment at 3 stays 3", &GameConfigData::shadingQuality, 348, 3, 578, true, false, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameConfig.*c.field = c.start;
    Open(3);
    // The 12 added to y puts the cursor halfway down the 24 pixel high bar.
    Frame(c.x, c.y + 12, c.click, c.held);
    EXPECT_EQ(GameConfig.*c.field, c.want);
    // Escape closes the page without restoring anything, and the next case writes its own start
    // value before opening again.
    MenuEscape(MENU_PAGE_OPTIONS);
  }
}

// A box is drawn as set for any value but zero, and drawing does not normalise the stored 2 to 1.
// A click turns any set value into 0 and a clear one into 1.
TEST_F(Options, ABoxHoldingTwoShowsSetKeepsItAndAClickWritesZero) {
  std::vector<int> sounds;
  // Replaces the menu sound service with a recorder for the length of the test, so the order of
  // sounds can be checked.
  ScopedService sound(g_App.sound.playMenuSound, [&](int n) { sounds.push_back(n); });
  GameConfig.reflections = 2;  // the box at (350, 412)
  GameConfig.sky = 0;          // the box at (350, 444)
  Open(3);
  // The cursor is parked away from every control, so this frame only draws.
  Frame(10, 10);
  // The point is the centre of the 24 pixel box whose corner is at (350, 412).
  EXPECT_TRUE(Near(At(362, 424), kBoxSet));
  EXPECT_TRUE(Near(At(362, 456), kBoxClear));
  EXPECT_TRUE(Near(At(352, 350), kBar)) << "the quality slider's bar at (350, 348)";
  EXPECT_TRUE(Near(At(900, 700), kPageBackground));
  EXPECT_EQ(GameConfig.reflections, 2);
  Frame(362, 424, true);
  EXPECT_EQ(GameConfig.reflections, 0);
  Frame(362, 456, true);
  EXPECT_EQ(GameConfig.sky, 1);
  EXPECT_EQ(sounds, (std::vector<int>{MENU_SOUND_UNTICK, MENU_SOUND_TICK}));
  Frame(10, 10);
  EXPECT_TRUE(Near(At(362, 424), kBoxClear));
  EXPECT_TRUE(Near(At(362, 456), kBoxSet));
}

TEST_F(Options, OkCommitsCancelRestoresTheFiveValuesAndEscapeCommitsNothing) {
  std::vector<int> sounds;
  ScopedService sound(g_App.sound.playMenuSound, [&](int n) { sounds.push_back(n); });
  // Five OKs keep the default sensitivity: it shows 50 and goes back as 0.005.
  GameConfig.mouseSensitivity = 0.005f;
  // Repeating the round trip would expose a conversion that drifts a little each time the page is
  // opened and confirmed. The comparison after the loop is exact for the same reason.
  for (int i = 0; i < 5; ++i) {
    Open(0);
    EXPECT_EQ(OptionsSensitivityCopy, 50);
    Frame(kOkX, kOkY, true);
    EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  }
  EXPECT_EQ(GameConfig.mouseSensitivity, 0.005f);
  EXPECT_EQ(sounds.back(), MENU_SOUND_OK);

  // Cancel: the music volume goes back, a ticked soft shadows stays.
  GameConfig.musicVolume = 40;
  GameConfig.smoothShadows = 0;
  Open(3);
  Frame(362, 296, true);  // soft shadows at (350, 284)
  EXPECT_EQ(GameConfig.smoothShadows, 1);
  // Changing tabs keeps the same visit to the options open, so Cancel on page 4 must still know
  // the music volume from before the page was first opened.
  Frame(kSoundTabX, kTabY, true);
  ASSERT_EQ(OptionsPage, 4);
  Frame(461, 360, false, true);  // the music volume's slider at (350, 348), halfway
  EXPECT_EQ(GameConfig.musicVolume, 50);
  // Drops the tick and tab sounds so that only the one from Cancel is compared.
  sounds.clear();
  Frame(kCancelX, kCancelY, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  EXPECT_EQ(GameConfig.musicVolume, 40);
  EXPECT_EQ(GameConfig.smoothShadows, 1);
  EXPECT_EQ(sounds, std::vector<int>{MENU_SOUND_CANCEL});

  // Escape: the key rows and the mouse copies go, what was written stays.
  ActionKeyTable[0] = 200;
  Open(0);
  Frame(370, 552, false, true);  // sensitivity to 0
  Frame(362, 584, true);         // invert
  EXPECT_EQ(OptionsSensitivityCopy, 0);
  EXPECT_EQ(OptionsInvertCopy, 1);
  // Stands in for a finished rebinding by writing the working table directly, without playing
  // through a row's wait.
  WorkingKeyTable[0] = 30;
  Frame(kGraphicsTabX, kTabY, true);
  Frame(578, 584, true);  // gamma + 1
  EXPECT_EQ(GameConfig.gamma, 1);
  MenuEscape(MENU_PAGE_OPTIONS);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  // Sensitivity, invert and keys are edited as copies that only OK writes back, so Escape loses
  // them. Gamma is edited in the configuration itself and keeps its 1.
  EXPECT_EQ(GameConfig.mouseSensitivity, 0.005f);
  EXPECT_EQ(GameConfig.mouseSetting2, 0.0f);
  EXPECT_EQ(ActionKeyTable[0], 200);
  EXPECT_EQ(GameConfig.gamma, 1);

  // Reopening through item 53 shows the page last left (3), with fresh copies.
  Frame(600, 300, true);
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_OPTIONS);
  EXPECT_EQ(OptionsPage, 3);
  // The first slider at 348 shows that the controls of page 3 were really built, not just that the
  // page number survived.
  EXPECT_EQ(OptionSliders[0].y, 348.0f);
  // The working table is filled again from ActionKeyTable, so the abandoned 30 is gone.
  EXPECT_EQ(WorkingKeyTable[0], 200);
  EXPECT_EQ(OptionsSensitivityCopy, 50);
}

// Each shown value must survive the trip to the stored float and back. One step is 0.0001, so 73
// is stored as 0.0073. Cutting the product to an integer instead of rounding it could come out one
// too low where the float falls just short.
TEST_F(Options, SensitivityRoundsBothWays) {
  struct Case {
    int32_t shown;
  } cases[] = {{0}, {1}, {10}, {25}, {48}, {49}, {50}, {73}, {99}, {100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(SensitivitySliderValue(SensitivityOfSliderValue(c.shown)), c.shown);
  }
  EXPECT_EQ(SensitivitySliderValue(0.005f), 50);
}

// A click on a row starts a wait, and the keyboard is read when that wait ends. Binding a key
// already used by another action takes it from that action, whose entry becomes 0, so one key
// never serves two actions in these cases.
TEST_F(Options, ARowBindsTheKeyHeldWhenItsWaitEnds) {
  std::vector<int> sounds;
  ScopedService sound(g_App.sound.playMenuSound, [&](int n) { sounds.push_back(n); });
  // DirectInput scan codes. A is below space (0x1E against 0x39), which decides the case with two
  // keys held.
  constexpr uint8_t kSpace = 0x39, kA = 0x1E, kEscape = 0x01;
  struct Case {
    const char* name;
    std::vector<uint8_t> held;
    bool console;
    uint8_t action0, action5;  // after the wait
  } cases[] = {
      {"the key of action 5 moves to action 0", {kSpace}, false, kSpace, 0},
      {"two keys held give the lower code", {kSpace, kA}, false, kA, kSpace},
      {"with the console open nothing binds", {kSpace}, true, 200, kSpace},
      {"Escape is no key to bind", {kEscape}, false, 200, kSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The starting key, 200, is none of the keys held in the cases, so a row that did not bind is
    // easy to tell.
    ActionKeyTable[0] = 200;
    ActionKeyTable[5] = kSpace;
    Open(0);
    // Cleared after opening, so the OK sound of the previous case is not counted.
    sounds.clear();
    Frame(500, 225, true);  // action 0's row (y 220-236)
    EXPECT_EQ(KeyBindingRows[0].waitingColour, KEY_ROW_WAITING);
    for (uint8_t k : c.held) KeyboardState[k] = 0x80;
    ConsoleOpen = c.console ? 1 : 0;
    // The click's own frame and 28 more: the wait is not over.
    for (int f = 0; f < 28; ++f) Frame(10, 10);
    EXPECT_EQ(WorkingKeyTable[0], 200);
    // Well past the end of the wait with the key still down. The single bind sound expected below
    // shows that the row does not bind again.
    for (int f = 0; f < 30; ++f) Frame(10, 10);
    EXPECT_EQ(WorkingKeyTable[0], c.action0);
    EXPECT_EQ(WorkingKeyTable[5], c.action5);
    EXPECT_EQ(sounds, c.action0 != 200 ? std::vector<int>{MENU_SOUND_BIND} : std::vector<int>{});
    // Keys and console are reset before OK, so nothing held leaks into the next case.
    std::memset(KeyboardState, 0, sizeof KeyboardState);
    ConsoleOpen = 0;
    Frame(kOkX, kOkY, true);
    EXPECT_EQ(ActionKeyTable[0], c.action0) << "OK copies the working table";
  }

  // A second row's click ends the first one's wait; the first keeps its key.
  ActionKeyTable[0] = 200;
  ActionKeyTable[1] = 208;
  Open(0);
  Frame(500, 225, true);
  for (int f = 0; f < 5; ++f) Frame(10, 10);
  Frame(500, 257, true);  // action 1's row
  EXPECT_EQ(KeyBindingRows[0].waitTimer, 0.0f);
  EXPECT_GT(KeyBindingRows[1].waitTimer, 1.0f);
  // Pressed only after the second click, so the key can go to action 1 alone.
  KeyboardState[kA] = 0x80;
  for (int f = 0; f < 40; ++f) Frame(10, 10);
  EXPECT_EQ(WorkingKeyTable[0], 200);
  EXPECT_EQ(WorkingKeyTable[1], kA);
}

// The viewport side is 64 doubled once per quality step: 64, 128, 256, 512 for 0 to 3. Without
// soft shadows the textures have that size; the soft cases, at quality 2 and 3, both get 256. With
// shadows off there are no textures, yet the viewport is still set.
TEST_F(Options, ApplyOptionsMakesTheShadowTargetsAndTheRampAndFreesThePage) {
  struct Case {
    int32_t quality, soft, shadows;
    UINT viewport, texture;  // texture 0: none
  } cases[] = {
      {3, 1, 1, 512, 256}, {2, 1, 1, 256, 256}, {3, 0, 1, 512, 512}, {0, 0, 1, 64, 64}, {1, 1, 0, 128, 0},
  };
  // Taken before the first call. Every case must end at this count plus two, or plus nothing,
  // which proves that the earlier pair is released and does not pile up.
  const int live = LiveTextures;
  for (const Case& c : cases) {
    // Packs the case into one number for the failure message: quality 3, soft 1, shadows 1 reads
    // 311.
    SCOPED_TRACE(c.quality * 100 + c.soft * 10 + c.shadows);
    GameConfig.shadingQuality = c.quality;
    GameConfig.smoothShadows = c.soft;
    GameConfig.shadows = c.shadows;
    ApplyOptions();
    EXPECT_EQ(g_ShadowMapViewport.Width, c.viewport);
    EXPECT_EQ(g_ShadowMapViewport.Height, c.viewport);
    for (int i = 0; i < 2; ++i) {
      if (!c.texture) {
        EXPECT_EQ(ShadowTexture[i], nullptr);
        continue;
      }
      ASSERT_NE(ShadowTexture[i], nullptr);
      D3DSURFACE_DESC d{};
      ShadowTexture[i]->GetLevelDesc(0, &d);
      EXPECT_EQ(d.Width, c.texture);
      EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
      EXPECT_EQ(d.Usage & D3DUSAGE_RENDERTARGET, DWORD(D3DUSAGE_RENDERTARGET));
    }
    EXPECT_EQ(LiveTextures, live + (c.texture ? 2 : 0));
  }

  // Gamma 50: single-precision steps.
  GameConfig.gamma = 50;
  ApplyOptions();
  // Gamma 50 is a square root curve: sqrt(64 / 255) x 65280 = 32703.9, cut to 32703. The top entry
  // stays at 65280, which is 255 x 256.
  EXPECT_EQ(g_GammaRamp.red[64], 32703);
  EXPECT_EQ(g_GammaRamp.blue[255], 65280);
  // Read back from the device to show that the ramp was handed over and not only computed.
  D3DGAMMARAMP onDevice{};
  dev->GetGammaRamp(0, &onDevice);
  EXPECT_EQ(onDevice.green[64], 32703);
  // Gamma 100 is built as 90: black stays black, never a white screen.
  GameConfig.gamma = 100;
  ApplyOptions();
  // An exponent of 1 - gamma / 100 would be zero at 100 and turn every entry, even the first, into
  // full white. At 90 the exponent is 0.1 and entry 0 remains 0.
  EXPECT_EQ(g_GammaRamp.red[0], 0);
  EXPECT_LT(g_GammaRamp.red[16], 65280);

  // The page's background in slot 14 goes.
  InterfaceTextures[MENU_SLOT_PAGE] =
      CreateMdlTexture("textures/Interface/options.dds", 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 0);
  // If the page texture had not loaded, the slot would already be -1 and the check after
  // ApplyOptions would prove nothing.
  ASSERT_GE(InterfaceTextures[MENU_SLOT_PAGE], 0);
  ApplyOptions();
  EXPECT_EQ(InterfaceTextures[MENU_SLOT_PAGE], -1);

  // A quality outside 0-3 leaves the size as it was.
  GameConfig.shadingQuality = 1;
  ApplyOptions();
  GameConfig.shadingQuality = 4;
  ApplyOptions();
  EXPECT_EQ(g_ShadowMapViewport.Width, 128u);
}

TEST_F(Options, PagesAtTenTwentyFourByThreeHundredSixtyEight) {
  Open(3);
  int boxes = 0, sliders = 0;
  for (const OptionCheckbox& b : MenuCheckBoxes)
    if (b.active) {
      ++boxes;
      EXPECT_EQ(b.x0, 350.0f);
      EXPECT_EQ(b.x1, 374.0f);
    }
  for (const OptionSlider& s : OptionSliders)
    if (s.used) {
      ++sliders;
      EXPECT_EQ(s.x, 350.0f);
      EXPECT_EQ(s.dragStart, 370.0f);
    }
  EXPECT_EQ(boxes, 8);
  EXPECT_EQ(sliders, 2);
  EXPECT_EQ(OptionSliders[0].y, 348.0f);
  EXPECT_EQ(OptionSliders[0].max, OPTIONS_SHADOW_QUALITY_MAX);
  EXPECT_EQ(OptionSliders[1].y, 572.0f);
  MenuEscape(MENU_PAGE_OPTIONS);

  Open(0);
  // Counts the used rows and at the same time predicts each one: row 3 must lie at 220 + 96 = 316
  // and edit action 3. The used rows must therefore come in order.
  int rows = 0;
  for (const KeyBindingRow& r : KeyBindingRows)
    if (r.used) {
      EXPECT_EQ(r.top, 220.0f + 32.0f * float(rows));
      EXPECT_EQ(r.left, 100.0f);
      EXPECT_EQ(r.right, 900.0f);
      EXPECT_EQ(r.lineHeight, 16.0f);
      // Rows point into the working table, not the live one, which is what lets Cancel and Escape
      // discard a rebinding.
      EXPECT_EQ(r.key, &WorkingKeyTable[rows]);
      ++rows;
    }
  EXPECT_EQ(rows, 6);
  MenuEscape(MENU_PAGE_OPTIONS);

  // The panel in game mode 0: the controls at x 40, the rows from 32.
  GameMode = 0;
  Open(3);
  EXPECT_EQ(OptionsLayoutShown, OPTIONS_PANEL);
  EXPECT_EQ(MenuCheckBoxes[0].x0, 40.0f);
  EXPECT_EQ(MenuCheckBoxes[0].y0, 280.0f);
  EXPECT_EQ(OptionSliders[1].y, 632.0f);
  // An idle frame must leave the panel open before its OK is tried.
  Frame(10, 10);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_OPTIONS);
  Frame(160, 700, true);  // the panel's OK (209)
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  Open(1);
  EXPECT_EQ(KeyBindingRows[0].left, 32.0f);
  EXPECT_EQ(KeyBindingRows[0].top, 280.0f);
  EXPECT_EQ(KeyBindingRows[11].top, 280.0f + 32.0f * 11) << "weapons 6-8 and the zoom on the panel too";
  // Rows 0 to 11 are taken on this page, so the next one must be unused.
  EXPECT_EQ(KeyBindingRows[12].used, 0);
}

// Both layouts' key rows (pages 0-2) list the same actions: every action a
// player binds, the objectives panel (31), the map screen (42) and the
// flashlight's switch (44) among them.
TEST_F(Options, BothLayoutsListEveryBindableActionTheMapAndTheObjectivesToo) {
  // One set per layout. The pointer distance from the start of WorkingKeyTable gives a row's
  // action, and a failed insert reveals an action listed twice across the three pages.
  std::set<int> listed[2];
  for (int layout = 0; layout < 2; ++layout) {
    GameMode = layout == 0 ? 2 : 0;
    for (int page = 0; page < 3; ++page) {
      Open(page);
      for (const KeyBindingRow& r : KeyBindingRows)
        if (r.used) EXPECT_TRUE(listed[layout].insert(int(r.key - WorkingKeyTable)).second) << "listed twice";
      MenuEscape(MENU_PAGE_OPTIONS);
    }
  }
  EXPECT_EQ(listed[0], listed[1]);
  const std::set<int> expected = {0,  1,  2,  3,  4,  5,  6,  7,  8,  15, 16, 17, 18, 19,
                                  20, 21, 22, 23, 24, 25, 26, 27, 31, 34, 36, 42, 44, 49};
  EXPECT_EQ(listed[0], expected);
}

// Ties each control on screen to its place in the saved record: a marker is written through the
// control's own pointer and looked for at the offset expected for its label.
TEST_F(Options, EveryControlWritesTheConfigurationFieldAtItsOffset) {
  // Line id of the control's label → the byte offset of its field.
  struct Field {
    int32_t text;
    size_t offset;
  } fields[] = {{154, 8},   {161, 20},  {162, 64},  {157, 80},  {158, 84},  {163, 88},  {153, 120},
                {152, 124}, {155, 133}, {164, 150}, {160, 166}, {151, 170}, {150, 174}, {159, 178}};
  int checked = 0;
  for (int page : {3, 4}) {
    Open(page);
    std::vector<std::pair<int32_t*, int32_t>> controls;
    for (const OptionCheckbox& b : MenuCheckBoxes)
      if (b.active) controls.push_back({b.bound, b.id});
    for (const OptionSlider& s : OptionSliders)
      if (s.used) controls.push_back({s.setting, s.text});
    for (const auto& [setting, text] : controls) {
      SCOPED_TRACE(text);
      const Field* f = nullptr;
      for (const Field& candidate : fields)
        if (candidate.text == text) f = &candidate;
      // Stops on a label missing from the table, before the null pointer would be used below.
      ASSERT_NE(f, nullptr);
      // Resets every other field so that the marker can come only from this control. The
      // assignment is in place, so the collected pointers stay valid.
      GameConfig = GameConfigData();
      *setting = 0x5A5A5A;
      EXPECT_EQ(I32At(ConfigRecordBytes(0), f->offset), 0x5A5A5A);
      ++checked;
    }
    MenuEscape(MENU_PAGE_OPTIONS);
  }
  // The loop alone would pass if a control vanished from its page; the count catches that.
  EXPECT_EQ(checked, int(std::size(fields)));
  // Page 0: the rows edit the key map at 182 + action through OK, the mouse
  // copies the float at 311 and the flag at 315.
  GameConfig = GameConfigData();
  Open(0);
  for (const KeyBindingRow& r : KeyBindingRows)
    if (r.used) *r.key = uint8_t(100 + (r.key - WorkingKeyTable));
  // Set directly in the copies. OK must turn 73 into 0.0073 and the flag into the float 1.0 in the
  // record.
  OptionsSensitivityCopy = 73;
  OptionsInvertCopy = 1;
  Frame(kOkX, kOkY, true);
  const std::vector<uint8_t> record = ConfigRecordBytes(0);
  // Page 0 holds actions 0 to 5, so bytes 182 to 187 must read 100 to 105.
  for (int action = 0; action < 6; ++action) EXPECT_EQ(record[182 + size_t(action)], 100 + action);
  float sensitivity;
  std::memcpy(&sensitivity, &record[311], 4);
  EXPECT_EQ(sensitivity, 0.0073f);
  float invert;
  std::memcpy(&invert, &record[315], 4);
  EXPECT_EQ(invert, 1.0f);
}

// The ramp is applied when pixels are read out or presented, not when they are drawn. Read returns
// ramped colours, while the lock used by At returns the stored ones, so the two can be compared on
// the same clear.
TEST_F(Options, WithoutADisplayTheDeviceAppliesTheRampToWhatIsReadBack) {
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(dev->GetBackBuffer(0, 0, 0, &bb), D3D_OK);
  // Returns the red of the first pixel after the given gamma, or -1 when too little was read,
  // which no expected value matches.
  auto redAfterGamma = [&](int32_t gamma) {
    GameConfig.gamma = gamma;
    ApplyOptions();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF141E3C, 1.0f, 0);  // 20, 30, 60
    std::vector<uint8_t> texels;
    EXPECT_TRUE(bb->Read(texels));
    return texels.size() >= 4 ? int(texels[2]) : -1;
  };
  // Gamma 0 is a straight line, so the colour comes back unchanged and the device skips the ramp.
  EXPECT_EQ(redAfterGamma(0), 20);
  EXPECT_FALSE(dev->AppliesGammaRamp());
  // sqrt(20 / 255) x 255 = 71.4, with one step allowed for rounding.
  EXPECT_NEAR(redAfterGamma(50), 71, 1);
  EXPECT_TRUE(dev->AppliesGammaRamp());
  // Present goes through the lookup pass into the window and leaves the back
  // buffer as it was.
  EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  EXPECT_TRUE(Near(At(10, 10), 0xFF141E3C));
  uint8_t window[4] = {};
  // Framebuffer 0 is the window itself. OpenGL counts rows from the bottom, which makes no
  // difference here because the whole picture has one colour.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, window);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  EXPECT_NEAR(window[0], 71, 1);
  EXPECT_NEAR(window[1], 87, 1);   // sqrt(30 / 255) x 255
  EXPECT_NEAR(window[2], 123, 1);  // sqrt(60 / 255) x 255
  bb->Release();
}

}  // namespace

namespace {

// Follows the settings from the page into the game: at 0.005 per count, 10 across gives a yaw of
// 0.05, and 20 down gives a pitch of 0.1 with its sign turned by invert.
TEST_F(Options, TheMouseSettingsOkCommitsTurnTheHerosLook) {
  Open(0);
  Frame(461, 552, false, true);  // sensitivity halfway: 50
  Frame(362, 584, true);         // invert
  Frame(kOkX, kOkY, true);
  ASSERT_EQ(GameConfig.mouseSetting2, 1.0f);
  ASSERT_EQ(GameConfig.mouseSensitivity, 0.005f);
  HeroFrameInput pull;
  pull.mouseDx = 10;
  pull.mouseDy = 20;
  // Starting from zero makes the angles equal to this one movement. They are zeroed again at the
  // end because the fixture does not reset them.
  g_ViewAngles.yaw = g_ViewAngles.pitch = 0;
  HeroMouseLook(pull, false);
  EXPECT_FLOAT_EQ(g_ViewAngles.yaw, 0.05f);
  EXPECT_FLOAT_EQ(g_ViewAngles.pitch, -0.1f) << "inverted";
  g_ViewAngles.yaw = g_ViewAngles.pitch = 0;
}

}  // namespace

namespace {

// While the device is lost, ApplyOptions only leaves a request, and RunPendingApplyOptions carries
// it out once the device works again. Calling it too early must change nothing and must not lose
// the request.
TEST_F(Options, OnALostDeviceApplyOptionsWaitsForTheReset) {
  GameConfig.shadingQuality = 1;
  // With shadows off no render targets exist, and Direct3D 9 refuses a reset while default-pool
  // resources are still alive.
  GameConfig.shadows = 0;
  ApplyOptions();
  ASSERT_EQ(g_ShadowMapViewport.Width, 128u);
  dev->SimulateDeviceLoss();
  GameConfig.shadingQuality = 2;
  GameConfig.gamma = 40;
  ApplyOptions();
  EXPECT_EQ(g_ShadowMapViewport.Width, 128u) << "nothing touched on the lost device";
  RunPendingApplyOptions();
  EXPECT_EQ(g_ShadowMapViewport.Width, 128u);
  // The game releases its default-pool objects and resets the device.
  ClearTables();
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = W;
  pp.BackBufferHeight = H;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.Windowed = 1;
  pp.EnableAutoDepthStencil = 1;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  ASSERT_EQ(dev->Reset(&pp), D3D_OK);
  RunPendingApplyOptions();
  // The postponed call uses the quality set during the loss: 2 gives 256.
  EXPECT_EQ(g_ShadowMapViewport.Width, 256u);
  EXPECT_EQ(g_GammaRamp.red[255], 65280);
  EXPECT_EQ(g_GammaRamp.red[64], GammaRampEntry(40, 64));
}

}  // namespace

namespace {

// The gamma slider acts on the display during the drag, so Cancel must restore both the
// configuration and the device's ramp.
TEST_F(Options, GammaReachesTheDisplayWhileThePageIsOpenAndCancelPutsItBack) {
  GameConfig.gamma = 0;
  Open(3);
  Frame(461, 584, false, true);  // gamma halfway: 50
  ASSERT_EQ(GameConfig.gamma, 50);
  D3DGAMMARAMP ramp{};
  dev->GetGammaRamp(0, &ramp);
  EXPECT_EQ(ramp.red[64], 32703) << "within the frame, before OK";
  Frame(kCancelX, kCancelY, true);
  EXPECT_EQ(GameConfig.gamma, 0);
  dev->GetGammaRamp(0, &ramp);
  // At gamma 0 each entry is its index times 256, so entry 64 is back at 16384.
  EXPECT_EQ(ramp.red[64], 64 * 256);
}

}  // namespace
