#pragma once
// What a fighting person does to others and to its own head: the head turn
// toward the person it watches, the alert that wakes its friends, and taking
// a tool of its inventory into its hands. Bad person indices do nothing.
#include <cstdint>

// The head turn (headYaw, within +-1 radian of the body) toward the target,
// else toward the chase target (aiTarget) while it lives, else toward the
// nearest seen person; 0 when none is a valid person.
void TurnPersonToTarget(int32_t person, int32_t nearestSeen, int32_t target);

// Wakes the person's dormant friends (group relation above 0) within its
// hearing radius that are alive and not the main hero: the person saw or
// heard `other`, and they start their own watch for enemies.
void AlertNearbyPersons(int32_t person, int32_t other);

// Takes the first tool of the person's inventory row `slot` (0..63) that has
// a count into the hands (hand slot 2), unless the hands hold one already.
// True when a tool was taken.
bool ActivatePersonSlot(int32_t person, int32_t slot);
