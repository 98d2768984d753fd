#pragma once
// What the game bodies, breaking and level joints share inside
// kavel_physics_level: calls upward that are logged once while unset
// (Misc/UpwardCall.h), and the joint slots of the scene's placed-model
// physics records.
#include <cstdint>

#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Misc/Vec3.h"

// The placed-model physics record of the scene (11,776 bytes) is 128 joint
// slots of 92 bytes. A slot, little-endian:
//   0 used (byte)          4 linked placed model (int32)   8 kind (byte: 0 fixed,
//   1 spherical, 2 revolute; 17 and 18 are the vehicles' wheels)
//   12 local anchor (3 floats, world units, the model's frame)
//   24 link angles (pitch, yaw, roll; degrees in the file, radians here)
//   36 motor: target velocity, maximum force, free-spin value (3 floats)
//   48 limit angles first, second, third (3 floats, degrees)
//   60 world (byte)        61 breakable (byte)
//   64 break force (float) 68 break torque (float)       72..91 unused
constexpr int kJointSlots = 128;
constexpr int kLevelJointSlots = 16;  // the slots that become joints
constexpr size_t kJointSlotSize = 92;

struct JointSlot {
  uint8_t used = 0;
  int32_t linked = -1;
  uint8_t kind = 0;
  Vec3 anchor;
  Vec3 angles;  // radians
  float motorVelocity = 0, motorForce = 0, motorFreeSpin = 0;
  float limits[3] = {0, 0, 0};  // degrees
  uint8_t world = 0, breakable = 0;
  float breakForce = 0, breakTorque = 0;
};

// Slot s of placed model n; an unused slot when the model has no record.
JointSlot ReadJointSlot(int32_t n, int s);
// Writes a slot into a physics record image (the scene writer's side).
void WriteJointSlot(uint8_t* record, int s, const JointSlot& slot);
