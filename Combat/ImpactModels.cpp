// The impact model table.
#include "Combat/ImpactModels.h"

#include "Combat/Casings.h"
#include "Misc/Services.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "load3d/LevelLights.h"

// Short-lived models stand in a fixed table, are drawn once per update and free their slot when
// their life is over. A spawn takes the first free slot and does nothing when all are taken. The
// light is sampled once at the spawn, so it does not follow later changes.
std::array<ImpactModel, IMPACT_MODEL_SLOTS> ImpactModels;

namespace {

void DrawImpactModel(const ImpactModel& e) {
  D3DXMATRIX rotation, translation;
  D3DXMatrixRotationYawPitchRoll(&rotation, e.angles.y, e.angles.x, e.angles.z);
  const D3DXVECTOR3 at(e.position);
  D3DXMatrixTranslation(&translation, at.x, at.y, at.z);
  // Rotation comes first, so the model turns about its own origin and not the world's.
  DrawModelOnce(e.model, rotation * translation, at, 1, &e.lightColour);
}

}  // namespace

void ClearImpactModels() {
  for (ImpactModel& e : ImpactModels) e.active = 0;
}

void SpawnImpactModel(int32_t model, const D3DXVECTOR3& position, const D3DXVECTOR3& angles) {
  for (ImpactModel& e : ImpactModels) {
    if (e.active) continue;
    // Opaque, so that an unlit spot gives black rather than no colour.
    e.lightColour = GetLightColorAtPoint(position, 25, 0, 1, 0) | 0xFF000000u;
    e.position = position;
    e.angles = angles;
    e.startTime = g_FrameTiming.gameTime;
    e.active = 1;
    e.model = model;
    e.life = IMPACT_MODEL_LIFE;
    return;
  }
}

void StepImpactModels(float now, void (*draw)(const ImpactModel&)) {
  for (ImpactModel& e : ImpactModels) {
    if (!e.active) continue;
    // An expired model is still drawn this one last time.
    if (now - e.startTime >= e.life) e.active = 0;
    if (e.model == -1) {
      e.active = 0;
      continue;
    }
    draw(e);
  }
}

void UpdateImpactModels() {
  StepImpactModels(g_FrameTiming.gameTime, DrawImpactModel);
  if (RenderDevice) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // Later drawing starts from an identity world matrix again.
    RenderDevice->SetTransform(D3DTS_WORLD, &identity);
  }
}
