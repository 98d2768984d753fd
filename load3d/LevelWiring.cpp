#include "load3d/LevelWiring.h"

#include "Misc/Services.h"
#include "load3d/Grass.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelObjects.h"
#include "load3d/LoadMap.h"

void WireLevelWorld() {
  LoadMapHooks& hooks = g_LoadMapHooks;
  if (!hooks.releaseLevelObjects) hooks.releaseLevelObjects = ReleaseLevelObjects;
  if (!hooks.initStaticMesh) hooks.initStaticMesh = InitStaticMesh;
  if (!hooks.buildStaticMeshesTransform2) hooks.buildStaticMeshesTransform2 = BuildStaticMeshesTransform2;
  if (!hooks.setupGrass) hooks.setupGrass = SetupGrass;
  SetService(g_App.renderLevelObjects, [](int map) { RenderLevelObjects(map == 1 ? EnvironmentMap : MainMap); });
  SetService(g_App.renderGrass, [] { RenderGrass(); });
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
}
