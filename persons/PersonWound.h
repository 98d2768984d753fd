#pragma once
// A hit on a person noted for its wound decals: the next draw of the person
// marks the skin near the point that faces the hit (world units).
#include "Platform/D3DXMath.h"
#include "persons/Person.h"

// The reach of a bullet's wound round its hit point.
constexpr float BULLET_WOUND_RADIUS = 20.0f;

inline void RecordPersonWound(Person& p, const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float radius) {
  D3DXVECTOR3 dir = direction;
  if (D3DXVec3LengthSq(&dir) <= 0) return;
  D3DXVec3Normalize(&dir, &dir);
  p.woundPoint = Vec3{point.x, point.y, point.z};
  p.woundDir = Vec3{dir.x, dir.y, dir.z};
  p.woundRadius = radius;
  p.newWound = 1;
}
