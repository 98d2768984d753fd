#pragma once
// The main hero's instant shot or strike: a line from the camera along the
// aim, as far as the weapon reaches, hits the first surface, placed model or
// person on it at once (damage events, reactions, pushes, impact emitters,
// impact sounds and blood). The bullets of the same shot fly separately.
// Also the grenade-throw question of the armed persons.
#include <cstdint>
#include <functional>

#include "Platform/D3DXMath.h"

// What PersFireWeapon hit.
enum ShotResult : uint8_t {
  SHOT_NOTHING = 0,
  SHOT_SURFACE = 1,  // level geometry, a person hit on a material other than flesh, a turret person
  SHOT_MODEL = 2,    // a placed model
  SHOT_PERSON = 3,
  SHOT_MAIN_HERO = 10,
};

// The flesh material of persons and the material of a shot into the open.
constexpr int32_t FLESH_MATERIAL = 25;
constexpr int32_t OPEN_AIR_MATERIAL = 127;

// The damage multiplier of a body part class (classes 18 and up: 1).
float BodyPartMultiplier(int32_t partClass);

// How far a person's shot of the tool's part leaves its aim (each component
// of the unit aim moves by up to half of it): the part's spread, the person's
// own spread factor (half of it lying down) and its controller's accuracy.
float PersonShotSpread(int32_t person, int32_t toolId, uint8_t secondary);

// A hit on a person that no entity drives (the gunner, the spawners' walkers,
// a scripted guard) takes its own health down by the amount; at 0 the person
// pass lets it die and its ragdoll fall. Persons with an entity settle their
// hits through their entity's damage; a turret person is hit like a surface.
void HurtPersonWithoutEntity(int32_t person, float amount);
// The impact sound set of a tool's shot on flesh or on surfaces and models.
int32_t ShotImpactSet(int32_t toolId, bool flesh);

// The level and the placed models are traced as they stand. The shots trace the persons through combat.tracePersonShot (start, unit
// direction, end, shooter: the person, -1 none, the hit point, material,
// normal and the collider hit) and play impacts through combat.impactSound
// (set, material, point), which this sets to the person boxes
// (TraceRayVsPersons) and PlayImpactSound (tests put their own).
void WirePersonFireServices();

// The hero's mutant ability: 0 while it is not set, else its current mode
// (98, 99 or 100). The ability code writes it.
extern int32_t HeroMutantMode;

// The shot of the held tool (primary or secondary shot block): the main
// hero's from the camera along its look direction, another person's along its
// PersonShotLine. 0 and nothing done outside the main view.
uint8_t PersFireWeapon(int32_t person, int32_t toolId, uint8_t secondary);
// A person's shot line: from its eye (its animated head bone "Bip01 Head",
// or 20 below the top of its box above its position) to its aim target (the
// person field aiTarget that the battle sets): the middle of the part of the
// target's first collider inside its box (or of its box); with no target, along its facing turned by its aim yaw
// and tilted by its aim pitch (negative: upward). False, nothing written, for
// a missing person.
bool PersonShotLine(int32_t person, D3DXVECTOR3* start, D3DXVECTOR3* aim);
// The same with the shot line given (start and unit aim): the camera's in
// the game.
uint8_t PersFireWeaponAlong(int32_t person, int32_t toolId, uint8_t secondary, const D3DXVECTOR3& start,
                            const D3DXVECTOR3& aim);
// Whether the person may start its grenade throw now: never while physics is
// on, else when its motion set has the throw motion of its motion base.
bool CanPersThrowGrenade(int32_t person);
