/*
 * Steps the idle and weapon-change behaviors as small state machines: one Update starts a clip,
 * later ones step it until it ends, and the state then returns to 0. Clips come from the shared
 * soldier chooser, while the weapon group and armed flag live in the entity's CRpgAb.
 */
#include "Entity/Behaviors.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"

CSoldierAH* SoldierChooser() {
  CAnimationHelper* h = GetAnimationHelper();
  return h ? &h->soldier : nullptr;
}

bool StepClip(CAnimationAb* anim) {
  if (!anim) return true;
  anim->ApplyRootMotion();
  return anim->IsAnimationFinished();
}

CEntity* FindEntityAgain(int32_t index, bool isPlayer) {
  const CEntityManager* m = GetEntityManager();
  if (!m) return nullptr;
  return isPlayer ? m->GetPlayer() : m->GetEntity(index);
}

CAnimationAb* AnimationOf(const CEntity* entity) {
  return entity ? entity->Ability<CAnimationAb>(SLOT_ANIMATION) : nullptr;
}

void PlayClip(CAnimationAb* anim, AnimationDesc* clip) {
  if (anim) anim->PlayAnimationDesc(clip, true);
}

bool CStayBehavior::Update() {
  if (!GetPers()) return true;
  CAnimationAb* anim = owner->Ability<CAnimationAb>(SLOT_ANIMATION);
  if (state == 0) {
    if (anim && SoldierChooser()) anim->PlayAnimationDesc(SoldierChooser()->PickStayAnim(owner), true);
    state = 1;
  } else if (anim) {
    if (StepClip(anim)) state = 0;
  }
  return false;
}

bool CToStayBehavior::Update() {
  CRpgAb* rpg = owner ? owner->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  if (!GetPers() || !rpg) return true;
  // Tested before the state, so a change finishes on the Update after the group is set, not in the
  // one that sets it.
  if (rpg->weaponGroup == targetGroup) return true;
  CAnimationAb* anim = owner->Ability<CAnimationAb>(SLOT_ANIMATION);
  switch (state) {
    case 0: {
      // An armed person going to another weapon passes through states 0, 1, 0, 2: putting away
      // clears armed, so the second visit here picks the target's clip. With "nowpn" as target it
      // ends after state 1.
      const bool putAway = rpg->armed;
      if (anim && SoldierChooser())
        anim->PlayAnimationDesc(SoldierChooser()->GetToStayAnim(owner, putAway ? "nowpn" : targetGroup), true);
      state = putAway ? 1 : 2;
      break;
    }
    case 1:
      if (StepClip(anim)) {
        rpg->SetWeaponGroup("nowpn");
        rpg->armed = false;
        state = 0;
      }
      break;
    case 2:
      if (StepClip(anim)) {
        rpg->SetWeaponGroup(targetGroup);
        rpg->armed = true;
        state = 0;
      }
      break;
    default:
      break;
  }
  return false;
}
