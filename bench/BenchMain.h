#pragma once
// The main() every benchmark shares: SDL's offscreen video driver unless
// another is set (so the render device works headless), the command line's
// flags, a RatioReporter collecting each benchmark's mean time, and the
// closing lines printed by `report` once every benchmark has run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "bench/BenchRatio.h"

// `defaults` are flags put before the command line's, which come later and win.
inline int RunBenchmarks(int argc, char** argv, const std::function<void(RatioReporter&)>& report,
                         std::vector<const char*> defaults = {}) {
  if (!std::getenv("SDL_VIDEODRIVER")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  std::vector<char*> args(argv, argv + argc);
  for (size_t i = 0; i < defaults.size(); ++i)
    args.insert(args.begin() + 1 + std::ptrdiff_t(i), const_cast<char*>(defaults[i]));
  int count = int(args.size());
  benchmark::Initialize(&count, args.data());
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (report) report(reporter);
  benchmark::Shutdown();
  return 0;
}
