/*
 * Keeps one generator state for the process, which each draw steps and a seed replaces.
 */
#include "Platform/MsRand.h"
#include "Platform/MsRandStep.h"

namespace {
uint32_t g_state = 1;
}

int MsRandStep(uint32_t& state) {
  state = state * 214013u + 2531011u;
  return static_cast<int>((state >> 16) & 0x7FFFu);
}

int MsRandScaled(float bound, int drawn) {
  if (bound == 0.0f) return 0;
  const int v = int(bound * float(drawn) / float(MS_RAND_MAX));
  // The top draw reaches the bound: 6 with 32767 gives 6, returned as 5.
  return float(v) < bound ? v : v - 1;
}

int ms_rand() { return MsRandStep(g_state); }

void ms_srand(uint32_t seed) { g_state = seed; }

uint32_t ms_rand_state() { return g_state; }
