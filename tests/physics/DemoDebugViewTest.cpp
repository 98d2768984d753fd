// The physics debug view on the player's demo level, in this process as the
// game runs it (its own start-up, wiring and frame loop, one thirtieth of a
// second a frame), switched on the console: "nx_vis" 1 draws the physics
// scene's shapes and joints, among them room A's rope hanging from the
// ceiling, whose capsules are drawn nowhere else. The lines are told from
// the picture by their pure colours.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <functional>

#include "LUA/ScriptSettings.h"
#include "Misc/AiSwitch.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXEffects/PhysXRope.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"

#ifdef KAVEL_EXE
namespace {

// Where room A's rope hangs (scripts/demo/room_a_props.script): its middle.
const D3DXVECTOR3 kRopeMiddle(450, 210, 720);

void TypeConsoleLine(const char* line) {
  for (const char* c = line; *c; ++c) ConsoleCharInput(static_cast<unsigned char>(*c));
  ConsoleCharInput(13);
}

// The world box of the level's first rope (its segments' capsules), grown by
// `grow` units; false without a rope.
bool RopeBox(float grow, D3DXVECTOR3* lo, D3DXVECTOR3* hi) {
  PhysXRope* rope = g_Physics ? g_Physics->getRope(0) : nullptr;
  if (!rope || rope->segments().empty()) return false;
  *lo = D3DXVECTOR3(1e9f, 1e9f, 1e9f), *hi = D3DXVECTOR3(-1e9f, -1e9f, -1e9f);
  for (NxActor* a : rope->segments()) {
    if (!a) return false;
    const NxVec3 p = a->getGlobalPosition() * 100.0f;
    lo->x = std::min(lo->x, p.x), lo->y = std::min(lo->y, p.y), lo->z = std::min(lo->z, p.z);
    hi->x = std::max(hi->x, p.x), hi->y = std::max(hi->y, p.y + 18.0f), hi->z = std::max(hi->z, p.z);
  }
  *lo -= D3DXVECTOR3(grow, grow, grow), *hi += D3DXVECTOR3(grow, grow, grow);
  return true;
}

// The pixels inside `box` in the pure green or yellow of the debug lines
// (nothing of the demo's own pictures is drawn in them; the lamp's flicker
// changes the rest of the picture from frame to frame).
int DebugLinePixels(const Picture& p, const RECT& box) {
  int n = 0;
  for (int y = std::max(0, int(box.top)); y < std::min(p.height, int(box.bottom)); ++y)
    for (int x = std::max(0, int(box.left)); x < std::min(p.width, int(box.right)); ++x) {
      const uint8_t* c = &p.bytes[(size_t(y) * size_t(p.width) + size_t(x)) * 4];  // B, G, R, A
      n += c[1] >= 245 && c[0] <= 10 && (c[2] <= 10 || c[2] >= 245);
    }
  return n;
}

}  // namespace

TEST(DemoDebugView, DebugViewDrawsTheSceneWithItsHangingRope) {
  constexpr int kLookFrom = 5, kPlain = 50, kPlainAgain = 51, kVisOn = 57, kVisShown = 59, kFrames = 62;
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  MainView view;
  WatchMainView(&view);
  int frame = 0;
  Picture plain, plainAgain, visShown;
  RECT rope{0, 0, 0, 0};
  float ropeHeight = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1, DisableAI = 1;
      if (frame >= kLookFrom) LookAt(kRopeMiddle);
      if (frame == kVisOn) TypeConsoleLine("nx_vis 1");
      if (render) render();
      FixFrameTime();
      if (frame == kPlain) plain = ReadPicture();
      if (frame == kPlainAgain) plainAgain = ReadPicture();
      if (frame == kVisShown) {
        visShown = ReadPicture();
        D3DXVECTOR3 lo, hi;
        if (view.taken && RopeBox(0, &lo, &hi)) {
          ropeHeight = hi.y - lo.y;
          rope = view.Box(lo - D3DXVECTOR3(4, 0, 4), hi + D3DXVECTOR3(4, 0, 4));
        }
      }
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(kFrames);
  delete g_LogMgr;
  g_LogMgr = nullptr;
  GodMode = DisableAI = 0;
  EXPECT_EQ(code, 0);
  ASSERT_GE(frame, kVisShown);
  ASSERT_FALSE(plain.bytes.empty());
  const RECT screen{0, 0, plain.width, plain.height};
  const int plainLines = std::max(DebugLinePixels(plain, screen), DebugLinePixels(plainAgain, screen));
  EXPECT_GT(DebugLinePixels(visShown, screen), plainLines + 2000) << "nx_vis 1 drew no debug lines";
  // The rope hangs from the ceiling (its ten segments one above the other, not
  // fallen) and its box is drawn over. (Its lines cannot be told from those of
  // the wall's mesh behind it by the pixels alone.)
  EXPECT_GT(ropeHeight, 150.0f) << "the rope is not hanging";
  ASSERT_GT(Area(rope), 0) << "no rope in the view";
  EXPECT_GT(DebugLinePixels(visShown, rope), Area(rope) / 4)
      << "box " << rope.left << "," << rope.top << " - " << rope.right << "," << rope.bottom;
}
#endif
