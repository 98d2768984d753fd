#include "Render/FrameTiming.h"

#include <algorithm>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"

FrameTimingState g_FrameTiming;
BenchmarkRun g_Benchmark;
uint8_t MovieMode = 0;

void ResetFrameTiming() {
  g_FrameTiming = FrameTimingState();
  g_Benchmark = BenchmarkRun();
}

namespace {

float FactorFromRate(float rate) {
  float f = 30.0f / rate;
  if (f > 2.0f) f = 2.0f;
  if (!(f > 0.0f)) f = 0.0001f;
  return f;
}

}  // namespace

void AdvanceFrameTiming(uint32_t nowMs, bool slowMotion, int visiblePolygons) {
  FrameTimingState& t = g_FrameTiming;
  const float slow = slowMotion ? SlowMoMult : 1.0f;
  t.lastTickMs = float(nowMs);
  t.previousGameTime = t.gameTime;

  // Game time follows the wall clock in minutes, slowed in slow motion.
  const float minutes = float(double(nowMs) * 0.001 / 60.0);
  float d = minutes - t.lastRealMinutes;
  if (slowMotion) d *= SlowMoMult;
  t.gameTime += d * 60.0f;
  CallService(g_App.level.advanceGameTime, t.previousGameTime, t.gameTime);
  t.lastRealMinutes = minutes;

  BenchmarkRun& b = g_Benchmark;
  if (b.state == 1 && t.gameTime > 2.0f && t.fpsSamples > 30) {
    b.startTime = t.gameTime;
    b.state = 2;
    t.minFps = 1e17f;
    t.maxFps = 0;
    t.fpsSamples = 0;
    t.averageFps = 0;
    t.fpsSum = 0;
  }

  const float s = float(double(nowMs) * 0.001);
  ++t.framesSinceSample;
  if (!t.measured || (s - t.lastSampleTime > 0.1f && t.framesSinceSample > 4)) {
    const float dt = s - t.lastSampleTime;
    const float rate = dt > 0 ? float(t.framesSinceSample) / dt : 1000.0f;
    if (b.state == 2 && b.rate.size() < BENCHMARK_SAMPLE_LIMIT) {
      if (!b.started) {
        b.started = true;
        b.startTime = t.gameTime;
      }
      b.rate.push_back(rate);
      b.time.push_back(t.gameTime - b.startTime);
      b.polygons.push_back(visiblePolygons);
    }
    t.smoothFps = t.measured ? (t.smoothFps + rate) / 2.0f : rate;
    t.measured = true;
    t.lastSampleTime = s;
    t.framesSinceSample = 0;
    t.lastMeasuredFps = rate;
    t.currentFps = std::max(rate, 1.0f);
    t.frameFactor = FactorFromRate(t.currentFps);
    if (t.smoothFps < 1.0f) t.smoothFps = 1.0f;
    t.smoothFrameFactor = FactorFromRate(t.smoothFps) * slow;
  }
  t.secondsPerFrame = 1.0f / t.smoothFps * slow;

  if (MovieMode) {
    t.currentFps = 30.0f;
    t.secondsPerFrame = 1.0f / 30.0f;
    t.frameFactor = 1.0f;
  }
  FrameTime = t.secondsPerFrame;
  FrameStep = t.smoothFrameFactor;
  InstantFrameStep = t.frameFactor;
}
