#pragma once
// The in-process demo tests' input and clock: a key pushed into the SDL queue
// (read by the game through its key map) and frames of one thirtieth of a
// second, whatever the machine's speed. The game clock is the manual one while
// a DemoFrameClock lives, so everything timed by the clock (game time, script
// turns, timers of behaviors and effects) sees the same thirtieth of a second
// a frame on a loaded machine as on an idle one.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "App/WinMain.h"
#include "Control/GameMgr.h"
#include "Corvath/InterfaceData.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/Window/ManualClock.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "ScriptInterface/SIFunctions.h"
#include "Hero/HeroController.h"
#include "tests/TestDir.h"

inline void Key(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

inline void FixFrameTime() {
  FrameTimingState& t = g_FrameTiming;
  t.frameFactor = t.smoothFrameFactor = 1.0f;
  t.secondsPerFrame = 1.0f / 30.0f;
  FrameTime = t.secondsPerFrame;
  FrameStep = InstantFrameStep = 1.0f;
  // An automated run ("-frames N") advances the clock itself, a frame at a time.
  if (!FixedFrameStep) AdvanceManualClock(1000.0 / 30.0);
}

struct DemoFrameClock {
  DemoFrameClock() { SetManualClock(true); }
  ~DemoFrameClock() { SetManualClock(false); }
  DemoFrameClock(const DemoFrameClock&) = delete;
  DemoFrameClock& operator=(const DemoFrameClock&) = delete;
};

// Turns the view from the camera's eye towards the point (the view's yaw
// turns from +z towards +x, its pitch down is positive).
inline void LookAt(const D3DXVECTOR3& at) {
  const D3DXVECTOR3 d = at - g_Camera.eye;
  g_ViewAngles.yaw = std::atan2(d.x, d.z);
  g_ViewAngles.pitch = std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z));
}

#ifdef KAVEL_EXE
// The game folder copied into the test's folder, SDL's events and the game's
// wiring, as the game starts.
// Tests that run in the game folder itself write their logs and saves there
// meanwhile: a file that goes while it is copied makes the copy try again.
inline void OpenDemoGame(const TestDir& dir) {
  namespace fs = std::filesystem;
  for (int attempt = 1;; ++attempt) {
    std::error_code ec;
    fs::copy(fs::path(KAVEL_EXE).parent_path(), dir.path(),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    if (!ec) break;
    ASSERT_LT(attempt, 5) << "the game folder could not be copied: " << ec.message();
  }
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
  WireSubsystems();
}
#endif

// The player's demo level, and the demo's checks: the same map with the
// checks' scene, whose script does at fixed turns what some checks look for
// (the hero's abilities, a blast beside the crate, the test fluid).
constexpr const char* kDemoLevel = "levels/demo.txt";
constexpr const char* kDemoChecksLevel = "levels/demo_checks.txt";

// A run whose checks have all been taken ends with the next frame, through the
// game's own last frame (as "-frames N" ends it): its exit code, its end in
// the log and its release as after N frames. N stays the most a test waits.
inline void EndDemoRunWithNextFrame() { FrameLimit = 1; }

// "kavel -loadlevel LEVEL -frames N -nodialog" in this process, then the game
// released; the exit code, and the start-up log in `log` when asked.
inline int RunDemoLevel(int frames, std::string* log = nullptr, const char* level = kDemoLevel) {
  std::string count = std::to_string(frames), file = level;
  char a0[] = "kavel", a1[] = "-loadlevel", a2[] = "-frames", a4[] = "-nodialog";
  char* argv[] = {a0, a1, file.data(), a2, count.data(), a4, nullptr};
  const int code = RunInGameFolder(6, argv);
  if (log) *log = TestDir::Read("startup_log.txt");
  g_Game.Release();
  CloseLuaState();
  return code;
}

// The keypad's digit keys.
inline SDL_Scancode KeypadDigit(int d) {
  static const SDL_Scancode keys[10] = {SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3,
                                        SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_7,
                                        SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9};
  return keys[d];
}

// The demo's hint at the hero's start: the handheld's text panel grows in the
// top left corner of the screen in the first second and stays, holding the
// device, until Escape (which then does not open the game menu) closes it. A
// check that needs the device or that corner closes it first: Step, called
// once a frame after the frame's update, presses Escape once the hint stands
// shown (its panel full and Escape kept from the game menu), lets go a frame
// later, and notes the frame in which the panel has shrunk away. The device
// takes keys again from the second frame after that.
struct DemoHintCloser {
  int shownFrame = -1, closedFrame = -1;
  bool Closed() const { return closedFrame >= 0; }
  void Step(int frame) {
    if (closedFrame >= 0) return;
    const std::string& panel = TextDataBackground::backgroundElement;
    float l = 0, t = 0, r = 0, b = 0;
    const bool placed = siElementGetPosition(panel, l, t, r, b) == 1;
    if (shownFrame < 0) {
      if (placed && siElementIsVisible(panel) == 1 && r >= 0.4f && CallService(g_App.script.menuEscapeBarred)) {
        shownFrame = frame;
        Key(SDL_SCANCODE_ESCAPE, true);
      }
      return;
    }
    if (frame == shownFrame + 1) Key(SDL_SCANCODE_ESCAPE, false);
    if (frame > shownFrame + 1 && placed && r <= 0.0f) closedFrame = frame;
  }
};
