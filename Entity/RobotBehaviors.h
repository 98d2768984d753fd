#pragma once
// The robot's behaviors: the fight against an enemy it sees (walk to an attack
// point, turn toward the enemy, fire), the frozen wait for the hero's orders
// (the command screen, behind a code lock when the robot has a menu code) and
// an empty placeholder.
#include <cstdint>
#include <memory>

#include "Entity/Behavior.h"
#include "Entity/SearchBehaviors.h"

class CLookAtBehavior;
class CMoveBehavior;
class CodeLock;
class CRobotInterface;

// Does nothing; finished once it has no person.
class CRobotBehavior : public CBehavior {
 public:
  CRobotBehavior() : CBehavior(BEHAVIOR_ROBOT, "CRobotBehavior") {}
  bool Update() override { return GetPers() == nullptr; }
  void Activate() override { state = 0; }
  void DebugDraw() override { DrawDebugText("Robot"); }
  int32_t state = 0;
};

class CRobotBattleBehavior : public CBehavior {
 public:
  enum State : int32_t { NOTHING = 0, WAIT = 1, MOVETOAP = 2, LOOKAT = 3, ATTACK = 4 };
  explicit CRobotBattleBehavior(CEntity* target = nullptr);
  ~CRobotBattleBehavior() override;
  bool Update() override;
  void Activate() override { state = NOTHING; }
  void DebugDraw() override;
  void Relink(CEntity* entity) override;

  bool CanSeeTarget();
  // Plans the walk to an attack point near the target; false when none.
  bool FindAttackPoint();

  int32_t hold = 0;  // nothing sets it; while set the robot waits
  EntityLink target;
  std::unique_ptr<CMoveBehavior> move;
  std::unique_ptr<CLookAtBehavior> lookAt;
  int32_t state = NOTHING;

 private:
  void StartFiring();
  // One step of firing; true when it is over.
  bool FireStep();
  CEntity* enemy_ = nullptr;  // the target resolved for this update
};

class CRobotFrozenBehavior : public CBehavior {
 public:
  enum State : int32_t { STARTING = 0, WAITING = 1, LOCK_SHOWN = 2, SCREEN = 3 };
  CRobotFrozenBehavior();
  ~CRobotFrozenBehavior() override;
  bool Update() override;
  void Activate() override { state = STARTING; }
  void DebugDraw() override { DrawDebugText("RobotFrozen"); }

  // The hero stands at most 450 from the robot, facing it within 30 degrees.
  bool IsHeroNear() const;
  // Makes the command screen and, with a menu code, the lock; sets the switches.
  void OpenScreen();
  // Writes the screen's switches back into the robot.
  void ApplySettings();

  int32_t state = STARTING;
  std::unique_ptr<CodeLock> lock;
  std::unique_ptr<CRobotInterface> screen;

 private:
  // The screen's step; true when a command ended the behavior.
  bool ScreenStep(float dt);
};
