#pragma once
// The generator of Platform/MsRand.h on a state of the caller's own, for a
// sequence kept apart from the game's (the sound choices'), and the scaling of
// a draw to a whole number below a bound that the game's draws use.
#include <cstdint>

// Steps `state` and returns the next value in 0..MS_RAND_MAX.
int MsRandStep(uint32_t& state);
// A whole number from 0 to bound - 1 (0 for a bound of 0) from a draw `drawn`
// in 0..MS_RAND_MAX.
int MsRandScaled(float bound, int drawn);
