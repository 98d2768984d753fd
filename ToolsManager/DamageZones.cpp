/*
 * Creates timed spherical zones that hurt the main hero, and runs them frame by frame.
 * CreateDamageZone builds the zone, tries to give it a script emitter and only then activates it;
 * the emitter's name is stored in the zone so that the destructor can remove it. Update tests the
 * hero's distance, posts damage and counts down timeLeft, which IsFinished reads.
 * WireToolsManagerServices offers the creation as a service.
 */
#include "ToolsManager/DamageZones.h"

#include <cmath>

#include "Control/GameMgr.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/PersonEntities.h"
#include "Misc/BehaviourLog.h"
#include "Misc/Services.h"
#include "persons/Person.h"
#include "persons/Persons.h"

namespace {

// The fields of the script-emitter entries (Misc/Services.h).
constexpr int kFlagActive = 0, kFloatLifeTime = 0, kVectorGlobalPos = 1, kVectorVolumeSize = 3;

const Person* MainHero() {
  if (MainHeroIndex < 0 || MainHeroIndex >= PERSON_TABLE_SIZE) return nullptr;
  return g_Persons.persons[size_t(MainHeroIndex)].get();
}

}  // namespace

DamageZone::DamageZone(int32_t kind_, const D3DXVECTOR3& centre_, float radius_, float time, float value_)
    : kind(kind_), centre(centre_), radius(radius_), radiusSquared(radius_ * radius_), value(value_), timeLeft(time) {}

DamageZone::~DamageZone() {
  for (const std::string& name : emitterNames) CallService(g_App.effects.removeScriptEmitter, name);
}

bool DamageZone::AddEmitterName(const std::string& name) {
  emitterNames.push_back(name);
  return true;
}

void DamageZone::Update(float) {
  // An inactive zone neither hurts nor ages.
  if (!active) return;
  const Person* hero = MainHero();
  if (hero) {
    const D3DXVECTOR3 d = D3DXVECTOR3(hero->position) - centre;
    heroInside = D3DXVec3LengthSq(&d) <= radiusSquared;
  } else {
    heroInside = false;
  }
  // The step is the game clock's frame time, not the argument. A value of 10 and a step of 0.02
  // cost 0.2 points.
  const float step = GetGameClock()->frameDelta;
  // Breathing the gas or standing in the radiation costs the hero the zone's
  // value a second, a frame's share at a time, whatever his armour.
  if (heroInside && value > 0 && step > 0) {
    NoteBehaviourStarted("zone", std::to_string(kind) + " hurt hero");
    if (CEntity* player = PlayerEntity()) PostDamageTo(player, value * step, kZoneDamageKind);
    CallService(g_App.menus.showDamageDirection, MainHeroIndex, nullptr);
  }
  timeLeft -= step;
}

DamageZone* CreateDamageZone(int32_t kind, const D3DXVECTOR3& centre, float radius, float time, float value,
                             const std::string& prefix, const std::string& emitterFile) {
  if (!g_Game.registry) return nullptr;
  // A kind other than kRadiationZone becomes a gas zone.
  DamageZone* zone = kind == kRadiationZone ? static_cast<DamageZone*>(new RadiationZone(centre, radius, time, value))
                                            : new PoisonGasZone(centre, radius, time, value);
  const std::string name = prefix + std::to_string(g_Game.registry->TakeRunningNumber());
  // If the emitter cannot be made, the zone still works, just without a visible effect.
  if (CallService(g_App.effects.createScriptEmitter, name, emitterFile)) {
    zone->AddEmitterName(name);
    D3DXVECTOR3 v = centre;
    CallService(g_App.effects.scriptEmitterVector, name, kVectorGlobalPos, &v, true);
    CallService(g_App.effects.scriptEmitterFlag, name, kFlagActive, 1);
    D3DXVECTOR3 volume(0, 0, 0);
    CallService(g_App.effects.scriptEmitterVector, name, kVectorVolumeSize, &volume, false);
    // This is the side of the square inscribed in the sphere's ground circle: radius 100 gives
    // about 141.4. The volume is read first so that its height survives the write.
    volume.x = volume.z = std::sqrt(2.0f * zone->radiusSquared);
    CallService(g_App.effects.scriptEmitterVector, name, kVectorVolumeSize, &volume, true);
    float life = 30.0f * time;
    CallService(g_App.effects.scriptEmitterFloat, name, kFloatLifeTime, &life, true);
  }
  zone->active = 1;
  return zone;
}

void WireToolsManagerServices() {
  SetService(g_App.tools.createDamageZone, [](int32_t kind, const D3DXVECTOR3& centre, float radius, float time,
                                              float value, const std::string& prefix, const std::string& file) {
    return CreateDamageZone(kind, centre, radius, time, value, prefix, file) != nullptr;
  });
}
