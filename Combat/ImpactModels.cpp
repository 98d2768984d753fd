// The impact model table.
#include "Combat/ImpactModels.h"

#include "Combat/Projectiles.h"
#include "Misc/Services.h"
#include "Render/RenderDevice.h"

std::array<ImpactModel, IMPACT_MODEL_SLOTS> ImpactModels;

namespace {

void DrawImpactModel(const ImpactModel& e) {
  D3DXMATRIX rotation;
  D3DXMatrixRotationYawPitchRoll(&rotation, e.angles.y, e.angles.x, e.angles.z);
  shots::DrawModel(e.model, e.position, rotation);
}

}  // namespace

void ClearImpactModels() {
  for (ImpactModel& e : ImpactModels) e.active = 0;
}

void SpawnImpactModel(int32_t model, const D3DXVECTOR3& position, const D3DXVECTOR3& angles) {
  for (ImpactModel& e : ImpactModels) {
    if (e.active) continue;
    e.position = position;
    e.angles = angles;
    e.startTime = CallService(g_App.render.worldTime);
    e.active = 1;
    e.model = model;
    e.life = IMPACT_MODEL_LIFE;
    return;
  }
}

void StepImpactModels(float now, void (*draw)(const ImpactModel&)) {
  for (ImpactModel& e : ImpactModels) {
    if (!e.active) continue;
    if (now - e.startTime >= e.life) e.active = 0;
    if (e.model == -1) {
      e.active = 0;
      continue;
    }
    draw(e);
  }
}

void UpdateImpactModels() {
  StepImpactModels(CallService(g_App.render.worldTime), DrawImpactModel);
  if (RenderDevice) {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    RenderDevice->SetTransform(D3DTS_WORLD, &identity);
  }
}
