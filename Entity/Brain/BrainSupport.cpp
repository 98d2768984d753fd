/*
 * Gives the brains their shared tools: lookups that accept a null entity, tests of what an entity
 * is doing, hearing or allied with, and the way to start a behavior. A start runs from a name
 * through the table of makers, or else the behavior factory, to a new object that passes to the
 * entity's behavior ability. The maker table and the set of logged rows are static, shared by all
 * entities and used without a lock.
 */
#include "Entity/Brain/BrainSupport.h"

#include <map>
#include <set>

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Factories.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "persons/Person.h"

namespace {

// Built on first use, so a registration made while static objects are still being set up finds a
// working map.
std::map<std::string, BehaviorMaker>& Makers() {
  static std::map<std::string, BehaviorMaker> makers;
  return makers;
}

// One row per name and kind of trouble.
void LogOnce(const std::string& row) {
  static std::set<std::string> logged;
  // The second member of the result is true only for a row not seen before, so a behavior started
  // many times logs once.
  if (logged.insert(row).second) LOG_MSG(3, row);
}

}  // namespace

void RegisterBehaviorMaker(const std::string& name, BehaviorMaker maker) {
  if (maker)
    Makers()[name] = maker;
  else
    Makers().erase(name);
}

CBehavior* MakeBehavior(const std::string& name, const BehaviorArgs& args) {
  const auto it = Makers().find(name);
  // A maker's result is final: a null from it neither falls back to the factory nor logs a row.
  if (it != Makers().end()) return it->second(args);
  CBehavior* made = CBehaviorFactory::Get().Create(name, nullptr);
  LogOnce(made ? "Brains: behavior " + name + " made without its argument"
               : "Brains: behavior " + name + " is not registered");
  return made;
}

CBehaviorAb* BehaviorsOf(const CEntity* entity) {
  return entity ? entity->Ability<CBehaviorAb>(SLOT_BEHAVIOR) : nullptr;
}
CPerceptionAb* PerceptionOf(const CEntity* entity) {
  return entity ? entity->Ability<CPerceptionAb>(SLOT_PERCEPTION) : nullptr;
}
CRpgAb* RpgOf(const CEntity* entity) { return entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr; }

CBehavior* CurrentBehavior(const CEntity* entity) {
  const CBehaviorAb* b = BehaviorsOf(entity);
  return b ? b->GetActive() : nullptr;
}

CBehavior* RunningBehavior(const CEntity* entity) {
  const CBehaviorAb* b = BehaviorsOf(entity);
  return b ? b->GetCurrent() : nullptr;
}

bool IsBehaviorType(const CBehavior* behavior, int32_t type) { return behavior && behavior->type == type; }

// Takes ownership in either case, so the caller must not use or delete the behavior afterwards.
void HandOver(CEntity* entity, CBehavior* behavior) {
  if (!behavior) return;
  if (CBehaviorAb* b = BehaviorsOf(entity))
    b->SetBehavior(behavior);
  else
    delete behavior;
}

bool StartBehavior(CEntity* entity, const std::string& name, const BehaviorArgs& args) {
  CBehavior* made = MakeBehavior(name, args);
  HandOver(entity, made);
  // The pointer is only compared with null, since HandOver may have deleted the object already.
  return made != nullptr;
}

bool IsBusy(CEntity* entity) {
  if (!entity) return false;
  CQuestionEvent question;
  question.desc.question = 1;
  question.desc.answer = 0;
  question.sender = entity;
  question.target = entity;
  // Asked by a direct call, not through the dispatcher, so the answer is filled in on return; with
  // no answer the 0 set above stands for not busy.
  entity->OnEvent(&question);
  return question.desc.answer != 0;
}

float HearingMetres(const CEntity* entity) {
  const CPerceptionAb* perception = PerceptionOf(entity);
  const CRpgAb* rpg = RpgOf(entity);
  if (!perception) return CPerceptionAb::TParam().hear;
  return perception->GetParams(rpg ? rpg->weaponGroup : std::string()).hear;
}

bool Hears(const CEntity* entity, const Vec3& point, float radius) {
  return IsInRange(point, radius, PersonPosition(entity), HearingMetres(entity));
}

void Speak(CEntity* entity, int32_t word) {
  if (!entity) return;
  auto* speech = new CSpeakerEvent();
  speech->SetDesc(word);
  speech->sender = entity;
  speech->target = entity;
  CEventDispatcher::Get().PostEvent(speech);
}

// A null on either side gives false, so a caller testing for a different group treats a missing
// sender as a stranger.
bool SameGroup(const CEntity* a, const CEntity* b) { return a && b && a->hostilityGroup == b->hostilityGroup; }

Vec3 PersonPosition(const CEntity* entity) {
  const Person* p = entity ? entity->GetPers() : nullptr;
  return p ? Vec3(p->position) : Vec3(0, 0, 0);
}

// An entity without the ability counts as not dead.
bool IsEntityDead(const CEntity* entity) {
  const CRpgAb* rpg = RpgOf(entity);
  return rpg && rpg->IsDead();
}

bool IsPlayerEntity(const CEntity* entity) {
  if (!entity) return false;
  const CEntityManager* m = GetEntityManager();
  return entity->player || (m && m->GetPlayer() == entity);
}

bool MultiplayerGame() { return CallService(g_App.network.multiplayerRunning); }
