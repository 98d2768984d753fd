#pragma once
// The behaviors that keep a person standing, and the placeholder of a focused
// entity.
#include <cstdint>
#include <string>

#include "Entity/Behavior.h"

class CAnimationAb;
class ConfigNode;
class CSoldierAH;
class CEntity;
struct AnimationDesc;

// The clip chooser the behaviors ask (null while there is none).
CSoldierAH* SoldierChooser();
// One step of a playing clip: its root motion, then whether it has ended (at
// once without an animation ability).
bool StepClip(CAnimationAb* anim);
// The entity's animation ability; null without one or without an entity.
CAnimationAb* AnimationOf(const CEntity* entity);
// Starts the clip from its beginning when there is an animation ability.
void PlayClip(CAnimationAb* anim, AnimationDesc* clip);
// The entity a behavior saved by person index and player flag, after a load:
// the manager's player when it was the player, else the manager's entity of
// that index (null past the table or without a manager).
CEntity* FindEntityAgain(int32_t index, bool isPlayer);

// Plays the idle clips of the entity's weapon group one after another; never
// finishes. Every entity's default behavior.
class CStayBehavior : public CBehavior {
 public:
  CStayBehavior() : CBehavior(BEHAVIOR_STAY, "CStayBehavior") {}
  bool Update() override;
  void Activate() override { state = 0; }
  void DebugDraw() override { DrawDebugText("Stay"); }
  int32_t state = 0;  // 0 choose an idle clip, 1 one plays
};

// Puts away what the person holds and takes up the target weapon group;
// finished when the entity's weapon group is the target.
class CToStayBehavior : public CBehavior {
 public:
  CToStayBehavior() : CBehavior(BEHAVIOR_TO_STAY, "CToStayBehavior") {}
  explicit CToStayBehavior(const std::string& group) : CToStayBehavior() { targetGroup = group; }
  bool Update() override;
  void Activate() override { state = 0; }
  void DebugDraw() override { DrawDebugText("ToStay"); }
  std::string targetGroup;
  int32_t state = 0;  // 0 decide, 1 putting away, 2 taking up
};

// Does nothing; stands in while a focused entity has nothing else to run.
class CDummyBehavior : public CBehavior {
 public:
  CDummyBehavior() : CBehavior(BEHAVIOR_DUMMY, "CDummyBehavior") {}
  bool Update() override { return GetPers() == nullptr; }
  void Activate() override { value = 0; }
  void DebugDraw() override { DrawDebugText("Dummy"); }
  int32_t value = 0;
};
