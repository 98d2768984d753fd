#pragma once
// What the AI holds of the handheld computer: the code lock with its mini-game
// (AI doors, robots) and the robot-tank command screen. The handheld computer
// makes them (services menus.makeCodeLock, makeRobotLock, makeRoboTankScreen);
// their owners only drive them through these operations.
#include <cstdint>

class CodeLock {
 public:
  enum State : int32_t { CLOSED = 0, UNLOCKED = 1, PLAYING = 2, OPENING = 3, CLOSING = 4, WAITING = 5 };
  virtual ~CodeLock() = default;
  virtual int32_t GetState() const = 0;
  // Closed -> opening (nothing in another state).
  virtual void Show() = 0;
  // Any state but closed and unlocked -> closing.
  virtual void Hide() = 0;
  // Runs the lock screen for one frame; true exactly while it is unlocked.
  virtual bool Update(float dt) = 0;
  virtual bool IsLocked() const { return GetState() != UNLOCKED; }
  // The lock screen is not showing.
  virtual bool IsClosed() const { return GetState() == CLOSED; }
};

// The robot-tank command screen.
class RobotCommandScreen {
 public:
  virtual ~RobotCommandScreen() = default;
  virtual void Close() = 0;
  // One frame; `command` is 1, 2 or 3 once the hero chose a command, any
  // other value otherwise.
  virtual void Update(float dt, int32_t& command) = 0;
  virtual void SetSwitch1(bool on) = 0;
  virtual void SetSwitch2(bool on) = 0;
  // Switch 4 follows as the opposite.
  virtual void SetSwitch3(bool on) = 0;
  virtual bool GetSwitch1() const = 0;
  virtual bool GetSwitch2() const = 0;
  virtual bool GetSwitch3() const = 0;
};
