#include "load3d/LevelWiring.h"

#include "Misc/Console.h"
#include "Misc/LevelFlags.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelObjects.h"
#include "load3d/LevelSoundBlockers.h"
#include "load3d/LevelStart.h"
#include "load3d/LoadMap.h"
#include "load3d/SweptMove.h"
#include "load3d/Triggers.h"
#include "load3d/ZoneEffects.h"
#include "load3d/ZonePortals.h"

void CountUpGlobalFlag(int32_t index) {
  if (index >= 0 && index < LEVEL_FLAG_COUNT) ++LevelFlags[index];
}

void WireLevelWorld() {
  // The closest level hit of a segment, and whether groups block one, that
  // the combat calls (tests replace them).
  SetService(g_App.level.segmentLevelHit,
             [](const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t groups, D3DXVECTOR3* hit) {
               return RayCastClosestSegment(&from, &to, hit, int(groups), nullptr, nullptr, nullptr);
             });
  SetService(g_App.level.segmentLevelBlocked, [](const D3DXVECTOR3& from, const D3DXVECTOR3& to, int groups) {
    return RayCastAnySegment(&from, &to, groups);
  });
  // The resource map: every texture and mesh file loaded is recorded, the
  // physics statistics print it, "copyres" walks it.
  SetService(g_App.level.addToResourceMap, AddToResourceMap);
  SetService(g_App.level.printResourceMap, PrintResourceMap);
  RegisterConsoleCommand("copyres", CopyResourcesCommand);
  // A person's death counts up its global level flag.
  SetService(g_App.level.countUpGlobalFlag, CountUpGlobalFlag);
  SetService(g_App.level.soundOccluders, [] { return LevelSoundBlockers(); });
  SetService(g_App.level.placeOnTerrain, [](const D3DXVECTOR3& p, D3DXVECTOR3* out) {
    D3DXVECTOR3 point = p;
    return PlaceOnTerrain(&point, out);
  });
  SetService(g_App.level.groundMaterialAt, [](const D3DXVECTOR3& p) {
    D3DXVECTOR3 point = p;
    return int(ProbeGroundByRay(&point));
  });
  RegisterLevelObjectConsoleVars();
  // Swept movement and the hero's zone tests.
  WireSweptMovement();
  // Triggers, their timers and the game calendar; the zone portals.
  WireTriggerServices();
  // The level load's control block and tint.
  WireLevelStartServices();
}
