/*
 * Steps the flight as a small state machine: START plans a run through Flee, FLEEING advances the
 * owned move until it reports its end, and ACTION plays one fear clip after another. A run that
 * cannot be planned to a hidden point goes straight to ACTION. The calm timer runs beside these
 * states, is restarted by a sighting or a danger, and ends the behavior whichever of them it is
 * in.
 */
#include "Entity/FearBehavior.h"

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Entity.h"
#include "Entity/Event.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/WebAnalizer.h"
#include "Entity/WalkBehaviors.h"
#include "persons/Person.h"

namespace {

constexpr float kCalmSeconds = 10.0f;
constexpr float kFleeArrival = 50.0f;

}  // namespace

CFearBehavior::CFearBehavior() : CBehavior(BEHAVIOR_FEAR, "CFearBehavior") {}

CFearBehavior::CFearBehavior(const CEntity* feared) : CFearBehavior() {
  calmTimer.updateOnQuery = true;
  calmTimer.autoRestart = false;
  calmTimer.active = true;
  calmTimer.Start(kCalmSeconds);
  source = EntityLink(feared);
}

CFearBehavior::~CFearBehavior() = default;

// A move under way has to follow to the new entity as well; there is none before the first flight
// or after a failed search.
void CFearBehavior::Relink(CEntity* entity) {
  owner = entity;
  if (move) move->Relink(entity);
}

void CFearBehavior::RestartCalm() { calmTimer.Start(kCalmSeconds); }

void CFearBehavior::StartFearAction() {
  PostSpeech(owner, SPEAK_FEAR);
  CSoldierAH* chooser = SoldierChooser();
  // Without a chooser a null clip is passed on, and the state still becomes ACTION.
  PlayClip(AnimationOf(owner), chooser ? chooser->PickFearActionAnim(owner) : nullptr);
  state = ACTION;
}

void CFearBehavior::Flee(const CEntity* feared) {
  PostSpeech(owner, SPEAK_FEAR);
  move.reset();
  if (!owner->GetAbility(SLOT_RPG)) return;  // the next update flees again
  CWebAnalizerFilter_HidePoint filter;
  move = WalkToChosenPoint(owner, filter, Vec3(feared->GetPers()->position), "HPF_WebRange");
  if (!move) {
    StartFearAction();  // nowhere hidden within reach: cowers where it stands
    return;
  }
  move->arrivalDistance = kFleeArrival;
  move->fear = true;
  move->Activate();
  state = FLEEING;
}

bool CFearBehavior::Update() {
  if (!GetPers()) return true;
  CEntity* feared = source.Resolve();
  if (!feared || !feared->GetPers()) return true;
  if (state == START) Flee(feared);
  const auto* perception = owner->Ability<CPerceptionAb>(SLOT_PERCEPTION);
  const bool seen = perception && perception->IsVisible(feared);
  if (seen) RestartCalm();
  // Tested after the restart above, so a sighting in the very frame the time runs out keeps the
  // fear going.
  if (calmTimer.active && calmTimer.IsExpired()) return true;
  if (state == FLEEING) {
    // A missing move counts as an arrival.
    if (!move || move->Update()) StartFearAction();
  } else if (state == ACTION) {
    CAnimationAb* anim = AnimationOf(owner);
    if (anim && StepClip(anim)) {
      if (seen)
        state = START;  // off again on the next update
      else
        StartFearAction();
    }
  }
  return false;
}

bool CFearBehavior::OnEvent(CEvent* event) {
  // While fleeing, a reported danger changes neither the route nor the timer.
  if (!event || event->type != EVENT_DANGEROUS || state != ACTION) return false;
  RestartCalm();
  CEntity* feared = source.Resolve();
  if (feared && feared->GetPers()) Flee(feared);
  return false;
}
