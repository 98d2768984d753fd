#pragma once
// The mover's update against raw controller moves (MoverBench.cpp).
#include "bench/BenchRatio.h"

void PrintMoverRatios(RatioReporter& r);
