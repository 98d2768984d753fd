// The options screen in the demo game run in this process at 1024 x 768, its
// clicks and keys going through the real input path (SDL events read by the
// input devices of a game window, then the frame's input updates): main-menu
// item 53, the controls page, action 0 rebound to the key of action 5, OK, then
// item 57; the configuration written on exit holds the new key map and a new
// run reads it back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "App/Config.h"
#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Hero/HeroViewControls.h"
#include "Interface/MainMenu.h"
#include "Interface/Menus.h"
#include "Interface/OptionsScreen.h"
#include "Misc/SharedState.h"
#include "Platform/Window/Window.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

LRESULT PlainWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

// The player's devices: a game window whose input devices read SDL's events.
class PlayerInput {
 public:
  PlayerInput() {
    hwnd_ = CreateGameWindow("Game beta engine", "Game", WindowStyle::Overlapped, 808, 627, PlainWindowProc, false);
    if (!hwnd_) return;
    window_ = GetSdlWindow(hwnd_);
    ok_ = InitDirectInput(hwnd_, nullptr) == DI_OK && AcquireInputDevices(hwnd_) == 0;
  }
  ~PlayerInput() {
    ReleaseDirectInput();
    if (hwnd_) DestroyWindow(hwnd_);
  }
  bool ok() const { return ok_; }
  void Key(SDL_Scancode sc, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = SDL_GetWindowID(window_);
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    SDL_PushEvent(&e);
  }
  void LeftButton(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.windowID = SDL_GetWindowID(window_);
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }

 private:
  HWND hwnd_ = nullptr;
  SDL_Window* window_ = nullptr;
  bool ok_ = false;
};

// One frame: the devices are read and the input updated in the frame
// renderer's order, the cursor put at the design point, the menus run.
void MenuFrame(int x, int y) {
  ReadInputDevices();
  MSG m;
  while (PeekMessage(&m)) {
    if (!GetMessage(&m)) break;
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  UpdateInputActions();
  UpdateMouseButtonEdges();
  g_ViewAngles.cursorX = x * int(ScreenWidth) / 1024;
  g_ViewAngles.cursorY = y * int(ScreenHeight) / 768;
  RenderDevice->BeginScene();
  UpdateMenus();
  RenderDevice->EndScene();
}

// A click: the button goes down in one frame and up in the next.
void Click(PlayerInput& input, int x, int y) {
  input.LeftButton(true);
  MenuFrame(x, y);
  input.LeftButton(false);
  MenuFrame(x, y);
}

TEST(OptionsDemoGame, ARebindingCommittedByOkIsSavedOnExitAndReadByTheNextRun) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_options_test.html", 1024, 768));
  g_FrameTiming.frameFactor = 1.0f;
  PlayerInput input;
  ASSERT_TRUE(input.ok()) << SDL_GetError();
  constexpr uint8_t kSpace = 0x39;
  ActionKeyTable[0] = 200;
  ActionKeyTable[5] = kSpace;
  MenuFrame(10, 10);  // whatever is still queued

  MenuPageNumber = MENU_PAGE_MAIN;
  Click(input, 600, 300);  // item 53
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_OPTIONS);
  Click(input, 860, 130);  // the controls tab: page 0
  ASSERT_EQ(OptionsPage, 0);
  Click(input, 500, 225);  // action 0's row
  EXPECT_EQ(KeyBindingRows[0].waitingColour, KEY_ROW_WAITING);
  input.Key(SDL_SCANCODE_SPACE, true);
  for (int f = 0; f < 30; ++f) MenuFrame(10, 10);
  input.Key(SDL_SCANCODE_SPACE, false);
  MenuFrame(10, 10);
  EXPECT_EQ(WorkingKeyTable[0], kSpace);
  EXPECT_EQ(WorkingKeyTable[5], 0);
  Click(input, 675, 650);  // OK
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  EXPECT_EQ(ActionKeyTable[0], kSpace);
  Click(input, 600, 520);  // item 57
  EXPECT_EQ(QuitRequest, 1);
  QuitRequest = 0;

  // The window's destruction saves the configuration.
  ASSERT_TRUE(SaveConfig(1));
  const std::string file = TestDir::Read(CONFIG_FILE);
  ASSERT_EQ(file.size(), CONFIG_RECORD_SIZE);
  EXPECT_EQ(uint8_t(file[182]), kSpace);
  EXPECT_EQ(uint8_t(file[187]), 0);

  // The next run's start.
  std::memset(ActionKeyTable, 0, sizeof ActionKeyTable);
  SetStartupActionKeys();
  LoadConfig();
  EXPECT_EQ(ActionKeyTable[0], kSpace);
  EXPECT_EQ(ActionKeyTable[5], 0);
  const std::string log = TestDir::Read("scripts/demo_options_test.html");
  EXPECT_NE(log.find("Options open on page"), std::string::npos);
  EXPECT_NE(log.find("Options confirmed"), std::string::npos);
  demo.Close();
}

}  // namespace
