#pragma once
// The update of a player-controlled person (the main hero, the second hero):
// one frame of its motion and what hangs on it — the moment of death, the aim
// yaw, the end of a motion and the one that follows, the frame events, the turn
// on the spot, idle variations, arrival at a destination and the small
// wander-and-attack rule. Every other person is advanced by its animation
// controller. The main hero's update also runs the hero controller and
// rebuilds the hero's collider box.
#include <cstdint>

#include "persons/Person.h"

// One frame of `track` (the person's trackB in every use) of person `index`.
void UpdatePerson(Person& person, int32_t index, MotionTrack& track);

// The main hero's person takes the mover's record (position, yaw, push, box),
// runs the hero controller (its actions while the person file asks for the
// player's input), its trackB update and its colliders. Without the player's
// input the idle and walk motions follow the movement.
void UpdateMainHeroPerson();
// One more step of the main hero's animation (a weapon change plays its
// put-away and draw motions at this extra pace): the hero controller's tracks
// without the controls and the person's trackB, at the frame time scaled by
// the hero's time scale. Nothing for a dead hero.
void AdvanceMainHeroAnimation();

// The world corners of a person's colliders and its box from them.
void BuildPersonColliders(int32_t index);

// The camera bone of a person (its model's head bone): the bone's matrix
// relative to the person and the person's position. False without a posed model.
bool PersonCameraBone(int32_t index, D3DXMATRIX* bone, D3DXVECTOR3* personPosition);
