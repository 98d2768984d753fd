#pragma once
// Melee hits from animation markers: while the person's frame lies in a
// "damage" marker, the blade (the marker bone between tool_start and tool_end
// along its x axis) is swept from its pose of the previous frame to this one;
// rays along the swept blade damage persons and the player, push and damage
// placed models and show impacts on the level. Each thing counts once per
// marker.
#include <cstdint>
#include <string>
#include <vector>

#include "Entity/Brain/Brain.h"
#include "Misc/Vec3.h"
#include "PhysX/Nx/NxPhysics.h"
#include "Platform/D3DXMath.h"

struct AnimationMarker;

// A segment with its (not normalized) direction and length.
struct LineSegment {
  Vec3 start{0, 0, 0};
  Vec3 end{0, 0, 0};
  Vec3 direction{0, 0, 0};
  float length = 0;
  void Set(const Vec3& from, const Vec3& to);
};

// The impact of a hit on the level: its material's impact emitter at the hit
// point along the normal and the impact sound of kind 1.
void ShowHitImpact(const NxRaycastHit& hit);

// The melee values of a tool (0 for an unknown tool or while the tool
// descriptions are not wired).
float GetToolHitDamage(int32_t toolId);
float GetToolHitDamage2(int32_t toolId);
float GetToolHitImpulse(int32_t toolId);
float GetToolPushForce(int32_t toolId);

// The physics groups a blade sweeps.
constexpr uint32_t kMarkerRayGroups = 0x0241A397u;

class CMarkerBrain : public CBrain {
 public:
  // What a marker has hit: a placed model, a person's entity or the player.
  enum HitKind : int32_t { HIT_MODEL = 0, HIT_ENTITY = 1, HIT_PLAYER = 2 };
  struct HitRecord {
    const AnimationMarker* marker = nullptr;
    int32_t kind = HIT_MODEL;
    int32_t index = -1;  // model index, or the entity's person index
    bool operator==(const HitRecord& o) const { return marker == o.marker && kind == o.kind && index == o.index; }
  };

  CMarkerBrain();
  void Update() override;

  void ComputeBladeSegments(float toolStart, float toolEnd);
  void AddIntermediateSegments();
  bool CastSegments();
  void ApplyHits(float pushMultiplier);
  void AddSegment(const LineSegment& segment);
  // The tool in the person's hand, -1 when the hand slot's count is not positive.
  int32_t GetHeldToolId() const;

  std::string markerBone;
  int32_t markerBoneIndex = -1;
  const AnimationMarker* currentMarker = nullptr;
  std::vector<LineSegment> segments;
  std::vector<LineSegment> debugSegments;
  std::vector<NxRaycastHit> hits;
  std::vector<HitRecord> hitList;
  Vec3 bladeDirection{0, 0, 0};

 private:
  bool Done(const HitRecord& record) const;
  void HitModel(const NxRaycastHit& hit, int32_t tool);
  void HitPerson(const NxRaycastHit& hit, int32_t tool);
  void HitPlayer(const NxRaycastHit& hit, int32_t tool, float pushMultiplier);
};
