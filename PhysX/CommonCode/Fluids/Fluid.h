#pragma once
// A ball of fluid particles handed to the scene's fluid solver. Physics units.
// The scene's fluid writes the particles back into the object after every
// step, so the object must live as long as the scene steps.
#include <cstdint>
#include <vector>

#include "PhysX/Nx/NxPhysics.h"

class NxFluid;

class Fluid {
 public:
  // The grid points (distance x i, y j, z k for i, j, k in 0..sideNum-1) that
  // lie strictly inside the ball of radius distance x sideNum / 2 centred at
  // position + (radius, radius, radius). With fewer than sideNum^3 allowed
  // particles nothing is made (logged); so when the scene refuses the fluid.
  Fluid(uint32_t maxParticles, NxScene* scene, const NxVec3& position, float distance, uint32_t sideNum);
  Fluid(const Fluid&) = delete;
  Fluid& operator=(const Fluid&) = delete;

  uint32_t maxParticles() const { return maxParticles_; }
  // The particles, written back by the scene after every step.
  uint32_t particleCount() const { return particleCount_; }
  const std::vector<NxVec3>& positions() const { return positions_; }
  NxFluid* sdkFluid() const { return fluid_; }

 private:
  uint32_t maxParticles_;
  NxParticleData data_;
  std::vector<NxVec3> positions_;
  uint32_t particleCount_ = 0;
  NxFluid* fluid_ = nullptr;
};

// The test fluid of the script function "createTestFluid": a ball of radius
// 0.5 m at the world position (world units) in the game's scene. A second call
// makes another fluid and replaces the pointer; the first stays in the scene.
Fluid* CreateTestFluid(const NxVec3& worldPosition);
Fluid* TestFluid();
