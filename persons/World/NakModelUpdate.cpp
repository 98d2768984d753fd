#include "persons/World/NakModelUpdate.h"

#include <algorithm>
#include <cmath>

#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Platform/D3D/D3D9.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "Render/RenderDevice.h"
#include "load3d/NakModelPhysics.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Person.h"
#include "persons/World/ModelRender.h"

namespace {

D3DXVECTOR3 V(const Vec3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

bool Drawable(const NakModel& m) { return m.active && m.enabled && m.hasModel && !m.specialPass; }

// The spin of the frame; a turning instance carries the hero standing on it
// (path instances turn theirs while they are drawn).
void AdvanceMotion(int32_t index, NakModel& m) {
  const Vec3 oldSpin = m.spin;
  m.spin = Vec3(m.spin.x + m.spinSpeed.x * FrameStep, m.spin.y + m.spinSpeed.y * FrameStep,
                m.spin.z + m.spinSpeed.z * FrameStep);
  if (m.kind != 4) CarryHeroOnNakModel(index, oldSpin, m.spin);
}

// The state of one instance in the frame: damage, spin, texture frames and visibility.
void UpdateState(NakModel& m, Model& model) {
  m.visible = 0;
  if (m.damageArmed && m.damageState == 1) m.damageState = 2;
  AdvanceMotion(int32_t(&m - g_NakModels.models.data()), m);
  AdvanceNakModelAnimation(m, model, FrameStep);
  m.scroll[0] += FrameStep * m.scrollSpeed[0];
  m.scroll[1] += FrameStep * m.scrollSpeed[1];
  m.visible = NakModelVisible(m, model, g_Camera.eye) ? 1 : 0;
}

// The shared model record filled with the instance's values, then drawn.
void DrawInstance(int32_t index, NakModel& m, Model& model) {
  const D3DXMATRIX keepOrientation = model.orientation;
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, m.scale.x != 0 ? m.scale.x : 1, m.scale.y != 0 ? m.scale.y : 1,
                    m.scale.z != 0 ? m.scale.z : 1);
  model.orientation = scale * NakModelWorld(m);
  if (m.kind != 0 && GameConfig.physics == 0) {
    // A moving instance's world carries its model's box centre (the body's
    // placement) outside the ragdoll physics mode.
    D3DXMATRIX back;
    const D3DXVECTOR3& c = model.collisionBoxCentre;
    D3DXMatrixTranslation(&back, -scale._11 * c.x, -scale._22 * c.y, -scale._33 * c.z);
    model.orientation = scale * back * NakModelWorld(m);
  }
  model.position = D3DXVECTOR3(0, 0, 0);
  model.yawOffset = 0;
  model.hasAttachments = 0;
  model.hasCarrier = 0;
  model.shadowCasting = 0;
  model.isPerson = 0;
  model.lit = 1;
  if (m.texture >= 0) model.texture = m.texture;
  if (m.normalMap >= 0) model.normalMap = m.normalMap;
  model.personBound = 1;
  model.personIndex = index;
  model.centre = V(m.centre);
  const D3DXVECTOR3 reach = V(m.boundsMax);
  model.lightReachSq = D3DXVec3LengthSq(&reach);
  model.textureFrame = m.textureFrame;
  model.scrollU = m.scroll[0];
  model.scrollV = m.scroll[1];
  model.brightness = m.brightness;
  model.tint = 0xFF000000u | (uint32_t(m.tintGrey) << 16) | (uint32_t(m.tintGrey) << 8) | m.tintGrey;
  model.lightCache = nullptr;
  static MotionTrack still{};
  still.frame = m.frame;
  model.trackA = model.trackB = &still;
  RenderModelInstance(model);
  // The turrets mounted on its bones follow the pose just made.
  CallService(g_App.entity.notifyModelUpdated, index);
  model.orientation = keepOrientation;
  m.drawnOnce = 1;
}

}  // namespace

bool NakModelTooSmall(float size, float distance) {
  return (size <= 50 && distance > 3000) || (size <= 100 && distance > 5000) || (size <= 200 && distance > 7000) ||
         (size <= 300 && distance > 9000);
}

bool NakModelVisible(NakModel& m, const Model& model, const D3DXVECTOR3& eye) {
  const D3DXVECTOR3 toCentre = V(m.centre) - eye;
  m.cameraDistance = D3DXVec3Length(&toCentre);
  if (model.distanceCull && m.cameraDistance > model.instanceDistance) return false;
  if (m.alwaysVisible) return true;
  const D3DXVECTOR3 size = V(m.boundsMax) - V(m.boundsMin);
  if (!model.noSizeCull && NakModelTooSmall(D3DXVec3Length(&size), m.cameraDistance)) return false;
  if (m.sharePose && !m.poseLink) return true;
  return g_Frustum.BoxInside(V(m.centre) + V(m.boundsMax), V(m.centre) - V(m.boundsMax)) != 0;
}

void UpdateNakModels(int pass) {
  auto& models = g_NakModels.models;
  if (pass == 0)
    for (NakModel& m : models)
      if (Model* model = Drawable(m) ? GetModel(m.model) : nullptr) UpdateState(m, *model);
  // The forward frame has no draw pass of its own for the game manager: it
  // runs here, once a frame in the main view, with the clamped frame time
  // (the deferred frame runs it itself). The dynamic bodies bring their
  // instances' poses up to date in it.
  if (pass == 0 && !GameConfig.deffered && g_Camera.viewFlag == 1)
    CallService(g_App.control.gameDraw, getFrameTime());
  // Opaque instances of the pass first, blended ones of pass 0 after them.
  for (int loop = 0; loop < (pass == 0 ? 2 : 1); ++loop)
    for (size_t i = 0; i < models.size(); ++i) {
      NakModel& m = models[i];
      Model* model = Drawable(m) && m.visible ? GetModel(m.model) : nullptr;
      if (!model || (m.pass != 0) != (pass != 0)) continue;
      const bool blended = model->alphaMode >= 2;
      if (pass == 0 && blended != (loop == 1)) continue;
      DrawInstance(int32_t(i), m, *model);
    }
}

void RenderNakModels() {
  auto& models = g_NakModels.models;
  IDirect3DDevice9* d = RenderDevice;
  bool began = false;
  for (size_t i = 0; i < models.size(); ++i) {
    NakModel& m = models[i];
    if (!m.active || !m.enabled || !m.hasModel || !m.specialPass) continue;
    Model* model = GetModel(m.model);
    if (!model) continue;
    if (CallService(g_App.control.menuState) == 0) AdvanceMotion(int32_t(i), m);
    const D3DXVECTOR3 toCentre = V(m.centre) - g_Camera.eye;
    m.cameraDistance = D3DXVec3Length(&toCentre);
    if (!(m.sharePose && !m.poseLink) &&
        !g_Frustum.BoxInside(V(m.centre) + V(m.boundsMax), V(m.centre) - V(m.boundsMax)))
      continue;
    if (!began && d) {
      d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    }
    began = true;
    m.lod = m.lodCount > 1 ? std::min(int32_t(m.cameraDistance / 2000.0f), m.lodCount - 1) : 0;
    DrawInstance(int32_t(i), m, *model);
  }
  // The rest state the next model draw assumes.
  if (began && d) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  }
}

void UpdateNakModelBeams(float now) {
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    NakModel& m = g_NakModels.models[i];
    if (!m.active || !m.enabled || !m.hasModel) continue;
    if (m.damageArmed && m.damageState == 1) m.damageState = 2;
    if (m.fuseArmed && now - m.fuseStart > 1.0f) {
      m.fuseArmed = 0;
      CallService(g_App.combat.explodeNakModel, int32_t(i));
    }
  }
}

void WireNakModelUpdate() {
  SetService(g_App.level.updateNakModelsInView, UpdateNakModels);
  SetService(g_App.level.renderNakModels, RenderNakModels);
  SetService(g_App.level.updateNakModelBeams, [] {
    if (CallService(g_App.control.menuState) != 0) return;
    UpdateNakModelBeams(CallService(g_App.render.worldTime));
  });
}
