#pragma once
// The model table: every mesh of the running game is one Model record in a
// table of 1024 slots, addressed by model index. Persons, placed models, level
// objects, items and effects hold model indices, never pointers.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/D3DXMath.h"
#include "persons/AnimationSet.h"

class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
struct MotionTrack;
struct ModelLightCache;

constexpr int MODEL_TABLE_SIZE = 1024;
constexpr int MODEL_TABLE_LIMIT = 1023;  // loads are refused once the count reaches this

// In-memory record sizes of the size-prefixed mesh records; a stored record
// size above these is refused.
constexpr size_t MODEL_BONE_SIZE = 476;
constexpr size_t BONE_COLLIDER_SIZE = 408;
constexpr size_t COLLISION_BOX_SIZE = 76;
constexpr size_t MODEL_ATTACHMENT_SIZE = 172;
constexpr size_t MORPH_TARGET_SIZE = 160;
constexpr size_t RAGDOLL_BONE_SIZE = 188;
constexpr size_t MESH_EFFECT_SURFACE_SIZE = 108;
constexpr size_t MESH_MATERIAL_SIZE = 1627;

constexpr int COLLISION_BOX_COUNT = 64;
constexpr int MODEL_ATTACHMENT_COUNT = 128;
constexpr int MORPH_TARGET_COUNT = 32;
constexpr int EFFECT_SURFACE_COUNT = 2;
constexpr uint32_t MESH_MAX_BONES = 1024;

struct Vec4f {
  float x = 0, y = 0, z = 0, w = 0;
};
struct Vec2f {
  float u = 0, v = 0;
};

// Codes of the bones that the animation and rendering code treat specially.
enum BoneRole : uint8_t {
  ROLE_NONE = 0,
  ROLE_HEAD = 1,
  ROLE_R_FOREARM = 2,
  ROLE_L_FOREARM = 3,
  ROLE_L_HAND = 4,
  ROLE_R_HAND = 5,
  ROLE_L_FOOT = 6,
  ROLE_R_FOOT = 7,
  ROLE_L_CALF = 8,
  ROLE_R_CALF = 9,
  ROLE_NECK = 10,
  ROLE_GUN = 11,
  ROLE_SPINE1 = 12,
  ROLE_SPINE = 13,
  ROLE_L_UPPERARM = 14,
  ROLE_R_UPPERARM = 15,
  ROLE_SPINE2 = 16,
  ROLE_PELVIS = 17,
  ROLE_FIRE_POINT = 18,
  ROLE_MAIN_ROTOR = 19,
  ROLE_TAIL_ROTOR = 20,
  ROLE_SPINE3 = 21,
};

struct ModelBone {
  uint32_t listCount = 0;
  std::vector<uint16_t> list;
  std::array<uint8_t, 8> reserved8{};
  D3DXMATRIX offsetMatrix;  // in front of the animated matrix for skinning
  std::string name;
  std::string parentName;
  D3DXVECTOR3 referenceA, referenceB, referenceC;
  uint32_t reserved244 = 0;
  int32_t parentIndex = -1;
  uint8_t loadedMark = 0;  // byte 252, set to 1 on load
  std::array<uint8_t, 3> reserved253{};
  D3DXMATRIX bindMatrix;
  std::array<uint8_t, 24> reserved320{};
  std::array<float, 16> overlayWeights{};
  D3DXMATRIX currentMatrix;
  uint8_t role = ROLE_NONE;
  uint8_t trackFlag = 0;  // 1: follows trackB, 0: trackA
};

struct BoneCollider {
  uint8_t enabled = 0;
  uint8_t damageClass = 0;
  D3DXVECTOR3 offset;
  D3DXVECTOR3 angles;  // degrees: pitch, yaw, roll
  D3DXVECTOR3 halfExtents;
  std::array<uint8_t, 272> reserved{};
  std::array<D3DXVECTOR3, 8> corners;  // computed on load

  // The box's place on its bone: its turn by `angles`, then its `offset`.
  // Made when first asked for and again only when either has changed since
  // (the bone builds of every frame asked for it per box; the same matrix).
  const D3DXMATRIX& Placement() const;

 private:
  mutable D3DXMATRIX placement;
  mutable D3DXVECTOR3 placedOffset, placedAngles;
  mutable bool placed = false;
};

struct CollisionBox {
  uint8_t used = 0;
  D3DXVECTOR3 centre;
  D3DXVECTOR3 halfSize;  // non-negative after load
  D3DXVECTOR3 angles;    // radians after load: pitch, yaw, roll
  uint8_t radiusFlag = 0;
  float radius = 0;
  float height = 0;
  uint8_t hasMaterial = 0;
  int32_t material = 0;
  std::array<uint8_t, 8> reserved{};
  uint8_t byte68 = 0;
  int32_t index = -1;  // own index when used
  // The physics fields of the stored bytes: pusher (60), bone-attached (61),
  // bone index (64, int32) and trigger (68).
  uint8_t pusher() const { return reserved[0]; }
  uint8_t boneAttached() const { return reserved[1]; }
  int32_t boneIndex() const {
    return int32_t(uint32_t(reserved[4]) | uint32_t(reserved[5]) << 8 | uint32_t(reserved[6]) << 16 |
                   uint32_t(reserved[7]) << 24);
  }
  uint8_t trigger() const { return byte68; }
  // Byte 62: the box is the moving part of its model (a platform's deck).
  uint8_t movingPart() const { return reserved[2]; }
};

struct ModelAttachment {
  uint8_t used = 0;
  std::string meshName;
  int32_t modelIndex = -1;
  std::array<uint8_t, 36> reserved{};
  // Where a crack piece sits (bytes 136..159 of the stored record): its offset
  // in model units and its pitch, yaw and roll in degrees.
  D3DXVECTOR3 offset = D3DXVECTOR3(0, 0, 0);
  D3DXVECTOR3 angles = D3DXVECTOR3(0, 0, 0);
};

struct MorphTarget {
  std::array<uint8_t, 148> head{};  // the record's leading bytes, held unchanged
  uint32_t countWord = 0;           // the low 16 bits are the target count
  std::vector<D3DXVECTOR3> positions;
  std::vector<uint16_t> vertices;
};

// A bone's ragdoll body: its shape in the bone's frame (world units) and its
// joint to the body of its ragdoll parent. Bytes 28..63 of the stored record:
// shape kind (byte 28), box half sizes (32), radius (44), height (48), mass
// (52, kilograms), ragdoll parent bone (56) and has-parent flag (byte 60).
enum RagdollShapeKind : uint8_t { RAGDOLL_BOX = 0, RAGDOLL_CYLINDER = 1, RAGDOLL_CAPSULE = 2, RAGDOLL_SPHERE = 3 };
struct RagdollBone {
  uint8_t hasBody = 0;
  D3DXVECTOR3 position;
  D3DXVECTOR3 angles;  // radians after load
  uint8_t shapeKind = RAGDOLL_BOX;
  D3DXVECTOR3 boxSize{0, 0, 0};
  float radius = 0, height = 0, mass = 0;
  int32_t ragdollParent = -1;
  uint8_t hasParent = 0;
  std::array<float, 10> limits{};  // radians after load
  std::array<uint8_t, 8> reserved104{};
  int32_t bodyIndex = 0;
  uint32_t reserved116 = 0;
  D3DXMATRIX inverseTransform;  // computed on load
  uint32_t reserved184 = 0;
};

struct MeshEffectSurface {
  std::array<uint8_t, MESH_EFFECT_SURFACE_SIZE> image{};  // the record as read, held unchanged
  uint8_t used = 0;
  uint16_t a = 0, b = 0, c = 0;
  std::vector<D3DXVECTOR3> points;  // a entries
  std::vector<uint16_t> listC;      // c entries (c <= a)
  std::vector<uint16_t> listB;      // b entries
  D3DXVECTOR3 origin;
  D3DXVECTOR3 direction;  // end - origin
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
};

// The material a mesh names: texture file names and their settings. Resolving
// the names into texture slots is the texture table's job.
struct MeshMaterial {
  std::vector<uint8_t> image;  // the record as read (MESH_MATERIAL_SIZE bytes)
  std::string texture;
  uint8_t shine = 0;
  float scrollU = 0, scrollV = 0;
  std::string normalMapA;
  std::string normalMapB;
  float bumpScale = 0;
  std::string extraTexture;
  uint8_t hasExtraTexture = 0;
  int32_t extraA = 0, extraB = 0;
  uint8_t extraKind = 0;
  std::string cubeMap;
  uint8_t hasCubeMap = 0;
  uint8_t cubeMapValue = 0;
  uint8_t tangentSpace = 0;
  // The texture slots the normal-map sources were loaded into while their
  // combination was made (-1: not loaded).
  int32_t normalMapASlot = -1, normalMapBSlot = -1;
};

// The influences of one vertex, heaviest first after load.
struct VertexWeights {
  uint16_t vertex = 0;
  uint16_t count = 0;
  std::vector<uint16_t> bones;
  std::vector<float> weights;
};

struct Model {
  uint8_t loaded = 0;
  uint32_t vertexCapacity = 0;  // vertex slots of the arrays and buffers
  uint32_t triangleCount = 0;
  uint32_t vertexCount = 0;
  uint32_t reservedH3 = 0;
  uint32_t boneCount = 0;
  uint32_t weightListCount = 0;
  uint32_t frameCount = 0;
  uint32_t rotationKeyCount = 0, positionKeyCount = 0;
  D3DXMATRIX baseMatrix;

  int32_t rightHandBone = -1, leftHandBone = -1, leftForearmBone = -1, rightForearmBone = -1,
          headBone = -1, rightFootBone = -1, leftFootBone = -1, rootBone = -1, spineBone = -1,
          spine1Bone = -1, neckBone = -1, pelvisBone = -1;

  // Device buffers (absent when no device was set, or for data-only loads).
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  uint32_t vertexStride = 0;
  IDirect3DVertexBuffer9* uvBuffer = nullptr;
  uint8_t packedVertices = 0;

  // Vertex data; every array has vertexCapacity slots.
  std::vector<Vec4f> tangentsA, tangentsB;
  std::vector<Vec4f> positions;  // empty: not loaded
  std::vector<D3DXVECTOR3> restPositions;
  std::vector<D3DXVECTOR3> restNormals;
  std::vector<uint16_t> triangles;  // 3 per triangle
  std::vector<Vec2f> texCoords;
  std::vector<Vec4f> normals;

  std::vector<ModelBone> bones;
  std::vector<VertexWeights> weightLists;
  D3DXVECTOR3 boxMin, boxMax;
  std::vector<BoneCollider> colliders;
  D3DXMATRIX* skinMatrices = nullptr;  // aligned block, one per bone
  void* skinCache = nullptr;           // aligned system-memory vertex copy
  std::vector<D3DXMATRIX> boneMatrices;
  std::vector<int32_t> boneOrder;
  D3DXMATRIX rootAdjust;

  std::string name;  // the name the model was loaded under
  uint8_t cullMode = 0;
  uint8_t singleTrack = 0;

  uint8_t alphaMode = 0;
  uint8_t alphaRef = 128;
  int32_t texture = -1;  // texture slot of the main texture
  float scrollU = 0, scrollV = 0, scrollSpeedU = 0, scrollSpeedV = 0;
  uint8_t selfIllum = 0;
  uint8_t renderByteB = 0;
  uint8_t bumpMapped = 0, bumpRequested = 0;
  uint8_t shadowAlphaTexture = 0;
  float renderValue = 1.0f;
  int32_t normalMap = -1;

  AnimationSet ownAnimSet;
  std::string animationFileName;
  std::string secondName;

  uint8_t envMap = 0;
  int32_t envCube = -1;       // cube texture of the material's cube map
  uint8_t cubeMapValue = 0;   // the material's cube-map value, kept when it has a cube map
  int32_t extraA = 0, extraB = 0;
  uint8_t secondaryOn = 0;
  int32_t secondaryTexture = -1;
  uint8_t secondaryMode = 0;

  std::array<CollisionBox, COLLISION_BOX_COUNT> collisionBoxes;
  uint32_t collisionBoxCount = 0;
  uint8_t hasCollisionMesh = 0;
  int32_t collisionMesh = -1;
  std::string collisionMeshName;
  uint8_t collisionMeshConvex = 0;  // cook the collision mesh as a convex hull (0: a triangle mesh)
  uint8_t distanceCull = 0;
  uint8_t dataOnly = 0;
  std::vector<RagdollBone> ragdollBones;
  std::array<MeshEffectSurface, EFFECT_SURFACE_COUNT> effectSurfaces;
  // The mesh's hit flag: set, traces without physics pass the model's
  // instances by.
  uint8_t hitFlag = 0;
  // How traces without physics meet instances without animated colliders of
  // their own: by the model's collision boxes from mode 2 on. The mesh file
  // carries no such field: every model is traced by its boxes.
  int32_t colliderMode = 2;
  std::array<ModelAttachment, MODEL_ATTACHMENT_COUNT> attachments;
  std::array<MorphTarget, MORPH_TARGET_COUNT> morphTargets;
  int32_t materialId = 0;
  float mass = 0;  // of a body made from the model; 0: from the shapes
  // The point a body made from the model turns about, in model units: its
  // debris are drawn moved by minus the pivot before the body's rotation.
  D3DXVECTOR3 pivot = D3DXVECTOR3(0, 0, 0);

  uint32_t modelKind = 0;
  uint8_t lightKind = 0;
  uint32_t instanceHitPoints = 0;
  uint8_t animatedTexture = 0;
  float textureAnimSpeed = 0;
  uint8_t impactSoundSet = 0;
  uint8_t holdLastTextureFrame = 0;
  uint8_t defaultPass = 0;
  // Values the mesh file carries that nothing reads, kept so that the model
  // holds every field of its file; named by where they sit in the file.
  struct UnreadFields {
    uint32_t afterRagdollWord = 0;  // after the ragdoll bones
    uint8_t afterRagdollByte = 0;
    uint8_t afterYawBytes[2] = {};  // after the base yaw
    uint32_t afterYawWord = 0;
    uint8_t afterYawByte = 0;
    uint8_t afterPassBytes[2] = {};  // after the default pass
    uint8_t afterVectorsByte = 0;    // after vectors A and B
  } unread;

  D3DXMATRIX orientation;
  D3DXVECTOR3 collisionBoxCentre;
  float collisionRadius = 0;  // half diagonal of the collider bounds (level physics preparation)
  uint8_t permanent = 0;
  uint8_t glowOnly = 0;
  float farDistance = 3000.0f, farDistance2 = 3000.0f;
  uint8_t noSizeCull = 0;
  float instanceDistance = 2000.0f;
  float baseYaw = 0;  // radians
  D3DXVECTOR3 vectorA{0, -90, 0};
  D3DXVECTOR3 vectorB;
  uint8_t plainMainTexture = 0;
  int32_t surfaceScale = 10;
  uint8_t tangentSpace = 0;
  float bumpScale = 0;  // the material's bumpScale / 1000
  int32_t tangentSpaceTexture = -1;

  // The material as the file gives it; its texture names wait for the texture table.
  MeshMaterial material;

  // ---- drawing and posing (run-time, never stored) ----------------------------------
  // What the model renderer (PersonsWorld/) reads and writes for one draw: the
  // caller fills the placement, tracks and settings, the pose fills the bone
  // matrices, bounds and centre, the draw keeps the last world matrix.
  uint8_t ps30Hidden = 0;          // not drawn on pixel shader 3.0 devices
  uint8_t noBump = 0;              // drawn without the per-pixel lit passes
  uint8_t lit = 1;                 // lit by the selected lights
  uint8_t drawMode = 0;            // 0 draw; 1 and 2 pose, bounds and centre; 3 pose only
  float textureFrame = 0;          // frame of an animated base texture
  float textureFrame2 = 0;
  uint8_t outline = 0;
  uint32_t outlineColour = 0;
  float outlineWidth = 0;
  uint8_t secondaryAlpha = 0;      // cross-fade weight of second texture mode 10
  uint8_t brightness = 1;          // 0: x1, 2: x4, other: x2
  uint32_t tint = 0;               // 0 or 0xFFFFFFFF: none
  uint32_t colourOverride = 0;     // 0: none
  uint8_t surfaceMode = 0;         // special height-blend surfaces (1, 2)
  int32_t surfaceFrame = 0;
  float surfaceBlend = 0;
  uint8_t tween = 0;
  int32_t tweenModel = -1;
  float tweenFactor = 0;
  D3DXVECTOR3 position{0, 0, 0};   // world position
  D3DXVECTOR3 centre{0, 0, 0};     // light selection point (world)
  uint8_t centreAtCamera = 0;
  float lightReachSq = 40000.0f;
  ModelLightCache* lightCache = nullptr;
  uint8_t maxLights = 0;           // 0 counts as 4
  uint8_t lightOcclusion = 1;
  uint8_t shadowCasting = 0;       // 1 to 9: casts projected shadows
  uint8_t isPerson = 0, personBound = 0;
  int32_t personIndex = -1;
  uint8_t stillEyes = 0;  // nonzero holds the eyes centred
  float toonFadeStart = 0;
  D3DXMATRIX shadowViewProj;       // light view-projection of the shadow-map pass
  uint8_t keepSkinCopy = 0;        // skin through skinCache (the wound decals read it)
  uint32_t skinBufferStride = 0;   // the skinned stride the buffers were made for (32 or 64)
  // What the skinned vertex buffer holds: the bone matrices it was skinned
  // with, its record stride and the path that wrote it (0 nothing known, 1 the
  // device, 2 the processor, 3 the processor through skinCache). A draw of the
  // same pose and layout by the same path draws the buffer as it is.
  struct SkinnedContents {
    std::vector<D3DXMATRIX> matrices;
    uint32_t stride = 0;
    uint8_t path = 0;
  } skinned;
  D3DXMATRIX lastWorld;            // world matrix of the last main-pass draw
  uint8_t envDetail = 0, envBlend = 0;
  int32_t envBaseTexture = -1;
  // Posing.
  uint8_t useSharedAnimSet = 0;
  int32_t sharedAnimSet = -1;
  const int32_t* boneRemap = nullptr;  // entry boneRemapSet x 128 + bone; null: identity
  int32_t boneRemapSet = 0;
  MotionTrack* trackA = nullptr;
  MotionTrack* trackB = nullptr;
  MotionTrack* fadeTrackA = nullptr;
  MotionTrack* fadeTrackB = nullptr;
  float yawOffset = 0;
  float role1Pitch = 0, pitch = 0, yaw = 0, roll = 0, pitch2 = 0, yaw2 = 0, roll2 = 0, pitch3 = 0, yaw3 = 0,
        roll3 = 0, axisPitch = 0, axisTurn = 0;
  int32_t role1Bone = -1;
  uint8_t hasCarrier = 0;
  D3DXMATRIX carrierMatrix;
  D3DXVECTOR3 boundsMin{0, 0, 0}, boundsMax{0, 0, 0};
  uint8_t poseLink = 0, sharePose = 0;
  float shadowYaw = 4.712389f;
  uint8_t hasAttachments = 0;
  uint8_t bumpPermission = 1;      // attached models may keep their bump flag
  int32_t* attachedModels = nullptr;   // per bone, model index or -1 (the carrier's)
  float* attachmentFrame = nullptr;
  float* attachmentMotion = nullptr;
  std::vector<D3DXMATRIX> attachmentMatrix;  // per bone, filled by the attachment draw
  float holdAdjust[9] = {};        // rotation (degrees), translation, scale at the hold bone
  // Where the hero holds a carried body of this model: the offset from the
  // eye (world units, in the view's frame: x right, y up, z ahead) and the
  // body's own turn on top of the view's (x pitch, y yaw, z roll, radians).
  // Held a metre ahead and a little below the eye, the body leaves the
  // middle of the view free over it.
  D3DXVECTOR3 carryOffset{0, -30, 100};
  D3DXVECTOR3 carryAngles{0, 0, 0};
  // The skinning plan, built on the first skin: every vertex once, as its
  // last writer in the weight lists and the bone lists leaves it. Vertices
  // that follow one bone at weight 1 are grouped per bone
  // (oneBoneVertices[boneFirst[b] .. boneFirst[b + 1]]); the others are
  // entries of their vertex, influence count and first influence.
  struct SkinEntry {
    uint16_t vertex, count;
    uint32_t first;
  };
  struct SkinPlan {
    bool built = false;
    std::vector<uint32_t> boneFirst;
    std::vector<uint16_t> oneBoneVertices;
    std::vector<SkinEntry> entries;
    std::vector<uint16_t> bones;
    std::vector<float> weights;
    uint32_t maxInfluences = 0;  // of the entries
  } skinPlan;
  // Skinning on the device: the static source stream of the skinning shader
  // (made on the first device skin) and whether the model can be skinned
  // there (0 not yet known, 1 yes, 2 no).
  IDirect3DVertexBuffer9* skinSource = nullptr;
  uint8_t deviceSkin = 0;

  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;
  Model(Model&&) = default;
  Model& operator=(Model&&) = default;
  // Device buffers and aligned blocks are released by FreeModel, never here.
  ~Model() = default;
};

// The table of loaded models.
struct ModelTable {
  std::array<std::unique_ptr<Model>, MODEL_TABLE_SIZE> models;
  int32_t count = 0;  // one past the highest slot in use
};
extern ModelTable g_Models;

// The model at an index, or null (index out of range, slot empty or not loaded).
Model* GetModel(int32_t index);

// A file name into a model index: a loaded name (same length, any letter case)
// is found again; any other name is loaded into a free slot. -1 on failure.
int32_t LoadMeshSlot(const char* fileName, uint8_t dataOnly, uint8_t forceBump);
// The same for persons, items and most callers; permanent models survive
// FreeModelTable.
int32_t LoadMeshSlotEx(const char* fileName, uint8_t permanent);
// Loads the mesh of every used attachment entry of a model.
void LoadModelAttachments(int32_t modelIndex);
// Recomputes collisionBoxCentre; -1 does nothing.
void ComputeCollisionBoxCentre(int32_t modelIndex);
// Releases everything the record owns and marks it free.
void FreeModel(Model& model);

// Start-up: all slots empty, count 0 (no record is freed).
void ClearModelTable();
// Level teardown: every model that is not permanent is freed and its slot
// emptied; the count becomes one past the highest permanent model.
void FreeModelTable();
