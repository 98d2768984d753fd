#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Behavior.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Brain/DamageBrains.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/EntityWiring.h"
#include "Misc/Services.h"
#include "persons/Persons.h"

namespace {

// The entity of a person slot; the main hero's is the manager's player entity.
CEntity* EntityOfSlot(int32_t person) {
  const CEntityManager* m = GetEntityManager();
  if (!m || person < 0) return nullptr;
  return person == MainHeroIndex ? m->GetPlayer() : m->GetEntity(person);
}

// A vehicle running over a person: the death of its entity with the hit at
// its root bone (the push's direction and length); a touch of the vehicle's
// trigger (no push) kills it without a hit. Nothing for a dead entity or a
// person without a root bone.
void VehicleHitsPerson(NxActor* actor, const D3DXVECTOR3& point, const D3DXVECTOR3& push) {
  CEntity* entity = EntityOfActor(actor);
  if (!entity || IsEntityDead(entity)) return;
  const Vec3 p(push.x, push.y, push.z);
  const float length = p.Length();
  if (length <= 0) {
    RequestEntityDeathFromList(entity, {});
    return;
  }
  const CAnimationAb* anim = entity->Ability<CAnimationAb>(SLOT_ANIMATION);
  if (!anim || anim->rootBone == -1) return;
  DamageDesc hit;
  hit.hitBone = anim->rootBone;
  hit.hitPoint = Vec3(point.x, point.y, point.z);
  hit.direction = p * (1.0f / length);
  hit.impulse = length;
  RequestEntityDeathFromDesc(entity, hit);
}

}  // namespace

void WireBrainServices() {
  RegisterDamageConsoleVars();
  SetService(g_App.entity.requestEntityDeathFromDesc,
             [](int32_t person, int32_t bone, const D3DXVECTOR3& point, const D3DXVECTOR3& direction, float impulse) {
               CEntity* entity = EntityOfSlot(person);
               if (!entity) return false;
               DamageDesc hit;
               hit.hitBone = bone;
               hit.hitPoint = Vec3(point.x, point.y, point.z);
               hit.direction = Vec3(direction.x, direction.y, direction.z);
               hit.impulse = impulse;
               RequestEntityDeathFromDesc(entity, hit);
               return true;
             });
  SetService(g_App.entity.keepDeadBody, [](int32_t person) {
    CBehavior* current = CurrentBehavior(EntityOfSlot(person));
    if (!IsBehaviorType(current, brainbehavior::DIE)) return false;
    current->KeepBody();
    return true;
  });
  SetService(g_App.entity.vehicleHitsPerson, VehicleHitsPerson);
}
