// 1,000 moves of a person-sized body through the demo level's first room: our
// swept movement against the physics layer's character controller moving a
// capsule of the same size by the same displacements.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Hero/HeroCharacter.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "bench/BenchDemoPhysics.h"
#include "bench/BenchMain.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadMap.h"
#include "load3d/SweptMove.h"

namespace {

constexpr int kMoves = 1000;
const D3DXVECTOR3 kStart(400, 0, 400);

// A walk around room A: steps of 8 turning slowly, with a little gravity, so
// that the body meets the walls, the pillar and the floor.
std::vector<D3DXVECTOR3> Steps() {
  std::vector<D3DXVECTOR3> steps;
  for (int i = 0; i < kMoves; ++i) {
    const float a = float(i) * 0.02f;
    steps.emplace_back(8 * std::cos(a), -2, 8 * std::sin(a));
  }
  return steps;
}
const std::vector<D3DXVECTOR3> g_steps = Steps();
std::unique_ptr<Physics> g_physics;

// The whole walk of our body; the end point.
D3DXVECTOR3 WalkOurs() {
  GroundProbeBody b;
  b.position = kStart;
  b.boxMin = D3DXVECTOR3(-25, 0, -25);
  b.boxMax = D3DXVECTOR3(25, 150, 25);
  for (const D3DXVECTOR3& s : g_steps) {
    b.moveDelta = s;
    MoveWithCollision(b, 0, 0, -1);
  }
  return b.position;
}

// The same walk of the controller's capsule.
D3DXVECTOR3 WalkController() {
  D3DXVECTOR3 feet = kStart;
  PlaceHeroController(*g_physics, feet);
  for (const D3DXVECTOR3& s : g_steps) MoveHeroController(*g_physics, s, &feet);
  return feet;
}

void BM_SweepOurs(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WalkOurs());
}
BENCHMARK(BM_SweepOurs)->Unit(benchmark::kMillisecond);

void BM_SweepController(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(WalkController());
}
BENCHMARK(BM_SweepController)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!OpenDemoMapPhysics(KAVEL_GAME_DIR, g_physics)) return 1;
  // The controller's capsule is the body's size: 50 wide, 150 tall, no skin.
  g_HeroCapsule.radius = 0.25f;
  g_HeroCapsule.height = 1.0f;
  g_HeroCapsule.skinWidth = 0.001f;
  if (!CreateHeroController(*g_physics, kStart)) {
    std::printf("no character controller\n");
    return 1;
  }
  // Both walks stay in the room and end near each other.
  const D3DXVECTOR3 ours = WalkOurs(), controller = WalkController();
  std::printf("walk ends: ours [%.0f %.0f %.0f], controller [%.0f %.0f %.0f]\n", ours.x, ours.y, ours.z, controller.x,
              controller.y, controller.z);
  const int rc = RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("sweep", "BM_SweepOurs", "BM_SweepController", 1.5);
  });
  CloseDemoMapPhysics(g_physics);
  return rc;
}
