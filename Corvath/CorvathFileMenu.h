#pragma once
// One of the device's item lists as a scrolling column of names on a panel
// ("scripts/corvath/filemenu.ui"): keypad 8 and 2 move the red row, keypad
// Enter opens the item full size, Escape closes the item or, in the list, the
// menu (Update returns true with result 1). Two instances (files and rings)
// share one set of script-interface elements: the first made creates them.
#include <cstdint>
#include <string>

#include "Corvath/CorvathListItem.h"
#include "Corvath/MenuLayout.h"

class CorvathFileMenu {
 public:
  CorvathFileMenu(int32_t itemFont, int32_t listFont);
  void SetItems(const CorvathItemList* list) { items = list; }
  void ResetSelection() { selected = 1; }
  void Open();
  bool Update(float dt, int& result);
  void Close();

  int32_t itemFont, listFont;
  std::string elementNames[6];  // background, up active/inactive, down active/inactive, thumb
  float repeatTimer = 0.3f, repeatDelay = 0.3f;
  int32_t firstVisible = 0;
  int32_t mode = 0;  // 0 list, 1 item open
  FileMenuInfo info;
  int32_t selected = 1;
  const CorvathItemList* items = nullptr;
  int32_t moveSound = -1, closeSound = -1, openSound = -1;
  // Which arrows the last redraw showed active.
  bool upActive = false, downActive = false;

  template <class A>
  void serialize(A& a, const unsigned) {
    a & itemFont & listFont;
    for (std::string& s : elementNames) a & s;
    a & repeatTimer & repeatDelay & firstVisible & mode & info & selected;
  }

 private:
  int32_t Count() const { return items ? int32_t(items->size()) : 0; }
  CorvathListItem* Selected() const;
  void Redraw(bool up, bool down);
};

// The list rows of the file and info menus: the selection clamped into the
// list, scrolled by at most one row, and the visible rows placed (the selected
// one red). Reports which way it scrolled.
void PlaceListRows(const CorvathItemList* items, const FileMenuInfo& info, int32_t& selected,
                   int32_t& firstVisible, int32_t listFont, bool setFont, bool& scrolledUp, bool& scrolledDown);
