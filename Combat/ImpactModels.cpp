// The impact model table.
#include "Combat/ImpactModels.h"

#include "Misc/Services.h"
#include "Render/RenderDevice.h"
#include "persons/Model.h"
#include "persons/World/ModelRender.h"

std::array<ImpactModel, IMPACT_MODEL_SLOTS> ImpactModels;

namespace {

void DrawImpactModel(const ImpactModel& e) {
  Model* model = e.model >= 0 && e.model < MODEL_TABLE_SIZE ? g_Models.models[size_t(e.model)].get() : nullptr;
  if (!model || !model->loaded) return;
  D3DXMATRIX rotation, translation;
  D3DXMatrixRotationYawPitchRoll(&rotation, e.angles.y, e.angles.x, e.angles.z);
  D3DXMatrixTranslation(&translation, e.position.x, e.position.y, e.position.z);
  model->orientation = rotation * translation;
  model->position = D3DXVECTOR3(0, 0, 0);
  model->centre = e.position;
  model->hasAttachments = 0;
  model->hasCarrier = 0;
  model->shadowCasting = 0;
  model->isPerson = 0;
  model->personBound = 0;
  model->lit = 1;
  RenderModelInstance(*model);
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
