/*
 * Fills the game's global person and model tables for script tests and reads them back through
 * plain ids and numbers. Person ids are indexes into g_Persons and hold until ClearWorldPersons; a
 * knockable body needs a placed model and a physics scene first, and ClearKnockableModels undoes
 * its model and map changes.
 */
#include "tests/script/WorldScriptPersons.h"

#include <cstdio>
#include <memory>

#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "load3d/LevelMap.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "tests/level/TestPersons.h"

int32_t AddWorldPerson(float x, float y, float z, bool hero) {
  Person& p = AddTestPerson(D3DXVECTOR3(x, y, z));
  p.health = p.maxHealth = 80;
  // Relies on AddTestPerson having put the new person last in the table.
  const int32_t id = g_Persons.count - 1;
  if (hero) {
    MainHeroIndex = id;
    p.heroBody = 1;
  }
  return id;
}

void HideAndKillPerson(int32_t id) {
  GetPerson(id)->hidden = 1;
  GetPerson(id)->dead = 1;
}

void SetPersonFileName(int32_t id, const std::string& name) {
  // A name too long for the field is cut short but still ends with a zero.
  std::snprintf(GetPerson(id)->fileName, sizeof GetPerson(id)->fileName, "%s", name.c_str());
}

float PersonHealth(int32_t id) { return GetPerson(id)->health; }
float PersonX(int32_t id) { return GetPerson(id)->position.x; }
void SetPersonX(int32_t id, float x) {
  if (Person* p = GetPerson(id)) p->position.x = x;
}

void ClearWorldPersons() {
  FreePersons();
  g_Persons.count = 0;
  MainHeroIndex = -1;
}

bool PersonAdditionTool(int32_t id, float a[3], float b[3]) {
  const Person* p = GetPerson(id);
  // On false the caller's arrays a and b are left as they were.
  if (!p || !p->additionToolSet) return false;
  const Vec3& va = p->additionToolA;
  const Vec3& vb = p->additionToolB;
  a[0] = va.x, a[1] = va.y, a[2] = va.z;
  b[0] = vb.x, b[1] = vb.y, b[2] = vb.z;
  return true;
}

namespace {
int32_t g_knockModelSlot = -1;
}  // namespace

bool AddKnockableModelBody(int32_t n, float mass) {
  NakModel* m = n >= 0 && size_t(n) < g_NakModels.models.size() ? &g_NakModels.models[size_t(n)] : nullptr;
  if (!m || !g_Physics || !g_Physics->m_scene) return false;
  auto model = std::make_unique<Model>();
  model->loaded = 1;
  model->mass = mass;
  g_knockModelSlot = g_Models.count;
  g_Models.models[size_t(g_Models.count++)] = std::move(model);
  m->model = g_knockModelSlot;
  MainMap.boundsMin = D3DXVECTOR3(-100000, -100000, -100000);
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  NxActorDesc desc;
  desc.shapes.push_back(&box);
  // Model positions are scaled by 0.01 into metres: 250 becomes 2.5.
  desc.globalPose.t = NxVec3(m->position.x * 0.01f, m->position.y * 0.01f, m->position.z * 0.01f);
  auto* body = new GameDynamicBody;
  // On failure the body is deleted, but the model added above stays in g_Models until
  // ClearKnockableModels.
  if (!body->createNakModelBody(n, 0, false, desc, false, false)) {
    delete body;
    return false;
  }
  g_Physics->m_modelBodies[size_t(n)].actor = body->actor();
  return true;
}

void ClearKnockableModels() {
  // The slot is -1 unless a model was added, so otherwise the model table is left alone; the map
  // is reset either way.
  if (g_knockModelSlot >= 0) ClearModelTable();
  g_knockModelSlot = -1;
  MainMap = LevelMap();
}
