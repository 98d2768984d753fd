#pragma once
// Which side of a person a world point lies on, and how far it is from the
// person's facing: 1 when the horizontal direction to the point is on the
// right-hand side of the facing ((d x f).y >= 0), -1 on the left, with the angle
// between them in degrees; 0 (no angle written) for a person that is not
// there, hidden, disabled, dead, or a hero body other than the main hero's.
// The scripts and the handheld's task marker use it.
#include <cstdint>

#include "Platform/D3DXMath.h"

int GetPersonTargetSector(uint32_t id, const D3DXVECTOR3& target, float& angle);
// The same for a forward direction f from a point.
int TargetSector(const D3DXVECTOR3& forward, const D3DXVECTOR3& from, const D3DXVECTOR3& target, float& angle);
