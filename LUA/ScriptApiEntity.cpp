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
#include "Entity/BattleBehaviors.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Brain/Brains.h"
#include "Entity/ClipBehaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/HelicopterBehaviors.h"
#include "Entity/Misc/AIObjDoor.h"
#include "Entity/SearchBehaviors.h"
#include "Entity/TeamMateBehavior.h"
#include "Entity/WalkBehaviors.h"
#include "LUA/ScriptApi.h"
#include "LUA/ScriptBinding.h"
#include "LUA/ScriptFastPaths.h"
#include "Misc/ContactElement.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "PhysX/PhysX.h"
#include "Render/Lights.h"
#include "persons/Bones.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/Person.h"

namespace {

// Connects scripts to the AI entities and doors. An EntityRef carries values and no pointer; where
// a function acts on one, Resolve first turns it into a live entity or null, and a null subject
// ends in a no-op or a fallback value. Functions that give an entity something to do build a
// behavior object and pass it to the entity's behavior ability, usually through HandOver. Getters
// read the entity or its Person. The door functions use no references and act on the doors of a
// model instance. Two registration functions publish all this to Lua.
struct EntityRef {
  int32_t person = -1;
  bool player = false;
  uint32_t serial = 0;
  uint32_t GetPers() const { return uint32_t(person); }
};

CEntityManager* Manager() { return GetEntityManager(); }

// The player is found through GetPlayer and not by index. The serial check catches a reused index:
// a reference to person 5 with serial 12 gives null once entity 5 has serial 13.
CEntity* Resolve(const EntityRef* ref) {
  CEntityManager* manager = Manager();
  if (!ref || !manager) return nullptr;
  CEntity* entity = ref->player ? manager->GetPlayer() : manager->GetEntity(ref->person);
  return entity && entity->serial == ref->serial ? entity : nullptr;
}

// An empty luabind object reaches Lua as nil. Since the reference holds no pointer, a script that
// keeps it does not keep the entity alive.
luabind::object RefOf(lua_State* L, CEntity* entity) {
  if (!entity) return luabind::object();
  EntityRef ref;
  ref.person = entity->GetPersIndex();
  ref.player = entity->player;
  ref.serial = entity->serial;
  return luabind::object(L, ref);
}

// Lets null through, so it can be wrapped straight around Resolve without a test in between.
CBehaviorAb* BehaviorOf(CEntity* entity) {
  return entity ? entity->Ability<CBehaviorAb>(SLOT_BEHAVIOR) : nullptr;
}

// Hands a new behavior to the entity's behavior ability; nothing is made
// without one.
template <class Make>
void HandOver(const EntityRef* ref, Make make) {
  // make runs before HandOver returns, which is why the callers' lambdas may capture their
  // arguments by reference.
  if (CBehaviorAb* behaviors = BehaviorOf(Resolve(ref))) behaviors->SetBehavior(make());
}

// ---- doors ----------------------------------------------------------------------------

void setAIDoorLock(uint32_t instance, bool locked) {
  // The old state is overwritten whatever it was. Unlocking leaves a door Closed, the state
  // openAIDoor asks for, so a script unlocks first and opens afterwards.
  ForEachDoorOfInstance(instance, [&](AIObjDoor& d) { d.state = locked ? AIObjDoor::Locked : AIObjDoor::Closed; });
}
void setAIDoorOpenDistance(uint32_t instance, float distance) {
  ForEachDoorOfInstance(instance, [&](AIObjDoor& d) { d.openDistance = distance; });
}
void openAIDoor(uint32_t instance, int32_t animation) {
  ForEachDoorOfInstance(instance, [&](AIObjDoor& d) {
    // This leaves the lambda and not the function: a locked or already open door is passed over
    // and the instance's other doors are still tried. A repeated call therefore restarts neither
    // animation nor sound on an open door.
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
  // Filled in completely before PostEvent gets the pointer, and neither touched nor deleted here
  // afterwards.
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
  // dynamic_cast of a null pointer gives null, so an entity with no active behavior takes the same
  // path as one with another behavior: the order is dropped and logged.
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
  // A nil or outdated leader arrives in the new behavior's constructor as null; the handover
  // itself depends on ref alone.
  CEntity* follows = Resolve(leader);
  HandOver(ref, [&] { return new CTeamMateBehavior(follows); });
}

// A behavior made by its name with its argument (the makers of the brains,
// else the factory; a name neither knows gives none, logged once).
void HandOverNamed(const EntityRef* ref, const char* name, const BehaviorArgs& args) {
  HandOver(ref, [&] { return MakeBehavior(name, args); });
}

void EntityAttachLight(const EntityRef* ref, const std::string& bone, int valueA, float valueB, float cone,
                       const Vec3& vectorA, const Vec3& vectorB, uint32_t valueD) {
  CEntity* e = Resolve(ref);
  const Person* p = e ? e->GetPers() : nullptr;
  if (!p) return;
  // The bone is looked up in the person's own model; a name that gives a negative index adds no
  // light.
  const int32_t index = FindBoneByName(bone.c_str(), GetModel(p->modelIndex));
  if (index < 0) return;
  // valueD and vectorB change places compared with the script's argument order, and valueA is cut
  // to 8 bits, so it has to stay within 0 to 255.
  AddPersonLight(e->GetPersIndex(), index, uint8_t(valueA), valueB, cone, vectorA, valueD, vectorB);
}

void CreateTurretForNak(uint32_t model, const std::string& settings, const std::string& name) {
  if (Manager()) CallUpwardOnce(g_App.combat.createTurretForNak, int32_t(model), settings, name);
}

void SetHostilityGroup(const EntityRef* ref, int group) {
  if (CEntity* e = Resolve(ref)) e->hostilityGroup = group;
}
// SetHostilityGroup stores the number unchecked, so a script that uses -1 as a group cannot tell
// it from a missing entity.
int GetHostilityGroup(const EntityRef* ref) {
  CEntity* e = Resolve(ref);
  return e ? e->hostilityGroup : -1;
}

void BrainTarget(const EntityRef* ref, const EntityRef* target) {
  CEntity* e = Resolve(ref);
  auto* perception = e ? e->Ability<CPerceptionAb>(SLOT_PERCEPTION) : nullptr;
  if (!perception) return;
  // A nil or outdated target is passed on as null, and watchWhileMoving is switched off either
  // way.
  perception->SetTarget(Resolve(target));
  perception->watchWhileMoving = false;
}

bool AttachEntityToNakModelBone(const EntityRef* ref, uint32_t model, const std::string& bone, const vector3& offset,
                                const vector3& rotation) {
  CEntity* e = Resolve(ref);
  CBrainAb* brains = e ? e->Ability<CBrainAb>(SLOT_BRAIN) : nullptr;
  // One attached brain per entity: a second call returns false and leaves the first in place, even
  // for another model or bone.
  if (!brains || brains->HasBrainOfType(BRAIN_ATTACHED)) return false;
  brains->AddBrain(new CAttachedBrain(int32_t(model), bone, Vec3(offset.x, offset.y, offset.z),
                                      Vec3(rotation.x, rotation.y, rotation.z)));
  return true;
}

// A missing manager, player or mover gives null, which the callers report to the script as false.
CMoverAb* PlayerMover() {
  CEntityManager* manager = Manager();
  CEntity* player = manager ? manager->GetPlayer() : nullptr;
  return player ? player->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
}

// true says that the player has a mover, not that he was attached to anything before.
bool EntityPlayerDetachFromActor() {
  CMoverAb* mover = PlayerMover();
  if (!mover) return false;
  mover->Detach();
  return true;
}

bool AttachPlayer(uint32_t model, int shape, const Vec3* anchor) {
  // model indexes two tables, so it is checked against both sizes, and g_Physics is tested before
  // its table is touched. The read on the next line relies on all three tests.
  if (model >= g_NakModels.models.size() || !g_Physics || model >= g_Physics->m_modelBodies.size()) return false;
  NxActor* actor = g_Physics->m_modelBodies[model].actor;
  CMoverAb* mover = PlayerMover();
  if (!actor || !mover) return false;
  // Without an anchor the player keeps his present place on the shape.
  if (!anchor) return mover->AttachAtCurrentPosition(actor, shape, int32_t(model));
  return mover->AttachToShape(actor, shape, int32_t(model), *anchor);
}
bool EntityPlayerAttachToActorShape(uint32_t model, int shape) { return AttachPlayer(model, shape, nullptr); }
bool EntityPlayerAttachToActorShapeAt(uint32_t model, int shape, const Vec3& anchor) {
  return AttachPlayer(model, shape, &anchor);
}

void EntityLookAt(const EntityRef* ref, const Vec3& point) {
  CEntity* e = Resolve(ref);
  if (auto* animation = e ? e->Ability<CAnimationAb>(SLOT_ANIMATION) : nullptr) animation->FacePoint(point);
}

CAnimationBehavior* NewAnimation(int32_t id, bool rootMotion) {
  auto* b = new CAnimationBehavior(id);
  b->applyRootMotion = rootMotion ? 1 : 0;
  return b;
}
// Sets the instant mark and uses SetCurrentBehavior where EntityAnimation uses SetBehavior, so
// HandOver does not fit here. The ability is looked up before anything is allocated, so nothing is
// left over when it is missing.
void EntityInstantAnimation(const EntityRef* ref, int id, bool rootMotion) {
  CBehaviorAb* behaviors = BehaviorOf(Resolve(ref));
  if (!behaviors) return;
  CAnimationBehavior* b = NewAnimation(id, rootMotion);
  b->instant = 1;
  behaviors->SetCurrentBehavior(b);
}
void EntityInstantAnimationRooted(const EntityRef* ref, int id) { EntityInstantAnimation(ref, id, true); }
void EntityAnimation(const EntityRef* ref, int id, bool rootMotion) {
  HandOver(ref, [&] { return NewAnimation(id, rootMotion); });
}
void EntityAnimationRooted(const EntityRef* ref, int id) { EntityAnimation(ref, id, true); }
void EntityAnimationNamed(const EntityRef*, const std::string&) {}

// Made by name and not by a constructor call, so the point travels in BehaviorArgs.
void EntityCoverAttack(const EntityRef* ref, const Vec3& point) {
  BehaviorArgs args;
  args.point = point;
  HandOverNamed(ref, "CoverAttack", args);
}
void EntityPursuit(const EntityRef* ref, const EntityRef* target) {
  const CEntity* pursued = Resolve(target);
  HandOver(ref, [&] { return new CPursuitBehavior(pursued); });
}
void EntityBattle(const EntityRef* ref, const EntityRef* enemy) {
  CEntity* e = Resolve(enemy);
  HandOver(ref, [&] { return new CBattleBehavior(e); });
}
void EntityCheck(const EntityRef* ref, const Vec3& point) {
  HandOver(ref, [&] { return new CCheckBehavior(point); });
}
void EntitySearch(const EntityRef* ref, const Vec3& point) {
  HandOver(ref, [&] { return new CSearchBehavior(point); });
}

bool IsEntityFire(const EntityRef* ref) {
  CBehaviorAb* behaviors = BehaviorOf(Resolve(ref));
  const CBehavior* active = behaviors ? behaviors->GetActive() : nullptr;
  // The type test must come first: static_cast checks nothing at run time, so state may be read
  // only from a behavior known to be a battle.
  return active && active->type == BEHAVIOR_BATTLE &&
         static_cast<const CBattleBehavior*>(active)->state == CBattleBehavior::FIRE;
}

void EntityToStay(const EntityRef* ref, const std::string& group) {
  HandOver(ref, [&] { return new CToStayBehavior(group); });
}
// The radius is divided by 100 and the centre is not: a script's 500 becomes 5.
void EntityPatrolAtPoint(const EntityRef* ref, const Vec3& centre, float radius) {
  HandOver(ref, [&] { return new CPatrolAtPointBehavior(centre, radius * 0.01f); });
}
void EntityPatrol(const EntityRef* ref, const std::string& route) {
  HandOver(ref, [&] { return new CPatrolBehavior(route); });
}
// The last argument does not affect the move, but it belongs to the signature luabind matches, so
// scripts still pass it.
void EntityMove(const EntityRef* ref, const Vec3& point, bool) {
  HandOver(ref, [&] { return new CMoveBehavior(point); });
}
void EntityStay(const EntityRef* ref) {
  HandOver(ref, [] { return new CStayBehavior(); });
}

// Without an entity or an active behavior the answer is -1, which scripts know as
// BehaviorType.Invalide.
int GetEntityBehavior(const EntityRef* ref) {
  CBehaviorAb* behaviors = BehaviorOf(Resolve(ref));
  const CBehavior* active = behaviors ? behaviors->GetActive() : nullptr;
  return active ? active->type : -1;
}

// The heading goes into yaw unchanged, with no wrapping into a range, and GetEntityDirection reads
// the same field back.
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
// A missing entity reads as the origin, which a script cannot tell from a person standing there.
Vec3 GetEntityPosition(const EntityRef* ref) {
  CEntity* e = Resolve(ref);
  const Person* p = e ? e->GetPers() : nullptr;
  return p ? Vec3(p->position) : Vec3(0, 0, 0);
}

// "GetEntityPosition" of a reference or nil, without the binding library's
// call and conversions; anything else goes to its function.
int FastGetEntityPosition(lua_State* L) {
  // The short cut must give what the bound function gives, so both branches call GetEntityPosition
  // itself, and nil yields (0, 0, 0) here too.
  if (lua_gettop(L) == 1) {
    if (lua_isnil(L, 1)) return scriptfast::PushValue(L, GetEntityPosition(nullptr));
    if (const auto* ref = scriptfast::ExactInstance<EntityRef>(L, 1))
      return scriptfast::PushValue(L, GetEntityPosition(ref));
  }
  return scriptfast::CallWrapped(L);
}

void SetAsDefaultBehavior(const EntityRef* ref) {
  if (CBehaviorAb* behaviors = BehaviorOf(Resolve(ref))) behaviors->MakePendingDefault();
}

void EntityEnable(const EntityRef* ref, bool on) {
  CEntity* e = Resolve(ref);
  // The player is left out: scripts can neither disable nor enable him through this.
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
  // The sense is reversed: focus on disables the brain and the perception, focus off enables them,
  // whatever their state was before. Either may be missing.
  for (CAbility* a : {brain, perception})
    if (a) focus ? a->Disable() : a->Enable();
  if (CBehaviorAb* behaviors = BehaviorOf(e)) behaviors->SetFocus(focus);
}

// luabind supplies the lua_State itself, so scripts call this without arguments; the two lookups
// below likewise take just their own argument.
luabind::object GetEntityPlayer(lua_State* L) {
  CEntityManager* manager = Manager();
  return RefOf(L, manager ? manager->GetPlayer() : nullptr);
}
luabind::object GetEntityByIDScript(lua_State* L, uint32_t person) {
  // A number above 0x7FFFFFFF would turn negative in the cast, 0xFFFFFFFF into -1, so it gives nil
  // without a lookup.
  return RefOf(L, person <= 0x7FFFFFFFu ? GetEntityByID(int32_t(person)) : nullptr);
}
luabind::object GetEntityByTechName(lua_State* L, const std::string& name) {
  CEntityManager* manager = Manager();
  if (!manager) return luabind::object();
  // Searches the active list in its order, so an entity outside it is not found and the first of
  // several equal names wins.
  for (int32_t index : manager->ActiveList()) {
    CEntity* e = manager->GetEntity(index);
    const Person* p = e ? e->GetPers() : nullptr;
    if (p && name == p->technicalName) return RefOf(L, e);
  }
  return luabind::object();
}

// Holds nothing: luabind needs a class to hang the enum on, and scripts then read the numbers as
// BehaviorType.Battle and the like.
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
  // The constants are written out by hand and must equal the type values GetEntityBehavior
  // returns. Functions sharing one name are overloads: EntityAnimation(ref, 7) uses root motion,
  // EntityAnimation(ref, 7, false) does not.
  module(L)[class_<EntityRef>("CEntity").def("GetPers", &EntityRef::GetPers),
            class_<BehaviorTypeTag>("BehaviorType")
                .enum_("constants")[value("Invalide", -1), value("Dummy", 0), value("Stay", 1), value("Move", 2),
                                    value("Patrol", 4), value("PatrolAtPoint", 5), value("BoyFriend", 6),
                                    value("Battle", 7), value("Search", 8), value("ToStay", 9),
                                    value("Animation", 10), value("Die", 17), value("HelicopterDie", 23),
                                    value("Asphyxiate", 29), value("CriticalDamage", 30)],
            def("PlayerDangerousEvent", &PlayerDangerousEvent), def("EntityAttachLight", &EntityAttachLight),
            def("EntityHelicopterMove", &EntityHelicopterMove), def("EntityHelicopter", &EntityHelicopter),
            def("CreateTurretForNak", &CreateTurretForNak),
            def("SetHostilityGroup", &SetHostilityGroup), def("GetHostilityGroup", &GetHostilityGroup),
            def("BrainTarget", &BrainTarget), def("EntityTeamMate", &EntityTeamMate),
            def("AttachEntityToNakModelBone", &AttachEntityToNakModelBone),
            def("EntityPlayerDetachFromActor", &EntityPlayerDetachFromActor),
            def("EntityPlayerAttachToActorShape", &EntityPlayerAttachToActorShape),
            def("EntityPlayerAttachToActorShape", &EntityPlayerAttachToActorShapeAt),
            def("EntityLookAt", &EntityLookAt), def("EntityInstantAnimation", &EntityInstantAnimation),
            def("EntityInstantAnimation", &EntityInstantAnimationRooted),
            def("EntityAnimation", &EntityAnimation), def("EntityAnimation", &EntityAnimationRooted),
            def("EntityAnimation", &EntityAnimationNamed), def("EntityCoverAttack", &EntityCoverAttack),
            def("EntityPursuit", &EntityPursuit), def("EntityBattle", &EntityBattle),
            def("EntityToStay", &EntityToStay), def("EntityPatrolAtPoint", &EntityPatrolAtPoint),
            def("EntityPatrol", &EntityPatrol), def("EntityCheck", &EntityCheck), def("EntitySearch", &EntitySearch),
            def("EntityMove", &EntityMove), def("EntityStay", &EntityStay),
            def("GetEntityBehavior", &GetEntityBehavior), def("SetEntityDirection", &SetEntityDirection),
            def("SetEntityPosition", &SetEntityPositionScript), def("GetEntityDirection", &GetEntityDirection),
            def("GetEntityPosition", &GetEntityPosition), def("SetAsDefaultBehavior", &SetAsDefaultBehavior),
            def("EntityEnable", &EntityEnable), def("SetEntityFocus", &SetEntityFocus),
            def("IsEntityFire", &IsEntityFire), def("GetEntityPlayer", &GetEntityPlayer), def("GetEntityByID", &GetEntityByIDScript),
            def("GetEntityByTechName", &GetEntityByTechName)];
  // Must follow the module call: it wraps the global created there, and FastGetEntityPosition
  // falls back on that wrapped function.
  scriptfast::WrapGlobalFunction(L, "GetEntityPosition", FastGetEntityPosition);
}
