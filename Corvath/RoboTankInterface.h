#pragma once
// The robot-tank command screen: a small menu of seven pages in the top-left
// corner on which the hero sets a frozen robot's four switches (fire
// managing, warning message, movement) and confirms reload (apply) or destroy,
// or leaves. Keys: Escape, keypad 2 and 8, keypad Enter, throttled by a repeat
// timer. Drawn with named script-interface elements that the first screen of a
// level creates and every later one reuses. Not saved.
#include <cstdint>
#include <string>
#include <vector>

#include "Misc/HandheldLinks.h"

enum RoboTankPage : int32_t {
  MainPage = 1,
  AdjustmentPage = 2,
  FireManagingPage = 3,
  WarningMessagePage = 4,
  MoveManagingPage = 5,
  ReloadPage = 6,
  DestroyPage = 7,
};

// The screen's sprite sheets, made ahead of the screen: a frozen robot's
// behaviour asks for them when it is made (at the level load), so that the
// screen it opens when the hero comes near reads nothing.
void PrepareRoboTankScreen();

class RoboTankInterface : public CRobotInterface {
 public:
  RoboTankInterface();
  // The elements stay in the level's manager; Escape, when this screen still
  // holds it, is given back to the game menu.
  ~RoboTankInterface() override;
  RoboTankInterface(const RoboTankInterface&) = delete;
  RoboTankInterface& operator=(const RoboTankInterface&) = delete;

  void Close() override;
  void Update(float dt, int32_t& command) override;
  void SetSwitch1(bool on) override { switches[0] = on; }
  void SetSwitch2(bool on) override { switches[1] = on; }
  void SetSwitch3(bool on) override {
    switches[2] = on;
    switches[3] = !on;
  }
  void SetSwitch4(bool on) override { switches[3] = on; }
  bool GetSwitch1() const override { return switches[0]; }
  bool GetSwitch2() const override { return switches[1]; }
  bool GetSwitch3() const override { return switches[2]; }
  bool GetSwitch4() const override { return switches[3]; }

  bool confirmed = false;
  int32_t selected = 1;
  float repeatDelay = 0.3f;
  float repeatTimer = 0.3f;
  // Stay on position, warning message, attack the main hero, attack case
  // (all false until the owner sets them).
  bool switches[4] = {false, false, false, false};
  int32_t page = MainPage;
  int32_t moveSound = -1, closeSound = -1, checkBoxSound = -1;

  // The element names.
  static const char* const kForms[3];
  static const char* const kCheckOn[2];
  static const char* const kCheckOff[2];
  static const char* const kLabels[16];

 private:
  void HideAll();
  void DrawPage();
  // The labels of `rows` lit by `selected` (sprite 1), the others unlit.
  void LightRows(const char* const* rows, int count);
  void ShowCheck(int row, bool on, float l, float t, float r, float b);
  bool Take(int action);
  void Reset() { repeatTimer = repeatDelay; }
  void Play(int32_t sound) const;
  bool holdsEscape_ = false;
};
