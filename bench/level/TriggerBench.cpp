// The per-frame trigger update over 1,000 armed box triggers and 160 persons
// (none inside, so every frame tests every person against every trigger)
// beside a plain loop of the same volume tests over the same tables.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "Platform/MsRand.h"
#include "load3d/Triggers.h"
#include "persons/Persons.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kTriggers = 1000;
constexpr int kPersons = 160;

std::vector<D3DXVECTOR3> g_People;

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  ms_srand(7);
  auto coord = [] { return float(ms_rand() % 20000); };
  g_Triggers.clear();
  for (int i = 0; i < kTriggers; ++i) {
    Trigger t;
    t.shape = TriggerBox;
    t.centre = D3DXVECTOR3(coord(), 0, coord());
    t.boundsMin = D3DXVECTOR3(-20, -20, -20);
    t.boundsMax = D3DXVECTOR3(20, 20, 20);
    t.yaw = float(i % 360);
    t.volumeArmed = 1;
    t.repeatCount = -1;
    t.step = 32;
    PrepareLoadedTrigger(t);
    g_Triggers.push_back(t);
  }
  // Live persons of the person table, above them all; no main hero.
  for (int p = 0; p < kPersons; ++p) {
    g_People.push_back(D3DXVECTOR3(coord(), 5000, coord()));
    AllocPerson(p);
    Person& person = *GetPerson(p);
    person.slotUsed = person.placed = person.spawned = 1;
    person.position = g_People.back();
  }
  g_Persons.count = kPersons;
  MainHeroIndex = -1;
}

void BM_UpdateTriggers(benchmark::State& state) {
  Setup();
  for (auto _ : state) UpdateTriggers();
}
BENCHMARK(BM_UpdateTriggers);

void BM_PlainTriggerTests(benchmark::State& state) {
  Setup();
  for (auto _ : state) {
    int inside = 0;
    for (int t = 0; t < kTriggers; ++t)
      for (int p = 0; p < kPersons; ++p)
        inside += PointInTrigger(g_People[size_t(p)] + D3DXVECTOR3(0, 10, 0), t) ? 1 : 0;
    benchmark::DoNotOptimize(inside);
  }
}
BENCHMARK(BM_PlainTriggerTests);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("triggers", "BM_UpdateTriggers", "BM_PlainTriggerTests", 1.3, false);
  });
}
