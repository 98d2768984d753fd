#pragma once
// The animation ability (slot 1): plays the person's clips through the person
// animation system, keeps the descriptor that plays and runs its timed commands
// as the frames pass, turns the person toward angles and points, turns the
// root bone's motion ("tag_origin") into heading and position changes, answers
// marker queries and keeps the bone palette the model renderer fills.
//
// Angles: a person stores its heading as the direction angle - pi/2; the
// direction angle of (dx, dz) is atan2(dx, dz), 0 along +z, growing toward +x.
#include <cstdint>
#include <memory>
#include <string>

#include "Entity/Ability/AnimationMapping/AnimationMapping.h"
#include "Entity/Entity.h"
#include "Misc/Vec3.h"
#include "persons/PersAnimController.h"

struct AnimTrack;
struct AnimationSet;

constexpr float TWO_PI_F = 6.2831855f;
constexpr float HALF_PI_F = 1.5707964f;
constexpr float DEGREE_F = 0.017453292f;

// The turn direction (+1 toward growing angles) of the shortest turn from a to
// b; with `out`, the signed shortest difference within [-pi, pi] is written.
float ShortestAngleDelta(float a, float b, float* out);
// Into [0, 2 pi).
void NormalizeAngle(float& angle);
// Whether the entity of the person is inside a "block" marker now.
bool IsPersonInBlockMarker(int32_t personIndex);

class CAnimationAb : public CAbility {
 public:
  CAnimationAb() : CAbility("CAnimationAb") {}
  ~CAnimationAb() override;

  // The root and hip bones; the bone palette (one identity per model bone).
  void Init() override;
  // The current descriptor's commands for the frames passed since the last update.
  void Update() override;
  // "AnimationAb" / "mapping" of the description root, when both exist.
  void Load(const ConfigNode* root) override;

  bool PlayAnimationById(int32_t id, bool reset);
  void PlayAnimationDesc(AnimationDesc* desc, bool reset);
  bool IsAnimationFinished() const;
  // A frame of 0 means the person's current frame.
  bool IsInMarker(const std::string& name, float frame) const;
  void SetHeading(float angle);
  void FacePoint(const Vec3& point);
  // Turns toward the direction angle at `speed` degrees a second of game time;
  // a step past the target lands on it.
  void TurnToAngle(float target, float speed);
  void TurnToPoint(const Vec3& point, float speed);
  float GetTurnToPoint(const Vec3& point, float* out) const;
  // The root bone's change between the previous and the current frame turns
  // and moves the person (or is kept for a mover).
  void ApplyRootMotion();
  // The bone matrices the renderer copies in (moved by the offset when given).
  void TakeBoneMatrices(const D3DXMATRIX* matrices, uint32_t count, const D3DXVECTOR3* offset);

  AnimationMapping* GetMapping() const { return mapping_.get(); }
  AnimationDesc* GetCurrent() const { return current_; }
  const BonePalette* GetPalette() const { return palette_.get(); }

  int32_t rootBone = -1;  // "tag_origin"
  int32_t hipBone = -1;   // "Bip01"
  Vec3 rootMotion{0, 0, 0};

 private:
  friend struct EntitySaveAccess;  // the saved game's records
  void StartCoolDown(AnimationDesc* desc);
  std::unique_ptr<AnimationMapping> mapping_;
  AnimationDesc* current_ = nullptr;
  std::unique_ptr<BonePalette> palette_;
};

// The animation track a bone of the person plays (null when it has none), with
// the person's set.
const AnimTrack* RootBoneTrack(const Person& person, int32_t bone, const AnimationSet** set);
// The bone's transform at a frame of a motion (identity where the keys do not
// give one): rotation keys slerped, position keys lerped between the two whole
// frames around it; past the motion's last frame the lower frame alone.
D3DXMATRIX RootBoneMatrix(const AnimationSet& set, const AnimTrack& track, float frame, float lastFrame);
