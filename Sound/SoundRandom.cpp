#include "Sound/SoundRandom.h"

#include "Platform/MsRandStep.h"

namespace {
uint32_t g_soundState = 1;
}

int SoundRand() { return MsRandStep(g_soundState); }

void SoundSrand(uint32_t seed) { g_soundState = seed; }

uint32_t SoundRandState() { return g_soundState; }

int SoundRandomInt(float bound) {
  // No draw for a bound of 0, as the game's RandomInt.
  return bound == 0.0f ? 0 : MsRandScaled(bound, SoundRand());
}
