#pragma once
// Cube maps of the level around a point, for reflective models and water:
// six 90-degree views drawn by the world view (plus the environment map seen
// from (0, 50, 0) on the forward path), written to "saves/cubetemp.dds" and
// stored as DXT1 (what that file gives) in the first free entry of the cube
// table. The file's write and the DXT1 encoding run on a worker while the load
// goes on; the entry holds the texture once the store is finished.
#include "Platform/D3DXMath.h"

// Set while a capture draws only the static world (persons, tools and animated
// models stay out; the world view reads the level's own flag, set through the
// service `setStaticOnlyCapture`).
// CubeMapRendering (Render/Camera.h) is set while a capture owns the camera.

// Returns the cube-table index, or -1 when a device object cannot be made,
// the table is full or the capture cannot be read back (nothing is left
// changed). The store of the capture before is finished first.
int CreateEnvCubeMap(const D3DXVECTOR3& position);
// The D3DX environment-map path, used when "deffered" is 0.
int RenderEnvCubeMap(const D3DXVECTOR3& position);

constexpr unsigned ENV_CUBE_SIZE = 256;

// Makes the texture of the capture being stored (waits for its worker); its
// entry stays empty when its levels could not be made. Called before anything
// reads the cube table: a capture, a named cube's load, the warm-up, a frame.
void FinishStoringEnvCubeMaps();
// Forgets the capture being stored (the cube table is released or cleared).
void DropEnvCubeMapsBeingStored();
