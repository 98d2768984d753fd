// The vehicle yard as a player reaches it, in this process with the game's
// own wiring and frame loop, keys through the key map, one thirtieth of a
// second a frame: the hero, set down in room C's east doorway (room C's beam
// turret, which shoots at him there, pushes a hero waiting before it against
// the doorway's side), walks out through it into the yard and on along the
// buggy's south side into the yard missile launcher's sight, which launches a
// guided missile at him.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>

#include "App/Config.h"
#include "App/WinMain.h"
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

}  // namespace
#endif
