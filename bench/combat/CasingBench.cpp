// The spent cases' frame step against its plain reference: 512 cases thrown
// over a small level of a floor, walls and crates (static boxes of the level,
// object and body groups), 60 frames of UpdateCasings with the case models not
// loaded, against the very segments those frames cast, recorded once and sent
// through NxScene::raycastClosestShape (groups 135) in a plain loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Combat/Casings.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "Platform/MsRand.h"
#include "bench/BenchMain.h"
#include "bench/combat/CombatBenchLevel.h"
#include "persons/Persons.h"

namespace {

const int kFrames = 60;
const float kExtent = 2000.0f;

struct BenchLevel : CombatBenchLevel {
  BenchLevel() : CombatBenchLevel(kExtent) { Recording([] { RunFrames(); }); }

  // 512 cases, the hero's and another person's by turns, then the frames.
  static void RunFrames() {
    ms_srand(5);
    ClearCasings();
    g_CasingAssets.loaded = true;  // the models and clinks stay unloaded
    auto r = [] { return float(ms_rand()) / 32767.0f; };
    for (size_t i = 0; i < CASING_SLOTS; ++i) {
      const D3DXVECTOR3 from(kExtent * r(), 60 + 100 * r(), kExtent * r());
      const D3DXVECTOR3 to = from + D3DXVECTOR3(r() - 0.5f, r(), r() - 0.5f);
      SpawnCasing(from, to, 3 + 5 * r(), uint8_t(i % 3), int32_t(i % 2));
    }
    for (int f = 0; f < kFrames; ++f) UpdateCasings();
  }
};

BenchLevel& TheLevel() {
  static BenchLevel level;
  return level;
}

void UpdateCasingsFrames(benchmark::State& state) {
  TheLevel();
  for (auto _ : state) BenchLevel::RunFrames();
  state.counters["live"] = double(g_Casings.count);
}

void SceneRaycastClosestShape(benchmark::State& state) { TheLevel().CastSegments(state, CASING_RAY_GROUPS); }

BENCHMARK(UpdateCasingsFrames)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK(SceneRaycastClosestShape)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(
      argc, argv,
      [](RatioReporter& reporter) {
        std::printf("%zu cases, %d frames, %zu segments cast\n", CASING_SLOTS, kFrames, TheLevel().segments.size());
        reporter.Print("casing_update", "UpdateCasingsFrames", "SceneRaycastClosestShape", 1.3);
      },
      {"--benchmark_enable_random_interleaving=true"});
}
