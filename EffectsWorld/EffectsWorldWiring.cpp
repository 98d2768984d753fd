// The effects entries of the level world: the decals and the water (the
// one-time scene start, the level load, the world view's passes and the
// frame's effect layer), the projectors and streak sources of the scene.
#include "EffectsWorld/EffectsWorldWiring.h"

#include "Effects/ScreenEffects.h"
#include "EffectsWorld/BurningPersons.h"
#include "EffectsWorld/Decals.h"
#include "EffectsWorld/DepthOfField.h"
#include "EffectsWorld/HitParticles.h"
#include "EffectsWorld/Ignition.h"
#include "EffectsWorld/SceneEffects.h"
#include "EffectsWorld/TracerSourceModel.h"
#include "EffectsWorld/Water.h"
#include "Misc/Services.h"
#include "Render/FrameTiming.h"

void WireEffectsWorldServices() {
  SetService(g_App.effects.renderDecals, RenderDecals);
  SetService(g_App.effects.renderWaterInScene, RenderWaterInScene);
  SetService(g_App.effects.drawWaterInSceneOnly, DrawWaterInSceneOnly);
  SetService(g_App.effects.renderWater, RenderWater);
  SetService(g_App.effects.updateWaterEnvMaps, UpdateWaterEnvMaps);
  // The level load tears the old level's decals and water down, then builds
  // the new level's water and decal buffers. A new game and a level change
  // start without the greyscale view (a saved game sets it again after).
  SetService(g_App.effects.releaseLevelEffects, [] {
    SceneViewMode = 0;
    ClearDecals();
    ReleaseDecalBuffers();
    ReleaseWater();
  });
  SetService(g_App.effects.initLevelEffects, [] {
    LoadWater();
    LoadDecalTextures();
  });
  SetService(g_App.effects.addDecal, [](const D3DXVECTOR3& at, const D3DXVECTOR3& dir, float size, int32_t set,
                                        int32_t kind, uint8_t column, uint8_t row) {
    D3DXVECTOR3 centre = at;
    return int(AddDecal(&centre, &dir, size, uint8_t(set), uint8_t(kind), column, row));
  });
  SetService(g_App.effects.setupProjectors, SetupSceneProjectors);
  SetService(g_App.effects.setupStreaks, SetupSceneStreaks);
  SetService(g_App.effects.loadPersonEmitters, LoadScenePersonEmitters);
  SetService(g_App.effects.drawTracerSourceModel, DrawTracerSourceModel);
  // Hit particles: the frame's step and every world pass's culling; burning
  // persons: the end of the burning in the person pass and the model draw.
  SetService(g_App.effects.updateHitParticles, UpdateHitParticles);
  SetService(g_App.effects.cullHitParticles, CullHitParticles);
  SetService(g_App.effects.endPersonBurning, [](int32_t person) {
    FollowPersonFire(person);
    EndPersonBurning(person, g_FrameTiming.gameTime);
  });
  SetService(g_App.effects.updateBurningPerson, [](Model&, int32_t person, const D3DXMATRIX&) {
    EndPersonBurning(person, g_FrameTiming.gameTime);
  });
  WireDepthOfFieldServices();
}

void ClearEffectsWorldLevelState() {
  ClearHitParticles();
  ResetBurningPersons();
}
