// The layer's own fluid simulation (see NxFluid.h).
#include "PhysX/Nx/NxFluid.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>

#include "Misc/LogMgr.h"

namespace {

constexpr NxReal kPi = 3.14159265358979f;
constexpr NxReal kMaxStep = 1.0f / 120.0f;
constexpr NxReal kRayBackOff = 0.1f;
// Zone and water shapes are triggers for the game, not walls for the fluid.
constexpr NxU32 kCollisionGroups = ~((1u << 21) | (1u << 22) | (1u << 23) | (1u << 24));

// What the layer cannot simulate is said once per run.
void ReportOnce(const std::string& what) {
  static std::mutex lock;
  static std::set<std::string> said;
  std::lock_guard<std::mutex> guard(lock);
  if (said.insert(what).second) LOG_MSG(1, "Fluid: " + what + " not simulated by the layer");
}

const NxF32* PositionAt(const NxParticleData& data, NxU32 i) {
  const NxU32 stride = data.bufferPosByteStride ? data.bufferPosByteStride : 12;
  return reinterpret_cast<const NxF32*>(reinterpret_cast<const uint8_t*>(data.bufferPos) + size_t(i) * stride);
}

}  // namespace

NxFluid::NxFluid(NxScene& scene, const NxFluidDesc& desc) : scene_(&scene), desc_(desc) {
  spacing_ = 1.0f / desc.restParticlesPerMeter;
  kernel_ = desc.kernelRadiusMultiplier > 0 ? desc.kernelRadiusMultiplier * spacing_ : 2.0f * spacing_;
  // The particle mass that gives a particle inside a resting lattice the rest density.
  const NxReal h2 = kernel_ * kernel_, poly6 = 315.0f / (64.0f * kPi * std::pow(kernel_, 9.0f));
  const int reach = int(std::ceil(kernel_ / spacing_));
  NxReal sum = 0;
  for (int x = -reach; x <= reach; ++x)
    for (int y = -reach; y <= reach; ++y)
      for (int z = -reach; z <= reach; ++z) {
        const NxReal r2 = (x * x + y * y + z * z) * spacing_ * spacing_;
        if (r2 < h2) sum += poly6 * std::pow(h2 - r2, 3.0f);
      }
  mass_ = sum > 0 ? desc.restDensity / sum : 1.0f;

  const NxParticleData& in = desc.initialParticleData;
  const NxU32 count = in.numParticlesPtr && in.bufferPos ? std::min(*in.numParticlesPtr, desc.maxParticles) : 0;
  positions_.reserve(count);
  for (NxU32 i = 0; i < count; ++i) {
    const NxF32* p = PositionAt(in, i);
    const NxVec3 v(p[0], p[1], p[2]);
    if (std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) positions_.push_back(v);
  }
  velocities_.assign(positions_.size(), NxVec3(0, 0, 0));
  forces_.assign(positions_.size(), NxVec3(0, 0, 0));
  densities_.assign(positions_.size(), desc.restDensity);
  pressures_.assign(positions_.size(), 0);
  if (!desc.emitters.empty()) ReportOnce("emitters");
  if (desc.packetSizeMultiplier != 16) ReportOnce("packets");
  if (desc.flags & NX_FF_HARDWARE) ReportOnce("the hardware flag");
  LOG_MSG(1, "SPH fluid of [" + std::to_string(positions_.size()) +
                 "] particles simulated by the layer's own particle code");
  writeBack();
}

int64_t NxFluid::cellKey(const NxVec3& p) const {
  const int64_t x = int64_t(std::floor(p.x / kernel_)), y = int64_t(std::floor(p.y / kernel_)),
                z = int64_t(std::floor(p.z / kernel_));
  return ((x & 0x1FFFFF) << 42) | ((y & 0x1FFFFF) << 21) | (z & 0x1FFFFF);
}

void NxFluid::rebuildGrid() {
  for (auto& cell : grid_) cell.second.clear();
  for (size_t i = 0; i < positions_.size(); ++i) grid_[cellKey(positions_[i])].push_back(uint32_t(i));
}

template <typename F>
void NxFluid::forNeighbours(size_t i, F&& visit) const {
  const NxVec3& p = positions_[i];
  const NxReal h2 = kernel_ * kernel_;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dz = -1; dz <= 1; ++dz) {
        auto cell = grid_.find(cellKey(p + NxVec3(dx * kernel_, dy * kernel_, dz * kernel_)));
        if (cell == grid_.end()) continue;
        for (uint32_t j : cell->second) {
          const NxVec3 d = p - positions_[j];
          const NxReal r2 = d.dot(d);
          if (r2 < h2) visit(size_t(j), d, r2);
        }
      }
}

void NxFluid::computeDensities() {
  const NxReal h2 = kernel_ * kernel_, poly6 = 315.0f / (64.0f * kPi * std::pow(kernel_, 9.0f));
  for (size_t i = 0; i < positions_.size(); ++i) {
    NxReal rho = 0;
    forNeighbours(i, [&](size_t, const NxVec3&, NxReal r2) { rho += mass_ * poly6 * std::pow(h2 - r2, 3.0f); });
    densities_[i] = std::max(rho, 1e-3f);
    // Pressure only pushes apart: a stretched fluid does not pull into clumps.
    pressures_[i] = std::max(0.0f, desc_.stiffness * (rho - desc_.restDensity));
  }
}

void NxFluid::step(NxReal dt, const NxVec3& gravity) {
  rebuildGrid();
  computeDensities();
  const NxReal spiky = -45.0f / (kPi * std::pow(kernel_, 6.0f)), laplacian = -spiky;
  for (size_t i = 0; i < positions_.size(); ++i) {
    NxVec3 pressure(0, 0, 0), viscous(0, 0, 0);
    forNeighbours(i, [&](size_t j, const NxVec3& d, NxReal r2) {
      if (j == i) return;
      const NxReal r = std::sqrt(r2), reach = kernel_ - r;
      if (r > 1e-6f)
        pressure -= d * (mass_ * (pressures_[i] + pressures_[j]) / (2.0f * densities_[j]) * spiky * reach * reach / r);
      viscous += (velocities_[j] - velocities_[i]) * (mass_ / densities_[j] * laplacian * reach);
    });
    forces_[i] = (pressure + viscous * desc_.viscosity) * (1.0f / densities_[i]);
  }
  const NxVec3 g = (desc_.flags & NX_FF_DISABLE_GRAVITY ? NxVec3(0, 0, 0) : gravity) + desc_.externalAcceleration;
  const NxReal keep = std::max(0.0f, 1.0f - desc_.damping * dt);
  const NxReal limit = std::max(desc_.motionLimitMultiplier, 0.1f) * spacing_;
  for (size_t i = 0; i < positions_.size(); ++i) {
    NxVec3 v = (velocities_[i] + (forces_[i] + g) * dt) * keep;
    if (!(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))) v.zero();
    const NxReal travel = v.magnitude() * dt;
    if (travel > limit) v *= limit / travel;
    velocities_[i] = v;
    const NxVec3 from = positions_[i];
    positions_[i] = from + v * dt;
    collide(i, from, dt);
  }
}

void NxFluid::collide(size_t i, const NxVec3& from, NxReal) {
  const NxVec3 move = positions_[i] - from;
  const NxReal distance = move.magnitude();
  if (distance < 1e-7f) return;
  const NxReal margin = desc_.collisionDistanceMultiplier * spacing_;
  // The ray starts a little behind the old position: a ray that starts within
  // a shape's skin finds no surface, and a particle resting on a floor sits there.
  const NxVec3 dir = move * (1.0f / distance);
  NxRaycastHit hit;
  NxShape* shape = scene_->raycastClosestShape(NxRay(from - dir * kRayBackOff, dir), NX_ALL_SHAPES, hit,
                                               kCollisionGroups, kRayBackOff + distance + margin);
  if (!shape) return;
  NxVec3 n = hit.worldNormal;
  if (n.magnitude() < 1e-6f) n = -dir;
  n.normalize();
  if (n.dot(move) > 0) n = -n;  // the side the particle came from
  const bool dynamic = shape->getActor().isDynamic();
  const NxReal restitution = dynamic ? desc_.dynamicCollisionRestitution : desc_.staticCollisionRestitution;
  const NxReal adhesion = dynamic ? desc_.dynamicCollisionAdhesion : desc_.staticCollisionAdhesion;
  positions_[i] = hit.worldImpact + n * margin;
  NxVec3& v = velocities_[i];
  const NxReal vn = v.dot(n);
  NxVec3 tangent = v - n * vn;
  tangent *= std::max(0.0f, 1.0f - adhesion);
  v = tangent + n * (vn < 0 ? -restitution * vn : vn);
}

void NxFluid::writeBack() {
  const NxParticleData& out = desc_.particlesWriteData;
  NxU32 n = NxU32(positions_.size());
  if (out.maxParticles) n = std::min(n, out.maxParticles);
  if (out.bufferPos) {
    const NxU32 stride = out.bufferPosByteStride ? out.bufferPosByteStride : 12;
    for (NxU32 i = 0; i < n; ++i) {
      auto* p = reinterpret_cast<NxF32*>(reinterpret_cast<uint8_t*>(out.bufferPos) + size_t(i) * stride);
      p[0] = positions_[i].x, p[1] = positions_[i].y, p[2] = positions_[i].z;
    }
  }
  if (out.numParticlesPtr) *out.numParticlesPtr = n;
}

void NxFluid::simulate(NxReal elapsed, const NxVec3& gravity) {
  if (!(desc_.flags & NX_FF_ENABLED) || !(elapsed > 0) || positions_.empty()) return;
  const int steps = std::max(1, int(std::ceil(elapsed / kMaxStep - 1e-4f)));
  for (int s = 0; s < steps; ++s) step(elapsed / float(steps), gravity);
  writeBack();
}

NxFluid* NxScene::createFluid(const NxFluidDesc& desc) {
  if (!desc.isValid()) {
    sdk_->report(NXE_INVALID_PARAMETER, "Fluid descriptor is invalid", __FILE__, __LINE__);
    return nullptr;
  }
  fluids_.push_back(new NxFluid(*this, desc));
  return fluids_.back();
}

void NxScene::releaseFluid(NxFluid& fluid) {
  auto it = std::find(fluids_.begin(), fluids_.end(), &fluid);
  if (it == fluids_.end()) return;
  fluids_.erase(it);
  delete &fluid;
}

void NxScene::stepFluids(NxReal elapsed) {
  if (fluids_.empty()) return;
  NxVec3 gravity;
  getGravity(gravity);
  for (NxFluid* f : fluids_) f->simulate(elapsed, gravity);
}
