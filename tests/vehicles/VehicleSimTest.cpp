// The vehicle simulation on the physics layer: swept wheels that carry a body
// and report their ground, driving, braking, the speed limit, airborne wheels,
// the validity messages of a description and the wheels' convex outline.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "PhysX/CommonCode/Vehicles/Vehicle.h"
#include "tests/physics/NxFixture.h"
#include "tests/vehicles/VehicleTestUtil.h"

namespace {

// Hands the contact pairs of vehicle bodies (actor group 6) to their vehicle.
struct WheelContacts : NxUserContactReport {
  // Either actor of the pair can be the vehicle, so both are tested, and `i` tells
  // handleContactPair which one it was. The cast holds as long as every actor in group 6 is a
  // vehicle body with its Vehicle in userData.
  void onContactNotify(NxContactPair& pair, NxU32) override {
    for (int i = 0; i < 2; ++i)
      if (pair.actors[i] && pair.actors[i]->getGroup() == 6)
        static_cast<Vehicle*>(pair.actors[i]->userData)->handleContactPair(pair, i);
  }
};

class VehicleSim : public NxFixture {
 protected:
  void SetUp() override {
    NxFixture::SetUp();
    scene->setUserContactReport(&contacts);
    // Touch reports are requested here for group 6 against group 1, the ground's group, so a
    // vehicle body must be in group 6 for its contacts to be covered.
    scene->setActorGroupPairFlags(6, 1, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH);
  }
  void TearDown() override {
    // Vehicles go before the base teardown because releaseAllVehicles works on the scene, which
    // must still exist at this point.
    NxAllVehicles::releaseAllVehicles(scene);
    NxFixture::TearDown();
  }
  // Puts the new body in group 6, which the contact flags from SetUp depend on. A refused
  // description gives null, so a test checks the result before using it.
  Vehicle* Make(VehicleDesc& desc) {
    Vehicle* v = NxAllVehicles::createVehicle(scene, desc);
    if (v) {
      v->body->setGroup(6);
      v->active = true;
    }
    return v;
  }
  // One frame as the game runs it: the vehicles' step, then the scene's.
  void Drive(float seconds, float steering, float accelerator, bool handBrake = false) {
    // Drive(1.0f / 60.0f, ...) runs exactly one frame: t is 0 on the first pass and equals the
    // limit on the next check. Half a second takes about 30 frames.
    for (float t = 0; t < seconds; t += 1.0f / 60.0f) {
      // Input goes to the vehicles listed in `driven`; the update that follows is for all
      // vehicles.
      for (Vehicle* v : driven) v->control(steering, false, accelerator, false, handBrake);
      NxAllVehicles::updateAllVehicles(1.0f / 60.0f);
      Run(1.0f / 60.0f);
    }
  }
  // A buggy on the ground, driven, settled on its springs for half a second.
  Vehicle* GroundedBuggy(VehicleTestBuggy& buggy) {
    Ground();
    Vehicle* v = Make(buggy.desc);
    if (!v) return nullptr;
    // From here on Drive steers this vehicle, so a test need not call control itself.
    driven.push_back(v);
    Drive(0.5f, 0, 0);
    return v;
  }
  int Grounded(const Vehicle& v) {
    int n = 0;
    for (const auto& w : v.wheels) n += w->getTouchedActor() != nullptr;
    return n;
  }
  WheelContacts contacts;
  // Borrowed pointers: NxAllVehicles releases the vehicles in TearDown. A vehicle that is not
  // listed gets input just from a test's own control calls.
  std::vector<Vehicle*> driven;
};

TEST_F(VehicleSim, SweptWheelsCarryTheBodyAndReportTheGround) {
  VehicleTestBuggy buggy;
  Vehicle* v = GroundedBuggy(buggy);
  ASSERT_NE(v, nullptr);
  // With the half second from GroundedBuggy this makes two seconds of rest before the height and
  // speed are measured.
  Drive(1.5f, 0, 0);
  // Resting on its springs: the chassis box (0.3 m below its centre) stays
  // clear of the ground, the wheels' casts reach it.
  const float y = v->body->getGlobalPosition().y;
  // The lower bound leaves 0.2 m under the box. The upper one is the wheel's offset, radius and
  // suspension added up, 0.2 + 0.35 + 0.3, so a loaded buggy must rest below it.
  EXPECT_GT(y, 0.5f);
  EXPECT_LT(y, 0.85f);
  EXPECT_LT(v->body->getLinearVelocity().magnitude(), 0.05f);
  // The contacts arrive as the capsules' contacts with the ground: every
  // wheel's last contact lies on the ground under it.
  for (const auto& w : v->wheels) {
    // The cast is unchecked and relies on the buggy's wheels being NxWheel1 objects; its
    // description gives each a wheelApproximation of 0.
    auto* w1 = static_cast<NxWheel1*>(w.get());
    EXPECT_NEAR(w1->contactPoint.y, 0.0f, 0.01f);
    EXPECT_NEAR(w1->contactNormal.y, 1.0f, 0.01f);
  }
  v->control(0, false, 0, false, false);
  ASSERT_NE(v->mostTouchedActor, nullptr);
  EXPECT_EQ(v->mostTouchedActor->getGroup(), 1);  // the ground
}

TEST_F(VehicleSim, DrivesBrakesAgainstTheMotionAndReleases) {
  VehicleTestBuggy buggy;
  Vehicle* v = GroundedBuggy(buggy);
  ASSERT_NE(v, nullptr);
  Drive(2, 0, 1);
  EXPECT_GT(v->getDriveSpeed(), 3.0f);
  EXPECT_GT(v->body->getGlobalPosition().x, 2.0f);  // forward is the body's x
  EXPECT_EQ(Grounded(*v), 4);
  // Reverse while rolling forward brakes until the pedal is let go.
  Drive(1.0f / 60.0f, 0, -1);
  // A pedal of -1 against forward motion is expected as full brake and no acceleration, not as
  // reverse drive.
  EXPECT_TRUE(v->braking);
  EXPECT_EQ(v->accelerationPedal, 0.0f);
  EXPECT_EQ(v->brakePedal, 1.0f);
  const float before = v->getDriveSpeed();
  Drive(0.5f, 0, -1);
  EXPECT_LT(v->getDriveSpeed(), before - 1.0f);
  EXPECT_TRUE(v->braking);
  // One frame without a pedal ends the braking state, so the accelerator in the next frame counts
  // as drive again.
  Drive(1.0f / 60.0f, 0, 0);
  Drive(1.0f / 60.0f, 0, 1);
  EXPECT_FALSE(v->braking);
  EXPECT_EQ(v->accelerationPedal, 1.0f);
}

TEST_F(VehicleSim, SteeringTurnsTheFrontWheelsAndTheVehicle) {
  VehicleTestBuggy buggy;
  Vehicle* v = GroundedBuggy(buggy);
  ASSERT_NE(v, nullptr);
  Drive(2, 1, 1);
  // The wheel is turned in digital steps of 0.04, so 25 calls reach full lock, far fewer than the
  // 120 or so frames of this drive.
  EXPECT_EQ(v->steeringWheelState, 1.0f);
  // Wheels 2 and 3 of the buggy are the steerable front pair. Wheels 0 and 1 have no steering
  // flag, so the rear angle must be exactly 0. The other checks take absolute values because the
  // direction of the turn is not under test.
  auto* front = static_cast<NxWheel1*>(v->wheels[2].get());
  auto* rear = static_cast<NxWheel1*>(v->wheels[0].get());
  EXPECT_GT(std::fabs(front->steerAngle), 0.2f);
  EXPECT_EQ(rear->steerAngle, 0.0f);
  EXPECT_GT(std::fabs(v->body->getAngularVelocity().y), 0.2f);
}

TEST_F(VehicleSim, AtTheSpeedLimitTheAcceleratorBrakes) {
  Ground();
  VehicleTestBuggy buggy;
  buggy.desc.maxVelocity = 5;
  Vehicle* v = Make(buggy.desc);
  ASSERT_NE(v, nullptr);
  // The velocity is set by hand and no frame runs before control, so control sees exactly 6
  // against a limit of 5, then 4. Above the limit the accelerator turns into a brake of 0.3; below
  // it the pedal passes through unchanged.
  v->body->setLinearVelocity(NxVec3(6, 0, 0));
  v->control(0, false, 1, false, false);
  EXPECT_EQ(v->brakePedal, 0.3f);
  EXPECT_EQ(v->accelerationPedal, 0.0f);
  v->body->setLinearVelocity(NxVec3(4, 0, 0));
  v->control(0, false, 1, false, false);
  EXPECT_EQ(v->brakePedal, 0.0f);
  EXPECT_EQ(v->accelerationPedal, 1.0f);
}

TEST_F(VehicleSim, DrivenWheelsInTheAirGiveNoDrive) {
  // No ground: the vehicle falls with its pedal down and gains no speed along x.
  VehicleTestBuggy buggy;
  Vehicle* v = Make(buggy.desc);
  ASSERT_NE(v, nullptr);
  driven.push_back(v);
  Drive(0.5f, 0, 1);
  EXPECT_EQ(Grounded(*v), 0);
  EXPECT_NEAR(v->body->getLinearVelocity().x, 0.0f, 1e-4f);
  // Half a second of free fall at about 9.8 m/s² gives close to -4.9, so -3 shows a real fall with
  // room to spare.
  EXPECT_LT(v->body->getLinearVelocity().y, -3.0f);
}

TEST_F(VehicleSim, DigitalSteeringStepsByTheDeltaAndClamps) {
  VehicleTestBuggy buggy;
  buggy.desc.digitalSteeringDelta = 0.3f;
  Vehicle* v = Make(buggy.desc);
  ASSERT_NE(v, nullptr);
  // Each control call is one step and no frame is needed: 0.3, 0.6, 0.9, then 1.2 is cut to 1.
  // Once released the state does not snap to 0: 0.1 goes to -0.2, and from the negative side one
  // delta is added again.
  const float expected[] = {0.3f, 0.6f, 0.9f, 1.0f};
  for (float e : expected) {
    v->control(1, false, 0, false, false);
    EXPECT_NEAR(v->steeringWheelState, e, 1e-5f);
  }
  // Released: back by one delta a call, past 0 and back again.
  for (float e : {0.7f, 0.4f, 0.1f, -0.2f, 0.1f}) {
    v->control(0, false, 0, false, false);
    EXPECT_NEAR(v->steeringWheelState, e, 1e-5f);
  }
}

// One refused description: `change` spoils a valid one, and `err` and `out` are the exact texts
// expected on stderr and stdout. The motor and gears are passed along so that a case can attach
// them to the description.
struct BadDesc {
  const char* name;
  void (*change)(VehicleDesc&, NxVehicleMotorDesc&, NxVehicleGearDesc&);
  const char* err;
  const char* out;
};

TEST_F(VehicleSim, InvalidDescriptionsPrintTheirMessagesAndMakeNothing) {
  const BadDesc cases[] = {
      {"approximation 3", [](VehicleDesc& d, NxVehicleMotorDesc&, NxVehicleGearDesc&) { d.wheels[1].wheelApproximation = 3; },
       "wheelApproximation must be either 0 or bigger than 3\n", "Vehicle Desc not valid!!\n"},
      {"approximation of 4 billion segments",
       [](VehicleDesc& d, NxVehicleMotorDesc&, NxVehicleGearDesc&) { d.wheels[1].wheelApproximation = 0xBFFFFFF0u; },
       "wheelApproximation must be at most 128\n", "Vehicle Desc not valid!!\n"},
      {"both steering kinds", [](VehicleDesc& d, NxVehicleMotorDesc&, NxVehicleGearDesc&) { d.wheels[0].flags |= 3; },
       "NX_WF_STEERABLE_AUTO and NX_WF_STEERABLE_INPUT not permitted at the same time\n", "Vehicle Desc not valid!!\n"},
      {"negative mass", [](VehicleDesc& d, NxVehicleMotorDesc&, NxVehicleGearDesc&) { d.mass = -1; }, "",
       "Vehicle Desc not valid!!\n"},
      {"empty torque curve", [](VehicleDesc& d, NxVehicleMotorDesc& m, NxVehicleGearDesc&) { m.setToDefault(); d.motor = &m; },
       "NxVehicleMotorDesc::isValid(): Empty TorqueCurve\n", ""},
      {"motor speeds", [](VehicleDesc& d, NxVehicleMotorDesc& m, NxVehicleGearDesc&) { m.maxRpmToGearUp = 1000; d.motor = &m; },
       "NxVehicleMotorDesc::isValid(): maxRpmToGearUp (1000.000) is smaller than minRpmToGearDown (2500.000)\n",
       ""},
      {"33 gears", [](VehicleDesc& d, NxVehicleMotorDesc&, NxVehicleGearDesc& g) { g.nbForwardGears = 33; d.gears = &g; },
       "NxVehicleGearDesc::isValid(): nbForwardGears(33) is bigger than max (32)\n",
       "Vehicle gear-creation failed\n"},
      {"no gears", [](VehicleDesc& d, NxVehicleMotorDesc&, NxVehicleGearDesc& g) { g.nbForwardGears = 0; d.gears = &g; },
       "NxVehicleGearDesc::isValid(): nbForwardGears(0) smaller or equal 0\n",
       "Vehicle gear-creation failed\n"},
      {"positive reverse", [](VehicleDesc& d, NxVehicleMotorDesc&, NxVehicleGearDesc& g) { g.backwardGearRatio = 2; d.gears = &g; },
       "NxVehilceGearDesc::isValid(): backwardGearRatio(2.000) is bigger than 0, make it negative\n",
       "Vehicle gear-creation failed\n"},
      {"negative forward", [](VehicleDesc& d, NxVehicleMotorDesc&, NxVehicleGearDesc& g) { g.forwardGearRatios[2] = -1; d.gears = &g; },
       "NxVehilceGearDesc::isValid(): forwardGearRatios[2] (-1.000) has value smaller 0\n",
       "Vehicle gear-creation failed\n"},
  };
  for (const BadDesc& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh objects for each case keep one change from reaching the next. The description may
    // point at `motor` and `gears`, so they must live through createVehicle.
    VehicleTestBuggy buggy;
    NxVehicleMotorDesc motor;
    NxVehicleGearDesc gears;
    c.change(buggy.desc, motor, gears);
    const NxU32 actors = scene->getNbActors(), materials = scene->getNbMaterials();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Vehicle* v = NxAllVehicles::createVehicle(scene, buggy.desc);
    // Both captures end before the checks; otherwise the test's own failure messages would land in
    // the captured text.
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(err, c.err);
    EXPECT_EQ(out, c.out);
    // Nothing of the refused vehicle is left in the scene.
    EXPECT_EQ(scene->getNbActors(), actors);
    EXPECT_EQ(scene->getNbMaterials(), materials);
    EXPECT_EQ(NxAllVehicles::count(), 0u);
  }
}

// The outline has two points per angle, one on either side of the wheel. The call also writes the
// segment count back into the description: 4 with the lower-half flag becomes 5, the points of a
// ten-step circle whose cosine is positive (steps 0, 1, 2, 8 and 9).
TEST(VehicleWheels, ConvexOutlinePoints) {
  const float step = 6.2831855f / 10;
  struct Case {
    uint32_t approximation, flags, segments;
    std::vector<int> angles;  // in steps of 2 pi / 10, or of 2 pi / n without the lower-half flag
  };
  const Case cases[] = {
      {4, 0, 4, {0, 1, 2, 3}},
      {4, NX_WF_BUILD_LOWER_HALF, 5, {0, 1, 2, 8, 9}},
      {0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    WheelDesc desc;
    desc.wheelRadius = 0.5f;
    desc.wheelWidth = 0.2f;
    desc.wheelApproximation = c.approximation;
    desc.flags = c.flags;
    const std::vector<NxVec3> points = WheelApproximationPoints(desc);
    EXPECT_EQ(desc.wheelApproximation, c.segments);
    ASSERT_EQ(points.size(), 2 * c.angles.size());
    // Zero segments would divide by zero here; that case has no angles, so the substitute 1 is
    // never used for a point.
    const float unit = c.flags ? step : 6.2831855f / float(c.segments ? c.segments : 1);
    for (size_t k = 0; k < c.angles.size(); ++k) {
      const float a = unit * float(c.angles[k]);
      EXPECT_NEAR(points[2 * k].x, 0.5f * std::sin(a), 1e-5f);
      EXPECT_NEAR(points[2 * k].y, 0.5f * std::cos(a), 1e-5f);
      // wheelWidth counts to either side of the centre, so a width of 0.2 puts the points at -0.2
      // and 0.2.
      EXPECT_EQ(points[2 * k].z, -0.2f);
      EXPECT_EQ(points[2 * k + 1].z, 0.2f);
    }
  }
}

// Keys may be inserted in any order. Values between keys are interpolated: 1500 lies halfway
// between 300 and 400 and gives 350. Outside the keys the nearest end holds, so 500 gives 300 and
// 9000 gives 200.
TEST(VehicleWheels, TorqueCurveLookup) {
  TorqueCurve c;
  c.insert(2000, 400);
  c.insert(1000, 300);
  c.insert(4000, 200);
  EXPECT_EQ(c.minKey, 1000);
  EXPECT_EQ(c.maxKey, 4000);
  const float cases[][2] = {{500, 300}, {1000, 300}, {1500, 350}, {3000, 300}, {4000, 200}, {9000, 200}};
  for (const auto& k : cases) EXPECT_FLOAT_EQ(c.getValue(k[0]), k[1]) << k[0];
}

}  // namespace
