// Damage, destruction and blasts of placed models.
#include "Combat/LevelModelDamage.h"

#include <algorithm>
#include <cstring>

#include "Combat/Explosions.h"
#include "Combat/Projectiles.h"
#include "Effects/Emitters.h"
#include "Effects/FlameSources.h"
#include "EffectsWorld/Decals.h"
#include "Misc/BehaviourLog.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Platform/MsRand.h"
#include "Render/FrameTiming.h"
#include "Sound/Sound.h"
#include "load3d/LevelFile.h"
#include "load3d/LevelMap.h"
#include "persons/Model.h"
#include "persons/NakModel.h"

namespace {

// Whether the model has crack pieces to break into (used attachment slots
// other than slot 31, its broken state).
bool HasCrackPieces(int32_t modelIndex) {
  const Model* model = GetModel(modelIndex);
  if (!model) return false;
  for (size_t s = 0; s < model->attachments.size(); ++s)
    if (s != 31 && model->attachments[s].used && model->attachments[s].modelIndex != -1) return true;
  return false;
}

NakModel* ModelAt(int32_t index) {
  return index >= 0 && size_t(index) < g_NakModels.models.size() ? &g_NakModels.models[size_t(index)] : nullptr;
}

void ScorchMark(const D3DXVECTOR3& at) {
  D3DXVECTOR3 centre = at;
  AddDecal(&centre, nullptr, 100.0f, 2, 0, 0, 0);
}

// A destroyed model lights its linked level lights up.
void RaiseLinkedLights(const NakModel& m) {
  for (int i = 0; i < 8; ++i) {
    const int32_t light = m.lightLinks[i];
    if (!m.lightLinkOn[i] || light < 0 || size_t(light) >= MainMap.lights.size() || !MainMap.lights[size_t(light)])
      continue;
    LevelLight& l = *MainMap.lights[size_t(light)];
    if (m.lightLinkDelta[i] == 0) {
      l.setAnimationState(8);
      continue;
    }
    if (l.animationState() != 255) l.setAnimationState(11);
    l.setFixedIntensity(uint8_t(std::min(255, int(l.fixedIntensity()) + int(m.lightLinkDelta[i]))));
  }
}

// A destroyed model comes down with the impact sound of its material, and
// one with a destroyed variant (and no crack pieces to break into) turns into
// it: over its fade time, with the fire of a fading light breaking out on it
// and burning down, or at once.
void StartDestroyedLook(NakModel& m, bool breaks) {
  m.impactPending = 1;
  m.impactPosition = m.position;
  if (breaks || m.alternativeModel == -1 || m.fadeState != 0) return;
  if (m.fadeTime <= 0) {
    m.fadeState = 3;
    return;
  }
  m.fadeState = 1;
  m.fadeStart = g_FrameTiming.gameTime;
  if (m.fadingLight && m.flameOrLight >= 0 && m.flameOrLight < MAX_FLAME_SOURCES) {
    FlameSource& light = FlameSources[size_t(m.flameOrLight)];
    light.setSize(light.baseSize());
    light.setOn(1);
  }
}

}  // namespace

ModelBlast ModelBlastOfKind(uint8_t kind) {
  switch (kind) {
    case 1: return {450.0f, 150};
    case 2: return {550.0f, 200};
    case 3: return {650.0f, 250};
    default: return {0.0f, 0};
  }
}

void DamageNakModel(int32_t index, float damage, uint8_t noExplosion, float secondDamage) {
  NakModel* m = ModelAt(index);
  if (!m) return;
  m->hitPoints -= damage;
  m->secondHealth -= secondDamage;
  if (m->hitPoints > 0 || m->destroyed) return;
  if (m->explosive && !noExplosion)
    ExplodeNakModel(index);
  else
    FireNakModelTrigger2(index);
  m = ModelAt(index);  // the blast may have touched the table
  m->destroyed = 1;
  // A model made of crack pieces breaks into them at the next physics update
  // (away from where the hits came from) when its last hit point goes.
  const bool breaks = !m->explosive && m->breakState == 0 && HasCrackPieces(m->model);
  if (breaks) m->breakState = 1;
  StartDestroyedLook(*m, breaks || m->breakState != 0);
  const D3DXVECTOR3 at = m->position;
  LOG_MSG(2, "Placed model [" + std::to_string(index) + "] destroyed", LogSource::Hidden);
  const uint8_t kind = m->explosionKind ? m->explosionKind : m->explosionKind2;
  if (kind >= 1 && kind <= 3) {
    const ModelBlast blast = ModelBlastOfKind(kind);
    NoteBehaviourStarted("fireball", std::to_string(kind));
    ScorchMark(at);
    AddExplosion(at, blast.radius, blast.damage, 0.5f, -1, MODEL_BLAST_LIGHT, 0, 1, 0.0f);
    if (kind == 2) StartMiddleExplosion(at);
    if (kind == 3) StartBigExplosion(at);
  }
  RaiseLinkedLights(*m);
}

void ExplodeNakModel(int32_t index) {
  NakModel* m = ModelAt(index);
  if (!m) return;
  // A mesh with a destroyed variant keeps the instance, destroyed.
  if (m->alternativeModel != -1) {
    DamageNakModel(index, 1000.0f, 1, 0.0f);
  } else {
    m->active = 0;
    FireNakModelTrigger2(index);
  }
  m = ModelAt(index);
  const D3DXVECTOR3 at = m->position;
  LOG_MSG(2, "Placed model [" + std::to_string(index) + "] explodes", LogSource::Hidden);
  PlayExplosionEffects(at + D3DXVECTOR3(0, 10, 0));
  ScorchMark(at);
  AddExplosion(at, m->blastSize * 4.0f, int32_t(m->blastSize), 0.25f, -1, MODEL_BLAST_LIGHT, 1, 1, 0.0f);
}

void StartNakModelFuse(int32_t index) {
  NakModel* m = ModelAt(index);
  if (!m) return;
  m->fuseArmed = 1;
  m->fuseStart = g_FrameTiming.gameTime;
  m->damageArmed = 1;
  m->damageState = 1;
  m->hitCollider = 0;
  m->hitImpulse = Vec3(0, 1, 0);
  m->hitForce = 1200.0f;
  const float x = float(ms_rand() - ms_rand()) / 65534.0f * 5.0f;
  const float y = float(ms_rand() - ms_rand()) / 65534.0f * 5.0f;
  const float z = float(ms_rand() - ms_rand()) / 65534.0f * 5.0f;
  m->hitPoint = Vec3(m->position.x + x, m->position.y + y, m->position.z + z);
  // The fuse sound the level load made, found by its name.
  for (size_t i = 0; i < SoundSlotTable.size(); ++i) {
    const SoundSlot* slot = SoundSlotTable[i];
    if (slot && std::strcmp(slot->fileName, "sounds/predmet/mine/mina_jump.wav") == 0) {
      if (CheckSoundIndex(int(i)) != -1) PlaySound3D(int(i), 0, true, &m->position);
      break;
    }
  }
}
