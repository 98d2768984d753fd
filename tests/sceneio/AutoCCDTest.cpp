// Automatic CCD skeletons: which shapes get one, sharing by size, the box and hull
// generators, and the switch that makes load and save run them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "SceneIO/ScnCollection.h"
#include "tests/TestDir.h"

namespace {

using namespace SCN;

// The body flag matters because an actor without a body gets no skeletons for its shapes.
ScnActorDesc& AddActor(ScnSceneDesc& scene, bool body) {
  ScnActorDesc& a = scene.mActors.add();
  a.mHasBody = body;
  return a;
}

template <class T>
T& AddShape(ScnActorDesc& a) {
  // The new shape is handed to the actor's list and not deleted here. The returned reference is to
  // the heap object, so it does not move when the list grows.
  auto* s = new T();
  a.mShapes.items.emplace_back(s);
  return *s;
}

// The sizes are half-extents: before shrinking, a box of 1, 2, 3 has its corners at ±1, ±2, ±3.
ScnBoxShapeDesc& AddBox(ScnActorDesc& a, float x, float y, float z) {
  ScnBoxShapeDesc& b = AddShape<ScnBoxShapeDesc>(a);
  b.dimensions = {x, y, z};
  return b;
}

// A null name becomes an empty string, so the tests treat both as having no skeleton.
std::string Skeleton(const ScnShapeRecord& s) {
  return s.shape.mCCDSkeleton ? s.shape.mCCDSkeleton : "";
}

// Skeletons with a null id are skipped, since a std::string must not be compared with a null
// pointer. The result points into the collection and is null when nothing matches.
const ScnCCDSkeletonDesc* FindSkeleton(ScnPhysicsCollection& c, const std::string& id) {
  for (auto& s : c.mSkeletons.items)
    if (s->mId && id == s->mId) return s.get();
  return nullptr;
}

TEST(AutoCCD, BoxesOfOneSizeShareASkeleton) {
  ScnPhysicsCollection* c = createCollection("ccd", nullptr);
  ScnSceneDesc& scene = c->mScenes.add();
  ScnBoxShapeDesc& a = AddBox(AddActor(scene, true), 1, 2, 3);
  ScnBoxShapeDesc& b = AddBox(AddActor(scene, true), 1, 2, 3);
  // A difference in one dimension is enough to need a separate skeleton.
  ScnBoxShapeDesc& d = AddBox(AddActor(scene, true), 1, 2, 3.5f);
  // The result counts skeletons made, not shapes served: three boxes give two. The 0.9 is the
  // scale applied to each shape.
  EXPECT_EQ(autoGenerateCCDSkeletons(c, 0.9f, 16), 2);
  EXPECT_EQ(Skeleton(a), "AutoCCD_0");
  EXPECT_EQ(Skeleton(b), "AutoCCD_0");
  EXPECT_EQ(Skeleton(d), "AutoCCD_1");
  // This must be an ASSERT, because the next line indexes the list.
  ASSERT_EQ(c->mSkeletons.size(), 2u);
  const ScnSimpleTriangleMesh& m = c->mSkeletons.items[0]->mSimpleMesh;
  EXPECT_EQ(m.mPoints.size(), 8u);
  // Six faces of two triangles each.
  EXPECT_EQ(m.mTriangles.size(), 12u);
  // Corner 6 is (+a, +b, +c); the first triangle is (0, 3, 2).
  EXPECT_FLOAT_EQ(m.mPoints[6].x, 0.9f);
  // Each half-extent is scaled by 0.9, so 2 becomes 1.8 and 3 becomes 2.7.
  EXPECT_FLOAT_EQ(m.mPoints[6].y, 1.8f);
  EXPECT_FLOAT_EQ(m.mPoints[6].z, 2.7f);
  EXPECT_EQ(m.mTriangles[0].v[1], 3u);
  releaseCollection(c);
}

TEST(AutoCCD, UnitBoxCornersAtNinetyPercent) {
  ScnPhysicsCollection* c = createCollection("ccd", nullptr);
  AddBox(AddActor(c->mScenes.add(), true), 1, 1, 1);
  ASSERT_EQ(autoGenerateCCDSkeletons(c, 0.9f, 16), 1);
  for (const ScnVec3& p : c->mSkeletons.items[0]->mSimpleMesh.mPoints)
    for (float v : {p.x, p.y, p.z}) EXPECT_FLOAT_EQ(std::fabs(v), 0.9f);
  releaseCollection(c);
}

// A shape is passed over when its actor has no body, its kind is unsupported, its mesh is absent
// or it already has a name. An empty name does not count as one.
TEST(AutoCCD, ShapesThatGetNone) {
  struct Case {
    const char* what;
    bool body;
    int kind;
    const char* skeleton;
    std::string expected;
  } cases[] = {
      {"actor without a body", false, SC_NxBoxShapeDesc, nullptr, ""},
      {"plane", true, SC_NxPlaneShapeDesc, nullptr, ""},
      {"triangle mesh", true, SC_NxTriangleMeshShapeDesc, nullptr, ""},
      {"wheel", true, SC_NxWheelShapeDesc, nullptr, ""},
      {"height field", true, SC_NxHeightFieldShapeDesc, nullptr, ""},
      {"convex without a mesh", true, SC_NxConvexShapeDesc, nullptr, ""},
      {"named skeleton kept", true, SC_NxBoxShapeDesc, "MySkeleton", "MySkeleton"},
      {"empty name counts as none", true, SC_NxBoxShapeDesc, "", "AutoCCD_0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // A new collection for each case restarts the numbering, so a generated name is AutoCCD_0.
    ScnPhysicsCollection* c = createCollection("ccd", nullptr);
    ScnActorDesc& a = AddActor(c->mScenes.add(), k.body);
    ScnShapeRecord* s = makeShapeRecord(k.kind);
    a.mShapes.items.emplace_back(s);
    s->shape.mCCDSkeleton = k.skeleton;
    autoGenerateCCDSkeletons(c, 0.9f, 16);
    EXPECT_EQ(Skeleton(*s), k.expected);
    // The rfind from position 0 tests for a prefix. A generated name needs exactly one skeleton in
    // the collection; no name, or the kept MySkeleton, needs none.
    EXPECT_EQ(c->mSkeletons.size(), k.expected.rfind("AutoCCD", 0) == 0 ? 1u : 0u);
    releaseCollection(c);
  }
}

TEST(AutoCCD, HullSkeletonsForSpheresCapsulesAndConvexMeshes) {
  ScnPhysicsCollection* c = createCollection("ccd", nullptr);
  ScnConvexMeshDesc& mesh = c->mConvexMeshes.add();
  mesh.mId = "Rock";
  // The three low bits of i choose x, y and z, giving the corners of a cube from 0 to 2; i = 5
  // gives (2, 0, 2). Its centre is off the origin, so shrinking about the origin would show.
  for (int i = 0; i < 8; ++i)
    mesh.mPoints.push_back({float(i & 1) * 2, float((i >> 1) & 1) * 2, float((i >> 2) & 1) * 2});
  ScnSceneDesc& scene = c->mScenes.add();
  ScnActorDesc& a = AddActor(scene, true);
  AddShape<ScnSphereShapeDesc>(a).radius = 2;
  ScnCapsuleShapeDesc& cap = AddShape<ScnCapsuleShapeDesc>(a);
  cap.radius = 1, cap.height = 4;
  // A convex shape refers to its mesh by the mesh's id.
  AddShape<ScnConvexShapeDesc>(a).mMeshData = "Rock";
  AddShape<ScnConvexShapeDesc>(AddActor(scene, true)).mMeshData = "Rock";
  // Four shapes need only three skeletons, because both rocks use the same mesh, even though they
  // belong to different actors.
  EXPECT_EQ(autoGenerateCCDSkeletons(c, 0.9f, 16), 3);

  const ScnCCDSkeletonDesc* sphere = FindSkeleton(*c, Skeleton(*a.mShapes.items[0]));
  const ScnCCDSkeletonDesc* capsule = FindSkeleton(*c, Skeleton(*a.mShapes.items[1]));
  const ScnCCDSkeletonDesc* rock = FindSkeleton(*c, Skeleton(*a.mShapes.items[2]));
  // The lookups return null for an unknown name, so this has to stop the test before the pointers
  // are used.
  ASSERT_TRUE(sphere && capsule && rock);
  EXPECT_EQ(Skeleton(*scene.mActors.items[1]->mShapes.items[0]), Skeleton(*a.mShapes.items[2]));
  EXPECT_LE(sphere->mSimpleMesh.mPoints.size(), 16u);
  EXPECT_GE(sphere->mSimpleMesh.mTriangles.size(), 4u);
  // Measures the width of the points along one axis. The limits start far outside any shape here,
  // so the first point replaces both.
  auto extent = [](const ScnCCDSkeletonDesc* s, int axis) {
    float lo = 1e30f, hi = -1e30f;
    for (const ScnVec3& p : s->mSimpleMesh.mPoints) {
      float v = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
      lo = std::fmin(lo, v), hi = std::fmax(hi, v);
    }
    return hi - lo;
  };
  // Shrunk inside the shapes; the capsule stands along y.
  EXPECT_LE(extent(sphere, 0), 2 * 2 * 0.9f + 1e-4f);
  // The full capsule is 4 + 2 * 1 = 6 high and 2 wide, a ratio of three, so a factor of two leaves
  // room for a coarse hull.
  EXPECT_GT(extent(capsule, 1), 2 * extent(capsule, 0));
  // The height excludes the two round ends, hence the added 2; the limit is 6 * 0.9 = 5.4.
  EXPECT_LE(extent(capsule, 1), (4 + 2) * 0.9f + 1e-4f);
  // The rock's hull is its own cube, shrunk about its centre (1, 1, 1).
  EXPECT_EQ(rock->mSimpleMesh.mPoints.size(), 8u);
  // Shrinking about the centre moves x from 0 to 0.1 and from 2 to 1.9, both 0.9 away from 1.
  for (const ScnVec3& p : rock->mSimpleMesh.mPoints) EXPECT_NEAR(std::fabs(p.x - 1), 0.9f, 1e-5f);
  releaseCollection(c);
}

TEST(AutoCCD, ALaterRunNumbersAfterTheEarlierSkeletons) {
  ScnPhysicsCollection* c = createCollection("ccd", nullptr);
  ScnSceneDesc& scene = c->mScenes.add();
  AddBox(AddActor(scene, true), 1, 1, 1);
  AddBox(AddActor(scene, true), 2, 2, 2);
  ASSERT_EQ(autoGenerateCCDSkeletons(c, 0.9f, 16), 2);
  ScnBoxShapeDesc& same = AddBox(AddActor(scene, true), 1, 1, 1);
  ScnBoxShapeDesc& fresh = AddBox(AddActor(scene, true), 3, 3, 3);
  // Only the 3, 3, 3 box needs a new skeleton. The 1, 1, 1 box finds the one from the first run by
  // its size, and numbering continues at 2 because 0 and 1 are taken.
  EXPECT_EQ(autoGenerateCCDSkeletons(c, 0.9f, 16), 1);
  EXPECT_EQ(Skeleton(same), "AutoCCD_0");
  EXPECT_EQ(Skeleton(fresh), "AutoCCD_2");
  std::set<std::string> ids;
  // The insert reports false for an id already in the set, so a reused number fails here.
  for (auto& s : c->mSkeletons.items) EXPECT_TRUE(ids.insert(s->mId).second) << s->mId;
  releaseCollection(c);
}

TEST(AutoCCD, TheSwitchMakesSaveGenerateSkeletons) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("ccd", nullptr);
  AddBox(AddActor(c->mScenes.add(), true), 1, 1, 1);
  // With the switch off, saving adds nothing to the collection. The file is used again below as
  // input without skeletons.
  ASSERT_TRUE(saveCollection(c, "off.xml", Xml, false, false));
  EXPECT_EQ(c->mSkeletons.size(), 0u);
  autoGenerateCCD = true;
  bool saved = saveCollection(c, "on.xml", Xml, false, false);
  // The switch is global and is cleared before the result is asserted: a failing ASSERT leaves the
  // test at once and would keep it on for later tests.
  autoGenerateCCD = false;
  ASSERT_TRUE(saved);
  releaseCollection(c);

  // The switch is off during this load, so the skeleton found must have come from the file.
  ScnPhysicsCollection* back = loadCollection("on.xml", Xml);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->mSkeletons.size(), 1u);
  EXPECT_STREQ(back->mScenes.items[0]->mActors.items[0]->mShapes.items[0]->shape.mCCDSkeleton,
               "AutoCCD_0");
  releaseCollection(back);

  // Loading with the switch on generates for the file that had none.
  autoGenerateCCD = true;
  ScnPhysicsCollection* loaded = loadCollection("off.xml", Xml);
  autoGenerateCCD = false;
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->mSkeletons.size(), 1u);
  releaseCollection(loaded);
}

}  // namespace
