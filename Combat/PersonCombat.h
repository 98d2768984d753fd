#pragma once
// The combat decisions of persons without an AI entity, once per frame each:
// the armed routine (hear and see enemies, pick one with a free line of fire,
// aim the upper body, choose the stance, fire, throw, side-step, approach or
// search where the target was last seen) and the unarmed one (close in and
// strike), with the person AI dispatch that chooses between them. They only
// choose motions, turns and moves; the shots come from the motions' frame
// events.
//
// The line-of-fire tests are rationed: in each frame at most one person runs
// them (the test-taken flag), and a person that ran them (its done mark)
// waits until a frame in which nobody ran them; then every person may again.
#include <cstdint>
#include <functional>

#include "Platform/D3DXMath.h"

struct Person;

extern uint8_t LineOfFireTestTaken;

// What the routines start: motions (persons.startPersonMotion: person,
// motion, blend, rate, kind, force) and the moves of the person movement
// (level.personAdvance, personSideMove, ...: each true when it started;
// refused while the person's stay-put byte is set). Tests replace them to see
// what was chosen.

// The start of the person pass: clears the test-taken flag and, when it was
// clear already, every person's done mark (a new cycle).
void StartLineOfFireCycle();

// The free-line test between the eye and the target's high and low points
// (which side of the target a shooter tries is kept in `side`: 0 none, else
// the eye becomes the aim point found) is level.findFreePointNear; tests
// replace it.

// Whether a person reacts to a heard enemy by facing or walking toward it.
bool ShouldEngageHeardPerson(int32_t person, int32_t other);

// Armed: a ranged weapon in hand, or a person of kinds 1 to 6 and 8 to 12.
bool PersonFightsArmed(const Person& p);

void UpdatePersArmedCombat(int32_t person);
void UpdatePersUnarmedCombat(int32_t person);

// The per-person AI dispatch of the person pass (the service
// combat.updatePersonAi): skips the dead, dodging, dormant, frozen and held
// persons, the main hero, kinds 42 to 44, persons driven by an AI entity, by
// steps their script queued in their person controller or switched off, and
// everybody while "disable_ai" is on (Misc/AiSwitch.h); an arrest whose
// time is up ends; unless the current motion is one of the offsets 25, 37
// to 40, 58, 59 and 125, the armed or the unarmed routine runs.
void UpdatePersonAi(int32_t person);
