// 500 homing missiles stepped once a frame against a plain loop of the same
// work: the turn toward the target by a slerp of the two shortest rotations,
// the move and the closest-hit ray of the path, in a scene of a few boxes the
// paths miss.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "Control/GameMgr.h"
#include "Misc/MathUtils.h"
#include "Misc/SharedState.h"
#include "Object/OBehavior/MissileOBehavior.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Platform/MsRand.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kMissiles = 500;

struct Plain {
  D3DXQUATERNION orientation;
  D3DXVECTOR3 position, target;
  float speed;
};

struct Field {
  std::unique_ptr<Physics> physics;
  std::vector<std::unique_ptr<CMissileOBehavior>> missiles;
  std::vector<Plain> plain;
  Field() {
    PhysicsAvailable = 1;
    PhysicsOn = 1;
    physics = std::make_unique<Physics>();
    for (int i = 0; i < 8; ++i) {
      NxBoxShapeDesc box;
      box.dimensions = NxVec3(1, 1, 1);
      box.group = PSG_STATIC;
      NxActorDesc ad;
      ad.group = PAG_TERRAIN;
      ad.shapes.push_back(&box);
      ad.globalPose.t = NxVec3(float(i) * 10.0f, -500.0f, 0);
      physics->m_scene->createActor(ad);
    }
    GetGameClock()->frameDelta = 1.0f / 30.0f;
    ms_srand(11);
    auto r = [] { return float(ms_rand()) / 32767.0f; };
    for (int i = 0; i < kMissiles; ++i) {
      const Vec3 at(2000 * r(), 500 + 500 * r(), 2000 * r());
      const Vec3 target(2000 * r(), 800, 2000 * r() + 1000000.0f * (i % 2 ? 1.0f : -1.0f));
      auto m = std::make_unique<CMissileOBehavior>(target, nullptr);
      m->settings.wait = 0;
      m->settings.lifeTime = 1e9f;
      m->SetPosition(at);
      m->Update();  // the start and launch steps: homing from here on
      missiles.push_back(std::move(m));
      Plain p;
      D3DXQuaternionIdentity(&p.orientation);
      p.position = at;
      p.target = target;
      p.speed = 20;
      plain.push_back(p);
    }
  }
};

Field& TheField() {
  static Field f;
  return f;
}

void MissileStep(benchmark::State& state) {
  Field& f = TheField();
  for (auto _ : state)
    for (auto& m : f.missiles) benchmark::DoNotOptimize(m->Update());
}

// The shortest rotation from +z onto a unit vector (no half-turn case: the
// reference's targets never lie straight behind).
D3DXQUATERNION FromZ(const D3DXVECTOR3& to) {
  D3DXQUATERNION q;
  const D3DXVECTOR3 axis(-to.y, to.x, 0);
  return *D3DXQuaternionRotationAxis(&q, &axis, std::acos(std::clamp(to.z, -1.0f, 1.0f)));
}

void PlainSlerpAndRay(benchmark::State& state) {
  Field& f = TheField();
  const float dt = GetGameClock()->frameDelta;
  size_t hits = 0;
  for (auto _ : state)
    for (Plain& p : f.plain) {
      D3DXMATRIX r;
      D3DXMatrixRotationQuaternion(&r, &p.orientation);
      D3DXVECTOR3 forward(r._31, r._32, r._33), to = p.target - p.position;
      D3DXVec3Normalize(&to, &to);
      const float a = std::acos(std::clamp(D3DXVec3Dot(&forward, &to), -1.0f, 1.0f));
      const D3DXQUATERNION q1 = FromZ(forward), q2 = FromZ(to);
      D3DXQuaternionSlerp(&p.orientation, &q1, &q2, (a > 0 ? std::min(a, 0.5235988f) / a : 1.0f) * dt);
      D3DXMatrixRotationQuaternion(&r, &p.orientation);
      p.speed = std::min(p.speed + 20, 2000.0f);
      const D3DXVECTOR3 step(r._31 * dt * p.speed, r._32 * dt * p.speed, r._33 * dt * p.speed);
      const float length = D3DXVec3Length(&step);
      NxRaycastHit hit;
      hits += RayCastClosest(p.position, Vec3(step) / length, length, hit, 3, NX_ALL_SHAPES) != nullptr;
      p.position += step;
    }
  state.counters["hits"] = double(hits);
}

BENCHMARK(MissileStep)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK(PlainSlerpAndRay)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(
      argc, argv,
      [](RatioReporter& reporter) {
        std::printf("%d homing missiles, one step each\n", kMissiles);
        reporter.Print("missile_step", "MissileStep", "PlainSlerpAndRay", 1.3);
      },
      {"--benchmark_enable_random_interleaving=true"});
}
