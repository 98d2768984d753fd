#pragma once
// What the property zones do to the world each frame: force zones push
// persons and the hero, water zones drain the hero's breath and then hurt,
// the use zones under the crosshair are picked, and the hero's use action
// runs the triggers of the picked zone.
#include <cstdint>

#include "Platform/D3DXMath.h"

struct ZoneEffectState {
  int32_t pickedZone = -1;        // the kind 7, 13 or 14 zone under the crosshair
  float heroBreath = 100.0f;      // the hero's breath under water
  float waterTime = 0.0f;         // world time of the last breath or water damage
  bool breathRunOut = false;      // the breath reached 0 in this stay under water
};
extern ZoneEffectState g_ZoneEffects;

// The first active force zone (kind 0) holding a person pushes it by the
// zone's force x 0.01 x the frame step (the hero through its push). True when
// a zone pushed it.
bool ApplyForceZones(int32_t person);
// The hero under water (a kind-5 zone holding both the hero and the camera):
// breath falls by 10 once a second; without breath the hero takes 10 damage
// (kind 6) every 2 seconds. Out of the water breath is 100 again. True while
// under water. `now` is the world time.
bool ApplyWaterZone(const D3DXVECTOR3& hero, const D3DXVECTOR3& camera, float now);
// The use zone under the crosshair segment (from `eye`, 100 units along
// `direction`): the last kind 7, 13 or 14 zone the segment meets, or -1.
int32_t PickPropertyZone(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction);
// The hero's use of a zone: kinds 7 and 14 run triggerA, then triggerB, when
// their conditions hold (a kind-13 zone does nothing). Required tools are the
// tools owner's; without it none is required.
void UseZone(int32_t zone);

// The zone forces of the frame (persons and the hero) and the water.
void UpdateZoneForces();
void WireZoneEffectServices();
