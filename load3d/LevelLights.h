#pragma once
// The level lights of the main map: their per-frame animation (which also
// drives the glow of glowing materials, the device light and a sound), the
// light colour at a point for CPU-side lighting, and the nearest-light search
// of the map loader.
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/D3DXMath.h"
#include "load3d/LevelMap.h"

// Once per frame.
void AnimateLevelLights(LevelMap& map);

// The light colour (0xAARRGGBB) at `p`: at most five level and dynamic lights,
// plus LevelAmbientColour. `margin` widens the reach (squared units); `rayFlag`
// goes to the level segment test; `testOcclusion` casts rays; `hardSun` 1
// drops a shadowed sun entirely (0 keeps an eighth of it).
uint32_t GetLightColorAtPoint(const D3DXVECTOR3& p, float margin, int rayFlag, uint8_t testOcclusion,
                              uint8_t hardSun);
// max(red, green, blue) / 255 of the colour at `p` with occlusion and a hard sun.
float GetLightLevelAtPoint(const D3DXVECTOR3& p, float margin);
// Lights of this list are the ones GetLightColorAtPoint reads (the main map's).
void SetLevelLightList(std::vector<std::unique_ptr<LevelLight>>* lights);

// The loader's light for a face (its `count` corners and corner normals),
// skipping the `exclude` list; the factor falls from 1 at the light to 0 at
// its end distance.
bool FindNearestLevelLight(const std::vector<std::unique_ptr<LevelLight>>& lights, const D3DXVECTOR3* vertices,
                           D3DXVECTOR3* outPosition, int* outIndex, const int* exclude, int excludeCount,
                           const D3DXVECTOR3* normals, float* outFactor, int count);

// The segment between two points is blocked (physics scene, else the level
// geometry and the dynamic objects).
bool IsLightRayBlocked(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int rayFlag);
