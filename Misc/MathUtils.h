#pragma once
// Vector and matrix helpers shared by the whole game: transforms, colour packing,
// the renderer's projection and view matrices, the yaw/pitch/roll split of a
// rotation, a ray–triangle test, and the processor-selected vector length and
// normalisation. Matrices are D3DX's: row vectors (p' = p × M), row-major, the
// translation in row 3.
//
// Not thread-safe: MultiplyMatrixTemp's rotating results, the two routine pointers
// and the camera globals are process-wide and belong to the main thread.
#include <cstdint>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

// ---- Processor-selected length and normalisation -------------------------------

using Vec3LengthFn = float (*)(const Vec3& v);
using Vec3NormalizeFn = D3DXVECTOR3* (*)(D3DXVECTOR3* out, const D3DXVECTOR3* v);

// Start as Vec3Length and D3DXVec3Normalize; SelectVectorRoutines may change them.
extern Vec3LengthFn Vec3LengthProc;
extern Vec3NormalizeFn Vec3NormalizeProc;

// s = x² + y² + z²; 0 when s is 0, else √s.
float Vec3Length(const Vec3& v);
// As Vec3Length, with the SSE square root.
float Vec3LengthSSE(const Vec3& v);
// s × a reciprocal-square-root estimate of s (0 when s is 0). The estimate is
// refined once, so the result is good to well over the 15 bits callers rely on.
float Vec3Length3DNow(const Vec3& v);
// v × the same estimate of 1/|v|; a zero vector stays zero. Returns out.
D3DXVECTOR3* Vec3Normalize3DNow(D3DXVECTOR3* out, const D3DXVECTOR3* v);

struct CpuVectorFeatures {
  bool sse = false;       // CPUID function 1, EDX bit 25
  bool amd3DNow = false;  // CPUID function 80000001h, EDX bit 31
};
CpuVectorFeatures QueryCpuVectorFeatures();

// Stores the SSE bit in sseFlag (the console variable "sse"), then: with sseFlag
// non-zero the length becomes Vec3LengthSSE; with 3DNow! (tested second, so it wins)
// the length and normalisation become the 3DNow variants. Run once at start-up;
// changing the flag later has no effect. The first form queries the processor.
void SelectVectorRoutines(int& sseFlag);
void SelectVectorRoutines(int& sseFlag, const CpuVectorFeatures& cpu);

// ---- Vector helpers -------------------------------------------------------------

// Copies three floats.
void CopyVec3(float* dst, const float* src);
// Physics metres to world centimetres: out = v × 100. Returns out.
Vec3& VecToWorldUnits(Vec3& out, const float* v);
// v = D3DXVec3TransformCoord(v, m), in place. Returns v.
Vec3& TransformCoord(Vec3& v, const D3DXMATRIX& m);
// p × M with the translation row and no division by w.
Vec3 TransformPoint(const Vec3& p, const D3DXMATRIX& m);
// v × the upper 3x3 of M.
Vec3 TransformNormal(const Vec3& v, const D3DXMATRIX& m);
// trunc(255·alpha) << 24 + trunc(127·x + 128) << 16 + trunc(127·y + 128) << 8 +
// trunc(127·z + 128); not clamped, so out-of-range values carry into the next byte.
uint32_t PackNormalToColor(const Vec3& n, float alpha);

// A float taken to 0..255: values from damaged data (huge, not a number) clamp
// instead of overflowing the conversion.
inline int ClampToByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return int(v);
}
// The nearest whole value; an exact half goes up (2.5 → 3, −2.5 → −2).
float RoundFloat(float x);
float Atan2F(float y, float x);
// Centre and half extents of the points' axis-aligned box. A null array or a count
// below 1 leaves both outputs untouched.
void ComputePointsBounds(const Vec3* points, int count, Vec3& centre, Vec3& halfExtents);
// out = n + a·p + b·q, where p and q are unit directions perpendicular to the unit
// normal n (q = n × p). Returns out.
Vec3& BasisFromNormal(const Vec3& n, float a, float b, Vec3& out);
// Ray against triangle, both faces. Rays parallel to the plane (|det| ≤ 0.001) miss.
// The distance is not tested: a triangle behind the origin on the ray's line hits.
bool RayHitsTriangle(const Vec3& origin, const Vec3& direction, const Vec3& c0, const Vec3& c1, const Vec3& c2);

// ---- Matrix helpers -------------------------------------------------------------

// Nine floats, row-major.
struct Mat33 {
  float m[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
};

// out = a × b; out may be a or b.
D3DXMATRIX* MatrixMultiply4x4(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b);
// a × b into the next of 16 rotating static matrices: a result stays valid for 15
// further calls.
D3DXMATRIX* MultiplyMatrixTemp(const D3DXMATRIX* a, const D3DXMATRIX* b);
// out = a × b for 3x3 matrices; out may be a or b.
Mat33* Mat33Multiply(Mat33* out, const Mat33* a, const Mat33* b);
// Upper 3x3 = the transpose of m (its row i becomes column i); no translation.
D3DXMATRIX* MatrixFromMat33(D3DXMATRIX* out, const Mat33* m);
D3DXMATRIX* MatrixRotationX(D3DXMATRIX* out, float angle);
D3DXMATRIX* MatrixRotationY(D3DXMATRIX* out, float angle);
// Perspective frustum from its near-plane rectangle. m20 = (l + r) / (r − l) and
// m21 = (t + b) / (t − b): the opposite signs of D3DXMatrixPerspectiveOffCenterLH.
D3DXMATRIX* MatrixPerspectiveOffCenter(D3DXMATRIX* out, float l, float r, float t, float b, float n, float f);
// m00 = cot(fovY/2)·k, m11 = cot(fovY/2); k is height / width (0.75 for 4:3).
D3DXMATRIX* MatrixPerspectiveFov(D3DXMATRIX* out, float fovY, float k, float n, float f);
// A perspective matrix shifted by (dx, dy) pixels of a w × h target; k is width /
// height here. With no offset m00 = cot(fovY/2) / k.
D3DXMATRIX* MatrixPerspectiveFovJitter(D3DXMATRIX* out, float fovY, float k, float n, float f, float dx, float dy,
                                       float w, float h);

// The camera roll in radians (kept by the frame renderer) and the camera's view
// direction (overwritten by CubeFaceViewMatrix).
extern float CameraRoll;
extern Vec3 ViewDirection;

// A left-handed look-at matrix followed by a rotation about z by CameraRoll.
D3DXMATRIX* MatrixLookAtRoll(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* target,
                             const D3DXVECTOR3* up);
// The view from position through cube face 0..5 (+x, −x, +y, −y, +z, −z); stores the
// face's direction in ViewDirection. A face outside 0..5 returns null and changes
// nothing.
D3DXMATRIX* CubeFaceViewMatrix(D3DXMATRIX* out, int face, const D3DXVECTOR3* position);
// Splits a rotation built as D3DXMatrixRotationYawPitchRoll into its angles; pitch is
// in [−π/2, π/2]. Returns false at the poles (|m21| ≥ 1), where roll is reported as 0
// and the yaw carries the whole turn about the vertical.
bool MatrixToYawPitchRoll(const D3DXMATRIX* m, float* yaw, float* pitch, float* roll);
