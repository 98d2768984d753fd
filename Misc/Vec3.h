#pragma once
// The game's own three-float vector (world units are centimetres). It is a
// D3DXVECTOR3 with the game's helpers, so it can be passed to every D3DX function.
#include <cstdint>

#include "Platform/D3DXMath.h"

struct Vec3 : D3DXVECTOR3 {
  Vec3() = default;
  Vec3(float x_, float y_, float z_) : D3DXVECTOR3(x_, y_, z_) {}
  Vec3(const D3DXVECTOR3& v) : D3DXVECTOR3(v) {}  // NOLINT: implicit on purpose

  Vec3& Set(float x_, float y_, float z_) {
    x = x_;
    y = y_;
    z = z_;
    return *this;
  }
  Vec3& Zero() { return Set(0, 0, 0); }

  Vec3 operator+() const { return *this; }
  Vec3 operator+(const Vec3& b) const { return Vec3(x + b.x, y + b.y, z + b.z); }
  Vec3 operator-(const Vec3& b) const { return Vec3(x - b.x, y - b.y, z - b.z); }
  Vec3 operator-() const { return Vec3(-x, -y, -z); }
  Vec3 operator*(float f) const { return Vec3(x * f, y * f, z * f); }
  Vec3 operator/(float f) const { return *this * (1.0f / f); }
  friend Vec3 operator*(float f, const Vec3& v) { return v * f; }
  Vec3& operator+=(const Vec3& b) { x += b.x; y += b.y; z += b.z; return *this; }
  Vec3& operator-=(const Vec3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
  Vec3& operator*=(float f) { x *= f; y *= f; z *= f; return *this; }
  Vec3& operator/=(float f) { return *this *= 1.0f / f; }

  float Dot(const Vec3& b) const { return x * b.x + y * b.y + z * b.z; }
  // this × b: (y·b.z − z·b.y, z·b.x − x·b.z, x·b.y − y·b.x)
  Vec3 Cross(const Vec3& b) const { return Vec3(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x); }
  float Length() const;
  float LengthSq() const { return x * x + y * y + z * z; }
  // √(x² + z²)
  float LengthXZ() const;
  float Distance(const Vec3& b) const;
  // Distance in the x–z plane; y is ignored.
  float DistanceXZ(const Vec3& b) const;
  // To unit length in place; a zero vector stays (0, 0, 0).
  Vec3& Normalize();
  // To the given length in place; a zero vector stays (0, 0, 0).
  Vec3& SetLength(float length);
  // out = (0, −atan2(z, x), elevation above the x–z plane, positive upward);
  // a zero vector gives (0, 0, 0).
  void ToAngles(Vec3& out) const;
  // 0xFF000000 | trunc(x·255) << 16 | trunc(y·255) << 8 | trunc(z·255), combined
  // with OR and not clamped: components outside 0..1 spill into the bytes above.
  uint32_t ToARGB() const;
};

static_assert(sizeof(Vec3) == 12, "Vec3 is three floats, laid out as D3DXVECTOR3");
