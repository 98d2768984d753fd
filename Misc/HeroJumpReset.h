#pragma once
// The hero's special abilities end the player's jump whenever one of them is
// switched on or off (so a jump may start again in the air). The abilities
// set the request; the player's mover takes it at the start of its next step
// and clears its jump then. The mover and the ability set do not link each
// other, so the request lives here.
#include <cstdint>

extern uint8_t HeroJumpResetRequest;
