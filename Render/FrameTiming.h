#pragma once
// The frame's timing: the rate measured after Present, the frame factors every
// per-frame motion multiplies by, the game time and the benchmark samples.
#include <cstdint>
#include <string>
#include <vector>

#include "Misc/FrameTime.h"  // LONGEST_FRAME_SECONDS

struct FrameTimingState {
  float frameFactor = 0;        // the last frame's length in 1/30 s, in (0, 2]
  float smoothFrameFactor = 0;  // the same, x "slowmomult" in slow motion
  float secondsPerFrame = 0;    // the last frame's length in seconds (at most LONGEST_FRAME_SECONDS), what getFrameTime reads
  float currentFps = 0, minFps = 1e17f, maxFps = 0, averageFps = 0, smoothFps = 0, fpsSum = 0;
  uint32_t fpsSamples = 0;
  uint32_t framesSinceSample = 0;
  float lastSampleTime = 0;  // seconds
  float lastMeasuredFps = 0;
  bool measured = false;  // a rate was measured
  float lastTickMs = 0;
  float gameTime = 0, previousGameTime = 0, lastRealMinutes = 0;
};
extern FrameTimingState g_FrameTiming;

// 0 off, 1 warming up, 2 measuring.
struct BenchmarkRun {
  uint8_t state = 0;
  float startTime = 0;
  bool started = false;
  std::vector<float> rate, time;
  std::vector<int> polygons;
};
extern BenchmarkRun g_Benchmark;
constexpr uint32_t BENCHMARK_SAMPLE_LIMIT = 10000;

// The frame's rate statistics (before its statistics text): the minimum and
// maximum rate, the sum and count of rate samples and their average.
void AccumulateRateStatistics();

// A benchmark run starts warming up (state 1) with its sample arrays ready.
void StartBenchmarkRun();
// The end of a benchmark run (the benchmark level's trigger): with a run
// measured, "benchmark/BenchmarkResults.txt" (the level's title, the average,
// minimum and maximum rate), "benchmark/BenchmarkFps.txt",
// "benchmark/BenchmarkTimes.txt" and "benchmark/BenchmarkPolys.txt" (one line
// per sample) are written; a file that cannot be written is skipped. The run
// is over afterwards (state 0). False when no run was measuring.
bool EndBenchmarkRun(const std::string& levelTitle);

// The console variable "movie": every frame counts as exactly 1/30 s.
extern int32_t MovieMode;

// Step of the frame after Present, at wall-clock time `nowMs`: game time, the
// benchmark state, the rate statistics (at most every 0.1 s and only after
// more than 4 frames), and from the time since the last step the frame
// factors and the seconds per frame (from `exactMs`, the same clock reading
// with its fractions, when it is given). `slowMotion` scales
// the game time and the smoothed factors by "slowmomult"; `visiblePolygons`
// goes into a benchmark sample. Also sets FrameTime, FrameStep,
// InstantFrameStep and GameStepsInFrame (Misc/FrameTime.h).
void AdvanceFrameTiming(uint32_t nowMs, bool slowMotion, int visiblePolygons = 0, double exactMs = -1.0);

// Back to the start-up state (minFps 1e17, nothing measured).
void ResetFrameTiming();

// The next frame is timed as the first frame of a run is (1/30 s), not from
// the frame before it: a level load calls it, so that the load's own time
// and the previous level's last frame do not become the new level's first
// steps. The rate statistics and the game time are kept.
void ForgetLastFrameTime();
