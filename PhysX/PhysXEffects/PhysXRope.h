#pragma once
// Ropes: a vertical chain of capsule bodies joined by spring-loaded spherical
// joints; each segment may be tied to the body of a placed model. Physics units
// (metres, kilograms) throughout; the script side converts world units.
#include <cstdint>
#include <vector>

#include "Misc/Vec3.h"
#include "PhysX/Nx/NxPhysics.h"

// What a rope is made of (the first seven values of a rope, as a script's rope
// description gives them after the unit conversion).
struct RopeParams {
  Vec3 position = Vec3(0, 0, 0);  // where the lowest segment starts
  float height = 10.0f;           // a capsule's length between its cap centres
  float radius = 4.0f;
  int32_t numsegs = 10;
  float density = 2000.0f;        // 0: static segments
  float spring = 500.0f;          // twist and swing springs of every joint
  float damper = 0.5f;
};

class PhysXRope {
 public:
  PhysXRope() = default;
  ~PhysXRope() { release(); }
  PhysXRope(const PhysXRope&) = delete;
  PhysXRope& operator=(const PhysXRope&) = delete;

  // Sets the five values (spring and damper keep theirs) and builds.
  void create(const Vec3& position, float height, float radius, int32_t numsegs, float density);
  // Copies all seven values and builds.
  void create(const RopeParams& params);
  // Ties segment `segment` to the body of placed model `nakModel` (a static
  // body: to the world frame at the segment's joint point).
  void attachSegment(int32_t nakModel, int32_t segment);
  void detachSegment(int32_t segment);
  // Releases the attachment joints, the segment joints and the segments.
  void release();
  // Takes over a rope that a saved game's scene brought back: `segments` bottom
  // to top (null where one did not come back), `joints` every joint made with
  // them. A joint between two neighbouring segments joins them; any other
  // joint that holds a segment ties that segment to a placed model.
  void restore(const RopeParams& params, const std::vector<NxActor*>& segments,
               const std::vector<NxJoint*>& joints);

  bool isBuilt() const { return built_ != 0; }
  uint32_t count() const { return count_; }
  bool isAttached(int32_t segment) const {
    return segment >= 0 && size_t(segment) < attached_.size() && attached_[size_t(segment)] != 0;
  }
  const RopeParams& params() const { return params_; }
  const std::vector<NxActor*>& segments() const { return segments_; }
  const std::vector<NxJoint*>& joints() const { return joints_; }
  const std::vector<NxJoint*>& attachments() const { return attachments_; }

 private:
  void build();
  // The vertical distance between two segments' origins.
  float spacing() const { return 2.0f * radiusCopy_ + heightCopy_; }

  RopeParams params_;
  std::vector<NxActor*> segments_;     // bottom to top; null where the SDK refused
  std::vector<NxJoint*> joints_;       // joint i joins segment i and i + 1
  std::vector<NxJoint*> attachments_;  // joints to placed models
  uint8_t built_ = 0;
  uint32_t count_ = 0;
  std::vector<uint8_t> attached_;
  float radiusCopy_ = 0, heightCopy_ = 0;
  NxScene* scene_ = nullptr;  // the scene the rope was built in
};

// One segment body in the game's scene: a capsule standing on the actor's
// origin; static when the density is 0. Null when the scene refuses.
NxActor* CreateRopeSegment(const NxVec3& position, float height, float radius, float density);
// A spherical joint between two segments (or a segment and a model body) at
// the anchor, axis up, twist and swing limited and sprung. A static actor on
// either side is replaced by the world frame. Null when the scene refuses.
NxJoint* JoinRopeActors(NxActor* a, NxActor* b, const NxVec3& anchor, float spring, float damper);
