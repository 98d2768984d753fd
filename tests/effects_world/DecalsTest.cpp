// Decal placement on small hand-made maps: the projected square, its axes on
// floors and walls, clipping at polygon corners, the reach in front of and
// behind a polygon, atlas cells, the slot table and the random big marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EffectsWorld/Decals.h"
#include "Platform/MsRand.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "load3d/LoadMap.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"
#include "tests/level/LevelMapFixture.h"

namespace {

using world::Floor;
using world::Material;
using world::QuadMap;
using world::WallFacingMinusZ;

// Lays decals with AddDecal on maps made of a few quads and reads the result straight from the
// slot table. A test first calls Load, since AddDecal takes its polygons from MainMap, then places
// a mark and inspects slot 0. Loops clear the table before each case, so the next mark lands in
// slot 0 again. The game time and the shader level are globals that steer the result: SetUp fixes
// them, and a test changes them only where expiry or the random big marks are its subject.
class DecalsTest : public LevelTest {
 protected:
  // Nothing here is drawn: the tests read vertices and slot fields, so they run without a render
  // device.
  bool WithDevice() const override { return false; }
  void SetUp() override {
    LevelTest::SetUp();
    ClearDecals();
    g_FrameTiming.gameTime = 100;
    // The tests that expect exact sizes and return values run at this level; the test of the
    // random big marks raises it to 20.
    g_RenderVars.ps = 11;
  }
  void TearDown() override {
    ClearDecals();
    g_RenderVars.ps = 11;
    LevelTest::TearDown();
  }
  // A map of one object per inner list of quads (material 1 is the surface kind given).
  void Load(const std::vector<std::vector<world::Quad>>& objects, uint8_t secondKind = 0) {
    WriteMap("levels/room.map", QuadMap(objects, {Material("floor.tga", true), Material("wall.tga", false)}));
    // A failed ASSERT leaves only this helper, not the test that called it. That is why the
    // callers wrap Load in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(LoadMap(&MainMap, "levels/room.map", 2));
    ASSERT_EQ(MainMap.materials.size(), 2u);
    // The kind is put on the loaded material, so it reaches only quads that name material 1.
    MainMap.materials[1].setTerrainMaterial(secondKind);
  }
  static const Decal& Slot(int i) { return g_Decals.decals[size_t(i)]; }

  ScopedServices services;
};

TEST_F(DecalsTest, ADecalCoversASquareOfThreeTimesItsSizeWithItsAxesOnFloorsAndWalls) {
  ASSERT_NO_FATAL_FAILURE(Load({{Floor(0, 0, 1000, 1000, 0)}, {WallFacingMinusZ(0, 0, 1000, 300, 700)}}));
  const struct {
    const char* what;
    D3DXVECTOR3 centre;
    // The raw atlas coordinates (before the cell's 1/8 scale) as a function of the position.
    float (*u)(const D3DXVECTOR3&);
    float (*v)(const D3DXVECTOR3&);
    D3DXVECTOR3 lifted;  // where the vertices lie: 0.25 off the surface
  } cases[] = {
      {"floor: u along +x, v along +z", {500, 1, 500}, [](const D3DXVECTOR3& p) { return (p.x - 485) / 30; },
       [](const D3DXVECTOR3& p) { return (p.z - 485) / 30; }, {NAN, 0.25f, NAN}},
      {"wall facing -z: u along -x, v downward", {500, 100, 699}, [](const D3DXVECTOR3& p) { return (515 - p.x) / 30; },
       [](const D3DXVECTOR3& p) { return (115 - p.y) / 30; }, {NAN, NAN, 699.75f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClearDecals();
    // AddDecal wants a pointer to a centre it may change, while the case table is const, so it
    // gets a copy.
    D3DXVECTOR3 centre = c.centre;
    EXPECT_EQ(AddDecal(&centre, nullptr, 10, 0, 0, 0, 0), 0);  // set 0 answers 0 even when laid
    const Decal& d = Slot(0);
    ASSERT_EQ(d.active, 1);
    ASSERT_EQ(d.vertexCount, 4u);
    // Half the side of the square: a requested size of 10 gives 15, so the square runs from 485 to
    // 515 around 500, which is 30 or three times the size.
    EXPECT_FLOAT_EQ(d.size, 15);
    EXPECT_FLOAT_EQ(d.lifetime, 30);
    // Both start at the opposite end of the range, so the checks after the loop pass only if some
    // vertices really reach 0 and 1.
    float uMin = 1, uMax = 0;
    for (uint32_t k = 0; k < d.vertexCount; ++k) {
      const DecalVertex& v = d.vertices[k];
      // Times 8 undoes the cell's scale. On the floor, x 515 gives (515 - 485) / 30 = 1, stored as
      // u 0.125.
      EXPECT_NEAR(v.u * 8, c.u(v.position), 1e-4);
      EXPECT_NEAR(v.v * 8, c.v(v.position), 1e-4);
      // NAN marks an axis along which the surface extends; only the axis across the surface has a
      // fixed lifted value to compare.
      if (!std::isnan(c.lifted.y)) {
        EXPECT_FLOAT_EQ(v.position.y, c.lifted.y);
      }
      if (!std::isnan(c.lifted.z)) {
        EXPECT_FLOAT_EQ(v.position.z, c.lifted.z);
      }
      EXPECT_EQ(v.tint >> 24, 255u);
      uMin = std::min(uMin, v.u * 8), uMax = std::max(uMax, v.u * 8);
    }
    EXPECT_NEAR(uMin, 0, 1e-4);
    EXPECT_NEAR(uMax, 1, 1e-4);
  }
}

TEST_F(DecalsTest, ACornerHitSpreadsOverTheFourPolygonsClippedToTheSquare) {
  ASSERT_NO_FATAL_FAILURE(Load({{Floor(0, 0, 500, 500, 0), Floor(500, 0, 1000, 500, 0), Floor(0, 500, 500, 1000, 0),
                                 Floor(500, 500, 1000, 1000, 0)}}));
  D3DXVECTOR3 centre(500, 1, 500);
  AddDecal(&centre, nullptr, 10, 0, 0, 0, 0);
  const Decal& d = Slot(0);
  // Four polygons with four corners each; every polygon keeps its own vertices, even at the shared
  // corner.
  ASSERT_EQ(d.vertexCount, 16u);
  float area = 0;
  for (uint32_t q = 0; q < 4; ++q) {
    const DecalVertex* v = &d.vertices[4 * q];
    for (int k = 0; k < 4; ++k) {
      EXPECT_GE(v[k].position.x, 485 - 1e-3);
      EXPECT_LE(v[k].position.x, 515 + 1e-3);
      EXPECT_GE(v[k].position.z, 485 - 1e-3);
      EXPECT_LE(v[k].position.z, 515 + 1e-3);
    }
    // Each quarter of the square, as a fan around its first corner.
    const D3DXVECTOR3 a = v[1].position - v[0].position, b = v[2].position - v[0].position,
                      c = v[3].position - v[0].position;
    // Two triangles in the xz plane, each half a cross product; fabs makes the winding irrelevant.
    // Each quarter is 15 by 15, so the four add up to 4 * 225 = 900, which a gap or an overlap
    // would change.
    area += std::fabs(a.x * b.z - a.z * b.x) / 2 + std::fabs(b.x * c.z - b.z * c.x) / 2;
  }
  EXPECT_NEAR(area, 30 * 30, 1e-2);
}

TEST_F(DecalsTest, APolygonIsTakenOnlyWithinReachOfTheCentre) {
  ASSERT_NO_FATAL_FAILURE(Load({{Floor(0, 0, 1000, 1000, 0)}}));
  const struct {
    float y;
    uint32_t vertices;
  } cases[] = {{-6, 0}, {-4, 4}, {14, 4}, {16, 0}};  // 5 in front of the polygon, size (15) behind it
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "centre at y " << c.y);
    ClearDecals();
    D3DXVECTOR3 centre(500, c.y, 500);
    // Set 2 is used because it answers 2 when laid and 0 when refused, while set 0 answers 0 in
    // both cases.
    EXPECT_EQ(AddDecal(&centre, nullptr, 10, 2, 0, 0, 0), c.vertices ? 2 : 0);
    EXPECT_EQ(Slot(0).vertexCount, c.vertices);
    EXPECT_EQ(Slot(0).active, c.vertices ? 1 : 0);
  }
}

TEST_F(DecalsTest, SurfacesOfTheNoDecalKindTakeNone) {
  // The floor's last argument picks material 1, which Load turns into kind 23.
  ASSERT_NO_FATAL_FAILURE(Load({{Floor(0, 0, 1000, 1000, 0, 1)}}, 23));
  D3DXVECTOR3 centre(500, 1, 500);
  EXPECT_EQ(AddDecal(&centre, nullptr, 10, 2, 0, 0, 0), 0);
  EXPECT_EQ(g_Decals.count, 0);
}

TEST_F(DecalsTest, SetsAndKindsPickTheirAtlasCells) {
  ASSERT_NO_FATAL_FAILURE(Load({{Floor(0, 0, 1000, 1000, 0)}}));
  const struct {
    uint8_t set, kind;
    // Set 0 has cells of 1/8: kind 13 is row 1, column 5, so its corner is (5/8, 1/8) = (0.625,
    // 0.125). Kind 40 falls back to the first cell instead of row 5. Sets 2 and 3 use cells of
    // half the atlas.
    float uLow, vLow, scale;  // the cell's corner and side
  } cases[] = {{0, 40, 0, 0, 0.125f}, {0, 13, 0.625f, 0.125f, 0.125f}, {2, 0, 0.5f, 0.5f, 0.5f}, {3, 0, 0, 0.5f, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "set " << int(c.set) << " kind " << int(c.kind));
    ClearDecals();
    D3DXVECTOR3 centre(500, 1, 500);
    AddDecal(&centre, nullptr, 10, c.set, c.kind, 0, 0);
    const Decal& d = Slot(0);
    ASSERT_EQ(d.vertexCount, 4u);
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_GE(d.vertices[k].u, c.uLow - 1e-5);
      EXPECT_LE(d.vertices[k].u, c.uLow + c.scale + 1e-5);
      EXPECT_GE(d.vertices[k].v, c.vLow - 1e-5);
      EXPECT_LE(d.vertices[k].v, c.vLow + c.scale + 1e-5);
    }
  }
}

TEST_F(DecalsTest, TheTableRefusesADecalWhileNoSlotHasExpired) {
  ASSERT_NO_FATAL_FAILURE(Load({{Floor(0, 0, 1000, 1000, 0)}}));
  D3DXVECTOR3 centre(500, 1, 500);
  // All marks share one centre, so overlapping decals neither merge nor replace each other; each
  // takes a slot of its own.
  for (int i = 0; i < MAX_DECALS; ++i) ASSERT_EQ(AddDecal(&centre, nullptr, 10, 2, 0, 0, 0), 2) << i;
  EXPECT_EQ(g_Decals.count, MAX_DECALS);
  EXPECT_EQ(AddDecal(&centre, nullptr, 10, 2, 0, 0, 0), 0);
  g_FrameTiming.gameTime += 61;  // every set-2 decal is over
  EXPECT_EQ(AddDecal(&centre, nullptr, 10, 2, 0, 0, 0), 2);
  // The new birth time in slot 0 shows that the expired slot was reused.
  EXPECT_FLOAT_EQ(Slot(0).birthTime, g_FrameTiming.gameTime);
}

TEST_F(DecalsTest, RequestsThatCannotBeLaidReturnZero) {
  ASSERT_NO_FATAL_FAILURE(Load({{Floor(0, 0, 1000, 1000, 0)}}));
  D3DXVECTOR3 centre(500, 50, 500);
  const D3DXVECTOR3 down(0, -1, 0);
  // Blood finds its surface by a physics cast; without a hit nothing is laid.
  EXPECT_EQ(AddDecal(&centre, &down, 10, 1, 0, 0, 0), 0);
  EXPECT_EQ(centre.y, 50);
  // Sets beyond 4 have no texture or buffer.
  for (uint8_t set : {5, 63, 255}) EXPECT_EQ(AddDecal(&centre, &down, 10, set, 0, 0, 0), 0) << int(set);
  EXPECT_EQ(g_Decals.count, 0);
}

TEST_F(DecalsTest, WithShadersAboutOneMarkInTenBecomesABigScorch) {
  ASSERT_NO_FATAL_FAILURE(Load({{Floor(0, 0, 1000, 1000, 0)}}));
  g_RenderVars.ps = 20;
  // A fixed seed repeats the same sequence on each run, so the count below is stable.
  ms_srand(7);
  int big = 0;
  for (int i = 0; i < 1000; ++i) {
    ClearDecals();
    D3DXVECTOR3 centre(500, 1, 500);
    // The request is for set 0, which answers 0; an answer of 4 therefore means the mark was
    // turned into a set 4 decal.
    if (AddDecal(&centre, nullptr, 2, 0, 6, 0, 0) != 4) continue;
    ++big;
    // The big mark has its own size: the requested 2 would have given 2 * 1.5 = 3.
    EXPECT_FLOAT_EQ(Slot(0).size, 30);
    EXPECT_FLOAT_EQ(Slot(0).lifetime, 120);
    EXPECT_EQ(Slot(0).set, 4);
  }
  // One in ten of 1000 is 100, with a standard deviation of about 9.5, so the bounds leave roughly
  // three deviations on either side.
  EXPECT_GT(big, 70);
  EXPECT_LT(big, 130);
  // Kind 5 is never promoted.
  for (int i = 0; i < 200; ++i) {
    ClearDecals();
    D3DXVECTOR3 centre(500, 1, 500);
    EXPECT_NE(AddDecal(&centre, nullptr, 2, 0, 5, 0, 0), 4);
  }
}

}  // namespace
