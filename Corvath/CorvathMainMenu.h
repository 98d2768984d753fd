#pragma once
// The handheld's first screen: five layered panels animate in from the
// placement of "scripts/corvath/mainmenu.ui", with a column of five entries
// (Files, Info, Rings, Camera, Tasks) on the last one. Keypad 8 and 2 move the
// highlight, keypad Enter chooses (result 2..6), Escape gives result 1 and
// the device then plays the hide animation, after which Update returns true
// once more with result 2. Everything is a named script-interface element.
#include <cstdint>
#include <string>
#include <vector>

#include <boost/serialization/string.hpp>
#include <boost/serialization/vector.hpp>

#include "Corvath/MenuLayout.h"

class CorvathMainMenu {
 public:
  enum State : int32_t { Active = 0, Hidden = 1, Showing = 3, Hiding = 4 };

  CorvathMainMenu();
  // Reads the layout file; both clocks 0, the first entry, the show animation.
  void Open();
  bool Update(float dt, int& result);
  void StartHide() { state = Hiding; }
  void HideElements();
  void ShowElements();

  uint8_t selectedItem = 1;
  float repeatTimer = 1.0f;
  float repeatDelay = 0.15f;
  int32_t state = Hidden;
  MainMenuInfo info;
  std::string elementNames[10];
  std::vector<std::string> buttonNames;
  float showTimer = 0, hideTimer = 0;
  int32_t moveSound = -1, openSound = -1;

  template <class A>
  void serialize(A& a, const unsigned) {
    a & selectedItem & repeatTimer & repeatDelay & state & info;
    for (std::string& s : elementNames) a & s;
    a & buttonNames & showTimer & hideTimer;
  }

 private:
  void Animate(float clock, bool show);
  void InputStep(float dt, int& result, bool& done);
};
