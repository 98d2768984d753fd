// The record framework: every field kind, enumerations, flag sets, sub-records and
// lists through both encodings, with and without the defaults.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>

#include "SceneIO/ScnCollection.h"
#include "SceneIO/ScnRecordStream.h"
#include "SceneIO/ScnStringPool.h"
#include "tests/TestDir.h"
#include "tests/sceneio/ScnTestUtil.h"

using namespace SCN;

namespace {

// A small record of another id for the mixed list.
class Mask : public ScnRecordType<Mask> {
 public:
  Mask() : ScnRecordType(SC_NxGroupsMask) {}
  uint32_t bits0 = 0;
  void visitFields(ScnFieldVisitor& v) override { v.field("bits0", bits0, XmlAttribute); }
};

// Creates list entries by schema id when the mixed list is read. The ids handled here must match
// those given to that list; any other id yields null.
ScnRecord* MakeMixed(int id) {
  if (id == SC_NxGroupsMask) return new Mask();
  if (id == SC_NxPhysicsSDKDesc) return new ScnPhysicsSDKDesc();
  return nullptr;
}

// A record with one field of every kind.
class Everything : public ScnRecordType<Everything> {
 public:
  // Borrows the scene descriptor's id, so the XML element is named NxSceneDesc. The non-zero
  // defaults set here let a test tell an omitted field from a zeroed one.
  Everything() : ScnRecordType(SC_NxSceneDesc) {
    pose.t = {1, 2, 3};
    box.max = {FLT_MAX, FLT_MAX, FLT_MAX};
  }
  // Both strings are pooled pointers that the record does not own.
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  bool enabled = true;
  uint16_t small = 7;
  uint32_t count = 0;
  int32_t offset = -5;
  float gravity = -9.81f;
  ScnVec3 position;
  ScnQuat rotation;
  ScnMat33 basis;
  ScnMat34 pose;
  ScnBounds3 box;
  ScnFloatArray floats;
  ScnUintArray words;
  ScnByteArray bytes;
  ScnVec3Array points;
  ScnTriangleArray triangles;
  ScnTetrahedronArray tetrahedra;
  uint32_t combine = 0;
  uint32_t bodyFlags = 0;
  uint32_t materialFlags = 0;
  // A default with a bit set, so that clearing the flags counts as a change and has to be written.
  uint32_t shapeFlags = 8;
  ScnPhysicsSDKDesc mSdk;
  ScnRecordList<ScnParameterDesc> parameters{SC_NxParameterDesc};
  ScnRecordList<ScnRecord> mixed{{SC_NxGroupsMask, SC_NxPhysicsSDKDesc}, MakeMixed};

  // One list of fields serves both writing and reading, so a new member must be added here to take
  // part in either. Fields without a placement argument become child elements in XML, as the text
  // checks below show.
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("enabled", enabled, XmlAttribute);
    v.field("small", small, XmlElement);
    v.field("count", count, XmlAttribute);
    v.field("offset", offset, XmlElement);
    v.field("gravity", gravity, XmlAttribute);
    v.field("position", position, XmlAttribute);
    v.field("rotation", rotation, XmlElement);
    v.field("basis", basis);
    v.field("pose", pose);
    v.field("box", box);
    v.field("floats", floats);
    v.field("words", words);
    v.field("bytes", bytes);
    v.field("points", points);
    v.field("triangles", triangles);
    v.field("tetrahedra", tetrahedra);
    v.enumeration("combine", combine, kNxCombineMode, XmlAttribute);
    v.flags("bodyFlags", bodyFlags, SC_NxBodyFlag);
    v.flags("materialFlags", materialFlags, SC_NxMaterialFlag);
    v.flags("shapeFlags", shapeFlags, SC_NxShapeFlag, XmlAttribute);
    v.subRecord("mSdk", mSdk);
    v.list(parameters);
    v.list(mixed);
  }
};

// Compares bits rather than values, so 0 and -0 count as different and a NaN equals an identical
// NaN. This demands an exact round trip from the text encoding.
bool SameFloat(float a, float b) { return std::memcmp(&a, &b, 4) == 0; }

void Fill(Everything& e) {
  e.mId = internString("thing");
  // Mixes quotes, markup characters, a percent sign, a tab and a byte above 127, all of which must
  // survive XML escaping and come back as the same pooled string.
  e.mUserProperties = internString("say \"hi\" 100% <&> \t\xE9 ~");
  e.enabled = false;
  e.small = 65535;
  // Above 2147483647, so the value would be lost if it passed through a signed 32-bit integer.
  e.count = 4000000000u;
  e.offset = -123456;
  e.gravity = 0.001234567f;
  e.position = {1.5f, -FLT_MAX, 1e-20f};
  e.rotation = {0.1f, 0.2f, 0.3f, 0.9f};
  // Most sevenths have no exact binary form, so the text needs enough digits to restore the same
  // bits.
  for (int i = 0; i < 9; ++i) e.basis.m[i] = float(i) / 7.0f;
  for (int i = 0; i < 9; ++i) e.pose.M.m[i] = float(i) - 4.5f;
  e.pose.t = {10, 20, -30};
  e.box.min = {-1, -2, -3};
  e.box.max = {4, 5, FLT_MAX};
  // XML puts 16 numbers on a line, so 17 forces a second line.
  for (int i = 0; i < 17; ++i) e.floats.push_back(float(i) * 0.5f);
  e.words = {0, 1, 4294967295u};
  // The cast wraps at 256, for example 7 * 37 = 259 becomes 3, which spreads the bytes over low
  // and high values.
  for (int i = 0; i < 70; ++i) e.bytes.push_back(uint8_t(i * 37));
  e.points = {{1, 2, 3}, {4, 5, 6}};
  e.triangles = {{{1, 2, 3}}, {{7, 8, 9}}};
  e.tetrahedra = {{{1, 2, 3, 4}}};
  // Must be a value that has a name, because an unnamed one is written to XML as empty text and
  // does not come back.
  e.combine = 3;
  e.bodyFlags = 0x1 | 0x80 | 0x1000;    // 0x1000 has no name
  e.materialFlags = 0x1 | 0x2;           // 0x2 is a placeholder bit
  e.shapeFlags = 0x100000 | 0x200;       // 0x200 is a placeholder bit
  e.mSdk.hwConvexMax = 12;
  e.parameters.add().param = 69;
  e.parameters.add().value = 3.0f;
  // The entries go in the opposite order to the ids given to the list, so the checks on reading
  // show that the order of the file is kept.
  e.mixed.items.emplace_back(new ScnPhysicsSDKDesc());
  static_cast<ScnPhysicsSDKDesc&>(*e.mixed.items.back()).hwPageMax = 5;
  e.mixed.items.emplace_back(new Mask());
  static_cast<Mask&>(*e.mixed.items.back()).bits0 = 0xF0F0;
}

// Compares every field; `xml` expects the bits that XML cannot carry to be gone.
void ExpectSame(const Everything& a, const Everything& b, bool xml) {
  EXPECT_EQ(a.mId, b.mId);  // pooled: the same pointer
  EXPECT_EQ(a.mUserProperties, b.mUserProperties);
  EXPECT_EQ(a.enabled, b.enabled);
  EXPECT_EQ(a.small, b.small);
  EXPECT_EQ(a.count, b.count);
  EXPECT_EQ(a.offset, b.offset);
  EXPECT_TRUE(SameFloat(a.gravity, b.gravity));
  EXPECT_TRUE(SameFloat(a.position.x, b.position.x) && SameFloat(a.position.y, b.position.y) &&
              SameFloat(a.position.z, b.position.z));
  EXPECT_TRUE(SameFloat(a.rotation.w, b.rotation.w) && SameFloat(a.rotation.x, b.rotation.x));
  EXPECT_EQ(std::memcmp(a.basis.m, b.basis.m, sizeof a.basis.m), 0);
  EXPECT_EQ(std::memcmp(a.pose.M.m, b.pose.M.m, sizeof a.pose.M.m), 0);
  EXPECT_TRUE(SameFloat(a.pose.t.x, b.pose.t.x) && SameFloat(a.pose.t.y, b.pose.t.y) &&
              SameFloat(a.pose.t.z, b.pose.t.z));
  EXPECT_TRUE(SameFloat(a.box.min.y, b.box.min.y) && SameFloat(a.box.max.x, b.box.max.x) &&
              SameFloat(a.box.max.z, b.box.max.z));
  EXPECT_EQ(a.floats, b.floats);
  EXPECT_EQ(a.words, b.words);
  EXPECT_EQ(a.bytes, b.bytes);
  // Sizes are asserted before elements are indexed, here and for the arrays and lists below, so a
  // short result stops the comparison instead of reading past the end.
  ASSERT_EQ(a.points.size(), b.points.size());
  EXPECT_EQ(a.points[1].z, b.points[1].z);
  ASSERT_EQ(a.triangles.size(), b.triangles.size());
  EXPECT_EQ(a.triangles[1].v[2], b.triangles[1].v[2]);
  ASSERT_EQ(a.tetrahedra.size(), b.tetrahedra.size());
  EXPECT_EQ(a.tetrahedra[0].v[3], b.tetrahedra[0].v[3]);
  EXPECT_EQ(a.combine, b.combine);
  // XML stores flags by name, so unnamed bits vanish: 0x1081 comes back as 0x81. Likewise the
  // material flags 0x3 become 0x1 and the shape flags 0x100200 become 0x100000. Binary keeps the
  // whole number.
  EXPECT_EQ(b.bodyFlags, xml ? (a.bodyFlags & 0xFFFu) : a.bodyFlags);
  EXPECT_EQ(b.materialFlags, xml ? (a.materialFlags & ~0x2u) : a.materialFlags);
  EXPECT_EQ(b.shapeFlags, xml ? (a.shapeFlags & ~0x200u) : a.shapeFlags);
  EXPECT_EQ(a.mSdk.hwConvexMax, b.mSdk.hwConvexMax);
  ASSERT_EQ(b.parameters.size(), a.parameters.size());
  EXPECT_EQ(b.parameters.items[0]->param, 69u);
  EXPECT_EQ(b.parameters.items[1]->value, 3.0f);
  ASSERT_EQ(b.mixed.size(), 2u);
  // The id is checked first because the static_cast below is valid only for an entry of that type.
  ASSERT_EQ(b.mixed.items[0]->schemaId(), SC_NxPhysicsSDKDesc);
  EXPECT_EQ(static_cast<ScnPhysicsSDKDesc&>(*b.mixed.items[0]).hwPageMax, 5u);
  ASSERT_EQ(b.mixed.items[1]->schemaId(), SC_NxGroupsMask);
  EXPECT_EQ(static_cast<Mask&>(*b.mixed.items[1]).bits0, 0xF0F0u);
}

// saveDefaults is a global read while the record is written, so it must be set before writeRecord.
// After a completed write it returns to true for later code.
void Write(Everything& e, const char* file, bool binary, bool defaults) {
  saveDefaults = defaults;
  ScnRecordStream s;
  ASSERT_TRUE(s.open(file, binary, "wb"));
  e.writeRecord(s, nullptr);
  ASSERT_TRUE(s.close());
  saveDefaults = true;
}

// Succeeds only if the record was found and the stream reports no error. The stream state is taken
// before the file is closed.
bool Read(Everything& e, const char* file, bool binary) {
  ScnRecordStream s;
  if (!s.open(file, binary, "rb")) return false;
  bool found = e.readRecord(s, nullptr);
  bool ok = s.ok();
  s.close();
  return found && ok;
}

}  // namespace

TEST(Schema, EveryFieldKindRoundTripsThroughBothEncodings) {
  TestDir dir;
  struct Case {
    const char* file;
    bool binary;
    bool defaults;
  } cases[] = {{"all.bin", true, false}, {"all.xml", false, true}, {"changed.xml", false, false}};
  for (const Case& c : cases) {
    // Made anew for each case and before the write, so it collects messages from both writing and
    // reading of that file alone.
    CapturedMessages messages;
    Everything written;
    Fill(written);
    Write(written, c.file, c.binary, c.defaults);
    Everything back;
    ASSERT_TRUE(Read(back, c.file, c.binary)) << c.file;
    ExpectSame(written, back, !c.binary);
    EXPECT_TRUE(messages.messages.empty()) << c.file;
  }
}

TEST(Schema, OmittedDefaultsReadBackAsDefaults) {
  TestDir dir;
  Everything plain;
  plain.count = 9;
  // The default is 8, so an all-clear set must be spelled out with false values. Were it left out,
  // a reader would end up with 8 again.
  plain.shapeFlags = 0;
  Write(plain, "plain.xml", false, false);
  std::string text = TestDir::Read("plain.xml");
  EXPECT_EQ(text.find("enabled="), std::string::npos);
  EXPECT_EQ(text.find("gravity"), std::string::npos);
  EXPECT_EQ(text.find("NxBodyFlag"), std::string::npos);
  EXPECT_NE(text.find("<NxShapeFlag id=\"shapeFlags\" NX_TRIGGER_ON_ENTER=\"false\""),
            std::string::npos);
  // The sub-record's element is written even though all its fields are defaults. Its id is the
  // field name mSdk without the leading m and in lower case.
  EXPECT_NE(text.find("      <NxPhysicsSDKDesc id=\"sdk\"/>\r\n"), std::string::npos);

  Everything back;
  // Starts from values that differ from the defaults, to separate what the file sets from what it
  // leaves alone: count goes from 1 to 9, while enabled stays false.
  back.count = 1;
  back.enabled = false;
  ASSERT_TRUE(Read(back, "plain.xml", false));
  EXPECT_EQ(back.count, 9u);
  EXPECT_FALSE(back.enabled);  // absent: the reader keeps what the record held
  EXPECT_EQ(back.shapeFlags, 0u);
  Everything fresh;
  ASSERT_TRUE(Read(fresh, "plain.xml", false));
  EXPECT_TRUE(fresh.enabled);
  EXPECT_EQ(fresh.gravity, -9.81f);
  EXPECT_EQ(fresh.pose.t.z, 3.0f);
}

TEST(Schema, XmlTextOfFlagsEnumerationsAndArrays) {
  TestDir dir;
  Everything e;
  // One set bit makes the whole group appear, with false for the named bits that are clear.
  e.bodyFlags = 0x80;
  e.materialFlags = 0x2;  // only a placeholder bit: no bool at all
  e.combine = 7;          // no name: an empty text, which reads back as the default
  e.basis.m[1] = 2;
  // Exactly one full line of 16 here, against 17 words below, to pin down the line breaks on both
  // sides of the limit.
  for (int i = 0; i < 16; ++i) e.floats.push_back(float(i));
  for (int i = 0; i < 17; ++i) e.words.push_back(uint32_t(i));
  Write(e, "text.xml", false, false);
  std::string t = TestDir::Read("text.xml");
  EXPECT_NE(t.find(" combine=\"\""), std::string::npos);
  EXPECT_NE(t.find("      <NxBodyFlag id=\"bodyFlags\">\r\n"
                   "        <NX_BF_DISABLE_GRAVITY>false</NX_BF_DISABLE_GRAVITY>\r\n"),
            std::string::npos);
  EXPECT_NE(t.find("        <NX_BF_KINEMATIC>true</NX_BF_KINEMATIC>\r\n"), std::string::npos);
  EXPECT_NE(t.find("<NX_BF_ENERGY_SLEEP_TEST>false</NX_BF_ENERGY_SLEEP_TEST>\r\n"
                   "      </NxBodyFlag>\r\n"),
            std::string::npos);
  EXPECT_EQ(t.find("DUMMY"), std::string::npos);
  // The break comes straight after the 16th number, so a full last line leaves the closing tag on
  // a line of its own at the deeper indent. The 17 words below end with a partial line and close
  // at the element's indent.
  EXPECT_NE(t.find("      <floats>0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \r\n        </floats>\r\n"),
            std::string::npos);
  EXPECT_NE(t.find("      <words>0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 \r\n        16 \r\n"
                   "      </words>\r\n"),
            std::string::npos);
  // Changing one element writes the whole matrix, with two spaces between rows.
  EXPECT_NE(t.find("      <basis>1 2 0  0 1 0  0 0 1</basis>\r\n"), std::string::npos);
  Everything back;
  // Preset to a value other than the constructor's 0, to show that empty enumeration text leaves
  // the field as it was.
  back.combine = 2;
  ASSERT_TRUE(Read(back, "text.xml", false));
  EXPECT_EQ(back.combine, 2u);
  EXPECT_EQ(back.materialFlags, 0u);
  EXPECT_EQ(back.bodyFlags, 0x80u);
}

TEST(Schema, PartialVectorsAndMatrices) {
  TestDir dir;
  TestDir::Write("partial.xml",
                 "<SCNSTREAM2><NxSceneDesc position=\"1 2\" rotation=\"1 2 3\">"
                 "<basis>1 2 3 4</basis><box>1 2 3 4 5 6</box><bytes>0aFF1</bytes>"
                 "</NxSceneDesc></SCNSTREAM2>");
  Everything e;
  // The nines show that a missing third number is set to 0 rather than left alone, unlike the
  // short quaternion and matrix, which are ignored as a whole.
  e.position = {9, 9, 9};
  ASSERT_TRUE(Read(e, "partial.xml", false));
  EXPECT_EQ(e.position.x, 1.0f);
  EXPECT_EQ(e.position.y, 2.0f);
  EXPECT_EQ(e.position.z, 0.0f);
  EXPECT_EQ(e.rotation.w, 1.0f);   // three numbers: the quat keeps its value
  EXPECT_EQ(e.basis.m[4], 1.0f);   // four numbers: the matrix keeps its value
  EXPECT_EQ(e.box.max.x, 4.0f);    // minimum x y z, then maximum x y z
  EXPECT_EQ(e.box.min.z, 3.0f);
  EXPECT_EQ(e.bytes, (ScnByteArray{0x0A, 0xFF, 0x10}));  // a lone last digit is a high half
}
