/*
 * Plain data records that describe themselves to a visitor. Each class passes itself to
 * ScnRecordType and its type code to the base constructor, then names its stored members one after
 * another in visitFields, with a mark for XML attribute or element where the call takes one.
 * Enumerations and flag words go through their own visitor calls, which also get the table or type
 * that names their values. Members hold their defaults from construction, so a field that a
 * visitor leaves alone keeps a defined value. A new stored member needs both a default and a line
 * in visitFields.
 */
#pragma once
// The small records that scenes and their contents share: group masks, scene
// limits, springs, materials, contact-pair settings, collision groups, actor group
// pairs, compartments and dominance pairs.
#include <cfloat>

#include "SceneIO/ScnSchema.h"

namespace SCN {

class ScnGroupsMask : public ScnRecordType<ScnGroupsMask> {
 public:
  ScnGroupsMask() : ScnRecordType(SC_NxGroupsMask) {}
  uint32_t bits0 = 0, bits1 = 0, bits2 = 0, bits3 = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("bits0", bits0, XmlAttribute);
    v.field("bits1", bits1, XmlAttribute);
    v.field("bits2", bits2, XmlAttribute);
    v.field("bits3", bits3, XmlAttribute);
  }
};

class ScnSceneLimits : public ScnRecordType<ScnSceneLimits> {
 public:
  ScnSceneLimits() : ScnRecordType(SC_NxSceneLimits) {}
  uint32_t maxNbActors = 0, maxNbBodies = 0, maxNbStaticShapes = 0, maxNbDynamicShapes = 0,
           maxNbJoints = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("maxNbActors", maxNbActors, XmlElement);
    v.field("maxNbBodies", maxNbBodies, XmlElement);
    v.field("maxNbStaticShapes", maxNbStaticShapes, XmlElement);
    v.field("maxNbDynamicShapes", maxNbDynamicShapes, XmlElement);
    v.field("maxNbJoints", maxNbJoints, XmlElement);
  }
};

class ScnSpringDesc : public ScnRecordType<ScnSpringDesc> {
 public:
  ScnSpringDesc() : ScnRecordType(SC_NxSpringDesc) {}
  float spring = 0, damper = 0, targetValue = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("spring", spring, XmlElement);
    v.field("damper", damper, XmlElement);
    v.field("targetValue", targetValue, XmlElement);
  }
};

// `mMaterialIndex` is the index the material has, or gets, in its scene; shapes
// refer to materials by that index.
class ScnMaterialDesc : public ScnRecordType<ScnMaterialDesc> {
 public:
  ScnMaterialDesc() : ScnRecordType(SC_NxMaterialDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  bool mHasSpring = false;
  // Sixteen bits wide, so an index has to fit 0 to 65535. The COLLADA import fills it from the
  // material's id or its place in the library.
  uint16_t mMaterialIndex = 0;
  float dynamicFriction = 0, staticFriction = 0, restitution = 0;
  float dynamicFrictionV = 0, staticFrictionV = 0;
  uint32_t frictionCombineMode = 0;      // NxCombineMode
  uint32_t restitutionCombineMode = 0;  // NxCombineMode
  ScnVec3 dirOfAnisotropy{1, 0, 0};
  uint32_t flags = 0;
  ScnSpringDesc mSpring;  // applies only when mHasSpring
  // Left out of visitFields, so a visitor does not see this pointer and it has no stored form.
  void* mInstance = nullptr;  // the material created for this record (runtime only)
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("mHasSpring", mHasSpring, XmlAttribute);
    v.field("mMaterialIndex", mMaterialIndex, XmlAttribute);
    v.field("dynamicFriction", dynamicFriction, XmlElement);
    v.field("staticFriction", staticFriction, XmlElement);
    v.field("restitution", restitution, XmlElement);
    v.field("dynamicFrictionV", dynamicFrictionV, XmlElement);
    v.field("staticFrictionV", staticFrictionV, XmlElement);
    v.enumeration("frictionCombineMode", frictionCombineMode, kNxCombineMode, XmlElement);
    v.enumeration("restitutionCombineMode", restitutionCombineMode, kNxCombineMode, XmlElement);
    v.field("dirOfAnisotropy", dirOfAnisotropy, XmlElement);
    v.flags("flags", flags, SC_NxMaterialFlag);
    // mHasSpring is visited at the top of this method and the spring last. A visitor that fills
    // the record has thus set the flag before it is used here to decide about the sub-record;
    // moving the flag below this line would decide on the old value.
    v.subRecordIf("mSpring", mSpring, mHasSpring);
  }
};

// Contact-pair flags for two actors (mIsActorPair) or two shapes, each given as an
// actor and the index of the shape in that actor's shape list.
class ScnPairFlagDesc : public ScnRecordType<ScnPairFlagDesc> {
 public:
  ScnPairFlagDesc() : ScnRecordType(SC_NxPairFlagDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  bool mIsActorPair = false;
  uint32_t mFlags = 1;  // NX_IGNORE_PAIR
  const char* mActor0 = nullptr;
  // The shape indices have a meaning only when mIsActorPair is false, yet visitFields passes them
  // in both cases. They count in the actor's shape list, so reordering or removing shapes of that
  // actor changes which shape is meant.
  uint32_t mShapeIndex0 = 0;
  const char* mActor1 = nullptr;
  uint32_t mShapeIndex1 = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("mIsActorPair", mIsActorPair, XmlAttribute);
    v.flags("mFlags", mFlags, SC_NxContactPairFlag);
    v.field("mActor0", mActor0, XmlElement);
    v.field("mShapeIndex0", mShapeIndex0, XmlElement);
    v.field("mActor1", mActor1, XmlElement);
    v.field("mShapeIndex1", mShapeIndex1, XmlElement);
  }
};

class ScnCollisionGroupDesc : public ScnRecordType<ScnCollisionGroupDesc> {
 public:
  ScnCollisionGroupDesc() : ScnRecordType(SC_NxCollisionGroupDesc) {}
  uint32_t mCollisionGroupA = 0, mCollisionGroupB = 0;
  // A record that is not filled in names groups 0 and 0 with mEnable false, so code that builds
  // one by hand should set all three members.
  bool mEnable = false;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mCollisionGroupA", mCollisionGroupA, XmlAttribute);
    v.field("mCollisionGroupB", mCollisionGroupB, XmlAttribute);
    v.field("mEnable", mEnable, XmlAttribute);
  }
};

class ScnActorGroupPair : public ScnRecordType<ScnActorGroupPair> {
 public:
  ScnActorGroupPair() : ScnRecordType(SC_NxActorGroupPair) {}
  uint16_t group0 = 0, group1 = 0;
  // Uses the same flag type as mFlags in ScnPairFlagDesc but starts at 0, where that one starts
  // with the ignore bit set.
  uint32_t flags = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("group0", group0, XmlAttribute);
    v.field("group1", group1, XmlAttribute);
    v.flags("flags", flags, SC_NxContactPairFlag);
  }
};

class ScnCompartmentDesc : public ScnRecordType<ScnCompartmentDesc> {
 public:
  ScnCompartmentDesc() : ScnRecordType(SC_NxCompartmentDesc) {}
  const char* mId = nullptr;
  uint32_t type = 0;  // NX_SCT_RIGIDBODY
  uint32_t deviceCode = 0xFFFF0000u;
  float gridHashCellSize = 100.0f;
  uint32_t gridHashTablePower = 8;
  uint32_t flags = 8;  // NX_CF_INHERIT_SETTINGS
  float timeScale = 1.0f;
  // Like mInstance in ScnMaterialDesc, this is not passed to the visitor and so is not part of the
  // stored record.
  void* mInstance = nullptr;  // runtime only
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.enumeration("type", type, kNxCompartmentType, XmlAttribute);
    v.field("deviceCode", deviceCode, XmlAttribute);
    v.field("gridHashCellSize", gridHashCellSize, XmlAttribute);
    v.field("gridHashTablePower", gridHashTablePower, XmlAttribute);
    v.flags("flags", flags, SC_NxCompartmentFlag);
    v.field("timeScale", timeScale, XmlElement);
  }
};

class ScnConstraintDominanceDesc : public ScnRecordType<ScnConstraintDominanceDesc> {
 public:
  ScnConstraintDominanceDesc() : ScnRecordType(SC_NxConstraintDominanceDesc) {}
  // Group numbers are 16 bits here and in ScnActorGroupPair, but 32 bits in ScnCollisionGroupDesc.
  // Each dominance value belongs to the group with the same digit, so swapping the groups means
  // swapping the values as well.
  uint16_t mGroup0 = 0, mGroup1 = 0;
  float mDominance0 = 0, mDominance1 = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mGroup0", mGroup0, XmlAttribute);
    v.field("mGroup1", mGroup1, XmlAttribute);
    v.field("mDominance0", mDominance0, XmlElement);
    v.field("mDominance1", mDominance1, XmlElement);
  }
};

}  // namespace SCN
