// Settings of the physics layer that change the simulated outcome: pulley and
// distance joints, angular speed limits, solver sweeps, energy sleeping, and
// SDK parameters (followed, or reported once when they are not simulated).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "PhysX/Nx/NxPhysics.h"
#include "tests/physics/NxFixture.h"

namespace {

struct CapturedErrors : NxUserOutputStream {
  std::vector<std::string> messages;
  void reportError(NxErrorCode, const char* message, const char*, int) override { messages.push_back(message); }
  NxAssertResponse reportAssertViolation(const char*, const char*, int) override { return NX_AR_CONTINUE; }
  void print(const char*) override {}
};

class NxSettings : public NxFixture {
 protected:
  NxActor* Ball(const NxVec3& pos, NxReal radius, NxReal density, NxBodyDesc body = NxBodyDesc()) {
    NxSphereShapeDesc sphere;
    sphere.radius = radius;
    NxActorDesc ad;
    ad.body = &body;
    ad.density = density;
    ad.shapes.push_back(&sphere);
    ad.globalPose.t = pos;
    return scene->createActor(ad);
  }
  NxReal RopeLength(NxActor* a, NxActor* b, const NxVec3& pa, const NxVec3& pb) {
    return a->getGlobalPosition().distance(pa) + b->getGlobalPosition().distance(pb);
  }
};

TEST_F(NxSettings, PulleyHoldsItsRopeLengthWhileOneSideIsPulled) {
  const NxVec3 pa(-1, 5, 0), pb(1, 5, 0);
  NxActor* a = Ball(NxVec3(-1, 3, 0), 0.2f, 100);
  NxActor* b = Ball(NxVec3(1, 3, 0), 0.2f, 100);
  NxPulleyJointDesc pj;
  pj.actor[0] = a;
  pj.actor[1] = b;
  pj.pulley[0] = pa;
  pj.pulley[1] = pb;
  pj.distance = 4;
  pj.ratio = 1;
  ASSERT_NE(scene->createJoint(pj), nullptr);
  NxReal worst = 0;
  for (int i = 0; i < 60; ++i) {
    a->addForce(NxVec3(0, -a->getMass() * 5, 0));  // pull one side down
    Run(1.0f / 60.0f);
    worst = std::max(worst, std::fabs(RopeLength(a, b, pa, pb) - 4) / 4);
  }
  EXPECT_LT(worst, 0.01f);
  EXPECT_LT(a->getGlobalPosition().y, 2.0f);  // the pulled side went down...
  EXPECT_GT(b->getGlobalPosition().y, 4.0f);  // ...and lifted the other one
}

TEST_F(NxSettings, SlackPulleyRopeLetsTheBodiesFallUntilTaut) {
  const NxVec3 pa(-1, 5, 0), pb(1, 5, 0);
  NxActor* a = Ball(NxVec3(-1, 4, 0), 0.2f, 100);
  NxActor* b = Ball(NxVec3(1, 4, 0), 0.2f, 100);
  NxPulleyJointDesc pj;
  pj.actor[0] = a;
  pj.actor[1] = b;
  pj.pulley[0] = pa;
  pj.pulley[1] = pb;
  pj.distance = 4;  // both sides 1 m long today: 2 m of slack
  pj.ratio = 1;
  ASSERT_NE(scene->createJoint(pj), nullptr);
  Run(0.2f);
  EXPECT_LT(a->getGlobalPosition().y, 3.9f);  // falling freely
  Run(2);
  EXPECT_NEAR(a->getGlobalPosition().y, 3.0f, 0.05f);  // caught where the rope is taut
  EXPECT_NEAR(b->getGlobalPosition().y, 3.0f, 0.05f);
}

TEST_F(NxSettings, DistanceJointKeepsItsLimits) {
  scene->setGravity(NxVec3(0, 0, 0));
  struct Case {
    const char* name;
    NxU32 flags;
    NxVec3 push;  // velocity given to the second body
    NxReal minAllowed, maxAllowed;
  };
  const Case cases[] = {
      {"min distance holds bodies apart", NX_DJF_MIN_DISTANCE_ENABLED, NxVec3(-6, 0, 0), 1.98f, 100},
      {"max distance on a diagonal", NX_DJF_MAX_DISTANCE_ENABLED, NxVec3(4, 4, 4), 0, 3.03f},
      {"both: pushed in", NX_DJF_MIN_DISTANCE_ENABLED | NX_DJF_MAX_DISTANCE_ENABLED, NxVec3(-6, 0, 0), 1.98f, 3.03f},
      {"both: pulled out", NX_DJF_MIN_DISTANCE_ENABLED | NX_DJF_MAX_DISTANCE_ENABLED, NxVec3(6, 1, 0), 1.98f, 3.03f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NxActor* a = Ball(NxVec3(0, 10, 0), 0.2f, 100);
    NxActor* b = Ball(NxVec3(2.5f, 10, 0), 0.2f, 100);
    NxDistanceJointDesc dj;
    dj.actor[0] = a;
    dj.actor[1] = b;
    dj.minDistance = 2;
    dj.maxDistance = 3;
    dj.flags = c.flags;
    NxJoint* j = scene->createJoint(dj);
    ASSERT_NE(j, nullptr);
    b->setLinearVelocity(c.push);
    NxReal lo = 100, hi = 0;
    for (int i = 0; i < 90; ++i) {
      Run(1.0f / 60.0f);
      NxReal d = a->getGlobalPosition().distance(b->getGlobalPosition());
      lo = std::min(lo, d);
      hi = std::max(hi, d);
    }
    EXPECT_GE(lo, c.minAllowed);
    EXPECT_LE(hi, c.maxAllowed);
    scene->releaseJoint(*j);
    scene->releaseActor(*a);
    scene->releaseActor(*b);
  }
}

TEST_F(NxSettings, AngularVelocityIsClampedInTheStep) {
  scene->setGravity(NxVec3(0, 0, 0));
  struct Case {
    NxReal bodyLimit, sdkLimit, expected;
  };
  const Case cases[] = {
      {1, 7, 1},     // the body's own limit
      {-1, 7, 7},    // none of its own: the SDK's
      {-1, 20, 10},  // under the SDK's: untouched
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bodyLimit);
    sdk->setParameter(NX_MAX_ANGULAR_VELOCITY, c.sdkLimit);
    NxBodyDesc body;
    body.maxAngularVelocity = c.bodyLimit;
    body.angularDamping = 0;
    NxActor* a = Ball(NxVec3(0, 0, 0), 0.5f, 10, body);
    a->setAngularVelocity(NxVec3(0, 10, 0));
    Run(1.0f / 60.0f);
    EXPECT_LE(a->getAngularVelocity().magnitude(), c.expected + 1e-4f);
    EXPECT_GE(a->getAngularVelocity().magnitude(), c.expected - 1e-3f);
    scene->releaseActor(*a);
  }
}

// A chain of light links holding a heavy weight stretches less with more sweeps.
TEST_F(NxSettings, MoreSolverSweepsStretchAJointChainLess) {
  auto stretch = [&](NxU32 sweeps) {
    std::vector<NxActor*> links;
    NxActor* above = nullptr;
    for (int i = 0; i < 6; ++i) {
      NxBodyDesc body;
      body.solverIterationCount = sweeps;
      links.push_back(Ball(NxVec3(0, 9.5f - i, 0), 0.1f, i == 5 ? 20000 : 10, body));
      NxSphericalJointDesc sj;
      sj.actor[0] = links.back();
      sj.actor[1] = above;
      NxJointDesc_SetGlobalAnchor(sj, NxVec3(0, 10.0f - i, 0));
      EXPECT_NE(scene->createJoint(sj), nullptr);
      above = links.back();
    }
    Run(1);
    NxReal s = (10 - links.back()->getGlobalPosition().y) - 6.5f;
    while (scene->getNbJoints()) {
      scene->resetJointIterator();
      scene->releaseJoint(*scene->getNextJoint());
    }
    for (NxActor* a : links) scene->releaseActor(*a);
    return s;
  };
  const NxReal few = stretch(1), many = stretch(40);
  EXPECT_GT(few, 0.05f);
  EXPECT_LT(many, few * 0.5f);
}

TEST_F(NxSettings, SleepEnergyThresholdDecidesWhenABodySleeps) {
  scene->setGravity(NxVec3(0, 0, 0));
  struct Case {
    NxReal threshold;  // energy per unit mass; the body has 0.5 * 0.2^2 = 0.02
    bool sleeps;
  };
  const Case cases[] = {{0.05f, true}, {0.005f, false}, {-1, false}};  // -1: the sleep velocities (0.15 m/s)
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    NxBodyDesc body;
    body.sleepEnergyThreshold = c.threshold;
    body.linearDamping = 0;
    NxActor* a = Ball(NxVec3(0, 0, 0), 0.5f, 10, body);
    a->setLinearVelocity(NxVec3(0.2f, 0, 0));
    Run(2);
    EXPECT_EQ(a->isSleeping(), c.sleeps);
    scene->releaseActor(*a);
  }
}

// The layer's rest time before sleeping (0.4 s) is Bullet's process-wide
// setting only while the layer's own world steps: a plain Bullet world beside
// it keeps Bullet's own time (2 s) and the setting is as it was afterwards.
TEST_F(NxSettings, RestTimeBeforeSleepStaysInsideTheLayersWorld) {
  scene->setGravity(NxVec3(0, 0, 0));
  NxActor* ours = Ball(NxVec3(0, 0, 0), 0.5f, 10);
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld plain(&dispatcher, &broadphase, &solver, &config);
  plain.setGravity(btVector3(0, 0, 0));
  btSphereShape sphere(0.5f);
  btVector3 inertia;
  sphere.calculateLocalInertia(1, inertia);
  btRigidBody body(1, nullptr, &sphere, inertia);
  plain.addRigidBody(&body);
  const btScalar before = gDeactivationTime;
  for (int frame = 0; frame < 60; ++frame) {
    Run(1.0f / 60.0f);
    plain.stepSimulation(1.0f / 60.0f, 0);
  }
  EXPECT_TRUE(ours->isSleeping());
  EXPECT_TRUE(body.isActive());
  EXPECT_EQ(gDeactivationTime, before);
  plain.removeRigidBody(&body);
}

TEST_F(NxSettings, BounceThresholdAndFrictionScalingAreFollowed) {
  Ground();
  scene->getMaterialFromIndex(0)->setRestitution(1);
  scene->getMaterialFromIndex(0)->setDynamicFriction(0.8f);
  // Dropped from 10 cm: hits the ground at about 1.4 m/s.
  NxActor* drop = Ball(NxVec3(0, 0.6f, 0), 0.5f, 10);
  auto reboundSpeed = [&] {
    drop->setGlobalPosition(NxVec3(0, 0.6f, 0));
    drop->setLinearVelocity(NxVec3(0, 0, 0));
    NxReal up = 0;
    for (int i = 0; i < 20; ++i) {
      Run(1.0f / 60.0f);
      up = std::max(up, drop->getLinearVelocity().y);
    }
    return up;
  };
  EXPECT_LT(reboundSpeed(), 0.3f);  // under the default threshold of 2 m/s: no bounce
  sdk->setParameter(NX_BOUNCE_THRESHOLD, -0.5f);
  EXPECT_GT(reboundSpeed(), 1.0f);
  scene->releaseActor(*drop);

  // A box sliding on the ground stops; with friction scaled to nothing it keeps going.
  sdk->setParameter(NX_BOUNCE_THRESHOLD, -2);
  scene->getMaterialFromIndex(0)->setRestitution(0);
  for (NxReal scaling : {1.0f, 0.0f}) {
    sdk->setParameter(NX_DYN_FRICT_SCALING, scaling);
    NxActor* box = Box(NxVec3(10, 0.5f, 0));
    box->setLinearVelocity(NxVec3(3, 0, 0));
    Run(1);
    if (scaling > 0)
      EXPECT_LT(box->getLinearVelocity().x, 0.5f);
    else
      EXPECT_GT(box->getLinearVelocity().x, 2.9f);
    scene->releaseActor(*box);
  }
}

TEST_F(NxSettings, JointedBodiesTouchOnlyWhenTheSdkAllowsIt) {
  scene->setGravity(NxVec3(0, 0, 0));
  for (NxReal veto : {1.0f, 0.0f}) {
    sdk->setParameter(NX_COLL_VETO_JOINTED, veto);
    NxActor* a = Box(NxVec3(0, 5, 0));
    NxActor* b = Box(NxVec3(0.5f, 5, 0));  // overlapping by half a box
    NxDistanceJointDesc dj;  // no limits: only joins them
    dj.actor[0] = a;
    dj.actor[1] = b;
    NxJoint* j = scene->createJoint(dj);
    ASSERT_NE(j, nullptr);
    Run(0.5f);
    const NxReal apart = a->getGlobalPosition().distance(b->getGlobalPosition());
    if (veto != 0)
      EXPECT_NEAR(apart, 0.5f, 0.01f);
    else
      EXPECT_GT(apart, 0.9f);
    scene->releaseJoint(*j);
    scene->releaseActor(*a);
    scene->releaseActor(*b);
  }
}

TEST(NxSdkSettings, SettingsThatAreNotSimulatedAreReportedOnce) {
  CapturedErrors errors;
  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, &errors);
  ASSERT_NE(sdk, nullptr);
  NxScene* scene = sdk->createScene(NxSceneDesc());
  ASSERT_NE(scene, nullptr);
  EXPECT_TRUE(sdk->setParameter(NX_SKIN_WIDTH, 0.025f));  // the default: nothing to say
  EXPECT_TRUE(errors.messages.empty());
  EXPECT_TRUE(sdk->setParameter(NX_SKIN_WIDTH, 0.05f));
  EXPECT_TRUE(sdk->setParameter(NX_SKIN_WIDTH, 0.06f));
  EXPECT_FLOAT_EQ(sdk->getParameter(NX_SKIN_WIDTH), 0.06f);  // still kept
  ASSERT_EQ(errors.messages.size(), 1u);
  EXPECT_NE(errors.messages[0].find("parameter 1 "), std::string::npos);
  EXPECT_TRUE(sdk->setParameter(NX_MAX_ANGULAR_VELOCITY, 3));  // simulated
  EXPECT_TRUE(sdk->setParameter(NX_VISUALIZE_COLLISION_SHAPES, 1));  // drawn
  EXPECT_EQ(errors.messages.size(), 1u);

  NxBodyDesc body;
  NxSphereShapeDesc sphere;
  NxActorDesc ad;
  ad.body = &body;
  ad.density = 1;
  ad.shapes.push_back(&sphere);
  NxPulleyJointDesc motorised;
  motorised.actor[0] = scene->createActor(ad);
  motorised.pulley[1] = NxVec3(1, 0, 0);
  motorised.flags = NX_PJF_MOTOR_ENABLED;
  motorised.distance = 1;
  for (int i = 0; i < 2; ++i) EXPECT_NE(scene->createJoint(motorised), nullptr);
  ASSERT_EQ(errors.messages.size(), 2u);
  EXPECT_NE(errors.messages[1].find("pulley"), std::string::npos);
  sdk->release();
}

}  // namespace

// A 1 m box of 2 kg dropped flat from 5 m onto a plane (or a wide box) comes
// to rest where it landed, neither turned about the vertical nor slid away,
// with the game's materials (restitution 0.5, friction 0.8/0.7, multiplied)
// and with the SDK's default material.
TEST_F(NxSettings, BoxDroppedFlatRestsWhereItLanded) {
  struct Case {
    bool plane, gameMaterial;
  };
  for (const Case& c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    NxMaterial* m = scene->getMaterialFromIndex(0);
    m->setRestitution(c.gameMaterial ? 0.5f : 0.0f);
    m->setStaticFriction(c.gameMaterial ? 0.8f : 0.5f);
    m->setDynamicFriction(c.gameMaterial ? 0.7f : 0.5f);
    m->setRestitutionCombineMode(c.gameMaterial ? NX_CM_MULTIPLY : NX_CM_AVERAGE);
    m->setFrictionCombineMode(c.gameMaterial ? NX_CM_MULTIPLY : NX_CM_AVERAGE);
    NxActor* ground = nullptr;
    if (c.plane) {
      NxPlaneShapeDesc plane;
      NxActorDesc pd;
      pd.shapes.push_back(&plane);
      ground = scene->createActor(pd);
    } else {
      ground = Ground();
    }
    ASSERT_NE(ground, nullptr);
    NxBoxShapeDesc shape;
    shape.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    NxBodyDesc body;
    NxActorDesc ad;
    ad.body = &body;
    ad.density = 1;
    ad.shapes.push_back(&shape);
    ad.globalPose.t = NxVec3(1, 5, 2);
    NxActor* box = scene->createActor(ad);
    ASSERT_NE(box, nullptr);
    box->updateMassFromShapes(0, 2);
    for (int i = 0; i < 120; ++i) Run(1.0f / 60.0f);
    const NxVec3 p = box->getGlobalPosition();
    // The body's x axis stays horizontal and unturned: its heading is atan2(-z, x).
    const NxVec3 xAxis = box->getGlobalOrientation() * NxVec3(1, 0, 0);
    const float yawDegrees = std::atan2(-xAxis.z, xAxis.x) * 57.29578f;
    SCOPED_TRACE(std::string(c.plane ? "plane" : "box") + (c.gameMaterial ? ", game material" : ", default material"));
    EXPECT_NEAR(p.x, 1.0f, 0.01f);
    EXPECT_NEAR(p.z, 2.0f, 0.01f);
    EXPECT_NEAR(p.y, 0.5f, 0.02f);
    EXPECT_NEAR(yawDegrees, 0.0f, 1.0f);
    EXPECT_LT(std::fabs(xAxis.y), 0.02f);
    scene->releaseActor(*box);
    scene->releaseActor(*ground);
  }
}
