/*
 * Builds a tree of records, fills it with recognisable values and turns it into text by which two
 * trees can be compared. Both visitors are driven by visitFields: Perturb writes through the
 * references it is handed, while Dump reads them and appends to one string. Perturb fills existing
 * list elements and adds none, so OneOfEachStructure has to run before it; OneOfEach does both and
 * then restores the fields that must agree with each other. Values come from one running counter,
 * so the order in which records visit their fields decides them.
 */
#pragma once
// Helpers of the record tests: a visitor that gives every field of a record tree a
// value off its default, a visitor that prints every field, and a "one of each"
// collection built with them.
#include <cstdio>
#include <set>
#include <string>

#include "SceneIO/ScnCollection.h"
#include "SceneIO/ScnStringPool.h"

namespace scntest {

using namespace SCN;

// Sets every field to a value that differs from its default (lists are entered, so
// build the list structure first). Arrays get four elements whose indices name
// elements 0..3; flag sets get their named bits (never a placeholder bit).
class Perturb : public ScnFieldVisitor {
 public:
  void field(const char*, bool& v, ScnXmlForm) override { v = !v; }
  void field(const char*, uint16_t& v, ScnXmlForm) override { v = uint16_t(1000 + next()); }
  void field(const char*, uint32_t& v, ScnXmlForm) override { v = 2000 + next(); }
  void field(const char*, float& v, ScnXmlForm) override { v = real(); }
  // The std::string built here dies at the end of the statement, so the field has to keep the
  // pointer internString returns, not the one from c_str().
  void field(const char*, const char*& v, ScnXmlForm) override {
    v = internString(("s" + std::to_string(next())).c_str());
  }
  void field(const char*, ScnVec3& v, ScnXmlForm) override { v = vec(); }
  // Braced initializers are evaluated left to right, so the numbers come out in the same order on
  // each compiler. Arguments of an ordinary function call would not promise that.
  void field(const char*, ScnQuat& v, ScnXmlForm) override { v = {real(), real(), real(), real()}; }
  void field(const char*, ScnMat33& v) override {
    for (float& f : v.m) f = real();
  }
  void field(const char*, ScnMat34& v) override {
    for (float& f : v.M.m) f = real();
    v.t = vec();
  }
  void field(const char*, ScnBounds3& v) override { v = {vec(), vec()}; }
  void field(const char*, ScnFloatArray& v) override {
    v.clear();
    for (int i = 0; i < 4; ++i) v.push_back(real());
  }
  void field(const char*, ScnUintArray& v) override {
    v.clear();
    for (uint32_t i = 0; i < 4; ++i) v.push_back(i + 1);
  }
  void field(const char*, ScnByteArray& v) override { v = {1, 2, 3, uint8_t(next())}; }
  void field(const char*, ScnVec3Array& v) override {
    v.clear();
    for (int i = 0; i < 4; ++i) v.push_back(vec());
  }
  void field(const char*, ScnTriangleArray& v) override {
    v.clear();
    // The modulo wraps the corners into 0..3: i = 3 gives {3, 0, 1}.
    for (uint32_t i = 0; i < 4; ++i) v.push_back(ScnTriangle{{i, (i + 1) % 4, (i + 2) % 4}});
  }
  void field(const char*, ScnTetrahedronArray& v) override {
    v.clear();
    // Two rounds give {0, 1, 2, 3} and {1, 2, 3, 2}; a third would name element 4 through i + 2.
    for (uint32_t i = 0; i < 2; ++i) v.push_back(ScnTetrahedron{{i, i + 1, i + 2, 3 - i}});
  }
  void enumeration(const char*, uint32_t& v, const ScnEnumTable& table, ScnXmlForm) override {
    // Wrapping keeps the value inside the table: with 3 entries, 2 becomes 0. The table needs one
    // entry for the modulo to be defined and two for the value to change.
    v = (v + 1) % uint32_t(table.count);
  }
  void flags(const char*, uint32_t& v, int id, ScnXmlForm) override {
    uint32_t named = 0;
    for (int bit = 0; bit < 32; ++bit) {
      // Bits are tried from the lowest up and the first one without a name ends the search, so
      // bits above a gap stay unset. A placeholder has a name and does not end it.
      const char* name = flagNameOf(id, 1u << bit);
      if (!name) break;
      if (!isDummyFlagName(name)) named |= 1u << bit;
    }
    // If the field already holds the full named set, its lowest bit is dropped to get another
    // value: binary 1101 becomes 1100.
    v = named != v ? named : (named & (named - 1));
  }
  void subRecord(const char*, ScnRecord& r) override { r.visitFields(*this); }
  void list(ScnRecordListBase& l) override {
    for (size_t i = 0; i < l.size(); ++i) l.at(i).visitFields(*this);
  }

 private:
  int next() { return n_++; }
  float real() { return float(next()) + 0.5f; }
  ScnVec3 vec() { return {real(), real(), real()}; }
  int n_ = 10;
};

// Prints every field, entering sub-records and lists. Names in `skip` (and sub-records
// or lists under them) are left out; `lists` false leaves every list out.
class Dump : public ScnFieldVisitor {
 public:
  explicit Dump(std::set<std::string> skip = {}, bool lists = true)
      : skip_(std::move(skip)), lists_(lists) {}
  std::string text;

  void field(const char* n, bool& v, ScnXmlForm) override { put(n, v ? "1" : "0"); }
  void field(const char* n, uint16_t& v, ScnXmlForm) override { put(n, std::to_string(v)); }
  void field(const char* n, uint32_t& v, ScnXmlForm) override { put(n, std::to_string(v)); }
  void field(const char* n, float& v, ScnXmlForm) override { put(n, bits(v)); }
  void field(const char* n, const char*& v, ScnXmlForm) override {
    // The quotes keep a null pointer apart from an empty string and from a string that reads null.
    put(n, v ? std::string("'") + v + "'" : "null");
  }
  void field(const char* n, ScnVec3& v, ScnXmlForm) override { put(n, vec(v)); }
  void field(const char* n, ScnQuat& v, ScnXmlForm) override {
    put(n, bits(v.x) + bits(v.y) + bits(v.z) + bits(v.w));
  }
  void field(const char* n, ScnMat33& v) override { put(n, mat(v)); }
  void field(const char* n, ScnMat34& v) override { put(n, mat(v.M) + vec(v.t)); }
  void field(const char* n, ScnBounds3& v) override { put(n, vec(v.min) + vec(v.max)); }
  void field(const char* n, ScnFloatArray& v) override {
    std::string s;
    for (float f : v) s += bits(f);
    put(n, s);
  }
  void field(const char* n, ScnUintArray& v) override {
    std::string s;
    for (uint32_t u : v) s += std::to_string(u) + ",";
    put(n, s);
  }
  void field(const char* n, ScnByteArray& v) override {
    std::string s;
    for (uint8_t u : v) s += std::to_string(u) + ",";
    put(n, s);
  }
  void field(const char* n, ScnVec3Array& v) override {
    std::string s;
    for (auto& p : v) s += vec(p);
    put(n, s);
  }
  void field(const char* n, ScnTriangleArray& v) override {
    std::string s;
    for (auto& t : v) s += std::to_string(t.v[0]) + "/" + std::to_string(t.v[1]) + "/" + std::to_string(t.v[2]) + ",";
    put(n, s);
  }
  void field(const char* n, ScnTetrahedronArray& v) override {
    std::string s;
    for (auto& t : v)
      for (uint32_t i : t.v) s += std::to_string(i) + "/";
    put(n, s);
  }
  // Prints the raw number, not its name, so a value without an entry in the table still shows as a
  // difference.
  void enumeration(const char* n, uint32_t& v, const ScnEnumTable&, ScnXmlForm) override {
    put(n, std::to_string(v));
  }
  void flags(const char* n, uint32_t& v, int, ScnXmlForm) override { put(n, std::to_string(v)); }
  void subRecord(const char* n, ScnRecord& r) override {
    // A sub-record may come without a name. It is then printed as "-" and cannot be skipped, since
    // a std::string must not be built from null.
    if (n && skip_.count(n)) return;
    text += std::string(n ? n : "-") + "{";
    r.visitFields(*this);
    text += "}";
  }
  void list(ScnRecordListBase& l) override {
    // A list is handed over without a name, so skip cannot match it directly; it drops out through
    // this switch or with a skipped sub-record around it.
    if (!lists_) return;
    text += "[";
    for (size_t i = 0; i < l.size(); ++i) {
      // The schema id goes in front of each element, so two records of different kinds differ in
      // the text even when their fields print alike.
      text += std::to_string(l.at(i).schemaId()) + ":{";
      l.at(i).visitFields(*this);
      text += "}";
    }
    text += "]";
  }

 private:
  void put(const char* n, const std::string& v) {
    // Needs a non-null name: the lookup and the line below both build a std::string from it.
    if (skip_.count(n)) return;
    text += std::string(n) + "=" + v + ";";
  }
  static std::string bits(float f) {
    char b[16];
    std::snprintf(b, sizeof b, "%a,", double(f));
    return b;
  }
  static std::string vec(const ScnVec3& v) { return bits(v.x) + bits(v.y) + bits(v.z); }
  static std::string mat(const ScnMat33& m) {
    std::string s;
    for (float f : m.m) s += bits(f);
    return s;
  }
  std::set<std::string> skip_;
  bool lists_;
};

inline std::string DumpOf(ScnRecord& r, std::set<std::string> skip = {}, bool lists = true) {
  Dump d(std::move(skip), lists);
  r.visitFields(d);
  return d.text;
}

// A collection holding one record of every type (every shape, joint and force-field
// shape kind), each list element in place before the values are set.
inline ScnPhysicsCollection* OneOfEachStructure() {
  ScnPhysicsCollection* c = createCollection("one of each", "user");
  c->mParameters.add();
  c->mConvexMeshes.add();
  c->mTriangleMeshes.add();
  c->mHeightFields.add();
  c->mSkeletons.add();
  c->mClothMeshes.add();
  c->mSoftBodyMeshes.add();
  ScnSceneDesc& s = c->mScenes.add();
  s.mMaterials.add();
  ScnActorDesc& a = s.mActors.add();
  for (int id : {SC_NxBoxShapeDesc, SC_NxPlaneShapeDesc, SC_NxSphereShapeDesc,
                 SC_NxCapsuleShapeDesc, SC_NxConvexShapeDesc, SC_NxTriangleMeshShapeDesc,
                 SC_NxWheelShapeDesc, SC_NxHeightFieldShapeDesc})
    a.mShapes.appendNew(id);
  for (int id : {SC_NxCylindricalJointDesc, SC_NxD6JointDesc, SC_NxDistanceJointDesc,
                 SC_NxFixedJointDesc, SC_NxPointInPlaneJointDesc, SC_NxPointOnLineJointDesc,
                 SC_NxPrismaticJointDesc, SC_NxRevoluteJointDesc, SC_NxSphericalJointDesc,
                 SC_NxPulleyJointDesc}) {
    // The cast relies on each id in this list creating a ScnJointRecord. An id of another family
    // must not be added here.
    auto* j = static_cast<ScnJointRecord*>(s.mJoints.appendNew(id));
    j->joint.mPlaneInfo.add();
    j->joint.mPlaneInfo.add();
  }
  s.mPairFlags.add();
  s.mEffectors.add();
  ScnForceFieldDesc& f = s.mForceFields.add();
  for (int id : {SC_NxBoxForceFieldShapeDesc, SC_NxSphereForceFieldShapeDesc,
                 SC_NxCapsuleForceFieldShapeDesc, SC_NxConvexForceFieldShapeDesc})
    f.mShapes.appendNew(id);
  s.mCollisionGroups.add();
  s.mActorGroupPairs.add();
  s.mCompartments.add();
  s.mFluids.add().mEmitters.add();
  s.mCloths.add().mAttachments.add();
  s.mSoftBodies.add().mAttachments.add();
  s.mDominancePairs.add();
  ScnSceneInstanceDesc& root = c->mSceneInstances.add();
  // The counts are set by hand to match the children added: two under the root, one under its
  // first child. The grandchild and the second child have none.
  root.mNumSceneInstances = 2;
  ScnSceneInstanceDesc& child = root.mChildren.add();
  child.mNumSceneInstances = 1;
  child.mChildren.add();
  root.mChildren.add();
  return c;
}

// The one-of-each collection with every field off its default, except what a save
// without cooking cannot carry (cooked bytes) and what must agree with other fields
// (instance counts, a height field's rows and columns for its four samples, the
// particle count).
inline ScnPhysicsCollection* OneOfEach() {
  ScnPhysicsCollection* c = OneOfEachStructure();
  Perturb p;
  // Must follow the building of the lists and precede the repairs below, because it overwrites
  // counts and versions as well.
  c->visitFields(p);
  // Size and bytes are reset together so that they still agree.
  for (auto& m : c->mConvexMeshes.items) m->mCookedDataSize = 0, m->mCookedData.clear();
  for (auto& m : c->mTriangleMeshes.items) m->mCookedDataSize = 0, m->mCookedData.clear();
  // 2 rows by 2 columns match the four samples that Perturb put in the array.
  for (auto& h : c->mHeightFields.items) h->nbRows = 2, h->nbColumns = 2;
  for (auto& f : c->mScenes.items[0]->mFluids.items) f->mInitialParticleData.mParticleCount = 4;
  ScnSceneInstanceDesc& root = *c->mSceneInstances.items[0];
  // Puts back the number of children each instance really holds, walking the tree that
  // OneOfEachStructure built. A change to that tree has to be repeated here.
  root.mNumSceneInstances = 2;
  root.mChildren.items[0]->mNumSceneInstances = 1;
  root.mChildren.items[0]->mChildren.items[0]->mNumSceneInstances = 0;
  root.mChildren.items[1]->mNumSceneInstances = 0;
  c->mSdkVersion = kScnSdkVersion;
  c->mScnVersion = kScnStreamVersion;
  return c;
}

}  // namespace scntest
