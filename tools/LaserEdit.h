#pragma once
// Laser editing ("laser_edit"): while the console variable is on and the main
// hero holds an item whose primary part has a laser sight, six keys move the
// sight's aim offset in the item's description by one world unit, and the
// statistics show it. The edit lives in the loaded description for the run;
// no file is written.
#include <cstdint>

#include "Platform/D3DXMath.h"

// Moves the held item's laser aim for the typed character: "U"/"J" x, "I"/"K"
// y, "O"/"L" z (plus, minus), in either case; the letters on the same keys of
// the Cyrillic layout (code page 1251) act the same. False when the character
// is not one of them or the hero holds no item with a laser sight.
bool LaserEditChar(uint8_t c);

// The held item's laser aim offset; false when the hero holds no item with a
// laser sight.
bool HeroLaserDirection(D3DXVECTOR3* out);
