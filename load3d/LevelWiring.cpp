#include "load3d/LevelWiring.h"

#include "Misc/Services.h"
#include "load3d/Grass.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelFileDialog.h"
#include "load3d/LevelObjects.h"
#include "load3d/LevelSettings.h"
#include "load3d/LevelSoundBlockers.h"
#include "load3d/LoadMap.h"
#include "load3d/PersonMovement.h"
#include "load3d/SweptMove.h"

void WireLevelWorld() {
  SetService(g_App.level.releaseLevelObjects, [](LevelMap& map) { ReleaseLevelObjects(map); });
  SetService(g_App.level.initStaticMesh, [](LevelMap& map) { InitStaticMesh(map); });
  SetService(g_App.level.buildStaticMeshesTransform2, [](LevelMap& map) { BuildStaticMeshesTransform2(map); });
  SetService(g_App.level.setupGrass, [](LevelMap& map) { SetupGrass(map); });
  SetService(g_App.level.renderLevelObjects, [](int map) { RenderLevelObjects(map == 1 ? EnvironmentMap : MainMap); });
  SetService(g_App.level.renderGrass, [] { RenderGrass(); });
  SetService(g_App.level.soundOccluders, [] { return LevelSoundBlockers(); });
  SetService(g_App.level.intersectSegmentLevel, [](const D3DXVECTOR3& a, const D3DXVECTOR3& b, int twoSided) {
    return IntersectSegmentLevel(&a, &b, uint8_t(twoSided));
  });
  SetService(g_App.level.placeOnTerrain, [](const D3DXVECTOR3& p, D3DXVECTOR3* out) {
    D3DXVECTOR3 point = p;
    return PlaceOnTerrain(&point, out);
  });
  SetService(g_App.level.groundMaterialAt, [](const D3DXVECTOR3& p) {
    D3DXVECTOR3 point = p;
    return int(ProbeGroundByRay(&point));
  });
  RegisterLevelObjectConsoleVars();
  // The file dialog of a level load in dialog mode ("-loadlevel").
  SetService(g_App.level.openLevelFileDialog, OpenLevelFileDialog);
  // The map load resets the scene settings (the triggers' release is theirs).
  SetService(g_App.level.resetSceneSettings, ResetSceneSettings);
  // Swept movement, the person probes and the hero's zone tests.
  WireSweptMovement();
  RegisterPersonMovementConsoleVars();
}
