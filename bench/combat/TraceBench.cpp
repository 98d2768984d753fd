// The segment traces against their plain references: 100,000 segments through
// a field of 100 persons of four collider boxes each, whose boxes are also
// static box actors of the physics scene. TraceRayVsWorld (physics on) against
// NxScene::raycastClosestShape with the same rays and shape groups, and
// TraceRayVsPersons against raycastClosestShape onto the persons' box actors.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Combat/Traces.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Platform/MsRand.h"
#include "bench/BenchMain.h"
#include "persons/Model.h"
#include "persons/Persons.h"

namespace {

// Three benchmarks run over one shared Field, which is built on first use. Its constructor fills
// the global model and person tables and a physics scene with the same boxes, in world units for
// the persons and in metres, a hundredth of that, for the actors, and then draws the segments.
// Each benchmark walks those segments in the same order and counts the hits, and main sets both
// traces against the one scene loop.
const int kPersons = 100;
const int kColliders = 4;
const int kSegments = 100000;
const float kSpacing = 200.0f;
// The shape groups a world trace asks for.
const uint32_t kWorldGroups = 1u << PSG_DYNAMIC | 1u << PSG_DOOR | 1u << PSG_MOVER | 1u << 11 | 1u << PSG_VEHICLE;

// The actors keep the address of owner, so a Field has to stay where it was built; the static in
// TheField sees to that.
struct Field {
  std::unique_ptr<Physics> physics;
  std::vector<D3DXVECTOR3> starts, ends, dirs;
  PhysOwnerHeader owner;
  Field() {
    PhysicsAvailable = 1;
    PhysicsOn = 1;
    physics = std::make_unique<Physics>();
    // One model serves all the persons through modelIndex 0. It is filled before the move, which
    // leaves the local pointer null.
    auto model = std::make_unique<Model>();
    model->loaded = 1;
    model->colliders.resize(kColliders);
    for (auto& c : model->colliders) c.enabled = 1;
    g_Models.models[0] = std::move(model);
    g_Models.count = 1;
    owner.kind = 1;
    owner.objectIndex = 1;
    for (int i = 0; i < kPersons; ++i) {
      AllocPerson(i);
      Person& p = *GetPerson(i);
      p.slotUsed = p.active = 1;
      p.group = i % 3;
      p.position = D3DXVECTOR3(float(i % 10) * kSpacing, 0, float(i / 10) * kSpacing);
      p.modelIndex = 0;
      // This box is relative to the person, while the corners below have the position added. It
      // encloses all four colliders: the widest reaches 25 to each side and the top one ends at
      // 135 + 45 = 180.
      p.boxMin = D3DXVECTOR3(-30, 0, -30);
      p.boxMax = D3DXVECTOR3(30, 180, 30);
      p.colliderCount = kColliders;
      p.colliderCorners = new Vec3[8 * kColliders];
      for (int j = 0; j < kColliders; ++j) {
        // Stacked boxes 45 high, narrowing upward.
        const float half = 25.0f - 3.0f * float(j), y0 = 45.0f * float(j);
        // The three low bits of k choose the x, y and z side of the corner. For j = 1 and k = 5
        // the offset is (22, 45, 22): right, bottom, far.
        for (int k = 0; k < 8; ++k)
          p.colliderCorners[8 * j + k] =
              p.position + D3DXVECTOR3(k & 1 ? half : -half, k & 2 ? y0 + 45 : y0, k & 4 ? half : -half);
        NxBoxShapeDesc box;
        // PhysX takes half sizes and a centre, so the height of 45 becomes 0.225. The box of j = 2
        // spans 90 to 135 and is centred at 1.125 metres.
        box.dimensions = NxVec3(half * 0.01f, 0.225f, half * 0.01f);
        box.group = PSG_DYNAMIC;
        NxActorDesc ad;
        ad.group = PAG_DYNAMIC_BODY;
        ad.shapes.push_back(&box);
        ad.globalPose.t = NxVec3(p.position.x * 0.01f, (y0 + 22.5f) * 0.01f, p.position.z * 0.01f);
        physics->m_scene->createActor(ad)->userData = &owner;
      }
    }
    g_Persons.count = kPersons;
    // The fixed seed makes repeated runs of one build trace the same segments.
    ms_srand(11);
    const float extent = 10 * kSpacing;
    auto r = [] { return float(ms_rand()) / 32767.0f; };
    for (int i = 0; i < kSegments; ++i) {
      // Both ends lie between -200 and 2200 in x and z, around a grid that spans 0 to 1800, and
      // between 10 and 170 in height. A segment can thus miss by passing beside the boxes, but not
      // over them.
      const D3DXVECTOR3 a(-200 + (extent + 400) * r(), 10 + 160 * r(), -200 + (extent + 400) * r());
      const D3DXVECTOR3 b(-200 + (extent + 400) * r(), 10 + 160 * r(), -200 + (extent + 400) * r());
      D3DXVECTOR3 d = b - a;
      D3DXVec3Normalize(&d, &d);
      starts.push_back(a);
      ends.push_back(b);
      dirs.push_back(d);
    }
  }
};

Field& TheField() {
  static Field f;
  return f;
}

// Only a and d are references here; e is a new vector from start to end. Its length limits the
// cast and is scaled to metres, while the unit direction needs no scaling: 1000 units give a limit
// of 10.
size_t SceneRays(Field& f) {
  size_t hits = 0;
  for (int i = 0; i < kSegments; ++i) {
    const D3DXVECTOR3 &a = f.starts[size_t(i)], &d = f.dirs[size_t(i)], e = f.ends[size_t(i)] - a;
    NxRaycastHit hit;
    hits += f.physics->m_scene->raycastClosestShape(NxRay(NxVec3(a.x * 0.01f, a.y * 0.01f, a.z * 0.01f),
                                                          NxVec3(d.x, d.y, d.z)),
                                                    NX_ALL_SHAPES, hit, kWorldGroups,
                                                    std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z) * 0.01f) != nullptr;
  }
  return hits;
}

void TraceWorld(benchmark::State& state) {
  Field& f = TheField();
  size_t hits = 0;
  for (auto _ : state) {
    for (int i = 0; i < kSegments; ++i) {
      D3DXVECTOR3 point, normal;
      uint8_t material = 0;
      uint32_t colour = 0;
      hits += TraceRayVsWorld(f.starts[size_t(i)], f.dirs[size_t(i)], f.ends[size_t(i)], &point, &material, &normal,
                              &colour, -1) != -1;
    }
    // Clearing the count after each pass keeps a pass from starting with what the one before left
    // there.
    f.physics->m_rayCastClosestCount = 0;
  }
  state.counters["hits"] = double(hits) / double(state.iterations());
}

void TracePersons(benchmark::State& state) {
  Field& f = TheField();
  size_t hits = 0;
  for (auto _ : state)
    for (int i = 0; i < kSegments; ++i) {
      D3DXVECTOR3 point;
      hits += TraceRayVsPersons(f.starts[size_t(i)], f.dirs[size_t(i)], f.ends[size_t(i)], &point, nullptr, -1,
                                nullptr, 0) != -1;
    }
  // Every pass traces the same segments, so the division gives the hits of one pass whatever the
  // iteration count.
  state.counters["hits"] = double(hits) / double(state.iterations());
}

void SceneRaycastClosestShape(benchmark::State& state) {
  Field& f = TheField();
  size_t hits = 0;
  for (auto _ : state) hits += SceneRays(f);
  state.counters["hits"] = double(hits) / double(state.iterations());
}

BENCHMARK(TraceWorld)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(TracePersons)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(SceneRaycastClosestShape)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(
      argc, argv,
      [](RatioReporter& reporter) {
        std::printf("%d segments through %d persons of %d collider boxes (also box actors)\n", kSegments, kPersons,
                    kColliders);
        reporter.Print("trace_world", "TraceWorld", "SceneRaycastClosestShape", 1.2);
        reporter.Print("trace_persons", "TracePersons", "SceneRaycastClosestShape", 2.0);
      },
      {"--benchmark_enable_random_interleaving=true"});
}
