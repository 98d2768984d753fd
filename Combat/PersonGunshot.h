#pragma once
// Another person's gunshot (neither the main hero nor the second hero), on
// the shot frame of its fire motion.
#include <cstdint>

// The shot of the held tool's part (0 primary): the person's shot ammunition
// taken; per bullet of the shot (the tool's bullets per shot, at least one) a
// bullet from the weapon's muzzle (the right hand when nothing hangs there or
// the person has no pose) along the person's look direction, spread by the
// part's spread per mille times the person's shot spread factor and its
// controller's accuracy, with speed and damage drawn around the part's values
// (the damage times the controller's damage factor); then the muzzle flash.
// Nothing for the heroes, a tool without a definition or a thrown grenade's tool.
void PersGunshot(int32_t person, int32_t toolId, uint8_t secondary);
// The shots the persons' frame events left in this frame (PendingGunshots),
// in order; the list is emptied.
void FirePendingGunshots();
