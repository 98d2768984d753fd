#pragma once
// The in-process demo tests' input and clock: a key pushed into the SDL queue
// (read by the game through its key map) and frames of one thirtieth of a
// second, whatever the machine's speed.
#include <gtest/gtest.h>

#include <SDL.h>

#include "Misc/FrameTime.h"
#include "Render/FrameTiming.h"

inline void Key(SDL_Scancode code, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.scancode = code;
  e.key.keysym.sym = SDL_GetKeyFromScancode(code);
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

inline void FixFrameTime() {
  FrameTimingState& t = g_FrameTiming;
  t.frameFactor = t.smoothFrameFactor = 1.0f;
  t.secondsPerFrame = 1.0f / 30.0f;
  FrameTime = t.secondsPerFrame;
  FrameStep = InstantFrameStep = 1.0f;
}
