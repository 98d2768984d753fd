// The record families through both stream encodings: field-for-field round trips,
// defaults, the writers' special cases and the counts read from files.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <string>

#include "SceneIO/ScnCollection.h"
#include "tests/TestDir.h"
#include "tests/sceneio/RecordTestUtil.h"
#include "tests/sceneio/ScnTestUtil.h"

using namespace SCN;
using namespace scntest;

namespace {

// One way of saving that the tests loop over. The name is there to tell in a failure message which
// row went wrong; the other two members are passed on to saveCollection.
struct Encoding {
  const char* name;
  int format;
  bool defaults;
};
// Both formats, each with and without defaults. The last row saves without them.
const Encoding kEncodings[] = {
    {"binary", Binary, true},
    {"binary-without-defaults", Binary, false},
    {"xml-with-defaults", Xml, true},
    {"xml", Xml, false},
};

// Saves and loads back; null (with a failed expectation) when either step fails.
ScnPhysicsCollection* RoundTrip(ScnPhysicsCollection* c, const Encoding& e,
                                const char* file = "trip.phsave") {
  // EXPECT is used because gtest's ASSERT macros return without a value and do not compile in a
  // function that returns a pointer. Callers therefore test the result for null themselves, and
  // release it when done.
  EXPECT_TRUE(saveCollection(c, file, e.format, e.defaults, false)) << e.name;
  ScnPhysicsCollection* back = loadCollection(file, e.format);
  EXPECT_NE(back, nullptr) << e.name;
  return back;
}

// The text stays behind in text.xml, and several tests load that file afterwards. What they read
// is whatever the latest call saved.
std::string SaveText(ScnPhysicsCollection* c, bool defaults, bool cooked = false) {
  EXPECT_TRUE(saveCollection(c, "text.xml", Xml, defaults, cooked));
  return TestDir::Read("text.xml");
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

ScnSceneDesc& SceneOf(ScnPhysicsCollection* c) {
  // Only the first call on an empty collection adds the scene; later calls return that same one,
  // so tests can call this repeatedly.
  if (c->mScenes.items.empty()) c->mScenes.add().mId = internString("scene");
  return *c->mScenes.items[0];
}

}  // namespace

// Compares whole trees through their dumps, so a field that is lost, changed or read into its
// neighbour in one of the four encodings shows up without being named here.
TEST(Records, OneOfEachWithEveryFieldSetRoundTripsFieldForField) {
  TestDir dir;
  ScnPhysicsCollection* c = OneOfEach();
  // Taken before the first save. If saving changed the collection itself, the trees loaded
  // afterwards would no longer match this text.
  const std::string expected = DumpOf(*c);
  // Every list of the tree holds its records (the dump names each record's id).
  for (int id = SC_NxCompartmentDesc; id <= SC_NxSceneInstanceDesc; ++id) {
    // Ids outside this set are not looked for. SC_NxMeshShapeFlag has to be cut out because its id
    // falls within the range of the shapes. Joint kinds are not in the set; the test of shape,
    // joint and force-field kinds compares those.
    bool listed = id == SC_NxConvexMeshDesc || id == SC_NxTriangleMeshDesc ||
                  id == SC_NxHeightFieldDesc || id == SC_NxCCDSkeletonDesc ||
                  id == SC_NxClothMeshDesc || id == SC_NxSoftBodyMeshDesc ||
                  id == SC_NxSceneDesc || id == SC_NxSceneInstanceDesc ||
                  (id >= SC_NxBoxShapeDesc && id <= SC_NxHeightFieldShapeDesc &&
                   id != SC_NxMeshShapeFlag) ||
                  id == SC_NxActorDesc || id == SC_NxMaterialDesc || id == SC_NxPairFlagDesc ||
                  id == SC_NxFluidDesc || id == SC_NxClothDesc || id == SC_NxSoftBodyDesc ||
                  id == SC_NxForceFieldDesc || id == SC_NxSpringAndDamperEffectorDesc;
    if (listed) {
      EXPECT_NE(expected.find(std::to_string(id) + ":{"), std::string::npos) << id;
    }
  }
  for (const Encoding& e : kEncodings) {
    ScnPhysicsCollection* back = RoundTrip(c, e);
    ASSERT_NE(back, nullptr);
    // Comparing inside EXPECT_TRUE keeps gtest from printing two dumps of the whole tree on a
    // failure; only the encoding's name appears.
    EXPECT_TRUE(DumpOf(*back) == expected) << e.name;
    releaseCollection(back);
  }
  releaseCollection(c);
  // saveDefaults is not local to the test, so its value carries over to whatever runs next in the
  // process. It is left at true here, as at the end of other tests that save.
  saveDefaults = true;
}

// The counterpart of the test above: the same tree with its fields left at their defaults. A save
// without defaults can leave these out, so the loader must arrive at the same values from the
// records' own defaults.
TEST(Records, DefaultRecordsRoundTripAndWriteOnlyTheirStructureWithoutDefaults) {
  TestDir dir;
  ScnPhysicsCollection* c = OneOfEachStructure();
  const std::string expected = DumpOf(*c);
  for (const Encoding& e : kEncodings) {
    ScnPhysicsCollection* back = RoundTrip(c, e);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(DumpOf(*back) == expected) << e.name;
    releaseCollection(back);
  }
  // Without defaults, default scalars stay out of the XML text.
  const std::string text = SaveText(c, false);
  // These names belong to fields still at their defaults, so finding one means a default was
  // written. The opening bracket in "<dimensions" limits that search to an element start, so the
  // word elsewhere in the text does not count.
  for (const char* absent : {"restDensity", "wakeUpCounter", "maxTimestep", "projectionAngle",
                             "deviceCode", "stiffnessFactor", "NX_D6JOINT_MOTION", "validBounds",
                             "mMaxBounds", "heightFieldVerticalAxis", "<dimensions"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  releaseCollection(c);
  saveDefaults = true;
}

TEST(Records, DefaultsOfTheRecordsAreTheSdkDefaults) {
  // A few defaults that are easy to get wrong: bit patterns and empty boxes.
  ScnSceneDesc scene;
  uint32_t bits;
  // Copying the bytes compares all 32 bits of the float, so a default that is off by one unit in
  // the last place fails. Comparing against a rounded decimal could hide that.
  std::memcpy(&bits, &scene.maxTimestep, 4);
  EXPECT_EQ(bits, 0x3C888885u);
  // FLT_MIN is the smallest positive normal float, not the most negative one. The default box of a
  // scene therefore starts just above zero, unlike the cloth box below, which uses -FLT_MAX.
  EXPECT_EQ(scene.mMaxBounds.min.x, FLT_MIN);
  EXPECT_EQ(scene.mMaxBounds.max.z, FLT_MAX);
  EXPECT_EQ(scene.flags, 0x44u);
  EXPECT_EQ(scene.threadMask, 0x55555554u);
  ScnBodyDesc body;
  std::memcpy(&bits, &body.wakeUpCounter, 4);
  EXPECT_EQ(bits, 0x3ECCCCCCu);
  EXPECT_EQ(body.flags, 0x900u);
  ScnD6JointDesc d6;
  std::memcpy(&bits, &d6.projectionAngle, 4);
  EXPECT_EQ(bits, 0x3DB295EAu);
  EXPECT_EQ(d6.joint.maxForce, FLT_MAX);
  ScnClothDesc cloth;
  // The lower bound lies above the upper one, which makes the box empty: the first point merged
  // into it would set both ends.
  EXPECT_EQ(cloth.validBounds.min.y, FLT_MAX);
  EXPECT_EQ(cloth.validBounds.max.y, -FLT_MAX);
  ScnConvexShapeDesc convex;
  ScnTriangleMeshShapeDesc mesh;
  // The same field name starts at 1 in a convex shape and at 0 in a triangle mesh shape, so one
  // common default cannot serve both.
  EXPECT_EQ(convex.meshFlags, 1u);
  EXPECT_EQ(mesh.meshFlags, 0u);
  EXPECT_EQ(convex.kind(), SC_NxConvexShapeDesc);
  ScnForceFieldDesc field;
  for (float f : field.positionMultiplier.m) EXPECT_EQ(f, 0.0f);
  EXPECT_EQ(ScnTriangleMeshDesc().heightFieldVerticalAxis, 255u);
  EXPECT_EQ(ScnFluidEmitterDesc().flags, 25u);
}

TEST(Records, DummyFlagBitsSurviveBinaryAndVanishInXml) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("dummy", nullptr);
  ScnSceneDesc& s = SceneOf(c);
  ScnFluidEmitterDesc& e = s.mFluids.add().mEmitters.add();
  e.flags = 25 | 2;  // bit 1 is a placeholder of the emitter flags
  ScnMaterialDesc& m = s.mMaterials.add();
  m.flags = 1 | 2 | 16;  // bit 1 of the material flags too
  for (const Encoding& enc : kEncodings) {
    ScnPhysicsCollection* back = RoundTrip(c, enc);
    ASSERT_NE(back, nullptr);
    ScnSceneDesc& bs = *back->mScenes.items[0];
    const bool binary = enc.format == Binary;
    // Binary keeps the whole number, 25 | 2 = 27 and 1 | 2 | 16 = 19. XML loses bit 1, which
    // leaves 27 - 2 = 25 and 19 - 2 = 17.
    EXPECT_EQ(bs.mFluids.items[0]->mEmitters.items[0]->flags, binary ? 27u : 25u) << enc.name;
    EXPECT_EQ(bs.mMaterials.items[0]->flags, binary ? 19u : 17u) << enc.name;
    releaseCollection(back);
  }
  // The search is case-sensitive, so the collection's own id "dummy" does not trip it. Defaults
  // are written here to make the text as full as it gets.
  EXPECT_EQ(SaveText(c, true).find("DUMMY"), std::string::npos);
  releaseCollection(c);
  saveDefaults = true;
}

TEST(Records, D6MotionsAreWrittenOnlyOffTheirFreeDefault) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("d6", nullptr);
  auto& joint = static_cast<ScnD6JointDesc&>(*SceneOf(c).mJoints.appendNew(SC_NxD6JointDesc));
  std::string text = SaveText(c, false);
  EXPECT_EQ(text.find("Motion"), std::string::npos) << text;
  // A drive at its defaults is an element that only names its field.
  EXPECT_NE(text.find("xDrive"), std::string::npos);
  EXPECT_EQ(text.find("forceLimit"), std::string::npos);

  // 0 is the value named NX_D6JOINT_MOTION_LOCKED, while the default is 2, as xMotion shows
  // further down. Changing a single axis shows that the others still stay out of the text.
  joint.yMotion = 0;
  text = SaveText(c, false);
  // MOTION in capitals does not match "Motion", so the value's name is not counted. With one
  // locked value the expected number is 1 + 1 = 2.
  EXPECT_EQ(Count(text, "Motion"), 1u + Count(text, "NX_D6JOINT_MOTION_LOCKED")) << text;
  EXPECT_EQ(Count(text, "NX_D6JOINT_MOTION_LOCKED"), 1u);
  EXPECT_NE(text.find("yMotion"), std::string::npos);
  ScnPhysicsCollection* back = loadCollection("text.xml", Xml);
  ASSERT_NE(back, nullptr);
  auto& read = static_cast<ScnD6JointDesc&>(*back->mScenes.items[0]->mJoints.items[0]);
  EXPECT_EQ(read.kind(), SC_NxD6JointDesc);
  EXPECT_EQ(read.yMotion, 0u);
  // xMotion was not in the file, so this is the default of a freshly made joint, left untouched by
  // the loader.
  EXPECT_EQ(read.xMotion, 2u);
  releaseCollection(back);
  releaseCollection(c);
  saveDefaults = true;
}

TEST(Records, ClothMeshMassesTravelAsTheirBitPatterns) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("cloth", nullptr);
  ScnClothMeshDesc& m = c->mClothMeshes.add();
  float one = 1.0f;
  uint32_t bits;
  std::memcpy(&bits, &one, 4);
  // The list holds uint32_t, so the mass goes in as the bits of the float: 1.0f is 0x3F800000,
  // which is 1065353216 in decimal. That number is what the XML must show, not "1".
  m.mVertexMasses = {bits};
  const std::string text = SaveText(c, false);
  EXPECT_NE(text.find("1065353216"), std::string::npos) << text;
  releaseCollection(c);
  saveDefaults = true;
}

TEST(Records, SceneEdgeCases) {
  TestDir dir;
  ScnPhysicsCollection* c = createCollection("scene", nullptr);
  ScnSceneDesc& s = SceneOf(c);
  ScnMaterialDesc& m = s.mMaterials.add();
  // A value under a switched-off part is dropped on saving. The 5 here and the mass of 7 below
  // come back as 0, the defaults of new records.
  m.mSpring.spring = 5;  // no spring without mHasSpring
  ScnActorDesc& a = s.mActors.add();
  a.mBody.mass = 7;  // no body without mHasBody
  s.mActorGroupPairs.add();
  std::string text = SaveText(c, false);
  EXPECT_EQ(text.find("mMaxBounds"), std::string::npos);
  EXPECT_EQ(text.find("maxNbActors"), std::string::npos);
  EXPECT_EQ(text.find("Spring"), std::string::npos);
  EXPECT_EQ(text.find("Body"), std::string::npos);
  EXPECT_EQ(text.find("NxContactPairFlag"), std::string::npos);
  ScnPhysicsCollection* back = loadCollection("text.xml", Xml);
  ASSERT_NE(back, nullptr);
  ScnSceneDesc& b = *back->mScenes.items[0];
  EXPECT_EQ(b.mMaxBounds.min.x, FLT_MIN);
  EXPECT_EQ(b.mMaterials.items[0]->mSpring.spring, 0.0f);
  EXPECT_EQ(b.mActors.items[0]->mBody.mass, 0.0f);
  EXPECT_EQ(b.mActors.items[0]->mShapes.size(), 0u);
  releaseCollection(back);

  // With every field written, the tiny lower bound of the default box comes back
  // exactly in both encodings.
  for (const Encoding& e : kEncodings) {
    ScnPhysicsCollection* again = RoundTrip(c, e);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->mScenes.items[0]->mMaxBounds.min.y, FLT_MIN) << e.name;
    releaseCollection(again);
  }

  // Lists wrapped in an NxScene element read the same as lists without it.
  s.mActors.items[0]->mId = internString("crate");
  text = SaveText(c, false);
  size_t materials = text.find("<NxMaterialDesc");
  // The last closing tag is taken so that the wrapper spans everything from the first material to
  // the end of the scene.
  size_t sceneEnd = text.rfind("</NxSceneDesc>");
  // Both positions must be valid before the text is cut: substr throws when it is asked to start
  // at npos.
  ASSERT_NE(materials, std::string::npos);
  ASSERT_NE(sceneEnd, std::string::npos);
  std::string wrapped = text.substr(0, materials) + "<NxScene>" +
                        text.substr(materials, sceneEnd - materials) + "</NxScene>" +
                        text.substr(sceneEnd);
  TestDir::Write("wrapped.xml", wrapped);
  ScnPhysicsCollection* unwrapped = loadCollection("text.xml", Xml);
  ScnPhysicsCollection* fromWrapped = loadCollection("wrapped.xml", Xml);
  ASSERT_NE(unwrapped, nullptr);
  ASSERT_NE(fromWrapped, nullptr) << wrapped;
  EXPECT_EQ(DumpOf(*fromWrapped), DumpOf(*unwrapped));
  EXPECT_STREQ(fromWrapped->mScenes.items[0]->mActors.items[0]->mId, "crate");
  releaseCollection(unwrapped);
  releaseCollection(fromWrapped);
  releaseCollection(c);
  saveDefaults = true;
}

TEST(Records, ShapeJointAndForceFieldKindsComeBackAsTheirOwnTypes) {
  TestDir dir;
  ScnPhysicsCollection* c = OneOfEach();
  for (const Encoding& e : kEncodings) {
    ScnPhysicsCollection* back = RoundTrip(c, e);
    ASSERT_NE(back, nullptr);
    ScnSceneDesc& a = *c->mScenes.items[0];
    ScnSceneDesc& b = *back->mScenes.items[0];
    // Stops the test on a size mismatch, because the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(b.mJoints.size(), a.mJoints.size());
    for (size_t i = 0; i < a.mJoints.size(); ++i) {
      EXPECT_EQ(b.mJoints.items[i]->kind(), a.mJoints.items[i]->kind());
      EXPECT_EQ(b.mJoints.items[i]->joint.mPlaneInfo.size(), 2u);
    }
    ASSERT_EQ(b.mActors.items[0]->mShapes.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
      EXPECT_EQ(b.mActors.items[0]->mShapes.items[i]->kind(),
                a.mActors.items[0]->mShapes.items[i]->kind());
    ASSERT_EQ(b.mForceFields.items[0]->mShapes.size(), 4u);
    // The convex kind is the last of the four ids OneOfEachStructure appends, hence index 3.
    // Reordering that list breaks this check.
    EXPECT_EQ(b.mForceFields.items[0]->mShapes.items[3]->kind(), SC_NxConvexForceFieldShapeDesc);
    releaseCollection(back);
  }
  // A fixed joint is a block of its own id holding only the common part.
  const std::string text = SaveText(c, false);
  size_t fixed = text.find("<NxFixedJointDesc");
  ASSERT_NE(fixed, std::string::npos);
  // Starting one past the opening bracket finds the next tag, the first thing inside the joint. 12
  // is the length of "<NxJointDesc".
  size_t inner = text.find('<', fixed + 1);
  EXPECT_EQ(text.compare(inner, 12, "<NxJointDesc"), 0) << text.substr(fixed, 80);
  // The soft-body attachment flags are attributes of their flag-set element.
  EXPECT_NE(text.find("NX_SOFTBODY_ATTACHMENT_TWOWAY=\"true\""), std::string::npos);
  releaseCollection(c);
  saveDefaults = true;
}

TEST(Records, SceneInstanceCountsFromAFileAreChecked) {
  TestDir dir;
  CapturedMessages messages;
  ScnPhysicsCollection* c = createCollection("instances", nullptr);
  ScnSceneInstanceDesc& root = c->mSceneInstances.add();
  root.mId = internString("root");
  root.mChildren.add().mSceneName = internString("a");
  root.mChildren.add().mSceneName = internString("b");
  c->mSceneInstances.add().mId = internString("second");
  std::string text = SaveText(c, false);
  // Nothing in this test sets mNumSceneInstances, yet the saved text has to say 2, the number of
  // children the root holds. The replacement below also depends on finding this text.
  ASSERT_NE(text.find("numSceneInstances=\"2\""), std::string::npos) << text;

  // The count is larger than the children held: the children present are read, the
  // next record is not taken as a child, and the shortfall is reported.
  std::string inflated = text;
  const std::string two = "numSceneInstances=\"2\"";
  // 4000000000 still fits in 32 bits, so the number itself is readable and only disagrees with the
  // children that follow.
  inflated.replace(inflated.find(two), two.size(), "numSceneInstances=\"4000000000\"");
  TestDir::Write("inflated.xml", inflated);
  ScnPhysicsCollection* back = loadCollection("inflated.xml", Xml);
  ASSERT_NE(back, nullptr) << (messages.messages.empty() ? "" : messages.messages[0].second);
  // If the loader believed the count, "second" would be swallowed as a third child and one
  // top-level instance would remain instead of two.
  ASSERT_EQ(back->mSceneInstances.size(), 2u);
  EXPECT_EQ(back->mSceneInstances.items[0]->mChildren.size(), 2u);
  EXPECT_EQ(back->mSceneInstances.items[0]->mNumSceneInstances, 2u);
  EXPECT_STREQ(back->mSceneInstances.items[1]->mId, "second");
  EXPECT_TRUE(messages.has("declares 4000000000 child instances")) << messages.messages.size();
  releaseCollection(back);

  // The same in a binary file: the count word is patched in place.
  ASSERT_TRUE(saveCollection(c, "inst.bin", Binary, true, false));
  std::string bytes = TestDir::Read("inst.bin");
  // The pattern is one zero byte and the little-endian word 2. It is built with an explicit length
  // of 5, since a plain C string would end at its first zero. The bound i + 5 keeps the comparison
  // inside the data, and the first hit ends the loop.
  bool patched = false;
  // mNumSceneInstances (2) directly follows mIgnorePlane (one byte 0) of the root.
  for (size_t i = 0; i + 5 <= bytes.size() && !patched; ++i)
    if (bytes.compare(i, 5, std::string("\0\2\0\0\0", 5)) == 0) {
      // Little-endian FF FF FF 7F is 0x7FFFFFFF, or 2147483647 children. The byte at i belongs to
      // the field before and stays as it is.
      bytes[i + 1] = '\xff', bytes[i + 2] = '\xff', bytes[i + 3] = '\xff', bytes[i + 4] = '\x7f';
      patched = true;
    }
  // Without this check a layout change that hides the pattern would let the test pass on an
  // unpatched file.
  ASSERT_TRUE(patched);
  TestDir::Write("inst.bin", bytes);
  back = loadCollection("inst.bin", Binary);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->mSceneInstances.items[0]->mChildren.size(), 2u);
  EXPECT_EQ(back->mSceneInstances.size(), 2u);
  releaseCollection(back);
  releaseCollection(c);
  saveDefaults = true;
}

TEST(Records, FuzzSeedsHoldEveryRecordAndStayWhatTheSaverWrites) {
  struct Seed {
    const char* file;
    int format;
    bool defaults;
  };
  const Seed seeds[] = {{"binary/records.bin", Binary, true},
                        {"xml/records.xml", Xml, false},
                        {"xml/records_defaults.xml", Xml, true}};
  const std::string seedDir = SCENEIO_SEED_DIR;
  // It is enough for the variable to exist; its value is not looked at.
  const bool update = std::getenv("KAVEL_UPDATE_SEEDS") != nullptr;
  TestDir dir;
  ScnPhysicsCollection* c = OneOfEach();
  for (const Seed& s : seeds) {
    // Drops the folder, so "binary/records.bin" is saved as "records.bin" and the stored seed is
    // not touched by the save.
    std::string name = std::string(s.file).substr(std::string(s.file).find('/') + 1);
    ASSERT_TRUE(saveCollection(c, name.c_str(), s.format, s.defaults, false));
    std::string written = TestDir::Read(name);
    // Has to come before the comparison, which then reads the file just written. The seeds hold
    // the numbers Perturb hands out, so adding a field or changing the order of visits alters them
    // and calls for an update run.
    if (update) TestDir::Write(seedDir + "/" + s.file, written);
    EXPECT_EQ(TestDir::Read(seedDir + "/" + s.file), written) << s.file;
  }
  releaseCollection(c);
  saveDefaults = true;
}

// A mesh that cannot be cooked keeps its geometry through a cooked save instead of
// being written with neither arrays nor cooked bytes.
TEST(Records, UncookableMeshesKeepTheirArraysInACookedSave) {
  TestDir dir;
  CapturedMessages messages;
  for (int format : {Binary, Xml}) {
    ScnPhysicsCollection* c = createCollection("c", nullptr);
    ScnConvexMeshDesc& convex = c->mConvexMeshes.add();
    convex.mPoints = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    // With three points the valid indices are 0 to 2, so 7 makes cooking impossible for both
    // meshes, as the triangle mesh copies these arrays.
    convex.mTriangles = {{{0, 1, 7}}};  // names a point that is not there
    ScnTriangleMeshDesc& mesh = c->mTriangleMeshes.add();
    mesh.mSimpleMesh.mPoints = convex.mPoints;
    mesh.mSimpleMesh.mTriangles = convex.mTriangles;
    mesh.mMaterialIndices = {3};
    // The last argument asks for cooked data, unlike the saves in RoundTrip.
    ASSERT_TRUE(saveCollection(c, "cooked.phsave", format, false, true)) << format;
    releaseCollection(c);
    ScnPhysicsCollection* back = loadCollection("cooked.phsave", format);
    ASSERT_NE(back, nullptr) << format;
    ASSERT_EQ(back->mConvexMeshes.size(), 1u);
    const ScnConvexMeshDesc& cb = *back->mConvexMeshes.items[0];
    EXPECT_EQ(cb.mPoints.size(), 3u) << format;
    ASSERT_EQ(cb.mTriangles.size(), 1u) << format;
    // The index comes back as it was given, out of range and all, which shows that the loader
    // neither drops nor repairs the triangle.
    EXPECT_EQ(cb.mTriangles[0].v[2], 7u) << format;
    ASSERT_EQ(back->mTriangleMeshes.size(), 1u);
    const ScnTriangleMeshDesc& tb = *back->mTriangleMeshes.items[0];
    EXPECT_EQ(tb.mSimpleMesh.mPoints.size(), 3u) << format;
    EXPECT_EQ(tb.mSimpleMesh.mTriangles.size(), 1u) << format;
    EXPECT_EQ(tb.mMaterialIndices, ScnUintArray{3}) << format;
    releaseCollection(back);
  }
}
