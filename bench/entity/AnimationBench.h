#pragma once
// The animation ability's and the chooser's ratios (AnimationBench.cpp).
#include "bench/BenchRatio.h"

void PrintAnimationRatios(RatioReporter& r);
