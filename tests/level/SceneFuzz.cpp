// The scene reader on the game's road: in the game folder, the bytes are read
// as a level's scene (way points and their routes, placed models with their
// meshes, persons with their files, the record tables), then the level's
// tables are walked as the game walks them (the water zones become surfaces,
// the projectors and streak sources go into the effects' tables) and released.
// The triggers and zone portals the file holds run for a few frames.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "Effects/Projectors.h"
#include "Effects/Streaks.h"
#include "EffectsWorld/EffectsWorldWiring.h"
#include "EffectsWorld/Water.h"
#include "Entity/Misc/PathTraking.h"
#include "Entity/Misc/PatrolPath.h"
#include "Entity/Misc/WebAnalizer.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptFactory.h"
#include "load3d/Scene.h"
#include "load3d/Triggers.h"
#include "load3d/ZonePortals.h"
#include "persons/WayPoint.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The game folder holds the crate and the demo person the seeds place.
  static const bool inGameFolder = [] {
    std::error_code ec;
    std::filesystem::current_path(KAVEL_GAME_DIR, ec);
    return !ec;
  }();
  (void)inGameFolder;
  static const bool wired = [] {
    WireEffectsWorldServices();
    WireTriggerServices();
    return true;
  }();
  (void)wired;
  const std::vector<uint8_t> bytes(data, data + size);
  LoadSceneBytes(bytes, "fuzz.scn");
  const int32_t n = int32_t(g_WayPoints.size());
  for (int32_t a = 0; a < n && a < 64; ++a)
    for (int32_t b = 0; b < n && b < 64; ++b) {
      const int32_t hop = WayPointNextHop(a, b);
      if (hop >= int32_t(g_WayPoints[size_t(a)].links.size())) __builtin_trap();
    }
  // The AI markers and patrol routes of the placed models, each route walked
  // along its links and searched from on the way-point web.
  g_Game.aiObjects = new SpecAIObjectsManager();
  PatrolPathRegistry::Rebuild();
  for (const PatrolPath* route : PatrolPathRegistry::Get()->paths) {
    const AIObjNavigation* at = route->FindNearestPoint(Vec3(0, 0, 0));
    for (size_t steps = 0; at && steps <= route->points.size(); ++steps) at = at->next;
    for (int32_t group = 0; group < 3; ++group) {
      CPathTraking path;
      path.goal = route->points.back()->position;
      path.start = route->points.front()->position;
      CWebAnalizer search;
      search.group = group;
      search.Search(path.start, 6000);
      path.FindPath();
    }
  }
  PatrolPathRegistry::Destroy();
  delete g_Game.aiObjects;
  g_Game.aiObjects = nullptr;
  // The water zones become surfaces (no device here: meshes are built, buffers are not).
  LoadWater();
  D3DXVECTOR3 hit, normal;
  uint8_t material = 0;
  uint32_t colour = 0;
  IntersectWater(D3DXVECTOR3(0, 1000, 0), D3DXVECTOR3(0, -1, 0), D3DXVECTOR3(0, -1000, 0), &hit, &material, &normal,
                 &colour);
  ReleaseWater();
  for (int frame = 0; frame < 3; ++frame) {
    UpdateTriggers();
    UpdateTriggerTimers();
    UpdatePortalStates();
    UpdatePlayerPortals();
  }
  ReleaseTriggers();
  ClearTriggerTimers();
  g_ZonePortals.clear();
  LevelScriptOwners owners;
  CollectLevelScriptOwners(owners);
  FreeNakModelBuffers();
  g_NakModels.models.clear();
  FreePersons();
  ClearModelTable();
  ReleaseProjectors();
  StreakSources.clear();
  return 0;
}
