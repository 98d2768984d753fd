#pragma once
// Brains that move bones rather than choose where to go: the spine brain keeps
// a soldier's upper-body aim point (following its target in front of it,
// resting ahead of it otherwise), and the robot brain turns a robot's head
// toward what it watches, picks its enemies and freezes it while its stamina
// is below 0.
#include <cstdint>

#include "Entity/Brain/Brain.h"
#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

// value moves by (target - value) x factor; a step past the target lands on it.
void ApproachValue(float& value, float target, float factor);

class CSpineBrain : public CBrain {
 public:
  static constexpr int32_t kType = 19;
  CSpineBrain();
  void Update() override;
  // The rest point in the world: the rest offset in the person's frame
  // (rebuilt here). Entering a rest keeps the point where it is.
  Vec3 GetRestPoint();

  bool aiming = false;
  bool localMode = true;
  Vec3 currentAim{0, 0, 0};
  Vec3 localAim{0, 80, 500};
  Vec3 restOffset{0, 80, 500};
  D3DXMATRIX frame;
};

class CRobotBrain : public CBrain {
 public:
  static constexpr int32_t kType = 13;
  CRobotBrain();
  void Update() override;
  // The ping of the person pass: the head turns toward the watched entity.
  bool OnEvent(CEvent* event) override;

  float headAngle = 0;
};
