#pragma once
// The wall mine's spot: a flat, roughly vertical piece of level geometry in
// front of the camera, within reach and with a free path to it. World units.
#include "Platform/D3DXMath.h"

// The shape groups of the spot's rays and sweep (0, 1, 2, 4, 7, 9, 13, 15).
constexpr unsigned kWallSpotGroups = 0xA297u;

// From the camera toward its look-at point: true when the spot is usable. The
// outputs are written as soon as the first ray meets level geometry (the
// normal even when the surface is too far from vertical).
bool FindWallMineSpot(D3DXVECTOR3* outPosition, D3DXVECTOR3* outNormal);
// The first ray (at most 200 units) and the ring of eight probes around the
// spot, 15 units out from the wall.
bool FindWallSpot(const D3DXVECTOR3* origin, const D3DXVECTOR3* target, D3DXVECTOR3* outPosition,
                  D3DXVECTOR3* outNormal);
// A 15-unit sphere swept from the origin toward the spot meets anything.
bool IsPathToWallBlocked(const D3DXVECTOR3* origin, const D3DXVECTOR3* spot);
