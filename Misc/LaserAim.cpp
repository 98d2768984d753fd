#include "Misc/LaserAim.h"

std::vector<LaserAimRequest>& LaserAimQueue() {
  static std::vector<LaserAimRequest> queue;
  return queue;
}

size_t BuildLaserQuads(const D3DXVECTOR3& eye, LaserVertex* out) {
  auto& queue = LaserAimQueue();
  size_t quads = 0;
  while (!queue.empty()) {
    LaserAimRequest r = queue.back();
    queue.pop_back();
    if (quads >= MaxLaserBeamsPerFrame) continue;  // beyond the filled corner records
    const D3DXVECTOR3 S = r.start;
    const D3DXVECTOR3 E = S + r.direction * r.length;
    // P: the point of the beam's line nearest to the eye.
    D3DXVECTOR3 a, u, P, turned;
    D3DXVECTOR3 SE = E - S, SEye = eye - S;
    D3DXVec3Normalize(&a, &SE);
    P = S + a * D3DXVec3Dot(&SEye, &a);
    D3DXVECTOR3 EyeP = P - eye;
    D3DXVec3Normalize(&u, &EyeP);
    // u turned a quarter turn about a (Rodrigues: cos 0, sin 1): a x u plus the
    // part of u along a.
    D3DXVec3Cross(&turned, &a, &u);
    turned += a * D3DXVec3Dot(&a, &u);
    const D3DXVECTOR3 s = turned * r.halfWidth;
    LaserVertex* q = out + 4 * quads;
    q[0] = {S - s, r.colour};
    q[1] = {S + s, r.colour};
    q[2] = {E - s, r.colour};
    q[3] = {E + s, r.colour};
    ++quads;
  }
  return quads;
}

size_t BuildLaserQuads(const D3DXVECTOR3& eye, std::vector<LaserVertex>& out) {
  out.resize(4 * MaxLaserBeamsPerFrame);
  const size_t quads = BuildLaserQuads(eye, out.data());
  out.resize(4 * quads);
  return quads;
}
