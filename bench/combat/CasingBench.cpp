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
#include "PhysX/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "Platform/MsRand.h"
#include "bench/BenchMain.h"
#include "persons/Persons.h"

namespace {

const int kFrames = 60;
const float kExtent = 2000.0f;

struct Segment {
  NxRay ray;
  float length;  // metres
};

struct BenchLevel {
  std::unique_ptr<Physics> physics;
  std::vector<Segment> segments;

  void AddBox(const NxVec3& centre, const NxVec3& half, NxCollisionGroup group) {
    NxBoxShapeDesc box;
    box.dimensions = half;
    box.group = group;
    NxActorDesc ad;
    ad.shapes.push_back(&box);
    ad.globalPose.t = centre;
    physics->m_scene->createActor(ad);
  }

  BenchLevel() {
    PhysicsAvailable = 1;
    PhysicsOn = 1;
    physics = std::make_unique<Physics>();
    WireLevelPhysics();
    const float e = kExtent * 0.01f;
    AddBox(NxVec3(e / 2, -0.5f, e / 2), NxVec3(e, 0.5f, e), PSG_TERRAIN);
    for (int i = 0; i < 4; ++i) {
      const float at = e * 0.25f * float(i + 1) - e * 0.125f;
      AddBox(NxVec3(at, 1.0f, e / 2), NxVec3(0.1f, 1.0f, e * 0.3f), PSG_STATIC);
      AddBox(NxVec3(e / 2, 0.3f, at), NxVec3(0.3f, 0.3f, 0.3f), PSG_DYNAMIC);
    }
    for (int32_t i = 0; i < 2; ++i) {
      AllocPerson(i);
      GetPerson(i)->slotUsed = 1;
    }
    g_Persons.count = 2;
    MainHeroIndex = 0;
    FrameStep = 1.0f;
    // The segments the frames cast, recorded through the level's ray entry.
    const auto original = g_App.physics.rayCastHitInfo;
    g_App.physics.rayCastHitInfo = [this, original](const D3DXVECTOR3& o, const D3DXVECTOR3& d, float len,
                                                    uint32_t groups, D3DXVECTOR3* p, D3DXVECTOR3* n, uint8_t* m,
                                                    float* dist) {
      segments.push_back({NxRay(NxVec3(o.x * 0.01f, o.y * 0.01f, o.z * 0.01f), NxVec3(d.x, d.y, d.z)), len * 0.01f});
      return original(o, d, len, groups, p, n, m, dist);
    };
    RunFrames();
    g_App.physics.rayCastHitInfo = original;
  }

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

void SceneRaycastClosestShape(benchmark::State& state) {
  BenchLevel& level = TheLevel();
  NxScene& scene = *level.physics->m_scene;
  size_t hits = 0;
  for (auto _ : state)
    for (const Segment& s : level.segments) {
      NxRaycastHit hit;
      hits += scene.raycastClosestShape(s.ray, NX_ALL_SHAPES, hit, CASING_RAY_GROUPS, s.length) != nullptr;
    }
  state.counters["segments"] = double(level.segments.size());
  state.counters["hits"] = double(hits) / double(state.iterations());
}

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
