// The robot-tank command screen: its switches, its pages driven through the
// fixed keypad actions, the repeat timer, the commands it reports and the game
// menu's Escape it holds while it runs.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "App/Input.h"
#include "Corvath/RoboTankInterface.h"
#include "Hero/HeroScripts.h"
#include "Hero/HeroState.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "tests/DeviceTestUtil.h"
#include "tests/entity/EntityFixture.h"
#include "tests/tex/TexFixture.h"

using heroscript::DisableMenuEscape;
using heroscript::MenuEscapeDisabled;

namespace {

using entitytest::EntityTest;

constexpr int kActions[4] = {63, 72, 78, 80};  // Escape, keypad 2, keypad 8, keypad Enter
// Each entry pairs with the action at the same index in kActions. SetUp binds the pairs in
// ActionKeyTable, so the tests do not depend on the bindings that were there before.
constexpr uint8_t kKeys[4] = {0x01, 0x50, 0x48, 0x9C};
// The order must match kKeys, because Frame uses the value as an index. None is 4, one past the
// last key, and must be tested before indexing.
enum Key { Esc, Down, Up, Enter, None };

class RoboTankScreenTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    // A fatal failure here leaves SetUp at once, but TearDown still runs. That is why TearDown
    // checks dev_ for null before closing the device.
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(256, 256, true, &d3d_, &dev_, &pp_));
    RenderDevice = dev_;
    for (const char* texture : {"textures/robot/form_00.dds", "textures/robot/form_01.dds",
                                "textures/corvath/UnlockGame2.dds", "textures/corvath/infoMenu.dds",
                                "textures/corvath/titles.dds"})
      TexFixture::WriteImage(texture, 0xFFAA3C28u, 512, 1024);
    manager_ = new ScripInterfaceManager();
    g_Game.scriptInterface = manager_;
    heroState_ = std::make_unique<HeroStateAbilities>();
    g_HeroState = heroState_.get();
    // The comma keeps two steps in order: the old binding is saved before the test key overwrites
    // it. TearDown writes the saved values back.
    for (int i = 0; i < 4; ++i) saved_[size_t(i)] = ActionKeyTable[kActions[i]], ActionKeyTable[kActions[i]] = kKeys[i];
    Release();
    // The hold on Escape lives outside the screen object, so it is cleared before and after each
    // test to keep one test's hold from reaching the next.
    DisableMenuEscape(false);
  }
  void TearDown() override {
    Release();
    DisableMenuEscape(false);
    for (int i = 0; i < 4; ++i) ActionKeyTable[kActions[i]] = saved_[size_t(i)];
    g_HeroState = nullptr;
    heroState_.reset();
    // The global pointer is cleared before the manager is deleted, so nothing can reach a dead
    // manager through g_Game.
    g_Game.scriptInterface = nullptr;
    delete manager_;
    TexFixture::ClearTables();
    RenderDevice = nullptr;
    if (dev_) CloseTestDevice(d3d_, dev_);
    EntityTest::TearDown();
  }
  static void Release() {
    for (uint8_t k : kKeys) KeyboardState[k] = 0;
  }
  // One frame with `key` held; the command the screen wrote (0: none).
  static int32_t Frame(RoboTankInterface& s, Key key, float dt = 0.31f) {
    // The default frame of 0.31 s is longer than the 0.3 s repeat timer, so one call is enough for
    // one key to be taken. Shorter frames are passed only to test the timer itself.
    Release();
    // 0x80 is the bit DirectInput sets in the state byte of a key that is down.
    if (key != None) KeyboardState[kKeys[key]] = 0x80;
    // Update hands its command back through this reference. Starting from 0 lets a frame without a
    // command read as "none".
    int32_t command = 0;
    s.Update(dt, command);
    Release();
    return command;
  }
  static bool Visible(const char* name) { return siElementIsVisible(name) == 1; }

  ScripInterfaceManager* manager_ = nullptr;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  D3DPRESENT_PARAMETERS pp_{};
  std::unique_ptr<HeroStateAbilities> heroState_;
  std::array<uint8_t, 4> saved_{};
};

TEST_F(RoboTankScreenTest, BuildsItsElementsHiddenAndSwitchThreeDrivesSwitchFour) {
  RoboTankInterface s;
  for (const char* n : RoboTankInterface::kForms) {
    ASSERT_TRUE(SIElementExists(n)) << n;
    EXPECT_FALSE(Visible(n)) << n;
  }
  for (const char* n : RoboTankInterface::kLabels) {
    ASSERT_TRUE(SIElementExists(n)) << n;
    EXPECT_FALSE(Visible(n)) << n;
  }
  float l, t, r, b;
  ASSERT_EQ(siElementGetPosition("RoboTnakInterfaceForm1", l, t, r, b), 1);
  EXPECT_FLOAT_EQ(r, 0.4f);
  EXPECT_FLOAT_EQ(b, 0.25390625f);
  EXPECT_EQ(siElementIsOnTop("comandListRoboTank"), 1);
  EXPECT_EQ(s.page, MainPage);
  EXPECT_EQ(s.selected, 1);
  EXPECT_FLOAT_EQ(s.repeatTimer, 0.3f);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(s.switches[i]);

  // Setting switch 3 writes the opposite value to switch 4: true gives on/off, false gives off/on.
  // The coupling does not run the other way here, since clearing switch 4 leaves switch 3 off, so
  // both can be off together.
  s.SetSwitch3(true);
  EXPECT_TRUE(s.GetSwitch3());
  EXPECT_FALSE(s.GetSwitch4());
  s.SetSwitch3(false);
  EXPECT_TRUE(s.GetSwitch4());
  s.SetSwitch4(false);
  EXPECT_FALSE(s.GetSwitch3());
  EXPECT_FALSE(s.GetSwitch4());
  EXPECT_FALSE(s.Reserved());

  // A second screen of the level reuses the elements.
  RoboTankInterface again;
  EXPECT_TRUE(SIElementExists("RoboTnakInterfaceForm1"));
}

TEST_F(RoboTankScreenTest, HoldingKeypadEightOnTheMainPageStepsTheHighlightEveryThreeTenths) {
  RoboTankInterface s;
  // 0.15 s frames with keypad 8 held: a step every second frame, the first
  // once the 0.3 s start delay ran out.
  std::vector<int32_t> rows;
  // Seven frames of 0.15 s make 1.05 s, room for three steps of 0.3 s. Only a changed row is
  // added, so the frames spent waiting on the timer leave no duplicates.
  for (int frame = 0; frame < 7; ++frame) {
    Frame(s, Up, 0.15f);
    if (rows.empty() || rows.back() != s.selected) rows.push_back(s.selected);
  }
  // Going up from row 1 wraps round to row 3, then 2, then back to 1.
  EXPECT_EQ(rows, (std::vector<int32_t>{1, 3, 2, 1}));
  // The lit label follows the row.
  EXPECT_EQ(s.selected, 1);
  // At 0.01 s and with no key this frame cannot move the row; it only lets the screen bring its
  // label images up to date.
  Frame(s, None, 0.01f);
  EXPECT_EQ(imageSetGetCurrent("adjustmentRoboTank"), 1);
  EXPECT_EQ(imageSetGetCurrent("destroyRoboTank"), 0);
  EXPECT_TRUE(Visible("RoboTnakInterfaceForm1"));
}

TEST_F(RoboTankScreenTest, ReloadAndDestroyReportTheirCommandOnlyWhenTicked) {
  struct Case {
    int row;
    bool tick;
    int32_t command;
  } cases[] = {{2, false, 0}, {2, true, 3}, {3, false, 0}, {3, true, 1}};
  for (const Case& c : cases) {
    RoboTankInterface s;
    // The highlight starts on row 1, so row 2 takes one Down and row 3 takes two.
    for (int i = 1; i < c.row; ++i) Frame(s, Down);
    // Opening a page is not yet an order: this Enter must return 0, and only the second one, on
    // the page itself, may report a command.
    ASSERT_EQ(Frame(s, Enter), 0);
    ASSERT_EQ(s.page, c.row == 2 ? ReloadPage : DestroyPage);
    Frame(s, None);
    EXPECT_TRUE(Visible("RoboTnakInterfaceForm3"));
    EXPECT_TRUE(Visible("yesRoboTank"));
    EXPECT_TRUE(Visible("RoboTnakInterfaceCheckBoxOff1"));
    if (c.tick) {
      // On these two pages Up ticks the confirmation box instead of moving a highlight.
      Frame(s, Up);
      EXPECT_TRUE(s.confirmed);
      Frame(s, None);
      EXPECT_TRUE(Visible("RoboTnakInterfaceCheckBoxOn1"));
    }
    // Enter leaves the page with or without the tick. The tick decides only the command: row 2
    // gives 3 and row 3 gives 1 when ticked, and both give 0 otherwise.
    EXPECT_EQ(Frame(s, Enter), c.command) << c.row << c.tick;
    EXPECT_EQ(s.page, MainPage);
  }
}

TEST_F(RoboTankScreenTest, SettingsPagesFlipTheSwitchesAndEscapeWalksBack) {
  RoboTankInterface s;
  s.SetSwitch2(true);
  // This also turns switch 4 off, which gives the fire page below one clear and one ticked box.
  s.SetSwitch3(true);
  s.SetSwitch1(false);
  Frame(s, Enter);  // adjustment
  ASSERT_EQ(s.page, AdjustmentPage);
  Frame(s, Enter);  // fire managing
  ASSERT_EQ(s.page, FireManagingPage);
  Frame(s, None);
  EXPECT_TRUE(Visible("RoboTnakInterfaceCheckBoxOff1"));  // attack case: switch 4 off
  EXPECT_TRUE(Visible("RoboTnakInterfaceCheckBoxOn2"));   // attack the hero: switch 3 on
  // One Enter turns both boxes over, because switches 3 and 4 change as a pair.
  Frame(s, Enter);
  EXPECT_FALSE(s.GetSwitch3());
  EXPECT_TRUE(s.GetSwitch4());
  Frame(s, Esc);
  ASSERT_EQ(s.page, AdjustmentPage);
  Frame(s, Down);
  Frame(s, Enter);  // warning message
  ASSERT_EQ(s.page, WarningMessagePage);
  Frame(s, Enter);
  EXPECT_FALSE(s.GetSwitch2());
  Frame(s, Esc);
  Frame(s, Down);
  Frame(s, Down);
  Frame(s, Enter);  // movement
  ASSERT_EQ(s.page, MoveManagingPage);
  // This is the last change of row in the test. The two Escapes below keep it, so the Enter on the
  // main page opens row 2, the reload page.
  Frame(s, Down);
  Frame(s, Enter);  // stay on position
  EXPECT_TRUE(s.GetSwitch1());
  Frame(s, None);
  EXPECT_TRUE(Visible("RoboTnakInterfaceCheckBoxOn1"));
  EXPECT_TRUE(Visible("RoboTnakInterfaceCheckBoxOff1"));
  Frame(s, Esc);
  Frame(s, Esc);
  ASSERT_EQ(s.page, MainPage);
  // On the main page there is no page to go back to, so Escape reports command 2 instead.
  EXPECT_EQ(Frame(s, Esc), 2);
  // A key taken resets the timer: the next frame within 0.3 s takes none.
  Frame(s, Enter);
  const int32_t page = s.page;
  EXPECT_EQ(page, ReloadPage);  // row 2 stayed lit
  // Only 0.1 s has passed since Enter was taken, so Escape is ignored although it is held down.
  Frame(s, Esc, 0.1f);
  EXPECT_EQ(s.page, page);
}

TEST_F(RoboTankScreenTest, HoldsTheMenuEscapeAndTheHandheldWhileItRuns) {
  {
    RoboTankInterface s;
    Frame(s, None);
    EXPECT_TRUE(MenuEscapeDisabled());
    EXPECT_EQ(g_HeroState->corvathBlocked, 1);
    // Enter leaves the main page first, so the check after Close proves that Close returns to it.
    Frame(s, Enter);
    s.Close();
    EXPECT_FALSE(MenuEscapeDisabled());
    EXPECT_EQ(g_HeroState->corvathBlocked, 0);
    EXPECT_EQ(s.page, MainPage);
    EXPECT_FALSE(Visible("RoboTnakInterfaceForm1"));
    // Running the screen again after Close takes hold of Escape once more. The end of this scope
    // then destroys it without a Close, which leaves the release to the destructor.
    Frame(s, None);
  }
  // Destroyed while running, it gives Escape back.
  EXPECT_FALSE(MenuEscapeDisabled());
}

}  // namespace
