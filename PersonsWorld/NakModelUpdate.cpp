#include "PersonsWorld/NakModelUpdate.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Control/GameMgr.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Platform/D3D/D3D9.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/Frustum.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "load3d/LevelCollision.h"
#include "Misc/LogMgr.h"
#include "load3d/NakModelPhysics.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Person.h"
#include "PersonsWorld/ModelRender.h"

namespace {

D3DXVECTOR3 V(const Vec3& v) { return D3DXVECTOR3(v.x, v.y, v.z); }

bool Drawable(const NakModel& m) { return m.active && m.enabled && m.hasModel && !m.specialPass; }

// Step 5 of the state update, also run by the special pass: the motion, the
// spin (a turning instance carries the hero standing on it; path instances
// carry theirs while they turn in the draw) and the texture frames.
void AdvanceFrames(int32_t index, NakModel& m, const Model& model) {
  AdvanceNakModelAnimation(m, model, FrameStep);
  const Vec3 oldSpin = m.spin;
  m.spin = Vec3(m.spin.x + m.spinSpeed.x * FrameStep, m.spin.y + m.spinSpeed.y * FrameStep,
                m.spin.z + m.spinSpeed.z * FrameStep);
  if (m.kind != 4) CarryHeroOnNakModel(index, oldSpin, m.spin);
  AdvanceNakModelTextureFrame(m, model, NakModelTextureFrames(m), FrameStep);
}

bool GameRuns() { return MenuPageNumber == 0; }

// The state of one instance in the frame: damage, spin, texture frames and visibility.
void UpdateState(NakModel& m, Model& model) {
  m.visible = 0;
  if (m.damageArmed && m.damageState == 1) m.damageState = 2;
  if (MainViewActive())
    AdvanceFrames(int32_t(&m - g_NakModels.models.data()), m, model);
  m.scroll[0] += FrameStep * m.scrollSpeed[0];
  m.scroll[1] += FrameStep * m.scrollSpeed[1];
  m.visible = NakModelVisible(m, model, g_Camera.eye) ? 1 : 0;
}

// The shared model record filled with the instance's values, then drawn.
void DrawInstance(int32_t index, NakModel& m, Model& model) {
  if (GameRuns()) TurnNakModelOnPath(index, m, FrameStep);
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
  const Model* own = GetModel(m.model);
  FinishNakModelDraw(index, m, own ? *own : model, model);
  model.orientation = keepOrientation;
  m.drawnOnce = 1;
}

}  // namespace

int BuildNakModelBoneMatrices(NakModel& m, const Model& own, const Model& drawn) {
  constexpr float kDegree = 0.017453292f;
  const bool sameBones = &own == &drawn;
  const int32_t lod = std::clamp(m.lod, 0, 3);
  const size_t bones = std::min<size_t>(drawn.boneMatrices.size(), drawn.bones.size());
  if (m.colliderCorners.size() < own.colliders.size() * 8) m.colliderCorners.resize(own.colliders.size() * 8);
  int placed = 0;
  for (size_t i = 0; i < own.colliders.size(); ++i) {
    const BoneCollider& c = own.colliders[i];
    if (!c.enabled) continue;
    int32_t bone = int32_t(i);
    if (!sameBones) bone = i < 128 ? m.lodBoneMaps[lod][i] : -1;
    D3DXMATRIX boneWorld;
    if (bone >= 0 && size_t(bone) < bones)
      boneWorld = drawn.boneMatrices[size_t(bone)];
    else if (i < own.bones.size())
      boneWorld = own.bones[i].bindMatrix;
    else
      continue;
    D3DXMATRIX turn, shift;
    D3DXMatrixRotationYawPitchRoll(&turn, c.angles.y * kDegree, c.angles.x * kDegree, c.angles.z * kDegree);
    D3DXMatrixTranslation(&shift, c.offset.x, c.offset.y, c.offset.z);
    const D3DXMATRIX world = turn * shift * boneWorld;
    for (size_t k = 0; k < 8; ++k) {
      D3DXVECTOR3 w;
      D3DXVec3TransformCoord(&w, &c.corners[k], &world);
      m.colliderCorners[i * 8 + k] = Vec3(w.x, w.y, w.z);
    }
    ++placed;
  }
  return placed;
}

void FinishNakModelDraw(int32_t index, NakModel& m, const Model& own, const Model& drawn) {
  if (!drawn.boneMatrices.empty()) m.rootBoneMatrix = drawn.boneMatrices[0];
  if (m.poseLink) {
    const int boxes = BuildNakModelBoneMatrices(m, own, drawn);
    if (!m.drawnOnce)
      LOG_MSG(1, "Placed model [" + std::to_string(index) + "] hit boxes from its bones [" + std::to_string(boxes) + "]");
  }
  if (m.physicsNotify && m.kind == 0 && !m.blockNotify) CallService(g_App.physicsLevel.updateBoneDrivenShapes, index);
}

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
  if (pass == 0 && !GameConfig.deffered && g_Camera.viewFlag == 1) CallService(g_App.control.gameDraw, getFrameTime());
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
    if (GameRuns()) AdvanceFrames(int32_t(i), m, *model);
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

bool TurnNakModelOnPath(int32_t index, NakModel& m, float frameStep) {
  if (m.kind != 4 || m.turnRate == 0) return false;
  const Vec3 oldSpin = m.spin;
  // The rate's sign points at the target (the heading step chose it so).
  m.spin.y += frameStep * m.turnRate;
  const bool passed = m.turnRate > 0 ? m.spin.y >= m.targetYaw : m.spin.y <= m.targetYaw;
  if (passed) {
    m.spin.y = m.targetYaw;
    m.turnRate = 0;
  }
  CarryHeroOnNakModel(index, oldSpin, m.spin);
  return passed;
}

int32_t NakModelTextureFrames(const NakModel& m) {
  if (m.texture < 0 || m.texture >= TEXTURE_SLOTS) return 1;
  return std::max<int32_t>(1, TextureSlots[m.texture].frameCount);
}

void AdvanceNakModelTextureFrame(NakModel& m, const Model& model, int32_t frames, float frameStep) {
  if (frames <= 1 || !model.animatedTexture) return;
  m.textureFrame += frameStep * model.textureAnimSpeed * 0.01f;
  if (m.textureFrame >= float(frames)) m.textureFrame = model.holdLastTextureFrame ? float(frames - 1) : 0.0f;
}

void NakModelBeam(const NakModel& m, D3DXVECTOR3* start, D3DXVECTOR3* end) {
  *start = V(m.beamOrigin) + V(m.beamOffset);
  D3DXMATRIX turn;
  D3DXMatrixRotationYawPitchRoll(&turn, m.beamAngles.y, m.beamAngles.x, m.beamAngles.z);
  const D3DXVECTOR3 ahead(0, 0, 1);
  D3DXVECTOR3 along;
  D3DXVec3TransformNormal(&along, &ahead, &turn);
  *end = *start + along * m.beamLength;
}

void DrawNakModelBeamStrip(const D3DXVECTOR3& start, const D3DXVECTOR3& end, const D3DXVECTOR3& eye, float width,
                           D3DCOLOR colour) {
  IDirect3DDevice9* d = RenderDevice;
  if (!d) return;
  // The strip's side: across the beam and across the line to the eye.
  D3DXVECTOR3 along = end - start, toEye = eye - (start + end) * 0.5f, side;
  D3DXVec3Cross(&side, &along, &toEye);
  if (D3DXVec3LengthSq(&side) <= 0) return;
  D3DXVec3Normalize(&side, &side);
  side *= width * 0.5f;
  const D3DXVECTOR3 corners[6] = {start - side, start + side, end + side, start - side, end + side, end - side};
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  d->SetTransform(D3DTS_WORLD, &identity);
  d->SetVertexShader(nullptr);
  d->SetPixelShader(nullptr);
  d->SetTexture(0, nullptr);
  d->SetFVF(D3DFVF_XYZ);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
  d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, corners, sizeof(D3DXVECTOR3));
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
}

void UpdateNakModelBeams(float now) {
  // Whether each instance's beam met the level last frame: the log names the
  // moment a beam is crossed, not every frame it stays so.
  static std::vector<uint8_t> crossed;
  static const NakModel* table = nullptr;
  if (table != g_NakModels.models.data()) crossed.clear();  // a new level's instances
  table = g_NakModels.models.data();
  crossed.resize(g_NakModels.models.size(), 0);
  for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
    NakModel& m = g_NakModels.models[i];
    if (!m.active || !m.enabled || !m.hasModel) continue;
    if (m.damageArmed && m.damageState == 1) m.damageState = 2;
    if (m.fuseArmed && now - m.fuseStart > 1.0f) {
      m.fuseArmed = 0;
      CallService(g_App.combat.explodeNakModel, int32_t(i));
    }
    if (!m.beamOn || m.fuseArmed) continue;
    D3DXVECTOR3 start, end;
    NakModelBeam(m, &start, &end);
    const bool hit = IntersectSegmentLevel(&start, &end, 1);
    if (hit && !crossed[i])
      LOG_MSG(1,
              "Placed model [" + std::to_string(i) + "] beam crossed, action [" + std::to_string(m.beamAction) + "]");
    crossed[i] = hit ? 1 : 0;
    if (hit && m.beamAction == 1) CallService(g_App.combat.explodeNakModel, int32_t(i));
    if (hit && m.beamAction == 2) CallService(g_App.combat.startNakModelFuse, int32_t(i));
    DrawNakModelBeamStrip(start, end, g_Camera.eye, 0.25f, D3DCOLOR_ARGB(255, 32, 32, 32));
  }
}

void WireNakModelUpdate() {
  SetService(g_App.level.updateNakModelsInView, UpdateNakModels);
  SetService(g_App.level.renderNakModels, RenderNakModels);
  SetService(g_App.level.updateNakModelBeams, [] {
    if (MenuPageNumber != 0) return;
    UpdateNakModelBeams(g_FrameTiming.gameTime);
  });
}
