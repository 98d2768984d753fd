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
