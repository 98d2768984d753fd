// The layer's own fluid simulation (see NxFluid.h).
#include "PhysX/Nx/NxFluid.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>

#include "Misc/LogMgr.h"
#include "PhysX/Nx/NxBullet.h"

namespace {

constexpr NxReal kPi = 3.14159265358979f;
constexpr NxReal kMaxStep = 1.0f / 120.0f;
// A long frame is stepped in at most this many substeps (each then longer
// than kMaxStep); the motion limit keeps such a step from throwing particles.
constexpr int kMaxSubsteps = 4;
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

bool Overlaps(const NxVec3& aLo, const NxVec3& aHi, const NxVec3& bLo, const NxVec3& bHi) {
  return aLo.x <= bHi.x && bLo.x <= aHi.x && aLo.y <= bHi.y && bLo.y <= aHi.y && aLo.z <= bHi.z && bLo.z <= aHi.z;
}

// A shape the particles collide with: what a scene ray of the fluid would test.
bool FluidCollides(const NxShape* s) {
  if (s->getFlags() & (NX_SF_DISABLE_RAYCASTING | NX_SF_DISABLE_SCENE_QUERIES | NX_TRIGGER_ENABLE)) return false;
  if (!s->bulletShape() || s->getType() == NX_SHAPE_WHEEL) return false;
  return (kCollisionGroups & (1u << (s->getGroup() & 31))) != 0;
}

// Collects the broadphase objects whose bounds meet a box.
struct ObjectsInBox : btBroadphaseAabbCallback {
  std::vector<const btCollisionObject*> objects;
  bool process(const btBroadphaseProxy* proxy) override {
    objects.push_back(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

// Hands a concave shape's triangles (already in world space) to the fluid's list.
struct TriangleSink : btTriangleCallback {
  btTransform pose;
  std::vector<NxFluid::Triangle>* out = nullptr;
  void processTriangle(btVector3* t, int, int) override {
    NxFluid::Triangle tri;
    if (NxFluid::MakeTriangle(toNx(pose * t[0]), toNx(pose * t[1]), toNx(pose * t[2]), tri)) out->push_back(tri);
  }
};

}  // namespace

bool NxFluid::MakeTriangle(const NxVec3& a, const NxVec3& b, const NxVec3& c, Triangle& t) {
  t.a = a;
  t.e1 = b - a;
  t.e2 = c - a;
  t.n = t.e1.cross(t.e2);
  if (t.n.normalize() <= 0) return false;
  t.lo = NxVec3(std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z}));
  t.hi = NxVec3(std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z}));
  return true;
}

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
  if (!desc.emitters.empty()) ReportOnce("emitters");
  if (desc.packetSizeMultiplier != 16) ReportOnce("packets");
  if (desc.flags & NX_FF_HARDWARE) ReportOnce("the hardware flag");
  LOG_MSG(1, "SPH fluid of [" + std::to_string(positions_.size()) +
                 "] particles simulated by the layer's own particle code");
  writeBack();
}

// ---- The grid -------------------------------------------------------------------------------
//
// Cells of the kernel's size over the particles' bounds, numbered x fastest;
// the particles are counting-sorted by cell into the sorted arrays, so a
// cell's particles are one range and a row of three neighbouring cells is one
// range too. Cells are widened when the bounds would need too many of them
// (a widened cell still holds every neighbour within the kernel).

void NxFluid::buildGrid() {
  const size_t n = positions_.size();
  NxVec3 lo = positions_[0], hi = positions_[0];
  for (const NxVec3& p : positions_) {
    lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), lo.z = std::min(lo.z, p.z);
    hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y), hi.z = std::max(hi.z, p.z);
  }
  const double budget = double(std::max<size_t>(8 * n, 1u << 15));
  cell_ = kernel_;
  for (;;) {
    const double ex = std::floor((hi.x - lo.x) / cell_) + 1, ey = std::floor((hi.y - lo.y) / cell_) + 1,
                 ez = std::floor((hi.z - lo.z) / cell_) + 1;
    if (ex * ey * ez <= budget) {
      nx_ = int(ex), ny_ = int(ey), nz_ = int(ez);
      break;
    }
    cell_ *= std::max(1.01f, float(std::cbrt(ex * ey * ez / budget)));
  }
  origin_ = lo;
  const NxReal inv = 1.0f / cell_;
  const size_t cells = size_t(nx_) * size_t(ny_) * size_t(nz_);
  cellStart_.assign(cells + 1, 0);
  cellOf_.resize(n);
  for (size_t i = 0; i < n; ++i) {
    const NxVec3 d = (positions_[i] - lo) * inv;
    const int x = std::min(nx_ - 1, int(d.x)), y = std::min(ny_ - 1, int(d.y)), z = std::min(nz_ - 1, int(d.z));
    cellOf_[i] = uint32_t(x + nx_ * (y + ny_ * z));
    ++cellStart_[cellOf_[i] + 1];
  }
  for (size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
  order_.resize(n);
  sortedPos_.resize(n);
  sortedVel_.resize(n);
  sortedCell_.resize(n);
  std::vector<uint32_t>& fill = scratch_;
  fill.assign(cellStart_.begin(), cellStart_.end() - 1);
  for (size_t i = 0; i < n; ++i) {
    const uint32_t k = fill[cellOf_[i]]++;
    order_[k] = uint32_t(i);
    sortedPos_[k] = positions_[i];
    sortedVel_[k] = velocities_[i];
    sortedCell_[k] = cellOf_[i];
  }
}

// The neighbours of every sorted particle (itself included) with their
// squared distances, found once per substep through nine row ranges each.
void NxFluid::findNeighbours() {
  const size_t n = sortedPos_.size();
  const NxReal h2 = kernel_ * kernel_;
  neighbourStart_.resize(n + 1);
  neighbours_.clear();
  neighbourR2_.clear();
  const uint32_t plane = uint32_t(nx_) * uint32_t(ny_);
  for (size_t k = 0; k < n; ++k) {
    neighbourStart_[k] = uint32_t(neighbours_.size());
    const uint32_t c = sortedCell_[k];
    const int x = int(c % uint32_t(nx_)), y = int((c / uint32_t(nx_)) % uint32_t(ny_)), z = int(c / plane);
    const int x0 = std::max(0, x - 1), x1 = std::min(nx_ - 1, x + 1);
    const NxVec3 p = sortedPos_[k];
    for (int dz = std::max(0, z - 1); dz <= std::min(nz_ - 1, z + 1); ++dz)
      for (int dy = std::max(0, y - 1); dy <= std::min(ny_ - 1, y + 1); ++dy) {
        const uint32_t row = uint32_t(nx_) * (uint32_t(dy) + uint32_t(ny_) * uint32_t(dz));
        const uint32_t end = cellStart_[row + uint32_t(x1) + 1];
        for (uint32_t j = cellStart_[row + uint32_t(x0)]; j < end; ++j) {
          const NxVec3 d = p - sortedPos_[j];
          const NxReal r2 = d.x * d.x + d.y * d.y + d.z * d.z;
          if (r2 < h2) {
            neighbours_.push_back(j);
            neighbourR2_.push_back(r2);
          }
        }
      }
  }
  neighbourStart_[n] = uint32_t(neighbours_.size());
}

// ---- Collision ------------------------------------------------------------------------------
//
// Once per scene step the shapes near the fluid are gathered through one
// broadphase query over the box the particles can reach in that step: static
// triangle meshes (and other concave shapes) and static boxes become a list of
// world triangles, which each particle's move is tested against directly;
// other shapes (dynamic bodies, spheres, capsules, convex meshes) keep their
// ray test, for the particles whose move passes their bounds.

void NxFluid::gatherColliders(const NxVec3& lo, const NxVec3& hi) {
  triangles_.clear();
  rayShapes_.clear();
  NxSceneImpl* impl = scene_->impl();
  if (!impl || !impl->world) return;
  ObjectsInBox found;
  impl->world->getBroadphase()->aabbTest(toBt(lo), toBt(hi), found);
  TriangleSink sink;
  sink.out = &triangles_;
  for (const btCollisionObject* obj : found.objects) {
    if (obj->getUserIndex() != NX_OBJ_ACTOR) continue;
    NxActor* actor = static_cast<NxActor*>(obj->getUserPointer());
    const bool dynamic = actor->isDynamic();
    for (NxShape* s : actor->impl()->solid) {
      if (!FluidCollides(s)) continue;
      NxBounds3 b;
      s->getWorldBounds(b);
      if (!Overlaps(b.min, b.max, lo, hi)) continue;
      btCollisionShape* shape = s->bulletShape();
      const btTransform pose = toBt(s->getGlobalPose());
      if (!dynamic && shape->isConcave()) {
        // The box in the shape's own frame: its eight corners carried back.
        const btTransform back = pose.inverse();
        btVector3 mn(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT), mx = -mn;
        for (int k = 0; k < 8; ++k) {
          const btVector3 corner = back * btVector3(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
          mn.setMin(corner);
          mx.setMax(corner);
        }
        sink.pose = pose;
        static_cast<btConcaveShape*>(shape)->processAllTriangles(&sink, mn, mx);
      } else if (!dynamic && shape->getShapeType() == BOX_SHAPE_PROXYTYPE) {
        const btVector3 e = static_cast<btBoxShape*>(shape)->getHalfExtentsWithMargin();
        NxVec3 c[8];
        for (int k = 0; k < 8; ++k)
          c[k] = toNx(pose * btVector3(k & 1 ? e.x() : -e.x(), k & 2 ? e.y() : -e.y(), k & 4 ? e.z() : -e.z()));
        static const int kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& f : kFaces) {
          Triangle t;
          if (MakeTriangle(c[f[0]], c[f[1]], c[f[2]], t)) triangles_.push_back(t);
          if (MakeTriangle(c[f[0]], c[f[2]], c[f[3]], t)) triangles_.push_back(t);
        }
      } else {
        rayShapes_.push_back({s, obj, b.min, b.max});
      }
    }
  }
}

// The nearest crossing of the segment from `a` along `dir` (unit) for `length`
// with the gathered triangles, not nearer than `nearest`: its distance and the
// triangle's normal.
bool NxFluid::nearestTriangle(const NxVec3& a, const NxVec3& dir, NxReal nearest, NxReal length, NxReal& distance,
                              NxVec3& normal) const {
  const NxVec3 b = a + dir * length;
  const NxVec3 lo(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
  const NxVec3 hi(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
  bool found = false;
  NxReal best = length;
  for (const Triangle& t : triangles_) {
    if (!Overlaps(lo, hi, t.lo, t.hi)) continue;
    const NxReal da = t.n.dot(a - t.a), db = t.n.dot(b - t.a);
    if (da * db >= 0) continue;  // both ends on one side
    const NxReal f = da / (da - db), at = f * length;
    if (at >= best || at < nearest) continue;
    // The crossing point inside the triangle (barycentric, with a hair of slack at the edges).
    const NxVec3 q = a + dir * at - t.a;
    const NxReal d11 = t.e1.dot(t.e1), d12 = t.e1.dot(t.e2), d22 = t.e2.dot(t.e2);
    const NxReal q1 = q.dot(t.e1), q2 = q.dot(t.e2), den = d11 * d22 - d12 * d12;
    if (den <= 0) continue;
    const NxReal u = (d22 * q1 - d12 * q2) / den, v = (d11 * q2 - d12 * q1) / den;
    constexpr NxReal kSlack = 1e-5f;
    if (u < -kSlack || v < -kSlack || u + v > 1 + kSlack) continue;
    best = at;
    normal = t.n;
    found = true;
  }
  distance = best;
  return found;
}

void NxFluid::collide(size_t i, const NxVec3& from) {
  const NxVec3 move = positions_[i] - from;
  const NxReal distance = move.magnitude();
  if (distance < 1e-7f) return;
  const NxReal margin = desc_.collisionDistanceMultiplier * spacing_;
  // The test starts a little behind the old position: a ray that starts within
  // a shape's skin finds no surface, and a particle resting on a floor sits there.
  // A triangle crossed behind the old position by most of the skin or more
  // lies behind the particle, which moves away from it: it is no wall for this
  // move (taken as one, it set a particle leaving a wall, where a collision
  // left it a skin in front of the wall, on the wall's far side, and thin walls
  // let the fluid through). One crossed nearer behind is the particle sunk a
  // little into a surface, which it still meets. A shape tested by its ray
  // keeps the whole back-off: a hit behind the old position is the particle
  // inside that shape.
  const NxVec3 dir = move * (1.0f / distance);
  const NxVec3 start = from - dir * kRayBackOff;
  const NxReal length = kRayBackOff + distance + margin, nearest = kRayBackOff - 0.9f * margin;
  NxReal best = length;
  NxVec3 n(0, 0, 0);
  bool hit = nearestTriangle(start, dir, nearest, length, best, n), dynamic = false;
  if (!rayShapes_.empty()) {
    const NxVec3 end = start + dir * length;
    const NxVec3 lo(std::min(start.x, end.x), std::min(start.y, end.y), std::min(start.z, end.z));
    const NxVec3 hi(std::max(start.x, end.x), std::max(start.y, end.y), std::max(start.z, end.z));
    const btTransform tf(btMatrix3x3::getIdentity(), toBt(start)), tt(btMatrix3x3::getIdentity(), toBt(end));
    for (const RayShape& r : rayShapes_) {
      if (!Overlaps(lo, hi, r.lo, r.hi)) continue;
      btCollisionWorld::ClosestRayResultCallback result(tf.getOrigin(), tt.getOrigin());
      btCollisionWorld::rayTestSingle(tf, tt, const_cast<btCollisionObject*>(r.object), r.shape->bulletShape(),
                                      toBt(r.shape->getGlobalPose()), result);
      if (!result.hasHit() || result.m_closestHitFraction * length >= best) continue;
      best = result.m_closestHitFraction * length;
      n = toNx(result.m_hitNormalWorld);
      hit = true;
      dynamic = r.shape->getActor().isDynamic();
    }
  }
  if (!hit) return;
  if (n.magnitude() < 1e-6f) n = -dir;
  n.normalize();
  if (n.dot(move) > 0) n = -n;  // the side the particle came from
  const NxReal restitution = dynamic ? desc_.dynamicCollisionRestitution : desc_.staticCollisionRestitution;
  const NxReal adhesion = dynamic ? desc_.dynamicCollisionAdhesion : desc_.staticCollisionAdhesion;
  positions_[i] = start + dir * best + n * margin;
  NxVec3& v = velocities_[i];
  const NxReal vn = v.dot(n);
  NxVec3 tangent = v - n * vn;
  tangent *= std::max(0.0f, 1.0f - adhesion);
  v = tangent + n * (vn < 0 ? -restitution * vn : vn);
}

// ---- The step -------------------------------------------------------------------------------

void NxFluid::step(NxReal dt, const NxVec3& gravity) {
  buildGrid();
  findNeighbours();
  const size_t n = sortedPos_.size();
  const NxReal h2 = kernel_ * kernel_, poly6 = 315.0f / (64.0f * kPi * std::pow(kernel_, 9.0f));
  densities_.resize(n);
  pressures_.resize(n);
  for (size_t k = 0; k < n; ++k) {
    NxReal rho = 0;
    for (uint32_t e = neighbourStart_[k]; e < neighbourStart_[k + 1]; ++e) {
      const NxReal w = h2 - neighbourR2_[e];
      rho += w * w * w;
    }
    rho *= mass_ * poly6;
    densities_[k] = std::max(rho, 1e-3f);
    // Pressure only pushes apart: a stretched fluid does not pull into clumps.
    pressures_[k] = std::max(0.0f, desc_.stiffness * (rho - desc_.restDensity));
  }
  const NxReal spiky = -45.0f / (kPi * std::pow(kernel_, 6.0f)), laplacian = -spiky;
  const NxVec3 g = (desc_.flags & NX_FF_DISABLE_GRAVITY ? NxVec3(0, 0, 0) : gravity) + desc_.externalAcceleration;
  const NxReal keep = std::max(0.0f, 1.0f - desc_.damping * dt);
  const NxReal limit = std::max(desc_.motionLimitMultiplier, 0.1f) * spacing_;
  const NxReal viscosity = desc_.viscosity;
  forces_.resize(n);
  for (size_t k = 0; k < n; ++k) {
    NxVec3 pressure(0, 0, 0), viscous(0, 0, 0);
    const NxVec3 p = sortedPos_[k], vk = sortedVel_[k];
    const NxReal pk = pressures_[k];
    for (uint32_t e = neighbourStart_[k]; e < neighbourStart_[k + 1]; ++e) {
      const uint32_t j = neighbours_[e];
      if (j == k) continue;
      const NxReal r = std::sqrt(neighbourR2_[e]), reach = kernel_ - r;
      const NxReal share = mass_ / densities_[j];
      if (r > 1e-6f) pressure -= (p - sortedPos_[j]) * (share * (pk + pressures_[j]) * 0.5f * spiky * reach * reach / r);
      viscous += (sortedVel_[j] - vk) * (share * laplacian * reach);
    }
    forces_[k] = (pressure + viscous * viscosity) * (1.0f / densities_[k]);
  }
  for (size_t k = 0; k < n; ++k) {
    const size_t i = order_[k];
    NxVec3 v = (sortedVel_[k] + (forces_[k] + g) * dt) * keep;
    if (!(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z))) v.zero();
    const NxReal travel = v.magnitude() * dt;
    if (travel > limit) v *= limit / travel;
    velocities_[i] = v;
    const NxVec3 from = sortedPos_[k];
    positions_[i] = from + v * dt;
    collide(i, from);
  }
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

int NxFluid::substeps(NxReal elapsed) {
  return std::clamp(int(std::ceil(elapsed / kMaxStep - 1e-4f)), 1, kMaxSubsteps);
}

void NxFluid::simulate(NxReal elapsed, const NxVec3& gravity) {
  if (!(desc_.flags & NX_FF_ENABLED) || !(elapsed > 0) || positions_.empty()) return;
  const int steps = substeps(elapsed);
  const NxReal dt = elapsed / float(steps);
  // The box every particle stays in during this step: each substep moves a
  // particle at most the motion limit; the collision test reaches a little
  // behind and beyond.
  const NxReal limit = std::max(desc_.motionLimitMultiplier, 0.1f) * spacing_;
  const NxReal reach = float(steps) * limit + kRayBackOff + desc_.collisionDistanceMultiplier * spacing_ + 0.01f;
  NxVec3 lo = positions_[0], hi = positions_[0];
  for (const NxVec3& p : positions_) {
    lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), lo.z = std::min(lo.z, p.z);
    hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y), hi.z = std::max(hi.z, p.z);
  }
  gatherColliders(lo - NxVec3(reach, reach, reach), hi + NxVec3(reach, reach, reach));
  for (int s = 0; s < steps; ++s) step(dt, gravity);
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
