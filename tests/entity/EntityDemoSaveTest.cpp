// The entity manager's saved file on the demo level, in this process as the
// game runs it (0.1 s frames on a hand-driven clock): soldier_c battles the
// hero with a walk under way, soldier_a searches room A, soldier_b is afraid
// of the hero; the entities are saved, loaded and saved again to the same
// bytes, and the game runs on with them.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "App/MainLoop.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/FearBehavior.h"
#include "Entity/Save/EntitySave.h"
#include "Entity/SearchBehaviors.h"
#include "Entity/WalkBehaviors.h"
#include "Platform/Window/ManualClock.h"
#include "load3d/LoadLevel.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"

namespace {

void Frame() {
  RunGameFrame();
  AdvanceManualClock(100.0);
}

CEntity* Named(const std::string& name) {
  const CEntityManager* m = GetEntityManager();
  for (int32_t i : m->ActiveList())
    if (CEntity* e = m->GetEntity(i); e && e->name == name) return e;
  return nullptr;
}

CBehaviorAb* Behaviors(const std::string& name) {
  CEntity* e = Named(name);
  return e ? e->Ability<CBehaviorAb>(SLOT_BEHAVIOR) : nullptr;
}

TEST(DemoSaveTest, SoldiersMidBehaviourRoundTripToTheSameBytes) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  SetManualClock(true);
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_save_test.html", 320, 240));
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  ASSERT_NO_FATAL_FAILURE(Frame());
  ASSERT_EQ(entitytest::PutHeroInRoomASoldiersSight(), 1);  // the start is out of the soldiers' sight
  CBattleBehavior* battle = nullptr;
  for (int i = 0; i < 300 && !battle; ++i) {
    ASSERT_NO_FATAL_FAILURE(Frame());
    CBehaviorAb* c = Behaviors("soldier_c");
    ASSERT_NE(c, nullptr);
    battle = dynamic_cast<CBattleBehavior*>(c->GetCurrent());
  }
  ASSERT_NE(battle, nullptr) << "soldier_c never battled";
  // A walk to an attack point under way (made here when the fight has none).
  if (!battle->move) {
    battle->move = std::make_unique<CMoveBehavior>(Vec3(300, 0, 300));
    battle->move->SetEntity(Named("soldier_c"));
  }

  CEntity* hero = GetEntityManager()->GetPlayer();
  ASSERT_NE(hero, nullptr);
  // The hero out of every soldier's sight (in the yard beside room C) and the
  // reports of him sent before delivered, so that neither of the others takes
  // up the fight again; a fight soldier A has begun (it sees the hero from its
  // start) makes way for what it is handed.
  ASSERT_EQ(SetEntityPosition(hero, Vec3(3000, 0, 400)), 1);
  for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(Frame());
  Behaviors("soldier_a")->ClearPending();
  Behaviors("soldier_a")->ClearCurrent();
  Behaviors("soldier_a")->SetBehavior(new CSearchBehavior(Vec3(200, 0, 650)));
  Behaviors("soldier_b")->SetBehavior(new CFearBehavior(hero));
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(Frame());

  battle = dynamic_cast<CBattleBehavior*>(Behaviors("soldier_c")->GetCurrent());
  ASSERT_NE(battle, nullptr);
  if (!battle->move) {
    battle->move = std::make_unique<CMoveBehavior>(Vec3(300, 0, 300));
    battle->move->SetEntity(Named("soldier_c"));
  }
  std::ostringstream first;
  ASSERT_TRUE(SaveEntityManager(*GetEntityManager(), first));
  std::istringstream in(first.str());
  ASSERT_TRUE(LoadEntityManager(*GetEntityManager(), in));
  std::ostringstream second;
  ASSERT_TRUE(SaveEntityManager(*GetEntityManager(), second));
  EXPECT_TRUE(first.str() == second.str());

  battle = dynamic_cast<CBattleBehavior*>(Behaviors("soldier_c")->GetCurrent());
  ASSERT_NE(battle, nullptr);
  ASSERT_NE(battle->move, nullptr);
  EXPECT_EQ(battle->move->owner, Named("soldier_c"));
  EXPECT_EQ(battle->enemy, GetEntityManager()->GetPlayer());
  const CBehavior* a = Behaviors("soldier_a")->GetActive();
  const CBehavior* b = Behaviors("soldier_b")->GetActive();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->name, "CSearchBehavior");
  EXPECT_EQ(b->name, "CFearBehavior");
  for (int i = 0; i < 10; ++i) ASSERT_NO_FATAL_FAILURE(Frame());
  demo.Close();
  SetManualClock(false);
}

}  // namespace
