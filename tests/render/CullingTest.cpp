// The view tests against the clip-plane table and the frustum object, the
// portal volumes built per view, the zone cull lists, the camera's view matrix
// and the dynamic and person lights.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Misc/Logs.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/ClipPlanes.h"
#include "Render/Frustum.h"
#include "Render/Lights.h"
#include "Render/Portals.h"
#include "Render/RenderDevice.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Eye at the origin looking down +z; 90 degrees vertically on a 1152 x 864
// viewport, so a square of side s at distance z covers 432 s / z pixels.
void SetUpView(int width = 1152, const D3DXVECTOR3& eye = D3DXVECTOR3(0, 0, 0)) {
  // The whole camera state is replaced first, so a viewFlag or viewYaw set by an earlier test
  // cannot carry over, and the look-at below uses the default up vector.
  g_Camera = CameraState();
  g_Camera.eye = eye;
  g_Camera.target = eye + D3DXVECTOR3(0, 0, 1);
  D3DXMatrixLookAtLH(&g_Camera.view, &g_Camera.eye, &g_Camera.target, &g_Camera.up);
  D3DXMatrixPerspectiveFovLH(&g_Camera.projection, kPi / 2, 1152.0f / 864.0f, 1, 1000);
  // Only ScreenWidth follows the width argument. The projection and the viewport stay at 1152 x
  // 864, so another width changes the minimum edge length asked of a portal but not the pixels a
  // square covers.
  ScreenWidth = float(width);
  g_MainViewport = D3DVIEWPORT9{0, 0, 1152, 864, 0, 1};
  ViewFarDistance = 1000;
}

// Builds an axis-aligned square facing the eye. The corners run left-bottom, left-top, right-top,
// right-bottom, so the cross product in D3DXPlaneFromPoints gives the normal (0, 0, -1) and d = z.
// A square at z = 100 thus has the origin 100 units in front of its plane; reversing the corner
// order would put the eye behind it.
PortalQuad Square(float cx, float cy, float z, float side) {
  PortalQuad q;
  const float h = side / 2;
  q.corners[0] = D3DXVECTOR3(cx - h, cy - h, z);
  q.corners[1] = D3DXVECTOR3(cx - h, cy + h, z);
  q.corners[2] = D3DXVECTOR3(cx + h, cy + h, z);
  q.corners[3] = D3DXVECTOR3(cx + h, cy - h, z);
  D3DXPlaneFromPoints(&q.plane, &q.corners[0], &q.corners[1], &q.corners[2]);
  q.centre = D3DXVECTOR3(cx, cy, z);
  return q;
}

class CullingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes room for portal volumes behind the eleven fixed records 0 to 10. Each volume takes
    // five records, so volume v starts at record 11 + 5 v.
    ResetClipPlaneTable(4);
    LevelPortalQuads.clear();
    PortalsMode = 1;
    CurrentMapIndex = 0;
    // The box tests read and write these flags, so a value left by one test would change the
    // result of the next.
    ParentBoxInsideView = ChildBoxInsideView = false;
    RenderDevice = nullptr;
    // This sets the camera but does not build any planes. Each test calls BuildFrustumPlanes
    // itself once its portal quads and mode are in place.
    SetUpView();
  }
  // The table, the quads and the camera are globals that outlive the fixture, so they are put back
  // for the other suites in the same program.
  void TearDown() override {
    LevelPortalQuads.clear();
    ResetClipPlaneTable(0);
    g_Camera = CameraState();
    CurrentMapIndex = 0;
    PortalsMode = 1;
  }
};

// The minimum corner comes first here and in the IsBoxCulled family, but the g_Frustum methods and
// IsBoxVisibleThroughPortals take the maximum corner first. Swapping the two still compiles.
struct Box {
  D3DXVECTOR3 mn, mx;
};

TEST_F(CullingTest, FarCornerSignDecides) {
  // Only record 5 can cull; its plane is z >= 0 with d = -0.0.
  for (int i = 5; i <= 10; ++i) SetClipPlane(ClipPlaneTable[size_t(i)], D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, -1e6f, 0));
  // The fields are written directly because the case depends on d being exactly -0.0. In floating
  // point -0.0 + -0.0 stays -0.0, while a single +0.0 in the sum makes it +0.0. The boxes have
  // negative x and y for the same reason: 0 * -1 is -0.0, whereas a positive coordinate would add
  // +0.0 and lose the sign being tested.
  ClipPlane& p = ClipPlaneTable[5];
  p.normal = D3DXVECTOR3(0, 0, 1);
  p.d = -0.0f;
  p.negD = 0.0f;
  struct Case {
    const char* what;
    Box box;
    int culled;
  } cases[] = {
      {"far corner +0.0 touches the plane", {{-2, -2, -5}, {-1, -1, +0.0f}}, 0},
      {"far corner -0.0 culls", {{-2, -2, -5}, {-1, -1, -0.0f}}, 1},
      {"in front", {{-2, -2, 1}, {-1, -1, 2}}, 0},
      {"behind", {{-2, -2, -5}, {-1, -1, -1}}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBoxCulled(c.box.mn, c.box.mx), c.culled) << c.what;
    EXPECT_EQ(IsBoxCulledEx(c.box.mn, c.box.mx), c.culled) << c.what;
    // The list variant gets a first record and a count, so it sees record 5 alone and must still
    // agree with the two that walk the table.
    EXPECT_EQ(IsBoxCulledByPlaneList(c.box.mn, c.box.mx, &ClipPlaneTable[5], 1), c.culled) << c.what;
  }
}

TEST_F(CullingTest, MirrorPlaneOnlyInReflectionPasses) {
  // The view planes come from the real camera, and the box at z = 60 to 70 lies well inside them.
  // Whatever culls it below must therefore come from records 0 to 4.
  BuildFrustumPlanes();
  // Record 0: the mirror; everything beyond z = 50 lies behind it. 1-4 pass all.
  SetClipPlane(ClipPlaneTable[0], D3DXVECTOR3(0, 0, -1), D3DXVECTOR3(0, 0, 50));
  for (int i = 1; i <= 4; ++i) SetClipPlane(ClipPlaneTable[size_t(i)], D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, -1e6f, 0));
  // The mirror plane measures 50 - z, so the near face of the box is at -10 and the far face at
  // -20: all of it is behind. The sphere used below has its centre at -15 and a radius of 5, so it
  // is wholly behind as well.
  const D3DXVECTOR3 mn(-5, -5, 60), mx(5, 5, 70);
  const D3DXVECTOR3 quad[4] = {{-5, -5, 60}, {-5, 5, 60}, {5, 5, 60}, {5, -5, 60}};
  // With viewFlag 0 the records 0 to 4 take part, with 1 they are skipped. The same geometry must
  // flip its result between the two rounds; the functions that report visibility instead of
  // culling are compared with 1 - culled.
  for (int viewFlag : {1, 0}) {
    g_Camera.viewFlag = viewFlag;
    const int culled = viewFlag == 0 ? 1 : 0;
    // IsBoxCulled writes ParentBoxInsideView, so the second round must not start from the first
    // round's answer.
    ParentBoxInsideView = ChildBoxInsideView = false;
    EXPECT_EQ(IsBoxCulled(mn, mx), culled) << viewFlag;
    EXPECT_EQ(IsBoxCulledEx(mn, mx), culled) << viewFlag;
    EXPECT_EQ(IsBoxCulledMarkPortals(mn, mx), culled) << viewFlag;
    EXPECT_EQ(IsBoxCulledChild(mn, mx), culled) << viewFlag;
    EXPECT_EQ(IsSphereVisible(D3DXVECTOR3(0, 0, 65), 5), 1 - culled) << viewFlag;
    EXPECT_EQ(ArePointsVisible(quad, 4, sizeof(D3DXVECTOR3)), culled == 0) << viewFlag;
    EXPECT_EQ(IsQuadInView(quad), 1 - culled) << viewFlag;
    // These read view planes 5-10 only.
    EXPECT_EQ(IsQuadVisible(quad), 1) << viewFlag;
    EXPECT_NE(g_Frustum.BoxInside(mx, mn), 0) << viewFlag;
    EXPECT_NE(g_Frustum.BoxInsidePlanesOnly(mx, mn), 0) << viewFlag;
  }
  // An empty point list counts as not visible.
  EXPECT_FALSE(ArePointsVisible(quad, 0, sizeof(D3DXVECTOR3)));
}

TEST_F(CullingTest, ViewPlanesAndFrustumAgree) {
  BuildFrustumPlanes();
  struct Case {
    Box box;
    // The value of inside is what BoxInside returns: 0 for outside, 1 for wholly inside, 2 for
    // crossing a view plane. At z = 10 the view reaches about 13.3 units to each side (10 * 4 /
    // 3), so x = -100 to 0 crosses the left plane and x = 500 is far out.
    int culled, inside;
  } cases[] = {
      {{{-1, -1, 10}, {1, 1, 12}}, 0, 1},        // wholly inside
      {{{-1, -1, -12}, {1, 1, -10}}, 1, 0},      // behind the eye
      {{{-1, -1, 990}, {1, 1, 1010}}, 0, 2},     // across the far plane
      {{{500, -1, 10}, {510, 1, 12}}, 1, 0},     // far to the right
      {{{-100, -1, 10}, {0, 1, 12}}, 0, 2},      // across the left plane
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBoxCulled(c.box.mn, c.box.mx), c.culled) << c.box.mn.x << " " << c.box.mn.z;
    EXPECT_EQ(g_Frustum.BoxInside(c.box.mx, c.box.mn), c.inside) << c.box.mn.x << " " << c.box.mn.z;
    EXPECT_EQ(g_Frustum.BoxInsidePlanesOnly(c.box.mx, c.box.mn), c.inside);
    // The order of the operands matters: IsBoxCulled sets ParentBoxInsideView, which is then read
    // on the right. The flag must be true for a box wholly inside and false for one that crosses a
    // plane, although neither is culled.
    EXPECT_EQ(IsBoxCulled(c.box.mn, c.box.mx) == 0 && ParentBoxInsideView, c.inside == 1);
  }
  EXPECT_TRUE(g_Frustum.SphereInside(D3DXVECTOR3(0, 0, 20), 1));
  EXPECT_FALSE(g_Frustum.SphereInside(D3DXVECTOR3(0, 0, -20), 1));
}

TEST_F(CullingTest, PortalHidesWhatLiesBehindIt) {
  // The square reaches 50 units to each side at z = 100, so the volume behind it reaches 100 at z
  // = 200 and 200 at z = 400.
  LevelPortalQuads = {Square(0, 0, 100, 100)};
  BuildFrustumPlanes();
  // Fatal on failure, because the checks below read record 11, the first record of the first
  // volume.
  ASSERT_EQ(PortalVolumeCount, 1);
  EXPECT_EQ(LevelPortalQuads[0].active, 0);
  const Box hidden{{-5, -5, 200}, {5, 5, 210}};
  const Box poking{{-5, -5, 90}, {5, 5, 210}};  // through the portal toward the eye
  // At z = 400 this box starts at x = 300, outside the volume's 200 but inside the view's 533 or
  // so. It must stay visible.
  const Box beside{{300, -5, 400}, {310, 5, 410}};
  EXPECT_EQ(IsBoxCulled(hidden.mn, hidden.mx), 1);
  EXPECT_EQ(IsBoxCulledEx(hidden.mn, hidden.mx), 1);
  EXPECT_EQ(g_Frustum.BoxInside(hidden.mx, hidden.mn), 0);
  EXPECT_EQ(IsSphereVisible(D3DXVECTOR3(0, 0, 205), 5), 0);
  const D3DXVECTOR3 quad[4] = {{-5, -5, 200}, {-5, 5, 200}, {5, 5, 200}, {5, -5, 200}};
  EXPECT_EQ(IsQuadVisible(quad), 0);
  EXPECT_EQ(IsBoxVisibleThroughPortals(hidden.mx, hidden.mn, nullptr), 0);
  EXPECT_EQ(IsBoxCulled(poking.mn, poking.mx), 0);
  // A box is hidden when it lies wholly inside a volume. Crossing the portal plane neither hides
  // it nor turns the result into 2, which is kept for the view planes.
  EXPECT_EQ(g_Frustum.BoxInside(poking.mx, poking.mn), 1);
  EXPECT_EQ(IsBoxCulled(beside.mn, beside.mx), 0);

  // The hierarchy: a child box outside the volume marks it; the grandchild
  // test then skips the volume.
  ParentBoxInsideView = true;
  // ParentBoxInsideView is set by hand here, in place of a parent box test that would have found
  // its box wholly inside the view.
  EXPECT_EQ(IsBoxCulledMarkPortals(beside.mn, beside.mx), 0);
  EXPECT_EQ(ClipPlaneTable[11].boxOutside, 1u);
  ParentBoxInsideView = false;
  // The same call writes 0 for a box that is not outside the volume, so the mark describes the
  // latest child box and does not add up over several.
  EXPECT_EQ(IsBoxCulledMarkPortals(poking.mn, poking.mx), 0);
  EXPECT_EQ(ClipPlaneTable[11].boxOutside, 0u);
  ChildBoxInsideView = false;
  // The mark is 0 after the poking box, so the volume is tested and hides the box.
  EXPECT_EQ(IsBoxCulledChild(hidden.mn, hidden.mx), 1);

  // "portals" 2: volumes are built and tested, except by the grandchild test.
  PortalsMode = 2;
  BuildFrustumPlanes();
  EXPECT_EQ(PortalVolumeCount, 1);
  EXPECT_EQ(IsBoxCulled(hidden.mn, hidden.mx), 1);
  // Cleared by hand so that a leftover mark cannot be the reason the volume is skipped. The result
  // of 0 must come from the mode alone.
  ClipPlaneTable[11].boxOutside = 0;
  EXPECT_EQ(IsBoxCulledChild(hidden.mn, hidden.mx), 0);

  // "portals" 0: none; the view planes are still rebuilt.
  PortalsMode = 0;
  BuildFrustumPlanes();
  EXPECT_EQ(PortalVolumeCount, 0);
  EXPECT_EQ(IsBoxCulled(hidden.mn, hidden.mx), 0);
  EXPECT_EQ(IsBoxCulled(D3DXVECTOR3(-1, -1, -12), D3DXVECTOR3(1, 1, -10)), 1);
}

TEST_F(CullingTest, WhichPortalsBecomeVolumes) {
  // Squares at z = 100 whose edges cover 55 and 57 pixels (432 s / 100).
  const float side55 = 55 * 100 / 432.0f, side57 = 57 * 100 / 432.0f;
  struct Case {
    const char* what;
    int width;
    PortalQuad quad;
    int mapIndex;
    int volumes;
  } cases[] = {
      {"55 px at 1152 (limit 56.4)", 1152, Square(0, 0, 100, side55), 0, 0},
      {"57 px at 1152", 1152, Square(0, 0, 100, side57), 0, 1},
      {"55 px at 1024 (limit 48)", 1024, Square(0, 0, 100, side55), 0, 1},
      {"out of view", 1152, Square(0, 0, -100, 100), 0, 0},
      {"environment map drawn", 1152, Square(0, 0, 100, 100), 1, 0},
  };
  for (const Case& c : cases) {
    // The view is set again for each case because the width differs. The 55 pixel square fails at
    // 1152 and passes at 1024 with the same projection, so only the limit has moved.
    SetUpView(c.width);
    CurrentMapIndex = c.mapIndex;
    LevelPortalQuads = {c.quad};
    BuildFrustumPlanes();
    EXPECT_EQ(PortalVolumeCount, c.volumes) << c.what;
    EXPECT_EQ(LevelPortalQuads[0].active, 0) << c.what;
  }
  // Back to the main view first; with the environment map index left at 1 the count would be 0
  // whatever the flags say.
  CurrentMapIndex = 0;
  for (int flag = 0; flag < 2; ++flag) {
    // This square becomes a volume when neither flag is set, as the portal test above shows, so
    // the flag is the sole cause of the count of 0.
    PortalQuad q = Square(0, 0, 100, 100);
    (flag ? q.lightPortal : q.disabled) = 1;
    LevelPortalQuads = {q};
    BuildFrustumPlanes();
    EXPECT_EQ(PortalVolumeCount, 0) << (flag ? "light portal" : "disabled");
    EXPECT_EQ(IsBoxCulled(D3DXVECTOR3(-5, -5, 200), D3DXVECTOR3(5, 5, 210)), 0);
  }
  // These widths follow width * 48 / 1024, for example 800 * 48 / 1024 = 37.5. The width 1152 does
  // not: the formula would give 54 and accept the 55 pixel square that the first case expects to
  // be refused.
  EXPECT_EQ(MinPortalEdgePixels(800), 37.5f);
  EXPECT_EQ(MinPortalEdgePixels(1600), 75.0f);
  EXPECT_EQ(MinPortalEdgePixels(640), 30.0f);
}

TEST_F(CullingTest, VolumesNearestFirstLowerIndexOnTies) {
  // Index 0 and 1 at equal distance left and right, index 2 nearer.
  LevelPortalQuads = {Square(-60, 0, 100, 50), Square(60, 0, 100, 50), Square(0, 0, 80, 40)};
  BuildFrustumPlanes();
  // Fatal on failure, since the loop reads the records of three volumes.
  ASSERT_EQ(PortalVolumeCount, 3);
  // Computes the expected side plane through the eye and the edge from corner 0 to corner 1. The
  // three squares have left edges at different slopes, x / z = -0.85, 0.35 and -0.25, so this one
  // plane tells which square a volume was built from.
  auto sidePlane = [](const PortalQuad& q) {
    D3DXPLANE p;
    const D3DXVECTOR3 eye(0, 0, 0);
    D3DXPlaneFromPoints(&p, &q.corners[0], &q.corners[1], &eye);
    return p;
  };
  // The centre of square 2 is 80 units away; the other two are both at sqrt(60 * 60 + 100 * 100),
  // about 116.6, and keep their index order.
  const int expectedOrder[3] = {2, 0, 1};
  for (int v = 0; v < 3; ++v) {
    const D3DXPLANE want = sidePlane(LevelPortalQuads[size_t(expectedOrder[v])]);
    // Record 11 + 5 v holds the volume's front plane, so 12 + 5 v is its first side plane.
    const ClipPlane& got = ClipPlaneTable[size_t(12 + 5 * v)];
    EXPECT_NEAR(got.normal.x, want.a, 1e-5f) << v;
    EXPECT_NEAR(got.normal.z, want.c, 1e-5f) << v;
    EXPECT_NEAR(got.d, want.d, 1e-3f) << v;
    EXPECT_EQ(got.negD, -got.d);
  }
}

TEST_F(CullingTest, EyeOnThePortalPlaneBuildsTheFrontSide) {
  // A floor-level quad in the plane y = 0 through the eye: its corners spread
  // along one screen line, each edge long enough.
  PortalQuad q;
  // Seen from the origin the corners fall at x = -216, -108, 108 and 216 pixels from the centre,
  // all at the same height. The shortest edge is 108 pixels, above the limit of about 56, so the
  // quad is accepted although it covers no area on screen.
  q.corners[0] = D3DXVECTOR3(-50, 0, 100);
  q.corners[1] = D3DXVECTOR3(-50, 0, 200);
  q.corners[2] = D3DXVECTOR3(50, 0, 200);
  q.corners[3] = D3DXVECTOR3(50, 0, 100);
  D3DXPlaneFromPoints(&q.plane, &q.corners[0], &q.corners[1], &q.corners[2]);
  q.centre = D3DXVECTOR3(0, 0, 150);
  LevelPortalQuads = {q};
  BuildFrustumPlanes();
  ASSERT_EQ(PortalVolumeCount, 1);
  // The exact comparison holds because the eye and all corners have y = 0. A distance of zero
  // counts as the front side.
  EXPECT_EQ(LevelPortalQuads[0].eyePlaneDistance, 0.0f);
  const ClipPlane& first = ClipPlaneTable[11];
  EXPECT_EQ(first.normal.y, q.plane.b);  // the quad's own plane, not the flipped one
  EXPECT_EQ(first.d, q.plane.d);

  // From behind, the first record faces the other way.
  SetUpView(1152, D3DXVECTOR3(0, -q.plane.b * 10, 0));
  // The corners give the normal (0, 1, 0), so the eye now stands at y = -10, ten units behind the
  // quad. The list is filled again from q because BuildFrustumPlanes writes into its entries, such
  // as eyePlaneDistance.
  LevelPortalQuads = {q};
  BuildFrustumPlanes();
  if (PortalVolumeCount == 1) {
    EXPECT_EQ(ClipPlaneTable[11].normal.y, -q.plane.b);
  }
}

TEST_F(CullingTest, ZoneCullListsRecordVolumesTheBoxIsOutsideOf) {
  uint32_t nodes[ZONE_COUNT] = {};
  // The node count becomes the number of child lists of that zone, here two for zone 3.
  nodes[3] = 2;
  InitZoneTables(nodes);
  LevelPortalQuads = {Square(0, 0, 100, 100)};
  BuildFrustumPlanes();
  ASSERT_EQ(PortalVolumeCount, 1);
  ZoneCullList& zone = ZoneCullLists[3];
  ASSERT_EQ(zone.children.size(), 2u);
  // Between the eye and the portal: in front of its plane, so outside the volume.
  EXPECT_EQ(g_Frustum.TestZoneBox(D3DXVECTOR3(10, 10, 50), D3DXVECTOR3(-10, -10, 10), zone), 1);
  // The lists hold the table index of a volume's first record, 11 for the first volume. A zone
  // test enters it in the children's lists too, since a node within the zone's box is outside the
  // volume as well.
  EXPECT_TRUE(IsPortalIdInList(11, &zone));
  EXPECT_TRUE(IsPortalIdInList(11, &zone.children[1]));
  // A null list counts as empty.
  EXPECT_FALSE(IsPortalIdInList(11, nullptr));
  // A straddling box is neither recorded nor hidden.
  ZoneCullList other;
  // The box runs from z = 50 to 150 across the portal at 100. The third argument receives the
  // volumes the box is outside of, the fourth names the volumes to skip.
  EXPECT_EQ(g_Frustum.TestNodeBox(D3DXVECTOR3(10, 10, 150), D3DXVECTOR3(-10, -10, 50), &other, nullptr), 1);
  EXPECT_TRUE(other.ids.empty());
  // Behind the portal: hidden, unless the excluded list holds the volume.
  const D3DXVECTOR3 mx(5, 5, 210), mn(-5, -5, 200);
  EXPECT_EQ(g_Frustum.TestNodeBox(mx, mn, nullptr, nullptr), 0);
  EXPECT_EQ(g_Frustum.TestNodeBoxPortalsOnly(mx, mn, nullptr, nullptr), 0);
  // The zone list holds 11 from the test above, so the one volume is skipped and nothing is left
  // to hide the box.
  EXPECT_EQ(g_Frustum.TestNodeBoxPortalsOnly(mx, mn, nullptr, &zone), 1);
  // This box is far to the right of the view yet gives 1, because this variant leaves the view
  // planes out.
  EXPECT_EQ(g_Frustum.TestNodeBoxPortalsOnly(D3DXVECTOR3(1000, 1, 1), D3DXVECTOR3(900, 0, 0), nullptr, nullptr), 1);
  // The next view starts with empty lists.
  BuildFrustumPlanes();
  // An index recorded for one view may stand for another portal in the next, since volumes are
  // sorted by distance from the eye. A list that kept its entries would skip the wrong volume.
  EXPECT_TRUE(zone.ids.empty());
  EXPECT_TRUE(zone.children[1].ids.empty());
  ClearZoneTables();
  EXPECT_TRUE(ZoneCullLists[3].children.empty());
}

TEST_F(CullingTest, NoLevelLoadedLeavesTheFixedRecords) {
  ResetClipPlaneTable(0);
  EXPECT_EQ(ClipPlaneTable.size(), 11u);
  LevelPortalQuads = {Square(0, 0, 100, 100)};  // no room for a volume
  BuildFrustumPlanes();
  // The square is large enough to become a volume, but the table ends at record 10 and nothing may
  // be written past it.
  EXPECT_EQ(PortalVolumeCount, 0);
  EXPECT_EQ(IsBoxCulled(D3DXVECTOR3(-5, -5, 200), D3DXVECTOR3(5, 5, 210)), 0);
}

// The camera.

class CameraTest : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    g_Camera = CameraState();
    // A cache entry left valid would hand the first BuildViewMatrix call a matrix from an earlier
    // test.
    g_CameraViewCache = CameraViewCache();
    CameraToPerson = -1;
    CubeMapRendering = 0;
    CurrentMapIndex = 0;
  }
  void TearDown() override {
    CameraToPerson = -1;
    CubeMapRendering = 0;
    CurrentMapIndex = 0;
  }
};

TEST_F(CameraTest, PersonCameraIsCachedForTheFrame) {
  g_App.persons.personCount = [] { return 2; };
  g_App.personsWorld.personCameraBone = [](int person, D3DXMATRIX* bone, D3DXVECTOR3* pos) {
    D3DXMatrixRotationYawPitchRoll(bone, 0.3f, 0.1f, 0);
    bone->_41 = 1;
    bone->_42 = 2;
    bone->_43 = 3;
    *pos = D3DXVECTOR3(100.0f * float(person), 0, 0);
    return true;
  };
  g_App.personsWorld.heroMoverPosition = [](D3DXVECTOR3* p) {
    *p = D3DXVECTOR3(5, 6, 7);
    return true;
  };
  D3DXVECTOR3 placed(0, 0, 0);
  // The callback holds a reference to a local, so it may be called only while this test body runs.
  g_App.personsWorld.placeMainHero = [&placed](const D3DXVECTOR3& p) { placed = p; };
  CameraToPerson = 1;
  g_Camera.eye = D3DXVECTOR3(0, 0, 0);
  g_Camera.target = D3DXVECTOR3(0, 0, 10);
  D3DXMATRIX first, second;
  g_Camera.BuildViewMatrix(&first);
  const D3DXVECTOR3 attachedEye = g_Camera.eye;
  // The eye is the person's position plus the bone's translation: 100 * 1 + 1 = 101 on x. On y the
  // stubs supply 0 + 2, so the expected 17 includes 15 added by the camera.
  EXPECT_FLOAT_EQ(attachedEye.x, 101);
  EXPECT_FLOAT_EQ(attachedEye.y, 17);
  EXPECT_FLOAT_EQ(g_Camera.target.z, 3 + 10);  // the target keeps its offset from the eye
  g_Camera.eye = D3DXVECTOR3(-50, -50, -50);     // a mirror pass moves it
  g_Camera.viewYaw = 1.0f;
  g_Camera.BuildViewMatrix(&second);
  // Bitwise equality shows the matrix was copied from the cache and not computed again. The eye is
  // restored with it, so position and matrix still match after another pass has moved the eye.
  EXPECT_EQ(0, std::memcmp(&first, &second, sizeof first));
  EXPECT_FLOAT_EQ(g_Camera.eye.x, attachedEye.x);
  // The view's eye is where the view matrix puts the origin of camera space.
  D3DXMATRIX inv;
  // With row vectors the last row of the inverse view matrix is the camera's position in the
  // world.
  D3DXMatrixInverse(&inv, nullptr, &first);
  EXPECT_NEAR(inv._41, attachedEye.x, 1e-3f);
  EXPECT_NEAR(inv._42, attachedEye.y, 1e-3f);

  // The next frame recomputes (and re-seats the hero).
  g_Camera.BeginFrame();
  EXPECT_EQ(g_CameraViewCache.valid, 0);
  // BeginFrame passes the position from heroMoverPosition, whose z is 7, on to placeMainHero.
  EXPECT_FLOAT_EQ(placed.z, 7);
  g_Camera.BuildViewMatrix(&second);
  // The yaw of 1.0 set before the cached call had no effect then; with the cache invalid it enters
  // the matrix.
  EXPECT_NE(0, std::memcmp(&first, &second, sizeof first));
}

TEST_F(CameraTest, CubeCaptureEnvironmentAndMissingPerson) {
  D3DXMATRIX out;
  // A fill pattern makes any write to the matrix visible. During a cube capture the caller's
  // matrix must come back untouched.
  std::memset(static_cast<void*>(&out), 0x5A, sizeof out);
  const D3DXMATRIX before = out;
  CubeMapRendering = 1;
  g_Camera.BuildViewMatrix(&out);
  EXPECT_EQ(0, std::memcmp(&out, &before, sizeof out));
  CubeMapRendering = 0;

  g_Camera.eye = D3DXVECTOR3(1, 2, 3);
  g_Camera.target = D3DXVECTOR3(1, 2, 13);
  D3DXMATRIX lookAt;
  D3DXMatrixLookAtLH(&lookAt, &g_Camera.eye, &g_Camera.target, &g_Camera.up);
  g_App.persons.personCount = [] { return 1; };
  // The bone would move the eye to x = 500, so an eye still at x = 1 shows that the attachment was
  // not used.
  g_App.personsWorld.personCameraBone = [](int, D3DXMATRIX* bone, D3DXVECTOR3* pos) {
    D3DXMatrixIdentity(bone);
    *pos = D3DXVECTOR3(500, 0, 0);
    return true;
  };
  struct Case {
    const char* what;
    int person, mapIndex;
  } cases[] = {{"no person index", -1, 0}, {"index past the persons", 1, 0}, {"environment map", 0, 1}};
  // The cases cover both ends of the valid index range: with one person, -1 is below it and 1 is
  // just past it. The third case has a valid person, so the map index alone must prevent the
  // attachment.
  for (const Case& c : cases) {
    CameraToPerson = c.person;
    CurrentMapIndex = c.mapIndex;
    // Without this the later cases would get the first case's cached matrix and pass without
    // reaching the check they are meant for.
    g_CameraViewCache.valid = 0;
    g_Camera.BuildViewMatrix(&out);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR((&out._11)[i], (&lookAt._11)[i], 1e-5f) << c.what;
    EXPECT_FLOAT_EQ(g_Camera.eye.x, 1) << c.what;
  }
}

TEST_F(CameraTest, HeroBoneCameraYieldsToTracksAndSlowMotion) {
  g_App.hero.heroCameraAttachment = [](HeroCameraAttachment* a) {
    a->attached = 1;
    D3DXMatrixIdentity(&a->bone);
    a->heroPosition = D3DXVECTOR3(10, 0, 0);
    a->offset = D3DXVECTOR3(0, 0, 0);
    return true;
  };
  D3DXMATRIX out;
  g_Camera.BuildViewMatrix(&out);
  EXPECT_NEAR(g_Camera.eye.x, 10, 1e-4f);  // the eye sits on the bone
  CameraTrackPlaying = 1;
  // The first call filled the cache; the playing track would go unnoticed if it were still valid.
  g_CameraViewCache.valid = 0;
  g_Camera.eye = D3DXVECTOR3(0, 0, 0);
  g_Camera.BuildViewMatrix(&out);
  EXPECT_FLOAT_EQ(g_Camera.eye.x, 0);
  // The fixture does not reset this flag, so it must be cleared here for the tests that follow.
  CameraTrackPlaying = 0;
}

// Dynamic and person lights.

class DynamicLightTest : public ::testing::Test {
 protected:
  ScopedServices services;
  TestDir dir_;
  void SetUp() override {
    DynamicLightAddList.count = DynamicLightRenderList.count = 0;
    // Called after the counts are cleared; it also sets the dropped counter to 0, which the
    // overflow test relies on for its exact number.
    ResetDynamicLightsForLevel();
    ClearPersonLights();
    GameConfig = GameConfigData();
  }
  void TearDown() override {
    DynamicLightAddList.count = DynamicLightRenderList.count = 0;
    ClearPersonLights();
    GameConfig = GameConfigData();
  }
};

TEST_F(DynamicLightTest, RadiusAboveOneAndNextFrame) {
  struct Case {
    float radius;
    bool added;
  } cases[] = {{1.0f, false}, {-5.0f, false}, {0.5f, false}, {1.001f, true}, {40.0f, true}};
  // The radius must be strictly greater than 1. A refused light leaves the count as it was.
  for (const Case& c : cases) {
    const uint32_t before = DynamicLightAddList.count;
    AddDynamicLight(D3DXVECTOR3(1, 2, 3), c.radius, 0xFF804020, 0, 0, 0, 0, nullptr, -1, 0);
    EXPECT_EQ(DynamicLightAddList.count, before + (c.added ? 1 : 0)) << c.radius;
  }
  // Index 1 is the second accepted light, radius 40: the square is 1600 and the inverse diameter 1
  // / (2 * 40).
  const DynamicLight& l = DynamicLightAddList.lights[1];
  EXPECT_FLOAT_EQ(l.radiusSq, 1600);
  EXPECT_FLOAT_EQ(l.invDiameter, 1.0f / 80);
  // Added in frame N, drawn in frame N + 1.
  EXPECT_EQ(DynamicLightRenderList.count, 0u);
  CommitDynamicLights();
  EXPECT_EQ(DynamicLightRenderList.count, 2u);
  EXPECT_EQ(DynamicLightAddList.count, 0u);
  EXPECT_EQ(DynamicLightRenderList.lights[1].colour, 0xFF804020u);
  // The immediate variant goes straight into the render list and is drawn in the current frame.
  // The next commit replaces that list with the empty add list, so the light does not last beyond
  // it.
  AddDynamicLightImmediate(D3DXVECTOR3(0, 0, 0), 5, 0xFFFFFFFF, 0);
  EXPECT_EQ(DynamicLightRenderList.count, 3u);
  CommitDynamicLights();
  EXPECT_EQ(DynamicLightRenderList.count, 0u);
}

TEST_F(DynamicLightTest, FullListsDropTheRest) {
  for (int i = 0; i < 300; ++i) AddDynamicLight(D3DXVECTOR3(0, 0, 0), 10, 0, 0, 0, 0, 0, nullptr, -1, 0);
  EXPECT_EQ(DynamicLightAddList.count, 256u);
  CommitDynamicLights();
  for (int i = 0; i < 5; ++i) AddDynamicLightImmediate(D3DXVECTOR3(0, 0, 0), 10, 0, 0);
  EXPECT_EQ(DynamicLightRenderList.count, 256u);
  // Both lists share the counter: 300 - 256 = 44 from the add list plus 5 from the full render
  // list. A commit does not reset it.
  EXPECT_EQ(DroppedDynamicLights, 49u);
  // One line at the first drop, one with the count when the next level loads.
  ResetDynamicLightsForLevel();
  const std::string log = TestDir::Read(DEBUG_LOG_FILE);
  EXPECT_NE(log.find("more than 256 in one frame"), std::string::npos);
  EXPECT_NE(log.find("49 dropped"), std::string::npos);
  EXPECT_EQ(DroppedDynamicLights, 0u);
}

TEST_F(DynamicLightTest, PersonLightsOnlyWithDeferredShading) {
  // The return value is the slot index, counted from 0.
  EXPECT_EQ(AddPersonLight(0, 4, 1, 200, 60, D3DXVECTOR3(0, 0, 1), 0xFFFFFFFF, D3DXVECTOR3(0, 0, 0)), 0);
  EXPECT_EQ(AddPersonLight(0, 5, 0, 100, 0, D3DXVECTOR3(0, 0, 1), 0xFF00FF00, D3DXVECTOR3(1, 0, 0)), 1);
  // The cone is given as a full angle in degrees and stored as half of it in radians, 60 becoming
  // 30 * pi / 180.
  EXPECT_FLOAT_EQ(PersonLights[0]->halfAngle, 30 * kPi / 180);
  g_App.persons.personBoneMatrix = [](int, int bone, D3DXMATRIX* m, D3DXVECTOR3* pos) {
    D3DXMatrixTranslation(m, 0, float(bone), 0);
    *pos = D3DXVECTOR3(100, 0, 0);
    return true;
  };
  int spheres = 0;
  // Counts the spheres of radius 50, which both lights draw although they were added with 200 and
  // 100.
  g_App.physics.debugDrawSphere = [&spheres](const D3DXVECTOR3&, float r, uint32_t) { spheres += r == 50 ? 1 : 0; };
  CommitDynamicLights();
  // The setting is off after SetUp, so the commit skips the person lights but keeps them; the next
  // commit finds them without a new AddPersonLight.
  EXPECT_EQ(DynamicLightRenderList.count, 0u);
  GameConfig.deffered = 1;
  CommitDynamicLights();
  ASSERT_EQ(DynamicLightRenderList.count, 2u);
  EXPECT_EQ(spheres, 2);
  const DynamicLight& second = DynamicLightRenderList.lights[1];
  // The position is the person's 100 plus the light's own offset of 1 on x, and the bone's
  // translation, equal to its index 5, on y.
  EXPECT_FLOAT_EQ(second.position.x, 101);
  EXPECT_FLOAT_EQ(second.position.y, 5);
  ClearPersonLights();
  // Clearing frees the slots, so numbering starts at 0 again.
  EXPECT_EQ(AddPersonLight(1, 1, 0, 10, 0, D3DXVECTOR3(0, 0, 1), 0, D3DXVECTOR3(0, 0, 0)), 0);
}

TEST_F(DynamicLightTest, PrepareTestsTheSphereAndMapsTheFallOff) {
  // This fixture does not set up the view, so the test does it here. PrepareDynamicLights needs
  // the planes and the camera's view matrix of the current view, and both must be ready before it
  // runs.
  ResetClipPlaneTable(0);
  SetUpView();
  BuildFrustumPlanes();
  g_Camera.SetView(g_Camera.view);
  AddDynamicLight(D3DXVECTOR3(0, 0, 50), 10, 0xFFFFFFFF, 0, 0, 0, 0, nullptr, -1, 0);
  AddDynamicLight(D3DXVECTOR3(0, 0, -50), 10, 0xFFFFFFFF, 0, 0, 0, 0, nullptr, -1, 0);
  CommitDynamicLights();
  PrepareDynamicLights();
  const DynamicLight& l = DynamicLightRenderList.lights[0];
  EXPECT_EQ(l.visible, 1u);
  EXPECT_EQ(DynamicLightRenderList.lights[1].visible, 0u);
  // A camera-space point 5 units right of the light: 0.5 - 5 / 20 on x.
  D3DXVECTOR3 world(5, 0, 50), cam, tex;
  // The texture matrix expects camera space, so the world point goes through the view matrix
  // first. The point has no offset from the light on y or z, which leaves the second coordinate at
  // the centre, 0.5.
  D3DXVec3TransformCoord(&cam, &world, &g_Camera.view);
  D3DXVec3TransformCoord(&tex, &cam, &l.texProjXZ);
  EXPECT_NEAR(tex.x, 0.25f, 1e-4f);
  EXPECT_NEAR(tex.y, 0.5f, 1e-4f);
}

TEST(LightContribution, FallOffTable) {
  struct Case {
    // The factor is 1 up to start and falls in a line to 0 at end: (20 - 15) / (20 - 10) = 0.5.
    // With start equal to end there is no range to divide by, and the result is 1 below and 0 at
    // that distance. The -1 marks a distance past the end.
    float d, start, end, factor;
  } cases[] = {{5, 10, 20, 1}, {15, 10, 20, 0.5f}, {20, 10, 20, 0}, {25, 10, 20, -1}, {10, 10, 10, 0}, {9, 10, 10, 1}};
  for (const Case& c : cases) {
    // The function adds to r, g and b, so they must start at 0 for each case.
    float r = 0, g = 0, b = 0;
    AccumulateLightContribution(c.d, c.start, c.end, 1, 2, 4, r, g, b);
    // Past the end the light must add nothing, not a negative amount that would darken what other
    // lights have added.
    const float f = c.factor < 0 ? 0 : c.factor;
    EXPECT_FLOAT_EQ(r, f) << c.d;
    EXPECT_FLOAT_EQ(b, 4 * f) << c.d;
  }
}

}  // namespace
