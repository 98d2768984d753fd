#pragma once
// The random sequence of sound choices: which variant of a set plays, how long
// an ambience waits before its next variant. It is apart from the game's
// sequence (Platform/MsRand.h) because many of these draws happen only when
// the mixer says a sound has ended, and the mixer runs on the wall clock: drawn
// from the game's sequence they would shift every later draw of the game (aim
// spread, AI choices) from run to run. The same generator formula; a fresh
// process behaves as after SoundSrand(1). Not saved: it decides what is heard,
// nothing else.
#include <cstdint>

// The next value in 0..MS_RAND_MAX.
int SoundRand();
void SoundSrand(uint32_t seed);
uint32_t SoundRandState();
// A whole number from 0 to bound - 1 (0 for a bound of 0), as RandomInt draws
// it from the game's sequence.
int SoundRandomInt(float bound);
