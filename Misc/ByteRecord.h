#pragma once
// The byte image that the big records of the level files and of the effects'
// tables are kept as, with their named fields at their offsets.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "Platform/D3DXMath.h"

// A fixed-size byte image with little-endian field access at byte offsets.
// Reads and writes outside the image are ignored (reads give zero).
template <size_t N>
struct ByteRecord {
  static constexpr size_t kRecordSize = N;
  std::array<uint8_t, N> bytes{};

  uint8_t u8(size_t at) const { return at < N ? bytes[at] : 0; }
  void setU8(size_t at, uint8_t v) { if (at < N) bytes[at] = v; }
  int8_t i8(size_t at) const { return int8_t(u8(at)); }
  uint16_t u16(size_t at) const { return at + 2 <= N ? uint16_t(bytes[at] | (bytes[at + 1] << 8)) : 0; }
  void setU16(size_t at, uint16_t v) {
    if (at + 2 <= N) { bytes[at] = uint8_t(v); bytes[at + 1] = uint8_t(v >> 8); }
  }
  uint32_t u32(size_t at) const {
    if (at + 4 > N) return 0;
    const uint8_t* p = bytes.data() + at;
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
  }
  void setU32(size_t at, uint32_t v) {
    if (at + 4 > N) return;
    uint8_t* p = bytes.data() + at;
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
  }
  int32_t i32(size_t at) const { return int32_t(u32(at)); }
  void setI32(size_t at, int32_t v) { setU32(at, uint32_t(v)); }
  float f32(size_t at) const { uint32_t b = u32(at); float f; std::memcpy(&f, &b, 4); return f; }
  void setF32(size_t at, float f) { uint32_t b; std::memcpy(&b, &f, 4); setU32(at, b); }
  D3DXVECTOR3 vec3(size_t at) const { return D3DXVECTOR3(f32(at), f32(at + 4), f32(at + 8)); }
  void setVec3(size_t at, const D3DXVECTOR3& v) { setF32(at, v.x); setF32(at + 4, v.y); setF32(at + 8, v.z); }
  // A NUL-terminated text in a field of `field` bytes (stops at the field's end).
  std::string text(size_t at, size_t field) const {
    if (at >= N) return std::string();
    if (at + field > N) field = N - at;
    const char* c = reinterpret_cast<const char*>(bytes.data() + at);
    return std::string(c, strnlen(c, field));
  }
  // Writes a text cut to field - 1 bytes and NUL-pads the rest of the field.
  void setText(size_t at, size_t field, const std::string& s) {
    if (at >= N || field == 0) return;
    if (at + field > N) field = N - at;
    size_t n = std::min(s.size(), field - 1);
    std::memcpy(bytes.data() + at, s.data(), n);
    std::memset(bytes.data() + at + n, 0, field - n);
  }
  void clear() { bytes.fill(0); }
};
