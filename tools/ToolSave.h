#pragma once
// The saved game's weapon and tool-effect block: the current, stored main and
// stored alternate weapon sets, the current slot, the hero-set selector and the
// applied selector, then the timed-effect block (current tool, active flag,
// current slot, the slot size 40 and the 100 slots), all as values.
#include <iosfwd>

bool SaveWeaponTools(std::ostream& out);
// A damaged or foreign block is refused and logged; the weapon sets and the
// effect slots are then left empty (and usable).
bool LoadWeaponTools(std::istream& in);
