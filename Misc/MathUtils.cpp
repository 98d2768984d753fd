/*
 * Does the game's vector and matrix arithmetic, mostly as functions of their arguments alone. The
 * lasting state is small: two routine pointers, usable from the start and repointed by
 * SelectVectorRoutines from the processor's CPUID bits; the ring of results in MultiplyMatrixTemp;
 * CameraRoll, which MatrixLookAtRoll reads; and ViewDirection, which CubeFaceViewMatrix
 * overwrites. The length and normalising routines written here test for a zero vector before they
 * divide, so it stays zero instead of turning into NaN.
 */
#include "Misc/MathUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
// Guards the intrinsics and the CPUID query. On other processors the same functions exist but use
// std::sqrt, and no vector feature is reported.
#define KAVEL_X86 1
#endif

// ---- Processor-selected length and normalisation -------------------------------

Vec3LengthFn Vec3LengthProc = Vec3Length;
Vec3NormalizeFn Vec3NormalizeProc = D3DXVec3Normalize;

namespace {

float SumOfSquares(float x, float y, float z) { return x * x + y * y + z * z; }

// Reciprocal square root estimate with one Newton-Raphson step.
float ReciprocalSqrtEstimate(float s) {
#ifdef KAVEL_X86
  float e = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(s)));
#else
  float e = 1.0f / std::sqrt(s);
#endif
  // Newton's step for 1/√s: with s = 4 and e = 0.4999 the factor is about 1.0002 and the result
  // about 0.49999997. s must not be 0, which would give infinity times zero; both callers test for
  // it first.
  return e * (1.5f - 0.5f * s * e * e);
}

}  // namespace

float Vec3Length(const Vec3& v) {
  const float s = SumOfSquares(v.x, v.y, v.z);
  return s == 0.0f ? 0.0f : std::sqrt(s);
}

float Vec3LengthSSE(const Vec3& v) {
  const float s = SumOfSquares(v.x, v.y, v.z);
  if (s == 0.0f) return 0.0f;
#ifdef KAVEL_X86
  return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(s)));
#else
  return std::sqrt(s);
#endif
}

float Vec3Length3DNow(const Vec3& v) {
  const float s = SumOfSquares(v.x, v.y, v.z);
  // s · (1/√s) is √s, so no square root instruction is needed.
  return s == 0.0f ? 0.0f : s * ReciprocalSqrtEstimate(s);
}

D3DXVECTOR3* Vec3Normalize3DNow(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  const float s = SumOfSquares(v->x, v->y, v->z);
  if (s == 0.0f) {
    *out = D3DXVECTOR3(0, 0, 0);
  } else {
    // One factor is worked out before out is written, so out may be v itself.
    const float k = ReciprocalSqrtEstimate(s);
    *out = D3DXVECTOR3(v->x * k, v->y * k, v->z * k);
  }
  return out;
}

CpuVectorFeatures QueryCpuVectorFeatures() {
  CpuVectorFeatures cpu;
#ifdef KAVEL_X86
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d)) cpu.sse = (d & (1u << 25)) != 0;
  // The highest extended function number is asked for first, because function 80000001h means
  // nothing on a processor that does not report it.
  if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d))
    cpu.amd3DNow = (d & (1u << 31)) != 0;
#endif
  return cpu;
}

void SelectVectorRoutines(int& sseFlag) { SelectVectorRoutines(sseFlag, QueryCpuVectorFeatures()); }

// Both pointers go back to the plain routines first, so a second call does not keep an earlier
// choice. The value passed in sseFlag is overwritten before it is tested and has no influence.
void SelectVectorRoutines(int& sseFlag, const CpuVectorFeatures& cpu) {
  Vec3LengthProc = Vec3Length;
  Vec3NormalizeProc = D3DXVec3Normalize;
  sseFlag = cpu.sse ? 1 : 0;
  if (sseFlag != 0) Vec3LengthProc = Vec3LengthSSE;
  if (cpu.amd3DNow) {
    Vec3LengthProc = Vec3Length3DNow;
    Vec3NormalizeProc = Vec3Normalize3DNow;
  }
}

// ---- Vec3 members ----------------------------------------------------------------

float Vec3::Length() const { return std::sqrt(LengthSq()); }

float Vec3::LengthXZ() const { return std::sqrt(x * x + z * z); }

float Vec3::Distance(const Vec3& b) const { return (*this - b).Length(); }

float Vec3::DistanceXZ(const Vec3& b) const { return (*this - b).LengthXZ(); }

Vec3& Vec3::Normalize() {
  const float len = Length();
  if (len == 0.0f) return Zero();
  return *this *= 1.0f / len;
}

// Scales by length / len: (3, 0, 4) set to 10 has len 5 and becomes (6, 0, 8). A negative length
// reverses the direction. A zero vector has no direction to scale and stays zero whatever length
// is asked for.
Vec3& Vec3::SetLength(float length) {
  const float len = Length();
  if (len == 0.0f) return Zero();
  return *this *= length / len;
}

void Vec3::ToAngles(Vec3& out) const {
  const float len = Length();
  if (len == 0.0f) {
    out.Zero();
    return;
  }
  // The ratio cannot exceed 1 with the length computed above; the clamp keeps acos
  // defined whatever rounding does.
  float elevation = std::acos(std::min(LengthXZ() / len, 1.0f));
  if (y < 0.0f) elevation = -elevation;
  out.Set(0.0f, -std::atan2(z, x), elevation);
}

// Expects components in 0..1, since nothing is clamped. Fractions are cut off: (1, 0.5, 0) gives
// 255, 127, 0 and so 0xFFFF7F00.
uint32_t Vec3::ToARGB() const {
  const uint32_t r = uint32_t(int32_t(x * 255.0f));
  const uint32_t g = uint32_t(int32_t(y * 255.0f));
  const uint32_t b = uint32_t(int32_t(z * 255.0f));
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// ---- Vector helpers -------------------------------------------------------------

void CopyVec3(float* dst, const float* src) { std::memmove(dst, src, 3 * sizeof(float)); }

Vec3& VecToWorldUnits(Vec3& out, const float* v) { return out.Set(v[0] * 100.0f, v[1] * 100.0f, v[2] * 100.0f); }

Vec3& TransformCoord(Vec3& v, const D3DXMATRIX& m) {
  D3DXVec3TransformCoord(&v, &v, &m);
  return v;
}

Vec3 TransformPoint(const Vec3& p, const D3DXMATRIX& m) {
  return Vec3(p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41, p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42,
              p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43);
}

// The translation row is left out because a direction has no place. The result is not normalised,
// so any scale in the matrix shows in its length.
Vec3 TransformNormal(const Vec3& v, const D3DXMATRIX& m) {
  return Vec3(v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
              v.x * m._13 + v.y * m._23 + v.z * m._33);
}

uint32_t PackNormalToColor(const Vec3& n, float alpha) {
  const uint32_t a = uint32_t(int32_t(255.0f * alpha));
  // Maps -1, 0 and 1 to 1, 128 and 255, so a zero component has an exact byte value.
  const uint32_t r = uint32_t(int32_t(127.0f * n.x + 128.0f));
  const uint32_t g = uint32_t(int32_t(127.0f * n.y + 128.0f));
  const uint32_t b = uint32_t(int32_t(127.0f * n.z + 128.0f));
  return (a << 24) + (r << 16) + (g << 8) + b;
}

float RoundFloat(float x) {
  const float f = std::floor(x);
  // Comparing the fraction, instead of taking the floor of x + 0.5, keeps 0.49999997 at 0; that
  // sum would round to 1 in a float.
  return (x - f >= 0.5f) ? f + 1.0f : f;
}

float Atan2F(float y, float x) { return std::atan2(y, x); }

void ComputePointsBounds(const Vec3* points, int count, Vec3& centre, Vec3& halfExtents) {
  if (!points || count < 1) return;
  // Starting from the first point, not from zero, keeps the origin out of a box that does not
  // contain it. A single point gives zero half extents.
  D3DXVECTOR3 lo = points[0], hi = points[0];
  for (int i = 1; i < count; ++i) {
    D3DXVec3Minimize(&lo, &lo, &points[i]);
    D3DXVec3Maximize(&hi, &hi, &points[i]);
  }
  centre = (lo + hi) * 0.5f;
  halfExtents = (hi - lo) * 0.5f;
}

Vec3& BasisFromNormal(const Vec3& n, float a, float b, Vec3& out) {
  Vec3 p;
  // Picks the pair of components whose squares sum to at least about one half for a unit n, so the
  // root below is never near zero. 0.7071 is 1/√2.
  if (std::fabs(n.z) > 0.70710678f) {
    const float k = 1.0f / std::sqrt(n.y * n.y + n.z * n.z);
    p.Set(0.0f, -n.z * k, n.y * k);
  } else {
    const float k = 1.0f / std::sqrt(n.x * n.x + n.y * n.y);
    p.Set(-n.y * k, n.x * k, 0.0f);
  }
  const Vec3 q = n.Cross(p);
  out = n + p * a + q * b;
  return out;
}

bool RayHitsTriangle(const Vec3& origin, const Vec3& direction, const Vec3& c0, const Vec3& c1, const Vec3& c2) {
  const Vec3 e1 = c1 - c0, e2 = c2 - c0;
  const Vec3 p = direction.Cross(e2);
  const float det = e1.Dot(p);
  // det grows with the length of direction and the area of the triangle, so this limit depends on
  // both and not on the angle alone.
  if (det >= -0.001f && det <= 0.001f) return false;
  const Vec3 t = origin - c0;
  const float u = t.Dot(p) / det;
  // u and v are the hit's weights along e1 and e2; inside the triangle both are at least 0 and
  // their sum is at most 1. signbit also turns away -0, which a zero numerator over a negative det
  // produces.
  if (std::signbit(u) || u > 1.0f) return false;
  const Vec3 q = t.Cross(e1);
  const float v = direction.Dot(q) / det;
  if (std::signbit(v) || u + v > 1.0f) return false;
  return true;
}

// ---- Matrix helpers -------------------------------------------------------------

D3DXMATRIX* MatrixMultiply4x4(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  return D3DXMatrixMultiply(out, a, b);  // computes into a temporary
}

D3DXMATRIX* MultiplyMatrixTemp(const D3DXMATRIX* a, const D3DXMATRIX* b) {
  static D3DXMATRIX results[16];
  static int next = 0;
  D3DXMATRIX* out = &results[next];
  // Moves on before multiplying, wrapping from 15 to 0, so the next call gets another slot.
  // Earlier results can be passed in as a or b, which lets products be chained.
  next = (next + 1) % 16;
  return D3DXMatrixMultiply(out, a, b);
}

Mat33* Mat33Multiply(Mat33* out, const Mat33* a, const Mat33* b) {
  // Built in a temporary because out may be a or b, whose elements are still being read.
  Mat33 t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c];
  *out = t;
  return out;
}

D3DXMATRIX* MatrixFromMat33(D3DXMATRIX* out, const Mat33* m) {
  *out = D3DXMATRIX();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out->m[r][c] = m->m[c][r];
  return out;
}

// Turns +y towards +z for a positive angle. Elements not set here keep the default D3DXMATRIX
// values, so the result is a pure rotation only while that default is the identity.
D3DXMATRIX* MatrixRotationX(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX();
  out->m[1][1] = c;
  out->m[1][2] = s;
  out->m[2][1] = -s;
  out->m[2][2] = c;
  return out;
}

// Turns +z towards +x for a positive angle, and relies on the default matrix as MatrixRotationX
// does.
D3DXMATRIX* MatrixRotationY(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX();
  out->m[0][0] = c;
  out->m[0][2] = -s;
  out->m[2][0] = s;
  out->m[2][2] = c;
  return out;
}

D3DXMATRIX* MatrixPerspectiveOffCenter(D3DXMATRIX* out, float l, float r, float t, float b, float n, float f) {
  std::memset(out->m, 0, sizeof out->m);
  out->m[0][0] = 2.0f * n / (r - l);
  out->m[1][1] = 2.0f * n / (t - b);
  out->m[2][0] = (l + r) / (r - l);
  out->m[2][1] = (t + b) / (t - b);
  // Depth runs from 0 at n to 1 at f. With n = 1 and f = 101 this is 1.01 and m32 is -1.01: z = 1
  // gives 0, and z = 101 gives 101, which the division by w = z makes 1.
  out->m[2][2] = f / (f - n);
  out->m[2][3] = 1.0f;
  out->m[3][2] = -n * f / (f - n);
  return out;
}

D3DXMATRIX* MatrixPerspectiveFov(D3DXMATRIX* out, float fovY, float k, float n, float f) {
  const float c = std::cos(fovY * 0.5f) / std::sin(fovY * 0.5f);
  std::memset(out->m, 0, sizeof out->m);
  out->m[0][0] = c * k;
  out->m[1][1] = c;
  out->m[2][2] = f / (f - n);
  out->m[2][3] = 1.0f;
  out->m[3][2] = -n * f / (f - n);
  return out;
}

D3DXMATRIX* MatrixPerspectiveFovJitter(D3DXMATRIX* out, float fovY, float k, float n, float f, float dx, float dy,
                                       float w, float h) {
  const float top = n * std::tan(fovY * 0.5f);
  const float right = top * k;
  const float left = -right, bottom = -top;
  // One pixel is 1/w of the near rectangle's width. With left = -1, right = 1, w = 100 and dx = 1
  // the rectangle moves by -0.02, m20 becomes -0.02, and the picture shifts one pixel left.
  const float sx = -(right - left) * dx / w;
  const float sy = -(top - bottom) * dy / h;
  return MatrixPerspectiveOffCenter(out, left + sx, right + sx, top + sy, bottom + sy, n, f);
}

float CameraRoll = 0.0f;
Vec3 ViewDirection(0.0f, 0.0f, 1.0f);

D3DXMATRIX* MatrixLookAtRoll(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* target,
                             const D3DXVECTOR3* up) {
  D3DXVECTOR3 z = *target - *eye, x, y;
  D3DXVec3Normalize(&z, &z);
  D3DXVec3Cross(&x, up, &z);
  D3DXVec3Normalize(&x, &x);
  D3DXVec3Cross(&y, &z, &x);
  D3DXVec3Normalize(&y, &y);
  *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -D3DXVec3Dot(&x, eye),
                    -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1);
  // Multiplied after the view matrix, so the roll turns the picture about the viewing axis and
  // leaves the eye where it is.
  D3DXMATRIX roll;
  D3DXMatrixRotationZ(&roll, CameraRoll);
  return D3DXMatrixMultiply(out, out, &roll);
}

D3DXMATRIX* CubeFaceViewMatrix(D3DXMATRIX* out, int face, const D3DXVECTOR3* position) {
  // Each row holds a face's view direction and its up vector. The two y faces take up along z,
  // because an up vector parallel to the view direction would make the cross product zero.
  static const float kFaces[6][2][3] = {
      {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
      {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}},
  };
  if (face < 0 || face > 5) return nullptr;
  const D3DXVECTOR3 dir(kFaces[face][0]), up(kFaces[face][1]);
  // Stays changed after the return, so a caller that still needs the camera's own direction must
  // save it first. CameraRoll is not applied to these views.
  ViewDirection = dir;
  const D3DXVECTOR3 target = *position + dir;
  return D3DXMatrixLookAtLH(out, position, &target, &up);
}

bool MatrixToYawPitchRoll(const D3DXMATRIX* m, float* yaw, float* pitch, float* roll) {
  const double halfPi = 1.5707963267948966;
  // Rounding can leave the element slightly outside -1..1, where asin returns NaN; 1.0000001 is
  // taken as 1.
  const float s = std::max(-1.0f, std::min(1.0f, -m->m[2][1]));
  const float p = std::asin(s);
  *pitch = p;
  // Compared as doubles on purpose of precision: asin(1) as a float is 1.57079637, just above
  // halfPi, so exactly ±1 falls through to the pole case. Elsewhere both atan2 pairs share the
  // factor cos(pitch), which is positive and cancels.
  if (double(p) > -halfPi && double(p) < halfPi) {
    *yaw = std::atan2(m->m[2][0], m->m[2][2]);
    *roll = std::atan2(m->m[0][1], m->m[1][1]);
    return true;
  }
  // Looking straight up or down only the difference (up) or sum (down) a of yaw and
  // roll is defined; it is reported as yaw with no roll. Row 0 is then
  // (cos a, 0, -sin a) and row 1 (sin a, 0, cos a) looking up, (-sin a, 0, -cos a) down.
  *roll = 0.0f;
  if (p > 0.0f) {
    *yaw = std::atan2(m->m[1][0], m->m[0][0]);
  } else {
    *yaw = std::atan2(-m->m[1][0], m->m[0][0]);
  }
  return false;
}
