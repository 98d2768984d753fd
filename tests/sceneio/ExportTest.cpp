// Export of live physics objects into a collection.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "LiveSceneTest.h"
#include "ScnTestUtil.h"

using namespace SCN;

namespace {

// Creates physics objects in a live scene, exports them and compares the records with the objects
// they came from. The export functions add the scene record when it is first needed and number the
// generated ids by kind, from Actor_0 or Joint_0 up. A record's mInstance holds the address of its
// live object, which lets a test tell which object became which record. Tests with live objects
// declare LiveSdk first, so it outlasts the collection. Str makes a null id printable, so it can
// be compared as a string.
std::string Str(const char* s) { return s ? s : "(null)"; }

TEST(Export, ActorsShapesMeshesAndSkeletonsGetGeneratedIds) {
  LiveSdk live;
  NxScene* scene = live.scene();
  NxTriangleMesh* ramp = MakeRamp(live.sdk);
  ASSERT_NE(ramp, nullptr);
  NxTriangleMeshShapeDesc rampShape;
  rampShape.meshData = ramp;
  NxActor* a0 = MakeActor(scene, At(0, 0, 0), {&rampShape}, false);
  NxActor* a1 = MakeActor(scene, At(6, 0, 0), {&rampShape}, false);
  // A box with a CCD skeleton, and a second box sharing it.
  static const NxVec3 points[] = {{0, 0, 0}, {0.1f, 0, 0}, {0, 0.1f, 0}, {0, 0, 0.1f}};
  // The four faces of a tetrahedron over the four points above. The strides below are byte
  // distances from one element to the next, here tightly packed.
  static const NxU32 tris[] = {0, 1, 2, 0, 2, 3, 0, 3, 1, 1, 3, 2};
  NxSimpleTriangleMesh skeletonDesc;
  skeletonDesc.numVertices = 4;
  skeletonDesc.numTriangles = 4;
  skeletonDesc.pointStrideBytes = sizeof(NxVec3);
  skeletonDesc.triangleStrideBytes = 3 * sizeof(NxU32);
  skeletonDesc.points = points;
  skeletonDesc.triangles = tris;
  NxCCDSkeleton* skeleton = live.sdk->createCCDSkeleton(skeletonDesc);
  ASSERT_NE(skeleton, nullptr);
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  box.ccdSkeleton = skeleton;
  NxSphereShapeDesc ball;
  ball.radius = 0.3f;
  ball.localPose = At(0, 1, 0);
  NxActor* a2 = MakeActor(scene, At(0, 5, 0), {&box, &ball}, true);

  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  // The third argument is the user properties and the fourth the id; a null id asks for a
  // generated one.
  EXPECT_TRUE(addActor(c, a0, "first", nullptr));
  EXPECT_TRUE(addActor(c, a1, "", nullptr));  // an empty text is no text
  EXPECT_TRUE(addActor(c, a2, nullptr, "named"));

  ASSERT_EQ(c->mScenes.size(), 1u);
  ScnSceneDesc& s = *c->mScenes.items[0];
  EXPECT_STREQ(s.mId, "Scene_0");
  ASSERT_EQ(s.mActors.size(), 3u);
  EXPECT_STREQ(s.mActors.items[0]->mId, "Actor_0");
  EXPECT_STREQ(s.mActors.items[0]->mUserProperties, "first");
  EXPECT_STREQ(s.mActors.items[1]->mId, "Actor_1");
  EXPECT_EQ(s.mActors.items[1]->mUserProperties, nullptr);
  // The given id replaces the generated Actor_2.
  EXPECT_STREQ(s.mActors.items[2]->mId, "named");
  EXPECT_EQ(s.mActors.items[2]->mInstance, a2);

  // One mesh record for the two shapes that share the mesh.
  ASSERT_EQ(c->mTriangleMeshes.size(), 1u);
  EXPECT_STREQ(c->mTriangleMeshes.items[0]->mId, "TriangleMesh_0");
  for (int i = 0; i < 2; ++i) {
    auto& shape = *s.mActors.items[i]->mShapes.items[0];
    ASSERT_EQ(shape.kind(), SC_NxTriangleMeshShapeDesc);
    EXPECT_STREQ(static_cast<ScnTriangleMeshShapeDesc&>(shape).mMeshData, "TriangleMesh_0");
  }
  // The skeleton record, named by the box shape; the shapes keep their order.
  ASSERT_EQ(c->mSkeletons.size(), 1u);
  EXPECT_STREQ(c->mSkeletons.items[0]->mId, "CCD_skeleton0");
  auto& shapes = s.mActors.items[2]->mShapes.items;
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0]->kind(), SC_NxBoxShapeDesc);
  // The shape record refers to the skeleton by id, not by pointer, so this text has to equal the
  // mId of the skeleton record.
  EXPECT_STREQ(shapes[0]->shape.mCCDSkeleton, "CCD_skeleton0");
  EXPECT_EQ(shapes[1]->kind(), SC_NxSphereShapeDesc);
  EXPECT_FLOAT_EQ(static_cast<ScnSphereShapeDesc&>(*shapes[1]).radius, 0.3f);
  EXPECT_FLOAT_EQ(shapes[1]->shape.localPose.t.y, 1.0f);
  EXPECT_TRUE(s.mActors.items[2]->mHasBody);
  EXPECT_FALSE(s.mActors.items[0]->mHasBody);

  // The exporter's direct calls: a duplicate mesh or skeleton adds nothing.
  CollectionExporter exporter(c);
  // The mesh came in with the first actor, so false here means "already present". The skeleton
  // call below reports the same case by returning the existing id.
  EXPECT_FALSE(exporter.exportTriangleMesh(ramp, nullptr, nullptr));
  EXPECT_STREQ(exporter.exportCCDSkeleton(skeleton, nullptr, nullptr), "CCD_skeleton0");
  EXPECT_FALSE(exporter.exportActorOnce(a2));
  releaseCollection(c);
}

TEST(Export, JointsPullInTheirActorsAndKeepLimitPlanesInReverse) {
  LiveSdk live;
  NxScene* scene = live.scene();
  NxActor* a = MakeBox(scene, At(0, 2, 0), 0.5f, true);
  NxActor* b = MakeBox(scene, At(2, 2, 0), 0.5f, true);
  NxActor* c3 = MakeBox(scene, At(4, 2, 0), 0.5f, true);
  // This group is what keeps the fixed joint below, and with it this box, out of the export.
  c3->setGroup(3);

  NxRevoluteJointDesc hinge;
  hinge.actor[0] = a;
  hinge.actor[1] = b;
  hinge.localAnchor[0] = NxVec3(1, 0, 0);
  hinge.localAnchor[1] = NxVec3(-1, 0, 0);
  NxJoint* ab = scene->createJoint(hinge);
  ab->setLimitPoint(NxVec3(1, 2, 3), false);
  // The plane's d is minus the dot product of normal and point. For P2, normal (0, 1, 0) and point
  // (0, 2, 0) give -2. The distinct values make the stored order readable further down.
  ab->addLimitPlane(NxVec3(1, 0, 0), NxVec3(1, 0, 0));       // P1: d -1
  ab->addLimitPlane(NxVec3(0, 1, 0), NxVec3(0, 2, 0), 0.5f);  // P2: d -2
  ab->addLimitPlane(NxVec3(0, 0, 1), NxVec3(0, 0, 3));       // P3: d -3
  NxSphericalJointDesc ball;
  ball.actor[0] = b;  // the second side is the world
  ball.localAnchor[1] = NxVec3(2, 3, 0);
  NxJoint* world = scene->createJoint(ball);
  NxFixedJointDesc fixed;
  fixed.actor[0] = a;
  fixed.actor[1] = c3;
  scene->createJoint(fixed);  // on an actor of group 3: not exported

  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  // Three joints exist and the fixed one is skipped. No actor was added beforehand, so the actor
  // records found below were brought in by the joints.
  EXPECT_EQ(addSceneJoints(c, scene), 2u);
  ScnSceneDesc& s = *c->mScenes.items[0];
  // Last to first: the world joint first, which brings in only its actor.
  ASSERT_EQ(s.mJoints.size(), 2u);
  ScnJointRecord& first = *s.mJoints.items[0];
  ScnJointRecord& second = *s.mJoints.items[1];
  EXPECT_EQ(first.kind(), SC_NxSphericalJointDesc);
  EXPECT_EQ(first.mInstance, world);
  EXPECT_STREQ(first.joint.mId, "Joint_0");
  EXPECT_STREQ(first.joint.mActor0, "Actor_0");
  // A side attached to the world has no actor record, and its id stays null.
  EXPECT_EQ(first.joint.mActor1, nullptr);
  EXPECT_EQ(second.kind(), SC_NxRevoluteJointDesc);
  // The ball joint is handled first and makes b Actor_0. The hinge then adds only a, as Actor_1,
  // and reuses the record of b, so its actor ids run 1, 0.
  EXPECT_STREQ(second.joint.mActor0, "Actor_1");
  EXPECT_STREQ(second.joint.mActor1, "Actor_0");
  ASSERT_EQ(s.mActors.size(), 2u);
  EXPECT_EQ(s.mActors.items[0]->mInstance, b);
  EXPECT_EQ(s.mActors.items[1]->mInstance, a);
  EXPECT_EQ(s.mActors.items[0]->mUserProperties, nullptr);
  EXPECT_FLOAT_EQ(second.joint.localAnchor0.x, 1.0f);

  // Planes P1, P2, P3 are stored P3, P2, P1 with the limit point.
  EXPECT_FLOAT_EQ(second.joint.mPlaneLimitPoint.z, 3.0f);
  EXPECT_FALSE(second.joint.mOnActor2);
  ASSERT_EQ(second.joint.mPlaneInfo.size(), 3u);
  EXPECT_FLOAT_EQ(second.joint.mPlaneInfo.items[0]->mPlaneD, -3.0f);
  EXPECT_FLOAT_EQ(second.joint.mPlaneInfo.items[1]->mPlaneD, -2.0f);
  // The restitution given with P2 has to travel with its plane when the order is reversed.
  EXPECT_FLOAT_EQ(second.joint.mPlaneInfo.items[1]->restitution, 0.5f);
  EXPECT_FLOAT_EQ(second.joint.mPlaneInfo.items[2]->mPlaneNormal.x, 1.0f);
  EXPECT_EQ(first.joint.mPlaneInfo.size(), 0u);

  // An explicit id and user properties are kept.
  EXPECT_TRUE(addJoint(c, world, "rope", "Rope"));
  // The same live joint is already record 0. Calling addJoint on it again appends another record
  // under the given id.
  EXPECT_STREQ(s.mJoints.items[2]->joint.mId, "Rope");
  EXPECT_STREQ(s.mJoints.items[2]->joint.mUserProperties, "rope");
  releaseCollection(c);
}

TEST(Export, SceneActorsAreTheOnesTheNotifyNames) {
  LiveSdk live;
  NxScene* scene = live.scene();
  int tag = 0;
  NxActor* named = MakeBox(scene, At(0, 1, 0), 0.5f, true);
  named->userData = &tag;
  MakeBox(scene, At(3, 1, 0), 0.5f, true);  // no game object: not named
  NxActor* second = MakeBox(scene, At(6, 1, 0), 0.5f, false);
  second->userData = &tag;

  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  EXPECT_EQ(addSceneActors(c, scene, nullptr), 0u);  // no notify: nothing
  // Without a notify not even the scene record is created.
  EXPECT_EQ(c->mScenes.size(), 0u);
  GameNotify notify;
  EXPECT_EQ(addSceneActors(c, scene, &notify), 2u);
  ScnSceneDesc& s = *c->mScenes.items[0];
  ASSERT_EQ(s.mActors.size(), 2u);
  EXPECT_STREQ(s.mActors.items[0]->mUserProperties, "_castType_1_objType_2_objIndex_0");
  // This box is the third in the scene but gets index 1, so the unnamed box between them uses up
  // no number.
  EXPECT_STREQ(s.mActors.items[1]->mUserProperties, "_castType_1_objType_2_objIndex_1");
  EXPECT_EQ(s.mActors.items[1]->mInstance, second);
  releaseCollection(c);
}

TEST(Export, ABrokenJointIsLeftOut) {
  LiveSdk live;
  NxScene* scene = live.scene();
  NxActor* weight = MakeBox(scene, At(0, 5, 0), 0.5f, true);
  NxSphericalJointDesc d;
  d.actor[0] = weight;
  d.localAnchor[1] = NxVec3(0, 5, 0);
  // Far below the load of the hanging box, so the joint breaks within the first steps of the
  // simulation.
  d.maxForce = 0.001f;
  d.maxTorque = 0.001f;
  NxJoint* joint = scene->createJoint(d);
  ASSERT_NE(joint, nullptr);
  // Stops as soon as the joint breaks; ten steps are the upper bound. fetchResults waits for the
  // step to finish, so the state read next is up to date.
  for (int i = 0; i < 10 && joint->getState() != NX_JS_BROKEN; ++i) {
    scene->simulate(1.0f / 60.0f);
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  // Without this check an intact joint would make the export tests below fail for a misleading
  // reason.
  ASSERT_EQ(joint->getState(), NX_JS_BROKEN);
  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  EXPECT_FALSE(addJoint(c, joint, nullptr, nullptr));
  EXPECT_EQ(addSceneJoints(c, scene), 0u);
  // The scene record exists although no joint was added, so a refused joint can still leave an
  // empty scene behind.
  EXPECT_EQ(c->mScenes.items[0]->mJoints.size(), 0u);
  releaseCollection(c);
}

TEST(Export, CompartmentsComeFromTheLiveCompartment) {
  LiveSdk live;
  NxScene* scene = live.scene();
  NxCompartmentDesc cd;
  cd.gridHashTablePower = 6;
  cd.timeScale = 0.5f;
  NxCompartment* compartment = scene->createCompartment(cd);
  ASSERT_NE(compartment, nullptr);
  NxBoxShapeDesc box;
  NxActorDesc a;
  NxBodyDesc body;
  a.body = &body;
  a.density = 1;
  a.shapes = {&box};
  // The compartment is reachable only through this actor: exporting the actor has to create the
  // compartment record as well.
  a.compartment = compartment;
  NxActor* actor = scene->createActor(a);
  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  ASSERT_TRUE(addActor(c, actor, nullptr, nullptr));
  ScnSceneDesc& s = *c->mScenes.items[0];
  ASSERT_EQ(s.mCompartments.size(), 1u);
  EXPECT_EQ(s.mCompartments.items[0]->gridHashTablePower, 6u);
  EXPECT_FLOAT_EQ(s.mCompartments.items[0]->timeScale, 0.5f);
  EXPECT_EQ(Str(s.mActors.items[0]->mCompartment), "Compartment_0");
  releaseCollection(c);
}

TEST(Export, HeightFieldsNeedSamples) {
  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  // Used without a live SDK, as the height fields here are filled in by hand.
  CollectionExporter exporter(c);
  NxHeightField empty;
  // A field without samples is refused and leaves no record, so the next one gets number 0.
  EXPECT_FALSE(exporter.exportHeightField(&empty, nullptr, nullptr));
  NxHeightField hills;
  hills.desc.nbRows = hills.desc.nbColumns = 2;
  hills.desc.sampleStride = 4;
  // Two rows of two samples at 4 bytes each make 16 bytes.
  hills.cells.assign(16, 0);
  // Byte 4 is the first byte of sample 1. Read as a little-endian 32-bit value, the sample is 7,
  // as expected below.
  hills.cells[4] = 7;  // the second sample's height
  EXPECT_TRUE(exporter.exportHeightField(&hills, nullptr, nullptr));
  EXPECT_FALSE(exporter.exportHeightField(&hills, nullptr, nullptr));
  ASSERT_EQ(c->mHeightFields.size(), 1u);
  EXPECT_STREQ(c->mHeightFields.items[0]->mId, "HeightField_0");
  ASSERT_EQ(c->mHeightFields.items[0]->mSamples.size(), 4u);
  EXPECT_EQ(c->mHeightFields.items[0]->mSamples[1], 7u);
  releaseCollection(c);
}

TEST(Export, TheLayerSavesJointsByTypeAndBodiesWithTheRecordDefaults) {
  LiveSdk live;
  NxScene* scene = live.scene();
  NxActor* a = MakeBox(scene, At(0, 2, 0), 0.5f, true);
  NxDistanceJointDesc d;
  d.actor[0] = a;
  d.maxDistance = 2;
  d.flags = NX_DJF_MAX_DISTANCE_ENABLED;
  NxJoint* joint = scene->createJoint(d);
  ASSERT_NE(joint, nullptr);
  joint->setName("cable");
  // Asking for another type gives null, and saving into a descriptor of another type returns
  // false. Code that walks mixed joints can use either to find the type.
  EXPECT_EQ(joint->is(NX_JOINT_REVOLUTE), nullptr);
  NxRevoluteJointDesc wrong;
  EXPECT_FALSE(joint->saveToDesc(wrong));
  NxDistanceJointDesc back;
  ASSERT_TRUE(joint->is(NX_JOINT_DISTANCE)->saveToDesc(back));
  EXPECT_EQ(back.actor[0], a);
  EXPECT_FLOAT_EQ(back.maxDistance, 2.0f);
  EXPECT_STREQ(back.name, "cable");

  // A body's wake-up counter starts at the float just below 0.4, as the records do.
  NxBodyDesc body;
  ScnBodyDesc record;
  // Compares bits, because EXPECT_FLOAT_EQ accepts neighbouring floats and would not notice a
  // difference in the last bit.
  EXPECT_EQ(std::memcmp(&body.wakeUpCounter, &record.wakeUpCounter, 4), 0);
  uint32_t bits;
  std::memcpy(&bits, &body.wakeUpCounter, 4);
  // The float nearest to 0.4 has the bits 0x3ECCCCCD; this is one step below it.
  EXPECT_EQ(bits, 0x3ECCCCCCu);
}

}  // namespace
