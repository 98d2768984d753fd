// Identities that hold for D3DX's row-vector, left-handed math; each one fails when a
// matrix is transposed, a handedness is flipped or a product is taken in the wrong order.
#include <gtest/gtest.h>

#include <cmath>

#include "Platform/D3DXMath.h"
#include "tests/DeviceTestUtil.h"

namespace {

constexpr float kPi = 3.14159265358979f;

// q and -q are the same rotation.
void ExpectSameRotation(const D3DXQUATERNION& got, const D3DXQUATERNION& want, float tol = 1e-4f) {
  const float sign = D3DXQuaternionDot(&got, &want) < 0 ? -1.0f : 1.0f;
  EXPECT_NEAR(got.x * sign, want.x, tol);
  EXPECT_NEAR(got.y * sign, want.y, tol);
  EXPECT_NEAR(got.z * sign, want.z, tol);
  EXPECT_NEAR(got.w * sign, want.w, tol);
}

D3DXVECTOR3 Transformed(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  return out;
}

}  // namespace

TEST(D3DXMatrix, LookAtLHPutsTheTargetOnPositiveZAndUpOnPositiveY) {
  struct Case {
    D3DXVECTOR3 eye, at, up;
  } cases[] = {
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}},
      {{1, 2, 3}, {4, 6, 3}, {0, 1, 0}},
      {{-5, 10, 2}, {-5, 0, 2.5f}, {0, 0, 1}},
      {{100, 50, -20}, {0, 50, -20}, {0, 1, 0}},
  };
  for (const auto& c : cases) {
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &c.eye, &c.at, &c.up);
    const D3DXVECTOR3 d = c.at - c.eye;
    ExpectVecNear(Transformed(c.at, view), D3DXVECTOR3(0, 0, D3DXVec3Length(&d)));
    ExpectVecNear(Transformed(c.eye, view), D3DXVECTOR3(0, 0, 0));
    // A point above the eye (along up, off the view axis) is above the centre of view.
    const D3DXVECTOR3 above = Transformed(c.eye + c.up, view);
    EXPECT_GT(above.y, 0.0f);
    EXPECT_NEAR(above.x, 0.0f, 1e-4f);
  }
  // Left-handed: with +y up and looking down +z, +x is to the right.
  D3DXMATRIX view;
  D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  ExpectVecNear(Transformed(D3DXVECTOR3(1, 0, 0), view), D3DXVECTOR3(1, 0, 0));
}

TEST(D3DXMatrix, PerspectiveFovLHMapsNearToZeroAndFarToOne) {
  const float fov = kPi / 3, aspect = 4.0f / 3.0f, zn = 0.5f, zf = 200.0f;
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveFovLH(&proj, fov, aspect, zn, zf);
  EXPECT_NEAR(Transformed(D3DXVECTOR3(0, 0, zn), proj).z, 0.0f, 1e-6f);
  EXPECT_NEAR(Transformed(D3DXVECTOR3(0, 0, zf), proj).z, 1.0f, 1e-5f);
  // The edges of the field of view land on the edges of the screen.
  const float top = 10.0f * std::tan(fov / 2);
  ExpectVecNear(Transformed(D3DXVECTOR3(top * aspect, top, 10.0f), proj),
                D3DXVECTOR3(1, 1, Transformed(D3DXVECTOR3(0, 0, 10.0f), proj).z));

  // The other perspective forms agree with it for the same frustum.
  const float h = 2 * zn * std::tan(fov / 2), w = h * aspect;
  D3DXMATRIX byWidth, offCentre;
  D3DXMatrixPerspectiveLH(&byWidth, w, h, zn, zf);
  D3DXMatrixPerspectiveOffCenterLH(&offCentre, -w / 2, w / 2, -h / 2, h / 2, zn, zf);
  ExpectMatrixNear(byWidth, proj);
  ExpectMatrixNear(offCentre, proj);
  // An off-centre frustum maps its own corners to the screen's corners.
  D3DXMatrixPerspectiveOffCenterLH(&offCentre, 1, 3, -1, 2, 1, 100);
  ExpectVecNear(Transformed(D3DXVECTOR3(1, -1, 1), offCentre), D3DXVECTOR3(-1, -1, 0));
  ExpectVecNear(Transformed(D3DXVECTOR3(3, 2, 1), offCentre), D3DXVECTOR3(1, 1, 0));
}

TEST(D3DXMatrix, OrthoMapsTheBoxToTheUnitCube) {
  D3DXMATRIX m;
  D3DXMatrixOrthoOffCenterLH(&m, -10, 30, 5, 25, 1, 11);
  ExpectVecNear(Transformed(D3DXVECTOR3(-10, 5, 1), m), D3DXVECTOR3(-1, -1, 0));
  ExpectVecNear(Transformed(D3DXVECTOR3(30, 25, 11), m), D3DXVECTOR3(1, 1, 1));
  D3DXMatrixOrthoLH(&m, 40, 20, 1, 11);
  ExpectVecNear(Transformed(D3DXVECTOR3(20, -10, 6), m), D3DXVECTOR3(1, -1, 0.5f));
}

TEST(D3DXMatrix, InverseTimesMatrixIsIdentity) {
  D3DXMATRIX s, r, t, m;
  D3DXMatrixScaling(&s, 2, 0.5f, 3);
  D3DXMatrixRotationYawPitchRoll(&r, 0.3f, -1.1f, 2.0f);
  D3DXMatrixTranslation(&t, 1000, -250, 40);
  m = s * r * t;
  D3DXMATRIX inv;
  float det = 0;
  ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
  EXPECT_NEAR(det, 3.0f, 1e-4f);
  EXPECT_NEAR(D3DXMatrixDeterminant(&m), 3.0f, 1e-3f);
  ExpectMatrixNear(inv * m, D3DXMATRIX());
  ExpectMatrixNear(m * inv, D3DXMATRIX());

  // A projection matrix (w column in use) too.
  D3DXMATRIX proj, projInv;
  D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 1.5f, 1.0f, 100.0f);
  ASSERT_NE(D3DXMatrixInverse(&projInv, nullptr, &proj), nullptr);
  ExpectMatrixNear(projInv * proj, D3DXMATRIX());

  // A singular matrix gives null and leaves the output alone.
  D3DXMATRIX flat;
  D3DXMatrixScaling(&flat, 1, 0, 1);
  D3DXMATRIX untouched(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  D3DXMATRIX copy = untouched;
  EXPECT_EQ(D3DXMatrixInverse(&untouched, &det, &flat), nullptr);
  EXPECT_EQ(det, 0.0f);
  EXPECT_EQ(untouched, copy);
}

TEST(D3DXMatrix, RowVectorOrderAppliesTheLeftMatrixFirst) {
  D3DXMATRIX t, r;
  D3DXMatrixTranslation(&t, 10, 0, 0);
  D3DXMatrixRotationY(&r, kPi / 2);
  // Left-handed: a positive turn about y takes +x to -z.
  ExpectVecNear(Transformed(D3DXVECTOR3(1, 0, 0), r), D3DXVECTOR3(0, 0, -1));
  D3DXMATRIX translateThenRotate, rotateThenTranslate;
  D3DXMatrixMultiply(&translateThenRotate, &t, &r);
  D3DXMatrixMultiply(&rotateThenTranslate, &r, &t);
  ExpectVecNear(Transformed(D3DXVECTOR3(1, 0, 0), translateThenRotate), D3DXVECTOR3(0, 0, -11));
  ExpectVecNear(Transformed(D3DXVECTOR3(1, 0, 0), rotateThenTranslate), D3DXVECTOR3(10, 0, -1));
  // Multiplying in place into either operand gives the same product.
  D3DXMATRIX a = t, b = r;
  D3DXMatrixMultiply(&a, &a, &r);
  D3DXMatrixMultiply(&b, &t, &b);
  EXPECT_EQ(a, translateThenRotate);
  EXPECT_EQ(b, translateThenRotate);
  // The translation sits in the fourth row; normals ignore it.
  EXPECT_EQ(t._41, 10.0f);
  D3DXVECTOR3 n(0, 1, 0), nOut;
  D3DXVec3TransformNormal(&nOut, &n, &translateThenRotate);
  ExpectVecNear(nOut, D3DXVECTOR3(0, 1, 0));
  D3DXMATRIX tt;
  D3DXMatrixTranspose(&tt, &t);
  EXPECT_EQ(tt._14, 10.0f);
}

TEST(D3DXMatrix, RotationsAgreeWithEachOther) {
  // Rotation about each unit axis equals the dedicated X/Y/Z matrix.
  const float angle = 0.7f;
  D3DXVECTOR3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  D3DXMATRIX byAxis, dedicated[3];
  D3DXMatrixRotationX(&dedicated[0], angle);
  D3DXMatrixRotationY(&dedicated[1], angle);
  D3DXMatrixRotationZ(&dedicated[2], angle);
  for (int i = 0; i < 3; ++i) {
    ExpectMatrixNear(*D3DXMatrixRotationAxis(&byAxis, &axes[i], angle), dedicated[i]);
    D3DXQUATERNION q;
    D3DXMATRIX fromQ;
    D3DXQuaternionRotationAxis(&q, &axes[i], angle);
    ExpectMatrixNear(*D3DXMatrixRotationQuaternion(&fromQ, &q), dedicated[i]);
  }
  // Yaw-pitch-roll is roll about z, then pitch about x, then yaw about y.
  const float yaw = 0.4f, pitch = -0.9f, roll = 1.3f;
  D3DXMATRIX ypr, ry, rx, rz, q;
  D3DXMatrixRotationYawPitchRoll(&ypr, yaw, pitch, roll);
  D3DXMatrixRotationY(&ry, yaw);
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationZ(&rz, roll);
  ExpectMatrixNear(ypr, rz * rx * ry);
  D3DXQUATERNION qypr;
  D3DXQuaternionRotationYawPitchRoll(&qypr, yaw, pitch, roll);
  ExpectMatrixNear(*D3DXMatrixRotationQuaternion(&q, &qypr), ypr);
  // An unnormalised axis is normalised.
  D3DXVECTOR3 longAxis(0, 5, 0);
  ExpectMatrixNear(*D3DXMatrixRotationAxis(&byAxis, &longAxis, angle), dedicated[1]);
}

TEST(D3DXQuaternion, FromMatrixAndBack) {
  struct Case {
    D3DXVECTOR3 axis;
    float angle;
  } cases[] = {
      {{0, 1, 0}, 0.0f},       {{1, 2, 3}, 0.5f},        {{1, 0, 0}, 3.1f},  // trace < 0: x largest
      {{0.1f, 1, 0}, 3.0f},    {{0.2f, 0.1f, -1}, 2.9f}, {{-1, 1, 1}, -2.0f},
  };
  for (const auto& c : cases) {
    D3DXQUATERNION q, back;
    D3DXMATRIX m, m2;
    D3DXQuaternionRotationAxis(&q, &c.axis, c.angle);
    D3DXMatrixRotationQuaternion(&m, &q);
    D3DXQuaternionRotationMatrix(&back, &m);
    ExpectSameRotation(back, q);
    ExpectMatrixNear(*D3DXMatrixRotationQuaternion(&m2, &back), m);
  }
}

TEST(D3DXQuaternion, MultiplyFollowsMatrixOrder) {
  D3DXQUATERNION a, b, ab;
  D3DXVECTOR3 ax(1, 0, 0), ay(0, 1, 0);
  D3DXQuaternionRotationAxis(&a, &ax, 0.8f);
  D3DXQuaternionRotationAxis(&b, &ay, -1.2f);
  D3DXQuaternionMultiply(&ab, &a, &b);
  D3DXMATRIX ma, mb, mab;
  D3DXMatrixRotationQuaternion(&ma, &a);
  D3DXMatrixRotationQuaternion(&mb, &b);
  ExpectMatrixNear(*D3DXMatrixRotationQuaternion(&mab, &ab), ma * mb);
  EXPECT_EQ(a * b, ab);

  // The inverse undoes the rotation; for a unit quaternion it is the conjugate.
  D3DXQUATERNION inv, conj, id;
  D3DXQuaternionInverse(&inv, &ab);
  D3DXQuaternionConjugate(&conj, &ab);
  ExpectSameRotation(inv, conj);
  D3DXQuaternionMultiply(&id, &ab, &inv);
  ExpectSameRotation(id, D3DXQUATERNION(0, 0, 0, 1));
  D3DXQUATERNION scaled = ab * 3.0f, unit;
  D3DXQuaternionNormalize(&unit, &scaled);
  ExpectSameRotation(unit, ab);

  D3DXVECTOR3 axis;
  float angle = 0;
  D3DXQuaternionToAxisAngle(&b, &axis, &angle);
  EXPECT_NEAR(angle, 1.2f, 1e-5f);
  D3DXVec3Normalize(&axis, &axis);
  ExpectVecNear(axis, D3DXVECTOR3(0, -1, 0));
}

TEST(D3DXQuaternion, SlerpHalfwayTakesTheShortArc) {
  D3DXQUATERNION a, b, mid, want;
  D3DXVECTOR3 ay(0, 1, 0);
  D3DXQuaternionIdentity(&a);
  D3DXQuaternionRotationAxis(&b, &ay, kPi / 2);
  D3DXQuaternionRotationAxis(&want, &ay, kPi / 4);
  ExpectSameRotation(*D3DXQuaternionSlerp(&mid, &a, &b, 0.5f), want);
  EXPECT_NEAR(D3DXQuaternionLength(&mid), 1.0f, 1e-5f);
  // -b is the same rotation; the halfway point must not go the long way round.
  D3DXQUATERNION negB = -b;
  ExpectSameRotation(*D3DXQuaternionSlerp(&mid, &a, &negB, 0.5f), want);
  // The ends and a nearly equal pair.
  ExpectSameRotation(*D3DXQuaternionSlerp(&mid, &a, &b, 0.0f), a);
  ExpectSameRotation(*D3DXQuaternionSlerp(&mid, &a, &b, 1.0f), b);
  D3DXQUATERNION tiny;
  D3DXQuaternionRotationAxis(&tiny, &ay, 1e-4f);
  D3DXQuaternionSlerp(&mid, &a, &tiny, 0.5f);
  EXPECT_TRUE(std::isfinite(mid.w));
  ExpectSameRotation(mid, *D3DXQuaternionRotationAxis(&want, &ay, 5e-5f));
}

TEST(D3DXMatrix, DecomposeRecoversScaleRotationAndTranslation) {
  D3DXQUATERNION q;
  D3DXVECTOR3 axis(1, -2, 0.5f);
  D3DXQuaternionRotationAxis(&q, &axis, 2.2f);
  D3DXMATRIX s, r, t;
  D3DXMatrixScaling(&s, 2, 3, 0.5f);
  D3DXMatrixRotationQuaternion(&r, &q);
  D3DXMatrixTranslation(&t, -7, 8, 9);
  D3DXMATRIX m = s * r * t;
  D3DXVECTOR3 scale, translation;
  D3DXQUATERNION rotation;
  ASSERT_EQ(D3DXMatrixDecompose(&scale, &rotation, &translation, &m), 0);
  ExpectVecNear(scale, D3DXVECTOR3(2, 3, 0.5f));
  ExpectVecNear(translation, D3DXVECTOR3(-7, 8, 9));
  ExpectSameRotation(rotation, q);

  D3DXMATRIX flat;
  D3DXMatrixScaling(&flat, 1, 1, 0);
  EXPECT_EQ(D3DXMatrixDecompose(&scale, &rotation, &translation, &flat), kD3DXInvalidCall);
}

TEST(D3DXPlane, BuildMeasureIntersectAndTransform) {
  // Points in the plane y = 2, wound so that the normal is +y.
  D3DXVECTOR3 p1(0, 2, 0), p2(0, 2, 1), p3(1, 2, 0);
  D3DXPLANE plane;
  D3DXPlaneFromPoints(&plane, &p1, &p2, &p3);
  EXPECT_NEAR(plane.a, 0, 1e-6f);
  EXPECT_NEAR(plane.b, 1, 1e-6f);
  EXPECT_NEAR(plane.c, 0, 1e-6f);
  EXPECT_NEAR(plane.d, -2, 1e-6f);
  D3DXVECTOR3 q(5, 7, -3);
  EXPECT_NEAR(D3DXPlaneDotCoord(&plane, &q), 5.0f, 1e-5f);
  EXPECT_NEAR(D3DXPlaneDotNormal(&plane, &q), 7.0f, 1e-5f);
  D3DXVECTOR4 q4(5, 7, -3, 0);
  EXPECT_NEAR(D3DXPlaneDot(&plane, &q4), 7.0f, 1e-5f);

  D3DXPLANE fromNormal, scaled(0, 4, 0, -8), unit;
  D3DXVECTOR3 normal(0, 1, 0);
  EXPECT_EQ(*D3DXPlaneFromPointNormal(&fromNormal, &p1, &normal), D3DXPLANE(0, 1, 0, -2));
  EXPECT_EQ(*D3DXPlaneNormalize(&unit, &scaled), D3DXPLANE(0, 1, 0, -2));

  D3DXVECTOR3 hit, a(1, 0, 1), b(1, 4, 3);
  ASSERT_NE(D3DXPlaneIntersectLine(&hit, &plane, &a, &b), nullptr);
  ExpectVecNear(hit, D3DXVECTOR3(1, 2, 2));
  D3DXVECTOR3 e(0, 5, 1), f(3, 5, 1);
  EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &plane, &e, &f), nullptr);

  // Moving the plane with a matrix: transform by the inverse transpose.
  D3DXMATRIX move, inv, invT;
  D3DXMatrixRotationZ(&move, kPi / 2);  // +y turns to -x
  move._41 = 10;
  D3DXMatrixInverse(&inv, nullptr, &move);
  D3DXMatrixTranspose(&invT, &inv);
  D3DXPLANE moved;
  D3DXPlaneTransform(&moved, &plane, &invT);
  const D3DXVECTOR3 movedPoint = Transformed(p1, move);
  EXPECT_NEAR(D3DXPlaneDotCoord(&moved, &movedPoint), 0.0f, 1e-5f);
  EXPECT_NEAR(moved.a, -1.0f, 1e-5f);

  // Reflection through the plane mirrors points across it.
  D3DXMATRIX mirror;
  D3DXMatrixReflect(&mirror, &scaled);
  ExpectVecNear(Transformed(D3DXVECTOR3(3, 5, 2), mirror), D3DXVECTOR3(3, -1, 2));
}

TEST(D3DXIntersectTri, ReportsBarycentricsAndDistance) {
  const D3DXVECTOR3 p0(0, 0, 5), p1(4, 0, 5), p2(0, 4, 5);
  struct Case {
    D3DXVECTOR3 pos, dir;
    bool hit;
    float u, v, dist;
  } cases[] = {
      {{1, 1, 0}, {0, 0, 1}, true, 0.25f, 0.25f, 5.0f},
      {{1, 1, 0}, {0, 0, 2}, true, 0.25f, 0.25f, 2.5f},   // distance in direction lengths
      {{2, 1, 9}, {0, 0, -1}, true, 0.5f, 0.25f, 4.0f},   // from the back face
      {{1, 1, 9}, {0, 0, 1}, false, 0, 0, 0},             // triangle behind the ray
      {{3, 3, 0}, {0, 0, 1}, false, 0, 0, 0},             // outside the edge p1-p2
      {{1, 1, 0}, {1, 0, 0}, false, 0, 0, 0},             // parallel to the plane
  };
  for (const auto& c : cases) {
    float u = -1, v = -1, dist = -1;
    ASSERT_EQ(D3DXIntersectTri(&p0, &p1, &p2, &c.pos, &c.dir, &u, &v, &dist), c.hit);
    if (!c.hit) continue;
    EXPECT_NEAR(u, c.u, 1e-5f);
    EXPECT_NEAR(v, c.v, 1e-5f);
    EXPECT_NEAR(dist, c.dist, 1e-5f);
    // The weights rebuild the hit point.
    D3DXVECTOR3 onTriangle;
    D3DXVec3BaryCentric(&onTriangle, &p0, &p1, &p2, u, v);
    ExpectVecNear(onTriangle, c.pos + c.dir * dist);
  }
}

TEST(D3DXVector, ProjectAndUnprojectThroughAViewport) {
  struct Viewport {
    unsigned X, Y, Width, Height;
    float MinZ, MaxZ;
  } vp{100, 50, 640, 480, 0.0f, 1.0f};
  D3DXMATRIX view, proj, world;
  D3DXVECTOR3 eye(0, 0, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&proj, kPi / 2, 640.0f / 480.0f, 1, 100);
  D3DXMatrixTranslation(&world, 0, 0, 0);
  D3DXVECTOR3 centre(0, 0, 0), screen;
  D3DXVec3Project(&screen, &centre, &vp, &proj, &view, &world);
  EXPECT_NEAR(screen.x, 100 + 320, 1e-3f);
  EXPECT_NEAR(screen.y, 50 + 240, 1e-3f);
  // Higher in the world is higher on screen (smaller y).
  D3DXVECTOR3 above(0, 1, 0), screenAbove;
  D3DXVec3Project(&screenAbove, &above, &vp, &proj, &view, nullptr);
  EXPECT_LT(screenAbove.y, screen.y);
  D3DXVECTOR3 back;
  D3DXVECTOR3 pts[2] = {{3, -2, 5}, {-1, 4, 20}}, outs[2];
  D3DXVec3ProjectArray(outs, sizeof(D3DXVECTOR3), pts, sizeof(D3DXVECTOR3), &vp, &proj, &view, &world, 2);
  for (int i = 0; i < 2; ++i) {
    D3DXVec3Unproject(&back, &outs[i], &vp, &proj, &view, &world);
    ExpectVecNear(back, pts[i], 1e-3f);
  }
}

TEST(D3DXVector, NormalizeLerpAndTransformW) {
  D3DXVECTOR3 zero, n;
  D3DXVec3Normalize(&n, &zero);
  EXPECT_EQ(n, D3DXVECTOR3(0, 0, 0));
  D3DXVECTOR3 v(3, 0, 4);
  D3DXVec3Normalize(&n, &v);
  ExpectVecNear(n, D3DXVECTOR3(0.6f, 0, 0.8f), 1e-6f);
  D3DXVECTOR3 a(0, 10, 0), b(10, 20, -10), l;
  ExpectVecNear(*D3DXVec3Lerp(&l, &a, &b, 0.25f), D3DXVECTOR3(2.5f, 12.5f, -2.5f));
  D3DXVECTOR3 lo, hi;
  D3DXVec3Minimize(&lo, &a, &b);
  D3DXVec3Maximize(&hi, &a, &b);
  EXPECT_EQ(lo, D3DXVECTOR3(0, 10, -10));
  EXPECT_EQ(hi, D3DXVECTOR3(10, 20, 0));
  D3DXVECTOR3 cross;
  D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
  EXPECT_EQ(*D3DXVec3Cross(&cross, &x, &y), D3DXVECTOR3(0, 0, 1));

  // Transform keeps w; TransformCoord divides by it.
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveFovLH(&proj, kPi / 2, 1, 1, 10);
  D3DXVECTOR3 p(2, 1, 4);
  D3DXVECTOR4 p4, p4b, in4(2, 1, 4, 1);
  D3DXVec3Transform(&p4, &p, &proj);
  D3DXVec4Transform(&p4b, &in4, &proj);
  EXPECT_EQ(p4, p4b);
  EXPECT_NEAR(p4.w, 4.0f, 1e-6f);
  ExpectVecNear(Transformed(p, proj), D3DXVECTOR3(p4.x / 4, p4.y / 4, p4.z / 4));
  // Curves pass through their control points.
  D3DXVECTOR3 c0(0, 0, 0), c1(1, 1, 0), c2(2, 0, 0), c3(3, 1, 0), out;
  ExpectVecNear(*D3DXVec3CatmullRom(&out, &c0, &c1, &c2, &c3, 0), c1);
  ExpectVecNear(*D3DXVec3CatmullRom(&out, &c0, &c1, &c2, &c3, 1), c2);
  ExpectVecNear(*D3DXVec3Hermite(&out, &c1, &c0, &c2, &c0, 1), c2);
}

TEST(D3DXColor, ConvertsWithRoundingAndClamping) {
  EXPECT_EQ(D3DCOLOR(D3DXCOLOR(1, 0.5f, 0, 1)), 0xFFFF8000u);
  EXPECT_EQ(D3DCOLOR(D3DXCOLOR(2, -1, 0.2f, 0.5f)), 0x80FF0033u);
  const D3DXCOLOR c(0x80402010u);
  EXPECT_EQ(D3DCOLOR(c), 0x80402010u);
  D3DXCOLOR a(1, 0, 0, 1), b(0, 0, 1, 0), out;
  EXPECT_EQ(D3DCOLOR(*D3DXColorLerp(&out, &a, &b, 0.5f)), 0x80800080u);
}
