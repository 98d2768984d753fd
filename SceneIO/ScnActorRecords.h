/*
 * Describes PhysX actors as plain records whose fields are handed, one by one and under their
 * stored names, to a visitor. Each record passes its schema id to its base and lists its fields in
 * visitFields, so the visitor needs no knowledge of the concrete class. An actor holds its body by
 * value and its shapes in a mixed list, while meshes, height fields, skeletons and compartments
 * are referred to by id string. The defaults describe a usable neutral object, and a new field
 * needs both a member and a line in visitFields.
 */
#pragma once
// Actors, their bodies and their shapes. Shapes form a polymorphic family: every
// concrete shape writes its own fields and then the common part (ScnShapeDesc) as
// a nested block without a name; its schema id is its kind tag.
#include "SceneIO/ScnBasicRecords.h"

namespace SCN {

// The mass, motion and sleep settings of a dynamic actor. Several defaults of -1 are not
// quantities: PhysX reads a negative value there as a request for its global setting.
class ScnBodyDesc : public ScnRecordType<ScnBodyDesc> {
 public:
  ScnBodyDesc() : ScnRecordType(SC_NxBodyDesc) {}
  ScnMat34 massLocalPose;
  ScnVec3 massSpaceInertia;
  // PhysX wants either this or the actor's density for solid shapes, not both. At 0 the mass is
  // worked out from the shapes and the density, so a dynamic actor that leaves both at 0 is
  // refused.
  float mass = 0;
  ScnVec3 linearVelocity;
  ScnVec3 angularVelocity;
  // Given as bits because the literal 0.4f rounds to 0x3ECCCCCD, one step higher; a comparison
  // with the default would then fail.
  float wakeUpCounter = ScnFloatBits(0x3ECCCCCC);  // 0.4
  float linearDamping = 0;
  float angularDamping = 0.05f;
  // Negative selects the global limit, as it does for the sleep velocities and the sleep energy
  // threshold below.
  float maxAngularVelocity = -1;
  float CCDMotionThreshold = 0;
  uint32_t flags = 0x900;  // NX_BF_VISUALIZATION | NX_BF_ENERGY_SLEEP_TEST
  float sleepLinearVelocity = -1;
  float sleepAngularVelocity = -1;
  uint32_t solverIterationCount = 4;
  float sleepEnergyThreshold = -1;
  float sleepDamping = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("massLocalPose", massLocalPose);
    v.field("massSpaceInertia", massSpaceInertia, XmlElement);
    v.field("mass", mass, XmlElement);
    v.field("linearVelocity", linearVelocity, XmlElement);
    v.field("angularVelocity", angularVelocity, XmlElement);
    v.field("wakeUpCounter", wakeUpCounter, XmlElement);
    v.field("linearDamping", linearDamping, XmlElement);
    v.field("angularDamping", angularDamping, XmlElement);
    v.field("maxAngularVelocity", maxAngularVelocity, XmlElement);
    v.field("CCDMotionThreshold", CCDMotionThreshold, XmlElement);
    // Flags go through their own call with the schema id of the flag set, which tells the visitor
    // which bits the number is made of.
    v.flags("flags", flags, SC_NxBodyFlag);
    v.field("sleepLinearVelocity", sleepLinearVelocity, XmlElement);
    v.field("sleepAngularVelocity", sleepAngularVelocity, XmlElement);
    v.field("solverIterationCount", solverIterationCount, XmlElement);
    v.field("sleepEnergyThreshold", sleepEnergyThreshold, XmlElement);
    v.field("sleepDamping", sleepDamping, XmlElement);
  }
};

// The common part of every shape.
class ScnShapeDesc : public ScnRecordType<ScnShapeDesc> {
 public:
  ScnShapeDesc() : ScnRecordType(SC_NxShapeDesc) {}
  const char* mUserProperties = nullptr;
  const char* name = nullptr;
  ScnMat34 localPose;
  uint32_t shapeFlags = 8;  // NX_SF_VISUALIZATION
  // PhysX collision groups run from 0 to 31, although the field could hold more.
  uint16_t group = 0;
  uint16_t materialIndex = 0;
  const char* mCCDSkeleton = nullptr;  // a CCD skeleton's mId
  // Used when the mass is shared out among an actor's shapes. The negative mShapeMass means that
  // the shape's mass comes from this density times its volume; a positive one overrides that.
  float mShapeDensity = 1.0f;
  float mShapeMass = -1.0f;
  // Negative selects the global skin width, the depth by which shapes may sink into each other.
  float skinWidth = -1.0f;
  ScnGroupsMask groupsMask;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("name", name, XmlAttribute);
    v.field("localPose", localPose);
    v.flags("shapeFlags", shapeFlags, SC_NxShapeFlag);
    v.field("group", group, XmlElement);
    v.field("materialIndex", materialIndex, XmlElement);
    v.field("mCCDSkeleton", mCCDSkeleton, XmlElement);
    v.field("mShapeDensity", mShapeDensity, XmlElement);
    v.field("mShapeMass", mShapeMass, XmlElement);
    v.field("skinWidth", skinWidth, XmlElement);
    v.subRecord("groupsMask", groupsMask);
  }
};

// The base of the concrete shapes; kind() is the concrete schema id.
class ScnShapeRecord : public ScnRecord {
 public:
  using ScnRecord::ScnRecord;
  // The id given by the concrete constructor, so code holding only a base pointer can tell which
  // class to cast to.
  int kind() const { return mSchemaId; }
  // A member rather than a base class, so the common settings can be reached through a
  // ScnShapeRecord pointer whatever the kind, and can be visited as a record of their own.
  ScnShapeDesc shape;
  // A run-time link that visitFields does not mention, so it is not part of the stored data.
  void* mInstance = nullptr;  // the shape created for or exported from this record
};

class ScnBoxShapeDesc : public ScnRecordType<ScnBoxShapeDesc, ScnShapeRecord> {
 public:
  ScnBoxShapeDesc() : ScnRecordType(SC_NxBoxShapeDesc) {}
  // Half extents, as PhysX counts them: a box 2 wide, 1 high and 1 deep is (1, 0.5, 0.5).
  ScnVec3 dimensions;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("dimensions", dimensions, XmlAttribute);
    // The null name marks the common part as an unnamed nested block. It comes after the shape's
    // own fields here and in each other concrete shape, and a new kind should keep that order.
    v.subRecord(nullptr, shape);
  }
};

// The plane holds the points whose dot product with normal equals d. A floor at height 2 is normal
// (0,1,0) with d = 2; the normal should have unit length.
class ScnPlaneShapeDesc : public ScnRecordType<ScnPlaneShapeDesc, ScnShapeRecord> {
 public:
  ScnPlaneShapeDesc() : ScnRecordType(SC_NxPlaneShapeDesc) {}
  ScnVec3 normal{0, 1, 0};
  float d = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("normal", normal, XmlAttribute);
    v.field("d", d, XmlAttribute);
    v.subRecord(nullptr, shape);
  }
};

class ScnSphereShapeDesc : public ScnRecordType<ScnSphereShapeDesc, ScnShapeRecord> {
 public:
  ScnSphereShapeDesc() : ScnRecordType(SC_NxSphereShapeDesc) {}
  float radius = 1.0f;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("radius", radius, XmlAttribute);
    v.subRecord(nullptr, shape);
  }
};

class ScnCapsuleShapeDesc : public ScnRecordType<ScnCapsuleShapeDesc, ScnShapeRecord> {
 public:
  ScnCapsuleShapeDesc() : ScnRecordType(SC_NxCapsuleShapeDesc) {}
  float radius = 1.0f;
  // The distance between the centres of the two end caps, not the full length. The defaults give a
  // capsule 1 + 2 x 1 = 3 long, lying along its local y axis.
  float height = 1.0f;
  uint32_t flags = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("radius", radius, XmlAttribute);
    v.field("height", height, XmlAttribute);
    v.flags("flags", flags, SC_NxCapsuleShapeFlag);
    v.subRecord(nullptr, shape);
  }
};

// Carries no geometry, only the id of a convex mesh stored elsewhere, so several shapes can share
// one mesh. The id must resolve before the shape can be created.
class ScnConvexShapeDesc : public ScnRecordType<ScnConvexShapeDesc, ScnShapeRecord> {
 public:
  ScnConvexShapeDesc() : ScnRecordType(SC_NxConvexShapeDesc) {}
  const char* mMeshData = nullptr;  // a convex mesh's mId
  uint32_t meshFlags = 1;           // NX_MESH_SMOOTH_SPHERE_COLLISIONS
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mMeshData", mMeshData, XmlAttribute);
    v.flags("meshFlags", meshFlags, SC_NxMeshShapeFlag);
    v.subRecord(nullptr, shape);
  }
};

class ScnTriangleMeshShapeDesc : public ScnRecordType<ScnTriangleMeshShapeDesc, ScnShapeRecord> {
 public:
  ScnTriangleMeshShapeDesc() : ScnRecordType(SC_NxTriangleMeshShapeDesc) {}
  const char* mMeshData = nullptr;  // a triangle mesh's mId
  // Starts at 0, whereas the convex shape's flags start at 1, so sphere smoothing is off here
  // unless it is asked for.
  uint32_t meshFlags = 0;
  uint32_t meshPagingMode = 0;  // NX_MESH_PAGING_MANUAL
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mMeshData", mMeshData, XmlAttribute);
    v.flags("meshFlags", meshFlags, SC_NxMeshShapeFlag);
    // One choice out of a table of names rather than a set of bits, hence enumeration and not
    // flags.
    v.enumeration("meshPagingMode", meshPagingMode, kNxMeshPagingMode, XmlElement);
    v.subRecord(nullptr, shape);
  }
};

// A tyre's force curve over slip: it rises to the extremum point, falls to the asymptote point and
// stays level from there, so extremumSlip must be below asymptoteSlip. The values are multiplied
// by stiffnessFactor: the default peak is 0.02 x 1000000 = 20000. It is part of a wheel and not a
// shape itself.
class ScnTireFunctionDesc : public ScnRecordType<ScnTireFunctionDesc> {
 public:
  ScnTireFunctionDesc() : ScnRecordType(SC_NxTireFunctionDesc) {}
  float extremumSlip = 1.0f;
  float extremumValue = 0.02f;
  float asymptoteSlip = 2.0f;
  float asymptoteValue = 0.01f;
  float stiffnessFactor = 1000000.0f;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("extremumSlip", extremumSlip, XmlElement);
    v.field("extremumValue", extremumValue, XmlElement);
    v.field("asymptoteSlip", asymptoteSlip, XmlElement);
    v.field("asymptoteValue", asymptoteValue, XmlElement);
    v.field("stiffnessFactor", stiffnessFactor, XmlElement);
  }
};

class ScnWheelShapeDesc : public ScnRecordType<ScnWheelShapeDesc, ScnShapeRecord> {
 public:
  ScnWheelShapeDesc() : ScnRecordType(SC_NxWheelShapeDesc) {}
  float radius = 1.0f;
  float suspensionTravel = 1.0f;
  ScnSpringDesc suspension;
  // Two separate curves, one for grip along the rolling direction and one for grip sideways. The
  // visitor gets them under different names, which is what tells two records of the same type
  // apart.
  ScnTireFunctionDesc longitudalTireForceFunction;
  ScnTireFunctionDesc lateralTireForceFunction;
  // The reciprocal of the mass: a wheel of mass 20 is 0.05.
  float inverseWheelMass = 1.0f;
  uint32_t wheelFlags = 0;
  float motorTorque = 0, brakeTorque = 0, steerAngle = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("radius", radius, XmlElement);
    v.field("suspensionTravel", suspensionTravel, XmlElement);
    v.subRecord("suspension", suspension);
    v.subRecord("longitudalTireForceFunction", longitudalTireForceFunction);
    v.subRecord("lateralTireForceFunction", lateralTireForceFunction);
    v.field("inverseWheelMass", inverseWheelMass, XmlElement);
    v.flags("wheelFlags", wheelFlags, SC_NxWheelShapeFlags);
    v.field("motorTorque", motorTorque, XmlElement);
    v.field("brakeTorque", brakeTorque, XmlElement);
    v.field("steerAngle", steerAngle, XmlElement);
    v.subRecord(nullptr, shape);
  }
};

class ScnHeightFieldShapeDesc : public ScnRecordType<ScnHeightFieldShapeDesc, ScnShapeRecord> {
 public:
  ScnHeightFieldShapeDesc() : ScnRecordType(SC_NxHeightFieldShapeDesc) {}
  const char* mHeightField = nullptr;  // a height field's mId
  // Factors from stored samples to size: a sample of 100 with heightScale 0.01 lies at height 1.
  // The row and column scales set the spacing of the samples.
  float heightScale = 1.0f, rowScale = 1.0f, columnScale = 1.0f;
  // Completes the 7-bit material index of each sample, so its own low 7 bits must be 0: 128 here
  // with 3 in a sample selects material 131.
  uint16_t materialIndexHighBits = 0;
  // Triangles whose material has this index are left out as holes.
  uint16_t holeMaterial = 0;
  uint32_t meshFlags = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mHeightField", mHeightField, XmlAttribute);
    v.field("heightScale", heightScale, XmlElement);
    v.field("rowScale", rowScale, XmlElement);
    v.field("columnScale", columnScale, XmlElement);
    v.field("materialIndexHighBits", materialIndexHighBits, XmlElement);
    v.field("holeMaterial", holeMaterial, XmlElement);
    v.flags("meshFlags", meshFlags, SC_NxMeshShapeFlag);
    v.subRecord(nullptr, shape);
  }
};

// A new concrete shape record of a shape schema id, or null for another id.
ScnShapeRecord* makeShapeRecord(int schemaId);

class ScnActorDesc : public ScnRecordType<ScnActorDesc> {
 public:
  ScnActorDesc() : ScnRecordType(SC_NxActorDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  bool mHasBody = false;  // without a body the actor is static
  const char* name = nullptr;
  ScnMat34 globalPose;
  // Present in memory for static actors too, so its values alone do not show that the actor is
  // dynamic.
  ScnBodyDesc mBody;  // applies only when mHasBody
  // The alternative to the body's mass; it has no effect on a static actor.
  float density = 0;
  uint32_t flags = 0;
  uint16_t group = 0;
  const char* mCompartment = nullptr;  // a compartment's mId
  // The ids the list accepts, with the function that makes a record for one of them. The two must
  // agree: a new shape kind needs its id here and a case in makeShapeRecord.
  ScnRecordList<ScnShapeRecord> mShapes{{SC_NxBoxShapeDesc, SC_NxPlaneShapeDesc,
                                         SC_NxSphereShapeDesc, SC_NxCapsuleShapeDesc,
                                         SC_NxConvexShapeDesc, SC_NxTriangleMeshShapeDesc,
                                         SC_NxWheelShapeDesc, SC_NxHeightFieldShapeDesc},
                                        makeShapeRecord};
  uint16_t dominanceGroup = 0;
  void* mInstance = nullptr;  // the actor created for or exported from this record
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("mHasBody", mHasBody, XmlAttribute);
    v.field("name", name, XmlAttribute);
    v.field("globalPose", globalPose);
    // Visited only for a dynamic actor. mHasBody is visited earlier, so its value is settled
    // before this line depends on it.
    v.subRecordIf("mBody", mBody, mHasBody);
    v.field("density", density, XmlElement);
    v.flags("flags", flags, SC_NxActorFlag);
    v.field("group", group, XmlElement);
    v.field("mCompartment", mCompartment, XmlElement);
    // Each shape goes out under its own kind, so the list needs no name of its own.
    v.list(mShapes);
    v.field("dominanceGroup", dominanceGroup, XmlElement);
  }
};

}  // namespace SCN
