#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "App/AppState.h"
#include "App/Input.h"
#include "Misc/Logs.h"
#include "App/Config.h"
#include "App/MainLoop.h"
#include "App/WinMain.h"
#include "App/WndProc.h"
#include "Misc/Console.h"
#include "Control/GameMgr.h"
#include "Misc/FrameTime.h"
#include "Sound/Sound.h"
#include "persons/PersonSounds.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

std::vector<std::string> g_calls;

// Every frame service records its name.
void RecordFrameServices() {
  g_calls.clear();
  g_App.physics.simulate = [](float dt) {
    EXPECT_GE(dt, 0.0001f);
    EXPECT_LE(dt, 0.1f);
    g_calls.push_back("simulate");
  };
  g_App.physics.getPhysicsResults = [] { g_calls.push_back("results"); };
  g_App.sound.fadeMusic = [] { g_calls.push_back("fadeMusic"); };
  g_App.sound.updateMusic = [] { g_calls.push_back("updateMusic"); };
  g_App.sound.updateAmbientMusic = [] { g_calls.push_back("ambient"); };
  g_App.render.render = [] { g_calls.push_back("render"); FrameTime = 0.5f; };
  g_App.render.renderDeferred = [] { g_calls.push_back("renderDeferred"); };
  g_App.level.updateTriggers = [] { g_calls.push_back("triggers"); };
  g_App.control.gameUpdate = [](float dt) { g_calls.push_back("game"); };
}

struct AppShell : ::testing::Test {
  ScopedServices services;
  void SetUp() override {
    RecordFrameServices();
    MenuPageNumber = 0;
    VideoPlaying = 0;
    MapScreenOpen = 0;
    g_Game.physicsSwitch = 1;
    QuitRequest = 0;
    ClosingFlag = 0;
    FrameLimit = 0;
  }
  void TearDown() override {
    g_Game.physicsSwitch = 0;
    MenuPageNumber = 0;
  }
};

}  // namespace

TEST_F(AppShell, OneFrameCallsTheSubsystemsInOrder) {
  using V = std::vector<std::string>;
  struct Case {
    const char* name;
    int menu;
    uint8_t video, map, physics;
    bool deferred;
    V calls;
  } cases[] = {
      {"playing", 0, 0, 0, 1, false,
       {"simulate", "results", "fadeMusic", "updateMusic", "ambient", "render", "triggers", "game"}},
      {"menu page", 3, 0, 0, 1, false, {"results", "fadeMusic", "updateMusic", "ambient", "render"}},
      {"video", 0, 1, 0, 1, false, {"results", "fadeMusic", "updateMusic", "ambient", "render"}},
      {"map screen", 0, 0, 1, 1, false,
       {"results", "fadeMusic", "updateMusic", "ambient", "render", "triggers"}},
      {"physics off", 0, 0, 0, 0, false,
       {"fadeMusic", "updateMusic", "ambient", "render", "triggers", "game"}},
      // The deferred frame updates the triggers inside itself too; the loop's
      // own update after the frame stays.
      {"deferred", 0, 0, 0, 1, true,
       {"simulate", "results", "fadeMusic", "updateMusic", "ambient", "renderDeferred", "triggers", "game"}},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    MenuPageNumber = c.menu;
    VideoPlaying = c.video;
    MapScreenOpen = c.map;
    g_Game.physicsSwitch = c.physics;
    GameConfig.deffered = c.deferred;
    LastKey = 65;
    QuickSaveBlock = 1;
    RunGameFrame();
    EXPECT_EQ(g_calls, c.calls) << c.name;
    EXPECT_EQ(LastKey, 0u) << c.name;
    EXPECT_EQ(QuickSaveBlock, 0) << c.name;
  }
}

// A frame longer than a game step (1/15 s) is played as equal steps of at most
// that length: the frame is drawn once, then the physics, the world (the frame
// service without a picture) and the game's update run for each further step,
// and the frame's key presses count in its first step only. The steps together
// take the frame's whole length; the world's frame factor stays within 2.
TEST_F(AppShell, ALongFrameIsPlayedAsEqualGameStepsDrawnOnce) {
  struct Case {
    const char* name;
    float seconds;
    int steps;
  } cases[] = {{"a thirtieth", 1.0f / 30.0f, 1},
               {"a fifteenth", 1.0f / 15.0f, 1},
               {"a tenth", 0.1f, 2},
               {"a fifth", 0.2f, 3},
               {"a stall, counted a quarter", LONGEST_FRAME_SECONDS, 4}};
  for (const Case& c : cases) {
    std::vector<float> updates, steps;
    std::vector<bool> saves;
    // The drawn frame is timed after Present (as the frame timing does) and
    // its input poll saw the quick-save key go down; a step without a picture
    // reads no input and times nothing.
    g_App.render.render = [&] {
      if (UndrawnGameStep) {
        g_calls.push_back("undrawn");
        return;
      }
      g_calls.push_back("render");
      FrameTime = c.seconds;
      FrameStep = InstantFrameStep = std::min(c.seconds * 30.0f, 2.0f);
      GameStepsInFrame = GameStepsOfFrame(c.seconds);
      ActionPressed[24] = 1;
    };
    g_App.control.gameUpdate = [&](float dt) {
      g_calls.push_back("game");
      updates.push_back(dt);
      steps.push_back(FrameStep);
      saves.push_back(IsActionPressed(24));
    };
    g_calls.clear();
    GameConfig.deffered = 0;
    RunGameFrame();
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "render"), 1) << c.name;
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "undrawn"), c.steps - 1) << c.name;
    EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "simulate"), c.steps) << c.name;
    ASSERT_EQ(int(updates.size()), c.steps) << c.name;
    float sum = 0;
    for (size_t i = 0; i < updates.size(); ++i) {
      EXPECT_NEAR(updates[i], c.seconds / float(c.steps), 1e-6f) << c.name << " step " << i;
      EXPECT_NEAR(steps[i], updates[i] * 30.0f, 1e-4f) << c.name << " step " << i;
      EXPECT_LE(steps[i], 2.0f + 1e-4f) << c.name;
      EXPECT_EQ(saves[i], i == 0) << c.name << " step " << i;
      sum += updates[i];
    }
    EXPECT_NEAR(sum, c.seconds, 1e-5f) << c.name;
  }
  GameStepsInFrame = 1;
  FrameStep = InstantFrameStep = 1.0f;
  ActionPressed[24] = 0;
}

// The renderer polls input and may open a menu or start a video; the game
// update after it must see that state, not the one the frame started with.
// The "deffered" setting, read from the configuration file and changed on the
// console, picks the frame renderer through the program's own wiring.
TEST_F(AppShell, DefferedFromTheConfigurationAndTheConsoleChoosesTheFrameRenderer) {
  TestDir dir;
  TestDir::Write("saves/.keep", "");
  GameConfig = GameConfigData{};
  GameConfig.deffered = 1;
  SaveConfig(0);
  GameConfig = GameConfigData{};
  LoadConfig();
  ResetConsole();
  // The program's wiring, then the recording frame services over it.
  services.Clear();
  WireSubsystems();
  RecordFrameServices();
  g_Game.physicsSwitch = 0;

  g_calls.clear();
  RunGameFrame();
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "renderDeferred"), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "render"), 0);

  for (char c : std::string("deffered 0\r")) ConsoleCharInput(uint8_t(c));
  g_calls.clear();
  RunGameFrame();
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "render"), 1);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "renderDeferred"), 0);
  ResetConsole();
  GameConfig = GameConfigData{};
}

// Start-up names the services nobody set, group by group, in one log line.
TEST(Services, UnsetServicesAreListedByGroupInOneStartUpLine) {
  TestDir dir;
  ScopedServices services;
  const size_t all = UnsetServices().size();
  g_App.render.render = [] {};
  g_App.render.removeFonts = [] {};
  // A whole group installed: it is left out of the line.
  NetworkServices network;
  network.multiplayerUpdate = [](float) {};
  network.multiplayerControlLocked = [] { return false; };
  network.multiplayerRunning = [] { return false; };
  network.mpSendDamage = [](int32_t, float, float, float) {};
  network.mpSendKineticDamage = [](int32_t, const D3DXVECTOR3&) {};
  network.mpAsphyxiate = [](int32_t, bool) {};
  network.mpWeaponChoiceBlocked = [] { return false; };
  network.multiplayerLoadLevel = [] {};
  network.destroyMultiplayer = [](CMultyplayer*) {};
  network.multiplayerState = [] { return -1; };
  network.multiplayerMenuOpened = [] {};
  network.multiplayerSkinNumber = [] { return 0; };
  network.heroRemoteControl = [] { return false; };
  network.drawMultiplayerLobby = [] {};
  network.initMultiplayerMenu = [] {};
  network.deleteNetMenu = [] {};
  network.mpAvatarState = [](int32_t) { return 0; };
  network.mpReloaded = [] {};
  network.mpHeroProjectile = [](const D3DXVECTOR3&, const D3DXVECTOR3&, float, float, int32_t, uint8_t) {
    return int32_t(-1);
  };
  network.mpProjectileExplosion = [](int32_t, const D3DXVECTOR3&) {};
  ScopedServiceGroup installed(g_App.network, network);
  std::vector<std::string> unset = UnsetServices();
  EXPECT_EQ(unset.size(), all - 22);
  for (const char* name : {"render.render", "render.removeFonts", "network.multiplayerRunning"})
    EXPECT_EQ(std::count(unset.begin(), unset.end(), name), 0) << name;
  for (const char* name : {"render.renderDeferred", "render.initDisplay", "script.createScripts", "tools.loadTool"})
    EXPECT_EQ(std::count(unset.begin(), unset.end(), name), 1) << name;
  WriteLogHeaders();
  LogUnsetServices();
  const std::string startup = TestDir::Read(STARTUP_LOG_FILE);
  const size_t at = startup.find("Not wired: ");
  ASSERT_NE(at, std::string::npos);
  const std::string line = startup.substr(at, startup.find('\n', at) - at);
  // The groups in table order, each with its unset entries in braces.
  EXPECT_EQ(line.rfind("Not wired: render{initDisplay, ", 0), 0u) << line;
  EXPECT_NE(line.find("}; sound{initSound, releaseSound, "), std::string::npos) << line;
  EXPECT_NE(line.find(", renderDeferred, "), std::string::npos) << line;
  EXPECT_EQ(line.find("{render, "), std::string::npos) << line;
  EXPECT_EQ(line.find("removeFonts"), std::string::npos) << line;
  EXPECT_EQ(line.find("network{"), std::string::npos) << line;
  EXPECT_EQ(line.back(), '}') << line;
}

// Each entry has one provider: a second one is refused, and start-up stops
// with the entry named in the log before anything is opened.
TEST(Services, AnEntrySetTwiceFailsStartUp) {
  TestDir dir;
  ScopedServices services;
  int first = 0, second = 0;
  SetService(g_App.level.loadLevel, [&](const std::string&, uint8_t) { return ++first > 0; });
  SetService(g_App.render.initFonts, [] { return true; });
  EXPECT_TRUE(ServicesSetTwice().empty());
  EXPECT_TRUE(CheckServiceWiring());
  SetService(g_App.level.loadLevel, [&](const std::string&, uint8_t) { return ++second > 0; });
  ASSERT_EQ(ServicesSetTwice(), std::vector<std::string>{"level.loadLevel"});
  CallService(g_App.level.loadLevel, std::string("demo"), uint8_t(0));
  EXPECT_EQ(first, 1);  // the first provider stays
  EXPECT_EQ(second, 0);

  bool opened = false;
  g_App.render.initDisplay = [&](HWND) { return opened = true; };
  char arg0[] = "kavel";
  char* argv[] = {arg0, nullptr};
  EXPECT_NE(WinMain(1, argv), 0);
  EXPECT_FALSE(opened);
  EXPECT_NE(TestDir::Read("startup_log.txt").find("Set twice: level.loadLevel\n"), std::string::npos);
}

TEST_F(AppShell, MenuOrVideoOpenedDuringTheRenderStopsThatFramesUpdate) {
  struct Case {
    const char* name;
    void (*open)();
  } cases[] = {
      {"menu", [] { MenuPageNumber = 1; }},
      {"video", [] { VideoPlaying = 1; }},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    MenuPageNumber = 0;
    VideoPlaying = 0;
    static void (*open)();
    open = c.open;
    g_App.render.render = [] { g_calls.push_back("render"); open(); };
    RunGameFrame();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"simulate", "results", "fadeMusic",
                                                 "updateMusic", "ambient", "render"}))
        << c.name;
  }
  VideoPlaying = 0;
}

TEST_F(AppShell, InactiveWindowRunsNoFrameAndFrameLimitEndsTheRunThroughShutdown) {
  TestDir dir;
  TestDir::Write("saves/.keep", "");
  g_hWnd = CreateGameWindow("Game beta engine", "Game", WindowStyle::Overlapped, 808, 627, WndProc);
  ASSERT_NE(g_hWnd, nullptr);
  int destroyed = 0;
  g_App.sound.releaseSound = [&] { ++destroyed; g_calls.push_back("releaseSound"); };
  g_App.render.releaseDisplay = [&] { g_calls.push_back("releaseDisplay"); };
  g_App.app.releaseInput = [&] { g_calls.push_back("releaseInput"); };
  g_App.render.removeFonts = [&] { g_calls.push_back("removeFonts"); };

  // Deactivated: the loop only waits for messages until the window is closed.
  PostMessage(g_hWnd, WM_ACTIVATE, WA_INACTIVE, 0);
  HWND w = g_hWnd;
  std::thread closer([w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    PostMessage(w, WM_CLOSE, 0, 0);
  });
  int code = RunMainLoop();
  closer.join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "render"), 0);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"removeFonts", "releaseSound", "releaseDisplay",
                                               "releaseInput"}));
  EXPECT_EQ(QuitRequest, 1);
  EXPECT_EQ(TestDir::Read("saves/config.cfg").size(), CONFIG_RECORD_SIZE);

  // Active with a frame limit: exactly that many frames, then the real shutdown.
  RecordFrameServices();
  QuitRequest = 0;
  ClosingFlag = 0;
  FrameLimit = 4;
  g_hWnd = CreateGameWindow("Game beta engine", "Game", WindowStyle::Overlapped, 808, 627, WndProc);
  ASSERT_NE(g_hWnd, nullptr);
  std::remove("saves/config.cfg");
  EXPECT_EQ(RunMainLoop(), 0);
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "render"), 4);
  EXPECT_EQ(TestDir::Read("saves/config.cfg").size(), CONFIG_RECORD_SIZE);
  FrameLimit = 0;
}

TEST_F(AppShell, EscapeWalk) {
  struct Case {
    const char* name;
    uint8_t map, video;
    int page;
    bool bench;
    uint8_t mapAfter, videoAfter;
    int pageAfter;
    int32_t quit;
    std::vector<std::string> calls;
  } cases[] = {
      {"map and video: only the map closes", 1, 1, 0, false, 0, 1, 0, 0, {"freeMap"}},
      {"video stops", 0, 1, 0, false, 0, 0, 0, 0, {"stopVideo"}},
      {"benchmark quits", 0, 0, 0, true, 0, 0, 0, 1, {}},
      {"playing opens the menu", 0, 0, 0, false, 0, 0, 1, 0, {"clearText", "menu 0"}},
      {"options page", 0, 0, 5, false, 0, 0, 5, 0, {"clearText", "menu 5"}},
  };
  for (const auto& c : cases) {
    g_calls.clear();
    MapScreenOpen = c.map;
    VideoPlaying = c.video;
    MenuPageNumber = c.page;
    QuitRequest = 0;
    bool bench = c.bench;
    g_App.menus.freeMapScreenTextures = [] { g_calls.push_back("freeMap"); };
    g_App.sound.stopVideo = [] { g_calls.push_back("stopVideo"); VideoPlaying = 0; };
    g_App.render.benchmarkRunning = [bench] { return bench; };
    g_App.menus.clearTextEntry = [] { g_calls.push_back("clearText"); };
    g_App.menus.menuEscape = [](int page) {
      g_calls.push_back("menu " + std::to_string(page));
      if (page == 0) MenuPageNumber = 1;
    };
    WndProc(nullptr, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(g_calls, c.calls) << c.name;
    EXPECT_EQ(MapScreenOpen, c.mapAfter) << c.name;
    EXPECT_EQ(VideoPlaying, c.videoAfter) << c.name;
    EXPECT_EQ(MenuPageNumber, c.pageAfter) << c.name;
    EXPECT_EQ(QuitRequest, c.quit) << c.name;
    EXPECT_EQ(LastKey, uint32_t(VK_ESCAPE));
  }
}

TEST_F(AppShell, TypedCharactersGoToTheLobbyFieldsAndTheConsole) {
  struct Case { uint8_t c; bool lobby, console; } cases[] = {
      {'a', true, true},  {'Z', true, true},   {'5', true, true}, {128, true, true},
      {233, false, false}, {':', false, true}, {'\\', false, true}, {'_', true, true},
      {13, true, true},   {8, true, true},     {'[', false, false}, {'^', false, false},
      {'~', true, true},
  };
  std::vector<uint8_t> lobby;
  g_App.menus.textEntryChar = [&](uint8_t c) { lobby.push_back(c); return true; };
  ResetConsole();
  ConsoleOpen = 1;
  for (const auto& c : cases) {
    lobby.clear();
    // The console's input line holds one character: a character the console
    // takes changes it (typed, erased, or entered as a command).
    std::snprintf(ConsoleLines[0], CONSOLE_LINE_SIZE, "%s", "x");
    WndProc(nullptr, WM_CHAR, c.c, 0);
    EXPECT_EQ(lobby.size(), c.lobby ? 1u : 0u) << int(c.c);
    EXPECT_EQ(std::string(ConsoleLines[0]) != "x", c.console) << int(c.c);
  }
  ResetConsole();
}

TEST_F(AppShell, SlowMotionAndHdrKeys) {
  SlowMo = 1;
  SlowMoMult = 0.005f;
  WndProc(nullptr, WM_KEYDOWN, VK_SUBTRACT, 0);
  EXPECT_EQ(SlowMoMult, 0.0f);
  WndProc(nullptr, WM_KEYDOWN, VK_ADD, 0);
  EXPECT_FLOAT_EQ(SlowMoMult, 0.01f);
  WndProc(nullptr, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_EQ(SlowMoMult, 0.0f);
  SlowMo = 0;
  SlowMoMult = 1;
  WndProc(nullptr, WM_KEYDOWN, VK_ADD, 0);
  EXPECT_EQ(SlowMoMult, 1.0f);
  float hdr = HdrCoeff;
  WndProc(nullptr, WM_KEYDOWN, VK_F6, 0);
  EXPECT_FLOAT_EQ(HdrCoeff, hdr + 0.01f);
  WndProc(nullptr, WM_KEYDOWN, VK_F7, 0);
  EXPECT_FLOAT_EQ(HdrCoeff, hdr);

  WndProc(nullptr, WM_ACTIVATE, WA_CLICKACTIVE, 0);
  EXPECT_EQ(WindowActive, 1);
  WndProc(nullptr, WM_ACTIVATE, WA_ACTIVE | (1u << 16), 0);  // activated while minimised
  EXPECT_EQ(WindowActive, 0);
}

#ifdef KAVEL_EXE
// The game itself, started headless for a few frames, in a copy of the game
// folder: the other runs of the game folder read and write its logs and saves
// at the same time.
TEST(GameRun, HeadlessRunStartsLogsRunsFramesAndSavesTheConfiguration) {
  namespace fs = std::filesystem;
  TestDir dir;
  fs::copy(fs::path(KAVEL_EXE).parent_path(), dir.path(), fs::copy_options::recursive);
  const std::string folder = dir.path();
  const std::string exe = folder + "/kavel";
  for (const char* log : {"startup_log.txt", "debug_log.txt", "scripts/scripts.html"}) fs::remove(fs::path(folder) / log);
  std::remove((folder + "/saves/config.cfg").c_str());
  // The scratch save slot is emptied at every start; the slots beside it stay.
  TestDir::Write(folder + "/saves/save999/old.sav", "scratch");
  TestDir::Write(folder + "/saves/save998/keep.sav", "kept");
  std::string cmd = "cd / && SDL_VIDEODRIVER=offscreen '" + exe + "' -frames 30 -nodialog";
  int status = std::system(cmd.c_str());
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string header =
      ">>>>>>>>>>>>>>>>>>>>>>>>>>>>>\nBUILD REVISION 359\n>>>>>>>>>>>>>>>>>>>>>>>>>>>>>\n";
  std::string startup = TestDir::Read(folder + "/startup_log.txt");
  EXPECT_EQ(startup.rfind(header, 0), 0u);
  EXPECT_EQ(TestDir::Read(folder + "/debug_log.txt").rfind(header, 0), 0u);
  for (const char* line : {"CheckCommandLineParams Start\nCheckCommandLineParams Ok\n",
                           "InitApp Start\n", "CreateMainObjects Start\nCreateMainObjects End\n",
                           "InitApp Ok\n", "Init Direct Input Start\n", "Init Direct Input Ok\n",
                           "Init font Ok\n", "App_OneTimeSceneInit Ok\n"})
    EXPECT_NE(startup.find(line), std::string::npos) << line;
  // What is not built yet (if anything) is named group by group; no entry has
  // two providers.
  if (const size_t at = startup.find("Not wired: "); at != std::string::npos) {
    const std::string row = startup.substr(at, startup.find('\n', at) - at);
    EXPECT_TRUE(std::regex_match(row, std::regex(R"(Not wired: \w+\{\w+(, \w+)*\}(; \w+\{\w+(, \w+)*\})*)"))) << row;
  }
  EXPECT_EQ(startup.find("Set twice"), std::string::npos);
  EXPECT_EQ(TestDir::Read(folder + "/saves/config.cfg").size(), CONFIG_RECORD_SIZE);
  EXPECT_TRUE(std::filesystem::is_empty(folder + "/saves/save999"));
  EXPECT_EQ(TestDir::Read(folder + "/saves/save998/keep.sav"), "kept");
  std::string html = TestDir::Read(folder + "/scripts/scripts.html");
  EXPECT_NE(html.find("</html>"), std::string::npos);
}

// The exit status tells success from failure, and no way out leaves the sound
// device open. Each case runs a copy of the game folder, so that runs in
// parallel do not share logs or saves.
TEST(GameRun, ExitStatusTellsSuccessFromFailureAndReleasesTheSoundDevice) {
  namespace fs = std::filesystem;
  const fs::path game = fs::path(KAVEL_EXE).parent_path();
  struct Case {
    const char* name;
    std::string args;
    bool withFont;
    bool succeeds;
    std::string video = "offscreen";
  };
  const Case cases[] = {
      {"three frames", "-frames 3 -nodialog", true, true},
      {"font.ttf missing", "-frames 3 -nodialog", false, false},
      {"level file missing", "-mapbuild missing.ase -nodialog", true, false},
      {"frame limit without value", "-nodialog -frames", true, false},
      {"frame limit zero", "-frames 0 -nodialog", true, false},
      {"frame limit not a number", "-frames many -nodialog", true, false},
      {"frame limit too large", "-frames 4294967296 -nodialog", true, false},
      {"animation file missing", "-anmtool models/animation/missing.anm -nodialog", true, false},
      {"no animation file named", "-anmtool -nodialog", true, true},
      {"no display device", "-frames 3 -nodialog", true, false, "no-such-video-driver"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    fs::copy(game, dir.path(), fs::copy_options::recursive);
    for (const char* log : {"startup_log.txt", "debug_log.txt", "scripts/scripts.html"}) fs::remove(fs::path(dir.path()) / log);
    if (!c.withFont) fs::remove(fs::path(dir.path()) / "font.ttf");
    const std::string cmd = "cd / && SDL_VIDEODRIVER=" + c.video + " ALSOFT_DRIVERS=null '" + dir.path() +
                            "/kavel' " + c.args + " 2> '" + dir.path() + "/stderr.txt'";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    if (c.succeeds)
      EXPECT_EQ(WEXITSTATUS(status), 0);
    else
      EXPECT_NE(WEXITSTATUS(status), 0);
    const std::string errors = TestDir::Read(dir.path() + "/stderr.txt");
    EXPECT_EQ(errors.find("device not closed"), std::string::npos) << errors;
    EXPECT_FALSE(TestDir::Read(dir.path() + "/startup_log.txt").empty());
  }
}
#endif

// Every early way out of start-up fails with a non-zero code and releases what
// had been opened, and only that; a step no subsystem provides is logged as
// skipped, not as done.
TEST(StartUp, EarlyExitsFailAndReleaseWhatWasOpened) {
  ScopedServices services;
  struct Case {
    const char* name;
    bool physics, input, fonts, scene;
    std::vector<std::string> released;
    const char* logged;
  };
  const std::vector<Case> cases = {
      {"physics software missing", false, true, true, true, {"releaseSound", "releaseDisplay"},
       "InitApp Ok\nNot Found PhysX Driver\n"},
      {"input fails", true, false, true, true, {"releaseInput", "releaseSound", "releaseDisplay"},
       "Init Direct Input Start\n"},
      {"font fails", true, true, false, true,
       {"removeFonts", "releaseInput", "releaseSound", "releaseDisplay"}, "Init Direct Input Ok\n"},
      {"scene set-up fails", true, true, true, false,
       {"removeFonts", "releaseInput", "releaseSound", "releaseDisplay"}, "Init font Ok\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    services.Clear();
    g_App.render.initDisplay = [&](HWND) { calls.push_back("initDisplay"); return true; };
    g_App.sound.initSound = [&] { calls.push_back("initSound"); };
    g_App.physics.probePhysics = [&] { return c.physics; };
    g_App.app.initInput = [&] { return c.input; };
    g_App.render.initFonts = [&] { return c.fonts; };
    g_App.app.oneTimeSceneInit = [&](const std::string&) { return c.scene; };
    g_App.render.removeFonts = [&] { calls.push_back("removeFonts"); };
    g_App.app.releaseInput = [&] { calls.push_back("releaseInput"); };
    g_App.sound.releaseSound = [&] { calls.push_back("releaseSound"); };
    g_App.render.releaseDisplay = [&] { calls.push_back("releaseDisplay"); };
    char arg0[] = "kavel";
    char* argv[] = {arg0, nullptr};
    EXPECT_NE(WinMain(1, argv), 0);
    std::vector<std::string> expected = {"initDisplay", "initSound"};
    expected.insert(expected.end(), c.released.begin(), c.released.end());
    EXPECT_EQ(calls, expected);
    std::string startup = TestDir::Read("startup_log.txt");  // in the program's folder
    EXPECT_NE(startup.find(c.logged), std::string::npos);
  }

  // Nothing wired in: every step is logged as skipped and the run goes on to
  // the main loop (a frame limit of 1 ends it).
  services.Clear();
  QuitRequest = 0;
  ClosingFlag = 0;
  char a0[] = "kavel", a1[] = "-frames", a2[] = "1";
  char* argv[] = {a0, a1, a2, nullptr};
  EXPECT_EQ(WinMain(3, argv), 0);
  std::string startup = TestDir::Read("startup_log.txt");
  for (const char* line : {"Init Direct Input Start\nInit Direct Input Skipped (not built in)\n",
                           "Init font Start\nInit font Skipped (not built in)\n",
                           "App_OneTimeSceneInit Start\nApp_OneTimeSceneInit Skipped (not built in)\n"})
    EXPECT_NE(startup.find(line), std::string::npos) << line;
  EXPECT_EQ(startup.find("Init font Ok"), std::string::npos);
  FrameLimit = 0;
  QuitRequest = 0;
  ClosingFlag = 0;
}

// A start to the main menu queues the decoding of the menu's sheets before its
// window and display device are made; a start into a named level does not.
TEST(StartUp, TheMainMenusSheetsAreQueuedBeforeTheWindowOnlyForAStartToTheMenu) {
  ScopedServices services;
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"main menu", {"kavel", "-nodialog"}, {"decodeMenuSheetsAhead", "initDisplay", "initSound"}},
      {"-loadlevel", {"kavel", "-loadlevel", "levels/one.txt"}, {"initDisplay", "initSound"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    services.Clear();
    LoadLevelFlag = 0;
    g_App.menus.decodeMenuSheetsAhead = [&] { calls.push_back("decodeMenuSheetsAhead"); };
    g_App.render.initDisplay = [&](HWND) { calls.push_back("initDisplay"); return true; };
    g_App.sound.initSound = [&] { calls.push_back("initSound"); };
    g_App.physics.probePhysics = [] { return false; };  // ends the start after InitApp
    std::vector<std::string> args = c.args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    EXPECT_NE(WinMain(int(args.size()), argv.data()), 0);
    EXPECT_EQ(calls, c.calls);
  }
  LoadLevelFlag = 0;
  NoDialog = 0;
  LoadLevelName.clear();
}

TEST(StartUp, CommandLineSwitchesAreWholeAndCaseSensitive) {
  DebugMode = LoadLevelFlag = 0;
  FrameLimit = 0;
  char a0[] = "kavel", a1[] = "-DebugMode", a2[] = "-loadlevel", a3[] = "level1", a4[] = "-frames",
       a5[] = "12";
  char* argv[] = {a0, a1, a2, a3, a4, a5};
  EXPECT_TRUE(CheckCommandLineParams(6, argv));
  EXPECT_EQ(DebugMode, 0);
  EXPECT_EQ(LoadLevelFlag, 1);
  EXPECT_EQ(LoadLevelName, "level1") << "the level dialog's answer, handed on as it was named";
  EXPECT_EQ(FrameLimit, 12);
  FrameLimit = 0;
  LoadLevelName.clear();
}

// A frame limit that is missing, not a number, or out of range is refused
// instead of meaning "run for ever".
TEST(StartUp, BadFrameLimitsAreRefused) {
  struct Case {
    std::vector<std::string> args;
    bool accepted;
    int32_t frames;
  };
  const Case cases[] = {
      {{"-frames", "2147483647"}, true, 2147483647},
      {{"-frames", "1"}, true, 1},
      {{"-frames"}, false, 0},
      {{"-frames", ""}, false, 0},
      {{"-frames", "0"}, false, 0},
      {{"-frames", "-3"}, false, 0},
      {{"-frames", "abc"}, false, 0},
      {{"-frames", "12x"}, false, 0},
      {{"-frames", "2147483648"}, false, 0},
      {{"-frames", "99999999999999999999999"}, false, 0},
      {{"-mapbuild"}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size() > 1 ? c.args[1] : c.args[0]);
    FrameLimit = 0;
    MapBuildFlag = 0;
    std::vector<std::string> words = {"kavel"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    EXPECT_EQ(CheckCommandLineParams(int(argv.size()), argv.data()), c.accepted);
    EXPECT_EQ(FrameLimit, c.frames);
    EXPECT_EQ(MapBuildFlag, 0);
  }
  FrameLimit = 0;
}

// A tool run ends with 0 when its worker did the work and non-zero when it
// failed, and a level file that is not there stops it before it starts.
TEST(ToolWorker, ExitCodeTellsWhetherTheWorkWasDone) {
  ScopedServices services;
  TestDir dir;
  TestDir::Write("level.ase", "*3DSMAX_ASCIIEXPORT 200\n");
  const std::string level = dir.path() + "/level.ase", missing = dir.path() + "/missing.ase";
  struct Case {
    std::string file;
    bool workerSucceeds;
    bool exitsZero;
    int workerRuns;
  };
  const Case cases[] = {{level, true, true, 1}, {level, false, false, 1}, {missing, true, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + (c.workerSucceeds ? " (works)" : " (fails)"));
    int runs = 0;
    services.Clear();
    g_App.mapBuild.mapBuildWorker = [&] {
      ++runs;
      ToolExitStatus = c.workerSucceeds ? 0 : 1;
    };
    MapBuildFlag = 0;
    QuitRequest = 0;
    ClosingFlag = 0;
    std::string a0 = "kavel", a1 = "-mapbuild", a2 = c.file;
    char* argv[] = {&a0[0], &a1[0], &a2[0], nullptr};
    const int code = WinMain(3, argv);
    EXPECT_EQ(code == 0, c.exitsZero) << code;
    EXPECT_EQ(runs, c.workerRuns);
  }
  MapBuildFlag = 0;
  MapBuildSource.clear();
  QuitRequest = 0;
  ClosingFlag = 0;
}

// A tool worker shows "Start" on the progress window's second line; the first
// line is the tool's own, and the done flag is raised when the worker returns.
TEST(ToolWorker, StartsWithStartOnTheSecondStatusLineAndRaisesTheDoneFlag) {
  ScopedServices services;
  std::snprintf(ToolStatusText[0], sizeof ToolStatusText[0], "%s", "Importing level");
  ToolStatusText[1][0] = 0;
  g_App.mapBuild.mapBuildWorker = [] {};
  StartMapBuildThread();
  EXPECT_STREQ(ToolStatusText[0], "Importing level");
  EXPECT_STREQ(ToolStatusText[1], "Start");
  JoinToolWorker();
  EXPECT_EQ(WorkerDone, 1);
}
