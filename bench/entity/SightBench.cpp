// The perception's full visibility test of one target in room A of the demo
// level against the raw any-hit ray of the same segment through the same
// level: the rays a soldier casts in the game, with the hostility, death,
// player, frustum and light-range checks in front of them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Entity.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "bench/BenchDemoPhysics.h"
#include "bench/BenchMain.h"
#include "persons/Person.h"

namespace {

// The observer's eye 170 above the floor of room A looking along +z; the
// target 250 ahead, its body points 20 apart from the floor up. Nothing of
// the room stands between them, so every test passes at its first ray.
const Vec3 kEye(400, 170, 100);
const Vec3 kTarget(400, 0, 350);

struct SightScene {
  SightScene() {
    for (int i = 0; i < 2; ++i) {
      persons[i] = std::make_unique<Person>();
      persons[i]->active = 1;
    }
    persons[0]->position = Vec3(kEye.x, 0, kEye.z);
    persons[1]->position = kTarget;
    for (int k = 0; k < 11; ++k) persons[1]->keyBonePositions[k] = kTarget + Vec3(0, 20.0f * float(k), 0);
    observer = std::make_unique<CEntity>(persons[0].get(), 0);
    target = std::make_unique<CEntity>(persons[1].get(), 1);
    observer->hostilityGroup = 1;
    target->hostilityGroup = 2;
    eyes = observer->Ability<CPerceptionAb>(SLOT_PERCEPTION);
    D3DXMATRIX eye = eyes->EyeMatrix();
    eye._41 = kEye.x;
    eye._42 = kEye.y;
    eye._43 = kEye.z;
    eyes->SetEyeMatrix(eye);
    eyes->BuildViewFrustum();
  }
  std::unique_ptr<Person> persons[2];
  std::unique_ptr<CEntity> observer, target;
  CPerceptionAb* eyes = nullptr;
};

std::unique_ptr<Physics> g_physics;

void BM_CheckVisibilityInLevel(benchmark::State& state) {
  SightScene s;
  for (auto _ : state) benchmark::DoNotOptimize(s.eyes->CheckVisibility(s.target.get()));
}
BENCHMARK(BM_CheckVisibilityInLevel);

void BM_RawSightRayInLevel(benchmark::State& state) {
  SightScene s;
  const Vec3 eye = s.eyes->EyePosition(), point = s.persons[1]->keyBonePositions[8];
  for (auto _ : state) benchmark::DoNotOptimize(RayCastAnyBetween(eye, point, NX_ALL_SHAPES, 0xfcdf5effu));
}
BENCHMARK(BM_RawSightRayInLevel);

}  // namespace

int main(int argc, char** argv) {
  PhysicsAvailable = 1;
  if (!OpenDemoMapPhysics(KAVEL_GAME_DIR, g_physics)) return 1;
  {
    // Both sides must do the same work: the target seen at its first body point.
    SightScene s;
    Vec3 seen;
    const bool visible = s.eyes->CheckVisibility(s.target.get(), &seen);
    std::printf("target %s at body point (%g, %g, %g)\n", visible ? "seen" : "NOT seen", seen.x, seen.y, seen.z);
    if (!visible || !(seen == s.persons[1]->keyBonePositions[8])) return 1;
  }
  const int rc = RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("perception", "BM_CheckVisibilityInLevel", "BM_RawSightRayInLevel", 1.2);
  });
  CloseDemoMapPhysics(g_physics);
  return rc;
}
