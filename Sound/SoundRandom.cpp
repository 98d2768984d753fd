#include "Sound/SoundRandom.h"

#include "Platform/MsRand.h"

namespace {
uint32_t g_soundState = 1;
}

int SoundRand() {
  g_soundState = g_soundState * 214013u + 2531011u;
  return static_cast<int>((g_soundState >> 16) & 0x7FFFu);
}

void SoundSrand(uint32_t seed) { g_soundState = seed; }

uint32_t SoundRandState() { return g_soundState; }

int SoundRandomInt(float bound) {
  if (bound == 0.0f) return 0;
  const int v = int(bound * float(SoundRand()) / float(MS_RAND_MAX));
  return float(v) < bound ? v : v - 1;
}
