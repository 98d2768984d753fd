// The COLLADA physics writer: the exact text of an empty collection, and the line
// forms of actors, shapes, meshes, joints and pair flags.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "SceneIO/ScnCollada.h"
#include "SceneIO/ScnCollection.h"
#include "tests/TestDir.h"
#include "tests/sceneio/ScnTestUtil.h"

namespace {

using namespace SCN;

// Builds small collections in memory, saves them in the Collada format and compares the written
// bytes with literal text. Save writes and reads back in one step, and Has looks for a fragment in
// the result. Spaces, tabs and carriage returns in the expected strings are part of what is
// checked, so a change of layout in the writer fails here even if the XML means the same. Tests
// that call Save create a TestDir first, since the file names are relative. A failed write is a
// nonfatal failure in Save, and the checks after it still run.
std::string Save(ScnPhysicsCollection* c, const char* name = "doc.dae") {
  EXPECT_TRUE(saveCollection(c, name, Collada, false, false));
  return TestDir::Read(name);
}

// An exact substring match, satisfied wherever the part occurs. To tie a check to one line or
// level, the part has to carry its own indentation and line end.
bool Has(const std::string& doc, const std::string& part) {
  return doc.find(part) != std::string::npos;
}

// The document of an empty collection, line by line.
const char* const kEmptyDocument =
    "<?xml\tversion=\"1.0\"\tencoding=\"utf-8\"?>\r\n"
    "<COLLADA version=\"1.4.0\" xmlns=\"http://www.collada.org/2005/11/COLLADASchema\">\r\n"
    "\t<asset>\r\n"
    "\t\t<contributor>\r\n"
    "\t\t\t<author>ScnStream2 converter</author>\r\n"
    "\t\t\t<authoring_tool>Kavel\tengine\tphysics\texporter</authoring_tool>\r\n"
    "\t\t\t<comments>physics\tscene\texport</comments>\r\n"
    "\t\t\t<source_data>empty.dae</source_data>\r\n"
    "\t\t</contributor>\r\n"
    "\t\t<unit\tmeter=\"1\"\tname=\"meter\"/>\r\n"
    "\t\t<up_axis>Y_UP</up_axis>\r\n"
    "\t</asset>\r\n"
    "\t <library_materials>\r\n"
    "\t\t\t<material\tid=\"Material\"\tname=\"Material\">\r\n"
    "\t\t\t\t <instance_effect\turl=\"#Material-fx\"></instance_effect>\r\n"
    "\t\t\t</material>\r\n"
    "\t </library_materials>\r\n"
    "\t <library_effects>\r\n"
    "\t\t\t<effect\tid=\"Material-fx\" name=\"Material\">\r\n"
    "\t\t\t\t <profile_COMMON>\r\n"
    "\t\t\t\t\t\t<technique id=\"Material-fx-COMMON\" sid=\"COMMON\">\r\n"
    "\t\t\t\t\t\t\t <phong>\r\n"
    "\t\t\t\t\t\t\t\t\t<ambient>\r\n"
    "\t\t\t\t\t\t\t\t\t\t <color>0.803922 0.588235\t0.92549\t1</color>\r\n"
    "\t\t\t\t\t\t\t\t\t</ambient>\r\n"
    "\t\t\t\t\t\t\t\t\t<diffuse>\r\n"
    "\t\t\t\t\t\t\t\t\t\t <color>0.803922 0.588235\t0.92549\t1</color>\r\n"
    "\t\t\t\t\t\t\t\t\t</diffuse>\r\n"
    "\t\t\t\t\t\t\t\t\t<specular>\r\n"
    "\t\t\t\t\t\t\t\t\t\t <color>0.631373 0.631373\t0.631373 1</color>\r\n"
    "\t\t\t\t\t\t\t\t\t</specular>\r\n"
    "\t\t\t\t\t\t\t\t\t<shininess>\r\n"
    "\t\t\t\t\t\t\t\t\t\t <float>1</float>\r\n"
    "\t\t\t\t\t\t\t\t\t</shininess>\r\n"
    "\t\t\t\t\t\t\t\t\t<reflective>\r\n"
    "\t\t\t\t\t\t\t\t\t\t <color>0\t0\t0\t1</color>\r\n"
    "\t\t\t\t\t\t\t\t\t</reflective>\r\n"
    "\t\t\t\t\t\t\t\t\t<transparent>\r\n"
    "\t\t\t\t\t\t\t\t\t\t <color>1\t1\t1\t1</color>\r\n"
    "\t\t\t\t\t\t\t\t\t</transparent>\r\n"
    "\t\t\t\t\t\t\t\t\t<transparency>\r\n"
    "\t\t\t\t\t\t\t\t\t\t <float>0</float>\r\n"
    "\t\t\t\t\t\t\t\t\t</transparency>\r\n"
    "\t\t\t\t\t\t\t </phong>\r\n"
    "\t\t\t\t\t\t</technique>\r\n"
    "\t\t\t\t </profile_COMMON>\r\n"
    "\t\t\t</effect>\r\n"
    "\t </library_effects>\r\n"
    "\t<library_geometries>\r\n"
    "\t</library_geometries>\r\n"
    "\t<library_visual_scenes>\r\n"
    "\t</library_visual_scenes>\r\n"
    "\t<library_physics_materials>\r\n"
    "\t</library_physics_materials>\r\n"
    "\t<library_physics_models>\r\n"
    "\t</library_physics_models>\r\n"
    "\t<library_physics_scenes>\r\n"
    "\t\t<physics_scene id=\"SceneInstances-Physics\">\r\n"
    "\t\t\t<technique_common>\r\n"
    "\t\t\t\t<gravity>0\t-9.800000191 0</gravity>\r\n"
    "\t\t\t</technique_common>\r\n"
    "\t\t</physics_scene>\r\n"
    "\t</library_physics_scenes>\r\n"
    "\t<scene>\r\n"
    "\t\t<instance_physics_scene\turl=\"#SceneInstances-Physics\"/>\r\n"
    "\t</scene>\r\n"
    "</COLLADA>\r\n";

TEST(ColladaWrite, EmptyCollectionMatchesByteForByte) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection(nullptr, nullptr);
  // The file name is part of the expected text, in source_data, so it has to stay "empty.dae". The
  // collection has no scenes, yet the document still holds one physics_scene with default gravity.
  EXPECT_EQ(Save(c, "empty.dae"), kEmptyDocument);
  releaseCollection(c);
}

// FLT_MIN is the smallest positive normal float, not a negative number, but here it stands for "no
// lower bound" and is written as -INF. Negative zero loses its sign. The last row is the float
// nearest to -9.8 shown to ten digits, the same text as the gravity of the empty document.
TEST(ColladaWrite, NumberTexts) {
  struct Case {
    float value;
    const char* text;
  } cases[] = {{FLT_MIN, "-INF"}, {FLT_MAX, "INF"}, {1, "1"},   {0, "0"},     {-0.0f, "0"},
               {-1, "-1"},        {2.5f, "2.5"},    {3, "3"}, {-9.8f, "-9.800000191"}};
  for (const Case& k : cases) {
    char b[64];
    EXPECT_STREQ(colladaFloatText(k.value, b), k.text) << k.value;
  }
}

// Scene 0 with two actors, scene 1 with three; actor 2 of scene 1 is static.
ScnPhysicsCollection* TwoScenes() {
  ScnPhysicsCollection* c = createCollection("two", nullptr);
  for (int s = 0; s < 2; ++s) {
    ScnSceneDesc& scene = c->mScenes.add();
    for (int i = 0; i < 2 + s; ++i) {
      ScnActorDesc& a = scene.mActors.add();
      // False only for the third actor of the second scene. It still gets mass 2 below, so a test
      // can tell whether the values of an unused body reach the document.
      a.mHasBody = !(s == 1 && i == 2);
      a.mBody.mass = 2;
      a.name = "crate";
      auto* box = new ScnBoxShapeDesc();
      box->dimensions = {0.5f, 1, 2};
      // The raw pointer is handed over to the shape list here; the tests release the collection as
      // a whole and do not delete the box themselves.
      a.mShapes.items.emplace_back(box);
    }
  }
  return c;
}

// An actor's generated name is its index within its scene, followed in scene 1 by "_1". The third
// actor of scene 1 therefore becomes Actor2_1, while the second of scene 0 is plain Actor1.
TEST(ColladaWrite, ActorIdsAndStaticActors) {
  TestDir dir;
  ScnPhysicsCollection* c = TwoScenes();
  std::string doc = Save(c);
  EXPECT_TRUE(Has(doc, "\t\t\t<node\tid=\"Actor1-Node\" name=\"Actor1\" type=\"NODE\">\r\n"));
  EXPECT_TRUE(Has(doc, "\t\t\t<node\tid=\"Actor2_1-Node\" name=\"Actor2_1\" type=\"NODE\">\r\n"));
  EXPECT_TRUE(Has(doc, "\t\t\t<rigid_body\tsid=\"Actor2_1-RigidBody\" name=\"crate\">\r\n"));
  EXPECT_TRUE(Has(doc, "\t\t\t\t<instance_rigid_body target=\"#Actor2_1-Node\" body=\"Actor2_1-RigidBody\">\r\n"
                       "\t\t\t\t</instance_rigid_body>\r\n"));
  // The closing quote matters: without it the search would match Actor2_1. Scene 0 has only actors
  // 0 and 1, so no bare Actor2 may appear.
  EXPECT_FALSE(Has(doc, "Actor2\""));
  // The static actor: no body values in its extra block.
  size_t at = doc.find("sid=\"Actor2_1-RigidBody\"");
  // Cuts out the text from the static actor's sid to the end of its rigid_body, so that the checks
  // on body cannot be met, or broken, by another actor.
  std::string body = doc.substr(at, doc.find("</rigid_body>", at) - at);
  // The mass is 1 although TwoScenes stored 2: with mHasBody false the stored body mass is not
  // what gets written.
  EXPECT_TRUE(Has(body, "\t\t\t\t\t<dynamic>false</dynamic>\r\n\t\t\t\t\t<mass>1</mass>\r\n"));
  EXPECT_TRUE(Has(body, "\t\t\t\t<technique profile=\"PhysX\">\r\n"
                        "\t\t\t\t\t<group>0</group>\r\n"
                        "\t\t\t\t\t<disable_collision>false</disable_collision>\r\n"
                        "\t\t\t\t\t<disable_response>false</disable_response>\r\n"
                        "\t\t\t\t\t<lock_com>false</lock_com>\r\n"
                        "\t\t\t\t</technique>\r\n"));
  EXPECT_FALSE(Has(body, "wakeUpCounter"));
  // The stored dimensions 0.5, 1, 2 appear unchanged, so they already are half extents and nothing
  // is halved or doubled on the way out.
  EXPECT_TRUE(Has(doc, "\t\t\t\t\t\t\t<half_extents>0.5 1\t2</half_extents>\r\n"));
  EXPECT_TRUE(Has(doc, "\t\t\t<instance_physics_model\turl=\"#Scene1-PhysicsInstance\"/>\r\n"));
  releaseCollection(c);
}

// Covers the choice between the two elements: the actor's mass of 0 and the shape's mass of -1
// both lead to a density element. The values 7 and 3 differ so that the actor's density cannot be
// mistaken for the shape's.
TEST(ColladaWrite, MassOrDensity) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("m", nullptr);
  ScnActorDesc& a = c->mScenes.add().mActors.add();
  a.mHasBody = true;
  a.mBody.mass = 0;
  a.density = 7;
  auto* s = new ScnSphereShapeDesc();
  s->shape.mShapeMass = -1;
  s->shape.mShapeDensity = 3;
  s->radius = 0.25f;
  a.mShapes.items.emplace_back(s);
  std::string doc = Save(c);
  // Both density lines have the same indentation, so the element that follows tells them apart:
  // mass_frame for the rigid body, extra for the shape.
  EXPECT_TRUE(Has(doc, "\t\t\t\t\t <density>7</density>\r\n\t\t\t\t\t <mass_frame>\r\n"));
  EXPECT_TRUE(Has(doc, "\t\t\t\t\t <density>3</density>\r\n\t\t\t\t\t <extra>\r\n"));
  EXPECT_TRUE(Has(doc, "\t\t\t\t\t\t\t<radius>0.25</radius>\r\n"));
  releaseCollection(c);
}

TEST(ColladaWrite, NumberRunsBreakAfterEveryFourth) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("m", nullptr);
  ScnConvexMeshDesc& m = c->mConvexMeshes.add();
  m.mId = "Five";
  // The x value is the point's index, which makes a point that is lost or out of order visible in
  // the expected text.
  for (int i = 0; i < 5; ++i) m.mPoints.push_back({float(i), 0, 1});
  for (int i = 0; i < 4; ++i) {
    ScnTriangle t;
    t.v[0] = uint32_t(i), t.v[1] = 1, t.v[2] = 2;
    m.mTriangles.push_back(t);
  }
  std::string doc = Save(c);
  EXPECT_TRUE(Has(doc, "\t\t<geometry\tid=\"Five-Mesh\" name=\"Five-Mesh\">\r\n\t\t\t<convex_mesh>\r\n"));
  // The count is of floats, not points: 5 points of 3 give 15. The line breaks after four points,
  // so the fifth stands alone on a second line.
  EXPECT_TRUE(Has(doc, "<float_array count=\"15\"\tid=\"Five-Position-array\">\r\n"
                       "\t\t\t\t\t\t0 0\t1\t1 0\t1\t2 0\t1\t3 0\t1\t\r\n"
                       "\t\t\t\t\t\t4 0\t1\t\r\n"
                       "\t\t\t\t\t</float_array>\r\n"));
  // Exactly four triangles fill one line. The break after the fourth is followed directly by the
  // closing tag, with no empty line between them.
  EXPECT_TRUE(Has(doc, "\t\t\t\t <p>0 1\t2\t1 1\t2\t2 1\t2\t3 1\t2\t\r\n\t\t\t\t </p>\r\n"));
  EXPECT_TRUE(Has(doc, "<accessor\tcount=\"5\" source=\"#Five-Position-array\" stride=\"3\">"));
  releaseCollection(c);
}

TEST(ColladaWrite, JointLimitsAttachmentsAndPoses) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("j", nullptr);
  ScnSceneDesc& scene = c->mScenes.add();
  ScnActorDesc& a = scene.mActors.add();
  a.mId = "door";
  a.name = "Door";
  // 90 degrees about y.
  a.globalPose.M.m[0] = 0, a.globalPose.M.m[2] = 1, a.globalPose.M.m[6] = -1,
  a.globalPose.M.m[8] = 0;
  auto* j = new ScnD6JointDesc();
  j->joint.mActor0 = "door";
  // Matches no actor id in the scene. The joint is still written, with that side attached to
  // @world.
  j->joint.mActor1 = "nobody";
  // One of each motion, to show all three forms of a limit: 2 is free, 0 is locked and 1 is
  // bounded by linearLimit.
  j->xMotion = 2, j->yMotion = 0, j->zMotion = 1;
  j->linearLimit.value = 0.5f;
  j->swing1Motion = 2, j->swing2Motion = 2, j->twistMotion = 0;
  j->projectionMode = 2;
  scene.mJoints.items.emplace_back(j);
  ScnPairFlagDesc& missing = scene.mPairFlags.add();
  missing.mActor0 = "door";
  missing.mActor1 = "nobody";
  ScnPairFlagDesc& both = scene.mPairFlags.add();
  both.mActor0 = "door";
  both.mActor1 = "door";
  std::string doc = Save(c);
  // The reference uses the generated name Actor0, not the id "door" by which the joint found the
  // actor; the actor's own name goes into the name attribute.
  EXPECT_TRUE(Has(doc, "\t\t\t\t<ref_attachment\trigid_body=\"Actor0-RigidBody\"\tname=\"Door\">\r\n"));
  EXPECT_TRUE(Has(doc, "\t\t\t\t <attachment node=\"@world\">\r\n"));
  // In the order x, y, z: free gives -INF to INF, locked gives 0 to 0, and limited gives -0.5 to
  // 0.5 from linearLimit.value.
  EXPECT_TRUE(Has(doc, "\t\t\t\t\t\t\t<min>-INF\t0 -0.5</min>\r\n\t\t\t\t\t\t\t<max>INF\t0 0.5</max>\r\n"));
  // The two swings are free and the twist is locked, so the zeros stand last.
  EXPECT_TRUE(Has(doc, "\t\t\t\t\t\t\t<min>-INF\t-INF 0</min>\r\n\t\t\t\t\t\t\t<max>INF\tINF 0</max>\r\n"));
  EXPECT_TRUE(Has(doc, "\t\t\t\t\t\t<driveType>UNKNOWN</driveType>\r\n"));
  EXPECT_TRUE(Has(doc, "<projectionMode>NX_JPM_NONE</projectionMode>"));
  EXPECT_TRUE(Has(doc, "\t\t\t\t<instance_rigid_constraint constraint=\"Joint0-RigidConstraint\"/>\r\n"));
  // A pair with an unknown actor is left out, unlike a joint. The pair after it keeps the number
  // 1, so the number is the position in the list and not a count of pairs written.
  EXPECT_FALSE(Has(doc, "PairFlag_0"));
  EXPECT_TRUE(Has(doc, "<disable_collision id=\"PairFlag_1\"\tbody1=\"Actor0-RigidBody\" body2=\"Actor0-RigidBody\"/>"));
  // Identity joint frames and the actor's quarter turn about y.
  EXPECT_TRUE(Has(doc, "          <translate>0\t0 0</translate>\r\n"));
  size_t at = doc.find("        <rotate>0 1\t0\t ");
  // Has to stop the test here: npos plus the prefix length would wrap round to a small offset, and
  // the number would be read from the start of the document.
  ASSERT_NE(at, std::string::npos);
  // The angle is parsed, as its last digits depend on rounding when the matrix is turned into an
  // axis and angle. std::stof stops at the closing tag.
  float angle = std::stof(doc.substr(at + std::string("        <rotate>0 1\t0\t ").size()));
  EXPECT_NEAR(angle, 90, 0.01);
  releaseCollection(c);
}

TEST(ColladaWrite, NamesAreEscapedAndMissingNamesEmpty) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("n", nullptr);
  ScnSceneDesc& scene = c->mScenes.add();
  // Each special character is to be escaped once. If the ampersand were replaced after the others,
  // "&lt;" would turn into "&amp;lt;".
  scene.mActors.add().name = "<Tom & \"Jerry\">";
  scene.mActors.add();  // no name
  std::string doc = Save(c, "a&b.dae");
  // Only the text inside the document is escaped; the file itself is created and read back as
  // a&b.dae.
  EXPECT_TRUE(Has(doc, "<source_data>a&amp;b.dae</source_data>"));
  EXPECT_TRUE(Has(doc, "name=\"&lt;Tom &amp; &quot;Jerry&quot;&gt;\""));
  // An actor without a name gets an empty name attribute; the attribute is not dropped.
  EXPECT_TRUE(Has(doc, "<rigid_body\tsid=\"Actor1-RigidBody\" name=\"\">"));
  releaseCollection(c);
}

// Calls saveCollection directly, because Save expects success. The messages are captured from
// before the first attempt, and the collection stays valid after the failures and is released as
// usual.
TEST(ColladaWrite, FailedWritesAreReported) {
  CapturedMessages messages;
  ScnPhysicsCollection* c = TwoScenes();
  EXPECT_FALSE(saveCollection(c, "/nonexistent-folder/x.dae", Collada, false, false));
  EXPECT_TRUE(messages.has("COLLADA\tfile not written."));
  // A device that takes no bytes: the data is lost when the file is flushed.
  EXPECT_FALSE(saveCollection(c, "/dev/full", Collada, false, false));
  EXPECT_FALSE(saveCollection(nullptr, "x.dae", Collada, false, false));
  releaseCollection(c);
}

}  // namespace
