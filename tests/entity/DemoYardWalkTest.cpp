// The vehicle yard as a player reaches it, in this process with the game's
// own wiring and frame loop, keys through the key map, one thirtieth of a
// second a frame: the hero, set down in room C's east doorway (room C's beam
// turret, which shoots at him there, pushes a hero waiting before it against
// the doorway's side), walks out through it into the yard and on along the
// buggy's south side into the yard missile launcher's sight, which launches a
// guided missile at him.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "App/Config.h"
#include "App/WinMain.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "LUA/ScriptSettings.h"
#include "Misc/BehaviourLog.h"
#include "Misc/Services.h"
#include "Object/OBehavior/MissileOBehavior.h"
#include "Object/OBehavior/ObjectBehavior.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoRouteWalk.h"

#ifdef KAVEL_EXE
namespace {

TEST(DemoYardWalk, TheHeroWalksFromRoomCThroughItsEastDoorwayIntoTheYardAndIsFiredAtByTheLauncher) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  RouteWalk walk{{{2440, 400}, {2500, 400}, {2560, 150}, {3700, 150}}};
  int frame = 0;
  float farthest = 0;
  bool missile = false, launched = false;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
      if (hero && frame == 10) {
        GodMode = 1;  // the hero's health is not what this test is about
        if (CEntity* player = GetEntityManager()->GetPlayer()) SetEntityPosition(player, Vec3(2375, 0, 400));
      }
      if (hero && frame == 11) StartRouteWalk(&walk);
      if (hero && frame > 11) {
        SteerRouteWalk(&walk, *hero);
        farthest = std::max(farthest, hero->position.x);
      }
      if (render) render();
      FixFrameTime();
      if (CObjectBehaviorManager* m = GameObjectBehaviors())
        for (CObjectBehavior* b : m->Behaviors())
          if (dynamic_cast<CMissileOBehavior*>(b)) missile = true;
      launched = launched || BehavioursStarted().count({"brain", "launcher"}) > 0;
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
  std::string log;
  const int code = RunDemoLevel(400, &log);
  GodMode = 0;
  EXPECT_EQ(code, 0) << log;
  EXPECT_GT(farthest, 2500.0f) << "the hero did not come out into the yard";
  EXPECT_TRUE(walk.stopped) << "held up before point " << walk.next << ", farthest x " << farthest;
  EXPECT_TRUE(missile) << "no missile flew";
  EXPECT_TRUE(launched);
}

// The yard's unarmed brawler as a player meets him: the hero walks out of
// room C's east doorway into the yard and stops 220 from the brawler
// (persons/yard_brawler.per), ahead of him and to his left. The brawler sees
// him, runs to him (coming at an angle, his body stops further from the
// hero's than face to face) and, within his reach, strikes him with his hands
// (motion 227): the blow costs the hero health, and nothing else hurt him
// while he waited.
TEST(DemoYardWalk, TheUnarmedBrawlerRunsToTheHeroWhoStopsInFrontOfHimAndStrikesHim) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  RouteWalk walk{{{2440, 400}, {2520, 400}, {2660, 470}}};
  int frame = 0, stoppedFrame = -1, struckFrame = -1;
  int32_t brawler = -1;
  D3DXVECTOR3 post(0, 0, 0), brawlerAtStrike(0, 0, 0), heroAtStrike(0, 0, 0);
  float reach = 0, closestBeforeStop = 1e9f, healthAtStop = 0, healthAtStrike = 0, healthAfter = 0;
  auto health = [] {
    CEntity* player = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
    CRpgAb* rpg = player ? player->Ability<CRpgAb>(SLOT_RPG) : nullptr;
    return rpg ? rpg->Param(RPG_HP).GetFloat() : -1.0f;
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
      if (hero && frame == 10) {
        GodMode = 1;  // room C's beam turret fires at him in the doorway
        if (CEntity* player = GetEntityManager()->GetPlayer()) SetEntityPosition(player, Vec3(2375, 0, 400));
        for (int32_t i = 0; i < g_Persons.count; ++i)
          if (const Person* p = GetPerson(i); p && std::strstr(p->fileName, "yard_brawler.per")) brawler = i;
        if (const Person* b = GetPerson(brawler)) post = b->position, reach = b->weaponRange;
      }
      if (hero && frame == 11) StartRouteWalk(&walk);
      if (hero && frame > 11) SteerRouteWalk(&walk, *hero);
      if (render) render();
      FixFrameTime();
      const Person* b = GetPerson(brawler);
      if (!hero || !b || frame <= 11) return;
      const float apart = std::hypot(b->position.x - hero->position.x, b->position.z - hero->position.z);
      if (!walk.stopped) closestBeforeStop = std::min(closestBeforeStop, apart);
      if (walk.stopped && stoppedFrame < 0) {
        stoppedFrame = frame;
        GodMode = 0;
        healthAtStop = health();
      }
      if (struckFrame < 0 && b->trackA.motion == 227) {
        struckFrame = frame;
        brawlerAtStrike = b->position;
        heroAtStrike = hero->position;
        healthAtStrike = health();
      }
      if (struckFrame >= 0 && frame == struckFrame + 60) {
        healthAfter = health();
        EndDemoRunWithNextFrame();
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
  std::string log;
  const int code = RunDemoLevel(400, &log);
  GodMode = 0;
  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(brawler, 0) << "no brawler in the player's level";
  ASSERT_GE(stoppedFrame, 0) << "held up before point " << walk.next;
  EXPECT_GT(closestBeforeStop, reach) << "the hero walked into his reach";
  ASSERT_GE(struckFrame, 0) << "no strike";
  auto flat = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::hypot(a.x - b.x, a.z - b.z); };
  EXPECT_GT(flat(brawlerAtStrike, post), 100.0f) << "he did not come to the hero";
  EXPECT_LE(flat(brawlerAtStrike, heroAtStrike), reach);
  EXPECT_GT(healthAtStop, 0.0f);
  EXPECT_EQ(healthAtStrike, healthAtStop) << "something else hurt the hero while he waited";
  EXPECT_LT(healthAfter, healthAtStrike) << "the blow did not hurt the hero";
}

}  // namespace
#endif
