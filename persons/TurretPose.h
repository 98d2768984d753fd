#pragma once
// The aim a turret person's model is posed with. Per person slot: the turret
// flag, the index of its turret record (-1 none), which bones follow the aim
// (pitch, yaw) and the bone pitch and yaw, each with the two values cleared
// when the angle is set. The turret code (Combat/TurretPersons) writes them;
// the pose of a turret person (kinds 43 and 44, or flagged) reads them as its
// aim angles, so its gun, neck and spine bones turn with its aim.
#include <array>
#include <cstdint>

#include "Platform/D3DXMath.h"
#include "persons/Persons.h"

struct TurretBones {
  uint8_t turretFlag = 0;
  int32_t record = -1;
  uint8_t pitchBone = 0, yawBone = 0;
  float bonePitch[3] = {0, 0, 0};
  float boneYaw[3] = {0, 0, 0};
};

extern std::array<TurretBones, PERSON_TABLE_SIZE> TurretBonesOf;

// True for a turret person (group 43 or 44, or its turret flag set); then
// `angles` is its pose's aim angles: (bone pitch, bone yaw, 0).
bool TurretPoseAngles(int32_t person, const Person& p, D3DXVECTOR3* angles);
