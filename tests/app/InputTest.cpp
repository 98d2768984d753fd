// Input from real SDL events: a hidden window on the offscreen driver, events
// pushed into SDL's queue, devices read once per frame as the game does.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>

#include "App/Config.h"
#include "App/Input.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "Platform/Window/Window.h"
#include "tests/ScopedServices.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KAVEL_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define KAVEL_LSAN 1
#endif
#endif

namespace {

struct LeakCheckOff {
#ifdef KAVEL_LSAN
  LeakCheckOff() { __lsan_disable(); }
  ~LeakCheckOff() { __lsan_enable(); }
#endif
};

int g_spaceKeyDowns = 0;  // WM_KEYDOWN messages for the space bar

LRESULT TestWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_KEYDOWN && w == VK_SPACE) ++g_spaceKeyDowns;
  return DefWindowProc(h, m, w, l);
}

class InputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The GL driver behind the offscreen window keeps a block it never frees;
    // it is not ours, so the leak checker is told to look away while the
    // window is made.
    [[maybe_unused]] LeakCheckOff off;
    hwnd_ = CreateGameWindow("Game beta engine", "Game", WindowStyle::Overlapped, 808, 627,
                             TestWindowProc, false);
  }
  static void TearDownTestSuite() {
    DestroyWindow(hwnd_);
    hwnd_ = nullptr;
    SDL_Quit();
  }
  void SetUp() override {
    ASSERT_NE(hwnd_, nullptr) << SDL_GetError();
    window_ = GetSdlWindow(hwnd_);
    std::memset(ActionKeyTable, 0, sizeof ActionKeyTable);
    std::memset(&MouseState, 0, sizeof MouseState);
    std::memset(MouseButtonEdge, 0, sizeof MouseButtonEdge);
    std::memset(MouseButtonLatch, 0, sizeof MouseButtonLatch);
    Action7Edge = Action7Latch = Action34Edge = Action34Latch = 0;
    ConsoleOpen = 0;
    InputBlock = 0;
    DisableHeroControls = 0;
    ASSERT_EQ(InitDirectInput(hwnd_, nullptr), DI_OK);
    ASSERT_EQ(AcquireInputDevices(hwnd_), 0);
    Frame();  // drop whatever is still queued
  }
  void TearDown() override { ReleaseDirectInput(); }

  // One frame: the devices are read, the window's messages are handled (the
  // devices and the message queue see the same SDL events), then the input
  // updates run in the frame renderer's order.
  void Frame() {
    ReadInputDevices();
    MSG m;
    while (PeekMessage(&m)) {
      if (!GetMessage(&m)) break;
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
    UpdateInputActions();
    UpdateMouseButtonEdges();
    UpdateAction7Latch();
    UpdateAction34Latch();
  }

  void Key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(window_);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void Button(uint8_t button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(window_);
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void Wheel(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = SDL_GetWindowID(window_);
    e.wheel.y = y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }
  void Motion(int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = SDL_GetWindowID(window_);
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
  }

  static HWND hwnd_;
  SDL_Window* window_ = nullptr;
};

HWND InputTest::hwnd_ = nullptr;

}  // namespace

TEST(ScanCodes, SdlKeysMapToTheGameScanCodes) {
  const struct { SDL_Scancode sdl; uint8_t dik; } kCases[] = {
      {SDL_SCANCODE_ESCAPE, 1},    {SDL_SCANCODE_1, 2},          {SDL_SCANCODE_0, 11},
      {SDL_SCANCODE_Q, 16},        {SDL_SCANCODE_U, 22},         {SDL_SCANCODE_A, 30},
      {SDL_SCANCODE_C, 46},        {SDL_SCANCODE_V, 47},         {SDL_SCANCODE_M, 50},
      {SDL_SCANCODE_GRAVE, 41},    {SDL_SCANCODE_LSHIFT, 42},    {SDL_SCANCODE_RETURN, 28},
      {SDL_SCANCODE_LEFTBRACKET, 26}, {SDL_SCANCODE_SPACE, 57},  {SDL_SCANCODE_F5, 63},
      {SDL_SCANCODE_F9, 67},       {SDL_SCANCODE_F11, 87},       {SDL_SCANCODE_KP_0, 82},
      {SDL_SCANCODE_KP_7, 71},     {SDL_SCANCODE_KP_MINUS, 74},  {SDL_SCANCODE_KP_ENTER, 156},
      {SDL_SCANCODE_RCTRL, 157},   {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_RALT, 184},
      {SDL_SCANCODE_UP, 200},      {SDL_SCANCODE_LEFT, 203},     {SDL_SCANCODE_DOWN, 208},
      {SDL_SCANCODE_INSERT, 210},  {SDL_SCANCODE_DELETE, 211},   {SDL_SCANCODE_MEDIASELECT, 237},
      {SDL_SCANCODE_UNKNOWN, 0},   {SDL_SCANCODE_F24, 0}};
  for (const auto& c : kCases)
    EXPECT_EQ(DikFromSdlScancode(c.sdl), c.dik) << SDL_GetScancodeName(c.sdl);
  // No SDL key reaches the codes kept for the wheel and the buttons.
  for (int sc = 0; sc < SDL_NUM_SCANCODES; ++sc) EXPECT_LE(DikFromSdlScancode(sc), 237);
}

TEST_F(InputTest, TwoActionsOnOneKeyArePressedOnlyInTheDownFrame) {
  ActionKeyTable[5] = DIK_SPACE;
  ActionKeyTable[40] = DIK_SPACE;
  g_spaceKeyDowns = 0;
  Key(SDL_SCANCODE_SPACE, true);
  Frame();
  EXPECT_EQ(g_spaceKeyDowns, 1);  // the window still gets its message
  EXPECT_TRUE(IsActionPressed(5));
  EXPECT_TRUE(IsActionPressed(40));
  EXPECT_TRUE(IsAction5Pressed());
  EXPECT_TRUE(IsActionDown(5));
  EXPECT_TRUE(IsActionDown(40));

  Frame();  // still held
  EXPECT_FALSE(IsActionPressed(5));
  EXPECT_FALSE(IsActionPressed(40));
  EXPECT_TRUE(IsActionDown(5));
  EXPECT_TRUE(IsActionDown(40));

  Key(SDL_SCANCODE_SPACE, false);
  Frame();
  EXPECT_FALSE(IsActionDown(5));
  Key(SDL_SCANCODE_SPACE, true);
  Frame();
  EXPECT_TRUE(IsActionPressed(5));  // pressed again after a release

  InputBlock = 1;
  EXPECT_FALSE(IsActionDown(5));
  EXPECT_FALSE(IsAction5Pressed());
  EXPECT_TRUE(IsActionPressed(5));  // the plain query does not test the block
}

TEST_F(InputTest, ConsoleKeyOpensTheConsoleAndSuppressesActions) {
  ActionKeyTable[0] = DIK_UP;
  ActionKeyTable[25] = DIK_F9;
  ActionKeyTable[6] = KEY_MOUSE_LEFT;
  Key(SDL_SCANCODE_F9, true);
  Key(SDL_SCANCODE_UP, true);
  Key(SDL_SCANCODE_GRAVE, true);
  Frame();
  EXPECT_EQ(ConsoleOpen, 1);
  for (int a = 0; a < 128; ++a) EXPECT_EQ(ActionPressed[a], 0) << "action " << a;
  EXPECT_FALSE(IsActionPressed(0));
  EXPECT_FALSE(IsActionDown(0));
  EXPECT_TRUE(IsActionDown(25));  // the one action that works with the console open
  EXPECT_EQ(GetAnyPressedKey(), 0);

  Key(SDL_SCANCODE_GRAVE, false);
  Key(SDL_SCANCODE_UP, false);
  Frame();
  Key(SDL_SCANCODE_UP, true);
  Button(SDL_BUTTON_LEFT, true);
  Frame();
  EXPECT_EQ(ConsoleOpen, 1);
  EXPECT_FALSE(IsActionPressed(0));
  EXPECT_FALSE(IsActionDown(0));
  EXPECT_FALSE(IsActionDown(6));
  EXPECT_EQ(ActionPressed[6], 0);

  Key(SDL_SCANCODE_GRAVE, true);  // the console key closes it again
  Frame();
  EXPECT_EQ(ConsoleOpen, 0);
  EXPECT_TRUE(IsActionDown(0));
  EXPECT_TRUE(IsActionDown(6));
}

TEST_F(InputTest, EscapeIsHeldButNeverPressed) {
  Key(SDL_SCANCODE_ESCAPE, true);
  Frame();
  EXPECT_EQ(ActionKeyTable[63], 1);  // fixed binding written by the frame update
  EXPECT_EQ(ActionPressed[63], 0);
  EXPECT_TRUE(IsActionDown(63));
}

TEST_F(InputTest, MouseButtonsWheelAndMovement) {
  ActionKeyTable[6] = KEY_MOUSE_LEFT;
  ActionKeyTable[26] = KEY_WHEEL_DOWN;
  ActionKeyTable[27] = KEY_WHEEL_UP;
  ActionKeyTable[9] = 250;  // never active
  Button(SDL_BUTTON_LEFT, true);
  Wheel(1);
  Motion(3, -2);
  Motion(4, 5);
  Frame();
  EXPECT_EQ(MouseState.lX, 7);
  EXPECT_EQ(MouseState.lY, 3);
  EXPECT_GT(MouseState.lZ, 0);
  EXPECT_TRUE(IsActionPressed(6));
  EXPECT_TRUE(IsActionDown(6));
  EXPECT_TRUE(IsActionPressed(27));
  EXPECT_TRUE(IsActionDown(27));
  EXPECT_FALSE(IsActionPressed(26));
  EXPECT_EQ(GetAnyPressedKey(), KEY_MOUSE_LEFT);

  Frame();  // button held, no movement
  EXPECT_EQ(MouseState.lX, 0);
  EXPECT_EQ(MouseState.lZ, 0);
  EXPECT_FALSE(IsActionPressed(6));  // the query sees the button's edge only
  EXPECT_EQ(ActionPressed[6], 1);    // the frame flag follows the held button
  EXPECT_TRUE(IsActionDown(6));
  EXPECT_FALSE(IsActionPressed(27));

  Button(SDL_BUTTON_LEFT, false);
  Wheel(-2);
  Frame();
  EXPECT_FALSE(IsActionDown(6));
  EXPECT_TRUE(IsActionPressed(26));
  EXPECT_EQ(GetAnyPressedKey(), KEY_WHEEL_DOWN);

  Key(SDL_SCANCODE_W, true);  // whatever is bound to code 250 stays inactive
  Button(SDL_BUTTON_MIDDLE, true);
  Frame();
  EXPECT_FALSE(IsActionDown(9));
  EXPECT_FALSE(IsActionPressed(9));
}

TEST_F(InputTest, RebindingReturnsTheLowestHeldKey) {
  Key(SDL_SCANCODE_LSHIFT, true);
  Key(SDL_SCANCODE_A, true);
  Frame();
  EXPECT_EQ(GetAnyPressedKey(), 30);
  Frame();
  EXPECT_EQ(GetAnyPressedKey(), 30);  // a held key, not an edge
  Key(SDL_SCANCODE_LSHIFT, false);
  Key(SDL_SCANCODE_A, false);
  Button(SDL_BUTTON_RIGHT, true);
  Frame();
  EXPECT_EQ(GetAnyPressedKey(), KEY_MOUSE_RIGHT);
  Frame();
  EXPECT_EQ(GetAnyPressedKey(), 0);  // a button counts in its first frame only
}

TEST_F(InputTest, ActionLatchesGiveOneEdgePerPress) {
  ActionKeyTable[7] = DIK_E;
  ActionKeyTable[34] = KEY_MOUSE_RIGHT;
  Key(SDL_SCANCODE_E, true);
  Button(SDL_BUTTON_RIGHT, true);
  Frame();
  EXPECT_EQ(Action7Edge, 1);
  EXPECT_EQ(Action34Edge, 1);
  Frame();
  EXPECT_EQ(Action7Edge, 0);
  EXPECT_EQ(Action7Latch, 1);
  EXPECT_EQ(Action34Edge, 0);
  Key(SDL_SCANCODE_E, false);
  Button(SDL_BUTTON_RIGHT, false);
  Frame();
  EXPECT_EQ(Action7Latch, 0);
  EXPECT_EQ(Action34Latch, 0);

  DisableHeroControls = 1;  // the action 34 latch then stands still
  Button(SDL_BUTTON_RIGHT, true);
  Key(SDL_SCANCODE_E, true);
  Frame();
  EXPECT_EQ(Action7Edge, 1);
  EXPECT_EQ(Action34Edge, 0);
  EXPECT_EQ(Action34Latch, 0);
}

TEST_F(InputTest, LosingTheFocusReleasesEveryKey) {
  ActionKeyTable[1] = DIK_DOWN;
  Key(SDL_SCANCODE_DOWN, true);
  Frame();
  ASSERT_TRUE(IsActionDown(1));
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(window_);
  e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  ASSERT_EQ(SDL_PushEvent(&e), 1);
  Frame();
  EXPECT_FALSE(IsActionDown(1));
  Key(SDL_SCANCODE_DOWN, true);  // the devices are acquired again
  Frame();
  EXPECT_TRUE(IsActionPressed(1));
}

namespace {
int g_mapToggles = 0;
}  // namespace

TEST_F(InputTest, BuiltInTogglesRunOncePerPressAndNotWithTheConsoleOpen) {
  g_mapToggles = 0;
  ScopedService mapScreen(g_App.menus.toggleMapScreen, [] { ++g_mapToggles; });
  ActionKeyTable[42] = DIK_M;
  Key(SDL_SCANCODE_M, true);
  Frame();
  Frame();
  EXPECT_EQ(g_mapToggles, 1);
  Key(SDL_SCANCODE_M, false);
  Frame();
  ConsoleOpen = 1;
  Key(SDL_SCANCODE_M, true);
  Frame();
  EXPECT_EQ(g_mapToggles, 1);
}
