#pragma once
// Per-corner tangent frames of a textured triangle: the directions in which u
// (tangent) and v (binormal) grow, made perpendicular to the corner normal.
#include <cstdint>

#include "Platform/D3DXMath.h"

// Always returns 1.
uint8_t ComputeTriangleTangents(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const float uvA[2],
                                const float uvB[2], const float uvC[2], const D3DXVECTOR3& normal,
                                D3DXVECTOR3* tangent, D3DXVECTOR3* binormal);
// The same, in two steps for triangles whose corners differ only in their
// normals: the triangle's own directions (not normalised), then a corner's.
struct TriangleDirections {
  D3DXVECTOR3 tangent, binormal;
};
TriangleDirections TriangleTangentDirections(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                                             const float uvA[2], const float uvB[2], const float uvC[2]);
void CornerTangents(const TriangleDirections& d, const D3DXVECTOR3& normal, D3DXVECTOR3* tangent,
                    D3DXVECTOR3* binormal);
// The normal, tangent and binormal packed as 0x00XXYYZZ, each byte
// truncate((component + 1) x 127.5). Always returns 1.
uint8_t ComputeTriangleTangentsPacked(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                                      const float uvA[2], const float uvB[2], const float uvC[2],
                                      const D3DXVECTOR3& normal, uint32_t out[3]);
uint32_t PackUnitVector(const D3DXVECTOR3& v);
// A corner's packed frame from its triangle's directions.
void PackCornerTangents(const TriangleDirections& d, const D3DXVECTOR3& normal, uint32_t out[3]);
