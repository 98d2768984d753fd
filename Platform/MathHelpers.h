#pragma once
// The small helpers many files of the tree share: a unit vector, the dot
// product, a saturating float-to-int conversion, a finite check, the centred random number, a lower-case copy of a
// name and a float's bits as a render-state value. One copy here, beside the
// math (Platform/D3DXMath.h), instead of one per file.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "Platform/D3DXMath.h"
#include "Platform/MsRand.h"

// `v` scaled to length 1 (D3DXVec3Normalize); a zero vector stays zero.
inline D3DXVECTOR3 Unit(const D3DXVECTOR3& v) {
  D3DXVECTOR3 u;
  D3DXVec3Normalize(&u, &v);
  return u;
}

// `p` lies strictly inside the box from `lo` to `hi` (a point on a face is
// outside), as the trigger volumes and the zone portals test it.
inline bool InsideOpenBox(const D3DXVECTOR3& p, const D3DXVECTOR3& lo, const D3DXVECTOR3& hi) {
  return p.x > lo.x && p.x < hi.x && p.y > lo.y && p.y < hi.y && p.z > lo.z && p.z < hi.z;
}

// `v` turned by a yaw about the vertical axis.
inline D3DXVECTOR3 RotateByYaw(const D3DXVECTOR3& v, float yaw) {
  D3DXMATRIX r;
  D3DXMatrixRotationY(&r, yaw);
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &r);
  return out;
}

inline float Dot(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A float truncated toward zero into an int32, held at the int32's ends when
// past them (a value from damaged data); NaN gives 0.
inline int32_t SaturatingInt32(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

// No coordinate is infinite or NaN.
inline bool Finite(const D3DXVECTOR3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A random number in [-1, 1] peaked at 0: the difference of two draws of the
// game's generator (ms_rand), so it advances the generator twice.
inline float Centred() { return float(ms_rand() - ms_rand()) / 65534.0f; }

// `s` with its ASCII letters in lower case (other bytes kept).
inline std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The bits of `f` as a render-state value (a DWORD of the device).
inline uint32_t F2DW(float f) {
  uint32_t d;
  std::memcpy(&d, &f, 4);
  return d;
}
