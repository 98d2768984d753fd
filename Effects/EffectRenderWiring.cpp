// The effects group's drawing entries: particles, flames, streaks and tracers,
// and the projector passes.
#include "Effects/CameraShake.h"
#include "Effects/FlameSources.h"
#include "Effects/ParticleRender.h"
#include "Effects/Projectors.h"
#include "Effects/Streaks.h"
#include "Misc/Services.h"
#include "Render/FrameTiming.h"

void WireEffectRenderServices() {
  SetService(g_App.effects.renderParticles, [](int pass) { RenderParticles(uint8_t(pass != 0)); });
  SetService(g_App.effects.updateStreakSources, UpdateStreakSources);
  SetService(g_App.effects.renderFlameSources, RenderFlameSources);
}
