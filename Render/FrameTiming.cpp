#include "Render/FrameTiming.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/NewFile.h"

FrameTimingState g_FrameTiming;
BenchmarkRun g_Benchmark;
int32_t MovieMode = 0;

namespace {

// The clock reading of the last timing step (none before the first frame).
bool g_haveLastFrame = false;
double g_lastFrameMs = 0;

}  // namespace

void ResetFrameTiming() {
  g_FrameTiming = FrameTimingState();
  g_Benchmark = BenchmarkRun();
  g_haveLastFrame = false;
}

void ForgetLastFrameTime() { g_haveLastFrame = false; }

void AccumulateRateStatistics() {
  FrameTimingState& t = g_FrameTiming;
  t.minFps = std::min(t.minFps, t.currentFps);
  t.maxFps = std::max(t.maxFps, t.currentFps);
  t.fpsSum += t.currentFps;
  ++t.fpsSamples;
  t.averageFps = t.fpsSum / float(t.fpsSamples);
}

void StartBenchmarkRun() {
  BenchmarkRun& b = g_Benchmark;
  b = BenchmarkRun();
  b.state = 1;
  b.rate.reserve(BENCHMARK_SAMPLE_LIMIT);
  b.time.reserve(BENCHMARK_SAMPLE_LIMIT);
  b.polygons.reserve(BENCHMARK_SAMPLE_LIMIT);
}

bool EndBenchmarkRun(const std::string& levelTitle) {
  BenchmarkRun& b = g_Benchmark;
  if (b.state != 2) {
    b.state = 0;
    return false;
  }
  const FrameTimingState& t = g_FrameTiming;
  std::error_code ec;
  std::filesystem::create_directories("benchmark", ec);
  if (FILE* f = CreateFreshStream("benchmark/BenchmarkResults.txt")) {
    std::fprintf(f, "%s\n", levelTitle.c_str());
    std::fprintf(f, "Benchmark Results:\n");
    std::fprintf(f, "Average Fps:%4.0f\n", t.averageFps);
    std::fprintf(f, "Minimum Fps:%4.0f\nMaximum Fps:%4.0f\n", t.minFps, t.maxFps);
    std::fclose(f);
  }
  auto floats = [](const char* name, const std::vector<float>& values) {
    FILE* f = CreateFreshStream(name);
    if (!f) return;
    for (float v : values) std::fprintf(f, "%4.4f\n", v);
    std::fclose(f);
  };
  floats("benchmark/BenchmarkFps.txt", b.rate);
  floats("benchmark/BenchmarkTimes.txt", b.time);
  if (FILE* f = CreateFreshStream("benchmark/BenchmarkPolys.txt")) {
    for (int v : b.polygons) std::fprintf(f, "%d\n", v);
    std::fclose(f);
  }
  b.state = 0;
  return true;
}

namespace {

// A frame's length in units of 1/30 s, in (0, 2].
float FactorFromSeconds(float seconds) {
  float f = seconds * 30.0f;
  if (f > 2.0f) f = 2.0f;
  if (!(f > 0.0f)) f = 0.0001f;
  return f;
}

}  // namespace

void AdvanceFrameTiming(uint32_t nowMs, bool slowMotion, int visiblePolygons, double exactMs) {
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
    if (t.smoothFps < 1.0f) t.smoothFps = 1.0f;
  }

  // The frame's own length moves the game: what every per-frame motion
  // multiplies by is this frame's time, not a rate measured over the last
  // tenth of a second, so that a stall does not stretch the frames after it.
  // The factors stay within (0, 2] (below 15 frames a second the per-frame
  // motions slow down); the frame time of the game's per-second code covers
  // a frame of up to LONGEST_FRAME_SECONDS whole (the hero walks his speed at
  // 5 frames a second), and a longer stall counts as that long. A clock that
  // went back counts one thirtieth.
  const double now = exactMs >= 0 ? exactMs : double(nowMs);
  float seconds = 1.0f / 30.0f;
  if (g_haveLastFrame && now >= g_lastFrameMs) seconds = float((now - g_lastFrameMs) * 0.001);
  g_haveLastFrame = true;
  g_lastFrameMs = now;
  t.frameFactor = FactorFromSeconds(seconds);
  t.smoothFrameFactor = t.frameFactor * slow;
  t.secondsPerFrame = std::clamp(seconds, 0.0001f, LONGEST_FRAME_SECONDS) * slow;

  if (MovieMode || FixedFrameStep) {
    t.currentFps = 30.0f;
    t.secondsPerFrame = slow / 30.0f;
    t.frameFactor = 1.0f;
    t.smoothFrameFactor = slow;
  }
  FrameTime = t.secondsPerFrame;
  FrameStep = t.smoothFrameFactor;
  InstantFrameStep = t.frameFactor;
  // A frame longer than a game step is played as several (the main loop).
  GameStepsInFrame = MovieMode || FixedFrameStep ? 1 : GameStepsOfFrame(std::min(seconds, LONGEST_FRAME_SECONDS));
}

