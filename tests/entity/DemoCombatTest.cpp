// The demo level run in this process as the game runs it: soldier_c in room
// A sees the hero and its FireOnSeen brain starts a battle against the hero's
// entity (recorded by a battle the test registers under the name "Battle");
// the brains' entries are wired.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Entity/Behavior.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Misc/LogMgr.h"
#include "load3d/LoadLevel.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"

namespace {

struct Battle {
  std::string fighter;
  const CEntity* enemy;
};
std::vector<Battle> g_battles;

// Stands in for the battle: notes who fights whom when it is handed over.
class RecordedBattle : public CBehavior {
 public:
  explicit RecordedBattle(CEntity* enemy) : CBehavior(BEHAVIOR_BATTLE, "CBattleBehavior"), enemy(enemy) {}
  void Activate() override { g_battles.push_back({owner ? owner->name : std::string(), enemy}); }
  bool Update() override { return false; }
  CEntity* enemy;
};

TEST(DemoCombat, SoldierCSeesTheHeroAndStartsABattleAgainstHim) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  g_battles.clear();
  RegisterBehaviorMaker("Battle", [](const BehaviorArgs& a) -> CBehavior* { return new RecordedBattle(a.entity); });
  {
    ScopedServices services;
    DemoInProcess demo;
    ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_combat_test.html", 320, 240));
    ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
    const CEntity* hero = nullptr;
    for (int frame = 0; frame < 240 && g_battles.empty(); ++frame) {
      EXPECT_EQ(App_Render(), 0);
      if (const CEntityManager* m = GetEntityManager()) hero = m->GetPlayer();
    }
    ASSERT_FALSE(g_battles.empty());
    EXPECT_EQ(g_battles[0].fighter, "soldier_c");
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(g_battles[0].enemy, hero);
    const std::string startup = demo.Close();
    DemoInProcess::ExpectWired(startup, {"requestEntityDeathFromDesc", "keepDeadBody", "vehicleHitsPerson"});
  }
  RegisterBehaviorMaker("Battle", nullptr);
}

}  // namespace
