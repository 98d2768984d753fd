#pragma once
// Two tabs of the device's item lists, weapons and enemies
// ("scripts/corvath/infomenu.ui"): keypad 4 or 6 switches the tab, keypad 8
// and 2 move the red row, keypad Enter opens the item, Escape closes the item
// or, in the list, the menu (Update returns true with result 1).
#include <cstdint>
#include <string>

#include "Corvath/CorvathListItem.h"
#include "Corvath/MenuLayout.h"

class CorvathInfoMenu {
 public:
  CorvathInfoMenu();
  void SetWeaponItems(const CorvathItemList* list) { weaponItems = list; }
  void SetEnemyItems(const CorvathItemList* list) { enemyItems = list; }
  void Open();
  bool Update(float dt, int& result);
  void Close();

  int32_t mode = 0;  // 0 list, 1 item open
  int32_t selected = 1;
  int32_t firstVisible = 0;
  float repeatDelay = 0.3f, repeatTimer = 0.3f;
  bool weaponTab = true;
  // Background, weapon tab inactive/active background, weapon and enemy
  // titles, enemy tab inactive/active background.
  std::string elementNames[7];
  InfoMenuInfo info;
  const CorvathItemList* weaponItems = nullptr;
  const CorvathItemList* enemyItems = nullptr;
  int32_t moveSound = -1, closeSound = -1, openSound = -1;

  template <class A>
  void serialize(A& a, const unsigned) {
    a & mode & selected & firstVisible & repeatDelay & repeatTimer & weaponTab;
    for (std::string& s : elementNames) a & s;
    a & info;
  }

 private:
  const CorvathItemList* Active() const { return weaponTab ? weaponItems : enemyItems; }
  int32_t Count() const { return Active() ? int32_t(Active()->size()) : 0; }
  CorvathListItem* Selected() const;
  void HideRows(const CorvathItemList* list);
  void Redraw();
};
