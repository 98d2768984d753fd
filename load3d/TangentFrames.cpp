/*
 * Finds where u and v grow across a textured triangle, then fits those directions to each corner's
 * normal. The triangle step depends only on positions and texture coordinates, so its result can
 * serve several corners with different normals. Tangent and binormal are each made perpendicular
 * to the normal, but not to each other.
 */
#include "load3d/TangentFrames.h"
#include "Platform/MathHelpers.h"

#include <cmath>
#include <utility>

namespace {

struct Corner {
  D3DXVECTOR3 p;
  float u, v;
};


// Removes the part along n, normalises; an exact zero becomes `fallback`.
D3DXVECTOR3 Orthonormal(D3DXVECTOR3 t, const D3DXVECTOR3& n, const D3DXVECTOR3& fallback) {
  // Takes out the whole part along n only if n has unit length.
  t = t - n * Dot(t, n);
  float len = std::sqrt(Dot(t, t));
  if (len > 0) t = t * (1.0f / len);
  if (t.x == 0 && t.y == 0 && t.z == 0) t = fallback;
  return t;
}

}  // namespace

TriangleDirections TriangleTangentDirections(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                                             const float uvA[2], const float uvB[2], const float uvC[2]) {
  Corner P{a, uvA[0], uvA[1]}, Q{b, uvB[0], uvB[1]}, R{c, uvC[0], uvC[1]};
  TriangleDirections out;

  // Tangent: order by falling v, cut edge P-R at the middle corner's v.
  if (P.v < Q.v) std::swap(P, Q);
  if (P.v < R.v) std::swap(P, R);
  if (Q.v < R.v) std::swap(Q, R);
  // After the sort P.v - R.v is the full v range, so f lies in 0..1: v of 1, 0.75 and 0 gives
  // 0.25. When all three v are nearly equal, f = 1 avoids dividing by almost zero and makes S the
  // corner R.
  float f = std::fabs(R.v - P.v) < 1e-9f ? 1.0f : (Q.v - P.v) / (R.v - P.v);
  D3DXVECTOR3 S = P.p + (R.p - P.p) * f;
  float uS = P.u + (R.u - P.u) * f;
  out.tangent = S - Q.p;
  // S and Q share the same v, so only u changes between them; the flip makes it grow.
  if (Q.u > uS) out.tangent = -out.tangent;

  // Binormal: from that order, sort by falling u, cut at the middle corner's u.
  if (P.u < Q.u) std::swap(P, Q);
  if (R.u > P.u) std::swap(P, R);
  if (Q.u < R.u) std::swap(Q, R);
  f = std::fabs(R.u - P.u) < 1e-9f ? 1.0f : (Q.u - P.u) / (R.u - P.u);
  S = P.p + (R.p - P.p) * f;
  float vS = P.v + (R.v - P.v) * f;
  out.binormal = S - Q.p;
  if (Q.v > vS) out.binormal = -out.binormal;
  return out;
}

void CornerTangents(const TriangleDirections& d, const D3DXVECTOR3& normal, D3DXVECTOR3* tangent,
                    D3DXVECTOR3* binormal) {
  *tangent = Orthonormal(d.tangent, normal, D3DXVECTOR3(1, 0, 0));
  *binormal = Orthonormal(d.binormal, normal, D3DXVECTOR3(0, 0, 1));
}

uint8_t ComputeTriangleTangents(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c, const float uvA[2],
                                const float uvB[2], const float uvC[2], const D3DXVECTOR3& normal,
                                D3DXVECTOR3* tangent, D3DXVECTOR3* binormal) {
  CornerTangents(TriangleTangentDirections(a, b, c, uvA, uvB, uvC), normal, tangent, binormal);
  return 1;
}

uint32_t PackUnitVector(const D3DXVECTOR3& v) {
  auto b = [](float c) {
    // Truncation sends -1 to 0, 0 to 127 and 1 to 255.
    int x = int((c + 1.0f) * 127.5f);
    // Rounding can push a component slightly past 1; unclamped, 256 would spill into the
    // neighbouring byte.
    return uint32_t(x < 0 ? 0 : x > 255 ? 255 : x);
  };
  return (b(v.x) << 16) | (b(v.y) << 8) | b(v.z);
}

void PackCornerTangents(const TriangleDirections& d, const D3DXVECTOR3& normal, uint32_t out[3]) {
  D3DXVECTOR3 t, bn;
  CornerTangents(d, normal, &t, &bn);
  out[0] = PackUnitVector(normal);
  out[1] = PackUnitVector(t);
  out[2] = PackUnitVector(bn);
}

uint8_t ComputeTriangleTangentsPacked(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                                      const float uvA[2], const float uvB[2], const float uvC[2],
                                      const D3DXVECTOR3& normal, uint32_t out[3]) {
  PackCornerTangents(TriangleTangentDirections(a, b, c, uvA, uvB, uvC), normal, out);
  return 1;
}
