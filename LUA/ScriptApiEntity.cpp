// The entity script functions: scripts reach AI entities through "CEntity"
// references and hand them behaviors; and the seven door functions of engine
// module 1. A reference holds the person index and the entity's serial and is
// looked up at every call, so one whose entity was deleted (a load, a
// respawn) reads as nil.
#include <cstdio>
#include <cstring>
#include <string>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Behavior.h"
#include "Entity/Behaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/HelicopterBehaviors.h"
#include "Entity/Misc/AIObjDoor.h"
#include "Entity/TeamMateBehavior.h"
#include "Entity/WalkBehaviors.h"
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "Misc/LogMgr.h"
#include "persons/Person.h"

namespace {

struct EntityRef {
  int32_t person = -1;
  bool player = false;
  uint32_t serial = 0;
  uint32_t GetPers() const { return uint32_t(person); }
};

CEntityManager* Manager() { return GetEntityManager(); }

CEntity* Resolve(const EntityRef* ref) {
  CEntityManager* manager = Manager();
  if (!ref || !manager) return nullptr;
  CEntity* entity = ref->player ? manager->GetPlayer() : manager->GetEntity(ref->person);
  return entity && entity->serial == ref->serial ? entity : nullptr;
}

luabind::object RefOf(lua_State* L, CEntity* entity) {
  if (!entity) return luabind::object();
  EntityRef ref;
  ref.person = entity->GetPersIndex();
  ref.player = entity->player;
  ref.serial = entity->serial;
  return luabind::object(L, ref);
}

CBehaviorAb* BehaviorOf(CEntity* entity) {
  return entity ? entity->Ability<CBehaviorAb>(SLOT_BEHAVIOR) : nullptr;
}

// Hands a new behavior to the entity's behavior ability; nothing is made
// without one.
template <class Make>
void HandOver(const EntityRef* ref, Make make) {
  if (CBehaviorAb* behaviors = BehaviorOf(Resolve(ref))) behaviors->SetBehavior(make());
}

// ---- doors ----------------------------------------------------------------------------

void setAIDoorLock(uint32_t instance, bool locked) {
  ForEachDoorOfInstance(instance, [&](AIObjDoor& d) { d.state = locked ? AIObjDoor::Locked : AIObjDoor::Closed; });
}
void setAIDoorOpenDistance(uint32_t instance, float distance) {
  ForEachDoorOfInstance(instance, [&](AIObjDoor& d) { d.openDistance = distance; });
}
void openAIDoor(uint32_t instance, int32_t animation) {
  ForEachDoorOfInstance(instance, [&](AIObjDoor& d) {
    if (d.state != AIObjDoor::Closed) return;
    d.SetAnimation(animation);
    d.state = AIObjDoor::Open;
    d.PlayOpenSound();
  });
}
void openAIDoorLeft(uint32_t instance) { openAIDoor(instance, 1); }
void openAIDoorRight(uint32_t instance) { openAIDoor(instance, 3); }
void setAIDoorSelfOpened(uint32_t instance, bool on) {
  ForEachDoorOfInstance(instance, [&](AIObjDoor& d) { d.selfOpened = on ? 1 : 0; });
}
void setAIDoorOpenSound(uint32_t instance, const std::string& file) {
  ForEachDoorOfInstance(instance, [&](AIObjDoor& d) { d.openSound = file; });
}
void setAIDoorCloseSound(uint32_t instance, const std::string& file) {
  ForEachDoorOfInstance(instance, [&](AIObjDoor& d) { d.closeSound = file; });
}

// ---- entities -------------------------------------------------------------------------

void PlayerDangerousEvent(float radius) {
  CEntityManager* manager = Manager();
  CEntity* player = manager ? manager->GetPlayer() : nullptr;
  if (!player || !player->GetPers()) return;
  auto* event = new CDangerousEvent();
  event->SetDesc(player->GetPers()->position, radius);
  event->sender = player;
  CEventDispatcher::Get().PostEvent(event);
}

void EntityHelicopterMove(const EntityRef* ref, const Vec3& point) {
  CEntity* entity = Resolve(ref);
  CBehaviorAb* behaviors = BehaviorOf(entity);
  if (!behaviors) return;
  CBehavior* active = behaviors->GetActive();
  if (auto* helicopter = dynamic_cast<CHelicopterBehavior*>(active)) {
    helicopter->FlyTo(point);
    return;
  }
  char text[96];
  std::snprintf(text, sizeof text, "у entity ( %i ) отсутствует поведение Behavior::Helicopter",
                int(entity->GetPersIndex()));
  LOG_MSG(3, text);
}

void EntityHelicopter(const EntityRef* ref, const std::string& desc) {
  HandOver(ref, [&] { return new CHelicopterBehavior(desc); });
}
void EntityTeamMate(const EntityRef* ref, const EntityRef* leader) {
  CEntity* follows = Resolve(leader);
  HandOver(ref, [&] { return new CTeamMateBehavior(follows); });
}

void SetHostilityGroup(const EntityRef* ref, int group) {
  if (CEntity* e = Resolve(ref)) e->hostilityGroup = group;
}
int GetHostilityGroup(const EntityRef* ref) {
  CEntity* e = Resolve(ref);
  return e ? e->hostilityGroup : -1;
}

void BrainTarget(const EntityRef* ref, const EntityRef* target) {
  CEntity* e = Resolve(ref);
  auto* perception = e ? e->Ability<CPerceptionAb>(SLOT_PERCEPTION) : nullptr;
  if (!perception) return;
  perception->SetTarget(Resolve(target));
  perception->watchWhileMoving = false;
}

void EntityLookAt(const EntityRef* ref, const Vec3& point) {
  CEntity* e = Resolve(ref);
  if (auto* animation = e ? e->Ability<CAnimationAb>(SLOT_ANIMATION) : nullptr) animation->FacePoint(point);
}

void EntityToStay(const EntityRef* ref, const std::string& group) {
  HandOver(ref, [&] { return new CToStayBehavior(group); });
}
void EntityPatrolAtPoint(const EntityRef* ref, const Vec3& centre, float radius) {
  HandOver(ref, [&] { return new CPatrolAtPointBehavior(centre, radius * 0.01f); });
}
void EntityPatrol(const EntityRef* ref, const std::string& route) {
  HandOver(ref, [&] { return new CPatrolBehavior(route); });
}
void EntityMove(const EntityRef* ref, const Vec3& point, bool) {
  HandOver(ref, [&] { return new CMoveBehavior(point); });
}
void EntityStay(const EntityRef* ref) {
  HandOver(ref, [] { return new CStayBehavior(); });
}

int GetEntityBehavior(const EntityRef* ref) {
  CBehaviorAb* behaviors = BehaviorOf(Resolve(ref));
  const CBehavior* active = behaviors ? behaviors->GetActive() : nullptr;
  return active ? active->type : -1;
}

void SetEntityDirection(const EntityRef* ref, float heading) {
  CEntity* e = Resolve(ref);
  if (Person* p = e ? e->GetPers() : nullptr) p->yaw = heading;
}
void SetEntityPositionScript(const EntityRef*, const Vec3&) {}  // positions belong to the movers
float GetEntityDirection(const EntityRef* ref) {
  CEntity* e = Resolve(ref);
  const Person* p = e ? e->GetPers() : nullptr;
  return p ? p->yaw : 0.0f;
}
Vec3 GetEntityPosition(const EntityRef* ref) {
  CEntity* e = Resolve(ref);
  const Person* p = e ? e->GetPers() : nullptr;
  return p ? Vec3(p->position) : Vec3(0, 0, 0);
}

void SetAsDefaultBehavior(const EntityRef* ref) {
  if (CBehaviorAb* behaviors = BehaviorOf(Resolve(ref))) behaviors->MakePendingDefault();
}

void EntityEnable(const EntityRef* ref, bool on) {
  CEntity* e = Resolve(ref);
  if (!e || e->player) return;
  if (on)
    e->Enable();
  else
    e->Disable();
}

void SetEntityFocus(const EntityRef* ref, bool focus) {
  CEntity* e = Resolve(ref);
  if (!e) return;
  CAbility* brain = e->GetAbility(SLOT_BRAIN);
  CAbility* perception = e->GetAbility(SLOT_PERCEPTION);
  for (CAbility* a : {brain, perception})
    if (a) focus ? a->Disable() : a->Enable();
  if (CBehaviorAb* behaviors = BehaviorOf(e)) behaviors->SetFocus(focus);
}

luabind::object GetEntityPlayer(lua_State* L) {
  CEntityManager* manager = Manager();
  return RefOf(L, manager ? manager->GetPlayer() : nullptr);
}
luabind::object GetEntityByIDScript(lua_State* L, uint32_t person) {
  return RefOf(L, person <= 0x7FFFFFFFu ? GetEntityByID(int32_t(person)) : nullptr);
}
luabind::object GetEntityByTechName(lua_State* L, const std::string& name) {
  CEntityManager* manager = Manager();
  if (!manager) return luabind::object();
  for (int32_t index : manager->ActiveList()) {
    CEntity* e = manager->GetEntity(index);
    const Person* p = e ? e->GetPers() : nullptr;
    if (p && name == p->technicalName) return RefOf(L, e);
  }
  return luabind::object();
}

struct BehaviorTypeTag {};

}  // namespace

void RegisterDoorScriptFunctions(lua_State* L) {
  using namespace luabind;
  module(L)[def("setAIDoorLock", &setAIDoorLock), def("setAIDoorOpenDistance", &setAIDoorOpenDistance),
            def("openAIDoorLeft", &openAIDoorLeft), def("openAIDoorRight", &openAIDoorRight),
            def("setAIDoorSelfOpened", &setAIDoorSelfOpened), def("setAIDoorOpenSound", &setAIDoorOpenSound),
            def("setAIDoorCloseSound", &setAIDoorCloseSound)];
}

void RegisterEntityScriptFunctions(lua_State* L) {
  using namespace luabind;
  module(L)[class_<EntityRef>("CEntity").def("GetPers", &EntityRef::GetPers),
            class_<BehaviorTypeTag>("BehaviorType")
                .enum_("constants")[value("Invalide", -1), value("Dummy", 0), value("Stay", 1), value("Move", 2),
                                    value("Patrol", 4), value("PatrolAtPoint", 5), value("BoyFriend", 6),
                                    value("Battle", 7), value("Search", 8), value("ToStay", 9),
                                    value("Animation", 10), value("Die", 17), value("HelicopterDie", 23),
                                    value("Asphyxiate", 29), value("CriticalDamage", 30)],
            def("PlayerDangerousEvent", &PlayerDangerousEvent),
            def("EntityHelicopterMove", &EntityHelicopterMove),
            def("EntityHelicopter", &EntityHelicopter), def("EntityTeamMate", &EntityTeamMate),
            def("SetHostilityGroup", &SetHostilityGroup), def("GetHostilityGroup", &GetHostilityGroup),
            def("BrainTarget", &BrainTarget), def("EntityLookAt", &EntityLookAt),
            def("EntityToStay", &EntityToStay), def("EntityPatrolAtPoint", &EntityPatrolAtPoint),
            def("EntityPatrol", &EntityPatrol), def("EntityMove", &EntityMove), def("EntityStay", &EntityStay),
            def("GetEntityBehavior", &GetEntityBehavior), def("SetEntityDirection", &SetEntityDirection),
            def("SetEntityPosition", &SetEntityPositionScript), def("GetEntityDirection", &GetEntityDirection),
            def("GetEntityPosition", &GetEntityPosition), def("SetAsDefaultBehavior", &SetAsDefaultBehavior),
            def("EntityEnable", &EntityEnable), def("SetEntityFocus", &SetEntityFocus),
            def("GetEntityPlayer", &GetEntityPlayer), def("GetEntityByID", &GetEntityByIDScript),
            def("GetEntityByTechName", &GetEntityByTechName)];
}
