// The options screen in the demo game run in this process at 1024 x 768, driven
// by the cursor, the left button's edge and the keyboard state as the player's
// devices set them: main-menu item 53, the controls page, action 0 rebound to
// the key of action 5, OK, then item 57; the configuration written on exit
// holds the new key map and a new run reads it back.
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
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

void MenuFrame(int x, int y, bool click) {
  g_ViewAngles.cursorX = x * int(ScreenWidth) / 1024;
  g_ViewAngles.cursorY = y * int(ScreenHeight) / 768;
  MouseButtonEdge[0] = click ? 1 : 0;
  MouseState.rgbButtons[0] = click ? 0x80 : 0;
  RenderDevice->BeginScene();
  UpdateMenus();
  RenderDevice->EndScene();
  MouseButtonEdge[0] = 0;
  MouseState.rgbButtons[0] = 0;
}

TEST(OptionsDemoGame, ARebindingCommittedByOkIsSavedOnExitAndReadByTheNextRun) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_options_test.html", 1024, 768));
  g_FrameTiming.frameFactor = 1.0f;
  constexpr uint8_t kSpace = 0x39;
  ActionKeyTable[0] = 200;
  ActionKeyTable[5] = kSpace;
  std::memset(KeyboardState, 0, sizeof KeyboardState);

  MenuPageNumber = MENU_PAGE_MAIN;
  MenuFrame(600, 300, true);  // item 53
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_OPTIONS);
  MenuFrame(860, 130, true);  // the controls tab: page 0
  ASSERT_EQ(OptionsPage, 0);
  MenuFrame(500, 225, true);  // action 0's row
  KeyboardState[kSpace] = 0x80;
  for (int f = 0; f < 30; ++f) MenuFrame(10, 10, false);
  KeyboardState[kSpace] = 0;
  EXPECT_EQ(WorkingKeyTable[0], kSpace);
  EXPECT_EQ(WorkingKeyTable[5], 0);
  MenuFrame(675, 650, true);  // OK
  ASSERT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
  EXPECT_EQ(ActionKeyTable[0], kSpace);
  MenuFrame(600, 520, true);  // item 57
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
  demo.Close();
}

}  // namespace
