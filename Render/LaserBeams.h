#pragma once
// The laser beams of a frame: the game manager's draw pass hands the laser-aim
// queue (Misc/LaserAim.h) to DrawLaserBeams, which turns every queued beam into
// a quad facing the camera's eye in the sprite position buffer and draws them
// all in one indexed draw, added to the picture with the laser texture and its
// drifting noise. The queue is empty afterwards.
#include <cstdint>

void DrawLaserBeams();

// Beams drawn since start-up (the first frame that draws any logs it once).
extern uint32_t LaserBeamsDrawn;
