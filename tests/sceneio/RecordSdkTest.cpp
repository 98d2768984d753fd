// Records and the physics layer: copies to and from the descriptors, lookups and
// reference links, mesh data conversion, cooking, memory streams, and a collection
// made into live actors, shapes and joints.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PhysX/Nx/NxCooking.h"
#include "SceneIO/ScnSdk.h"
#include "tests/TestDir.h"
#include "tests/sceneio/RecordTestUtil.h"
#include "tests/sceneio/ScnTestUtil.h"

using namespace SCN;
using namespace scntest;

namespace {

// Counts the places where part starts in text. The search resumes one character after a hit, so
// overlapping hits count as well: "aa" occurs twice in "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Fields the descriptors have no place for. They are skipped in comparisons, since a record copied
// back from a descriptor cannot have them.
const std::set<std::string> kIds = {"mId", "mUserProperties"};

// Takes its set by value, so it can add the common ids to the caller's fields and hand back the
// union without touching kIds.
std::set<std::string> With(std::set<std::string> more) {
  more.insert(kIds.begin(), kIds.end());
  return more;
}

// A tetrahedron: four points and four triangles.
void Tetrahedron(ScnVec3Array& points, ScnTriangleArray& tris, float size = 1) {
  points = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
  // The corners are ordered so that the face normals point outward: {0, 2, 1} faces -z and {1, 2,
  // 3} faces away from the origin.
  tris = {ScnTriangle{{0, 2, 1}}, ScnTriangle{{0, 1, 3}}, ScnTriangle{{0, 3, 2}},
          ScnTriangle{{1, 2, 3}}};
}

// The one-of-each collection with its references naming its own records and fake
// instance links (lookups compare links; nothing here dereferences them).
struct LinkedOneOfEach {
  ScnPhysicsCollection* c = OneOfEach();
  // One byte stands for each live object. Only the addresses count, and they must differ; they
  // stay valid as long as this struct does.
  char objects[16] = {};
  LinkedOneOfEach() {
    ScnSceneDesc& s = *c->mScenes.items[0];
    // Lookups of scene-level records, such as actors and compartments, need a current scene.
    c->mCurrentScene = &s;
    ScnActorDesc& actor = *s.mActors.items[0];
    ScnCompartmentDesc& compartment = *s.mCompartments.items[0];
    actor.mInstance = objects + 0;
    compartment.mInstance = objects + 1;
    c->mConvexMeshes.items[0]->mInstance = objects + 2;
    c->mTriangleMeshes.items[0]->mInstance = objects + 3;
    c->mHeightFields.items[0]->mInstance = objects + 4;
    c->mSkeletons.items[0]->mInstance = objects + 5;
    c->mClothMeshes.items[0]->mInstance = objects + 6;
    c->mSoftBodyMeshes.items[0]->mInstance = objects + 7;
    // References are stored as ids. A copy to the layer turns the id into the link set above, and
    // the copy back turns the link into the id again, so both must be present.
    actor.mCompartment = compartment.mId;
    // The skeleton reference goes to every shape, while a mesh reference exists only in the three
    // mesh kinds, so the kind is checked before each cast.
    for (auto& shape : actor.mShapes.items) {
      shape->shape.mCCDSkeleton = c->mSkeletons.items[0]->mId;
      if (shape->kind() == SC_NxConvexShapeDesc)
        static_cast<ScnConvexShapeDesc&>(*shape).mMeshData = c->mConvexMeshes.items[0]->mId;
      if (shape->kind() == SC_NxTriangleMeshShapeDesc)
        static_cast<ScnTriangleMeshShapeDesc&>(*shape).mMeshData =
            c->mTriangleMeshes.items[0]->mId;
      if (shape->kind() == SC_NxHeightFieldShapeDesc)
        static_cast<ScnHeightFieldShapeDesc&>(*shape).mHeightField = c->mHeightFields.items[0]->mId;
    }
    // Both ends name the same actor. That is enough for lookups, and no live joint is made from
    // these records.
    for (auto& j : s.mJoints.items) j->joint.mActor0 = j->joint.mActor1 = actor.mId;
    s.mEffectors.items[0]->mBody1 = s.mEffectors.items[0]->mBody2 = actor.mId;
    s.mFluids.items[0]->mCompartment = compartment.mId;
    // Finding a frame shape means looking into the live actor's shapes, which a fake address does
    // not have, so the emitter gets no frame actor.
    s.mFluids.items[0]->mEmitters.items[0]->mFrameActor = nullptr;
    s.mCloths.items[0]->mCompartment = compartment.mId;
    s.mCloths.items[0]->mClothMesh = c->mClothMeshes.items[0]->mId;
    s.mSoftBodies.items[0]->mCompartment = compartment.mId;
    s.mSoftBodies.items[0]->mSoftBodyMesh = c->mSoftBodyMeshes.items[0]->mId;
    s.mForceFields.items[0]->mActor = actor.mId;
    // The cast is unchecked and relies on the fourth force-field shape being the convex one.
    static_cast<ScnConvexForceFieldShapeDesc&>(*s.mForceFields.items[0]->mShapes.items[3])
        .mMeshData = c->mConvexMeshes.items[0]->mId;
    // The record arrays hold 32-bit indices; the 16-bit bits of mesh flags are not
    // handed to the layer.
    c->mConvexMeshes.items[0]->flags &= ~2u;
    c->mTriangleMeshes.items[0]->mSimpleMesh.flags &= ~2u;
    c->mSkeletons.items[0]->mSimpleMesh.flags &= ~2u;
    c->mClothMeshes.items[0]->mSimpleMesh.flags &= ~2u;
  }
  // Releases the records only; the linked objects are bytes of this struct.
  ~LinkedOneOfEach() { releaseCollection(c); }
};

}  // namespace

// Each block copies a record to a descriptor, copies that into a fresh record and compares the
// text dumps of the two. Fields the descriptor does not carry are named in the skip set, so a
// field newly added to a record must be either copied both ways or skipped here.
TEST(RecordCopies, EveryCarriedFieldSurvivesTheDescriptorAndBack) {
  CapturedMessages messages;
  LinkedOneOfEach one;
  ScnPhysicsCollection* c = one.c;
  ScnSceneDesc& s = *c->mScenes.items[0];
  // Kept so that the global can be put back at the end. With cooking off, the mesh copies below
  // compare plain arrays.
  const bool cook = cookOnExport;
  cookOnExport = false;

  {
    NxSceneDesc d;
    NxBounds3 bounds;
    NxSceneLimits limits;
    copyToSdk(s, d, bounds, limits);
    // The descriptor refers to the caller's bounds and limits instead of holding them, so these
    // must outlive it.
    EXPECT_EQ(d.maxBounds, &bounds);
    EXPECT_EQ(d.limits, &limits);
    ScnSceneDesc back;
    copyFromSdk(d, back);
    // The filter setup is not part of the scene descriptor.
    auto skip = With({"mHasFilter", "mFilterBool", "mFilterOp0", "mFilterOp1", "mFilterOp2",
                      "mGroupMask0", "mGroupMask1"});
    EXPECT_EQ(DumpOf(back, skip, false), DumpOf(s, skip, false));
  }
  {
    ScnMaterialDesc& m = *s.mMaterials.items[0];
    NxMaterialDesc d;
    NxSpringDesc spring;
    copyToSdk(m, d, spring);
    // As with the scene, the spring is a separate object that the material descriptor only points
    // to.
    EXPECT_EQ(d.spring, &spring);
    ScnMaterialDesc back;
    copyFromSdk(d, back);
    // The layer assigns material indices itself and the descriptor has no field for one, so it
    // cannot come back.
    EXPECT_EQ(DumpOf(back, With({"mMaterialIndex"})), DumpOf(m, With({"mMaterialIndex"})));
  }
  {
    ScnCompartmentDesc& r = *s.mCompartments.items[0];
    NxCompartmentDesc d;
    copyToSdk(r, d);
    ScnCompartmentDesc back;
    copyFromSdk(d, back);
    EXPECT_EQ(DumpOf(back, kIds), DumpOf(r, kIds));
  }
  {
    ScnConstraintDominanceDesc& r = *s.mDominancePairs.items[0];
    NxConstraintDominance d;
    copyToSdk(r, d);
    ScnConstraintDominanceDesc back;
    copyFromSdk(d, back);
    // The groups belong to the pair, not to the dominance value, so the descriptor has no room for
    // them.
    auto skip = std::set<std::string>{"mGroup0", "mGroup1"};
    EXPECT_EQ(DumpOf(back, skip), DumpOf(r, skip));
  }
  {
    ScnActorDesc& a = *s.mActors.items[0];
    NxActorDesc d;
    NxBodyDesc body;
    copyToSdk(c, a, d);
    // The body has its own descriptor: the copy of the actor does not attach it, and the copy back
    // takes it as a separate argument.
    copyToSdk(a.mBody, body);
    // The compartment id was resolved to the fake link that the fixture gave its record.
    EXPECT_EQ(d.compartment, static_cast<void*>(one.objects + 1));
    ScnActorDesc back;
    copyFromSdk(c, d, &body, back);
    EXPECT_EQ(DumpOf(back, kIds, false), DumpOf(a, kIds, false));
    // An unknown compartment would have been added as a new record, so the count must still be 1.
    EXPECT_EQ(s.mCompartments.size(), 1u);  // the linked compartment record was found

    for (auto& shape : a.mShapes.items) {
      // The concrete descriptor type follows from the record's kind, and makeShapeRecord has to
      // get back from that type to the same kind.
      std::unique_ptr<NxShapeDesc> sd = makeSdkShape(c, *shape);
      ASSERT_NE(sd, nullptr) << shape->kind();
      std::unique_ptr<ScnShapeRecord> made = makeShapeRecord(c, *sd);
      ASSERT_NE(made, nullptr) << shape->kind();
      EXPECT_EQ(made->kind(), shape->kind());
      EXPECT_EQ(DumpOf(*made, kIds), DumpOf(*shape, kIds)) << shape->kind();
    }
  }
  for (auto& j : s.mJoints.items) {
    std::unique_ptr<NxJointDesc> d = makeSdkJoint(c, *j);
    ASSERT_NE(d, nullptr) << j->kind();
    // The fixture links the actor to the first byte, so the joint's first actor must be that
    // address.
    EXPECT_EQ(d->actor[0], static_cast<void*>(one.objects));
    std::unique_ptr<ScnJointRecord> made = makeJointRecord(c, *d);
    ASSERT_NE(made, nullptr) << j->kind();
    EXPECT_EQ(made->kind(), j->kind());
    // The limit planes and their point are handled by export and instantiation.
    auto skip = With({"mPlaneLimitPoint", "mOnActor2"});
    EXPECT_EQ(DumpOf(*made, skip, false), DumpOf(*j, skip, false)) << j->kind();
  }
  {
    ScnSpringAndDamperEffectorDesc& e = *s.mEffectors.items[0];
    NxSpringAndDamperEffectorDesc d;
    copyToSdk(c, e, d);
    ScnSpringAndDamperEffectorDesc back;
    copyFromSdk(c, d, back);
    EXPECT_EQ(DumpOf(back, kIds), DumpOf(e, kIds));
  }
  {
    ScnFluidDesc& f = *s.mFluids.items[0];
    NxFluidDesc d;
    copyToSdk(c, f, d);
    ASSERT_EQ(d.emitters.size(), 1u);
    // Particle buffers are not copied: the descriptor points into the record's arrays, so the
    // record must stay alive and its arrays unchanged while the descriptor is in use.
    EXPECT_EQ(d.initialParticleData.bufferPos, &f.mInitialParticleData.mBufferPos[0].x);
    EXPECT_EQ(d.initialParticleData.bufferFlag, f.mInitialParticleData.mBufferFlag.data());
    EXPECT_EQ(*d.initialParticleData.numParticlesPtr, 4u);
    ScnFluidDesc back;
    copyFromSdk(c, d, back);
    // The particle data is left out here because the pointer checks above cover it.
    EXPECT_EQ(DumpOf(back, With({"mInitialParticleData"}), false),
              DumpOf(f, With({"mInitialParticleData"}), false));
    // The fixture clears the frame actor, so the frame fields have nothing to compare and are
    // skipped.
    auto skip = With({"mFrameActor", "mFrameShape"});
    EXPECT_EQ(DumpOf(*back.mEmitters.items[0], skip), DumpOf(*f.mEmitters.items[0], skip));
  }
  {
    ScnClothDesc& r = *s.mCloths.items[0];
    NxClothDesc d;
    copyToSdk(c, r, d);
    ScnClothDesc back;
    copyFromSdk(c, d, back);
    EXPECT_EQ(DumpOf(back, With({"mActiveState"}), false), DumpOf(r, With({"mActiveState"}), false));
  }
  {
    ScnSoftBodyDesc& r = *s.mSoftBodies.items[0];
    NxSoftBodyDesc d;
    copyToSdk(c, r, d);
    ScnSoftBodyDesc back;
    copyFromSdk(c, d, back);
    EXPECT_EQ(DumpOf(back, With({"mActiveState"}), false), DumpOf(r, With({"mActiveState"}), false));
  }
  {
    ScnForceFieldDesc& r = *s.mForceFields.items[0];
    NxForceFieldDesc d;
    // Owns the shape descriptors that d.shapes refers to, so it must live until copyFromSdk has
    // read d.
    std::vector<std::unique_ptr<NxForceFieldShapeDesc>> shapes;
    copyToSdk(c, r, d, shapes);
    EXPECT_EQ(d.shapes.size(), 4u);
    ScnForceFieldDesc back;
    copyFromSdk(c, d, back);
    EXPECT_EQ(DumpOf(back, kIds), DumpOf(r, kIds));
  }

  // Meshes.
  {
    ScnConvexMeshDesc& r = *c->mConvexMeshes.items[0];
    NxConvexMeshDesc d;
    // Copies of mesh records return a bool, because they check their arrays first and refuse a
    // mesh that does not add up.
    ASSERT_TRUE(copyToSdk(r, d));
    ScnConvexMeshDesc back;
    copyFromSdk(d, back);
    EXPECT_EQ(DumpOf(back, kIds), DumpOf(r, kIds));
  }
  {
    ScnTriangleMeshDesc& r = *c->mTriangleMeshes.items[0];
    NxTriangleMeshDesc d;
    ASSERT_TRUE(copyToSdk(r, d));
    // The record keeps material indices as 32-bit values, hence a stride of 4 bytes.
    EXPECT_EQ(d.materialIndexStride, 4u);
    ScnTriangleMeshDesc back;
    copyFromSdk(d, back);
    // The page map travels outside the descriptor.
    auto skip = With({"mPmapSize", "mPmapDensity", "mPmapData"});
    EXPECT_EQ(DumpOf(back, skip), DumpOf(r, skip));
  }
  {
    ScnHeightFieldDesc& r = *c->mHeightFields.items[0];
    NxHeightFieldDesc d;
    ASSERT_TRUE(copyToSdk(r, d));
    ScnHeightFieldDesc back;
    copyFromSdk(d, back);
    EXPECT_EQ(DumpOf(back, kIds), DumpOf(r, kIds));
  }
  {
    ScnCCDSkeletonDesc& r = *c->mSkeletons.items[0];
    NxSimpleTriangleMesh d;
    ASSERT_TRUE(copyToSdk(r, d));
    ScnCCDSkeletonDesc back;
    copyFromSdk(d, back);
    EXPECT_EQ(DumpOf(back, kIds), DumpOf(r, kIds));
  }
  {
    ScnClothMeshDesc& r = *c->mClothMeshes.items[0];
    NxClothMeshDesc d;
    ASSERT_TRUE(copyToSdk(r, d));
    EXPECT_EQ(d.flags & NX_CLOTH_MESH_TEARABLE, NX_CLOTH_MESH_TEARABLE);
    ScnClothMeshDesc back;
    copyFromSdk(d, back);
    EXPECT_EQ(DumpOf(back, kIds), DumpOf(r, kIds));
  }
  {
    ScnSoftBodyMeshDesc& r = *c->mSoftBodyMeshes.items[0];
    NxSoftBodyMeshDesc d;
    ASSERT_TRUE(copyToSdk(r, d));
    // Four 32-bit vertex indices make up one tetrahedron: 4 x 4 = 16 bytes.
    EXPECT_EQ(d.tetrahedronStrideBytes, 16u);
    ScnSoftBodyMeshDesc back;
    copyFromSdk(d, back);
    EXPECT_EQ(DumpOf(back, kIds), DumpOf(r, kIds));
  }
  // One capture spans the whole test, so a reference that failed to resolve in any block shows up
  // here. The first message is read only if the check fails, so an empty list does no harm.
  EXPECT_TRUE(messages.errors().empty()) << messages.errors()[0];
  cookOnExport = cook;
}

// Follows references both ways, from id to live object and from object to id, and checks what is
// reported when a record is absent or has no object.
TEST(RecordLinks, LookupsFollowLinksAndReportDanglingReferences) {
  CapturedMessages messages;
  ScnPhysicsCollection* c = createCollection("links", nullptr);
  ScnSceneDesc& s = c->mScenes.add();
  // Left unset because only the addresses are used; nothing reads the bytes.
  char objects[8];
  ScnActorDesc& first = s.mActors.add();
  ScnActorDesc& second = s.mActors.add();
  // Two actors share one id, to pin down which of them a lookup by id returns.
  first.mId = second.mId = internString("twin");
  first.mInstance = objects + 0;
  second.mInstance = objects + 1;
  ScnConvexMeshDesc& failed = c->mConvexMeshes.add();
  // The record exists but gets no instance link, which stands for a mesh whose creation failed.
  failed.mId = internString("hull");
  ScnCCDSkeletonDesc& skeleton = c->mSkeletons.add();
  skeleton.mId = internString("bones");

  // Without a current scene, scene-level lookups give null.
  EXPECT_EQ(actorById(c, "twin"), nullptr);
  c->mCurrentScene = &s;
  EXPECT_EQ(actorById(c, "twin"), static_cast<void*>(objects + 0));  // the first match
  // The lookup by object compares links, so it finds the second actor although a lookup by its id
  // gives the first.
  EXPECT_STREQ(actorIdByObject(c, reinterpret_cast<NxActor*>(objects + 1)), "twin");
  EXPECT_EQ(actorById(c, nullptr), nullptr);
  // Neither a null id nor the lack of a current scene counts as a dangling reference, so nothing
  // is reported.
  EXPECT_TRUE(messages.messages.empty());

  // A reference to no record, and one to a record whose object was not created.
  ScnBoxShapeDesc box;
  box.shape.mCCDSkeleton = internString("missing");
  EXPECT_EQ(makeSdkShape(c, box)->ccdSkeleton, nullptr);
  EXPECT_TRUE(messages.has("CCDSkeleton 'missing' referenced but not found"));
  box.shape.mCCDSkeleton = skeleton.mId;
  // The record is found this time, but it has no object, so the result is null as well.
  EXPECT_EQ(makeSdkShape(c, box)->ccdSkeleton, nullptr);
  ScnConvexShapeDesc convex;
  convex.mMeshData = failed.mId;
  // A descriptor is returned even though its mesh is missing, so a caller must expect a null
  // meshData.
  auto sd = makeSdkShape(c, convex);
  EXPECT_EQ(static_cast<NxConvexShapeDesc&>(*sd).meshData, nullptr);
  EXPECT_TRUE(messages.has("ConvexMesh hull was not successfully created."));
  ScnFixedJointDesc joint;
  joint.joint.mActor0 = internString("ghost");
  auto jd = makeSdkJoint(c, joint);
  EXPECT_EQ(jd->actor[0], nullptr);
  EXPECT_TRUE(messages.has("Actor 'ghost' referenced but not found"));

  // Compartment export: one record per compartment, numbered in the scene.
  NxCompartmentDesc values;
  values.gridHashTablePower = 5;
  // A real object is needed here, because the export reads the compartment's values; a fake
  // address would not do.
  NxCompartment live(values);
  NxCompartment* compartment = &live;
  const char* id = exportCompartment(c, compartment);
  EXPECT_STREQ(id, "Compartment_0");
  // Comparing the pointers shows that the second export returns the id of the existing record
  // instead of making "Compartment_1".
  EXPECT_EQ(exportCompartment(c, compartment), id);
  ASSERT_EQ(s.mCompartments.size(), 1u);
  EXPECT_EQ(s.mCompartments.items[0]->gridHashTablePower, 5u);
  EXPECT_EQ(compartmentById(c, "Compartment_0"), compartment);
  EXPECT_EQ(exportCompartment(c, nullptr), nullptr);

  // Scene and instance records by id, with their positions.
  s.mId = internString("main");
  c->mSceneInstances.add().mId = internString("a");
  c->mSceneInstances.add().mId = internString("b");
  // Starts at a value that is no position here, so the 0 below proves that the lookup wrote it.
  size_t at = 9;
  EXPECT_EQ(sceneRecordById(c, "main", &at), &s);
  EXPECT_EQ(at, 0u);
  EXPECT_EQ(sceneInstanceById(c, "b", &at), c->mSceneInstances.items[1].get());
  EXPECT_EQ(at, 1u);
  EXPECT_EQ(sceneRecordById(c, "Main"), nullptr);  // case matters

  clearInstanceLinks(c);
  // Clearing also drops the current scene, so scene-level lookups give null until it is set again.
  EXPECT_EQ(c->mCurrentScene, nullptr);
  EXPECT_EQ(first.mInstance, nullptr);
  // Only the links go; the records themselves, here the exported compartment, remain in the
  // collection.
  EXPECT_EQ(s.mCompartments.items[0]->mInstance, nullptr);
  releaseCollection(c);
}

TEST(RecordLinks, FluidParticlesAreHandedOverOnlyWhereBuffersMatchThePositions) {
  ScnFluidDesc f;
  NxFluidDesc d;
  // This fluid refers to no other record, so the copy can do without a collection.
  copyToSdk(nullptr, f, d);
  // Without positions there are no particles, so neither buffers nor a count are handed over.
  EXPECT_EQ(d.initialParticleData.bufferPos, nullptr);
  EXPECT_EQ(d.initialParticleData.numParticlesPtr, nullptr);

  ScnParticleData& p = f.mInitialParticleData;
  p.mBufferPos = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  p.mBufferVel = {{1, 1, 1}, {2, 2, 2}};  // one short
  p.mBufferLife = {1, 2, 3};
  p.mBufferId = {7, 8, 9};
  copyToSdk(nullptr, f, d);
  const NxParticleData& out = d.initialParticleData;
  EXPECT_EQ(out.bufferPos, &p.mBufferPos[0].x);
  // A position is three 4-byte floats, which gives a stride of 12.
  EXPECT_EQ(out.bufferPosByteStride, 12u);
  // Two velocities cannot serve three positions, so this buffer is dropped together with its
  // stride. The buffers of matching length are still passed on.
  EXPECT_EQ(out.bufferVel, nullptr);
  EXPECT_EQ(out.bufferVelByteStride, 0u);
  EXPECT_EQ(out.bufferLife, p.mBufferLife.data());
  EXPECT_EQ(out.bufferLifeByteStride, 4u);
  EXPECT_EQ(out.bufferDensity, nullptr);
  EXPECT_EQ(out.bufferId, p.mBufferId.data());
  // The layer gets the address of the record's own counter, which the copy sets to the number of
  // positions.
  EXPECT_EQ(out.numParticlesPtr, &p.mParticleCount);
  EXPECT_EQ(p.mParticleCount, 3u);
}

// Each case builds a record with one defect, and its copy must return false and report the text in
// message. To cover a new check, add a case.
TEST(RecordMeshes, ArraysAreCheckedAgainstTheirDeclaredSizes) {
  struct Case {
    const char* name;
    std::function<bool()> copy;
    const char* message;
  };
  const Case cases[] = {
      {"convex index past the points",
       [] {
         ScnConvexMeshDesc r;
         Tetrahedron(r.mPoints, r.mTriangles);
         // With four points the valid indices are 0 to 3, so 4 is the smallest bad one and catches
         // an off-by-one in the check.
         r.mTriangles[2].v[1] = 4;
         NxConvexMeshDesc d;
         return copyToSdk(r, d);
       },
       "names point 4 of 4"},
      {"convex cooked size",
       [] {
         ScnConvexMeshDesc r;
         r.mCookedDataSize = 100;
         r.mCookedData.assign(10, 1);
         NxConvexMeshDesc d;
         return copyToSdk(r, d);
       },
       "100 cooked bytes declared, 10 held"},
      {"triangle mesh index",
       [] {
         ScnTriangleMeshDesc r;
         Tetrahedron(r.mSimpleMesh.mPoints, r.mSimpleMesh.mTriangles);
         // The largest 32-bit index: a check that added 1 to it would wrap to 0 and let it pass.
         r.mSimpleMesh.mTriangles[0].v[0] = 0xFFFFFFFFu;
         NxTriangleMeshDesc d;
         return copyToSdk(r, d);
       },
       "names point 4294967295"},
      {"triangle mesh material indices",
       [] {
         ScnTriangleMeshDesc r;
         Tetrahedron(r.mSimpleMesh.mPoints, r.mSimpleMesh.mTriangles);
         // Material indices may be absent, but if there are some, each triangle needs one: 2 for 4
         // triangles is refused.
         r.mMaterialIndices = {1, 2};
         NxTriangleMeshDesc d;
         return copyToSdk(r, d);
       },
       "2 material indices for 4 triangles"},
      {"height field samples",
       [] {
         ScnHeightFieldDesc r;
         r.nbRows = 2;
         r.nbColumns = 2;
         // 2 rows of 2 columns need 4 samples, so one is missing.
         r.mSamples = {1, 2, 3};
         NxHeightFieldDesc d;
         return copyToSdk(r, d);
       },
       "3 samples for 2 rows and 2 columns"},
      {"height field rows overflow",
       [] {
         ScnHeightFieldDesc r;
         // 65536 x 65536 is 2^32, which does not fit in 32 bits. The single sample must still be
         // refused, and the message must name the sizes as given.
         r.nbRows = 0x10000;
         r.nbColumns = 0x10000;
         r.mSamples = {1};
         NxHeightFieldDesc d;
         return copyToSdk(r, d);
       },
       "1 samples for 65536 rows"},
      {"cloth masses",
       [] {
         ScnClothMeshDesc r;
         Tetrahedron(r.mSimpleMesh.mPoints, r.mSimpleMesh.mTriangles);
         // Three masses for the four points of the tetrahedron.
         r.mVertexMasses = {1, 2, 3};
         NxClothMeshDesc d;
         return copyToSdk(r, d);
       },
       "Vertex masses"},
      {"CCD skeleton index",
       [] {
         ScnCCDSkeletonDesc r;
         Tetrahedron(r.mSimpleMesh.mPoints, r.mSimpleMesh.mTriangles);
         // Removing the last point leaves indices 0 to 2 valid, while three of the triangles still
         // name point 3.
         r.mSimpleMesh.mPoints.pop_back();
         NxSimpleTriangleMesh d;
         return copyToSdk(r, d);
       },
       "names point 3 of 3"},
      {"soft-body tetrahedron",
       [] {
         ScnSoftBodyMeshDesc r;
         r.mVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
         r.mTetrahedra = {ScnTetrahedron{{0, 1, 2, 9}}};
         NxSoftBodyMeshDesc d;
         return copyToSdk(r, d);
       },
       "names vertex 9 of 4"},
      {"soft-body vertex flags",
       [] {
         ScnSoftBodyMeshDesc r;
         r.mVertices = {{0, 0, 0}, {1, 0, 0}};
         r.mVertexFlags = {1};
         NxSoftBodyMeshDesc d;
         return copyToSdk(r, d);
       },
       "Vertex flags"},
  };
  for (const Case& k : cases) {
    // A fresh capture for each case, so that a message from an earlier case cannot satisfy a later
    // one.
    CapturedMessages messages;
    EXPECT_FALSE(k.copy()) << k.name;
    EXPECT_TRUE(messages.has(k.message)) << k.name << ": "
                                         << (messages.messages.empty() ? "" : messages.messages[0].second);
  }
  // A broken mesh is not cooked before a save.
  CapturedMessages messages;
  ScnConvexMeshDesc broken;
  Tetrahedron(broken.mPoints, broken.mTriangles);
  broken.mTriangles[0].v[0] = 12;
  // Other tests may have cooked meshes before, so the count is compared with its value here and
  // not with 0.
  const unsigned cooked = cookedMeshCount();
  EXPECT_FALSE(cookBeforeSave(broken));
  EXPECT_EQ(cookedMeshCount(), cooked);
  // A refused mesh must not be left looking cooked, as a size above 0 would claim bytes that do
  // not exist.
  EXPECT_EQ(broken.mCookedDataSize, 0u);
}

// Feeds descriptors with padded and 16-bit data, to show that the copies step by the given strides
// and widen indices to the record's 32 bits.
TEST(RecordMeshes, DescriptorsAreReadWithTheirStridesAndIndexSizes) {
  const bool cook = cookOnExport;
  cookOnExport = false;
  // Points padded to 16 bytes, 16-bit triangles padded to 8 bytes.
  const float points[] = {0, 0, 0, 9, 1, 0, 0, 9, 0, 1, 0, 9, 0, 0, 1, 9};
  // The 77s, like the 9s among the points, are padding. A reader that ignored the stride and
  // stepped by 6 bytes would take 77 as the first index of the second triangle.
  const uint16_t tris[] = {0, 2, 1, 77, 0, 1, 3, 77, 0, 3, 2, 77, 1, 2, 3, 77};
  NxConvexMeshDesc d;
  d.numVertices = 4;
  d.numTriangles = 4;
  d.pointStrideBytes = 16;
  d.triangleStrideBytes = 8;
  d.points = points;
  d.triangles = tris;
  d.flags = NX_CF_16_BIT_INDICES;
  ScnConvexMeshDesc r;
  copyFromSdk(d, r);
  ASSERT_EQ(r.mPoints.size(), 4u);
  // Point 3 starts at byte 3 x 16 = 48. With a packed stride of 12 it would start at byte 36, and
  // its z would be the padding value 9.
  EXPECT_EQ(r.mPoints[3].z, 1.0f);
  ASSERT_EQ(r.mTriangles.size(), 4u);
  // Triangle 3 starts at byte 3 x 8 = 24, which holds 1, 2, 3.
  EXPECT_EQ(r.mTriangles[3].v[0], 1u);
  EXPECT_EQ(r.mTriangles[3].v[2], 3u);
  // The record's 32-bit triangles go back without the 16-bit bit.
  NxConvexMeshDesc again;
  ASSERT_TRUE(copyToSdk(r, again));
  EXPECT_EQ(again.flags & NX_CF_16_BIT_INDICES, 0u);
  // Three 32-bit indices per triangle: 3 x 4 = 12 bytes.
  EXPECT_EQ(again.triangleStrideBytes, 12u);

  // A triangle mesh without material indices leaves the record's empty; with them,
  // one per triangle read with the descriptor's stride.
  NxTriangleMeshDesc t;
  t.numVertices = 4;
  t.numTriangles = 4;
  t.pointStrideBytes = 16;
  t.triangleStrideBytes = 8;
  t.points = points;
  t.triangles = tris;
  t.flags = NX_MF_16_BIT_INDICES;
  ScnTriangleMeshDesc tr;
  copyFromSdk(t, tr);
  EXPECT_TRUE(tr.mMaterialIndices.empty());
  // The indices are 16 bits wide but 4 bytes apart. Read without the stride they would come out as
  // 5, 0, 6, 0.
  const uint16_t materials[] = {5, 0, 6, 0, 7, 0, 8, 0};
  t.materialIndices = materials;
  t.materialIndexStride = 4;
  copyFromSdk(t, tr);
  EXPECT_EQ(tr.mMaterialIndices, (ScnUintArray{5, 6, 7, 8}));
  // A record with cooked data gives a descriptor without material indices.
  tr.mCookedData = {1, 2, 3};
  // Size and bytes have to agree, or the copy refuses the record as in the table of cases above.
  tr.mCookedDataSize = 3;
  NxTriangleMeshDesc out;
  ASSERT_TRUE(copyToSdk(tr, out));
  // The indices are still in the record; cooked data takes the place of the arrays in the
  // descriptor.
  EXPECT_EQ(out.materialIndices, nullptr);
  tr.mCookedData.clear();
  // Both are reset together, again so that size and bytes match; the copy then falls back to the
  // arrays.
  tr.mCookedDataSize = 0;
  ASSERT_TRUE(copyToSdk(tr, out));
  EXPECT_EQ(out.materialIndices, tr.mMaterialIndices.data());
  EXPECT_EQ(out.materialIndexStride, 4u);

  // Height-field samples: rows x columns words with the descriptor's stride.
  const uint32_t samples[] = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0};
  NxHeightFieldDesc h;
  h.nbRows = 2;
  h.nbColumns = 3;
  // Steps over the zero word after each sample, so the 2 x 3 = 6 samples are the words at even
  // places.
  h.sampleStride = 8;
  // The descriptor's field is not const but the array is, so copyFromSdk may only read through it.
  h.samples = const_cast<uint32_t*>(samples);
  ScnHeightFieldDesc hr;
  copyFromSdk(h, hr);
  EXPECT_EQ(hr.mSamples, (ScnUintArray{1, 2, 3, 4, 5, 6}));
  cookOnExport = cook;
}

TEST(RecordMeshes, MemoryStreamsGrowAndStopAtTheirEnd) {
  MemoryWriteBuffer w;
  const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  w.storeBuffer(ten, 10);
  // Growth gives the size needed plus 4096: 10 + 4096 = 4106.
  EXPECT_EQ(w.maxSize, 4106u);
  std::vector<uint8_t> more(5000, 0xAB);
  w.storeBuffer(more.data(), 5000);
  EXPECT_EQ(w.currentSize, 5010u);
  // The same rule again: 10 + 5000 = 5010 bytes do not fit in 4106, so the new size is 5010 + 4096
  // = 9106.
  EXPECT_EQ(w.maxSize, 9106u);
  // The last byte of the first store must survive the growth.
  EXPECT_EQ(w.data[9], 10);
  EXPECT_EQ(w.data[5009], 0xAB);
  w.storeDword(0x11223344).storeFloat(2.5f).storeByte(7);
  // The stores can be chained and add 4 + 4 + 1 = 9 bytes to the 5010.
  EXPECT_EQ(w.currentSize, 5019u);
  // This stream only writes; reading from it gives 0.
  EXPECT_EQ(w.readDword(), 0u);

  // The lowest byte comes first, so the first four bytes read as 0x11223344.
  const uint8_t bytes[6] = {0x44, 0x33, 0x22, 0x11, 0x01, 0x02};
  ImportMemoryReadBuffer r(bytes, sizeof bytes);
  EXPECT_EQ(r.readDword(), 0x11223344u);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.readDword(), 0u);  // two bytes left: refused
  EXPECT_TRUE(r.failed());
  uint8_t out[4] = {9, 9, 9, 9};
  r.readBuffer(out, 4);
  // A refused read clears the caller's buffer instead of leaving the 9s, so stale data cannot pass
  // for input.
  EXPECT_EQ(out[0], 0);
  // The bytes 0x01 and 0x02 were never delivered, yet the result is 0: after one refusal the
  // stream gives out no more data.
  EXPECT_EQ(r.readByte(), 0);
}

// Saves one collection plain and then cooked in both formats, and checks what the file holds, what
// the records keep in memory and how often cooking ran.
TEST(RecordCooking, CookedSavingWritesConvexAndTriangleMeshesCookedOnce) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("cooked", nullptr);
  ScnConvexMeshDesc& hull = c->mConvexMeshes.add();
  hull.mId = internString("hull");
  Tetrahedron(hull.mPoints, hull.mTriangles);
  ScnTriangleMeshDesc& floor = c->mTriangleMeshes.add();
  floor.mId = internString("floor");
  Tetrahedron(floor.mSimpleMesh.mPoints, floor.mSimpleMesh.mTriangles, 10);
  floor.mMaterialIndices = {1, 1, 2, 2};
  ScnCCDSkeletonDesc& bones = c->mSkeletons.add();
  // The skeleton and the cloth mesh are here for contrast: a cooked save must still write their
  // arrays.
  Tetrahedron(bones.mSimpleMesh.mPoints, bones.mSimpleMesh.mTriangles);
  ScnClothMeshDesc& sheet = c->mClothMeshes.add();
  Tetrahedron(sheet.mSimpleMesh.mPoints, sheet.mSimpleMesh.mTriangles);

  // Without cooked saving: arrays, and a cooked size of 0 written even where
  // defaults are left out.
  ASSERT_TRUE(saveCollection(c, "plain.xml", Xml, false, false));
  const std::string plain = TestDir::Read("plain.xml");
  EXPECT_EQ(Count(plain, "cookedDataSize"), 4u) << plain;  // open and close tag, two meshes
  // A plain save must not cook the record as a side effect.
  EXPECT_EQ(hull.mCookedDataSize, 0u);

  // Taken after the plain save, so the difference at the end counts only the cooked saves.
  const unsigned before = cookedMeshCount();
  // Both rounds use the same file name, so the second save replaces the first file.
  for (int format : {Xml, Binary}) {
    ASSERT_TRUE(saveCollection(c, "cooked.scn", format, false, true));
    ScnPhysicsCollection* back = loadCollection("cooked.scn", format);
    ASSERT_NE(back, nullptr);
    ScnConvexMeshDesc& h = *back->mConvexMeshes.items[0];
    // In a cooked file the bytes replace the arrays, so the loaded record has no points or
    // triangles.
    EXPECT_TRUE(h.mPoints.empty());
    EXPECT_TRUE(h.mTriangles.empty());
    EXPECT_GT(h.mCookedDataSize, 0u);
    EXPECT_EQ(h.mCookedData.size(), h.mCookedDataSize);
    // The save stores the cooked bytes in the source record too, which is what lets the second
    // round reuse them.
    EXPECT_EQ(h.mCookedData, hull.mCookedData);
    ScnTriangleMeshDesc& f = *back->mTriangleMeshes.items[0];
    EXPECT_TRUE(f.mSimpleMesh.mPoints.empty());
    // The material indices are left out along with the other arrays of a cooked triangle mesh.
    EXPECT_TRUE(f.mMaterialIndices.empty());
    EXPECT_EQ(f.mCookedData, floor.mCookedData);
    EXPECT_EQ(back->mSkeletons.items[0]->mSimpleMesh.mPoints.size(), 4u);
    EXPECT_EQ(back->mClothMeshes.items[0]->mSimpleMesh.mTriangles.size(), 4u);
    // The cooked argument stays in this global after the save, so the test has to reset it at its
    // end.
    EXPECT_TRUE(saveCooked);

    // The cooked bytes make a mesh of the physics layer.
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    ASSERT_NE(sdk, nullptr);
    ImportMemoryReadBuffer bytes(h.mCookedData.data(), h.mCookedData.size());
    EXPECT_NE(sdk->createConvexMesh(bytes), nullptr);
    ImportMemoryReadBuffer floorBytes(f.mCookedData.data(), f.mCookedData.size());
    EXPECT_NE(sdk->createTriangleMesh(floorBytes), nullptr);
    // Half the bytes: the read stops at the end instead of running past it.
    ImportMemoryReadBuffer half(h.mCookedData.data(), h.mCookedData.size() / 2);
    // The result is not used; what matters is that the stream notices the shortage.
    sdk->createConvexMesh(half);
    EXPECT_TRUE(half.failed());
    // Released within the round, as the next round creates the SDK again.
    sdk->release();
    releaseCollection(back);
  }
  // Cooked once, by the first save; the second kept the bytes.
  EXPECT_EQ(cookedMeshCount(), before + 2);
  EXPECT_EQ(hull.mPoints.size(), 4u);  // the record keeps its arrays in memory
  releaseCollection(c);
  // Puts back the two globals that the saves changed, so that later tests start from the usual
  // settings.
  saveCooked = false;
  saveDefaults = true;
}
