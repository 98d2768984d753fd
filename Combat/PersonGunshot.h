#pragma once
// Another person's gunshot (neither the main hero nor the second hero), on
// the shot frame of its fire motion.
#include <cstdint>

#include "Platform/D3DXMath.h"

// The shot of the held tool's part (0 primary): the person's shot ammunition
// taken; per bullet of the shot (the tool's bullets per shot, at least one) a
// bullet from the weapon's muzzle (the right hand when nothing hangs there or
// the person has no pose) along the person's look direction, spread by the
// part's spread per mille times the person's shot spread factor and its
// controller's accuracy, with speed and damage drawn around the part's values
// (the damage times the controller's damage factor); then the muzzle flash.
// Nothing for the heroes, a tool without a definition or a thrown grenade's tool.
// A part whose fire type launches something (rockets, launcher grenades,
// plasma balls, bow bolts) launches one of them from the right hand along the
// spread look direction instead of its bullets, with recoil for the rocket,
// the launcher grenade and the bow bolt; the muzzle flash follows as for bullets.
// A part of fire type 5 takes its ammunition and shoots nothing.
void PersGunshot(int32_t person, int32_t toolId, uint8_t secondary);
// The part's fire type (ShotFire), 0 for a tool without a definition.
int32_t PartFireType(int32_t toolId, bool secondary);
// Whether a fire type launches a projectile or a plasma ball.
bool LaunchesShot(int32_t fireType);
// The launch of a fire type (LaunchesShot) at `origin` along the unit `dir`;
// the slot of the table it went into, -1 when nothing was launched.
int32_t LaunchWeaponShot(int32_t fireType, const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, float speed,
                         float damage, int32_t owner);
// The main hero's shot of a part that launches something: from the eye along
// the view, spread as a player's (0.2 of the part's spread), the recoil taken
// from the hero's push. Fire type 5 launches nothing: a trace of 700 along the
// view for a person (the main hero skipped; the person struck may react).
// False, and nothing done, for a part that fires bullets.
bool HeroLaunchShot(int32_t person, int32_t toolId, uint8_t secondary);
// The shots the persons' frame events left in this frame (PendingGunshots),
// in order; the list is emptied.
void FirePendingGunshots();
