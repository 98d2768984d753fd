// A collection saved from records and loaded back is made into live objects of the
// physics layer through the records' copies and reference links: actors with the
// five basic shape kinds (the convex one from cooked bytes) and joints.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SceneIO/ScnSdk.h"
#include "SceneIO/ScnStringPool.h"
#include "tests/TestDir.h"
#include "tests/sceneio/ScnTestUtil.h"

using namespace SCN;

namespace {

// Appends an actor that stands at height 5. A mass of 0 leaves it without a body, which makes it
// static. The returned reference stays usable after further adds, because the list holds its
// records by pointer.
ScnActorDesc& AddActor(ScnSceneDesc& s, const char* id, float x, float mass) {
  ScnActorDesc& a = s.mActors.add();
  a.mId = internString(id);
  // Id and name are the same text, so the test can match a live actor's name to its record's id.
  a.name = internString(id);
  a.globalPose.t = {x, 5, 0};
  if (mass > 0) {
    a.mHasBody = true;
    a.mBody.mass = mass;
    a.mBody.massSpaceInertia = {1, 1, 1};
  }
  return a;
}

// Joint must be the record type that belongs to id: appendNew picks the type from id, and the
// static_cast does not check it.
template <class Joint>
Joint& AddJoint(ScnSceneDesc& s, int id, const char* name, const char* a0, const char* a1) {
  auto& j = static_cast<Joint&>(*s.mJoints.appendNew(id));
  j.joint.mId = internString(name);
  j.joint.name = internString(name);
  j.joint.mActor0 = internString(a0);
  j.joint.mActor1 = internString(a1);
  // This sets the anchor off the default, so the check on the hinge can tell that it was carried
  // over.
  j.joint.localAnchor0 = {1, 0, 0};
  return j;
}

// Builds the records the test saves: one static and four dynamic actors, joined by five joints.
// The caller owns the collection and has to release it.
ScnPhysicsCollection* Level() {
  ScnPhysicsCollection* c = createCollection("level", nullptr);
  ScnConvexMeshDesc& rock = c->mConvexMeshes.add();
  rock.mId = internString("rock mesh");
  rock.mPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  // The corners are ordered so that the face normals point outward; {0, 2, 1}, for example, faces
  // down along -z.
  rock.mTriangles = {ScnTriangle{{0, 2, 1}}, ScnTriangle{{0, 1, 3}}, ScnTriangle{{0, 3, 2}},
                     ScnTriangle{{1, 2, 3}}};
  ScnSceneDesc& s = c->mScenes.add();
  s.mId = internString("main");
  s.gravity = {0, -9.81f, 0};
  ScnMaterialDesc& m = s.mMaterials.add();
  // The crate's box refers to this index, and the test asks the scene for material 1, so the first
  // material created has to land there.
  m.mMaterialIndex = 1;
  m.restitution = 0.25f;
  m.staticFriction = 0.75f;

  AddActor(s, "ground", 0, 0).mShapes.appendNew(SC_NxPlaneShapeDesc);
  auto& box = static_cast<ScnBoxShapeDesc&>(
      *AddActor(s, "crate", 0, 2).mShapes.appendNew(SC_NxBoxShapeDesc));
  // Three different half extents, so that swapped axes would show up in the comparison.
  box.dimensions = {0.5f, 1, 1.5f};
  box.shape.materialIndex = 1;
  box.shape.localPose.t = {0, 0.25f, 0};
  static_cast<ScnSphereShapeDesc&>(*AddActor(s, "ball", 3, 1).mShapes.appendNew(
                                       SC_NxSphereShapeDesc))
      .radius = 0.75f;
  auto& pill = static_cast<ScnCapsuleShapeDesc&>(
      *AddActor(s, "pill", 6, 1).mShapes.appendNew(SC_NxCapsuleShapeDesc));
  pill.radius = 0.3f;
  pill.height = 1.2f;
  static_cast<ScnConvexShapeDesc&>(*AddActor(s, "rock", 9, 3).mShapes.appendNew(
                                       SC_NxConvexShapeDesc))
      .mMeshData = rock.mId;

  auto& hinge = AddJoint<ScnRevoluteJointDesc>(s, SC_NxRevoluteJointDesc, "hinge", "crate", "ball");
  hinge.limit.low.value = -0.5f;
  hinge.limit.high.value = 0.5f;
  hinge.flags = NX_RJF_LIMIT_ENABLED;
  auto& socket = AddJoint<ScnSphericalJointDesc>(s, SC_NxSphericalJointDesc, "socket", "ball", "pill");
  socket.swingLimit.value = 0.7f;
  socket.flags = NX_SJF_SWING_LIMIT_ENABLED;
  auto& d6 = AddJoint<ScnD6JointDesc>(s, SC_NxD6JointDesc, "six", "pill", "rock");
  // The swing motions are left alone on purpose of the later check, which expects them to be free
  // by default.
  d6.xMotion = d6.yMotion = d6.zMotion = NX_D6JOINT_MOTION_LOCKED;
  d6.twistMotion = NX_D6JOINT_MOTION_LIMITED;
  d6.twistLimit.low.value = -0.2f;
  d6.twistLimit.high.value = 0.3f;
  auto& rope = AddJoint<ScnDistanceJointDesc>(s, SC_NxDistanceJointDesc, "rope", "crate", "rock");
  rope.maxDistance = 10;
  rope.flags = NX_DJF_MAX_DISTANCE_ENABLED;
  // A joint needs at least one dynamic actor; here it is the crate, as the ground is static.
  AddJoint<ScnFixedJointDesc>(s, SC_NxFixedJointDesc, "weld", "ground", "crate");
  return c;
}

// The steps of an instantiation that these records need: meshes from their cooked
// bytes, the scene, its materials, actors with shapes, and joints.
NxScene* Instantiate(NxPhysicsSDK* sdk, ScnPhysicsCollection* c) {
  // The copies below resolve ids through the records' links, so links from an earlier run must be
  // gone first.
  clearInstanceLinks(c);
  for (auto& mesh : c->mConvexMeshes.items) {
    ImportMemoryReadBuffer bytes(mesh->mCookedData.data(), mesh->mCookedData.size());
    // Meshes come before actors, because makeSdkShape turns a shape's mesh id into this link.
    mesh->mInstance = sdk->createConvexMesh(bytes);
  }
  ScnSceneDesc& s = *c->mScenes.items[0];
  NxSceneDesc sd;
  // The scene descriptor only points to bounds and limits, so both must live until createScene has
  // read them.
  NxBounds3 bounds;
  NxSceneLimits limits;
  copyToSdk(s, sd, bounds, limits);
  NxScene* scene = sdk->createScene(sd);
  if (!scene) return nullptr;
  s.mInstance = scene;
  // Lookups of actors by id give null without a current scene, so this must be set before the
  // joints are made.
  c->mCurrentScene = &s;
  for (auto& m : s.mMaterials.items) {
    NxMaterialDesc md;
    // Declared next to md because md.spring points to it until createMaterial is done.
    NxSpringDesc spring;
    copyToSdk(*m, md, spring);
    m->mInstance = scene->createMaterial(md);
  }
  for (auto& a : s.mActors.items) {
    NxActorDesc ad;
    // Declared outside the if, since ad.body keeps its address until createActor.
    NxBodyDesc body;
    copyToSdk(c, *a, ad);
    if (a->mHasBody) {
      copyToSdk(a->mBody, body);
      ad.body = &body;
    }
    // Owns the shape descriptors while ad.shapes holds bare pointers. Growth of the vector moves
    // the owners, not the descriptors, so those pointers stay valid.
    std::vector<std::unique_ptr<NxShapeDesc>> shapes;
    for (auto& shape : a->mShapes.items) {
      shapes.push_back(makeSdkShape(c, *shape));
      ad.shapes.push_back(shapes.back().get());
    }
    // Joints find their actors through this link, so the actor loop has to finish before the joint
    // loop starts.
    a->mInstance = scene->createActor(ad);
  }
  for (auto& j : s.mJoints.items) {
    std::unique_ptr<NxJointDesc> jd = makeSdkJoint(c, *j);
    // A record that gives no descriptor is skipped here and would show up in the test's count of
    // five joints.
    if (jd) j->mInstance = scene->createJoint(*jd);
  }
  return scene;
}

}  // namespace

// Takes the records from memory to a file, back to new records and on to live objects, then
// compares those objects with the values set in Level, finding them by name.
TEST(RecordInstances, ASavedCollectionBecomesActorsShapesAndJoints) {
  TestDir dir;
  CapturedMessages messages;
  ScnPhysicsCollection* level = Level();
  // Saved cooked: the convex mesh travels as cooked bytes only.
  ASSERT_TRUE(saveCollection(level, "level.xml", Xml, false, true));
  releaseCollection(level);
  // The cooked save leaves this global switched on, so it is reset for later saves.
  saveCooked = false;
  ScnPhysicsCollection* c = loadCollection("level.xml", Xml);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(c->mConvexMeshes.items[0]->mPoints.empty());

  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
  ASSERT_NE(sdk, nullptr);
  NxScene* scene = Instantiate(sdk, c);
  ASSERT_NE(scene, nullptr);
  EXPECT_TRUE(messages.messages.empty()) << messages.messages[0].second;
  NxVec3 gravity;
  scene->getGravity(gravity);
  EXPECT_FLOAT_EQ(gravity.y, -9.81f);

  ASSERT_EQ(scene->getNbActors(), 5u);
  // Reading a name that is not in the map yields null, which is why the crate is asserted before
  // use.
  std::map<std::string, NxActor*> actors;
  for (NxU32 i = 0; i < scene->getNbActors(); ++i)
    actors[scene->getActors()[i]->getName()] = scene->getActors()[i];
  ScnSceneDesc& s = *c->mScenes.items[0];
  for (auto& a : s.mActors.items) EXPECT_EQ(a->mInstance, actors[a->mId]) << a->mId;

  NxActor* crate = actors["crate"];
  ASSERT_NE(crate, nullptr);
  EXPECT_TRUE(crate->isDynamic());
  EXPECT_FALSE(actors["ground"]->isDynamic());
  EXPECT_EQ(crate->getGlobalPose().t, NxVec3(0, 5, 0));
  // A box of these half extents has a volume of 1 x 2 x 3 = 6, so a mass of 2 comes from the
  // record and not from density 1.
  EXPECT_FLOAT_EQ(crate->getMass(), 2.0f);
  ASSERT_EQ(crate->getNbShapes(), 1u);
  NxBoxShape* box = crate->getShapes()[0]->isBox();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getDimensions(), NxVec3(0.5f, 1, 1.5f));
  EXPECT_EQ(box->getMaterial(), 1);
  EXPECT_FLOAT_EQ(box->getLocalPose().t.y, 0.25f);
  ASSERT_NE(actors["ground"]->getShapes()[0]->isPlane(), nullptr);
  NxSphereShape* ball = actors["ball"]->getShapes()[0]->isSphere();
  ASSERT_NE(ball, nullptr);
  EXPECT_FLOAT_EQ(ball->getRadius(), 0.75f);
  NxCapsuleShape* pill = actors["pill"]->getShapes()[0]->isCapsule();
  ASSERT_NE(pill, nullptr);
  EXPECT_FLOAT_EQ(pill->getRadius(), 0.3f);
  EXPECT_FLOAT_EQ(pill->getHeight(), 1.2f);
  NxConvexShape* rock = actors["rock"]->getShapes()[0]->isConvexMesh();
  ASSERT_NE(rock, nullptr);
  // Comparing addresses shows that the shape uses the very mesh made from the cooked bytes, not
  // another with equal contents.
  EXPECT_EQ(&rock->getConvexMesh(), c->mConvexMeshes.items[0]->mInstance);
  NxMaterial* material = scene->getMaterialFromIndex(1);
  ASSERT_NE(material, nullptr);
  NxMaterialDesc md;
  material->saveToDesc(md);
  EXPECT_FLOAT_EQ(md.restitution, 0.25f);
  EXPECT_FLOAT_EQ(md.staticFriction, 0.75f);

  ASSERT_EQ(scene->getNbJoints(), 5u);
  std::map<std::string, NxJoint*> joints;
  scene->resetJointIterator();
  while (NxJoint* j = scene->getNextJoint()) joints[j->getName()] = j;
  NxJoint* hinge = joints["hinge"];
  ASSERT_NE(hinge, nullptr);
  EXPECT_EQ(hinge->getType(), NX_JOINT_REVOLUTE);
  NxActor* a0 = nullptr;
  NxActor* a1 = nullptr;
  hinge->getActors(&a0, &a1);
  // The order of the two actors matters too: mActor0 must come back first.
  EXPECT_EQ(a0, crate);
  EXPECT_EQ(a1, actors["ball"]);
  // The downcast is valid only for a revolute joint, the type compared above.
  auto& hd = static_cast<const NxRevoluteJointDesc&>(hinge->desc());
  EXPECT_FLOAT_EQ(hd.limit.high.value, 0.5f);
  EXPECT_EQ(hd.flags, NxU32(NX_RJF_LIMIT_ENABLED));
  EXPECT_EQ(hd.localAnchor[0], NxVec3(1, 0, 0));
  ASSERT_NE(joints["socket"], nullptr);
  EXPECT_EQ(joints["socket"]->getType(), NX_JOINT_SPHERICAL);
  EXPECT_FLOAT_EQ(static_cast<const NxSphericalJointDesc&>(joints["socket"]->desc()).swingLimit.value,
                  0.7f);
  ASSERT_NE(joints["six"], nullptr);
  auto& d6 = static_cast<const NxD6JointDesc&>(joints["six"]->desc());
  EXPECT_EQ(d6.xMotion, NX_D6JOINT_MOTION_LOCKED);
  EXPECT_EQ(d6.twistMotion, NX_D6JOINT_MOTION_LIMITED);
  // Level never set this motion, so the value is the default, carried through file and copy.
  EXPECT_EQ(d6.swing1Motion, NX_D6JOINT_MOTION_FREE);
  EXPECT_FLOAT_EQ(d6.twistLimit.high.value, 0.3f);
  ASSERT_NE(joints["rope"], nullptr);
  EXPECT_FLOAT_EQ(static_cast<const NxDistanceJointDesc&>(joints["rope"]->desc()).maxDistance, 10);
  ASSERT_NE(joints["weld"], nullptr);
  EXPECT_EQ(joints["weld"]->getType(), NX_JOINT_FIXED);

  // Shape references by actor and index are checked against the actor's shapes.
  EXPECT_EQ(shapeOfActor(c, "crate", 0), crate->getShapes()[0]);
  // Indices count from 0, so with one shape index 1 is the first that is refused, with null and a
  // message.
  EXPECT_EQ(shapeOfActor(c, "crate", 1), nullptr);
  EXPECT_TRUE(messages.has("Actor 'crate' has 1 shapes; shape 1 referenced"));
  ScnFluidEmitterDesc emitter;
  emitter.mFrameActor = internString("ball");
  NxFluidEmitterDesc ed;
  copyToSdk(c, emitter, ed);
  // The frame shape index was left at its default, which selects the first shape of the ball.
  EXPECT_EQ(ed.frameShape, actors["ball"]->getShapes()[0]);
  emitter.mFrameShape = 7;
  copyToSdk(c, emitter, ed);
  // The same descriptor is reused, so null here shows that the shape from the first copy was
  // overwritten.
  EXPECT_EQ(ed.frameShape, nullptr);

  // The scene runs with what was made.
  for (int i = 0; i < 10; ++i) {
    scene->simulate(1.0f / 60);
    // Waits for the step to finish; each simulate needs its fetchResults before the next one.
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  }
  // This also destroys the scene and its objects, so neither the maps nor the links in the records
  // may be followed afterwards.
  sdk->release();
  releaseCollection(c);
  saveDefaults = true;
}
