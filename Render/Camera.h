#pragma once
// The renderer's one camera: eye, target and up, the view and projection of
// the pass being drawn, the view flag (ordinary view or sky/mirror pass), and
// the view matrix, built once per frame through a small cache. Two attached
// modes follow a person's camera bone ("camera2pers") or the hero's camera
// attachment; the persons and the hero's mover are reached through the
// services table.
#include <cstdint>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3DXMath.h"

struct CameraState {
  D3DXVECTOR3 eye{0, 0, 0};
  D3DXVECTOR3 target{0, 0, 1};
  D3DXVECTOR3 up{0, 1, 0};
  float viewYaw = 0, viewPitch = 0;  // mouse-look angles, radians
  D3DXMATRIX view, projection;
  D3DXMATRIX invView, invViewRotation;  // set by whoever installs a view
  D3DXMATRIX world;                     // identity for level geometry
  int32_t viewFlag = 1;                 // 1 ordinary view, 0 sky and mirror passes

  CameraState();
  // Start of every frame: forgets the cached attached view and re-seats the
  // main hero at the position its mover produced last.
  void BeginFrame();
  // Writes the view matrix of the current camera mode into `out`; leaves it
  // untouched while a cube map is captured.
  void BuildViewMatrix(D3DXMATRIX* out);
  // Installs `view`: sets `view`, `invView` and `invViewRotation`.
  void SetView(const D3DXMATRIX& v);
};
extern CameraState g_Camera;

struct CameraViewCache {
  D3DXVECTOR3 eye{0, 0, 0};
  D3DXVECTOR3 target{0, 0, 0};
  D3DXMATRIX view;
  uint8_t valid = 0;
};
extern CameraViewCache g_CameraViewCache;

// What the persons give the hero bone camera.
struct HeroCameraAttachment {
  uint8_t attached = 0;         // the hero's camera attachment flag
  D3DXMATRIX bone;              // the attachment bone's matrix (person space)
  D3DXVECTOR3 heroPosition;     // added to the bone's translation
  float yaw = 0, pitch = 0, roll = 0;  // degrees
  D3DXVECTOR3 offset;
};

// "camera2pers": person index whose camera bone carries the view, -1 off.
extern int32_t CameraToPerson;
// Set while a cube map is captured: the view matrix belongs to the capture.
extern uint8_t CubeMapRendering;
// Frame-renderer state the hero bone camera yields to.
extern uint8_t CameraTrackPlaying, PathCameraActive;
// 1 when the view moved since the level visibility was last built (the world
// view sets it; the level visibility keeps its lists while it is 0).
extern uint8_t ViewMoved;
// Which map is drawn (or loaded): 0 the main map, 1 the environment map, 2 a
// collision map.
extern int32_t CurrentMapIndex;
// The frame draws its main view of the main map: not the sky or mirror
// passes, not a cube capture. Placed models move and combat steps only then.
bool MainViewActive();
// Far-plane distance of the pass being drawn (world units).
extern float ViewFarDistance;

// Puts the camera, the far distance and the map index back as the program
// starts them.
void ResetCameraState();

// Registers "camera2pers".
void RegisterCameraConsoleVars();
