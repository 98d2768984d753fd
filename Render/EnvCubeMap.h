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

// While one lives, a capture draws its faces and puts back what it changed,
// returns the table entry it keeps for the cube and leaves the read-back, the
// DDS round trip and the storing to Store() or the object's end: the driver
// works through the faces' draws while the caller goes on with other work
// (a read-back, or releasing the capture's depth surface, waits until every
// draw queued before it is done). Until then the entry holds no texture and
// no other capture takes it. A cube that cannot be stored leaves its entry
// empty (its index stays given, as a failed round trip did in the original).
// Only one lives at a time; nothing may sample the cube before Store().
class EnvCubeMapsStoredLater {
 public:
  EnvCubeMapsStoredLater();
  ~EnvCubeMapsStoredLater();
  EnvCubeMapsStoredLater(const EnvCubeMapsStoredLater&) = delete;
  EnvCubeMapsStoredLater& operator=(const EnvCubeMapsStoredLater&) = delete;
  // Stores every cube captured so far; later captures are stored at once.
  void Store();
};
