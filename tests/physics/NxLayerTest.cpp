// The physics layer over Bullet: resting and sleeping, contact and trigger
// reports, filtering, ray casts on meshes, cooking, joints and controllers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <limits>
#include <vector>

#include "PhysX/CommonCode/Stream.h"
#include "PhysX/Nx/NxController.h"
#include "PhysX/Nx/NxCooking.h"
#include "PhysX/Nx/NxPhysics.h"
#include "tests/physics/NxFixture.h"
#include "tests/physics/CookedMeshes.h"

namespace {

struct EventLog : NxUserContactReport, NxUserTriggerReport {
  std::vector<std::string> events;
  std::vector<NxShape*> contactShapes;
  void onContactNotify(NxContactPair& pair, NxU32 ev) override {
    if (ev & NX_NOTIFY_ON_START_TOUCH) events.push_back("start");
    if (ev & NX_NOTIFY_ON_TOUCH) events.push_back("touch");
    if (ev & NX_NOTIFY_ON_END_TOUCH) events.push_back("end");
    NxContactStreamIterator it(pair.stream);
    while (it.goNextPair()) {
      contactShapes.push_back(it.getShape(0));
      while (it.goNextPatch())
        while (it.goNextPoint()) {
        }
    }
  }
  void onTrigger(NxShape&, NxShape&, NxTriggerFlag status) override {
    events.push_back(status == NX_TRIGGER_ON_ENTER ? "enter" : status == NX_TRIGGER_ON_STAY ? "stay" : "leave");
  }
};

// Collapses repeats: start touch touch touch end -> start touch end.
std::vector<std::string> Squeeze(const std::vector<std::string>& v) {
  std::vector<std::string> out;
  for (const std::string& s : v)
    if (out.empty() || out.back() != s) out.push_back(s);
  return out;
}

TEST_F(NxFixture, BoxComesToRestOnTheGroundAndSleeps) {
  Ground();
  NxActor* box = Box(NxVec3(0, 2, 0));
  Run(6);
  EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.01f);
  EXPECT_TRUE(box->isSleeping());
  box->addForce(NxVec3(0, 100, 0), NX_IMPULSE);
  EXPECT_FALSE(box->isSleeping());
  Run(0.1f);
  EXPECT_GT(box->getGlobalPosition().y, 0.6f);
}

TEST_F(NxFixture, VariableStepAdvancesByTheWholeTime) {
  NxActor* box = Box(NxVec3(0, 10, 0));
  scene->setTiming(0.1f, 1, NX_TIMESTEP_VARIABLE);
  scene->simulate(0.1f);
  scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  EXPECT_NEAR(box->getLinearVelocity().y, -0.981f, 1e-3f);
  NxReal step;
  NxU32 iter, sub;
  NxTimeStepMethod method;
  scene->getTiming(step, iter, method, &sub);
  EXPECT_EQ(sub, 1u);
  scene->simulate(0);
  scene->getTiming(step, iter, method, &sub);
  EXPECT_EQ(sub, 0u);
  EXPECT_NEAR(box->getLinearVelocity().y, -0.981f, 1e-3f);
}

TEST_F(NxFixture, ContactReportsStartTouchAndEndInOrder) {
  EventLog log;
  scene->setUserContactReport(&log);
  scene->setActorGroupPairFlags(2, 1, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_END_TOUCH);
  NxActor* ground = Ground();
  NxActor* box = Box(NxVec3(0, 1, 0));
  Run(1);
  box->setGlobalPosition(NxVec3(0, 20, 0));
  Run(0.1f);
  EXPECT_EQ(Squeeze(log.events), (std::vector<std::string>{"start", "touch", "end"}));
  ASSERT_FALSE(log.contactShapes.empty());
  NxShape* s = log.contactShapes.front();
  EXPECT_TRUE(s == ground->getShapes()[0] || s == box->getShapes()[0]);

  // Pairs without notify flags report nothing.
  log.events.clear();
  scene->setActorGroupPairFlags(2, 1, 0);
  box->setGlobalPosition(NxVec3(0, 0.6f, 0));
  Run(0.5f);
  EXPECT_TRUE(log.events.empty());
}

TEST_F(NxFixture, TriggerReportsEnterStayLeave) {
  EventLog log;
  scene->setUserTriggerReport(&log);
  NxBoxShapeDesc zone;
  zone.dimensions = NxVec3(2, 1, 2);
  zone.shapeFlags |= NX_TRIGGER_ENABLE;
  NxActorDesc ad;
  ad.shapes.push_back(&zone);
  ad.globalPose.t = NxVec3(0, 5, 0);
  ASSERT_NE(scene->createActor(ad), nullptr);
  NxActor* ball = Box(NxVec3(0, 8, 0), 0.2f);
  Run(2);
  EXPECT_LT(ball->getGlobalPosition().y, 3.0f);  // a trigger does not block
  std::vector<std::string> seq = Squeeze(log.events);
  EXPECT_EQ(seq, (std::vector<std::string>{"enter", "stay", "leave"}));
}

TEST_F(NxFixture, KinematicActorsSetOffTriggersAndD6LimitsHold) {
  EventLog log;
  scene->setUserTriggerReport(&log);
  NxBoxShapeDesc zone;
  zone.dimensions = NxVec3(1, 1, 1);
  zone.shapeFlags |= NX_TRIGGER_ON_ENTER;
  NxActorDesc ad;
  ad.shapes.push_back(&zone);
  ad.globalPose.t = NxVec3(5, 1, 0);
  scene->createActor(ad);
  NxActor* k = Box(NxVec3(0, 1, 0), 0.3f);
  k->raiseBodyFlag(NX_BF_KINEMATIC);
  for (int i = 1; i <= 60; ++i) {
    k->moveGlobalPosition(NxVec3(i * 0.1f, 1, 0));
    Run(1.0f / 60.0f);
  }
  EXPECT_EQ(log.events, (std::vector<std::string>{"enter"}));  // only enter was asked for

  // A D6 joint whose linear axes are locked and whose twist is limited.
  NxActor* b = Box(NxVec3(0, 5, 10), 0.2f);
  NxD6JointDesc d6;
  d6.actor[0] = b;
  NxJointDesc_SetGlobalAnchor(d6, NxVec3(0, 5.5f, 10));
  NxJointDesc_SetGlobalAxis(d6, NxVec3(0, 0, 1));
  d6.xMotion = d6.yMotion = d6.zMotion = NX_D6JOINT_MOTION_LOCKED;
  d6.twistMotion = NX_D6JOINT_MOTION_LIMITED;
  d6.twistLimit.low.value = -0.3f;
  d6.twistLimit.high.value = 0.3f;
  d6.twistLimit.low.spring = d6.twistLimit.high.spring = 50;
  d6.swing1Motion = d6.swing2Motion = NX_D6JOINT_MOTION_LOCKED;
  ASSERT_NE(scene->createJoint(d6), nullptr);
  Run(2);
  NxVec3 p = b->getGlobalPosition();
  EXPECT_NEAR(p.x, 0.0f, 0.05f);
  EXPECT_NEAR(p.y, 5.0f, 0.05f);  // hangs from its anchor without falling
}

TEST_F(NxFixture, GroupMatrixLetsShapesPassThrough) {
  EventLog log;
  scene->setUserContactReport(&log);
  scene->setActorGroupPairFlags(2, 1, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH);
  Ground(4);
  NxActor* box = Box(NxVec3(0, 1, 0), 0.5f, 3);
  scene->setGroupCollisionFlag(3, 4, false);
  EXPECT_FALSE(scene->getGroupCollisionFlag(4, 3));
  Run(1.5f);
  EXPECT_LT(box->getGlobalPosition().y, -1.0f);
  EXPECT_TRUE(log.events.empty());

  // Enabling the pair again applies to the next step.
  box->setGlobalPosition(NxVec3(0, 1, 0));
  box->setLinearVelocity(NxVec3(0, 0, 0));
  scene->setGroupCollisionFlag(3, 4, true);
  Run(2);
  EXPECT_NEAR(box->getGlobalPosition().y, 0.5f, 0.02f);
}

TEST_F(NxFixture, IgnoredActorGroupPairDoesNotCollide) {
  Ground();
  NxActor* box = Box(NxVec3(0, 1, 0));
  scene->setActorGroupPairFlags(2, 1, NX_IGNORE_PAIR);
  Run(1.5f);
  EXPECT_LT(box->getGlobalPosition().y, -1.0f);
}

NxTriangleMesh* CookQuad(NxPhysicsSDK* sdk) {
  // Two triangles over x in [-5, 5], z in [-5, 5] at y = 0; triangle 1 covers x > z.
  const NxVec3 pts[4] = {NxVec3(-5, 0, -5), NxVec3(5, 0, -5), NxVec3(5, 0, 5), NxVec3(-5, 0, 5)};
  const NxU32 tris[6] = {0, 2, 3, 0, 1, 2};
  const NxMaterialIndex mats[2] = {3, 7};
  return CookTriangleMesh(*sdk, pts, 4, tris, 2, mats);
}

TEST_F(NxFixture, ClosestRayOnTriangleMeshGivesDistanceNormalAndFace) {
  NxTriangleMesh* mesh = CookQuad(sdk);
  ASSERT_NE(mesh, nullptr);
  NxTriangleMeshShapeDesc md;
  md.meshData = mesh;
  md.group = 5;
  NxActorDesc ad;
  ad.shapes.push_back(&md);
  NxActor* terrain = scene->createActor(ad);
  ASSERT_NE(terrain, nullptr);

  NxRaycastHit hit;
  NxShape* s = scene->raycastClosestShape(NxRay(NxVec3(3, 10, -2), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit);
  ASSERT_EQ(s, terrain->getShapes()[0]);
  EXPECT_NEAR(hit.distance, 10.0f, 1e-3f);
  EXPECT_NEAR(hit.worldNormal.y, 1.0f, 1e-3f);
  EXPECT_NEAR(hit.worldImpact.x, 3.0f, 1e-3f);
  EXPECT_EQ(hit.faceID, 1u);
  EXPECT_EQ(hit.materialIndex, 7);
  scene->raycastClosestShape(NxRay(NxVec3(-3, 10, 2), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit);
  EXPECT_EQ(hit.faceID, 0u);

  const NxRay down(NxVec3(3, 10, -2), NxVec3(0, -1, 0));
  EXPECT_EQ(scene->raycastClosestShape(down, NX_ALL_SHAPES, hit, ~(1u << 5)), nullptr);
  EXPECT_EQ(scene->raycastClosestShape(down, NX_DYNAMIC_SHAPES, hit), nullptr);
  EXPECT_EQ(scene->raycastClosestShape(down, NX_ALL_SHAPES, hit, 0xffffffff, 5.0f), nullptr);
  EXPECT_TRUE(scene->raycastAnyShape(down, NX_STATIC_SHAPES));
  terrain->getShapes()[0]->setFlag(NX_SF_DISABLE_RAYCASTING, true);
  EXPECT_FALSE(scene->raycastAnyShape(down, NX_ALL_SHAPES));
}

TEST_F(NxFixture, DamagedCookedDataIsRefused) {
  // A triangle index beyond the points, and a truncated stream.
  MemoryWriteBuffer bad;
  bad.storeDword(0x4853454D).storeDword(1).storeFloat(0).storeFloat(0).storeFloat(0);
  bad.storeDword(1).storeDword(0).storeDword(0).storeDword(9);
  MemoryReadBuffer r1(bad.data, bad.currentSize);
  EXPECT_EQ(sdk->createTriangleMesh(r1), nullptr);
  MemoryReadBuffer r2(bad.data, 6);
  EXPECT_EQ(sdk->createTriangleMesh(r2), nullptr);
  MemoryReadBuffer r3(bad.data, bad.currentSize);
  EXPECT_EQ(sdk->createConvexMesh(r3), nullptr);
}

// Cooked data cut short anywhere is refused, never filled up with zeros; a
// count larger than the data is refused before it is read.
TEST_F(NxFixture, TruncatedCookedDataIsRefused) {
  const NxVec3 box[8] = {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
                         {-1, -1, 1},  {1, -1, 1},  {-1, 1, 1},  {1, 1, 1}};
  NxConvexMeshDesc cd;
  cd.numVertices = 8;
  cd.pointStrideBytes = sizeof(NxVec3);
  cd.points = box;
  cd.flags = NX_CF_COMPUTE_CONVEX;
  MemoryWriteBuffer convex;
  ASSERT_TRUE(NxCookConvexMesh(cd, convex));
  const NxU32 tri[3] = {0, 1, 2};
  NxTriangleMeshDesc td;
  td.numVertices = 3;
  td.numTriangles = 1;
  td.pointStrideBytes = sizeof(NxVec3);
  td.triangleStrideBytes = 3 * sizeof(NxU32);
  td.points = box;
  td.triangles = tri;
  MemoryWriteBuffer mesh;
  ASSERT_TRUE(NxCookTriangleMesh(td, mesh));
  {
    MemoryReadBuffer whole(convex.data, convex.currentSize);
    EXPECT_NE(sdk->createConvexMesh(whole), nullptr);
    MemoryReadBuffer wholeMesh(mesh.data, mesh.currentSize);
    EXPECT_NE(sdk->createTriangleMesh(wholeMesh), nullptr);
  }
  // Cut after the point count, inside the points, before the triangles, and
  // one byte short of the end.
  for (NxU32 cut : {8u, 20u, 4u + 4u + 12u * 4u, convex.currentSize - 1}) {
    SCOPED_TRACE(cut);
    MemoryReadBuffer r(convex.data, cut);
    EXPECT_EQ(sdk->createConvexMesh(r), nullptr);
  }
  for (NxU32 cut : {mesh.currentSize - 1, mesh.currentSize - 4}) {
    SCOPED_TRACE(cut);
    MemoryReadBuffer r(mesh.data, cut);
    EXPECT_EQ(sdk->createTriangleMesh(r), nullptr);
  }
}

// Hull points that are not finite numbers, or lie so far out that the others
// collapse onto one value, are refused (the hull builder would never return).
TEST_F(NxFixture, ConvexHullOfPointsThatAreNotFiniteOrFarOutIsRefused) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  for (float bad : {inf, -inf, nan, 1e30f}) {
    std::vector<NxVec3> pts;
    for (int i = 0; i < 8; ++i) pts.emplace_back((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
    pts[5].y = bad;
    NxConvexMeshDesc cd;
    cd.numVertices = (NxU32)pts.size();
    cd.pointStrideBytes = sizeof(NxVec3);
    cd.points = pts.data();
    cd.flags = NX_CF_COMPUTE_CONVEX;
    MemoryWriteBuffer buf;
    EXPECT_FALSE(NxCookConvexMesh(cd, buf)) << bad;
  }
}

TEST_F(NxFixture, ConvexHullIsCookedAndCollides) {
  std::vector<NxVec3> pts;
  for (int i = 0; i < 8; ++i) pts.emplace_back((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f);
  pts.emplace_back(0, 0, 0);  // an inner point drops out of the hull
  NxConvexMeshDesc cd;
  cd.numVertices = (NxU32)pts.size();
  cd.pointStrideBytes = sizeof(NxVec3);
  cd.points = pts.data();
  cd.flags = NX_CF_COMPUTE_CONVEX;
  MemoryWriteBuffer buf;
  ASSERT_TRUE(NxCookConvexMesh(cd, buf));
  MemoryReadBuffer read(buf.data, buf.currentSize);
  NxConvexMesh* mesh = sdk->createConvexMesh(read);
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->points.size(), 8u);
  Ground();
  NxConvexShapeDesc shape;
  shape.meshData = mesh;
  NxBodyDesc body;
  NxActorDesc ad;
  ad.body = &body;
  ad.density = 1000;
  ad.shapes.push_back(&shape);
  ad.globalPose.t = NxVec3(0, 2, 0);
  NxActor* a = scene->createActor(ad);
  ASSERT_NE(a, nullptr);
  EXPECT_NEAR(a->getMass(), 1000.0f, 1.0f);  // a unit cube of density 1000
  Run(3);
  EXPECT_NEAR(a->getGlobalPosition().y, 0.5f, 0.03f);
}

// Points that are not finite are refused at once (the hull computation would
// not end on them).
TEST_F(NxFixture, ConvexCookRefusesPointsThatAreNotFinite) {
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    std::vector<NxVec3> pts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {bad, 0.5f, 0.5f}};
    NxConvexMeshDesc cd;
    cd.numVertices = (NxU32)pts.size();
    cd.pointStrideBytes = sizeof(NxVec3);
    cd.points = pts.data();
    cd.flags = NX_CF_COMPUTE_CONVEX;
    MemoryWriteBuffer buf;
    EXPECT_FALSE(NxCookConvexMesh(cd, buf)) << bad;
    EXPECT_EQ(buf.currentSize, 0u);
  }
}

struct HitLog : NxUserControllerHitReport {
  std::vector<NxShape*> shapes;
  NxControllerAction onShapeHit(const NxControllerShapeHit& hit) override {
    shapes.push_back(hit.shape);
    return NX_ACTION_NONE;
  }
  NxControllerAction onControllerHit(const NxControllersHit&) override { return NX_ACTION_NONE; }
};

TEST_F(NxFixture, CapsuleControllerSlidesAlongWallsAndClimbsOnlyLowSteps) {
  Ground();
  NxActor* wall = StaticBox(NxVec3(3, 2, 0), NxVec3(0.5f, 2, 20));    // face at x = 2.5
  StaticBox(NxVec3(-3, 0.2f, 0), NxVec3(0.5f, 0.2f, 5));                // low step, top 0.4
  StaticBox(NxVec3(0, 0.5f, -4), NxVec3(5, 0.5f, 0.5f));               // high step, top 1.0

  NxControllerManager* mgr = NxCreateControllerManager(nullptr);
  HitLog hits;
  NxCapsuleControllerDesc cd;
  cd.radius = 0.3f;
  cd.height = 1.0f;
  cd.stepOffset = 0.5f;
  cd.skinWidth = 0.01f;
  cd.callback = &hits;
  cd.position = NxExtendedVec3(0, 0.82, 0);
  NxController* c = mgr->createController(scene, cd);
  ASSERT_NE(c, nullptr);
  NxU32 flags = 0;
  // Diagonal walk into the wall: x stops at the wall, z goes on.
  for (int i = 0; i < 40; ++i) c->move(NxVec3(0.1f, -0.05f, 0.1f), 0xffffffff, 0.0001f, flags);
  EXPECT_NEAR(c->getPosition().x, 2.5 - 0.3, 0.05);
  EXPECT_GT(c->getPosition().z, 3.5);
  EXPECT_NEAR(c->getPosition().y, 0.8, 0.05);
  EXPECT_TRUE(flags & NXCC_COLLISION_SIDES);
  EXPECT_TRUE(flags & NXCC_COLLISION_DOWN);
  EXPECT_NE(std::find(hits.shapes.begin(), hits.shapes.end(), wall->getShapes()[0]), hits.shapes.end());

  // The low step is climbed.
  c->setPosition(NxExtendedVec3(-1, 0.82, 0));
  for (int i = 0; i < 20; ++i) c->move(NxVec3(-0.1f, -0.05f, 0), 0xffffffff, 0.0001f, flags);
  EXPECT_LT(c->getPosition().x, -2.6);
  EXPECT_NEAR(c->getPosition().y, 0.4 + 0.8, 0.06);

  // The high step stops it.
  c->setPosition(NxExtendedVec3(0, 0.82, 0));
  for (int i = 0; i < 40; ++i) c->move(NxVec3(0, -0.05f, -0.1f), 0xffffffff, 0.0001f, flags);
  EXPECT_NEAR(c->getPosition().z, -3.5 + 0.3, 0.05);
  EXPECT_NEAR(c->getPosition().y, 0.8, 0.05);

  // Shapes outside the active groups do not block.
  c->setPosition(NxExtendedVec3(0, 0.82, 0));
  for (int i = 0; i < 40; ++i) c->move(NxVec3(0, -0.05f, -0.1f), ~1u, 0.0001f, flags);
  EXPECT_LT(c->getPosition().z, -3.5);
  NxReleaseControllerManager(mgr);
}

// A static actor of one cooked quad (metres).
NxActor* StaticQuad(NxPhysicsSDK* sdk, NxScene* scene, const NxVec3 (&pts)[4]) {
  const NxU32 tris[6] = {0, 1, 2, 0, 2, 3};
  NxTriangleMesh* mesh = CookTriangleMesh(*sdk, pts, 4, tris, 2);
  if (!mesh) return nullptr;
  NxTriangleMeshShapeDesc md;
  md.meshData = mesh;
  NxActorDesc ad;
  ad.shapes.push_back(&md);
  return scene->createActor(ad);
}

TEST_F(NxFixture, CapsuleControllerKeepsItsSkinOffSurfacesAndWalksUpOnlyGentleSlopes) {
  Ground();
  // Ramps along +x (30 degrees) and -x (60 degrees), 1.5 m long across.
  const float gentle = std::tan(30 * 3.14159265f / 180), steep = std::tan(60 * 3.14159265f / 180);
  const NxVec3 up30[4] = {NxVec3(1, 0, -3), NxVec3(1, 0, 3), NxVec3(2.5f, 1.5f * gentle, 3),
                          NxVec3(2.5f, 1.5f * gentle, -3)};
  const NxVec3 up60[4] = {NxVec3(-1, 0, -3), NxVec3(-2.5f, 1.5f * steep, -3), NxVec3(-2.5f, 1.5f * steep, 3),
                          NxVec3(-1, 0, 3)};
  ASSERT_NE(StaticQuad(sdk, scene, up30), nullptr);
  ASSERT_NE(StaticQuad(sdk, scene, up60), nullptr);

  NxControllerManager* mgr = NxCreateControllerManager(nullptr);
  NxCapsuleControllerDesc cd;
  cd.radius = 0.3f;
  cd.height = 1.0f;
  cd.stepOffset = 0.3f;
  cd.skinWidth = 0.1f;
  cd.slopeLimit = std::cos(45 * 3.14159265f / 180);
  cd.position = NxExtendedVec3(0, 2, 0);
  NxController* c = mgr->createController(scene, cd);
  ASSERT_NE(c, nullptr);
  NxU32 flags = 0;
  // Falling onto the ground, the capsule stops its skin above it.
  for (int i = 0; i < 30; ++i) c->move(NxVec3(0, -0.1f, 0), 0xffffffff, 0.0001f, flags);
  EXPECT_NEAR(c->getPosition().y, 0.1 + 0.3 + 0.5, 0.01);
  EXPECT_TRUE(flags & NXCC_COLLISION_DOWN);

  // Up the gentle ramp: the capsule ends above its top edge's height less a little.
  for (int i = 0; i < 20; ++i) c->move(NxVec3(0.1f, -0.05f, 0), 0xffffffff, 0.0001f, flags);
  EXPECT_GT(c->getPosition().x, 1.9);
  EXPECT_GT(c->getPosition().y, 0.9 + 0.5);

  // The steep ramp stops the walk at its foot.
  c->setPosition(NxExtendedVec3(0, 0.91, 0));
  for (int i = 0; i < 20; ++i) c->move(NxVec3(-0.1f, -0.05f, 0), 0xffffffff, 0.0001f, flags);
  EXPECT_GT(c->getPosition().x, -1.4);
  EXPECT_NEAR(c->getPosition().y, 0.9, 0.05);
  NxReleaseControllerManager(mgr);
}

// A step as high as the step offset is climbed however short the moves that
// walk into it (the capsule's rounded bottom first comes down on the step's
// edge); a step higher than the offset stops every walk at its foot.
TEST_F(NxFixture, CapsuleControllerClimbsAStepAsHighAsItsOffsetWithMovesOfAnyLength) {
  Ground();
  // Along +x from x = 1: a riser and a top, in two lanes.
  auto step = [&](float z, float h) {
    const NxVec3 riser[4] = {NxVec3(1, 0, z - 1), NxVec3(1, 0, z + 1), NxVec3(1, h, z + 1), NxVec3(1, h, z - 1)};
    const NxVec3 top[4] = {NxVec3(1, h, z - 1), NxVec3(1, h, z + 1), NxVec3(4, h, z + 1), NxVec3(4, h, z - 1)};
    ASSERT_NE(StaticQuad(sdk, scene, riser), nullptr);
    ASSERT_NE(StaticQuad(sdk, scene, top), nullptr);
  };
  step(0, 0.3f);
  step(5, 0.4f);
  struct Case {
    float lane, height, move;  // metres
  } cases[] = {{0, 0.3f, 0.6f}, {0, 0.3f, 0.1f}, {0, 0.3f, 0.05f}, {0, 0.3f, 0.015f},
               {5, 0.4f, 0.6f}, {5, 0.4f, 0.1f}, {5, 0.4f, 0.015f}};
  for (const Case& k : cases) {
    SCOPED_TRACE("step " + std::to_string(k.height) + ", moves of " + std::to_string(k.move));
    NxControllerManager* mgr = NxCreateControllerManager(nullptr);
    NxCapsuleControllerDesc cd;
    cd.radius = 0.3f;
    cd.height = 1.0f;
    cd.stepOffset = 0.3f;
    cd.skinWidth = 0.1f;
    cd.slopeLimit = std::cos(45 * 3.14159265f / 180);
    cd.position = NxExtendedVec3(0.05, 0.91, k.lane);
    NxController* c = mgr->createController(scene, cd);
    ASSERT_NE(c, nullptr);
    NxU32 flags = 0;
    // 2.4 m forward, falling half as fast as walking.
    const int moves = int(std::lround(2.4f / k.move));
    for (int i = 0; i < moves; ++i) c->move(NxVec3(k.move, -0.5f * k.move, 0), 0xffffffff, 0.0001f, flags);
    if (k.height <= cd.stepOffset) {
      EXPECT_NEAR(c->getPosition().x, 2.45, 0.05) << "walked on over the step";
      EXPECT_NEAR(c->getPosition().y, 0.9 + k.height, 0.02) << "standing on it";
    } else {
      EXPECT_LT(c->getPosition().x, 1.0) << "stopped at its foot";
      EXPECT_NEAR(c->getPosition().y, 0.9, 0.02);
    }
    EXPECT_TRUE(flags & NXCC_COLLISION_DOWN);
    EXPECT_NEAR(c->getPosition().z, k.lane, 0.01);
    NxReleaseControllerManager(mgr);
  }
}

// A capsule that starts against what it cannot climb (a riser higher than its
// step offset, met by the capsule's flat side or by its rounded bottom at the
// riser's edge; a wall), touching it or half a millimetre inside it, is
// stopped by it whatever the length of its moves, and walks on along it and
// away from it: the hero's controller (pushing out of what it starts inside)
// and a person's (keeping its place) alike.
TEST_F(NxFixture, CapsuleControllerStartingAgainstWhatItCannotClimbIsStoppedByIt) {
  Ground();
  // Along +x from x = 1: a riser 0.4 high with its top (two cooked quads, as
  // the level's triangles) in the lane z = 0, a static box wall in z = 5.
  const NxVec3 riser[4] = {NxVec3(1, 0, -1), NxVec3(1, 0, 1), NxVec3(1, 0.4f, 1), NxVec3(1, 0.4f, -1)};
  const NxVec3 top[4] = {NxVec3(1, 0.4f, -1), NxVec3(1, 0.4f, 1), NxVec3(4, 0.4f, 1), NxVec3(4, 0.4f, -1)};
  ASSERT_NE(StaticQuad(sdk, scene, riser), nullptr);
  ASSERT_NE(StaticQuad(sdk, scene, top), nullptr);
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.5f, 1.5f, 1);
  NxActorDesc wall;
  wall.shapes.push_back(&box);
  wall.globalPose.t = NxVec3(1.5f, 1.5f, 5);
  ASSERT_NE(scene->createActor(wall), nullptr);

  const float radius = 0.3f, height = 0.5f, riserTop = 0.4f;
  struct Case {
    const char* what;
    float lane, skin;  // the skin 0.2 puts the rounded bottom against the riser's edge
  } surfaces[] = {{"the riser's face", 0, 0.05f}, {"the riser's edge", 0, 0.2f}, {"the wall", 5, 0.2f}};
  for (const Case& k : surfaces)
    for (const float inside : {0.0f, 0.0005f})
      for (const float move : {0.6f, 0.1f, 0.02f, 0.003f})
        for (const bool pushOut : {false, true}) {
          SCOPED_TRACE(std::string(pushOut ? "the hero's" : "a person's") + " capsule against " + k.what + ", " +
                       std::to_string(inside * 1000) + " mm inside, moves of " + std::to_string(move));
          NxControllerManager* mgr = NxCreateControllerManager(nullptr);
          NxCapsuleControllerDesc cd;
          cd.radius = radius;
          cd.height = height;
          cd.stepOffset = 0.3f;
          cd.skinWidth = k.skin;
          cd.slopeLimit = std::cos(45 * 3.14159265f / 180);
          // A millimetre over the ground; the grown capsule `inside` into
          // the riser's face or edge, or the wall.
          const double grown = radius + k.skin, centreY = height / 2 + grown + 0.001;
          const double overEdge = centreY - height / 2 - riserTop;
          const double startX = k.lane == 0 && overEdge > 0
                                    ? 1.0 - std::sqrt((grown - inside) * (grown - inside) - overEdge * overEdge)
                                    : 1.0 - grown + inside;
          cd.position = NxExtendedVec3(startX, centreY, k.lane);
          NxController* c = mgr->createController(scene, cd);
          ASSERT_NE(c, nullptr);
          c->setPushOut(pushOut);
          NxU32 flags = 0;
          // Half a metre into it, falling half as fast as walking.
          const int moves = std::max(1, int(std::lround(0.5f / move)));
          for (int i = 0; i < moves; ++i) c->move(NxVec3(move, -0.5f * move, 0), 0xffffffff, 0.0001f, flags);
          EXPECT_LT(c->getPosition().x, startX + 0.0005) << "not into it";
          EXPECT_NEAR(c->getPosition().y, centreY - 0.001, 0.003) << "on the ground, not on the top";
          EXPECT_TRUE(flags & NXCC_COLLISION_SIDES);
          // Along it and away from it.
          const NxExtendedVec3 at = c->getPosition();
          for (int i = 0; i < moves; ++i) c->move(NxVec3(0, -0.5f * move, move), 0xffffffff, 0.0001f, flags);
          EXPECT_NEAR(c->getPosition().z - at.z, moves * move, 0.01) << "along it";
          EXPECT_LT(c->getPosition().x, startX + 0.0005);
          const NxExtendedVec3 along = c->getPosition();
          for (int i = 0; i < moves; ++i) c->move(NxVec3(-move, -0.5f * move, 0), 0xffffffff, 0.0001f, flags);
          EXPECT_NEAR(along.x - c->getPosition().x, moves * move, 0.01) << "away from it";
          NxReleaseControllerManager(mgr);
        }
}

struct BreakLog : NxUserNotify {
  int breaks = 0;
  bool onJointBreak(NxReal, NxJoint&) override {
    ++breaks;
    return true;
  }
};

TEST_F(NxFixture, JointsHoldAndBreak) {
  NxActor* hanging = Box(NxVec3(0, 5, 0), 0.2f);
  NxRevoluteJointDesc rj;
  rj.actor[0] = hanging;
  rj.actor[1] = nullptr;
  NxJointDesc_SetGlobalAnchor(rj, NxVec3(0, 6, 0));
  NxJointDesc_SetGlobalAxis(rj, NxVec3(0, 0, 1));
  NxJoint* j = scene->createJoint(rj);
  ASSERT_NE(j, nullptr);
  hanging->addForce(NxVec3(3, 0, 0), NX_VELOCITY_CHANGE);
  Run(2);
  EXPECT_NEAR(hanging->getGlobalPosition().distance(NxVec3(0, 6, 0)), 1.0f, 0.02f);
  EXPECT_NEAR(hanging->getGlobalPosition().z, 0.0f, 0.01f);

  BreakLog notify;
  scene->setUserNotify(&notify);
  NxActor* heavy = Box(NxVec3(5, 5, 0), 0.5f);
  NxFixedJointDesc fj;
  fj.actor[0] = heavy;
  NxJointDesc_SetGlobalAnchor(fj, NxVec3(5, 5, 0));
  NxJoint* fixed = scene->createJoint(fj);
  ASSERT_NE(fixed, nullptr);
  Run(0.5f);
  EXPECT_NEAR(heavy->getGlobalPosition().y, 5.0f, 0.05f);
  fixed->setBreakable(1.0f, 1.0f);
  EXPECT_EQ(scene->getNbJoints(), 2u);
  Run(0.5f);
  EXPECT_EQ(notify.breaks, 1);
  EXPECT_EQ(scene->getNbJoints(), 1u);
  EXPECT_LT(heavy->getGlobalPosition().y, 4.5f);
}

TEST_F(NxFixture, JointsToBodiesOutsideTheWorldWaitAndOtherScenesAreRefused) {
  // A body whose only shape is a trigger is kept out of the simulated world; a
  // joint to it takes part in stepping only once the body has a solid shape.
  NxActor* box = Box(NxVec3(0, 5, 0));
  NxBoxShapeDesc sensor;
  sensor.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  sensor.shapeFlags |= NX_TRIGGER_ENABLE;
  NxBodyDesc body;
  NxActorDesc ad;
  ad.body = &body;
  ad.density = 10;
  ad.shapes.push_back(&sensor);
  ad.globalPose.t = NxVec3(1.5f, 5, 0);
  NxActor* ghost = scene->createActor(ad);
  ASSERT_NE(ghost, nullptr);
  NxFixedJointDesc fj;
  fj.actor[0] = box;
  fj.actor[1] = ghost;
  NxJointDesc_SetGlobalAnchor(fj, NxVec3(0.75f, 5, 0));
  ASSERT_NE(scene->createJoint(fj), nullptr);
  Run(0.5f);  // stepping must not touch the joint's missing body
  EXPECT_LT(box->getGlobalPosition().y, 4.5f);
  NxBoxShapeDesc solid;
  solid.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  ASSERT_NE(ghost->createShape(solid), nullptr);
  Run(0.5f);
  EXPECT_NEAR(box->getGlobalPosition().distance(ghost->getGlobalPosition()), 1.5f, 0.05f) << "joined now";

  NxSceneDesc sd;
  NxScene* other = sdk->createScene(sd);
  ASSERT_NE(other, nullptr);
  NxFixedJointDesc across;
  across.actor[0] = box;
  EXPECT_EQ(other->createJoint(across), nullptr);
  sdk->releaseScene(*other);
}

TEST_F(NxFixture, RevoluteSpringPullsADoorBack) {
  scene->setGravity(NxVec3(0, 0, 0));
  NxBoxShapeDesc leaf;
  leaf.dimensions = NxVec3(0.5f, 1, 0.05f);
  leaf.localPose.t = NxVec3(0.5f, 0, 0);  // hinged at its edge
  NxBodyDesc body;
  NxActorDesc ad;
  ad.body = &body;
  ad.density = 50;
  ad.shapes.push_back(&leaf);
  ad.globalPose.t = NxVec3(0, 1, 0);
  NxActor* door = scene->createActor(ad);
  NxRevoluteJointDesc rj;
  rj.actor[0] = door;
  NxJointDesc_SetGlobalAnchor(rj, NxVec3(0, 1, 0));
  NxJointDesc_SetGlobalAxis(rj, NxVec3(0, 1, 0));
  rj.flags = NX_RJF_SPRING_ENABLED | NX_RJF_LIMIT_ENABLED;
  rj.spring = NxSpringDesc(10, 8, 0);
  rj.limit.low.value = -1.5f;
  rj.limit.high.value = 1.5f;
  NxJoint* j = scene->createJoint(rj);
  ASSERT_NE(j, nullptr);
  NxMat33 open;
  open.rotY(0.8f);
  door->setGlobalOrientation(open);  // swung open about the hinge
  Run(1.0f / 60.0f);
  EXPECT_GT(std::fabs(j->getAngle()), 0.6f);
  Run(4);
  EXPECT_NEAR(j->getAngle(), 0.0f, 0.05f);
  EXPECT_NEAR(door->getGlobalPosition().distance(NxVec3(0, 1, 0)), 0.0f, 0.01f);  // stays on its hinge
}

struct ZeroImpulse : NxUserContactModify {
  int calls = 0;
  bool onContactConstraint(NxU32& change, const NxShape*, const NxShape*, const NxU32, const NxU32,
                           NxContactCallbackData& data) override {
    ++calls;
    change = NX_CCC_MAXIMPULSE;
    data.maxImpulse = 0;
    return true;
  }
};

TEST_F(NxFixture, ContactModificationLimitsImpulses) {
  ZeroImpulse modify;
  scene->setUserContactModify(&modify);
  Ground();
  NxActor* free = Box(NxVec3(-3, 0.6f, 0));
  NxActor* limited = Box(NxVec3(3, 0.6f, 0));
  limited->raiseActorFlag(NX_AF_CONTACT_MODIFICATION);
  Run(1);
  EXPECT_GT(modify.calls, 0);
  EXPECT_NEAR(free->getGlobalPosition().y, 0.5f, 0.02f);
  EXPECT_LT(limited->getGlobalPosition().y, 0.0f);  // no impulse may hold it up
}

TEST_F(NxFixture, KinematicActorFollowsItsTargetAndFrozenAxesHold) {
  NxActor* k = Box(NxVec3(0, 5, 0));
  k->raiseBodyFlag(NX_BF_KINEMATIC);
  k->moveGlobalPosition(NxVec3(1, 5, 0));
  Run(1.0f / 60.0f);
  EXPECT_NEAR(k->getGlobalPosition().x, 1.0f, 1e-4f);
  EXPECT_NEAR(k->getGlobalPosition().y, 5.0f, 1e-4f);
  k->clearBodyFlag(NX_BF_KINEMATIC);
  k->raiseBodyFlag(NX_BF_FROZEN_POS_Y);
  Run(0.5f);
  EXPECT_NEAR(k->getGlobalPosition().y, 5.0f, 1e-4f);
  k->clearBodyFlag(NX_BF_FROZEN_POS_Y);
  Run(0.5f);
  EXPECT_LT(k->getGlobalPosition().y, 4.5f);
}

TEST_F(NxFixture, ReleasingAnActorInsideAReportIsSafe) {
  struct Releaser : NxUserContactReport {
    NxScene* scene;
    int calls = 0;
    void onContactNotify(NxContactPair& pair, NxU32) override {
      ++calls;
      scene->releaseActor(*pair.actors[0]);
    }
  } rel;
  rel.scene = scene;
  scene->setUserContactReport(&rel);
  scene->setActorGroupPairFlags(2, 2, NX_NOTIFY_ON_START_TOUCH);
  Ground();
  // Three boxes stacked: several pairs touch in one step.
  Box(NxVec3(0, 0.5f, 0));
  Box(NxVec3(0, 1.5f, 0));
  Box(NxVec3(0, 2.5f, 0));
  Run(0.5f);
  EXPECT_GE(rel.calls, 1);
}

TEST_F(NxFixture, DominantSideIsNotPushed) {
  scene->setGravity(NxVec3(0, 0, 0));
  auto run = [&](bool dominance) {
    NxActor* a = Box(NxVec3(0, 5, 0));
    NxActor* b = Box(NxVec3(2, 5, 0));
    a->setDominanceGroup(1);
    b->setDominanceGroup(2);
    NxConstraintDominance d(1.0f, dominance ? 0.0f : 1.0f);
    scene->setDominanceGroupPair(1, 2, d);
    a->setLinearVelocity(NxVec3(5, 0, 0));
    Run(1);
    NxReal vb = b->getLinearVelocity().x;
    NxReal xa = a->getGlobalPosition().x, xb = b->getGlobalPosition().x;
    scene->releaseActor(*a);
    scene->releaseActor(*b);
    return std::make_tuple(vb, xa, xb);
  };
  auto [pushed, xa0, xb0] = run(false);
  EXPECT_GT(pushed, 1.0f);
  auto [still, xa1, xb1] = run(true);
  EXPECT_NEAR(still, 0.0f, 1e-3f);
  EXPECT_NEAR(xb1, 2.0f, 1e-3f);
  EXPECT_LT(xa1, xb1 - 0.99f);  // the box did not pass through
}

TEST_F(NxFixture, AnisotropicFrictionActsPerDirection) {
  NxMaterial* ground = scene->getMaterialFromIndex(0);
  ground->setDynamicFriction(1.0f);
  ground->setStaticFriction(1.0f);
  ground->setFrictionCombineMode(NX_CM_MULTIPLY);
  NxMaterialDesc md;
  md.flags = NX_MF_ANISOTROPIC;
  md.dirOfAnisotropy = NxVec3(1, 0, 0);
  md.dynamicFriction = 0;     // along x: slides
  md.dynamicFrictionV = 1.0f;  // along z: grips
  md.frictionCombineMode = NX_CM_MULTIPLY;
  NxMaterial* skid = scene->createMaterial(md);
  ASSERT_NE(skid, nullptr);
  Ground();
  NxActor* box = Box(NxVec3(0, 0.5f, 0));
  box->getShapes()[0]->setMaterial(skid->getMaterialIndex());
  box->raiseBodyFlag(NX_BF_FROZEN_ROT);
  Run(0.2f);
  box->setLinearVelocity(NxVec3(3, 0, 3));
  Run(1);
  EXPECT_GT(box->getLinearVelocity().x, 2.5f);
  EXPECT_NEAR(box->getLinearVelocity().z, 0.0f, 0.05f);
}

TEST_F(NxFixture, CentreOfMassFollowsTheShapes) {
  scene->setGravity(NxVec3(0, 0, 0));
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  box.localPose.t = NxVec3(2, 0, 0);
  NxBodyDesc body;
  NxActorDesc ad;
  ad.body = &body;
  ad.density = 10;
  ad.shapes.push_back(&box);
  ad.globalPose.t = NxVec3(0, 5, 0);
  NxActor* a = scene->createActor(ad);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getCMassLocalPosition(), NxVec3(2, 0, 0));
  EXPECT_EQ(a->getGlobalPosition(), NxVec3(0, 5, 0));
  EXPECT_EQ(a->getShapes()[0]->getGlobalPosition(), NxVec3(2, 5, 0));
  // A push through the centre of mass does not turn the body.
  a->addForceAtPos(NxVec3(0, 10, 0), NxVec3(2, 5, 0), NX_IMPULSE);
  Run(0.5f);
  EXPECT_NEAR(a->getAngularVelocity().magnitude(), 0.0f, 1e-4f);
  EXPECT_NEAR(a->getGlobalPosition().x, 0.0f, 1e-4f);
  // Moving the mass frame leaves the actor where it is.
  NxMat34 before = a->getGlobalPose();
  a->setCMassOffsetLocalPosition(NxVec3(2, -0.4f, 0));
  EXPECT_NEAR(a->getGlobalPose().t.distance(before.t), 0.0f, 1e-5f);
  EXPECT_NEAR(a->getShapes()[0]->getGlobalPosition().distance(before * NxVec3(2, 0, 0)), 0.0f, 1e-5f);
}

TEST_F(NxFixture, OverlapAndSweepQueriesFindShapes) {
  NxActor* ground = Ground();
  NxActor* box = Box(NxVec3(0, 3, 0));
  NxShape* found[10];
  NxBox obb(NxVec3(0, 3, 0), NxVec3(1, 1, 1), NxMat33());
  EXPECT_EQ(scene->overlapOBBShapes(obb, NX_DYNAMIC_SHAPES, 10, found, nullptr), 1u);
  EXPECT_EQ(found[0], box->getShapes()[0]);
  EXPECT_EQ(scene->overlapOBBShapes(obb, NX_STATIC_SHAPES, 10, found, nullptr), 0u);
  EXPECT_EQ(scene->overlapSphereShapes(NxSphere(NxVec3(0, 0, 0), 0.5f), NX_ALL_SHAPES, 10, found, nullptr), 1u);
  EXPECT_EQ(found[0], ground->getShapes()[0]);

  NxSweepQueryHit hits[8];
  NxU32 n = box->linearSweep(NxVec3(0, -5, 0), NX_SF_STATICS | NX_SF_DYNAMICS, nullptr, 8, hits);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(hits[0].hitShape, ground->getShapes()[0]);
  EXPECT_NEAR(hits[0].t, 2.5f / 5.0f, 0.02f);
}

// A step renews the bounds of awake bodies only: a static or sleeping actor
// that the layer moves or reshapes is found by rays and sweeps at its new
// place at once and after steps, and no longer at its old one.
TEST_F(NxFixture, StillActorsAreFoundWhereTheyWereMovedOrReshaped) {
  struct Case {
    const char* what;
    bool dynamic;
    NxVec3 gone;  // where a shape was before the change and is no longer
    void (*change)(NxActor&);
  } cases[] = {
      {"a static actor's second shape moved on it", false, NxVec3(0, 10, 4),
       [](NxActor& a) {
         NxMat34 p = a.getShapes()[1]->getLocalPose();
         p.t = NxVec3(20, 0, 0);
         a.getShapes()[1]->setLocalPose(p);
       }},
      {"a static actor moved", false, NxVec3(0, 10, 0),
       [](NxActor& a) { a.setGlobalPosition(NxVec3(20, 0, 0)); }},
      {"a sleeping body moved and put to sleep again", true, NxVec3(0, 10, 0),
       [](NxActor& a) {
         a.setGlobalPosition(NxVec3(20, 0, 0));
         a.putToSleep();
       }},
  };
  for (const Case& c : cases) {
    NxBoxShapeDesc first, second;
    first.dimensions = second.dimensions = NxVec3(1, 1, 1);
    second.localPose.t = NxVec3(0, 0, 4);
    NxBodyDesc body;
    body.flags |= NX_BF_DISABLE_GRAVITY;
    NxActorDesc ad;
    ad.shapes.push_back(&first);
    if (c.dynamic) {
      ad.body = &body;
      ad.density = 10;
    } else {
      ad.shapes.push_back(&second);
    }
    NxActor* a = scene->createActor(ad);
    ASSERT_NE(a, nullptr) << c.what;
    if (c.dynamic) a->putToSleep();
    Run(0.1f);
    c.change(*a);
    for (int steps : {0, 6}) {
      Run(steps / 60.0f);
      NxRaycastHit hit;
      NxShape* s = scene->raycastClosestShape(NxRay(NxVec3(20, 10, 0), NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit);
      ASSERT_NE(s, nullptr) << c.what << ", " << steps << " steps";
      EXPECT_EQ(&s->getActor(), a) << c.what;
      EXPECT_NEAR(hit.distance, 9.0f, 0.05f) << c.what << ", " << steps << " steps";
      EXPECT_EQ(scene->raycastClosestShape(NxRay(c.gone, NxVec3(0, -1, 0)), NX_ALL_SHAPES, hit), nullptr) << c.what;
      NxSweepQueryHit hits[4];
      EXPECT_EQ(scene->linearSphereSweep(NxSphere(NxVec3(20, 5, 0), 0.5f), NxVec3(0, -10, 0),
                                         NX_SF_STATICS | NX_SF_DYNAMICS, nullptr, 4, hits),
                1u)
          << c.what << ", " << steps << " steps";
    }
    scene->releaseActor(*a);
  }
}

// Overlaps and rays report only shapes of the asked groups, whatever else the
// actors in the way carry; an actor knows when all its shapes share a group.
TEST_F(NxFixture, QueriesReportOnlyShapesOfTheAskedGroupsAndActorsKeepTheirShapesGroup) {
  NxActor* ground = Ground(1);
  NxActor* box = Box(NxVec3(0, 3, 0), 0.5f, 3);
  EXPECT_TRUE(box->shapesInGroup(3));
  NxSphereShapeDesc ball;
  ball.radius = 0.25f;
  ball.localPose.t = NxVec3(0, 0.5f, 0);
  ball.group = 5;
  NxShape* top = box->createShape(ball);
  ASSERT_NE(top, nullptr);
  EXPECT_FALSE(box->shapesInGroup(3));
  EXPECT_FALSE(box->shapesInGroup(5));

  const NxSphere probe(NxVec3(0, 3.2f, 0), 0.6f);
  NxShape* found[10];
  struct Case {
    NxU32 groups, count;
    NxShape* first;
  };
  const Case cases[] = {{1u << 3, 1, box->getShapes()[0]}, {1u << 5, 1, top}, {(1u << 3) | (1u << 5), 2, nullptr},
                        {1u << 1, 0, nullptr}, {1u << 7, 0, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.groups);
    EXPECT_EQ(scene->overlapSphereShapes(probe, NX_ALL_SHAPES, 10, found, nullptr, c.groups), c.count);
    if (c.first) EXPECT_EQ(found[0], c.first);
    // A ray down through the ball and the box, short of the ground.
    const NxRay ray(NxVec3(0, 10, 0), NxVec3(0, -1, 0));
    EXPECT_EQ(scene->raycastAnyShape(ray, NX_ALL_SHAPES, c.groups, 9), c.count > 0);
  }
  EXPECT_TRUE(scene->raycastAnyShape(NxRay(NxVec3(0, 10, 0), NxVec3(0, -1, 0)), NX_ALL_SHAPES, 1u << 1, 20));
  EXPECT_EQ(scene->overlapSphereShapes(NxSphere(NxVec3(0, 0, 0), 0.5f), NX_ALL_SHAPES, 10, found, nullptr, 1u << 1),
            1u);
  EXPECT_EQ(found[0], ground->getShapes()[0]);

  // The common group, and the groups the queries find the actor by, follow
  // the shapes' own changes and their removal.
  const NxRay down(NxVec3(0, 10, 0), NxVec3(0, -1, 0));
  top->setGroup(3);
  EXPECT_TRUE(box->shapesInGroup(3));
  EXPECT_FALSE(scene->raycastAnyShape(down, NX_ALL_SHAPES, 1u << 5, 9));
  box->getShapes()[0]->setGroup(4);
  EXPECT_FALSE(box->shapesInGroup(3));
  EXPECT_TRUE(scene->raycastAnyShape(down, NX_ALL_SHAPES, 1u << 4, 9));
  EXPECT_TRUE(scene->raycastAnyShape(down, NX_ALL_SHAPES, 1u << 3, 9));
  box->releaseShape(*box->getShapes()[0]);
  EXPECT_TRUE(box->shapesInGroup(3));
  EXPECT_FALSE(scene->raycastAnyShape(down, NX_ALL_SHAPES, 1u << 4, 9));
  EXPECT_TRUE(scene->raycastAnyShape(down, NX_ALL_SHAPES, 1u << 3, 9));
}

// A crowd of bodies in a group a query leaves out (the persons' ragdoll
// bodies, for sight and movement) is passed by the query's rays and sweeps,
// whether the query's groups leave few bodies to test (then tested one by one)
// or many (the broadphase's tree); bodies that enter, leave or move are found
// where they are at the next query.
TEST_F(NxFixture, RaysAndSweepsPassACrowdOutsideTheirGroupsAndFindWhatIsAskedFor) {
  constexpr NxCollisionGroup kFloor = 1, kWall = 2, kCrowd = 13;
  Ground(kFloor);
  NxActor* wall = StaticBox(NxVec3(5, 2, 0), NxVec3(0.5f, 2, 20), kWall);  // face at x = 4.5
  // 80 kinematic bodies across the way, more than the few tested one by one.
  std::vector<NxActor*> crowd;
  for (int i = 0; i < 80; ++i) {
    NxBoxShapeDesc b;
    b.dimensions = NxVec3(0.1f, 0.1f, 0.1f);
    b.group = kCrowd;
    NxBodyDesc body;
    body.flags |= NX_BF_KINEMATIC;
    NxActorDesc ad;
    ad.body = &body;
    ad.density = 10;
    ad.shapes.push_back(&b);
    ad.globalPose.t = NxVec3(-2 + 0.5f * float(i % 10), 0.6f + 0.3f * float(i / 10 % 2), -1 + 0.5f * float(i / 20));
    crowd.push_back(scene->createActor(ad));
  }
  Run(0.1f);
  const NxU32 wallOrFloor = (1u << kWall) | (1u << kFloor), all = wallOrFloor | (1u << kCrowd);
  struct RayCase {
    const char* what;
    NxVec3 from, dir;
    NxU32 groups;
    const NxActor* hit;  // null: the crowd (any of it) for `all`, nothing otherwise
    float distance;
  };
  const RayCase rays[] = {
      {"through the crowd to the wall", NxVec3(-10, 0.6f, 0), NxVec3(1, 0, 0), wallOrFloor, wall, 14.5f},
      {"into the crowd", NxVec3(-10, 0.6f, 0), NxVec3(1, 0, 0), all, nullptr, 7.9f},
      {"down through the crowd to the floor", NxVec3(-2, 10, 0), NxVec3(0, -1, 0), wallOrFloor, nullptr, 10.0f},
      {"along the crowd's side, touching none", NxVec3(-10, 0.6f, -1.3f), NxVec3(1, 0, 0), all, wall, 14.5f},
  };
  for (const RayCase& c : rays) {
    SCOPED_TRACE(c.what);
    NxRaycastHit hit;
    NxShape* s = scene->raycastClosestShape(NxRay(c.from, c.dir), NX_ALL_SHAPES, hit, c.groups);
    ASSERT_NE(s, nullptr);
    if (c.hit) EXPECT_EQ(&s->getActor(), c.hit);
    if (!c.hit && c.groups == all) EXPECT_EQ(s->getGroup(), kCrowd);
    if (!c.hit && c.groups != all) EXPECT_EQ(s->getGroup(), kFloor);
    EXPECT_NEAR(hit.distance, c.distance, 0.02f);
    EXPECT_TRUE(scene->raycastAnyShape(NxRay(c.from, c.dir), NX_ALL_SHAPES, c.groups, c.distance + 0.1f));
    EXPECT_FALSE(scene->raycastAnyShape(NxRay(c.from, c.dir), NX_ALL_SHAPES, c.groups, c.distance - 0.1f));
  }

  // Overlaps: a ball among the crowd meets the crowd's shapes only when asked
  // for them; a ball touching the wall meets the wall.
  NxShape* found[8];
  const NxSphere inCrowd(NxVec3(-2, 0.6f, 0), 0.3f), atWall(NxVec3(4.3f, 1, 0), 0.3f);
  EXPECT_EQ(scene->overlapSphereShapes(inCrowd, NX_ALL_SHAPES, 8, found, nullptr, wallOrFloor), 0u);
  EXPECT_EQ(scene->overlapSphereShapes(inCrowd, NX_ALL_SHAPES, 8, found, nullptr, all), 2u);
  EXPECT_EQ(scene->overlapSphereShapes(atWall, NX_ALL_SHAPES, 8, found, nullptr, wallOrFloor), 1u);
  EXPECT_EQ(found[0], wall->getShapes()[0]);

  // A capsule walks through the crowd to the wall, or is stopped by the crowd
  // when its groups take the crowd in.
  NxControllerManager* mgr = NxCreateControllerManager(nullptr);
  NxCapsuleControllerDesc cd;
  cd.radius = 0.3f;
  cd.height = 1.0f;
  cd.stepOffset = 0.3f;
  cd.skinWidth = 0.01f;
  cd.position = NxExtendedVec3(-5, 0.82, 0);
  NxController* walker = mgr->createController(scene, cd);
  ASSERT_NE(walker, nullptr);
  NxU32 flags = 0;
  for (int i = 0; i < 60; ++i) walker->move(NxVec3(0.2f, -0.05f, 0), wallOrFloor, 0.0001f, flags);
  EXPECT_NEAR(walker->getPosition().x, 4.5 - 0.3, 0.05);
  EXPECT_NEAR(walker->getPosition().y, 0.8, 0.05);
  walker->setPosition(NxExtendedVec3(-5, 0.82, 0));
  for (int i = 0; i < 60; ++i) walker->move(NxVec3(0.2f, -0.05f, 0), all, 0.0001f, flags);
  EXPECT_LT(walker->getPosition().x, -2.1 - 0.3 + 0.05);
  NxReleaseControllerManager(mgr);

  // A body that enters, moves or leaves is found where it is at once.
  const NxRay across(NxVec3(-10, 0.6f, 0), NxVec3(1, 0, 0));
  NxActor* crate = Box(NxVec3(3.5f, 3, 0), 0.5f, kWall);
  NxRaycastHit hit;
  EXPECT_FALSE(scene->raycastAnyShape(across, NX_ALL_SHAPES, 1u << kWall, 12.9f)) << "the crate is still up";
  Run(1.5f);
  ASSERT_EQ(&scene->raycastClosestShape(across, NX_ALL_SHAPES, hit, 1u << kWall)->getActor(), crate);
  EXPECT_NEAR(hit.distance, 13.0f, 0.05f);
  scene->releaseActor(*crate);
  ASSERT_EQ(&scene->raycastClosestShape(across, NX_ALL_SHAPES, hit, 1u << kWall)->getActor(), wall);
  // A crowd body put in the wall's group is found by the wall's queries.
  crowd[40]->getShapes()[0]->setGroup(kWall);
  ASSERT_EQ(&scene->raycastClosestShape(across, NX_ALL_SHAPES, hit, 1u << kWall)->getActor(), crowd[40]);
  EXPECT_NEAR(hit.distance, 7.9f, 0.02f);
}

TEST_F(NxFixture, CullShapesKeepsWhatIsNotWhollyOutsideAPlane) {
  NxActor* inside = Box(NxVec3(0, 0, 5));
  NxActor* straddling = Box(NxVec3(0, 0, 10.2f), 0.5f, 2);
  Box(NxVec3(0, 0, 20));      // beyond the far plane
  Box(NxVec3(0, 0, 5), 0.5f, 3);  // a group the query leaves out
  // The slab 0 <= z <= 10: outer normals -z and +z.
  NxPlane planes[2];
  planes[0].normal = NxVec3(0, 0, -1), planes[0].d = 0;
  planes[1].normal = NxVec3(0, 0, 1), planes[1].d = -10;
  NxShape* found[10] = {};
  ASSERT_EQ(scene->cullShapes(2, planes, NX_ALL_SHAPES, 10, found, nullptr, (1u << 0) | (1u << 2)), 2u);
  EXPECT_EQ(found[0], inside->getShapes()[0]);
  EXPECT_EQ(found[1], straddling->getShapes()[0]);
  EXPECT_EQ(scene->cullShapes(2, planes, NX_ALL_SHAPES, 1, found, nullptr, (1u << 0) | (1u << 2)), 1u);
}

TEST_F(NxFixture, ActorsAndShapesSaveBackToDescriptors) {
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(1, 2, 3);
  box.group = 7;
  box.materialIndex = 4;
  box.localPose.t = NxVec3(0, 1, 0);
  NxSphereShapeDesc sphere;
  sphere.radius = 0.5f;
  NxBodyDesc body;
  body.mass = 12;
  body.linearDamping = 0.3f;
  body.flags |= NX_BF_FROZEN_ROT;
  NxActorDesc ad;
  ad.body = &body;
  ad.shapes = {&box, &sphere};
  ad.group = 9;
  ad.name = "crate";
  ad.globalPose.t = NxVec3(1, 2, 3);
  NxActor* a = scene->createActor(ad);
  ASSERT_NE(a, nullptr);
  EXPECT_STREQ(a->getName(), "crate");
  NxActorDesc back;
  a->saveToDesc(back);
  EXPECT_EQ(back.group, 9);
  EXPECT_EQ(back.globalPose.t, NxVec3(1, 2, 3));
  NxBodyDesc bodyBack;
  ASSERT_TRUE(a->saveBodyToDesc(bodyBack));
  EXPECT_FLOAT_EQ(bodyBack.mass, 12);
  EXPECT_FLOAT_EQ(bodyBack.linearDamping, 0.3f);
  EXPECT_EQ(bodyBack.flags, body.flags);
  ASSERT_EQ(a->getNbShapes(), 2u);
  NxBoxShapeDesc boxBack;
  a->getShapes()[0]->isBox()->saveToDesc(boxBack);
  EXPECT_EQ(boxBack.dimensions, NxVec3(1, 2, 3));
  EXPECT_EQ(boxBack.group, 7);
  EXPECT_EQ(boxBack.materialIndex, 4);
  EXPECT_EQ(boxBack.localPose.t, NxVec3(0, 1, 0));
  EXPECT_EQ(a->getShapes()[1]->isBox(), nullptr);
  EXPECT_NE(a->getShapes()[1]->isSphere(), nullptr);
  NxBounds3 wb;
  a->getShapes()[0]->getWorldBounds(wb);
  EXPECT_NEAR(wb.max.y, 2 + 1 + 2, 0.1f);
  NxActorDesc invalid;  // a static actor with no shapes
  EXPECT_EQ(scene->createActor(invalid), nullptr);
}

TEST(NxSdk, OnlyOneSdkAndTheRightVersion) {
  NxSDKCreateError err;
  EXPECT_EQ(NxCreatePhysicsSDK(12345, nullptr, nullptr, NxPhysicsSDKDesc(), &err), nullptr);
  EXPECT_EQ(err, NXCE_WRONG_VERSION);
  NxPhysicsSDK* a = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION, nullptr, nullptr, NxPhysicsSDKDesc(), &err), nullptr);
  EXPECT_EQ(err, NXCE_IN_USE_ERROR);
  a->release();
}

TEST(NxDescs, DefaultsAreTheSdkDefaults) {
  NxBodyDesc b;
  EXPECT_EQ(b.flags, 0x900u);
  EXPECT_FLOAT_EQ(b.wakeUpCounter, 0.4f);
  EXPECT_FLOAT_EQ(b.angularDamping, 0.05f);
  EXPECT_EQ(b.solverIterationCount, 4u);
  NxSceneDesc s;
  EXPECT_EQ(s.flags, 0x44u);
  EXPECT_EQ(s.threadMask, 0x55555554u);
  EXPECT_EQ(s.staticStructure, NX_PRUNING_STATIC_AABB_TREE);
  NxConvexShapeDesc c;
  EXPECT_EQ(c.meshFlags, 1u);
  EXPECT_EQ(c.shapeFlags, (NxU32)NX_SF_VISUALIZATION);
  NxD6JointDesc d6;
  EXPECT_EQ(d6.twistMotion, NX_D6JOINT_MOTION_FREE);
  EXPECT_FLOAT_EQ(d6.projectionDistance, 0.1f);
  NxFluidEmitterDesc fe;
  EXPECT_EQ(fe.flags, 25u);
  NxSoftBodyDesc sb;
  EXPECT_EQ(sb.flags, 0x60u);
  NxMaterialDesc m;
  EXPECT_EQ(m.dirOfAnisotropy, NxVec3(1, 0, 0));
}

}  // namespace

// Damping is a rate: the velocity decays as exp(-d t), so a rate of 1 or more
// slows a body without stopping it dead each step.
TEST_F(NxFixture, DampingIsARateOfDecay) {
  scene->setGravity(NxVec3(0, 0, 0));
  for (float d : {0.05f, 0.5f, 1.5f, 4.0f}) {
    SCOPED_TRACE(d);
    NxActor* a = Box(NxVec3(0, 10, 0));
    a->setLinearDamping(d);
    a->setLinearVelocity(NxVec3(2, 0, 0));
    Run(1.0f);
    EXPECT_NEAR(a->getLinearVelocity().x, 2 * std::exp(-d), 0.05f * 2 * std::exp(-d) + 1e-3f);
    scene->releaseActor(*a);
  }
}

// Two 35 kg crates of 64 cm stacked on a floor of the level's triangles, run
// as the game runs its scene: one variable step a frame of the frame's time,
// a tenth of a second at most. The stack stays standing on the floor at any
// frame rate, also at the slowest frames.
TEST_F(NxFixture, AStackOfCratesStaysOnTheLevelsTrianglesAtAnyFrameLength) {
  NxTriangleMesh* mesh = CookQuad(sdk);
  ASSERT_NE(mesh, nullptr);
  NxTriangleMeshShapeDesc md;
  md.meshData = mesh;
  NxActorDesc floor;
  floor.shapes.push_back(&md);
  ASSERT_NE(scene->createActor(floor), nullptr);
  NxMaterial* def = scene->getMaterialFromIndex(0);
  def->setRestitution(0.5f);
  def->setStaticFriction(0.8f);
  def->setDynamicFriction(0.7f);
  def->setRestitutionCombineMode(NX_CM_MULTIPLY);
  def->setFrictionCombineMode(NX_CM_MULTIPLY);
  for (float frame : {1.0f / 60.0f, 1.0f / 30.0f, 0.066f, 0.1f}) {
    SCOPED_TRACE(frame);
    NxActor* lower = Box(NxVec3(0, 0.32f, 0), 0.32f);
    NxActor* upper = Box(NxVec3(0, 0.97f, 0), 0.32f);
    ASSERT_TRUE(lower && upper);
    lower->updateMassFromShapes(0, 35);
    upper->updateMassFromShapes(0, 35);
    float lowest = 1e9f;
    for (float t = 0; t < 10; t += frame) {
      scene->setTiming(frame, 1, NX_TIMESTEP_VARIABLE);
      scene->simulate(frame);
      scene->flushStream();
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
      lowest = std::min(lowest, lower->getGlobalPosition().y);
    }
    EXPECT_GT(lowest, 0.29f) << "the lower crate sank into the floor";
    EXPECT_NEAR(lower->getGlobalPosition().y, 0.32f, 0.02f);
    EXPECT_NEAR(upper->getGlobalPosition().y, 0.96f, 0.03f);
    scene->releaseActor(*upper);
    scene->releaseActor(*lower);
  }
}
