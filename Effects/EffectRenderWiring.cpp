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
  // The camera shake: its start and the offset it adds to the view (the hero's
  // view effects step it).
  SetService(g_App.effects.startCameraShake, [](float duration, float amplitude) {
    StartCameraShake(g_FrameTiming.gameTime, duration, amplitude);
  });
  SetService(g_App.effects.cameraShakeOffset, [](D3DXVECTOR3* out) {
    if (!g_CameraShake.active) return false;
    *out = g_CameraShake.offset;
    return true;
  });
}
