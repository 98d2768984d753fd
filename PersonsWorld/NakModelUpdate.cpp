#include "PersonsWorld/NakModelUpdate.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Control/GameMgr.h"
#include "Effects/FlameSources.h"
#include "Effects/FogVolumes.h"
#include "Misc/BehaviourLog.h"
#include "Misc/Console.h"
#include "Misc/DebugQueue.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Platform/D3D/D3D9.h"
#include "Render/Camera.h"
#include "Render/DebugDraw.h"
#include "Render/DeviceObjects.h"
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
#include "persons/ProcessPersons.h"
#include "PersonsWorld/ModelRender.h"

uint8_t DrawNakModels = 1;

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

float Now() { return g_FrameTiming.gameTime; }

// The bodies have placed their instances once two physics steps have run
// since the level load; an instance without a body need not wait for them.
// Until then a bodied instance's state stands still and it is not drawn.
bool PhysicsSettled() { return CallService(g_App.saves.physicsStepsInLevel) >= 2; }
bool HasBody(int32_t index) { return CallService(g_App.physics.modelBodyActor, index) != nullptr; }
bool ReadyForFrame(int32_t index) { return PhysicsSettled() || !HasBody(index); }

// Each instance's last light selection, kept from draw to draw (a new
// level's table starts them afresh): an instance that has not moved keeps
// its lights without choosing them and casting their rays again.
ModelLightCache* InstanceLightCache(int32_t index) {
  static std::vector<ModelLightCache> caches;
  static const NakModel* table = nullptr;
  if (table != g_NakModels.models.data()) caches.clear();
  table = g_NakModels.models.data();
  if (caches.size() < g_NakModels.models.size()) caches.resize(g_NakModels.models.size());
  return index >= 0 && size_t(index) < caches.size() ? &caches[size_t(index)] : nullptr;
}

// The model of an attachment slot of `own` (slot 31: the destroyed variant), or null.
Model* AttachedModel(const Model& own, size_t slot) {
  if (slot >= own.attachments.size() || !own.attachments[slot].used) return nullptr;
  return GetModel(own.attachments[slot].modelIndex);
}

// The fading light of an instance fading into its destroyed variant burns
// down over one and a half fade times; once the fade time has passed the
// fade is complete and the light goes out.
void StepFade(NakModel& m) {
  if (m.fadeState != 1) return;
  FlameSource* light = m.fadingLight && m.flameOrLight >= 0 && m.flameOrLight < MAX_FLAME_SOURCES
                           ? &FlameSources[size_t(m.flameOrLight)]
                           : nullptr;
  const float passed = Now() - m.fadeStart;
  if (light && m.fadeTime > 0) light->setSize(light->baseSize() * std::max(0.0f, 1.0f - passed / (m.fadeTime * 1.5f)));
  if (passed > m.fadeTime) {
    m.fadeState = 2;
    if (light) light->setOn(0);
  }
}

// The instance's impact sound, when one is due and the last one has ended.
void StepImpactSound(NakModel& m, const Model& model) {
  if (!m.impactPending) return;
  m.impactPending = 0;
  if (!GameConfig.soundOn || NakModelSoundPlaying(m.impactSound)) return;
  m.impactSound = PlayNakModelImpactSound(V(m.impactPosition), model.materialId, m.model);
  LOG_MSG(2, "Placed model [" + std::to_string(&m - g_NakModels.models.data()) + "] impact sound [" +
                 std::to_string(m.impactSound) + "]", LogSource::Hidden);
}

// The state of one instance in the frame: damage, the fade and its light,
// the impact sound, spin, texture frames and visibility.
void UpdateState(int32_t index, NakModel& m, Model& model) {
  m.visible = 0;
  if (m.damageArmed && m.damageState == 1) m.damageState = 2;
  StepFade(m);
  StepImpactSound(m, model);
  if (MainViewActive()) AdvanceFrames(index, m, model);
  m.visible = NakModelVisible(m, model, g_Camera.eye) ? 1 : 0;
}

// Which model an instance is drawn with: its level of detail (the special
// pass chose `lod` already), its alternative model, or, once its fade is
// over (or, in the first loop, after armed damage), its destroyed variant,
// whose texture it takes.
Model& DrawnModel(NakModel& m, Model& own, int loop, bool special) {
  Model* drawn = &own;
  if (special || (LevelOfDetail && m.lodCount >= 2 && m.fadeState == 0)) {
    if (!special)
      m.lod = std::min(int32_t(m.cameraDistance / std::max(own.farDistance2, 1.0f)), m.lodCount - 1);
    const int32_t lod = std::clamp(m.lod, 0, 3);
    if (!(m.sharePose && !m.poseLink && !m.drawnOnce))
      if (Model* level = GetModel(m.lodModels[lod])) drawn = level;
  }
  if (m.useAlternative)
    if (Model* alternative = GetModel(m.alternativeModel)) drawn = alternative;
  if (m.fadeState == 3 || (loop == 0 && m.damageState == 2))
    if (Model* variant = AttachedModel(own, 31)) {
      drawn = variant;
      if (variant->texture >= 0) m.texture = variant->texture;
    }
  return *drawn;
}

// Where the drawn model stands: a moving instance, or one whose model is a
// body (kind 2 and up), is placed by its body's world, less the model's box
// centre the body is centred on (none in the ragdoll physics mode); any
// other by its spin and its world.
D3DXMATRIX NakModelOrientation(const NakModel& m, const Model& own) {
  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, m.scale.x != 0 ? m.scale.x : 1, m.scale.y != 0 ? m.scale.y : 1,
                    m.scale.z != 0 ? m.scale.z : 1);
  D3DXMATRIX back;
  D3DXMatrixIdentity(&back);
  if (GameConfig.physics == 0) {
    const D3DXVECTOR3& c = own.collisionBoxCentre;
    D3DXMatrixTranslation(&back, -scale._11 * c.x, -scale._22 * c.y, -scale._33 * c.z);
  }
  if (own.modelKind >= 2 || m.kind != 0) return scale * back * NakModelWorld(m);
  D3DXMATRIX spin;
  D3DXMatrixRotationYawPitchRoll(&spin, m.spin.y, m.spin.x, m.spin.z);
  return scale * spin * back * NakModelWorld(m);
}

// The fade into the destroyed variant: the variant's corners mixed in by the
// fade's weight (its full weight from 0.6 fade times on), and the weight as
// the second texture's alpha; a finished fade shows the variant from the
// next draw on.
void SetFadeTween(NakModel& m, const Model& own, Model& drawn) {
  if (m.fadeState != 1 && m.fadeState != 2) return;
  float t = 1.0f;
  if (m.fadeState == 1 && m.fadeTime > 0) t = std::clamp((Now() - m.fadeStart) / (m.fadeTime * 0.6f), 0.0f, 1.0f);
  if (m.fadeState == 2) m.fadeState = 3;
  if (!AttachedModel(own, 31)) return;
  drawn.tween = 1;
  drawn.tweenModel = own.attachments[31].modelIndex;
  drawn.tweenFactor = t;
  drawn.secondaryAlpha = uint8_t(t * 255.0f);
}

// One draw of an instance: `loop` 0 for the first loop, 1 for the blended
// instances drawn after it; `second` for the second pass; `special` for the
// special pass (its level of detail chosen by the caller). `drawOnly` draws
// and moves nothing on: no path turn or scroll, no eyes' gaze step, no bone
// hit boxes, turrets or physics told.
void DrawInstance(int32_t index, NakModel& m, Model& own, int loop, bool second, bool special,
                  bool drawOnly = false) {
  Model& drawn = DrawnModel(m, own, loop, special);
  if (GameRuns() && !drawOnly) {
    TurnNakModelOnPath(index, m, FrameStep);
    m.scroll[0] += FrameStep * m.scrollSpeed[0];
    m.scroll[1] += FrameStep * m.scrollSpeed[1];
  }
  // What the draw changes in the shared model record beyond the placement.
  const D3DXMATRIX keepOrientation = drawn.orientation;
  const uint8_t keepBump = drawn.bumpMapped, keepSharedSet = drawn.useSharedAnimSet, keepGlow = drawn.glowOnly;
  const uint8_t keepSecOn = drawn.secondaryOn, keepSecMode = drawn.secondaryMode, keepAlphaMode = drawn.alphaMode;
  const int32_t keepSecTex = drawn.secondaryTexture;
  const int32_t* keepRemap = drawn.boneRemap;
  drawn.orientation = NakModelOrientation(m, own);
  drawn.position = D3DXVECTOR3(0, 0, 0);
  drawn.yawOffset = 0;
  drawn.hasAttachments = 0;
  drawn.hasCarrier = 0;
  if (m.texture >= 0) drawn.texture = m.texture;
  if (m.normalMap >= 0) drawn.normalMap = m.normalMap;
  drawn.secondaryOn = own.secondaryOn;
  drawn.secondaryMode = own.secondaryMode;
  drawn.secondaryTexture = own.secondaryTexture;
  drawn.bumpMapped = m.cameraDistance < own.farDistance ? m.bumpMapped : 0;
  drawn.shadowCasting = 0;
  drawn.centreAtCamera = 0;
  drawn.maxLights = 0;
  drawn.isPerson = 0;
  drawn.useSharedAnimSet = 0;
  drawn.tween = 0;
  drawn.secondaryAlpha = 0;
  drawn.glowOnly = 0;
  drawn.boneRemap = nullptr;
  drawn.toonFadeStart = 0;
  drawn.lit = 1;
  drawn.lightOcclusion = 1;
  drawn.alphaMode = own.alphaMode;
  static MotionTrack still{};
  still.frame = m.frame;
  drawn.trackA = drawn.trackB = &still;
  drawn.fadeTrackA = drawn.fadeTrackB = nullptr;
  drawn.lightCache = drawOnly ? nullptr : InstanceLightCache(index);
  drawn.personBound = 1;
  drawn.personIndex = index;
  if (own.modelKind == 14 && loop == 1) {
    drawn.personBound = 3;
    drawn.personIndex = m.physicsBody;
  }
  drawn.poseLink = m.poseLink;
  drawn.sharePose = m.drawnOnce ? m.sharePose : 0;
  const D3DXVECTOR3 reach = V(m.boundsMax);
  drawn.lightReachSq = D3DXVec3LengthSq(&reach);
  drawn.textureFrame = m.textureFrame;
  drawn.centre = V(m.centre);
  drawn.scrollU = m.scroll[0];
  drawn.scrollV = m.scroll[1];
  drawn.scrollSpeedU = m.scrollSpeed[0];
  drawn.scrollSpeedV = m.scrollSpeed[1];
  drawn.brightness = m.brightness;
  drawn.tint = 0xFF000000u | (uint32_t(m.tintGrey) << 16) | (uint32_t(m.tintGrey) << 8) | m.tintGrey;
  drawn.outline = m.outline;
  drawn.outlineColour = m.outlineColour;
  drawn.outlineWidth = m.outlineWidth;
  drawn.role1Pitch = drawn.pitch = drawn.yaw = drawn.roll = 0;
  drawn.pitch2 = drawn.yaw2 = drawn.roll2 = drawn.pitch3 = drawn.yaw3 = drawn.roll3 = 0;
  SetFadeTween(m, own, drawn);
  if (second) {
    drawn.bumpMapped = 0;
    drawn.lit = 0;
    drawn.surfaceMode = 1;
    if (NakModelTextureFrames(m) >= 2 && own.animatedTexture) {
      drawn.surfaceMode = 2;
      drawn.surfaceFrame = m.lod;
      drawn.surfaceBlend = float(m.lod);
    }
  }
  if (drawOnly) {
    RenderModelInstanceOnly(drawn);
    return;
  }
  RenderModelInstance(drawn);
  // The turrets mounted on its bones follow the pose just made.
  CallService(g_App.entity.notifyModelUpdated, index);
  drawn.surfaceMode = 0;
  drawn.tween = 0;
  FinishNakModelDraw(index, m, own, drawn);
  drawn.orientation = keepOrientation;
  drawn.bumpMapped = keepBump, drawn.useSharedAnimSet = keepSharedSet, drawn.glowOnly = keepGlow;
  drawn.secondaryOn = keepSecOn, drawn.secondaryMode = keepSecMode, drawn.secondaryTexture = keepSecTex;
  drawn.alphaMode = keepAlphaMode, drawn.boneRemap = keepRemap;
  // The instance's light cache is its own: no later draw of the shared model
  // record reads it.
  drawn.lightCache = nullptr;
  m.drawnOnce = 1;
}

// What an instance's draw writes into the shared model record (the
// placement and settings DrawInstance gives it, the pose and the last world
// matrix), kept and put back around a draw that moves nothing. What the
// skinned buffer holds (`skinned`) stays as the draw left it: it says what
// the buffer now contains.
struct KeptInstanceModel {
  Model& m;
  std::unique_ptr<Model> saved = std::make_unique<Model>();  // the fields below, copied one by one
  std::vector<D3DXMATRIX> boneMatrices, attachmentMatrix, skin, current;
  explicit KeptInstanceModel(Model& model) : m(model) {
    Copy(*saved, m);
    boneMatrices = m.boneMatrices;
    attachmentMatrix = m.attachmentMatrix;
    if (m.skinMatrices) skin.assign(m.skinMatrices, m.skinMatrices + m.boneCount);
    for (const ModelBone& b : m.bones) current.push_back(b.currentMatrix);
  }
  ~KeptInstanceModel() {
    Copy(m, *saved);
    m.boneMatrices = boneMatrices;
    m.attachmentMatrix = attachmentMatrix;
    if (m.skinMatrices) std::copy(skin.begin(), skin.end(), m.skinMatrices);
    for (size_t i = 0; i < current.size() && i < m.bones.size(); ++i) m.bones[i].currentMatrix = current[i];
  }
  static void Copy(Model& to, const Model& from) {
    to.orientation = from.orientation, to.position = from.position, to.centre = from.centre;
    to.yawOffset = from.yawOffset, to.hasAttachments = from.hasAttachments, to.hasCarrier = from.hasCarrier;
    to.texture = from.texture, to.normalMap = from.normalMap;
    to.secondaryOn = from.secondaryOn, to.secondaryMode = from.secondaryMode;
    to.secondaryTexture = from.secondaryTexture, to.secondaryAlpha = from.secondaryAlpha;
    to.bumpMapped = from.bumpMapped, to.shadowCasting = from.shadowCasting, to.centreAtCamera = from.centreAtCamera;
    to.maxLights = from.maxLights, to.isPerson = from.isPerson, to.useSharedAnimSet = from.useSharedAnimSet;
    to.tween = from.tween, to.tweenModel = from.tweenModel, to.tweenFactor = from.tweenFactor;
    to.glowOnly = from.glowOnly, to.boneRemap = from.boneRemap, to.toonFadeStart = from.toonFadeStart;
    to.lit = from.lit, to.lightOcclusion = from.lightOcclusion, to.alphaMode = from.alphaMode;
    to.trackA = from.trackA, to.trackB = from.trackB, to.fadeTrackA = from.fadeTrackA, to.fadeTrackB = from.fadeTrackB;
    to.lightCache = from.lightCache, to.personBound = from.personBound, to.personIndex = from.personIndex;
    to.poseLink = from.poseLink, to.sharePose = from.sharePose, to.lightReachSq = from.lightReachSq;
    to.textureFrame = from.textureFrame, to.scrollU = from.scrollU, to.scrollV = from.scrollV;
    to.scrollSpeedU = from.scrollSpeedU, to.scrollSpeedV = from.scrollSpeedV;
    to.brightness = from.brightness, to.tint = from.tint;
    to.outline = from.outline, to.outlineColour = from.outlineColour, to.outlineWidth = from.outlineWidth;
    to.role1Pitch = from.role1Pitch, to.pitch = from.pitch, to.yaw = from.yaw, to.roll = from.roll;
    to.pitch2 = from.pitch2, to.yaw2 = from.yaw2, to.roll2 = from.roll2;
    to.pitch3 = from.pitch3, to.yaw3 = from.yaw3, to.roll3 = from.roll3;
    to.surfaceMode = from.surfaceMode, to.surfaceFrame = from.surfaceFrame, to.surfaceBlend = from.surfaceBlend;
    to.boundsMin = from.boundsMin, to.boundsMax = from.boundsMax, to.shadowYaw = from.shadowYaw;
    to.lastWorld = from.lastWorld;
  }
};

}  // namespace

void DrawNakModelsOnly() {
  auto& models = g_NakModels.models;
  for (int loop = 0; loop < 2; ++loop)
    for (size_t i = 0; i < models.size(); ++i) {
      const NakModel& placed = models[i];
      Model* model = Drawable(placed) ? GetModel(placed.model) : nullptr;
      if (!model || placed.pass != 0 || model->modelKind == 17 || model->modelKind == 18 || model->modelKind == 19)
        continue;
      if ((model->alphaMode >= 2) != (loop == 1)) continue;
      // Near the camera an instance is drawn with its per-pixel lit passes,
      // beyond the model's far distance without (and with its farther level
      // of detail): both.
      const float distances[2] = {0.0f, std::max(model->farDistance, model->farDistance2)};
      for (int far = 0; far < (placed.bumpMapped || placed.lodCount >= 2 ? 2 : 1); ++far) {
        NakModel copy = placed;
        copy.cameraDistance = distances[far];
        Model& drawn = DrawnModel(copy, *model, loop, false);
        KeptInstanceModel kept(drawn);
        DrawInstance(int32_t(i), copy, *model, loop, false, false, true);
      }
    }
}

int BuildNakModelBoneMatrices(NakModel& m, const Model& own, const Model& drawn) {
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
    const D3DXMATRIX world = c.Placement() * boneWorld;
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

// The collision view ("debug" 2): an instance's collision boxes outlined (the
// twelve edges of each used box's world corners) and its collision mesh as a
// wireframe, queued with the frame's debug lines.
void QueueCollisionShapes(const NakModel& m, const Model& own) {
  auto line = [](const Vec3& a, const Vec3& b, uint32_t colour) {
    QueueDebugLine(DebugLine{{a.x, a.y, a.z}, {b.x, b.y, b.z}, colour});
  };
  for (size_t b = 0; b * 8 + 8 <= m.boxCornersWorld.size() && b < own.collisionBoxes.size(); ++b) {
    if (!own.collisionBoxes[b].used) continue;
    const Vec3* c = &m.boxCornersWorld[b * 8];  // corner k: +x bit 0, +z bit 1, +y bit 2
    for (int k = 0; k < 8; ++k)
      for (int bit : {1, 2, 4})
        if (!(k & bit)) line(c[k], c[k | bit], 0xFFFFFF00u);
  }
  const Model* mesh = m.collisionVertices.empty() ? nullptr : GetModel(own.collisionMesh);
  if (!mesh) return;
  const std::vector<Vec3>& v = m.collisionVertices;
  const size_t triangles = std::min<size_t>(mesh->triangleCount, mesh->triangles.size() / 3);
  for (size_t t = 0; t < triangles; ++t) {
    const uint16_t* ix = &mesh->triangles[t * 3];
    if (ix[0] >= v.size() || ix[1] >= v.size() || ix[2] >= v.size()) continue;
    for (int e = 0; e < 3; ++e) line(v[ix[e]], v[ix[(e + 1) % 3]], 0xFF00FFFFu);
  }
}

void UpdateNakModels(int pass) {
  auto& models = g_NakModels.models;
  // Placed models switched off: neither moved on nor drawn.
  if (pass == 0 && DrawNakModels)
    for (size_t i = 0; i < models.size(); ++i) {
      NakModel& m = models[i];
      Model* model = Drawable(m) ? GetModel(m.model) : nullptr;
      if (!model || model->modelKind == 17 || model->modelKind == 18 || model->modelKind == 19) continue;
      if (ReadyForFrame(int32_t(i))) UpdateState(int32_t(i), m, *model);
    }
  // The forward frame has no draw pass of its own for the game manager: it
  // runs here, once a frame in the main view, with the clamped frame time
  // (the deferred frame runs it itself). The dynamic bodies bring their
  // instances' poses up to date in it.
  if (pass == 0 && !GameConfig.deffered && g_Camera.viewFlag == 1) CallService(g_App.control.gameDraw, getFrameTime());
  if (!DrawNakModels) return;
  if (RenderDevice) RenderDevice->SetRenderState(D3DRS_FILLMODE, WireframeMode ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
  // The instances of the pass first (in the normal pass the opaque ones),
  // then, in the normal pass, the blended ones; an instance with a body waits
  // for the physics to place it.
  for (int loop = 0; loop < (pass == 0 ? 2 : 1); ++loop)
    for (size_t i = 0; i < models.size(); ++i) {
      NakModel& m = models[i];
      Model* model = Drawable(m) && m.visible ? GetModel(m.model) : nullptr;
      if (!model || (m.pass != 0) != (pass != 0)) continue;
      const bool blended = model->alphaMode >= 2;
      if (pass == 0 && blended != (loop == 1)) continue;
      if (loop == 1 && !ReadyForFrame(int32_t(i))) continue;
      if (DebugLevel == 2) QueueCollisionShapes(m, *model);
      DrawInstance(int32_t(i), m, *model, loop, pass != 0, false);
    }
}

void RenderNakModels() {
  // The special pass draws into the two fog-depth targets: only with placed
  // models drawn and the fog-volume option on.
  if (!DrawNakModels || !FogVolumeOptionOn()) return;
  auto& models = g_NakModels.models;
  IDirect3DDevice9* d = RenderDevice;
  // The instances of the pass, advanced once a frame and culled once.
  std::vector<size_t> drawn;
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
    m.lod = m.lodCount > 1 ? std::min(int32_t(m.cameraDistance / 2000.0f), m.lodCount - 1) : 0;
    drawn.push_back(i);
  }
  if (drawn.empty() || !d) return;
  NoteBehaviourStarted("pass", "special");
  IDirect3DSurface9* kept = nullptr;
  if (FAILED(d->GetRenderTarget(0, &kept)) || !kept) return;
  D3DVIEWPORT9 viewport{};
  d->GetViewport(&viewport);
  for (CurrentFogPass = 0; CurrentFogPass < 2; ++CurrentFogPass) {
    d->SetRenderTarget(0, FogDepthTargetSurface[CurrentFogPass]);
    d->SetViewport(&viewport);
    for (size_t i : drawn) {
      Model* model = GetModel(models[i].model);
      if (!model) continue;
      // The model draw leaves its own blend states behind: set them for each.
      d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      DrawInstance(int32_t(i), models[i], *model, 0, false, true);
    }
  }
  CurrentFogPass = 0;
  // The targets hold the pass's models: the next fog pass clears them again.
  FogDepthTargetsClear = false;
  d->SetRenderTarget(0, kept);
  kept->Release();
  d->SetViewport(&viewport);
  // The rest state the next model draw assumes.
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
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

void RunNakModelBeamPass() {
  if (MenuPageNumber != 0 || !MainViewActive() || !PhysicsSettled()) return;
  UpdateNakModelBeams(g_FrameTiming.gameTime);
}

void WireNakModelUpdate() {
  SetService(g_App.level.updateNakModelsInView, UpdateNakModels);
  SetService(g_App.level.renderNakModels, RenderNakModels);
  SetService(g_App.level.updateNakModelBeams, RunNakModelBeamPass);
}
