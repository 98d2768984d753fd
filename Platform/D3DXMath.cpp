/*
 * Does the vector, matrix, quaternion, plane, ray and colour arithmetic of the D3DX math API in
 * plain scalar code. The functions keep no state between calls: they read their inputs through
 * pointers, write the result to `out` and mostly return `out`, so that calls can be nested.
 * Vectors are rows multiplied from the left, so translation sits in the fourth matrix row and in a
 * product the left matrix acts first. Angles are in radians. Larger operations are built from the
 * smaller ones: the projection helpers chain multiply, inverse and point transform, and
 * decomposition ends in the matrix-to-quaternion conversion.
 */
#include "Platform/D3DXMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

namespace {

// Finds element `i` of an array whose elements lie `stride` bytes apart, so vectors can be picked
// out of larger vertex records. With a stride of 32, element 3 starts 96 bytes after `base`.
template <class T>
T* Stride(T* base, unsigned stride, unsigned i) {
  using Byte = std::conditional_t<std::is_const<T>::value, const char, char>;
  // Widening `i` before the product keeps a large index times stride from wrapping in 32 bits
  // where size_t is 64 bits wide.
  return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + size_t(i) * stride);
}

// Determinant of a 3x3 matrix given row by row, expanded along its first row.
float Det3(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

}  // namespace

// ---- Struct members ------------------------------------------------------------

D3DXMATRIX::D3DXMATRIX(const float* f) {
  // Needs 16 readable floats in row order: f[6] lands in m[1][2], and f[12] to f[14] are the
  // translation.
  for (int i = 0; i < 16; ++i) m[i / 4][i % 4] = f[i];
}

// Becomes this × b, so b acts after the transform already held. Passing `this` as both input and
// output works because D3DXMatrixMultiply builds its result in a temporary.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& b) {
  D3DXMatrixMultiply(this, this, &b);
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] += b.m[r][c];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] -= b.m[r][c];
  return *this;
}

D3DXMATRIX& D3DXMATRIX::operator*=(float f) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] *= f;
  return *this;
}

// Exact comparison without a tolerance: rounding noise makes matrices differ, a NaN element makes
// a matrix unequal even to itself, and 0 equals -0.
bool D3DXMATRIX::operator==(const D3DXMATRIX& b) const {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (m[r][c] != b.m[r][c]) return false;
  return true;
}

D3DXQUATERNION& D3DXQUATERNION::operator*=(const D3DXQUATERNION& q) {
  D3DXQuaternionMultiply(this, this, &q);
  return *this;
}

// Packs the four channels as 0xAARRGGBB, clamping each to 0..1 first, because converting an
// out-of-range float to an integer is undefined.
D3DXCOLOR::operator D3DCOLOR() const {
  auto byte = [](float v) -> uint32_t {
    if (!(v > 0.0f)) return 0;  // also NaN
    if (v >= 1.0f) return 0xff;
    // Adding one half rounds to the nearest step: 0.5 gives 127.5 + 0.5 = 128, or 0x80.
    return uint32_t(v * 255.0f + 0.5f);
  };
  return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// ---- 2D vectors ----------------------------------------------------------------

float D3DXVec2Length(const D3DXVECTOR2* v) { return std::sqrt(v->x * v->x + v->y * v->y); }
float D3DXVec2LengthSq(const D3DXVECTOR2* v) { return v->x * v->x + v->y * v->y; }
float D3DXVec2Dot(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->x + a->y * b->y; }
// The z component of the 3D cross product. It is positive when b lies counter-clockwise of a with
// y pointing up: (1,0) and (0,1) give 1, and swapping them gives -1.
float D3DXVec2CCW(const D3DXVECTOR2* a, const D3DXVECTOR2* b) { return a->x * b->y - a->y * b->x; }

D3DXVECTOR2* D3DXVec2Add(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *out = D3DXVECTOR2(a->x + b->x, a->y + b->y);
  return out;
}
D3DXVECTOR2* D3DXVec2Subtract(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *out = D3DXVECTOR2(a->x - b->x, a->y - b->y);
  return out;
}
D3DXVECTOR2* D3DXVec2Minimize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *out = D3DXVECTOR2(std::min(a->x, b->x), std::min(a->y, b->y));
  return out;
}
D3DXVECTOR2* D3DXVec2Maximize(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b) {
  *out = D3DXVECTOR2(std::max(a->x, b->x), std::max(a->y, b->y));
  return out;
}
D3DXVECTOR2* D3DXVec2Scale(D3DXVECTOR2* out, const D3DXVECTOR2* v, float s) {
  *out = D3DXVECTOR2(v->x * s, v->y * s);
  return out;
}
// `s` isn't clamped, so values outside 0..1 extrapolate beyond a or b.
D3DXVECTOR2* D3DXVec2Lerp(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float s) {
  *out = D3DXVECTOR2(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y));
  return out;
}
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* out, const D3DXVECTOR2* v) {
  float len = D3DXVec2Length(v);
  // Avoids dividing by zero. Vectors so short that their squares underflow to zero come here too.
  if (len == 0.0f) {
    *out = D3DXVECTOR2();
  } else {
    *out = D3DXVECTOR2(v->x / len, v->y / len);
  }
  return out;
}
// Walks from v1 along the two edges: f = g = 0 gives v1, f = 1 alone gives v2 and g = 1 alone
// gives v3. The point is inside the triangle when f and g are non-negative and f + g is at most 1.
D3DXVECTOR2* D3DXVec2BaryCentric(D3DXVECTOR2* out, const D3DXVECTOR2* v1, const D3DXVECTOR2* v2,
                                 const D3DXVECTOR2* v3, float f, float g) {
  *out = *v1 + (*v2 - *v1) * f + (*v3 - *v1) * g;
  return out;
}
// Treats v as (x, y, 0, 1), so the third matrix row drops out and the fourth is added whole.
D3DXVECTOR4* D3DXVec2Transform(D3DXVECTOR4* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y;
  *out = D3DXVECTOR4(x * m->_11 + y * m->_21 + m->_41, x * m->_12 + y * m->_22 + m->_42,
                     x * m->_13 + y * m->_23 + m->_43, x * m->_14 + y * m->_24 + m->_44);
  return out;
}
// Transforms a position and divides by the resulting w, which brings a projected point back to
// plain coordinates. The matrix must give a non-zero w for this point.
D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 t;
  D3DXVec2Transform(&t, v, m);
  *out = D3DXVECTOR2(t.x / t.w, t.y / t.w);
  return out;
}
// Treats v as a direction with w = 0: the translation row is left out and the result isn't
// renormalised.
D3DXVECTOR2* D3DXVec2TransformNormal(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y;
  *out = D3DXVECTOR2(x * m->_11 + y * m->_21, x * m->_12 + y * m->_22);
  return out;
}

// ---- 3D vectors ----------------------------------------------------------------

float D3DXVec3Length(const D3DXVECTOR3* v) { return std::sqrt(D3DXVec3LengthSq(v)); }
float D3DXVec3LengthSq(const D3DXVECTOR3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }
float D3DXVec3Dot(const D3DXVECTOR3* a, const D3DXVECTOR3* b) { return a->x * b->x + a->y * b->y + a->z * b->z; }

// Follows the order x × y = z: (1,0,0) and (0,1,0) give (0,0,1). Swapping the inputs flips the
// sign, which the look-at and plane builders depend on.
D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->y * b->z - a->z * b->y, a->z * b->x - a->x * b->z, a->x * b->y - a->y * b->x);
  return out;
}
D3DXVECTOR3* D3DXVec3Add(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x + b->x, a->y + b->y, a->z + b->z);
  return out;
}
D3DXVECTOR3* D3DXVec3Subtract(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(a->x - b->x, a->y - b->y, a->z - b->z);
  return out;
}
D3DXVECTOR3* D3DXVec3Minimize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(std::min(a->x, b->x), std::min(a->y, b->y), std::min(a->z, b->z));
  return out;
}
D3DXVECTOR3* D3DXVec3Maximize(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  *out = D3DXVECTOR3(std::max(a->x, b->x), std::max(a->y, b->y), std::max(a->z, b->z));
  return out;
}
D3DXVECTOR3* D3DXVec3Scale(D3DXVECTOR3* out, const D3DXVECTOR3* v, float s) {
  *out = D3DXVECTOR3(v->x * s, v->y * s, v->z * s);
  return out;
}
D3DXVECTOR3* D3DXVec3Lerp(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float s) {
  *out = D3DXVECTOR3(a->x + s * (b->x - a->x), a->y + s * (b->y - a->y), a->z + s * (b->z - a->z));
  return out;
}
D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  float len = D3DXVec3Length(v);
  // A zero vector can't be given a direction, so it yields the default vector instead of NaN.
  // Callers that build axes from cross products reach this when their inputs are parallel.
  if (len == 0.0f) {
    *out = D3DXVECTOR3();
  } else {
    *out = D3DXVECTOR3(v->x / len, v->y / len, v->z / len);
  }
  return out;
}
D3DXVECTOR3* D3DXVec3BaryCentric(D3DXVECTOR3* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                                 const D3DXVECTOR3* v3, float f, float g) {
  *out = *v1 + (*v2 - *v1) * f + (*v3 - *v1) * g;
  return out;
}
// Cubic curve from p1 to p2 that leaves along tangent t1 and arrives along t2.
D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* t1,
                             const D3DXVECTOR3* p2, const D3DXVECTOR3* t2, float s) {
  const float s2 = s * s, s3 = s2 * s;
  // h1 and h2 weigh the end points, h3 and h4 the tangents. At s = 0 only h1 is 1 and at s = 1
  // only h2 is, so the curve meets both points. At s = 0.5 the weights are 0.5, 0.5, 0.125 and
  // -0.125.
  const float h1 = 2 * s3 - 3 * s2 + 1, h2 = -2 * s3 + 3 * s2, h3 = s3 - 2 * s2 + s, h4 = s3 - s2;
  *out = *p1 * h1 + *p2 * h2 + *t1 * h3 + *t2 * h4;
  return out;
}
// Curve through p1 (s = 0) and p2 (s = 1), while p0 and p3 only shape the tangents. At s = 0.5 the
// weights after halving are -0.0625, 0.5625, 0.5625 and -0.0625, which add up to 1.
D3DXVECTOR3* D3DXVec3CatmullRom(D3DXVECTOR3* out, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                                const D3DXVECTOR3* p2, const D3DXVECTOR3* p3, float s) {
  const float s2 = s * s, s3 = s2 * s;
  *out = (*p0 * (-s3 + 2 * s2 - s) + *p1 * (3 * s3 - 5 * s2 + 2) + *p2 * (-3 * s3 + 4 * s2 + s) +
          *p3 * (s3 - s2)) *
         0.5f;
  return out;
}
// Uses only the upper 3x3 part, so translation has no effect and lengths change with the matrix
// scale. Surface normals under a non-uniform scale need the inverse transpose passed as m.
D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z;
  *out = D3DXVECTOR3(x * m->_11 + y * m->_21 + z * m->_31, x * m->_12 + y * m->_22 + z * m->_32,
                     x * m->_13 + y * m->_23 + z * m->_33);
  return out;
}
// Both strides are in bytes and may differ, so input and output can sit in different vertex
// layouts. With n = 0 nothing is touched.
D3DXVECTOR3* D3DXVec3TransformCoordArray(D3DXVECTOR3* out, unsigned outStride, const D3DXVECTOR3* v,
                                         unsigned vStride, const D3DXMATRIX* m, unsigned n) {
  for (unsigned i = 0; i < n; ++i) D3DXVec3TransformCoord(Stride(out, outStride, i), Stride(v, vStride, i), m);
  return out;
}
D3DXVECTOR3* D3DXVec3TransformNormalArray(D3DXVECTOR3* out, unsigned outStride, const D3DXVECTOR3* v,
                                          unsigned vStride, const D3DXMATRIX* m, unsigned n) {
  for (unsigned i = 0; i < n; ++i) D3DXVec3TransformNormal(Stride(out, outStride, i), Stride(v, vStride, i), m);
  return out;
}

// Multiplies world × view × projection, the order row vectors need. A null matrix counts as
// identity, since its step is skipped and m starts as the default identity matrix.
static D3DXMATRIX CombineWorldViewProjection(const D3DXMATRIX* projection, const D3DXMATRIX* view,
                                             const D3DXMATRIX* world) {
  D3DXMATRIX m;
  if (world) m = *world;
  if (view) D3DXMatrixMultiply(&m, &m, view);
  if (projection) D3DXMatrixMultiply(&m, &m, projection);
  return m;
}

// Takes a point from object space to viewport pixels and depth. After the divide by w, x and y run
// from -1 to 1; y is flipped because pixel rows grow downwards. In an 800x600 rectangle at the
// origin, (0.5, 0.5) becomes x = 1.5 × 800 × 0.5 = 600 and y = 0.5 × 600 × 0.5 = 150.
D3DXVECTOR3* D3DXVec3ProjectToRect(D3DXVECTOR3* out, const D3DXVECTOR3* v, float x, float y, float width,
                                   float height, float minZ, float maxZ, const D3DXMATRIX* projection,
                                   const D3DXMATRIX* view, const D3DXMATRIX* world) {
  D3DXMATRIX m = CombineWorldViewProjection(projection, view, world);
  D3DXVECTOR3 p;
  D3DXVec3TransformCoord(&p, v, &m);
  *out = D3DXVECTOR3(x + (1.0f + p.x) * width * 0.5f, y + (1.0f - p.y) * height * 0.5f, minZ + p.z * (maxZ - minZ));
  return out;
}

// Reverses D3DXVec3ProjectToRect when given the same rectangle and matrices. Width, height and
// maxZ - minZ must be non-zero.
D3DXVECTOR3* D3DXVec3UnprojectFromRect(D3DXVECTOR3* out, const D3DXVECTOR3* v, float x, float y, float width,
                                       float height, float minZ, float maxZ, const D3DXMATRIX* projection,
                                       const D3DXMATRIX* view, const D3DXMATRIX* world) {
  D3DXMATRIX m = CombineWorldViewProjection(projection, view, world);
  D3DXMATRIX inv;
  // A combined matrix without an inverse gives a null return and leaves `out` unwritten, so
  // callers have to check the result.
  if (!D3DXMatrixInverse(&inv, nullptr, &m)) return nullptr;
  // Undoes the viewport mapping: in an 800 wide rectangle at x = 0, pixel 600 goes back to 2 × 600
  // / 800 - 1 = 0.5.
  D3DXVECTOR3 p(2.0f * (v->x - x) / width - 1.0f, 1.0f - 2.0f * (v->y - y) / height,
                (v->z - minZ) / (maxZ - minZ));
  D3DXVec3TransformCoord(out, &p, &inv);
  return out;
}

// ---- 4D vectors ----------------------------------------------------------------

float D3DXVec4Length(const D3DXVECTOR4* v) { return std::sqrt(D3DXVec4LengthSq(v)); }
float D3DXVec4LengthSq(const D3DXVECTOR4* v) { return D3DXVec4Dot(v, v); }
float D3DXVec4Dot(const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
D3DXVECTOR4* D3DXVec4Add(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *out = *a + *b;
  return out;
}
D3DXVECTOR4* D3DXVec4Subtract(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *out = *a - *b;
  return out;
}
D3DXVECTOR4* D3DXVec4Minimize(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *out = D3DXVECTOR4(std::min(a->x, b->x), std::min(a->y, b->y), std::min(a->z, b->z), std::min(a->w, b->w));
  return out;
}
D3DXVECTOR4* D3DXVec4Maximize(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b) {
  *out = D3DXVECTOR4(std::max(a->x, b->x), std::max(a->y, b->y), std::max(a->z, b->z), std::max(a->w, b->w));
  return out;
}
D3DXVECTOR4* D3DXVec4Scale(D3DXVECTOR4* out, const D3DXVECTOR4* v, float s) {
  *out = *v * s;
  return out;
}
D3DXVECTOR4* D3DXVec4Lerp(D3DXVECTOR4* out, const D3DXVECTOR4* a, const D3DXVECTOR4* b, float s) {
  *out = *a + (*b - *a) * s;
  return out;
}
// Scales all four components by the 4D length. This isn't the divide by w that turns a homogeneous
// point into a position.
D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  float len = D3DXVec4Length(v);
  if (len == 0.0f) {
    *out = D3DXVECTOR4();
  } else {
    *out = D3DXVECTOR4(v->x / len, v->y / len, v->z / len, v->w / len);
  }
  return out;
}
// Full row vector times matrix with no divide, so w is kept. D3DXPlaneTransform uses it for plane
// coefficients as well.
D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* out, const D3DXVECTOR4* v, const D3DXMATRIX* m) {
  const float x = v->x, y = v->y, z = v->z, w = v->w;
  *out = D3DXVECTOR4(x * m->_11 + y * m->_21 + z * m->_31 + w * m->_41,
                     x * m->_12 + y * m->_22 + z * m->_32 + w * m->_42,
                     x * m->_13 + y * m->_23 + z * m->_33 + w * m->_43,
                     x * m->_14 + y * m->_24 + z * m->_34 + w * m->_44);
  return out;
}

// ---- Matrices ------------------------------------------------------------------

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = D3DXMATRIX();
  return out;
}

// Exact test: a matrix that is off by one rounding step is not reported as identity.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) { return *m == D3DXMATRIX(); }

// Expands along the first row with alternating signs. It works in float, while D3DXMatrixInverse
// uses double, so the two can disagree for matrices with very small or very large determinants.
float D3DXMatrixDeterminant(const D3DXMATRIX* m) {
  const auto& a = m->m;
  return a[0][0] * Det3(a[1][1], a[1][2], a[1][3], a[2][1], a[2][2], a[2][3], a[3][1], a[3][2], a[3][3]) -
         a[0][1] * Det3(a[1][0], a[1][2], a[1][3], a[2][0], a[2][2], a[2][3], a[3][0], a[3][2], a[3][3]) +
         a[0][2] * Det3(a[1][0], a[1][1], a[1][3], a[2][0], a[2][1], a[2][3], a[3][0], a[3][1], a[3][3]) -
         a[0][3] * Det3(a[1][0], a[1][1], a[1][2], a[2][0], a[2][1], a[2][2], a[3][0], a[3][1], a[3][2]);
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  // The product is gathered in a temporary because `out` may be a or b. Writing straight into it
  // would overwrite elements that later sums still read.
  D3DXMATRIX t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      t.m[r][c] = a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c] +
                  a->m[r][3] * b->m[3][c];
  *out = t;
  return out;
}

D3DXMATRIX* D3DXMatrixMultiplyTranspose(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  D3DXMATRIX t;
  D3DXMatrixMultiply(&t, a, b);
  return D3DXMatrixTranspose(out, &t);
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m) {
  // The temporary allows transposing in place; otherwise an element would be overwritten before
  // its mirror element is read.
  D3DXMATRIX t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t.m[r][c] = m->m[c][r];
  *out = t;
  return out;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m) {
  // Cofactor expansion in double precision, which keeps the usual view and world
  // matrices (large translations, small scales) accurate in float.
  double a[16];
  // Working from a copy lets `out` and `m` be the same matrix.
  for (int i = 0; i < 16; ++i) a[i] = m->m[i / 4][i % 4];
  double inv[16];
  // `inv` is filled with the adjugate, the transposed matrix of cofactors, still to be divided by
  // the determinant. Index 4 × row + column is used for both arrays.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Row 0 of the input times column 0 of the adjugate is the determinant, so the cofactors above
  // are reused.
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // Stored before the singularity test, so the caller gets it even when the function returns null.
  // It can read 0 although the inverse exists: a uniform scale of 1e-20 has determinant 1e-60,
  // which fits a double but not a float.
  if (determinant) *determinant = float(det);
  // Only an exact zero, an infinity or a NaN is refused, and `out` is then left as it was. Nearly
  // singular matrices pass and give very large elements.
  if (det == 0.0 || !std::isfinite(det)) return nullptr;
  const double s = 1.0 / det;
  for (int i = 0; i < 16; ++i) out->m[i / 4][i % 4] = float(inv[i] * s);
  return out;
}

// The offset goes into the fourth row, where a row vector with w = 1 picks it up.
D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z) {
  *out = D3DXMATRIX();
  out->_41 = x;
  out->_42 = y;
  out->_43 = z;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz) {
  *out = D3DXMATRIX();
  out->_11 = sx;
  out->_22 = sy;
  out->_33 = sz;
  return out;
}

// A quarter turn takes +y to +z: row 2 becomes (0, c, s) = (0, 0, 1).
D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX();
  out->_22 = c;
  out->_23 = s;
  out->_32 = -s;
  out->_33 = c;
  return out;
}

// A quarter turn takes +z to +x. The minus sign is therefore in the first row here, unlike in the
// X and Z forms.
D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX();
  out->_11 = c;
  out->_13 = -s;
  out->_31 = s;
  out->_33 = c;
  return out;
}

// A quarter turn takes +x to +y.
D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  *out = D3DXMATRIX();
  out->_11 = c;
  out->_12 = s;
  out->_21 = -s;
  out->_22 = c;
  return out;
}

// Rotation about any axis through the origin. The axis may have any length but zero, as it is
// normalised first. For (0,0,1) the terms reduce to D3DXMatrixRotationZ: _11 = c, _12 = s, _33 = t
// + c = 1.
D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  *out = D3DXMATRIX();
  out->_11 = t * n.x * n.x + c;
  out->_12 = t * n.x * n.y + s * n.z;
  out->_13 = t * n.x * n.z - s * n.y;
  out->_21 = t * n.x * n.y - s * n.z;
  out->_22 = t * n.y * n.y + c;
  out->_23 = t * n.y * n.z + s * n.x;
  out->_31 = t * n.x * n.z + s * n.y;
  out->_32 = t * n.y * n.z - s * n.x;
  out->_33 = t * n.z * n.z + c;
  return out;
}

// Expects a unit quaternion and doesn't normalise it; another length would distort the matrix. For
// z = w = 0.7071, a quarter turn about z, _11 = 1 - 2 × 0.5 = 0 and _12 = 2 × 0.5 = 1.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  *out = D3DXMATRIX();
  out->_11 = 1.0f - 2.0f * (y * y + z * z);
  out->_12 = 2.0f * (x * y + z * w);
  out->_13 = 2.0f * (x * z - y * w);
  out->_21 = 2.0f * (x * y - z * w);
  out->_22 = 1.0f - 2.0f * (x * x + z * z);
  out->_23 = 2.0f * (y * z + x * w);
  out->_31 = 2.0f * (x * z + y * w);
  out->_32 = 2.0f * (y * z - x * w);
  out->_33 = 1.0f - 2.0f * (x * x + y * y);
  return out;
}

// Roll acts first and yaw last, the reverse of the argument order. At a pitch of a quarter turn cp
// is 0, and yaw and roll then turn about the same axis.
D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll) {
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  const float cr = std::cos(roll), sr = std::sin(roll);
  // Rz(roll) × Rx(pitch) × Ry(yaw), written out.
  *out = D3DXMATRIX();
  out->_11 = cr * cy + sr * sp * sy;
  out->_12 = sr * cp;
  out->_13 = sr * sp * cy - cr * sy;
  out->_21 = cr * sp * sy - sr * cy;
  out->_22 = cr * cp;
  out->_23 = sr * sy + cr * sp * cy;
  out->_31 = cp * sy;
  out->_32 = -sp;
  out->_33 = cp * cy;
  return out;
}

// Inverts the camera's placement: for perpendicular unit axes the inverse rotation is the
// transpose, so the axes become columns, and the negated dot products move the eye to the origin.
// Axes that aren't orthonormal would give a wrong inverse.
static D3DXMATRIX* ViewFromAxes(D3DXMATRIX* out, const D3DXVECTOR3& x, const D3DXVECTOR3& y, const D3DXVECTOR3& z,
                                const D3DXVECTOR3* eye) {
  *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -D3DXVec3Dot(&x, eye),
                    -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1);
  return out;
}

// Camera looking along +z. `eye` and `at` must differ and `up` must not be parallel to the view
// direction, or the axes collapse. `up` needs neither unit length nor a right angle to the view.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  D3DXVECTOR3 z = *at - *eye, x, y;
  D3DXVec3Normalize(&z, &z);
  D3DXVec3Cross(&x, up, &z);
  D3DXVec3Normalize(&x, &x);
  // z and x are perpendicular unit vectors here, so y has unit length without another normalise.
  D3DXVec3Cross(&y, &z, &x);
  return ViewFromAxes(out, x, y, z, eye);
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                               const D3DXVECTOR3* up) {
  // z points from the target back to the eye, so the camera looks along -z; the remaining steps
  // match the left-handed form.
  D3DXVECTOR3 z = *eye - *at, x, y;
  D3DXVec3Normalize(&z, &z);
  D3DXVec3Cross(&x, up, &z);
  D3DXVec3Normalize(&x, &x);
  D3DXVec3Cross(&y, &z, &x);
  return ViewFromAxes(out, x, y, z, eye);
}

// Width and height are measured on the near plane. View z is copied into w, and depth runs from 0
// at zn to 1 at zf: with zn = 1 and zf = 101, z = 101 gives (1.01 × 101 - 1.01) / 101 = 1. zn and
// zf must differ, and zn must not be 0.
D3DXMATRIX* D3DXMatrixPerspectiveLH(D3DXMATRIX* out, float width, float height, float zn, float zf) {
  *out = D3DXMATRIX(2 * zn / width, 0, 0, 0, 0, 2 * zn / height, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0,
                    zn * zf / (zn - zf), 0);
  return out;
}

// `fovY` is the full vertical angle and `aspect` is width over height. For 90 degrees and an
// aspect of 2, yScale is 1 and xScale is 0.5.
D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zn, float zf) {
  const float yScale = 1.0f / std::tan(fovY * 0.5f);
  const float xScale = yScale / aspect;
  *out = D3DXMATRIX(xScale, 0, 0, 0, 0, yScale, 0, 0, 0, 0, zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
  return out;
}

// The window on the near plane needn't be centred. Its offset is in the third row, where it is
// multiplied by z, so it stays a constant shift after the divide by w. With l = -r and b = -t it
// equals D3DXMatrixPerspectiveLH.
D3DXMATRIX* D3DXMatrixPerspectiveOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn,
                                             float zf) {
  *out = D3DXMATRIX(2 * zn / (r - l), 0, 0, 0, 0, 2 * zn / (t - b), 0, 0, (l + r) / (l - r), (t + b) / (b - t),
                    zf / (zf - zn), 1, 0, 0, zn * zf / (zn - zf), 0);
  return out;
}

// w stays 1, so size doesn't depend on distance and depth is linear from 0 at zn to 1 at zf.
D3DXMATRIX* D3DXMatrixOrthoLH(D3DXMATRIX* out, float width, float height, float zn, float zf) {
  *out = D3DXMATRIX(2 / width, 0, 0, 0, 0, 2 / height, 0, 0, 0, 0, 1 / (zf - zn), 0, 0, 0, zn / (zn - zf), 1);
  return out;
}

// The offset belongs in the fourth row, as there is no divide by z. For a pixel layout with l = 0,
// r = 800, t = 0, b = 600, the point (0, 0) maps to (-1, 1) and (800, 600) to (1, -1).
D3DXMATRIX* D3DXMatrixOrthoOffCenterLH(D3DXMATRIX* out, float l, float r, float b, float t, float zn, float zf) {
  *out = D3DXMATRIX(2 / (r - l), 0, 0, 0, 0, 2 / (t - b), 0, 0, 0, 0, 1 / (zf - zn), 0, (l + r) / (l - r),
                    (t + b) / (b - t), zn / (zn - zf), 1);
  return out;
}

// Mirrors points in the plane.
D3DXMATRIX* D3DXMatrixReflect(D3DXMATRIX* out, const D3DXPLANE* plane) {
  D3DXPLANE p;
  // The products below assume a unit normal. For the plane y = 3, given as (0, 1, 0, -3), _22 is
  // -1 and _42 is 6, so y = 5 goes to 1.
  D3DXPlaneNormalize(&p, plane);
  const float a = p.a, b = p.b, c = p.c, d = p.d;
  *out = D3DXMATRIX(1 - 2 * a * a, -2 * b * a, -2 * c * a, 0, -2 * a * b, 1 - 2 * b * b, -2 * c * b, 0,
                    -2 * a * c, -2 * b * c, 1 - 2 * c * c, 0, -2 * a * d, -2 * b * d, -2 * c * d, 1);
  return out;
}

// Flattens geometry onto the plane along the light: w = 0 makes `light` a direction, w = 1 a
// point. The result needs a divide by w. For the plane y = 0 and light (1, 2, 0, 0), dot is 2 and
// the point (3, 4, 0) becomes (2, 0, 0) with w = 2, that is (1, 0, 0).
D3DXMATRIX* D3DXMatrixShadow(D3DXMATRIX* out, const D3DXVECTOR4* light, const D3DXPLANE* plane) {
  D3DXPLANE p;
  D3DXPlaneNormalize(&p, plane);
  const float pl[4] = {p.a, p.b, p.c, p.d};
  const float l[4] = {light->x, light->y, light->z, light->w};
  const float dot = pl[0] * l[0] + pl[1] * l[1] + pl[2] * l[2] + pl[3] * l[3];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out->m[r][c] = (r == c ? dot : 0.0f) - pl[r] * l[c];
  return out;
}

// Splits a matrix made of scale, then rotation, then translation. Shear can't be expressed in the
// three results, so the input should have none.
int32_t D3DXMatrixDecompose(D3DXVECTOR3* outScale, D3DXQUATERNION* outRotation, D3DXVECTOR3* outTranslation,
                         const D3DXMATRIX* m) {
  D3DXVECTOR3 rows[3] = {D3DXVECTOR3(m->_11, m->_12, m->_13), D3DXVECTOR3(m->_21, m->_22, m->_23),
                         D3DXVECTOR3(m->_31, m->_32, m->_33)};
  // Rotation keeps lengths, so each row's length is the scale of that axis, without its sign.
  D3DXVECTOR3 scale(D3DXVec3Length(&rows[0]), D3DXVec3Length(&rows[1]), D3DXVec3Length(&rows[2]));
  *outTranslation = D3DXVECTOR3(m->_41, m->_42, m->_43);
  // A zero scale would mean dividing by zero below. Scale and translation are still reported here,
  // but outRotation is not written.
  if (scale.x == 0.0f || scale.y == 0.0f || scale.z == 0.0f) {
    *outScale = scale;
    return kD3DXInvalidCall;
  }
  // A mirroring matrix is taken as a negative x scale so that the rest is a rotation.
  D3DXMATRIX upper = *m;
  upper._41 = upper._42 = upper._43 = 0.0f;
  // Which axis was mirrored can't be recovered. A scaling of (2, -3, 4) comes back as (-2, 3, 4)
  // with a half turn about z, which multiplies out to the same matrix.
  if (D3DXMatrixDeterminant(&upper) < 0.0f) scale.x = -scale.x;
  D3DXMATRIX r;
  const float* s = &scale.x;
  for (int i = 0; i < 3; ++i) {
    r.m[i][0] = rows[i].x / s[i];
    r.m[i][1] = rows[i].y / s[i];
    r.m[i][2] = rows[i].z / s[i];
  }
  *outScale = scale;
  // The conversion expects a pure rotation, so it must come after the rows are divided by their
  // scale.
  D3DXQuaternionRotationMatrix(outRotation, &r);
  return 0;
}

// ---- Quaternions ---------------------------------------------------------------

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  *out = D3DXQUATERNION(0, 0, 0, 1);
  return out;
}
// (0, 0, 0, -1) is also a rotation by nothing, but it isn't reported as identity.
bool D3DXQuaternionIsIdentity(const D3DXQUATERNION* q) { return *q == D3DXQUATERNION(0, 0, 0, 1); }
float D3DXQuaternionLength(const D3DXQUATERNION* q) { return std::sqrt(D3DXQuaternionLengthSq(q)); }
float D3DXQuaternionLengthSq(const D3DXQUATERNION* q) { return D3DXQuaternionDot(q, q); }
float D3DXQuaternionDot(const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  return a->x * b->x + a->y * b->y + a->z * b->z + a->w * b->w;
}
// Reverses the rotation. For a unit quaternion this equals D3DXQuaternionInverse without the
// division.
D3DXQUATERNION* D3DXQuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  *out = D3DXQUATERNION(-q->x, -q->y, -q->z, q->w);
  return out;
}
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  float len = D3DXQuaternionLength(q);
  // A zero quaternion stays all zero; it is not turned into the identity.
  if (len == 0.0f) {
    *out = D3DXQUATERNION(0, 0, 0, 0);
  } else {
    *out = D3DXQUATERNION(q->x / len, q->y / len, q->z / len, q->w / len);
  }
  return out;
}
// Divides the conjugate by the squared length, so non-unit input works too: (0, 0, 0, 2) gives w =
// 2 / 4 = 0.5, and their product has w = 1. A zero quaternion gives zero.
D3DXQUATERNION* D3DXQuaternionInverse(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
  float lenSq = D3DXQuaternionLengthSq(q);
  if (lenSq == 0.0f) {
    *out = D3DXQUATERNION(0, 0, 0, 0);
  } else {
    *out = D3DXQUATERNION(-q->x / lenSq, -q->y / lenSq, -q->z / lenSq, q->w / lenSq);
  }
  return out;
}
// The rotation of a acts first and that of b second, the same order as D3DXMatrixMultiply(a, b).
D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b) {
  // Hamilton product b·a.
  const D3DXQUATERNION p = *b, q = *a;
  *out = D3DXQUATERNION(p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
                        p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z);
  return out;
}
// Turns from a to b at constant angular speed as t goes from 0 to 1. Both inputs should have unit
// length, since the dot product is taken as a cosine.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* a, const D3DXQUATERNION* b,
                                    float t) {
  float cosTheta = D3DXQuaternionDot(a, b);
  float sign = 1.0f;
  // q and -q are the same rotation. A negative dot product means b is on the far side, so its sign
  // is flipped to turn the shorter way.
  if (cosTheta < 0.0f) {
    cosTheta = -cosTheta;
    sign = -1.0f;
  }
  float wa, wb;
  if (cosTheta > 0.9999f) {
    // Nearly the same rotation: a straight blend is exact enough and avoids 0/0.
    wa = 1.0f - t;
    wb = t;
  } else {
    const float theta = std::acos(std::min(cosTheta, 1.0f));
    // The cosine is between 0 and 0.9999 here, so the sine is at least about 0.014 and the
    // divisions are well defined.
    const float sinTheta = std::sin(theta);
    wa = std::sin((1.0f - t) * theta) / sinTheta;
    wb = std::sin(t * theta) / sinTheta;
  }
  wb *= sign;
  *out = D3DXQUATERNION(wa * a->x + wb * b->x, wa * a->y + wb * b->y, wa * a->z + wb * b->z, wa * a->w + wb * b->w);
  return out;
}
// Quaternions hold half the angle: a quarter turn about z gives z = w = 0.7071. The axis may have
// any length but zero.
D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis, float angle) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, axis);
  const float s = std::sin(angle * 0.5f);
  *out = D3DXQUATERNION(n.x * s, n.y * s, n.z * s, std::cos(angle * 0.5f));
  return out;
}
// Expects a pure rotation matrix. Each branch takes one component from the diagonal and divides by
// it to get the rest; choosing a component that can't be near zero keeps the division accurate.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
  const float trace = m->_11 + m->_22 + m->_33;
  // A positive trace means 4w² = trace + 1 is above 1. The identity has trace 3, so s = 4 and w =
  // 1.
  if (trace > 0.0f) {
    const float s = 2.0f * std::sqrt(trace + 1.0f);  // 4w
    *out = D3DXQUATERNION((m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, 0.25f * s);
  } else if (m->_11 >= m->_22 && m->_11 >= m->_33) {
    const float s = 2.0f * std::sqrt(1.0f + m->_11 - m->_22 - m->_33);  // 4x
    *out = D3DXQUATERNION(0.25f * s, (m->_12 + m->_21) / s, (m->_13 + m->_31) / s, (m->_23 - m->_32) / s);
  } else if (m->_22 >= m->_33) {
    const float s = 2.0f * std::sqrt(1.0f + m->_22 - m->_11 - m->_33);  // 4y
    *out = D3DXQUATERNION((m->_12 + m->_21) / s, 0.25f * s, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s);
  } else {
    // Reached, for example, by a half turn about z with diagonal (-1, -1, 1): s = 2 × sqrt(4) = 4,
    // so z = 1 and w = 0.
    const float s = 2.0f * std::sqrt(1.0f + m->_33 - m->_11 - m->_22);  // 4z
    *out = D3DXQUATERNION((m->_13 + m->_31) / s, (m->_23 + m->_32) / s, 0.25f * s, (m->_12 - m->_21) / s);
  }
  return out;
}
D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* out, float yaw, float pitch, float roll) {
  // Roll about z, then pitch about x, then yaw about y, as the matrix form.
  const float cy = std::cos(yaw * 0.5f), sy = std::sin(yaw * 0.5f);
  const float cp = std::cos(pitch * 0.5f), sp = std::sin(pitch * 0.5f);
  const float cr = std::cos(roll * 0.5f), sr = std::sin(roll * 0.5f);
  *out = D3DXQUATERNION(cy * sp * cr + sy * cp * sr, sy * cp * cr - cy * sp * sr, cy * cp * sr - sy * sp * cr,
                        cy * cp * cr + sy * sp * sr);
  return out;
}
// Either output may be null. The axis is the raw vector part, not normalised: for a unit
// quaternion its length is sin(angle / 2), so the identity gives a zero axis.
void D3DXQuaternionToAxisAngle(const D3DXQUATERNION* q, D3DXVECTOR3* axis, float* angle) {
  if (axis) *axis = D3DXVECTOR3(q->x, q->y, q->z);
  // Clamping keeps acos from returning NaN when rounding pushes w slightly past 1 or -1. The angle
  // lies between 0 and 2π.
  if (angle) *angle = 2.0f * std::acos(std::max(-1.0f, std::min(1.0f, q->w)));
}

// ---- Planes --------------------------------------------------------------------

float D3DXPlaneDot(const D3DXPLANE* p, const D3DXVECTOR4* v) {
  return p->a * v->x + p->b * v->y + p->c * v->z + p->d * v->w;
}
// Takes the point with w = 1. For a normalised plane the result is the signed distance, positive
// on the side the normal points to.
float D3DXPlaneDotCoord(const D3DXPLANE* p, const D3DXVECTOR3* v) {
  return p->a * v->x + p->b * v->y + p->c * v->z + p->d;
}
// Takes a direction with w = 0, so d plays no part; zero means the direction runs parallel to the
// plane.
float D3DXPlaneDotNormal(const D3DXPLANE* p, const D3DXVECTOR3* v) { return p->a * v->x + p->b * v->y + p->c * v->z; }
D3DXPLANE* D3DXPlaneScale(D3DXPLANE* out, const D3DXPLANE* p, float s) {
  *out = D3DXPLANE(p->a * s, p->b * s, p->c * s, p->d * s);
  return out;
}
// Only the normal sets the length, but d is divided as well so that the plane stays in place: (0,
// 2, 0, -6) becomes (0, 1, 0, -3).
D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* out, const D3DXPLANE* p) {
  const float len = std::sqrt(p->a * p->a + p->b * p->b + p->c * p->c);
  if (len == 0.0f) {
    *out = D3DXPLANE();
  } else {
    *out = D3DXPLANE(p->a / len, p->b / len, p->c / len, p->d / len);
  }
  return out;
}
// d is chosen so that the point satisfies the plane equation. The normal is used as given, so
// distances are true only if it has unit length.
D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* out, const D3DXVECTOR3* point, const D3DXVECTOR3* normal) {
  *out = D3DXPLANE(normal->x, normal->y, normal->z, -D3DXVec3Dot(point, normal));
  return out;
}
// The order of the points sets the side the normal faces, and swapping v2 and v3 flips it. The
// points must not lie on one line, as the cross product would then be zero.
D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* out, const D3DXVECTOR3* v1, const D3DXVECTOR3* v2,
                               const D3DXVECTOR3* v3) {
  D3DXVECTOR3 e1 = *v2 - *v1, e2 = *v3 - *v1, n;
  D3DXVec3Cross(&n, &e1, &e2);
  D3DXVec3Normalize(&n, &n);
  return D3DXPlaneFromPointNormal(out, v1, &n);
}
// Treats v1 and v2 as an endless line, so the hit may lie outside the segment. A line parallel to
// the plane, even one within it, returns null and leaves `out` alone.
D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* out, const D3DXPLANE* p, const D3DXVECTOR3* v1,
                                    const D3DXVECTOR3* v2) {
  const D3DXVECTOR3 dir = *v2 - *v1;
  const float denom = D3DXPlaneDotNormal(p, &dir);
  if (denom == 0.0f) return nullptr;
  // For the plane y = 3 and a line from y = 5 to y = 1, the plane value at v1 is 2 and denom is
  // -4, so t = 0.5 and the hit is at y = 3.
  const float t = -D3DXPlaneDotCoord(p, v1) / denom;
  *out = *v1 + dir * t;
  return out;
}
// Multiplies the coefficients as a row vector. To move a plane along with points transformed by a
// matrix, pass the inverse transpose of that matrix.
D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* out, const D3DXPLANE* p, const D3DXMATRIX* m) {
  D3DXVECTOR4 v(p->a, p->b, p->c, p->d), r;
  D3DXVec4Transform(&r, &v, m);
  *out = D3DXPLANE(r.x, r.y, r.z, r.w);
  return out;
}

// ---- Intersection --------------------------------------------------------------

bool D3DXIntersectTri(const D3DXVECTOR3* p0, const D3DXVECTOR3* p1, const D3DXVECTOR3* p2,
                      const D3DXVECTOR3* rayPos, const D3DXVECTOR3* rayDir, float* u, float* v, float* dist) {
  // Möller–Trumbore test: solves for the hit as p0 + u × e1 + v × e2 without building the plane.
  // For the triangle (0,0,0), (1,0,0), (0,1,0) and a ray from (0.25, 0.25, -2) along +z, u = v =
  // 0.25 and the distance is 2.
  const D3DXVECTOR3 e1 = *p1 - *p0, e2 = *p2 - *p0;
  D3DXVECTOR3 p, q;
  D3DXVec3Cross(&p, rayDir, &e2);
  const float det = D3DXVec3Dot(&e1, &p);
  // Zero means the ray runs parallel to the triangle or the triangle has no area. The sign isn't
  // checked, so both faces can be hit.
  if (det == 0.0f || !std::isfinite(det)) return false;
  const float inv = 1.0f / det;
  const D3DXVECTOR3 t = *rayPos - *p0;
  const float bu = D3DXVec3Dot(&t, &p) * inv;
  // Edges and corners count as hits, since only values strictly outside the range are rejected.
  if (bu < 0.0f || bu > 1.0f) return false;
  D3DXVec3Cross(&q, &t, &e1);
  const float bv = D3DXVec3Dot(rayDir, &q) * inv;
  if (bv < 0.0f || bu + bv > 1.0f) return false;
  const float d = D3DXVec3Dot(&e2, &q) * inv;
  // Hits behind the ray's start are dropped. The distance is in multiples of rayDir's length, so
  // it is a true distance only for a unit direction.
  if (d < 0.0f) return false;
  // Each output is optional, and on a miss none of them is written.
  if (u) *u = bu;
  if (v) *v = bv;
  if (dist) *dist = d;
  return true;
}

// ---- Colours -------------------------------------------------------------------

D3DXCOLOR* D3DXColorAdd(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  *out = *a + *b;
  // Sums may go above 1, as nothing is clamped here; the conversion to D3DCOLOR does that.
  return out;
}
D3DXCOLOR* D3DXColorSubtract(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  *out = *a - *b;
  return out;
}
D3DXCOLOR* D3DXColorScale(D3DXCOLOR* out, const D3DXCOLOR* c, float s) {
  *out = *c * s;
  return out;
}
D3DXCOLOR* D3DXColorModulate(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b) {
  *out = D3DXCOLOR(a->r * b->r, a->g * b->g, a->b * b->b, a->a * b->a);
  return out;
}
D3DXCOLOR* D3DXColorLerp(D3DXCOLOR* out, const D3DXCOLOR* a, const D3DXCOLOR* b, float s) {
  *out = D3DXCOLOR(a->r + s * (b->r - a->r), a->g + s * (b->g - a->g), a->b + s * (b->b - a->b),
                   a->a + s * (b->a - a->a));
  return out;
}
// Inverts red, green and blue but keeps alpha, so transparency doesn't change.
D3DXCOLOR* D3DXColorNegative(D3DXCOLOR* out, const D3DXCOLOR* c) {
  *out = D3DXCOLOR(1.0f - c->r, 1.0f - c->g, 1.0f - c->b, c->a);
  return out;
}
