#pragma once
// The weighted draw of the AI's choices (clips, sectors, move modes, sounds):
// entry i holds the closed interval [s_i, s_i + w_i] (s_0 = 0, s_(i+1) = s_i +
// w_i) and one 15-bit draw r = ms_rand() mod (S + 1) picks the first interval
// holding r, else the last entry. Neighbouring intervals share their ends, so
// the first entry wins one value more than its weight.
#include <cstddef>
#include <cstdint>

#include "Platform/MsRand.h"

template <class Weight>
size_t PickWeighted(size_t count, Weight weight) {
  int64_t sum = 0;
  for (size_t i = 0; i < count; ++i) sum += weight(i);
  const int64_t r = sum >= 0 ? int64_t(ms_rand()) % (sum + 1) : 0;
  int64_t s = 0;
  for (size_t i = 0; i < count; ++i) {
    const int64_t w = weight(i);
    if (s <= r && r <= s + w) return i;
    s += w;
  }
  return count - 1;
}
