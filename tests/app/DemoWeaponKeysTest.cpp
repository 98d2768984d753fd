// The hero's weapon keys on the demo level, in this process: the game's own
// wiring and frame loop, keys pushed into the SDL queue and read through the
// key map, one thirtieth of a second a frame. The hero starts with the rifle
// of slot (0, 0); weapon key 2 puts it away and draws the plasma gun of group
// 1; the next-weapon key steps on to the grenade of group 6, the
// previous-weapon key back to the plasma gun.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <utility>
#include <vector>

#include "App/Config.h"
#include "Combat/Traces.h"
#include "Effects/ScreenEffects.h"
#include "LUA/ScriptSettings.h"
#include "Misc/BehaviourLog.h"
#include "Misc/AiSwitch.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoRouteWalk.h"
#include "tools/WeaponSlots.h"

#ifdef KAVEL_EXE
namespace {

constexpr int32_t kRifle = 9907, kPlasmaGun = 200, kGrenade = 9960, kCloseUp = 124;
// Next and previous weapon are on the mouse wheel; the test binds them to keys.
constexpr uint8_t kNextKey = 49, kPrevKey = 48;  // N, B
constexpr int kNextAction = 26, kPrevAction = 27;

struct Held {
  int32_t tool;
  int32_t group, entry;
  bool operator==(const Held& o) const { return tool == o.tool && group == o.group && entry == o.entry; }
};

std::ostream& operator<<(std::ostream& out, const Held& h) {
  return out << "tool " << h.tool << " in slot (" << h.group << ", " << h.entry << ")";
}

// The hero's weapon once no change runs, else tool -1.
Held HeroWeapon() {
  const Person* hero = GetPerson(MainHeroIndex);
  if (!hero || g_WeaponSlots.changing) return {-1, -1, -1};
  return {hero->handSlots[2][0], g_WeaponSlots.currentGroup, g_WeaponSlots.currentEntry};
}

}  // namespace

TEST(DemoWeaponKeys, NumberAndNextPreviousKeysChangeTheHerosWeapon) {
  constexpr int kFrames = 240;
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // Each step: the key pressed for one frame once the hero holds the weapon
  // the step before left him with.
  struct Step {
    SDL_Scancode key;
    const char* what;
  };
  const std::vector<Step> steps = {
      {SDL_SCANCODE_2, "weapon key 2"}, {SDL_SCANCODE_N, "next weapon"}, {SDL_SCANCODE_B, "previous weapon"}};
  std::vector<Held> held;  // the weapon at the start, then after each step
  int frame = 0, pressedAt = -1;
  size_t step = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1, DisableAI = 1;
      ActionKeyTable[kNextAction] = kNextKey;
      ActionKeyTable[kPrevAction] = kPrevKey;
      if (pressedAt != -1 && frame == pressedAt + 1) Key(steps[step - 1].key, false);
      if (render) render();
      FixFrameTime();
      const Held now = HeroWeapon();
      // The hero holds a weapon again, and (after a step) not the one before.
      const bool settled = now.tool != -1 && frame > 20 && (held.empty() || !(now == held.back()) ||
                                                            frame > pressedAt + 60);
      if (settled && held.size() == step && (pressedAt == -1 || frame > pressedAt + 2)) {
        held.push_back(now);
        if (step < steps.size()) {
          Key(steps[step].key, true);
          pressedAt = frame;
          ++step;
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
  const std::vector<Held> expected = {
      {kRifle, 0, 0}, {kPlasmaGun, 1, 0}, {kGrenade, 6, 0}, {kPlasmaGun, 1, 0}};
  ASSERT_EQ(held.size(), expected.size()) << "a key changed nothing in time";
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(held[i], expected[i]) << (i == 0 ? "at the start" : steps[i - 1].what);
}

// After weapon key 2 has made the plasma gun's person the main hero, the
// player's entity is that person: walked 200 units on, the hero is where the
// AI looks for the player (the turret's target, the soldiers' perception and
// hearing all read the player entity's person), not at the frozen body of the
// rifle's person he left at the change. And the new body is the one a shot
// finds: a trace at his head meets him, one through the body he left passes.
TEST(DemoWeaponKeys, WeaponPersonChangeRebindsThePlayer) {
  constexpr int kFrames = 240;
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  int frame = 0, pressedAt = -1;
  int32_t rifleHero = -1, plasmaHero = -1, boundIndex = -1;
  bool boundToHero = false;
  int32_t shotAtHero = -2, shotAtLeft = -2;
  D3DXVECTOR3 changedAt(0, 0, 0), bodyLeft(0, 0, 0), seenAt(0, 0, 0), heroAt(0, 0, 0);
  // A shot from 300 units east of a body at its head's height, westward.
  auto shootAt = [](const D3DXVECTOR3& at) {
    const D3DXVECTOR3 from = at + D3DXVECTOR3(300, 170, 0), to = at + D3DXVECTOR3(-300, 170, 0);
    return TraceRayVsPersons(from, D3DXVECTOR3(-1, 0, 0), to, nullptr, nullptr, -1, nullptr, 0);
  };
  RouteWalk walk;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1, DisableAI = 1;
      if (pressedAt != -1 && frame == pressedAt + 1) Key(SDL_SCANCODE_2, false);
      if (render) render();
      FixFrameTime();
      const Person* hero = GetPerson(MainHeroIndex);
      if (!hero) return;
      if (pressedAt == -1 && frame > 20 && HeroWeapon().tool == kRifle) {
        rifleHero = MainHeroIndex;
        Key(SDL_SCANCODE_2, true);
        pressedAt = frame;
      }
      if (plasmaHero == -1 && HeroWeapon().tool == kPlasmaGun) {
        plasmaHero = MainHeroIndex;
        changedAt = hero->position;
        // Straight on across room A's open floor, clear of the crate and the
        // way-point loop's persons.
        walk.points = {{changedAt.x, changedAt.z + 220}};
        StartRouteWalk(&walk);
      }
      SteerRouteWalk(&walk, *hero);
      if (walk.stopped && boundIndex == -1) {
        const CEntity* player = GetEntityManager()->GetPlayer();
        boundIndex = player->GetPersIndex();
        boundToHero = player->GetPers() == hero;
        seenAt = D3DXVECTOR3(PersonPosition(player));
        heroAt = hero->position;
        if (const Person* left = GetPerson(rifleHero)) bodyLeft = left->position;
        shotAtHero = shootAt(heroAt);
        shotAtLeft = shootAt(bodyLeft);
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
  ASSERT_NE(plasmaHero, -1) << "weapon key 2 never drew the plasma gun";
  ASSERT_NE(plasmaHero, rifleHero);
  ASSERT_TRUE(walk.stopped) << "the hero never walked his 200 units";
  const D3DXVECTOR3 walked = heroAt - changedAt;
  EXPECT_GT(D3DXVec3Length(&walked), 180.0f);
  EXPECT_EQ(boundIndex, plasmaHero);
  EXPECT_TRUE(boundToHero);
  const D3DXVECTOR3 apart = seenAt - heroAt, fromLeft = seenAt - bodyLeft;
  EXPECT_LT(D3DXVec3Length(&apart), 1.0f) << "the AI looks for the player where the hero is";
  EXPECT_GT(D3DXVec3Length(&fromLeft), 150.0f) << "not at the body the hero left";
  EXPECT_EQ(shotAtHero, plasmaHero) << "a shot at the hero's head meets him";
  EXPECT_EQ(shotAtLeft, -1) << "a shot through the body he left meets no one";
}
// The weapon key 8 draws the close-up focus (tool 124, slot group 7) with
// the depth of field on: while the hero holds it the focus stays 50 units in
// front of the eye with a range of 500 and a blur of at most 4, where the
// rifle's view across room A focused on what the crosshair met; the first
// frame of it writes the effect's log row.
TEST(DemoWeaponKeys, WeaponKeyEightDrawsTheCloseUpFocusThatHoldsTheFocusNear) {
  constexpr int kFrames = 150;
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  // The depth of field is made with the device (without HDR), so it is on
  // from the start.
  LoadConfig();
  GameConfig.dof = 1;
  GameConfig.hdr = 0;
  ASSERT_TRUE(SaveConfig(1));
  int frame = 0, pressedAt = -1, heldFrames = 0;
  float rifleFocus = -1;
  bool loggedBeforeKey = false, loggedWhileHeld = false;
  DofState held;
  const std::pair<std::string, std::string> row("effect", "124");
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1, DisableAI = 1;
      if (pressedAt != -1 && frame == pressedAt + 1) Key(SDL_SCANCODE_8, false);
      if (render) render();
      FixFrameTime();
      if (pressedAt == -1 && frame > 30 && HeroWeapon().tool == kRifle) {
        rifleFocus = g_Dof.focus;
        loggedBeforeKey = BehavioursStarted().count(row) != 0;
        Key(SDL_SCANCODE_8, true);
        pressedAt = frame;
      }
      if (HeroWeapon().tool == kCloseUp && ++heldFrames == 10) {
        held = g_Dof;
        loggedWhileHeld = BehavioursStarted().count(row) != 0;
      }
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(kFrames);
  delete g_LogMgr;
  g_LogMgr = nullptr;
  GodMode = DisableAI = 0;
  GameConfig.dof = 0;
  EXPECT_EQ(code, 0);
  ASSERT_NE(pressedAt, -1) << "the hero never held his rifle";
  ASSERT_GE(heldFrames, 10) << "the weapon key 8 never drew the close-up focus";
  EXPECT_GT(rifleFocus, 100.0f) << "with the rifle the focus follows the crosshair";
  EXPECT_FLOAT_EQ(held.focus, 50.0f);
  EXPECT_FLOAT_EQ(held.range, 500.0f);
  EXPECT_FLOAT_EQ(held.maxCoC, 4.0f);
  EXPECT_FALSE(loggedBeforeKey);
  EXPECT_TRUE(loggedWhileHeld) << "no 'Behaviour started: effect [124]' row";
}
#endif
