// The demo's fluid (the test fluid the demo level's script pours into room A:
// 485 particles in a buffer of 10,000, the ball of "createTestFluid") stepped
// 2 s in game frames of 1/30 s through the physics layer's fluid, against the
// same smoothed-particle step written plainly in this file: flat arrays, a
// uniform grid rebuilt by a counting sort every substep, neighbours through
// the 27 cells about each particle, the same four substeps a frame, and each
// move tested against the level's triangles near the fluid, gathered once
// before the clock starts (ours gathers its colliders every frame, inside the
// measured time). Both start from the same particles; where each ends up (the
// particles' mean height) is printed beside the ratio.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "PhysX/CommonCode/Fluids/Fluid.h"
#include "PhysX/Nx/NxBullet.h"
#include "PhysX/Nx/NxFluid.h"
#include "bench/BenchDemoPhysics.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kFrames = 60;  // 2 s
constexpr float kFrame = 1.0f / 30.0f;
// Both benchmarks multiply this by 0.01 before building a fluid, so the particles start about
// (4.5, 0.6, 2.5) in the physics layer's units.
const NxVec3 kDemoFluid(450, 60, 250);  // world units, as the demo's script places it

std::unique_ptr<Physics> g_physics;

// Loads the map on the first call only and remembers the outcome, so both benchmarks share one
// g_physics and a failed load is not tried again.
bool Open() {
  static bool tried = false, ok = false;
  if (!tried) {
    tried = true;
    ok = OpenDemoMapPhysics(KAVEL_GAME_DIR, g_physics);
  }
  return ok;
}

// ---- The plain step -------------------------------------------------------------------------

struct V3 {
  float x, y, z;
};
// One corner, the two edges leaving it, the unit normal and the bounding box, all worked out once
// so that Collide only reads them.
struct Tri {
  V3 a, e1, e2, n, lo, hi;
};

// The data lives in two orders. pos and vel stay in particle order, while spos, svel, rho,
// pressure and force are in cell order, with order[k] naming the particle in sorted slot k. The
// mass of 1 holds only until PlainFrom computes the real one.
struct PlainFluid {
  // h is both the kernel radius and the cell edge. That is why the cells directly around a
  // particle are enough; a radius larger than the cell would miss neighbours.
  float h = 0.24f, spacing = 0.1f, mass = 1, stiffness = 200, rest = 1000, viscosity = 22, damping = 0.7f;
  float gravity = -9.81f, limit = 0.3f, margin = 0.012f, restitution = 0.1f, adhesion = 0.2f;
  std::vector<V3> pos, vel, spos, svel, force;
  std::vector<float> rho, pressure;
  std::vector<uint32_t> cellOf, start, order, fill;
  std::vector<Tri> tris;
  int nx = 1, ny = 1, nz = 1;
  float ox = 0, oy = 0, oz = 0;

  // Sorts the particles into cells and must run before Near. It reads pos[0], so there has to be
  // at least one particle. The grid fits the particles' bounds: an extent of 1.0 with h 0.24 gives
  // int(4.17) + 1 = 5 cells.
  void Grid() {
    float lx = pos[0].x, ly = pos[0].y, lz = pos[0].z, hx = lx, hy = ly, hz = lz;
    for (const V3& p : pos)
      lx = std::min(lx, p.x), ly = std::min(ly, p.y), lz = std::min(lz, p.z), hx = std::max(hx, p.x),
      hy = std::max(hy, p.y), hz = std::max(hz, p.z);
    nx = int((hx - lx) / h) + 1, ny = int((hy - ly) / h) + 1, nz = int((hz - lz) / h) + 1;
    ox = lx, oy = ly, oz = lz;
    const size_t n = pos.size(), cells = size_t(nx) * ny * nz;
    start.assign(cells + 1, 0);
    cellOf.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const int x = std::min(nx - 1, int((pos[i].x - ox) / h)), y = std::min(ny - 1, int((pos[i].y - oy) / h)),
                z = std::min(nz - 1, int((pos[i].z - oz) / h));
      cellOf[i] = uint32_t(x + nx * (y + ny * z));
      // Counts go one slot ahead, so the running sum below turns them into ranges: cells holding
      // 2, 0 and 3 particles give start = 0, 2, 2, 5, and cell c owns slots start[c] up to start[c
      // + 1].
      ++start[cellOf[i] + 1];
    }
    for (size_t c = 0; c < cells; ++c) start[c + 1] += start[c];
    // A separate write cursor for each cell, because start must stay intact for Near. The last
    // entry of start is only an end marker and is left out.
    fill.assign(start.begin(), start.end() - 1);
    order.resize(n), spos.resize(n), svel.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const uint32_t k = fill[cellOf[i]]++;
      order[k] = uint32_t(i), spos[k] = pos[i], svel[k] = vel[i];
    }
  }

  // Calls f for each sorted slot closer than h to slot k, including k itself. The density pass
  // needs that self term; the force pass skips it.
  template <typename F>
  void Near(size_t k, F&& f) const {
    const V3 p = spos[k];
    const int cx = std::min(nx - 1, int((p.x - ox) / h)), cy = std::min(ny - 1, int((p.y - oy) / h)),
              cz = std::min(nz - 1, int((p.z - oz) / h));
    for (int z = std::max(0, cz - 1); z <= std::min(nz - 1, cz + 1); ++z)
      for (int y = std::max(0, cy - 1); y <= std::min(ny - 1, cy + 1); ++y)
        for (int x = std::max(0, cx - 1); x <= std::min(nx - 1, cx + 1); ++x) {
          const uint32_t c = uint32_t(x + nx * (y + ny * z));
          for (uint32_t j = start[c]; j < start[c + 1]; ++j) {
            const float dx = p.x - spos[j].x, dy = p.y - spos[j].y, dz = p.z - spos[j].z;
            const float r2 = dx * dx + dy * dy + dz * dz;
            if (r2 < h * h) f(j, dx, dy, dz, r2);
          }
        }
  }

  // Tests the move from the old position to pos[i] as a segment and corrects pos[i] and vel[i] at
  // the nearest triangle. Only one hit is resolved per call, and a move shorter than 1e-7 is left
  // alone.
  void Collide(size_t i, V3 from) {
    V3& p = pos[i];
    float mx = p.x - from.x, my = p.y - from.y, mz = p.z - from.z;
    const float d = std::sqrt(mx * mx + my * my + mz * mz);
    if (d < 1e-7f) return;
    const V3 dir{mx / d, my / d, mz / d};
    // The segment starts 0.1 behind the old position and ends margin beyond the new one, so a
    // surface just behind or just ahead of the particle still counts. A move of 0.05 gives a
    // length of 0.1 + 0.05 + 0.012 = 0.162.
    const V3 a{from.x - dir.x * 0.1f, from.y - dir.y * 0.1f, from.z - dir.z * 0.1f};
    const float len = 0.1f + d + margin;
    const V3 b{a.x + dir.x * len, a.y + dir.y * len, a.z + dir.z * len};
    float best = len;
    const Tri* hit = nullptr;
    for (const Tri& t : tris) {
      if (std::max(a.x, b.x) < t.lo.x || std::min(a.x, b.x) > t.hi.x || std::max(a.y, b.y) < t.lo.y ||
          std::min(a.y, b.y) > t.hi.y || std::max(a.z, b.z) < t.lo.z || std::min(a.z, b.z) > t.hi.z)
        continue;
      const float da = t.n.x * (a.x - t.a.x) + t.n.y * (a.y - t.a.y) + t.n.z * (a.z - t.a.z);
      const float db = t.n.x * (b.x - t.a.x) + t.n.y * (b.y - t.a.y) + t.n.z * (b.z - t.a.z);
      // Both ends on one side of the plane, or an end exactly on it, means no crossing. Past this
      // test the signs differ, so da - db cannot be zero: da 0.03 and db -0.01 put the hit at
      // three quarters of the length.
      if (da * db >= 0) continue;
      const float at = da / (da - db) * len;
      if (at >= best) continue;
      const V3 q{a.x + dir.x * at - t.a.x, a.y + dir.y * at - t.a.y, a.z + dir.z * at - t.a.z};
      auto dot = [](const V3& u, const V3& v) { return u.x * v.x + u.y * v.y + u.z * v.z; };
      const float d11 = dot(t.e1, t.e1), d12 = dot(t.e1, t.e2), d22 = dot(t.e2, t.e2), q1 = dot(q, t.e1),
                  q2 = dot(q, t.e2), den = d11 * d22 - d12 * d12;
      // Solves for the hit's coordinates along e1 and e2. The small tolerance lets a hit on an
      // edge shared by two triangles count, so rounding cannot open a gap between them.
      const float u = (d22 * q1 - d12 * q2) / den, v = (d11 * q2 - d12 * q1) / den;
      if (u < -1e-5f || v < -1e-5f || u + v > 1 + 1e-5f) continue;
      best = at, hit = &t;
    }
    if (!hit) return;
    V3 n = hit->n;
    // Turns the normal against the motion, which makes triangles block from both sides whatever
    // their winding.
    if (n.x * mx + n.y * my + n.z * mz > 0) n = {-n.x, -n.y, -n.z};
    p = {a.x + dir.x * best + n.x * margin, a.y + dir.y * best + n.y * margin, a.z + dir.z * best + n.z * margin};
    V3& v = vel[i];
    const float vn = v.x * n.x + v.y * n.y + v.z * n.z;
    // The normal part bounces and the sliding part loses a fifth: an approach speed of 2 leaves at
    // 0.2, and a sliding speed of 1 becomes 0.8.
    const float keep = 1 - adhesion, out = vn < 0 ? -restitution * vn : vn;
    v = {(v.x - n.x * vn) * keep + n.x * out, (v.y - n.y * vn) * keep + n.y * out, (v.z - n.z * vn) * keep + n.z * out};
  }

  // One substep: sort, densities, forces, then motion. The density loop must finish for all
  // particles first, because the force on k reads rho and pressure of its neighbours.
  void Step(float dt) {
    Grid();
    const size_t n = pos.size();
    const float pi = 3.14159265358979f, poly6 = 315.0f / (64.0f * pi * std::pow(h, 9.0f)),
                spiky = -45.0f / (pi * std::pow(h, 6.0f));
    rho.resize(n), pressure.resize(n), force.resize(n);
    for (size_t k = 0; k < n; ++k) {
      float r = 0;
      Near(k, [&](uint32_t, float, float, float, float r2) { r += (h * h - r2) * (h * h - r2) * (h * h - r2); });
      r *= mass * poly6;
      // The floor protects the divisions by rho in the force pass. Pressure is clamped at zero, so
      // particles thinner than the rest density do not pull on each other.
      rho[k] = std::max(r, 1e-3f);
      pressure[k] = std::max(0.0f, stiffness * (r - rest));
    }
    for (size_t k = 0; k < n; ++k) {
      float fx = 0, fy = 0, fz = 0, vx = 0, vy = 0, vz = 0;
      Near(k, [&](uint32_t j, float dx, float dy, float dz, float r2) {
        if (j == k) return;
        const float r = std::sqrt(r2), reach = h - r, share = mass / rho[j];
        // Two particles at the same spot have no direction to push along, so pressure is skipped,
        // while viscosity still acts.
        if (r > 1e-6f) {
          // spiky is negative, so s is never positive and subtracting dx * s pushes k away from j.
          const float s = share * (pressure[k] + pressure[j]) * 0.5f * spiky * reach * reach / r;
          fx -= dx * s, fy -= dy * s, fz -= dz * s;
        }
        const float w = share * -spiky * reach;
        vx += (svel[j].x - svel[k].x) * w, vy += (svel[j].y - svel[k].y) * w, vz += (svel[j].z - svel[k].z) * w;
      });
      force[k] = {(fx + vx * viscosity) / rho[k], (fy + vy * viscosity) / rho[k], (fz + vz * viscosity) / rho[k]};
    }
    // With dt 1/120 this keeps 1 - 0.7 / 120, about 0.994 of the velocity. The clamp stops a very
    // long step from reversing it.
    const float keep = std::max(0.0f, 1 - damping * dt);
    for (size_t k = 0; k < n; ++k) {
      V3 v{(svel[k].x + force[k].x * dt) * keep, (svel[k].y + (force[k].y + gravity) * dt) * keep,
           (svel[k].z + force[k].z * dt) * keep};
      const float travel = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * dt;
      // Caps the distance of one substep: 60 units a second over 1/120 s would travel 0.5, so the
      // velocity is scaled by 0.3 / 0.5 to 36.
      if (travel > limit) v = {v.x * limit / travel, v.y * limit / travel, v.z * limit / travel};
      const size_t i = order[k];
      // Velocity and position must both be stored before Collide, which edits them in place.
      // Writing them here does not disturb later particles, as this loop reads only the sorted
      // copies.
      vel[i] = v;
      pos[i] = {spos[k].x + v.x * dt, spos[k].y + v.y * dt, spos[k].z + v.z * dt};
      Collide(i, spos[k]);
    }
  }
};

// Gathers the static triangles of the level within `reach` of the particles
// (the plain step's colliders, made before its clock starts).
struct TriangleGatherer : btTriangleCallback {
  btTransform pose;
  std::vector<Tri>* out;
  void processTriangle(btVector3* t, int, int) override {
    // Bullet hands over triangles in the shape's own space; the plain step works in world space.
    const btVector3 a = pose * t[0], b = pose * t[1], c = pose * t[2];
    btVector3 n = (b - a).cross(c - a);
    // A triangle without area has no normal and would make the divisor in Collide zero.
    if (n.length2() <= 0) return;
    n.normalize();
    auto v = [](const btVector3& p) { return V3{p.x(), p.y(), p.z()}; };
    btVector3 lo = a, hi = a;
    lo.setMin(b), lo.setMin(c), hi.setMax(b), hi.setMax(c);
    out->push_back({v(a), v(b - a), v(c - a), v(n), v(lo), v(hi)});
  }
};
struct Objects : btBroadphaseAabbCallback {
  std::vector<btCollisionObject*> found;
  bool process(const btBroadphaseProxy* p) override {
    found.push_back(static_cast<btCollisionObject*>(p->m_clientObject));
    return true;
  }
};

// Restarts the plain fluid from f's positions, at rest. The level triangles are kept from the
// first call that finds some, since each iteration's fluid starts at the same place.
void PlainFrom(const Fluid& f, PlainFluid& plain) {
  plain.pos.clear();
  for (uint32_t i = 0; i < f.particleCount(); ++i)
    plain.pos.push_back({f.positions()[i].x, f.positions()[i].y, f.positions()[i].z});
  plain.vel.assign(plain.pos.size(), V3{0, 0, 0});
  // The particle mass that gives a particle inside a resting lattice the rest density.
  const float pi = 3.14159265358979f, h2 = plain.h * plain.h, poly6 = 315.0f / (64.0f * pi * std::pow(plain.h, 9.0f));
  float sum = 0;
  for (int x = -3; x <= 3; ++x)
    for (int y = -3; y <= 3; ++y)
      for (int z = -3; z <= 3; ++z) {
        // Three lattice steps each way are enough for h 0.24 and spacing 0.1: offset (2, 1, 0) has
        // r2 0.05 and counts, while (2, 1, 1) has 0.06, above h2 = 0.0576.
        const float r2 = float(x * x + y * y + z * z) * plain.spacing * plain.spacing;
        if (r2 < h2) sum += poly6 * (h2 - r2) * (h2 - r2) * (h2 - r2);
      }
  plain.mass = plain.rest / sum;
  if (!plain.tris.empty()) return;
  const btVector3 lo(plain.pos[0].x - 4, plain.pos[0].y - 4, plain.pos[0].z - 4), hi = lo + btVector3(8, 8, 8);
  btDiscreteDynamicsWorld* world = g_physics->m_scene->impl()->world;
  Objects objects;
  world->getBroadphase()->aabbTest(lo, hi, objects);
  for (btCollisionObject* o : objects.found) {
    btCollisionShape* s = o->getCollisionShape();
    if (!o->isStaticObject() || !s->isConcave()) continue;
    TriangleGatherer g;
    g.pose = o->getWorldTransform();
    g.out = &plain.tris;
    const btTransform back = g.pose.inverse();
    // Starts inside out so the first corner sets both bounds. The world box's eight corners, moved
    // into the shape's space, give a local box that encloses it; a rotated shape may yield some
    // extra triangles, but none are lost.
    btVector3 mn(1e30f, 1e30f, 1e30f), mx = -mn;
    for (int k = 0; k < 8; ++k) {
      const btVector3 c = back * btVector3(k & 1 ? hi.x() : lo.x(), k & 2 ? hi.y() : lo.y(), k & 4 ? hi.z() : lo.z());
      mn.setMin(c), mx.setMax(c);
    }
    static_cast<btConcaveShape*>(s)->processAllTriangles(&g, mn, mx);
  }
}

double g_oursHeight = 0, g_plainHeight = 0;
size_t g_plainTriangles = 0;

void BM_FluidLayer(benchmark::State& state) {
  if (!Open()) {
    state.SkipWithError("no demo map");
    return;
  }
  NxScene* scene = g_physics->m_scene;
  NxVec3 gravity;
  scene->getGravity(gravity);
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<Fluid>(10000, scene, kDemoFluid * 0.01f, 0.1f, 10);
    state.ResumeTiming();
    // Calls the fluid's own simulate rather than the scene's.
    for (int i = 0; i < kFrames; ++i) f->sdkFluid()->simulate(kFrame, gravity);
    state.PauseTiming();
    double y = 0;
    for (uint32_t i = 0; i < f->particleCount(); ++i) y += f->positions()[i].y;
    g_oursHeight = y / f->particleCount();
    scene->releaseFluid(*f->sdkFluid());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FluidLayer)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_PlainSph(benchmark::State& state) {
  if (!Open()) {
    state.SkipWithError("no demo map");
    return;
  }
  NxScene* scene = g_physics->m_scene;
  PlainFluid plain;
  NxVec3 gravity;
  scene->getGravity(gravity);
  // The plain step has gravity along y only, so only that component is taken.
  plain.gravity = gravity.y;
  for (auto _ : state) {
    state.PauseTiming();
    {
      // This fluid exists only to supply the starting particles. The inner block releases and
      // destroys it before the clock resumes.
      Fluid f(10000, scene, kDemoFluid * 0.01f, 0.1f, 10);
      PlainFrom(f, plain);
      scene->releaseFluid(*f.sdkFluid());
    }
    state.ResumeTiming();
    // Asking the layer for the count keeps both sides on the same substep length; four substeps
    // make dt 1/120 and 240 steps per iteration.
    const int steps = NxFluid::substeps(kFrame);
    for (int i = 0; i < kFrames; ++i)
      for (int s = 0; s < steps; ++s) plain.Step(kFrame / float(steps));
    double y = 0;
    for (const V3& p : plain.pos) y += p.y;
    g_plainHeight = y / double(plain.pos.size());
  }
  g_plainTriangles = plain.tris.size();
}
BENCHMARK(BM_PlainSph)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    std::printf("fluid after 2 s: mean height %.3f m (ours), %.3f m (plain step, %zu level triangles)\n",
                g_oursHeight, g_plainHeight, g_plainTriangles);
    reporter.Print("fluid_step", "BM_FluidLayer", "BM_PlainSph", 1.2);
    // Must come after the last use of g_physics: Open would still report success from its
    // remembered result.
    CloseDemoMapPhysics(g_physics);
  });
}
