#pragma once
// The frame's game time (g_FrameTiming.gameTime, what the world reads as its
// clock) set by a test for a scope: the value before comes back at its end.
//
//   ScopedGameTime clock(12.5f);      // the world's time is 12.5 s
//   float& now = g_FrameTiming.gameTime;
//   now += 0.5f;                      // and goes on as the test says
#include "Render/FrameTiming.h"

class ScopedGameTime {
 public:
  ScopedGameTime() : saved_(g_FrameTiming.gameTime) {}
  explicit ScopedGameTime(float now) : saved_(g_FrameTiming.gameTime) { g_FrameTiming.gameTime = now; }
  ~ScopedGameTime() { g_FrameTiming.gameTime = saved_; }
  ScopedGameTime(const ScopedGameTime&) = delete;
  ScopedGameTime& operator=(const ScopedGameTime&) = delete;

 private:
  float saved_;
};
