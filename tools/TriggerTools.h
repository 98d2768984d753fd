#pragma once
// The level triggers' actions on the hero's weapon table, the placed tools and
// the hero's regenerating values. A weapon slot of a trigger is one number:
// group = slot / 10, entry = slot % 10 (groups and entries 0..9).
#include <cstdint>

// Runs trigger action `code` with its parameters A and B; false when the code
// is none of these actions. A bad index makes the action do nothing.
//   32  the pending weapon change cancelled, entries 0..9 of groups 0..9 of
//       the current set emptied (not available, no ammunition)
//   62  placed tool B taken into person A's weapon hand (count 1)
//   63  placed tool A hidden while B is 0, shown otherwise
//   98  slot A available by B's low byte: 0 empties its ammunition, else its
//       magazine is filled to the size of the weapon its person holds
//   99  the weapon change cancelled, hero set A chosen; a set other than the
//       one in play refills the hero's health and stamina to 100
//   100 the hero switches to slot A (made available)
//   103 the hero's health and stamina become A and B
bool RunTriggerToolAction(int32_t code, int32_t a, int32_t b);
