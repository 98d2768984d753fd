// What the demo's soldiers' descriptions let them do on the player's level,
// run in this process as the game runs it (the real level load and frame
// loop, 0.1 s frames on a hand-driven clock): take room A's cover point for a
// cover attack and go there (its name is the soldiers' cover-attack type), reel from a
// heavy hit in their "suffer_anim" clip, and choke when the hero's life drain
// holds them (their asphyxiate brain).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "App/MainLoop.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/ClipBehaviors.h"
#include "Entity/CoverAttackBehavior.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "LUA/ScriptSettings.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "Platform/Window/ManualClock.h"
#include "load3d/LoadLevel.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"

namespace {

using entitytest::ActiveEntityNamed;
using entitytest::PutHeroInRoomASoldiersSight;

class DemoSoldierContentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    ASSERT_NO_FATAL_FAILURE(level_.Start(kLog));
    // The hero's health is not what these checks are about (set after the
    // start-up script's first frame).
    ASSERT_NO_FATAL_FAILURE(Frame());
    GodMode = 1;
  }
  void TearDown() override {
    GodMode = 0;
    Unvisible = 0;
    level_.Stop();
  }
  static void Frame() {
    RunGameFrame();
    AdvanceManualClock(100.0);
  }
  static std::string Log() {
    std::ifstream in(kLog);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::string Row(const CEntity* e) {
    return "Entity [" + std::to_string(e->GetPersIndex()) + "] " + e->name + " ";
  }
  static constexpr const char* kLog = "scripts/demo_soldier_content_test.html";
  ManualClockDemoLevel level_;
};

TEST_F(DemoSoldierContentTest, ACoverAttackTakesRoomAsCoverPointAndGoesThere) {
  CEntity* soldier = ActiveEntityNamed("soldier_c");
  ASSERT_NE(soldier, nullptr);
  // The hero stands 250 west of room A's cover point, ahead in its attack
  // sector; no one sees him ("unvisible"), so no soldier's report of him calls
  // soldier_c into a battle.
  ASSERT_EQ(SetEntityPosition(GetEntityManager()->GetPlayer(), Vec3(500, 0, 250)), 1);
  Unvisible = 1;
  // As the factory makes it: the zero point, cover searched round the soldier.
  ASSERT_TRUE(StartBehavior(soldier, "CoverAttack", BehaviorArgs()));
  auto* behaviors = soldier->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  auto* attack = dynamic_cast<CCoverAttackBehavior*>(behaviors->GetPending());
  ASSERT_NE(attack, nullptr);
  bool there = false;
  for (int frame = 0; frame < 200 && !there; ++frame) {
    ASSERT_NO_FATAL_FAILURE(Frame());
    ASSERT_EQ(behaviors->GetActive(), attack) << "the cover attack ended at frame " << frame << " for "
                                              << behaviors->GetActive()->name;
    there = attack->state == CCoverAttackBehavior::LINE_UP &&
            Vec3(soldier->GetPers()->position).DistanceXZ(Vec3(750, 0, 250)) < 1.0f;
  }
  // Standing on the point, it turns to the point's heading and is in cover:
  // it then attacks the hero from there (its attack sector holds him). The
  // line-up is over once the turn is, however close its last step put it.
  bool attacked = false;
  for (int frame = 0; frame < 20 && there && !attacked; ++frame) {
    ASSERT_NO_FATAL_FAILURE(Frame());
    attacked = attack->inCover && attack->state == CCoverAttackBehavior::ATTACK &&
               attack->target.Resolve() == GetEntityManager()->GetPlayer();
  }
  EXPECT_TRUE(attacked) << "it never lined up in cover to attack; state " << attack->state << ", in cover "
                        << int(attack->inCover);
  Unvisible = 0;
  // The soldiers' cover-attack clips are for the cover type the level's
  // points are named after.
  EXPECT_EQ(attack->coverName, "corner");
  EXPECT_TRUE(there) << "it never stood on the cover point; state " << attack->state;
  EXPECT_NE(Log().find(Row(soldier) + "behavior CCoverAttackBehavior"), std::string::npos);
}

TEST_F(DemoSoldierContentTest, AHeavyHitMakesAFightingSoldierReelAndALightOneDoesNot) {
  CEntity* soldier = ActiveEntityNamed("soldier_c");
  ASSERT_NE(soldier, nullptr);
  ASSERT_EQ(PutHeroInRoomASoldiersSight(), 1);
  auto* behaviors = soldier->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  CBattleBehavior* battle = nullptr;
  for (int frame = 0; frame < 100 && !battle; ++frame) {
    ASSERT_NO_FATAL_FAILURE(Frame());
    battle = dynamic_cast<CBattleBehavior*>(behaviors->GetCurrent());
  }
  ASSERT_NE(battle, nullptr) << "soldier_c never fought the hero";
  const D3DXVECTOR3 at(soldier->GetPers()->position), along(-1, 0, 0);
  // Over "AnimSufferDamage" (30) and under "ShootCriticalDamage" (60) a hit
  // plays the heavy reaction; one of 20 only the flinch overlay.
  for (const float amount : {20.0f, 45.0f}) {
    SCOPED_TRACE(amount);
    CallService(g_App.entity.postDamageEvent, soldier->GetPersIndex(), MainHeroIndex, amount, 0.0f, 0, 0, at, along,
                0.0f);
    bool reeled = false;
    for (int frame = 0; frame < 5; ++frame) {
      ASSERT_NO_FATAL_FAILURE(Frame());
      if (auto* b = dynamic_cast<CBattleBehavior*>(behaviors->GetCurrent()))
        reeled = reeled || b->state == CBattleBehavior::SUFFER;
    }
    EXPECT_EQ(reeled, amount > 30.0f);
    EXPECT_EQ(Log().find(Row(soldier) + "reels from a heavy hit: suffer_anim") != std::string::npos, amount > 30.0f);
  }
}

TEST_F(DemoSoldierContentTest, EverySoldierChokesWhileTheLifeDrainHoldsIt) {
  for (const char* name : {"soldier_a", "soldier_b", "soldier_c"}) {
    SCOPED_TRACE(name);
    CEntity* soldier = ActiveEntityNamed(name);
    ASSERT_NE(soldier, nullptr);
    CAsphyxiateEvent start;
    start.sender = GetEntityManager()->GetPlayer();
    start.target = soldier;
    start.SetDesc(true);
    soldier->OnEvent(&start);
    ASSERT_NO_FATAL_FAILURE(Frame());
    EXPECT_NE(dynamic_cast<CAsphyxiateBehavior*>(soldier->Ability<CBehaviorAb>(SLOT_BEHAVIOR)->GetActive()), nullptr);
    EXPECT_NE(Log().find(Row(soldier) + "behavior CAsphyxiateBehavior"), std::string::npos);
  }
}

}  // namespace
