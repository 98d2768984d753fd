#include "App/WinMain.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "App/AppState.h"
#include "App/Config.h"
#include "Misc/Logs.h"
#include "App/MapBuildConfig.h"
#include "App/MainLoop.h"
#include "App/WndProc.h"
#include "Misc/FrameTime.h"
#include "Misc/LogMgr.h"
#include "Misc/StartupWork.h"
#include "Platform/DriverThread.h"
#include "Platform/Window/ManualClock.h"
#include "file_system/file_system.h"

namespace {

std::thread g_worker;

// What start-up has opened, so that an early exit releases exactly that (the
// window procedure releases everything on a normal shutdown).
struct Opened {
  bool display = false, sound = false, input = false, fonts = false;
} g_opened;

void StartWorker(const std::function<void()>& body) {
  WorkerDone = 0;
  SetToolStatusText(1, "Start");
  if (g_worker.joinable()) g_worker.join();
  ToolExitStatus = -1;
  g_worker = std::thread([body] {
    if (body) body();
    WorkerDone = 1;
  });
}

// One start-up step through its service: "<name> Start", then "<name> Ok" when
// it worked, or "<name> Skipped (not built in)" when no subsystem provides it.
// False only when the step ran and failed.
bool StartupStep(const char* name, const std::function<bool()>& service, bool* opened = nullptr) {
  StartupLog((std::string(name) + " Start").c_str());
  if (!service) {
    StartupLog((std::string(name) + " Skipped (not built in)").c_str());
    return true;
  }
  if (opened) *opened = true;  // a half-made step is released too
  if (!service()) return false;
  StartupLog((std::string(name) + " Ok").c_str());
  return true;
}

// "-frames" takes a whole number of frames from 1 to the largest 32-bit count.
bool ParseFrameCount(const char* text, int32_t& frames) {
  if (!text || !*text) return false;
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (errno == ERANGE || *end != 0 || v < 1 || v > INT32_MAX) return false;
  frames = int32_t(v);
  return true;
}

// Why the game's font could not be set up, named with its file.
std::string FontFailureCause(const char* file) {
  const std::string quoted = std::string("\"") + file + "\"";
  // Through the checked reader, which names a file that is there but cannot
  // be used (a link to a device, a pipe, a folder) in its own row.
  std::vector<uint8_t> bytes;
  if (!ResReadFile(file, bytes)) return quoted + " cannot be read";
  if (bytes.size() < 4) return quoted + " is empty or cut short";
  return quoted + " is not a TrueType font the game can use, or its fonts could not be made on the display device";
}

}  // namespace

namespace {

// Whether this run started the fixed clock.
bool g_fixedClockStarted = false;

// The wall clock again after an automated run (tests run several in one process).
void StopFixedClock() {
  if (!g_fixedClockStarted) return;
  g_fixedClockStarted = false;
  FixedFrameStep = 0;
  g_UnevenClock.Stop();
  SetManualClock(false);
}

// Whether a file can be opened for reading; a pipe with no writer is opened
// without waiting for one (the compile's own reader then refuses it).
bool OpensWithoutWaiting(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

}  // namespace

namespace {

// The frames a start without arguments and without a display runs.
constexpr int32_t HEADLESS_START_FRAMES = 300;

// An automated run ("-frames N") plays on the fixed clock, so that it repeats
// on any machine under any load; with "KAVEL_UNEVEN_CLOCK" set to a seed it
// plays the same game time on the seeded uneven clock instead
// (Misc/FrameTime.h). False, said to the user, for a seed that is no number.
bool StartRunClock() {
  unsigned long long seed = 0;
  const char* uneven = std::getenv(UNEVEN_CLOCK_VARIABLE);
  if (uneven && *uneven) {
    if (!ParseUnevenClockSeed(uneven, &seed)) {
      ReportToUser((std::string("\"") + UNEVEN_CLOCK_VARIABLE + "\" needs a whole number as its seed, not \"" +
                    uneven + "\"").c_str(),
                   "Error");
      return false;
    }
    g_UnevenClock.Start(seed, FrameLimit * FIXED_FRAME_MS);
    StartupLog(("Uneven clock, seed " + std::to_string(seed)).c_str());
  } else {
    FixedFrameStep = 1;
  }
  SetManualClock(true);
  g_fixedClockStarted = true;
  return true;
}

}  // namespace

bool CheckCommandLineParams(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "-debugmode") == 0) {
      DebugMode = 1;
    } else if (std::strcmp(a, "-loadlevel") == 0) {
      LoadLevelFlag = 1;
      // The level file the level dialog answers with, when one is named.
      if (i + 1 < argc && argv[i + 1][0] != '-') LoadLevelName = argv[++i];
    } else if (std::strcmp(a, "-nodialog") == 0) {
      NoDialog = 1;
    } else if (std::strcmp(a, "-screenshot") == 0) {
      ScreenshotAtEnd = 1;
    } else if (std::strcmp(a, "-frames") == 0) {
      const char* value = i + 1 < argc ? argv[++i] : nullptr;
      if (!ParseFrameCount(value, FrameLimit)) {
        ReportToUser((std::string("\"-frames\" needs a number of frames from 1 to 2147483647, not \"") +
                      (value ? value : "") + "\"")
                         .c_str(),
                     "Error");
        return false;
      }
    } else if (std::strcmp(a, "-mapbuild") == 0) {
      if (i + 1 >= argc) {
        ReportToUser("\"-mapbuild\" needs the level file to build", "Error");
        return false;
      }
      MapBuildFlag = 1;
      MapBuildSource = argv[++i];
    } else if (std::strcmp(a, "-batchbuild") == 0) {
      BatchBuildFlag = 1;
    } else if (std::strcmp(a, "-texturetool") == 0 || std::strcmp(a, "-anmtool") == 0) {
      if (std::strcmp(a, "-texturetool") == 0)
        TextureToolFlag = 1;
      else
        AnmToolMode = 2;
      // The file a tool's file dialog answers with, when one is named.
      if (i + 1 < argc && argv[i + 1][0] != '-') ToolFileName = argv[++i];
    }
  }
  return true;
}

void EnterExecutableFolder() {
  char buf[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return;
  buf[n] = 0;
  char* slash = std::strrchr(buf, '/');
  if (!slash) return;
  *slash = 0;
  if (buf[0] && ::chdir(buf) != 0) StartupLog("Can't enter the program's folder");
}

void GameWindowSize(int* width, int* height) {
  *width = 800;
  *height = 600;
  ResolutionSize(GameConfig.resolution, width, height);
}

void StartMapBuildThread() { StartWorker(g_App.mapBuild.mapBuildWorker); }
void StartBatchBuildThread() { StartWorker(g_App.mapBuild.batchBuildWorker); }

void JoinToolWorker() {
  if (g_worker.joinable()) g_worker.join();
}

int InitApp() {
  SetStartupActionKeys();
  LoadConfig();

  const bool tool = InToolMode();
  WindowStyle style = tool ? WindowStyle::Tool
                           : (GameConfig.windowed ? WindowStyle::Overlapped : WindowStyle::Plain);
  // The game's window is the size of the configured screen, so that the back
  // buffer is shown one pixel for one and the start-up dialog fits in it; the
  // tools' window shows two status lines.
  // A start to the main menu has its sheets decoded on worker threads while
  // the window, the GL context and the display device are made.
  if (!tool && !LoadLevelFlag) CallService(g_App.menus.decodeMenuSheetsAhead);
  int w = 400, h = 300;
  if (!tool) GameWindowSize(&w, &h);
  if (tool) KeepDriverWorkOnCallingThread();
  g_hWnd = CreateGameWindow("Game beta engine", "Game", style, w, h, WndProc);
  if (!g_hWnd) {
    ReportToUser("No display device: the game window cannot be made.", "Error");
    return E_FAIL;
  }

  if (tool) {
    if (AnmToolMode == 2) {
      // The animation tool ends start-up: nothing else runs after it.
      if (CallService(g_App.mapBuild.anmTool, ToolFileName)) return INIT_TOOL_FINISHED;
      return E_FAIL;
    }
    // The map build's settings from its dialog (without one, from their saved
    // file, the defaults when it is missing); the texture tool's format from
    // its dialog, in a map build too when the texture tool is asked for.
    if (MapBuildFlag) {
      if (g_App.app.mapBuildSetup)
        g_App.app.mapBuildSetup();
      else
        LoadMapBuildSettingsLogged();
    }
    if (TextureToolFlag) CallService(g_App.app.textureToolSetup);
    MapBuildMode = MapBuildFlag != 0;  // the game's configuration is left as it is
    if (g_App.render.initToolDevice && !g_App.render.initToolDevice(g_hWnd)) StartupLog("Tool device not created");
    return 0;
  }

  if (g_App.render.initDisplay) {
    g_opened.display = true;
    if (!g_App.render.initDisplay(g_hWnd)) return E_FAIL;
    if (g_App.app.optionsDialog && !g_App.app.optionsDialog(g_hWnd)) return E_FAIL;
  }
  if (g_App.sound.initSound) {
    g_opened.sound = true;
    g_App.sound.initSound();
  }
  return 0;
}

void ReleaseApp() {
  DropDeferredStartupWork();
  if (g_opened.fonts && g_App.render.removeFonts) g_App.render.removeFonts();
  if (g_opened.input && g_App.app.releaseInput) g_App.app.releaseInput();
  if (g_opened.sound && g_App.sound.releaseSound) g_App.sound.releaseSound();
  if (g_opened.display && g_App.render.releaseDisplay) g_App.render.releaseDisplay();
  g_opened = Opened{};
}

int WinMain(int argc, char** argv) {
  // The program's folder holds its data, logs, saves and configuration; it is
  // entered first so that every log lands there whatever folder started it.
  EnterExecutableFolder();
  return RunInGameFolder(argc, argv);
}

int RunInGameFolder(int argc, char** argv) {
  bool framesNext = false;
  const int code = StartInGameFolder(argc, argv, &framesNext);
  return framesNext ? RunGameUntilQuit() : code;
}

int StartInGameFolder(int argc, char** argv, bool* framesNext) {
  *framesNext = false;
  OneHeapForEveryThread();
  if (::access(".", W_OK) != 0) {
    char folder[PATH_MAX] = "";
    if (!::getcwd(folder, sizeof folder)) folder[0] = 0;
    std::fprintf(stderr, "The game folder \"%s\" is not writable (%s): no logs, saves or settings can be written\n",
                 folder, std::strerror(errno));
  }
  WriteLogHeaders();
  if (!g_LogMgr) SetLogMgr(new LogMgr(LOG_FILE_NAME));
  // What is not built into this program yet, in one line.
  LogUnsetServices();
  // An entry of the services table set by two providers is a wiring fault:
  // which one runs would depend on the wiring order.
  if (!CheckServiceWiring()) {
    ReportToUser("A service is set twice (see startup_log.txt): the program's wiring is faulty", "Error");
    return E_FAIL;
  }
  g_opened = Opened{};
  LevelLoadFailures = 0;

  StartupLog("CheckCommandLineParams Start");
  if (!CheckCommandLineParams(argc, argv)) return E_INVALIDARG;
  StartupLog("CheckCommandLineParams Ok");
  // The heap the start-up and the first level grow into is written ahead by
  // workers: from here when a level is loaded at once, else from the main
  // menu's second frame (or the first load, if that comes first).
  if (LoadLevelFlag) {
    SetDriverHeapSettings();
    WriteHeapAheadOfFirstLevel();
  } else {
    DeferStartupWork(WriteHeapAheadOfFirstLevel);
  }
  if (FrameLimit > 0 && !StartRunClock()) return E_INVALIDARG;

  // Every way out below releases what start-up opened so far.
  auto fail = [](int code) {
    ReleaseApp();
    StopFixedClock();
    return code;
  };

  StartupLog("InitApp Start");
  const int init = InitApp();
  if (init == INIT_TOOL_FINISHED) return fail(0);
  // The player chose to quit in the start-up dialog: not a failure.
  if (init != 0) return fail(QuitRequest ? 0 : init);
  StartupLog("InitApp Ok");
  // A start without arguments on a machine without a display has no player to
  // leave the main menu: it runs HEADLESS_START_FRAMES frames on the fixed clock
  // and ends.
  if (argc <= 1 && FrameLimit == 0 && !HasDisplay()) {
    FrameLimit = HEADLESS_START_FRAMES;
    StartRunClock();
  }

  // The physics software must be present.
  PhysicsOn = (BuildVariant == 0 || MapBuildFlag) ? 0 : 1;
  if (PhysicsOn && g_App.physics.probePhysics && !g_App.physics.probePhysics()) {
    StartupLog("Not Found PhysX Driver");
    ReportToUser("Not Found PhysX Driver", "Error");
    return fail(E_FAIL);
  }

  CallService(g_App.render.readVideoFramePrefix);

  // The texture tool runs and the program ends with its status.
  if (TextureToolFlag && !MapBuildFlag) return fail(g_App.mapBuild.textureTool && g_App.mapBuild.textureTool(ToolFileName) == 0 ? 0 : E_FAIL);

  int result;
  if (MapBuildFlag || BatchBuildFlag) {
    const bool mapBuild = MapBuildFlag && !BatchBuildFlag;
    if (mapBuild && !OpensWithoutWaiting(MapBuildSource)) {
      ReportToUser(("Can't open the level file \"" + MapBuildSource + "\"").c_str(), "Error");
      return fail(E_FAIL);
    }
    const auto& body = mapBuild ? g_App.mapBuild.mapBuildWorker : g_App.mapBuild.batchBuildWorker;
    if (!body) {
      ReportToUser("The level-building tools are not part of this build yet.", "Error");
      return fail(E_FAIL);
    }
    if (mapBuild)
      StartMapBuildThread();
    else
      StartBatchBuildThread();
    RunMainLoop();  // until the worker is done
    JoinToolWorker();
    // A tool run ends with the status its worker left (a worker that leaves
    // none has done its work).
    result = ToolExitStatus > 0 ? E_FAIL : 0;
    ReleaseApp();
    StopFixedClock();
    return result;
  }

  if (!StartupStep("Init Direct Input", g_App.app.initInput, &g_opened.input)) {
    ReportToUser("Error init mouse", "Zyn");
    return fail(E_FAIL);
  }
  if (!StartupStep("Init font", g_App.render.initFonts, &g_opened.fonts)) {
    ReportToUser(("Error init font: " + FontFailureCause("font.ttf")).c_str(), "Zyn");
    return fail(E_FAIL);
  }
  std::function<bool()> sceneInit;
  if (g_App.app.oneTimeSceneInit) sceneInit = [] { return g_App.app.oneTimeSceneInit(LoadLevelName); };
  if (!StartupStep("App_OneTimeSceneInit", sceneInit)) return fail(E_FAIL);

  MultiCore = 0;
  *framesNext = true;
  return 0;
}

int RunGameUntilQuit() {
  // The window procedure releases everything when the window is destroyed.
  int result = RunMainLoop();
  g_opened = Opened{};
  // An automated run whose level could not be loaded has not done its work.
  if (result == 0 && FrameLimit > 0 && LevelLoadFailures > 0) result = E_FAIL;
  StopFixedClock();
  return result;
}
