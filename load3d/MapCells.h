#pragma once
// The cell grid of a level map, box planes and the (material, lightmap) slot
// table.
#include <cstdint>

#include "load3d/LevelMap.h"

// 1 when min <= coordinate <= max on all three axes (inclusive). The ranges
// come in the order x, z, y.
uint8_t PointInBox(float minX, float maxX, float minZ, float maxZ, float minY, float maxY, const D3DXVECTOR3& p);

// Six planes facing into the box: -z through max, +z through min, +x through
// min, -x through max, +y through min, -y through max. Returns `planes`.
ClipPlane* BuildBoxClipPlanes(ClipPlane* planes, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);

// The slot of (material, lightmap): an existing entry, else the first free one
// (marked used). With all 4096 entries used and no match the result is 0.
uint16_t FindOrAddMaterialPair(LevelMap& map, uint16_t material, uint16_t lightmap);

// Cuts the map box into 4 layers along y and 8 x 8 columns along x and z and
// gives every object to the first cell (layer, then x, then z) whose box holds
// a corner of the object's box. A non-empty cell's box shrinks to its objects.
void AssignObjectsToCells(LevelMap& map);

// (dx^2 + dy^2 + dz^2) / 2 of a box's full extents.
float BoxRadiusSq(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);
