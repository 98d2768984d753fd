// Instantiation of collections into live scenes.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "LiveSceneTest.h"
#include "SceneIO/ScnStringPool.h"
#include "ScnTestUtil.h"

using namespace SCN;

namespace {

// The returned reference points into the collection. Tests hold such references while adding more
// records and read mInstance from them after instantiation, so add() must leave records already
// made where they are.
ScnSceneDesc& AddScene(ScnPhysicsCollection* c, const char* id) {
  ScnSceneDesc& s = c->mScenes.add();
  s.mId = internString(id);
  s.gravity = ScnVec3{0, -9.81f, 0};
  return s;
}

// A null props makes an actor without user properties: it is created when no notify is passed and
// vetoed when a GameNotify is. The density of 1 gives the body its mass; a test that wants a
// refused actor sets it to 0.
ScnActorDesc& AddBox(ScnSceneDesc& s, const char* id, const char* props, ScnVec3 at,
                     bool dynamic = true) {
  ScnActorDesc& a = s.mActors.add();
  a.mId = internString(id);
  a.mUserProperties = internString(props);
  a.globalPose.t = at;
  a.mHasBody = dynamic;
  a.density = 1;
  auto box = std::make_unique<ScnBoxShapeDesc>();
  box->dimensions = ScnVec3{0.5f, 0.5f, 0.5f};
  a.mShapes.items.push_back(std::move(box));
  return a;
}

// Joints name their actors by the mId that AddBox interned, in the same scene. A null a0 or a1
// leaves that side attached to the world, and its anchor is then in world space.
template <class Joint>
Joint& AddJoint(ScnSceneDesc& s, const char* id, const char* a0, const char* a1) {
  auto j = std::make_unique<Joint>();
  // Taken before the move below empties j. The joint stays at its heap address when ownership
  // passes to the scene, so the reference remains valid.
  Joint& out = *j;
  j->joint.mId = internString(id);
  j->joint.name = internString(id);
  j->joint.mActor0 = internString(a0);
  j->joint.mActor1 = internString(a1);
  s.mJoints.items.push_back(std::move(j));
  return out;
}

// A tetrahedron, as a mesh record's simple mesh.
void Tetrahedron(ScnSimpleTriangleMesh& m) {
  m.mPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.mTriangles.resize(4);
  // Each of the six edges is run once in each direction, 0-1 in the first triangle and 1-0 in the
  // third for example, so the surface is closed and consistently wound.
  const uint32_t tris[4][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 1}, {1, 3, 2}};
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 3; ++k) m.mTriangles[i].v[k] = tris[i][k];
}

NxVec3 V(float x, float y, float z) { return NxVec3(x, y, z); }
// The tolerance is absolute, per axis. The coordinates compared here stay below 16, where
// neighbouring floats lie about 1e-6 apart, so rounding in the pose transform passes and a wrong
// transform does not.
void ExpectNear(const NxVec3& a, const NxVec3& b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Three records cover the ways in: a raw triangle mesh, one that already carries cooked bytes, and
// a convex hull given as bare points. The cooking counter tells which of them were cooked during
// instantiation.
TEST(Instantiate, MeshesAreCreatedFromCookedBytesOrCookedNow) {
  LiveSdk live;
  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  ScnTriangleMeshDesc& raw = c->mTriangleMeshes.add();
  raw.mId = internString("raw");
  Tetrahedron(raw.mSimpleMesh);
  ScnTriangleMeshDesc& cooked = c->mTriangleMeshes.add();
  cooked.mId = internString("cooked");
  Tetrahedron(cooked.mSimpleMesh);
  NxTriangleMeshDesc d;
  // The record is turned into an SDK descriptor, cooked, and the bytes are stored back into the
  // same record. This has to come before the counter is read below, so that cooking done here is
  // not counted.
  ASSERT_TRUE(copyToSdk(cooked, d));
  cookIntoRecord(d, cooked);
  ASSERT_NE(cooked.mCookedDataSize, 0u);
  // Three arbitrary bytes: the test checks that their number arrives at the mesh, while the raw
  // mesh, which has none, must report no PMap.
  cooked.mPmapData = {1, 2, 3};
  ScnConvexMeshDesc& hull = c->mConvexMeshes.add();
  hull.mId = internString("hull");
  hull.mPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The record holds points but no triangles, so the cooker has to be told to compute the hull's
  // faces itself.
  hull.flags = NX_CF_COMPUTE_CONVEX;

  const unsigned before = cookedMeshCount();
  GameNotify notify;
  EXPECT_TRUE(instantiateCollection(c, live.sdk, nullptr, nullptr, &notify));
  EXPECT_EQ(cookedMeshCount(), before + 2);  // the raw mesh and the hull, not the cooked one
  auto* rawMesh = static_cast<NxTriangleMesh*>(raw.mInstance);
  auto* cookedMesh = static_cast<NxTriangleMesh*>(cooked.mInstance);
  ASSERT_NE(rawMesh, nullptr);
  ASSERT_NE(cookedMesh, nullptr);
  EXPECT_EQ(rawMesh->points.size(), 4u);
  // The triangles are a flat index list here, so four triangles count as 12, while points are
  // counted whole.
  EXPECT_EQ(cookedMesh->triangles.size(), 12u);
  EXPECT_EQ(cookedMesh->getPMapSize(), 3u);
  EXPECT_FALSE(rawMesh->hasPMap());
  EXPECT_NE(hull.mInstance, nullptr);
  EXPECT_EQ(notify.count("9"), 2);
  EXPECT_EQ(notify.count("10"), 1);
  releaseCollection(c);
}

// Both kinds of veto leave the overall result true, but they differ in what is reported: a refused
// skeleton still produces the failure callback and message, a refused height field produces
// neither. The height field is vetoed in both cases.
TEST(Instantiate, VetoedSkeletonIsReportedAndVetoedHeightFieldIsNot) {
  struct Case {
    bool allow;
    bool skeletonMade;
    bool failedCalled;
  } cases[] = {{true, true, false}, {false, false, true}};
  for (const Case& k : cases) {
    LiveSdk live;
    CapturedMessages messages;
    ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
    ScnCCDSkeletonDesc& skeleton = c->mSkeletons.add();
    skeleton.mId = internString("bones");
    Tetrahedron(skeleton.mSimpleMesh);
    ScnHeightFieldDesc& field = c->mHeightFields.add();
    field.mId = internString("hills");
    // A 2 by 2 field needs rows times columns samples, hence the four zeros below.
    field.nbRows = field.nbColumns = 2;
    field.mSamples = {0, 0, 0, 0};
    GameNotify notify;
    notify.allowSkeletons = k.allow;
    notify.allowHeightFields = false;
    // A veto is no failure.
    EXPECT_TRUE(instantiateCollection(c, live.sdk, nullptr, nullptr, &notify));
    EXPECT_EQ(skeleton.mInstance != nullptr, k.skeletonMade);
    EXPECT_EQ(notify.called("13"), k.skeletonMade);
    EXPECT_EQ(notify.called("45"), k.failedCalled);
    EXPECT_EQ(messages.has("Failed to create CCD skeleton."), k.failedCalled);
    EXPECT_TRUE(notify.called("30"));
    EXPECT_FALSE(notify.called("46"));
    EXPECT_FALSE(messages.has("HeightField"));
    releaseCollection(c);
  }
}

// Each case breaks one setting and leaves the other valid. Exactly one message is expected, so a
// repair that also touched or reported the valid setting would fail.
TEST(Instantiate, InvalidSceneSettingsAreRepaired) {
  struct Case {
    float maxTimestep;
    uint32_t maxIter;
    float wantStep;
    uint32_t wantIter;
    const char* message;
  } cases[] = {
      {1 / 60.0f, 2000, 1 / 60.0f, 8, "invalid maxIter value of 2000; changing it to the default of 8"},
      {0, 8, 0.02f, 8, "invalid maxTimestep of 0.000000; changing it to 0.02"},
  };
  for (const Case& k : cases) {
    LiveSdk live;
    CapturedMessages messages;
    ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
    ScnSceneDesc& s = AddScene(c, "main");
    s.maxTimestep = k.maxTimestep;
    s.maxIter = k.maxIter;
    GameNotify notify;
    EXPECT_TRUE(instantiateCollection(c, live.sdk, nullptr, nullptr, &notify));
    auto* scene = static_cast<NxScene*>(s.mInstance);
    ASSERT_NE(scene, nullptr);
    NxReal step;
    NxU32 iter;
    NxTimeStepMethod method;
    // Read back from the live scene, not from the record, to show that the repaired value reached
    // the SDK. The method is fetched because getTiming returns all three; it is not checked.
    scene->getTiming(step, iter, method);
    EXPECT_FLOAT_EQ(step, k.wantStep);
    EXPECT_EQ(iter, k.wantIter);
    EXPECT_EQ(messages.messages.size(), 1u);
    EXPECT_TRUE(messages.has(k.message)) << k.message;
    EXPECT_TRUE(notify.called("16"));
    EXPECT_TRUE(notify.called("0"));
    releaseCollection(c);
  }
}

// With a target scene the record's contents go into it: no second scene appears, the SDK
// parameters in the collection are not applied, and a compartment equal to an existing one is
// reused.
TEST(Instantiate, ATargetSceneReceivesTheContentsAndKeepsItsCompartments) {
  LiveSdk live;
  NxScene* target = live.scene();
  NxCompartmentDesc existing;
  existing.gridHashTablePower = 7;
  NxCompartment* kept = target->createCompartment(existing);
  const NxReal skin = live.sdk->getParameter(NX_SKIN_WIDTH);

  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  ScnParameterDesc& p = c->mParameters.add();
  p.param = NX_SKIN_WIDTH;
  // Differs from the current value on purpose; with an equal one the later check could not tell
  // whether the parameter had been written.
  p.value = skin + 0.5f;
  ScnSceneDesc& s = AddScene(c, "main");
  ScnCompartmentDesc& same = s.mCompartments.add();
  same.gridHashTablePower = 7;
  ScnCompartmentDesc& other = s.mCompartments.add();
  other.gridHashTablePower = 3;
  AddBox(s, "crate", "_castType_1_objType_2_objIndex_0", ScnVec3{0, 1, 0});
  GameNotify notify;
  EXPECT_TRUE(instantiateCollection(c, live.sdk, target, nullptr, &notify));
  EXPECT_EQ(live.sdk->getNbScenes(), 1u);
  EXPECT_FLOAT_EQ(live.sdk->getParameter(NX_SKIN_WIDTH), skin);
  EXPECT_FALSE(notify.called("16"));
  EXPECT_FALSE(notify.called("0"));
  EXPECT_EQ(same.mInstance, kept);
  // One compartment existed with power 7 and is shared by the first record; the record with power
  // 3 adds the second.
  EXPECT_EQ(target->getNbCompartments(), 2u);  // only the one that did not match is new
  EXPECT_EQ(notify.count("17"), 1);
  EXPECT_EQ(target->getNbActors(), 1u);
  EXPECT_EQ(s.mActors.items[0]->mInstance, target->getActors()[0]);
  releaseCollection(c);

  // Without a target nothing is matched: two equal records make two compartments.
  ScnPhysicsCollection* twice = createCollection(nullptr, nullptr);
  ScnSceneDesc& t = AddScene(twice, "main");
  t.mCompartments.add();
  t.mCompartments.add();
  EXPECT_TRUE(instantiateCollection(twice, live.sdk, nullptr, nullptr, nullptr));
  EXPECT_EQ(static_cast<NxScene*>(t.mInstance)->getNbCompartments(), 2u);
  releaseCollection(twice);
}

// The SDK hands out material indices in order, so index 3 can exist only after 1 and 2. These gaps
// are filled with copies of the record, giving four materials with the default one.
TEST(Instantiate, MaterialIndicesBelowARecordAreFilledWithItsCopies) {
  LiveSdk live;
  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  ScnSceneDesc& s = AddScene(c, "main");
  ScnMaterialDesc& m = s.mMaterials.add();
  m.mMaterialIndex = 3;
  m.restitution = 0.75f;
  m.dynamicFriction = 0.25f;
  ASSERT_TRUE(instantiateCollection(c, live.sdk, nullptr, nullptr, nullptr));
  auto* scene = static_cast<NxScene*>(s.mInstance);
  EXPECT_EQ(scene->getNbMaterials(), 4u);
  for (NxMaterialIndex i = 1; i <= 3; ++i) {
    EXPECT_FLOAT_EQ(scene->getMaterialFromIndex(i)->getRestitution(), 0.75f) << i;
    EXPECT_EQ(scene->getMaterialFromIndex(i)->getMaterialIndex(), i);
  }
  // Index 0 is the scene's default material and lies outside the filling; a restitution of 0.75
  // here would mean it had been overwritten.
  EXPECT_FLOAT_EQ(scene->getMaterialFromIndex(0)->getRestitution(), 0.0f);
  releaseCollection(c);
}

TEST(Instantiate, ThePosePlacesWorldSidesAndLimitPlanesGoThroughTheirPoints) {
  LiveSdk live;
  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  ScnSceneDesc& s = AddScene(c, "main");
  AddBox(s, "a", nullptr, ScnVec3{0, 2, 0});
  AddBox(s, "b", nullptr, ScnVec3{2, 2, 0});
  auto& world = AddJoint<ScnSphericalJointDesc>(s, "world", "a", nullptr);
  world.joint.localAnchor0 = ScnVec3{0, 1, 0};
  world.joint.localAnchor1 = ScnVec3{0, 3, 0};
  world.joint.localAxis1 = ScnVec3{0, 0, 1};
  auto& pair = AddJoint<ScnRevoluteJointDesc>(s, "pair", "a", "b");
  pair.joint.localAnchor0 = ScnVec3{1, 0, 0};
  pair.joint.localAnchor1 = ScnVec3{-1, 0, 0};
  ScnPlaneInfoDesc& plane = pair.joint.mPlaneInfo.add();
  // The normal is deliberately not of unit length. The SDK takes a plane as normal and point, so D
  // must become a point: -n * D / |n|^2 = -(0, 0, 2) * 4 / 4 = (0, 0, -2). With a unit normal, a
  // missing division would go unnoticed.
  plane.mPlaneNormal = ScnVec3{0, 0, 2};
  plane.mPlaneD = 4;
  plane.restitution = 0.25f;
  pair.joint.mPlaneLimitPoint = ScnVec3{1, 1, 1};
  pair.joint.mOnActor2 = true;

  // The pose shifts everything by 10 along x. Actor poses and world-side anchors must take it;
  // anchors on an actor are local to it and would be shifted twice if they did too.
  NxMat34 pose = At(10, 0, 0);
  ASSERT_TRUE(instantiateCollection(c, live.sdk, nullptr, &pose, nullptr));
  auto* w = static_cast<NxJoint*>(world.mInstance);
  auto* p = static_cast<NxJoint*>(pair.mInstance);
  ASSERT_NE(w, nullptr);
  ASSERT_NE(p, nullptr);
  ExpectNear(w->desc().localAnchor[1], V(10, 3, 0));  // the world side moved
  ExpectNear(w->desc().localAnchor[0], V(0, 1, 0));   // the actor side did not
  ExpectNear(p->desc().localAnchor[0], V(1, 0, 0));
  ExpectNear(p->desc().localAnchor[1], V(-1, 0, 0));
  ExpectNear(static_cast<NxActor*>(s.mActors.items[0]->mInstance)->getGlobalPosition(),
             V(10, 2, 0));
  EXPECT_STREQ(p->getName(), "pair");

  NxVec3 point;
  EXPECT_TRUE(p->getLimitPoint(point));
  ExpectNear(point, V(1, 1, 1));
  // Limit planes are read through an iterator kept in the joint, which has to be reset before the
  // first getNextLimitPlane.
  p->resetLimitPlaneIterator();
  NxVec3 normal;
  NxReal d = 0, restitution = 0;
  ASSERT_TRUE(p->getNextLimitPlane(normal, d, &restitution));
  ExpectNear(normal, V(0, 0, 2));
  EXPECT_FLOAT_EQ(d, 4.0f);  // added through (0, 0, -2)
  EXPECT_FLOAT_EQ(restitution, 0.25f);
  EXPECT_FALSE(p->hasMoreLimitPlanes());
  releaseCollection(c);
}

// With a notify, the actor without properties is skipped and the invalid one is still handed to
// the SDK, whose refusal gives a message and a false result. Without a notify it is the reverse:
// the anonymous actor is made and the invalid one is passed over silently.
TEST(Instantiate, TheGameCreatesOnlyActorsWithUserPropertiesAndLetsTheSdkJudgeThem) {
  struct Case {
    bool withNotify;
    bool anonymousMade;
    bool invalidTried;
  } cases[] = {{true, false, true}, {false, true, false}};
  for (const Case& k : cases) {
    LiveSdk live;
    CapturedMessages messages;
    ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
    ScnSceneDesc& s = AddScene(c, "main");
    ScnActorDesc& anonymous = AddBox(s, "anonymous", nullptr, ScnVec3{0, 1, 0});
    ScnActorDesc& invalid = AddBox(s, "invalid", "_castType_1_objType_2_objIndex_1", ScnVec3{3, 1, 0});
    invalid.density = 0;  // no mass anywhere: NxActorDesc::isValid refuses it
    invalid.mShapes.items[0]->shape.mShapeDensity = 0;
    GameNotify notify;
    const bool ok = instantiateCollection(c, live.sdk, nullptr, nullptr, k.withNotify ? &notify : nullptr);
    EXPECT_EQ(anonymous.mInstance != nullptr, k.anonymousMade);
    EXPECT_EQ(invalid.mInstance, nullptr);
    EXPECT_EQ(notify.called("37:_castType_1_objType_2_objIndex_1"), k.invalidTried);
    EXPECT_EQ(messages.has("Failed to create actor"), k.invalidTried);
    EXPECT_EQ(ok, !k.invalidTried);  // an attempt that failed makes the result false
    releaseCollection(c);
  }
}

TEST(Instantiate, AJointSideWhoseActorWasNotCreatedStaysWhereTheActorWas) {
  LiveSdk live;
  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  ScnSceneDesc& s = AddScene(c, "main");
  AddBox(s, "anonymous", nullptr, ScnVec3{5, 1, 0});  // vetoed by the game
  AddBox(s, "named", "_castType_1_objType_2_objIndex_0", ScnVec3{6, 1, 0});
  auto& j = AddJoint<ScnFixedJointDesc>(s, "weld", "anonymous", "named");
  j.joint.localAnchor0 = ScnVec3{0.5f, 0, 0};
  j.joint.localAnchor1 = ScnVec3{-0.5f, 0, 0};
  GameNotify notify;
  NxMat34 pose = At(10, 0, 0);
  EXPECT_TRUE(instantiateCollection(c, live.sdk, nullptr, &pose, &notify));
  auto* joint = static_cast<NxJoint*>(j.mInstance);
  ASSERT_NE(joint, nullptr);
  NxActor* a0 = nullptr;
  NxActor* a1 = nullptr;
  joint->getActors(&a0, &a1);
  EXPECT_EQ(a0, nullptr);
  EXPECT_EQ(a1, s.mActors.items[1]->mInstance);
  // The missing actor's side becomes a world anchor: actor position 5 plus local anchor 0.5 plus
  // pose 10 gives 15.5. The named actor stands at 16 with its anchor at -0.5, so both anchors meet
  // and the weld starts without strain.
  ExpectNear(joint->desc().localAnchor[0], V(15.5f, 1, 0));
  ExpectNear(joint->desc().localAnchor[1], V(-0.5f, 0, 0));
  // The named actor, held by the weld, does not fall.
  auto* named = static_cast<NxActor*>(s.mActors.items[1]->mInstance);
  NxScene* scene = static_cast<NxScene*>(s.mInstance);
  // Thirty steps are half a second. Nothing lies below the actor, so in free fall it would drop
  // about 1.2 units, far beyond the tolerance of 0.05.
  for (int i = 0; i < 30; ++i) {
    scene->simulate(1.0f / 60.0f);
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  EXPECT_NEAR(named->getGlobalPosition().y, 1.0f, 0.05f);
  EXPECT_TRUE(notify.called("2"));
  releaseCollection(c);
}

TEST(Instantiate, FailuresMakeTheResultFalseAndVetoesDoNot) {
  struct Case {
    bool withNotify;
    bool result;
  } cases[] = {{true, true}, {false, false}};
  for (const Case& k : cases) {
    LiveSdk live;
    CapturedMessages messages;
    ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
    ScnSceneDesc& s = AddScene(c, "main");
    s.mFluids.add();  // the game vetoes fluids; without it the SDK refuses them
    GameNotify notify;
    EXPECT_EQ(instantiateCollection(c, live.sdk, nullptr, nullptr, k.withNotify ? &notify : nullptr),
              k.result);
    EXPECT_EQ(messages.has("Failed to create fluid."), !k.result);
    releaseCollection(c);
  }
  // A null collection must give false before the equally null SDK is used.
  EXPECT_FALSE(instantiateCollection(nullptr, nullptr, nullptr, nullptr, nullptr));
}

TEST(Instantiate, SceneInstancesArePlacedAndCyclesAreRefused) {
  LiveSdk live;
  CapturedMessages messages;
  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  ScnSceneDesc& s = AddScene(c, "room");
  AddBox(s, "crate", "_castType_1_objType_2_objIndex_0", ScnVec3{0, 1, 0});
  // Two instances of the room share one scene; two instances naming each other
  // would expand for ever.
  ScnSceneInstanceDesc& left = c->mSceneInstances.add();
  left.mId = internString("left");
  left.mSceneName = internString("room");
  left.mRootNode.t = ScnVec3{-5, 0, 0};
  ScnSceneInstanceDesc& right = c->mSceneInstances.add();
  right.mId = internString("right");
  right.mSceneName = internString("room");
  right.mRootNode.t = ScnVec3{5, 0, 0};
  ScnSceneInstanceDesc& ping = c->mSceneInstances.add();
  ping.mId = internString("ping");
  ping.mSceneName = internString("pong");
  ScnSceneInstanceDesc& pong = c->mSceneInstances.add();
  pong.mId = internString("pong");
  pong.mSceneName = internString("ping");
  GameNotify notify;
  // The ping and pong cycle makes the result false, yet the two valid instances are still
  // expanded, as the checks below show.
  EXPECT_FALSE(instantiateCollection(c, live.sdk, nullptr, nullptr, &notify));
  EXPECT_TRUE(messages.has("refers back to itself"));
  ASSERT_EQ(live.sdk->getNbScenes(), 1u);
  NxScene* scene = live.sdk->getScene(0);
  // Two actors, not three: a scene referred to by instances is not also placed at its own origin.
  // The single crate record stands for both actors, so they are read from the live scene instead
  // of from its mInstance.
  ASSERT_EQ(scene->getNbActors(), 2u);
  ExpectNear(scene->getActors()[0]->getGlobalPosition(), V(-5, 1, 0));
  ExpectNear(scene->getActors()[1]->getGlobalPosition(), V(5, 1, 0));
  releaseCollection(c);
}

}  // namespace
