#include "load3d/LevelWiring.h"

#include "Misc/Services.h"
#include "load3d/Grass.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelFileDialog.h"
#include "load3d/LevelObjects.h"
#include "load3d/LevelSettings.h"
#include "load3d/LevelSoundBlockers.h"
#include "load3d/LoadMap.h"

void WireLevelWorld() {
  SetService(g_App.releaseLevelObjects, [](LevelMap& map) { ReleaseLevelObjects(map); });
  SetService(g_App.initStaticMesh, [](LevelMap& map) { InitStaticMesh(map); });
  SetService(g_App.buildStaticMeshesTransform2, [](LevelMap& map) { BuildStaticMeshesTransform2(map); });
  SetService(g_App.setupGrass, [](LevelMap& map) { SetupGrass(map); });
  SetService(g_App.renderLevelObjects, [](int map) { RenderLevelObjects(map == 1 ? EnvironmentMap : MainMap); });
  SetService(g_App.renderGrass, [] { RenderGrass(); });
  SetService(g_App.soundOccluders, [] { return LevelSoundBlockers(); });
  SetService(g_App.intersectSegmentLevel, [](const D3DXVECTOR3& a, const D3DXVECTOR3& b, int twoSided) {
    return IntersectSegmentLevel(&a, &b, uint8_t(twoSided));
  });
  SetService(g_App.placeOnTerrain, [](const D3DXVECTOR3& p, D3DXVECTOR3* out) {
    D3DXVECTOR3 point = p;
    return PlaceOnTerrain(&point, out);
  });
  SetService(g_App.groundMaterialAt, [](const D3DXVECTOR3& p) {
    D3DXVECTOR3 point = p;
    return int(ProbeGroundByRay(&point));
  });
  RegisterLevelObjectConsoleVars();
  // The file dialog of a level load in dialog mode ("-loadlevel").
  SetService(g_App.openLevelFileDialog, OpenLevelFileDialog);
  // The map load resets the scene settings (the triggers' release is theirs).
  SetService(g_App.resetSceneSettings, ResetSceneSettings);
}
