#pragma once
// The laser-aim queue of a frame: the beams that the scripts ("drawLaserAim",
// "drawLaserAimSector") and the mine traps queue during the frame. The game
// manager's draw pass hands them to the renderer, which turns them into quads
// facing the eye and draws them, and empties the queue (drawn or not), so a
// beam is shown for exactly one frame.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

// A laser beam queued for this frame.
struct LaserAimRequest {
  D3DXVECTOR3 start;
  D3DXVECTOR3 direction;
  float length = 0;
  uint32_t unused0 = 0;
  float halfWidth = 0;
  uint32_t colour = 0;  // A, R, G, B from the high byte down
  uint32_t unused1 = 0;
};
std::vector<LaserAimRequest>& LaserAimQueue();

// At most this many beams are drawn in a frame (the filled corner records of
// the beams' texture coordinates); the rest of the queue is dropped.
constexpr size_t MaxLaserBeamsPerFrame = 250;

// A beam quad's corner: position and colour, 16 bytes.
struct LaserVertex {
  D3DXVECTOR3 position;
  uint32_t colour;
};
static_assert(sizeof(LaserVertex) == 16, "a beam corner is 16 bytes");

// Turns the queued beams (last first) into quads facing the eye, four vertices
// each (S - s, S + s, E - s, E + s), empties the queue and returns the count of
// quads (at most MaxLaserBeamsPerFrame). `out` is filled from its start and
// must hold 4 x MaxLaserBeamsPerFrame vertices.
size_t BuildLaserQuads(const D3DXVECTOR3& eye, LaserVertex* out);
size_t BuildLaserQuads(const D3DXVECTOR3& eye, std::vector<LaserVertex>& out);
