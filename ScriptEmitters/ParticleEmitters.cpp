/*
 * Drives named particle emitters, each a record in a map that owns one engine instance through its
 * index. CreateEmitter loads the instance and copies its settings into the record. From then on
 * the record is the master, and ParticleEmitter::Update writes its values back into the instance
 * before firing it. A new or freshly bound record is off until its active byte is set. An emitter
 * that reaches its autoUnbindTime lets go of its owner, lingers, and is then retired by the
 * factory's Update.
 */
#include "ScriptEmitters/ParticleEmitters.h"

#include <cmath>

#include "Effects/Emitters.h"
#include "Control/GameMgr.h"
#include "Misc/BehaviourLog.h"
#include "Misc/LogMgr.h"
#include "Platform/DataPath.h"
#include "Render/Camera.h"
#include "Render/Lights.h"
#include "persons/NakModel.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "tools/PlacedTools.h"

namespace {

// The negated test also catches NaN, which would otherwise reach a conversion with no defined
// result. Fractions are dropped: 127.9 gives 127.
uint8_t AlphaByte(float alpha) {
  if (!(alpha > 0.0f)) return 0;
  return alpha >= 255.0f ? 255 : uint8_t(alpha);
}

// Replaces the top byte and keeps the other three: 0x80FF8040 with alpha 64 gives 0x40FF8040.
uint32_t WithAlpha(uint32_t colour, float alpha) { return (colour & 0x00FFFFFFu) | (uint32_t(AlphaByte(alpha)) << 24); }

// A point takes the matrix's translation; a direction takes only its turn and scale, so moving the
// owner does not bend it.
D3DXVECTOR3 Transform(const D3DXVECTOR3& v, const D3DXMATRIX& m, bool point) {
  D3DXVECTOR3 out;
  if (point)
    D3DXVec3TransformCoord(&out, &v, &m);
  else
    D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

}  // namespace

// A path outside the game folder never reaches the loader; it leaves index at -1 and ends in the
// same message as a failed load.
int32_t LoadScriptEmitterInstance(const std::string& fileName) {
  int32_t index = -1;
  if (IsInsideGameFolder(fileName)) index = LoadEmitter(fileName.c_str(), 0);
  if (index < 0) LOG_MSG(1, "don't create emitter [" + fileName + "]");
  return index;
}

// ---- one emitter ----------------------------------------------------------------------

ParticleEmitter::ParticleEmitter(const std::string& file, int32_t index) : fileName(file), emitterIndex(index) {
  if (const EmitterInstance* e = GetEmitter(index)) {
    particleSize = e->f32(emt::SizeBase);
    volumeSize = e->vec3(emt::PositionSpread);
    particleLifeTime = float(e->u32(emt::LifeBase));
    // The alpha is the top byte of the packed colour: 0x80FFFFFF gives 128.
    startAlpha = float(e->u32(emt::StartColour) >> 24);
    endAlpha = float(e->u32(emt::EndColour) >> 24);
    initialVelocity = e->vec3(emt::Velocity);
  }
}

ParticleEmitter::~ParticleEmitter() {
  if (EmitterInstance* e = GetEmitter(emitterIndex)) e->setU8(emt::Active, 0);
}

void ParticleEmitter::FinishInstance() const {
  if (EmitterInstance* e = GetEmitter(emitterIndex)) e->setU8(emt::Finished, 1);
}

// All checks come before the first write, so a refused owner leaves the old binding whole. Only
// the index range is checked: a person slot in range may still be empty, which Update tests again.
int32_t ParticleEmitter::Attach(int32_t kind, int32_t index, uint8_t activeByte) {
  int32_t limit = 0;
  switch (kind) {
    case kOwnerNakModel: limit = int32_t(g_NakModels.models.size()); break;
    case kOwnerPlacedTool: limit = g_PlacedTools.count(); break;
    case kOwnerPerson: limit = PERSON_TABLE_SIZE; break;
    default: return -1;
  }
  if (index < 0 || index >= limit) return -1;
  ownerKind = kind;
  ownerIndex = index;
  active = activeByte;
  return index;
}

void ParticleEmitter::Update(float dt) {
  if (!active) {
    FinishInstance();
    return;
  }
  activeTime += dt;
  // The time counts only while active. With a limit of 2 and steps of 0.5, the fourth update
  // reaches 2.0 and still emits; the fifth reaches 2.5 and unbinds.
  if (autoUnbindTime != 0.0f && activeTime > autoUnbindTime) {
    ownerKind = kOwnerNone;
    ownerIndex = -1;
    unbound = 1;
    FinishInstance();
    return;
  }

  // Where the emitter stands and where it emits to.
  D3DXVECTOR3 p = globalPos, d = dir;
  // A saved game may name an owner that is gone: unbound then.
  if (ownerKind == kOwnerNakModel && ownerIndex >= 0 && size_t(ownerIndex) < g_NakModels.models.size()) {
    const D3DXMATRIX world = NakModelWorld(g_NakModels.models[size_t(ownerIndex)]);
    p = Transform(relPos, world, true);
    // With onlyPosUpdate set, dir is used as it stands, in world space, however the owner turns.
    if (!onlyPosUpdate) d = Transform(dir, world, false);
  } else if (ownerKind == kOwnerPerson && ownerIndex >= 0 && ownerIndex < PERSON_TABLE_SIZE &&
             g_Persons.persons[size_t(ownerIndex)]) {
    // The bound person itself; the player's person turns with the camera.
    const Person& person = *g_Persons.persons[size_t(ownerIndex)];
    const float yaw = ownerIndex == MainHeroIndex ? g_Camera.viewYaw : person.yaw;
    D3DXMATRIX turn;
    D3DXMatrixRotationY(&turn, yaw);
    // The matrix only turns, so the position is added afterwards. At a yaw of 90 degrees an offset
    // of (0, 0, 1) becomes (1, 0, 0) from the person.
    p = Transform(relPos, turn, false) + D3DXVECTOR3(person.position);
    if (!onlyPosUpdate) d = Transform(dir, turn, false);
  }

  EmitterInstance* em = GetEmitter(emitterIndex);
  if (!em) return;
  EmitterInstance& e = *em;
  e.setU8(emt::Active, 1);
  // Only the alpha comes from the record; red, green and blue stay those of the instance.
  e.setU32(emt::StartColour, WithAlpha(e.u32(emt::StartColour), startAlpha));
  e.setU32(emt::EndColour, WithAlpha(e.u32(emt::EndColour), endAlpha));
  e.setF32(emt::SizeBase, particleSize);
  e.setVec3(emt::PositionSpread, volumeSize);
  // Converting a float outside the range of uint32_t is undefined, so such values, NaN and lives
  // under one tick become 0; 1500.7 becomes 1500.
  e.setU32(emt::LifeBase,
           particleLifeTime >= 1.0f && particleLifeTime < 4294967040.0f ? uint32_t(particleLifeTime) : 0u);
  e.setU8(emt::Tinted, 0);
  e.setU8(emt::Finished, 0);
  e.setVec3(emt::Position, p);
  // A direction of zero length cannot be normalized; n then stays zero, and so does the velocity.
  D3DXVECTOR3 n(0, 0, 0);
  if (D3DXVec3Length(&d) > 0.0f) D3DXVec3Normalize(&n, &d);
  e.setVec3(emt::Velocity, n * e.f32(emt::Speed));
  e.setU8(emt::AlwaysDraw, 1);
  if (e.u8(emt::Light)) {
    // A base of 5, a spread of 4 and a random value of 0.25 give a radius of 6. A radius of 1 or
    // less adds no light.
    const float radius = CentredRandom() * float(e.u32(emt::LightRadiusSpread)) + float(e.u32(emt::LightRadiusBase));
    if (radius > 1.0f)
      AddDynamicLight(e.vec3(emt::Position), radius, e.u32(emt::LightColour), 0, 0, 0, 0, nullptr, -1, 0);
  }
  FireEmitter(emitterIndex);
}

// ---- the factory ----------------------------------------------------------------------

ParticleEmittersFactory::ParticleEmittersFactory() { LOG_MSG(1, "Creating ParticleEmittersFactory"); }

ParticleEmittersFactory::~ParticleEmittersFactory() {
  LOG_MSG(1, "Destroying ParticleEmittersFactory");
  emitters_.clear();
}

ParticleEmitter* ParticleEmittersFactory::Find(const std::string& name) {
  if (name.empty()) return nullptr;
  auto it = emitters_.find(name);
  return it == emitters_.end() ? nullptr : it->second.get();
}

// The name is tested before the load, so a refused duplicate does not leave an instance without a
// record.
bool ParticleEmittersFactory::CreateEmitter(const std::string& name, const std::string& fileName) {
  if (name.empty() || emitters_.count(name)) return false;
  const int32_t index = LoadScriptEmitterInstance(fileName);
  if (index < 0) return false;
  emitters_[name] = std::make_unique<ParticleEmitter>(fileName, index);
  NoteBehaviourStarted("emitter", name);
  return true;
}

// Binding passes 0 as the active byte, so it also switches off an emitter that was running. Index
// 0 is a valid owner, hence the comparison with -1.
bool ParticleEmittersFactory::BindEmitterToObject(const std::string& name, int32_t kind, int32_t index) {
  ParticleEmitter* e = Find(name);
  return e && e->Attach(kind, index, 0) != -1;
}

// The instance of a record that goes is marked dead: nothing refers to it any
// more, so its slot is given back.
ParticleEmittersFactory::EmitterMap::iterator ParticleEmittersFactory::Retire(EmitterMap::iterator it) {
  // This must come before the erase, which destroys the record holding the index.
  if (EmitterInstance* instance = GetEmitter(it->second->emitterIndex)) instance->setU8(emt::Dead, 1);
  return emitters_.erase(it);
}

bool ParticleEmittersFactory::RemoveEmitter(const std::string& name) {
  auto it = name.empty() ? emitters_.end() : emitters_.find(name);
  if (it == emitters_.end()) return false;
  Retire(it);
  return true;
}

void ParticleEmittersFactory::RemoveAllEmitters() { emitters_.clear(); }

void ParticleEmittersFactory::Update(float dt) {
  for (auto it = emitters_.begin(); it != emitters_.end();) {
    ParticleEmitter& e = *it->second;
    // The linger time is tested before it is raised. In steps of 0.5 it reaches 10.0, which is not
    // yet over the limit, then 10.5, and the next update retires the record. Its name stays taken
    // until then.
    if (!e.unbound) {
      e.Update(dt);
    } else if (e.unboundTime > kUnboundLingerSeconds) {
      // Retire already returns the following entry, so the increment below must be skipped.
      it = Retire(it);
      continue;
    } else {
      e.unboundTime += dt;
    }
    ++it;
  }
}
