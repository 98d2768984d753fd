#include "App/MainLoop.h"

#include <algorithm>
#include <cstdio>

#include "App/AppState.h"
#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Misc/FirstUse.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/StartupWork.h"
#include "Platform/Window/ManualClock.h"

bool InToolMode() { return MapBuildFlag || BatchBuildFlag || TextureToolFlag || AnmToolMode == 2; }

namespace {

int32_t g_framesRun = 0;

bool GameRunsThisFrame() { return MenuPageNumber == 0 && !VideoPlaying && !MapScreenOpen; }

// The game's update after the frame: the level's triggers (the deferred frame
// updates them inside itself as well) and the game manager.
void UpdateGame() {
  CallService(g_App.level.updateTriggers);
  if (!MapScreenOpen) {
    if (g_App.control.gameUpdate)
      g_App.control.gameUpdate(FrameTime);
    else
      g_Game.update(FrameTime);
  }
}

bool TakePendingLevelChange() {
  std::string nextLevel;
  if (!CallService(g_App.script.takePendingLevelChange, &nextLevel)) return false;
  CallService(g_App.level.loadLevel, nextLevel, uint8_t(0));
  return true;
}

}  // namespace

void RunGameFrame() {
  // The start-up's work that the first frame did not need, before the second.
  if (g_framesRun > 0) RunDeferredStartupWork();
  // An automated run's clock moves by one fixed frame, whatever the machine did.
  // On the uneven clock it moves by the next of its seeded frame lengths.
  // The run's last frame: N frames, or on the uneven clock the frame that
  // brings the game's own clock to N thirtieths of a second (its last frame is
  // cut to what is left; a run whose game stands still ends after 20 N
  // frames).
  if (FixedFrameStep) AdvanceManualClock(FIXED_FRAME_MS);
  bool lastFrame = FrameLimit > 0 && g_framesRun + 1 >= FrameLimit;
  if (g_UnevenClock.On()) {
    const double leftMs = FrameLimit * FIXED_FRAME_MS - double(g_Game.gameTime) * 1000.0;
    const double ms = std::max(std::min(g_UnevenClock.NextFrameMs(), leftMs), UNEVEN_SHORTEST_MS);
    AdvanceManualClock(ms);
    const double counted = std::min(ms, double(LONGEST_FRAME_SECONDS) * 1000.0);
    lastFrame = FrameLimit > 0 && (counted >= leftMs - 0.01 || g_framesRun + 1 >= 20 * FrameLimit);
  }
  if (g_Game.physicsSwitch) {
    if (MenuPageNumber == 0 && !VideoPlaying && !MapScreenOpen) CallService(g_App.physics.simulate, getFrameTime());
    CallService(g_App.physics.getPhysicsResults);
  }
  CallService(g_App.sound.fadeMusic);
  CallService(g_App.sound.updateMusic);
  CallService(g_App.sound.updateAmbientMusic);

  // The "deffered" setting chooses the deferred frame renderer.
  const auto& render = GameConfig.deffered ? g_App.render.renderDeferred : g_App.render.render;
  if (ScreenshotAtEnd && lastFrame) ScreenshotRequest = 1;
  if (render) render();  // measures FrameTime after Present
  QuickSaveBlock = 0;

  if (g_Game.multiplayer) CallService(g_App.network.multiplayerUpdate, FrameTime);
  // A frame longer than a game step is played as several (Misc/FrameTime.h):
  // the drawn one above, then the others without pictures and without this
  // frame's key presses, each with the physics, the world's motions and the
  // game's update.
  const int steps = GameRunsThisFrame() && render ? GameStepsInFrame : 1;
  if (steps > 1) CutFrameIntoGameSteps(steps);
  // The frame polled input and may have opened a menu or started a video: the
  // state is taken again here.
  if (MenuPageNumber == 0 && !VideoPlaying) UpdateGame();
  // A level change a script asked for runs now that the frame's update is over.
  bool levelChanged = TakePendingLevelChange();
  LastKey = 0;
  for (int step = 1; step < steps && !levelChanged && GameRunsThisFrame() && !QuitRequest; ++step) {
    ForgetInputEdges();
    UndrawnGameStep = 1;
    if (g_Game.physicsSwitch) {
      CallService(g_App.physics.simulate, getFrameTime());
      CallService(g_App.physics.getPhysicsResults);
    }
    render();
    UndrawnGameStep = 0;
    UpdateGame();
    levelChanged = TakePendingLevelChange();
  }
  // One-time work of the level's first seconds of play is counted until then.
  if (GameInProgress) FirstUseWatchFrame(g_Game.gameTime);

  ++g_framesRun;

  if (lastFrame) {
    char played[64];
    std::snprintf(played, sizeof played, "Game time at the end [%.3f]", double(g_Game.gameTime));
    LOG_MSG(1, played);
    EndFirstUseWatch(g_Game.gameTime);
    CallService(g_App.personsWorld.logPersonPositions);
    QuitRequest = 1;
  }
}

bool DispatchQueuedMessages(int* exitCode) {
  MSG msg;
  while (PeekMessage(&msg)) {
    if (!GetMessage(&msg)) {
      *exitCode = int(msg.wParam);
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessage(&msg);
  }
  return true;
}

int RunMainLoop() {
  // A run of the loop starts afresh: the close request and the frame count of
  // an earlier run in this process (the in-process tests start the game again
  // and again) would otherwise stop it from running a single frame, and it
  // would wait for a close that is never posted.
  ClosingFlag = 0;
  g_framesRun = 0;
  for (;;) {
    int exitCode = 0;
    if (!DispatchQueuedMessages(&exitCode)) return exitCode;
    if (!WindowActive) {
      WaitMessage();  // an inactive or minimised window runs no frames
    } else if (InToolMode()) {
      SendMessage(g_hWnd, WM_PAINT, 0, 0);
      Sleep(50);
      if (WorkerDone) {
        SendMessage(g_hWnd, WM_PAINT, 0, 0);  // the worker's last words
        ShowWindow(g_hWnd, false);
        return E_INVALIDARG;
      }
    } else if (!ClosingFlag) {
      RunGameFrame();
    }
    if (QuitRequest) {
      ClosingFlag = 1;
      PostMessage(g_hWnd, WM_CLOSE, 0, 0);
    }
  }
}
