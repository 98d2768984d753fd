#pragma once
// The hero's weapons and the timed tool effects in the key file "last.sav" of a
// saved game, at the key file's fixed offsets: the hero values the effects
// regenerate, the selected slot, the current set's slots (groups 0-9, entries
// 0-9, 36 bytes each), the current effect (tool, active flag, slot) and the 100
// effect slots (40 bytes each), the hero-set selectors and the two stored sets.
// The persons bound to the slots are not saved: the level load binds them; a
// load then gives every slot person full health and makes the person of the
// selected slot the main hero.
#include "saveload/KeyFile.h"

void SaveWeaponTools(KeyFile& key);
// Read after the saved level has loaded. A record holding a value that is not a
// number, or a selected slot or effect slot outside its table, refuses the whole
// block (logged): the tables then stay as the level load made them.
bool LoadWeaponTools(const KeyFile& key);
