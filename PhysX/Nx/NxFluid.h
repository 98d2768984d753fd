#pragma once
// Fluids of the physics layer. Bullet has none, so the layer simulates them
// with its own particle code: smoothed-particle hydrodynamics over the
// particles of the descriptor's initial data (kernel radius =
// kernelRadiusMultiplier / restParticlesPerMeter; pressure from the stiffness,
// viscosity, damping, the scene's gravity and the external acceleration;
// neighbours from a uniform grid of kernel-sized cells, rebuilt by a counting
// sort every substep). A scene step is at most four substeps of 1/120 s (a
// longer step has longer substeps). Particles collide with the scene's static
// and dynamic shapes along their move, with the descriptor's restitutions and
// adhesions: the static triangles and boxes near the fluid are gathered once
// per scene step and tested directly, other shapes by a ray. After every scene
// step the positions are written into the descriptor's write-back data.
// Emitters, packets and the hardware flag are not simulated (reported once).
#include <cstdint>
#include <vector>

#include "PhysX/Nx/NxPhysics.h"

class btCollisionObject;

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

  // Advances the particles by `elapsed` seconds (substeps(elapsed) steps),
  // then writes them back.
  void simulate(NxReal elapsed, const NxVec3& gravity);
  static int substeps(NxReal elapsed);

  // A static triangle the particles collide with (world space).
  struct Triangle {
    NxVec3 a, e1, e2, n, lo, hi;
  };
  // False for a degenerate triangle.
  static bool MakeTriangle(const NxVec3& a, const NxVec3& b, const NxVec3& c, Triangle& t);

 private:
  struct RayShape {
    NxShape* shape;
    const btCollisionObject* object;
    NxVec3 lo, hi;
  };
  void step(NxReal dt, const NxVec3& gravity);
  void buildGrid();
  void findNeighbours();
  void gatherColliders(const NxVec3& lo, const NxVec3& hi);
  bool nearestTriangle(const NxVec3& a, const NxVec3& dir, NxReal nearest, NxReal length, NxReal& distance,
                       NxVec3& normal) const;
  void collide(size_t i, const NxVec3& from);
  void writeBack();

  NxScene* scene_;
  NxFluidDesc desc_;
  NxReal kernel_ = 0.24f, mass_ = 1.0f, spacing_ = 0.1f;
  std::vector<NxVec3> positions_, velocities_;
  // The grid: cells over the particles' bounds (x fastest), the first sorted
  // particle of each cell (one more entry for the end), and the particles in
  // cell order with their index, position, velocity and cell.
  NxVec3 origin_;
  NxReal cell_ = 0.24f;
  int nx_ = 1, ny_ = 1, nz_ = 1;
  std::vector<uint32_t> cellStart_, cellOf_, order_, sortedCell_, scratch_;
  std::vector<NxVec3> sortedPos_, sortedVel_, forces_;
  std::vector<NxReal> densities_, pressures_;
  // Each sorted particle's neighbours within the kernel (sorted indices) and their squared distances.
  std::vector<uint32_t> neighbourStart_, neighbours_;
  std::vector<NxReal> neighbourR2_;
  // What the particles collide with during the current scene step.
  std::vector<Triangle> triangles_;
  std::vector<RayShape> rayShapes_;
};
