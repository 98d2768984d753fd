// The session's exit box and refused connection over a fake session: action
// 63 held opens and closes the box at most once per 0.5 s, Yes ends the
// session and leaves the lobby on its Join page, and a client told the server
// is full is back on the lobby's search after 5 s.
#include <gtest/gtest.h>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Hero/HeroScripts.h"
#include "Interface/Menus.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Network/Session/Lobby.h"
#include "Network/Session/MPScreens.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIManager.h"
#include "load3d/ZonePortals.h"
#include "tests/ScopedServices.h"
#include "tests/network/FakeSession.h"

namespace {

using namespace mptest;

// Drives a fake session frame by frame and checks what its screens do to the exit box, the lobby
// page and the menu. Input is injected through globals: the action callback reads held63, while
// the pointer position and button edge are written directly before an Update. The results are read
// back from the session's counters and the lobby globals. SetUp restores the settings and lobby
// values the tests compare against, since globals outlive a single test.
struct SessionScreens : ::testing::Test {
  TestDir dir;
  ScopedServices services;
  bool held63 = false;
  void SetUp() override {
    SetLogMgr(new LogMgr("log.html"));
    GameConfig = GameConfigData();
    g_MPLobbySettings = MPLobbySettings();
    g_MPLobbySettings.mapName = "levels/mplayer/arena_dm.txt";
    g_ZonePortals.clear();
    WriteSessionFolder();
    ScreenWidth = 1024;
    ScreenHeight = 768;
    // The callback reads held63 at each call, so a test presses or releases the key by assigning
    // the field between updates.
    g_App.app.actionDown = [this](int a) { return a == 63 && held63; };
    g_App.app.actionPressed = [](int) { return false; };
    // Page 2 is a start value other than the expected 4, so a page change can be told from no
    // change.
    LobbyPage = 2;
    LobbyPageSwitched = 0;
  }
  void TearDown() override { SetLogMgr(nullptr); }
};

TEST_F(SessionScreens, HeldExitKeyTogglesTheBoxAtMostTwicePerSecondAndYesEndsTheSession) {
  FakeSession s;
  StartServer(s);
  ASSERT_NE(s.Screens(), nullptr);
  // Away from both buttons: the box stays as the key leaves it.
  InterfaceMouseState.posX = 10;
  InterfaceMouseState.posY = 10;
  held63 = true;
  std::vector<int> toggles;
  bool open = s.Screens()->exitOpen;
  // 90 frames are 3 s and 0.5 s is 15 frames. Toggles must lie at least 16 frames apart, so at
  // most 6 fit, for example at frames 0, 16, 32, 48, 64 and 80.
  for (int frame = 0; frame < 90; ++frame) {
    s.Update(1.0f / 30);
    if (s.Screens()->exitOpen != open) {
      open = s.Screens()->exitOpen;
      toggles.push_back(frame);
    }
  }
  ASSERT_GE(toggles.size(), 4u);
  EXPECT_LE(toggles.size(), 6u);
  for (size_t i = 1; i < toggles.size(); ++i) EXPECT_GT(toggles[i] - toggles[i - 1], 15);
  held63 = false;
  // An even number of toggles leaves the box closed, so the key is held again; 20 frames outlast
  // the 15-frame wait that may still be running.
  if (!s.Screens()->exitOpen) {
    held63 = true;
    for (int i = 0; i < 20 && !s.Screens()->exitOpen; ++i) s.Update(1.0f / 30);
    held63 = false;
  }
  ASSERT_TRUE(s.Screens()->exitOpen);
  // Yes, clicked.
  InterfaceMouseState.posX = 0.57f * 1024;
  InterfaceMouseState.posY = 0.565f * 768;
  // The edge stands for a click in one frame only. The test clears it by hand after the update, or
  // later frames would see another click.
  MouseButtonEdge[0] = 1;
  s.Update(1.0f / 30);
  MouseButtonEdge[0] = 0;
  EXPECT_FALSE(s.Screens()->exitOpen);
  EXPECT_EQ(s.endRequests, 1);
  EXPECT_EQ(LobbyPage, 4);
  EXPECT_EQ(LobbyPageSwitched, 1);
}

TEST_F(SessionScreens, EscapeIsHeldOffTheMenuOnlyWhileASessionRuns) {
  // The flag is global, so it is cleared first; the last check then shows that the end of the
  // session's scope released it.
  heroscript::DisableMenuEscape(false);
  {
    FakeSession s;
    StartServer(s);
    s.Update(1.0f / 30);
    EXPECT_TRUE(heroscript::MenuEscapeDisabled());
  }
  EXPECT_FALSE(heroscript::MenuEscapeDisabled());
}

TEST_F(SessionScreens, NoClosesTheBoxAndTheSessionGoesOn) {
  FakeSession s;
  StartServer(s);
  held63 = true;
  for (int i = 0; i < 20 && !s.Screens()->exitOpen; ++i) s.Update(1.0f / 30);
  held63 = false;
  ASSERT_TRUE(s.Screens()->exitOpen);
  // Same height as Yes but further right: x is about 655 here against 584 there, on the 1024-wide
  // screen.
  InterfaceMouseState.posX = 0.64f * 1024;
  InterfaceMouseState.posY = 0.565f * 768;
  MouseButtonEdge[0] = 1;
  s.Update(1.0f / 30);
  MouseButtonEdge[0] = 0;
  EXPECT_FALSE(s.Screens()->exitOpen);
  EXPECT_EQ(s.endRequests, 0);
  EXPECT_EQ(LobbyPage, 2);
}

TEST_F(SessionScreens, AFullServerSendsTheClientBackToTheLobbysSearchAfterFiveSeconds) {
  const SystemAddress server = Address("10.0.0.1:6000");
  FakeSession c;
  c.StartClient();
  c.InitNetwork();
  c.Connect("10.0.0.1");
  // The connection is accepted before the refusal arrives, so the client is turned away by a game
  // message and not by a failed connection.
  c.Rak()->SimulateConnectionEvent(server, ID_CONNECTION_REQUEST_ACCEPTED);
  ReceiveId(c, server, ID_USER_SERVER_SERVER_FULL);
  MenuPageNumber = MENU_PAGE_LOBBY;
  // 140 frames are about 4.67 s, just short of the limit; the 20 that follow bring it to about
  // 5.33 s, so the switch has to fall between the two checks.
  for (int i = 0; i < 140; ++i) c.Update(1.0f / 30);
  EXPECT_EQ(c.GetState(), CMultyplayer::SERVER_FULL);
  EXPECT_EQ(LobbyPageSwitched, 0);
  for (int i = 0; i < 20; ++i) c.Update(1.0f / 30);
  EXPECT_EQ(LobbyPage, 4);
  EXPECT_EQ(LobbyPageSwitched, 1);
  EXPECT_EQ(MenuPageNumber, MENU_PAGE_LOBBY);
}

}  // namespace
