#include "Entity/Behaviors.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Entity.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"

namespace {

// The transition and idle clips come from the chooser (none while there is no
// chooser).
CSoldierAH* Chooser() {
  CAnimationHelper* h = GetAnimationHelper();
  return h ? &h->soldier : nullptr;
}

// One step of a playing clip: its root motion, then whether it has ended
// (at once without an animation ability).
bool StepClip(CAnimationAb* anim) {
  if (!anim) return true;
  anim->ApplyRootMotion();
  return anim->IsAnimationFinished();
}

}  // namespace

bool CStayBehavior::Update() {
  if (!GetPers()) return true;
  CAnimationAb* anim = owner->Ability<CAnimationAb>(SLOT_ANIMATION);
  if (state == 0) {
    if (anim && Chooser()) anim->PlayAnimationDesc(Chooser()->PickStayAnim(owner), true);
    state = 1;
  } else if (anim) {
    if (StepClip(anim)) state = 0;
  }
  return false;
}

bool CToStayBehavior::Update() {
  CRpgAb* rpg = owner ? owner->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  if (!GetPers() || !rpg) return true;
  if (rpg->weaponGroup == targetGroup) return true;
  CAnimationAb* anim = owner->Ability<CAnimationAb>(SLOT_ANIMATION);
  switch (state) {
    case 0: {
      const bool putAway = rpg->armed;
      if (anim && Chooser())
        anim->PlayAnimationDesc(Chooser()->GetToStayAnim(owner, putAway ? "nowpn" : targetGroup), true);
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
