/*
 * Registers the scene's projector and streak set-up functions in the effects service table.
 */
#include "Effects/World/EffectsWorldWiring.h"

#include "Effects/World/SceneEffects.h"
#include "Misc/Services.h"

void WireEffectsWorldServices() {
  SetService(g_App.effects.setupProjectors, SetupSceneProjectors);
  SetService(g_App.effects.setupStreaks, SetupSceneStreaks);
}
