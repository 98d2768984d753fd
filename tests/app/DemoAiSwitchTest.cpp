// "disable_ai" on the demo level, in this process as the game runs it (the
// real level load and frame loop, a hand-driven clock of one thirtieth of a
// second a frame): while it is on, the fighting soldier_c (armed with the
// hero's rifle) stands in full view of the hero without drawing, moving or
// firing; switched off, it fights and hits the hero. With it on, 1000 damage
// still kills it into its ragdoll. One level run a process.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "App/MainLoop.h"
#include "Combat/PersonFire.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/DeathBehaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "LUA/ScriptSettings.h"
#include "Misc/AiSwitch.h"
#include "Misc/SharedState.h"
#include "Platform/Window/ManualClock.h"
#include "Hero/HeroController.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"

namespace {

constexpr double kFrameMs = 1000.0 / 30.0;
constexpr int32_t kHeroRifle = 9907;
constexpr float kHeroHp = 1e6f;
// With the AI on, soldier_c fires at the hero well within the held frames
// (test_demo_combat).
constexpr int kHeldFrames = 150, kReactFrames = 1800, kTakeOverFrames = 30;

class DemoAiSwitchTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!DemoInProcess::Available()) return;
    savedPhysics_ = PhysicsOn;
    PhysicsOn = 1;  // as the game sets it: the persons get their ragdolls
    ASSERT_NO_FATAL_FAILURE(level_.Start(kLog));
    ASSERT_EQ(entitytest::PutHeroInRoomASoldiersSight(), 1);
    CEntity* soldier = entitytest::ActiveEntityNamed("soldier_c");
    ASSERT_NE(soldier, nullptr);
    PersonWeaponTool(*soldier->GetPers()) = kHeroRifle;
    soldier->GetPers()->handSlots[2][1] = 1;
  }
  static void TearDownTestSuite() {
    DisableAI = 0, GodMode = 0;
    level_.Stop();
    PhysicsOn = savedPhysics_;
  }
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    ASSERT_TRUE(level_.open);
    soldier_ = entitytest::ActiveEntityNamed("soldier_c");
    hero_ = GetEntityManager()->GetPlayer();
    ASSERT_NE(soldier_, nullptr);
    ASSERT_NE(hero_, nullptr);
    behaviors_ = soldier_->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
    ASSERT_NE(behaviors_, nullptr);
  }
  void TearDown() override { DisableAI = 0, GodMode = 0; }

  // One frame of the game's loop with the view held on soldier_c; the hero
  // outlives the run (his "HP" starts every frame at kHeroHp).
  void Frame() {
    hero_->Ability<CRpgAb>(SLOT_RPG)->SetParamFloat(RPG_HP, kHeroHp);
    const Vec3 from(hero_->GetPers()->position), to(soldier_->GetPers()->position);
    g_ViewAngles.yaw = g_ViewAngles.viewYaw = std::atan2(to.x - from.x, to.z - from.z);
    g_ViewAngles.pitch = g_ViewAngles.viewPitch = 0;
    RunGameFrame();
    AdvanceManualClock(kFrameMs);
  }
  bool FramesUntil(int limit, const std::function<bool()>& done) {
    for (int i = 0; i < limit; ++i) {
      Frame();
      if (done()) return true;
    }
    return false;
  }
  static float Across(const Person& p, const Vec3& from) {
    const Vec3 at(p.position);
    return std::hypot(at.x - from.x, at.z - from.z);
  }
  template <class B>
  B* Current() const {
    return dynamic_cast<B*>(behaviors_->GetCurrent());
  }

  static constexpr const char* kLog = "scripts/demo_ai_switch_test.html";
  static inline ManualClockDemoLevel level_;
  static inline uint8_t savedPhysics_ = 0;
  CEntity *soldier_ = nullptr, *hero_ = nullptr;
  CBehaviorAb* behaviors_ = nullptr;
};

TEST_F(DemoAiSwitchTest, WithTheAiOffTheSoldierStandsAndHoldsItsFireAndBackOnItFights) {
  const int32_t soldier = soldier_->GetPersIndex();
  // soldier_c's shots, and its damage events that reach the hero's entity.
  int shots = 0, hits = 0;
  ScopedService count(g_App.combat.persFireWeapon,
                      [&, inner = g_App.combat.persFireWeapon](int32_t person, int32_t tool, uint8_t secondary) {
                        const uint8_t result = inner(person, tool, secondary);
                        shots += person == soldier && result != SHOT_NOTHING;
                        return result;
                      });
  auto* heard = new entitytest::RecordingBrain(100, false);
  hero_->Ability<CBrainAb>(SLOT_BRAIN)->AddBrain(heard);
  heard->onEvent = [&](CEvent* e) { hits += e->type == EVENT_DAMAGE && e->sender == soldier_; };

  DisableAI = 1;
  // The level's start places the persons in its first frames; the level
  // script's blast beside the hero (its 70th turn, about frame 80) throws
  // shrapnel about, whose rounds are not what this check is about: the held
  // frames start once it is over, and the hero is in god mode (set after the
  // start-up script) so that its rounds do not kill him before soldier_c fights.
  for (int i = 0; i < 120; ++i) {
    if (i == 10) GodMode = 1;
    Frame();
  }
  const Vec3 soldierAt(soldier_->GetPers()->position);
  bool fought = false, stood = true;
  float soldierMoved = 0;
  for (int i = 0; i < kHeldFrames; ++i) {
    Frame();
    fought = fought || Current<CBattleBehavior>() != nullptr;
    stood = stood && behaviors_->IsStandingWithoutAi();
    soldierMoved = std::max(soldierMoved, Across(*soldier_->GetPers(), soldierAt));
  }
  EXPECT_TRUE(soldier_->onScreen) << "the view does not show soldier_c";
  EXPECT_FALSE(fought);
  EXPECT_TRUE(stood);
  EXPECT_EQ(shots, 0);
  EXPECT_EQ(hits, 0);
  EXPECT_EQ(soldier_->GetPers()->aiTarget, -1);
  // Its idle clips shift its weight by a few units; a walk or a fight's move
  // would take it further.
  EXPECT_LT(soldierMoved, 10.0f);

  DisableAI = 0;
  const bool hurt = FramesUntil(kReactFrames, [&] {
    return Current<CBattleBehavior>() != nullptr && shots > 0 && hits > 0;
  });
  heard->onEvent = nullptr;
  EXPECT_TRUE(hurt) << shots << " shots, " << hits << " hits";
  EXPECT_FALSE(behaviors_->IsStandingWithoutAi());
}

TEST_F(DemoAiSwitchTest, WithTheAiOffAKilledSoldierStillDiesIntoItsRagdoll) {
  DisableAI = 1;
  ASSERT_TRUE(FramesUntil(kReactFrames, [&] { return soldier_->GetPers()->ragdollMode == 1; }));
  for (int i = 0; i < 30; ++i) Frame();
  ASSERT_TRUE(behaviors_->IsStandingWithoutAi());
  const Person& p = *soldier_->GetPers();
  const Vec3 at = Vec3(p.position) + Vec3(0, 120, 0), from(hero_->GetPers()->position);
  Vec3 along = at - from;
  along = along * (1.0f / along.Length());
  ASSERT_TRUE(g_App.entity.postDamageEvent);
  g_App.entity.postDamageEvent(soldier_->GetPersIndex(), hero_->GetPersIndex(), 1000.0f, 0.0f, 4, 0,
                               D3DXVECTOR3(at.x, at.y, at.z), D3DXVECTOR3(along.x, along.y, along.z), 30.0f);
  CDieBehavior* die = nullptr;
  ASSERT_TRUE(FramesUntil(kTakeOverFrames, [&] { return (die = Current<CDieBehavior>()) != nullptr; }));
  EXPECT_TRUE(p.dead);
  EXPECT_EQ(p.ragdollMode, 2);
  EXPECT_FALSE(behaviors_->IsStandingWithoutAi());
  // The death goes on through its states with the AI still off.
  EXPECT_TRUE(FramesUntil(kReactFrames,
                          [&] { return Current<CDieBehavior>() != die || die->state != CDieBehavior::STARTED; }));
}

}  // namespace
