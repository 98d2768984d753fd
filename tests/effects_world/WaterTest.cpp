// Water surfaces from water zones: the zone record's water fields, the grid
// mesh, the segment test, the texture animation and the grid pass on the
// real device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "EffectsWorld/Water.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Render/RenderDevice.h"
#include "load3d/PropertyZone.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"
#include "generators/scenegen/SceneWriter.h"
#include "tests/level/LevelMapFixture.h"

namespace {

// Follows water from the zone record to the drawn surface. Zone fields are written and read back,
// the grid builder and the frame counter are tested as plain functions, and the fixture tests then
// put one pool into PropertyZones and let LoadWater build WaterSurfaces from it. The segment test
// and the draw calls work on those surfaces, so they come after LoadWater. FrameStep, the shader
// level and the zone list are globals, which the tests put back or clear.
TEST(WaterZoneRecord, TheWaterFieldsSurviveTheRecordAndTheNameEndsAtItsField) {
  PropertyZone z = scenewriter::DemoWaterZone();
  const uint8_t colour[4] = {1, 2, 3, 4};
  scenewriter::SetWaterLook(z, colour, 77, 2, 1, 100000, "textures/water/own.dds");
  // Distinct numbers in the remaining values make swapped or shifted fields show up; entry 0 keeps
  // what the calls above left in it.
  for (size_t k = 1; k < z.waterValues.size(); ++k) z.waterValues[k] = uint32_t(k * 1000);
  const PropertyZone r = ReadPropertyZoneRecord(WritePropertyZoneRecord(z).data(), PROPERTY_ZONE_RECORD_SIZE, 3);
  EXPECT_EQ(r.waterColour, z.waterColour);
  EXPECT_EQ(r.waterAlphaOverride, 1);
  EXPECT_EQ(r.waterAlpha, 77);
  EXPECT_EQ(r.waterBlendMode, 2);
  EXPECT_EQ(r.envMapOffset, z.envMapOffset);
  EXPECT_EQ(r.waterGrid, 1);
  EXPECT_EQ(r.waterValues, z.waterValues);
  EXPECT_EQ(r.hasOwnWaterTexture, 1);
  EXPECT_STREQ(r.ownWaterTexture.data(), "textures/water/own.dds");
  // The link to a built surface is not carried by the record: it reads as -1 until LoadWater sets
  // it.
  EXPECT_EQ(r.waterSurface, -1);

  // A name without its ending 0 is cut at the field's end.
  std::vector<uint8_t> image = WritePropertyZoneRecord(z);
  // Filling the whole name field, which starts at byte 453, leaves no terminator inside it.
  std::fill(image.begin() + 453, image.begin() + 453 + PROPERTY_ZONE_WATER_NAME_SIZE, uint8_t('a'));
  const PropertyZone cut = ReadPropertyZoneRecord(image.data(), image.size(), 0);
  // The last byte is given up for the ending 0, so one character fewer than the field's size
  // survives.
  EXPECT_EQ(std::string(cut.ownWaterTexture.data()), std::string(PROPERTY_ZONE_WATER_NAME_SIZE - 1, 'a'));
}

TEST(WaterGrid, DivisionCountsBuildTheirCellsWithin16BitIndices) {
  // A count of 0 becomes one cell and the upper limit is 127. At 127 the grid has 4 * 127 * 127 =
  // 64516 vertices, which 16-bit indices can still address.
  const struct {
    uint32_t value, divisions;
  } cases[] = {{0, 1}, {1, 1}, {8, 8}, {127, 127}, {128, 127}, {100000, 127}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const uint32_t m = WaterGridDivisions(c.value);
    EXPECT_EQ(m, c.divisions);
    std::vector<WaterGridVertex> v;
    std::vector<uint16_t> idx;
    BuildWaterGrid(m, 100, 5, 50, &v, &idx);
    // Cells do not share corners: each brings four vertices and six indices of its own.
    EXPECT_EQ(v.size(), 4u * m * m);
    EXPECT_EQ(idx.size(), 6u * m * m);
    EXPECT_LE(v.size(), 65536u);
    // The highest index must be the last vertex, so no index points past the array and the last
    // cell is really used.
    EXPECT_EQ(*std::max_element(idx.begin(), idx.end()), v.size() - 1);
  }
  std::vector<WaterGridVertex> v;
  std::vector<uint16_t> idx;
  BuildWaterGrid(1, 100, 5, 50, &v, &idx);
  // One cell: its corners from (sx, sz) round to (-sx, sz), the two triangles 2, 1, 0 and 2, 0, 3.
  const float want[4][4] = {{100, 50, 1, 1}, {100, -50, 1, 0}, {-100, -50, 0, 0}, {-100, 50, 0, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(v[size_t(k)].position, D3DXVECTOR3(want[k][0], 5, want[k][1]));
    EXPECT_FLOAT_EQ(v[size_t(k)].u, want[k][2]);
    EXPECT_FLOAT_EQ(v[size_t(k)].v, want[k][3]);
  }
  EXPECT_EQ(idx, (std::vector<uint16_t>{2, 1, 0, 2, 0, 3}));
}

TEST(WaterAnimation, TenFramesAtSpeedPointTwoShowEachForFiveFrames) {
  // FrameStep is shared by the whole program, so its value is kept here and put back at the end.
  const float kept = FrameStep;
  FrameStep = 1;  // 30 frames per second
  float frame = 0;
  std::vector<int32_t> shown;
  std::map<int32_t, int32_t> successor;
  for (int i = 0; i < 200; ++i) {
    // Each call moves the position by 0.2 at this step, so a picture lasts 1 / 0.2 = 5 calls.
    const WaterFrame f = AdvanceWaterFrame(&frame, 0.2f, 10);
    shown.push_back(f.frame);
    successor[f.frame] = f.next;
    EXPECT_GE(f.fade, 0);
    EXPECT_LE(f.fade, 1);
  }
  // Runs of equal frames after the first: 5 each, 0..9 in turn.
  size_t i = 0;
  while (i < shown.size() && shown[i] == shown[0]) ++i;
  // The first run was skipped because it may be cut short by where the counter starts; from here
  // on each run must be exactly five long.
  int runs = 0;
  for (size_t j = i; j + 5 <= shown.size() && runs < 20; j += 5, ++runs) {
    for (size_t k = 0; k < 5; ++k) ASSERT_EQ(shown[j + k], shown[j]) << j;
    // The last complete run may end the list, and then there is no following frame to compare.
    if (j + 5 < shown.size()) {
      EXPECT_EQ(shown[j + 5], (shown[j] + 1) % 10);
    }
  }
  // Makes sure the loop above really compared something; 200 calls hold about 40 runs, and it
  // stops at 20.
  EXPECT_GE(runs, 30 / 5);
  // The picture to fade into wraps with the frame: after 9 comes 0.
  EXPECT_EQ(successor[9], 0);
  EXPECT_EQ(successor[4], 5);
  // A still texture does not move.
  frame = 0;
  const WaterFrame still = AdvanceWaterFrame(&frame, 0.2f, 1);
  EXPECT_EQ(still.frame, 0);
  EXPECT_EQ(frame, 0);
  FrameStep = kept;
}

class WaterTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    GameConfig.deffered = 1;  // environment maps wait for the frame
    // At this level a zone may get its grid; at 11 the same zone is loaded as a plain quad.
    g_RenderVars.ps = 20;
  }
  void TearDown() override {
    // The surfaces go while the fixture's base is still set up, before its own TearDown runs.
    ReleaseWater();
    PropertyZones.clear();
    g_RenderVars.ps = 11;
    LevelTest::TearDown();
  }
  // The demo pool: top face at y 5 over x 100..300, z 500..700.
  static void Pool(uint8_t grid, uint32_t divisions) {
    PropertyZone z = scenewriter::DemoWaterZone();
    const uint8_t colour[4] = {150, 110, 30, 200};
    scenewriter::SetWaterLook(z, colour, 200, 1, grid, divisions);
    // The index matches the zone's place in the list, which holds just this one zone.
    z.index = 0;
    PropertyZones.assign(1, z);
    LoadWater();
  }
  ScopedServices services;
};

TEST_F(WaterTest, AWaterZoneBecomesOneSurfaceOverItsTopFace) {
  Pool(0, 0);
  ASSERT_EQ(WaterSurfaces.size(), 1u);
  const WaterSurface& w = WaterSurfaces[0];
  EXPECT_EQ(PropertyZones[0].waterSurface, 0);
  EXPECT_EQ(w.vertexCount, 4);
  EXPECT_EQ(w.triangleCount, 2);
  EXPECT_EQ(w.surfaceCentre, D3DXVECTOR3(200, 5, 600));
  // The box is flat: only the top face counts, so its lowest and highest y are both 5.
  EXPECT_EQ(w.boxMin, D3DXVECTOR3(100, 5, 500));
  EXPECT_EQ(w.boxMax, D3DXVECTOR3(300, 5, 700));
  // The environment map is only requested at load: none exists yet, hence the -1 below.
  EXPECT_EQ(w.refreshEnvMap, 1);
  EXPECT_EQ(w.envMap, -1);
  EXPECT_NE(Log().find("Water surfaces [1]"), std::string::npos);
}

TEST_F(WaterTest, ASegmentEndingOnTheSurfaceHitsItAndOneUnitShortDoesNot) {
  Pool(1, 8);
  const D3DXVECTOR3 down(0, -1, 0), start(150, 50, 550);
  const struct {
    float endY;
    bool hit;
  } cases[] = {{5, true}, {6, false}, {-40, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endY);
    D3DXVECTOR3 hit(-1, -1, -1), normal(0, 0, 0);
    uint8_t material = 0;
    uint32_t colour = 0;
    // The end point bounds the segment: an end at y 5 touches the surface and counts, while one at
    // 6 stops short although the direction points at the water.
    EXPECT_EQ(IntersectWater(start, down, D3DXVECTOR3(150, c.endY, 550), &hit, &material, &normal, &colour), c.hit);
    if (!c.hit) {
      EXPECT_EQ(material, 0);  // outputs left alone
      continue;
    }
    EXPECT_NEAR(hit.y, 5, 1e-4);
    EXPECT_EQ(material, WATER_HIT_MATERIAL);
    EXPECT_EQ(colour, 0x80808080u);
    // Only the axis of the normal is fixed here; fabs leaves open whether it points up or down.
    EXPECT_NEAR(std::fabs(normal.y), 1, 1e-5);
  }
  // Beside the pool: no hit.
  D3DXVECTOR3 hit;
  uint8_t material = 0;
  // The x of 400 lies outside 100..300. The normal and colour outputs may be null.
  EXPECT_FALSE(IntersectWater(D3DXVECTOR3(400, 50, 550), down, D3DXVECTOR3(400, -40, 550), &hit, &material, nullptr,
                              nullptr));
}

TEST_F(WaterTest, AfterAGridDrawItsAlphaOverrideIsOnAndItsAlpha240) {
  Pool(1, 8);
  ASSERT_EQ(WaterSurfaces.size(), 1u);
  WaterSurface& w = WaterSurfaces[0];
  EXPECT_EQ(w.vertexCount, 4 * 8 * 8);
  EXPECT_EQ(w.triangleCount, 2 * 8 * 8);
  // Start values unlike those the draw leaves behind, so the checks below prove that the draw
  // wrote them.
  w.alphaOverride = 0;
  w.alpha = 10;
  D3DXMATRIX view, projection;
  const D3DXVECTOR3 eye(200, 200, 300), at(200, 0, 600), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 1.0f, 1.0f, 5000.0f);
  world::ViewFrom(eye, view, projection);
  g_Camera.viewFlag = 1;
  dev_->BeginScene();
  RenderWaterInScene();
  dev_->EndScene();
  EXPECT_EQ(w.alphaOverride, 1);
  EXPECT_EQ(w.alpha, 240);
  // Without shaders 2.0 the same zone is a plain quad.
  ReleaseWater();
  g_RenderVars.ps = 11;
  LoadWater();
  EXPECT_EQ(WaterSurfaces[0].grid, 0);
  EXPECT_EQ(WaterSurfaces[0].vertexCount, 4);
}

// The water drawn only (the load's warm-up) draws every surface, in view or
// not, and moves nothing of it: animation frame, scroll, alpha. The frame's
// draw leaves out a surface out of view and moves those it draws.
TEST_F(WaterTest, DrawnOnlyEverySurfaceIsDrawnAndNothingOfTheWaterMoves) {
  const float keptStep = FrameStep;
  FrameStep = 1;
  const struct {
    const char* what;
    uint8_t grid;
    bool inView;
  } cases[] = {{"grid in view", 1, true}, {"grid out of view", 1, false}, {"quad in view", 0, true},
               {"quad out of view", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pool(c.grid, 4);
    ASSERT_EQ(WaterSurfaces.size(), 1u);
    WaterSurface& w = WaterSurfaces[0];
    w.hasOwnTexture = c.grid ? 0 : 1;  // a textured surface scrolls
    w.scrollSpeed[0] = 0.5f;
    w.waterFrame = 0.25f;
    w.alphaOverride = 0;
    w.alpha = 10;
    D3DXMATRIX view, projection;
    // The eye stands at z 300 and the pool at 500 to 700, so looking towards z -600 puts the pool
    // behind it.
    const D3DXVECTOR3 eye(200, 200, 300), at(200, 0, c.inView ? 600.0f : -600.0f), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.2f, 1.0f, 1.0f, 5000.0f);
    world::ViewFrom(eye, view, projection);
    g_Camera.viewFlag = 1;
    // Draws are not counted directly; a rise in the device's program lookups stands for them.
    const auto draws = [&] { return dev_->GetProgramCacheStats().lookups; };
    dev_->BeginScene();
    const uint64_t before = draws();
    // This runs before the frame's draw, because afterwards the animation values would have moved
    // and could no longer prove anything.
    DrawWaterInSceneOnly();
    const uint64_t drawnOnly = draws() - before;
    dev_->EndScene();
    EXPECT_GT(drawnOnly, 0u);
    EXPECT_FLOAT_EQ(w.waterFrame, 0.25f);
    EXPECT_FLOAT_EQ(w.scroll[0], 0);
    EXPECT_EQ(w.alphaOverride, 0);
    EXPECT_EQ(w.alpha, 10);
    dev_->BeginScene();
    const uint64_t frameBefore = draws();
    RenderWaterInScene();
    const uint64_t framed = draws() - frameBefore;
    dev_->EndScene();
    if (c.inView) {
      EXPECT_GT(framed, 0u);
      // The scroll speed of 0.5 times a FrameStep of 1 gives 0.5 after one draw.
      if (!c.grid) EXPECT_FLOAT_EQ(w.scroll[0], 0.5f);
      if (c.grid) EXPECT_EQ(w.alpha, 240);
    } else {
      EXPECT_EQ(framed, 0u);
      EXPECT_FLOAT_EQ(w.scroll[0], 0);
    }
    ReleaseWater();
  }
  FrameStep = keptStep;
}

}  // namespace
