#pragma once
// Level physics preparation and release: before a new level the physics
// objects of the previous one are released; after the scene is read the
// placed models get their collider bounds and physics matrices, from which the
// physics code later creates its objects.
#include <cstdint>
#include <functional>

// Steps owned by the physics and vehicle code. Unset entries are skipped.
struct LevelPhysicsHooks {
  std::function<void(int32_t person)> delPlayer;
  std::function<void()> freeSharedBuffers, releasePersonRagdolls, releaseAllVehicles, initPersonRagdolls;
};
extern LevelPhysicsHooks g_LevelPhysicsHooks;

void ReleaseLevelPhysics();
void ResetNakModelPhysicsLinks();
void BuildNakModelColliderBounds();
void BuildNakModelPhysicsMatrices();
void BuildNakModelPhysicsMatrix(int32_t index);
