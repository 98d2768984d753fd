#pragma once
// What the property zones do to the world each frame: force zones push
// persons and the hero, push and explosion zones fire once at the placed
// models and the level, water zones drain the hero's breath, hurt and fog the
// view, pain and slow zones flash the damage indicator (slow zones also slow
// the hero), the use zones under the crosshair are picked, and the hero's use
// action runs the triggers of the picked zone.
#include <cstdint>

#include "Platform/D3DXMath.h"

struct ZoneEffectState {
  int32_t pickedZone = -1;        // the kind 7, 13 or 14 zone under the crosshair
  float heroBreath = 100.0f;      // the hero's breath under water
  float waterTime = 0.0f;         // world time of the last breath or water damage
  bool breathRunOut = false;      // the breath reached 0 in this stay under water
  float painGate = 0.0f;          // world times of the last kind-9 and kind-15 tests
  float slowGate = 0.0f;
  // The level's fog while a water zone's fog is shown instead.
  bool waterFogActive = false;
  uint8_t savedHasFog = 0;
  uint32_t savedFogColour = 0;
  float savedFogStart = 0.0f, savedFogEnd = -1.0f;
};
extern ZoneEffectState g_ZoneEffects;

// The once-a-second gate of the hurting zones: false within a second of the
// gate's time, else the gate takes `now` (a gate later than now, from an
// earlier level, is pulled back first).
bool ZoneGateOpen(float& gate, float now);

// The first active force zone (kind 0) holding a person pushes it by the
// zone's force x 0.01 x the frame step (the hero through its push). True when
// a zone pushed it.
bool ApplyForceZones(int32_t person);
// The hero under water (a kind-5 zone holding both the hero and the camera):
// breath falls by 10 once a second; without breath the hero takes 10 damage
// (kind 6) every 2 seconds. Out of the water breath is 100 again. True while
// under water. `now` is the world time.
bool ApplyWaterZone(const D3DXVECTOR3& hero, const D3DXVECTOR3& camera, float now);
// The one-shot zones of the frame: a kind-1 zone pushes every placed model
// its box overlaps away from its centre, a kind-2 zone along its push
// direction, a kind-11 zone lays a scorch mark and sets off an explosion; each
// zone that acted goes inactive. `now` is the world time.
void ApplyPropertyZoneForces(float now);
// The pain family, at most once a second whoever asks: true when `person`
// stands in an active kind-9 (kind-15) zone; for the hero it flashes the
// damage indicator, and a kind-15 zone slows the hero to 0.33 of its speed.
bool CheckPainZoneKind9(int32_t person, float now);
bool CheckSlowZoneKind15(int32_t person, float now);
// The fog of the water zone the camera is in replaces the level's; leaving
// the water gives the level's back.
void ShowWaterFog(const struct PropertyZone& zone);
void RestoreLevelFog();

// The use zone under the crosshair segment (from `eye`, 100 units along
// `direction`): the last kind 7, 13 or 14 zone the segment meets before the
// level's first hit on it (groups 0 and 1), or -1. With a view, zones whose
// box lies outside it are not picked.
class CFrustum;
int32_t PickPropertyZone(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction, const CFrustum* view = nullptr);
// The hero's use of a zone: kinds 7 and 14 run triggerA, then triggerB, when
// their conditions hold and the hero carries every tool the zone asks for (a
// kind-13 zone does nothing). Without the tools' owner no tool is asked for.
void UseZone(int32_t zone);
// The person the use action reaches: the last person (not the main hero) in
// play whose box the segment from `eye`, 100 units along `direction`, meets;
// -1 none.
int32_t FindPersonInFront(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction);
// The hero's use action of a frame (`pressed`: the use key went down): nothing
// while a kind-13 zone is picked or the hero carries an object; a friendly
// person in front that is neither busy nor holding its place turns to face
// him; with nobody in front he gets into the vehicle he looks at (200 units)
// or out of the one he drives when he looks at nothing; then the picked zone
// is used.
void UpdateHeroUse(const D3DXVECTOR3& eye, const D3DXVECTOR3& direction, bool pressed);
// The hero uses the person in front: its linked trigger (the person's linked
// value, -1 none) runs when its conditions hold, and a person not hostile to
// him answers with its talk voice and, unless busy or holding its place,
// turns to face him (`hero` null: no hero to face).
struct Person;
void UsePerson(int32_t person, const Person* hero);

// The zone forces of the frame (persons and the hero), the hero's pain and
// slow zones and the water.
void UpdateZoneForces();
// The world view's steps: the use zone under the crosshair (the camera's eye
// and direction), then the hero's use of what it looks at.
void PickPropertyZoneInView();
void UpdateHeroUseInView();
