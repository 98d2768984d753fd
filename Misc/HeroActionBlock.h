#pragma once
// A frame count that holds back the hero's strike (game action 7) while it is
// not zero: a match sets it while its player is dead or being asphyxiated.
// The main view's frame counts it down once.
#include <cstdint>

extern int32_t HeroActionBlockCounter;

inline void CountDownHeroActionBlock() {
  if (HeroActionBlockCounter > 0) --HeroActionBlockCounter;
}
