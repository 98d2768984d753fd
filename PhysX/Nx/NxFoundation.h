/*
 * Supplies the header-only maths that NxFluid.cpp and the rest of the layer compute with, all in
 * single precision. NxVec3 is the base: matrices multiply it, NxMat34 pairs a rotation with a
 * translation, and the bounds and the plain shape structs at the end are built from it. NxQuat and
 * NxMat33 hold the same rotation in two forms, with fromQuat and toQuat converting between them.
 * Inverses are taken by transposing, so those methods hold just for pure rotations and rigid
 * poses. Default construction gives zero vectors, identity rotations and empty bounds.
 */
#pragma once
// Basic types of the physics layer: scalars, vectors, matrices and poses in the
// SDK's conventions (metres, column vectors: a rotation matrix maps local to world
// as v' = M * v, stored row-major).
#include <cfloat>
#include <cmath>
#include <cstdint>

typedef uint8_t NxU8;
typedef uint16_t NxU16;
typedef uint32_t NxU32;
typedef int32_t NxI32;
typedef int16_t NxI16;
typedef float NxF32;
typedef double NxF64;
typedef float NxReal;
typedef NxU16 NxCollisionGroup;  // shape collision group 0..31
typedef NxU16 NxActorGroup;      // actor group used by pair flags and reports
typedef NxU16 NxDominanceGroup;  // 0..31
typedef NxU16 NxMaterialIndex;

const NxReal NX_MAX_REAL = FLT_MAX;
const NxF32 NxPi = 3.14159265358979f;

class NxVec3 {
 public:
  NxReal x = 0, y = 0, z = 0;
  NxVec3() = default;
  NxVec3(NxReal a, NxReal b, NxReal c) : x(a), y(b), z(c) {}
  explicit NxVec3(NxReal a) : x(a), y(a), z(a) {}
  void set(NxReal a, NxReal b, NxReal c) { x = a; y = b; z = c; }
  void zero() { x = y = z = 0; }
  // Counts on x, y and z staying declared together in this order; i must be 0 to 2.
  // NxBounds3::include walks the axes through it.
  NxReal& operator[](int i) { return (&x)[i]; }
  NxReal operator[](int i) const { return (&x)[i]; }
  NxVec3 operator+(const NxVec3& v) const { return NxVec3(x + v.x, y + v.y, z + v.z); }
  NxVec3 operator-(const NxVec3& v) const { return NxVec3(x - v.x, y - v.y, z - v.z); }
  NxVec3 operator-() const { return NxVec3(-x, -y, -z); }
  NxVec3 operator*(NxReal s) const { return NxVec3(x * s, y * s, z * s); }
  NxVec3 operator/(NxReal s) const { return NxVec3(x / s, y / s, z / s); }
  NxVec3& operator+=(const NxVec3& v) { x += v.x; y += v.y; z += v.z; return *this; }
  NxVec3& operator-=(const NxVec3& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  NxVec3& operator*=(NxReal s) { x *= s; y *= s; z *= s; return *this; }
  // Exact comparison without tolerance: two results that differ by rounding are unequal, and a
  // vector holding a NaN is unequal even to itself.
  bool operator==(const NxVec3& v) const { return x == v.x && y == v.y && z == v.z; }
  bool operator!=(const NxVec3& v) const { return !(*this == v); }
  NxReal dot(const NxVec3& v) const { return x * v.x + y * v.y + z * v.z; }
  NxVec3 cross(const NxVec3& v) const {
    // Right-handed: (1,0,0) cross (0,1,0) gives (0,0,1). Swapping the operands flips the sign, so
    // the winding of a triangle's corners decides which way its normal points.
    return NxVec3(y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x);
  }
  NxReal magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  NxReal magnitudeSquared() const { return x * x + y * y + z * z; }
  NxReal distance(const NxVec3& v) const { return (*this - v).magnitude(); }
  // Normalises in place and returns the former length (0 leaves the vector as it is).
  NxReal normalize() {
    // The test avoids dividing by zero, and the returned length lets a caller detect that case:
    // NxFluid::MakeTriangle rejects a triangle whose normal had length 0.
    NxReal m = magnitude();
    if (m > 0) { x /= m; y /= m; z /= m; }
    return m;
  }
  bool isZero() const { return x == 0 && y == 0 && z == 0; }
  void get(NxReal* v) const { v[0] = x; v[1] = y; v[2] = z; }
};
inline NxVec3 operator*(NxReal s, const NxVec3& v) { return v * s; }

class NxQuat {
 public:
  NxReal x = 0, y = 0, z = 0, w = 1;
  NxQuat() = default;
  NxQuat(NxReal x_, NxReal y_, NxReal z_, NxReal w_) : x(x_), y(y_), z(z_), w(w_) {}
  void id() { x = y = z = 0; w = 1; }
  void setXYZW(NxReal a, NxReal b, NxReal c, NxReal d) { x = a; y = b; z = c; w = d; }
  // Rotation of angle degrees about a unit axis.
  void fromAngleAxis(NxReal degrees, const NxVec3& axis) {
    // Dividing by 360 instead of 180 converts to radians and halves the angle in one go: 90
    // degrees gives about 0.785, so s and w are both about 0.707.
    NxReal half = degrees * NxPi / 360.0f;
    NxReal s = std::sin(half);
    x = axis.x * s; y = axis.y * s; z = axis.z * s; w = std::cos(half);
  }
  NxVec3 rot(const NxVec3& v) const {
    // Expands the quaternion product q * v * conjugate(q) into two cross products, which equals a
    // rotation only for a unit quaternion. For 90 degrees about z and v = (1,0,0): t =
    // (0,1.414,0), t * w adds (0,1,0), q.cross(t) adds (-1,0,0), and the result is (0,1,0).
    NxVec3 q(x, y, z);
    NxVec3 t = q.cross(v) * 2.0f;
    return v + t * w + q.cross(t);
  }
};

class NxMat33 {
 public:
  NxReal m[3][3];  // m[row][column]
  NxMat33() { id(); }
  void id() {
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
  }
  void zero() {
    for (auto& r : m)
      for (float& v : r) v = 0;
  }
  NxReal operator()(int r, int c) const { return m[r][c]; }
  NxReal& operator()(int r, int c) { return m[r][c]; }
  NxVec3 getRow(int r) const { return NxVec3(m[r][0], m[r][1], m[r][2]); }
  NxVec3 getColumn(int c) const { return NxVec3(m[0][c], m[1][c], m[2][c]); }
  void setRow(int r, const NxVec3& v) { m[r][0] = v.x; m[r][1] = v.y; m[r][2] = v.z; }
  void setColumn(int c, const NxVec3& v) { m[0][c] = v.x; m[1][c] = v.y; m[2][c] = v.z; }
  NxVec3 operator*(const NxVec3& v) const {
    return NxVec3(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z,
                  m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                  m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
  }
  // The right-hand factor acts first: (A * B) * v equals A * (B * v).
  NxMat33 operator*(const NxMat33& b) const {
    NxMat33 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j];
    return r;
  }
  // Transposed product: M^T * v (world to local for a rotation).
  NxVec3 multiplyByTranspose(const NxVec3& v) const {
    return NxVec3(m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z,
                  m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
                  m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z);
  }
  NxMat33 getTransposed() const {
    NxMat33 r;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r.m[i][j] = m[j][i];
    return r;
  }
  // getTransposed builds a separate matrix, so no element is overwritten before it has been read.
  void setTransposed() { *this = getTransposed(); }
  // These three take radians, unlike NxQuat::fromAngleAxis, and replace the whole matrix instead
  // of adding to it. A positive angle turns y towards z here, z towards x in rotY and x towards y
  // in rotZ.
  void rotX(NxReal a) { id(); m[1][1] = m[2][2] = std::cos(a); m[2][1] = std::sin(a); m[1][2] = -m[2][1]; }
  void rotY(NxReal a) { id(); m[0][0] = m[2][2] = std::cos(a); m[0][2] = std::sin(a); m[2][0] = -m[0][2]; }
  void rotZ(NxReal a) { id(); m[0][0] = m[1][1] = std::cos(a); m[1][0] = std::sin(a); m[0][1] = -m[1][0]; }
  // Expects a unit quaternion; another length gives a matrix that is no pure rotation. With z = w
  // = 0.707 the upper left block becomes 0, -1 / 1, 0, the same as rotZ of 90 degrees.
  void fromQuat(const NxQuat& q) {
    const NxReal x = q.x, y = q.y, z = q.z, w = q.w;
    m[0][0] = 1 - 2 * (y * y + z * z); m[0][1] = 2 * (x * y - w * z); m[0][2] = 2 * (x * z + w * y);
    m[1][0] = 2 * (x * y + w * z); m[1][1] = 1 - 2 * (x * x + z * z); m[1][2] = 2 * (y * z - w * x);
    m[2][0] = 2 * (x * z - w * y); m[2][1] = 2 * (y * z + w * x); m[2][2] = 1 - 2 * (x * x + y * y);
  }
  void toQuat(NxQuat& q) const {
    // For a rotation the trace is 4w² - 1, so s below is 4w and the other components follow from
    // differences of mirrored elements. The identity has trace 3, giving s = 4 and w = 1.
    NxReal tr = m[0][0] + m[1][1] + m[2][2];
    if (tr > 0) {
      NxReal s = std::sqrt(tr + 1.0f) * 2;
      q.w = 0.25f * s; q.x = (m[2][1] - m[1][2]) / s; q.y = (m[0][2] - m[2][0]) / s; q.z = (m[1][0] - m[0][1]) / s;
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
      // With a trace of 0 or less, w may be zero and cannot be divided by, so the largest diagonal
      // element picks the component to divide by instead. A half turn about x has diagonal 1, -1,
      // -1: s = 4, x = 1, w = 0.
      NxReal s = std::sqrt(1.0f + m[0][0] - m[1][1] - m[2][2]) * 2;
      q.w = (m[2][1] - m[1][2]) / s; q.x = 0.25f * s; q.y = (m[0][1] + m[1][0]) / s; q.z = (m[0][2] + m[2][0]) / s;
    } else if (m[1][1] > m[2][2]) {
      NxReal s = std::sqrt(1.0f + m[1][1] - m[0][0] - m[2][2]) * 2;
      q.w = (m[0][2] - m[2][0]) / s; q.x = (m[0][1] + m[1][0]) / s; q.y = 0.25f * s; q.z = (m[1][2] + m[2][1]) / s;
    } else {
      NxReal s = std::sqrt(1.0f + m[2][2] - m[0][0] - m[1][1]) * 2;
      q.w = (m[1][0] - m[0][1]) / s; q.x = (m[0][2] + m[2][0]) / s; q.y = (m[1][2] + m[2][1]) / s; q.z = 0.25f * s;
    }
  }
  // Rows as 9 floats (row-major) and columns as 9 floats (column-major).
  void setRowMajor(const NxReal* d) { for (int i = 0; i < 9; ++i) m[i / 3][i % 3] = d[i]; }
  void getRowMajor(NxReal* d) const { for (int i = 0; i < 9; ++i) d[i] = m[i / 3][i % 3]; }
  // Index i % 3 is the row here, so d[1] lands in m[1][0], whereas setRowMajor puts it in m[0][1].
  void setColumnMajor(const NxReal* d) { for (int i = 0; i < 9; ++i) m[i % 3][i / 3] = d[i]; }
  void getColumnMajor(NxReal* d) const { for (int i = 0; i < 9; ++i) d[i] = m[i % 3][i / 3]; }
  bool operator==(const NxMat33& o) const {
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (m[i][j] != o.m[i][j]) return false;
    return true;
  }
};

class NxMat34 {
 public:
  NxMat33 M;
  NxVec3 t;
  NxMat34() = default;
  NxMat34(const NxMat33& r, const NxVec3& p) : M(r), t(p) {}
  void id() { M.id(); t.zero(); }
  NxVec3 operator*(const NxVec3& v) const { return M * v + t; }
  // Applies b first, then this pose; b's translation is therefore rotated by M before t is added.
  NxMat34 operator*(const NxMat34& b) const { return NxMat34(M * b.M, M * b.t + t); }
  // World to local for a rigid pose.
  NxVec3 multiplyByInverseRT(const NxVec3& v) const { return M.multiplyByTranspose(v - t); }
  bool getInverseRT(NxMat34& dest) const {
    // The translation uses the already transposed dest.M, so this order matters. A quarter turn
    // about z with t = (1,0,0) inverts to a translation of (0,1,0). The result is always true.
    dest.M = M.getTransposed();
    dest.t = dest.M * (-t);
    return true;
  }
  bool operator==(const NxMat34& o) const { return M == o.M && t == o.t; }
};

class NxBounds3 {
 public:
  NxVec3 min, max;
  NxBounds3() { setEmpty(); }
  // Inverted limits make the first included point replace both min and max.
  void setEmpty() { min = NxVec3(NX_MAX_REAL); max = NxVec3(-NX_MAX_REAL); }
  bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
  void include(const NxVec3& v) {
    for (int i = 0; i < 3; ++i) {
      // Two separate tests, not an else: the first point into an empty box has to set both limits.
      if (v[i] < min[i]) min[i] = v[i];
      if (v[i] > max[i]) max[i] = v[i];
    }
  }
  // An empty box is skipped because including its inverted corners would stretch this one to the
  // whole float range.
  void combine(const NxBounds3& b) { if (!b.isEmpty()) { include(b.min); include(b.max); } }
  void getCenter(NxVec3& c) const { c = (min + max) * 0.5f; }
  void getExtents(NxVec3& e) const { e = (max - min) * 0.5f; }
  bool intersects(const NxBounds3& b) const {
    // Strict comparisons, so boxes that merely touch count as intersecting.
    return !(b.min.x > max.x || min.x > b.max.x || b.min.y > max.y || min.y > b.max.y ||
             b.min.z > max.z || min.z > b.max.z);
  }
};

// A ray: origin and unit direction.
struct NxRay {
  NxVec3 orig, dir;
  NxRay() = default;
  // Stores the direction as given; the caller has to pass it normalised.
  NxRay(const NxVec3& o, const NxVec3& d) : orig(o), dir(d) {}
};

struct NxSegment {
  NxVec3 p0, p1;
  NxSegment() = default;
  NxSegment(const NxVec3& a, const NxVec3& b) : p0(a), p1(b) {}
};

struct NxSphere {
  NxVec3 center;
  NxReal radius = 0;
  NxSphere() = default;
  NxSphere(const NxVec3& c, NxReal r) : center(c), radius(r) {}
};

// Oriented box: centre, half extents and rotation.
struct NxBox {
  NxVec3 center, extents;
  NxMat33 rot;
  NxBox() = default;
  NxBox(const NxVec3& c, const NxVec3& e, const NxMat33& r) : center(c), extents(e), rot(r) {}
};

struct NxCapsule : NxSegment {
  NxReal radius = 0;
};

struct NxPlane {
  // Starts as the zero vector, which defines no direction, so it has to be set before the plane is
  // used.
  NxVec3 normal;
  NxReal d = 0;
};
