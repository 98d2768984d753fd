// The investigation and flight behaviors in the demo level run in this process
// as the game runs it (the real level load and frame loop, 0.1 s frames on a
// hand-driven clock): soldier_a handed a search across room A, as the sound
// brains do, and, unarmed, a fear of the hero. A recording brain added to the
// soldier hears what it calls out. The hero is of the soldiers' group in each
// case (the soldier's sight of an enemy would start a battle instead).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "App/MainLoop.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/FearBehavior.h"
#include "Entity/SearchBehaviors.h"
#include "Entity/WalkBehaviors.h"
#include "Control/GameMgr.h"
#include "Platform/Window/ManualClock.h"
#include "persons/Person.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"

namespace {

// A speaker code the soldier called out and the game time it was heard.
struct Call {
  int32_t code;
  float time;
};

// One level run for the suite, its cases in order: the fear from where the
// soldier stands at the start, then the search.
class DemoInvestigationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!DemoInProcess::Available()) return;
    ASSERT_NO_FATAL_FAILURE(level_.Start(kLog));
    // Soldier A out in the open east of the pillar, in sight of the hero's
    // start (its patrol stays in the pillar's shadow, out of that sight).
    CEntity* soldier = entitytest::ActiveEntityNamed("soldier_a");
    ASSERT_NE(soldier, nullptr);
    ASSERT_EQ(SetEntityPosition(soldier, Vec3(720, 0, 420)), 1);
    // The soldiers drop onto the floor and start their patrols.
    for (int i = 0; i < 20; ++i) ASSERT_NO_FATAL_FAILURE(Frame());
  }
  static void TearDownTestSuite() { level_.Stop(); }
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    ASSERT_TRUE(level_.open);
    soldier_ = entitytest::ActiveEntityNamed("soldier_a");
    ASSERT_NE(soldier_, nullptr);
    if (!heard_) {
      heard_ = new entitytest::RecordingBrain(100, false);
      soldier_->Ability<CBrainAb>(SLOT_BRAIN)->AddBrain(heard_, true);  // before its speaker brain
    }
    heard_->onEvent = [this](CEvent* ev) {
      if (ev->type == EVENT_SPEAKER) calls_.push_back({*static_cast<int32_t*>(ev->GetData()), Now()});
    };
    behaviors_ = soldier_->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
    ASSERT_NE(behaviors_, nullptr);
    // The behaviors are handed over here: the hero joins the soldiers' group
    // for the case, so that their sight of him starts no battle.
    CEntity* hero = GetEntityManager()->GetPlayer();
    ASSERT_NE(hero, nullptr);
    heroGroup_ = hero->hostilityGroup;
    hero->hostilityGroup = soldier_->hostilityGroup;
  }
  void TearDown() override {
    if (heard_) heard_->onEvent = nullptr;
    if (CEntity* hero = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr) hero->hostilityGroup = heroGroup_;
  }
  static float Now() { return GetGameClock()->current; }
  // One frame of the game's loop (physics, draw, game update) 0.1 s after the last.
  static void Frame() {
    RunGameFrame();
    AdvanceManualClock(100.0);
  }
  Vec3 Position() const { return Vec3(soldier_->GetPers()->position); }
  const std::string& Group() const { return soldier_->Ability<CRpgAb>(SLOT_RPG)->weaponGroup; }
  std::vector<float> TimesOf(int32_t code) const {
    std::vector<float> out;
    for (const Call& c : calls_)
      if (c.code == code) out.push_back(c.time);
    return out;
  }
  // The HTML log of the run so far.
  static std::string Log() {
    std::ifstream in(kLog);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static constexpr const char* kLog = "scripts/demo_investigation_test.html";
  static inline ManualClockDemoLevel level_;
  static inline entitytest::RecordingBrain* heard_ = nullptr;  // owned by the soldier's brain ability
  CEntity* soldier_ = nullptr;
  CBehaviorAb* behaviors_ = nullptr;
  std::vector<Call> calls_;
  int32_t heroGroup_ = 0;
};

TEST_F(DemoInvestigationTest, UnarmedFearOfTheHeroHidesOutOfHisSight) {
  CEntity* hero = GetEntityManager()->GetPlayer();
  ASSERT_NE(hero, nullptr);
  auto* rpg = soldier_->Ability<CRpgAb>(SLOT_RPG);
  rpg->SetWeaponGroup("nowpn");
  rpg->armed = false;
  const Vec3 heroAt(hero->GetPers()->position);
  auto* fear = new CFearBehavior(hero);
  behaviors_->SetBehavior(fear);
  Vec3 goal(0, 0, 0);
  float lastCalm = -1, nearest = 1e9f, ended = -1;
  for (int frame = 0; frame < 1200; ++frame) {
    ASSERT_NO_FATAL_FAILURE(Frame());
    if (behaviors_->GetCurrent() != fear) {
      if (lastCalm < 0) continue;  // not yet taken over
      ended = Now();               // the game time of the update that ended it
      break;
    }
    lastCalm = fear->calmTimer.start;
    if (fear->move && fear->state == CFearBehavior::FLEEING) goal = fear->move->goal;
    if (goal.z > 0) nearest = std::min(nearest, goal.DistanceXZ(Position()));
  }
  ASSERT_GT(ended, 0.0f) << "the fear never ended";
  // The way point it fled to is out of the hero's sight: the line from him to it
  // passes through room A's pillar (x, z 500..540, 380..420) or its pool wall
  // (x 500..700 at z 600).
  ASSERT_GT(goal.DistanceXZ(heroAt), 100.0f) << "it fled nowhere";
  bool hidden = false;
  for (int k = 1; k < 400 && !hidden; ++k) {
    const float f = float(k) / 400.0f;
    const float x = heroAt.x + f * (goal.x - heroAt.x), z = heroAt.z + f * (goal.z - heroAt.z);
    const float nextZ = heroAt.z + (f + 1.0f / 400.0f) * (goal.z - heroAt.z);
    hidden = (x >= 500 && x <= 540 && z >= 380 && z <= 420) ||
             (x >= 500 && x <= 700 && (z - 600.0f) * (nextZ - 600.0f) <= 0);
  }
  EXPECT_TRUE(hidden) << "it fled to " << goal.x << ", " << goal.z << ", in the hero's sight";
  EXPECT_LT(nearest, 100.0f);
  // Over at the first update 10 s after it last saw him (0.1 s frames).
  EXPECT_GE(ended - lastCalm, 10.0f);
  EXPECT_LT(ended - lastCalm, 10.2f);
  EXPECT_GE(TimesOf(SPEAK_FEAR).size(), 2u);
}

TEST_F(DemoInvestigationTest, SearchAcrossRoomAWandersGivesUpAndPatrolsAgain) {
  const Vec3 start = Position();
  auto* search = new CSearchBehavior(Vec3(200, 0, 650));
  behaviors_->SetBehavior(search);
  bool armed = false, wandered = false;
  float wanderFrom = -1, farthest = 0;
  const float handed = Now();
  int frame = 0;
  for (; frame < 1500; ++frame) {
    ASSERT_NO_FATAL_FAILURE(Frame());
    if (behaviors_->GetCurrent() != search) {
      if (frame > 0) break;
      continue;
    }
    armed = armed || Group() == "avtomat";
    farthest = std::max(farthest, start.DistanceXZ(Position()));
    if (search->state == CSearchBehavior::WANDER && !wandered) {
      wandered = true;
      wanderFrom = Now();
    }
  }
  ASSERT_LT(frame, 1500) << "the search never ended";
  EXPECT_TRUE(armed);
  EXPECT_GT(farthest, 300.0f);
  EXPECT_TRUE(wandered);
  EXPECT_EQ(TimesOf(SPEAK_SEARCH_TARGET).size(), 1u);
  const std::vector<float> gaveUp = TimesOf(SPEAK_NOTHING_FOUND);
  ASSERT_EQ(gaveUp.size(), 1u);
  EXPECT_GE(gaveUp[0] - handed, 60.0f);
  EXPECT_LE(TimesOf(SPEAK_SEARCH_TARGET)[0], wanderFrom);
  EXPECT_EQ(Group(), "nowpn");
  // The patrol runs again.
  for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(Frame());
  ASSERT_NE(behaviors_->GetActive(), nullptr);
  EXPECT_EQ(behaviors_->GetActive()->name, "CPatrolBehavior");
  const std::string log = Log();
  const size_t searched = log.find("Entity [2] soldier_a behavior CSearchBehavior");
  ASSERT_NE(searched, std::string::npos);
  EXPECT_NE(log.find("Entity [2] soldier_a behavior CPatrolBehavior", searched), std::string::npos);
}

}  // namespace
