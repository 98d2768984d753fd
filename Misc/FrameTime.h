#pragma once
// The frame time every subsystem reads.

// The last frame's duration in seconds, measured by the frame renderer (or by
// the main loop when no renderer is wired in).
extern float FrameTime;

// The frame time handed to the game's per-second code: the last frame's
// duration clamped to 0.0001..0.1 s.
float getFrameTime();

// The frame's time step in units of 1/30 second (the frame renderer sets both;
// the level loader resets them to 1).
extern float FrameStep;
extern float InstantFrameStep;

// An automated run ("-frames N") steps a fixed clock: every frame is exactly
// 1/30 s of game time, as with the console variable "movie" but without its
// pictures, and the main loop advances the hand-driven clock
// (Platform/Window/ManualClock.h) by FIXED_FRAME_MS before each frame, so that
// everything timed by the clock sees the same frames on a loaded machine as on
// an idle one.
extern unsigned char FixedFrameStep;
constexpr double FIXED_FRAME_MS = 1000.0 / 30.0;
