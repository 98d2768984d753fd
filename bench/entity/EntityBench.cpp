// The entity manager's frame: Update with the game mask over 150 entities and
// two dispatches of 20 broadcast events, against a plain loop that calls the
// same abilities' Update and every entity's OnEvent for the same events.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Control/GameMgr.h"
#include "bench/BenchMain.h"
#include "bench/entity/AnimationBench.h"
#include "bench/entity/CoverBench.h"
#include "bench/entity/MoveBench.h"
#include "bench/entity/MoverBench.h"
#include "bench/entity/NavigationBench.h"
#include "persons/Persons.h"

namespace {

constexpr int ENTITIES = 150;
constexpr int BROADCASTS = 20;

struct Level {
  PersonTable persons;
  std::unique_ptr<CEntityManager> manager;
  Level() {
    // Person i sits in slot i with a file name of its own, 10 units after the one before along x,
    // so the last stands at 1490.
    for (int i = 0; i < ENTITIES; ++i) {
      auto p = std::make_unique<Person>();
      std::snprintf(p->fileName, sizeof p->fileName, "persons/s%d.per", i);
      PersonType(*p) = 10;
      p->active = 1;
      p->position = Vec3(float(i * 10), 0, 0);
      persons.persons[size_t(i)] = std::move(p);
    }
    // The table is filled and counted before CreateEntities reads it.
    persons.count = ENTITIES;
    manager = std::make_unique<CEntityManager>(ENTITIES);
    manager->CreateEntities(persons, -1, "");
    g_Game.entityManager = manager.get();
    manager->Update(UPDATE_MASK_GAME);  // default behaviors made, brains armed
  }
  // The body of a destructor runs before the members are destroyed, so the global pointer is
  // cleared while the manager still exists.
  ~Level() { g_Game.entityManager = nullptr; }
};

Level& TheLevel() {
  static Level level;
  return level;
}

// Returns a newly allocated event that the caller must pass on or free. With 20 broadcasts the
// senders are entities 0 to 19.
CEvent* Broadcast(CEntityManager& m, int i) {
  auto* e = new CSoundEvent();
  e->sender = m.GetEntity(i % ENTITIES);
  e->SetDesc(Vec3(float(i), 0, 0), 1000);
  return e;
}

void BM_EntityFrame(benchmark::State& state) {
  CEntityManager& m = *TheLevel().manager;
  for (auto _ : state) {
    m.Update(UPDATE_MASK_GAME);
    // Each pass queues its 20 events before the one Dispatch, so a frame handles 40 events.
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < BROADCASTS; ++i) CEventDispatcher::Get().PostEvent(Broadcast(m, i));
      CEventDispatcher::Get().Dispatch();
    }
  }
}
BENCHMARK(BM_EntityFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainLoop(benchmark::State& state) {
  CEntityManager& m = *TheLevel().manager;
  for (auto _ : state) {
    // An ability is updated if its slot is filled and the mask has that slot's bit; slot 3 is
    // tested against 1u << 3 = 8.
    for (CEntity* e : m.Entities())
      for (int slot = 0; slot < ABILITY_SLOTS; ++slot)
        if (CAbility* a = e->GetAbility(slot); a && (UPDATE_MASK_GAME & (1u << slot))) a->Update();
    for (int pass = 0; pass < 2; ++pass)
      for (int i = 0; i < BROADCASTS; ++i) {
        // The event lives until every entity but its sender has had it, then is freed here. With
        // 150 entities a frame makes 2 * 20 * 149 = 5960 OnEvent calls.
        std::unique_ptr<CEvent> event(Broadcast(m, i));
        for (CEntity* e : m.Entities())
          if (e != event->sender) e->OnEvent(event.get());
      }
  }
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

// The other files' benchmarks register themselves at start-up, so main only has to print their
// ratios.
int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& r) {
    r.Print("entity_update", "BM_EntityFrame", "BM_PlainLoop", 1.3);
    PrintAnimationRatios(r);
    PrintNavigationRatios(r);
    PrintCoverRatios(r);
    PrintMoveRatios(r);
    PrintMoverRatios(r);
  });
}
