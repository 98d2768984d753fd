// The demo level's object turret in this process as the game runs it (the real
// level load and frame loop, a hand-driven clock of one thirtieth of a second
// a frame): the run script mounts it on room C's turret base; with the hero in
// room C within its limits it turns to him and fires.
#include <gtest/gtest.h>

#include <cmath>

#include "App/MainLoop.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/Turret/AimAngles.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Misc/SharedState.h"
#include "file_system/file_system.h"
#include "Object/OBehavior/ObjectBehavior.h"
#include "Object/OBehavior/TurretOBehavior.h"
#include "Platform/Window/ManualClock.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "tests/DemoInProcess.h"

namespace {

constexpr double kFrameMs = 1000.0 / 30.0;
constexpr float kHeroHp = 1e6f;
// Room C, 400 units in front of the turret and 19 degrees to its side, clear
// of the stairs (z 300..500) and of the poison zone at (2000, 50, 400).
const Vec3 kHeroSpot(1950, 0, 60);
constexpr int kFireFrames = 300;

ManualClockDemoLevel level_;
int savedPhysics_ = 0;

class DemoObjectTurretTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!DemoInProcess::Available()) return;
    savedPhysics_ = PhysicsOn;
    PhysicsOn = 1;  // as the game sets it: the placed models get their world matrices
    ASSERT_NO_FATAL_FAILURE(level_.Start("object_turret_test.html"));
  }
  static void TearDownTestSuite() {
    level_.Stop();
    PhysicsOn = savedPhysics_;
  }
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    ASSERT_TRUE(level_.open);
  }
  // One frame with the hero's health topped up.
  static void Frame() {
    if (CEntity* hero = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr)
      hero->Ability<CRpgAb>(SLOT_RPG)->SetParamFloat(RPG_HP, kHeroHp);
    RunGameFrame();
    AdvanceManualClock(kFrameMs);
  }
  static CTurretOBehavior* Turret() {
    CObjectBehaviorManager* m = GameObjectBehaviors();
    if (!m) return nullptr;
    for (CObjectBehavior* b : m->Behaviors())
      if (auto* t = dynamic_cast<CTurretOBehavior*>(b)) return t;
    return nullptr;
  }
};

TEST_F(DemoObjectTurretTest, FiresWithinItsLimitsAtTheHero) {
  Frame();
  CEntity* hero = GetEntityManager()->GetPlayer();
  ASSERT_NE(hero, nullptr);
  // The hero's mover carries him into room C.
  ASSERT_EQ(SetEntityPosition(hero, kHeroSpot), 1);
  CTurretOBehavior* turret = Turret();
  ASSERT_NE(turret, nullptr) << "the run script mounted no turret";
  EXPECT_EQ(turret->boneName, "gun");
  int frames = 0;
  while (turret->shots == 0 && frames < kFireFrames) Frame(), ++frames;
  EXPECT_GT(turret->shots, 0) << "no shot in " << frames << " frames";
  // Its shots are heard: the settings name a sound the game folder holds.
  EXPECT_FALSE(turret->settings.sound.empty());
  EXPECT_TRUE(ResFileExists(turret->settings.sound.c_str())) << turret->settings.sound;
  float yaw = 0, pitch = 0;
  ComputeAimAngles(Vec3(1, 0, 0), turret->aim, &yaw, &pitch);
  EXPECT_LE(std::fabs(yaw / 0.017453292f), turret->settings.maxHor);
  EXPECT_GT(std::fabs(yaw / 0.017453292f), 5.0f);  // turned away from its rest toward the hero
  // The gun stands on the base's bone, 100 above the floor.
  EXPECT_NEAR(turret->boneMatrix._42, 100.0f, 1.0f);
}

}  // namespace
