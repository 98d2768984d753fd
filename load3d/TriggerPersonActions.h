#pragma once
// The trigger actions on persons: placing and removing them, their motions and
// bases, walks and runs to way points, turns, teleports, kills and revivals,
// their AI switches, aims, collide values, held tools and ragdoll records. The
// interpreter (load3d/TriggerActions.cpp) hands every step to this first.
//
// A person index is valid below the table's count when its slot holds a
// record; a person is in play when it is valid and not hidden. An index that
// fails what an action needs makes the step do nothing (done).
#include <cstdint>

// What some person actions call in libraries above this one goes through the
// services table (slides, entity deaths, held tools, weapon emitters,
// ragdolls); an unset entry is logged once and its step does nothing (done).

enum class PersonStep {
  NotPersonAction,  // the code is not a person action
  Done,             // the next step runs at once
  Wait,             // the same step runs again next frame
};

// Runs action `code` with parameters A to D.
PersonStep RunPersonTriggerAction(int32_t code, int32_t a, int32_t b, int32_t c, int32_t d);
