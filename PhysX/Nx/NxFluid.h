#pragma once
// Fluids of the physics layer. Bullet has none, so the layer simulates them
// with its own particle code: smoothed-particle hydrodynamics over the
// particles of the descriptor's initial data (kernel radius =
// kernelRadiusMultiplier / restParticlesPerMeter; pressure from the stiffness,
// viscosity, damping, the scene's gravity and the external acceleration;
// neighbours from a spatial hash). Particles collide with the scene's static
// and dynamic shapes by a ray from their old to their new position, with the
// descriptor's restitutions and adhesions. After every scene step the
// positions are written into the descriptor's write-back data. Emitters,
// packets and the hardware flag are not simulated (reported once).
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "PhysX/Nx/NxPhysics.h"

class NxFluid {
 public:
  NxFluid(NxScene& scene, const NxFluidDesc& desc);
  NxScene& getScene() const { return *scene_; }
  NxU32 getNbParticles() const { return NxU32(positions_.size()); }
  const std::vector<NxVec3>& positions() const { return positions_; }
  const std::vector<NxVec3>& velocities() const { return velocities_; }
  NxU32 getFlags() const { return desc_.flags; }
  NxReal getKernelRadius() const { return kernel_; }
  void* userData = nullptr;

  // Advances the particles by `elapsed` seconds (in steps of at most 1/120 s),
  // then writes them back.
  void simulate(NxReal elapsed, const NxVec3& gravity);

 private:
  void step(NxReal dt, const NxVec3& gravity);
  void computeDensities();
  void collide(size_t i, const NxVec3& from, NxReal dt);
  void writeBack();
  int64_t cellKey(const NxVec3& p) const;
  void rebuildGrid();
  template <typename F>
  void forNeighbours(size_t i, F&& visit) const;

  NxScene* scene_;
  NxFluidDesc desc_;
  NxReal kernel_ = 0.24f, mass_ = 1.0f, spacing_ = 0.1f;
  std::vector<NxVec3> positions_, velocities_, forces_;
  std::vector<NxReal> densities_, pressures_;
  std::unordered_map<int64_t, std::vector<uint32_t>> grid_;
};
