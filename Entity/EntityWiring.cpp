#include "Entity/EntityWiring.h"

#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Factories.h"
#include "Entity/Misc/PatrolPath.h"
#include "Entity/Misc/SpecAIObject.h"
#include "LUA/Control/GameMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "load3d/LevelSettings.h"
#include "persons/Persons.h"

void WireEntityServices() {
  RegisterAiFactories();

  // The level's manager: made by the game manager after its physics, with the
  // level's persons. The level loader makes person 0 the main hero when the
  // scene names none, which it settles only after the game manager is made.
  SetService(g_App.entity.createEntityManager, []() -> CEntityManager* {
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
    CEntityManager* m = GetEntityManager();
    CEntity* target = m && person == MainHeroIndex ? m->GetPlayer() : GetEntityByID(person);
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
  SetService(g_App.entity.requestEntityDeath, [](int32_t person) {
    CEntity* target = GetEntityManager() ? GetEntityByID(person) : nullptr;
    if (!target) return false;
    auto* event = new CDeathRequestEvent();
    event->target = target;
    CEventDispatcher::Get().PostEvent(event);
    return true;
  });
  SetService(g_App.entity.entityOfPerson, [](int32_t person) -> void* { return GetEntityByID(person); });
  WireMoverServices();
}

namespace {

CMoverAb* PlayerMover() {
  const CEntityManager* m = GetEntityManager();
  return m && m->GetPlayer() ? m->GetPlayer()->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
}

}  // namespace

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
  // A vehicle holds the hero's mover while the hero drives.
  SetService(g_App.hero.setHeroRiding, [](bool riding) {
    if (CMoverAb* mover = PlayerMover()) mover->held = riding;
  });
  // A game body's actor goes: the hero's hands and the ride on it are freed.
  SetService(g_App.entity.releaseCarriedActor, [](NxActor* actor) {
    const CEntityManager* m = GetEntityManager();
    const CEntity* player = m ? m->GetPlayer() : nullptr;
    if (!player || !actor) return;
    auto* carry = player->Ability<CPlayerCarryAb>(SLOT_CARRY);
    if (carry && carry->carriedActor == actor) carry->ForceRelease();
    if (CMoverAb* mover = player->Ability<CMoverAb>(SLOT_MOVER)) mover->DetachIfActor(actor);
  });
  // A body's impact on a person (its controller's entity) and a zone hurting the hero.
  SetService(g_App.entity.postBodyDamage,
             [](void* entity, float amount, int kind) { PostDamageTo(static_cast<CEntity*>(entity), amount, kind); });
  SetService(g_App.entity.postHeroDamage, [](float amount, int kind) {
    const CEntityManager* m = GetEntityManager();
    PostDamageTo(m ? m->GetPlayer() : nullptr, amount, kind);
  });
}
