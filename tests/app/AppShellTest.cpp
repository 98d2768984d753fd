#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "App/AppState.h"
#include "App/Logs.h"
#include "App/Config.h"
#include "App/MainLoop.h"
#include "App/WinMain.h"
#include "App/WndProc.h"
#include "Misc/Console.h"
#include "LUA/Control/GameMgr.h"
#include "Sound/Sound.h"
#include "tests/TestDir.h"

namespace {

std::vector<std::string> g_calls;

// Every frame service records its name.
void RecordFrameServices() {
  g_calls.clear();
  g_App = AppServices{};
  g_App.simulate = [](float dt) {
    EXPECT_GE(dt, 0.0001f);
    EXPECT_LE(dt, 0.1f);
    g_calls.push_back("simulate");
  };
  g_App.getPhysicsResults = [] { g_calls.push_back("results"); };
  g_App.fadeMusic = [] { g_calls.push_back("fadeMusic"); };
  g_App.updateMusic = [] { g_calls.push_back("updateMusic"); };
  g_App.updateAmbientMusic = [] { g_calls.push_back("ambient"); };
  g_App.render = [] { g_calls.push_back("render"); FrameTime = 0.5f; };
  g_App.renderDeferred = [] { g_calls.push_back("renderDeferred"); };
  g_App.updateTriggers = [] { g_calls.push_back("triggers"); };
  g_App.gameUpdate = [](float dt) { g_calls.push_back("game"); };
}

struct AppShell : ::testing::Test {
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
    g_App = AppServices{};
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
      {"deferred", 0, 0, 0, 1, true,
       {"simulate", "results", "fadeMusic", "updateMusic", "ambient", "renderDeferred", "triggers",
        "game"}},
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
  WireSubsystems();  // keeps the recording frame services, wires the rest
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

// Start-up names the services nobody set, in one log line.
TEST(Services, UnsetServicesAreListedInOneStartUpLine) {
  TestDir dir;
  g_App = AppServices{};
  const size_t all = UnsetServices().size();
  g_App.render = [] {};
  g_App.soundMaterial = [](int) { return SoundMaterialInfo{}; };
  std::vector<std::string> unset = UnsetServices();
  EXPECT_EQ(unset.size(), all - 2);
  for (const char* name : {"render", "soundMaterial"})
    EXPECT_EQ(std::count(unset.begin(), unset.end(), name), 0) << name;
  for (const char* name : {"renderDeferred", "initDisplay", "createScripts", "loadTool"})
    EXPECT_EQ(std::count(unset.begin(), unset.end(), name), 1) << name;
  WriteLogHeaders();
  LogUnsetServices();
  std::string startup = TestDir::Read(STARTUP_LOG_FILE);
  EXPECT_NE(startup.find("Not wired: "), std::string::npos);
  EXPECT_NE(startup.find(" renderDeferred "), std::string::npos);
  EXPECT_EQ(startup.find(" render "), std::string::npos);
  g_App = AppServices{};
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
    g_App.render = [] { g_calls.push_back("render"); open(); };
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
  g_App.releaseSound = [&] { ++destroyed; g_calls.push_back("releaseSound"); };
  g_App.releaseDisplay = [&] { g_calls.push_back("releaseDisplay"); };
  g_App.releaseInput = [&] { g_calls.push_back("releaseInput"); };
  g_App.removeFonts = [&] { g_calls.push_back("removeFonts"); };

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
    g_App.freeMapScreenTextures = [] { g_calls.push_back("freeMap"); };
    g_App.stopVideo = [] { g_calls.push_back("stopVideo"); VideoPlaying = 0; };
    g_App.benchmarkRunning = [bench] { return bench; };
    g_App.clearTextEntry = [] { g_calls.push_back("clearText"); };
    g_App.menuEscape = [](int page) {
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
  std::vector<uint8_t> lobby, console;
  g_App.textEntryChar = [&](uint8_t c) { lobby.push_back(c); return true; };
  g_App.consoleOpen = [] { return true; };
  g_App.consoleChar = [&](uint8_t c) { console.push_back(c); };
  for (const auto& c : cases) {
    lobby.clear();
    console.clear();
    WndProc(nullptr, WM_CHAR, c.c, 0);
    EXPECT_EQ(lobby.size(), c.lobby ? 1u : 0u) << int(c.c);
    EXPECT_EQ(console.size(), c.console ? 1u : 0u) << int(c.c);
  }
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
// The game itself, started headless for a few frames.
TEST(GameRun, HeadlessRunStartsLogsRunsFramesAndSavesTheConfiguration) {
  std::string exe = KAVEL_EXE;
  std::string folder = exe.substr(0, exe.rfind('/'));
  std::remove((folder + "/saves/config.cfg").c_str());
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
                           "InitApp Ok\n", "Init Direct Input Start\n",
                           "Init Direct Input Ok\n", "App_OneTimeSceneInit Ok\n"})
    EXPECT_NE(startup.find(line), std::string::npos) << line;
  EXPECT_EQ(TestDir::Read(folder + "/saves/config.cfg").size(), CONFIG_RECORD_SIZE);
  std::string html = TestDir::Read(folder + "/scripts/scripts.html");
  EXPECT_NE(html.find("</html>"), std::string::npos);
}
#endif

TEST(StartUp, MissingPhysicsSoftwareStopsWithItsMessage) {
  g_App = AppServices{};
  g_App.probePhysics = [] { return false; };
  int inputs = 0;
  g_App.initInput = [&] { ++inputs; return true; };
  char arg0[] = "kavel";
  char* argv[] = {arg0, nullptr};
  EXPECT_EQ(WinMain(1, argv), 0);
  EXPECT_EQ(inputs, 0);  // start-up stopped before the input devices
  std::string startup = TestDir::Read("startup_log.txt");  // in the program's folder
  EXPECT_NE(startup.find("InitApp Ok\nNot Found PhysX Driver\n"), std::string::npos);
  g_App = AppServices{};
}

TEST(StartUp, CommandLineSwitchesAreWholeAndCaseSensitive) {
  DebugMode = LoadLevelFlag = 0;
  FrameLimit = 0;
  char a0[] = "kavel", a1[] = "-DebugMode", a2[] = "-loadlevel", a3[] = "level1", a4[] = "-frames",
       a5[] = "12";
  char* argv[] = {a0, a1, a2, a3, a4, a5};
  CheckCommandLineParams(6, argv);
  EXPECT_EQ(DebugMode, 0);
  EXPECT_EQ(LoadLevelFlag, 1);
  EXPECT_EQ(FrameLimit, 12);
  FrameLimit = 0;
}

// The animation tool runs during start-up and the texture tool after it; the
// file named after the switch is what their file dialog answers, and the run
// ends with the tool's status.
TEST(StartUp, ToolModesRunTheirToolWithTheNamedFileAndEndWithItsStatus) {
  struct Case {
    std::vector<std::string> args;
    const char* answered;  // what the dialog gave the tool ("" cancelled)
    bool toolDone;
    int status;
  };
  const Case cases[] = {
      {{"-anmtool", "models/animation/x.anm"}, "models/animation/x.anm", true, 0},
      {{"-anmtool", "models/animation/x.anm"}, "models/animation/x.anm", false, 1},
      {{"-anmtool", "-nodialog"}, "", true, 0},
      {{"-texturetool", "textures/t/a.bmp"}, "textures/t/a.bmp", true, 0},
      {{"-texturetool", "textures/t/a.bmp"}, "textures/t/a.bmp", false, 1},
  };
  for (const Case& c : cases) {
    g_App = AppServices{};
    std::string answered = "not asked";
    auto ask = [&] {
      char file[256] = "*.*";
      OPENFILENAMEA ofn;
      ofn.lpstrFile = file;
      ofn.nMaxFile = sizeof file;
      answered = GetOpenFileNameA(&ofn) ? file : "";
    };
    g_App.anmTool = [&] {
      ask();
      return c.toolDone;
    };
    g_App.textureTool = [&] {
      ask();
      return c.toolDone ? 0 : 1;
    };
    std::vector<std::string> args = {"kavel"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    EXPECT_EQ(WinMain(int(argv.size()), argv.data()), c.status) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(answered, c.answered) << c.args[0] << " " << c.args[1];
    AnmToolMode = TextureToolFlag = NoDialog = 0;
    ToolExitStatus = -1;
  }
  g_App = AppServices{};
}

// A tool worker shows "Start" on the progress window's second line; the first
// line is the tool's own, and the done flag is raised when the worker returns.
TEST(ToolWorker, StartsWithStartOnTheSecondStatusLineAndRaisesTheDoneFlag) {
  std::snprintf(ToolStatusText[0], sizeof ToolStatusText[0], "%s", "Importing level");
  ToolStatusText[1][0] = 0;
  g_App = AppServices{};
  g_App.mapBuildWorker = [] {};
  StartMapBuildThread();
  EXPECT_STREQ(ToolStatusText[0], "Importing level");
  EXPECT_STREQ(ToolStatusText[1], "Start");
  JoinToolWorker();
  EXPECT_EQ(WorkerDone, 1);
  g_App = AppServices{};
}
