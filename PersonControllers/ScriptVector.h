#pragma once
// Scripts hand positions over as vector3 (Misc/ContactElement.h); the person
// code works in Vec3.
#include "Misc/ContactElement.h"
#include "Misc/Vec3.h"

inline Vec3 ToVec3(const vector3& v) { return Vec3(v.x, v.y, v.z); }
inline vector3 ToVector3(const D3DXVECTOR3& v) { return vector3(v.x, v.y, v.z); }
