// End to end through the converter tool: a hand-written COLLADA document with a
// ground plane, a box, a convex rock and a joint with free axes becomes an XML
// collection and a COLLADA document again, and, run for two seconds, the box
// comes to rest on the plane.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "SceneIO/ScnCollection.h"
#include "tests/TestDir.h"

namespace {

using namespace SCN;

// Drives the converter as a separate process and judges it by the files it leaves behind. Both
// tests make a TestDir, write this document there as yard.dae, convert it through Tool and load
// the output with loadCollection; a nonzero status ends the test before a load is tried. Actor
// finds records by id, and ExpectYard checks the result of the first conversion. The test holds
// each loaded collection until its records have been read, then passes it to releaseCollection.
const char* const kDocument =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
    " <library_geometries>\n"
    "  <geometry id=\"Rock\"><convex_mesh>\n"
    "   <source id=\"Rock-P\"><float_array id=\"Rock-A\" count=\"27\">\n"
    "    -0.5 -0.5 -0.5  0.5 -0.5 -0.5  0.5 0.5 -0.5  -0.5 0.5 -0.5\n"
    "    -0.5 -0.5 0.5  0.5 -0.5 0.5  0.5 0.5 0.5  -0.5 0.5 0.5  0 0 0\n"
    "   </float_array><technique_common><accessor source=\"#Rock-A\" count=\"9\" stride=\"3\">\n"
    "    <param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
    "<param name=\"Z\" type=\"float\"/>\n"
    "   </accessor></technique_common></source>\n"
    "   <vertices id=\"Rock-V\"><input semantic=\"POSITION\" source=\"#Rock-P\"/></vertices>\n"
    "   <triangles count=\"3\"><input semantic=\"VERTEX\" source=\"#Rock-V\" offset=\"0\"/>"
    "<p>0 1 2 3 4 5 6 7 8</p></triangles>\n"
    "  </convex_mesh></geometry>\n"
    " </library_geometries>\n"
    " <library_visual_scenes><visual_scene id=\"World\">\n"
    "  <node id=\"BoxNode\"><translate>0 3 0</translate><rotate>0 1 0 30</rotate></node>\n"
    "  <node id=\"RockNode\"><translate>5 2 0</translate></node>\n"
    " </visual_scene></library_visual_scenes>\n"
    " <library_physics_materials><physics_material id=\"Stone\"><technique_common>"
    "<dynamic_friction>0.6</dynamic_friction><static_friction>0.7</static_friction>"
    "<restitution>0</restitution></technique_common></physics_material>"
    "</library_physics_materials>\n"
    " <library_physics_models><physics_model id=\"Yard\">\n"
    "  <rigid_body sid=\"Ground\"><technique_common><dynamic>false</dynamic>"
    "<shape><plane><equation>0 1 0 0</equation></plane></shape></technique_common></rigid_body>\n"
    "  <rigid_body sid=\"Box\" name=\"Crate\"><technique_common><dynamic>true</dynamic>"
    "<mass>2</mass><shape><instance_physics_material url=\"#Stone\"/><box>"
    "<half_extents>0.5 0.5 0.5</half_extents></box></shape></technique_common></rigid_body>\n"
    "  <rigid_body sid=\"Stone\"><technique_common><dynamic>true</dynamic><mass>3</mass>"
    "<shape><instance_geometry url=\"#Rock\"/></shape></technique_common></rigid_body>\n"
    "  <rigid_constraint sid=\"Leash\"><ref_attachment rigid_body=\"Box\"/>"
    "<attachment rigid_body=\"Stone\"/><technique_common><limits>"
    "<linear><min>-INF -INF -INF</min><max>INF INF INF</max></linear>"
    "<swing_cone_and_twist><min>-INF -INF -INF</min><max>INF INF INF</max>"
    "</swing_cone_and_twist></limits></technique_common></rigid_constraint>\n"
    " </physics_model></library_physics_models>\n"
    " <library_physics_scenes><physics_scene id=\"Physics\">\n"
    "  <instance_physics_model url=\"#Yard\">\n"
    "   <instance_rigid_body body=\"Ground\"/>\n"
    "   <instance_rigid_body body=\"Box\" target=\"#BoxNode\"/>\n"
    "   <instance_rigid_body body=\"Stone\" target=\"#RockNode\"/>\n"
    "   <instance_rigid_constraint constraint=\"Leash\"/>\n"
    "  </instance_physics_model>\n"
    "  <technique_common><gravity>0 -9.81 0</gravity></technique_common>\n"
    " </physics_scene></library_physics_scenes>\n"
    " <scene><instance_physics_scene url=\"#Physics\"/></scene>\n"
    "</COLLADA>\n";

// Returns the raw status of std::system, not the exit code: on POSIX an exit code of 1 arrives as
// 256, so compare it with 0 only. The arguments are a file and its format, first for the input,
// then for the output.
int Tool(const std::string& args) {
  return std::system((std::string(SCNTOOL) + " " + args + " > tool.txt").c_str());
}

// Searches the scenes in order and returns the first match, or null. The pointer is borrowed from
// the collection and must not be used after releaseCollection.
const ScnActorDesc* Actor(ScnPhysicsCollection* c, const char* id) {
  for (auto& s : c->mScenes.items)
    for (auto& a : s->mActors.items)
      if (a->mId && !std::strcmp(a->mId, id)) return a.get();
  return nullptr;
}

// The plane, the box and the convex rock, and the joint with every axis free.
void ExpectYard(ScnPhysicsCollection* c) {
  // A failing ASSERT returns from this helper only, so the caller still reaches its
  // releaseCollection.
  ASSERT_NE(c, nullptr);
  const ScnActorDesc* ground = Actor(c, "Ground");
  const ScnActorDesc* box = Actor(c, "Box");
  const ScnActorDesc* stone = Actor(c, "Stone");
  ASSERT_TRUE(ground && box && stone);
  ASSERT_EQ(ground->mShapes.size(), 1u);
  EXPECT_EQ(ground->mShapes.items[0]->kind(), SC_NxPlaneShapeDesc);
  ASSERT_EQ(box->mShapes.size(), 1u);
  EXPECT_EQ(box->mShapes.items[0]->kind(), SC_NxBoxShapeDesc);
  ASSERT_EQ(stone->mShapes.size(), 1u);
  EXPECT_EQ(stone->mShapes.items[0]->kind(), SC_NxConvexShapeDesc);
  ASSERT_EQ(c->mConvexMeshes.size(), 1u);
  // The document lists nine points, the eight corners of a unit cube and its centre 0 0 0. The
  // centre lies inside the hull, so eight points are expected.
  EXPECT_EQ(c->mConvexMeshes.items[0]->mPoints.size(), 8u);
  ASSERT_EQ(c->mScenes.size(), 1u);
  ASSERT_EQ(c->mScenes.items[0]->mJoints.size(), 1u);
  auto& j = *c->mScenes.items[0]->mJoints.items[0];
  ASSERT_EQ(j.kind(), SC_NxD6JointDesc);
  auto& d6 = static_cast<ScnD6JointDesc&>(j);
  // The document gives three linear and three angular limits, each from -INF to INF, and each must
  // arrive as motion 2.
  for (uint32_t m : {d6.xMotion, d6.yMotion, d6.zMotion, d6.swing1Motion, d6.swing2Motion,
                     d6.twistMotion})
    EXPECT_EQ(m, 2u);
  // Joints refer to a body by its sid, so the box is "Box" here and not its name "Crate".
  EXPECT_STREQ(d6.joint.mActor0, "Box");
  EXPECT_STREQ(d6.joint.mActor1, "Stone");
}

TEST(ColladaTool, DocumentToXmlAndBack) {
  TestDir dir;
  TestDir::Write("yard.dae", kDocument);
  ASSERT_EQ(Tool("yard.dae 2 yard.xml 1"), 0);
  ScnPhysicsCollection* xml = loadCollection("yard.xml", Xml);
  ExpectYard(xml);
  releaseCollection(xml);
  ASSERT_EQ(Tool("yard.xml 1 again.dae 2"), 0);
  ScnPhysicsCollection* again = loadCollection("again.dae", Collada);
  ASSERT_NE(again, nullptr);
  // Through the writer the actors' ids become the writer's own.
  ASSERT_EQ(again->mScenes.size(), 1u);
  ScnSceneDesc& s = *again->mScenes.items[0];
  ASSERT_EQ(s.mActors.size(), 3u);
  ASSERT_EQ(s.mJoints.size(), 1u);
  auto& d6 = static_cast<ScnD6JointDesc&>(*s.mJoints.items[0]);
  EXPECT_EQ(d6.xMotion, 2u);
  EXPECT_EQ(d6.twistMotion, 2u);
  // Compared with the loaded id instead of "Box", because the ids were renamed: the joint must
  // still point at the second actor. The order ground, box, rock tells the actors apart.
  EXPECT_STREQ(d6.joint.mActor0, s.mActors.items[1]->mId);
  EXPECT_EQ(s.mActors.items[2]->mShapes.items[0]->kind(), SC_NxConvexShapeDesc);
  EXPECT_FLOAT_EQ(s.mActors.items[1]->mBody.mass, 2);
  releaseCollection(again);
}

TEST(ColladaTool, TheBoxLandsOnThePlane) {
  TestDir dir;
  TestDir::Write("yard.dae", kDocument);
  // The extra last argument makes the tool run the scene before it writes, so run.xml holds the
  // final poses and not the starting heights 3 and 2.
  ASSERT_EQ(Tool("yard.dae 2 run.xml 1 120"), 0);
  ScnPhysicsCollection* run = loadCollection("run.xml", Xml);
  ASSERT_NE(run, nullptr);
  const ScnActorDesc* box = Actor(run, "Box");
  const ScnActorDesc* stone = Actor(run, "Stone");
  ASSERT_TRUE(box && stone);
  // A half extent of 0.5 on the plane y = 0 puts the resting centre at 0.5. The box falls 2.5
  // units, which takes sqrt(2 * 2.5 / 9.81), about 0.71 seconds, and so has over a second left to
  // settle.
  EXPECT_NEAR(box->globalPose.t.y, 0.5f, 0.05f);
  EXPECT_NEAR(stone->globalPose.t.y, 0.5f, 0.05f);
  // The rock starts at x = 5. The joint's free axes must not drag the box towards it.
  EXPECT_NEAR(box->globalPose.t.x, 0, 0.1f);
  releaseCollection(run);
}

}  // namespace
