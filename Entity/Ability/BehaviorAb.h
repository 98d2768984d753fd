#pragma once
// The behavior ability (slot 9): the default, current and pending behaviors of
// an entity, all owned. A newcomer waits as pending and becomes current at the
// next update; a finished one gives way to the pending one, to the focus
// placeholder or to the default behavior (a stay behavior when the description
// names none).
#include "Entity/Entity.h"

class CBehavior;

class CBehaviorAb : public CAbility {
 public:
  CBehaviorAb() : CAbility("CBehaviorAb") {}
  ~CBehaviorAb() override;

  void Update() override;
  // The update while "disable_ai" stands the entity still. The body's own
  // course (dying, knocked down, choking, a helicopter's crash, a network
  // player's moves) runs on as ever; anything else waits, and the entity
  // stands (a stay behavior of the ability's own) without moving, firing or
  // reacting. The next ordinary update ends the stand: the behavior it
  // interrupted ends, one handed over meanwhile starts, else the default
  // starts again, so the entity goes on from what it finds then.
  void UpdateWithoutAi();
  // Whether a behavior runs on while the AI is switched off.
  static bool RunsWithoutAi(const CBehavior& b);
  bool IsStandingWithoutAi() const { return stand_ != nullptr; }
  // "BehaviorAb": each "default" child with a "type" and a "behavior" child
  // replaces the default behavior with the one the factory makes.
  void Load(const ConfigNode* root) override;

  // Hands over a behavior: refused while a non-interruptible one is active,
  // merged into a current one of its type, else it waits as pending. The
  // ability owns it whatever happens.
  void SetBehavior(CBehavior* newcomer);
  // Makes a behavior current at once (pending and current deleted); null does nothing.
  void SetCurrentBehavior(CBehavior* newcomer);
  void SetFocus(bool focus);
  bool IsFocused() const { return focused_; }
  // The pending behavior becomes the default one.
  void MakePendingDefault();
  void ClearCurrent();
  void ClearPending();

  // The current behavior, else the default one.
  CBehavior* GetActive() const { return current_ ? current_ : default_; }
  CBehavior* GetDefault() const { return default_; }
  CBehavior* GetCurrent() const { return current_; }
  CBehavior* GetPending() const { return pending_; }

 private:
  friend struct EntitySaveAccess;  // the saved game's records
  void Install(CBehavior* b);  // SetEntity with the owner, then Activate
  // The row "Entity [i] NAME behavior CLASS" (level 2) each time the behavior
  // that runs becomes another object: a pending one made current, the default
  // running first or again.
  void NoteRunning(const CBehavior* runs);
  // One step of the pending, current or default behavior (the default only
  // with `runDefault`).
  void Step(bool runDefault);
  // The stand's behavior goes (for the body's own course); ending the stand
  // also hands the entity back to what it was doing.
  void DropStand();
  void EndStand();
  void Forget(const CBehavior* gone);  // before a delete: an address may come back
  const CBehavior* lastRun_ = nullptr;
  bool focused_ = false;
  CBehavior* default_ = nullptr;
  CBehavior* current_ = nullptr;
  CBehavior* pending_ = nullptr;
  CBehavior* stand_ = nullptr;  // while the AI is switched off
};
