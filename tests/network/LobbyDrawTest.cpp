// The lobby's Create game page read back from a headless device at 1024 x 768
// and 1280 x 720: the page background, the active tab, the game mode marks and
// the Start button that appears once a level is chosen, each where the 1024 x
// 768 layout scaled to the back buffer puts it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Interface/Menus.h"
#include "Misc/HeroRecords.h"
#include "Network/Client.h"
#include "Misc/LogMgr.h"
#include "Network/Session/Lobby.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "tests/DeviceTestUtil.h"
#include "tests/TestDir.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Network/Session/MPScreens.h"
#include "Render/GameFont.h"
#include "ScriptInterface/SIManager.h"
#include "Sound/Video.h"
#include "tests/ScopedServices.h"
#include "tests/network/FakeSession.h"
#include "tests/TestImages.h"
#include "generators/datagen/Painter.h"
#include "tests/LabelInk.h"

namespace {

constexpr uint32_t kPage = 0xFF203040;       // multy_3: the Create and Join background
constexpr uint32_t kTabIdle = 0xFF406080;    // multy_2 row 770
constexpr uint32_t kTabActive = 0xFFE0C040;  // multy_2 row 813
constexpr uint32_t kCover = 0xFF101010;      // multy_2 row 990
constexpr uint32_t kChosen = 0xFFF03020;     // atlas mark 429
constexpr uint32_t kNotChosen = 0xFFC0C0C0;  // atlas mark 430

struct Rgb {
  int r, g, b;
};

using testimages::WriteImage;

class LobbyDraw : public ::testing::TestWithParam<std::pair<int, int>> {
 public:
  void SetUp() override {
    W = GetParam().first;
    H = GetParam().second;
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(UINT(W), UINT(H), true, &d3d, &dev));
    RenderDevice = dev;
    ScreenWidth = float(W);
    ScreenHeight = float(H);
    SetLogMgr(new LogMgr("lobby_log.html"));
    for (int32_t& t : InterfaceTextures) t = -1;
    ASSERT_NO_FATAL_FAILURE(WritePictures());
    TestDir::Write("levels/mplayer/a_dm.txt", "x");
    TestDir::Write("levels/mplayer/b_dm.txt", "x");
    InterfaceTextures[MENU_SLOT_ATLAS] =
        CreateMdlTexture("textures/Interface/interface.dds", 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1);
    ASSERT_GE(InterfaceTextures[MENU_SLOT_ATLAS], 0);
    SetMenuImage(400, MENU_SLOT_ATLAS, 0, 0, 1024, 768);
    InitMultiplayerMenu();
    LobbyPage = 2;
    LobbyGameMode = 0;
    LobbySelectedLevel = -1;
    MenuPageNumber = MENU_PAGE_LOBBY;
  }
  // The lobby's pictures: flat colours the checks look for.
  virtual void WritePictures() {
    ASSERT_NO_FATAL_FAILURE(WriteImage("textures/Interface/multy_3.dds", 1024, 1024, [](uint32_t, uint32_t) {
      return kPage;
    }));
    ASSERT_NO_FATAL_FAILURE(WriteImage("textures/Interface/multy_2.dds", 1024, 1024, [](uint32_t, uint32_t y) {
      if (y >= 770 && y < 795) return kTabIdle;
      if (y >= 813 && y < 838) return kTabActive;
      if (y >= 990) return kCover;
      return 0xFF000000u;
    }));
    ASSERT_NO_FATAL_FAILURE(WriteImage("textures/Interface/interface.dds", 1024, 2048, [](uint32_t, uint32_t y) {
      if (y >= 1901 && y < 1927) return kChosen;
      if (y >= 1932 && y < 1956) return kNotChosen;
      return 0xFF000000u;
    }));
  }
  void TearDown() override {
    DeleteNetMenu();
    ReleaseLevelTextures();  // the textures made on this case's device go with it
    RenderDevice = nullptr;
    delete SetLogMgr(nullptr);
    CloseTestDevice(d3d, dev);
  }
  void Frame(int x, int y, bool click) {
    g_ViewAngles.cursorX = x;
    g_ViewAngles.cursorY = y;
    MouseButtonEdge[0] = MouseButtonLatch[0] = click ? 1 : 0;
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    DrawMultiplayerLobby();
    dev->EndScene();
    MouseButtonEdge[0] = MouseButtonLatch[0] = 0;
  }
  // The pixel a few design units inside the layout point (x, y).
  Rgb At(float x, float y) {
    const int px = int((x + 4) * float(W) / 1024), py = int((y + 4) * float(H) / 768);
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + size_t(py) * lr.Pitch + size_t(px) * 4;
    const Rgb c{p[2], p[1], p[0]};
    bb->UnlockRect();
    bb->Release();
    return c;
  }
  static bool Is(Rgb c, uint32_t argb) {
    return std::abs(c.r - int(argb >> 16 & 0xFF)) <= 2 && std::abs(c.g - int(argb >> 8 & 0xFF)) <= 2 &&
           std::abs(c.b - int(argb & 0xFF)) <= 2;
  }

  int W = 1024, H = 768;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  TestDir dir;
};

TEST_P(LobbyDraw, TheCreatePageShowsItsTabMarksAndStartWhereTheLayoutPutsThem) {
  Frame(0, 0, false);
  EXPECT_TRUE(Is(At(300, 600), kPage));
  EXPECT_TRUE(Is(At(100, 65), kTabActive));   // Create game, active
  EXPECT_TRUE(Is(At(390, 65), kTabIdle));     // Player, idle
  EXPECT_TRUE(Is(At(500, 264), kChosen));     // deathmatch chosen
  EXPECT_TRUE(Is(At(500, 296), kNotChosen));  // team deathmatch not
  EXPECT_TRUE(Is(At(508, 693), kCover));      // no level: Start covered
  // The first level's line (210 .. 226) clicked: Start shows, uncovered.
  Frame(int(100.0f * float(W) / 1024), int(218.0f * float(H) / 768), true);
  ASSERT_EQ(LobbySelectedLevel, 0);
  Frame(0, 0, false);
  EXPECT_TRUE(Is(At(513, 695), kTabIdle));
}

// The session's screens over a fake server session: the statistics panel over
// 0-0.4 x 0-0.5 of the screen (action 31), the respawn prompt and the clock
// where they are queued, the exit box with Yes lit under the cursor (action 63
// held), and "MATCH FINISHED" queued at the screen's centre only while the box
// is closed.
class SessionDraw : public LobbyDraw {
 public:
  // One frame of the script interface on the device.
  void DrawInterface(ScripInterfaceManager* manager) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    dev->BeginScene();
    manager->Draw(1.0f / 30);
    dev->EndScene();
  }
  // The exit box opened by the held exit key, the cursor off its buttons.
  static void OpenExitBox(mptest::FakeSession& session, bool& hold63, int w, int h) {
    InterfaceMouseState.posX = 0.1f * float(w);
    InterfaceMouseState.posY = 0.1f * float(h);
    hold63 = true;
    for (int i = 0; i < 30 && !session.Screens()->exitOpen; ++i) session.Update(1.0f / 30);
    hold63 = false;
    ASSERT_TRUE(session.Screens()->exitOpen);
    session.Update(1.0f / 30);
  }
};

constexpr uint32_t kStats = 0xFF3060A0, kBox = 0xFF505050, kYes = 0xFF20E020, kNo = 0xFFE02020;

TEST_P(SessionDraw, StatisticsExitBoxAndMatchFinishedWhereTheScreensPutThem) {
  ScopedServices services;
  bool press31 = false, hold63 = false;
  g_App.app.actionPressed = [&](int a) { return a == 31 && press31; };
  g_App.app.actionDown = [&](int a) { return a == 63 && hold63; };
  mptest::WriteSessionFolder();
  g_MPLobbySettings = MPLobbySettings();
  g_MPLobbySettings.mapName = "levels/mplayer/arena_dm.txt";
  g_MPLobbySettings.timeLimitMinutes = 30;
  ASSERT_NO_FATAL_FAILURE(WriteImage("textures/Interface/stats.dds", 512, 512, [](uint32_t, uint32_t) { return kStats; }));
  ASSERT_NO_FATAL_FAILURE(WriteImage("textures/Interface/multy_4.dds", 512, 512, [](uint32_t, uint32_t y) {
    return y < 210 ? kBox : y >= 211 && y < 251 ? kYes : y >= 251 && y < 291 ? kNo : 0u;
  }));
  ASSERT_NO_FATAL_FAILURE(WriteImage("textures/Interface/cursors/cursor_base.dds", 32, 32, [](uint32_t, uint32_t) {
    return 0xFFFFFFFFu;
  }));
  std::error_code ec;
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "metro1.ttf", ec);
  GuiEnabled = 1;
  VideoPlaying = 0;
  MenuPageNumber = 0;
  auto* manager = new ScripInterfaceManager();
  g_Game.scriptInterface = manager;
  {
    mptest::FakeSession session;
    mptest::StartServer(session);
    const auto draw = [&] { DrawInterface(manager); };
    // The statistics: action 31 pressed once.
    press31 = true;
    session.Update(1.0f / 30);
    press31 = false;
    session.Update(1.0f / 30);  // the table shows from the frame after the press
    draw();
    EXPECT_TRUE(Is(At(0.2f * 1024, 0.25f * 768), kStats));
    EXPECT_TRUE(Is(At(0.38f * 1024, 0.47f * 768), kStats));
    EXPECT_TRUE(Is(At(0.42f * 1024, 0.25f * 768), 0xFF000000));
    EXPECT_TRUE(Is(At(0.2f * 1024, 0.52f * 768), 0xFF000000));
    press31 = true;
    session.Update(1.0f / 30);
    press31 = false;
    // Waiting to respawn: the prompt left of the centre, and the clock.
    session.SetState(CMultyplayer::DEAD_WAITING);
    manager->queue.clear();
    session.Update(1.0f / 30);
    bool prompt = false, clock = false;
    for (const QueuedText& t : manager->queue) {
      if (t.text == u"Click 'Fire' to respawn") {
        prompt = true;
        EXPECT_FLOAT_EQ(t.x, float(W) / 2 - 110);
        EXPECT_FLOAT_EQ(t.y, float(H) / 2 - 10);
      }
      if (t.text == u"Time left 30:00" || t.text == u"Time left 29:59") {
        clock = true;
        EXPECT_FLOAT_EQ(t.x, 750.0f * float(W) / 1024);
        EXPECT_FLOAT_EQ(t.y, 10.0f * float(H) / 768);
      }
    }
    EXPECT_TRUE(prompt);
    EXPECT_TRUE(clock);
    manager->queue.clear();
    // The match finished: the text at the centre, the statistics with it.
    session.SetState(CMultyplayer::FINISHED);
    session.Update(1.0f / 30);
    bool finished = false;
    for (const QueuedText& t : manager->queue)
      if (t.text == u"MATCH FINISHED") {
        finished = true;
        EXPECT_FLOAT_EQ(t.x, float(W) / 2);
        EXPECT_FLOAT_EQ(t.y, float(H) / 2 - 20);
      }
    EXPECT_TRUE(finished);
    // The exit box, opened by the held key (the box shows with the cursor off
    // its buttons), then the cursor on Yes.
    ASSERT_NO_FATAL_FAILURE(OpenExitBox(session, hold63, W, H));
    InterfaceMouseState.posX = 0.57f * float(W);
    InterfaceMouseState.posY = 0.565f * float(H);
    manager->queue.clear();
    session.Update(1.0f / 30);
    for (const QueuedText& t : manager->queue) EXPECT_NE(t.text, u"MATCH FINISHED");
    draw();
    EXPECT_TRUE(Is(At(0.5f * 1024, 0.45f * 768), kBox));
    EXPECT_TRUE(Is(At(0.6f * 1024, 0.57f * 768), kYes));
    EXPECT_EQ(session.endRequests, 0);
  }
  g_Game.scriptInterface = nullptr;
  delete manager;
  ReleaseGameFonts();
}

// The demo's own exit box ("multy_4.dds" of the game folder): opened with the
// cursor off its buttons it asks its question and shows Yes and No where the
// box answers the mouse; with the cursor on Yes, Yes is lit (dark words on a
// lit face) and No stays as it was. Each label's ink is measured against the
// label rendered alone with the game's font, scaled as the box is.
class ScreensHaveWordsExitBox : public SessionDraw {};

TEST_P(ScreensHaveWordsExitBox, TheBoxAsksAndAnswersWhereTheMouseIsTaken) {
  ScopedServices services;
  bool hold63 = false;
  g_App.app.actionPressed = [](int) { return false; };
  g_App.app.actionDown = [&](int a) { return a == 63 && hold63; };
  mptest::WriteSessionFolder();
  g_MPLobbySettings = MPLobbySettings();
  g_MPLobbySettings.mapName = "levels/mplayer/arena_dm.txt";
  std::error_code ec;
  const std::filesystem::path game(KAVEL_GAME_DIR);
  std::filesystem::create_directories("textures/Interface/cursors", ec);
  for (const char* f : {"textures/Interface/multy_4.dds", "textures/Interface/CURSORS/cursor_base.dds"})
    std::filesystem::copy_file(game / f, std::string(f).find("CURSORS") == std::string::npos
                                             ? std::string(f)
                                             : std::string("textures/Interface/cursors/cursor_base.dds"),
                               std::filesystem::copy_options::overwrite_existing, ec);
  ASSERT_TRUE(std::filesystem::exists("textures/Interface/multy_4.dds"));
  std::filesystem::copy_file(game / "font.ttf", "metro1.ttf", ec);
  const datagen::TextPainter font((game / "font.ttf").string());
  ASSERT_TRUE(font.Ok());
  GuiEnabled = 1;
  VideoPlaying = 0;
  MenuPageNumber = 0;
  auto* manager = new ScripInterfaceManager();
  g_Game.scriptInterface = manager;
  // A label of the box: its words, its box in the picture's texels (the box's
  // 512 x 210 texels fill 0.3-0.7 of the width and 0.4-0.6 of the height).
  struct BoxLabel {
    const char* text;
    int u, v, w, h, size;
    labelink::Ink ink;
  };
  const double kx = 0.4 * W / 512, ky = 0.2 * H / 210;
  const auto check = [&](const labelink::Shot& shot, const BoxLabel& l, const char* when) {
    const double alone = labelink::InkAlone(font, l.text, l.w, l.h, l.size) * kx * ky;
    const int x0 = int(0.3 * W + (l.u + 3) * kx), x1 = int(0.3 * W + (l.u + l.w - 3) * kx);
    const int y0 = int(0.4 * H + (l.v + 3) * ky), y1 = int(0.4 * H + (l.v + l.h - 3) * ky);
    const double shown = labelink::InkShown(shot, x0, y0, x1, y1, l.ink);
    EXPECT_GE(shown, 0.4 * alone) << when << ": \"" << l.text << "\" at " << W << "x" << H;
    EXPECT_LE(shown, 2.5 * alone) << when << ": \"" << l.text << "\" at " << W << "x" << H;
  };
  {
    mptest::FakeSession session;
    mptest::StartServer(session);
    const auto draw = [&] {
      DrawInterface(manager);
      return labelink::ReadBack(dev, W, H);
    };
    ASSERT_NO_FATAL_FAILURE(OpenExitBox(session, hold63, W, H));
    const labelink::Shot asked = draw();
    // Yes over 0.55-0.6 and No over 0.615-0.66 of the width, 0.552-0.591 of the height.
    const BoxLabel question{"Leave the game?", 20, 30, 472, 70, 40, labelink::Ink::Light};
    const BoxLabel yes{"Yes", 320, 160, 64, 41, 26, labelink::Ink::Light};
    const BoxLabel no{"No", 397, 160, 64, 41, 26, labelink::Ink::Light};
    for (const BoxLabel& l : {question, yes, no}) check(asked, l, "the box asks");
    InterfaceMouseState.posX = 0.57f * float(W);
    InterfaceMouseState.posY = 0.565f * float(H);
    session.Update(1.0f / 30);
    const labelink::Shot onYes = draw();
    BoxLabel litYes = yes;
    litYes.ink = labelink::Ink::Dark;
    check(onYes, litYes, "the cursor on Yes");
    check(onYes, no, "the cursor on Yes");
    EXPECT_EQ(session.endRequests, 0);
  }
  g_Game.scriptInterface = nullptr;
  delete manager;
  ReleaseGameFonts();
}

INSTANTIATE_TEST_SUITE_P(Sizes, SessionDraw, ::testing::Values(std::make_pair(1024, 768), std::make_pair(1280, 720)));
INSTANTIATE_TEST_SUITE_P(Sizes, ScreensHaveWordsExitBox,
                         ::testing::Values(std::make_pair(640, 480), std::make_pair(1024, 768),
                                           std::make_pair(1280, 720)));

constexpr uint32_t kSkin = 0xFF80A0C0, kAvatarRed = 0xFFC03030, kAvatarBlue = 0xFF3030C0;

TEST_P(LobbyDraw, ThePlayerPageShowsTheSkinAndAvatarAndTheColourArrowsWrap) {
  TestDir::Write("scripts/mplayer/mpconfig.xml",
                 "<mpconfig>\n"
                 " <player local=\"a\" network=\"a.per\" bot=\"bot_a\" skin=\"textures/skin.dds\""
                 " avatarcolored1=\"textures/red.dds\" avatarcolored2=\"textures/blue.dds\""
                 " defaultnetworkweapon=\"rifle\" weapon0=\"0 0 60\" activeweapon=\"0 0 60\"/>\n"
                 " <weapon localnum=\"9907\" networknum=\"1\" networkname=\"rifle\"/>\n"
                 "</mpconfig>\n");
  ASSERT_NO_FATAL_FAILURE(WriteImage("textures/skin.dds", 64, 64, [](uint32_t, uint32_t) { return kSkin; }));
  ASSERT_NO_FATAL_FAILURE(WriteImage("textures/red.dds", 32, 32, [](uint32_t, uint32_t) { return kAvatarRed; }));
  ASSERT_NO_FATAL_FAILURE(WriteImage("textures/blue.dds", 32, 32, [](uint32_t, uint32_t) { return kAvatarBlue; }));
  g_MPLobbySettings = MPLobbySettings();
  mptest::FakeSession session;
  ASSERT_TRUE(session.StartClient());
  session.InitNetwork();
  ASSERT_NE(session.GetConfig(), nullptr);
  ASSERT_EQ(session.GetConfig()->Players().size(), 1u);
  g_Game.multiplayer = &session;
  LobbyPage = 3;
  LobbyPageSwitched = 0;
  const auto at = [this](float x, float y) { return std::make_pair(int(x * float(W) / 1024), int(y * float(H) / 768)); };
  Frame(0, 0, false);
  EXPECT_TRUE(Is(At(60, 245), kSkin));
  EXPECT_TRUE(Is(At(680, 313), kAvatarRed));
  struct Step {
    float x;
    int32_t colour;
    uint32_t avatar;
  } steps[] = {{860, 1, kAvatarBlue}, {860, 0, kAvatarRed}, {750, 1, kAvatarBlue}, {750, 0, kAvatarRed}};
  for (const Step& s : steps) {
    const auto p = at(s.x, 600);
    Frame(p.first, p.second, true);
    EXPECT_EQ(g_MPLobbySettings.colourIndex, s.colour);
    Frame(0, 0, false);
    EXPECT_TRUE(Is(At(680, 313), s.avatar));
  }
  g_Game.multiplayer = nullptr;
}

// The Join page's server line in the front end's font (made as the game's
// start-up makes it, from "font.ttf"): white, green under the cursor, red once
// clicked; nothing below it (past the font's height) with one server listed.
TEST_P(LobbyDraw, TheJoinPageShowsTheServersLineInItsStateColour) {
  std::error_code ec;
  std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "font.ttf", ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(InitStartupFonts());
  mptest::FakeSession session;
  ASSERT_TRUE(session.StartClient());
  session.InitNetwork();
  auto* client = static_cast<CClient*>(session.GetNetwork());
  client->AddServer("127.0.0.1|6490", NetGameInfo("Kavel", "levels/mplayer/demo_dm.txt"));
  g_Game.multiplayer = &session;
  LobbyPage = 4;
  LobbyPageSwitched = 0;
  // Pixels of a colour inside a layout rectangle.
  const auto count = [this](float left, float top, float right, float bottom, uint32_t argb) {
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    EXPECT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
    int n = 0;
    for (int y = int(top * float(H) / 768); y < int(bottom * float(H) / 768); ++y)
      for (int x = int(left * float(W) / 1024); x < int(right * float(W) / 1024); ++x) {
        const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + size_t(x) * 4;
        if (Is(Rgb{p[2], p[1], p[0]}, argb)) ++n;
      }
    bb->UnlockRect();
    bb->Release();
    return n;
  };
  const int lineY = int(218.0f * float(H) / 768), lineX = int(150.0f * float(W) / 1024);
  struct Case {
    int x, y;
    bool click;
    uint32_t colour;
  } cases[] = {{0, 0, false, 0xFFFFFFFF}, {lineX, lineY, false, 0xFF00FF00}, {lineX, lineY, true, 0xFFFF0000}};
  for (const Case& c : cases) {
    Frame(c.x, c.y, c.click);
    if (c.click) Frame(c.x, c.y, false);  // the chosen line, drawn red
    EXPECT_GT(count(90, 210, 400, 228, c.colour), 20) << std::hex << c.colour;
    EXPECT_EQ(count(0, 250, 1024, 320, c.colour), 0) << std::hex << c.colour;
  }
  EXPECT_EQ(LobbySelectedServer, 0);
  g_Game.multiplayer = nullptr;
  ReleaseGameFonts();
}

INSTANTIATE_TEST_SUITE_P(Sizes, LobbyDraw, ::testing::Values(std::make_pair(1024, 768), std::make_pair(1280, 720)));

// The lobby's Join page made from the demo's own pictures ("multy_2.dds",
// "multy_3.dds", "interface.dds" of the game folder): with a server listed and
// chosen, the tabs (Join lit: dark words on a lit face), Refresh, Connect and
// Back each show their words in the rectangle the page draws them in, about as
// much ink as the words rendered alone with the game's font, scaled as the page is.
class ScreensHaveWordsLobby : public LobbyDraw {
 public:
  void WritePictures() override {
    const std::filesystem::path game(KAVEL_GAME_DIR);
    std::filesystem::create_directories("textures/Interface");
    for (const char* f : {"multy_2.dds", "multy_3.dds", "interface.dds"})
      std::filesystem::copy_file(game / "textures/Interface" / f, std::filesystem::path("textures/Interface") / f,
                                 std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(game / "font.ttf", "font.ttf", std::filesystem::copy_options::overwrite_existing);
  }
};

TEST_P(ScreensHaveWordsLobby, TheJoinPageShowsItsTabsAndButtonsWithTheirWords) {
  const datagen::TextPainter font((std::filesystem::path(KAVEL_GAME_DIR) / "font.ttf").string());
  ASSERT_TRUE(font.Ok());
  ASSERT_TRUE(InitStartupFonts());
  mptest::FakeSession session;
  ASSERT_TRUE(session.StartClient());
  session.InitNetwork();
  static_cast<CClient*>(session.GetNetwork())
      ->AddServer("127.0.0.1|6490", NetGameInfo("Kavel", "levels/mplayer/demo_dm.txt"));
  g_Game.multiplayer = &session;
  LobbyPage = 4;
  LobbyPageSwitched = 0;
  // The server's line clicked (Connect shows), then the cursor off every button.
  Frame(int(150.0f * float(W) / 1024), int(218.0f * float(H) / 768), true);
  Frame(0, 0, false);
  ASSERT_EQ(LobbySelectedServer, 0);
  Frame(0, 0, false);
  const labelink::Shot shot = labelink::ReadBack(dev, W, H);
  // Design rectangles (1024 x 768; a texel of multy_2.dds a design unit), words at 18 texels.
  struct Label {
    const char* text;
    float x, y, w, h;
    labelink::Ink ink;
  } labels[] = {{"Create", 100, 65, 95, 25, labelink::Ink::Light},  {"Player", 390, 65, 95, 25, labelink::Ink::Light},
                {"Join", 695, 65, 95, 25, labelink::Ink::Dark},     {"Refresh", 503, 695, 120, 25, labelink::Ink::Light},
                {"Connect", 700, 695, 65, 25, labelink::Ink::Light}, {"Back", 855, 695, 100, 25, labelink::Ink::Light}};
  const double sx = double(W) / 1024, sy = double(H) / 768;
  for (const Label& l : labels) {
    const double alone = labelink::InkAlone(font, l.text, int(l.w), int(l.h), 18) * sx * sy;
    const double shown = labelink::InkShown(shot, int((l.x + 4) * sx), int((l.y + 4) * sy), int((l.x + l.w - 4) * sx),
                                            int((l.y + l.h - 4) * sy), l.ink);
    EXPECT_GT(alone, 20) << l.text;
    EXPECT_GE(shown, 0.4 * alone) << "\"" << l.text << "\" has too little ink at " << W << "x" << H;
    EXPECT_LE(shown, 2.5 * alone) << "\"" << l.text << "\" has too much ink at " << W << "x" << H;
  }
  g_Game.multiplayer = nullptr;
  ReleaseGameFonts();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScreensHaveWordsLobby,
                         ::testing::Values(std::make_pair(640, 480), std::make_pair(1280, 720)));

}  // namespace
