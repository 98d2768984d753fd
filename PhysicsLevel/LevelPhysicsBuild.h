#pragma once
// The level start of the physics: the static world turned into actors in a
// fixed order.
#include <cstdint>

#include "Platform/D3DXMath.h"

class Physics;

// Runs the level-start order on the physics object while physics is on:
// marking the jointed placed models, the terrain, the collision boxes, object,
// water, ladder, gravity and damage zones, the level objects' static actors,
// then (not when a saved game is being loaded: those come back from the save)
// the placed models' bodies and their joints, and last the vehicles.
void BuildLevelPhysics(Physics& physics, bool savedGame = false);

// The closest hit along a segment (world units) on every shape of the groups
// in the mask: its point; false for no hit, or while ray casts are off.
bool RayCastClosestOnSegment(const D3DXVECTOR3& from, const D3DXVECTOR3& to, uint32_t groups, D3DXVECTOR3* point);

// A level object's static actor (its `staticActor`)
// made when `on` and it has none, released when not `on`; nothing without a
// physics scene or for a bad index.
void SetLevelObjectActor(int32_t index, bool on);

// Connects the physics to the services table and the console: the probe for
// the physics layer, the step and its results, the console commands and the
// ray queries. The level start is called directly (the script factory's level
// scripts run it before they bind).
void WireLevelPhysics();
