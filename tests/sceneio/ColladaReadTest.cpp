// The COLLADA physics import: a round trip through the writer, and small
// hand-written documents for the reader's rules and for broken input.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "SceneIO/ScnCollada.h"
#include "SceneIO/ScnCollection.h"
#include "tests/TestDir.h"
#include "tests/sceneio/ScnTestUtil.h"

namespace {

using namespace SCN;

// Runs COLLADA text through loadCollection and checks the collection that comes out. One path
// fills a collection in OneOfEach, saves it and loads it again; the other assembles text from
// Document, Geometry and the kBody strings and hands it to Load. The pieces refer to each other by
// fixed ids, model M, body B, geometry G and nodes N and P, so they fit only while these names
// agree. Each test releases what it loads, and pointers taken from a collection are valid only
// until then. The last test compares both kinds of document with the stored seeds.
ScnPhysicsCollection* Load(const std::string& doc) {
  std::string image = doc;
  return loadCollection("test.dae", Collada, &image[0], image.size());
}

// The list takes ownership of the new shape, while the returned reference keeps its full type so
// the caller can set fields the base type lacks. It stays valid when more shapes are added,
// because growth moves the stored pointers and not the shapes.
template <class T>
T& Add(ScnActorDesc& a) {
  auto* s = new T();
  a.mShapes.items.emplace_back(s);
  return *s;
}

// Related fields get different values, such as frictions 0.1 and 0.2, so that swapped ones show
// after the round trip. References go by id for meshes and actors and by index for materials. The
// caller releases the result.
ScnPhysicsCollection* OneOfEach() {
  ScnPhysicsCollection* c = createCollection("each", nullptr);
  ScnConvexMeshDesc& rock = c->mConvexMeshes.add();
  rock.mId = "Rock";
  for (int i = 0; i < 60; ++i) {
    // Spreads 60 points over the unit sphere: y steps from about 0.983 down to -0.983, r is the
    // radius of the circle at that height, and each point turns 2.4 radians further. The round
    // trip test allows at most 32 points back, so the hull has to be reduced.
    float y = 1 - 2 * (i + 0.5f) / 60, r = std::sqrt(1 - y * y), a = 2.4f * float(i);
    rock.mPoints.push_back({r * std::cos(a), y, r * std::sin(a)});
  }
  // The rock gets a single triangle while at least four are expected back, so the loaded ones must
  // come from a hull built around the points.
  ScnTriangle t;
  rock.mTriangles.push_back(t);
  ScnTriangleMeshDesc& floor = c->mTriangleMeshes.add();
  floor.mId = "Floor";
  floor.mSimpleMesh.mPoints = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
  ScnTriangle t0, t1;
  t0.v[0] = 0, t0.v[1] = 1, t0.v[2] = 2;
  t1.v[0] = 0, t1.v[1] = 2, t1.v[2] = 3;
  floor.mSimpleMesh.mTriangles = {t0, t1};

  ScnSceneDesc& scene = c->mScenes.add();
  scene.gravity = {0, -9.81f, 0};
  ScnMaterialDesc& m0 = scene.mMaterials.add();
  m0.mMaterialIndex = 0, m0.dynamicFriction = 0.1f, m0.staticFriction = 0.2f, m0.restitution = 0.3f;
  // Index 5 sits at position 1 of the list, so a reader that numbered materials by position would
  // give 1 and break the box that refers to 5.
  ScnMaterialDesc& m5 = scene.mMaterials.add();
  m5.mMaterialIndex = 5, m5.dynamicFriction = 0.7f, m5.staticFriction = 0.8f, m5.restitution = 0.1f;

  ScnActorDesc& a0 = scene.mActors.add();
  a0.mId = "a0", a0.name = "Crate";
  // A quarter turn about y. Entries 2 and 6 have opposite signs, so a transposed matrix would swap
  // them and fail the checks after loading.
  a0.globalPose.M.m[0] = 0, a0.globalPose.M.m[2] = 1, a0.globalPose.M.m[6] = -1,
  a0.globalPose.M.m[8] = 0;
  a0.globalPose.t = {1, 2, 3};
  a0.mHasBody = true;
  a0.mBody.mass = 3, a0.mBody.wakeUpCounter = 0.7f, a0.mBody.solverIterationCount = 9;
  a0.mBody.flags |= 1;  // no gravity
  a0.mBody.linearVelocity = {0, 4, 0};
  a0.flags = 4;  // lock the centre of mass
  ScnBoxShapeDesc& box = Add<ScnBoxShapeDesc>(a0);
  box.dimensions = {0.5f, 1, 1.5f}, box.shape.materialIndex = 5, box.shape.group = 3;
  box.shape.skinWidth = 0.02f, box.shape.mShapeMass = 2;
  Add<ScnSphereShapeDesc>(a0).radius = 0.5f;
  ScnCapsuleShapeDesc& cap = Add<ScnCapsuleShapeDesc>(a0);
  cap.radius = 0.25f, cap.height = 2;
  Add<ScnConvexShapeDesc>(a0).mMeshData = "Rock";

  // No body is set, which makes this actor static. It stands between the two dynamic ones, and the
  // third still comes back as Actor2, so static actors count in the numbering.
  ScnActorDesc& a1 = scene.mActors.add();
  a1.mId = "a1", a1.name = "Ground";
  Add<ScnPlaneShapeDesc>(a1).d = -1;
  Add<ScnTriangleMeshShapeDesc>(a1).mMeshData = "Floor";

  ScnActorDesc& a2 = scene.mActors.add();
  a2.mId = "a2", a2.mHasBody = true, a2.mBody.mass = 1;
  Add<ScnSphereShapeDesc>(a2);

  // Motions are 0 for locked, 1 for limited and 2 for free, and the linear axes use all three. The
  // twist range is lopsided, -0.2 to 0.4, so swapped or negated ends would show.
  auto* j = new ScnD6JointDesc();
  j->joint.mActor0 = "a0", j->joint.mActor1 = "a2", j->joint.name = "Hinge";
  j->joint.localAnchor0 = {0, 1, 0};
  j->xMotion = 2, j->yMotion = 0, j->zMotion = 1, j->linearLimit.value = 0.5f;
  j->swing1Motion = 2, j->swing2Motion = 1, j->swing2Limit.value = 0.3f;
  j->twistMotion = 1, j->twistLimit.low.value = -0.2f, j->twistLimit.high.value = 0.4f;
  j->xDrive.driveType = 2, j->xDrive.spring = 5;
  scene.mJoints.items.emplace_back(j);
  ScnPairFlagDesc& pf = scene.mPairFlags.add();
  pf.mActor0 = "a0", pf.mActor1 = "a2";
  return c;
}

// Several ids change on the way: the collection takes the file name, the scene becomes
// collada_scene, actors become Actor0-RigidBody and so on by position, and meshes gain "-Mesh".
// Names such as Crate survive. Joints, pairs and shapes must follow the new ids, or their
// references would point nowhere.
TEST(ColladaRead, WrittenCollectionComesBack) {
  TestDir dir;
  ScnPhysicsCollection* out = OneOfEach();
  ASSERT_TRUE(saveCollection(out, "each.dae", Collada, false, false));
  releaseCollection(out);
  ScnPhysicsCollection* c = loadCollection("each.dae", Collada);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->mId, "each.dae");
  ASSERT_EQ(c->mScenes.size(), 1u);
  ScnSceneDesc& s = *c->mScenes.items[0];
  EXPECT_STREQ(s.mId, "collada_scene");
  EXPECT_FLOAT_EQ(s.gravity.y, -9.81f);

  ASSERT_EQ(s.mMaterials.size(), 2u);
  EXPECT_EQ(s.mMaterials.items[1]->mMaterialIndex, 5);
  EXPECT_FLOAT_EQ(s.mMaterials.items[1]->dynamicFriction, 0.7f);
  EXPECT_FLOAT_EQ(s.mMaterials.items[1]->staticFriction, 0.8f);
  EXPECT_FLOAT_EQ(s.mMaterials.items[0]->restitution, 0.3f);

  ASSERT_EQ(s.mActors.size(), 3u);
  ScnActorDesc& a0 = *s.mActors.items[0];
  EXPECT_STREQ(a0.mId, "Actor0-RigidBody");
  EXPECT_STREQ(a0.name, "Crate");
  EXPECT_STREQ(s.mActors.items[2]->mId, "Actor2-RigidBody");
  EXPECT_NEAR(a0.globalPose.M.m[2], 1, 1e-5);
  EXPECT_NEAR(a0.globalPose.M.m[6], -1, 1e-5);
  EXPECT_NEAR(a0.globalPose.t.z, 3, 1e-5);
  EXPECT_TRUE(a0.mHasBody);
  EXPECT_EQ(a0.flags, 4u);
  EXPECT_FLOAT_EQ(a0.mBody.mass, 3);
  EXPECT_FLOAT_EQ(a0.mBody.wakeUpCounter, 0.7f);
  EXPECT_EQ(a0.mBody.solverIterationCount, 9u);
  EXPECT_TRUE(a0.mBody.flags & 1);
  EXPECT_FLOAT_EQ(a0.mBody.linearVelocity.y, 4);
  EXPECT_FALSE(s.mActors.items[1]->mHasBody);

  ASSERT_EQ(a0.mShapes.size(), 4u);
  // The kind is asserted before the cast, because static_cast checks nothing and another shape
  // would be read as if it were a box.
  ASSERT_EQ(a0.mShapes.items[0]->kind(), SC_NxBoxShapeDesc);
  auto& box = static_cast<ScnBoxShapeDesc&>(*a0.mShapes.items[0]);
  EXPECT_FLOAT_EQ(box.dimensions.z, 1.5f);
  EXPECT_EQ(box.shape.materialIndex, 5);
  EXPECT_EQ(box.shape.group, 3);
  EXPECT_FLOAT_EQ(box.shape.skinWidth, 0.02f);
  EXPECT_FLOAT_EQ(box.shape.mShapeMass, 2);
  EXPECT_EQ(a0.mShapes.items[1]->kind(), SC_NxSphereShapeDesc);
  ASSERT_EQ(a0.mShapes.items[2]->kind(), SC_NxCapsuleShapeDesc);
  EXPECT_FLOAT_EQ(static_cast<ScnCapsuleShapeDesc&>(*a0.mShapes.items[2]).height, 2);
  ASSERT_EQ(a0.mShapes.items[3]->kind(), SC_NxConvexShapeDesc);
  EXPECT_STREQ(static_cast<ScnConvexShapeDesc&>(*a0.mShapes.items[3]).mMeshData, "Rock-Mesh");
  ScnActorDesc& a1 = *s.mActors.items[1];
  ASSERT_EQ(a1.mShapes.size(), 2u);
  ASSERT_EQ(a1.mShapes.items[0]->kind(), SC_NxPlaneShapeDesc);
  EXPECT_FLOAT_EQ(static_cast<ScnPlaneShapeDesc&>(*a1.mShapes.items[0]).d, -1);
  ASSERT_EQ(a1.mShapes.items[1]->kind(), SC_NxTriangleMeshShapeDesc);

  ASSERT_EQ(c->mConvexMeshes.size(), 1u);
  // The hull is simplified, so the exact points of the rock are not expected back. Four triangles
  // are the fewest that close a solid.
  EXPECT_LE(c->mConvexMeshes.items[0]->mPoints.size(), 32u);
  EXPECT_GE(c->mConvexMeshes.items[0]->mTriangles.size(), 4u);
  ASSERT_EQ(c->mTriangleMeshes.size(), 1u);
  EXPECT_STREQ(c->mTriangleMeshes.items[0]->mId, "Floor-Mesh");
  EXPECT_EQ(c->mTriangleMeshes.items[0]->mSimpleMesh.mPoints.size(), 4u);
  EXPECT_EQ(c->mTriangleMeshes.items[0]->mSimpleMesh.mTriangles.size(), 2u);

  ASSERT_EQ(s.mJoints.size(), 1u);
  ASSERT_EQ(s.mJoints.items[0]->kind(), SC_NxD6JointDesc);
  auto& j = static_cast<ScnD6JointDesc&>(*s.mJoints.items[0]);
  EXPECT_STREQ(j.joint.name, "Hinge");
  EXPECT_STREQ(j.joint.mActor0, "Actor0-RigidBody");
  EXPECT_STREQ(j.joint.mActor1, "Actor2-RigidBody");
  EXPECT_FLOAT_EQ(j.joint.localAnchor0.y, 1);
  EXPECT_EQ(j.xMotion, 2u);  // free axes stay free
  EXPECT_EQ(j.yMotion, 0u);
  EXPECT_EQ(j.zMotion, 1u);
  EXPECT_FLOAT_EQ(j.linearLimit.value, 0.5f);
  EXPECT_EQ(j.swing1Motion, 2u);
  EXPECT_EQ(j.swing2Motion, 1u);
  // The document holds angles in degrees and the collection in radians, so the two conversions are
  // allowed a small rounding error.
  EXPECT_NEAR(j.swing2Limit.value, 0.3f, 1e-5);
  EXPECT_NEAR(j.twistLimit.low.value, -0.2f, 1e-5);
  EXPECT_NEAR(j.twistLimit.high.value, 0.4f, 1e-5);
  EXPECT_EQ(j.xDrive.driveType, 2u);
  EXPECT_FLOAT_EQ(j.xDrive.spring, 5);
  EXPECT_EQ(j.yDrive.driveType, 1u);  // "UNKNOWN" keeps the position drive

  ASSERT_EQ(s.mPairFlags.size(), 1u);
  EXPECT_STREQ(s.mPairFlags.items[0]->mActor0, "Actor0-RigidBody");
  EXPECT_STREQ(s.mPairFlags.items[0]->mActor1, "Actor2-RigidBody");
  releaseCollection(c);
}

// ---------------------------------------------------------------------------
// A writer of small documents: a geometry library (when there are geometries),
// one physics model "M" and one physics scene instancing it.
// ---------------------------------------------------------------------------

std::string Document(const std::string& geometries, const std::string& model,
                     const std::string& instance, const std::string& extra = "") {
  // N lies 5 along y and P 10 along x, so an actor's position tells which nodes were applied to
  // it. The extra text lands at the top level ahead of the scene element, so a scene placed in it
  // comes first and this one second.
  return std::string("<?xml version=\"1.0\"?>\n<COLLADA version=\"1.4.0\">\n") +
         (geometries.empty() ? std::string()
                             : "<library_geometries>" + geometries + "</library_geometries>\n") +
         "<library_visual_scenes><visual_scene id=\"VS\">"
         "<node id=\"N\"><translate>0 5 0</translate></node>"
         "<node id=\"P\"><translate>10 0 0</translate></node>"
         "</visual_scene></library_visual_scenes>\n"
         "<library_physics_models><physics_model id=\"M\">" + model +
         "</physics_model></library_physics_models>\n"
         "<library_physics_scenes><physics_scene id=\"PS\">"
         "<instance_physics_model url=\"#M\">" + instance + "</instance_physics_model>"
         "</physics_scene></library_physics_scenes>\n" + extra +
         "<scene><instance_physics_scene url=\"#PS\"/></scene>\n</COLLADA>\n";
}

// A geometry "G" of `positions` (x y z triples) and one primitive group.
std::string Geometry(const std::string& positions, int count, const std::string& group,
                     const char* meshElement = "mesh", const char* id = "G") {
  // The count is written as given and not worked out from positions, so a test can claim more
  // numbers than the text holds; the accessor gets a third of it, 4 points for 12. A group must
  // name #V for its VERTEX input, since V leads to source S and that to the numbers in A.
  return std::string("<geometry id=\"") + id + "\"><" + meshElement + ">"
         "<source id=\"S\"><float_array id=\"A\" count=\"" + std::to_string(count) + "\">" +
         positions + "</float_array><technique_common><accessor source=\"#A\" count=\"" +
         std::to_string(count / 3) + "\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
         "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor>"
         "</technique_common></source><vertices id=\"V\"><input semantic=\"POSITION\" "
         "source=\"#S\"/></vertices>" + group + "</" + meshElement + "></geometry>";
}

const std::string kBodyWithGeometry =
    "<rigid_body sid=\"B\"><technique_common><dynamic>true</dynamic>"
    "<shape><instance_geometry url=\"#G\"/></shape></technique_common></rigid_body>";
const std::string kBodyInstance = "<instance_rigid_body body=\"B\" target=\"#N\"/>";

// Null covers a failed load as well as no mesh or several, so one ASSERT in the caller checks all
// of it. The mesh still belongs to the collection.
const ScnTriangleMeshDesc* OnlyMesh(ScnPhysicsCollection* c) {
  return c && c->mTriangleMeshes.size() == 1 ? c->mTriangleMeshes.items[0].get() : nullptr;
}

TEST(ColladaRead, PrimitiveGroupsAndWelding) {
  const std::string square = "0 0 0  1 0 0  1 1 0  0 1 0";
  // Expected counts cover the triangles that survive and the points these use. With two inputs the
  // step is 2, so 0 9 1 9 2 9 3 9 reads as corners 0 1 2 3, and the quad splits into two
  // triangles. In the polylist the size of 2 ends the group, which keeps 0 1 2 and drops the last
  // triangle. An array one number short is refused whole.
  struct Case {
    const char* what;
    std::string geometry;
    // Of the three triangles with negative and huge indices only 0 2 3 remains. A count of 5 with
    // five indices yields 0 1 2 and stops at the incomplete 0 2. In the welding case corner 3
    // joins corner 0, corner 4 equals corner 1, and corner 5 stays apart from corner 2, so six
    // corners become four points.
    size_t points, triangles;
  } cases[] = {
      {"triangles", Geometry(square, 12, "<triangles count=\"2\"><input semantic=\"VERTEX\" "
                                          "source=\"#V\" offset=\"0\"/><p>0 1 2 0 2 3</p></triangles>"),
       4, 2},
      // d = 2: every second entry is a normal index.
      {"polygons with two inputs",
       Geometry(square, 12, "<polygons count=\"1\"><input semantic=\"VERTEX\" source=\"#V\" "
                            "offset=\"0\"/><input semantic=\"NORMAL\" source=\"#X\" offset=\"1\"/>"
                            "<p>0 9 1 9 2 9 3 9</p></polygons>"),
       4, 2},
      {"polylist ends at a size of 2",
       Geometry(square, 12, "<polylist count=\"3\"><input semantic=\"VERTEX\" source=\"#V\" "
                            "offset=\"0\"/><vcount>3 2 3</vcount><p>0 1 2 0 1 1 2 3</p></polylist>"),
       3, 1},
      {"float_array one number short", Geometry("0 0 0  1 0 0  1 1", 9,
                                                "<triangles count=\"1\"><input semantic=\"VERTEX\" "
                                                "source=\"#V\" offset=\"0\"/><p>0 1 2</p></triangles>"),
       0, 0},
      {"negative and huge indices drop their triangles",
       Geometry(square, 12, "<triangles count=\"3\"><input semantic=\"VERTEX\" source=\"#V\" "
                            "offset=\"0\"/><p>0 -1 2 0 4294967295 3 0 2 3</p></triangles>"),
       3, 1},
      {"negative input offset skips the group",
       Geometry(square, 12, "<triangles count=\"1\"><input semantic=\"VERTEX\" source=\"#V\" "
                            "offset=\"-2\"/><p>0 1 2</p></triangles>"),
       0, 0},
      {"a group running past its indices stops",
       Geometry(square, 12, "<triangles count=\"5\"><input semantic=\"VERTEX\" source=\"#V\" "
                            "offset=\"0\"/><p>0 1 2 0 2</p></triangles>"),
       3, 1},
      {"count far beyond the text allocates nothing",
       Geometry(square, 2000000000, "<triangles count=\"1\"><input semantic=\"VERTEX\" "
                                    "source=\"#V\" offset=\"0\"/><p>0 1 2</p></triangles>"),
       0, 0},
      // Corners 0.00005 apart are one point; 0.0002 apart they stay two.
      {"welding",
       Geometry("0 0 0  1 0 0  0 1 0  0.00005 0 0  1 0 0  0 1.0002 0", 18,
                "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#V\" offset=\"0\"/>"
                "<p>0 1 2 3 4 5</p></triangles>"),
       4, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    ScnPhysicsCollection* c = Load(Document(k.geometry, kBodyWithGeometry, kBodyInstance));
    const ScnTriangleMeshDesc* m = OnlyMesh(c);
    // A mesh must exist even where 0 points are expected: bad data empties it but neither removes
    // it nor fails the load.
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->mSimpleMesh.mPoints.size(), k.points);
    EXPECT_EQ(m->mSimpleMesh.mTriangles.size(), k.triangles);
    releaseCollection(c);
  }
}

TEST(ColladaRead, ConvexGeometryBecomesAHull) {
  // Eight corners and the centre make nine points, or 27 numbers. The three triangles use each
  // index from 0 to 8 once, so the centre is part of the input and must be dropped by the hull.
  std::string cube = "0 0 0 1 0 0 1 1 0 0 1 0 0 0 1 1 0 1 1 1 1 0 1 1 0.5 0.5 0.5";
  std::string geometries =
      Geometry(cube, 27, "<triangles count=\"3\"><input semantic=\"VERTEX\" source=\"#V\" "
                         "offset=\"0\"/><p>0 1 2 3 4 5 6 7 8</p></triangles>",
               "convex_mesh") +
      // A hull of another geometry's meshes, and one that names itself.
      "<geometry id=\"H\"><convex_mesh convex_hull_of=\"#G\"/></geometry>"
      "<geometry id=\"L\"><convex_mesh convex_hull_of=\"#L\"/></geometry>";
  std::string model =
      "<rigid_body sid=\"B\"><technique_common><dynamic>true</dynamic>"
      "<shape><instance_geometry url=\"#G\"/></shape><shape><instance_geometry url=\"#H\"/></shape>"
      "<shape><instance_geometry url=\"#L\"/></shape></technique_common></rigid_body>";
  CapturedMessages messages;
  ScnPhysicsCollection* c = Load(Document(geometries, model, kBodyInstance));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->mConvexMeshes.size(), 2u);  // L gathers nothing and gets no hull
  EXPECT_STREQ(c->mConvexMeshes.items[0]->mId, "G");
  EXPECT_EQ(c->mConvexMeshes.items[0]->mPoints.size(), 8u);  // the centre point is inside
  EXPECT_EQ(c->mConvexMeshes.items[1]->mPoints.size(), 8u);
  ScnActorDesc& a = *c->mScenes.items[0]->mActors.items[0];
  // The shape for L is dropped along with its hull, so no shape is left naming a mesh that does
  // not exist. H keeps its own id although its points come from G.
  ASSERT_EQ(a.mShapes.size(), 2u);
  EXPECT_STREQ(static_cast<ScnConvexShapeDesc&>(*a.mShapes.items[1]).mMeshData, "H");
  EXPECT_TRUE(messages.has("convex_hull_of"));
  releaseCollection(c);
}

TEST(ColladaRead, RigidBodyValuesAndWrappers) {
  // The second shape has a mass but no geometry, and C puts its value straight into extra without
  // a technique around it. The iteration counts 0 and 100000 lie on either side of the accepted
  // range and come back as 1 and 65536.
  std::string model =
      "<rigid_body sid=\"B\" name=\"Box\"><technique_common><dynamic>TRUE</dynamic>"
      "<mass>4</mass><shape><box><half_extents>1 2 3</half_extents></box><density>9</density>"
      "<rotate>0 0 1</rotate><extra><technique profile=\"PhysX\"><disable_collision>1"
      "</disable_collision></technique></extra></shape>"
      "<shape><mass>3</mass></shape></technique_common>"
      "<extra><technique profile=\"PhysX\"><wakeUpCounter>0.7</wakeUpCounter>"
      "<unlisted>0.9</unlisted><solverIterationCount>0</solverIterationCount>"
      "<group>7</group><kinematic>true</kinematic></technique></extra></rigid_body>"
      "<rigid_body sid=\"C\"><technique_common><dynamic>true</dynamic></technique_common><extra>"
      "<solverIterationCount>100000</solverIterationCount></extra></rigid_body>";
  // Three instances give two actors, since a body that is not in the model is passed over.
  // Velocity and target belong to the instance and not to the body, so B gets its 1 2 3 and node N
  // here.
  std::string instances =
      "<instance_rigid_body body=\"B\" target=\"#N\"><technique_common><velocity>1 2 3"
      "</velocity></technique_common></instance_rigid_body>"
      "<instance_rigid_body body=\"C\"/><instance_rigid_body body=\"missing\"/>";
  ScnPhysicsCollection* c = Load(Document("", model, instances));
  ASSERT_NE(c, nullptr);
  ScnSceneDesc& s = *c->mScenes.items[0];
  ASSERT_EQ(s.mActors.size(), 2u);
  ScnActorDesc& b = *s.mActors.items[0];
  EXPECT_STREQ(b.mId, "B");
  EXPECT_STREQ(b.name, "Box");
  EXPECT_FLOAT_EQ(b.mBody.mass, 4);
  EXPECT_FLOAT_EQ(b.mBody.wakeUpCounter, 0.7f);  // the unlisted element takes no text
  EXPECT_EQ(b.mBody.solverIterationCount, 1u);
  EXPECT_EQ(b.group, 7);
  EXPECT_TRUE(b.mBody.flags & 128);
  EXPECT_FLOAT_EQ(b.mBody.linearVelocity.z, 3);
  EXPECT_FLOAT_EQ(b.globalPose.t.y, 5);  // the target node's pose
  ASSERT_EQ(b.mShapes.size(), 1u);       // a shape of no kind makes nothing
  ScnShapeRecord& box = *b.mShapes.items[0];
  EXPECT_FLOAT_EQ(static_cast<ScnBoxShapeDesc&>(box).dimensions.y, 2);
  EXPECT_FLOAT_EQ(box.shape.mShapeMass, 1);  // density alone keeps mass 1
  EXPECT_FLOAT_EQ(box.shape.mShapeDensity, 9);
  EXPECT_TRUE(box.shape.shapeFlags & 16);
  // A rotate with three numbers is an angle of 0: the pose stays the identity.
  EXPECT_EQ(box.shape.localPose.M.m[0], 1);
  EXPECT_EQ(box.shape.localPose.M.m[4], 1);
  ScnActorDesc& d = *s.mActors.items[1];
  EXPECT_EQ(d.mBody.solverIterationCount, 65536u);
  EXPECT_FLOAT_EQ(d.globalPose.t.y, 0);  // no target: identity
  releaseCollection(c);
}

TEST(ColladaRead, ConstraintsDrivesAndPairs) {
  // The linear range of each axis decides its motion: -INF to INF is free, 0 to 0 is locked and -2
  // to 1 is limited. The second attachment names an unknown body, which leaves that side of the
  // joint null, and its rotate has a zero axis, which has no direction to normalise.
  std::string model =
      "<rigid_body sid=\"B\"><technique_common><dynamic>true</dynamic></technique_common></rigid_body>"
      "<rigid_constraint sid=\"J\" name=\"Joint\"><ref_attachment rigid_body=\"B\">"
      "<translate>0 1 0</translate></ref_attachment><attachment rigid_body=\"nobody\">"
      "<rotate>0 0 0 90</rotate></attachment><technique_common><interpenetrate>true"
      "</interpenetrate><limits><linear><min>-INF 0 -2</min><max>INF 0 1</max></linear>"
      "<swing_cone_and_twist><min>FLT_MIN -10 -30</min><max>FLT_MAX 20 45</max>"
      "</swing_cone_and_twist></limits><spring><angular><stiffness>8</stiffness>"
      "</angular></spring></technique_common><extra><technique profile=\"PhysX\">"
      "<NxJointDriveDesc id=\"XDRIVE\"><driveType>nx_d6joint_drive_velocity</driveType>"
      "<damping>6</damping></NxJointDriveDesc><NxJointDriveDesc><spring>9</spring>"
      "</NxJointDriveDesc><projectionMode>nx_jpm_point_mindist</projectionMode>"
      "<projectionDistance>0.3</projectionDistance><gearRatio>2</gearRatio>"
      "</technique></extra></rigid_constraint>"
      "<rigid_constraint sid=\"Locked\"/>";
  // Q is not a body of the model, yet the pair is kept with that name.
  std::string instances =
      "<instance_rigid_body body=\"B\"/><instance_rigid_constraint constraint=\"J\"/>"
      "<instance_rigid_constraint constraint=\"Locked\"/>"
      "<extra><technique><disable_collision body1=\"B\" body2=\"Q\"/></technique></extra>";
  ScnPhysicsCollection* c = Load(Document("", model, instances));
  ASSERT_NE(c, nullptr);
  ScnSceneDesc& s = *c->mScenes.items[0];
  ASSERT_EQ(s.mJoints.size(), 2u);
  auto& j = static_cast<ScnD6JointDesc&>(*s.mJoints.items[0]);
  EXPECT_STREQ(j.joint.name, "Joint");
  EXPECT_STREQ(j.joint.mActor0, "B");
  EXPECT_EQ(j.joint.mActor1, nullptr);
  EXPECT_FLOAT_EQ(j.joint.localAnchor0.y, 1);
  EXPECT_FALSE(j.joint.jointFlags & 1);  // interpenetrate: no collision
  EXPECT_EQ(j.xMotion, 2u);
  EXPECT_EQ(j.yMotion, 0u);
  EXPECT_EQ(j.zMotion, 1u);
  // The linear axes share one limit value, half the width of the z range: (1 - (-2)) / 2 = 1.5.
  EXPECT_FLOAT_EQ(j.linearLimit.value, 1.5f);
  // Inside a vector "FLT_MIN" keeps the stream meaning (minus FLT_MAX): limited.
  EXPECT_EQ(j.swing1Motion, 1u);
  // Swing takes the upper end, 20 degrees or about 0.349 radians, and the -10 does not show in it.
  // Twist has separate low and high ends, so its -30 is kept.
  EXPECT_NEAR(j.swing2Limit.value, 20 * 0.017452925f, 1e-5);
  EXPECT_NEAR(j.twistLimit.low.value, -30 * 0.017452925f, 1e-5);
  EXPECT_FLOAT_EQ(j.swing2Limit.spring, 8);
  EXPECT_EQ(j.xDrive.driveType, 2u);
  EXPECT_FLOAT_EQ(j.xDrive.damping, 6);
  EXPECT_FLOAT_EQ(j.yDrive.spring, 0);  // a drive without an id selects nothing
  EXPECT_EQ(j.projectionMode, 1u);
  EXPECT_FLOAT_EQ(j.projectionDistance, 0.3f);
  EXPECT_FLOAT_EQ(j.gearRatio, 2);
  // A zero rotate axis leaves frame 1 alone.
  EXPECT_EQ(j.joint.localNormal1.x, 1);
  EXPECT_FALSE(std::isnan(j.joint.localAxis1.z));
  auto& locked = static_cast<ScnD6JointDesc&>(*s.mJoints.items[1]);
  // A constraint without limits is locked on these six axes, not free.
  for (uint32_t m : {locked.xMotion, locked.yMotion, locked.zMotion, locked.swing1Motion,
                     locked.swing2Motion, locked.twistMotion})
    EXPECT_EQ(m, 0u);
  ASSERT_EQ(s.mPairFlags.size(), 1u);
  EXPECT_STREQ(s.mPairFlags.items[0]->mActor1, "Q");
  EXPECT_FALSE(s.mPairFlags.items[0]->mIsActorPair);
  releaseCollection(c);
}

TEST(ColladaRead, StructureWarningsAndCycles) {
  CapturedMessages messages;
  // M instances M2 under node P; M2 instances M again (a cycle). A geometry
  // outside any geometry library, a second model library (whose models join the
  // first) and a second scene element (whose instances join the first).
  std::string sphereBody =
      "<rigid_body sid=\"B\"><technique_common><dynamic>true</dynamic><shape>"
      "<sphere><radius>2</radius></sphere></shape></technique_common></rigid_body>";
  // M places M2 below P and M2 places M again, so the reader must notice a model already being
  // instanced or it would recurse without end. M2 stands in a later library than the model that
  // refers to it, so a reference may point forward.
  std::string model = sphereBody +
                      "<instance_physics_model url=\"#M2\" parent=\"#P\"><instance_rigid_body "
                      "body=\"B\" target=\"#N\"/></instance_physics_model>";
  // Document puts its own scene element after this text, so that one is the unexpected second.
  // Both instance PS, which doubles the actors.
  std::string extra =
      "<geometry id=\"Stray\"><mesh><source id=\"S\"/></mesh></geometry>"
      "<library_physics_models><physics_model id=\"M2\">" + sphereBody +
      "<instance_physics_model url=\"#M\"><instance_rigid_body body=\"B\"/>"
      "</instance_physics_model></physics_model></library_physics_models>"
      "<scene><instance_physics_scene url=\"#PS\"/></scene>";
  ScnPhysicsCollection* c = Load(Document("", model, kBodyInstance, extra));
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(messages.has("Encountered\t'geometry' but not inside\ta\tgeometries library!?"));
  EXPECT_TRUE(messages.has("Encountered\tunexpected second\t'library_physics_models' element"));
  EXPECT_TRUE(messages.has("Encountered\tunexpected second\t'scene'\telement\tin the document."));
  EXPECT_TRUE(messages.has("instances itself"));
  // Each of the two physics-scene instances makes M's body at N and M2's body at
  // P x N, then stops at the cycle.
  ScnSceneDesc& s = *c->mScenes.items[0];
  ASSERT_EQ(s.mActors.size(), 4u);
  EXPECT_FLOAT_EQ(s.mActors.items[0]->globalPose.t.y, 5);
  // P gives x = 10 and N gives y = 5; seeing both shows that the parent's pose is combined with
  // the target's and neither replaces the other.
  EXPECT_FLOAT_EQ(s.mActors.items[1]->globalPose.t.x, 10);
  EXPECT_FLOAT_EQ(s.mActors.items[1]->globalPose.t.y, 5);
  EXPECT_FLOAT_EQ(static_cast<ScnSphereShapeDesc&>(*s.mActors.items[0]->mShapes.items[0]).radius, 2);
  releaseCollection(c);
}

TEST(ColladaRead, BrokenAndEmptyDocuments) {
  {
    CapturedMessages messages;
    // The library element is never closed, so this is not valid XML. Of the three errors the first
    // is checked word for word, including the name that Load passes.
    EXPECT_EQ(Load("<COLLADA><library_geometries></COLLADA>"), nullptr);
    ASSERT_EQ(messages.errors().size(), 3u);
    EXPECT_EQ(messages.errors()[0], "Error\tparsing\tfile 'test.dae'\tas XML");
  }
  {
    CapturedMessages messages;
    EXPECT_EQ(loadCollection("/nonexistent/x.dae", Collada), nullptr);
    EXPECT_TRUE(messages.has("Failed to open physics data file"));
  }
  {
    CapturedMessages messages;
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<node>";
    EXPECT_EQ(Load("<COLLADA>" + deep + "</COLLADA>"), nullptr);
  }
  // A physics scene without a model instance is still a scene: it keeps its gravity and has no
  // actors. The document also loads without an XML declaration or a version attribute.
  ScnPhysicsCollection* c = Load("<COLLADA><library_physics_scenes><physics_scene id=\"PS\">"
                                 "<technique_common><gravity>0 0 -3</gravity></technique_common>"
                                 "</physics_scene></library_physics_scenes>"
                                 "<scene><instance_physics_scene url=\"#PS\"/></scene></COLLADA>");
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->mScenes.size(), 1u);
  EXPECT_STREQ(c->mScenes.items[0]->mId, "collada_scene");
  EXPECT_FLOAT_EQ(c->mScenes.items[0]->gravity.z, -3);
  EXPECT_EQ(c->mScenes.items[0]->mActors.size(), 0u);
  releaseCollection(c);
}

}  // namespace

namespace {

// The fuzz seeds under seeds/collada are the writer's output and one hand-written
// document; this keeps them current (KAVEL_UPDATE_SEEDS=1 rewrites them).
TEST(ColladaRead, CommittedSeedsAreCurrent) {
  const std::string seedDir = std::string(SCENEIO_SEED_DIR) + "/collada/";
  // Being set is enough, so a value of 0 also rewrites the files.
  const bool update = std::getenv("KAVEL_UPDATE_SEEDS") != nullptr;
  TestDir dir;
  ScnPhysicsCollection* c = OneOfEach();
  ASSERT_TRUE(saveCollection(c, "each.dae", Collada, false, false));
  releaseCollection(c);
  const std::string square = "0 0 0  1 0 0  1 1 0  0 1 0";
  // G has a polygon group with a normal input and a polylist of a triangle and a quad, and C is a
  // convex mesh. K is a body without a dynamic element that holds C and a capsule turned 90
  // degrees about y, and J ties B to K with x free and y and z locked. Here disable_collision sits
  // directly in the model instance, without the extra and technique wrappers of the constraints
  // test.
  std::string edges = Document(
      Geometry(square, 12,
               "<polygons count=\"1\"><input semantic=\"VERTEX\" source=\"#V\" offset=\"0\"/>"
               "<input semantic=\"NORMAL\" source=\"#X\" offset=\"1\"/><p>0 9 1 9 2 9 3 9</p>"
               "</polygons><polylist count=\"2\"><input semantic=\"VERTEX\" source=\"#V\" "
               "offset=\"0\"/><vcount>3 4</vcount><p>0 1 2 0 1 2 3</p></polylist>") +
          Geometry(square, 12,
                   "<triangles count=\"2\"><input semantic=\"VERTEX\" source=\"#V\" offset=\"0\"/>"
                   "<p>0 1 2 0 2 3</p></triangles>",
                   "convex_mesh", "C"),
      kBodyWithGeometry +
          "<rigid_body sid=\"K\"><technique_common><shape><instance_geometry url=\"#C\"/>"
          "</shape><shape><capsule><radius>1 1</radius><height>2</height></capsule><rotate>0 1 "
          "0 90</rotate></shape></technique_common></rigid_body><rigid_constraint sid=\"J\">"
          "<ref_attachment rigid_body=\"B\"/><attachment rigid_body=\"K\"/><technique_common>"
          "<limits><linear><min>-INF 0 0</min><max>INF 0 0</max></linear></limits>"
          "</technique_common></rigid_constraint>",
      kBodyInstance +
          "<instance_rigid_body body=\"K\" target=\"#P\"/><instance_rigid_constraint "
          "constraint=\"J\"/><disable_collision body1=\"B\" body2=\"K\"/>");
  struct {
    const char* file;
    std::string text;
  } seeds[] = {{"each.dae", TestDir::Read("each.dae")}, {"edges.dae", edges}};
  for (auto& s : seeds) {
    // Writing comes before the comparison, so an update run compares each seed with what it has
    // just stored.
    if (update) TestDir::Write(seedDir + s.file, s.text);
    EXPECT_EQ(TestDir::Read(seedDir + s.file), s.text) << s.file;
    // Matching text is not enough: a seed must also load and give an actor, since a document
    // refused early would exercise little of the reader.
    ScnPhysicsCollection* back = Load(s.text);
    ASSERT_NE(back, nullptr) << s.file;
    EXPECT_FALSE(back->mScenes.items[0]->mActors.items.empty()) << s.file;
    releaseCollection(back);
  }
}

}  // namespace
