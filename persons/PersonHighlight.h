#pragma once
// A person's highlight: while on, the person is drawn with a rim of the
// colour (ARGB) pushed out from its surface by the size (world units). A
// networked player shows its flash speed and its being asphyxiated this way.
// A person slot's record is cleared when the slot is made or freed.
#include <cstdint>

struct PersonHighlight {
  uint8_t on = 0;
  uint32_t colour = 0;
  float size = 0;
};

// The record of a person slot; null outside the table.
PersonHighlight* HighlightOf(int32_t person);
