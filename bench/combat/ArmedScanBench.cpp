// The armed routine's scan against its plain reference: 160 persons on a
// grid, of two hostile groups, facing random ways, all within each other's
// engage radius. With the test-taken flag set (another person ran the
// line-of-fire tests this frame) the routine only scans: per other person the
// distance, hearing, the facing product and the group relation. The
// reference computes the same distances, facing products and relations in a
// plain loop.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "Combat/PersonCombat.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "bench/BenchMain.h"
#include "PersonsWorld/PersonMovement.h"
#include "persons/Groups.h"
#include "persons/Persons.h"

namespace {

constexpr int kPersons = 160;

void SetUpPersons() {
  static bool done = false;
  if (done) return;
  done = true;
  ms_srand(5);
  MainHeroIndex = -1;
  GroupRelationTable[1][2] = GroupRelationTable[2][1] = -2;
  for (int32_t i = 0; i < kPersons; ++i) {
    AllocPerson(i);
    Person& p = *GetPerson(i);
    p.slotUsed = p.spawned = p.placed = p.active = 1;
    p.group = 1 + i % 2;
    p.position = Vec3(float(i % 13) * 150.0f, 0, float(i / 13) * 150.0f);
    p.yaw = -6.2831853f * float(ms_rand()) / 32767.0f;
    p.health = p.maxHealth = 100;
    p.eyeHeight = 150;
    p.aiRange1 = 4000, p.aiRange2 = 3000, p.aiRange3 = 2000;
    p.viewCos = 0.5f;
    p.aiTarget = -1;
  }
  g_Persons.count = kPersons;
  // Nothing is started (the motion and move entries stay unset): the scan,
  // with the person movement's own line-of-fire test, is what is measured.
  g_App.level.findFreePointNear = FindFreePointNear;
}

void ArmedScan(benchmark::State& state) {
  SetUpPersons();
  for (auto _ : state)
    for (int32_t i = 0; i < kPersons; ++i) {
      LineOfFireTestTaken = 1;
      UpdatePersArmedCombat(i);
    }
}

void PlainScan(benchmark::State& state) {
  SetUpPersons();
  double sum = 0;
  int enemies = 0;
  for (auto _ : state)
    for (int32_t i = 0; i < kPersons; ++i) {
      const Person& p = *GetPerson(i);
      const float a = p.yaw + p.aimYaw;
      const float fx = std::cos(a), fz = -std::sin(a);
      for (int32_t j = 0; j < kPersons; ++j) {
        if (j == i) continue;
        const Person& q = *GetPerson(j);
        const float dx = q.position.x - p.position.x, dy = q.position.y - p.position.y,
                    dz = q.position.z - p.position.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        sum += d > 0 ? (fx * dx + fz * dz) / d : 1.0;
        enemies += GetGroupRelation(i, j) < 0;
      }
    }
  benchmark::DoNotOptimize(sum);
  benchmark::DoNotOptimize(enemies);
}

BENCHMARK(ArmedScan)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);
BENCHMARK(PlainScan)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(
      argc, argv,
      [](RatioReporter& reporter) {
        std::printf("%d persons of two hostile groups scanning each other\n", kPersons);
        reporter.Print("armed_scan", "ArmedScan", "PlainScan", 1.5);
      },
      {"--benchmark_enable_random_interleaving=true"});
}
