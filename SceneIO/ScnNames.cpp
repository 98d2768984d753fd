/*
 * Translates between the numbers held in scene records and the names that stand for them in text.
 * There are three families of tables: schema ids, plain enums whose value is an index, and flag
 * sets whose entry number is a bit position. Schema names are reached through a bounds-checked
 * lookup, enums through ScnEnumTable objects that carry their own count, and flags through a
 * switch from schema id to a null-ended list. The lookups share only constant data and return
 * pointers to string literals, so results need no freeing and calls may come in any order. An
 * unknown number gives null and an unknown enum text gives false.
 */
#include "SceneIO/ScnNames.h"

#include <strings.h>

#include <cstring>

namespace SCN {
namespace {

// Indexed directly by the SC_ id, so the order here has to be that of the id enum: id 0 answers
// SC_SCNSTREAM2 and SC_LAST answers the final entry. A new id needs its name at the same position,
// or the ids after it get their neighbour's name. Each entry must also begin with SC_, because
// schemaElementNameOf cuts off three characters without looking.
const char* const kSchemaNames[] = {
    "SC_SCNSTREAM2",
    "SC_NxCompartmentFlag",
    "SC_NxCompartmentDesc",
    "SC_NxParameterDesc",
    "SC_NxConvexFlags",
    "SC_NxConvexMeshDesc",
    "SC_NxMeshFlags",
    "SC_NxSimpleTriangleMesh",
    "SC_NxCCDSkeletonDesc",
    "SC_NxTriangleMeshDesc",
    "SC_NxHeightFieldFlags",
    "SC_NxHeightFieldDesc",
    "SC_NxClothAttachDesc",
    "SC_NxConstraintDominanceDesc",
    "SC_NxClothMeshFlags",
    "SC_NxClothVertexFlags",
    "SC_NxClothMeshDesc",
    "SC_NxGroupsMask",
    "SC_NxActorGroupPair",
    "SC_NxSceneLimits",
    "SC_NxSceneFlags",
    "SC_NxMaterialFlag",
    "SC_NxSpringDesc",
    "SC_NxMaterialDesc",
    "SC_NxBodyFlag",
    "SC_NxBodyDesc",
    "SC_NxActorFlag",
    "SC_NxShapeFlag",
    "SC_NxCapsuleShapeFlag",
    "SC_NxTireFunctionDesc",
    "SC_NxWheelShapeFlags",
    "SC_NxShapeDesc",
    "SC_NxBoxShapeDesc",
    "SC_NxPlaneShapeDesc",
    "SC_NxSphereShapeDesc",
    "SC_NxCapsuleShapeDesc",
    "SC_NxMeshShapeFlag",
    "SC_NxConvexShapeDesc",
    "SC_NxTriangleMeshShapeDesc",
    "SC_NxWheelShapeDesc",
    "SC_NxHeightFieldShapeDesc",
    "SC_NxActorDesc",
    "SC_NxJointFlag",
    "SC_NxPlaneInfoDesc",
    "SC_NxJointDesc",
    "SC_NxCylindricalJointDesc",
    "SC_NxJointLimitSoftDesc",
    "SC_NxJointLimitSoftPairDesc",
    "SC_NxD6JointDriveType",
    "SC_NxJointDriveDesc",
    "SC_NxD6JointFlag",
    "SC_NxD6JointDesc",
    "SC_NxDistanceJointFlag",
    "SC_NxDistanceJointDesc",
    "SC_NxFixedJointDesc",
    "SC_NxPointInPlaneJointDesc",
    "SC_NxPointOnLineJointDesc",
    "SC_NxPrismaticJointDesc",
    "SC_NxJointLimitDesc",
    "SC_NxJointLimitPairDesc",
    "SC_NxMotorDesc",
    "SC_NxRevoluteJointFlag",
    "SC_NxRevoluteJointDesc",
    "SC_NxSphericalJointFlag",
    "SC_NxSphericalJointDesc",
    "SC_NxPulleyJointFlag",
    "SC_NxPulleyJointDesc",
    "SC_NxContactPairFlag",
    "SC_NxPairFlagDesc",
    "SC_NxCollisionGroupDesc",
    "SC_NxParticleData",
    "SC_NxFluidSimulationMethod",
    "SC_NxFluidCollisionMethod",
    "SC_NxFluidFlag",
    "SC_NxEmitterType",
    "SC_NxEmitterShape",
    "SC_NxFluidEmitterFlag",
    "SC_NxFluidEmitterDesc",
    "SC_NxFluidDesc",
    "SC_NxClothFlag",
    "SC_NxClothDesc",
    "SC_NxForceFieldShapeDesc",
    "SC_NxBoxForceFieldShapeDesc",
    "SC_NxSphereForceFieldShapeDesc",
    "SC_NxCapsuleForceFieldShapeDesc",
    "SC_NxConvexForceFieldShapeDesc",
    "SC_NxForceFieldDesc",
    "SC_NxSpringAndDamperEffectorDesc",
    "SC_NxSoftBodyMeshFlags",
    "SC_NxSoftBodyVertexFlags",
    "SC_NxSoftBodyMeshDesc",
    "SC_NxSoftBodyFlag",
    "SC_NxSoftBodyAttachmentFlag",
    "SC_NxSoftBodyAttachDesc",
    "SC_NxSoftBodyDesc",
    "SC_NxSceneDesc",
    "SC_NxSceneInstanceDesc",
    "SC_NxMeshDataFlags",
    "SC_NxPhysicsSDKDesc",
    "SC_ScnPhysicsCollection",
    "SC_NxScene",
    "SC_LAST"
};

// The position is the parameter number, which is why the unused numbers keep placeholder entries:
// NX_DUMMY15 stands at index 15 and NX_DUMMY30 at index 30. Removing a placeholder would renumber
// the parameters behind it. The closing NX_PARAMS_NUM_VALUES is an ordinary entry at index 97, so
// nameOf and parse accept it like the others.
const char* const kParameterNames[] = {
    "NX_PENALTY_FORCE", "NX_SKIN_WIDTH", "NX_DEFAULT_SLEEP_LIN_VEL_SQUARED",
    "NX_DEFAULT_SLEEP_ANG_VEL_SQUARED", "NX_BOUNCE_THRESHOLD", "NX_DYN_FRICT_SCALING",
    "NX_STA_FRICT_SCALING", "NX_MAX_ANGULAR_VELOCITY", "NX_CONTINUOUS_CD",
    "NX_VISUALIZATION_SCALE", "NX_VISUALIZE_WORLD_AXES", "NX_VISUALIZE_BODY_AXES",
    "NX_VISUALIZE_BODY_MASS_AXES", "NX_VISUALIZE_BODY_LIN_VELOCITY",
    "NX_VISUALIZE_BODY_ANG_VELOCITY", "NX_DUMMY15", "NX_DUMMY16", "NX_DUMMY17", "NX_DUMMY18",
    "NX_DUMMY19", "NX_DUMMY20", "NX_DUMMY21", "NX_VISUALIZE_BODY_JOINT_GROUPS", "NX_DUMMY23",
    "NX_DUMMY24", "NX_DUMMY25", "NX_DUMMY26", "NX_VISUALIZE_JOINT_LOCAL_AXES",
    "NX_VISUALIZE_JOINT_WORLD_AXES", "NX_VISUALIZE_JOINT_LIMITS", "NX_DUMMY30", "NX_DUMMY31",
    "NX_DUMMY32", "NX_VISUALIZE_CONTACT_POINT", "NX_VISUALIZE_CONTACT_NORMAL",
    "NX_VISUALIZE_CONTACT_ERROR", "NX_VISUALIZE_CONTACT_FORCE", "NX_VISUALIZE_ACTOR_AXES",
    "NX_VISUALIZE_COLLISION_AABBS", "NX_VISUALIZE_COLLISION_SHAPES",
    "NX_VISUALIZE_COLLISION_AXES", "NX_VISUALIZE_COLLISION_COMPOUNDS",
    "NX_VISUALIZE_COLLISION_VNORMALS", "NX_VISUALIZE_COLLISION_FNORMALS",
    "NX_VISUALIZE_COLLISION_EDGES", "NX_VISUALIZE_COLLISION_SPHERES",
    "NX_VISUALIZE_COLLISION_SAP", "NX_VISUALIZE_COLLISION_STATIC",
    "NX_VISUALIZE_COLLISION_DYNAMIC", "NX_VISUALIZE_COLLISION_FREE",
    "NX_VISUALIZE_COLLISION_CCD", "NX_VISUALIZE_COLLISION_SKELETONS",
    "NX_VISUALIZE_FLUID_EMITTERS", "NX_VISUALIZE_FLUID_POSITION", "NX_VISUALIZE_FLUID_VELOCITY",
    "NX_VISUALIZE_FLUID_KERNEL_RADIUS", "NX_VISUALIZE_FLUID_BOUNDS", "NX_VISUALIZE_FLUID_PACKETS",
    "NX_VISUALIZE_FLUID_MOTION_LIMIT", "NX_VISUALIZE_FLUID_DYN_COLLISION",
    "NX_VISUALIZE_FLUID_STC_COLLISION", "NX_VISUALIZE_FLUID_MESH_PACKETS",
    "NX_VISUALIZE_FLUID_DRAINS", "NX_VISUALIZE_CLOTH_MESH", "NX_VISUALIZE_CLOTH_COLLISIONS",
    "NX_VISUALIZE_CLOTH_SELFCOLLISIONS", "NX_VISUALIZE_CLOTH_WORKPACKETS",
    "NX_VISUALIZE_CLOTH_SLEEP", "NX_ADAPTIVE_FORCE", "NX_COLL_VETO_JOINTED",
    "NX_TRIGGER_TRIGGER_CALLBACK", "NX_SELECT_HW_ALGO", "NX_VISUALIZE_ACTIVE_VERTICES",
    "NX_CCD_EPSILON", "NX_SOLVER_CONVERGENCE_THRESHOLD", "NX_BBOX_NOISE_LEVEL",
    "NX_IMPLICIT_SWEEP_CACHE_SIZE", "NX_DEFAULT_SLEEP_ENERGY", "NX_CONSTANT_FLUID_MAX_PACKETS",
    "NX_CONSTANT_FLUID_MAX_PARTICLES_PER_STEP", "NX_VISUALIZE_CLOTH_TEARABLE_VERTICES",
    "NX_VISUALIZE_CLOTH_TEARING", "NX_VISUALIZE_CLOTH_ATTACHMENT", "NX_VISUALIZE_SOFTBODY_MESH",
    "NX_VISUALIZE_SOFTBODY_COLLISIONS", "NX_VISUALIZE_SOFTBODY_WORKPACKETS",
    "NX_VISUALIZE_SOFTBODY_SLEEP", "NX_VISUALIZE_SOFTBODY_TEARABLE_VERTICES",
    "NX_VISUALIZE_SOFTBODY_TEARING", "NX_VISUALIZE_SOFTBODY_ATTACHMENT",
    "NX_VISUALIZE_FLUID_PACKET_DATA", "NX_VISUALIZE_FORCE_FIELDS",
    "NX_VISUALIZE_CLOTH_VALIDBOUNDS", "NX_VISUALIZE_SOFTBODY_VALIDBOUNDS",
    "NX_VISUALIZE_CLOTH_SLEEP_VERTEX", "NX_VISUALIZE_SOFTBODY_SLEEP_VERTEX",
    "NX_ASYNCHRONOUS_MESH_CREATION", "NX_PARAMS_NUM_VALUES"};
// The array takes its size from its initialiser, so a lost or doubled line would compile and shift
// the later numbers; this stops the build instead. It checks the count alone, and the order has to
// be kept by hand.
static_assert(sizeof kParameterNames / sizeof kParameterNames[0] == 98, "98 parameters");

// From here to the flag sets, the index is the enum value and there is no closing null, since
// SCN_TABLE takes the length from the array. Adding a null would count as a value and hand parse a
// null string to compare.
const char* const kCompartmentType[] = {"NX_SCT_RIGIDBODY", "NX_SCT_FLUID", "NX_SCT_CLOTH"};
// Values run from 0 for NX_PRUNING_NONE to 4 for NX_PRUNING_STATIC_AABB_TREE.
const char* const kPruning[] = {"NX_PRUNING_NONE", "NX_PRUNING_OCTREE", "NX_PRUNING_QUADTREE",
                                "NX_PRUNING_DYNAMIC_AABB_TREE", "NX_PRUNING_STATIC_AABB_TREE"};
const char* const kTimeStep[] = {"NX_TIMESTEP_FIXED", "NX_TIMESTEP_VARIABLE"};
const char* const kSimulation[] = {"NX_SIMULATION_SW", "NX_SIMULATION_HW"};
// Counts downwards in urgency: high is 0, normal 1 and low 2.
const char* const kThreadPriority[] = {"NX_TP_HIGH", "NX_TP_NORMAL", "NX_TP_LOW"};
const char* const kFilterOp[] = {"NX_FILTEROP_AND",  "NX_FILTEROP_OR",  "NX_FILTEROP_XOR",
                                 "NX_FILTEROP_NAND", "NX_FILTEROP_NOR", "NX_FILTEROP_NXOR",
                                 "NX_FILTEROP_SWAP_AND"};
// NX_CM_MULTIPLY is 2 and NX_CM_MAX is 3, so minimum and maximum are not neighbours; sorting the
// names would change what stored numbers mean.
const char* const kCombine[] = {"NX_CM_AVERAGE", "NX_CM_MIN", "NX_CM_MULTIPLY", "NX_CM_MAX"};
// Covers 0 to 2 only. The triangle mesh default of 255 lies past the end, so nameOf returns null
// for it.
const char* const kHeightAxis[] = {"NX_X", "NX_Y", "NX_Z"};
const char* const kPaging[] = {"NX_MESH_PAGING_MANUAL", "NX_MESH_PAGING_FALLBACK",
                               "NX_MESH_PAGING_AUTO"};
const char* const kD6Motion[] = {"NX_D6JOINT_MOTION_LOCKED", "NX_D6JOINT_MOTION_LIMITED",
                                 "NX_D6JOINT_MOTION_FREE"};
const char* const kProjection[] = {"NX_JPM_NONE", "NX_JPM_POINT_MINDIST", "NX_JPM_LINEAR_MINDIST"};
const char* const kFfCoordinates[] = {"NX_FFC_CARTESIAN", "NX_FFC_SPHERICAL", "NX_FFC_CYLINDRICAL",
                                      "NX_FFC_TOROIDAL"};

// Flag sets: bit names from bit 0 upwards, ended by null.
const char* const kCompartmentFlag[] = {"NX_CF_SLEEP_NOTIFICATION", "NX_CF_CONTINUOUS_CD",
                                        "NX_CF_RESTRICTED_SCENE", "NX_CF_INHERIT_SETTINGS", nullptr};
// Shares the prefix NX_CF_ with the compartment flags, so a name's prefix does not tell its set;
// the schema id given to FlagTable does. NX_CF_COMPUTE_CONVEX is the third entry, hence bit value
// 4.
const char* const kConvexFlags[] = {"NX_CF_FLIPNORMALS",       "NX_CF_16_BIT_INDICES",
                                    "NX_CF_COMPUTE_CONVEX",    "NX_CF_INFLATE_CONVEX",
                                    "NX_CF_USE_LEGACY_COOKER", "NX_CF_USE_UNCOMPRESSED_NORMALS",
                                    nullptr};
const char* const kMeshFlags[] = {"NX_MF_FLIPNORMALS", "NX_MF_16_BIT_INDICES", "NX_MF_HARDWARE_MESH",
                                  nullptr};
const char* const kHeightFieldFlags[] = {"NX_HF_NO_BOUNDARY_EDGES", nullptr};
// The eight placeholders hold bits 0 to 7, which puts NX_CLOTH_MESH_TEARABLE at bit 8, value 256.
const char* const kClothMeshFlags[] = {
    "NX_CLOTH_MESH_DUMMY0", "NX_CLOTH_MESH_DUMMY1", "NX_CLOTH_MESH_DUMMY2",
    "NX_CLOTH_MESH_DUMMY3", "NX_CLOTH_MESH_DUMMY4", "NX_CLOTH_MESH_DUMMY5",
    "NX_CLOTH_MESH_DUMMY6", "NX_CLOTH_MESH_DUMMY7", "NX_CLOTH_MESH_TEARABLE", nullptr};
const char* const kSceneFlags[] = {"NX_SF_DISABLE_SSE",        "NX_SF_DISABLE_COLLISIONS",
                                   "NX_SF_SIMULATE_SEPARATE_THREAD", "NX_SF_ENABLE_MULTITHREAD",
                                   "NX_SF_ENABLE_ACTIVETRANSFORMS", "NX_SF_RESTRICTED_SCENE",
                                   "NX_SF_DISABLE_SCENE_MUTEX", "NX_SF_FORCE_CONE_FRICTION",
                                   nullptr};
// The three placeholders keep bits 1 to 3 occupied, so NX_MF_DISABLE_FRICTION comes out as bit 4,
// value 16. The mesh flags use the same NX_MF_ prefix for other bits.
const char* const kMaterialFlag[] = {"NX_MF_ANISOTROPIC", "NX_MF_DUMMY1",
                                     "NX_MF_DUMMY2",      "NX_MF_DUMMY3",
                                     "NX_MF_DISABLE_FRICTION", "NX_MF_DISABLE_STRONG_FRICTION",
                                     nullptr};
// Position locks take bits 1 to 3 and rotation locks bits 4 to 6, so NX_BF_KINEMATIC is bit 7,
// value 128.
const char* const kBodyFlag[] = {"NX_BF_DISABLE_GRAVITY", "NX_BF_FROZEN_POS_X", "NX_BF_FROZEN_POS_Y",
                                 "NX_BF_FROZEN_POS_Z",    "NX_BF_FROZEN_ROT_X", "NX_BF_FROZEN_ROT_Y",
                                 "NX_BF_FROZEN_ROT_Z",    "NX_BF_KINEMATIC",    "NX_BF_VISUALIZATION",
                                 "NX_BF_POSE_SLEEP_TEST", "NX_BF_FILTER_SLEEP_VEL",
                                 "NX_BF_ENERGY_SLEEP_TEST", nullptr};
const char* const kActorFlag[] = {"NX_AF_DISABLE_COLLISION", "NX_AF_DISABLE_RESPONSE",
                                  "NX_AF_LOCK_COM", "NX_AF_FLUID_DISABLE_COLLISION",
                                  "NX_AF_CONTACT_MODIFICATION", "NX_AF_FORCE_CONE_FRICTION",
                                  "NX_AF_USER_ACTOR_PAIR_FILTERING", nullptr};
// Mixes two prefixes in one word: the trigger names fill bits 0 to 2 and the NX_SF_ names go on
// from bit 3. NX_SF_FLUID_DUMMY9 holds bit 9 open, and the last name, NX_SF_SOFTBODY_TWOWAY, is
// bit 20.
const char* const kShapeFlag[] = {
    "NX_TRIGGER_ON_ENTER", "NX_TRIGGER_ON_LEAVE", "NX_TRIGGER_ON_STAY", "NX_SF_VISUALIZATION",
    "NX_SF_DISABLE_COLLISION", "NX_SF_FEATURE_INDICES", "NX_SF_DISABLE_RAYCASTING",
    "NX_SF_POINT_CONTACT_FORCE", "NX_SF_FLUID_DRAIN", "NX_SF_FLUID_DUMMY9",
    "NX_SF_FLUID_DISABLE_COLLISION", "NX_SF_FLUID_TWOWAY", "NX_SF_DISABLE_RESPONSE",
    "NX_SF_DYNAMIC_DYNAMIC_CCD", "NX_SF_DISABLE_SCENE_QUERIES", "NX_SF_CLOTH_DRAIN",
    "NX_SF_CLOTH_DISABLE_COLLISION", "NX_SF_CLOTH_TWOWAY", "NX_SF_SOFTBODY_DRAIN",
    "NX_SF_SOFTBODY_DISABLE_COLLISION", "NX_SF_SOFTBODY_TWOWAY", nullptr};
const char* const kCapsuleShapeFlag[] = {"NX_SWEPT_SHAPE", nullptr};
const char* const kWheelShapeFlags[] = {
    "NX_WF_WHEEL_AXIS_CONTACT_NORMAL", "NX_WF_INPUT_LAT_SLIPVELOCITY", "NX_WF_INPUT_LNG_SLIPVELOCITY",
    "NX_WF_UNSCALED_SPRING_BEHAVIOR", "NX_WF_AXLE_SPEED_OVERRIDE", "NX_WF_EMULATE_LEGACY_WHEEL",
    "NX_WF_CLAMPED_FRICTION", nullptr};
const char* const kMeshShapeFlag[] = {"NX_MESH_SMOOTH_SPHERE_COLLISIONS", "NX_MESH_DOUBLE_SIDED",
                                      nullptr};
const char* const kJointFlag[] = {"NX_JF_COLLISION_ENABLED", "NX_JF_VISUALIZATION", nullptr};
// A flag set despite its enum-like name: position is 1, velocity is 2, and a value of 3 means
// both, which has to be looked up one bit at a time.
const char* const kD6DriveType[] = {"NX_D6JOINT_DRIVE_POSITION", "NX_D6JOINT_DRIVE_VELOCITY", nullptr};
const char* const kD6JointFlag[] = {"NX_D6JOINT_SLERP_DRIVE", "NX_D6JOINT_GEAR_ENABLED", nullptr};
const char* const kDistanceJointFlag[] = {"NX_DJF_MAX_DISTANCE_ENABLED", "NX_DJF_MIN_DISTANCE_ENABLED",
                                          "NX_DJF_SPRING_ENABLED", nullptr};
const char* const kRevoluteJointFlag[] = {"NX_RJF_LIMIT_ENABLED", "NX_RJF_MOTOR_ENABLED",
                                          "NX_RJF_SPRING_ENABLED", nullptr};
const char* const kSphericalJointFlag[] = {"NX_SJF_TWIST_LIMIT_ENABLED", "NX_SJF_SWING_LIMIT_ENABLED",
                                           "NX_SJF_TWIST_SPRING_ENABLED", "NX_SJF_SWING_SPRING_ENABLED",
                                           "NX_SJF_JOINT_SPRING_ENABLED", nullptr};
const char* const kPulleyJointFlag[] = {"NX_PJF_IS_RIGID", "NX_PJF_MOTOR_ENABLED", nullptr};
// Placeholders fill bits 8 to 15, so NX_NOTIFY_CONTACT_MODIFICATION lands on bit 16, value
// 0x10000.
const char* const kContactPairFlag[] = {
    "NX_IGNORE_PAIR", "NX_NOTIFY_ON_START_TOUCH", "NX_NOTIFY_ON_END_TOUCH", "NX_NOTIFY_ON_TOUCH",
    "NX_NOTIFY_ON_IMPACT", "NX_NOTIFY_ON_ROLL", "NX_NOTIFY_ON_SLIDE", "NX_NOTIFY_FORCES",
    "NX_NOTIFY_DUMMY8", "NX_NOTIFY_DUMMY9", "NX_NOTIFY_DUMMY10", "NX_NOTIFY_DUMMY11",
    "NX_NOTIFY_DUMMY12", "NX_NOTIFY_DUMMY13", "NX_NOTIFY_DUMMY14", "NX_NOTIFY_DUMMY15",
    "NX_NOTIFY_CONTACT_MODIFICATION", nullptr};
// Also read as bits, so the three methods are 1, 2 and 4 and not 0, 1 and 2. The collision method,
// emitter type and emitter shape tables work the same way, and a value of 0 has no name in them.
const char* const kFluidSimulationMethod[] = {"NX_F_SPH", "NX_F_NO_PARTICLE_INTERACTION",
                                              "NX_F_MIXED_MODE", nullptr};
const char* const kFluidCollisionMethod[] = {"NX_F_STATIC", "NX_F_DYNAMIC", nullptr};
const char* const kFluidFlag[] = {"NX_FF_VISUALIZATION", "NX_FF_DISABLE_GRAVITY",
                                  "NX_FF_COLLISION_TWOWAY", "NX_FF_ENABLED", "NX_FF_HARDWARE",
                                  nullptr};
const char* const kEmitterType[] = {"NX_FE_CONSTANT_PRESSURE", "NX_FE_CONSTANT_FLOW_RATE", nullptr};
const char* const kEmitterShape[] = {"NX_FE_RECTANGULAR", "NX_FE_ELLIPSE", nullptr};
const char* const kFluidEmitterFlag[] = {"NX_FEF_VISUALIZATION", "NX_FEF_DUMMY1",
                                         "NX_FEF_FORCE_ON_BODY", "NX_FEF_ADD_BODY_VELOCITY",
                                         "NX_FEF_ENABLED", nullptr};
// NX_CLF_DUMMY1 stands at bit 10; the digit in its name is not its position. Without it
// NX_CLF_TRIANGLE_COLLISION would slip from bit 11 to bit 10.
const char* const kClothFlag[] = {
    "NX_CLF_PRESSURE", "NX_CLF_STATIC", "NX_CLF_DISABLE_COLLISION", "NX_CLF_SELFCOLLISION",
    "NX_CLF_VISUALIZATION", "NX_CLF_GRAVITY", "NX_CLF_BENDING", "NX_CLF_BENDING_ORTHO",
    "NX_CLF_DAMPING", "NX_CLF_COLLISION_TWOWAY", "NX_CLF_DUMMY1", "NX_CLF_TRIANGLE_COLLISION",
    "NX_CLF_TEARABLE", "NX_CLF_HARDWARE", "NX_CLF_COMDAMPING", "NX_CLF_VALIDBOUNDS",
    "NX_CLF_FLUID_COLLISION", nullptr};
// Similar names to the cloth flags but different positions: tearable is bit 9 here and bit 12
// there, so bits cannot be carried from one set to the other.
const char* const kSoftBodyFlag[] = {
    "NX_SBF_DUMMY0", "NX_SBF_STATIC", "NX_SBF_DISABLE_COLLISION", "NX_SBF_SELFCOLLISION",
    "NX_SBF_VISUALIZATION", "NX_SBF_GRAVITY", "NX_SBF_VOLUME_CONSERVATION", "NX_SBF_DAMPING",
    "NX_SBF_COLLISION_TWOWAY", "NX_SBF_TEARABLE", "NX_SBF_HARDWARE", "NX_SBF_COMDAMPING",
    "NX_SBF_VALIDBOUNDS", "NX_SBF_FLUID_COLLISION", nullptr};
const char* const kSoftBodyAttachmentFlag[] = {"NX_SOFTBODY_ATTACHMENT_TWOWAY",
                                               "NX_SOFTBODY_ATTACHMENT_TEARABLE", nullptr};

// Picks the null-ended name list for a flag schema id. A new flag set needs both its array and a
// case here.
const char* const* FlagTable(int id) {
  switch (id) {
    case SC_NxCompartmentFlag: return kCompartmentFlag;
    case SC_NxConvexFlags: return kConvexFlags;
    case SC_NxMeshFlags: return kMeshFlags;
    case SC_NxHeightFieldFlags: return kHeightFieldFlags;
    case SC_NxClothMeshFlags: return kClothMeshFlags;
    case SC_NxSceneFlags: return kSceneFlags;
    case SC_NxMaterialFlag: return kMaterialFlag;
    case SC_NxBodyFlag: return kBodyFlag;
    case SC_NxActorFlag: return kActorFlag;
    case SC_NxShapeFlag: return kShapeFlag;
    case SC_NxCapsuleShapeFlag: return kCapsuleShapeFlag;
    case SC_NxWheelShapeFlags: return kWheelShapeFlags;
    case SC_NxMeshShapeFlag: return kMeshShapeFlag;
    case SC_NxJointFlag: return kJointFlag;
    case SC_NxD6JointDriveType: return kD6DriveType;
    case SC_NxD6JointFlag: return kD6JointFlag;
    case SC_NxDistanceJointFlag: return kDistanceJointFlag;
    case SC_NxRevoluteJointFlag: return kRevoluteJointFlag;
    case SC_NxSphericalJointFlag: return kSphericalJointFlag;
    case SC_NxPulleyJointFlag: return kPulleyJointFlag;
    case SC_NxContactPairFlag: return kContactPairFlag;
    case SC_NxFluidSimulationMethod: return kFluidSimulationMethod;
    case SC_NxFluidCollisionMethod: return kFluidCollisionMethod;
    case SC_NxFluidFlag: return kFluidFlag;
    case SC_NxEmitterType: return kEmitterType;
    case SC_NxEmitterShape: return kEmitterShape;
    case SC_NxFluidEmitterFlag: return kFluidEmitterFlag;
    case SC_NxClothFlag: return kClothFlag;
    case SC_NxSoftBodyFlag: return kSoftBodyFlag;
    case SC_NxSoftBodyAttachmentFlag: return kSoftBodyAttachmentFlag;
    // Reached by record ids and by flag ids that have no list, such as SC_NxSoftBodyMeshFlags;
    // flagNameOf then returns null for every bit.
    default: return nullptr;
  }
}

// Works only on a real array, since sizeof on a pointer would give a wrong count. It does not suit
// the flag lists, whose closing null would be counted as a name.
#define SCN_TABLE(array) {array, int(sizeof array / sizeof array[0])}

}  // namespace

// A const object at namespace scope is private to its source file unless an earlier declaration
// makes it extern, so a table added here needs such a declaration before other sources can link to
// it.
const ScnEnumTable kNxParameter = SCN_TABLE(kParameterNames);
const ScnEnumTable kNxCompartmentType = SCN_TABLE(kCompartmentType);
const ScnEnumTable kNxPruningStructure = SCN_TABLE(kPruning);
const ScnEnumTable kNxTimeStepMethod = SCN_TABLE(kTimeStep);
const ScnEnumTable kNxSimulationType = SCN_TABLE(kSimulation);
const ScnEnumTable kNxThreadPriority = SCN_TABLE(kThreadPriority);
const ScnEnumTable kNxFilterOp = SCN_TABLE(kFilterOp);
const ScnEnumTable kNxCombineMode = SCN_TABLE(kCombine);
const ScnEnumTable kNxHeightFieldAxis = SCN_TABLE(kHeightAxis);
const ScnEnumTable kNxMeshPagingMode = SCN_TABLE(kPaging);
const ScnEnumTable kNxD6JointMotion = SCN_TABLE(kD6Motion);
const ScnEnumTable kNxJointProjectionMode = SCN_TABLE(kProjection);
const ScnEnumTable kNxForceFieldCoordinates = SCN_TABLE(kFfCoordinates);

// Full name of a schema id, prefix included, or null when the id is outside the table.
const char* schemaNameOf(int id) {
  // The upper bound is inclusive because SC_LAST has an entry of its own. The id is signed, so
  // negative values need their own test before it is used as an index.
  if (id < 0 || id > SC_LAST) return nullptr;
  return kSchemaNames[id];
}

// Name without the SC_ prefix: SC_NxBodyDesc becomes NxBodyDesc. The result points into the same
// literal, so nothing is copied, and null from an unknown id is passed on instead of being offset.
const char* schemaElementNameOf(int id) {
  const char* name = schemaNameOf(id);
  return name ? name + 3 : nullptr;
}

// Comparing as unsigned needs just one bound. With the three height field axes, 2 gives NX_Z,
// while 3 or 255 gives null.
const char* ScnEnumTable::nameOf(uint32_t value) const {
  return value < uint32_t(count) ? names[value] : nullptr;
}

// Reverse of nameOf, ignoring letter case: nx_cm_max in the combine table gives 3. The whole text
// has to match, so digits, surrounding blanks or an empty string fail. On failure, null text
// included, value is left untouched and a default set by the caller survives.
bool ScnEnumTable::parse(const char* text, uint32_t& value) const {
  if (!text) return false;
  for (int i = 0; i < count; ++i)
    if (strcasecmp(text, names[i]) == 0) {
      value = uint32_t(i);
      return true;
    }
  return false;
}

// Names one single bit of a flag set. Combined values are refused, so a caller has to split a flag
// word and ask for each bit in turn.
const char* flagNameOf(int flagSchemaId, uint32_t bit) {
  const char* const* table = FlagTable(flagSchemaId);
  // A power of two shares no bit with the number below it: 8 & 7 is 0, but 12 & 11 is 8, so 12 is
  // rejected. Zero must be caught here too, because the shift loop below would never find a set
  // bit and would not end.
  if (!table || bit == 0 || (bit & (bit - 1)) != 0) return nullptr;
  // Counts the shifts needed to bring the bit down to position 0: 8 goes through 4 and 2 to 1,
  // giving index 3.
  int index = 0;
  while (!(bit & 1u)) bit >>= 1, ++index;
  // The lists carry no length, so the entries before the index are checked for the closing null
  // first. For the height field flags, value 4 gives index 2, and the null at entry 1 ends the
  // search before anything past the array is read.
  for (int i = 0; i < index; ++i)
    if (!table[i]) return nullptr;
  // The index may be that of the closing null itself, as with value 2 in the height field flags;
  // the null is then returned and correctly means no name.
  return table[index];
}

// Matches DUMMY anywhere in the name and in capitals only, which covers both NX_DUMMY15 and
// NX_CLF_DUMMY1. Null gives false, so a result of flagNameOf can be passed straight in; false
// therefore does not prove that the bit has a name.
bool isDummyFlagName(const char* name) { return name && std::strstr(name, "DUMMY") != nullptr; }

}  // namespace SCN
