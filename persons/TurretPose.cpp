/*
 * Serves a person slot's stored turret angles to the pose; the output stays untouched on false.
 */
#include "persons/TurretPose.h"

std::array<TurretBones, PERSON_TABLE_SIZE> TurretBonesOf;

bool TurretPoseAngles(int32_t person, const Person& p, D3DXVECTOR3* angles) {
  // Must precede the table lookup, since operator[] checks no bounds.
  if (person < 0 || person >= PERSON_TABLE_SIZE) return false;
  const TurretBones& b = TurretBonesOf[size_t(person)];
  if (p.group != 43 && p.group != 44 && !b.turretFlag) return false;
  *angles = D3DXVECTOR3(b.bonePitch[0], b.boneYaw[0], 0);
  return true;
}
