// The particle simulation of the emitter table (20 emitters of 1,000 live
// particles, fading, drifting, with wind) against a plain loop doing the same
// per-particle update on one flat array.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Effects/Emitters.h"
#include "Misc/FrameTime.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kEmitters = 20;
constexpr uint32_t kParticles = 1000;

// The start coordinates wrap at 37, 11 and 23, which share no factor, so no two of the 1,000
// particles start at the same point: particle 40 starts at (3, 7, 17).
EmitterParticle Particle(uint32_t i) {
  EmitterParticle p;
  // A pass takes one from the life, so this lasts about a billion passes and the work per pass
  // stays the same; fadeLeft is as long, to keep the fade branch taken.
  p.life = 1 << 30;
  p.start = D3DXVECTOR3(float(i % 37), float(i % 11), float(i % 23));
  p.velocity = D3DXVECTOR3(0.1f, 1.0f, 0.2f);
  p.acceleration = D3DXVECTOR3(0, 0.001f, 0);
  p.size = 4;
  p.sizeRate = 1e-6f;
  p.deceleration = 1e-7f;
  p.driftState = 2;
  p.drift = D3DXVECTOR3(0.01f, 0, 0.02f);
  p.fadeLeft = p.fadeLength = 1u << 30;
  p.colour[0] = p.colour[1] = p.colour[2] = p.colour[3] = 0x8000;
  p.colourStep[0] = p.colourStep[3] = 1;
  p.spin = 0.01f;
  return p;
}

// Empties the table first, because the benchmark library may call the benchmark function several
// times and each call should start from fresh particles.
void MakeEmitters() {
  FreeEmitterInstances();
  for (int i = 0; i < kEmitters; ++i) {
    auto e = std::make_unique<EmitterInstance>();
    e->setU8(emt::Active, 1);
    e->setI32(emt::TextureHandle, 0);
    e->setU8(emt::Wind, 1);
    e->setF32(emt::SpinRate, 0.01f);
    e->setU32(emt::Capacity, kParticles);
    e->setU32(emt::LiveBound, kParticles);
    for (uint32_t k = 0; k < kParticles; ++k) e->particles.push_back(Particle(k));
    EmitterInstances[size_t(i)] = std::move(e);
  }
  EmitterCount = kEmitters;
}

void BM_SimulateParticles(benchmark::State& state) {
  MakeEmitters();
  // The same step as the plain loop's local one, so both sides advance by equal amounts.
  FrameStep = 1.0f;
  for (auto _ : state) {
    RandomSpreadVector(0.00025f, 0.0001f, 0.00025f);
    SimulateParticles();
  }
  // Has to come before the free below, which gives up the particles read here.
  benchmark::DoNotOptimize(EmitterInstances[0]->particles[0].position);
  FreeEmitterInstances();
}
BENCHMARK(BM_SimulateParticles)->Unit(benchmark::kMicrosecond);

// The same update written straight over one array: move, drift, wind, age,
// slow down, spin, count down and fade.
void BM_PlainParticleLoop(benchmark::State& state) {
  std::vector<EmitterParticle> ps;
  for (int i = 0; i < kEmitters; ++i)
    for (uint32_t k = 0; k < kParticles; ++k) ps.push_back(Particle(k));
  const float step = 1.0f, half = 0.5f;
  for (auto _ : state) {
    RandomSpreadVector(0.00025f, 0.0001f, 0.00025f);
    const D3DXVECTOR3 wind = ParticleWind;
    uint32_t bytes = 0;
    for (EmitterParticle& p : ps) {
      if (p.life == 0) continue;
      bytes += 64;
      p.size += step * p.sizeRate;
      const D3DXVECTOR3 old = p.position;
      // Worked out anew from the start point, not added to the last position, so age and distance
      // must be advanced after it. At an age of 2 the last term is twice the acceleration.
      p.position = p.start + p.velocity * p.distance + p.acceleration * (p.age * p.age * 0.5f);
      p.position += p.drift * (p.driftTime * 0.5f);
      p.driftTime += half;
      p.motion = old - p.position;
      p.acceleration += wind;
      p.age += half;
      p.distance += half * p.speedFactor;
      p.speedFactor -= step * p.deceleration;
      p.angle += step * p.spin;
      --p.life;
      if (p.fadeLeft > 0) {
        --p.fadeLeft;
        // The sum is cut to 16 bits: a channel at 0x8000 with a step of 1 is back at 0 after
        // 32,768 passes.
        for (int c = 0; c < 4; ++c) p.colour[c] = uint16_t(p.colour[c] + uint16_t(p.colourStep[c]));
      }
    }
    benchmark::DoNotOptimize(bytes);
  }
  benchmark::DoNotOptimize(ps[0].position);
}
BENCHMARK(BM_PlainParticleLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("particle_sim", "BM_SimulateParticles", "BM_PlainParticleLoop", 1.5);
  });
}
