#pragma once
// The cover-point search's ratio (CoverBench.cpp).
#include "bench/BenchRatio.h"

void PrintCoverRatios(RatioReporter& r);
