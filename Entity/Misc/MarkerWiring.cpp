// The services of the level's doors and mine traps.
#include "Entity/EntityWiring.h"
#include "Entity/Misc/AIObjDoor.h"
#include "Entity/Misc/AIObjMineTrap.h"
#include "Misc/Services.h"

namespace {

// The cast relies on only AIObjDoor objects being filed under AIOBJ_DOOR. The callback must not
// remove the door it is given, since the loop still stands on its map entry. Being a plain
// function pointer, it accepts only lambdas without captures.
void ForEachDoor(void (*f)(AIObjDoor&)) {
  SpecAIObjectsManager* markers = GetAiObjects();
  if (!markers) return;
  auto range = markers->markers.equal_range(AIOBJ_DOOR);
  for (auto it = range.first; it != range.second; ++it) f(*static_cast<AIObjDoor*>(it->second));
}

}  // namespace

void WireMarkerServices() {
  SetService(g_App.entity.unhighlightDoors, [] { ForEachDoor([](AIObjDoor& door) { door.Unhighlight(); }); });
  // Hands out model instance numbers instead of marker pointers; the list is empty when there is
  // no marker manager.
  SetService(g_App.entity.doorsWithin, [](const D3DXVECTOR3& point, float radius) {
    std::vector<int32_t> instances;
    std::vector<SpecAIObject*> doors;
    if (SpecAIObjectsManager* markers = GetAiObjects()) markers->FindByKindWithin(AIOBJ_DOOR, point, radius, doors);
    for (SpecAIObject* door : doors) instances.push_back(static_cast<AIObjDoor*>(door)->modelInstance);
    return instances;
  });
  // True when at least one door marker of the instance can open; after the first yes the remaining
  // ones are no longer asked.
  SetService(g_App.entity.doorCanOpenToward, [](int32_t instance, const D3DXVECTOR3& point) {
    bool can = false;
    ForEachDoorOfInstance(uint32_t(instance), [&](AIObjDoor& door) { can = can || door.CanOpenToward(point); });
    return can;
  });
  SetService(g_App.entity.highlightDoor,
             [](int32_t instance) { ForEachDoorOfInstance(uint32_t(instance), [](AIObjDoor& door) { door.Highlight(); }); });
  SetService(g_App.entity.openDoorToward, [](int32_t instance, const D3DXVECTOR3& point) {
    ForEachDoorOfInstance(uint32_t(instance), [&](AIObjDoor& door) { door.OpenToward(point); });
  });

  // The float argument is ignored, and an id without a trap does nothing.
  SetService(g_App.entity.detonateMineTrap, [](int32_t id, float) {
    if (AIObjMineTrap* trap = FindMineTrap(id)) trap->Detonate();
  });
}
