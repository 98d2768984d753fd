#pragma once
// What a bullet does where its step meets something: it goes through (the
// handler moves it and returns true, and the step is traced again), bounces
// off (a ricochet, also true) or stops (impact, damage and pushes; the bullet
// is freed and false returned). The hit actor's group picks the handler.
#include <cstdint>

#include "PhysX/Nx/NxPhysics.h"
#include "Platform/D3DXMath.h"

struct BulletHitInput {
  int32_t slot;
  D3DXVECTOR3 from, to;
  D3DXVECTOR3 direction;  // unit direction of the step
  float factor;           // the bullet's push factor
  NxActor* actor;
  NxRaycastHit hit;       // physics units; the normal is unit
};

// The console variable "ricohet": bullets may ricochet off hard surfaces.
extern uint8_t RicochetOn;

// Thin surfaces that let a bullet through nine times in ten.
bool IsThinMaterial(int32_t material);
// Hard surfaces a bullet may ricochet off.
bool IsHardMaterial(int32_t material);
// The bullet mark's size on a surface material.
float BulletMarkSize(int32_t material);

bool BulletHitLevel(const BulletHitInput& in);
bool BulletHitWater(const BulletHitInput& in);
// `linkKind`/`linkIndex` override the actor's own link (vehicle parts); null
// reads the actor's GameObject.
bool BulletHitObject(const BulletHitInput& in, const int32_t* link);
bool BulletHitObjectPart(const BulletHitInput& in);
bool BulletHitPersonBody(const BulletHitInput& in);
// The hero's capsule: the hit point in physics units and the controller's actor.
bool BulletHitHero(int32_t slot, const D3DXVECTOR3& point, NxActor* actor);
