#pragma once
// The placed models' physics step: each step an instance with keys or a path
// moves on, carries along what is tied to it or stands on it, and places its
// kinematic body (service physicsLevel.placeNakModelBody). The bodies' step
// (kavel_physics_level) runs it for every instance.
#include <cstdint>

#include "Misc/Vec3.h"
#include "Platform/D3DXMath.h"

// One physics step of an instance; nothing while the main view is off, for an
// instance of kind 0 or one whose physics is held.
void UpdateNakModelPhysics(int32_t instance);
// Moves by `displacement` what is tied to the instance: its linked level
// objects, the instances it carries and the persons that stand on it, alive
// and active (the main hero too when it is a moving platform).
void MoveNakModelLinked(const Vec3& displacement, int32_t instance);
// Before the instances step: the main hero's body dropped a little from where
// his mover stands him (a probe; he stays there) fills HeroBody's stand index
// and starts a platform set to start on contact.
constexpr float kHeroStandProbeDrop = 4.0f;
void ProbeHeroStand();
// The main hero standing on the instance turns with it (spin from oldSpin to
// newSpin, yaw, pitch, roll in y, x, z): a path instance sets the hero's body
// directly, any other moves it with collision.
void CarryHeroOnNakModel(int32_t instance, const Vec3& oldSpin, const Vec3& newSpin);
// The body placement of an instance at movePosition: rotation (spin) x
// translation (centre) x rotation (angles) x translation (movePosition).
D3DXMATRIX NakModelBodyMatrix(const Vec3& spin, const D3DXVECTOR3& centre, const Vec3& angles, const Vec3& position);
