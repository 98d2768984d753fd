/*
 * Describes physics joints and one spring effector as plain data members with defaults, each
 * handed to an ScnFieldVisitor under a string name. Code holding an ScnJointRecord pointer, such
 * as one from makeJointRecord, calls the virtual visitFields and reaches the concrete joint's own
 * list. That list descends through subRecord into small value records for limits, drives, motors
 * and springs, and ends with the common part. The strings and the order of the visits are what the
 * visitor sees, so renaming a member is harmless while changing a string or moving a call is not.
 */
#pragma once
// Joints and spring-and-damper effectors. Every joint is a concrete record whose
// schema id is its kind tag; it writes its own fields and then the common part
// (ScnJointDesc, which carries the joint's mId) as a nested block without a name.
// Cylindrical, fixed, point-in-plane, point-on-line and prismatic joints have only
// the common part.
#include <cfloat>

#include "SceneIO/ScnBasicRecords.h"

namespace SCN {

// Element type of ScnJointDesc::mPlaneInfo. It holds no point of its own: the limit point is
// stored once in the owning joint.
class ScnPlaneInfoDesc : public ScnRecordType<ScnPlaneInfoDesc> {
 public:
  ScnPlaneInfoDesc() : ScnRecordType(SC_NxPlaneInfoDesc) {}
  ScnVec3 mPlaneNormal;
  float mPlaneD = 0;
  float restitution = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mPlaneNormal", mPlaneNormal, XmlElement);
    v.field("mPlaneD", mPlaneD, XmlElement);
    v.field("restitution", restitution, XmlElement);
  }
};

// The common part of every joint.
class ScnJointDesc : public ScnRecordType<ScnJointDesc> {
 public:
  // The common part is a record with its own schema id, but not an ScnJointRecord, so it has
  // neither kind() nor an instance pointer.
  ScnJointDesc() : ScnRecordType(SC_NxJointDesc) {}
  // The strings here are bare pointers that this class neither allocates nor frees, so their
  // storage must last as long as the record is used.
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  const char* name = nullptr;
  const char* mActor0 = nullptr;  // actors' mIds; null is the world
  const char* mActor1 = nullptr;
  // The default normal and axis are perpendicular unit vectors, as a joint frame needs: (0,0,1) x
  // (1,0,0) gives (0,1,0) as the third direction. Change one and the other must stay at right
  // angles to it.
  ScnVec3 localNormal0{1, 0, 0}, localNormal1{1, 0, 0};
  ScnVec3 localAxis0{0, 0, 1}, localAxis1{0, 0, 1};
  ScnVec3 localAnchor0, localAnchor1;
  // The largest finite float stands for a joint that does not break; a default of 0 would mean the
  // opposite.
  float maxForce = FLT_MAX;
  float maxTorque = FLT_MAX;
  // 2 is bit 1 alone. Bit 0, which in PhysX lets the two joined actors collide with each other,
  // stays clear.
  uint32_t jointFlags = 2;  // NX_JF_VISUALIZATION
  // One point and one mOnActor2 flag serve the whole plane list, matching the pair PhysX takes for
  // a joint's limit point; the flag tells which actor the point belongs to.
  ScnVec3 mPlaneLimitPoint;
  bool mOnActor2 = false;
  // The id given to the list has to agree with the one the element type passes to its own base.
  ScnRecordList<ScnPlaneInfoDesc> mPlaneInfo{SC_NxPlaneInfoDesc};
  // The three attributes come before the elements, as XML keeps attributes in the start tag, ahead
  // of any child.
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("name", name, XmlAttribute);
    v.field("mActor0", mActor0, XmlElement);
    v.field("mActor1", mActor1, XmlElement);
    v.field("localNormal0", localNormal0, XmlElement);
    v.field("localNormal1", localNormal1, XmlElement);
    v.field("localAxis0", localAxis0, XmlElement);
    v.field("localAxis1", localAxis1, XmlElement);
    v.field("localAnchor0", localAnchor0, XmlElement);
    v.field("localAnchor1", localAnchor1, XmlElement);
    v.field("maxForce", maxForce, XmlElement);
    v.field("maxTorque", maxTorque, XmlElement);
    // A bit mask goes through flags() with a schema id instead of field(), since several bits can
    // be set at once.
    v.flags("jointFlags", jointFlags, SC_NxJointFlag);
    v.field("mPlaneLimitPoint", mPlaneLimitPoint, XmlElement);
    v.field("mOnActor2", mOnActor2, XmlElement);
    v.list(mPlaneInfo);
  }
};

// The base of the concrete joints; kind() is the concrete schema id.
class ScnJointRecord : public ScnRecord {
 public:
  using ScnRecord::ScnRecord;
  // Each concrete constructor passes its id up to the base, so the kind is known without a virtual
  // call or RTTI.
  int kind() const { return mSchemaId; }
  // A member and not a base, so a joint has two schema ids: its own from kind() and SC_NxJointDesc
  // in here. The joint's id string is reached as joint.mId.
  ScnJointDesc joint;
  // Untyped, not passed to the visitor by the joints here and not freed by this class.
  void* mInstance = nullptr;  // the joint created for or exported from this record
};

// A joint kind with no fields of its own.
template <class Derived, int Id>
class ScnPlainJoint : public ScnRecordType<Derived, ScnJointRecord> {
 public:
  // The base is spelled out with its arguments because it depends on the template parameters, so
  // its short name is not found here.
  ScnPlainJoint() : ScnRecordType<Derived, ScnJointRecord>(Id) {}
  // Without this-> the compiler would look for joint outside the dependent base and fail.
  void visitFields(ScnFieldVisitor& v) override { v.subRecord(nullptr, this->joint); }
};
// The class names itself as Derived, which gives each kind a distinct ScnRecordType base. The id
// beside it is not checked against the class: a wrong one still compiles and shows up as a wrong
// kind().
class ScnCylindricalJointDesc
    : public ScnPlainJoint<ScnCylindricalJointDesc, SC_NxCylindricalJointDesc> {};
class ScnFixedJointDesc : public ScnPlainJoint<ScnFixedJointDesc, SC_NxFixedJointDesc> {};
class ScnPointInPlaneJointDesc
    : public ScnPlainJoint<ScnPointInPlaneJointDesc, SC_NxPointInPlaneJointDesc> {};
class ScnPointOnLineJointDesc
    : public ScnPlainJoint<ScnPointOnLineJointDesc, SC_NxPointOnLineJointDesc> {};
class ScnPrismaticJointDesc
    : public ScnPlainJoint<ScnPrismaticJointDesc, SC_NxPrismaticJointDesc> {};

// Limit used by the D6 joint. In PhysX a spring above 0 makes it soft, so the default of 0 is a
// hard stop.
class ScnJointLimitSoftDesc : public ScnRecordType<ScnJointLimitSoftDesc> {
 public:
  ScnJointLimitSoftDesc() : ScnRecordType(SC_NxJointLimitSoftDesc) {}
  float value = 0, restitution = 0, spring = 0, damping = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("value", value, XmlElement);
    v.field("restitution", restitution, XmlElement);
    v.field("spring", spring, XmlElement);
    v.field("damping", damping, XmlElement);
  }
};

// Nothing here checks that low.value is not above high.value. Both start at 0, an empty range,
// which does no harm while the D6 twist motion is free.
class ScnJointLimitSoftPairDesc : public ScnRecordType<ScnJointLimitSoftPairDesc> {
 public:
  ScnJointLimitSoftPairDesc() : ScnRecordType(SC_NxJointLimitSoftPairDesc) {}
  ScnJointLimitSoftDesc low, high;
  void visitFields(ScnFieldVisitor& v) override {
    v.subRecord("low", low);
    v.subRecord("high", high);
  }
};

// With no driveType bit set the drive is off in PhysX, whatever the spring and damping; forceLimit
// starts as no limit.
class ScnJointDriveDesc : public ScnRecordType<ScnJointDriveDesc> {
 public:
  ScnJointDriveDesc() : ScnRecordType(SC_NxJointDriveDesc) {}
  uint32_t driveType = 0;  // NxD6JointDriveType bits
  float spring = 0, damping = 0;
  float forceLimit = FLT_MAX;
  void visitFields(ScnFieldVisitor& v) override {
    v.flags("driveType", driveType, SC_NxD6JointDriveType);
    v.field("spring", spring, XmlElement);
    v.field("damping", damping, XmlElement);
    v.field("forceLimit", forceLimit, XmlElement);
  }
};

// Has hardness where the soft limit has spring and damping; in PhysX a value below 1 softens the
// stop.
class ScnJointLimitDesc : public ScnRecordType<ScnJointLimitDesc> {
 public:
  ScnJointLimitDesc() : ScnRecordType(SC_NxJointLimitDesc) {}
  float value = 0, restitution = 0, hardness = 1.0f;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("value", value, XmlElement);
    v.field("restitution", restitution, XmlElement);
    v.field("hardness", hardness, XmlElement);
  }
};

// Same shape as the soft pair but an unrelated type, used by the revolute limit and the spherical
// twist limit.
class ScnJointLimitPairDesc : public ScnRecordType<ScnJointLimitPairDesc> {
 public:
  ScnJointLimitPairDesc() : ScnRecordType(SC_NxJointLimitPairDesc) {}
  ScnJointLimitDesc low, high;
  void visitFields(ScnFieldVisitor& v) override {
    v.subRecord("low", low);
    v.subRecord("high", high);
  }
};

// The target velocity is unbounded but the force is 0, so a default motor pushes nothing until
// maxForce is raised.
class ScnMotorDesc : public ScnRecordType<ScnMotorDesc> {
 public:
  ScnMotorDesc() : ScnRecordType(SC_NxMotorDesc) {}
  float velTarget = FLT_MAX;
  float maxForce = 0;
  bool freeSpin = false;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("velTarget", velTarget, XmlElement);
    v.field("maxForce", maxForce, XmlElement);
    v.field("freeSpin", freeSpin, XmlElement);
  }
};

class ScnD6JointDesc : public ScnRecordType<ScnD6JointDesc, ScnJointRecord> {
 public:
  ScnD6JointDesc() : ScnRecordType(SC_NxD6JointDesc) {}
  // All six degrees of freedom start free, so a default D6 joint constrains nothing, and a limit
  // below matters only once its motion is set to limited.
  uint32_t xMotion = 2, yMotion = 2, zMotion = 2;  // NX_D6JOINT_MOTION_FREE
  uint32_t swing1Motion = 2, swing2Motion = 2, twistMotion = 2;
  // The x, y and z motions share the single linearLimit, while each swing has its own and twist
  // has a low and high pair.
  ScnJointLimitSoftDesc linearLimit, swing1Limit, swing2Limit;
  ScnJointLimitSoftPairDesc twistLimit;
  // In PhysX slerpDrive replaces swingDrive and twistDrive when the slerp flag is set; with flags
  // at 0 the latter two apply.
  ScnJointDriveDesc xDrive, yDrive, zDrive, swingDrive, twistDrive, slerpDrive;
  ScnVec3 drivePosition;
  ScnQuat driveOrientation;
  ScnVec3 driveLinearVelocity, driveAngularVelocity;
  uint32_t projectionMode = 0;  // NX_JPM_NONE
  float projectionDistance = 0.1f;
  // Exponent field 123 gives 2^-4 and the mantissa 1.3952, so 1.3952 / 16 = 0.0872 radians, about
  // 5 degrees. Like projectionDistance, it has no effect while projectionMode is none.
  float projectionAngle = ScnFloatBits(0x3DB295EA);  // 0.0872
  float gearRatio = 1.0f;
  uint32_t flags = 0;
  void visitFields(ScnFieldVisitor& v) override {
    // An enumeration takes a table because exactly one value holds at a time; all six motions
    // share the same table.
    v.enumeration("xMotion", xMotion, kNxD6JointMotion, XmlElement);
    v.enumeration("yMotion", yMotion, kNxD6JointMotion, XmlElement);
    v.enumeration("zMotion", zMotion, kNxD6JointMotion, XmlElement);
    v.enumeration("swing1Motion", swing1Motion, kNxD6JointMotion, XmlElement);
    v.enumeration("swing2Motion", swing2Motion, kNxD6JointMotion, XmlElement);
    v.enumeration("twistMotion", twistMotion, kNxD6JointMotion, XmlElement);
    v.subRecord("linearLimit", linearLimit);
    v.subRecord("swing1Limit", swing1Limit);
    v.subRecord("swing2Limit", swing2Limit);
    v.subRecord("twistLimit", twistLimit);
    v.subRecord("xDrive", xDrive);
    v.subRecord("yDrive", yDrive);
    v.subRecord("zDrive", zDrive);
    v.subRecord("swingDrive", swingDrive);
    v.subRecord("twistDrive", twistDrive);
    v.subRecord("slerpDrive", slerpDrive);
    v.field("drivePosition", drivePosition, XmlElement);
    v.field("driveOrientation", driveOrientation, XmlElement);
    v.field("driveLinearVelocity", driveLinearVelocity, XmlElement);
    v.field("driveAngularVelocity", driveAngularVelocity, XmlElement);
    v.enumeration("projectionMode", projectionMode, kNxJointProjectionMode, XmlElement);
    v.field("projectionDistance", projectionDistance, XmlElement);
    v.field("projectionAngle", projectionAngle, XmlElement);
    v.field("gearRatio", gearRatio, XmlElement);
    v.flags("flags", flags, SC_NxD6JointFlag);
    v.subRecord(nullptr, joint);
  }
};

// With flags at 0 PhysX enables neither distance limit nor the spring, so the zero distances do
// not pull the actors together.
class ScnDistanceJointDesc : public ScnRecordType<ScnDistanceJointDesc, ScnJointRecord> {
 public:
  ScnDistanceJointDesc() : ScnRecordType(SC_NxDistanceJointDesc) {}
  float maxDistance = 0, minDistance = 0;
  ScnSpringDesc spring;
  uint32_t flags = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("maxDistance", maxDistance, XmlElement);
    v.field("minDistance", minDistance, XmlElement);
    v.subRecord("spring", spring);
    v.flags("flags", flags, SC_NxDistanceJointFlag);
    v.subRecord(nullptr, joint);
  }
};

// Limit, motor and spring are visited whether or not flags enables them, so settings of a disabled
// part are kept too.
class ScnRevoluteJointDesc : public ScnRecordType<ScnRevoluteJointDesc, ScnJointRecord> {
 public:
  ScnRevoluteJointDesc() : ScnRecordType(SC_NxRevoluteJointDesc) {}
  ScnJointLimitPairDesc limit;
  ScnMotorDesc motor;
  ScnSpringDesc spring;
  // Ten times the D6 default of 0.1, so the two records cannot share one constant.
  float projectionDistance = 1.0f;
  float projectionAngle = ScnFloatBits(0x3DB295EA);  // 0.0872
  uint32_t flags = 0;
  uint32_t projectionMode = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.subRecord("limit", limit);
    v.subRecord("motor", motor);
    v.subRecord("spring", spring);
    v.field("projectionDistance", projectionDistance, XmlElement);
    v.field("projectionAngle", projectionAngle, XmlElement);
    v.flags("flags", flags, SC_NxRevoluteJointFlag);
    v.enumeration("projectionMode", projectionMode, kNxJointProjectionMode, XmlElement);
    v.subRecord(nullptr, joint);
  }
};

// Has no projection angle, since a ball joint fixes a position and leaves rotation free. Twist has
// a low and a high limit, but swing has one, the opening of a cone.
class ScnSphericalJointDesc : public ScnRecordType<ScnSphericalJointDesc, ScnJointRecord> {
 public:
  ScnSphericalJointDesc() : ScnRecordType(SC_NxSphericalJointDesc) {}
  // Given in the joint's frame in PhysX, where (0,0,1) is the joint axis itself, so the default
  // cone is centred on localAxis0.
  ScnVec3 swingAxis{0, 0, 1};
  float projectionDistance = 1.0f;
  ScnJointLimitPairDesc twistLimit;
  ScnJointLimitDesc swingLimit;
  ScnSpringDesc twistSpring, swingSpring, jointSpring;
  uint32_t flags = 0;
  uint32_t projectionMode = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("swingAxis", swingAxis, XmlElement);
    v.field("projectionDistance", projectionDistance, XmlElement);
    v.subRecord("twistLimit", twistLimit);
    v.subRecord("swingLimit", swingLimit);
    v.subRecord("twistSpring", twistSpring);
    v.subRecord("swingSpring", swingSpring);
    v.subRecord("jointSpring", jointSpring);
    v.flags("flags", flags, SC_NxSphericalJointFlag);
    v.enumeration("projectionMode", projectionMode, kNxJointProjectionMode, XmlElement);
    v.subRecord(nullptr, joint);
  }
};

class ScnPulleyJointDesc : public ScnRecordType<ScnPulleyJointDesc, ScnJointRecord> {
 public:
  ScnPulleyJointDesc() : ScnRecordType(SC_NxPulleyJointDesc) {}
  // World-space suspension points in PhysX, unlike the anchors of the common part, which are local
  // to each actor.
  ScnVec3 pulley0, pulley1;
  float distance = 0;
  float stiffness = 1.0f;
  float ratio = 0;
  uint32_t flags = 0;
  ScnMotorDesc motor;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("pulley0", pulley0, XmlElement);
    v.field("pulley1", pulley1, XmlElement);
    v.field("distance", distance, XmlElement);
    v.field("stiffness", stiffness, XmlElement);
    v.field("ratio", ratio, XmlElement);
    v.flags("flags", flags, SC_NxPulleyJointFlag);
    v.subRecord("motor", motor);
    v.subRecord(nullptr, joint);
  }
};

// A new concrete joint record of a joint schema id, or null for another id.
ScnJointRecord* makeJointRecord(int schemaId);

// Not an ScnJointRecord: it carries its own identity strings and instance pointer, and
// makeJointRecord cannot return one.
class ScnSpringAndDamperEffectorDesc : public ScnRecordType<ScnSpringAndDamperEffectorDesc> {
 public:
  ScnSpringAndDamperEffectorDesc() : ScnRecordType(SC_NxSpringAndDamperEffectorDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  const char* name = nullptr;
  const char* mBody1 = nullptr;  // actors' mIds
  const char* mBody2 = nullptr;
  ScnVec3 pos1, pos2;
  // In PhysX the force grows linearly from 0 at the relaxed length to its maximum at a saturation
  // length. With relaxed 2, stretch saturation 3 and maximum stretch force 10, a length of 2.5
  // gives 5, and 3 or more gives 10. All zeros give no force.
  float springDistCompressSaturate = 0, springDistRelaxed = 0, springDistStretchSaturate = 0;
  float springMaxCompressForce = 0, springMaxStretchForce = 0;
  // No relaxed value as the spring has: a damper's rest point is zero velocity.
  float damperVelCompressSaturate = 0, damperVelStretchSaturate = 0;
  float damperMaxCompressForce = 0, damperMaxStretchForce = 0;
  void* mInstance = nullptr;  // runtime only
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("name", name, XmlAttribute);
    // The bodies are attributes here, whereas a joint's actors are elements, so the two cannot be
    // handled alike.
    v.field("mBody1", mBody1, XmlAttribute);
    v.field("mBody2", mBody2, XmlAttribute);
    v.field("pos1", pos1, XmlElement);
    v.field("pos2", pos2, XmlElement);
    v.field("springDistCompressSaturate", springDistCompressSaturate, XmlElement);
    v.field("springDistRelaxed", springDistRelaxed, XmlElement);
    v.field("springDistStretchSaturate", springDistStretchSaturate, XmlElement);
    v.field("springMaxCompressForce", springMaxCompressForce, XmlElement);
    v.field("springMaxStretchForce", springMaxStretchForce, XmlElement);
    v.field("damperVelCompressSaturate", damperVelCompressSaturate, XmlElement);
    v.field("damperVelStretchSaturate", damperVelStretchSaturate, XmlElement);
    v.field("damperMaxCompressForce", damperMaxCompressForce, XmlElement);
    v.field("damperMaxStretchForce", damperMaxStretchForce, XmlElement);
  }
};

}  // namespace SCN
