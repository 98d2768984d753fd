#include "Platform/MsRand.h"

namespace {
uint32_t g_state = 1;
}

int ms_rand() {
  g_state = g_state * 214013u + 2531011u;
  return static_cast<int>((g_state >> 16) & 0x7FFFu);
}

void ms_srand(uint32_t seed) { g_state = seed; }

uint32_t ms_rand_state() { return g_state; }
