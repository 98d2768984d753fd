// The demo's soldiers on the player's level, in this process as the game runs
// it (the real level load and frame loop, one thirtieth of a second a frame on
// the hand-driven clock); the hero cannot die ("god"), so that the fights go on.
// Each suite loads the level once and needs a process of its own (ctest runs
// every case in its own; the demo loads once a process).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "App/MainLoop.h"
#include "Combat/Bullets.h"
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Misc/SpecAIObject.h"
#include "LUA/ScriptSettings.h"
#include "Misc/Services.h"
#include "Platform/Window/ManualClock.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"

namespace {

class DemoSoldiersTest : public ::testing::Test {
 protected:
  static void StartLevel(const char* log) {
    level_.open = false;
    if (!DemoInProcess::Available()) return;
    ASSERT_NO_FATAL_FAILURE(level_.Start(log));
  }
  static void TearDownTestSuite() {
    level_.Stop();
    GodMode = 0;
  }
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    ASSERT_TRUE(level_.open);
    ASSERT_NE(GetEntityManager(), nullptr);
    hero_ = GetEntityManager()->GetPlayer();
    ASSERT_NE(hero_, nullptr);
  }
  static void Frame() {
    GodMode = 1;
    RunGameFrame();
    AdvanceManualClock(1000.0 / 30.0);
  }
  // Runs frames until `done` says so or `most` have run; whether it did.
  template <class F>
  static bool FramesUntil(int most, F done) {
    for (int i = 0; i < most; ++i) {
      Frame();
      if (done()) return true;
    }
    return false;
  }
  static CBattleBehavior* Battle(CEntity* e) {
    return dynamic_cast<CBattleBehavior*>(e->Ability<CBehaviorAb>(SLOT_BEHAVIOR)->GetCurrent());
  }
  static Vec3 At(const CEntity* e) { return Vec3(e->GetPers()->position); }

  static inline ManualClockDemoLevel level_;
  CEntity* hero_ = nullptr;
};

// Soldier A, patrolling in the pillar's shadow (out of sight of the hero's
// start), sees the hero out in room A and takes up the fight; once he steps
// behind room A's pillar as seen from where it stands, out of its sight,
// it goes after him: it walks to an attack point (one from which it sees where
// it last saw him) and, seeing him again from there, fights on.
class DemoSoldierSightTest : public DemoSoldiersTest {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(StartLevel("scripts/demo_soldier_sight_test.html")); }
};

TEST_F(DemoSoldierSightTest, SoldierASpotsTheHeroAndGoesAfterHimWhenHeIsOutOfSight) {
  constexpr int kSpotFrames = 300, kChaseFrames = 900;
  const Vec3 kPillar(520, 0, 400);  // room A's pillar, x and z 500..540 and 380..420
  constexpr float kBehindThePillar = 130;  // from its middle, the far side from the soldier
  CEntity* soldier = entitytest::ActiveEntityNamed("soldier_a");
  ASSERT_NE(soldier, nullptr);
  auto* sight = soldier->Ability<CPerceptionAb>(SLOT_PERCEPTION);
  ASSERT_NE(sight, nullptr);
  Frame();
  ASSERT_NE(soldier->Ability<CBehaviorAb>(SLOT_BEHAVIOR)->GetActive(), nullptr);
  EXPECT_EQ(soldier->Ability<CBehaviorAb>(SLOT_BEHAVIOR)->GetActive()->name, "CPatrolBehavior");
  // Out in the room, where soldier A sees him when it walks its route west.
  ASSERT_EQ(SetEntityPosition(hero_, Vec3(640, 0, 380)), 1);

  // It spots him and fires at him (it carries no rifle: its firing clip plays).
  ASSERT_TRUE(FramesUntil(kSpotFrames, [&] {
    CBattleBehavior* b = Battle(soldier);
    return b && b->enemy == hero_ && b->state == CBattleBehavior::FIRE;
  })) << "soldier A never fought the hero";
  EXPECT_TRUE(sight->IsVisible(hero_));

  // He steps behind the pillar (the pool wall is a grate the soldier sees through).
  Vec3 away = kPillar - At(soldier);
  away.y = 0;
  const Vec3 hide = kPillar + away * (kBehindThePillar / away.Length());
  ASSERT_EQ(SetEntityPosition(hero_, hide), 1);
  ASSERT_TRUE(FramesUntil(30, [&] { return !sight->IsVisible(hero_); }))
      << "the pillar does not hide him from soldier A at " << At(soldier).x << ", " << At(soldier).z;
  const Vec3 lost = At(soldier);
  bool walked = false;
  float farthest = 0;
  const bool found = FramesUntil(kChaseFrames, [&] {
    CBattleBehavior* b = Battle(soldier);
    if (!b) return false;
    walked = walked || b->state == CBattleBehavior::MOVE;
    farthest = std::max(farthest, lost.DistanceXZ(At(soldier)));
    return walked && b->state == CBattleBehavior::FIRE && sight->IsVisible(hero_);
  });
  EXPECT_TRUE(walked) << "it never went after him";
  EXPECT_GT(farthest, 100.0f) << "it stayed where it lost him";
  EXPECT_TRUE(found) << "it did not find him again; it stands at " << At(soldier).x << ", " << At(soldier).z;
  EXPECT_EQ(Battle(soldier) ? Battle(soldier)->enemy : nullptr, hero_);
}

// Soldier C, out in room A's south-east corner (its post behind the pillar is
// out of sight of the hero's start) and shot at by the hero from his start,
// takes cover at room A's cover point: it walks there over its way points, ducks in with the cover's "in"
// clip, and from the point, facing along it, fires at the hero.
class DemoSoldierCoverTest : public DemoSoldiersTest {
 protected:
  static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(StartLevel("scripts/demo_soldier_cover_test.html")); }
};

TEST_F(DemoSoldierCoverTest, SoldierCUnderFireReachesRoomAsCoverPointAndFiresFromIt) {
  constexpr int kCoverFrames = 600, kShotEvery = 15;
  const Vec3 kCoverPoint(750, 0, 250);
  constexpr float kWest = -HALF_PI_F;  // the direction angle (atan2 of x over z) of -x
  CEntity* soldier = entitytest::ActiveEntityNamed("soldier_c");
  ASSERT_NE(soldier, nullptr);
  const int32_t person = soldier->GetPersIndex();
  std::vector<SpecAIObject*> covers;
  ASSERT_NE(GetAiObjects(), nullptr);
  ASSERT_TRUE(GetAiObjects()->FindByKindWithin(AIOBJ_COVER_POINT, kCoverPoint, 1.0f, covers));
  auto* marker = static_cast<AIObjCoverPoint*>(covers[0]);
  EXPECT_EQ(marker->name, "corner");
  ASSERT_EQ(entitytest::PutSoldierCInSightOfTheStart(), 1);
  const Vec3 start = At(soldier);
  ASSERT_GT(start.DistanceXZ(kCoverPoint), 100.0f);

  int shotsFromCover = 0;
  bool walkedThere = false, duckedIn = false;
  ScopedService fire(g_App.combat.persFireWeapon, [&, inner = g_App.combat.persFireWeapon](
                                                      int32_t shooter, int32_t tool, uint8_t secondary) {
    CBattleBehavior* b = Battle(soldier);
    if (shooter == person && b && b->cover && b->cover->state == CCoverBehavior::ATTACK) ++shotsFromCover;
    return inner(shooter, tool, secondary);
  });
  int frame = 0;
  const bool firedFromCover = FramesUntil(kCoverFrames, [&] {
    // The hero's bullets at the soldier's body, from his side, now and then.
    if (++frame % kShotEvery == 0 && shotsFromCover == 0) {
      const Person& p = *soldier->GetPers();
      const D3DXVECTOR3 body(p.position.x, p.position.y + 100.0f, p.position.z);
      D3DXVECTOR3 toward = body - D3DXVECTOR3(At(hero_).x, body.y, At(hero_).z);
      D3DXVec3Normalize(&toward, &toward);
      SpawnBullet(body - toward * 150.0f, toward, 3000, 5, hero_->GetPersIndex(), 0, nullptr, 9907, 0, 1);
    }
    if (CBattleBehavior* b = Battle(soldier); b && b->cover) {
      walkedThere = walkedThere || b->cover->state == CCoverBehavior::WALK;
      duckedIn = duckedIn || b->cover->state == CCoverBehavior::IN;
      if (b->cover->state == CCoverBehavior::ATTACK) EXPECT_EQ(marker->occupied, 1);
    }
    return shotsFromCover > 0;
  });
  EXPECT_TRUE(walkedThere);
  EXPECT_TRUE(duckedIn);
  ASSERT_TRUE(firedFromCover) << "soldier C never fired from the cover point; it stands at " << At(soldier).x << ", "
                              << At(soldier).z;
  EXPECT_LT(At(soldier).DistanceXZ(kCoverPoint), 10.0f);
  float off = 1;
  ShortestAngleDelta(kWest, soldier->GetPers()->yaw + HALF_PI_F, &off);
  EXPECT_NEAR(off, 0.0f, 0.05f) << "it does not face along the cover point";
}

}  // namespace
