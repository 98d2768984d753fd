/*
 * Descriptor records that hold the settings of fluids, cloths, soft bodies and force fields as
 * plain data. Member initialisers give each record its defaults, and visitFields passes the
 * persistent fields by name to whatever visitor it is given. Larger records contain smaller ones:
 * a fluid holds its particles and emitters, cloths and soft bodies hold attachments, and a force
 * field holds shapes of several concrete types. Links to actors and meshes are kept as id texts,
 * not pointers, so they have to be resolved against the rest of the collection. The mInstance
 * pointers are left out of visitFields.
 */
#pragma once
// Fluids with their initial particles and emitters, cloths and soft bodies with
// their attachments, and force fields with their shapes.
#include <cfloat>

#include "SceneIO/ScnBasicRecords.h"

namespace SCN {

// The particle count is a field of its own and is not derived here from the buffer lengths, so
// code that fills or trims the buffers must also set mParticleCount.
class ScnParticleData : public ScnRecordType<ScnParticleData> {
 public:
  ScnParticleData() : ScnRecordType(SC_NxParticleData) {}
  const char* name = nullptr;
  ScnVec3Array mBufferPos;
  ScnVec3Array mBufferVel;
  ScnFloatArray mBufferLife;
  ScnFloatArray mBufferDensity;
  ScnUintArray mBufferId;
  ScnUintArray mBufferFlag;
  uint32_t mParticleCount = 0;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("name", name, XmlAttribute);
    // Arrays, poses, matrices and bounds are passed without the XmlAttribute or XmlElement choice
    // that numbers, texts and single vectors take.
    v.field("mBufferPos", mBufferPos);
    v.field("mBufferVel", mBufferVel);
    v.field("mBufferLife", mBufferLife);
    v.field("mBufferDensity", mBufferDensity);
    v.field("mBufferId", mBufferId);
    v.field("mBufferFlag", mBufferFlag);
    v.field("mParticleCount", mParticleCount, XmlElement);
  }
};

// An emitter belongs to the mEmitters list of one ScnFluidDesc. Its mFrameActor and mFrameShape
// work as a pair: the index means something only within the named actor, so reordering that
// actor's shapes makes the emitter point at a different one.
class ScnFluidEmitterDesc : public ScnRecordType<ScnFluidEmitterDesc> {
 public:
  ScnFluidEmitterDesc() : ScnRecordType(SC_NxFluidEmitterDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  const char* name = nullptr;
  ScnMat34 relPose;
  const char* mFrameActor = nullptr;  // an actor's mId
  uint32_t mFrameShape = 0;           // index of the shape in that actor
  uint32_t type = 1;                  // NX_FE_CONSTANT_PRESSURE
  uint32_t maxParticles = 0;
  uint32_t shape = 1;  // NX_FE_RECTANGULAR
  float dimensionX = 0.25f, dimensionY = 0.25f;
  ScnVec3 randomPos;
  float randomAngle = 0;
  float fluidVelocityMagnitude = 1.0f;
  float rate = 100.0f;
  float particleLifetime = 0;
  float repulsionCoefficient = 1.0f;
  // 25 is 16 + 8 + 1, so three bits are set. Assigning a single new flag clears these defaults;
  // combine it with the old value to keep the emitter enabled.
  uint32_t flags = 25;  // VISUALIZATION | ADD_BODY_VELOCITY | ENABLED
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("name", name, XmlAttribute);
    v.field("relPose", relPose);
    v.field("mFrameActor", mFrameActor, XmlElement);
    v.field("mFrameShape", mFrameShape, XmlElement);
    // The type and the shape are each one choice by default, yet both go through flags() with a
    // schema id, as real bit sets do. ScnForceFieldDesc instead passes its coordinates to
    // enumeration() with a name table.
    v.flags("type", type, SC_NxEmitterType);
    v.field("maxParticles", maxParticles, XmlElement);
    v.flags("shape", shape, SC_NxEmitterShape);
    v.field("dimensionX", dimensionX, XmlElement);
    v.field("dimensionY", dimensionY, XmlElement);
    v.field("randomPos", randomPos, XmlElement);
    v.field("randomAngle", randomAngle, XmlElement);
    v.field("fluidVelocityMagnitude", fluidVelocityMagnitude, XmlElement);
    v.field("rate", rate, XmlElement);
    v.field("particleLifetime", particleLifetime, XmlElement);
    v.field("repulsionCoefficient", repulsionCoefficient, XmlElement);
    v.flags("flags", flags, SC_NxFluidEmitterFlag);
  }
};

// Describes one fluid together with everything it starts with. The particle data is embedded by
// value, so it is present even for a fluid without particles, where its count is 0; the emitters
// are separate records in a list.
class ScnFluidDesc : public ScnRecordType<ScnFluidDesc> {
 public:
  ScnFluidDesc() : ScnRecordType(SC_NxFluidDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  const char* name = nullptr;
  ScnParticleData mInitialParticleData;
  uint32_t mMaxFluidParticles = 0;
  float restDensity = 1000.0f;
  float restParticlesPerMeter = 50.0f;
  // In PhysX the next three multipliers scale the rest spacing of the particles, which is 1 /
  // restParticlesPerMeter. With the defaults the spacing is 1 / 50 = 0.02, which gives a kernel
  // radius of 0.024, a motion limit of 0.072 and a collision distance of 0.0024. Changing
  // restParticlesPerMeter therefore moves all three.
  float kernelRadiusMultiplier = 1.2f;
  float motionLimitMultiplier = 3.6f;
  float collisionDistanceMultiplier = 0.12f;
  uint32_t packetSizeMultiplier = 16;
  float stiffness = 20.0f;
  float viscosity = 6.0f;
  float damping = 0;
  float fadeInTime = 0;
  ScnVec3 externalAcceleration;
  float staticCollisionRestitution = 0.5f;
  float staticCollisionAdhesion = 0.05f;
  float dynamicCollisionRestitution = 0.5f;
  float dynamicCollisionAdhesion = 0.5f;
  float collisionResponseCoefficient = 0.2f;
  uint32_t simulationMethod = 1;  // NX_F_SPH
  // Two bits, 1 + 2, so the default fluid collides with static and dynamic shapes alike.
  uint32_t collisionMethod = 3;   // NX_F_STATIC | NX_F_DYNAMIC
  uint16_t collisionGroup = 0;
  ScnGroupsMask groupsMask;
  uint32_t flags = 1;  // NX_FF_VISUALIZATION
  const char* mCompartment = nullptr;
  ScnRecordList<ScnFluidEmitterDesc> mEmitters{SC_NxFluidEmitterDesc};
  // Not passed to the visitor, so a record freshly read from a file starts with null here,
  // whatever it held when it was saved.
  void* mInstance = nullptr;  // runtime only
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("name", name, XmlAttribute);
    // Embedded records go through subRecord, which visits them in place; the emitters further down
    // go through list, because their number varies.
    v.subRecord("mInitialParticleData", mInitialParticleData);
    v.field("mMaxFluidParticles", mMaxFluidParticles, XmlElement);
    v.field("restDensity", restDensity, XmlElement);
    v.field("restParticlesPerMeter", restParticlesPerMeter, XmlElement);
    v.field("kernelRadiusMultiplier", kernelRadiusMultiplier, XmlElement);
    v.field("motionLimitMultiplier", motionLimitMultiplier, XmlElement);
    v.field("collisionDistanceMultiplier", collisionDistanceMultiplier, XmlElement);
    v.field("packetSizeMultiplier", packetSizeMultiplier, XmlElement);
    v.field("stiffness", stiffness, XmlElement);
    v.field("viscosity", viscosity, XmlElement);
    v.field("damping", damping, XmlElement);
    v.field("fadeInTime", fadeInTime, XmlElement);
    v.field("externalAcceleration", externalAcceleration, XmlElement);
    v.field("staticCollisionRestitution", staticCollisionRestitution, XmlElement);
    v.field("staticCollisionAdhesion", staticCollisionAdhesion, XmlElement);
    v.field("dynamicCollisionRestitution", dynamicCollisionRestitution, XmlElement);
    v.field("dynamicCollisionAdhesion", dynamicCollisionAdhesion, XmlElement);
    v.field("collisionResponseCoefficient", collisionResponseCoefficient, XmlElement);
    v.flags("simulationMethod", simulationMethod, SC_NxFluidSimulationMethod);
    v.flags("collisionMethod", collisionMethod, SC_NxFluidCollisionMethod);
    v.field("collisionGroup", collisionGroup, XmlElement);
    v.subRecord("groupsMask", groupsMask);
    v.flags("flags", flags, SC_NxFluidFlag);
    v.field("mCompartment", mCompartment, XmlElement);
    v.list(mEmitters);
  }
};

// Ties a cloth to one shape of an actor, found by the actor's id and the shape's index within it.
// The options are three separate bools here, whereas ScnSoftBodyAttachDesc packs its options into
// one flags word.
class ScnClothAttachDesc : public ScnRecordType<ScnClothAttachDesc> {
 public:
  ScnClothAttachDesc() : ScnRecordType(SC_NxClothAttachDesc) {}
  const char* mAttachActor = nullptr;  // an actor's mId
  uint32_t mAttachShapeIndex = 0;
  bool mTwoWay = false;
  bool mTearable = false;
  bool mCore = false;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mAttachActor", mAttachActor, XmlAttribute);
    v.field("mAttachShapeIndex", mAttachShapeIndex, XmlAttribute);
    v.field("mTwoWay", mTwoWay, XmlAttribute);
    v.field("mTearable", mTearable, XmlAttribute);
    // Written as an element, unlike the four attributes above it. The placement is part of the XML
    // layout, so making it match the others would change the files.
    v.field("mCore", mCore, XmlElement);
  }
};

// The empty box: min +FLT_MAX, max -FLT_MAX on every axis.
inline ScnBounds3 ScnEmptyBounds() {
  // The box is inverted on purpose: its minimum lies above its maximum, so no point is inside.
  // Growing it with minimum and maximum needs no special first case: adding the point (1, 2, 3)
  // turns both corners into (1, 2, 3). A box of all zeros would wrongly keep the origin inside.
  ScnBounds3 b;
  b.min = {FLT_MAX, FLT_MAX, FLT_MAX};
  b.max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
  return b;
}

// Describes one cloth: the mesh it is made from, its pose, material and solver settings, and its
// attachments. The mesh itself is not held here, only its id, so many cloths can name the same
// mesh and the collection must contain it.
class ScnClothDesc : public ScnRecordType<ScnClothDesc> {
 public:
  ScnClothDesc() : ScnRecordType(SC_NxClothDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  const char* name = nullptr;
  const char* mClothMesh = nullptr;  // a cloth mesh's mId
  ScnMat34 globalPose;
  float thickness = 0.01f;
  float density = 1.0f;
  float bendingStiffness = 1.0f;
  float stretchingStiffness = 1.0f;
  float dampingCoefficient = 0.5f;
  float friction = 0.5f;
  float pressure = 1.0f;
  float tearFactor = 1.5f;
  float collisionResponseCoefficient = 0.2f;
  float attachmentResponseCoefficient = 0.2f;
  float attachmentTearFactor = 1.5f;
  float toFluidResponseCoefficient = 1.0f;
  float fromFluidResponseCoefficient = 1.0f;
  uint32_t solverIterations = 5;
  ScnVec3 externalAcceleration;
  // The bit pattern is one step below the literal 0.4f, which rounds to 0x3ECCCCCD; this value is
  // about 0.39999998. Writing 0.4f instead would change the default slightly, and an exact
  // comparison with the old value would then fail.
  float wakeUpCounter = ScnFloatBits(0x3ECCCCCC);  // 0.4
  // A negative value is no real speed: PhysX takes it as a request for the SDK's global sleep
  // threshold.
  float sleepLinearVelocity = -1.0f;
  uint16_t collisionGroup = 0;
  ScnGroupsMask groupsMask;
  // Gravity is an ordinary bit of this word, so assigning another flag without it also turns
  // gravity off.
  uint32_t flags = 32;  // NX_CLF_GRAVITY
  const char* mCompartment = nullptr;
  ScnByteArray mActiveState;  // saved simulation state, opaque
  ScnRecordList<ScnClothAttachDesc> mAttachments{SC_NxClothAttachDesc};
  // Starts inverted, so it encloses nothing until a real box is assigned. Code that reads it can
  // recognise the unset state by min being greater than max.
  ScnBounds3 validBounds = ScnEmptyBounds();
  float relativeGridSpacing = 0.25f;
  void* mInstance = nullptr;  // runtime only
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("name", name, XmlAttribute);
    v.field("mClothMesh", mClothMesh, XmlElement);
    v.field("globalPose", globalPose);
    v.field("thickness", thickness, XmlElement);
    v.field("density", density, XmlElement);
    v.field("bendingStiffness", bendingStiffness, XmlElement);
    v.field("stretchingStiffness", stretchingStiffness, XmlElement);
    v.field("dampingCoefficient", dampingCoefficient, XmlElement);
    v.field("friction", friction, XmlElement);
    v.field("pressure", pressure, XmlElement);
    v.field("tearFactor", tearFactor, XmlElement);
    v.field("collisionResponseCoefficient", collisionResponseCoefficient, XmlElement);
    v.field("attachmentResponseCoefficient", attachmentResponseCoefficient, XmlElement);
    v.field("attachmentTearFactor", attachmentTearFactor, XmlElement);
    v.field("toFluidResponseCoefficient", toFluidResponseCoefficient, XmlElement);
    v.field("fromFluidResponseCoefficient", fromFluidResponseCoefficient, XmlElement);
    v.field("solverIterations", solverIterations, XmlElement);
    v.field("externalAcceleration", externalAcceleration, XmlElement);
    v.field("wakeUpCounter", wakeUpCounter, XmlElement);
    v.field("sleepLinearVelocity", sleepLinearVelocity, XmlElement);
    v.field("collisionGroup", collisionGroup, XmlElement);
    v.subRecord("groupsMask", groupsMask);
    v.flags("flags", flags, SC_NxClothFlag);
    v.field("mCompartment", mCompartment, XmlElement);
    v.field("mActiveState", mActiveState);
    v.list(mAttachments);
    // The bounds are visited after the attachments here, but before the flags in ScnSoftBodyDesc.
    // The visitor receives the fields in exactly this sequence, so do not reorder one record to
    // look like the other.
    v.field("validBounds", validBounds);
    v.field("relativeGridSpacing", relativeGridSpacing, XmlElement);
  }
};

// Ties a soft body to one shape of an actor, in the same way as ScnClothAttachDesc. New options
// belong in the flags word and need no field of their own.
class ScnSoftBodyAttachDesc : public ScnRecordType<ScnSoftBodyAttachDesc> {
 public:
  ScnSoftBodyAttachDesc() : ScnRecordType(SC_NxSoftBodyAttachDesc) {}
  const char* mAttachActor = nullptr;  // an actor's mId
  uint32_t mAttachShapeIndex = 0;
  uint32_t flags = 0;  // NxSoftBodyAttachmentFlag, bits written as attributes
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mAttachActor", mAttachActor, XmlAttribute);
    v.field("mAttachShapeIndex", mAttachShapeIndex, XmlAttribute);
    v.flags("flags", flags, SC_NxSoftBodyAttachmentFlag, XmlAttribute);
  }
};

// Parallels ScnClothDesc but shares no code with it, so a change to a common setting has to be
// made in both. The soft body has a particle radius where the cloth has a thickness, a volume
// stiffness where the cloth has a bending stiffness, and no pressure.
class ScnSoftBodyDesc : public ScnRecordType<ScnSoftBodyDesc> {
 public:
  ScnSoftBodyDesc() : ScnRecordType(SC_NxSoftBodyDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  const char* name = nullptr;
  const char* mSoftBodyMesh = nullptr;  // a soft-body mesh's mId
  ScnMat34 globalPose;
  float particleRadius = 0.1f;
  float density = 1.0f;
  float volumeStiffness = 1.0f;
  float stretchingStiffness = 1.0f;
  float dampingCoefficient = 0.5f;
  float friction = 0.5f;
  float tearFactor = 1.5f;
  float collisionResponseCoefficient = 0.2f;
  float attachmentResponseCoefficient = 0.2f;
  float attachmentTearFactor = 1.5f;
  float toFluidResponseCoefficient = 1.0f;
  float fromFluidResponseCoefficient = 1.0f;
  uint32_t solverIterations = 5;
  ScnVec3 externalAcceleration;
  float wakeUpCounter = ScnFloatBits(0x3ECCCCCC);  // 0.4
  float sleepLinearVelocity = -1.0f;
  uint16_t collisionGroup = 0;
  ScnGroupsMask groupsMask;
  ScnBounds3 validBounds = ScnEmptyBounds();
  // 0x60 is 0x20 + 0x40, one bit for gravity and one for volume conservation.
  uint32_t flags = 0x60;  // NX_SBF_GRAVITY | NX_SBF_VOLUME_CONSERVATION
  const char* mCompartment = nullptr;
  ScnByteArray mActiveState;
  ScnRecordList<ScnSoftBodyAttachDesc> mAttachments{SC_NxSoftBodyAttachDesc};
  float relativeGridSpacing = 0.25f;
  void* mInstance = nullptr;  // runtime only
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("name", name, XmlAttribute);
    // The mesh id is an attribute here, while ScnClothDesc writes its mesh id as an element.
    v.field("mSoftBodyMesh", mSoftBodyMesh, XmlAttribute);
    v.field("globalPose", globalPose);
    v.field("particleRadius", particleRadius, XmlElement);
    v.field("density", density, XmlElement);
    v.field("volumeStiffness", volumeStiffness, XmlElement);
    v.field("stretchingStiffness", stretchingStiffness, XmlElement);
    v.field("dampingCoefficient", dampingCoefficient, XmlElement);
    v.field("friction", friction, XmlElement);
    v.field("tearFactor", tearFactor, XmlElement);
    v.field("collisionResponseCoefficient", collisionResponseCoefficient, XmlElement);
    v.field("attachmentResponseCoefficient", attachmentResponseCoefficient, XmlElement);
    v.field("attachmentTearFactor", attachmentTearFactor, XmlElement);
    v.field("toFluidResponseCoefficient", toFluidResponseCoefficient, XmlElement);
    v.field("fromFluidResponseCoefficient", fromFluidResponseCoefficient, XmlElement);
    v.field("solverIterations", solverIterations, XmlElement);
    v.field("externalAcceleration", externalAcceleration, XmlElement);
    v.field("wakeUpCounter", wakeUpCounter, XmlElement);
    v.field("sleepLinearVelocity", sleepLinearVelocity, XmlElement);
    v.field("collisionGroup", collisionGroup, XmlElement);
    v.subRecord("groupsMask", groupsMask);
    v.field("validBounds", validBounds);
    v.flags("flags", flags, SC_NxSoftBodyFlag);
    v.field("mCompartment", mCompartment, XmlElement);
    v.field("mActiveState", mActiveState);
    v.list(mAttachments);
    v.field("relativeGridSpacing", relativeGridSpacing, XmlElement);
  }
};

// The common part of force-field shapes.
class ScnForceFieldShapeDesc : public ScnRecordType<ScnForceFieldShapeDesc> {
 public:
  // This record is embedded as the member `shape` of each concrete shape and is not their base
  // class. It has its own schema id, separate from the id that kind() returns.
  ScnForceFieldShapeDesc() : ScnRecordType(SC_NxForceFieldShapeDesc) {}
  const char* mUserProperties = nullptr;
  const char* name = nullptr;
  ScnMat34 pose;
  uint32_t flags = 0;  // a plain number
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("name", name, XmlAttribute);
    v.field("pose", pose);
    v.field("flags", flags, XmlElement);
  }
};

// The base of the concrete force-field shapes; kind() is the concrete schema id.
class ScnForceFieldShapeRecord : public ScnRecord {
 public:
  using ScnRecord::ScnRecord;
  // The id is the one each concrete constructor passes up, for example
  // SC_NxBoxForceFieldShapeDesc. Code that walks a list of base pointers can use it to choose the
  // right downcast.
  int kind() const { return mSchemaId; }
  ScnForceFieldShapeDesc shape;
};

// Like the other concrete shapes, this one adds only its geometry and takes pose, name and flags
// from the embedded common part.
class ScnBoxForceFieldShapeDesc
    : public ScnRecordType<ScnBoxForceFieldShapeDesc, ScnForceFieldShapeRecord> {
 public:
  ScnBoxForceFieldShapeDesc() : ScnRecordType(SC_NxBoxForceFieldShapeDesc) {}
  ScnVec3 dimensions{1, 1, 1};
  void visitFields(ScnFieldVisitor& v) override {
    v.field("dimensions", dimensions, XmlElement);
    // The common part is visited after the shape's own fields and with a null name, whereas other
    // embedded records, such as groupsMask, pass the name of their member. The four concrete
    // shapes all do this, and a new one should follow them.
    v.subRecord(nullptr, shape);
  }
};

class ScnSphereForceFieldShapeDesc
    : public ScnRecordType<ScnSphereForceFieldShapeDesc, ScnForceFieldShapeRecord> {
 public:
  ScnSphereForceFieldShapeDesc() : ScnRecordType(SC_NxSphereForceFieldShapeDesc) {}
  float radius = 1.0f;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("radius", radius, XmlElement);
    v.subRecord(nullptr, shape);
  }
};

// In PhysX a capsule's height is the distance between the centres of its two round ends, so the
// default capsule measures 1 + 2 * 1 = 3 from tip to tip.
class ScnCapsuleForceFieldShapeDesc
    : public ScnRecordType<ScnCapsuleForceFieldShapeDesc, ScnForceFieldShapeRecord> {
 public:
  ScnCapsuleForceFieldShapeDesc() : ScnRecordType(SC_NxCapsuleForceFieldShapeDesc) {}
  float radius = 1.0f;
  float height = 1.0f;
  void visitFields(ScnFieldVisitor& v) override {
    v.field("radius", radius, XmlElement);
    v.field("height", height, XmlElement);
    v.subRecord(nullptr, shape);
  }
};

// The only shape here whose geometry lies outside the record. The others start with usable sizes,
// but this one names no mesh until mMeshData is set.
class ScnConvexForceFieldShapeDesc
    : public ScnRecordType<ScnConvexForceFieldShapeDesc, ScnForceFieldShapeRecord> {
 public:
  ScnConvexForceFieldShapeDesc() : ScnRecordType(SC_NxConvexForceFieldShapeDesc) {}
  const char* mMeshData = nullptr;  // a convex mesh's mId
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mMeshData", mMeshData, XmlAttribute);
    v.subRecord(nullptr, shape);
  }
};

// A new concrete force-field shape record of its schema id, or null.
ScnForceFieldShapeRecord* makeForceFieldShapeRecord(int schemaId);

// Describes one force field: the coefficients of its force, the shapes that bound it, and a scale
// for each kind of object it acts on. It can name an actor by id.
class ScnForceFieldDesc : public ScnRecordType<ScnForceFieldDesc> {
 public:
  ScnForceFieldDesc() : ScnRecordType(SC_NxForceFieldDesc) {
    // All nine elements are cleared here, whatever default the matrix type has, so a new force
    // field has no part that depends on position or velocity until a multiplier is set.
    for (float& f : positionMultiplier.m) f = 0;
    for (float& f : velocityMultiplier.m) f = 0;
  }
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  const char* name = nullptr;
  const char* mActor = nullptr;  // an actor's mId
  ScnMat34 pose;
  uint32_t coordinates = 0;  // NX_FFC_CARTESIAN
  ScnVec3 constant;
  ScnMat33 positionMultiplier;  // all zero
  ScnMat33 velocityMultiplier;  // all zero
  float torusRadius = 1.0f;
  ScnVec3 positionTarget, velocityTarget, noise;
  // The list holds mixed concrete types through their base class, so it needs both the schema ids
  // it accepts and a factory that turns an id into a new record. A new shape type must be added in
  // both places; an id the factory does not know gives null.
  ScnRecordList<ScnForceFieldShapeRecord> mShapes{
      {SC_NxBoxForceFieldShapeDesc, SC_NxSphereForceFieldShapeDesc,
       SC_NxCapsuleForceFieldShapeDesc, SC_NxConvexForceFieldShapeDesc},
      makeForceFieldShapeRecord};
  uint16_t group = 0;
  ScnGroupsMask groupsMask;
  ScnVec3 falloffLinear, falloffQuadratic;
  // With every scale at 1, the field acts at the same strength on fluids, cloths, soft bodies and
  // rigid bodies.
  float fluidScale = 1.0f, clothScale = 1.0f, softBodyScale = 1.0f, rigidBodyScale = 1.0f;
  uint32_t flags = 0;  // a plain number
  void* mInstance = nullptr;  // runtime only
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("name", name, XmlAttribute);
    v.field("mActor", mActor, XmlAttribute);
    v.field("pose", pose);
    v.enumeration("coordinates", coordinates, kNxForceFieldCoordinates, XmlElement);
    v.field("constant", constant, XmlElement);
    v.field("positionMultiplier", positionMultiplier);
    v.field("velocityMultiplier", velocityMultiplier);
    v.field("torusRadius", torusRadius, XmlElement);
    v.field("positionTarget", positionTarget, XmlElement);
    v.field("velocityTarget", velocityTarget, XmlElement);
    v.field("noise", noise, XmlElement);
    v.list(mShapes);
    v.field("group", group, XmlElement);
    v.subRecord("groupsMask", groupsMask);
    v.field("falloffLinear", falloffLinear, XmlElement);
    v.field("falloffQuadratic", falloffQuadratic, XmlElement);
    v.field("fluidScale", fluidScale, XmlElement);
    v.field("clothScale", clothScale, XmlElement);
    v.field("softBodyScale", softBodyScale, XmlElement);
    v.field("rigidBodyScale", rigidBodyScale, XmlElement);
    // Goes through field() as a number, unlike the flags of fluids, cloths and soft bodies, which
    // pass a schema id to flags().
    v.field("flags", flags, XmlElement);
  }
};

}  // namespace SCN
