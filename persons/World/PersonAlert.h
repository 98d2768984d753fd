#pragma once
// What a fighting person does to others and to its own head: the head turn
// toward the person it watches, the alert that wakes its friends, and taking
// a tool of its inventory into its hands. Bad person indices do nothing.
#include <cstdint>

// The head turn (headYaw, within +-1 radian of the body) toward the target,
// else toward the nearest seen person; 0 when neither is a valid person.
void TurnPersonToTarget(int32_t person, int32_t nearestSeen, int32_t target);

// Wakes the person's friends (group relation above 0) within its hearing
// radius that are alive, not the main hero, not driven by an AI entity and
// chase nobody: their dormant byte is cleared and, for a valid `other`, they
// take it as their last target seen now at its position (they go and look).
void AlertNearbyPersons(int32_t person, int32_t other);

// Takes the first tool of the person's inventory row `slot` (0..63) that has
// a count into the hands (hand slot 2), unless the hands hold one already.
// True when a tool was taken.
bool ActivatePersonSlot(int32_t person, int32_t slot);
