#include "App/WinMain.h"

#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "App/AppState.h"
#include "App/Config.h"
#include "App/Logs.h"
#include "App/MapBuildConfig.h"
#include "App/MainLoop.h"
#include "App/WndProc.h"
#include "LUA/LogMgr.h"

namespace {

std::thread g_worker;

void StartWorker(const std::function<void()>& body) {
  WorkerDone = 0;
  SetToolStatusText(1, "Start");
  if (g_worker.joinable()) g_worker.join();
  g_worker = std::thread([body] {
    if (body) body();
    WorkerDone = 1;
  });
}

}  // namespace

void CheckCommandLineParams(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (std::strcmp(a, "-debugmode") == 0) {
      DebugMode = 1;
    } else if (std::strcmp(a, "-loadlevel") == 0) {
      LoadLevelFlag = 1;
    } else if (std::strcmp(a, "-nodialog") == 0) {
      NoDialog = 1;
    } else if (std::strcmp(a, "-frames") == 0 && i + 1 < argc) {
      FrameLimit = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "-mapbuild") == 0 && i + 1 < argc) {
      MapBuildFlag = 1;
      MapBuildSource = argv[++i];
    } else if (std::strcmp(a, "-batchbuild") == 0) {
      BatchBuildFlag = 1;
    } else if (std::strcmp(a, "-texturetool") == 0) {
      TextureToolFlag = 1;
    } else if (std::strcmp(a, "-anmtool") == 0) {
      AnmToolMode = 2;
    }
  }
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

void StartMapBuildThread() { StartWorker(g_App.mapBuildWorker); }
void StartBatchBuildThread() { StartWorker(g_App.batchBuildWorker); }

void JoinToolWorker() {
  if (g_worker.joinable()) g_worker.join();
}

int InitApp() {
  SetStartupActionKeys();
  LoadConfig();

  const bool tool = InToolMode();
  WindowStyle style = tool ? WindowStyle::Tool
                           : (GameConfig.windowed ? WindowStyle::Overlapped : WindowStyle::Plain);
  int w = (!tool && GameConfig.windowed) ? 808 : 400;
  int h = (!tool && GameConfig.windowed) ? 627 : 300;
  g_hWnd = CreateGameWindow("Game beta engine", "Game", style, w, h, WndProc);
  if (!g_hWnd) return E_FAIL;

  if (tool) {
    if (AnmToolMode == 2) {
      if (g_App.anmTool)
        g_App.anmTool();
      else
        ReportToUser("The animation tool is not part of this build yet.", "Error");
      return E_FAIL;
    }
    // The map-build settings come from their saved file (the defaults when it
    // is missing).
    if (MapBuildFlag) LoadMapBuildConfig();
    MapBuildMode = MapBuildFlag != 0;  // the game's configuration is left as it is
    if (g_App.initToolDevice && !g_App.initToolDevice(g_hWnd)) StartupLog("Tool device not created");
    return 0;
  }

  if (g_App.initDisplay && !g_App.initDisplay(g_hWnd)) return E_FAIL;
  if (g_App.initSound) g_App.initSound();
  return 0;
}

void ReleaseApp() {
  if (g_App.releaseSound) g_App.releaseSound();
  if (g_App.releaseDisplay) g_App.releaseDisplay();
}

int WinMain(int argc, char** argv) {
  // The program's folder holds its data, logs, saves and configuration; it is
  // entered first so that every log lands there whatever folder started it.
  EnterExecutableFolder();
  WriteLogHeaders();
  if (!g_LogMgr) SetLogMgr(new LogMgr(LOG_FILE_NAME));
  // What is not built into this program yet, in one line.
  LogUnsetServices();

  StartupLog("CheckCommandLineParams Start");
  CheckCommandLineParams(argc, argv);
  StartupLog("CheckCommandLineParams Ok");

  StartupLog("InitApp Start");
  // A tool run that cannot start has written nothing: it fails.
  if (InitApp() != 0) return (MapBuildFlag || BatchBuildFlag) ? 1 : 0;
  StartupLog("InitApp Ok");

  // The physics software must be present.
  PhysicsOn = (BuildVariant == 0 || MapBuildFlag) ? 0 : 1;
  if (PhysicsOn && g_App.probePhysics && !g_App.probePhysics()) {
    StartupLog("Not Found PhysX Driver");
    ReportToUser("Not Found PhysX Driver", "Error");
    return 0;
  }

  if (g_App.readVideoFramePrefix) g_App.readVideoFramePrefix();

  if (TextureToolFlag && !MapBuildFlag) {
    if (g_App.textureTool)
      g_App.textureTool();
    else
      ReportToUser("The texture tool is not part of this build yet.", "Error");
    return E_FAIL;
  }

  int result;
  if (MapBuildFlag || BatchBuildFlag) {
    const auto& body = (MapBuildFlag && !BatchBuildFlag) ? g_App.mapBuildWorker : g_App.batchBuildWorker;
    if (!body) {
      ReportToUser("The level-building tools are not part of this build yet.", "Error");
      return 0;
    }
    if (MapBuildFlag && !BatchBuildFlag)
      StartMapBuildThread();
    else
      StartBatchBuildThread();
    result = RunMainLoop();
  } else {
    StartupLog("Init Direct Input Start");
    if (g_App.initInput && !g_App.initInput()) {
      ReportToUser("Error init mouse", "Zyn");
      return E_FAIL;
    }
    StartupLog("Init Direct Input Ok");

    StartupLog("Init font Start");
    if (g_App.initFonts && !g_App.initFonts()) {
      ReportToUser("Error init font", "Zyn");
      return E_FAIL;
    }
    StartupLog("Init font Ok");

    StartupLog("App_OneTimeSceneInit Start");
    if (g_App.oneTimeSceneInit && !g_App.oneTimeSceneInit()) return 0;
    StartupLog("App_OneTimeSceneInit Ok");

    MultiCore = 0;
    result = RunMainLoop();
  }
  JoinToolWorker();
  // A tool run ends with the status its worker left.
  if ((MapBuildFlag || BatchBuildFlag) && ToolExitStatus >= 0) return ToolExitStatus;
  return result;
}
