#pragma once
// Scripted slides: a person moved in a straight line from where it stood to a
// target (a way point or a point) while its motion plays. Scripts and the
// person controllers start a slide and test its end (PersonControllers/);
// the per-person step advances it here, once a frame.
//
// The person record holds the sliding flag (Person::slideActive); the rest of
// the slide and the person's script switches live in a table beside the
// person table, one entry per slot. An entry whose slot now holds another
// person starts afresh.
#include <cstdint>

#include "Misc/Vec3.h"
#include "persons/Persons.h"

struct PersonScriptState {
  // The slide: scripted-motion byte, target way point (-1: a point), start and
  // end points, covered distance and length, speed factor, the stored value,
  // duration in seconds and the world time the standing-still timer started.
  uint8_t scriptedMotion = 0;
  int32_t targetWayPoint = -1;
  Vec3 start{0, 0, 0}, end{0, 0, 0};
  float covered = 0, length = 0, speed = 1, value = 1, duration = 1, startTime = 0;
  // Switches scripts set: tracer and shoot light off, the two script-control
  // bytes (the person's own AI stays out while set), the motion-end flag, the
  // redirect flag (fire at this person goes to the main hero), aim blocked.
  uint8_t tracerOff = 0, shootLightOff = 0;
  uint8_t scriptControl[2] = {0, 0};
  uint8_t motionEnd = 0, redirect = 0, aimBlocked = 0, nearShot = 0;
  uint8_t baseFlag = 0;  // the flag of the last base change
  // The fire target (zero: none), the AI view: sight and enemy targets, the
  // last sighting point and the dot product toward the hero.
  Vec3 fireTarget{0, 0, 0};
  int32_t sightTarget = -1, enemyTarget = -1;
  Vec3 lastSighting{0, 0, 0};
  float dotToHero = 0;
};

// The entry of a slot (a spare, reset entry for an index outside the table).
PersonScriptState& ScriptStateOf(int32_t person);

// Channel A plays the blocking motion (base + 124): no motion, base or slide
// starts while it does.
bool PlaysBlockingMotion(const Person& p);

// The distance the person's current motion carries it per frame step: a walk
// (motions 7 and 9..12 of its posture) 4, a run (13) 9, anything else 0.
float PersonMoveStep(const Person& p);

// Advances a slide by `step` frame steps: the AI move state clears, the
// covered distance grows by the move step times the slide's speed (at most
// the length) and the person stands on the line at that distance. 0 when the
// person is not sliding, is dead or the index is bad; 1 while the blocking
// motion plays (no change) and after an advance.
int PersProcessSlide(int32_t person, float step = 1.0f);
