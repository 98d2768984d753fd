#pragma once
// The flight of an unarmed person from an entity it is afraid of.
#include <cstdint>
#include <memory>

#include "Entity/Behavior.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Entity/SearchBehaviors.h"

class CMoveBehavior;

// Runs with the fear move clips to a way point hidden from the feared entity
// and cowers there (fear-action clips) until the entity has not been seen for
// 10 s. Seeing it during a fear action, or a danger reported then, sends the
// person off again. Without its entity (made by name, or gone) it is over.
class CFearBehavior : public CBehavior {
 public:
  enum State : int32_t { START = 0, FLEEING = 1, ACTION = 2 };
  // The form a restored behavior is made in.
  CFearBehavior();
  explicit CFearBehavior(const CEntity* feared);
  ~CFearBehavior() override;
  bool Update() override;
  // A danger during a fear action: calm again from now and off again. Never taken.
  bool OnEvent(CEvent* event) override;
  void DebugDraw() override { DrawDebugText("Fear"); }
  void Relink(CEntity* entity) override;

  int32_t state = START;
  std::unique_ptr<CMoveBehavior> move;
  CAlarmTimer calmTimer;  // since the feared entity was last seen
  EntityLink source;

 private:
  void RestartCalm();
  void Flee(const CEntity* feared);
  void StartFearAction();
};
