/*
 * Works out on which side of a facing a point lies and how many degrees off it is, in the ground
 * plane; the person version turns the yaw into a forward vector and hands over to the vector
 * version.
 */
#include "persons/PersonSector.h"

#include <algorithm>
#include <cmath>

#include "persons/Persons.h"

namespace {
constexpr float kDegrees = 57.295776f;
}

int TargetSector(const D3DXVECTOR3& f, const D3DXVECTOR3& from, const D3DXVECTOR3& target, float& angle) {
  D3DXVECTOR3 d(target.x - from.x, 0, target.z - from.z);
  D3DXVec3Normalize(&d, &d);
  const float crossY = d.z * f.x - d.x * f.z;
  // Rounding can push the dot product just past 1, where acos would return NaN; hence the clamp.
  angle = std::acos(std::clamp(D3DXVec3Dot(&f, &d), -1.0f, 1.0f)) * kDegrees;
  return crossY >= 0 ? 1 : -1;
}

int GetPersonTargetSector(uint32_t id, const D3DXVECTOR3& target, float& angle) {
  if (id >= uint32_t(PERSON_TABLE_SIZE)) return 0;
  const Person* p = GetPerson(int32_t(id));
  if (!p || !p->slotUsed || p->hidden || p->disabled || p->dead ||
      (p->heroBody && !(int32_t(id) == MainHeroIndex)))
    return 0;
  // Yaw 0 faces +x and yaw -pi/2 faces +z.
  const D3DXVECTOR3 f(std::cos(p->yaw), 0, -std::sin(p->yaw));
  return TargetSector(f, p->position, target, angle);
}
