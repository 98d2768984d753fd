// What a person sees of the hero close before its face, on the player's level
// run in this process as the game runs it (the real level load and frame
// loop, 0.1 s frames on a hand-driven clock): a person looks the way it faces.
// Room A's unarmed worker, turned to face a way, sees a hero standing 1.2 m or
// 3 m ahead and flees from him (its fear brain), but not one 3 m to its left,
// behind its back or behind a wall; room A's fighting soldier, whose view is
// narrow, sees a hero 1 m ahead of him (his feet lie below its view).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "App/MainLoop.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Behavior.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "LUA/ScriptSettings.h"
#include "Misc/Console.h"
#include "Platform/Window/ManualClock.h"
#include "persons/Person.h"
#include "tests/DemoInProcess.h"
#include "tests/entity/EntityFixture.h"

namespace {

using entitytest::ActiveEntityNamed;

struct SightCase {
  const char* name;
  const char* person;    // its entity's name
  float x, z;            // where the person stands
  float faceX, faceZ;    // the way it is turned to face (a unit vector on the floor)
  float ahead, aside;    // the hero's place: this far along that way and to its left
  bool seen;
  const char* flees;  // the behaviour its sight of him starts (or must not), or null
};

// Room A's worker by the north wall at its own place (60, 745), in the room's
// middle at (400, 300) facing east, south or north, or by room B's wall
// (x 800..810) at (740, 120) facing east through it; room A's fighting soldier
// at its own place (565, 420) facing east.
const SightCase kCases[] = {
    {"WorkerSeesTheHero1_2mAhead", "civilian", 60, 745, 1, 0, 120, 0, true, "CFearBehavior"},
    {"WorkerSeesTheHero3mAheadAndAside", "civilian", 60, 745, 1, 0, 300, -30, true, "CFearBehavior"},
    {"WorkerDoesNotSeeTheHeroBehindItsBack", "civilian", 60, 745, -1, 0, -120, 0, false, "CFearBehavior"},
    {"WorkerDoesNotSeeTheHeroBehindAWall", "civilian", 740, 120, 1, 0, 120, 0, false, "CFearBehavior"},
    {"WorkerFacingEastSeesTheHero3mAhead", "civilian", 400, 300, 1, 0, 300, 0, true, "CFearBehavior"},
    {"WorkerFacingEastDoesNotSeeTheHero3mLeft", "civilian", 400, 300, 1, 0, 0, 300, false, "CFearBehavior"},
    {"WorkerFacingSouthSeesTheHero3mAhead", "civilian", 400, 300, 0, -1, 300, 0, true, "CFearBehavior"},
    {"WorkerFacingSouthDoesNotSeeTheHero3mLeft", "civilian", 400, 300, 0, -1, 0, 300, false, "CFearBehavior"},
    {"WorkerFacingNorthSeesTheHero3mAhead", "civilian", 400, 300, 0, 1, 300, 0, true, "CFearBehavior"},
    {"WorkerFacingNorthDoesNotSeeTheHero3mLeft", "civilian", 400, 300, 0, 1, 0, 300, false, "CFearBehavior"},
    {"SoldierSeesTheHero1mAhead", "soldier_c", 565, 420, 1, 0, 100, 0, true, nullptr},
};

void PrintTo(const SightCase& c, std::ostream* os) { *os << c.name; }

class DemoSightTest : public ::testing::TestWithParam<SightCase> {
 protected:
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    ASSERT_NO_FATAL_FAILURE(level_.Start("scripts/demo_sight_test.html"));
    ASSERT_NO_FATAL_FAILURE(Frame());
    GodMode = 1;  // the soldier may fire: the hero's health is not what these checks are about
  }
  void TearDown() override {
    GodMode = 0;
    level_.Stop();
  }
  static void Frame() {
    RunGameFrame();
    AdvanceManualClock(100.0);
  }
  ManualClockDemoLevel level_;
};

// The way a person's eyes look, on the floor: the z axis of its eye's frame.
float LookYaw(const CPerceptionAb& eyes) { return std::atan2(eyes.EyeMatrix()._31, eyes.EyeMatrix()._33); }

// The person's yaw that makes it face (x, z): a person at yaw a faces
// (cos a, 0, -sin a).
float YawFacing(float x, float z) { return std::atan2(-z, x); }

TEST_P(DemoSightTest, APersonSeesTheHeroBeforeItsEyesOnly) {
  const SightCase& c = GetParam();
  CEntity* person = ActiveEntityNamed(c.person);
  ASSERT_NE(person, nullptr) << "no " << c.person << " in the demo level";
  CEntity* hero = GetEntityManager()->GetPlayer();
  ASSERT_NE(hero, nullptr);
  auto* eyes = person->Ability<CPerceptionAb>(SLOT_PERCEPTION);
  auto* behaviors = person->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  ASSERT_NE(eyes, nullptr);
  ASSERT_NE(behaviors, nullptr);
  // The hero out of the way (room C's middle) while the person is placed and
  // turned to face the case's way.
  ASSERT_EQ(SetEntityPosition(hero, Vec3(2000, 0, 400)), 1);
  ASSERT_EQ(SetEntityPosition(person, Vec3(c.x, 0, c.z)), 1);
  person->GetPers()->yaw = YawFacing(c.faceX, c.faceZ);
  for (int turn = 0; turn < 2; ++turn) ASSERT_NO_FATAL_FAILURE(Frame());
  // Its eyes look the way it faces.
  EXPECT_NEAR(std::remainder(LookYaw(*eyes) - std::atan2(c.faceX, c.faceZ), 6.2831853f), 0.0f, 0.05f);
  // "Left" of a way (x, z) on the floor, seen from above with x east and z
  // north: (-z, x).
  const Vec3 hereAt(c.x + c.faceX * c.ahead - c.faceZ * c.aside, 0, c.z + c.faceZ * c.ahead + c.faceX * c.aside);
  ASSERT_EQ(SetEntityPosition(hero, hereAt), 1);
  bool seen = false, fled = false;
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_NO_FATAL_FAILURE(Frame());
    seen = seen || eyes->IsVisible(hero);
    if (c.flees)
      for (const CBehavior* b : {behaviors->GetActive(), behaviors->GetPending()})
        fled = fled || (b && b->name == c.flees);
    // Placed where they stand: neither was pushed aside nor fell.
    if (frame == 0) {
      const Vec3 at = person->GetPers()->position;
      EXPECT_LT(at.DistanceXZ(Vec3(c.x, 0, c.z)), 20.0f) << c.person << " at " << at.x << " " << at.z;
      EXPECT_NEAR(hero->GetPers()->position.y, 0.0f, 5.0f);
    }
  }
  EXPECT_EQ(seen, c.seen) << c.person << " at (" << c.x << ", " << c.z << ") facing (" << c.faceX << ", "
                          << c.faceZ << "), the hero at (" << hereAt.x << ", " << hereAt.z << ")";
  if (c.flees) EXPECT_EQ(fled, c.seen) << c.flees;
}

INSTANTIATE_TEST_SUITE_P(Cases, DemoSightTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SightCase>& info) { return std::string(info.param.name); });

}  // namespace
