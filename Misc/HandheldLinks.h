#pragma once
// What the AI holds of the handheld computer: the code lock with its mini-game
// (AI doors, robots) and the robot-tank command screen. The handheld computer
// makes them (services handheld.makeCodeLock, handheld.makeRobotLock,
// handheld.makeRoboTankScreen); their owners only drive them through these
// operations.
#include <cstdint>
#include <iosfwd>
#include <string>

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
  // The lock's record in its owner's saved file, and its reading into a lock
  // made again from the same settings. Load refuses a damaged record (false,
  // logged) and leaves the lock as it was. A lock without a record of its own
  // writes nothing and reads nothing.
  virtual bool Save(std::ostream&) const { return true; }
  virtual bool Load(std::istream&) { return true; }
};

// What the lock-code game tells the handheld device: the settings name of the
// lock whose alarm went off (the scripts read it back). The hero state holds
// the level's device (HeroStateAbilities::handheld), null while there is none.
// The hero state owns the device (made through handheld.makeHandheldDevice)
// and runs its three frame steps: Update (skipped while its input is blocked
// for the frame), UpdateTaskMarkers, and HideIcons while blocked.
class HandheldDevice {
 public:
  virtual ~HandheldDevice() = default;
  virtual void SetAlarmLock(const std::string& settingsName) = 0;
  // The camera took a photo (the scripts read it back).
  virtual void SetPhotoTaken(bool) {}
  virtual void Update(float /*dt*/) {}
  virtual void UpdateTaskMarkers(float /*dt*/) {}
  virtual void HideIcons() {}
  // Neither open on its menus nor at a data container.
  virtual bool IsClosed() const { return true; }
  virtual int32_t GetItemFont() const { return 0; }
  // The device's nested archive in the hero state's file; Load reads the whole
  // archive before it changes anything (false, logged: the device stays).
  virtual bool Save(std::ostream&) const { return true; }
  virtual bool Load(std::istream&) { return true; }
};

// The robot-tank command screen: seven pages of settings and two commands
// that the frozen-robot behavior shows at the robot. The base versions do
// nothing or return false; the handheld's screen overrides them.
class CRobotInterface {
 public:
  virtual ~CRobotInterface() = default;
  // Hides the screen and starts it again from its main page.
  virtual void Close() {}
  // One frame; `command` is 1 (destroy), 2 (leave) or 3 (reload) once the
  // hero chose a command, untouched otherwise.
  virtual void Update(float /*dt*/, int32_t& /*command*/) {}
  virtual void SetSwitch1(bool) {}
  virtual void SetSwitch2(bool) {}
  // The handheld's screen sets switch 4 to the opposite.
  virtual void SetSwitch3(bool) {}
  virtual void SetSwitch4(bool) {}
  virtual bool GetSwitch1() const { return false; }
  virtual bool GetSwitch2() const { return false; }
  virtual bool GetSwitch3() const { return false; }
  virtual bool GetSwitch4() const { return false; }
  // A further query no screen answers yet.
  virtual bool Reserved() const { return false; }
};

