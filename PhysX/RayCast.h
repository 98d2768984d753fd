#pragma once
// The game's ray queries against the physics scene, in world units
// (centimetres). They obey the physics object's ray-cast switch
// ("nx_disable_raycast") and count into its per-frame ray counters.
#include <cstdint>

#include "Misc/ContactElement.h"
#include "Misc/Vec3.h"
#include "PhysX/Nx/NxPhysics.h"

// What the user data of a game body's actor and of a ragdoll part begins with:
// the owner's kind, its object index (the person index for a ragdoll part),
// the model index, event bits and, as the fifth 32-bit word, the colour a ray
// hit on it reports.
struct PhysOwnerHeader {
  int32_t kind = 0;
  int32_t objectIndex = -1;
  int32_t modelIndex = -1;
  uint32_t events = 0;
  uint32_t colour = 0xFFFFFFFFu;
};
static_assert(sizeof(PhysOwnerHeader) == 20, "the colour is the fifth 32-bit word");


// The physics object's ray-cast switch is on: every query reports no hit.
bool RayCastsOff();

// The closest hit within maxDistance (world units) on shapes of the groups in
// the mask; the hit record stays in SDK units. Null for no hit, a distance of 0
// or less (not counted) and while ray casts are off.
NxShape* RayCastClosest(const Vec3& origin, const Vec3& direction, float maxDistance, NxRaycastHit& hit,
                        uint32_t groups, NxShapesType shapes);
// Whether anything is hit within maxDistance.
bool RayCastAny(const Vec3& origin, const Vec3& direction, float maxDistance, uint32_t groups, NxShapesType shapes);
// Whether anything lies between two points. Note the order of the last two
// arguments.
bool RayCastAnyBetween(const Vec3& from, const Vec3& to, NxShapesType shapes, uint32_t groups);
// The closest hit as the game's hit record (world units, owner and colour).
bool RayCastHitInfo(const Vec3& origin, const Vec3& direction, float maxDistance, ContactElement& contact,
                    uint32_t groups, NxShapesType shapes);
// A sphere (centre and radius in world units) swept along motion (world units)
// through the scene, shapes of the sweep flags (1 statics, 2 dynamics) in the
// groups of the mask; the hits, nearest first, go to the buffer (at most
// maxHits; the count). Nothing while ray casts are off.
uint32_t SweepSphere(const Vec3& centre, float radius, const Vec3& motion, uint32_t flags, uint32_t groups,
                     NxSweepQueryHit* hits, uint32_t maxHits);
