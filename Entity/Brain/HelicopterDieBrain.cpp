/*
 * Starts the death behavior once for a death request; further requests while it runs are consumed
 * without a restart.
 */
#include "Entity/Brain/HelicopterDieBrain.h"

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Behavior.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/Event.h"

bool CHelicopterDieBrain::OnEvent(CEvent* event) {
  if (event->type != EVENT_DEATH_REQUEST) return false;
  CBehaviorAb* behaviors = BehaviorsOf(owner);
  if (!behaviors) return true;
  const CBehavior* current = behaviors->GetActive();
  if (IsBehaviorType(current, BEHAVIOR_HELICOPTER_DIE)) return true;
  // The uninterruptible behavior and the pending one both go before the new behavior is started.
  if (current && !current->interruptible) {
    behaviors->ClearCurrent();
    behaviors->ClearPending();
  }
  StartBehavior(owner, "HelicopterDie", BehaviorArgs());
  // A slot without an ability is skipped.
  for (int slot : {SLOT_MOVER_POST_UPDATE, SLOT_MOVER, SLOT_RAGDOLL, SLOT_PERCEPTION, SLOT_BRAIN})
    if (CAbility* a = owner->GetAbility(slot)) a->Disable();
  return true;
}
