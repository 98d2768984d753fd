#pragma once
// The level's flame sources (torches and fire lights with a looping crackle
// sound) and the level light objects read with the map.
#include <array>
#include <cstdint>

#include "Platform/D3DXMath.h"
#include "load3d/LevelFile.h"

// A flame source: the 568-byte record of the map file (position first, kind
// byte 0 = free).
using FlameSource = FlameSourceRecord;
extern std::array<FlameSource, MAX_FLAME_SOURCES> FlameSources;
// The flame source the frame code follows, -1 none.
extern int32_t FollowedFlameSource;

constexpr const char* FLAME_SOUND = "SOUNDS/AMBIENT/FLAMES/fackel_l_01.wav";

// Takes the first free record; -1 when all 1024 are in use. Kinds above 100
// fill the trail with the position; kinds 200 and above get the looping sound.
int32_t AddFlameSource(const D3DXVECTOR3& position, float size, uint32_t colour, uint8_t kind);
// Marks every record free (kind 0).
void ClearFlameSources();
// Loads the looping flame sound at a position (minimum distance 80, maximum
// 850, volume 0) and marks it playing; -1 when it cannot load.
int32_t LoadFlameSound(const D3DXVECTOR3& position);

// The level light objects: 256 records of 44 bytes with an active count.
using LevelLightObject = LightObjectRecord;
extern std::array<LevelLightObject, MAX_LIGHT_OBJECTS> LevelLightObjects;
extern int32_t LevelLightObjectCount;
