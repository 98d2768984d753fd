#pragma once
// Once per rendered view: the six view planes of the clip-plane table and of
// the frustum object, and the portal volumes, one per portal quad of the level
// that is in view and large enough on screen, nearest first.
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

// A portal quad of the main map as the renderer keeps it (the level loader
// fills the list after loading the main map).
struct PortalQuad {
  D3DXVECTOR3 corners[4];  // winding order; the side planes run along 0-1, 1-2, 2-3, 3-0
  D3DXPLANE plane;         // from corners 0, 1, 2
  uint8_t active = 0;      // per view
  float eyePlaneDistance = 0;
  D3DXVECTOR3 centre;
  float eyeCentreDistance = 0;
  uint8_t disabled = 0;
  uint8_t lightPortal = 0;  // light portals never occlude
};
extern std::vector<PortalQuad> LevelPortalQuads;

// The minimum on-screen portal edge (pixels) for a back-buffer width.
float MinPortalEdgePixels(int backBufferWidth);

// Reads the camera (view, projection, eye, viewFlag, world), ViewFarDistance,
// ScreenWidth, the device's viewport (the main viewport without a device),
// CurrentMapIndex and "portals".
void BuildFrustumPlanes();
