#pragma once
// The frame events of a person's motion: the event code the animation
// controller collected from the frames a track passed acts here. This first
// part handles the emitter switches, the group and track gates, the recorded
// code, the magazine test of persons other than the heroes, the main hero's
// gunshot, the gunshot request of the others and hand hits (reach and facing,
// the push and the hit person's answer, a bare-handed blow's damage to the
// main hero). Throws follow with the weapon code.
#include <cstdint>
#include <vector>

#include "persons/Person.h"

struct AnimationSet;

// The push a hand hit gives, and the upward part codes 6, 7, 8 and 10 add.
constexpr float kHandHitPush = 10.0f;
// A hand hit needs the target at least this far in front (dot product of the
// facing and the direction to the target).
constexpr float kHandHitFacing = 0.5f;

// The outcome of a hand hit on a target: lands (within `reach` horizontally and
// in front), misses, or behind (facing away: the event is dropped).
enum class HandHitResult { Lands, Misses, Behind };
HandHitResult TestHandHit(const D3DXVECTOR3& hitterPosition, const D3DXVECTOR3& facing,
                          const D3DXVECTOR3& targetPosition, float reach);

// A gunshot that a frame event leaves to the combat, which owns the bullets:
// a person other than the two heroes fired its held tool on a shot frame
// (code 1) with a loaded magazine. The combat's frame step fires the waiting
// shots in order and empties the list; a level load empties it too.
struct GunshotRequest {
  int32_t person = -1;
  int32_t tool = 0;
  uint8_t secondary = 0;
};
constexpr size_t MAX_PENDING_GUNSHOTS = 256;  // further shots of one frame are dropped
extern std::vector<GunshotRequest> PendingGunshots;

// A person's throw (the grenade or molotov of its throw motion): along its look
// raised by 0.6 (0.8 at a target more than 100 higher), at 350 without a target,
// else at a quarter of the distance beyond 500 (0 to 2000), at least 150 (per
// frame step at 30 frames a second).
D3DXVECTOR3 PersonThrowDirection(const Person& thrower, const D3DXVECTOR3& look, const Person* target);
float PersonThrowSpeed(const Person& thrower, const Person* target);
// A person that dies holding its grenade or molotov (throw state 1 or 2) lets
// it fall from the left hand: thrown at speed 0 along its look raised by 0.65,
// owned by nobody.
void ThrowHeldGrenadeAtDeath(int32_t person, Person& p);

// The service personFrameEvents: person, track, its animation set, weapon
// tool, weapon bone slot, track role (0 trackA, 1 trackB, 2 and 3 the fades)
// and the collected code.
void PersonFrameEvents(int32_t person, MotionTrack& track, const AnimationSet& set, int32_t weaponTool,
                       int32_t weaponBone, int32_t role, uint8_t eventCode);
