/*
 * Decides which of an entity's behaviors runs at each update and deletes those that are replaced.
 * A behavior handed over is activated at once but waits in pending_ until Step moves it to
 * current_; when that one finishes, the pending one, a dummy or the default follows. While the AI
 * is off, a separate stand behavior runs instead, except for the types that RunsWithoutAi lets
 * through. Each owned pointer is moved or cleared when its behavior changes place, so no behavior
 * is owned twice.
 */
#include "Entity/Ability/BehaviorAb.h"

#include <memory>

#include "Entity/Behavior.h"
#include "Entity/Behaviors.h"
#include "Entity/Factories.h"
#include "Misc/BehaviourLog.h"
#include "Misc/ConfigNode.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "persons/Person.h"

CBehaviorAb::~CBehaviorAb() {
  lastRun_ = nullptr;
  delete stand_;
  delete pending_;
  delete current_;
  delete default_;
}

void CBehaviorAb::Forget(const CBehavior* gone) {
  // Without this, a new behavior allocated at the freed address would look like the one already
  // logged, and NoteRunning would skip its row.
  if (gone && gone == lastRun_) lastRun_ = nullptr;
}

void CBehaviorAb::NoteRunning(const CBehavior* runs) {
  if (!runs || runs == lastRun_) return;
  lastRun_ = runs;
  if (!entity) return;
  LOG_MSG(2, "Entity [" + std::to_string(entity->GetPersIndex()) + "] " + entity->name + " behavior " + runs->name,
          LogSource::Hidden);
}

void CBehaviorAb::Install(CBehavior* b) {
  NoteBehaviourStarted("brain", BehaviourLogName(b->name, "Behavior"));
  // The entity is set first so that Activate can already use it.
  b->SetEntity(entity);
  b->Activate();
}

void CBehaviorAb::SetBehavior(CBehavior* newcomer) {
  if (!newcomer) return;
  // This tests the current behavior, or the default when there is none. The pending one is tested
  // separately below.
  if (const CBehavior* active = GetActive(); active && !active->interruptible) {
    newcomer->SetEntity(entity);
    delete newcomer;
    return;
  }
  // A current behavior of the same type stays in place and takes over from the newcomer, which
  // neither becomes pending nor is activated here.
  if (current_ && current_->type == newcomer->type) {
    current_->MergeFrom(newcomer);
    return;
  }
  if (pending_) {
    if (!pending_->interruptible) {
      delete newcomer;
      return;
    }
    Forget(pending_);
    delete pending_;
  }
  pending_ = newcomer;
  Install(pending_);
}

void CBehaviorAb::SetCurrentBehavior(CBehavior* newcomer) {
  if (!newcomer) return;
  ClearPending();
  ClearCurrent();
  current_ = newcomer;
  Install(current_);
}

void CBehaviorAb::SetFocus(bool focus) {
  focused_ = focus;
  // Only the dummy placeholder gives way when focus ends; a real current behavior runs on. With
  // nothing pending, current_ becomes null and the next Step runs the default.
  if (focus || !current_ || current_->type != BEHAVIOR_DUMMY) return;
  Forget(current_);
  delete current_;
  current_ = pending_;
  pending_ = nullptr;
}

void CBehaviorAb::MakePendingDefault() {
  if (!pending_) return;
  Forget(default_);
  delete default_;
  // No Activate here: Install already did that when the behavior became pending.
  default_ = pending_;
  pending_ = nullptr;
}

void CBehaviorAb::ClearCurrent() {
  Forget(current_);
  delete current_;
  current_ = nullptr;
}

void CBehaviorAb::ClearPending() {
  Forget(pending_);
  delete pending_;
  pending_ = nullptr;
}

void CBehaviorAb::Update() {
  if (!enabled) return;
  if (stand_) EndStand();
  Step(true);
}

void CBehaviorAb::Step(bool runDefault) {
  if (!default_) {
    default_ = new CStayBehavior();
    Install(default_);
  }
  if (pending_) {
    Forget(current_);
    delete current_;
    current_ = pending_;
    pending_ = nullptr;
  }
  if (current_) {
    NoteRunning(current_);
    if (AiDebug) current_->DebugDraw();
    // A true result means that the behavior has finished. It may have handed over a successor
    // during this call, so pending_ is tested afterwards.
    if (current_->Update()) {
      ClearCurrent();
      if (focused_) {
        // A behavior that is pending now is left waiting and replaces the dummy at the next Step.
        current_ = new CDummyBehavior();
        Install(current_);
      } else if (pending_) {
        current_ = pending_;
        pending_ = nullptr;
      } else {
        default_->Activate();
        lastRun_ = nullptr;  // the default runs again: a new row
      }
    }
  }
  // When the current behavior has just ended without a successor, the default is updated in this
  // same step, so no update is lost.
  if (runDefault && !current_ && default_) {
    NoteRunning(default_);
    if (AiDebug) default_->DebugDraw();
    default_->Update();
  }
}

bool CBehaviorAb::RunsWithoutAi(const CBehavior& b) {
  switch (b.type) {
    case BEHAVIOR_DIE:
    case BEHAVIOR_CRITICAL_DAMAGE:
    case BEHAVIOR_ASPHYXIATE:
    case BEHAVIOR_HELICOPTER_DIE:
    case BEHAVIOR_MP:
      return true;
    default:
      return false;
  }
}

void CBehaviorAb::UpdateWithoutAi() {
  if (!enabled) return;
  // Pending comes first because Step would promote it over the current one.
  const CBehavior* next = pending_ ? pending_ : current_;
  if (next && RunsWithoutAi(*next)) {
    DropStand();
    // With false the default stays idle even if this behavior finishes now.
    Step(false);
    return;
  }
  if (!stand_) {
    if (entity)
      LOG_MSG(2, "Entity [" + std::to_string(entity->GetPersIndex()) + "] " + entity->name + " stands: the AI is off",
              LogSource::Hidden);
    // Whatever the interrupted behavior aimed at, the person aims at nothing now.
    if (Person* p = entity ? entity->GetPers() : nullptr) p->aiTarget = -1;
    stand_ = new CStayBehavior();
    Install(stand_);
  }
  NoteRunning(stand_);
  if (AiDebug) stand_->DebugDraw();
  stand_->Update();
}

void CBehaviorAb::DropStand() {
  if (!stand_) return;
  Forget(stand_);
  delete stand_;
  stand_ = nullptr;
}

void CBehaviorAb::EndStand() {
  DropStand();
  if (entity)
    LOG_MSG(2, "Entity [" + std::to_string(entity->GetPersIndex()) + "] " + entity->name + " goes on: the AI is back",
            LogSource::Hidden);
  // The interrupted behavior is dropped, not resumed. A pending one is promoted by the Step that
  // follows in Update.
  ClearCurrent();
  if (!pending_ && default_) default_->Activate();
  lastRun_ = nullptr;
}

void CBehaviorAb::Load(const ConfigNode* root) {
  const ConfigNode* section = root ? root->GetChild("BehaviorAb") : nullptr;
  if (!section) return;
  for (const ConfigNode* child : section->children) {
    if (child->name != "default") continue;
    const ConfigAttribute* type = child->GetAttribute("type");
    const ConfigNode* settings = child->GetChild("behavior");
    if (!type || !settings) continue;
    CBehavior* made = CBehaviorFactory::Get().Create(type->value, settings);
    if (!made) continue;
    // The old default goes only after the factory has made a new one, so a failed creation keeps
    // it. With several valid entries, the last one stays.
    Forget(default_);
    delete default_;
    default_ = made;
    Install(default_);
  }
}
