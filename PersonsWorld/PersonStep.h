#pragma once
// The per-person step of the frame: every live person other than the
// player-controlled ones first arrives at the end of its walk leg (the next
// leg of its route, its pending destination, or the idle motion), then moves
// through the level with collision: walking (AI state 1) or running (2) along
// its move direction, pushed (a hand hit's push fades by a tenth a frame
// step), and falling until it stands on ground. The motions
// themselves are advanced by the person pass; this step moves the bodies.
#include <cstdint>

#include "persons/Persons.h"

// "pers_move": 0 holds every person where it stands (the frame's step moves
// none); 1 at start.
extern int32_t PersonMoveOn;
// "pers_move_check": 0 leaves out the arrival test of a moving person, so a
// walker goes on past the end of its leg; 1 at start.
extern int32_t PersonMoveCheck;

// Speeds in units per frame step (1/30 s).
constexpr float kPersonWalkSpeed = 4.0f;
constexpr float kPersonRunSpeed = 9.0f;
constexpr float kPersonGravity = 1.5f;   // added to the fall speed per frame step
constexpr float kPersonMaxFall = 40.0f;  // the fastest fall per frame step
// A walking person is at its leg's point when closer than this.
constexpr float kPersonArrivalDistance = 50.0f;

// The moving body of a person slot (its box, fall velocity and ground state).
// A slot that holds another person than at the last call, or whose person was
// placed elsewhere since its last step, starts afresh.
GroundProbeBody& PersonBody(int32_t index);

// The arrival test of a person with a non-zero AI state: within the arrival
// distance of its look target it takes the next route leg, its pending
// destination or stands idle. False for a bad index.
bool CheckPersonArrival(int32_t index);

// Moves one person by one frame step scaled by `step` (walk or run along its
// move direction, fall) through the level with collision. Skips persons that
// are not live, the main and the second hero, and the dead on a ragdoll.
// True when the person was moved.
bool StepPerson(int32_t index, float step);

// The frame's step of every person, in index order (FrameStep).
void StepPersons();

// What the frame runs right after the main view: the spawners, then the
// persons' step.
void AfterMainView();
