// The bullets' frame step against its plain reference: 1,024 bullets of a
// person in flight over a small level of a floor, walls and crates (static
// boxes of the level, object and body groups), 30 frames of StepBullets, the
// bullets that hit handed to the hit handlers (no emitters, sounds or decals
// loaded), against the very segments those frames trace, recorded once and
// sent through NxScene::raycastClosestShape in a plain loop.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "Combat/BulletHits.h"
#include "Combat/Bullets.h"
#include "Misc/FrameTime.h"
#include "Misc/SharedState.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "Platform/MsRand.h"
#include "bench/BenchMain.h"
#include "bench/combat/CombatBenchLevel.h"
#include "load3d/LevelMap.h"
#include "persons/Persons.h"

namespace {

const int kFrames = 30;
const float kExtent = 4000.0f;
// The groups a bullet's step traces (those of Combat/Bullets.cpp).
constexpr uint32_t kBulletGroups = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 7) | (1u << 9) |
                                   (1u << 13) | (1u << 15) | (1u << 16) | (1u << 22) | (1u << 25);

struct BenchLevel : CombatBenchLevel {
  BulletTable start;  // the bullets just spawned
  size_t hitsInFrames = 0;

  BenchLevel() : CombatBenchLevel(kExtent) {
    MainMap.boundsMin = D3DXVECTOR3(-kExtent, -1000, -kExtent);
    MainMap.boundsMax = D3DXVECTOR3(2 * kExtent, 1000, 2 * kExtent);
    RicochetOn = 0;
    // 1,024 bullets of person 1 from above the level, slightly downward: the
    // most fly the whole run, some meet a wall, a crate or the floor.
    ms_srand(7);
    ClearBullets();
    auto r = [] { return float(ms_rand()) / 32767.0f; };
    for (int32_t i = 0; i < BULLET_SLOTS; ++i) {
      const D3DXVECTOR3 from(kExtent * r(), 20 + 400 * r(), kExtent * r());
      const D3DXVECTOR3 dir(r() - 0.5f, -0.02f - 0.05f * r(), r() - 0.5f);
      SpawnBullet(from, dir, 100 + 50 * r(), 10.0f, 1, 0, nullptr, -1, 0.0f, 1.0f);
    }
    start = g_Bullets;
    // The segments the frames trace: every bullet in flight from where it
    // stands along its step (a hit frees the bullet, nothing is traced again).
    for (int f = 0; f < kFrames; ++f) {
      for (int32_t i = 0; i < g_Bullets.count; ++i) {
        const Bullet& b = g_Bullets.bullets[size_t(i)];
        if (!b.inUse) continue;
        const D3DXVECTOR3 step = D3DXVECTOR3(b.velocity) * FrameStep * BulletTimeScale;
        const float length = D3DXVec3Length(&step);
        const D3DXVECTOR3 dir = step / length;
        segments.push_back({NxRay(NxVec3(b.position.x * 0.01f, b.position.y * 0.01f, b.position.z * 0.01f),
                                  NxVec3(dir.x, dir.y, dir.z)),
                            length * 0.01f});
      }
      Step();
    }
    size_t live = 0;
    for (int32_t i = 0; i < g_Bullets.count; ++i) live += g_Bullets.bullets[size_t(i)].inUse;
    hitsInFrames = size_t(BULLET_SLOTS) - live;
  }

  static void Step() {
    static std::vector<BulletStreak> streaks;
    StepBullets(FrameStep, D3DXVECTOR3(0, 200, 0), D3DXVECTOR3(100, 200, 100), &streaks);
  }
  void RunFrames() {
    g_Bullets = start;
    for (int f = 0; f < kFrames; ++f) Step();
  }
};

BenchLevel& TheLevel() {
  static BenchLevel level;
  return level;
}

void StepBulletsFrames(benchmark::State& state) {
  BenchLevel& level = TheLevel();
  for (auto _ : state) level.RunFrames();
  state.counters["live"] = double(g_Bullets.count);
}

void SceneRaycastClosestShape(benchmark::State& state) { TheLevel().CastSegments(state, kBulletGroups); }

BENCHMARK(StepBulletsFrames)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK(SceneRaycastClosestShape)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(
      argc, argv,
      [](RatioReporter& reporter) {
        const BenchLevel& level = TheLevel();
        std::printf("%d bullets, %d frames, %zu segments traced, %zu bullets ended by a hit\n", BULLET_SLOTS,
                    kFrames, level.segments.size(), level.hitsInFrames);
        reporter.Print("bullet_step", "StepBulletsFrames", "SceneRaycastClosestShape", 1.3);
      },
      {"--benchmark_enable_random_interleaving=true"});
}
