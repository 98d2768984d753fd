#pragma once
// The device's tasks, one row each on a panel ("scripts/corvath/tasksmenu.ui"),
// for reading only; Escape returns to the main menu (Update returns true
// with result 1), no sooner than 0.3 s after opening.
#include <cstdint>
#include <string>

#include "Corvath/CorvathListItem.h"
#include "Corvath/MenuLayout.h"

class CorvathTasksMenu {
 public:
  explicit CorvathTasksMenu(int32_t font);
  void SetItems(const CorvathItemList* list) { items = list; }
  void Open();
  bool Update(float dt, int& result);
  void Close();

  TasksMenuInfo info;
  int32_t font;
  float repeatTimer = 0.3f, repeatDelay = 0.3f;
  const CorvathItemList* items = nullptr;
  std::string background = "corvathTasksMenuBackground";
  int32_t closeSound = -1;

  template <class A>
  void serialize(A& a, const unsigned) {
    a & info & font & repeatTimer & repeatDelay & background;
  }
};
