#pragma once
// The game's own three-float vector (world units are centimetres).
#include "Platform/D3DXMath.h"

struct Vec3 {
  float x = 0, y = 0, z = 0;
  Vec3() = default;
  Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  Vec3(const D3DXVECTOR3& v) : x(v.x), y(v.y), z(v.z) {}
  operator D3DXVECTOR3() const { return D3DXVECTOR3(x, y, z); }
};
