#pragma once
// The animation ability's and the chooser's ratios (AnimationBench.cpp).
#include "bench/BenchRatio.h"

void PrintAnimationRatios(RatioReporter& r);

struct Person;
// The person's clip frames for one step: forward by 1.3 from `t`, wrapped
// inside the first 37 frames; `t` moves on by 0.7.
void AdvanceClipFrames(Person& p, float& t);
