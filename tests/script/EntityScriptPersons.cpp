// The persons and placed models of the entity script tests (persons/ and the
// script types do not mix in one source).
#include <cstdio>
#include <memory>

#include "Entity/EntityManager.h"
#include "Entity/Factories.h"
#include "Control/GameMgr.h"
#include "PhysX/BodyServices.h"
#include "load3d/Scene.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"

namespace {
PersonTable g_Table;
std::unique_ptr<CEntityManager> g_Manager;
}  // namespace

CEntityManager* MakeEntityScriptManager() {
  if (!g_Table.count) {
    RegisterAiFactories();
    for (int i = 0; i < 2; ++i) {
      auto p = std::make_unique<Person>();
      std::snprintf(p->fileName, sizeof p->fileName, "%s", i ? "persons/soldier.per" : "persons/hero.per");
      PersonType(*p) = i ? 10 : 0;
      p->active = 1;
      g_Table.persons[size_t(i)] = std::move(p);
    }
    std::snprintf(g_Table.persons[1]->technicalName, sizeof g_Table.persons[1]->technicalName, "guard_b.xml");
    g_Table.persons[1]->position = D3DXVECTOR3(10, 20, 30);
    g_Table.count = 2;
  }
  g_Game.entityManager = nullptr;
  g_Manager = std::make_unique<CEntityManager>(g_Table.count);
  g_Game.entityManager = g_Manager.get();
  g_Manager->CreateEntities(g_Table, 0, "scenes/level.scn");
  return g_Manager.get();
}

void ReleaseEntityScriptManager() {
  g_Game.entityManager = nullptr;
  g_Manager.reset();
  for (auto& p : g_Table.persons) p.reset();
  g_Table.count = 0;
}

void PlaceOneModelOfKind(uint32_t kind) {
  auto model = std::make_unique<Model>();
  model->loaded = 1;
  model->modelKind = kind;
  const int32_t slot = g_Models.count;
  g_Models.models[size_t(g_Models.count++)] = std::move(model);
  NakModel n = NewNakModel();
  n.active = 1;
  n.model = slot;
  n.motion = 0;
  g_NakModels.models.assign(1, n);
  g_Scene.nakPhysics.assign(1, std::vector<uint8_t>(kJointSlots * kJointSlotSize, 0));
}

void ClearPlacedModels() {
  g_NakModels.models.clear();
  g_Scene.nakPhysics.clear();
  ClearModelTable();
}

// The state of person `id` of the game's person table that decides whether its
// script runs (made when missing): spawned, placed and burning (0 no, 1
// burning, 2 burnt).
void SetScriptOwnerPerson(int32_t id, bool spawned, bool placed, uint8_t burnState) {
  if (!GetPerson(id)) AllocPerson(id);
  Person& p = *GetPerson(id);
  p.spawned = spawned ? 1 : 0;
  p.placed = placed ? 1 : 0;
  p.burnState = burnState;
}

void ClearScriptOwnerPersons() {
  FreePersons();
  ClearPersons();
}
