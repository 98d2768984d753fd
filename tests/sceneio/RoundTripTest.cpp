// A running scene saved into a file and brought back into another scene, and the
// converter tool on a hand-written collection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../TestDir.h"
#include "LiveSceneTest.h"

using namespace SCN;

namespace {

// Both scenes in the first test must advance by the same fixed step, or their states could not be
// compared step for step.
const float kDt = 1.0f / 60.0f;

// Advances the scene by whole steps. The blocking fetch ends each step before the next simulate
// call, so the actors can be read as soon as this returns.
void Step(NxScene* scene, int steps) {
  for (int i = 0; i < steps; ++i) {
    scene->simulate(kDt);
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
}

// Materials 1 to 3, made the same way in every scene of the test.
void SetUpMaterials(NxScene* scene) {
  // Each row is friction, then restitution, and the friction serves as both dynamic and static.
  // Shapes refer to materials by index, so the order of the rows must stay the same for each scene
  // that is filled.
  const float settings[3][2] = {{0.2f, 0.1f}, {0.6f, 0.3f}, {0.9f, 0.0f}};
  for (auto& s : settings) {
    NxMaterialDesc m;
    m.dynamicFriction = m.staticFriction = s[0];
    m.restitution = s[1];
    scene->createMaterial(m);
  }
}

struct Built {
  NxScene* scene;
  // Only the address matters: BuildScene stores it in each actor's userData, so a Built must
  // outlive any use of those pointers.
  int tag = 0;
};

// Plane, a stack of boxes, a triangle-mesh ramp shared by two actors, a sphere thrown upwards, a capsule and a cooked convex rock held
// by a D6 joint, a hinged and a welded pair of boxes, a pendulum hung from the
// world by a spherical joint; materials 1 to 3 on the shapes. What moves after
// the save is in flight or held by one joint: the solver's contact and joint
// caches are not part of any descriptor, so bodies whose motion depends on them
// would not come back step for step.
void BuildScene(LiveSdk& live, Built& b) {
  NxScene* scene = b.scene = live.scene();
  SetUpMaterials(scene);
  std::vector<NxActor*> all;
  NxPlaneShapeDesc plane;
  all.push_back(MakeActor(scene, At(0, 0, 0), {&plane}, false));
  // Centres at 0.5, 1.5 and 2.5 with a half size of 0.5 make each box just touch the one below, so
  // the stack starts without a drop or an overlap.
  for (int i = 0; i < 3; ++i) all.push_back(MakeBox(scene, At(0, 0.5f + i * 1.0f, 0), 0.5f, true, 1));
  NxTriangleMesh* ramp = MakeRamp(live.sdk);
  NxTriangleMeshShapeDesc rampShape;
  rampShape.meshData = ramp;
  rampShape.materialIndex = 2;
  all.push_back(MakeActor(scene, At(-6, 0, 0), {&rampShape}, false));
  all.push_back(MakeActor(scene, At(-6, 0, 6), {&rampShape}, false));
  NxSphereShapeDesc ball;
  ball.radius = 0.3f;
  ball.materialIndex = 2;
  NxActor* thrown = MakeActor(scene, At(-3, 3, -3), {&ball}, true);
  // With gravity of about 9.81, the ball starts at height 3 and is near 5.8 at the save (0.5 s)
  // and near 4 at the comparison (1.5 s). It therefore stays clear of the ground throughout.
  thrown->setLinearVelocity(NxVec3(0.5f, 8, 0));
  thrown->setAngularVelocity(NxVec3(0, 2, 1));
  all.push_back(thrown);
  NxCapsuleShapeDesc capsule;
  capsule.radius = 0.25f;
  capsule.height = 1.0f;
  capsule.materialIndex = 3;
  // Half the height plus the radius is 0.5 + 0.25 = 0.75, so the capsule stands upright with its
  // lower cap touching the plane.
  NxActor* cap = MakeActor(scene, At(4, 0.75f, 0), {&capsule}, true);
  all.push_back(cap);
  NxConvexShapeDesc rock;
  rock.meshData = MakeRock(live.sdk);
  NxActor* stone = MakeActor(scene, At(4, 0.3f, 3), {&rock}, true);
  all.push_back(stone);
  NxActor* hingeA = MakeBox(scene, At(8, 0.25f, 0), 0.25f, true);
  NxActor* hingeB = MakeBox(scene, At(9, 0.25f, 0), 0.25f, true);
  NxActor* welded = MakeBox(scene, At(10, 0.25f, 0), 0.25f, true);
  NxActor* bob = MakeBox(scene, At(12, 2, 0), 0.2f, true);
  all.insert(all.end(), {hingeA, hingeB, welded, bob});
  // Checks the actors before the joints below use them. A fatal assertion leaves only this
  // function, which is why the caller tests HasFatalFailure.
  for (NxActor* a : all) {
    ASSERT_NE(a, nullptr);
    a->userData = &b.tag;
  }

  NxRevoluteJointDesc hinge;
  hinge.actor[0] = hingeA;
  hinge.actor[1] = hingeB;
  // Anchors are in each actor's own frame and must meet in the world: 8 + 0.5 and 9 - 0.5 both
  // give x = 8.5. The normal must be perpendicular to the axis.
  hinge.localAnchor[0] = NxVec3(0.5f, 0, 0);
  hinge.localAnchor[1] = NxVec3(-0.5f, 0, 0);
  hinge.localAxis[0] = hinge.localAxis[1] = NxVec3(0, 0, 1);
  hinge.localNormal[0] = hinge.localNormal[1] = NxVec3(1, 0, 0);
  ASSERT_NE(scene->createJoint(hinge), nullptr);
  NxSphericalJointDesc pendulum;
  // The second actor stays null, which means the world, so its anchor is a world position: the bob
  // at (12, 2, 0) plus (-1, 0, 0) is (11, 2, 0). The arm starts horizontal, so the bob swings at
  // once.
  pendulum.actor[0] = bob;
  pendulum.localAnchor[0] = NxVec3(-1, 0, 0);
  pendulum.localAnchor[1] = NxVec3(11, 2, 0);
  ASSERT_NE(scene->createJoint(pendulum), nullptr);
  NxFixedJointDesc weld;
  weld.actor[0] = hingeB;
  weld.actor[1] = welded;
  weld.localAnchor[0] = NxVec3(0.5f, 0, 0);
  weld.localAnchor[1] = NxVec3(-0.5f, 0, 0);
  ASSERT_NE(scene->createJoint(weld), nullptr);
  NxD6JointDesc d6;
  d6.actor[0] = stone;
  d6.actor[1] = cap;
  // Both anchors meet at (4, 0.3, 1.5): 3 - 1.5 in z from the stone, and 0.75 - 0.45 in y from the
  // capsule. With translation locked and rotation free, the joint acts as a ball joint.
  d6.localAnchor[0] = NxVec3(0, 0, -1.5f);
  d6.localAnchor[1] = NxVec3(0, -0.45f, 1.5f);
  d6.xMotion = d6.yMotion = d6.zMotion = NX_D6JOINT_MOTION_LOCKED;
  d6.swing1Motion = d6.swing2Motion = d6.twistMotion = NX_D6JOINT_MOTION_FREE;
  ASSERT_NE(scene->createJoint(d6), nullptr);
}

float AngleBetween(const NxQuat& a, const NxQuat& b) {
  // A quaternion and its negative are the same rotation, hence the absolute value. The clamp to 1
  // keeps rounding from giving acos an argument that yields NaN.
  float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  return 2 * std::acos(std::min(1.0f, dot));
}

struct ShapeKey {
  NxShapeType type;
  NxMaterialIndex material;
  float size[3];
};
// Sizes are filled only for boxes, spheres and capsules. Planes, meshes and convexes keep zeros,
// so they are compared by type and material alone.
ShapeKey KeyOf(NxShape* s) {
  ShapeKey k{s->getType(), s->getMaterial(), {0, 0, 0}};
  if (NxBoxShape* b = s->isBox()) {
    NxVec3 d = b->getDimensions();
    k.size[0] = d.x, k.size[1] = d.y, k.size[2] = d.z;
  } else if (NxSphereShape* sp = s->isSphere()) {
    k.size[0] = sp->getRadius();
  } else if (NxCapsuleShape* c = s->isCapsule()) {
    k.size[0] = c->getRadius(), k.size[1] = c->getHeight();
  }
  return k;
}

TEST(RoundTrip, ASavedSceneRunsOnAsTheOriginalDoes) {
  TestDir dir;
  LiveSdk live;
  Built original;
  BuildScene(live, original);
  if (HasFatalFailure()) return;
  // Half a second of motion before the save gives the file velocities and turned poses to carry,
  // not just the starting state.
  Step(original.scene, 30);

  GameNotify exporting;
  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  EXPECT_EQ(addSceneActors(c, original.scene, &exporting), original.scene->getNbActors());
  // The four are the hinge, the pendulum, the weld and the D6 joint.
  EXPECT_EQ(addSceneJoints(c, original.scene), 4u);
  ASSERT_TRUE(saveCollection(c, "scene.xml", Xml, false, false));
  ASSERT_TRUE(saveCollection(c, "scene.bin", Binary, true, false));
  releaseCollection(c);

  // The original goes on.
  NxScene* a = original.scene;
  // The original runs once, outside the loop. Each loaded scene then runs the same 60 steps from
  // the saved moment, so both files are measured against one end state.
  Step(a, 60);

  for (const auto& file : {std::make_pair("scene.xml", Xml), std::make_pair("scene.bin", Binary)}) {
    SCOPED_TRACE(file.first);
    ScnPhysicsCollection* loaded = loadCollection(file.first, file.second);
    ASSERT_NE(loaded, nullptr);
    NxScene* b = live.scene();
    // Must come before instantiation, so that the material indices in the file refer to the same
    // three materials as in the original scene.
    SetUpMaterials(b);
    GameNotify loading;
    EXPECT_TRUE(instantiateCollection(loaded, live.sdk, b, nullptr, &loading));
    releaseCollection(loaded);
    Step(b, 60);

    // Fatal, because the loop indexes both actor arrays with one counter. Actors are paired by
    // position, so this also relies on loading keeping their order.
    ASSERT_EQ(b->getNbActors(), a->getNbActors());
    for (NxU32 i = 0; i < a->getNbActors(); ++i) {
      SCOPED_TRACE(i);
      NxActor* x = a->getActors()[i];
      NxActor* y = b->getActors()[i];
      EXPECT_EQ(x->isDynamic(), y->isDynamic());
      EXPECT_LT((x->getGlobalPosition() - y->getGlobalPosition()).magnitude(), 0.001f);
      // The limit is close to float resolution: an angle of 0.001 needs a dot product within about
      // 1.25e-7 of 1, roughly two float steps.
      EXPECT_LT(AngleBetween(x->getGlobalOrientationQuat(), y->getGlobalOrientationQuat()), 0.001f);
      if (x->isDynamic()) {
        EXPECT_LT((x->getLinearVelocity() - y->getLinearVelocity()).magnitude(), 0.01f);
        EXPECT_LT((x->getAngularVelocity() - y->getAngularVelocity()).magnitude(), 0.01f);
      }
      ASSERT_EQ(x->getNbShapes(), y->getNbShapes());
      for (NxU32 s = 0; s < x->getNbShapes(); ++s) {
        ShapeKey kx = KeyOf(x->getShapes()[s]), ky = KeyOf(y->getShapes()[s]);
        EXPECT_EQ(kx.type, ky.type);
        EXPECT_EQ(kx.material, ky.material);
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(kx.size[k], ky.size[k]);
      }
    }
    // Joints come back in reverse order, with their kinds and frames.
    ASSERT_EQ(b->getNbJoints(), a->getNbJoints());
    std::vector<NxJoint*> ja, jb;
    a->resetJointIterator();
    while (NxJoint* j = a->getNextJoint()) ja.push_back(j);
    // Inserting at the front undoes the reversal, so ja[i] and jb[i] are the same joint.
    b->resetJointIterator();
    while (NxJoint* j = b->getNextJoint()) jb.insert(jb.begin(), j);
    for (size_t i = 0; i < ja.size(); ++i) {
      EXPECT_EQ(ja[i]->getType(), jb[i]->getType());
      for (int side = 0; side < 2; ++side) {
        EXPECT_LT((ja[i]->desc().localAnchor[side] - jb[i]->desc().localAnchor[side]).magnitude(), 1e-5f);
        EXPECT_LT((ja[i]->desc().localAxis[side] - jb[i]->desc().localAxis[side]).magnitude(), 1e-5f);
      }
    }
  }
}

// The rope's local anchor puts its end at (-2, 3, 0) + (1, 0, 0), which is the world anchor (-1,
// 3, 0). The box falls 4.5 before touching the plane, about 0.96 s or 58 steps, so 120 steps leave
// it time to settle.
const char* kDropXml = R"(<SCNSTREAM2>
  <ScnPhysicsCollection id="drop">
    <NxSceneDesc id="world">
      <gravity>0 -9.81 0</gravity>
      <NxActorDesc id="ground">
        <NxPlaneShapeDesc normal="0 1 0" d="0"/>
      </NxActorDesc>
      <NxActorDesc id="box" hasBody="true">
        <globalPose>1 0 0  0 1 0  0 0 1  3 5 0</globalPose>
        <density>1</density>
        <NxBoxShapeDesc dimensions="0.5 0.5 0.5"/>
      </NxActorDesc>
      <NxActorDesc id="ball" hasBody="true">
        <globalPose>1 0 0  0 1 0  0 0 1  -2 3 0</globalPose>
        <density>1</density>
        <NxSphereShapeDesc radius="0.25"/>
      </NxActorDesc>
      <NxSphericalJointDesc>
        <NxJointDesc id="rope">
          <actor0>ball</actor0>
          <localAnchor0>1 0 0</localAnchor0>
          <localAnchor1>-1 3 0</localAnchor1>
        </NxJointDesc>
      </NxSphericalJointDesc>
    </NxSceneDesc>
  </ScnPhysicsCollection>
</SCNSTREAM2>
)";

TEST(RoundTrip, TheToolRunsAHandWrittenCollection) {
  TestDir dir;
  TestDir::Write("drop.xml", kDropXml);
  const std::string command = std::string(SCNTOOL) + " drop.xml 1 out.xml 1 120 > out.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream text("out.txt");
  // The tool prints its totals last, so keeping just the final line makes anything printed earlier
  // harmless.
  std::string line, last;
  while (std::getline(text, line)) last = line;
  EXPECT_EQ(last, "actors 3 shapes 3 joints 1");

  ScnPhysicsCollection* c = loadCollection("out.xml", Xml);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->mScenes.size(), 1u);
  ScnSceneDesc& s = *c->mScenes.items[0];
  ASSERT_EQ(s.mActors.size(), 3u);
  EXPECT_STREQ(s.mActors.items[1]->mId, "box");
  EXPECT_NEAR(s.mActors.items[1]->globalPose.t.y, 0.5f, 0.05f);  // at rest on the plane
  const ScnVec3 ball = s.mActors.items[2]->globalPose.t;
  // Offset from the rope's world anchor (-1, 3, 0). Wherever the ball has swung, its centre must
  // still be one unit away, as it was at the start.
  const float dx = ball.x + 1, dy = ball.y - 3, dz = ball.z;
  EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f, 0.05f);
  ASSERT_EQ(s.mJoints.size(), 1u);
  EXPECT_STREQ(s.mJoints.items[0]->joint.mId, "rope");
  EXPECT_STREQ(s.mJoints.items[0]->joint.mActor0, "ball");
  releaseCollection(c);

  // Bad arguments and unreadable input are refused.
  EXPECT_NE(std::system((std::string(SCNTOOL) + " drop.xml 9 out.xml 1 2> /dev/null").c_str()), 0);
  // These arguments parse, so the failure comes from loading the input. The call above already
  // fails on format 9, which is outside 0 to 2.
  EXPECT_NE(std::system((std::string(SCNTOOL) + " missing.xml 1 out.xml 1 2> /dev/null").c_str()), 0);
}

}  // namespace
