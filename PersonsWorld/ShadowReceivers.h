#pragma once
// The level faces that receive a projected shadow (inside the model renderer
// and its tests).
#include <vector>

#include "Platform/D3DXMath.h"

struct LevelMap;

// Quads take vertices from 0, triangles from kReceiverTriangleBase; each list
// stops at kReceiverLimit vertices.
constexpr unsigned kReceiverTriangleBase = 8000;
constexpr unsigned kReceiverLimit = 7990;

struct ShadowReceiverList {
  std::vector<D3DXVECTOR3> triangles;  // 3 corners each
  std::vector<D3DXVECTOR3> quads;      // 4 corners each
};
struct ShadowReceiverStats {
  unsigned long long vertices = 0, triangles = 0;
};
extern ShadowReceiverStats g_ShadowReceiverStats;

// The visible cells' faces in the box (and inside the planes when given) that
// are opaque or fully transparent and face the light direction.
void CollectShadowReceivers(const LevelMap& map, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax,
                            const D3DXVECTOR3& lightDir, const D3DXPLANE* planes, ShadowReceiverList& out);
bool BoxOutsidePlanes(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const D3DXPLANE* planes, int count);
// The five planes of the last BuildShadowLightView.
const D3DXPLANE* ShadowReceiverPlanes();
