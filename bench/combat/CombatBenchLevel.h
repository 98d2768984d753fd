#pragma once
// The small level the combat benchmarks share: a floor, four walls and four
// crates (terrain, static and body groups) in a square of `extent` world
// units, two persons (the main hero in slot 0), one frame step a frame; the
// level segments a run casts, recorded once through the level's ray entry,
// and the plain reference that sends them through
// NxScene::raycastClosestShape.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "persons/Persons.h"

struct CombatBenchSegment {
  NxRay ray;
  float length;  // metres
};

struct CombatBenchLevel {
  std::unique_ptr<Physics> physics;
  std::vector<CombatBenchSegment> segments;

  explicit CombatBenchLevel(float extent) {
    PhysicsAvailable = 1;
    PhysicsOn = 1;
    physics = std::make_unique<Physics>();
    WireLevelPhysics();
    const float e = extent * 0.01f;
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
  }

  void AddBox(const NxVec3& centre, const NxVec3& half, NxCollisionGroup group) {
    NxBoxShapeDesc box;
    box.dimensions = half;
    box.group = group;
    NxActorDesc ad;
    ad.shapes.push_back(&box);
    ad.globalPose.t = centre;
    physics->m_scene->createActor(ad);
  }

  // Runs `run` with every segment the level's ray entry casts recorded; its result.
  template <class Run>
  auto Recording(Run run) {
    const auto original = g_App.physics.rayCastHitInfo;
    g_App.physics.rayCastHitInfo = [this, original](const D3DXVECTOR3& o, const D3DXVECTOR3& d, float len,
                                                    uint32_t groups, D3DXVECTOR3* p, D3DXVECTOR3* n, uint8_t* m,
                                                    float* dist) {
      segments.push_back({NxRay(NxVec3(o.x * 0.01f, o.y * 0.01f, o.z * 0.01f), NxVec3(d.x, d.y, d.z)), len * 0.01f});
      return original(o, d, len, groups, p, n, m, dist);
    };
    struct Restore {
      std::function<bool(const D3DXVECTOR3&, const D3DXVECTOR3&, float, uint32_t, D3DXVECTOR3*, D3DXVECTOR3*,
                         uint8_t*, float*)> saved;
      ~Restore() { g_App.physics.rayCastHitInfo = std::move(saved); }
    } restore{original};
    return run();
  }

  // The reference: the recorded segments through the scene's closest-shape
  // cast of `groups`, as often as the benchmark asks.
  void CastSegments(benchmark::State& state, uint32_t groups) const {
    NxScene& scene = *physics->m_scene;
    size_t hits = 0;
    for (auto _ : state)
      for (const CombatBenchSegment& s : segments) {
        NxRaycastHit hit;
        hits += scene.raycastClosestShape(s.ray, NX_ALL_SHAPES, hit, groups, s.length) != nullptr;
      }
    state.counters["segments"] = double(segments.size());
    state.counters["hits"] = double(hits) / double(state.iterations());
  }
};
