#pragma once
#include "bench/BenchRatio.h"

// The move behavior's walk against the same walk by direct turn and root-motion calls.
void PrintMoveRatios(RatioReporter& r);
