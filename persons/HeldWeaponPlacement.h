#pragma once
// Where a person's held weapon sits in its hand beyond the animation's own
// placement: an offset (world units), a turn (degrees about X, Y and Z) and a
// scale kept minus 1 in each component (all 0: as modelled). A networked
// player's person takes them from its weapon's configuration; the skeleton
// pass draws the weapon in hand with them. A person slot's record is cleared
// when the slot is made or freed.
#include <cstdint>

#include "Platform/D3DXMath.h"

struct HeldWeaponPlacement {
  D3DXVECTOR3 offset{0, 0, 0};
  D3DXVECTOR3 rotation{0, 0, 0};
  D3DXVECTOR3 scaleMinusOne{0, 0, 0};
};

// The record of a person slot; null outside the table.
HeldWeaponPlacement* WeaponPlacementOf(int32_t person);
void ClearWeaponPlacement(int32_t person);
