// The projectiles' frame step against its plain reference: 512 rockets fired
// across a small level of a floor, walls and crates (static boxes of the level,
// object and body groups) at the height of the crates, 60 frames of
// UpdateProjectiles (models, emitters and sounds not loaded; each rocket that
// strikes explodes), against the very level segments those frames cast,
// recorded once and sent through NxScene::raycastClosestShape (groups 3) in a
// plain loop. Ours also crosses the water, the level models and the persons.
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
#include "PhysX/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "Platform/MsRand.h"
#include "bench/BenchMain.h"
#include "load3d/LevelMap.h"
#include "persons/Persons.h"

namespace {

const int kFrames = 60;
const float kExtent = 2000.0f;
const uint32_t kLevelGroups = 3;  // the shape groups a projectile's level trace asks for

struct Segment {
  NxRay ray;
  float length;  // metres
};

struct BenchLevel {
  std::unique_ptr<Physics> physics;
  std::vector<Segment> segments;
  size_t exploded = 0;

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
    // Rockets leave the level's box well beyond the walls.
    MainMap.boundsMin = D3DXVECTOR3(-kExtent, -500, -kExtent);
    MainMap.boundsMax = D3DXVECTOR3(2 * kExtent, 2000, 2 * kExtent);
    // The segments the frames cast, recorded through the level's ray entry.
    const auto original = g_App.physics.rayCastHitInfo;
    g_App.physics.rayCastHitInfo = [this, original](const D3DXVECTOR3& o, const D3DXVECTOR3& d, float len,
                                                    uint32_t groups, D3DXVECTOR3* p, D3DXVECTOR3* n, uint8_t* m,
                                                    float* dist) {
      segments.push_back({NxRay(NxVec3(o.x * 0.01f, o.y * 0.01f, o.z * 0.01f), NxVec3(d.x, d.y, d.z)), len * 0.01f});
      return original(o, d, len, groups, p, n, m, dist);
    };
    exploded = RunFrames();
    g_App.physics.rayCastHitInfo = original;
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
  for (auto _ : state) exploded = BenchLevel::RunFrames();
  state.counters["exploded"] = double(exploded);
}

void SceneRaycastClosestShape(benchmark::State& state) {
  BenchLevel& level = TheLevel();
  NxScene& scene = *level.physics->m_scene;
  size_t hits = 0;
  for (auto _ : state)
    for (const Segment& s : level.segments) {
      NxRaycastHit hit;
      hits += scene.raycastClosestShape(s.ray, NX_ALL_SHAPES, hit, kLevelGroups, s.length) != nullptr;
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
