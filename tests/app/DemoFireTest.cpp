// The hero's rifle on the demo level, in this process: the game's own wiring
// and frame loop, keys pushed into the SDL queue and read through the key map,
// one thirtieth of a second a frame. Walking forward from the start takes the
// placed tools; holding fire with the empty magazine reloads first, then the
// magazine counts down while the shots mark the level.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>

#include "App/WinMain.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptSettings.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroController.h"
#include "Hero/HeroMotionController.h"
#include "Hero/HeroViewControls.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tools/WeaponSlots.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kFireKey = 57;  // space, bound to the fire action for the test

int32_t InventoryCount(const Person& p, int32_t tool) {
  const int32_t* pairs = &p.inventory[0][0][0];
  for (size_t i = 0; i < sizeof p.inventory / sizeof(int32_t); i += 2)
    if (pairs[i] == tool) return pairs[i + 1];
  return 0;
}

// Room A's explosive crate among the soldiers (15 hit points).
NakModel* ExplosiveCrate() {
  for (NakModel& m : g_NakModels.models)
    if (m.explosive && std::fabs(m.position.x - 490) < 1 && std::fabs(m.position.z - 545) < 1) return &m;
  return nullptr;
}

int SlotPersons() {
  int n = 0;
  for (int g = 0; g < WEAPON_USED; ++g)
    for (int e = 0; e < WEAPON_USED; ++e) n += SlotPerson(g, e) != -1;
  return n;
}

TEST(DemoFire, WalkTakesTheToolsAndHeldFireReloadsThenShoots) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  // The walk is short (the tools lie within reach of the start, and game time
  // follows the wall clock); fire starts once the hero took all three tools,
  // or at the latest at kWaitLimit, and is held for kFireFrames frames, the
  // view on room A's explosive crate north-west of the pillar. The hero's
  // instant shots leave no marks on walls; the crate shows that they hit.
  constexpr int kWalkFrom = 5, kWalkTo = 8, kWaitLimit = 150, kFireFrames = 90, kFrames = kWaitLimit + kFireFrames;
  int frame = 0, fireFrom = 0;
  int32_t walkedReserve = -1, walkedMagazine = -1, cardCount = -1;
  int32_t magazineAfterReload = -1, lowestMagazineAfter = 1000;
  bool reloadPlayed = false;
  float crateAtFire = -1, crateBeforeBlast = -1;
  auto hero = [] { return MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr; };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      // The hero's weapon is under test, not his health: the demo's blast and
      // soldier_c's shots leave him be.
      if (frame == 1) GodMode = 1;
      if (frame == kWalkFrom) Key(SDL_SCANCODE_UP, true);
      if (frame == kWalkTo) Key(SDL_SCANCODE_UP, false);
      if (frame == fireFrom) {
        NakModel* crate = ExplosiveCrate();
        ASSERT_NE(crate, nullptr);
        // From the standing hero's eye (after a render the camera may hold a
        // reflection pass's view).
        const Person* h = hero();
        ASSERT_NE(h, nullptr);
        const D3DXVECTOR3 d = D3DXVECTOR3(crate->position.x, crate->position.y, crate->position.z) -
                              (h->position + D3DXVECTOR3(0, 160, 0));
        g_ViewAngles.yaw = std::atan2(d.x, d.z);
        g_ViewAngles.pitch = std::atan2(-d.y, std::sqrt(d.x * d.x + d.z * d.z));
        ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
        crateAtFire = crate->hitPoints;
        Key(SDL_SCANCODE_SPACE, true);
      }
      if (render) render();
      FixFrameTime();
      Person* h = hero();
      const WeaponSlot* slot = CurrentSlot();
      if (!h || !slot) return;
      if (fireFrom == 0 && frame > kWalkTo &&
          ((slot->primaryReserve >= 60 + 30 + 30 && InventoryCount(*h, 100) > 0) || frame == kWaitLimit)) {
        walkedReserve = slot->primaryReserve;
        walkedMagazine = slot->primaryMagazine;
        cardCount = InventoryCount(*h, 100);
        fireFrom = frame + 1;
      }
      if (fireFrom != 0 && frame >= fireFrom) {
        reloadPlayed = reloadPlayed || h->trackA.motion == 124;
        if (magazineAfterReload == -1 && slot->primaryMagazine > 0) magazineAfterReload = slot->primaryMagazine;
        if (magazineAfterReload != -1) lowestMagazineAfter = std::min(lowestMagazineAfter, slot->primaryMagazine);
      }
      // The run script's blast beside the crates comes at about frame 75.
      if (fireFrom != 0 && frame == std::min(fireFrom + 40, 70) && ExplosiveCrate())
        crateBeforeBlast = ExplosiveCrate()->destroyed ? 0.0f : ExplosiveCrate()->hitPoints;
      if (fireFrom != 0 && frame == fireFrom + kFireFrames) {
        Key(SDL_SCANCODE_SPACE, false);
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(240, &log);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kFrames);
  // The walk took the ammunition pack and the second rifle (30 each into the
  // reserve after the level's 60, no second weapon: the level's rifle, plasma
  // gun, grenade and molotov, the close-up focus (group 7, weapon key 8), the
  // mutant hero's weapon (group 0, entry 1) and the match's rocket launcher
  // (the last two not available here) stay the hero's only slot persons) and
  // the key card.
  EXPECT_EQ(walkedReserve, 60 + 30 + 30);
  EXPECT_EQ(walkedMagazine, 0);
  EXPECT_EQ(cardCount, 1);
  EXPECT_EQ(SlotPersons(), 7);
  // Fire with the empty magazine reloads 30, then every shot takes one.
  EXPECT_TRUE(reloadPlayed);
  EXPECT_EQ(magazineAfterReload, 30);
  EXPECT_LT(lowestMagazineAfter, 30);
  // The shots hit the crate before the run script's blast could.
  EXPECT_EQ(crateAtFire, 15.0f);
  EXPECT_GE(crateBeforeBlast, 0.0f);
  EXPECT_LT(crateBeforeBlast, crateAtFire);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// An interactive object's use lock holds the hero's fire: fire held through the
// key map while the first lock byte is set starts neither the reload nor a
// shot; once the lock goes, the same held fire reloads and shoots, each shot
// acknowledged and counted on the selected slot.
TEST(DemoFire, AUseLockHoldsFireAndShotsAreAcknowledgedOnceItGoes) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  constexpr int kFireFrom = 10, kUnlockAt = 50, kFrames = 140;
  int frame = 0;
  bool lockedMotion = false, acknowledgedLocked = false, acknowledged = false;
  int32_t lockedMagazine = -1, mostShots = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1;
      if (frame == kFireFrom) {
        g_HeroControl.useLock1 = 1;
        FireAcknowledge = 0;
        ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
        Key(SDL_SCANCODE_SPACE, true);
      }
      if (frame == kUnlockAt) g_HeroControl.useLock1 = 0;
      if (render) render();
      FixFrameTime();
      const Person* h = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
      const WeaponSlot* slot = CurrentSlot();
      if (!h || !slot || frame < kFireFrom) return;
      if (frame < kUnlockAt) {
        lockedMotion = lockedMotion || h->trackA.motion == 98 || h->trackA.motion == 124;
        acknowledgedLocked = acknowledgedLocked || FireAcknowledge != 0;
        lockedMagazine = slot->primaryMagazine;
      } else {
        mostShots = std::max(mostShots, slot->shotCount);
        if (FireAcknowledge) acknowledged = true;
      }
      if (frame == kFrames - 1) Key(SDL_SCANCODE_SPACE, false);
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  GodMode = 0;
  g_HeroControl.useLock1 = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_FALSE(lockedMotion) << "the locked hero reloaded or fired";
  EXPECT_FALSE(acknowledgedLocked);
  EXPECT_EQ(lockedMagazine, 0) << "the magazine stayed as the level gave it";
  EXPECT_TRUE(acknowledged) << "no shot was acknowledged after the lock went";
  EXPECT_GT(mostShots, 0) << "the slot counted no shot";
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
