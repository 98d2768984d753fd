#pragma once
// The game's formulas were tuned against the Microsoft C runtime generator:
// state = state * 214013 + 2531011, result = (state >> 16) & 0x7FFF.
// Every place that draws a "rand()" value uses these, never the C library's.
#include <cstdint>

constexpr int MS_RAND_MAX = 0x7FFF;

// Returns the next value in 0..MS_RAND_MAX.
int ms_rand();
// Sets the generator's state; a fresh process behaves as after ms_srand(1).
void ms_srand(uint32_t seed);
// The raw state, for save games and tests.
uint32_t ms_rand_state();
