#pragma once
// The way points of a level's scene: the web persons, AI entities and placed
// models travel along. Plain data of the persons library (header-only): the
// placed models walk it, and the level's scene reader, above, fills it.
//
// Stored record (44 bytes): int32 group at 0, position (3 float32) at 4,
// enabled byte at 16, int32 linkCount at 20, a 4-byte placeholder at 24 (the
// links follow the record in the scene file), off byte at 28, float32
// busyUntil at 36, visitMark byte at 40.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Misc/Vec3.h"
#include "Platform/LittleEndian.h"

constexpr size_t WAY_POINT_RECORD_SIZE = 44;

struct WayPoint {
  int32_t group = 0;
  Vec3 position;
  uint8_t enabled = 0;
  int32_t linkCount = 0;
  std::vector<uint16_t> links;  // neighbour indices (the low 16 bits of each link entry)
  uint8_t off = 0;
  float busyUntil = 0;
  uint8_t visitMark = 0;
};

// Decodes a stored record (at least WAY_POINT_RECORD_SIZE bytes; the scene
// reader zero-fills shorter ones). The links are read after it by the caller.
inline WayPoint DecodeWayPoint(const uint8_t* p) {
  auto f32 = [](const uint8_t* at) {
    const uint32_t u = le::load_u32(at);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  WayPoint w;
  w.group = int32_t(le::load_u32(p));
  w.position = Vec3(f32(p + 4), f32(p + 8), f32(p + 12));
  w.enabled = p[16];
  w.linkCount = int32_t(le::load_u32(p + 20));
  w.off = p[28];
  w.busyUntil = f32(p + 36);
  w.visitMark = p[40];
  return w;
}

// The level's way points (WayPointCount is their number); the scene reader fills them.
inline std::vector<WayPoint> g_WayPoints;
