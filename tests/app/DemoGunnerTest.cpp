// The gunner of room B, in this process: the game's own wiring and frame
// loop, keys through the key map, one thirtieth of a second a frame. The hero
// walks from his start through the sliding door into room B and stops inside;
// the gunner, a person no AI entity drives, holding its rifle as the level
// places it, is startled at him (its first sight), then shoots him: one bullet
// from its rifle on each shot frame of its fire motion. At the end, handed
// back to its AI while it sees the hero, it takes the aiming stance its
// rifle's aiming flag asks for, and leaves it when its aim is cleared.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityManager.h"
#include "PersonControllers/PersonMotionScript.h"
#include "LUA/ScriptSettings.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Hero/HeroController.h"
#include "persons/Groups.h"
#include "persons/PersonCombatState.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoRouteWalk.h"

#ifdef KAVEL_EXE
namespace {

// Groups outside the demo's relation rows (neutral to everyone else).
constexpr int32_t kHeroGroup = 40, kGunnerGroup = 41;

int32_t GunnerIndex() {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && std::strstr(p->fileName, "gunner.per")) return i;
  return -1;
}

TEST(DemoGunner, TheHeroWalkingIntoRoomBIsStartledAtThenFiredAt) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  // Through the sliding door (805, 400) to a stop inside room B, in the
  // gunner's view (it stands at (1290, 90) facing -x).
  RouteWalk walk{{{650, 300}, {740, 400}, {930, 400}}};
  constexpr int kFrames = 500;
  int frame = 0;
  int32_t gunner = -1, heroIndex = -1;
  int startledFrame = -1, fireFrame = -1;
  // The gunner's fire motion plays and its magazine's shots.
  int firePlays = 0, shots = 0;
  int32_t magazine = 0;
  bool wasFiring = false, held = false, locked = false;
  int32_t heldTool = 0;
  float lastFireFrame = 0;
  // Two frames before the end: the hand-over to the AI and the aim cleared.
  constexpr int kStanceFrame = kFrames - 2;
  int sight = -2;
  uint32_t baseBeforeStance = 1000, stanceMotion = 0, stanceBase = 0, motionAfterAim = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
      if (gunner < 0) gunner = GunnerIndex();
      if (hero && gunner >= 0 && heroIndex < 0) {
        // From the first frame, only the hero is the gunner's enemy: the
        // soldiers it would also fight through the open door are not what
        // this test is about.
        heroIndex = MainHeroIndex;
        hero->group = kHeroGroup;
        Person& g = *GetPerson(gunner);
        heldTool = PersonWeaponTool(g);
        held = PersonWeaponPresent(g) != 0;
        locked = g.baseLocked != 0 && g.motionBase == 0;
        g.group = kGunnerGroup;
        GroupRelationTable[kGunnerGroup][kHeroGroup] = -2;
      }
      if (hero && frame == 10) {
        GodMode = 1;  // the hero's health is not what this test is about
        StartRouteWalk(&walk);
      }
      if (hero) SteerRouteWalk(&walk, *hero);
      if (render) render();
      FixFrameTime();
      const Person* g = GetPerson(gunner);
      if (!g) return;
      if (startledFrame < 0 && CombatState(gunner).startled) startledFrame = frame;
      const bool firing = g->trackA.motion == g->motionBase + 98;
      if (fireFrame < 0 && !CombatState(gunner).startled && firing) fireFrame = frame;
      // Each play of the fire motion passes its one shot frame once.
      if (firing && (!wasFiring || g->trackA.frame < lastFireFrame)) ++firePlays;
      wasFiring = firing;
      lastFireFrame = g->trackA.frame;
      if (g->magazine < magazine) shots += magazine - g->magazine;
      magazine = g->magazine;
      if (frame == kStanceFrame) {
        Person& held = *GetPerson(gunner);
        baseBeforeStance = held.motionBase;
        sight = PersCanSeeMainHero(uint32_t(gunner));
        PersAiControl(uint32_t(gunner), 1);
        stanceMotion = held.trackA.motion;
        stanceBase = held.motionBase;
        PersSetPersAim(uint32_t(gunner), -1);
        motionAfterAim = held.trackA.motion;
      }
    };
  };
  // The gunner's shots are its fire motion's: none goes through the instant
  // shot the brains use, and every one that reaches the hero names it.
  int brainShots = 0, hits = 0;
  ScopedService fire(g_App.combat.persFireWeapon,
                     [&, inner = g_App.combat.persFireWeapon](int32_t person, int32_t tool, uint8_t secondary) {
                       if (person == gunner) ++brainShots;
                       return inner ? inner(person, tool, secondary) : uint8_t(0);
                     });
  ScopedService damage(g_App.entity.postDamageEvent,
                       [&, inner = g_App.entity.postDamageEvent](int32_t target, int32_t sender, float amount,
                                                                 float value, int kind, int part,
                                                                 const D3DXVECTOR3& at, const D3DXVECTOR3& dir,
                                                                 float force) {
                         if (target == MainHeroIndex && target >= 0 && sender == gunner && amount > 0) ++hits;
                         if (inner) inner(target, sender, amount, value, kind, part, at, dir, force);
                       });
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  GodMode = 0;
  GroupRelationTable[kGunnerGroup][kHeroGroup] = 0;

  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(gunner, 0) << "no gunner in the demo level";
  EXPECT_TRUE(walk.stopped) << "the hero stopped short of room B at waypoint " << walk.next;
  EXPECT_GE(startledFrame, 0) << "the gunner never took the hero as its target";
  EXPECT_GT(fireFrame, startledFrame) << "the gunner never fired at the hero";
  // As the level places it: the rifle (tool 1) in hand, locked to the relaxed
  // stance (the only one whose fire motion the demo figure has).
  EXPECT_EQ(heldTool, 1);
  EXPECT_TRUE(held);
  EXPECT_TRUE(locked);
  EXPECT_GE(hits, 1) << "no shot of the gunner reached the hero (" << shots << " shots)";
  EXPECT_GE(shots, hits);
  EXPECT_LE(shots, firePlays) << "more shots than shot frames";
  EXPECT_EQ(brainShots, 0);
  const std::string html = TestDir::Read(LOG_FILE_NAME);
  EXPECT_NE(html.find("gunner targets " + std::to_string(heroIndex)), std::string::npos);
  // The stance: from base 0 to the second base (128) and its motion 128 + 98
  // (the demo figure's aiming stance), then that base's idle.
  EXPECT_EQ(sight, 1) << "the gunner did not see the hero at the end";
  EXPECT_EQ(baseBeforeStance, 0u);
  EXPECT_EQ(stanceBase, 128u);
  EXPECT_EQ(stanceMotion, 226u);
  EXPECT_EQ(motionAfterAim, 128u);
}

}  // namespace
#endif
