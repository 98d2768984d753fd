#include "Misc/FrameTime.h"

#include <algorithm>
#include <cmath>

float FrameTime = 0;
float FrameStep = 1.0f;
unsigned char FixedFrameStep = 0;
float InstantFrameStep = 1.0f;

unsigned char UndrawnGameStep = 0;
int GameStepsInFrame = 1;

void CutFrameIntoGameSteps(int steps) {
  if (steps <= 1 || !(InstantFrameStep > 0) || !(FrameStep > 0)) return;
  const float slow = FrameStep / InstantFrameStep;
  const float seconds = FrameTime / slow;
  FrameTime /= float(steps);
  InstantFrameStep = seconds * 30.0f / float(steps);
  FrameStep = InstantFrameStep * slow;
}

int GameStepsOfFrame(float seconds) {
  if (!(seconds > GAME_STEP_SECONDS)) return 1;
  // A frame a hair over a whole number of steps is not given one more.
  return int(std::ceil(seconds / GAME_STEP_SECONDS - 1e-4f));
}

float getFrameTime() {
  float t = FrameTime;
  if (t < 0.0001f) t = 0.0001f;
  if (t > 0.1f) t = 0.1f;
  return t;
}

UnevenClock g_UnevenClock;

void UnevenClock::Start(unsigned long long seed, double totalMs) {
  on_ = true;
  // A zero state would stay zero.
  state_ = seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull;
  if (state_ == 0) state_ = 1;
  totalMs_ = totalMs;
  elapsedMs_ = 0;
  frames_ = 0;
  middleStalled_ = false;
}

double UnevenClock::NextFrameMs() {
  if (!on_) return 0;
  // xorshift64*: the same frames from the same seed on every machine.
  state_ ^= state_ >> 12;
  state_ ^= state_ << 25;
  state_ ^= state_ >> 27;
  const unsigned long long r = state_ * 0x2545F4914F6CDD1Dull;
  const double unit = double(r >> 11) / double(1ull << 53);
  double ms = UNEVEN_SHORTEST_MS + unit * (UNEVEN_LONGEST_MS - UNEVEN_SHORTEST_MS);
  ++frames_;
  // The first frame has no earlier one to be measured against: the stall
  // after the load is the second.
  if (frames_ == 2) ms = UNEVEN_STALL_MS;
  if (!middleStalled_ && elapsedMs_ >= totalMs_ / 2) {
    middleStalled_ = true;
    ms = UNEVEN_STALL_MS;
  }
  elapsedMs_ += ms;
  return ms;
}

bool ParseUnevenClockSeed(const char* text, unsigned long long* seed) {
  if (!text || !*text) return false;
  unsigned long long v = 0;
  int digits = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9' || ++digits > 19) return false;
    v = v * 10 + unsigned(*c - '0');
  }
  *seed = v;
  return true;
}
