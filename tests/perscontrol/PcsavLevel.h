#pragma once
// The small level the ".pcsav" fuzz target and its seed writer share: three
// persons and a line of three way points in group 0.
#include "load3d/Scene.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"

namespace pcsavlevel {

inline void Build() {
  ClearPersons();
  for (int i = 0; i < 3; ++i) {
    AllocPerson(i);
    Person& p = *GetPerson(i);
    p.slotUsed = p.placed = 1;
    p.health = p.maxHealth = 100;
    p.position = Vec3(float(i) * 50, 0, 0);
  }
  g_Persons.count = 3;
  MainHeroIndex = 0;
  g_WayPoints.clear();
  for (int i = 0; i < 3; ++i) {
    WayPoint w;
    w.position = Vec3(float(i) * 100, 0, 0);
    w.enabled = 1;
    if (i > 0) w.links.push_back(uint16_t(i - 1));
    if (i < 2) w.links.push_back(uint16_t(i + 1));
    w.linkCount = int32_t(w.links.size());
    g_WayPoints.push_back(w);
  }
  BuildWayPointRoutes();
}

inline void Release() {
  g_WayPoints.clear();
  FreePersons();
  ClearPersons();
  MainHeroIndex = -1;
}

}  // namespace pcsavlevel
