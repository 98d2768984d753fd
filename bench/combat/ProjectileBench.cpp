// The projectiles' frame step against its plain reference: 512 rockets fired
// across a small level of a floor, walls and crates (static boxes of the level,
// object and body groups) at the height of the crates, 60 frames of
// UpdateProjectiles (models, emitters and sounds not loaded; each rocket that
// strikes explodes), against the physics queries those frames must make, in a
// plain loop through NxScene::raycastClosestShape: each level segment they
// cast (recorded once; groups 3), then the world trace's groups (bodies,
// doors, movers, group 11, vehicles) along it up to the level's hit. Ours also
// crosses the water and the persons.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Combat/ExplosionObjects.h"
#include "Combat/Projectiles.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "Platform/MsRand.h"
#include "bench/BenchMain.h"
#include "bench/combat/CombatBenchLevel.h"
#include "load3d/LevelMap.h"
#include "persons/Persons.h"

namespace {

const int kFrames = 60;
const float kExtent = 2000.0f;
const uint32_t kLevelGroups = 3;  // the shape groups a projectile's level trace asks for
// The shape groups of the world trace a projectile step makes next.
const uint32_t kWorldTraceGroups =
    1u << PSG_DYNAMIC | 1u << PSG_DOOR | 1u << PSG_MOVER | 1u << 11 | 1u << PSG_VEHICLE;

struct BenchLevel : CombatBenchLevel {
  size_t exploded = 0;

  BenchLevel() : CombatBenchLevel(kExtent) {
    // Rockets leave the level's box well beyond the walls.
    MainMap.boundsMin = D3DXVECTOR3(-kExtent, -500, -kExtent);
    MainMap.boundsMax = D3DXVECTOR3(2 * kExtent, 2000, 2 * kExtent);
    exploded = Recording([] { return RunFrames(); });
  }

  // 512 rockets from random points of the level along random level headings
  // (the hero's and another person's by turns), then the frames; the number
  // of rockets that ended by striking something.
  static size_t RunFrames() {
    ms_srand(5);
    ClearProjectiles();
    auto r = [] { return float(ms_rand()) / 32767.0f; };
    for (int i = 0; i < SHOT_TABLE_SLOTS; ++i) {
      const D3DXVECTOR3 from(kExtent * r(), 20 + 150 * r(), kExtent * r());
      const float heading = 6.2831855f * r();
      LaunchProjectile(from, D3DXVECTOR3(std::sin(heading), 0.05f * (r() - 0.5f), std::cos(heading)), 40 + 40 * r(),
                       100, int32_t(i % 2), PK_ROCKET, nullptr);
    }
    const size_t explosionsBefore = ExplosionCount();
    for (int f = 0; f < kFrames; ++f) UpdateProjectiles();
    return ExplosionCount() - explosionsBefore;
  }

  static size_t ExplosionCount() { return GetExplosionManager()->Explosions().size(); }
};

BenchLevel& TheLevel() {
  static BenchLevel level;
  return level;
}

void UpdateProjectilesFrames(benchmark::State& state) {
  TheLevel();
  size_t exploded = 0;
  for (auto _ : state) {
    exploded = BenchLevel::RunFrames();
    // In the game the explosion manager's step takes finished explosions off
    // its list; nothing runs it here, so the list is emptied between runs
    // (untimed) rather than growing through the whole benchmark.
    state.PauseTiming();
    DestroyExplosionManager();
    GetExplosionManager();
    state.ResumeTiming();
  }
  state.counters["exploded"] = double(exploded);
}

// A step's two queries: the level segment, then the world trace up to its hit.
void SceneRaycastClosestShape(benchmark::State& state) {
  const BenchLevel& level = TheLevel();
  NxScene& scene = *level.physics->m_scene;
  size_t hits = 0;
  for (auto _ : state)
    for (const CombatBenchSegment& s : level.segments) {
      NxRaycastHit wall, body;
      const bool walled = scene.raycastClosestShape(s.ray, NX_ALL_SHAPES, wall, kLevelGroups, s.length) != nullptr;
      hits += walled;
      hits += scene.raycastClosestShape(s.ray, NX_ALL_SHAPES, body, kWorldTraceGroups,
                                        walled ? wall.distance : s.length) != nullptr;
    }
  state.counters["segments"] = double(level.segments.size());
  state.counters["hits"] = double(hits) / double(state.iterations());
}

BENCHMARK(UpdateProjectilesFrames)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK(SceneRaycastClosestShape)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(
      argc, argv,
      [](RatioReporter& reporter) {
        std::printf("%d rockets, %d frames, %zu segments cast, %zu exploded\n", SHOT_TABLE_SLOTS, kFrames,
                    TheLevel().segments.size(), TheLevel().exploded);
        reporter.Print("projectile_step", "UpdateProjectilesFrames", "SceneRaycastClosestShape", 2.0);
      },
      {"--benchmark_enable_random_interleaving=true"});
}
