// Convex hulls: the preparation of the points (boxes for degenerate clouds,
// merging), the vertex limit and the shape of the output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

#include "SceneIO/ScnHull.h"

namespace {

struct V {
  float x, y, z;
};

struct Hull {
  int result = 1;
  std::vector<V> vertices;
  std::vector<uint32_t> indices;
};

Hull Build(const std::vector<V>& points, uint32_t limit = 0, float tolerance = 0.001f) {
  SCN::HullRequest req;
  req.pointCount = uint32_t(points.size());
  req.points = points.empty() ? nullptr : &points[0].x;
  req.stride = sizeof(V);
  req.mergeTolerance = tolerance;
  req.maxVertices = limit;
  SCN::HullOutput out;
  Hull h;
  h.result = SCN::buildConvexHull(req, out);
  for (uint32_t i = 0; i < out.vertexCount; ++i)
    h.vertices.push_back({out.vertices[i * 3], out.vertices[i * 3 + 1], out.vertices[i * 3 + 2]});
  h.indices.assign(out.indices, out.indices + out.indexCount);
  EXPECT_EQ(out.indexCount, out.faceCount * 3);
  EXPECT_FALSE(out.polygons);
  SCN::releaseHullOutput(out);
  EXPECT_EQ(out.vertices, nullptr);
  EXPECT_EQ(out.indices, nullptr);
  return h;
}

// Every directed edge once and its reverse once: a closed, consistently wound
// surface. Every vertex is used.
void ExpectClosed(const Hull& h) {
  std::map<std::pair<uint32_t, uint32_t>, int> edges;
  std::vector<bool> used(h.vertices.size(), false);
  for (size_t t = 0; t + 2 < h.indices.size(); t += 3)
    for (int k = 0; k < 3; ++k) {
      uint32_t a = h.indices[t + size_t(k)], b = h.indices[t + size_t((k + 1) % 3)];
      ASSERT_LT(a, h.vertices.size());
      used[a] = true;
      ++edges[{a, b}];
    }
  for (auto& e : edges) {
    EXPECT_EQ(e.second, 1);
    EXPECT_EQ(edges.count({e.first.second, e.first.first}), 1u) << "open edge";
  }
  for (bool u : used) EXPECT_TRUE(u);
}

// Largest distance of a point outside the hull's faces.
float Outside(const Hull& h, const V& p) {
  V c{0, 0, 0};
  for (const V& v : h.vertices) c = {c.x + v.x, c.y + v.y, c.z + v.z};
  float n = float(h.vertices.size());
  c = {c.x / n, c.y / n, c.z / n};
  float worst = -1e30f;
  for (size_t t = 0; t + 2 < h.indices.size(); t += 3) {
    V a = h.vertices[h.indices[t]], b = h.vertices[h.indices[t + 1]], d = h.vertices[h.indices[t + 2]];
    V u{b.x - a.x, b.y - a.y, b.z - a.z}, w{d.x - a.x, d.y - a.y, d.z - a.z};
    V nrm{u.y * w.z - u.z * w.y, u.z * w.x - u.x * w.z, u.x * w.y - u.y * w.x};
    float len = std::sqrt(nrm.x * nrm.x + nrm.y * nrm.y + nrm.z * nrm.z);
    if (len == 0) continue;
    nrm = {nrm.x / len, nrm.y / len, nrm.z / len};
    // Orient outwards from the centre.
    if (nrm.x * (c.x - a.x) + nrm.y * (c.y - a.y) + nrm.z * (c.z - a.z) > 0)
      nrm = {-nrm.x, -nrm.y, -nrm.z};
    float dist = nrm.x * (p.x - a.x) + nrm.y * (p.y - a.y) + nrm.z * (p.z - a.z);
    worst = std::fmax(worst, dist);
  }
  return worst;
}

std::vector<V> SpherePoints(int n) {
  std::vector<V> pts;
  const float golden = 2.3999632f;
  for (int i = 0; i < n; ++i) {
    float y = 1 - 2 * (i + 0.5f) / float(n), r = std::sqrt(1 - y * y), a = golden * float(i);
    pts.push_back({r * std::cos(a), y, r * std::sin(a)});
  }
  return pts;
}

const std::vector<V> kCube = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};

TEST(Hull, CubeCornersGiveEightVerticesAndTwelveTriangles) {
  Hull h = Build(kCube);
  ASSERT_EQ(h.result, 0);
  EXPECT_EQ(h.vertices.size(), 8u);
  EXPECT_EQ(h.indices.size(), 36u);
  ExpectClosed(h);
}

TEST(Hull, DegenerateCloudsBecomeBoxes) {
  struct Case {
    const char* what;
    std::vector<V> points;
    V lo, hi;
  } cases[] = {
      // A flat unit square: x and y keep their full extent on both sides of the
      // centre, z gets 5 % of the smallest real extent.
      {"flat square", {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2}}, {-0.5f, -0.5f, 1.95f},
       {1.5f, 1.5f, 2.05f}},
      {"one point", {{3, 4, 5}}, {2.99f, 3.99f, 4.99f}, {3.01f, 4.01f, 5.01f}},
      {"two equal points", {{3, 4, 5}, {3, 4, 5}}, {2.99f, 3.99f, 4.99f}, {3.01f, 4.01f, 5.01f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hull h = Build(c.points);
    ASSERT_EQ(h.result, 0);
    EXPECT_EQ(h.vertices.size(), 8u);
    ExpectClosed(h);
    for (const V& v : h.vertices) {
      EXPECT_TRUE(std::fabs(v.x - c.lo.x) < 1e-4f || std::fabs(v.x - c.hi.x) < 1e-4f) << v.x;
      EXPECT_TRUE(std::fabs(v.y - c.lo.y) < 1e-4f || std::fabs(v.y - c.hi.y) < 1e-4f) << v.y;
      EXPECT_TRUE(std::fabs(v.z - c.lo.z) < 1e-4f || std::fabs(v.z - c.hi.z) < 1e-4f) << v.z;
    }
  }
}

TEST(Hull, VertexLimitKeepsAClosedHullOfInputPoints) {
  std::vector<V> sphere = SpherePoints(500);
  for (uint32_t limit : {32u, 4u}) {
    SCOPED_TRACE(limit);
    Hull h = Build(sphere, limit);
    ASSERT_EQ(h.result, 0);
    EXPECT_LE(h.vertices.size(), limit);
    EXPECT_GE(h.vertices.size(), 4u);
    ExpectClosed(h);
    // Vertices are points of the cloud, not made-up ones.
    for (const V& v : h.vertices) {
      bool found = false;
      for (const V& p : sphere)
        found |= std::fabs(p.x - v.x) < 1e-5f && std::fabs(p.y - v.y) < 1e-5f &&
                 std::fabs(p.z - v.z) < 1e-5f;
      EXPECT_TRUE(found);
    }
    if (limit == 4) {
      EXPECT_EQ(h.indices.size(), 12u);  // the starting tetrahedron
    }
  }
  // Without a limit every point of the cloud lies inside, to 0.1 % of its extent.
  Hull all = Build(sphere);
  ASSERT_EQ(all.result, 0);
  ExpectClosed(all);
  for (const V& p : sphere) EXPECT_LE(Outside(all, p), 0.002f);
}

TEST(Hull, LargeCloudsKeepEveryPointInside) {
  // A filled, lopsided ball of points: most of them are well inside the hull.
  std::vector<V> cloud;
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1u << 24) * 2 - 1;
  };
  while (cloud.size() < 3000) {
    V p{next(), next(), next()};
    if (p.x * p.x + p.y * p.y + p.z * p.z <= 1) cloud.push_back({p.x * 3, p.y, p.z + 5});
  }
  Hull h = Build(cloud);
  ASSERT_EQ(h.result, 0);
  ExpectClosed(h);
  // Growth stops once no point rises above 0.1 % of the bounds diagonal (6.63).
  for (const V& p : cloud) EXPECT_LE(Outside(h, p), 0.0067f);
  // The points deep inside play no part: the outer shell alone gives the same hull.
  std::vector<V> shell;
  for (const V& p : cloud) {
    const float x = p.x / 3, z = p.z - 5;
    if (x * x + p.y * p.y + z * z > 0.8f * 0.8f) shell.push_back(p);
  }
  Hull outer = Build(shell);
  ASSERT_EQ(outer.result, 0);
  auto sorted = [](std::vector<V> v) {
    std::sort(v.begin(), v.end(), [](const V& a, const V& b) {
      return std::tie(a.x, a.y, a.z) < std::tie(b.x, b.y, b.z);
    });
    return v;
  };
  const std::vector<V> all = sorted(h.vertices), fromShell = sorted(outer.vertices);
  ASSERT_EQ(all.size(), fromShell.size());
  for (size_t i = 0; i < all.size(); ++i)
    EXPECT_TRUE(all[i].x == fromShell[i].x && all[i].y == fromShell[i].y && all[i].z == fromShell[i].z) << i;
  EXPECT_EQ(h.indices.size(), outer.indices.size());
  Hull limited = Build(cloud, 32);
  ASSERT_EQ(limited.result, 0);
  EXPECT_LE(limited.vertices.size(), 32u);
  ExpectClosed(limited);
}

TEST(Hull, NearDuplicatesMergeIntoThePointFarthestFromTheCentre) {
  // A point just outside a corner (closer than 0.1 % of the extent on every axis)
  // replaces it; one just inside another corner is dropped.
  std::vector<V> pts = kCube;
  pts.push_back({1.0004f, 1.0004f, 1.0004f});
  pts.push_back({0.0003f, 0.0003f, 0.0003f});
  Hull h = Build(pts);
  ASSERT_EQ(h.result, 0);
  EXPECT_EQ(h.vertices.size(), 8u);
  bool movedCorner = false, oldCorner = false, innerPoint = false;
  for (const V& v : h.vertices) {
    movedCorner |= std::fabs(v.x - 1.0004f) < 1e-6f && std::fabs(v.z - 1.0004f) < 1e-6f;
    oldCorner |= v.x == 1 && v.y == 1 && v.z == 1;
    innerPoint |= std::fabs(v.x - 0.0003f) < 1e-6f;
  }
  EXPECT_TRUE(movedCorner);
  EXPECT_FALSE(oldCorner);
  EXPECT_FALSE(innerPoint);
}

TEST(Hull, FailsWithoutAVolume) {
  EXPECT_EQ(Build({}).result, 1);
  // Three points that are not flat along an axis leave no tetrahedron.
  Hull three = Build({{0, 0, 0}, {1, 2, 3}, {2, 1, 5}});
  EXPECT_EQ(three.result, 1);
  EXPECT_TRUE(three.vertices.empty());
  // A tilted plane of points (flat, but not along an axis).
  std::vector<V> plane;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j) plane.push_back({float(i), float(j), float(i + j)});
  EXPECT_EQ(Build(plane).result, 1);
}

}  // namespace
