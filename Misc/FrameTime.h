#pragma once
// The frame time every subsystem reads.

// The last frame's duration in seconds, measured by the frame renderer (or by
// the main loop when no renderer is wired in).
extern float FrameTime;

// The frame time handed to the game's per-second code: the last frame's
// duration clamped to 0.0001..0.1 s.
float getFrameTime();
