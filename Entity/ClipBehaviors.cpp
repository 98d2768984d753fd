/*
 * Plays single clips as behaviors whose Update returns true once the clip has ended. Activate only
 * resets the progress field, so the clip itself is started by the next Update and stepped by the
 * later ones. The choked behavior also works through events: its Update posts a release when the
 * hero's locked target is no longer this person, and its OnEvent answers by swapping in the end
 * clip.
 */
#include "Entity/ClipBehaviors.h"

#include <string>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/StringUtils.h"
#include "persons/PersAnimController.h"
#include "persons/Person.h"

namespace {


}  // namespace

void CAnimationBehavior::DebugDraw() {
  DrawDebugText(std::string(FormatTempString("Animation ( %i )", int(motionId))) + (applyRootMotion ? " A" : ""));
}

bool CAnimationBehavior::Update() {
  Person* p = GetPers();
  if (!p) return true;
  CAnimationAb* anim = AnimationOf(owner);
  if (!started) {
    if (anim) anim->PlayAnimationById(motionId, true);
    // A start without the pending motion (and, when instant, without blending).
    if (p->animController) p->animController->restartPending = 0;
    if (instant) p->trackA.blending = p->trackA.blendOnChange = 0;
    started = 1;
  }
  if (!anim) return false;
  // Root motion comes before the end test, so the Update that reports the end still moves the
  // person.
  if (applyRootMotion) anim->ApplyRootMotion();
  return anim->IsAnimationFinished();
}

CAnimationSufferBehavior::CAnimationSufferBehavior(CEntity* by, const CSufferEvent* event)
    : CAnimationSufferBehavior() {
  attacker = by;
  // Relink finds the attacker again by this index; -1 stands for none and makes Relink leave the
  // pointer alone.
  attackerIndex = by ? by->GetPersIndex() : -1;
  if (event) {
    cause.sender = event->sender;
    cause.target = event->target;
    cause.desc = event->desc;
  }
}

void CAnimationSufferBehavior::Relink(CEntity* entity) {
  owner = entity;
  if (attackerIndex == -1) return;
  const CEntityManager* m = GetEntityManager();
  attacker = m ? m->GetEntity(attackerIndex) : nullptr;
}

bool CAnimationSufferBehavior::Update() {
  if (!GetPers()) return true;
  CAnimationAb* anim = AnimationOf(owner);
  if (!started) {
    CSoldierAH* chooser = SoldierChooser();
    const char* clip = cause.desc.kind == 3 ? "suffer_block" : "suffer_anim";
    if (anim && chooser) {
      AnimationDesc* desc = chooser->PickNamedAnim(owner, clip);
      anim->PlayAnimationDesc(desc, true);
      if (desc && owner)
        LOG_MSG(2, "Entity [" + std::to_string(owner->GetPersIndex()) + "] " + owner->name + " reels from a heavy hit: " +
                       clip,
                LogSource::Hidden);
    }
    // Set even when no clip could be chosen, so the choice is made once per Activate.
    started = 1;
  }
  if (!anim) return false;
  return StepClip(anim);
}

bool CAsphyxiateBehavior::Update() {
  if (!released) {
    int32_t held = -1;
    // Posted on each Update in which the locked target is someone else, until OnEvent has found an
    // end clip and set released.
    if (CallService(g_App.hero.heroLockedTarget, &held) && held != GetPersIndex()) {
      const CEntityManager* m = GetEntityManager();
      auto* release = new CAsphyxiateEvent();
      release->sender = m ? m->GetPlayer() : nullptr;
      release->target = owner;
      release->SetDesc(false);
      CEventDispatcher::Get().PostEvent(release);
    }
  }
  CAnimationAb* anim = AnimationOf(owner);
  CSoldierAH* chooser = SoldierChooser();
  if (state == 0) {
    AnimationDesc* start = anim && chooser ? chooser->PickAsphyxiateStartAnim(owner) : nullptr;
    if (!start) return true;
    anim->PlayAnimationDesc(start, false);
    state = 1;
  } else if (state == 1) {
    if (!anim) return true;
    if (StepClip(anim)) state = 2;
  }
  return state == 2;
}

bool CAsphyxiateBehavior::OnEvent(CEvent* event) {
  if (!event || event->type != EVENT_ASPHYXIATE) return false;
  // A false value, as Update sends it, is the release; true is left unhandled.
  if (*static_cast<const bool*>(event->GetData())) return false;
  CAnimationAb* anim = AnimationOf(owner);
  CSoldierAH* chooser = SoldierChooser();
  AnimationDesc* end = anim && chooser ? chooser->PickAsphyxiateEndAnim(owner) : nullptr;
  if (end) {
    // The state is left alone: while it is 1, Update goes on stepping and now waits for the end
    // clip instead of the start clip.
    anim->PlayAnimationDesc(end, false);
    released = 1;
  }
  return true;
}
