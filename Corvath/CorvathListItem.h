#pragma once
// What the handheld's menus need of an item they list: the name of the
// script-interface text that is its row in a list, and the item drawn full
// size in a rectangle of the screen (left, top, right, bottom fractions) with
// a font, or put away again. The device's data items implement it.
#include <cstdint>
#include <string>
#include <vector>

class CorvathListItem {
 public:
  virtual ~CorvathListItem() = default;
  // The static-text element that shows the item's name in a list.
  virtual const std::string& GetName() const = 0;
  virtual void SetFont(int32_t font) = 0;
  virtual void Show(float left, float top, float right, float bottom) = 0;
  virtual void Hide() = 0;
};

// One of the device's item lists; the menus keep a pointer to it, never own it.
using CorvathItemList = std::vector<CorvathListItem*>;
