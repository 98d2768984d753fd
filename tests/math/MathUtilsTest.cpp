/*
 * Checks the vector, matrix, rounding and colour helpers against hand-worked values, and where a
 * D3DX counterpart exists, against its result. Most tests loop over a table of inputs and expected
 * outputs; outputs are often preset to odd values such as 9, so that a helper which fails to write
 * them is noticed. Some helpers also use global state: CubeFaceViewMatrix writes ViewDirection,
 * MatrixLookAtRoll reads CameraRoll, and SelectVectorRoutines sets Vec3LengthProc and
 * Vec3NormalizeProc. Tests touching CameraRoll or the routine pointers put them back, because
 * later tests in the same process share them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Misc/MathUtils.h"
#include "Platform/MathHelpers.h"
#include "tests/DeviceTestUtil.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// Restores the routine pointers that a test changes.
struct RoutineGuard {
  // The initialisers save the pointers at construction, so the guard must be created before the
  // first change.
  Vec3LengthFn length = Vec3LengthProc;
  Vec3NormalizeFn normalize = Vec3NormalizeProc;
  // Runs on each way out of the test, including the early return of a failed ASSERT.
  ~RoutineGuard() {
    Vec3LengthProc = length;
    Vec3NormalizeProc = normalize;
  }
};

}  // namespace

TEST(MathUtils, RoundFloatSendsExactHalvesUp) {
  // Halves go towards positive infinity, not away from zero: -2.5 gives -2, while -2.7 still gives
  // the nearer -3.
  const struct {
    float in, want;
  } cases[] = {{2.5f, 3}, {-2.5f, -2}, {2.7f, 3}, {2.4999f, 2}, {-2.7f, -3}, {-0.5f, 0}, {0, 0}, {-3, -3}};
  for (const auto& c : cases) EXPECT_EQ(RoundFloat(c.in), c.want) << c.in;
}

// Values from damaged data (a behavior's damage, an emitter's life spread)
// end at the int32's ends instead of an out-of-range conversion.
TEST(MathUtils, SaturatingInt32TruncatesAndHoldsTheEnds) {
  // Floats just below 2^31 are 128 apart, so 2147483520 is the largest one an int32 can hold and
  // must pass unchanged; the next, 2147483648, is already held at INT32_MAX. NaN has no nearer end
  // and becomes 0.
  const struct {
    float in;
    int32_t out;
  } cases[] = {{1.9f, 1},
               {-1.9f, -1},
               {2147483520.0f, 2147483520},
               {2147483648.0f, INT32_MAX},
               {8.98919e17f, INT32_MAX},
               {-2147483648.0f, INT32_MIN},
               {-3e36f, INT32_MIN},
               {INFINITY, INT32_MAX},
               {-INFINITY, INT32_MIN},
               {NAN, 0}};
  for (const auto& c : cases) EXPECT_EQ(SaturatingInt32(c.in), c.out) << c.in;
}

TEST(MathUtils, Vec3LengthOperations) {
  Vec3 zero;
  // A zero vector has no direction, so Normalize and SetLength must return zero instead of
  // dividing by its length.
  EXPECT_EQ(zero.Normalize(), Vec3(0, 0, 0));
  EXPECT_EQ(Vec3().SetLength(5), Vec3(0, 0, 0));
  Vec3 v(3, 4, 12);
  // Working on copies keeps v at (3, 4, 12), length 13, for the checks below.
  ExpectVecNear(Vec3(v).Normalize(), Vec3(3 / 13.f, 4 / 13.f, 12 / 13.f), 1e-6f);
  EXPECT_NEAR(Vec3(v).SetLength(26).Length(), 26, 1e-5f);
  // Leaves y out: 3 * 3 + 12 * 12 = 153.
  EXPECT_EQ(v.LengthXZ(), std::sqrt(153.0f));
  EXPECT_NEAR(Vec3(1, 2, 3).Distance(Vec3(4, 6, 3)), 5, 1e-6f);
  // The x and z differences are 3 and 4, giving 5; the y difference of 107 must not count.
  EXPECT_NEAR(Vec3(1, 100, 3).DistanceXZ(Vec3(4, -7, 7)), 5, 1e-6f);
  EXPECT_EQ(Vec3(1, 0, 0).Cross(Vec3(0, 1, 0)), Vec3(0, 0, 1));
  EXPECT_EQ(Vec3(2, 3, 4).Dot(Vec3(5, 6, 7)), 56);
  EXPECT_EQ(Vec3(5, 5, 5) - Vec3(1, 2, 3), Vec3(4, 3, 2));
  Vec3 s(9, 9, 9);
  EXPECT_EQ(&s.Set(1, 2, 3), &s);
  EXPECT_EQ(s.Zero(), Vec3(0, 0, 0));

  Vec3 out(7, 7, 7);
  CopyVec3(out, Vec3(1, 2, 3));
  EXPECT_EQ(out, Vec3(1, 2, 3));
  // One metre is 100 world units, so 1.5 becomes 150.
  const float metres[3] = {1.5f, -2, 0.25f};
  EXPECT_EQ(VecToWorldUnits(out, metres), Vec3(150, -200, 25));
  // The arguments are y, then x: (1, -1) lies in the second quadrant, at 135 degrees. Swapped,
  // they would give -45 degrees.
  EXPECT_NEAR(Atan2F(1, -1), 3 * kPi / 4, 1e-6f);
}

TEST(MathUtils, ToAnglesGivesHeadingAndElevation) {
  // The heading goes in y as -atan2(z, x) and the elevation above the xz plane in z; x stays 0.
  // For (-1, 0, -1), atan2 is -3/4 pi, so the heading is +3/4 pi.
  const struct {
    Vec3 v, want;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 0}},
      {{5, 0, 0}, {0, 0, 0}},
      {{0, 0, 2}, {0, -kPi / 2, 0}},
      {{1, 1, 0}, {0, 0, kPi / 4}},
      {{1, -1, 0}, {0, 0, -kPi / 4}},
      {{0, 3, 0}, {0, 0, kPi / 2}},
      {{-1, 0, -1}, {0, 3 * kPi / 4, 0}},
  };
  for (const auto& c : cases) {
    Vec3 out(9, 9, 9);
    c.v.ToAngles(out);
    ExpectVecNear(out, c.want, 1e-5f);
  }
}

TEST(MathUtils, ColourPackingDoesNotClamp) {
  // Fractions are cut off, not rounded: 0.5 * 255 = 127.5 becomes 0x7F. Alpha is set to 0xFF.
  EXPECT_EQ(Vec3(1, 0.5f, 0).ToARGB(), 0xFFFF7F00u);
  // Green 2·255 = 0x1FE is ORed in, setting the low bit of red.
  EXPECT_EQ(Vec3(0, 2, 0).ToARGB(), 0xFF01FE00u);

  // The expected bytes follow 128 + 127 * n, cut to an integer: -1 gives 0x01, 0 gives 0x80 and 1
  // gives 0xFF. At 1.01 the sum is 256.27, so blue becomes 0x100 and its ninth bit turns green
  // from 0x80 into 0x81.
  const struct {
    Vec3 n;
    float alpha;
    uint32_t want;
  } cases[] = {
      {{0, 0, 1}, 1.0f, 0xFF8080FFu},
      {{-1, 0, 0}, 0.5f, 0x7F018080u},
      {{0, 0, 1.01f}, 1.0f, 0xFF808100u},  // blue 256 carries into green
  };
  for (const auto& c : cases) EXPECT_EQ(PackNormalToColor(c.n, c.alpha), c.want) << std::hex << c.want;
}

TEST(MathUtils, TransformsAndBounds) {
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveFovLH(&proj, kPi / 2, 1, 1, 10);
  proj._41 = 3;  // a translation and a w column
  Vec3 p(2, 1, 4);
  D3DXVECTOR4 full;
  D3DXVec3Transform(&full, &p, &proj);
  ExpectVecNear(TransformPoint(p, proj), Vec3(full.x, full.y, full.z));  // no division by w
  // A normal skips the fourth row of the matrix, so the expected value takes the translation back
  // out: 3 from x and _43 from z.
  ExpectVecNear(TransformNormal(p, proj), Vec3(full.x - 3, full.y, full.z - proj._43));
  Vec3 q = p;
  // TransformCoord overwrites its argument and returns a reference to it, hence the copy of p.
  EXPECT_EQ(&TransformCoord(q, proj), &q);
  ExpectVecNear(q, Vec3(full.x / full.w, full.y / full.w, full.z / full.w));

  Vec3 pts[] = {{1, 5, -2}, {3, -1, 0}, {2, 2, 6}};
  Vec3 centre(9, 9, 9), half(9, 9, 9);
  // A null array or a count of zero must leave both outputs as they were.
  ComputePointsBounds(nullptr, 3, centre, half);
  ComputePointsBounds(pts, 0, centre, half);
  EXPECT_EQ(centre, Vec3(9, 9, 9));
  EXPECT_EQ(half, Vec3(9, 9, 9));
  // The corners are (1, -1, -2) and (3, 5, 6); centre is their midpoint and half is half their
  // difference.
  ComputePointsBounds(pts, 3, centre, half);
  EXPECT_EQ(centre, Vec3(2, 2, 2));
  EXPECT_EQ(half, Vec3(1, 3, 4));
}

TEST(MathUtils, BasisFromNormalStaysPerpendicular) {
  const Vec3 normals[] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}, Vec3(1, 2, 3).Normalize(),
                          Vec3(0.1f, -0.2f, 0.97f).Normalize()};
  for (const auto& n : normals) {
    Vec3 out;
    BasisFromNormal(n, 3, 4, out);
    // The result is a point: the normal plus 3 and 4 steps along two side axes. Subtracting n
    // leaves the sideways part, whose length is 5 when the axes are perpendicular unit vectors.
    const Vec3 offset = out - n;
    EXPECT_NEAR(offset.Dot(n), 0, 1e-5f);
    EXPECT_NEAR(offset.Length(), 5, 1e-5f);
    Vec3 p, q;
    BasisFromNormal(n, 1, 0, p);
    BasisFromNormal(n, 0, 1, q);
    EXPECT_NEAR((p - n).Dot(q - n), 0, 1e-5f);
    // Fixes the handedness too: the normal crossed with the first axis gives the second.
    // Perpendicularity alone would accept a flipped axis.
    ExpectVecNear(n.Cross(p - n), q - n, 1e-5f);
  }
}

TEST(MathUtils, RayHitsTriangleCases) {
  const Vec3 c0(0, 0, 5), c1(4, 0, 5), c2(0, 4, 5);
  // A true result means that the ray's line crosses the triangle, not that the triangle lies
  // ahead: from z = 9 looking along +z, the one at z = 5 still counts.
  const struct {
    Vec3 origin, dir;
    bool hit;
    const char* what;
  } cases[] = {
      {{1, 1, 0}, {0, 0, 1}, true, "in front"},
      {{1, 1, 9}, {0, 0, 1}, true, "behind the origin on the ray's line"},
      {{1, 1, 0}, {0, 0, 37}, true, "unnormalised direction"},
      {{0, 0, 9}, {0, 0, -1}, true, "through a corner from the back (u = v = +0)"},
      {{0, 1, 0}, {0, 0, 1}, false, "on the c0-c2 edge with u = -0 (det < 0)"},
      {{3, 3, 0}, {0, 0, 1}, false, "outside the long edge"},
      {{-1, 1, 0}, {0, 0, 1}, false, "outside the u = 0 edge"},
      {{1, 1, 5}, {1, 0, 0}, false, "in the triangle's plane"},
      {{1, 1, 0}, {0.0001f, 0, 0.0001f}, false, "|det| below 0.001"},
  };
  for (const auto& c : cases) EXPECT_EQ(RayHitsTriangle(c.origin, c.dir, c0, c1, c2), c.hit) << c.what;
}

TEST(MathUtils, MatrixToYawPitchRoll) {
  float yaw = 9, pitch = 9, roll = 9;
  D3DXMATRIX id;
  EXPECT_TRUE(MatrixToYawPitchRoll(&id, &yaw, &pitch, &roll));
  EXPECT_EQ(yaw, 0);
  EXPECT_EQ(pitch, 0);
  EXPECT_EQ(roll, 0);

  const struct {
    // Pitch stays inside a quarter turn either way, and yaw and roll inside half a turn, so the
    // same three angles can be expected back rather than another set for the same rotation.
    float yaw, pitch, roll;
  } regular[] = {{0.5f, 0.3f, -0.2f}, {-2.9f, -1.4f, 3.0f}, {1.0f, 1.5f, 0.1f}};
  for (const auto& c : regular) {
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, c.yaw, c.pitch, c.roll);
    EXPECT_TRUE(MatrixToYawPitchRoll(&m, &yaw, &pitch, &roll));
    EXPECT_NEAR(yaw, c.yaw, 1e-3f);
    EXPECT_NEAR(pitch, c.pitch, 1e-3f);
    EXPECT_NEAR(roll, c.roll, 1e-3f);
  }

  // Straight up or down: false, no roll, and the angles still rebuild the matrix.
  const struct {
    float yaw, pitch, roll;
  } poles[] = {{0.7f, kPi / 2, 0.2f}, {-2.0f, kPi / 2, 0.0f}, {0.7f, -kPi / 2, 0.2f}, {2.5f, -kPi / 2, 1.0f}};
  for (const auto& c : poles) {
    D3DXMATRIX m, rebuilt;
    D3DXMatrixRotationYawPitchRoll(&m, c.yaw, c.pitch, c.roll);
    // Confirms that the input really is a pole before the result is judged; _32 holds minus the
    // sine of the pitch.
    ASSERT_EQ(m._32, -std::sin(c.pitch));
    EXPECT_FALSE(MatrixToYawPitchRoll(&m, &yaw, &pitch, &roll));
    // At a pole, yaw and roll turn about the same axis, so roll can be folded into yaw. For pitch
    // +pi/2 the combined turn is yaw - roll, 0.7 - 0.2 = 0.5; for -pi/2 it is yaw + roll, 0.7 +
    // 0.2 = 0.9. Comparing rebuilt matrices avoids depending on how yaw is wrapped.
    EXPECT_EQ(roll, 0);
    EXPECT_NEAR(std::fabs(pitch), kPi / 2, 1e-6f);
    D3DXMatrixRotationYawPitchRoll(&rebuilt, yaw, pitch, roll);
    ExpectMatrixNear(rebuilt, m, 1e-5f);
  }
}

TEST(MathUtils, CubeFaceViewMatrixLooksAlongEachFace) {
  const Vec3 position(10, -20, 30);
  const Vec3 dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (int face = 0; face < 6; ++face) {
    D3DXMATRIX view;
    ASSERT_EQ(CubeFaceViewMatrix(&view, face, &position), &view);
    EXPECT_EQ(ViewDirection, dirs[face]);
    // A point three units ahead must land at (0, 0, 3), which checks the position and the
    // direction together.
    Vec3 ahead = position + dirs[face] * 3;
    ExpectVecNear(TransformCoord(ahead, view), Vec3(0, 0, 3));
  }
  // Face 2 looks along +y with up -z.
  D3DXMATRIX view;
  // Looking along y rules out y as the up vector, so this face needs its own.
  CubeFaceViewMatrix(&view, 2, &position);
  ExpectVecNear(TransformNormal(Vec3(0, 0, -1), view), Vec3(0, 1, 0));
  ExpectVecNear(TransformNormal(Vec3(0, 1, 0), view), Vec3(0, 0, 1));

  D3DXMATRIX untouched(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16), copy = untouched;
  // Gives ViewDirection a known value, so that a write by the rejected face numbers 6 and -1 would
  // show.
  ViewDirection = Vec3(0, 0, 1);
  EXPECT_EQ(CubeFaceViewMatrix(&untouched, 6, &position), nullptr);
  EXPECT_EQ(CubeFaceViewMatrix(&untouched, -1, &position), nullptr);
  EXPECT_EQ(untouched, copy);
  EXPECT_EQ(ViewDirection, Vec3(0, 0, 1));
}

TEST(MathUtils, LookAtRollTurnsTheViewByCameraRoll) {
  const Vec3 eye(1, 2, 3), target(4, 2, 7), up(0, 1, 0);
  D3DXMATRIX plain, rolled;
  D3DXMatrixLookAtLH(&plain, &eye, &target, &up);
  CameraRoll = 0;
  MatrixLookAtRoll(&rolled, &eye, &target, &up);
  ExpectMatrixNear(rolled, plain, 1e-5f);
  CameraRoll = kPi / 2;
  MatrixLookAtRoll(&rolled, &eye, &target, &up);
  // Reset before the checks, so that a failed ASSERT below cannot leave the roll set for later
  // tests.
  CameraRoll = 0;
  // Roll turns about the view axis through the eye, so the eye stays at the origin.
  ExpectVecNear(TransformPoint(eye, rolled), Vec3(0, 0, 0));
  // The world direction that was to the right of the view is now above it.
  D3DXMATRIX inv;
  ASSERT_NE(D3DXMatrixInverse(&inv, nullptr, &plain), nullptr);
  const Vec3 worldRight = TransformNormal(Vec3(1, 0, 0), inv);
  ExpectVecNear(TransformNormal(worldRight, rolled), Vec3(0, 1, 0));
}

TEST(MathUtils, PerspectiveMatrices) {
  // The game's Fov form with k = height / width is D3DX's with aspect = width / height.
  D3DXMATRIX mine, d3dx;
  MatrixPerspectiveFov(&mine, 1.0f, 0.75f, 2, 500);
  D3DXMatrixPerspectiveFovLH(&d3dx, 1.0f, 1 / 0.75f, 2, 500);
  ExpectMatrixNear(mine, d3dx, 1e-5f);

  // The off-centre form has the opposite signs of m20 and m21 from D3DX's.
  D3DXMATRIX off, offD3dx;
  // This form takes the vertical bounds as 2, -1 where D3DX takes -1, 2. The terms are (1 + 3) /
  // (3 - 1) = 2 and (2 - 1) / (2 + 1) = 1/3.
  MatrixPerspectiveOffCenter(&off, 1, 3, 2, -1, 1, 100);
  D3DXMatrixPerspectiveOffCenterLH(&offD3dx, 1, 3, -1, 2, 1, 100);
  EXPECT_FLOAT_EQ(off.m[2][0], 2.0f);
  EXPECT_FLOAT_EQ(off.m[2][1], 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(off.m[2][0], -offD3dx.m[2][0]);
  EXPECT_FLOAT_EQ(off.m[2][1], -offD3dx.m[2][1]);
  // Copies over the two terms known to differ, so that the comparison covers the remaining ones.
  off.m[2][0] = offD3dx.m[2][0];
  off.m[2][1] = offD3dx.m[2][1];
  ExpectMatrixNear(off, offD3dx, 1e-5f);

  // Jitter without an offset is the symmetric matrix; an offset of (dx, dy) pixels
  // moves projected points by (-2dx/w, -2dy/h) in clip space.
  D3DXMATRIX jitter, square;
  MatrixPerspectiveFovJitter(&jitter, 1.2f, 1, 1, 100, 0, 0, 512, 256);
  MatrixPerspectiveFov(&square, 1.2f, 1, 1, 100);
  ExpectMatrixNear(jitter, square, 1e-5f);
  MatrixPerspectiveFovJitter(&jitter, 1.2f, 1, 1, 100, 0.5f, 0.25f, 512, 256);
  Vec3 a(3, -2, 10), b = a;
  TransformCoord(a, square);
  TransformCoord(b, jitter);
  // Both expected shifts are -1/512: -2 * 0.5 / 512 in x and -2 * 0.25 / 256 in y.
  EXPECT_NEAR(b.x - a.x, -2 * 0.5f / 512, 1e-6f);
  EXPECT_NEAR(b.y - a.y, -2 * 0.25f / 256, 1e-6f);
  EXPECT_NEAR(b.z, a.z, 1e-6f);
}

TEST(MathUtils, MatrixProductsAndRotations) {
  D3DXMATRIX a, b, ab;
  D3DXMatrixRotationYawPitchRoll(&a, 0.3f, 0.2f, 0.1f);
  D3DXMatrixTranslation(&b, 5, 6, 7);
  D3DXMatrixMultiply(&ab, &a, &b);
  D3DXMATRIX out = a;
  // The output may be either operand, so the inputs must be read before they are overwritten.
  EXPECT_EQ(*MatrixMultiply4x4(&out, &out, &b), ab);
  out = b;
  EXPECT_EQ(*MatrixMultiply4x4(&out, &a, &out), ab);

  D3DXMATRIX rx, ry, dx, dy;
  MatrixRotationX(&rx, 0.6f);
  MatrixRotationY(&ry, 0.6f);
  EXPECT_EQ(rx, *D3DXMatrixRotationX(&dx, 0.6f));
  EXPECT_EQ(ry, *D3DXMatrixRotationY(&dy, 0.6f));

  // MatrixFromMat33 transposes: a 3x3 whose rows are the axes gives columns.
  Mat33 m3;
  const float rows[3][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m3.m[r][c] = rows[r][c];
  D3DXMATRIX from;
  MatrixFromMat33(&from, &m3);
  EXPECT_EQ(from, D3DXMATRIX(1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 10, 0, 0, 0, 0, 1));
  Mat33 sq = m3;
  Mat33Multiply(&sq, &sq, &m3);
  EXPECT_EQ(sq.m[0][0], 1 * 1 + 2 * 4 + 3 * 7);
  // Expects 134. If the product were written over sq while still being read, the 7 would already
  // be 109 and the sum would come to 338.
  EXPECT_EQ(sq.m[2][1], 7 * 2 + 8 * 5 + 10 * 8);
  EXPECT_EQ(sq.m[1][2], 4 * 3 + 5 * 6 + 6 * 10);
}

TEST(MathUtils, MultiplyMatrixTempRotatesSixteenResults) {
  D3DXMATRIX base;
  std::set<const D3DXMATRIX*> slots;
  const D3DXMATRIX* first = nullptr;
  for (int i = 0; i < 16; ++i) {
    D3DXMATRIX t;
    D3DXMatrixTranslation(&t, float(i), 0, 0);
    // The returned pointer refers to one of 16 shared slots, so a caller must copy a result it
    // needs beyond 15 further calls.
    const D3DXMATRIX* r = MultiplyMatrixTemp(&base, &t);
    if (i == 0) first = r;
    slots.insert(r);
  }
  EXPECT_EQ(slots.size(), 16u);
  EXPECT_EQ(first->_41, 0.0f);  // still valid after 15 further calls
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, 99, 0, 0);
  EXPECT_EQ(MultiplyMatrixTemp(&base, &t), first);  // the 17th reuses the first
  EXPECT_EQ(first->_41, 99.0f);
}

TEST(MathUtils, VectorRoutineSelection) {
  // Must come before the first SelectVectorRoutines call, which replaces both pointers.
  RoutineGuard guard;
  // With SSE alone just the length routine changes and normalising stays with D3DX. The flag
  // reports SSE, even when the 3DNow! routines win.
  const struct {
    bool sse, amd3DNow;
    int flag;
    Vec3LengthFn length;
    Vec3NormalizeFn normalize;
  } cases[] = {
      {false, false, 0, Vec3Length, D3DXVec3Normalize},
      {true, false, 1, Vec3LengthSSE, D3DXVec3Normalize},
      {false, true, 0, Vec3Length3DNow, Vec3Normalize3DNow},
      {true, true, 1, Vec3Length3DNow, Vec3Normalize3DNow},  // 3DNow! is tested second and wins
  };
  for (const auto& c : cases) {
    CpuVectorFeatures cpu;
    cpu.sse = c.sse;
    cpu.amd3DNow = c.amd3DNow;
    int flag = -1;
    SelectVectorRoutines(flag, cpu);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(Vec3LengthProc, c.length);
    EXPECT_EQ(Vec3NormalizeProc, c.normalize);
  }
#if defined(__x86_64__)
  int flag = 0;
  SelectVectorRoutines(flag);
  EXPECT_EQ(flag, 1);  // every x86-64 processor has SSE
#endif

  // Every variant computes the same length and direction; zero stays zero.
  const Vec3 vectors[] = {{3, 4, 12}, {1e-3f, -2e-3f, 5e-4f}, {-1500, 20, 8000}, {0, 0, 0}};
  for (const auto& v : vectors) {
    const float want = std::sqrt(v.LengthSq());
    // The tolerance scales with the length, as the vectors run from about 0.002 to 8139 long. For
    // the zero vector it is 0, so the result must be exactly zero and a NaN fails.
    for (Vec3LengthFn fn : {Vec3Length, Vec3LengthSSE, Vec3Length3DNow})
      EXPECT_NEAR(fn(v), want, want * 1e-5f);
    D3DXVECTOR3 a, b;
    D3DXVec3Normalize(&a, &v);
    Vec3Normalize3DNow(&b, &v);
    ExpectVecNear(b, a, 1e-5f);
  }
  EXPECT_EQ(Vec3Length3DNow(Vec3()), 0.0f);
}
