#include "tests/script/WorldScriptPersons.h"

#include <cstdio>

#include "tests/level/TestPersons.h"

int32_t AddWorldPerson(float x, float y, float z, bool hero) {
  Person& p = AddTestPerson(D3DXVECTOR3(x, y, z));
  p.health = p.maxHealth = 80;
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
  std::snprintf(GetPerson(id)->fileName, sizeof GetPerson(id)->fileName, "%s", name.c_str());
}

float PersonHealth(int32_t id) { return GetPerson(id)->health; }
float PersonX(int32_t id) { return GetPerson(id)->position.x; }

void ClearWorldPersons() {
  FreePersons();
  g_Persons.count = 0;
  MainHeroIndex = -1;
}

bool PersonAdditionTool(int32_t id, float a[3], float b[3]) {
  const Person* p = GetPerson(id);
  if (!p || !p->additionToolSet) return false;
  const Vec3& va = p->additionToolA;
  const Vec3& vb = p->additionToolB;
  a[0] = va.x, a[1] = va.y, a[2] = va.z;
  b[0] = vb.x, b[1] = vb.y, b[2] = vb.z;
  return true;
}
