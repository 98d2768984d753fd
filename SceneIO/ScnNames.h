#pragma once
// Schema ids and names, and the name tables of the enumerations and flag sets that
// the XML stream writes as text.
#include <cstdint>

namespace SCN {

// The schema id of every record block. Ids are stored in binary files and are never
// renumbered. SC_LAST also serves as the empty value of kind tags.
enum ScnSchemaId : int32_t {
  SC_SCNSTREAM2 = 0,
  SC_NxCompartmentFlag = 1,
  SC_NxCompartmentDesc = 2,
  SC_NxParameterDesc = 3,
  SC_NxConvexFlags = 4,
  SC_NxConvexMeshDesc = 5,
  SC_NxMeshFlags = 6,
  SC_NxSimpleTriangleMesh = 7,
  SC_NxCCDSkeletonDesc = 8,
  SC_NxTriangleMeshDesc = 9,
  SC_NxHeightFieldFlags = 10,
  SC_NxHeightFieldDesc = 11,
  SC_NxClothAttachDesc = 12,
  SC_NxConstraintDominanceDesc = 13,
  SC_NxClothMeshFlags = 14,
  SC_NxClothVertexFlags = 15,
  SC_NxClothMeshDesc = 16,
  SC_NxGroupsMask = 17,
  SC_NxActorGroupPair = 18,
  SC_NxSceneLimits = 19,
  SC_NxSceneFlags = 20,
  SC_NxMaterialFlag = 21,
  SC_NxSpringDesc = 22,
  SC_NxMaterialDesc = 23,
  SC_NxBodyFlag = 24,
  SC_NxBodyDesc = 25,
  SC_NxActorFlag = 26,
  SC_NxShapeFlag = 27,
  SC_NxCapsuleShapeFlag = 28,
  SC_NxTireFunctionDesc = 29,
  SC_NxWheelShapeFlags = 30,
  SC_NxShapeDesc = 31,
  SC_NxBoxShapeDesc = 32,
  SC_NxPlaneShapeDesc = 33,
  SC_NxSphereShapeDesc = 34,
  SC_NxCapsuleShapeDesc = 35,
  SC_NxMeshShapeFlag = 36,
  SC_NxConvexShapeDesc = 37,
  SC_NxTriangleMeshShapeDesc = 38,
  SC_NxWheelShapeDesc = 39,
  SC_NxHeightFieldShapeDesc = 40,
  SC_NxActorDesc = 41,
  SC_NxJointFlag = 42,
  SC_NxPlaneInfoDesc = 43,
  SC_NxJointDesc = 44,
  SC_NxCylindricalJointDesc = 45,
  SC_NxJointLimitSoftDesc = 46,
  SC_NxJointLimitSoftPairDesc = 47,
  SC_NxD6JointDriveType = 48,
  SC_NxJointDriveDesc = 49,
  SC_NxD6JointFlag = 50,
  SC_NxD6JointDesc = 51,
  SC_NxDistanceJointFlag = 52,
  SC_NxDistanceJointDesc = 53,
  SC_NxFixedJointDesc = 54,
  SC_NxPointInPlaneJointDesc = 55,
  SC_NxPointOnLineJointDesc = 56,
  SC_NxPrismaticJointDesc = 57,
  SC_NxJointLimitDesc = 58,
  SC_NxJointLimitPairDesc = 59,
  SC_NxMotorDesc = 60,
  SC_NxRevoluteJointFlag = 61,
  SC_NxRevoluteJointDesc = 62,
  SC_NxSphericalJointFlag = 63,
  SC_NxSphericalJointDesc = 64,
  SC_NxPulleyJointFlag = 65,
  SC_NxPulleyJointDesc = 66,
  SC_NxContactPairFlag = 67,
  SC_NxPairFlagDesc = 68,
  SC_NxCollisionGroupDesc = 69,
  SC_NxParticleData = 70,
  SC_NxFluidSimulationMethod = 71,
  SC_NxFluidCollisionMethod = 72,
  SC_NxFluidFlag = 73,
  SC_NxEmitterType = 74,
  SC_NxEmitterShape = 75,
  SC_NxFluidEmitterFlag = 76,
  SC_NxFluidEmitterDesc = 77,
  SC_NxFluidDesc = 78,
  SC_NxClothFlag = 79,
  SC_NxClothDesc = 80,
  SC_NxForceFieldShapeDesc = 81,
  SC_NxBoxForceFieldShapeDesc = 82,
  SC_NxSphereForceFieldShapeDesc = 83,
  SC_NxCapsuleForceFieldShapeDesc = 84,
  SC_NxConvexForceFieldShapeDesc = 85,
  SC_NxForceFieldDesc = 86,
  SC_NxSpringAndDamperEffectorDesc = 87,
  SC_NxSoftBodyMeshFlags = 88,
  SC_NxSoftBodyVertexFlags = 89,
  SC_NxSoftBodyMeshDesc = 90,
  SC_NxSoftBodyFlag = 91,
  SC_NxSoftBodyAttachmentFlag = 92,
  SC_NxSoftBodyAttachDesc = 93,
  SC_NxSoftBodyDesc = 94,
  SC_NxSceneDesc = 95,
  SC_NxSceneInstanceDesc = 96,
  SC_NxMeshDataFlags = 97,
  SC_NxPhysicsSDKDesc = 98,
  SC_ScnPhysicsCollection = 99,
  SC_NxScene = 100,
  SC_LAST = 101
};

constexpr int kSchemaIdCount = 101;  // ids 0..100 can head a block

// "SC_" and the id's name for ids 0..101, else null.
const char* schemaNameOf(int id);
// The XML element name of an id (the schema name without "SC_"), else null.
const char* schemaElementNameOf(int id);

// An enumeration stored as text in XML: value <-> name (names compared ignoring case
// when parsing).
struct ScnEnumTable {
  const char* const* names;
  int count;
  // The name of a value, or null for a value outside the table.
  const char* nameOf(uint32_t value) const;
  // True and the value for a known name; false leaves `value` unchanged.
  bool parse(const char* text, uint32_t& value) const;
};

extern const ScnEnumTable kNxParameter;
extern const ScnEnumTable kNxCompartmentType;
extern const ScnEnumTable kNxPruningStructure;
extern const ScnEnumTable kNxTimeStepMethod;
extern const ScnEnumTable kNxSimulationType;
extern const ScnEnumTable kNxThreadPriority;
extern const ScnEnumTable kNxFilterOp;
extern const ScnEnumTable kNxCombineMode;
extern const ScnEnumTable kNxHeightFieldAxis;
extern const ScnEnumTable kNxMeshPagingMode;
extern const ScnEnumTable kNxD6JointMotion;
extern const ScnEnumTable kNxJointProjectionMode;
extern const ScnEnumTable kNxForceFieldCoordinates;

// The name of one bit (1, 2, 4, ...) of the flag set headed by `flagSchemaId`, or null.
// Names containing "DUMMY" are placeholders that keep the table contiguous.
const char* flagNameOf(int flagSchemaId, uint32_t bit);
// True for a placeholder bit name.
bool isDummyFlagName(const char* name);

}  // namespace SCN
