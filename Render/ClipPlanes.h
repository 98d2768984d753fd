#pragma once
// The clip-plane record and the global clip-plane table of the view tests.
// A plane (normal, d) has a point p in front when normal . p + d >= 0.
// Records 0-4: reflection planes; 5-10: view planes; 11 + 5k ... 15 + 5k:
// portal volume k. The level loader sizes the table for its portals.
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

struct ClipPlane {
  D3DXVECTOR3 normal;
  float d = 0;
  float negD = 0;         // always -d
  uint32_t boxOutside = 0;  // first record of a portal volume: box wholly outside
};

// The plane table: 11 + 5 x portal count records while a map is loaded.
inline std::vector<ClipPlane> ClipPlaneTable;
inline int32_t PortalVolumeCount = 0;

// The plane through `point` with the unit `normal`.
inline void SetClipPlane(ClipPlane& p, const D3DXVECTOR3& normal, const D3DXVECTOR3& point) {
  p.normal = normal;
  p.d = -(normal.x * point.x + normal.y * point.y + normal.z * point.z);
  p.negD = -p.d;
}
