// The persons of the entity script benchmark: the hero (person 0) and one
// soldier (person 1, "bench_soldier", at (10, 20, 30)) with their entities
// (persons/ and the script types do not mix in one source).
#include <cstdio>
#include <memory>

#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Factories.h"
#include "Control/GameMgr.h"
#include "persons/Persons.h"

namespace {
PersonTable g_table;
std::unique_ptr<CEntityManager> g_manager;
}  // namespace

CEntityManager* MakeBenchEntities() {
  RegisterAiFactories();
  for (int i = 0; i < 2; ++i) {
    auto p = std::make_unique<Person>();
    std::snprintf(p->fileName, sizeof p->fileName, "%s", i ? "persons/soldier.per" : "persons/hero.per");
    PersonType(*p) = i ? 10 : 0;
    p->active = 1;
    g_table.persons[size_t(i)] = std::move(p);
  }
  std::snprintf(g_table.persons[1]->technicalName, sizeof g_table.persons[1]->technicalName, "bench_soldier");
  g_table.persons[1]->position = D3DXVECTOR3(10, 20, 30);
  g_table.count = 2;
  g_manager = std::make_unique<CEntityManager>(g_table.count);
  g_Game.entityManager = g_manager.get();
  g_manager->CreateEntities(g_table, 0, "scenes/level.scn");
  return g_manager.get();
}

void ReleaseBenchEntities() {
  g_Game.entityManager = nullptr;
  g_manager.reset();
  for (auto& p : g_table.persons) p.reset();
  g_table.count = 0;
}

const char* BenchTechnicalName(const CEntity* e) {
  const Person* p = e ? e->GetPers() : nullptr;
  return p ? p->technicalName : "";
}

bool BenchPersonPosition(const CEntity* e, Vec3* at) {
  const Person* p = e ? e->GetPers() : nullptr;
  if (!p) return false;
  *at = Vec3(p->position);
  return true;
}
