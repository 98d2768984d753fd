#pragma once
// Person movement in the level world: sending a person walking or running to
// a point or along the way-point web leg by leg (the turns toward a point are
// the persons' own, persons/PersonMotion.h), and the probes
// that tell whether the way in a direction is free before a person steps
// aside, backs off or advances. They set the person's yaw, walk points, move
// direction, AI state and route state and start its motions; the stepping
// itself is the per-person update's. Bad person indices do nothing (false).
#include <cstdint>

#include "Platform/D3DXMath.h"
#include "persons/PersonMotion.h"  // the turns toward a point

struct Person;

// The box a person moves as, at its feet (the body its steps and route ends sweep).
inline const D3DXVECTOR3 kPersonBodyMin(-25, 0, -25), kPersonBodyMax(25, 150, 25);

// "newtrace" (on at start): the way-ahead probe uses the capsule test.
extern uint8_t NewTrace;

// The blocker flag of the segment tests: a person was in the way (bit 1).
constexpr uint32_t kPersonInTheWay = 2u;

// Starts a walk (or run) toward a point, along the way points when the way is
// blocked (mode 0: only a point 250 or more above or below).
void MovePersonToPoint(int32_t person, const D3DXVECTOR3& point, uint8_t mode, uint8_t run, uint8_t keepFire);
// The next leg of a way-point route (called on arrival at a leg's point).
void FollowPersonPath(int32_t person);

// The person a move from start along d for `length` would meet, or -1.
int32_t TraceMoveVsWorldAndPersons(const D3DXVECTOR3& start, const D3DXVECTOR3& d, float length);
// A free line of fire from near the shooter's point S to the target between
// its upper point U and lower point L (moved by half the target's width to a
// side: from the side state when the target aims at the shooter, else at
// random): 2 to the middle, 1 low, 3 high, 0 none. S, U and L are updated;
// kPersonInTheWay in `flags` tells that a person was in the way; `sideState` (may be
// null) keeps the side that worked against a target aiming back.
int FindFreePointNear(D3DXVECTOR3* S, D3DXVECTOR3* U, D3DXVECTOR3* L, int32_t shooter, int32_t target, uint32_t* flags,
                      uint8_t* sideState);
// The segment is blocked for the physics scene (mask 151) or, with
// kPersonInTheWay set in `flags`, by a person other than the two skipped.
bool SegmentBlocked(const D3DXVECTOR3& a, const D3DXVECTOR3& b, int32_t skip1, int32_t skip2, uint32_t* flags);
// The capsule from the person's centre height along d is blocked by the
// physics scene's shapes (mask 155, and the solid zones' group) or a person.
bool PersCapsuleBlocked(const D3DXVECTOR3& d, float length, int32_t person, uint8_t groundMode);
bool PersWayAheadFree(const D3DXVECTOR3& d, float length, int32_t person);

// The side probes: each checks the way, starts its motion and sets the AI
// state; true when the person moves.
bool PersTrySideMoveA(int32_t person);
bool PersTrySideMoveB(int32_t person);
bool PersTrySideStepA(int32_t person);
bool PersTrySideStepB(int32_t person);
bool PersTrySideMoveRandom(int32_t person);
bool PersTrySideMoveBy(int32_t person, uint8_t startDirectly);
bool PersTrySetMove40(int32_t person);
bool PersTrySetMove39(int32_t person);
bool PersTrySetMove41(int32_t person);
bool PersTrySideMove(int32_t person);

// Registers "newtrace".
void RegisterPersonMovementConsoleVars();
// Sets the entries the movement provides (the walk to a point, the line of
// fire, the person moves).
void WirePersonMovementServices();
