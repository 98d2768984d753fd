// A blade sweep of 40 segments through room A of the demo level: the blade
// brain's ray pass (one closest hit per segment, one hit kept per actor)
// against the same segments cast straight at the physics scene.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "Entity/Brain/MarkerBrain.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "bench/BenchDemoPhysics.h"
#include "bench/BenchMain.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadMap.h"

namespace {

constexpr int kSegments = 40;

// A fan of segments 450 long round a point of room A, 100 above the floor:
// they end on the walls, the pillar and the crates or in the open.
std::vector<LineSegment> Sweep() {
  std::vector<LineSegment> segments;
  const Vec3 centre(400, 100, 400);
  for (int i = 0; i < kSegments; ++i) {
    const float a = float(i) * 6.2831853f / float(kSegments);
    const Vec3 d(std::cos(a), -0.05f, std::sin(a));
    LineSegment s;
    s.Set(centre + d * 50.0f, centre + d * 500.0f);
    segments.push_back(s);
  }
  return segments;
}

std::unique_ptr<Physics> g_physics;
const std::vector<LineSegment> g_segments = Sweep();

void BM_MarkerCastSegments(benchmark::State& state) {
  CMarkerBrain brain;
  brain.segments = g_segments;
  for (auto _ : state) benchmark::DoNotOptimize(brain.CastSegments());
}
BENCHMARK(BM_MarkerCastSegments)->Unit(benchmark::kMicrosecond);

void BM_RawClosestShape(benchmark::State& state) {
  NxScene* scene = g_physics->m_scene;
  for (auto _ : state) {
    int hits = 0;
    for (const LineSegment& s : g_segments) {
      NxVec3 dir(s.direction.x, s.direction.y, s.direction.z);
      dir.normalize();
      const NxRay ray(NxVec3(s.start.x * 0.01f, s.start.y * 0.01f, s.start.z * 0.01f), dir);
      NxRaycastHit hit;
      hits += scene->raycastClosestShape(ray, NX_ALL_SHAPES, hit, kMarkerRayGroups, s.length * 0.01f, 0xFFFFFFFFu,
                                         nullptr, nullptr) != nullptr;
    }
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(BM_RawClosestShape)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  PhysicsAvailable = 1;
  if (!OpenDemoMapPhysics(KAVEL_GAME_DIR, g_physics)) return 1;
  CMarkerBrain brain;
  brain.segments = g_segments;
  brain.CastSegments();
  std::printf("sweep of %d segments: %zu actors hit\n", kSegments, brain.hits.size());
  const int rc = RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("marker_sweep", "BM_MarkerCastSegments", "BM_RawClosestShape", 1.2);
  });
  CloseDemoMapPhysics(g_physics);
  return rc;
}
