// The script emitters' entries of the effects group: every call reaches the
// factory of the current level (none: the call fails).
#include <algorithm>

#include "ScriptEmitters/ParticleEmitters.h"
#include "Control/GameMgr.h"
#include "Misc/Services.h"

namespace {

// Looks the emitter up afresh for every call. The pointer must not be kept, since removal or the
// factory's Update can destroy the record.
ParticleEmitter* Named(const std::string& name) {
  return g_Game.particleEmitters ? g_Game.particleEmitters->Find(name) : nullptr;
}

// NaN fails the comparison and becomes 0, as a negative value does.
float NotNegative(float v) { return v >= 0.0f ? v : 0.0f; }
// 300 is stored as 255, and -5 or NaN as 0.
float Alpha(float v) { return v >= 0.0f ? std::min(v, 255.0f) : 0.0f; }

// A flag read (value < 0: 1 set, 0 clear) or set (1); -1 for an unknown name or field.
int EmitterFlag(const std::string& name, int field, int value) {
  ParticleEmitter* e = Named(name);
  // Field 0 is the on switch, field 1 the choice to follow only the owner's position.
  uint8_t* flag = !e ? nullptr : field == 0 ? &e->active : field == 1 ? &e->onlyPosUpdate : nullptr;
  if (!flag) return -1;
  if (value < 0) return *flag ? 1 : 0;
  *flag = value ? 1 : 0;
  // This reports success, not the new state: clearing a flag also gives 1.
  return 1;
}

// A float read into *v or set from it; stored values are kept in their range.
bool EmitterFloat(const std::string& name, int field, float* v, bool set) {
  ParticleEmitter* e = Named(name);
  if (!e || !v) return false;
  float* target = nullptr;
  // The alpha cases below swap this for the limit of 255; the other fields have no upper bound.
  float (*keep)(float) = NotNegative;
  switch (field) {
    case 0: target = &e->particleLifeTime; break;
    case 1: target = &e->particleSize; break;
    case 2:
      target = &e->startAlpha;
      keep = Alpha;
      break;
    case 3:
      target = &e->endAlpha;
      keep = Alpha;
      break;
    // A negative time is stored as 0, which switches the automatic unbinding off.
    case 4: target = &e->autoUnbindTime; break;
    default: return false;
  }
  // The limit applies to the stored value only. The caller's *v is not changed by a set, so a read
  // is needed to see what was kept.
  if (set)
    *target = keep(*v);
  else
    *v = *target;
  return true;
}

// Vectors are stored as given, with no range applied. Fields 0 to 3 are the offset from the owner,
// the position used without one, the direction and the spread.
bool EmitterVector(const std::string& name, int field, D3DXVECTOR3* v, bool set) {
  ParticleEmitter* e = Named(name);
  if (!e || !v) return false;
  D3DXVECTOR3* target = field == 0   ? &e->relPos
                        : field == 1 ? &e->globalPos
                        : field == 2 ? &e->dir
                        : field == 3 ? &e->volumeSize
                                     : nullptr;
  if (!target) return false;
  if (set)
    *target = *v;
  else
    *v = *target;
  return true;
}

}  // namespace

// The lambdas look at g_Game when they are called, not here, so the entries stay valid when one
// level's factory replaces another.
void WireScriptEmitterServices() {
  EffectServices& fx = g_App.effects;
  SetService(fx.createScriptEmitter, [](const std::string& name, const std::string& file) {
    return g_Game.particleEmitters && g_Game.particleEmitters->CreateEmitter(name, file);
  });
  SetService(fx.bindScriptEmitter, [](const std::string& name, int32_t kind, int32_t index) {
    return g_Game.particleEmitters && g_Game.particleEmitters->BindEmitterToObject(name, kind, index);
  });
  SetService(fx.removeScriptEmitter, [](const std::string& name) {
    return g_Game.particleEmitters && g_Game.particleEmitters->RemoveEmitter(name);
  });
  SetService(fx.scriptEmitterFlag, EmitterFlag);
  SetService(fx.scriptEmitterFloat, EmitterFloat);
  SetService(fx.scriptEmitterVector, EmitterVector);
  SetService(fx.saveParticleEmitters,
             [](std::ostream& out) { return g_Game.particleEmitters && g_Game.particleEmitters->Save(out); });
  SetService(fx.loadParticleEmitters,
             [](std::istream& in) { return g_Game.particleEmitters && g_Game.particleEmitters->Load(in); });
  // The caller owns the new factory and must hand it back to the release entry below. Deleting it
  // destroys its records, which switches their instances off.
  SetService(fx.createParticleEmitters, [] { return new ParticleEmittersFactory(); });
  SetService(fx.releaseParticleEmitters, [](ParticleEmittersFactory* f) { delete f; });
}
