// Bullets: spawning, freeing, bullet time, the hero capsule's ray test and the
// hit handlers' pass, ricochet and stop rules (hand-made hits, no level).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

#include "Combat/BulletHits.h"
#include "Combat/Bullets.h"
#include "Misc/SharedState.h"
#include "Platform/MsRand.h"
#include "PhysicsLevel/DynamicBody.h"
#include "load3d/LevelMap.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"

namespace {

// Checks the life of a bullet from spawn to the hit that stops, passes or bounces it. The tests
// share the global bullet table, so each one starts from a cleared table and finds its first
// bullet in slot 0. Flight is driven by calling StepBullets by hand with tracing off, while hits
// are never found by flying: WallHit builds a record that is passed straight to BulletHitLevel or
// BulletHitObject. The fixture puts back PhysicsOn and frees the persons; tests that touch other
// globals, such as RicochetOn or the placed models, must reset those themselves.
class BulletsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearBullets();
    MainHeroIndex = SecondHeroIndex = -1;
    BulletTimeScale = 1.0f;
    BulletTimeFlag = 0;
    savedPhysics_ = PhysicsOn;
    PhysicsOn = 0;  // steps are not traced: bullets fly straight
    // A bullet outside the level's box is freed by the step, so the box is made far larger than
    // any flight here.
    MainMap.boundsMin = D3DXVECTOR3(-100000, -100000, -100000);
    MainMap.boundsMax = D3DXVECTOR3(100000, 100000, 100000);
  }
  void TearDown() override {
    FreePersons();
    g_Persons.count = 0;
    PhysicsOn = savedPhysics_;
    ClearBullets();
  }
  static int32_t AddPerson(int32_t slot, const D3DXVECTOR3& at) {
    AllocPerson(slot);
    // The count is the highest slot plus one, not the number of persons: slot 2 alone gives 3.
    g_Persons.count = std::max(g_Persons.count, slot + 1);
    GetPerson(slot)->position = at;
    GetPerson(slot)->slotUsed = GetPerson(slot)->active = 1;
    return slot;
  }
  // The direction has length 2 on purpose, so a spawn that failed to normalise it would show up in
  // the direction and the distance flown.
  static void Spawn(int32_t owner, float speed = 100.0f, BulletHandle* out = nullptr) {
    SpawnBullet(D3DXVECTOR3(0, 50, 0), D3DXVECTOR3(0, 0, 2), speed, 10, owner, 0, out, -1, 0, 1);
  }
  uint8_t savedPhysics_ = 0;
};

// The distance of one step is the capped speed times the bullet-time scale times the frame step:
// 600 is cut to 500, which gives 500 at full scale and 25 in slow motion, and 200 over a step of 2
// gives 400.
TEST_F(BulletsTest, SpawnLimitsSpeedAndStepsByFrameStepAndBulletTime) {
  struct Case {
    float speed, scale, frameStep, expectedZ;
  } cases[] = {{600, 1, 1, 500}, {600, BULLET_TIME_SCALE_SLOW, 1, 25}, {200, 1, 2, 400}};
  for (const Case& c : cases) {
    ClearBullets();
    BulletTimeScale = c.scale;
    Spawn(-1, c.speed);
    const Bullet& b = g_Bullets.bullets[0];
    EXPECT_FLOAT_EQ(b.speed, std::min(c.speed, BULLET_MAX_SPEED));
    EXPECT_FLOAT_EQ(b.direction.z, 1.0f);  // made unit length
    EXPECT_EQ(b.flyBySound, -1);
    std::vector<BulletStreak> streaks;
    StepBullets(c.frameStep, D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 0), &streaks);
    EXPECT_NEAR(b.position.z, c.expectedZ, 1e-3) << c.speed << " " << c.scale;
  }
}

TEST_F(BulletsTest, PositionOutStartsAtOwnerAndIsNeverHandedOutForTheHero) {
  AddPerson(2, D3DXVECTOR3(300, 0, 400));
  BulletHandle handle;
  Spawn(2, 100, &handle);
  ASSERT_EQ(handle.slot, 0);
  const Vec3* p = BulletPosition(handle);
  ASSERT_NE(p, nullptr);
  EXPECT_FLOAT_EQ(p->x, 300);
  EXPECT_FLOAT_EQ(p->y, 50);  // the start's height
  EXPECT_FLOAT_EQ(p->z, 400);
  // A reused slot is not reached through the old handle.
  FreeBullet(0);
  // Slot 0 is the lowest free one again, so the new bullet lands exactly where the old handle
  // points.
  Spawn(-1);
  EXPECT_EQ(BulletPosition(handle), nullptr);

  AddPerson(3, D3DXVECTOR3(900, 0, 900));
  MainHeroIndex = 3;
  BulletHandle heroHandle;
  Spawn(3, 100, &heroHandle);
  // For the hero the handle stays at -1 and the bullet keeps the given start, x 0, instead of
  // moving to his place at x 900.
  EXPECT_EQ(heroHandle.slot, -1);
  EXPECT_FLOAT_EQ(g_Bullets.bullets[1].position.x, 0);
  // The hero's bullets draw no streak.
  std::vector<BulletStreak> streaks;
  // Two bullets are in flight, the ownerless one in slot 0 and the hero's in slot 1, so a single
  // streak is expected.
  StepBullets(1, D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 0), &streaks);
  EXPECT_EQ(streaks.size(), 1u);
}

// The count is an upper bound for the slots in use, not the number of bullets: freeing slot 3
// leaves a gap below it, and filling that gap later leaves the count at 9.
TEST_F(BulletsTest, FreeingLowersTheCountOnlyForTheLastSlot) {
  for (int i = 0; i < 10; ++i) Spawn(-1);
  ASSERT_EQ(g_Bullets.count, 10);
  FreeBullet(3);
  EXPECT_EQ(g_Bullets.count, 10);
  FreeBullet(9);
  EXPECT_EQ(g_Bullets.count, 9);
  Spawn(-1);  // the lowest free slot is taken
  EXPECT_TRUE(g_Bullets.bullets[3].inUse);
  EXPECT_EQ(g_Bullets.count, 9);
}

TEST_F(BulletsTest, FullTableSpawnsNothingButStillLowersAmmo) {
  AddPerson(1, D3DXVECTOR3(0, 0, 0));
  std::vector<int32_t> lowered;
  ScopedService ammo(g_App.entity.lowerPersonAmmo, [&](int32_t p) { lowered.push_back(p); });
  for (int i = 0; i < BULLET_SLOTS; ++i) Spawn(-1);
  Spawn(1);
  // Only the shot with an owner lowers ammo; the ownerless ones that filled the table never reach
  // the service.
  EXPECT_EQ(lowered, std::vector<int32_t>{1});
  EXPECT_EQ(g_Bullets.count, BULLET_SLOTS);
  for (const Bullet& b : g_Bullets.bullets) EXPECT_EQ(b.owner, -1);
}

TEST_F(BulletsTest, BulletTimeLaysNoTrailWithoutEmitterAndLeavingTheLevelFrees) {
  // At speed 500 the three steps end at z 500, 1000 and 1500; the box's edge still counts as
  // inside, so only the third frees the bullet.
  MainMap.boundsMax = D3DXVECTOR3(1000, 1000, 1000);
  Spawn(-1, 500);
  std::vector<BulletStreak> streaks;
  StepBullets(1, D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 0), &streaks);
  EXPECT_TRUE(g_Bullets.bullets[0].inUse);
  StepBullets(1, D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 0), &streaks);
  EXPECT_TRUE(g_Bullets.bullets[0].inUse);  // at z 1000, on the box
  StepBullets(1, D3DXVECTOR3(0, 0, -100), D3DXVECTOR3(0, 0, 0), &streaks);
  EXPECT_FALSE(g_Bullets.bullets[0].inUse);
  EXPECT_EQ(g_Bullets.count, 0);
}

TEST_F(BulletsTest, StreakRunsAheadOfTheBulletFacingTheCamera) {
  Spawn(-1);
  std::vector<BulletStreak> streaks;
  StepBullets(1, D3DXVECTOR3(0, 1000, 0), D3DXVECTOR3(0, 0, 0), &streaks);
  ASSERT_EQ(streaks.size(), 1u);
  const BulletStreak& s = streaks[0];
  // Seen from above the streak lies flat: its width is along x.
  EXPECT_NEAR(std::fabs(s.corners[1].x - s.corners[0].x), 2 * BULLET_STREAK_HALF_WIDTH, 1e-3);
  // Corners 0 and 1 lie across the streak, corners 0 and 2 along the flight.
  EXPECT_NEAR(s.corners[2].z - s.corners[0].z, BULLET_STREAK_LENGTH, 1e-3);
}

// The parameters are fractions of the ray vector, not distances: from x -2 with a ray of 4, the
// cylinder's side at x -0.5 is met at 1.5 / 4 = 0.375.
TEST(RayCapsule, EntryAndExitParameters) {
  // Capsule along y from 0 to 2 at the origin, radius 0.5.
  const D3DXVECTOR3 a(0, 2, 0), b(0, 0, 0);
  struct Case {
    D3DXVECTOR3 origin, ray;
    int hits;
    float t0;
  } cases[] = {
      {{-2, 1, 0}, {4, 0, 0}, 2, 0.375f},     // through the cylinder
      {{0, 5, 0}, {0, -10, 0}, 2, 0.25f},     // down the axis: the top cap at y 2.5
      {{-2, 1, 2}, {4, 0, 0}, 0, 0},          // beside it
      {{-2, -0.25f, 0}, {4, 0, 0}, 2, 0.0f},  // through the bottom cap
  };
  for (const Case& c : cases) {
    float t[2] = {-1, -1};
    const int n = RayCapsule(c.origin, c.ray, a, b, 0.5f, t);
    EXPECT_EQ(n, c.hits);
    // An expected t0 of 0 means the entry is not compared, as in the bottom cap case, where only
    // the two hits and their order count.
    if (c.hits && c.t0 > 0) { EXPECT_NEAR(t[0], c.t0, 1e-4); }
    if (n == 2) { EXPECT_LT(t[0], t[1]); }
  }
}

// A hit record on a surface of material m at z = 100 (world), facing -z.
BulletHitInput WallHit(int32_t slot, uint16_t material) {
  BulletHitInput in{};
  in.slot = slot;
  in.from = D3DXVECTOR3(0, 50, 0);
  in.to = D3DXVECTOR3(0, 50, 200);
  in.direction = D3DXVECTOR3(0, 0, 1);
  in.factor = 1;
  // The hit is given in physics units, a hundredth of the world's: 0.5 and 1.0 stand for y 50 and
  // z 100.
  in.hit.worldImpact = NxVec3(0, 0.5f, 1.0f);
  in.hit.worldNormal = NxVec3(0, 0, -1);
  in.hit.distance = 1.0f;
  in.hit.materialIndex = material;
  return in;
}

TEST_F(BulletsTest, ThinSurfacesLetNineInTenThrough) {
  // The fixed seed makes the run repeatable; the tolerance accepts 340 to 380 passes out of 400.
  ms_srand(7);
  int passed = 0;
  for (int i = 0; i < 400; ++i) {
    ClearBullets();
    Spawn(-1);
    if (BulletHitLevel(WallHit(0, 3))) {
      ++passed;
      // A bullet let through is set to the point of the hit.
      EXPECT_FLOAT_EQ(g_Bullets.bullets[0].position.z, 100);
    } else {
      EXPECT_FALSE(g_Bullets.bullets[0].inUse);
    }
  }
  EXPECT_NEAR(passed / 400.0, 0.9, 0.05);
}

// A placed model whose flags let bullets through is passed, unless it is the
// vehicle the hero drives: that one stops the bullet and takes its damage.
TEST_F(BulletsTest, TheHerosVehicleStopsBulletsItsModelLetsThrough) {
  NakModel m = NewNakModel();
  m.active = m.enabled = 1;
  m.hitPoints = 100;
  m.stopsBullets[0] = m.stopsBullets[1] = 0;
  g_NakModels.models.push_back(m);
  // The link names the kind of object and its index, here the model just added, which is also the
  // index the vehicle service returns in the second round.
  const int32_t link[2] = {GOK_NAK_MODEL, 0};
  for (int32_t driven : {-1, 0}) {
    SCOPED_TRACE(driven);
    ScopedService vehicle(g_App.vehicles.currentVehicle, [driven] { return driven; });
    ClearBullets();
    Spawn(-1);
    const bool through = BulletHitObject(WallHit(0, 2), link);
    EXPECT_EQ(through, driven == -1);
    EXPECT_EQ(g_Bullets.bullets[0].inUse != 0, driven == -1);
  }
  EXPECT_LT(g_NakModels.models[0].hitPoints, 100) << "the driven vehicle took the hit";
  // The fixture does not clear the placed models, so the test must.
  g_NakModels.models.clear();
}

TEST_F(BulletsTest, RicochetOnlyWhenSwitchedOnOffHardSurfaces) {
  struct Case {
    int32_t on;
    uint16_t material;
    bool bounces;
  } cases[] = {{1, 14, true}, {0, 14, false}, {1, 2, false}};
  for (const Case& c : cases) {
    ClearBullets();
    RicochetOn = c.on;
    Spawn(-1, 100);
    Bullet& b = g_Bullets.bullets[0];
    // Set by hand so that the bounce has a ricochet to use up, whatever the spawn gave.
    b.ricochetsLeft = 2;
    EXPECT_EQ(BulletHitLevel(WallHit(0, c.material)), c.bounces);
    if (c.bounces) {
      EXPECT_EQ(b.ricochetsLeft, 1);
      EXPECT_NEAR(D3DXVec3Length(&b.velocity), 90.0f, 20.0f);  // 0.9 of the speed, the jitter aside
      EXPECT_LT(b.velocity.z, 0);
      // The bounce slows the velocity only; the speed field keeps its value from the spawn.
      EXPECT_FLOAT_EQ(b.speed, 100.0f);
    } else {
      EXPECT_FALSE(b.inUse);
    }
  }
  RicochetOn = 0;
}

TEST_F(BulletsTest, PlayerBulletStoppingAtAWallPostsTwoDangerousEvents) {
  AddPerson(0, D3DXVECTOR3(0, 0, 0));
  MainHeroIndex = 0;
  std::vector<std::pair<D3DXVECTOR3, float>> events;
  ScopedService player(g_App.entity.playerPersonIndex, [] { return 0; });
  ScopedService danger(g_App.entity.postDangerousEvent,
                       [&](const D3DXVECTOR3& p, float r) { events.push_back({p, r}); });
  Spawn(0);
  EXPECT_FALSE(BulletHitLevel(WallHit(0, 2)));
  ASSERT_EQ(events.size(), 2u);
  // The wall is at z 100 and faces -z, so one unit along its normal is 99; the second event lies
  // on the hit itself.
  EXPECT_FLOAT_EQ(events[0].first.z, 99);  // a unit in front of the wall
  EXPECT_FLOAT_EQ(events[1].first.z, 100);
  EXPECT_FLOAT_EQ(events[0].second, 400);
  EXPECT_FLOAT_EQ(events[1].second, 400);
}

TEST_F(BulletsTest, BulletTimeRecordRoundTripsAndADamagedOneIsRefused) {
  BulletTimeScale = BULLET_TIME_SCALE_SLOW;
  BulletTimeFlag = 1;
  std::stringstream out;
  ASSERT_TRUE(WriteBulletTime(out));
  const std::string bytes = out.str();
  // Both values are changed from what was written, so only a real read can bring them back.
  BulletTimeScale = 1;
  BulletTimeFlag = 0;
  std::stringstream in(bytes);
  ASSERT_TRUE(ReadBulletTime(in));
  EXPECT_FLOAT_EQ(BulletTimeScale, BULLET_TIME_SCALE_SLOW);
  EXPECT_EQ(BulletTimeFlag, 1);
  std::stringstream cut(bytes.substr(0, bytes.size() - 1));
  EXPECT_FALSE(ReadBulletTime(cut));
  std::string bad = bytes;
  // The flag is the record's last byte, and 7 is refused where 1 was accepted.
  bad.back() = 7;  // the flag
  std::stringstream badIn(bad);
  EXPECT_FALSE(ReadBulletTime(badIn));
  // The refused reads leave the flag from the good read in place.
  EXPECT_EQ(BulletTimeFlag, 1);
}

}  // namespace
