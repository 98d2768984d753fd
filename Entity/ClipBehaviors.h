#pragma once
// The behaviors that play one clip and end: a motion by id for the scripts, a
// hit reaction, and the held-and-choked clips while the hero's ability holds
// the person.
#include <cstdint>

#include "Entity/Behavior.h"
#include "Entity/Event.h"

// Plays a motion by id; finished when it has ended.
class CAnimationBehavior : public CBehavior {
 public:
  CAnimationBehavior() : CBehavior(BEHAVIOR_ANIMATION, "CAnimationBehavior") {}
  explicit CAnimationBehavior(int32_t motion) : CAnimationBehavior() {
    motionId = motion;
    applyRootMotion = 1;
  }
  bool Update() override;
  void Activate() override { started = 0; }
  void DebugDraw() override;

  int32_t motionId = -1;
  uint8_t applyRootMotion = 0;
  uint8_t instant = 0;  // start without blending
  int32_t started = 0;
};

// Plays the hit reaction ("suffer_block" for a parried hit, else
// "suffer_anim"); finished when it has ended.
class CAnimationSufferBehavior : public CBehavior {
 public:
  CAnimationSufferBehavior() : CBehavior(BEHAVIOR_ANIMATION_SUFFER, "CAnimationSufferBehavior") {}
  CAnimationSufferBehavior(CEntity* attacker, const CSufferEvent* cause);
  bool Update() override;
  void Activate() override { started = 0; }
  void DebugDraw() override { DrawDebugText("Animation Suffer"); }
  void Relink(CEntity* entity) override;

  CEntity* attacker = nullptr;  // not owned
  int32_t attackerIndex = -1;
  CSufferEvent cause;
  int32_t started = 0;
};

// The person held by the hero's ability: the start clip, replaced by the end
// clip when the hero lets go; not interruptible.
class CAsphyxiateBehavior : public CBehavior {
 public:
  CAsphyxiateBehavior() : CBehavior(BEHAVIOR_ASPHYXIATE, "CAsphyxiateBehavior") { interruptible = false; }
  bool Update() override;
  void Activate() override { state = 0; }
  void DebugDraw() override { DrawDebugText("Asphyxiate"); }
  // The release (an Asphyxiate event with 0) sets up the end clip.
  bool OnEvent(CEvent* event) override;

  int32_t state = 0;  // 0 not started, 1 playing, 2 done
  uint8_t released = 0;
};
