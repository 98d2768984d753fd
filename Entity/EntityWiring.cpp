#include "Entity/EntityWiring.h"

#include <memory>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior.h"
#include "Entity/DeathBehaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Factories.h"
#include "Entity/Misc/PatrolPath.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Entity/PersonEntities.h"
#include "Entity/PlayerBehaviors.h"
#include "Entity/Save/EntitySave.h"
#include "Control/GameMgr.h"
#include "Misc/ConfigNode.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "load3d/LevelSettings.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"

namespace {

CMoverAb* PlayerMover() {
  const CEntity* player = PlayerEntity();
  return player ? player->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
}

CRpgAb* RpgOf(const CEntity* entity) { return entity ? entity->Ability<CRpgAb>(SLOT_RPG) : nullptr; }

void Post(CEvent* event, CEntity* sender, CEntity* target) {
  event->sender = sender;
  event->target = target;
  CEventDispatcher::Get().PostEvent(event);
}

// The person under the crosshair that a life drain may take: the closest shape
// along the view within `range` (world units) must be a ragdoll body of a
// person whose entity holds an enabled drainable brain, does not run the
// excluded behavior, is alive and has its behavior ability enabled. -1: none.
constexpr int32_t kDrainableBrain = 12;
constexpr int32_t kBulletHitSpeech = 13;
constexpr int32_t kUndrainableBehavior = 29;
int32_t DrainTargetAlongView(float range) {
  Physics* p = g_Physics;
  if (!p || !p->m_scene || p->m_raycastsOff || !GetEntityManager()) return -1;
  const D3DXVECTOR3 eye = g_Camera.eye * 0.01f, look = g_Camera.target - g_Camera.eye;
  NxVec3 direction(look.x, look.y, look.z);
  if (direction.normalize() <= 0) return -1;
  ++p->m_rayCastClosestCount;
  NxRaycastHit hit;
  const NxShape* shape = p->m_scene->raycastClosestShape(NxRay(NxVec3(eye.x, eye.y, eye.z), direction),
                                                         NX_ALL_SHAPES, hit, 0x2007u, range * 0.01f);
  if (!shape) return -1;
  const NxActor& actor = shape->getActor();
  const auto* link = static_cast<const RagdollBodyLink*>(actor.userData);
  if (actor.getGroup() != PAG_RAGDOLL || !link) return -1;
  const CEntity* entity = GetEntityByID(link->header.objectIndex);
  const CBrainAb* brains = entity ? entity->Ability<CBrainAb>(SLOT_BRAIN) : nullptr;
  if (!brains || !brains->enabled || !brains->HasBrainOfType(kDrainableBrain)) return -1;
  const auto* behaviors = entity->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  const CBehavior* current = behaviors ? behaviors->GetCurrent() : nullptr;
  if (!current && behaviors) current = behaviors->GetDefault();
  if (current && current->type == kUndrainableBehavior) return -1;
  const CRpgAb* rpg = RpgOf(entity);
  if ((rpg && rpg->IsDead()) || !entity->IsBehaviorEnabled()) return -1;
  return entity->GetPersIndex();
}

}  // namespace

void WireEntityServices() {
  RegisterAiFactories();
  WireMarkerServices();
  WireEntitySaveServices();

  // The player behavior's side of the person pass and of the frame.
  SetService(g_App.entity.playerSetHeldItem, [](int32_t model, const D3DXMATRIX& world) {
    if (CPlayerBehavior* player = ActivePlayerBehavior()) player->SetHeldItem(model, world);
  });
  SetService(g_App.entity.playerWeaponHook, PlayerWeaponHook);

  // The level's manager: made by the game manager after its physics, with the
  // level's persons. The level loader makes person 0 the main hero when the
  // scene names none, which it settles only after the game manager is made.
  SetService(g_App.entity.createEntityManager, []() -> CEntityManager* {
    HeroDead = false;  // a new level: the hero lives again
    auto* manager = new CEntityManager(g_Persons.count);
    const int32_t hero = MainHeroIndex >= 0 ? MainHeroIndex : 0;
    manager->CreateEntities(g_Persons, hero, g_Level.sceneFile);
    manager->LogEntities();
    if (const PatrolPathRegistry* routes = PatrolPathRegistry::Get()) routes->LogRoutes();
    return manager;
  });
  SetService(g_App.entity.releaseEntityManager, [](CEntityManager* manager) { delete manager; });

  // The level's AI markers, from its placed models; the game manager owns them.
  SetService(g_App.entity.createAiObjects, []() -> SpecAIObjectsManager* {
    auto* markers = new SpecAIObjectsManager();
    markers->LogSummary();
    return markers;
  });
  SetService(g_App.entity.updateAiObjects, [](SpecAIObjectsManager* markers, float dt) { markers->Update(dt); });
  SetService(g_App.entity.releaseAiObjects, [](SpecAIObjectsManager* markers) { delete markers; });

  // The frame: the game manager's update and draw, the dispatcher and the
  // entity steps of a physics frame (mask 16 after the results, 879 from the
  // physics object's own update).
  SetService(g_App.control.gameUpdate, [](float dt) { g_Game.update(dt); });
  SetService(g_App.control.gameDraw, [](float dt) { g_Game.Draw(dt); });
  SetService(g_App.entity.deliverEvents, [] { CEventDispatcher::Get().Dispatch(); });
  SetService(g_App.entity.entityStep, [](uint32_t mask) {
    if (CEntityManager* m = GetEntityManager()) m->Update(mask);
  });

  // The person pass: each active entity resynchronises its abilities and gets
  // its ping, once per frame.
  SetService(g_App.entity.activeEntityPersons, [] {
    const CEntityManager* m = GetEntityManager();
    return m ? m->ActiveList() : std::vector<int32_t>();
  });
  SetService(g_App.entity.resyncEntity, [](int32_t index) {
    CEntity* e = GetEntityByID(index);
    if (!e) return false;
    e->ResyncAbilities();
    return true;
  });
  SetService(g_App.entity.pingEntity, [](int32_t index) {
    if (CEntity* e = GetEntityByID(index)) {
      CPingEvent ping;
      e->OnEvent(&ping);
    }
  });

  // The model renderer hands each drawn person's bone matrices to its entity's
  // animation ability.
  SetService(g_App.entity.entityBonePalette,
             [](int32_t index, const D3DXMATRIX* matrices, uint32_t count, const D3DXVECTOR3* offset) {
               const CEntity* e = GetEntityByID(index);
               if (auto* anim = e ? e->Ability<CAnimationAb>(SLOT_ANIMATION) : nullptr)
                 anim->TakeBoneMatrices(matrices, count, offset);
             });
  SetService(g_App.entity.setEntityPositionByIndex,
             [](int32_t index, const D3DXVECTOR3& at) { SetEntityPositionByIndex(index, Vec3(at)); });
  SetService(g_App.entity.entityManagerMode, [] { return int(GameMode); });
  SetService(g_App.entity.mainEntityValue, [](float* value) {
    const CEntityManager* m = GetEntityManager();
    return m && m->MainEntityValue(value);
  });
  SetService(g_App.entity.reloadAbilities, [](const std::string& what) {
    if (CEntityManager* m = GetEntityManager()) m->AbReload(what);
  });

  // Scripts' personKill: a damage event of the amount at the entity of a
  // person slot (the player's entity for the main hero); a slot without an
  // entity gets none (a null target would reach every entity).
  SetService(g_App.entity.killPersonEntity, [](int32_t person, float amount) {
    CEntity* target = EntityOfPersonOrPlayer(person);
    if (!target) return false;
    CDamageEvent::TDesc desc;
    desc.amount = amount;
    auto* event = new CDamageEvent();
    event->SetDesc(desc);
    event->target = target;
    CEventDispatcher::Get().PostEvent(event);
    return true;
  });
  // A level trigger's kill: a death request with no hit, to the entity of the slot.
  SetService(g_App.entity.requestEntityDeath, RequestEntityDeath);
  SetService(g_App.entity.entityOfPerson, [](int32_t person) -> void* { return GetEntityByID(person); });
  // The die behavior's dead-hero flag (the corpse the tools manager keeps is
  // the brains' entry).
  SetService(g_App.entity.heroDead, [] { return HeroDead; });
  WireMoverServices();
  WireHeroAndCombatServices();
  WireBrainServices();
}

void WireMoverServices() {
  // The main hero walks through the player's mover: the hero controller only
  // reads where it stands and whether it is crouched.
  SetService(g_App.entity.playerMoverFeet, [](D3DXVECTOR3* feet) {
    const CMoverAb* mover = PlayerMover();
    Vec3 at;
    if (!mover || !mover->Feet(&at)) return 0;
    *feet = D3DXVECTOR3(at.x, at.y, at.z);
    return mover->grounded ? 2 : 1;
  });
  SetService(g_App.entity.playerMoverStance, [] {
    const CMoverAb* mover = PlayerMover();
    return mover && mover->controller ? mover->stance : -1;
  });
  // A moving platform carries the person standing on it by its step.
  SetService(g_App.entity.carryPersonMover, [](int32_t person, const D3DXVECTOR3& d) {
    const CEntity* e = EntityOfPersonOrPlayer(person);
    CMoverAb* mover = e ? e->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
    if (!mover || !mover->controller || !mover->enabled || mover->held) return false;
    mover->platformCarry += Vec3(d.x, d.y, d.z) * 0.01f;
    return true;
  });
  // A vehicle holds the hero's mover while the hero drives.
  SetService(g_App.hero.setHeroRiding, [](bool riding) {
    if (CMoverAb* mover = PlayerMover()) mover->held = riding;
  });
  // A game body's actor goes: the hero's hands and the ride on it are freed.
  SetService(g_App.entity.releaseCarriedActor, [](NxActor* actor) {
    const CEntity* player = PlayerEntity();
    if (!player || !actor) return;
    auto* carry = player->Ability<CPlayerCarryAb>(SLOT_CARRY);
    if (carry && carry->carriedActor == actor) carry->ForceRelease();
    if (CMoverAb* mover = player->Ability<CMoverAb>(SLOT_MOVER)) mover->DetachIfActor(actor);
  });
  // A body's impact on a person (its controller's entity) and a zone hurting the hero.
  SetService(g_App.entity.postBodyDamage,
             [](void* entity, float amount, int kind) { PostDamageTo(static_cast<CEntity*>(entity), amount, kind); });
  SetService(g_App.entity.postHeroDamage, [](float amount, int kind) { PostDamageTo(PlayerEntity(), amount, kind); });
}

void WireHeroAndCombatServices() {
  // The hero state and its ability set read and write the hero entity's
  // role-playing parameters by name, and those of a drained entity.
  SetService(g_App.entity.heroEntityParam, HeroEntityParam);
  SetService(g_App.entity.setHeroEntityParam, SetHeroEntityParam);
  SetService(g_App.entity.setHeroLightLevel, [](float level) {
    if (CEntity* player = PlayerEntity())
      if (CRpgAb* rpg = player->Ability<CRpgAb>(SLOT_RPG)) rpg->SetParam0(level);
  });
  SetService(g_App.entity.entityParamByIndex, [](int32_t index, const std::string& name, float* value) {
    return ReadRpgParam(GetEntityByID(index), name, value);
  });
  // The hero's footsteps: a sound event from the hero entity to every other.
  SetService(g_App.entity.postHeroSoundEvent, PostHeroSoundEvent);
  // The hero mover's state is its water status: 1 entering, 2 swimming
  // (3 after leaving); 0 without a player mover.
  SetService(g_App.entity.heroMoverState, [] {
    const CMoverAb* mover = PlayerMover();
    return mover ? mover->waterStatus : 0;
  });
  SetService(g_App.entity.drainTargetUnderCrosshair, [](float range) { return DrainTargetAlongView(range); });
  SetService(g_App.entity.entityPersonIndex, [](int32_t index) {
    const CEntity* e = GetEntityByID(index);
    return e ? e->GetPersIndex() : int32_t(-1);
  });
  // The life drain: damage of the default kind and the start (1) and cancel
  // (0) events, from the hero entity to the drained one; none for a slot
  // without an entity (a null target would reach every entity).
  SetService(g_App.entity.postDrainDamage, [](int32_t index, float amount) {
    CEntity* target = GetEntityByID(index);
    if (!target) return;
    CDamageEvent::TDesc desc;
    desc.amount = amount;
    auto* event = new CDamageEvent();
    event->SetDesc(desc);
    Post(event, PlayerEntity(), target);
  });
  SetService(g_App.entity.postAsphyxiateEvent, [](int32_t index, int value) {
    CEntity* target = GetEntityByID(index);
    if (!target) return false;
    auto* event = new CAsphyxiateEvent();
    event->SetDesc(value != 0);
    Post(event, PlayerEntity(), target);
    return true;
  });
  // The mutant hero's description: the hero entity takes its role-playing
  // parameters and a new controller built from them. An unreadable file keeps
  // the entity's settings.
  SetService(g_App.entity.reloadHeroEntitySettings, [](const std::string& path) {
    CEntity* player = PlayerEntity();
    CRpgAb* rpg = RpgOf(player);
    if (!rpg) return false;
    std::unique_ptr<ConfigNode> root(LoadXmlConfig(path.c_str()));
    if (!root) return false;
    player->name = "player";
    player->xmlPath = path;
    player->descriptionLoaded = path;
    rpg->Load(root.get());
    if (CMoverAb* mover = player->Ability<CMoverAb>(SLOT_MOVER)) {
      mover->ReleaseController();
      mover->CreateController();
    }
    return true;
  });
  SetService(g_App.entity.entityPosition, [](int32_t index, D3DXVECTOR3* at) {
    const CEntity* e = GetEntityByID(index);
    const Person* person = e ? e->GetPers() : nullptr;
    if (!person) return false;
    *at = D3DXVECTOR3(person->position.x, person->position.y, person->position.z);
    return true;
  });

  // The bullets: the main hero's shots and hits are the player entity's.
  SetService(g_App.entity.playerPersonIndex, [] {
    const CEntity* player = PlayerEntity();
    return player ? player->GetPersIndex() : -1;
  });
  SetService(g_App.entity.playerEntityInactive, [] {
    const CEntity* player = PlayerEntity();
    return !player || !player->enabled;
  });
  SetService(g_App.entity.rebindPlayerPerson, [](int32_t person) {
    if (CEntity* player = PlayerEntity()) player->SetPers(GetPerson(person), person);
  });
  SetService(g_App.entity.personEntityGroup, [](int32_t person) {
    const CEntity* e = EntityOfPersonOrPlayer(person);
    return e ? e->hostilityGroup : -1;
  });
  SetService(g_App.entity.personEntityDead, PersonEntityDead);
  SetService(g_App.entity.lowerPersonAmmo, [](int32_t person) {
    if (CRpgAb* rpg = RpgOf(EntityOfPersonOrPlayer(person)))
      rpg->SetParamFloat(RPG_AMMO, rpg->Param(RPG_AMMO).GetFloat() - 1.0f);
  });
  // A bullet's damage to a person's entity (nothing for a person without one);
  // the hit point stands for the bullet's position as its origin. A body hit
  // (kind 0) also makes the hit person speak of it.
  SetService(g_App.entity.postDamageEvent,
             [](int32_t target, int32_t shooter, float amount, float second, int kind, int bodyPart,
                const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float force) {
               CEntity* victim = EntityOfPersonOrPlayer(target);
               if (!victim) return;
               // A person the scripts shield from the main hero takes nothing from him.
               const Person* person = GetPerson(target);
               if (person && person->godModeByMainHero && shooter >= 0 && shooter == MainHeroIndex) return;
               CDamageEvent::TDesc desc;
               desc.amount = amount;
               desc.staminaAmount = second;
               desc.kind = kind;
               desc.hitBone = bodyPart;
               desc.hitPoint = Vec3(point);
               desc.direction = Vec3(direction);
               desc.impulse = force;
               desc.sourcePosition = Vec3(point);
               auto* damage = new CDamageEvent();
               damage->SetDesc(desc);
               Post(damage, EntityOfPersonOrPlayer(shooter), victim);
               if (kind != 0) return;
               auto* speaker = new CSpeakerEvent();
               speaker->SetDesc(kBulletHitSpeech);
               Post(speaker, victim, victim);
             });
  // Shots and impacts of the player's person alarm every entity around.
  SetService(g_App.entity.postDangerousEvent, [](const D3DXVECTOR3& at, float radius) {
    auto* event = new CDangerousEvent();
    event->SetDesc(Vec3(at), radius);
    Post(event, PlayerEntity(), nullptr);
  });
  // The scripts' person functions: a role-playing parameter written to the
  // entity of an id, and the hero entity's controller position.
  SetService(g_App.entity.setEntityParamByIndex, [](int32_t index, const std::string& name, float value) {
    CVar* param = RpgParamByName(GetEntityByID(index), name);
    if (param) param->SetFloat(value);
    return param != nullptr;
  });
  SetService(g_App.entity.heroControllerPosition, [](D3DXVECTOR3* out) {
    const CEntity* player = PlayerEntity();
    const auto* post = player ? player->Ability<CMoverPostUpdateAb>(SLOT_MOVER_POST_UPDATE) : nullptr;
    if (!post) return false;
    *out = post->GetControllerPosition();
    return true;
  });
}
