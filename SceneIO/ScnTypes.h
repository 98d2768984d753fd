#pragma once
// The value kinds that records hold and that the schema stream writes and reads.
#include <cstdint>
#include <cstring>
#include <vector>

namespace SCN {

struct ScnVec3 {
  float x = 0, y = 0, z = 0;
};
struct ScnQuat {
  float x = 0, y = 0, z = 0, w = 1;
};
// A 3x3 matrix, rows one after another.
struct ScnMat33 {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};
// A pose: rotation and translation.
struct ScnMat34 {
  ScnMat33 M;
  ScnVec3 t;
};
struct ScnBounds3 {
  ScnVec3 min, max;
};
struct ScnTriangle {
  uint32_t v[3] = {0, 0, 0};
};
struct ScnTetrahedron {
  uint32_t v[4] = {0, 0, 0, 0};
};

using ScnFloatArray = std::vector<float>;
using ScnUintArray = std::vector<uint32_t>;
using ScnByteArray = std::vector<uint8_t>;
using ScnVec3Array = std::vector<ScnVec3>;
using ScnTriangleArray = std::vector<ScnTriangle>;
using ScnTetrahedronArray = std::vector<ScnTetrahedron>;

// A float given by its bit pattern (defaults that are not the nearest float to a
// short decimal, such as 0.4 stored as 0x3ECCCCCC).
inline float ScnFloatBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

}  // namespace SCN
