#pragma once
// The script-side vector and the hit record of ray and contact queries. They
// live in the utility layer because the physics fills the record and the
// scripts show it (as "vector3" and "contact"); neither side owns the other.
#include <cmath>
#include <cstdint>

// Three floats with component-wise arithmetic.
struct vector3 {
  float x = 0, y = 0, z = 0;

  vector3() = default;
  vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

  float distSq(const vector3& o) const { return (*this - o).lenSq(); }
  float dist(const vector3& o) const { return std::sqrt(distSq(o)); }
  float lenSq() const { return x * x + y * y + z * z; }
  float len() const { return std::sqrt(lenSq()); }
  float dot(const vector3& o) const { return x * o.x + y * o.y + z * o.z; }
  // Divides by the length in place; a zero vector stays as it is.
  void norm() {
    float l = len();
    if (l == 0.0f) return;
    x /= l;
    y /= l;
    z /= l;
  }

  vector3 operator+(const vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
  vector3 operator-(const vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
  // Component-wise product.
  vector3 operator*(const vector3& o) const { return {x * o.x, y * o.y, z * o.z}; }
  vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  // Exact equality of all three components.
  bool operator==(const vector3& o) const { return x == o.x && y == o.y && z == o.z; }
};
inline vector3 operator*(float s, const vector3& v) { return v * s; }

// The hit record of ray and contact queries, seen by scripts as "contact".
// World units; the normal is a unit vector.
struct ContactElement {
  float depth = 0;
  vector3 pos;
  vector3 normal;
  uint32_t colID = 0;         // 1 << the collision group of the shape hit
  uint32_t material = 0;      // physics material index at the hit
  uint32_t objectID = 0;      // owner index; all bits set when there is none
  uint32_t averageColor = 0;  // packed colour of the surface; all bits set when none
};
