#pragma once
// Starting a person's motions. A motion id is the person's posture base
// (`motionBase`: 0 standing, 128 seated, 256 lying, 384 a fourth set) plus an
// offset below 128. Every start checks whether the person may change its motion
// now, picks a random variant where a motion has several, falls back to the
// seated set where a walk or run is missing, and sets up the blend or
// cross-fade into the new motion. All take the person index first and return
// true when the motion was started.
#include <cstdint>

#include "persons/Person.h"

struct AnimationSet;
struct MotionEntry;

// The set a person plays: its shared set when it uses one, else its model's own.
// Null when the person has neither.
const AnimationSet* PersonAnimSet(const Person& person);
// The entry of a motion id in a set, or null when the id is beyond the set.
const MotionEntry* FindMotion(const AnimationSet* set, uint32_t id);
// Whether the id is present in the person's set.
bool PersonHasMotion(const Person& person, uint32_t id);

// The central start on both tracks with a frame blend (a blend rate of exactly
// 0 stands for 1.0). sync 1 copies trackA's frame, lastFrame and prevMotion into
// trackB afterwards, sync 2 the other way.
bool StartPersMotion(int32_t person, uint32_t id, uint8_t blendOnChange, float blendRate, uint8_t sync,
                     uint8_t force, uint8_t override);
// A start on one given track of the person (trackA or trackB). For anyone but
// the main hero, mode 0 becomes a cross-fade of rate 0.05.
bool RequestPersMotion(int32_t person, MotionTrack& track, uint32_t id, uint8_t blendOnChange, float blendRate,
                       uint8_t useTrackA, uint8_t mode);
// Both tracks at once, without a blend; the posture base follows the motion.
bool SetPersBaseMotion(int32_t person, uint32_t id, uint8_t blendOnChange, float blendRate, uint8_t sync,
                       uint8_t force);
// The controller stops and trackB and fadeTrackB play nothing. -1 does nothing.
void ResetPersMotion(int32_t person);
// The posture's base motion; on success the person stands idle (AI state 0).
bool StartPersIdleMotion(int32_t person);
// An immediate start for the animation controller, ids up to 1024.
bool StartPersMotionDirect(int32_t person, uint32_t id, float rate);
// Cross-fade starts: both tracks, or trackA (useTrackA) or trackB.
bool StartPersMotionFaded(int32_t person, uint32_t id, float fadeRateA, float fadeRateB);
bool StartTrackMotionFaded(int32_t person, uint32_t id, float fadeRate, uint8_t useTrackA);
// Every attached model follows trackA's motion from its own first frame. -1 does nothing.
void SyncAttachmentMotions(int32_t person);

// The yaw of a direction, in [-2 pi, 0): +x gives -2 pi, +z -pi/2, -x -pi.
float DirToYaw(const D3DXVECTOR3& direction);

// Turning toward a point. An angle brought into [-pi, pi).
float WrapAngle(float angle);
// The yaw from a to b, within pi of the person's yaw (brought into [-2 pi, 0]).
float YawTowardsPoint(const D3DXVECTOR3& a, const D3DXVECTOR3& b, int32_t person);
// The turns leave a person whose slot is not in use, a dead one and a turret
// person as they are.
void TurnPersonTowards(const D3DXVECTOR3& a, const D3DXVECTOR3& b, int32_t person);
// Turns toward b; a turn above 0.7 radians plays the turn-on-the-spot motion
// (when the person has it) and leaves the yaw to it. `out` gets the flat unit
// direction (may be null).
void RotatePersonTo(const D3DXVECTOR3& a, const D3DXVECTOR3& b, D3DXVECTOR3* out, int32_t person);
