// The lightmap pass: block layout and page packing, the occluder grid, light
// ray occlusion, light gathering and whole compiles with several workers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "MapBuild/Lightmaps.h"
#include "MapBuild/MapCompiler.h"
#include "load3d/LevelFile.h"
#include "tests/mapbuild/MapBuildTestUtil.h"

using namespace mapbuild;

namespace {

// Adds a polygon (3 or 4 corners, engine space) with the given normal.
uint32_t AddPolygon(MapGeometry& g, std::vector<D3DXVECTOR3> corners, const D3DXVECTOR3& normal, uint16_t material = 0,
                    uint32_t flags = 0) {
  MapPolygon p;
  p.firstVertex = g.VertexCount();
  p.flags = flags | (corners.size() == 4 ? kPolyQuad : 0);
  p.material = material;
  D3DXVec3Normalize(&p.normal, &normal);
  for (size_t k = 0; k < 4; ++k) p.vertexNormals[k] = p.normal;
  for (const D3DXVECTOR3& c : corners) {
    g.positions.push_back(c);
    g.texCoords.push_back(MapTexCoord());
    g.channelCoords.push_back(ChannelCoords{});
  }
  g.polygons.push_back(p);
  return uint32_t(g.polygons.size() - 1);
}

mapbuild::MapMaterial Material(uint8_t blend, uint8_t culling = 0x80) {
  mapbuild::MapMaterial m;
  m.blend = blend;
  m.culling = culling;
  m.used = 1;
  return m;
}

mapbuild::MapLight Omni(const D3DXVECTOR3& at, float intensity = 1) {
  mapbuild::MapLight l;
  l.useLight = 1;
  l.castShadows = 1;
  l.type = 0;
  l.colour[0] = l.colour[1] = l.colour[2] = 1;
  l.intensity = intensity;
  l.position = at;
  return l;
}

// A small world for the ray and gathering tests: geometry, materials,
// lights, one static model slot (no mesh) and the occluder grid over it.
struct World {
  MapGeometry geo;
  std::vector<mapbuild::MapMaterial> materials{Material(0)};
  std::vector<mapbuild::MapLight> lights;
  std::vector<StaticModel> statics{StaticModel()};
  OccluderGrid grid;
  LightingScene scene;
  CompileContext ctx;

  LightingScene& Ready() {
    LayOutLightmaps(geo, 0);
    BuildOccluderGrid(geo, D3DXVECTOR3(-1000, -1000, -1000), D3DXVECTOR3(1000, 1000, 1000), grid, ctx);
    scene.geo = &geo;
    scene.materials = &materials;
    scene.lights = &lights;
    scene.statics = &statics;
    scene.grid = &grid;
    scene.twins.resize(materials.size());
    return scene;
  }
};

}  // namespace

// ---- Layout and packing -------------------------------------------------------

TEST(LightmapLayout, BlockSizesFollowExtentsQualityAndFlags) {
  struct Case {
    float su, sv;
    uint32_t flags;
    int quality, w, h;
  } cases[] = {
      {400, 300, 0, 0, 22, 16},                   // 20 x 15, lowered to the even 14
      {400, 300, kPolyLowLightmap, 0, 12, 8},     // halved: 10 x 7
      {400, 300, kPolyTinyLightmap, 0, 4, 4},     // 2 x 2 inner texels
      {400, 300, kPolySelfLit, 0, 4, 4},
      {79, 79, 0, 0, 4, 4},                       // the smallest block
      {80, 80, 0, 0, 6, 6},
      {400, 300, 0, 1, 42, 32},                   // 10 units a texel
      {10000, 10000, 0, 0, 194, 194},             // the largest block
      {400, 400, kPolyHighLightmap, 0, 82, 82},   // 20 x 4
      {800, 800, kPolyVeryLowLightmap, 0, 6, 6},  // 40 / 8 = 5
  };
  for (const Case& c : cases) {
    int w = 0, h = 0;
    LightmapBlockSize(c.su, c.sv, c.flags, c.quality, w, h);
    EXPECT_EQ(w, c.w) << c.su << " " << c.flags << " q" << c.quality;
    EXPECT_EQ(h, c.h) << c.sv << " " << c.flags << " q" << c.quality;
  }
}

TEST(LightmapLayout, AWallAlongXProjectsOntoZYAndNormalisesItsCoordinates) {
  MapGeometry g;
  AddPolygon(g, {{0, 0, 0}, {0, 0, 400}, {0, 300, 400}, {0, 300, 0}}, {1, 0, 0});
  AddPolygon(g, {{0, 0, 0}, {10, 0, 0}, {0, 10, 10}}, {1, 1, 1});  // equal magnitudes
  const std::vector<LightmapBlock> blocks = LayOutLightmaps(g, 0);
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(g.polygons[0].axis, 4);
  EXPECT_EQ(g.polygons[1].axis, 2);
  EXPECT_EQ(blocks[0].width, 22);
  EXPECT_EQ(blocks[0].height, 16);
  EXPECT_EQ(blocks[1].texels, 22u * 16u);
  EXPECT_FLOAT_EQ(g.polygons[0].planeDistance, 0);
  // (z, y) scaled to the rectangle, copied to every channel.
  EXPECT_FLOAT_EQ(g.texCoords[2].lu, 1);
  EXPECT_FLOAT_EQ(g.texCoords[2].lv, 1);
  EXPECT_FLOAT_EQ(g.texCoords[3].lu, 0);
  EXPECT_FLOAT_EQ(g.texCoords[3].lv, 1);
  EXPECT_FLOAT_EQ(g.channelCoords[3][7 * 2 + 1], 1);
  EXPECT_FLOAT_EQ(g.polygons[0].lightmapMax[0], 400);
}

TEST(LightmapPacking, BlocksFillAPageFirstFitAndMapIntoItsTexels) {
  std::vector<LightmapPage> pages;
  std::vector<float> texels(194 * 194 * 3, 0.25f);
  const int expected[3][2] = {{0, 0}, {194, 0}, {0, 194}};
  for (const auto& e : expected) {
    uint32_t page = 9;
    int x = -1, y = -1;
    ASSERT_TRUE(PlaceBlockOnPage(pages, texels.data(), 194, 194, page, x, y));
    EXPECT_EQ(page, 0u);
    EXPECT_EQ(x, e[0]);
    EXPECT_EQ(y, e[1]);
  }
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].used, 3u * 194 * 194);
  // Copied texels, and a page cleared where no block lies.
  EXPECT_EQ(pages[0].texels[(193 * 512 + 387) * 3], 0.25f);
  EXPECT_EQ(pages[0].texels[(400 * 512 + 400) * 3], 0.0f);
  EXPECT_FALSE(IsPageAreaFree(pages[0], 193, 193, 2, 2));
  EXPECT_TRUE(IsPageAreaFree(pages[0], 194, 194, 318, 318));
  EXPECT_FALSE(IsPageAreaFree(pages[0], 194, 194, 319, 2));

  // The block's border stays outside the polygon's coordinates.
  EXPECT_FLOAT_EQ(PageCoordinate(0, 22, 100), 101.0f / 512);
  EXPECT_FLOAT_EQ(PageCoordinate(1, 22, 100), 121.0f / 512);
}

TEST(LightmapPacking, FullPagesAreSkippedAndABlockThatFitsNowhereIsRefused) {
  std::vector<LightmapPage> pages(kMaxLightmapPages);
  for (LightmapPage& p : pages) p.used = 512 * 512;
  std::vector<float> texels(4 * 4 * 3, 1.0f);
  uint32_t page = 7;
  int x = 5, y = 5;
  EXPECT_FALSE(PlaceBlockOnPage(pages, texels.data(), 4, 4, page, x, y));
  EXPECT_EQ(page, 7u);
  EXPECT_EQ(x, 5);
  // With page 3 free again the block goes there.
  pages[3] = LightmapPage();
  pages.resize(4);
  pages.pop_back();
  ASSERT_TRUE(PlaceBlockOnPage(pages, texels.data(), 4, 4, page, x, y));
  EXPECT_EQ(page, 3u);
}

TEST(LightmapPass, TheLightingTimeSplitsIntoHoursMinutesAndSeconds) {
  int h = 0, m = 0;
  float s = 0;
  SplitSeconds(3725.5f, h, m, s);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(m, 2);
  EXPECT_FLOAT_EQ(s, 5.5f);
}

TEST(LightmapPass, AScenePastTheCapacityIsRefusedWithAReportLine) {
  MapScene scene;
  scene.polygons.positions.assign(3, D3DXVECTOR3(0, 0, 0));
  scene.polygons.texCoords.assign(3, MapTexCoord());
  scene.polygons.polygons.assign(kMaxLightmapPolygons + 1, MapPolygon());
  CompileContext ctx;
  EXPECT_FALSE(BuildLightMaps(scene, LightmapSettings(), ctx));
  EXPECT_NE(ctx.report.find("128000"), std::string::npos) << ctx.report;
}

// ---- Occluder grid ------------------------------------------------------------

TEST(OccluderGrid, CellCountsFollowTheSceneSizeAndPolygonCount) {
  struct Case {
    uint32_t polygons;
    D3DXVECTOR3 extent;
    int nx, ny, nz;
  } cases[] = {
      {1000, {9000, 4500, 9000}, 5, 5, 5},
      {40000, {100000, 40000, 100000}, 32, 32, 32},  // 100, 80, 100 before the limit
      {100, {30000, 6500, 12000}, 15, 7, 6},
  };
  for (const Case& c : cases) {
    int nx, ny, nz;
    OccluderGridSize(c.polygons, D3DXVECTOR3(0, 0, 0), c.extent, nx, ny, nz);
    EXPECT_EQ(nx, c.nx);
    EXPECT_EQ(ny, c.ny);
    EXPECT_EQ(nz, c.nz);
  }
}

TEST(OccluderGrid, APolygonGoesToTheFirstCellHoldingAVertexBoundsIncluded) {
  // 5 x 5 x 5 cells of 2000 x 1000 x 2000.
  MapGeometry g;
  AddPolygon(g, {{100, 100, 2000}, {100, 100, 3000}, {200, 100, 3000}}, {0, 1, 0});  // on the z boundary
  AddPolygon(g, {{100, 100, 2500}, {100, 100, 3000}, {200, 100, 3000}}, {0, 1, 0});
  AddPolygon(g, {{100, 100, 20000}, {100, 100, 30000}, {200, 100, 30000}}, {0, 1, 0});  // outside
  AddPolygon(g, {{9000, 4500, 9000}, {9000, 4500, 9500}, {9500, 4500, 9500}, {100, 100, 9500}}, {0, 1, 0});
  OccluderGrid grid;
  CompileContext ctx;
  BuildOccluderGrid(g, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10000, 5000, 10000), grid, ctx);
  ASSERT_EQ(grid.CellCount(), 125u);
  EXPECT_EQ(grid.cellOf[0], 0);
  EXPECT_EQ(grid.cellOf[1], 1);
  EXPECT_EQ(grid.cellOf[2], -1);
  EXPECT_EQ(grid.cellOf[3], 4);  // a quad by its fourth vertex
  EXPECT_EQ(grid.cells[0].polygons, std::vector<uint32_t>{0});
  EXPECT_EQ(grid.cells[4].polygons, std::vector<uint32_t>{3});
  EXPECT_EQ(grid.filled, (std::vector<uint32_t>{0, 1, 4}));
  EXPECT_FLOAT_EQ(grid.cells[0].centre.z, 2500);
  EXPECT_FLOAT_EQ(grid.cells[0].radius, std::sqrt(100.0f * 100 + 1000.0f * 1000) / 2);
  EXPECT_FLOAT_EQ(grid.bounds[1].halfExtents.z, 250);
}

// ---- Light ray occlusion --------------------------------------------------------

// A floor triangle with an opaque neighbour folded over it along their edge
// at x = 0; the sample at (100, 0, 100) looks straight up through it.
TEST(LightRays, ANeighbourSharingAnEdgeNearTheSampleDoesNotShadowIt) {
  struct Case {
    float cosine;
    bool shareA, shareB;
    bool blocked;
  } cases[] = {
      {0.8f, true, true, false},   // two shared vertices, |cos| >= 0.6
      {0.8f, true, false, true},   // one shared vertex needs |cos| > 0.85
      {0.9f, true, false, false},
      {0.8f, false, false, true},  // not a neighbour
      {0.5f, true, true, true},    // too steep
  };
  for (const Case& c : cases) {
    World w;
    const float sine = std::sqrt(1 - c.cosine * c.cosine);
    AddPolygon(w.geo, {{0, 0, 0}, {0, 0, 200}, {200, 0, 100}}, {0, 1, 0});
    const D3DXVECTOR3 a = c.shareA ? D3DXVECTOR3(0, 0, 0) : D3DXVECTOR3(0, 0, -0.01f);
    const D3DXVECTOR3 b = c.shareB ? D3DXVECTOR3(0, 0, 200) : D3DXVECTOR3(0, 0, 200.01f);
    const D3DXVECTOR3 far(400 * c.cosine, 400 * sine, 100);
    AddPolygon(w.geo, {a, b, far}, {-sine, c.cosine, 0});
    RayState ray;
    EXPECT_EQ(IsLightRayBlocked(w.Ready(), {100, 0, 100}, {100, 500, 100}, 0, 0, ray), c.blocked)
        << c.cosine << c.shareA << c.shareB;
    // From a static model's vertex no neighbour is skipped.
    EXPECT_TRUE(IsLightRayBlocked(w.scene, {100, 0, 100}, {100, 500, 100}, 0, 1, ray));
  }
}

TEST(LightRays, TranslucentOccludersAddCoverageFromTheirTextureAlpha) {
  struct Case {
    float u;
    std::vector<uint8_t> alphas;  // one texture row
    bool blocked;
    float coverage;
  } cases[] = {
      {-0.25f, {0, 0, 0, 255, 0}, true, 1.0f},  // -0.25 wraps to 0.75: column 3
      {-0.25f, {0, 0, 0, 127, 0}, false, 0.249f},
      {0.25f, {0, 0, 0, 255, 0}, false, 0.0f},
  };
  for (const Case& c : cases) {
    World w;
    w.materials.push_back(Material(0xFF));
    const uint32_t q = AddPolygon(w.geo, {{-50, 50, -50}, {50, 50, -50}, {50, 50, 50}, {-50, 50, 50}}, {0, 1, 0}, 1);
    for (int k = 0; k < 4; ++k) w.geo.texCoords[w.geo.polygons[q].firstVertex + size_t(k)].u = c.u;
    w.Ready();
    w.scene.twins[1] = mbtest::Alphas(c.alphas);
    RayState ray;
    EXPECT_EQ(IsLightRayBlocked(w.scene, {0, 0, 0}, {0, 100, 0}, 99, 1, ray), c.blocked) << c.u;
    EXPECT_NEAR(ray.coverage, c.coverage, 0.001f);
  }

  // Four occluders with no texture to sample: a quarter each, never blocking.
  World w;
  w.materials.push_back(Material(4));
  for (int i = 1; i <= 4; ++i)
    AddPolygon(w.geo, {{-50, 10.0f * i, -50}, {50, 10.0f * i, -50}, {50, 10.0f * i, 50}}, {0, 1, 0}, 1);
  w.lights.push_back(Omni({-10, 100, -20}));
  RayState ray;
  EXPECT_FALSE(IsLightRayBlocked(w.Ready(), {-10, 0, -20}, {-10, 100, -20}, 99, 1, ray));
  EXPECT_FLOAT_EQ(ray.coverage, 1.0f);
  // ... and the light they cover adds nothing.
  const Bgr c = GatherLight(w.scene, {-10, 0, -20}, {0, 1, 0}, 0, 1, ray);
  EXPECT_EQ(c.r, 0.0f);
}

TEST(LightRays, PlacedStaticModelsBlockRaysButNotAtTheirOwnVertices) {
  StaticModel crate;
  crate.modelIndex = 0;
  crate.positions = {{-10, 50, -10}, {10, 50, -10}, {0, 50, 10}};
  crate.triangles = {0, 1, 2};
  crate.boundsMin = {-10, 50, -10};
  crate.boundsMax = {10, 50, 10};
  crate.sphereCentre = {0, 50, 0};
  crate.sphereRadius = 15;
  const std::vector<StaticModel> statics{crate};
  EXPECT_TRUE(RayVsLevelObject({0, 0, 0}, {0, 100, 0}, statics));
  EXPECT_FALSE(RayVsLevelObject({0, 0, 0}, {0, 40, 0}, statics));   // ends before it
  EXPECT_FALSE(RayVsLevelObject({30, 0, 0}, {30, 100, 0}, statics)); // passes beside
  EXPECT_FALSE(RayVsLevelObject({-10, 50, -10}, {0, 100, 0}, statics));
}

// ---- Light gathering ------------------------------------------------------------

TEST(LightGathering, AttenuationAndSpotConesScaleTheLight) {
  struct Case {
    int type;  // 0 omni with attenuation 100..300, 2 spot 0.9 / 0.8
    float value;  // distance, or the cosine to the spot axis
    float expected;
  } cases[] = {
      {0, 200, 0.5f}, {0, 301, 0.0f}, {0, 50, 1.0f}, {0, 300, 0.0f},
      {2, 0.95f, 1.0f}, {2, 0.85f, 0.5f}, {2, 0.8f, 0.0f},
  };
  for (const Case& c : cases) {
    World w;
    mapbuild::MapLight l = Omni({0, 0, 0});
    l.castShadows = 0;
    D3DXVECTOR3 p;
    if (c.type == 0) {
      l.attenuation = 1;
      l.attenStart = 100;
      l.attenEnd = 300;
      p = D3DXVECTOR3(0, -c.value, 0);
    } else {
      l.type = 2;
      l.direction = D3DXVECTOR3(0, 1, 0);
      l.hotspotCos = 0.9f;
      l.falloffCos = 0.8f;
      const float s = std::sqrt(1 - c.value * c.value);
      p = -D3DXVECTOR3(s, c.value, 0) * 50;
    }
    w.lights.push_back(l);
    D3DXVECTOR3 n = -p;
    D3DXVec3Normalize(&n, &n);
    RayState ray;
    const Bgr g = GatherLight(w.Ready(), p, n, 0, 1, ray);
    EXPECT_NEAR(g.r, c.expected, 1e-4f) << c.type << " " << c.value;
    EXPECT_NEAR(g.b, c.expected, 1e-4f);
  }
}

TEST(LightGathering, DynamicLightsTakeChannelsAndTheNinthIsBakedIn) {
  World w;
  AddPolygon(w.geo, {{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}}, {0, 1, 0});
  for (int i = 0; i < 9; ++i) {
    mapbuild::MapLight l = Omni({0, 100, 0}, 0.1f * float(i + 1));
    l.animationKind = 1;
    w.lights.push_back(l);
  }
  w.lights.push_back(Omni({0, 100, 0}, 0.25f));  // a static one
  RayState ray;
  const Bgr g = GatherLight(w.Ready(), {0, 0, 0}, {0, 1, 0}, 0, 0, ray);
  const MapPolygon& p = w.geo.polygons[0];
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(p.channelLight[size_t(k)], k);
    EXPECT_EQ(p.channelPage[size_t(k)], kPendingBlock);
  }
  EXPECT_NEAR(g.r, 0.9f + 0.25f, 1e-5f);
  // Each channel's own light, for its block.
  EXPECT_NEAR(GatherDynamicLight(w.scene, {0, 0, 0}, {0, 1, 0}, 0, 2, 0, ray).g, 0.3f, 1e-5f);
  // A second sample skips the registered lights.
  EXPECT_NEAR(GatherLight(w.scene, {10, 0, 0}, {0, 1, 0}, 0, 0, ray).r, 0.9f * 100 / std::sqrt(10100.0f) + 0.25f * 100 / std::sqrt(10100.0f), 1e-4f);
}

TEST(LightGathering, ATintedPartialShadowUsesEachChannelsOwnShare) {
  // Two red occluders of alpha 0.5 (halved to 0.25 each): coverage 0.5.
  World w;
  w.materials.push_back(Material(4));
  for (int i = 1; i <= 2; ++i)
    AddPolygon(w.geo, {{-50, 10.0f * i, -50}, {50, 10.0f * i, -50}, {50, 10.0f * i, 50}, {-50, 10.0f * i, 50}},
               {0, 1, 0}, 1);
  w.lights.push_back(Omni({0, 100, 0}));
  w.Ready();
  mapbuild::TwinImage red;
  red.width = red.height = 1;
  red.texels = {0x80FF0000u};
  w.scene.twins[1] = red;
  RayState ray;
  const Bgr g = GatherLight(w.scene, {0, 0, 0}, {0, 1, 0}, 0, 1, ray);
  EXPECT_NEAR(g.r, 0.75f, 0.005f);
  EXPECT_NEAR(g.g, 0.25f, 0.005f);
  EXPECT_NEAR(g.b, 0.25f, 0.005f);
  // A red light through blue glass gives no blue: each channel is tinted by
  // its own share of the light, not by the red share.
  w.scene.twins[1].texels = {0x800000FFu};
  w.lights[0].colour[1] = w.lights[0].colour[2] = 0;
  const Bgr lit = GatherLight(w.scene, {0, 0, 0}, {0, 1, 0}, 0, 1, ray);
  EXPECT_NEAR(lit.r, 0.25f, 0.005f);
  EXPECT_EQ(lit.b, 0.0f);
  EXPECT_EQ(lit.g, 0.0f);
}

TEST(LightGathering, TwoSidedMaterialsTakeLightFromBehind) {
  for (uint8_t culling : {uint8_t(0), uint8_t(0x80)}) {
    World w;
    w.materials[0].culling = culling;
    AddPolygon(w.geo, {{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}}, {0, 1, 0});
    mapbuild::MapLight l = Omni({0, -100, 0});
    l.castShadows = 0;
    w.lights.push_back(l);
    RayState ray;
    const Bgr g = GatherLight(w.Ready(), {0, 0, 0}, {0, 1, 0}, 0, 0, ray);
    EXPECT_FLOAT_EQ(g.r, culling == 0 ? 1.0f : 0.0f);
  }
}

// ---- Whole compiles -------------------------------------------------------------

namespace {

// A lit room: a floor, a wall, a post that shadows the floor, a dirt patch,
// a static light, a dynamic one and a red glass pane.
std::string LitRoomScene() {
  asewriter::Scene s;
  asewriter::Material glass = mbtest::Mat("glass", "C:\\game\\textures\\glass.tga");
  glass.opacity = true;
  asewriter::Material floor = mbtest::Mat("floor", "C:\\game\\textures\\floor.tga");
  floor.twoSided = true;
  s.materials = {floor, glass};
  s.objects.push_back(mbtest::QuadObject("floor", -400, -400, 800, 0));
  s.objects.push_back(mbtest::QuadObject("dirt_patch", -400, 420, 200, 0));
  asewriter::Object post = mbtest::QuadObject("post", 0, 0, 100, 0);
  for (auto& v : post.verts) v[2] = 200, v[0] -= 50;  // a roof tile 2 m up
  s.objects.push_back(post);
  asewriter::Object pane = mbtest::QuadObject("pane", 150, 150, 100, 1);
  for (auto& v : pane.verts) v[2] = 100;
  s.objects.push_back(pane);
  asewriter::Light omni, lamp;
  omni.name = "omni";
  omni.position[2] = 400;
  omni.attnStart = 100, omni.attnEnd = 2000;
  lamp.name = "dynamic_01_100_lamp";
  lamp.position[0] = 200, lamp.position[2] = 300;
  lamp.attnEnd = 1000;
  s.lights = {omni, lamp};
  return asewriter::Write(s);
}

std::vector<uint8_t> CompileLitRoom(unsigned workers, const MapBuildSettings& settings) {
  mbtest::Recorder rec;
  TwinImage red;
  red.width = red.height = 2;
  red.texels.assign(4, 0x80FF2020u);
  rec.twins["textures\\glass.dds"] = red;
  CompileContext ctx = rec.Context();
  ctx.lightWorkers = workers;
  std::vector<uint8_t> map, mapnak;
  EXPECT_TRUE(CompileSceneText(LitRoomScene(), settings, ctx, map, mapnak)) << ctx.report;
  return map;
}

float Texel(const MapFile& map, uint16_t page, float u, float v, int channel) {
  const int x = int(u * 512), y = int(v * 512);
  float f;
  std::memcpy(&f, &map.lightmaps[page].texels[(size_t(y) * 512 + size_t(x)) * 12 + size_t(channel) * 4], 4);
  return f;
}

}  // namespace

TEST(LightmapCompile, OneAndFourWorkersWriteTheSameFile) {
  MapBuildSettings settings;
  settings.antialiasing = 1;
  settings.softShadows = 1;
  const std::vector<uint8_t> one = CompileLitRoom(1, settings), four = CompileLitRoom(4, settings);
  ASSERT_FALSE(one.empty());
  EXPECT_TRUE(one == four);
}

TEST(LightmapCompile, TheFloorIsLitShadowedAndGetsAChannelForTheDynamicLight) {
  MapBuildSettings settings;
  settings.softShadows = 0;
  const std::vector<uint8_t> bytes = CompileLitRoom(2, settings);
  MapFile map;
  std::string error;
  ASSERT_TRUE(ReadMapFile(bytes.data(), bytes.size(), map, &error)) << error;
  ASSERT_EQ(map.lightmaps.size(), 1u);
  EXPECT_EQ(map.lightmaps[0].width, 512);
  // The floor: the biggest face at height 0.
  const MapFileObject* floorCell = nullptr;
  const MapFileFace* floor = nullptr;
  for (const MapFileObject& o : map.objects)
    for (const MapFileFace& f : o.faces)
      if (o.positions[f.firstVertex].y == 0 && std::fabs(o.positions[f.firstVertex].x) == 400 &&
          std::fabs(o.positions[f.firstVertex].z) == 400)
        floorCell = &o, floor = &f;
  ASSERT_NE(floor, nullptr);
  ASSERT_EQ(floor->layers.size(), 1u);
  EXPECT_EQ(floor->layers[0].key, 1);  // the lamp
  // Coordinates inside the page; where they point the page is lit.
  float umin = 1, umax = 0, vmin = 1, vmax = 0;
  for (int k = 0; k < floor->cornerCount(); ++k) {
    const MapFileCoords& c = floorCell->coords[floor->firstVertex + size_t(k)];
    umin = std::min(umin, c.lightmapU), umax = std::max(umax, c.lightmapU);
    vmin = std::min(vmin, c.lightmapV), vmax = std::max(vmax, c.lightmapV);
  }
  ASSERT_GT(umax, umin);
  ASSERT_LT(umax, 1.0f);
  // The floor straight below the light is brighter than the floor under the
  // roof tile, which is brighter than nothing (the ambient light).
  float lo = 1e9f, hi = 0;
  for (float u = umin; u < umax; u += (umax - umin) / 40)
    for (float v = vmin; v < vmax; v += (vmax - vmin) / 40) {
      const float r = Texel(map, floor->lightmap, u, v, 2);
      lo = std::min(lo, r), hi = std::max(hi, r);
    }
  EXPECT_GT(hi, 0.5f);
  EXPECT_LT(lo, 0.3f);   // the roof tile's shadow
  EXPECT_GT(lo, 0.05f);  // ambient
}

// A placed crate over the floor: its vertices are lit by their normals, it
// shadows the floor under it, and a dynamic light gives it a colour channel.
TEST(LightmapCompile, PlacedStaticModelsAreLitAndCastShadows) {
  asewriter::Scene s;
  asewriter::Material floor = mbtest::Mat("floor", "C:\\game\\textures\\floor.tga");
  floor.twoSided = true;
  s.materials = {floor};
  s.objects.push_back(mbtest::QuadObject("floor", -400, -400, 800, 0));
  asewriter::Object crate;
  crate.name = "static_crate.msh";
  crate.placed = true;
  crate.matrix._43 = 100;  // 100 up
  s.objects.push_back(crate);
  asewriter::Light omni, lamp;
  omni.name = "omni";
  omni.position[2] = 400;
  omni.attnStart = 100, omni.attnEnd = 2000;
  lamp.name = "dynamic_01_100_lamp";
  lamp.position[2] = 300;
  lamp.attnEnd = 1000;
  s.lights = {omni, lamp};

  mbtest::Recorder rec;
  rec.meshes["models\\static_crate.msh"] = 8;
  CompileContext ctx = rec.Context();
  // A cube of side 64 around its origin, corner normals pointing outwards.
  ctx.meshGeometry = [](int32_t, MeshGeometry& out) {
    for (int i = 0; i < 8; ++i) {
      const float x = (i & 1) ? 32.0f : -32.0f, y = (i & 2) ? 32.0f : -32.0f, z = (i & 4) ? 32.0f : -32.0f;
      out.positions.insert(out.positions.end(), {x, y, z});
      const float k = 1 / std::sqrt(3.0f);
      out.normals.insert(out.normals.end(), {x / 32 * k, y / 32 * k, z / 32 * k});
    }
    out.triangles = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                     2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    return true;
  };
  std::vector<uint8_t> bytes, mapnak;
  ASSERT_TRUE(CompileSceneText(asewriter::Write(s), MapBuildSettings(), ctx, bytes, mapnak)) << ctx.report;
  MapFile map;
  std::string error;
  ASSERT_TRUE(ReadMapFile(bytes.data(), bytes.size(), map, &error)) << error;

  ASSERT_EQ(map.levelObjects.size(), 1u);
  const MapFileLevelObject& o = map.levelObjects[0];
  ASSERT_EQ(o.colours.size(), 8u);
  auto red = [](uint32_t c) { return int((c >> 16) & 0xFF); };
  // Engine y is the mesh's y: vertices 2, 3, 6, 7 are on top, facing the light.
  for (int v : {2, 3, 6, 7})
    for (int under : {0, 1, 4, 5}) EXPECT_GT(red(o.colours[size_t(v)]), red(o.colours[size_t(under)]) + 50);
  EXPECT_EQ(o.record.lightIndex(0), 1);
  ASSERT_EQ(o.lightSlots.size(), 1u);
  EXPECT_GT(red(o.lightSlots[0][2]), 0);

  // The floor's centre lies in the crate's shadow; its corner does not.
  const MapFileObject* cell = nullptr;
  const MapFileFace* face = nullptr;
  for (const MapFileObject& c : map.objects)
    for (const MapFileFace& f : c.faces) cell = &c, face = &f;
  ASSERT_NE(face, nullptr);
  float u = 0, v = 0;
  for (int k = 0; k < 4; ++k) {
    u += cell->coords[face->firstVertex + size_t(k)].lightmapU / 4;
    v += cell->coords[face->firstVertex + size_t(k)].lightmapV / 4;
  }
  const float centre = Texel(map, face->lightmap, u, v, 2);
  const MapFileCoords& corner = cell->coords[face->firstVertex];
  const float edge = Texel(map, face->lightmap, 0.5f * (u + corner.lightmapU), 0.5f * (v + corner.lightmapV), 2);
  EXPECT_LT(centre, 0.2f);
  EXPECT_GT(edge, 0.4f);
}
