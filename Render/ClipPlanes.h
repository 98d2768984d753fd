#pragma once
// The clip-plane record and the global clip-plane table of the view tests.
// A plane (normal, d) has a point p in front when normal . p + d >= 0.
// Records 0-4: reflection planes; 5-10: view planes; 11 + 5k ... 15 + 5k:
// portal volume k (its id is 11 + 5k). The level loader sizes the table for its
// portals; the table never holds fewer than the 11 fixed records, so the view
// tests may run with no level loaded.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

struct ClipPlane {
  D3DXVECTOR3 normal;
  float d = 0;
  float negD = 0;           // always -d
  uint32_t boxOutside = 0;  // first record of a portal volume: the last box tested lies wholly outside
};
static_assert(sizeof(ClipPlane) == 24, "ClipPlane is a 24-byte record");

constexpr int CLIP_FIXED_PLANES = 11;  // 5 reflection + 6 view planes
constexpr int CLIP_VIEW_FIRST = 5, CLIP_VIEW_LAST = 10;
constexpr int CLIP_PLANES_PER_VOLUME = 5;

// The plane table: 11 + 5 x portal count records while a map is loaded.
inline std::vector<ClipPlane> ClipPlaneTable = std::vector<ClipPlane>(CLIP_FIXED_PLANES);
inline int32_t PortalVolumeCount = 0;

// Sizes the table for `portalCount` portal quads (all records cleared) and
// drops the volumes of the last view.
inline void ResetClipPlaneTable(size_t portalCount) {
  ClipPlaneTable.assign(CLIP_FIXED_PLANES + CLIP_PLANES_PER_VOLUME * portalCount, ClipPlane());
  PortalVolumeCount = 0;
}

// The plane through `point` with the unit `normal`.
inline void SetClipPlane(ClipPlane& p, const D3DXVECTOR3& normal, const D3DXVECTOR3& point) {
  p.normal = normal;
  p.d = -(normal.x * point.x + normal.y * point.y + normal.z * point.z);
  p.negD = -p.d;
}

// A plane given as (a, b, c, d).
inline void SetClipPlane(ClipPlane& p, const D3DXPLANE& plane) {
  p.normal = D3DXVECTOR3(plane.a, plane.b, plane.c);
  p.d = plane.d;
  p.negD = -plane.d;
}
