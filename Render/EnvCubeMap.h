#pragma once
// Cube maps of the level around a point, for reflective models and water:
// six 90-degree views drawn by the world view (plus the environment map seen
// from (0, 50, 0) on the forward path), compressed to DXT1 through
// "saves/cubetemp.dds" and stored in the first free entry of the cube table.
#include "Platform/D3DXMath.h"

// Set while a capture draws only the static world (persons, tools and animated
// models stay out; the world view reads the level's own flag, set through the
// service `setStaticOnlyCapture`).
// CubeMapRendering (Render/Camera.h) is set while a capture owns the camera.

// Returns the cube-table index, or -1 when a device object cannot be made,
// the table is full or the DDS round trip fails (nothing is left changed).
int CreateEnvCubeMap(const D3DXVECTOR3& position);
// The D3DX environment-map path, used when "deffered" is 0.
int RenderEnvCubeMap(const D3DXVECTOR3& position);

constexpr unsigned ENV_CUBE_SIZE = 256;
