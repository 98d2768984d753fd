// Polygon merging and the octree cells.
#include <gtest/gtest.h>

#include <cmath>

#include "MapBuild/MapPasses.h"
#include "tests/mapbuild/MapBuildTestUtil.h"

using namespace mapbuild;

namespace {

struct Corner {
  D3DXVECTOR3 p;
  float u = 0, v = 0;
};

void AddTriangle(MapScene& s, Corner a, Corner b, Corner c, uint16_t material = 0, uint32_t flags = 0) {
  MapPolygon poly;
  poly.firstVertex = s.triangles.VertexCount();
  poly.material = material;
  poly.flags = flags;
  for (const Corner& k : {a, b, c}) {
    s.triangles.positions.push_back(k.p);
    MapTexCoord t;
    t.u = k.u, t.v = k.v;
    s.triangles.texCoords.push_back(t);
  }
  s.triangles.polygons.push_back(poly);
}

// A unit square in the y = 0 plane from (x, 0, z), split on its 0-2 diagonal.
void AddSquare(MapScene& s, float x, float z, uint16_t material = 0) {
  const Corner c0{{x, 0, z}, 0, 0}, c1{{x + 1, 0, z}, 1, 0}, c2{{x + 1, 0, z + 1}, 1, 1}, c3{{x, 0, z + 1}, 0, 1};
  AddTriangle(s, c0, c1, c2, material);
  AddTriangle(s, c0, c2, c3, material);
}

uint32_t Merge(MapScene& s) {
  CompileContext ctx;
  return MergePolygons(s, ctx);
}

}  // namespace

TEST(MergePolygons, PairsAndCounts) {
  struct Case {
    const char* what;
    void (*build)(MapScene&);
    uint32_t quads;
  } cases[] = {
      {"a grid of squares", [](MapScene& s) { for (int i = 0; i < 12; ++i) AddSquare(s, float(i % 4), float(i / 4)); }, 12},
      {"a strip of three", [](MapScene& s) {
         const Corner a{{0, 0, 0}}, b{{1, 0, 0}}, c{{0, 0, 1}}, d{{1, 0, 1}}, e{{0, 0, 2}};
         AddTriangle(s, a, b, c);
         AddTriangle(s, b, d, c);
         AddTriangle(s, c, d, e);
       }, 1},
      {"texture coordinates differ on the shared edge", [](MapScene& s) {
         AddTriangle(s, {{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{1, 0, 1}, 1, 1});
         AddTriangle(s, {{0, 0, 0}, 0, 0}, {{1, 0, 1}, 0.5f, 1}, {{0, 0, 1}, 0, 1});
       }, 0},
      {"different materials", [](MapScene& s) {
         AddTriangle(s, {{0, 0, 0}}, {{1, 0, 0}}, {{1, 0, 1}}, 0);
         AddTriangle(s, {{0, 0, 0}}, {{1, 0, 1}}, {{0, 0, 1}}, 1);
       }, 0},
      {"a fold whose normals meet at 0.9997", [](MapScene& s) {
         // Second face tilted about the shared edge x = z so that the dot is 0.9997.
         const float t = std::sqrt(1 - 0.9997f * 0.9997f);
         AddTriangle(s, {{0, 0, 0}}, {{1, 0, 0}}, {{1, 0, 1}});
         AddTriangle(s, {{0, 0, 0}}, {{1, 0, 1}}, {{-0.5f, t * 0.7071f * 2, 0.5f}});
       }, 0},
      {"a fold at 0.99995", [](MapScene& s) {
         const float t = std::sqrt(1 - 0.99995f * 0.99995f);
         AddTriangle(s, {{0, 0, 0}}, {{1, 0, 0}}, {{1, 0, 1}});
         AddTriangle(s, {{0, 0, 0}}, {{1, 0, 1}}, {{-0.5f, t * 0.7071f * 2, 0.5f}});
       }, 1},
      {"smooth shading needs equal normals", [](MapScene& s) {
         const float t = 1e-4f;
         AddTriangle(s, {{0, 0, 0}}, {{1, 0, 0}}, {{1, 0, 1}}, 0, kPolySmooth);
         AddTriangle(s, {{0, 0, 0}}, {{1, 0, 1}}, {{-0.5f, t, 0.5f}}, 0, kPolySmooth);
       }, 0},
  };
  for (const Case& c : cases) {
    MapScene s;
    c.build(s);
    const uint32_t t = s.triangles.PolygonCount();
    const uint32_t q = Merge(s);
    EXPECT_EQ(q, c.quads) << c.what;
    EXPECT_EQ(s.polygons.PolygonCount(), t - q) << c.what;
    EXPECT_EQ(s.polygons.VertexCount(), 3 * t - 2 * q) << c.what;
    uint32_t quads = 0;
    for (const MapPolygon& p : s.polygons.polygons) quads += (p.flags & kPolyQuad) ? 1 : 0;
    EXPECT_EQ(quads, q) << c.what;
  }
}

// A quad is drawn and collided as the triangles (0, 1, 2) and (2, 1, 3): the
// shared edge is the diagonal 1-2, so both triangles keep the first one's
// winding and together cover the square once; each corner keeps its
// coordinates and normal.
TEST(MergePolygons, QuadCornersFollowTheFirstTrianglesWinding) {
  for (int unshared = 0; unshared < 3; ++unshared) {
    MapScene s;
    Corner q[3] = {{{0, 0, 0}, 0, 0}, {{1, 0, 0}, 1, 0}, {{1, 0, 1}, 1, 1}};
    const Corner own{{0, 0, 1}, 0, 1};
    // The first triangle shares q0 and q2 with the second; rotating it puts
    // its own corner q1 at each position in turn.
    Corner r[3];
    for (int k = 0; k < 3; ++k) r[(k + unshared) % 3] = q[k];
    AddTriangle(s, r[0], r[1], r[2]);
    AddTriangle(s, q[0], q[2], own);
    for (int k = 0; k < 3; ++k) s.triangles.polygons[0].vertexNormals[size_t(k)] = D3DXVECTOR3(float(k), 0, 0);
    s.triangles.polygons[1].vertexNormals[2] = D3DXVECTOR3(9, 0, 0);
    ASSERT_EQ(Merge(s), 1u);
    const auto& pos = s.polygons.positions;
    // The two unshared corners are the quad's first and last.
    int ownAt = -1, loneAt = -1;
    for (int k = 0; k < 4; ++k) {
      if (pos[size_t(k)] == own.p) ownAt = k;
      if (pos[size_t(k)] == q[1].p) loneAt = k;
    }
    EXPECT_EQ(loneAt, 0) << unshared;
    EXPECT_EQ(ownAt, 3) << unshared;
    ASSERT_GE(ownAt, 0);
    // Both drawn triangles keep the winding of the first source triangle (whose
    // corner cross product points down) and their areas add up to the square.
    const int tris[2][3] = {{0, 1, 2}, {2, 1, 3}};
    float area = 0;
    for (const auto& t : tris) {
      const D3DXVECTOR3 e1 = pos[size_t(t[1])] - pos[size_t(t[0])], e2 = pos[size_t(t[2])] - pos[size_t(t[0])];
      D3DXVECTOR3 n;
      D3DXVec3Cross(&n, &e1, &e2);
      EXPECT_LT(n.y, 0.0f) << unshared;
      area += 0.5f * D3DXVec3Length(&n);
    }
    EXPECT_NEAR(area, 1.0f, 1e-5f) << unshared;
    EXPECT_EQ(s.polygons.texCoords[size_t(ownAt)].v, 1);
    EXPECT_EQ(s.polygons.polygons[0].vertexNormals[size_t(ownAt)], D3DXVECTOR3(9, 0, 0));
    // The face normal is the corners' own, facing up.
    EXPECT_NEAR(s.polygons.polygons[0].normal.y, 1.0f, 1e-6f);
  }
}

TEST(MergePolygons, DisabledTrianglesAreLeftOut) {
  MapScene s;
  AddSquare(s, 0, 0);
  AddSquare(s, 2, 0);
  s.triangles.polygons[3].enabled = 0;
  EXPECT_EQ(Merge(s), 1u);
  EXPECT_EQ(s.polygons.PolygonCount(), 2u);
  EXPECT_EQ(s.polygons.VertexCount(), 7u);
}

TEST(Octree, CellCountsFollowTheSceneSize) {
  struct Case {
    float dx, dy, dz;
    int nx, ny, nz;
  } cases[] = {
      {10000, 300, 3000, 10, 10, 10},
      {40000, 100, 12000, 32, 10, 15},
      {25000, 20000, 5000, 32, 32, 10},
      {0, 0, 0, 10, 10, 10},
  };
  for (const Case& c : cases) {
    const OctreeGrid g = OctreeGridFor(D3DXVECTOR3(-5, -5, -5), D3DXVECTOR3(c.dx - 5, c.dy - 5, c.dz - 5));
    EXPECT_EQ(g.nx, c.nx) << c.dx;
    EXPECT_EQ(g.ny, c.ny) << c.dy;
    EXPECT_EQ(g.nz, c.nz) << c.dz;
  }
}

TEST(Octree, PolygonsLandInTheFirstCellHoldingAVertex) {
  MapScene s;
  s.sceneMin = D3DXVECTOR3(0, 0, 0);
  s.sceneMax = D3DXVECTOR3(1000, 1000, 1000);  // 10 x 10 x 10 cells of 100
  MapGeometry& g = s.polygons;
  auto add = [&](std::vector<D3DXVECTOR3> corners) {
    MapPolygon p;
    p.firstVertex = g.VertexCount();
    p.flags = corners.size() == 4 ? kPolyQuad : 0;
    for (const D3DXVECTOR3& c : corners) {
      g.positions.push_back(c);
      g.texCoords.push_back(MapTexCoord());
      g.channelCoords.push_back(ChannelCoords{});
    }
    g.polygons.push_back(p);
  };
  add({{450, 50, 50}, {550, 50, 50}, {550, 250, 50}});                  // across x and y: cell (y0, x4)
  add({{950, 950, 950}, {960, 950, 950}, {960, 960, 950}});             // the last cell
  add({{100, 100, 100}, {120, 100, 100}, {120, 120, 100}, {100, 120, 100}});  // on the border: cell (0,0,0)
  add({{455, 55, 55}, {460, 55, 55}, {460, 60, 55}});                   // with the first
  std::vector<MapGeometry> cells;
  CompileContext ctx;
  ASSERT_TRUE(BuildOctreeCells(s, cells, ctx));
  ASSERT_EQ(cells.size(), 3u);  // empty cells are not kept
  EXPECT_EQ(cells[0].PolygonCount(), 1u);   // (0,0,0): the quad on the border
  EXPECT_EQ(cells[0].VertexCount(), 4u);
  EXPECT_EQ(cells[1].PolygonCount(), 2u);   // (y0, x4, z0)
  EXPECT_EQ(cells[1].polygons[1].firstVertex, 3u);
  EXPECT_EQ(cells[1].max, D3DXVECTOR3(550, 250, 55));  // grown to every vertex of its polygons
  EXPECT_EQ(cells[1].min, D3DXVECTOR3(450, 50, 50));
  EXPECT_EQ(cells[2].positions[0], D3DXVECTOR3(950, 950, 950));
}

TEST(Octree, ACellPastTheSixteenBitVertexRangeFailsTheCompile) {
  MapScene s;
  s.sceneMin = D3DXVECTOR3(0, 0, 0);
  s.sceneMax = D3DXVECTOR3(1000, 1000, 1000);
  MapGeometry& g = s.polygons;
  for (uint32_t i = 0; i < 21846; ++i) {  // 65,538 vertices in one cell
    MapPolygon p;
    p.firstVertex = g.VertexCount();
    g.polygons.push_back(p);
    for (int k = 0; k < 3; ++k) {
      g.positions.push_back(D3DXVECTOR3(10, 10, 10));
      g.texCoords.push_back(MapTexCoord());
    }
  }
  std::vector<MapGeometry> cells;
  CompileContext ctx;
  EXPECT_TRUE(BuildOctreeCells(s, cells, ctx) == false);
  EXPECT_NE(ctx.report.find("65535"), std::string::npos);
  g.polygons.pop_back();  // 65,535 vertices fit
  EXPECT_TRUE(BuildOctreeCells(s, cells, ctx));
}
