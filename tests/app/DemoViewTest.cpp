// What the player sees of the demo level from the hero's start, in this
// process as the game runs it (its own wiring and frame loop, the keys pushed
// into the SDL queue and read through the key map, a thirtieth of a second a
// frame on the hand-driven clock).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Hero/HeroController.h"
#include "LUA/ScriptSettings.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "persons/NakModel.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"

#ifdef KAVEL_EXE
namespace {

void RightButton(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.button = SDL_BUTTON_RIGHT;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// The crate's wood, lit or deep in shade: brown (neither the light brick
// walls, the grey and white floor nor the green soldiers).
bool Wood(const uint8_t* bgra) {
  const int b = bgra[0], g = bgra[1], r = bgra[2];
  return r > g && g > b && r >= 15 && r <= 170 && b <= 70 && (r - b) * 5 >= r * 2;
}

// The share of wood among the pixels of `box` that lie on the screen, and
// how many those are.
double WoodShare(const Picture& p, const RECT& box, int* onScreen) {
  const int x0 = std::max(0, int(box.left)), x1 = std::min(p.width, int(box.right));
  const int y0 = std::max(0, int(box.top)), y1 = std::min(p.height, int(box.bottom));
  int all = 0, wood = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      ++all;
      wood += Wood(&p.bytes[(size_t(y) * size_t(p.width) + size_t(x)) * 4]);
    }
  *onScreen = all;
  return all ? double(wood) / all : 0.0;
}

// The stacked crate ahead of the hero's start (room A, at (300, 97, 300) on
// the first one) is in the lower view from where he stands, its middle just
// below the view's lower edge. Whatever part of it shows is drawn in every
// frame: standing, through a jump on the jump's default key (the right mouse
// button), and through the landing's dip of the eye, where the crate rises
// into the view. A crate culled by its middle point alone was missing from
// the standing view and burst into the lower view for the frames of the dip.
TEST(DemoView, TheCrateAheadIsDrawnStandingAndThroughAJumpsLanding) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  MainView main;
  WatchMainView(&main);

  constexpr int kLook = 30, kJump = 40, kLast = 80;
  int frame = 0, crate = -1, landed = -1;
  D3DXVECTOR3 lo(0, 0, 0), hi(0, 0, 0);
  struct Seen {
    int frame;
    float eye;
    int onScreen;
    double wood;
  };
  std::vector<Seen> seen;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 10) GodMode = 1;
      if (frame == kLook) {
        for (size_t i = 0; i < g_NakModels.models.size() && crate < 0; ++i) {
          const NakModel& m = g_NakModels.models[i];
          if (m.active && std::strcmp(m.meshName, "models/crate.msh") == 0 && m.position.y > 64 &&
              std::hypot(m.position.x - 300, m.position.z - 300) < 10)
            crate = int(i);
        }
      }
      if (frame >= kLook && crate >= 0) {
        // Straight at the crate, level.
        const NakModel& m = g_NakModels.models[size_t(crate)];
        g_ViewAngles.yaw = std::atan2(m.position.x - g_Hero.position.x, m.position.z - g_Hero.position.z);
        g_ViewAngles.pitch = 0;
      }
      if (frame == kJump) RightButton(true);
      if (frame == kJump + 2) RightButton(false);
      if (render) render();
      FixFrameTime();
      if (frame > kJump && landed < 0 && g_Hero.landing) landed = frame;
      if (frame < kLook + 2 || crate < 0 || !main.taken) return;
      // Where the crate's collision box (its whole wood) is now.
      const NakModel& m = g_NakModels.models[size_t(crate)];
      if (m.boxCornersWorld.empty()) return;
      lo = hi = D3DXVECTOR3(m.boxCornersWorld[0]);
      for (const Vec3& c : m.boxCornersWorld) {
        lo = D3DXVECTOR3(std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z));
        hi = D3DXVECTOR3(std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z));
      }
      Seen s{frame, main.eye.y, 0, 0};
      s.wood = WoodShare(ReadPicture(), main.Box(lo, hi), &s.onScreen);
      seen.push_back(s);
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  GodMode = 0;
  delete g_LogMgr;
  g_LogMgr = nullptr;

  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(crate, 0) << "the stacked crate";
  EXPECT_NEAR(hi.x - lo.x, 64.0f, 8.0f) << "the crate's box";
  ASSERT_GT(landed, kJump) << "the hero jumped and landed";
  const float standingEye = seen.empty() ? 0 : seen.front().eye;
  int standing = 0, dipping = 0;
  for (const Seen& s : seen) {
    // The frames with the eye no higher than it stands (the jump's rise
    // takes the crate out of the view's bottom), where a good part of the
    // crate's box is on the screen (its projected rectangle takes in floor
    // around the cube; words and the weapon cross it).
    if (s.eye > standingEye + 1 || s.onScreen < 4000) continue;
    standing += s.frame < kJump;
    dipping += s.frame >= landed && s.frame < landed + 6;
    EXPECT_GT(s.wood, 0.45) << "frame " << s.frame << " (the eye at " << s.eye << "): of the crate's "
                            << s.onScreen << " pixels on the screen too few are wood";
  }
  EXPECT_GE(standing, 5) << "the crate shows in the standing view";
  EXPECT_GE(dipping, 3) << "the crate shows through the landing's dip";
}

}  // namespace
#endif
