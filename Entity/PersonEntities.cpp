// The entities behind the persons, as the tools manager, the combat, the hero
// state, the movers and the brains ask them (their services entries of the
// same names forward here).
#include "Entity/PersonEntities.h"

#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Misc/CVar.h"
#include "persons/Persons.h"

namespace {

CRpgAb* RpgAbOf(const CEntity* entity) { return entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr; }

}  // namespace

CEntity* EntityOfPersonOrPlayer(int32_t person) {
  const CEntityManager* m = GetEntityManager();
  if (!m || person < 0) return nullptr;
  return person == MainHeroIndex ? m->GetPlayer() : m->GetEntity(person);
}

CEntity* PlayerEntity() {
  const CEntityManager* m = GetEntityManager();
  return m ? m->GetPlayer() : nullptr;
}

CVar* RpgParamByName(const CEntity* entity, const std::string& name) {
  CRpgAb* rpg = RpgAbOf(entity);
  if (!rpg) return nullptr;
  const auto& names = RpgParamMap();
  const auto it = names.find(name);
  return it == names.end() ? nullptr : &rpg->Param(it->second);
}

bool ReadRpgParam(const CEntity* entity, const std::string& name, float* value) {
  const CVar* param = RpgParamByName(entity, name);
  if (!param) return false;
  *value = param->GetFloat();
  return true;
}

bool HeroEntityParam(const std::string& name, float* value) { return ReadRpgParam(PlayerEntity(), name, value); }

void SetHeroEntityParam(const std::string& name, float value) {
  if (CVar* param = RpgParamByName(PlayerEntity(), name)) param->SetFloat(value);
}

void PostHeroSoundEvent(const D3DXVECTOR3& at, float radius) {
  CEntity* player = PlayerEntity();
  if (!player) return;
  auto* event = new CSoundEvent();
  event->SetDesc(Vec3(at), radius);
  event->sender = player;
  event->target = nullptr;
  CEventDispatcher::Get().PostEvent(event);
}

bool PersonEntityDead(int32_t person) {
  const CRpgAb* rpg = RpgAbOf(EntityOfPersonOrPlayer(person));
  return rpg && rpg->IsDead();
}

bool RequestEntityDeath(int32_t person) {
  CEntity* target = GetEntityManager() ? GetEntityByID(person) : nullptr;
  if (!target) return false;
  // The death cry first, then the request with the hit the person last took
  // (where the body is struck and which way it falls).
  Speak(target, brainword::DEATH);
  auto* event = new CDeathRequestEvent();
  if (const Person* p = target->GetPers()) {
    const PersonDeathHit last = ReadDeathHit(*p);
    DeathDamageDesc hit;
    hit.hitBone = last.bone;
    hit.hitPoint = last.point;
    hit.direction = last.direction;
    hit.impulse = last.strength;
    event->desc.push_back(hit);
  }
  event->sender = target;
  event->target = target;
  CEventDispatcher::Get().PostEvent(event);
  return true;
}
