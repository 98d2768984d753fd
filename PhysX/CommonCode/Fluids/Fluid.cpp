/*
 * Fills a ball with particles on a grid and hands them to the scene as a fluid. The same buffer
 * and counter serve as the initial data and as the target of the scene's write-back, so their
 * addresses must stay put while the scene steps. Test fluids are therefore held by pointer in a
 * static list, which can grow without moving them.
 */
#include "PhysX/CommonCode/Fluids/Fluid.h"

#include <memory>

#include "Misc/BehaviourLog.h"
#include "Misc/LogMgr.h"
#include "PhysX/PhysX.h"

namespace {

// The test fluids made, the last one current. They live as long as the
// program: a scene's fluid writes into its particles until the scene goes.
std::vector<std::unique_ptr<Fluid>>& TestFluids() {
  static std::vector<std::unique_ptr<Fluid>> fluids;
  return fluids;
}

}  // namespace

Fluid::Fluid(uint32_t maxParticles, NxScene* scene, const NxVec3& position, float distance, uint32_t sideNum)
    : maxParticles_(maxParticles) {
  // Multiplied in 64 bits, because a side of 2000 already gives 8,000,000,000, more than 32 bits
  // hold.
  if (uint64_t(maxParticles) < uint64_t(sideNum) * sideNum * sideNum) {
    LOG_MSG(4, "Fluid::Fluid() - maxParticles < sideNum*sideNum*sideNum");
    return;
  }
  positions_.reserve(maxParticles);
  const float r = distance * float(sideNum) * 0.5f;
  const NxVec3 centre(r, r, r);
  for (uint32_t i = 0; i < sideNum; ++i)
    for (uint32_t j = 0; j < sideNum; ++j)
      for (uint32_t k = 0; k < sideNum; ++k) {
        const NxVec3 p(distance * float(i), distance * float(j), distance * float(k));
        // With distance 0.1 and side 10 the radius is 0.5. Grid point (0, 0, 0) lies about 0.87
        // from the centre and is left out.
        if ((p - centre).magnitude() < r) positions_.push_back(p + position);
      }
  particleCount_ = uint32_t(positions_.size());
  // The count must be taken before this, or the padding would count as particles. The room was
  // reserved above, so the data does not move.
  positions_.resize(maxParticles);  // the write-back room
  data_.numParticlesPtr = &particleCount_;
  data_.bufferPos = &positions_[0].x;
  data_.bufferPosByteStride = sizeof(NxVec3);

  NxFluidDesc desc;
  desc.initialParticleData = data_;
  desc.maxParticles = 32767;
  desc.numReserveParticles = 0;
  desc.restParticlesPerMeter = 10;
  desc.restDensity = 1000;
  desc.kernelRadiusMultiplier = 2.4f;
  desc.motionLimitMultiplier = 3;
  desc.collisionDistanceMultiplier = 0.12f;
  desc.packetSizeMultiplier = 8;
  desc.stiffness = 200;
  desc.viscosity = 22;
  desc.damping = 0.7f;
  desc.fadeInTime = 0;
  desc.externalAcceleration = NxVec3(0, 0, 0);
  desc.staticCollisionRestitution = 0.1f;
  desc.staticCollisionAdhesion = 0.2f;
  desc.dynamicCollisionRestitution = 0.5f;
  desc.dynamicCollisionAdhesion = 0.5f;
  desc.collisionResponseCoefficient = 0.2f;
  desc.simulationMethod = NX_F_SPH;
  desc.collisionMethod = NX_F_DYNAMIC;
  desc.collisionGroup = 0;
  desc.particlesWriteData = data_;
  desc.particlesWriteData.maxParticles = maxParticles;
  desc.flags = NX_FF_VISUALIZATION | NX_FF_ENABLED | NX_FF_HARDWARE;
  fluid_ = scene ? scene->createFluid(desc) : nullptr;
  if (fluid_) NoteBehaviourStarted("physics", "fluid");
  if (!fluid_) {
    LOG_MSG(4, "Fluid::Fluid() - scene->createFluid(fluidDesc) failed");
    // Swapping with an empty vector frees the memory, which clear() would keep.
    std::vector<NxVec3>().swap(positions_);
    particleCount_ = 0;
  }
}

Fluid* CreateTestFluid(const NxVec3& worldPosition) {
  NxScene* scene = g_Physics ? g_Physics->m_scene : nullptr;
  // World units become metres here: 250 gives 2.5. The object is listed and returned even when the
  // scene made no fluid.
  TestFluids().push_back(std::make_unique<Fluid>(10000, scene, worldPosition * 0.01f, 0.1f, 10));
  return TestFluids().back().get();
}

Fluid* TestFluid() { return TestFluids().empty() ? nullptr : TestFluids().back().get(); }
