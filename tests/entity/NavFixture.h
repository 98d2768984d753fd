#pragma once
// An in-memory way-point web and walls for the searches and paths: the walls
// are boxes that the physics ray service reports as hit when a segment crosses
// them (any group mask), so that line of sight is up to the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "Control/GameMgr.h"
#include "Misc/Services.h"
#include "persons/WayPoint.h"
#include "tests/ScopedServices.h"

namespace navtest {

struct Wall {
  Vec3 lo, hi;
};

// Whether the segment from `a` along unit `dir` for `length` meets the box (slab test).
inline bool SegmentHitsBox(const Vec3& a, const Vec3& dir, float length, const Wall& w) {
  float t0 = 0, t1 = length;
  const float o[3] = {a.x, a.y, a.z}, d[3] = {dir.x, dir.y, dir.z};
  const float lo[3] = {w.lo.x, w.lo.y, w.lo.z}, hi[3] = {w.hi.x, w.hi.y, w.hi.z};
  for (int k = 0; k < 3; ++k) {
    if (d[k] == 0) {
      if (o[k] < lo[k] || o[k] > hi[k]) return false;
      continue;
    }
    float u = (lo[k] - o[k]) / d[k], v = (hi[k] - o[k]) / d[k];
    if (u > v) std::swap(u, v);
    t0 = std::max(t0, u);
    t1 = std::min(t1, v);
    if (t0 > t1) return false;
  }
  return true;
}

// A usable way point of the group at the end of the web; its index.
inline int AddWayPoint(const Vec3& at, int32_t group = 0) {
  WayPoint w;
  w.group = group;
  w.position = at;
  w.enabled = 1;
  g_WayPoints.push_back(w);
  return int(g_WayPoints.size()) - 1;
}

// Links a to b and b to a.
inline void LinkWayPoints(int a, int b) {
  for (auto [from, to] : {std::pair<int, int>{a, b}, {b, a}}) {
    g_WayPoints[size_t(from)].links.push_back(uint16_t(to));
    g_WayPoints[size_t(from)].linkCount = int32_t(g_WayPoints[size_t(from)].links.size());
  }
}

class NavTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_WayPoints.clear();
    GetGameClock()->current = 10.0f;
    rays_->rayCastAny = [this](const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, float length, uint32_t, int) {
      ++rayCount;
      for (const Wall& w : walls)
        if (SegmentHitsBox(Vec3(origin), Vec3(dir), length, w)) return true;
      return false;
    };
  }
  void TearDown() override {
    g_WayPoints.clear();
    ReleaseGameClock();
  }
  int Point(const Vec3& at, int32_t group = 0) { return AddWayPoint(at, group); }
  static void Link(int a, int b) { LinkWayPoints(a, b); }
  // A wall standing across the x-z rectangle, from the floor to 1000.
  void AddWall(float x0, float z0, float x1, float z1) { walls.push_back({Vec3(x0, -100, z0), Vec3(x1, 1000, z1)}); }

  ScopedServiceGroup<PhysicsServices> rays_{g_App.physics};
  std::vector<Wall> walls;
  int rayCount = 0;
};

}  // namespace navtest
