#pragma once
// The level maps' default-pool buffers across a device reset: released with
// what they were made with, made again (empty) before the next level frame.
// Their contents are written every view, except the dynamic light's quad
// indices, which are written again.
#include <cstdint>

#include "Platform/D3D/D3D9.h"

struct LevelMap;

// Both drawn maps (main and environment).
void InvalidateLevelBuffers();
void RestoreLevelBuffers();
// A map released since the reset takes its released buffers' records along.
void ForgetLevelBuffers(const LevelMap* map);
// Writes the two triangles of each of `quads` quads (0 1 2, 2 1 3 from 4q);
// the map's batch build uses it too.
void FillQuadIndices(IDirect3DIndexBuffer9* ib, uint32_t quads);
