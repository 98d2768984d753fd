#pragma once
// Swept movement with collision: one body (the ellipsoid inscribed in its box)
// is moved by its displacement through the level's collision faces, the
// collision boxes and meshes of placed models and level objects, the other
// persons and the solid property zones. On contact the rest of the motion
// slides along the touched surface, up to 8 times per call. The call says
// whether the body stands on walkable ground and records the placed model it
// stands on. Main thread only; a call made while another runs does nothing.
#include <cstdint>

#include "Platform/D3DXMath.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"

// The mode bits of a move.
enum MoveModeBits : uint8_t {
  MoveWalkableOnly = 1,     // one sweep; only walkable faces collide (settle onto ground)
  MoveWallProbe = 2,        // one sweep; walkable faces are ignored
  MoveSkipHeavyModels = 4,  // placed models of model kind 2 or more
  MoveSkipLightModels = 8,  // placed models of kind 0 and 1, level objects and zones
  MoveSkipLevel = 16,       // the level's faces
  MoveSkipPersons = 32,
};

// The sound set a friendly person plays when it and the main hero bump into
// each other (at most once in 5 seconds of world time).
constexpr int kBumpSoundSet = PSND_AREST;

// The main hero's body: its box and the fields its moves keep. The hero's
// frame step keeps its position at the hero's feet.
extern GroundProbeBody HeroBody;

// Moves `body` by its moveDelta. `moverPerson` is the person owning the body
// (the main hero's index for HeroBody), or -1; `value` has no effect.
// Mode 0 returns false and leaves the outcome in the body; mode 2 (a wall
// probe) returns true when anything was touched; other modes return true when
// the body came to rest on ground. A re-entrant call returns false and leaves
// the body as it was.
bool MoveWithCollision(GroundProbeBody& body, uint8_t mode, uint8_t value, int32_t moverPerson);

// The contact of a body with a hurting solid zone (kind 16): once a second of
// world time at most (whichever body touches), the hero's damage indicator
// flashes. True when the gate was open; a mover of -1 never passes.
bool TouchHurtZone(int32_t zone, int32_t moverPerson);
// Opens the hurting-zone gate again (level start).
void ResetHurtZoneGate();

// Whether the hero's feet stand in an active ladder zone (kind 3) or in an
// active water zone (kind 5 with its water on).
bool HeroInClimbZone();
bool HeroInWater();
// Whether `eye` lies inside an active water zone that holds the hero: the
// camera under water, which gives the sounds the underwater reverb.
bool CameraInWater(const D3DXVECTOR3& eye);

// Sets the level group's movement entries (moveWithCollision,
// heroInClimbZone, heroInWater).
// What the person contact query needs of person slot `index` (false: no such
// person).
bool ProbePersonForCollision(int32_t index, struct PersonCollisionProbe* out);

void WireSweptMovement();
