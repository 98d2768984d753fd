// The hand strike's sweep against its plain reference: a field of 100 standing
// targets (four box actors each, stacked, narrowing upward, as a person's
// colliders are) swept by 1,000 hand strikes. Each strike swings the hand
// bone between two poses 197 units apart at the tip, which the tracer turns
// into 40 segments (the two bone segments and one every 5 units between the
// tips) and casts, keeping the first hit per actor. The reference casts the
// same 40 segments through NxScene::raycastClosestShape with the same shape
// groups and keeps every hit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "Combat/HandHitTracer.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Platform/MsRand.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kTargets = 100, kBoxes = 4, kStrikes = 1000;
constexpr float kSpacing = 200.0f;
// The tracer's bone segment along the bone's x axis.
constexpr float kNearLimit = -30.0f, kFarLimit = 70.0f;
// The tip moves 197 units: 38 segments between the two bone segments.
constexpr float kSwing = 197.0f;

struct Field {
  std::unique_ptr<Physics> physics;
  PhysOwnerHeader owner;
  std::vector<std::pair<D3DXMATRIX, D3DXMATRIX>> strikes;  // hand poses A and B
  std::vector<LineSegment> segments;                        // the tracer's segments, strike by strike
  Field() {
    PhysicsAvailable = 1;
    PhysicsOn = 1;
    physics = std::make_unique<Physics>();
    owner.kind = 1;
    owner.objectIndex = 1;
    for (int i = 0; i < kTargets; ++i) {
      const D3DXVECTOR3 at(float(i % 10) * kSpacing, 0, float(i / 10) * kSpacing);
      for (int j = 0; j < kBoxes; ++j) {
        const float half = 25.0f - 3.0f * float(j), y0 = 45.0f * float(j);
        NxBoxShapeDesc box;
        box.dimensions = NxVec3(half * 0.01f, 0.225f, half * 0.01f);
        box.group = PSG_DYNAMIC;
        NxActorDesc ad;
        ad.group = PAG_DYNAMIC_BODY;
        ad.shapes.push_back(&box);
        ad.globalPose.t = NxVec3(at.x * 0.01f, (y0 + 22.5f) * 0.01f, at.z * 0.01f);
        physics->m_scene->createActor(ad)->userData = &owner;
      }
    }
    // A strike beside a random target: the hand at shoulder height, its bone
    // pointing at the target, swung sideways across it.
    ms_srand(17);
    auto r = [] { return float(ms_rand()) / 32767.0f; };
    HandHitTracer tracer;
    for (int s = 0; s < kStrikes; ++s) {
      const int target = int(r() * (kTargets - 1));
      const D3DXVECTOR3 centre(float(target % 10) * kSpacing, 60 + 80 * r(), float(target / 10) * kSpacing);
      const float yaw = 6.2831853f * r();
      D3DXMATRIX a, b, turn;
      D3DXMatrixRotationY(&turn, yaw);
      const D3DXVECTOR3 back(-60 - 20 * r(), 0, 0), side(0, 0, kSwing);
      D3DXMatrixTranslation(&a, back.x, back.y, -side.z * 0.5f);
      D3DXMatrixTranslation(&b, back.x, back.y, side.z * 0.5f);
      D3DXMATRIX place;
      D3DXMatrixTranslation(&place, centre.x, centre.y, centre.z);
      D3DXMatrixMultiply(&a, &a, &turn);
      D3DXMatrixMultiply(&a, &a, &place);
      D3DXMatrixMultiply(&b, &b, &turn);
      D3DXMatrixMultiply(&b, &b, &place);
      strikes.push_back({a, b});
      tracer.BuildRays(a, b, kNearLimit, kFarLimit);
      tracer.FillSweep();
      segments.insert(segments.end(), tracer.rays.begin(), tracer.rays.end());
    }
  }
};

Field& TheField() {
  static Field f;
  return f;
}

void HandSweep(benchmark::State& state) {
  Field& f = TheField();
  HandHitTracer tracer;
  size_t hits = 0;
  for (auto _ : state)
    for (const auto& s : f.strikes) {
      tracer.BuildRays(s.first, s.second, kNearLimit, kFarLimit);
      tracer.FillSweep();
      if (tracer.CastRays()) hits += tracer.hits.size();
    }
  state.counters["hits"] = double(hits) / double(state.iterations());
  state.counters["segments"] = double(tracer.rays.size());
}

void SceneRaycastClosestShape(benchmark::State& state) {
  Field& f = TheField();
  size_t hits = 0;
  for (auto _ : state)
    for (const LineSegment& s : f.segments) {
      const D3DXVECTOR3 d = UnitOrZero(s.delta);
      NxRaycastHit hit;
      hits += f.physics->m_scene->raycastClosestShape(
                  NxRay(NxVec3(s.start.x * 0.01f, s.start.y * 0.01f, s.start.z * 0.01f), NxVec3(d.x, d.y, d.z)),
                  NX_ALL_SHAPES, hit, kHandHitGroups, s.length * 0.01f) != nullptr;
    }
  state.counters["hits"] = double(hits) / double(state.iterations());
}

BENCHMARK(HandSweep)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);
BENCHMARK(SceneRaycastClosestShape)->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(
      argc, argv,
      [](RatioReporter& reporter) {
        std::printf("%d hand strikes of %zu segments through %d targets of %d box actors\n", kStrikes,
                    TheField().segments.size() / size_t(kStrikes), kTargets, kBoxes);
        reporter.Print("hand_sweep", "HandSweep", "SceneRaycastClosestShape", 1.2);
      },
      {"--benchmark_enable_random_interleaving=true"});
}
