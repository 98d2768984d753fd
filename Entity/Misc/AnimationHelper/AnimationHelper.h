#pragma once
// The animation chooser: behaviors ask it for "the stay clip", "a move clip of
// mode 1 going left in battle", "the way out of hide point n" and so on. Each
// request is a path in the entity's animation mapping tree beginning with its
// weapon group ("nowpn" without a weapon in hand); the answer is the one
// descriptor at that path or a weighted random pick among the descriptors below
// it whose cool-down has run out. Sector sets choose a clip by where a target
// stands around a point.
#include <cstdint>
#include <string>
#include <vector>

#include "Misc/Vec3.h"

class CEntity;
class ConfigNode;
struct AnimationDesc;

struct AnimSector {
  const ConfigNode* node = nullptr;  // its children are descriptor nodes
  float angle = 20.0f;               // degrees each side
  float angleIncr = 0.0f;            // degrees from the heading
  float distanceNear = 0.0f;         // metres
  float distanceFar = 15.0f;         // metres
  int32_t prob = 1;
};

class AnimSectorSet {
 public:
  // One sector from a node's attributes ("angle", "angle_incr",
  // "distance_near", "distance_far", "prob").
  void AddSector(const ConfigNode* node);
  // Within the sector's distances (world units: metres x 100) and within
  // `angle` degrees of its direction, measured without wrapping.
  bool Contains(const AnimSector& sector, const Vec3& point) const;
  // A sector holding the point, by weight, then a pick among its descriptors;
  // null when no sector holds the point.
  AnimationDesc* PickAnim(CEntity* entity, const Vec3& point) const;
  // The bands of the sectors as debug triangles.
  void DrawSectors(uint32_t colour) const;

  std::vector<AnimSector> sectors;
  Vec3 origin{0, 0, 0};
  float heading = 0;  // stored like a person's heading
};

// The weighted pick among the children of a node: descriptors whose cool-down
// has run out take part; closed intervals [s, s + prob] and one draw in 0..S.
AnimationDesc* PickDescriptor(CEntity* entity, const ConfigNode* node);

class CSoldierAH {
 public:
  virtual ~CSoldierAH() = default;
  // A sector set from the children of G / "battle".
  virtual AnimSectorSet* CreateEntityData(CEntity* entity);

  AnimationDesc* GetToStayAnim(CEntity* entity, const std::string& group);
  AnimationDesc* PickStayAnim(CEntity* entity);
  AnimationDesc* GetRotateAnim(CEntity* entity, bool right);
  bool HasRotateAnims(CEntity* entity);
  int32_t PickMoveMode(CEntity* entity, bool fear);
  bool IsForwardOnly(CEntity* entity, int32_t mode);
  AnimationDesc* GetMoveAnim(CEntity* entity, int32_t mode, int32_t direction, bool battle, bool fear);
  AnimationDesc* PickReloadAnim(CEntity* entity) { return PickNamedAnim(entity, "reload"); }
  AnimationDesc* PickPatrolAnim(CEntity* entity) { return PickNamedAnim(entity, "patrol"); }
  AnimationDesc* PickNothingFoundAnim(CEntity* entity) { return PickNamedAnim(entity, "nothingfound"); }
  AnimationDesc* PickSearchAnim(CEntity* entity) { return PickNamedAnim(entity, "search"); }
  AnimationDesc* GetHideInAnim(CEntity* entity, const std::string& name);
  AnimationDesc* GetHideOutAnim(CEntity* entity, const std::string& name);
  AnimSectorSet* CreateHideAttackSectors(CEntity* entity, const std::string& name);
  AnimationDesc* PickFearActionAnim(CEntity* entity);
  AnimationDesc* PickAsphyxiateStartAnim(CEntity* entity) { return PickNamedAnim(entity, "asphyxiate/start"); }
  AnimationDesc* PickAsphyxiateEndAnim(CEntity* entity) { return PickNamedAnim(entity, "asphyxiate/end"); }
  AnimationDesc* PickStandUpAnim(CEntity* entity, const std::string& name);
  AnimationDesc* PickLyingAnim(CEntity* entity, const std::string& name);
  AnimationDesc* PickFoundCorpseAnim(CEntity* entity) { return PickNamedAnim(entity, "foundcorpse"); }
  AnimationDesc* PickSufferFrameAnim(CEntity* entity) { return PickNamedAnim(entity, "suffer_frame"); }
  AnimationDesc* PickNamedAnim(CEntity* entity, const std::string& name);
  AnimationDesc* PickDropDeadAnim(CEntity* entity) { return PickNamedAnim(entity, "drop_dead"); }
  AnimationDesc* PickBlockAnim(CEntity* entity) { return PickNamedAnim(entity, "block"); }
  // Always below "avtomat", whatever the weapon group; null when the node is missing.
  AnimSectorSet* CreateCoverAttackSectors(CEntity* entity, const std::string& name);
  AnimationDesc* PickCoverAttackStayAnim(CEntity* entity, const std::string& name);
  AnimationDesc* PickStateStayAnim(CEntity* entity, const std::string& state);
  AnimationDesc* GetStateMoveAnim(CEntity* entity, const std::string& state, const std::string& direction);
  AnimationDesc* PickStateActionAnim(CEntity* entity, const std::string& state, const std::string& action);
};

class CAnimationHelper {
 public:
  virtual ~CAnimationHelper() = default;
  // A new, empty sector set owned by the caller.
  virtual AnimSectorSet* CreateEntityData(CEntity* entity) { return new AnimSectorSet(); }
  CSoldierAH soldier;
};

// The one chooser: made with the entity manager (replacing an older one) and
// deleted with it. Null while there is none.
void CreateAnimationHelper();
void DestroyAnimationHelper();
CAnimationHelper* GetAnimationHelper();
