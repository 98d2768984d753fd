/*
 * Carries the settings for physics objects from a caller or a stored scene to the SDK, and lets a
 * description be checked before anything is built from it. A caller changes the defaults it cares
 * about and then asks isValid where the type has one; an actor description passes the question on
 * to its body and its shapes, so one call covers the whole tree. Shapes, joints and force field
 * shapes form small class families, in which a type tag set by the constructor tells a reader
 * which derived class a base pointer leads to. Links to other objects are raw pointers that are
 * neither copied nor freed here, so their targets must outlive the use of the descriptor.
 */
#pragma once
// Descriptor structs and the constants of the physics layer. Every descriptor is a
// plain struct whose constructor gives the SDK's default values, so that the scene
// interchange can fill, compare and write them member by member.
#include <vector>

#include "PhysX/Nx/NxFoundation.h"

// Forward declarations are enough because the descriptors hold these classes only through
// pointers; a file that follows such a pointer needs the full definition.
class NxActor;
class NxShape;
class NxMaterial;
class NxConvexMesh;
class NxTriangleMesh;
class NxHeightField;
class NxCCDSkeleton;
class NxCompartment;
class NxClothMesh;
class NxSoftBodyMesh;
class NxForceFieldShapeGroup;

// ---------------------------------------------------------------------------
// Constants
// ---------------------------------------------------------------------------
const NxU32 NX_PHYSICS_SDK_VERSION = 34013696;  // 2.7.2: bytes 2, 7, 2, 0
// Group numbers run from 0 to 31, so a set of groups fits in one NxU32 with one bit per group.
const NxU32 NX_NUM_SHAPE_GROUPS = 32;

// Every enumeration is a 32-bit int, as scene files store it: any stored value
// is a value of its type, which the descriptors' checks then accept or refuse.
enum NxErrorCode : int {
  NXE_NO_ERROR = 0,
  NXE_INVALID_PARAMETER = 1,
  NXE_INVALID_OPERATION = 2,
  NXE_OUT_OF_MEMORY = 3,
  NXE_INTERNAL_ERROR = 4,
  NXE_ASSERTION = 107,
  NXE_DB_INFO = 205,
  NXE_DB_WARNING = 206,
  NXE_DB_PRINT = 208,
};

enum NxAssertResponse : int { NX_AR_CONTINUE, NX_AR_IGNORE, NX_AR_BREAKPOINT };

enum NxSDKCreateError : int {
  NXCE_NO_ERROR = 0,
  NXCE_PHYSX_NOT_FOUND = 1,
  NXCE_WRONG_VERSION = 2,
  NXCE_DESCRIPTOR_INVALID = 3,
  NXCE_CONNECTION_ERROR = 4,
  NXCE_RESET_ERROR = 5,
  NXCE_IN_USE_ERROR = 6,
};

// Unnumbered entries count on from the last explicit value: NX_CONTINUOUS_CD is 8 and
// NX_VISUALIZE_WORLD_AXES is 10. The explicit values keep the gaps in the numbering, so adding or
// removing a name in a run shifts the names after it up to the next explicit value.
// NX_PARAMS_NUM_VALUES is one past the highest parameter, 96, and so sizes a table indexed by
// parameter; it is not the number of names.
enum NxParameter : int {
  NX_PENALTY_FORCE, NX_SKIN_WIDTH, NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, NX_DEFAULT_SLEEP_ANG_VEL_SQUARED,
  NX_BOUNCE_THRESHOLD, NX_DYN_FRICT_SCALING, NX_STA_FRICT_SCALING, NX_MAX_ANGULAR_VELOCITY,
  NX_CONTINUOUS_CD, NX_VISUALIZATION_SCALE = 9, NX_VISUALIZE_WORLD_AXES, NX_VISUALIZE_BODY_AXES,
  NX_VISUALIZE_BODY_MASS_AXES, NX_VISUALIZE_BODY_LIN_VELOCITY, NX_VISUALIZE_BODY_ANG_VELOCITY,
  NX_VISUALIZE_BODY_JOINT_GROUPS = 22, NX_VISUALIZE_JOINT_LOCAL_AXES = 27,
  NX_VISUALIZE_JOINT_WORLD_AXES = 28, NX_VISUALIZE_JOINT_LIMITS = 29,
  NX_VISUALIZE_CONTACT_POINT = 33, NX_VISUALIZE_CONTACT_NORMAL, NX_VISUALIZE_CONTACT_ERROR,
  NX_VISUALIZE_CONTACT_FORCE, NX_VISUALIZE_ACTOR_AXES, NX_VISUALIZE_COLLISION_AABBS,
  NX_VISUALIZE_COLLISION_SHAPES = 39, NX_VISUALIZE_COLLISION_AXES, NX_VISUALIZE_COLLISION_COMPOUNDS,
  NX_VISUALIZE_COLLISION_VNORMALS, NX_VISUALIZE_COLLISION_FNORMALS, NX_VISUALIZE_COLLISION_EDGES,
  NX_VISUALIZE_COLLISION_SPHERES, NX_VISUALIZE_COLLISION_SAP, NX_VISUALIZE_COLLISION_STATIC,
  NX_VISUALIZE_COLLISION_DYNAMIC, NX_VISUALIZE_COLLISION_FREE = 49, NX_VISUALIZE_COLLISION_CCD,
  NX_VISUALIZE_COLLISION_SKELETONS, NX_ADAPTIVE_FORCE = 68, NX_COLL_VETO_JOINTED = 69,
  NX_TRIGGER_TRIGGER_CALLBACK, NX_SELECT_HW_ALGO, NX_VISUALIZE_ACTIVE_VERTICES, NX_CCD_EPSILON,
  NX_SOLVER_CONVERGENCE_THRESHOLD, NX_BBOX_NOISE_LEVEL, NX_IMPLICIT_SWEEP_CACHE_SIZE,
  NX_DEFAULT_SLEEP_ENERGY, NX_VISUALIZE_FORCE_FIELDS = 91, NX_ASYNCHRONOUS_MESH_CREATION = 96,
  NX_PARAMS_NUM_VALUES = 97,
};

enum NxTimeStepMethod : int { NX_TIMESTEP_FIXED = 0, NX_TIMESTEP_VARIABLE = 1, NX_TIMESTEP_INHERIT = 2 };
enum NxSimulationType : int { NX_SIMULATION_SW = 0, NX_SIMULATION_HW = 1 };
// NX_RIGID_BODY_FINISHED and NX_ALL_FINISHED are the same bit, so waiting for one is waiting for
// the other; only NX_PRIMARY_FINISHED can be told apart.
enum NxSimulationStatus : int { NX_RIGID_BODY_FINISHED = 1, NX_ALL_FINISHED = 1, NX_PRIMARY_FINISHED = 2 };
enum NxThreadPriority : int { NX_TP_HIGH = 0, NX_TP_NORMAL = 1, NX_TP_LOW = 2 };
enum NxPruningStructure : int {
  NX_PRUNING_NONE, NX_PRUNING_OCTREE, NX_PRUNING_QUADTREE, NX_PRUNING_DYNAMIC_AABB_TREE,
  NX_PRUNING_STATIC_AABB_TREE
};
enum NxFilterOp : int {
  NX_FILTEROP_AND, NX_FILTEROP_OR, NX_FILTEROP_XOR, NX_FILTEROP_NAND, NX_FILTEROP_NOR,
  NX_FILTEROP_NXOR, NX_FILTEROP_SWAP_AND
};
enum NxCombineMode : int { NX_CM_AVERAGE = 0, NX_CM_MIN = 1, NX_CM_MULTIPLY = 2, NX_CM_MAX = 3 };
// The modes differ in whether mass and time step enter. On a body of mass 2, an NX_IMPULSE of 10
// changes the velocity by 5, while an NX_VELOCITY_CHANGE of 10 changes it by 10 whatever the mass;
// NX_FORCE and NX_ACCELERATION are the same pair applied over time.
enum NxForceMode : int {
  NX_FORCE, NX_IMPULSE, NX_VELOCITY_CHANGE, NX_SMOOTH_IMPULSE, NX_SMOOTH_VELOCITY_CHANGE,
  NX_ACCELERATION
};
// The values follow from the order of the names, and stored scenes hold the numbers, so a new type
// must not be put in the middle. NX_SHAPE_COUNT is 10 here and is a bound, not a shape.
enum NxShapeType : int {
  NX_SHAPE_PLANE, NX_SHAPE_SPHERE, NX_SHAPE_BOX, NX_SHAPE_CAPSULE, NX_SHAPE_WHEEL, NX_SHAPE_CONVEX,
  NX_SHAPE_MESH, NX_SHAPE_HEIGHTFIELD, NX_SHAPE_RAW_MESH, NX_SHAPE_COMPOUND, NX_SHAPE_COUNT,
  NX_SHAPE_FORCE_DWORD = 0x7fffffff
};
// A two-bit set: NX_ALL_SHAPES is 1 | 2, so a query can test the static and the dynamic bit
// separately.
enum NxShapesType : int { NX_STATIC_SHAPES = 1, NX_DYNAMIC_SHAPES = 2, NX_ALL_SHAPES = 3 };
// The numbers are positional here as well. The constructor of each joint descriptor passes its own
// value to NxJointDesc, and that tag is what identifies the derived class later.
enum NxJointType : int {
  NX_JOINT_PRISMATIC, NX_JOINT_REVOLUTE, NX_JOINT_CYLINDRICAL, NX_JOINT_SPHERICAL,
  NX_JOINT_POINT_ON_LINE, NX_JOINT_POINT_IN_PLANE, NX_JOINT_DISTANCE, NX_JOINT_PULLEY,
  NX_JOINT_FIXED, NX_JOINT_D6, NX_JOINT_COUNT
};
enum NxJointState : int { NX_JS_UNBOUND, NX_JS_SIMULATING, NX_JS_BROKEN };
enum NxJointProjectionMode : int { NX_JPM_NONE = 0, NX_JPM_POINT_MINDIST = 1, NX_JPM_LINEAR_MINDIST = 2 };
enum NxD6JointMotion {
  NX_D6JOINT_MOTION_LOCKED = 0, NX_D6JOINT_MOTION_LIMITED = 1, NX_D6JOINT_MOTION_FREE = 2
};
enum NxD6JointDriveType { NX_D6JOINT_DRIVE_POSITION = 1, NX_D6JOINT_DRIVE_VELOCITY = 2 };
enum NxD6JointFlag { NX_D6JOINT_SLERP_DRIVE = 1, NX_D6JOINT_GEAR_ENABLED = 2 };
// These bits belong in NxJointDesc::jointFlags, common to the joint types. The joint-specific
// enums below go into the separate member called flags, where the same bit means something else: 1
// is collision here but the limit in NxRevoluteJointFlag.
enum NxJointFlag : int { NX_JF_COLLISION_ENABLED = 1, NX_JF_VISUALIZATION = 2 };
enum NxRevoluteJointFlag : int { NX_RJF_LIMIT_ENABLED = 1, NX_RJF_MOTOR_ENABLED = 2, NX_RJF_SPRING_ENABLED = 4 };
enum NxSphericalJointFlag : int {
  NX_SJF_TWIST_LIMIT_ENABLED = 1, NX_SJF_SWING_LIMIT_ENABLED = 2, NX_SJF_TWIST_SPRING_ENABLED = 4,
  NX_SJF_SWING_SPRING_ENABLED = 8, NX_SJF_JOINT_SPRING_ENABLED = 16
};
enum NxDistanceJointFlag : int {
  NX_DJF_MAX_DISTANCE_ENABLED = 1, NX_DJF_MIN_DISTANCE_ENABLED = 2, NX_DJF_SPRING_ENABLED = 4
};
enum NxPulleyJointFlag : int { NX_PJF_IS_RIGID = 1, NX_PJF_MOTOR_ENABLED = 2 };

// The prefix NX_SF_ is shared with NxShapeFlag, and the members holding either set are plain
// NxU32, so the compiler accepts a mix-up. NX_SF_DISABLE_COLLISIONS (2) is for a scene,
// NX_SF_DISABLE_COLLISION (16) for a shape; on a shape the value 2 would mean NX_TRIGGER_ON_LEAVE.
enum NxSceneFlags : int {
  NX_SF_DISABLE_SSE = 1, NX_SF_DISABLE_COLLISIONS = 2, NX_SF_SIMULATE_SEPARATE_THREAD = 4,
  NX_SF_ENABLE_MULTITHREAD = 8, NX_SF_ENABLE_ACTIVETRANSFORMS = 16, NX_SF_RESTRICTED_SCENE = 32,
  NX_SF_DISABLE_SCENE_MUTEX = 64, NX_SF_FORCE_CONE_FRICTION = 128
};
// The prefix NX_MF_ is used by NxMeshFlags too, with overlapping values: 1 is anisotropy on a
// material but flipped normals on a mesh.
enum NxMaterialFlag : int {
  NX_MF_ANISOTROPIC = 1, NX_MF_DISABLE_FRICTION = 16, NX_MF_DISABLE_STRONG_FRICTION = 32
};
enum NxBodyFlag : int {
  NX_BF_DISABLE_GRAVITY = 1, NX_BF_FROZEN_POS_X = 2, NX_BF_FROZEN_POS_Y = 4, NX_BF_FROZEN_POS_Z = 8,
  NX_BF_FROZEN_ROT_X = 16, NX_BF_FROZEN_ROT_Y = 32, NX_BF_FROZEN_ROT_Z = 64,
  // Combined masks: positions are 2 + 4 + 8 = 14, rotations 16 + 32 + 64 = 112, and both together
  // 126. Compare the masked value with the whole mask to learn whether a body is fully frozen; a
  // non-zero result only says that some axis is.
  NX_BF_FROZEN_POS = 14, NX_BF_FROZEN_ROT = 112, NX_BF_FROZEN = 126, NX_BF_KINEMATIC = 128,
  NX_BF_VISUALIZATION = 256, NX_BF_POSE_SLEEP_TEST = 512, NX_BF_FILTER_SLEEP_VEL = 1024,
  NX_BF_ENERGY_SLEEP_TEST = 2048
};
enum NxActorFlag : int {
  NX_AF_DISABLE_COLLISION = 1, NX_AF_DISABLE_RESPONSE = 2, NX_AF_LOCK_COM = 4,
  NX_AF_FLUID_DISABLE_COLLISION = 8, NX_AF_CONTACT_MODIFICATION = 16,
  NX_AF_FORCE_CONE_FRICTION = 32, NX_AF_USER_ACTOR_PAIR_FILTERING = 64
};
enum NxShapeFlag : int {
  NX_TRIGGER_ON_ENTER = 1, NX_TRIGGER_ON_LEAVE = 2, NX_TRIGGER_ON_STAY = 4,
  // The union of the three trigger bits, 1 | 2 | 4. A shape with any of them set is a trigger, so
  // test for non-zero rather than for equality with 7.
  NX_TRIGGER_ENABLE = 7, NX_SF_VISUALIZATION = 8, NX_SF_DISABLE_COLLISION = 16,
  NX_SF_FEATURE_INDICES = 32, NX_SF_DISABLE_RAYCASTING = 64, NX_SF_POINT_CONTACT_FORCE = 128,
  NX_SF_FLUID_DRAIN = 256, NX_SF_FLUID_DISABLE_COLLISION = 1024, NX_SF_FLUID_TWOWAY = 2048,
  NX_SF_DISABLE_RESPONSE = 4096, NX_SF_DYNAMIC_DYNAMIC_CCD = 8192,
  NX_SF_DISABLE_SCENE_QUERIES = 0x4000, NX_SF_CLOTH_DRAIN = 0x8000,
  NX_SF_CLOTH_DISABLE_COLLISION = 0x10000, NX_SF_CLOTH_TWOWAY = 0x20000,
  NX_SF_SOFTBODY_DRAIN = 0x40000, NX_SF_SOFTBODY_DISABLE_COLLISION = 0x80000,
  NX_SF_SOFTBODY_TWOWAY = 0x100000
};
// Trigger events are reported with the low three bits of the shape flags, so the same names serve
// for asking for an event and for recognising it.
typedef NxShapeFlag NxTriggerFlag;
enum NxCapsuleShapeFlag : int { NX_SWEPT_SHAPE = 1 };
enum NxMeshShapeFlag : int { NX_MESH_SMOOTH_SPHERE_COLLISIONS = 1, NX_MESH_DOUBLE_SIDED = 2 };
enum NxMeshPagingMode : int { NX_MESH_PAGING_MANUAL, NX_MESH_PAGING_FALLBACK, NX_MESH_PAGING_AUTO };
enum NxWheelShapeFlags : int {
  NX_WF_WHEEL_AXIS_CONTACT_NORMAL = 1, NX_WF_INPUT_LAT_SLIPVELOCITY = 2,
  NX_WF_INPUT_LNG_SLIPVELOCITY = 4, NX_WF_UNSCALED_SPRING_BEHAVIOR = 8,
  NX_WF_AXLE_SPEED_OVERRIDE = 16, NX_WF_EMULATE_LEGACY_WHEEL = 32, NX_WF_CLAMPED_FRICTION = 64
};
enum NxContactPairFlag : int {
  NX_IGNORE_PAIR = 1, NX_NOTIFY_ON_START_TOUCH = 2, NX_NOTIFY_ON_END_TOUCH = 4,
  NX_NOTIFY_ON_TOUCH = 8, NX_NOTIFY_ON_IMPACT = 16, NX_NOTIFY_ON_ROLL = 32,
  NX_NOTIFY_ON_SLIDE = 64, NX_NOTIFY_FORCES = 128, NX_NOTIFY_CONTACT_MODIFICATION = 0x10000,
  // Despite its name this is only 2 | 4 | 8, that is start, end and ongoing touch. Impact, roll,
  // slide, forces and contact modification have to be added by their own bits.
  NX_NOTIFY_ALL = 14
};
// Bits 1 and 2 mean the same here as in NxConvexFlags, but 4 does not: it is NX_MF_HARDWARE_MESH
// here and NX_CF_COMPUTE_CONVEX there. Flags must therefore be translated, not copied, when a
// triangle mesh description is turned into a convex one.
enum NxMeshFlags : int { NX_MF_FLIPNORMALS = 1, NX_MF_16_BIT_INDICES = 2, NX_MF_HARDWARE_MESH = 4 };
enum NxConvexFlags : int {
  NX_CF_FLIPNORMALS = 1, NX_CF_16_BIT_INDICES = 2, NX_CF_COMPUTE_CONVEX = 4,
  NX_CF_INFLATE_CONVEX = 8, NX_CF_USE_LEGACY_COOKER = 16, NX_CF_USE_UNCOMPRESSED_NORMALS = 32
};
enum NxHeightFieldFlags : int { NX_HF_NO_BOUNDARY_EDGES = 1 };
// NX_NOT_HEIGHTFIELD lies far outside the axis numbers, so that 0 can mean the X axis; a zeroed
// field would therefore ask for a height field along X.
enum NxHeightFieldAxis : int { NX_X = 0, NX_Y = 1, NX_Z = 2, NX_NOT_HEIGHTFIELD = 255 };
enum NxCompartmentType : int { NX_SCT_RIGIDBODY = 0, NX_SCT_FLUID = 1, NX_SCT_CLOTH = 2 };
// Shares the prefix NX_CF_ with NxConvexFlags, and the values overlap: 8 is NX_CF_INHERIT_SETTINGS
// on a compartment but NX_CF_INFLATE_CONVEX on a convex mesh.
enum NxCompartmentFlag : int {
  NX_CF_SLEEP_NOTIFICATION = 1, NX_CF_CONTINUOUS_CD = 2, NX_CF_RESTRICTED_SCENE = 4,
  NX_CF_INHERIT_SETTINGS = 8
};
enum NxFluidSimulationMethod : int { NX_F_SPH = 1, NX_F_NO_PARTICLE_INTERACTION = 2, NX_F_MIXED_MODE = 4 };
enum NxFluidCollisionMethod : int { NX_F_STATIC = 1, NX_F_DYNAMIC = 2 };
enum NxFluidFlag : int {
  NX_FF_VISUALIZATION = 1, NX_FF_DISABLE_GRAVITY = 2, NX_FF_COLLISION_TWOWAY = 4,
  NX_FF_ENABLED = 8, NX_FF_HARDWARE = 16
};
enum NxEmitterType : int { NX_FE_CONSTANT_PRESSURE = 1, NX_FE_CONSTANT_FLOW_RATE = 2 };
enum NxEmitterShape : int { NX_FE_RECTANGULAR = 1, NX_FE_ELLIPSE = 2 };
enum NxFluidEmitterFlag : int {
  NX_FEF_VISUALIZATION = 1, NX_FEF_FORCE_ON_BODY = 4, NX_FEF_ADD_BODY_VELOCITY = 8, NX_FEF_ENABLED = 16
};
enum NxClothFlag : int {
  NX_CLF_PRESSURE = 1, NX_CLF_STATIC = 2, NX_CLF_DISABLE_COLLISION = 4, NX_CLF_SELFCOLLISION = 8,
  NX_CLF_VISUALIZATION = 16, NX_CLF_GRAVITY = 32, NX_CLF_BENDING = 64, NX_CLF_BENDING_ORTHO = 128,
  NX_CLF_DAMPING = 256, NX_CLF_COLLISION_TWOWAY = 512, NX_CLF_TRIANGLE_COLLISION = 2048,
  NX_CLF_TEARABLE = 4096, NX_CLF_HARDWARE = 8192, NX_CLF_COMDAMPING = 0x4000,
  NX_CLF_VALIDBOUNDS = 0x8000, NX_CLF_FLUID_COLLISION = 0x10000
};
// Kept in the same flags member as the NxMeshFlags bits 1, 2 and 4, which 256 leaves free. It is a
// property of the mesh and differs from the cloth's own NX_CLF_TEARABLE, 4096; 256 on a cloth is
// NX_CLF_DAMPING.
enum NxClothMeshFlags : int { NX_CLOTH_MESH_TEARABLE = 256 };
// Looks parallel to NxClothFlag but agrees with it only up to 32. Damping is 128 here and 256 on a
// cloth, while 256 here is two-way collision, so the two sets cannot be exchanged.
enum NxSoftBodyFlag : int {
  NX_SBF_STATIC = 2, NX_SBF_DISABLE_COLLISION = 4, NX_SBF_SELFCOLLISION = 8,
  NX_SBF_VISUALIZATION = 16, NX_SBF_GRAVITY = 32, NX_SBF_VOLUME_CONSERVATION = 64,
  NX_SBF_DAMPING = 128, NX_SBF_COLLISION_TWOWAY = 256, NX_SBF_TEARABLE = 512,
  NX_SBF_HARDWARE = 1024, NX_SBF_COMDAMPING = 2048, NX_SBF_VALIDBOUNDS = 4096,
  NX_SBF_FLUID_COLLISION = 8192
};
enum NxSoftBodyAttachmentFlag : int { NX_SOFTBODY_ATTACHMENT_TWOWAY = 1, NX_SOFTBODY_ATTACHMENT_TEARABLE = 2 };
enum NxForceFieldCoordinates : int {
  NX_FFC_CARTESIAN, NX_FFC_SPHERICAL, NX_FFC_CYLINDRICAL, NX_FFC_TOROIDAL
};
// Contact-modification change flags.
enum NxContactConstraintChange : int {
  NX_CCC_NONE = 0, NX_CCC_MINIMPULSE = 1, NX_CCC_MAXIMPULSE = 2, NX_CCC_ERROR = 4,
  NX_CCC_TARGET = 8, NX_CCC_LOCALPOSITION0 = 16, NX_CCC_LOCALPOSITION1 = 32,
  NX_CCC_LOCALORIENTATION0 = 64, NX_CCC_LOCALORIENTATION1 = 128, NX_CCC_STATICFRICTION0 = 256,
  NX_CCC_STATICFRICTION1 = 512, NX_CCC_DYNAMICFRICTION0 = 1024, NX_CCC_DYNAMICFRICTION1 = 2048,
  NX_CCC_RESTITUTION = 4096
};
// Raycast hint flags: which members of NxRaycastHit to fill.
enum NxRaycastBit : int {
  NX_RAYCAST_SHAPE = 1, NX_RAYCAST_IMPACT = 2, NX_RAYCAST_NORMAL = 4, NX_RAYCAST_FACE_INDEX = 8,
  NX_RAYCAST_DISTANCE = 16, NX_RAYCAST_UV = 32, NX_RAYCAST_FACE_NORMAL = 64,
  NX_RAYCAST_MATERIAL = 128
};

// ---------------------------------------------------------------------------
// SDK and scene
// ---------------------------------------------------------------------------
struct NxPhysicsSDKDesc {
  NxU32 hwPageSize = 65536;
  NxU32 hwPageMax = 256;
  NxU32 hwConvexMax = 2048;
  NxU32 cookerThreadMask = 0;
  NxU32 flags = 0;
  void setToDefault() { *this = NxPhysicsSDKDesc(); }
  // No combination of these settings is refused; the method exists so that callers can treat this
  // descriptor like the others.
  bool isValid() const { return true; }
};

// 128 filter bits in four words. The default, all zero, carries no filter information of its own.
struct NxGroupsMask {
  NxU32 bits0 = 0, bits1 = 0, bits2 = 0, bits3 = 0;
};

struct NxSceneLimits {
  NxU32 maxNbActors = 0, maxNbBodies = 0, maxNbStaticShapes = 0, maxNbDynamicShapes = 0,
        maxNbJoints = 0;
};

// Callback interfaces, needed only as pointers in NxSceneDesc. The scene description does not own
// the objects, so the application keeps them alive for as long as the scene may call them.
class NxUserNotify;
class NxUserTriggerReport;
class NxUserContactReport;
class NxUserContactModify;
class NxUserScheduler;
class NxFluidUserNotify;
class NxClothUserNotify;
class NxSoftBodyUserNotify;

struct NxSceneDesc {
  NxVec3 gravity;
  NxUserNotify* userNotify = nullptr;
  NxFluidUserNotify* fluidUserNotify = nullptr;
  NxClothUserNotify* clothUserNotify = nullptr;
  NxSoftBodyUserNotify* softBodyUserNotify = nullptr;
  NxUserTriggerReport* userTriggerReport = nullptr;
  NxUserContactReport* userContactReport = nullptr;
  NxUserContactModify* userContactModify = nullptr;
  // Together with maxIter this bounds the work of one simulate call under fixed stepping: steps of
  // 1/60 s, at most 8 of them, cover about 0.133 s. A longer frame is not simulated in full, which
  // keeps a slow frame from making the next one slower still.
  NxReal maxTimestep = 1.0f / 60.0f;
  NxU32 maxIter = 8;
  NxTimeStepMethod timeStepMethod = NX_TIMESTEP_FIXED;
  // Optional, like limits below: null means that no bounds are given. The pointed-to structs
  // belong to the caller.
  NxBounds3* maxBounds = nullptr;
  NxSceneLimits* limits = nullptr;
  NxSimulationType simType = NX_SIMULATION_SW;
  NxU8 groundPlane = 0;
  NxU8 boundsPlanes = 0;
  NxU32 flags = NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_DISABLE_SCENE_MUTEX;
  NxUserScheduler* customScheduler = nullptr;
  NxU32 simThreadStackSize = 0;
  NxThreadPriority simThreadPriority = NX_TP_NORMAL;
  NxU32 simThreadMask = 0;
  NxU32 internalThreadCount = 0;
  NxU32 workerThreadStackSize = 0;
  NxThreadPriority workerThreadPriority = NX_TP_HIGH;
  NxU32 threadMask = 0x55555554;
  NxU32 backgroundThreadCount = 0;
  NxThreadPriority backgroundThreadPriority = NX_TP_NORMAL;
  NxU32 backgroundThreadMask = 0x55555554;
  NxU32 upAxis = 0;
  NxU32 subdivisionLevel = 5;
  NxPruningStructure staticStructure = NX_PRUNING_STATIC_AABB_TREE;
  NxPruningStructure dynamicStructure = NX_PRUNING_NONE;
  void* userData = nullptr;
  // Replaces the whole object, including the callbacks, the scheduler and userData, so call it
  // before filling anything in.
  void setToDefault() { *this = NxSceneDesc(); }
  // Only the two values without which time cannot advance are checked; a zero step or zero
  // iterations would leave the scene standing still. The flags, thread settings and pointers are
  // taken as they are.
  bool isValid() const { return maxTimestep > 0 && maxIter > 0; }
};

struct NxSpringDesc {
  NxReal spring = 0, damper = 0, targetValue = 0;
  NxSpringDesc() = default;
  // Not explicit, so a single number converts to a spring: 50.0f gives stiffness 50 with no
  // damping and a target of 0.
  NxSpringDesc(NxReal s, NxReal d = 0, NxReal t = 0) : spring(s), damper(d), targetValue(t) {}
  void setToDefault() { *this = NxSpringDesc(); }
  // A spring of zero strength passes, since that is the default; the target may have any sign.
  bool isValid() const { return spring >= 0 && damper >= 0; }
};

struct NxMaterialDesc {
  NxReal dynamicFriction = 0;
  NxReal staticFriction = 0;
  NxReal restitution = 0;
  NxReal dynamicFrictionV = 0;
  NxReal staticFrictionV = 0;
  NxVec3 dirOfAnisotropy = NxVec3(1, 0, 0);
  NxU32 flags = 0;
  NxCombineMode frictionCombineMode = NX_CM_AVERAGE;
  NxCombineMode restitutionCombineMode = NX_CM_AVERAGE;
  // Optional and not owned. Copying the material description copies only the pointer, so both
  // copies refer to the same spring.
  NxSpringDesc* spring = nullptr;
  void setToDefault() { *this = NxMaterialDesc(); }
  bool isValid() const {
    // Friction has no upper bound, as coefficients above 1 are meaningful, but restitution stops
    // at 1 because a larger value would add energy at each bounce. The V coefficients and the
    // direction of anisotropy are not looked at.
    return dynamicFriction >= 0 && staticFriction >= 0 && restitution >= 0 && restitution <= 1;
  }
};

// The two numbers scale how strongly each side of a constraint gives way. 1 and 1 is ordinary
// two-way behaviour; a 0 on one side makes that side act as if the other could not push it.
struct NxConstraintDominance {
  NxReal dominance0 = 1, dominance1 = 1;
  NxConstraintDominance() = default;
  NxConstraintDominance(NxReal a, NxReal b) : dominance0(a), dominance1(b) {}
};

struct NxCompartmentDesc {
  NxCompartmentType type = NX_SCT_RIGIDBODY;
  NxU32 deviceCode = 0xFFFF0000;
  NxReal gridHashCellSize = 100.0f;
  NxU32 gridHashTablePower = 8;
  NxU32 flags = NX_CF_INHERIT_SETTINGS;
  NxReal timeScale = 1.0f;
};

// ---------------------------------------------------------------------------
// Actors, bodies, shapes
// ---------------------------------------------------------------------------
struct NxBodyDesc {
  NxMat34 massLocalPose;
  NxVec3 massSpaceInertia;
  // Zero is allowed and means that the mass is to be worked out from a density;
  // NxActorDesc::isValid then makes sure that there is one.
  NxReal mass = 0;
  NxVec3 linearVelocity;
  NxVec3 angularVelocity;
  NxReal wakeUpCounter = 0x1.999998p-2f;  // the float just below 0.4 (bits 0x3ECCCCCC)
  NxReal linearDamping = 0;
  NxReal angularDamping = 0.05f;
  // A negative value means "not set", and the SDK's global setting applies. The same holds for the
  // sleep velocities and the sleep energy below, so isValid must not refuse negative numbers in
  // these members.
  NxReal maxAngularVelocity = -1;
  NxReal CCDMotionThreshold = 0;
  NxU32 flags = NX_BF_VISUALIZATION | NX_BF_ENERGY_SLEEP_TEST;
  NxReal sleepLinearVelocity = -1;
  NxReal sleepAngularVelocity = -1;
  NxU32 solverIterationCount = 4;
  NxReal sleepEnergyThreshold = -1;
  NxReal sleepDamping = 0;
  NxU32 contactReportThreshold = 0xFFFFFFFF;  // "no threshold"
  void setToDefault() { *this = NxBodyDesc(); }
  bool isValid() const {
    // Zero iterations are refused because the solver would then never act on the body's
    // constraints. Mass may be zero here, since this descriptor cannot see the density or shapes
    // that could supply it.
    return mass >= 0 && wakeUpCounter >= 0 && linearDamping >= 0 && angularDamping >= 0 &&
           solverIterationCount >= 1;
  }
};

// Base of the shape descriptions. Actors hold shapes by pointer to this class, so isValid,
// setToDefault and the destructor are virtual and reach the derived part; getType tells which cast
// is right.
class NxShapeDesc {
 public:
  explicit NxShapeDesc(NxShapeType t) : type(t) {}
  virtual ~NxShapeDesc() = default;
  NxShapeType getType() const { return type; }
  virtual void setToDefault() {
    // The values repeat the member initialisers below, so a changed default must be changed in
    // both places. The type tag is left alone, because it belongs to the class and not to its
    // settings.
    localPose.id(); shapeFlags = NX_SF_VISUALIZATION; group = 0; materialIndex = 0;
    ccdSkeleton = nullptr; density = 1.0f; mass = -1.0f; skinWidth = -1.0f; userData = nullptr;
    name = nullptr; groupsMask = NxGroupsMask();
  }
  // One usable source of mass is enough. The defaults pass by density (1 > 0) although mass is -1;
  // with density 0 a positive mass is needed. Derived classes choose whether to include this test.
  virtual bool isValid() const { return density > 0 || mass > 0; }

  NxShapeType type;
  NxMat34 localPose;
  NxU32 shapeFlags = NX_SF_VISUALIZATION;
  NxCollisionGroup group = 0;
  NxMaterialIndex materialIndex = 0;
  NxCCDSkeleton* ccdSkeleton = nullptr;
  NxReal density = 1.0f;
  // Negative means that no mass is given, so the density is used instead. For skinWidth below, a
  // negative value likewise leaves the SDK's global skin width in force.
  NxReal mass = -1.0f;
  NxReal skinWidth = -1.0f;
  void* userData = nullptr;
  const char* name = nullptr;
  NxGroupsMask groupsMask;
};

class NxBoxShapeDesc : public NxShapeDesc {
 public:
  NxBoxShapeDesc() : NxShapeDesc(NX_SHAPE_BOX) {}
  void setToDefault() override { NxShapeDesc::setToDefault(); dimensions.zero(); }
  bool isValid() const override {
    // Zero extents are accepted, so a freshly made box, whose setToDefault zeroes them, is still
    // valid.
    return dimensions.x >= 0 && dimensions.y >= 0 && dimensions.z >= 0 && NxShapeDesc::isValid();
  }
  // A box 2 units wide along X has x = 1.
  NxVec3 dimensions;  // half extents
};

class NxPlaneShapeDesc : public NxShapeDesc {
 public:
  NxPlaneShapeDesc() : NxShapeDesc(NX_SHAPE_PLANE) {}
  void setToDefault() override { NxShapeDesc::setToDefault(); normal.set(0, 1, 0); d = 0; }
  // Any normal but the zero vector passes, as only its direction has to exist; unit length is not
  // required here. The mass test of the base class is left out because a plane is infinite and has
  // no mass to compute.
  bool isValid() const override { return normal.magnitudeSquared() > 0; }
  NxVec3 normal = NxVec3(0, 1, 0);
  NxReal d = 0;
};

class NxSphereShapeDesc : public NxShapeDesc {
 public:
  NxSphereShapeDesc() : NxShapeDesc(NX_SHAPE_SPHERE) {}
  void setToDefault() override { NxShapeDesc::setToDefault(); radius = 1.0f; }
  bool isValid() const override { return radius >= 0 && NxShapeDesc::isValid(); }
  NxReal radius = 1.0f;
};

// A capsule along the local Y axis: height is the distance between the two
// hemisphere centres.
class NxCapsuleShapeDesc : public NxShapeDesc {
 public:
  NxCapsuleShapeDesc() : NxShapeDesc(NX_SHAPE_CAPSULE) {}
  void setToDefault() override { NxShapeDesc::setToDefault(); radius = 1.0f; height = 1.0f; flags = 0; }
  bool isValid() const override { return radius >= 0 && height >= 0 && NxShapeDesc::isValid(); }
  NxReal radius = 1.0f;
  // The full length is height + 2 * radius, so the defaults give a capsule 3 units long, and a
  // height of 0 leaves a sphere.
  NxReal height = 1.0f;
  NxU32 flags = 0;
};

class NxConvexShapeDesc : public NxShapeDesc {
 public:
  NxConvexShapeDesc() : NxShapeDesc(NX_SHAPE_CONVEX) {}
  void setToDefault() override {
    NxShapeDesc::setToDefault(); meshData = nullptr; meshFlags = NX_MESH_SMOOTH_SPHERE_COLLISIONS;
  }
  bool isValid() const override { return meshData != nullptr && NxShapeDesc::isValid(); }
  NxConvexMesh* meshData = nullptr;
  // Starts with smooth sphere collisions switched on, unlike the triangle mesh below, whose flags
  // start at 0.
  NxU32 meshFlags = NX_MESH_SMOOTH_SPHERE_COLLISIONS;
};

class NxTriangleMeshShapeDesc : public NxShapeDesc {
 public:
  NxTriangleMeshShapeDesc() : NxShapeDesc(NX_SHAPE_MESH) {}
  void setToDefault() override {
    NxShapeDesc::setToDefault(); meshData = nullptr; meshFlags = 0; meshPagingMode = NX_MESH_PAGING_MANUAL;
  }
  // Only the mesh is required. The base class test is left out, so a mesh shape without density or
  // mass is accepted.
  bool isValid() const override { return meshData != nullptr; }
  NxTriangleMesh* meshData = nullptr;
  NxU32 meshFlags = 0;
  NxMeshPagingMode meshPagingMode = NX_MESH_PAGING_MANUAL;
};

// Describes tire force against slip by two points: the force climbs to the extremum, falls to the
// asymptote and stays there. The values are multiplied by stiffnessFactor, so the defaults peak at
// 0.02 * 1000000 = 20000 at slip 1 and level off at 10000 from slip 2.
struct NxTireFunctionDesc {
  NxReal extremumSlip = 1.0f;
  NxReal extremumValue = 0.02f;
  NxReal asymptoteSlip = 2.0f;
  NxReal asymptoteValue = 0.01f;
  NxReal stiffnessFactor = 1000000.0f;
  void setToDefault() { *this = NxTireFunctionDesc(); }
};

class NxWheelShapeDesc : public NxShapeDesc {
 public:
  NxWheelShapeDesc() : NxShapeDesc(NX_SHAPE_WHEEL) {}
  void setToDefault() override {
    NxShapeDesc::setToDefault();
    radius = 1.0f; suspensionTravel = 1.0f; suspension = NxSpringDesc();
    longitudalTireForceFunction = NxTireFunctionDesc(); lateralTireForceFunction = NxTireFunctionDesc();
    inverseWheelMass = 1.0f; wheelFlags = 0; motorTorque = 0; brakeTorque = 0; steerAngle = 0;
  }
  // Stricter than the sphere: a radius of 0 is refused, since wheel speed and torque are turned
  // into forces at the contact through the radius.
  bool isValid() const override { return radius > 0; }
  NxReal radius = 1.0f;
  NxReal suspensionTravel = 1.0f;
  NxSpringDesc suspension;
  NxTireFunctionDesc longitudalTireForceFunction;
  NxTireFunctionDesc lateralTireForceFunction;
  NxReal inverseWheelMass = 1.0f;
  NxU32 wheelFlags = 0;
  NxReal motorTorque = 0;
  NxReal brakeTorque = 0;
  NxReal steerAngle = 0;
  void* wheelContactModify = nullptr;
};

class NxHeightFieldShapeDesc : public NxShapeDesc {
 public:
  NxHeightFieldShapeDesc() : NxShapeDesc(NX_SHAPE_HEIGHTFIELD) {}
  void setToDefault() override {
    // The three scales turn the integer grid of the height field into local units: heights by
    // heightScale, row and column numbers by the other two.
    NxShapeDesc::setToDefault(); heightField = nullptr; heightScale = rowScale = columnScale = 1.0f;
    materialIndexHighBits = 0; holeMaterial = 0; meshFlags = 0;
  }
  bool isValid() const override { return heightField != nullptr; }
  NxHeightField* heightField = nullptr;
  NxReal heightScale = 1.0f;
  NxReal rowScale = 1.0f;
  NxReal columnScale = 1.0f;
  NxMaterialIndex materialIndexHighBits = 0;
  NxMaterialIndex holeMaterial = 0;
  NxU32 meshFlags = 0;
};

// Describes an actor with its shapes and, if it can move, its body. Copies are shallow: they point
// to the same body and the same shape descriptions, so changing a shape through one copy changes
// it for the other.
struct NxActorDesc {
  NxMat34 globalPose;
  const NxBodyDesc* body = nullptr;  // null: a static actor
  NxReal density = 0;
  NxU32 flags = 0;
  NxActorGroup group = 0;
  NxDominanceGroup dominanceGroup = 0;
  NxU32 contactReportFlags = 0;
  NxU16 forceFieldMaterial = 0;
  void* userData = nullptr;
  const char* name = nullptr;
  NxCompartment* compartment = nullptr;
  std::vector<NxShapeDesc*> shapes;  // not owned
  // Empties the shape list without deleting the shape descriptions, which stay with the caller.
  void setToDefault() { *this = NxActorDesc(); }
  // A dynamic actor needs a positive mass or density; a static one needs shapes.
  bool isValid() const {
    if (density < 0) return false;
    if (body) {
      if (!body->isValid()) return false;
      // Reached when neither the body nor the actor supplies a mass. A kinematic body is let
      // through because it is moved by its targets and not by forces. Otherwise one shape with its
      // own mass or density is enough: a default body with one default box passes by the box's
      // density of 1, while the same body without shapes fails. Null entries are skipped here and
      // refused by the loop below.
      if (body->mass <= 0 && density <= 0 && !(body->flags & NX_BF_KINEMATIC)) {
        bool shapeMass = false;
        for (const NxShapeDesc* s : shapes)
          if (s && (s->mass > 0 || s->density > 0)) shapeMass = true;
        if (!shapeMass) return false;
      }
    } else if (shapes.empty()) {
      return false;
    }
    // Runs for static and dynamic actors alike; one null or invalid shape refuses the whole actor.
    for (const NxShapeDesc* s : shapes)
      if (!s || !s->isValid()) return false;
    return true;
  }
};

// ---------------------------------------------------------------------------
// Meshes
// ---------------------------------------------------------------------------
struct NxSimpleTriangleMesh {
  NxU32 numVertices = 0;
  NxU32 numTriangles = 0;
  NxU32 pointStrideBytes = 0;
  NxU32 triangleStrideBytes = 0;
  const void* points = nullptr;
  const void* triangles = nullptr;
  NxU32 flags = 0;
  void setToDefault() { *this = NxSimpleTriangleMesh(); }
  bool isValid() const {
    // A point takes three 4-byte floats, hence the minimum stride of 12. A triangle takes three
    // indices: 6 bytes with 16-bit indices, otherwise 12, so a stride of 6 passes only when
    // NX_MF_16_BIT_INDICES is set. Larger strides allow interleaved data. With no triangles the
    // pointer and stride are not looked at. The arrays themselves are not read.
    return numVertices > 0 && points && pointStrideBytes >= 12 &&
           (numTriangles == 0 || (triangles && triangleStrideBytes >= ((flags & NX_MF_16_BIT_INDICES) ? 6u : 12u)));
  }
};

struct NxConvexMeshDesc {
  NxU32 numVertices = 0;
  NxU32 numTriangles = 0;
  NxU32 pointStrideBytes = 0;
  NxU32 triangleStrideBytes = 0;
  const void* points = nullptr;
  const void* triangles = nullptr;
  NxU32 flags = 0;
  void setToDefault() { *this = NxConvexMeshDesc(); }
  bool isValid() const {
    if (numVertices < 3 || !points || pointStrideBytes < 12) return false;
    // Faces are needed only when they are to be kept. The eight corners of a box pass with
    // NX_CF_COMPUTE_CONVEX and no triangles; without the flag the same description is refused.
    if (!(flags & NX_CF_COMPUTE_CONVEX) && (numTriangles == 0 || !triangles)) return false;
    // The limit holds whether or not the hull is computed: 65535 points pass, 65536 do not.
    return numVertices <= 65535;
  }
};

// Adds per-triangle materials and height field hints to the plain mesh. isValid is inherited and
// covers the points and triangles only.
struct NxTriangleMeshDesc : NxSimpleTriangleMesh {
  NxU32 materialIndexStride = 0;
  const void* materialIndices = nullptr;  // NxMaterialIndex per triangle
  NxHeightFieldAxis heightFieldVerticalAxis = NX_NOT_HEIGHTFIELD;
  NxReal heightFieldVerticalExtent = 0;
  void* pmap = nullptr;
  NxReal convexEdgeThreshold = 0.001f;
  // Hides the base version instead of overriding it, as neither is virtual: called through a
  // NxSimpleTriangleMesh reference, only the base members would be reset.
  void setToDefault() { *this = NxTriangleMeshDesc(); }
};

struct NxHeightFieldDesc {
  NxU32 nbRows = 0;
  NxU32 nbColumns = 0;
  NxU32 format = 0;
  NxU32 sampleStride = 0;
  void* samples = nullptr;
  NxReal verticalExtent = 0;
  NxReal convexEdgeThreshold = 0;
  NxU32 flags = 0;
  void setToDefault() { *this = NxHeightFieldDesc(); }
};

struct NxClothMeshDesc : NxSimpleTriangleMesh {
  // As with the points, masses and flags are reached by byte strides, so they may sit inside the
  // caller's own vertex struct. Null pointers mean that no such data is given.
  NxU32 vertexMassStrideBytes = 0;
  NxU32 vertexFlagStrideBytes = 0;
  const void* vertexMasses = nullptr;
  const void* vertexFlags = nullptr;
  void setToDefault() { *this = NxClothMeshDesc(); }
};

struct NxSoftBodyMeshDesc {
  NxU32 numVertices = 0;
  // Each tetrahedron is four vertex indices, so this is the number of groups of four and not of
  // indices.
  NxU32 numTetrahedra = 0;
  NxU32 vertexStrideBytes = 0;
  NxU32 tetrahedronStrideBytes = 0;
  const void* vertices = nullptr;
  const void* tetrahedra = nullptr;
  NxU32 flags = 0;
  NxU32 vertexMassStrideBytes = 0;
  NxU32 vertexFlagStrideBytes = 0;
  const void* vertexMasses = nullptr;
  const void* vertexFlags = nullptr;
  void setToDefault() { *this = NxSoftBodyMeshDesc(); }
};

// ---------------------------------------------------------------------------
// Joints
// ---------------------------------------------------------------------------
struct NxJointLimitDesc {
  NxReal value = 0, restitution = 0, hardness = 1.0f;
};
struct NxJointLimitPairDesc {
  NxJointLimitDesc low, high;
};
struct NxJointLimitSoftDesc {
  NxReal value = 0, restitution = 0, spring = 0, damping = 0;
};
struct NxJointLimitSoftPairDesc {
  NxJointLimitSoftDesc low, high;
};
// A drive is off while driveType is 0. The NxD6JointDriveType bits may be combined: 1 | 2 = 3
// drives towards a position and a velocity at once. The default force limit is in effect no limit.
struct NxJointDriveDesc {
  NxU32 driveType = 0;
  NxReal spring = 0, damping = 0, forceLimit = NX_MAX_REAL;
};
// By default the motor has a huge target speed but no force to reach it, so it does nothing until
// maxForce is raised; the joint's own motor flag must be set as well.
struct NxMotorDesc {
  NxReal velTarget = NX_MAX_REAL;
  NxReal maxForce = 0;
  bool freeSpin = false;
  void setToDefault() { *this = NxMotorDesc(); }
};

// Base of the joint descriptions. Element 0 of each pair belongs to actor[0] and element 1 to
// actor[1]; anchors, axes and normals are kept in the local space of that actor, or in world space
// where the actor is null.
class NxJointDesc {
 public:
  explicit NxJointDesc(NxJointType t) : type(t) {}
  virtual ~NxJointDesc() = default;
  NxJointType getType() const { return type; }
  virtual void setToDefault() {
    actor[0] = actor[1] = nullptr;
    localNormal[0] = localNormal[1] = NxVec3(1, 0, 0);
    localAxis[0] = localAxis[1] = NxVec3(0, 0, 1);
    localAnchor[0].zero(); localAnchor[1].zero();
    maxForce = maxTorque = NX_MAX_REAL; userData = nullptr; name = nullptr;
    jointFlags = NX_JF_VISUALIZATION;
  }
  // Either actor may be null (the world) but not both; axes must be unit and
  // perpendicular to the normals.
  virtual bool isValid() const {
    if (!actor[0] && !actor[1]) return false;
    // The case of two nulls has already been refused above, so this catches a joint that ties an
    // actor to itself.
    if (actor[0] == actor[1]) return false;
    for (int i = 0; i < 2; ++i) {
      // The tolerance is on the squared length, which saves a square root: a length of 1.04 gives
      // 1.0816 and passes, 1.05 gives 1.1025 and fails. It leaves room for rounding in stored
      // scenes.
      if (std::fabs(localAxis[i].magnitudeSquared() - 1) > 0.1f) return false;
      if (std::fabs(localNormal[i].magnitudeSquared() - 1) > 0.1f) return false;
      // For unit vectors this allows about 5.7 degrees away from a right angle. The axis and
      // normal together fix the joint frame, and if they were parallel the third direction would
      // be undefined.
      if (std::fabs(localAxis[i].dot(localNormal[i])) > 0.1f) return false;
    }
    return maxForce > 0 && maxTorque > 0;
  }
  // Anchor and axis given in world space (the actors must already be set).
  void setGlobalAnchor(const NxVec3& wsAnchor);
  void setGlobalAxis(const NxVec3& wsAxis);

  NxJointType type;
  NxActor* actor[2] = {nullptr, nullptr};
  NxVec3 localNormal[2] = {NxVec3(1, 0, 0), NxVec3(1, 0, 0)};
  NxVec3 localAxis[2] = {NxVec3(0, 0, 1), NxVec3(0, 0, 1)};
  NxVec3 localAnchor[2];
  // NX_MAX_REAL makes the joint unbreakable in practice; a lower value sets the force at which it
  // breaks.
  NxReal maxForce = NX_MAX_REAL;
  NxReal maxTorque = NX_MAX_REAL;
  void* userData = nullptr;
  const char* name = nullptr;
  NxU32 jointFlags = NX_JF_VISUALIZATION;
};

class NxFixedJointDesc : public NxJointDesc {
 public:
  NxFixedJointDesc() : NxJointDesc(NX_JOINT_FIXED) {}
};
class NxCylindricalJointDesc : public NxJointDesc {
 public:
  NxCylindricalJointDesc() : NxJointDesc(NX_JOINT_CYLINDRICAL) {}
};
class NxPointInPlaneJointDesc : public NxJointDesc {
 public:
  NxPointInPlaneJointDesc() : NxJointDesc(NX_JOINT_POINT_IN_PLANE) {}
};
class NxPointOnLineJointDesc : public NxJointDesc {
 public:
  NxPointOnLineJointDesc() : NxJointDesc(NX_JOINT_POINT_ON_LINE) {}
};
class NxPrismaticJointDesc : public NxJointDesc {
 public:
  NxPrismaticJointDesc() : NxJointDesc(NX_JOINT_PRISMATIC) {}
};

class NxRevoluteJointDesc : public NxJointDesc {
 public:
  NxRevoluteJointDesc() : NxJointDesc(NX_JOINT_REVOLUTE) {}
  // Assigns a fresh object, so the base members, among them the actors and anchors, are reset
  // together with the limit, motor and spring.
  void setToDefault() override { *this = NxRevoluteJointDesc(); }
  NxJointLimitPairDesc limit;
  NxMotorDesc motor;
  NxSpringDesc spring;
  NxReal projectionDistance = 1.0f;
  // In radians, about 5 degrees. This and projectionDistance matter only once projectionMode is
  // something other than NX_JPM_NONE.
  NxReal projectionAngle = 0.0872f;
  // Limit, motor and spring each have an enabling bit in NxRevoluteJointFlag. Filling in a struct
  // without setting its bit has no effect.
  NxU32 flags = 0;
  NxJointProjectionMode projectionMode = NX_JPM_NONE;

};

class NxSphericalJointDesc : public NxJointDesc {
 public:
  NxSphericalJointDesc() : NxJointDesc(NX_JOINT_SPHERICAL) {}
  NxVec3 swingAxis = NxVec3(0, 0, 1);
  NxReal projectionDistance = 1.0f;
  // Twist has a low and a high limit because it can differ by direction, while swing has a single
  // one, the opening angle of a cone around swingAxis.
  NxJointLimitPairDesc twistLimit;
  NxJointLimitDesc swingLimit;
  NxSpringDesc twistSpring;
  NxSpringDesc swingSpring;
  NxSpringDesc jointSpring;
  NxU32 flags = 0;
  NxJointProjectionMode projectionMode = NX_JPM_NONE;
};

class NxD6JointDesc : public NxJointDesc {
 public:
  NxD6JointDesc() : NxJointDesc(NX_JOINT_D6) {}
  // With all six motions free the joint constrains nothing; a caller builds the wanted joint by
  // locking or limiting axes. Locking all six gives a fixed joint.
  NxD6JointMotion xMotion = NX_D6JOINT_MOTION_FREE, yMotion = NX_D6JOINT_MOTION_FREE,
                  zMotion = NX_D6JOINT_MOTION_FREE;
  NxD6JointMotion swing1Motion = NX_D6JOINT_MOTION_FREE, swing2Motion = NX_D6JOINT_MOTION_FREE,
                  twistMotion = NX_D6JOINT_MOTION_FREE;
  // One limit serves all linear axes set to limited, and it is a distance from the joint's origin.
  // The swing limits are symmetric about zero; only twist has separate low and high ends.
  NxJointLimitSoftDesc linearLimit;
  NxJointLimitSoftDesc swing1Limit;
  NxJointLimitSoftDesc swing2Limit;
  NxJointLimitSoftPairDesc twistLimit;
  NxJointDriveDesc xDrive, yDrive, zDrive;
  // slerpDrive replaces the swing and twist drives when NX_D6JOINT_SLERP_DRIVE is set in flags,
  // turning along the shortest rotation instead of axis by axis.
  NxJointDriveDesc swingDrive, twistDrive, slerpDrive;
  NxVec3 drivePosition;
  NxQuat driveOrientation;
  NxVec3 driveLinearVelocity;
  NxVec3 driveAngularVelocity;
  NxJointProjectionMode projectionMode = NX_JPM_NONE;
  NxReal projectionDistance = 0.1f;
  NxReal projectionAngle = 0.0872f;
  NxReal gearRatio = 1.0f;
  NxU32 flags = 0;
};

class NxDistanceJointDesc : public NxJointDesc {
 public:
  NxDistanceJointDesc() : NxJointDesc(NX_JOINT_DISTANCE) {}
  // Each bound counts only when its NxDistanceJointFlag bit is set, so the zero defaults do not
  // pull the anchors together.
  NxReal maxDistance = 0;
  NxReal minDistance = 0;
  NxSpringDesc spring;
  NxU32 flags = 0;
};

class NxPulleyJointDesc : public NxJointDesc {
 public:
  NxPulleyJointDesc() : NxJointDesc(NX_JOINT_PULLEY) {}
  NxVec3 pulley[2];
  NxReal distance = 0;
  NxReal stiffness = 1.0f;
  // Weights the second side of the rope: distance stands for length 0 + ratio * length 1. With
  // ratio 2, sides of 3 and 1 units make a rope of 5, and the second body moves half as far as the
  // first.
  NxReal ratio = 0;
  NxU32 flags = 0;
  NxMotorDesc motor;
};

struct NxSpringAndDamperEffectorDesc {
  NxActor* body1 = nullptr;
  NxActor* body2 = nullptr;
  NxVec3 pos1, pos2;
  // The spring force is zero at the relaxed length, grows linearly and is held at its maximum
  // beyond the saturation length. With relaxed 2, stretch saturation 4 and a maximum of 100, a
  // length of 3 gives 50. The damper values work the same way on relative speed.
  NxReal springDistCompressSaturate = 0, springDistRelaxed = 0, springDistStretchSaturate = 0;
  NxReal springMaxCompressForce = 0, springMaxStretchForce = 0;
  NxReal damperVelCompressSaturate = 0, damperVelStretchSaturate = 0;
  NxReal damperMaxCompressForce = 0, damperMaxStretchForce = 0;
  const char* name = nullptr;
  void* userData = nullptr;
};

// ---------------------------------------------------------------------------
// Fluids, cloth, soft bodies, force fields. The layer keeps these descriptors
// complete; the simulation of these families is minimal (see NxScene).
// ---------------------------------------------------------------------------
struct NxParticleData {
  NxU32 maxParticles = 0;
  // A pointer because the count travels both ways: the caller gives the number of particles on
  // input, and the SDK writes the number back on output.
  NxU32* numParticlesPtr = nullptr;
  NxF32* bufferPos = nullptr;
  NxF32* bufferVel = nullptr;
  NxF32* bufferLife = nullptr;
  NxF32* bufferDensity = nullptr;
  NxU32* bufferId = nullptr;
  NxU32* bufferFlag = nullptr;
  // Strides are in bytes although the buffers are typed pointers. For interleaved position,
  // velocity and lifetime the record is 12 + 12 + 4 = 28 bytes: all three strides are 28, with
  // bufferVel 3 floats and bufferLife 6 floats after bufferPos.
  NxU32 bufferPosByteStride = 0, bufferVelByteStride = 0, bufferLifeByteStride = 0,
        bufferDensityByteStride = 0, bufferIdByteStride = 0, bufferFlagByteStride = 0;
  const char* name = nullptr;
};

struct NxFluidEmitterDesc {
  NxMat34 relPose;
  NxShape* frameShape = nullptr;
  NxU32 type = NX_FE_CONSTANT_PRESSURE;
  NxU32 maxParticles = 0;
  NxU32 shape = NX_FE_RECTANGULAR;
  NxReal dimensionX = 0.25f, dimensionY = 0.25f;
  NxVec3 randomPos;
  NxReal randomAngle = 0;
  NxReal fluidVelocityMagnitude = 1.0f;
  NxReal rate = 100.0f;
  NxReal particleLifetime = 0;
  NxReal repulsionCoefficient = 1.0f;
  NxU32 flags = NX_FEF_VISUALIZATION | NX_FEF_ADD_BODY_VELOCITY | NX_FEF_ENABLED;
  void* userData = nullptr;
  const char* name = nullptr;
};

struct NxFluidDesc {
  NxParticleData initialParticleData;
  NxU32 maxParticles = 32767;
  NxU32 numReserveParticles = 0;
  NxReal restDensity = 1000.0f;
  // Sets the scale of the fluid, since the multipliers below apply to the rest spacing 1 /
  // restParticlesPerMeter. At 50 the spacing is 0.02, the kernel radius 1.2 * 0.02 = 0.024 and the
  // collision distance 0.12 * 0.02 = 0.0024. With a density of 1000 each particle weighs 1000 /
  // 50^3 = 0.008. Doubling this value therefore needs eight times the particles for the same
  // volume.
  NxReal restParticlesPerMeter = 50.0f;
  NxReal kernelRadiusMultiplier = 1.2f;
  NxReal motionLimitMultiplier = 3.6f;
  NxReal collisionDistanceMultiplier = 0.12f;
  NxU32 packetSizeMultiplier = 16;
  NxReal stiffness = 20.0f;
  NxReal viscosity = 6.0f;
  NxReal damping = 0;
  NxReal fadeInTime = 0;
  NxVec3 externalAcceleration;
  NxReal staticCollisionRestitution = 0.5f;
  NxReal staticCollisionAdhesion = 0.05f;
  NxReal dynamicCollisionRestitution = 0.5f;
  NxReal dynamicCollisionAdhesion = 0.5f;
  NxReal collisionResponseCoefficient = 0.2f;
  NxU32 simulationMethod = NX_F_SPH;
  NxU32 collisionMethod = NX_F_STATIC | NX_F_DYNAMIC;
  NxCollisionGroup collisionGroup = 0;
  NxGroupsMask groupsMask;
  NxU32 flags = NX_FF_VISUALIZATION;
  NxParticleData particlesWriteData;
  // Held by value, unlike the shapes of an actor, so copying the fluid copies its emitters; the
  // frameShape pointers inside them are still shared.
  std::vector<NxFluidEmitterDesc> emitters;
  NxCompartment* compartment = nullptr;
  void* userData = nullptr;
  const char* name = nullptr;
  // The rest values must be positive because the particle spacing is found by dividing by
  // restParticlesPerMeter and the particle mass follows from restDensity. Emitters are not
  // checked.
  bool isValid() const { return restDensity > 0 && restParticlesPerMeter > 0 && maxParticles > 0; }
};

struct NxClothDesc {
  NxClothMesh* clothMesh = nullptr;
  NxMat34 globalPose;
  NxReal thickness = 0.01f;
  NxReal density = 1.0f;
  NxReal bendingStiffness = 1.0f;
  NxReal stretchingStiffness = 1.0f;
  NxReal dampingCoefficient = 0.5f;
  NxReal friction = 0.5f;
  NxReal pressure = 1.0f;
  NxReal tearFactor = 1.5f;
  NxReal collisionResponseCoefficient = 0.2f;
  NxReal attachmentResponseCoefficient = 0.2f;
  NxReal attachmentTearFactor = 1.5f;
  NxReal toFluidResponseCoefficient = 1.0f;
  NxReal fromFluidResponseCoefficient = 1.0f;
  NxU32 solverIterations = 5;
  NxVec3 externalAcceleration;
  // 0.4f rounds to the bits 0x3ECCCCCD, one step above the default in NxBodyDesc, so the two
  // defaults are not equal when compared exactly.
  NxReal wakeUpCounter = 0.4f;
  NxReal sleepLinearVelocity = -1.0f;
  NxCollisionGroup collisionGroup = 0;
  NxGroupsMask groupsMask;
  NxU32 flags = NX_CLF_GRAVITY;
  // Used only with NX_CLF_VALIDBOUNDS in flags; the tear factors likewise depend on
  // NX_CLF_TEARABLE.
  NxBounds3 validBounds;
  NxReal relativeGridSpacing = 0.25f;
  NxCompartment* compartment = nullptr;
  void* userData = nullptr;
  const char* name = nullptr;
};

struct NxSoftBodyDesc {
  NxSoftBodyMesh* softBodyMesh = nullptr;
  NxMat34 globalPose;
  NxReal particleRadius = 0.1f;
  NxReal density = 1.0f;
  NxReal volumeStiffness = 1.0f;
  NxReal stretchingStiffness = 1.0f;
  NxReal dampingCoefficient = 0.5f;
  NxReal friction = 0.5f;
  NxReal tearFactor = 1.5f;
  NxReal collisionResponseCoefficient = 0.2f;
  NxReal attachmentResponseCoefficient = 0.2f;
  NxReal attachmentTearFactor = 1.5f;
  NxReal toFluidResponseCoefficient = 1.0f;
  NxReal fromFluidResponseCoefficient = 1.0f;
  NxU32 solverIterations = 5;
  NxVec3 externalAcceleration;
  NxReal wakeUpCounter = 0.4f;
  NxReal sleepLinearVelocity = -1.0f;
  NxCollisionGroup collisionGroup = 0;
  NxGroupsMask groupsMask;
  NxBounds3 validBounds;
  // Volume conservation is on from the start, so volumeStiffness has an effect at once; for a
  // cloth only gravity is on.
  NxU32 flags = NX_SBF_GRAVITY | NX_SBF_VOLUME_CONSERVATION;
  NxReal relativeGridSpacing = 0.25f;
  NxCompartment* compartment = nullptr;
  void* userData = nullptr;
  const char* name = nullptr;
};

// A separate family from NxShapeDesc, since these shapes only mark the region where a field acts:
// they have no mass, material or collision group. The type tag uses the same NxShapeType values,
// so it does not tell the two families apart.
class NxForceFieldShapeDesc {
 public:
  explicit NxForceFieldShapeDesc(NxShapeType t) : type(t) {}
  virtual ~NxForceFieldShapeDesc() = default;
  NxShapeType getType() const { return type; }
  NxShapeType type;
  NxMat34 pose;
  NxU32 flags = 0;
  void* userData = nullptr;
  const char* name = nullptr;
};
class NxBoxForceFieldShapeDesc : public NxForceFieldShapeDesc {
 public:
  NxBoxForceFieldShapeDesc() : NxForceFieldShapeDesc(NX_SHAPE_BOX) {}
  NxVec3 dimensions = NxVec3(1, 1, 1);
};
class NxSphereForceFieldShapeDesc : public NxForceFieldShapeDesc {
 public:
  NxSphereForceFieldShapeDesc() : NxForceFieldShapeDesc(NX_SHAPE_SPHERE) {}
  NxReal radius = 1.0f;
};
class NxCapsuleForceFieldShapeDesc : public NxForceFieldShapeDesc {
 public:
  NxCapsuleForceFieldShapeDesc() : NxForceFieldShapeDesc(NX_SHAPE_CAPSULE) {}
  NxReal radius = 1.0f;
  NxReal height = 1.0f;
};
class NxConvexForceFieldShapeDesc : public NxForceFieldShapeDesc {
 public:
  NxConvexForceFieldShapeDesc() : NxForceFieldShapeDesc(NX_SHAPE_CONVEX) {}
  NxConvexMesh* meshData = nullptr;
};

struct NxForceFieldDesc {
  NxMat34 pose;
  NxActor* actor = nullptr;
  NxForceFieldCoordinates coordinates = NX_FFC_CARTESIAN;
  NxVec3 constant;
  // With both matrices zero the position and velocity targets drop out and only the constant force
  // and noise remain. Setting a target has no effect until its multiplier is set too.
  NxMat33 positionMultiplier = zeroMat();
  NxMat33 velocityMultiplier = zeroMat();
  NxReal torusRadius = 1.0f;
  NxVec3 positionTarget;
  NxVec3 velocityTarget;
  NxVec3 noise;
  std::vector<NxForceFieldShapeDesc*> shapes;  // not owned
  NxCollisionGroup group = 0;
  NxGroupsMask groupsMask;
  NxVec3 falloffLinear;
  NxVec3 falloffQuadratic;
  NxReal fluidScale = 1.0f, clothScale = 1.0f, softBodyScale = 1.0f, rigidBodyScale = 1.0f;
  NxU32 flags = 0;
  void* userData = nullptr;
  const char* name = nullptr;

 private:
  // Default member initialisers need an expression, while zero() works on an existing matrix,
  // hence this helper. It is static because it runs while the descriptor is still being
  // constructed.
  static NxMat33 zeroMat() { NxMat33 m; m.zero(); return m; }
};
