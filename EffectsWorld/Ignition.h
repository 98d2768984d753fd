#pragma once
// What a fire sets burning: the persons and the burnable level objects within
// its reach. A molotov's fire lights them where it breaks; a burning person
// carries a fire pair of the burning persons' pool until it has burnt, a
// burning level object shows its flame source while it fades to its burnt
// model.
#include <cstdint>

#include "Platform/D3DXMath.h"

struct LevelMap;

// How long what a fire lights burns (seconds of game time).
constexpr float kPersonBurnSeconds = 6.0f, kLevelObjectBurnSeconds = 8.0f;

// Sets the person burning (state 1) from game time `now` for `duration`
// seconds, with the first free fire pair of the pool on it; false for a person
// already burning or burnt, the main hero, or an empty slot.
bool SetPersonBurning(int32_t person, float now, float duration);
// Moves a burning person's fire pair to the middle of its box.
void FollowPersonFire(int32_t person);
// Sets burning every person (not the main hero) whose box the fire reaches
// and that it sees at feet, middle or head height; returns how many caught fire.
int32_t IgnitePersonsAround(const D3DXVECTOR3& point, float radius, float now);
// Sets burning (state 1, its flame source shown) every intact burnable level
// object of the map whose bounds the fire reaches; returns how many caught fire.
int32_t IgniteLevelObjects(LevelMap& map, const D3DXVECTOR3& point, float radius, float now);
