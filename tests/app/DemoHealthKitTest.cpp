// The demo's health kit in room A's south-east corner, in this process: the
// game's own wiring and frame loop, keys through the key map, one thirtieth of
// a second a frame. The hero walks from his start round the crate onto the
// kit: hurt, he takes it and his hit points rise by its bonus; whole, he
// leaves it lying.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <functional>
#include <string>

#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "LUA/ScriptSettings.h"
#include "Misc/AiSwitch.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoRouteWalk.h"
#include "tools/PlacedTools.h"
#include "tools/ToolTable.h"

#ifdef KAVEL_EXE
namespace {

constexpr const char* kKitFile = "tools/tool_0030.tol";

// The level's health kit record, -1 none.
int32_t HealthKit() {
  for (int32_t i = 0; i < g_PlacedTools.count(); ++i)
    if (g_PlacedTools.tools[size_t(i)].definition == kKitFile) return i;
  return -1;
}

struct KitWalk {
  int32_t kit = -1;
  int32_t bonus = 0;
  float hpBefore = -1, hpAfter = -1, maxHp = 0;
  bool taken = false, reached = false;
};

// Runs the demo with the hero's hit points set `below` his maximum once the
// level runs, and walks him onto the kit.
KitWalk WalkOntoTheKit(float below) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  KitWalk out;
  OpenDemoGame(dir);
  if (::testing::Test::HasFatalFailure()) return out;
  // Round the static crate (x 568..632, z 118..182) along z 80 to the kit at
  // (720, 60).
  RouteWalk walk{{{300, 80}, {700, 70}, {720, 60}}};
  int frame = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      // Room A's soldier's rounds are not what this is about.
      if (frame == 1) DisableAI = 1;
      CEntity* player = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
      CRpgAb* rpg = player ? player->Ability<CRpgAb>(SLOT_RPG) : nullptr;
      Person* hero = GetPerson(MainHeroIndex);
      if (frame == 10 && rpg && hero) {
        out.kit = HealthKit();
        if (const PlacedTool* kit = GetPlacedTool(out.kit))
          if (const ToolDesc* t = FindTool(kit->toolId)) out.bonus = t->i32(tool::HealthBonus);
        out.maxHp = rpg->Param(RPG_MAX_HP).GetFloat();
        rpg->SetParamFloat(RPG_HP, out.maxHp - below);
        out.hpBefore = rpg->Param(RPG_HP).GetFloat();
        StartRouteWalk(&walk);
      }
      if (hero) SteerRouteWalk(&walk, *hero);
      if (render) render();
      FixFrameTime();
      if (walk.stopped && !out.reached && rpg) {
        out.reached = true;
        out.hpAfter = rpg->Param(RPG_HP).GetFloat();
        if (const PlacedTool* kit = GetPlacedTool(out.kit)) out.taken = kit->taken != 0;
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
  std::string log;
  const int code = RunDemoLevel(240, &log);
  DisableAI = 0;
  EXPECT_EQ(code, 0) << log;
  delete g_LogMgr;
  g_LogMgr = nullptr;
  return out;
}

TEST(DemoHealthKit, HealthKitHealsAHurtHero) {
  const KitWalk w = WalkOntoTheKit(40);
  ASSERT_NE(w.kit, -1) << "no health kit in the demo level";
  ASSERT_GT(w.bonus, 0);
  ASSERT_TRUE(w.reached) << "the hero never reached the kit";
  EXPECT_TRUE(w.taken);
  EXPECT_FLOAT_EQ(w.hpAfter, w.hpBefore + float(w.bonus)) << "healed by the kit's bonus";
  EXPECT_LE(w.hpAfter, w.maxHp);
}

TEST(DemoHealthKit, HealthKitHealsNotAWholeHeroWhoLeavesItLying) {
  const KitWalk w = WalkOntoTheKit(0);
  ASSERT_NE(w.kit, -1) << "no health kit in the demo level";
  ASSERT_TRUE(w.reached) << "the hero never reached the kit";
  EXPECT_FALSE(w.taken);
  EXPECT_FLOAT_EQ(w.hpAfter, w.maxHp);
}

}  // namespace
#endif
