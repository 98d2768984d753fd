#pragma once
// Level physics preparation and release: before a new level the physics
// objects of the previous one are released; after the scene is read the
// placed models get their collider bounds and physics matrices, from which the
// physics code later creates its objects.
#include <cstdint>

// The physics and vehicle code's steps are services (delPlayer,
// freePhysicsSharedBuffers, releasePersonRagdolls, releaseAllVehicles,
// initPersonRagdolls); unset ones are skipped.

void ReleaseLevelPhysics();
void ResetNakModelPhysicsLinks();
void BuildNakModelColliderBounds();
void BuildNakModelPhysicsMatrices();
void BuildNakModelPhysicsMatrix(int32_t index);
