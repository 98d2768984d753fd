// The laser-aim step of the game's frame on the player's demo level, in this
// process as the game runs it (its own start-up, wiring and frame loop, one
// thirtieth of a second a frame): the run script's laser fence, queued with
// "drawLaserAim" every turn, is drawn in the frame that queued it (the pixels
// along the beam differ from the same view once the scripts stop queuing it),
// and the queue is empty after every frame.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>

#include "Control/GameMgr.h"
#include "LUA/ScriptSettings.h"
#include "Misc/AiSwitch.h"
#include "Misc/Console.h"
#include "Misc/LaserAim.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"

#ifdef KAVEL_EXE
namespace {

// The run script's fence in room A: at knee height along the grate, 20 in
// front of it (scripts/demo/room_a_props.script). The part the test looks at
// lies in the view turned toward its middle.
const D3DXVECTOR3 kBeamMiddle(580, 60, 580);
const D3DXVECTOR3 kBeamLo(520, 57, 577), kBeamHi(640, 63, 583);

void TypeConsoleLine(const char* line) {
  for (const char* c = line; *c; ++c) ConsoleCharInput(static_cast<unsigned char>(*c));
  ConsoleCharInput(13);
}

// The mean of the red channel less the mean of the other two inside `box`.
double Redness(const Picture& p, const RECT& box) {
  double sum = 0;
  int n = 0;
  for (int y = std::max(0, int(box.top)); y < std::min(p.height, int(box.bottom)); ++y)
    for (int x = std::max(0, int(box.left)); x < std::min(p.width, int(box.right)); ++x) {
      const size_t i = (size_t(y) * size_t(p.width) + size_t(x)) * 4;  // B, G, R, A
      sum += double(p.bytes[i + 2]) - (double(p.bytes[i]) + double(p.bytes[i + 1])) / 2;
      ++n;
    }
  return n ? sum / n : 0;
}

}  // namespace

TEST(DemoLaserAim, LaserAimDrawnFromTheRunScriptAndTheQueueEmptiedEveryFrame) {
  constexpr int kFrames = 60, kLookFrom = 5, kWithBeam = 40, kScriptsOff = 41, kWithout = 44, kWithoutAgain = 45;
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  MainView view;
  WatchMainView(&view);
  int frame = 0, framesLeftQueued = 0;
  size_t queuedWithBeam = 0;
  Picture withBeam, without, withoutAgain;
  RECT box{0, 0, 0, 0};
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1, DisableAI = 1;
      if (frame >= kLookFrom) LookAt(kBeamMiddle);
      if (frame == kScriptsOff) TypeConsoleLine("scripts_update 0");
      const size_t queued = LaserAimQueue().size();
      if (render) render();
      FixFrameTime();
      framesLeftQueued += !LaserAimQueue().empty();
      if (frame == kWithBeam) {
        queuedWithBeam = queued;
        withBeam = ReadPicture();
        if (view.taken) box = view.Box(kBeamLo, kBeamHi);
      }
      if (frame == kWithout) without = ReadPicture();
      if (frame == kWithoutAgain) withoutAgain = ReadPicture();
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(kFrames);
  delete g_LogMgr;
  g_LogMgr = nullptr;
  GodMode = DisableAI = 0;
  ScriptsUpdate = 1;
  EXPECT_EQ(code, 0);
  ASSERT_GE(frame, kWithoutAgain);
  EXPECT_GE(queuedWithBeam, 1u) << "the run script queued no beam";
  EXPECT_EQ(framesLeftQueued, 0) << "beams were left in the queue after a frame";
  ASSERT_GT(Area(box), 0) << "the beam is not in the view";
  ASSERT_FALSE(withBeam.bytes.empty());
  // The beam is added to the picture: along it the frame with the beam differs
  // from the frames without, which agree with each other, and it is red.
  const int changed = ChangedPixels(withBeam, without, box), settled = ChangedPixels(without, withoutAgain, box);
  EXPECT_GT(changed, 20) << "box " << box.left << "," << box.top << " - " << box.right << "," << box.bottom;
  EXPECT_LT(settled * 4, changed);
  EXPECT_GT(Redness(withBeam, box), Redness(without, box) + 2.0);
}
#endif
