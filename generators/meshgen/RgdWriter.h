#pragma once
// Test-side writer of ragdoll settings files (".rgd"): a little-endian record
// count, then one 204-byte record per bone: bone, six joint motions (x, y, z,
// twist, swing 1, swing 2), five limits of four floats (linear, twist high,
// twist low, swing 1, swing 2), joint axis angles (degrees), anchor (metres),
// material, damage factor and the body's start pose (row-major 4x4, world
// units).
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Platform/D3DXMath.h"
#include "Platform/LittleEndian.h"

namespace rgdwriter {

struct Limit {
  float value = 0, restitution = 0, spring = 0, damping = 0;
};

struct Record {
  int32_t bone = 0;
  std::array<int32_t, 6> motions{{0, 0, 0, 2, 2, 2}};
  Limit linear, twistHigh, twistLow, swing1, swing2;
  D3DXVECTOR3 angles{0, 0, 0};
  D3DXVECTOR3 anchor{0, 0, 0};
  int32_t material = 0;
  float damageFactor = 1.0f;
  D3DXMATRIX pose;
  Record() { D3DXMatrixIdentity(&pose); }
};

inline void PutF(std::vector<uint8_t>& out, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  uint8_t b[4];
  le::store_u32(b, bits);
  out.insert(out.end(), b, b + 4);
}
inline void PutI(std::vector<uint8_t>& out, uint32_t v) {
  uint8_t b[4];
  le::store_u32(b, v);
  out.insert(out.end(), b, b + 4);
}

inline std::vector<uint8_t> Write(const std::vector<Record>& records, int32_t storedCount = -1) {
  std::vector<uint8_t> out;
  PutI(out, storedCount < 0 ? uint32_t(records.size()) : uint32_t(storedCount));
  for (const Record& r : records) {
    PutI(out, uint32_t(r.bone));
    for (int32_t m : r.motions) PutI(out, uint32_t(m));
    for (const Limit* l : {&r.linear, &r.twistHigh, &r.twistLow, &r.swing1, &r.swing2})
      PutF(out, l->value), PutF(out, l->restitution), PutF(out, l->spring), PutF(out, l->damping);
    PutF(out, r.angles.x), PutF(out, r.angles.y), PutF(out, r.angles.z);
    PutF(out, r.anchor.x), PutF(out, r.anchor.y), PutF(out, r.anchor.z);
    PutI(out, uint32_t(r.material));
    PutF(out, r.damageFactor);
    for (int k = 0; k < 16; ++k) PutF(out, r.pose.m[k / 4][k % 4]);
  }
  return out;
}

}  // namespace rgdwriter
