// The hero's rifle shots on the demo level, in this process: the game's own
// wiring and frame loop, keys pushed into the SDL queue and read through the
// key map, one thirtieth of a second a frame. Held fire takes one round a
// shot, shows the muzzle flash and throws cases that bounce off the floor; a
// reload while walking fills the magazine.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "App/WinMain.h"
#include "Combat/Casings.h"
#include "Combat/WeaponMuzzle.h"
#include "LUA/Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/HeroController.h"
#include "persons/HeroController.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tools/WeaponSlots.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kFireKey = 57;  // space, bound to the fire action for the test
constexpr int32_t kMagazine = 30;

// Runs the demo level for `frames` frames with the game's wiring, where `wrap`
// may replace entries; `step` runs before each frame is drawn (keys), `look`
// after it (with the frame clock fixed again).
int RunDemo(int frames, const std::function<void()>& wrap, const std::function<void(int)>& step,
            const std::function<void(int)>& look) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  if (::testing::Test::HasFatalFailure()) return -1;
  wrap();
  int frame = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      step(frame);
      if (render) render();
      FixFrameTime();
      look(frame);
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(frames);
  delete g_LogMgr;
  g_LogMgr = nullptr;
  EXPECT_EQ(frame, frames);
  return code;
}

void HoldFire(bool down) {
  if (down) {
    g_ViewAngles.yaw = -1.5707963f;  // room A's west wall
    ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
  }
  Key(SDL_SCANCODE_SPACE, down);
}

TEST(DemoShots, HeldFireTakesOneRoundAShotThrowsBouncingCasesAndAWalkingReloadRefills) {
  // Fire is held from frame 5: the empty magazine reloads, then the rifle
  // fires until the fire is let go. Then the hero walks forward and the
  // reload action is pressed: the reload plays on the upper body over the
  // walk and ends with a full magazine.
  constexpr int kFireFrom = 5, kFireTo = 40, kWalkFrom = 45, kReloadAt = 50, kFrames = 90;
  int32_t cycles = 0, bullets = 0, refilledAt = -1, magazineAfterFire = -1;
  uint32_t lastFireMotion = 0;
  int32_t magazineBefore = -1, reserveBefore = -1, magazineAfter = -1, reserveAfter = -1;
  int flashDraws = 0;
  bool bounced = false, reloadOverWalk = false;
  float firstBounceY = 1e9f;
  std::vector<uint8_t> bouncesSeen(CASING_SLOTS, 4);
  auto wrap = [&] {
    g_App.combat.persFireWeapon = [&, inner = g_App.combat.persFireWeapon](int32_t person, int32_t tool,
                                                                          uint8_t secondary) {
      if (person == MainHeroIndex && refilledAt != -1) ++bullets;
      return inner(person, tool, secondary);
    };
    // The hero's weapon drawn with a shot's flash showing.
    g_App.combat.drawPersWeapons = [&, inner = g_App.combat.drawPersWeapons](int32_t person, const D3DXVECTOR3& at,
                                                                            int arg) {
      if (person == MainHeroIndex && PersonMuzzles[size_t(person)].parts[0].flashActive) ++flashDraws;
      inner(person, at, arg);
    };
  };
  const int code = RunDemo(
      kFrames, wrap,
      [&](int frame) {
        if (frame == kFireFrom) HoldFire(true);
        if (frame == kFireTo) HoldFire(false);
        if (frame == kWalkFrom) Key(SDL_SCANCODE_UP, true);
        if (frame == kReloadAt) Key(SDL_SCANCODE_R, true);
        if (frame == kReloadAt + 2) Key(SDL_SCANCODE_R, false);
      },
      [&](int frame) {
        const WeaponSlot* slot = CurrentSlot();
        if (!slot) return;
        if (refilledAt == -1 && slot->primaryMagazine == kMagazine) refilledAt = frame;
        // Fire cycles: the controller's track A going into the fire motion 98.
        const HeroController& c = MainHero_Controller;
        if (refilledAt != -1 && c.trackA.motion == 98 && lastFireMotion != 98) ++cycles;
        lastFireMotion = c.trackA.motion;
        if (frame == kWalkFrom - 1) magazineAfterFire = slot->primaryMagazine;
        if (frame == kReloadAt - 1) magazineBefore = slot->primaryMagazine, reserveBefore = slot->primaryReserve;
        if (frame == kFrames) magazineAfter = slot->primaryMagazine, reserveAfter = slot->primaryReserve;
        reloadOverWalk = reloadOverWalk || (frame > kReloadAt && c.trackA.motion == 124 && c.trackB.motion == 9);
        // A hero case's first bounce: the frame its bounces left drop from 4
        // leaves it at the point it hit.
        for (size_t i = 0; i < g_Casings.count; ++i) {
          const Casing& k = g_Casings.casings[i];
          if (!k.inUse || k.person != MainHeroIndex) continue;
          if (k.bouncesLeft < bouncesSeen[i] && bouncesSeen[i] == 4) {
            bounced = true;
            firstBounceY = std::min(firstBounceY, k.position.y);
          }
          bouncesSeen[i] = k.bouncesLeft;
        }
      });
  EXPECT_EQ(code, 0);
  // The first reload filled the magazine, then every fire cycle sent one
  // bullet and took one round.
  ASSERT_NE(refilledAt, -1);
  EXPECT_GT(cycles, 3);
  EXPECT_EQ(bullets, cycles);
  EXPECT_EQ(magazineAfterFire, kMagazine - cycles);
  EXPECT_GT(flashDraws, 0);
  // The cases fly out and bounce off room A's floor (y 0).
  EXPECT_TRUE(bounced);
  EXPECT_LT(std::fabs(firstBounceY), 5.0f) << firstBounceY;
  // The reload while walking took the missing rounds from the reserve.
  EXPECT_EQ(magazineBefore, magazineAfterFire);
  EXPECT_TRUE(reloadOverWalk);
  EXPECT_EQ(magazineAfter, kMagazine);
  EXPECT_EQ(reserveAfter, reserveBefore - (kMagazine - magazineBefore));
}

}  // namespace
#endif
