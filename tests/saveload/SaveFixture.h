#pragma once
// A small level held in the world tables directly (no map, no scene file): a
// level name, eight zone portals, two triggers, two placed models, one
// property zone, two persons (slot 0 the main hero), two spawners, two level
// sounds without slots, two level objects and two lights. The saved-game tests
// and the fuzz target save and load over it.
#include <cstdio>
#include <cstring>

#include <memory>

#include "Misc/LevelFlags.h"
#include "Sound/SoundZones.h"
#include "load3d/LevelMap.h"
#include "load3d/Scene.h"
#include "PersonsWorld/PersonSpawners.h"
#include "load3d/LevelSettings.h"
#include "load3d/PropertyZone.h"
#include "load3d/Triggers.h"
#include "load3d/ZonePortals.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"

namespace savefixture {

constexpr int kPortals = 8;

inline void MakeLevel() {
  std::snprintf(g_Level.currentLevelName, sizeof g_Level.currentLevelName, "a/b.txt");
  g_ZonePortals.assign(kPortals, ZonePortal{});
  g_Triggers.assign(2, ::Trigger{});
  g_NakModels.models.assign(2, NewNakModel());
  std::snprintf(g_NakModels.models[0].meshName, 256, "models/crate.msh");
  std::snprintf(g_NakModels.models[1].meshName, 256, "models/door.msh");
  PropertyZones.assign(1, PropertyZone{});
  PropertyZones[0].index = 0;
  for (int32_t slot = 0; slot < 2; ++slot) {
    AllocPerson(slot);
    Person& p = *GetPerson(slot);
    std::snprintf(p.fileName, sizeof p.fileName, slot == 0 ? "persons/hero.per" : "persons/soldier.per");
    p.slotUsed = 1;
    p.health = p.maxHealth = 100;
  }
  g_Persons.count = 2;
  MainHeroIndex = 0;
  for (int i = 0; i < LEVEL_FLAG_COUNT; ++i) LevelFlags[i] = 0;
  ClearLocalFlags();
  g_TriggerTimers.fill(TriggerTimer{});
  SpawnerRecord spawner;
  spawner.personFile = "persons/soldier.per";
  g_Scene.spawners.assign(2, WriteSpawnerRecord(spawner));
  LevelSounds.assign(2, LevelSound{});
  MainMap.levelObjects.clear();
  MainMap.levelObjects.resize(2);
  for (LevelObject& o : MainMap.levelObjects) o.setEnabled(1);
  MainMap.lights.clear();
  for (int i = 0; i < 2; ++i) {
    MainMap.lights.push_back(std::make_unique<LevelLight>());
    MainMap.lights.back()->setEnabled(1);
    MainMap.lights.back()->setIntensity(1.0f);
  }
}

inline void ClearLevel() {
  FreePersons();
  MainHeroIndex = -1;
  g_ZonePortals.clear();
  g_Triggers.clear();
  g_NakModels.models.clear();
  PropertyZones.clear();
  g_Scene.spawners.clear();
  LevelSounds.clear();
  MainMap.levelObjects.clear();
  MainMap.lights.clear();
  std::memset(g_Level.currentLevelName, 0, sizeof g_Level.currentLevelName);
}

}  // namespace savefixture
