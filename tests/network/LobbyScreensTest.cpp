// The multiplayer lobby's level list and fields, and the session screens'
// clock, connecting dots and kill messages.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Interface/Menus.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Network/Session/Lobby.h"
#include "Network/Session/MPScreens.h"
#include "Render/RenderDevice.h"
#include "file_system/file_system.h"
#include "tests/ScratchFolder.h"
#include "tests/network/FakeSession.h"

namespace {

// Gives the table's file names in table order with their folders dropped, so a test can compare a
// whole filtered list at once.
std::vector<std::string> TableNames() {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < FileTableCount; ++i) out.push_back(std::filesystem::path(FileTable[i].name).filename().string());
  return out;
}

// Drives the lobby through whole drawn frames: a test places the cursor, draws, and then reads the
// outcome from the menu's global variables.
class Lobby : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A failed assertion leaves the function at once, so no level files are written outside the
    // scratch folder.
    ASSERT_TRUE(EnterScratchFolder("kavel_lobby"));
    std::filesystem::create_directories("levels/mplayer");
    // The names cover both modes, mixed case, a name of neither mode (d.txt) and a mode mark that
    // is not at the end (.txt.bak).
    for (const char* n : {"a_dm.txt", "B_TDM.txt", "c_tdm.txt.bak", "d.txt", "e_DM.TXT"})
      std::ofstream(std::string("levels/mplayer/") + n) << "x";
    // A name the table can only hold cut: the cut name is another (missing) file.
    std::ofstream("levels/mplayer/" + std::string(130, 'l') + "_dm.txt") << "x";
  }
  // The lobby's state is global and outlives a test, so each test starts again from these values.
  void SetUp() override {
    ScreenWidth = 1024;
    ScreenHeight = 768;
    LobbyGameMode = 0;
    LobbySelectedLevel = -1;
    LobbyPage = 2;
    MenuPageNumber = MENU_PAGE_LOBBY;
    for (uint8_t& f : MenuTextFields) f = 0;
    MenuTimeLimit = 30;
    MenuFragLimit = 50;
    InitMultiplayerMenu();
  }
  // One lobby frame with the cursor at (x, y) in back-buffer pixels.
  void Frame(int x, int y, bool click) {
    g_ViewAngles.cursorX = x;
    g_ViewAngles.cursorY = y;
    MouseButtonEdge[0] = click ? 1 : 0;
    MouseButtonLatch[0] = click ? 1 : 0;
    DrawMultiplayerLobby();
    // The button is released after the draw, so a click lasts exactly one frame.
    MouseButtonEdge[0] = MouseButtonLatch[0] = 0;
  }
};

TEST_F(Lobby, TheLevelListKeepsTheModesNamesIgnoringCaseAndSkipsCutPaths) {
  struct Case {
    uint8_t mode;
    std::vector<std::string> names;
  } cases[] = {{0, {"a_dm.txt", "e_DM.TXT"}}, {1, {"B_TDM.txt", "c_tdm.txt.bak"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    LobbyGameMode = c.mode;
    // The filter shortens the table itself, so each mode starts from an emptied table and a fresh
    // collection.
    FileTableCount = 0;
    CollectFiles("levels/mplayer/*.*");
    // Five short names and the long one: the long one is still counted here and drops out only in
    // the filter.
    ASSERT_EQ(FileTableCount, 6u);
    FilterLevelsByGameMode();
    EXPECT_EQ(TableNames(), c.names);
  }
}

TEST_F(Lobby, KeepDigitsLeavesOnlyTheDigits) {
  // The digits close up in place over the removed characters.
  char text[16] = "a1 2b3-";
  KeepDigits(text);
  EXPECT_STREQ(text, "123");
  char empty[4] = "xyz";
  KeepDigits(empty);
  EXPECT_STREQ(empty, "");
}

TEST_F(Lobby, ALevelIsChosenLeftOf490AndAModeSwitchClearsIt) {
  // Height 215 lies within the first line, so only the x coordinate can refuse this click.
  Frame(491, 215, true);  // right of the list's reach
  EXPECT_EQ(LobbySelectedLevel, -1);
  // The line spans 230.8 to 246.8, so 237 gives index 1.
  Frame(489, 237, true);  // the second line (210 + 20.8 .. + 16)
  EXPECT_EQ(LobbySelectedLevel, 1);
  Frame(10, 10, false);
  EXPECT_EQ(LobbySelectedLevel, 1);
  // The chosen index 1 belonged to mode 0's list, and mode 1 lists other files.
  Frame(512, 308, true);  // game mode 1 (item 410)
  EXPECT_EQ(LobbyGameMode, 1);
  EXPECT_EQ(LobbySelectedLevel, -1);
}

TEST_F(Lobby, ATimeOfZeroIsStoredAsOneAndShownAsFiveOnceEditingEnds) {
  Frame(600, 330, true);  // the time field (item 412)
  ASSERT_EQ(MenuTextFields[4], 1);
  // Three backspaces (8) are more than the two digits of 30 need; then 0 is typed and Enter (13)
  // ends the editing.
  for (uint8_t ch : {uint8_t(8), uint8_t(8), uint8_t(8), uint8_t('0'), uint8_t(13)}) MenuTextEntryChar(ch);
  EXPECT_EQ(MenuTimeLimit, 1);
  Frame(10, 10, false);
  EXPECT_EQ(MenuTimeLimit, 5);
  EXPECT_STREQ(MenuTextFieldBuffer(4).text, "5");
  // The frag limit is raised a frame later than its text is written.
  MenuFragLimit = 2;
  Frame(10, 10, false);
  EXPECT_STREQ(MenuTextFieldBuffer(3).text, "2");
  Frame(10, 10, false);
  EXPECT_STREQ(MenuTextFieldBuffer(3).text, "5");
}

TEST_F(Lobby, TheServerNameRefusesTheBar) {
  std::strcpy(GameConfig.gameName, "Kavel");
  Frame(600, 210, true);  // the server name field (item 408)
  ASSERT_EQ(MenuTextFields[1], 1);
  // The bar separates the parts of a server's pong text, as in the server list test below; the x
  // shows that typing goes on after the refusal.
  for (uint8_t ch : {uint8_t('|'), uint8_t('x')}) MenuTextEntryChar(ch);
  EXPECT_STREQ(GameConfig.gameName, "Kavelx");
}

TEST_F(Lobby, BackReturnsToTheMainMenu) {
  Frame(900, 700, true);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_MAIN);
}

TEST_F(Lobby, AServerLineIsChosenRightOf90AndConnectWorksOnlyInStateOne) {
  TestDir dir;
  mptest::WriteSessionFolder();
  mptest::FakeSession client;
  ASSERT_TRUE(client.StartClient());
  client.InitNetwork();
  mptest::ReceivePong(client, mptest::Address("10.0.0.1:6000"), "Kavel|levels/mplayer/arena_dm.txt|1");
  client.Update(1.0f / 30);
  // The global points at a local object, so it must be cleared before the test ends. The checks
  // from here on are EXPECTs, which do not leave the test early.
  g_Game.multiplayer = &client;
  LobbyPage = 4;
  LobbyPageSwitched = 0;
  // SetUp does not reset the chosen server, so it is done here.
  LobbySelectedServer = -1;
  Frame(89, 218, true);  // left of the list's reach
  EXPECT_EQ(LobbySelectedServer, -1);
  Frame(91, 218, true);
  EXPECT_EQ(LobbySelectedServer, 0);
  client.SetState(CMultyplayer::ACCEPTED);
  Frame(730, 709, true);  // Connect while not in state 1
  EXPECT_EQ(client.GetState(), CMultyplayer::ACCEPTED);
  // The same click with the same server chosen now connects; only the state differs.
  client.SetState(CMultyplayer::STARTED);
  Frame(730, 709, true);
  EXPECT_EQ(client.GetState(), CMultyplayer::CONNECTING);
  g_Game.multiplayer = nullptr;
}

// Seconds are cut, not rounded: 125.7 gives 2 minutes 5, and 59.99 stays at 59 instead of becoming
// 1:00.
TEST(MPScreens, TheClockNeverShowsBelowZero) {
  struct Case {
    float t;
    const char* text;
  } cases[] = {{125.7f, "Time left 02:05"}, {59.99f, "Time left 00:59"}, {0, "Time left 00:00"}, {-4, "Time left 00:00"}};
  for (const Case& c : cases) EXPECT_EQ(MatchClockText(c.t), c.text);
}

TEST(MPScreens, TheConnectingDotsGrowEveryTenthOfASecondAndWrapAfterForty) {
  // The count carries over between calls, so the test takes whatever value it finds as its start.
  int previous = ConnectingDotCount(0);
  int max = previous;
  bool wrapped = false;
  // 100 calls of 0.11 s make 11 s, while a full round of 41 counts takes about 4 s, so a wrap must
  // occur from any starting count.
  for (int i = 0; i < 100; ++i) {
    const int n = ConnectingDotCount(0.11f);
    if (n < previous) {
      EXPECT_EQ(previous, 40);
      EXPECT_EQ(n, 0);
      wrapped = true;
    } else {
      EXPECT_LE(n - previous, 1);
    }
    max = std::max(max, n);
    previous = n;
  }
  EXPECT_TRUE(wrapped);
  EXPECT_EQ(max, 40);
}

TEST(MPScreens, AKillMessageLastsThreeSecondsAndTheEleventhPushesTheOldestOff) {
  GameClock* clock = GetGameClock();
  const float saved = clock->current;
  // The time is set by hand, so the ages below are exact and need no waiting.
  clock->current = 100;
  MPMessageList list(400, 700, 10, -1);
  for (int i = 0; i < 11; ++i) list.Add("m" + std::to_string(i));
  std::vector<std::string> shown = list.Visible();
  ASSERT_EQ(shown.size(), 10u);
  // The newest message comes first: m10 leads, m1 is last and m0 has been pushed off.
  EXPECT_EQ(shown.front(), "m10");
  EXPECT_EQ(shown.back(), "m1");
  clock->current = 102;
  list.Add("late");
  // The first messages are now 3.01 s old and gone, while "late" is only 1.01 s old.
  clock->current = 103.01f;
  shown = list.Visible();
  EXPECT_EQ(shown, std::vector<std::string>{"late"});
  // "late" was added at 102, so it is 3.1 s old here.
  clock->current = 105.1f;
  EXPECT_TRUE(list.Visible().empty());
  clock->current = saved;
}

}  // namespace
