#pragma once
#include "bench/BenchRatio.h"

// The way-web search against boost's A* over the same graph, and the
// perception's visibility test against the bare ray of the same segment.
void PrintNavigationRatios(RatioReporter& r);
