#pragma once
// The animation controller of a person: it advances the person's two motion
// tracks frame by frame, turns the person toward a target yaw, hangs the held
// items on their bones, picks the animation set the held weapon needs, fires the
// frame events and sounds of the motion, starts the next motion when one ends,
// and owns the matrix buffers that the bone build fills. One per person with a
// model, kept in creation order; the per-frame person pass drives them.
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"
#include "persons/Person.h"

struct AnimationSet;
struct Model;

// What the bone build reads of the person it poses, copied in by PrepareModel.
struct PoseInput {
  const AnimationSet* animSet = nullptr;  // the posed model's set, or the base model's
  uint8_t usesSharedSet = 0;
  int32_t sharedSetIndex = -1;
  const int32_t (*boneTrackMap)[PERSON_BONE_SLOTS] = nullptr;  // per level of detail
  int32_t lod = 0;
  float yaw = 0, pitch = 0, roll = 0;
  float headPitch = 0;
  D3DXVECTOR3 aimAngles{0, 0, 0};     // pitch, yaw, roll
  D3DXVECTOR3 spine3Angles{0, 0, 0};  // pitch, yaw, roll; kept from whoever set them
  D3DXVECTOR3 boxMin{0, 0, 0}, boxMax{0, 0, 0};
  float* attachmentFrame = nullptr;
  float* attachmentMotion = nullptr;
  int32_t* attachedModels = nullptr;
  uint8_t dead = 0;
  float deathTime = 0;
  uint8_t ragdollMode = 0, ragdollBuilt = 0;
  int32_t personIndex = -1;
  MotionTrack* tracks[4] = {nullptr, nullptr, nullptr, nullptr};  // A, B, fade A, fade B
  D3DXVECTOR3 aimAxis{0, -1, 0};
  float aimAxisAngle = 0;
  // The spine aim's turn about the vertical and its bend (radians), and the
  // heading it turns to: the first spine bone only.
  float spineTwist = 0, spineBend = 0;
  D3DXVECTOR3 spineHeading{1, 0, 0};
  D3DXMATRIX rootMatrix;
  float drawDistance = 40000.0f;
  uint8_t keepLocal = 0;  // 1: the bones' local matrices are kept for the ragdoll
};

// 16-byte aligned matrices (the skinning reads them four floats at a time).
struct AlignedMatrices {
  D3DXMATRIX* data = nullptr;
  uint32_t count = 0;
  AlignedMatrices() = default;
  AlignedMatrices(const AlignedMatrices&) = delete;
  AlignedMatrices& operator=(const AlignedMatrices&) = delete;
  ~AlignedMatrices() { Free(); }
  void Allocate(uint32_t n);
  void Free();
  D3DXMATRIX& operator[](size_t i) { return data[i]; }
  const D3DXMATRIX& operator[](size_t i) const { return data[i]; }
};

struct PersAnimController {
  uint8_t visible = 0;
  uint8_t visibleKept = 0;
  uint8_t updatedThisFrame = 0;
  uint8_t everProcessed = 0;
  uint8_t overlayActive = 0;
  float overlayFrame = 0;
  float overlayWeight = 0;
  uint8_t overlayWeightSet = 0;
  D3DXVECTOR3 centre{0, 0, 0};
  uint8_t restartPending = 0;
  int32_t personIndex = -1;
  int32_t baseModel = -1;
  int32_t lodModel = -1;
  float cameraDistance = 0;
  Model* model = nullptr;
  Person* person = nullptr;
  uint8_t recoverThisFrame = 0;
  D3DXVECTOR3 culledPos{0, 0, 0};
  D3DXVECTOR3 culledDir{0, 0, 0};
  AlignedMatrices skinMatrices;
  std::vector<D3DXMATRIX> worldMatrices;
  std::vector<D3DXMATRIX> localMatrices;
  std::vector<D3DXQUATERNION> poseRotations;
  std::vector<D3DXVECTOR3> posePositions;
  uint8_t recoverActive = 0;
  float recoverFraction = 0;
  float recoverRate = 0;
  std::vector<D3DXMATRIX> previousWorldMatrices;
  std::vector<D3DXMATRIX> ragdollMatrices;  // the recovery's ragdoll pose, relative to the person
  uint32_t boneCapacity = 0;  // bones of the largest model of the person
  PoseInput pose;             // the current model's pose input

  void Create(int32_t personIndex);
  void Destroy();
  void Tick();
  // Advances one track: role 0 trackA, 1 trackB, 2 and 3 the fade tracks.
  void UpdateTrack(MotionTrack& track, int role, uint8_t* finished = nullptr);
  void RestartBlend(uint32_t motion);
  void StartRecoverMotion(uint32_t motion, float rate);
  // The body is put at once at a new place with a new heading and motion
  // base (a hero weapon person taking over from the one before): the pose
  // takes the heading (also where the pose keeps its own, as the main hero's
  // does under slow motion), the culling point and centre the place, and the
  // person's pose-changed byte is set for the next bone build.
  void TakePlacement(float yaw, const Vec3& position, uint32_t motionBase);

  // Posing (the bone build).
  void PrepareModel();
  void BuildBoneMatrices();
  void ComputeSkinMatrices();
  void BuildSkinMatrices();
  void CaptureRagdollPose();
  void RecoverFromRagdoll();
  D3DXVECTOR3 GetBoneWorldPos(int32_t bone) const;
  // The named bone of the base model: its world matrix with the person's
  // position added, and the same of the previous build. False without the bone.
  bool GetBoneState(const char* boneName, D3DXMATRIX* out) const;
  bool GetBoneMatrix(const char* boneName, D3DXMATRIX* out) const;
  // Poses the person at one frame of trackA's motion (from the animation, even
  // while its ragdoll drives it; the ragdoll is left where it is).
  void UpdateBones(float frame);
  // The world matrices of the models hung on the bones, handed to the draw
  // service (renderAttachedModel). `mainView` advances their own motions.
  void DrawAttachedModels(bool mainView);
  // The held items hung on their bones and the weapon's animation set chosen
  // (the track update's step, skipped for player-controlled persons).
  void HeldItems();
  // The person's colliders through the bone build's matrices: the world
  // corners of every enabled collider of the base model, and (outside a
  // ragdoll) the person's box around them.
  void UpdateColliderBounds();

 private:
  void FillPoseInput(PoseInput& in, const Model& posed) const;
  // The bone build's steps: the bones posed from their tracks, overlay and
  // roles (growing the box); the person's centre, box and bounds; the key
  // bone positions and the emitters on them.
  void PoseBonesFromTracks(uint32_t n, D3DXVECTOR3& boxMin, D3DXVECTOR3& boxMax);
  void PlaceCentreAndBounds(uint32_t n, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);
  void MoveKeyBonesAndEmitters();
  void PoseFromRagdoll(D3DXVECTOR3& boxMin, D3DXVECTOR3& boxMax);
  void PlaceFromRagdoll(float depth);
};

// All controllers in creation order.
extern std::vector<PersAnimController*> PersAnimControllerList;

void CreatePersAnimController(int32_t person);
// Removes the person's controller from the list and destroys it.
void DestroyPersAnimController(Person& person);
void FreePersAnimControllers();

// The controller's recovery start for the AI; always true.
bool StartPersTimedMotion(int32_t person, uint32_t motion, float rate);
bool IsPersTimedMotionActive(int32_t person);
// The translation of the named bone's world matrix (with the person's position);
// the person's position when the bone or the controller is missing.
D3DXVECTOR3 getPersoneBonePos(int32_t person, const char* boneName);

// A palette of bone matrices handed to the physics and the AI.
struct BonePalette {
  D3DXMATRIX* matrices = nullptr;
  uint32_t count = 0;
};
void CopyBoneMatrices(BonePalette& palette, const D3DXMATRIX* source);
void OffsetBoneMatrices(BonePalette& palette, const D3DXVECTOR3& offset);
