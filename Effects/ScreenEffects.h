#pragma once
// Full-screen effects outside the named post effects: the depth of field
// (the scene blurred by its distance from a focus that follows the
// crosshair), the MadWave screen wave drawn into the effect layer, the
// greyscale view that action 37 toggles.
#include <cstdint>

// The depth of field's focus. `maxCoC` is the blur's largest circle of
// confusion in effect texels; `lastPerson` the person the focus last switched
// to (-1 none) at `lastRefocusTime` (effect time, seconds).
struct DofState {
  float focus = 1000.0f;
  float range = 2000.0f;
  float maxCoC = 2.0f;
  float previousFocus = 1000.0f;
  float lastRefocusTime = 0.0f;
  int32_t lastPerson = -1;
};
extern DofState g_Dof;
extern float DofSmooth;  // "dof_smooth", 2.5

// What the focus step found this view: the level's hit along the view (when
// `levelHit`), the person the view meets (-1 none) and how far it is, whether
// the main hero holds the close-up tool (id 124).
struct DofFocusInput {
  float now = 0, frameStep = 1, farDistance = 0;
  bool closeUpTool = false;
  bool levelHit = false;
  float levelDistance = 0;
  int32_t person = -1;
  float personDistance = 0;
};
constexpr int32_t kDofCloseUpToolId = 124;
// One focus update: a switch to another person waits a second, the focus
// moves at most 750 units per 1/30 s and the range follows it (0.9 x focus,
// 1500 to 8000).
void StepDofFocus(DofState& s, const DofFocusInput& in);

// The depth-of-field target exists (with HDR on its slot holds the HDR scene).
bool DofTargetReady();
// "dof" on, an ordinary view of the main map, the target there: the depth
// passes may run.
bool DofPassAllowed();
// The depth pass's frame around one or more draws: the depth-of-field target
// as render target 0 (the letterboxed viewport with "wide"), colour only,
// c0 = (focus, 1 / range), "pshaders/lmap_dof.psh" with "vshader/dof_depth.vsh".
// False (nothing set) when the target or the shaders are missing.
bool BeginDofDepthPass();
void EndDofDepthPass();
// The composite that replaces the ordinary one while "dof" is on: the scene
// blurred by the depth target through the effect "pshaders/dof.psh". False
// when it could not run (the ordinary composite is drawn then).
bool ApplyDepthOfField();

// The MadWave wave: an animated texture (frames in consecutive texture slots)
// drawn into the effect layer, one frame step per `FrameStep`.
struct MadWaveState {
  bool active = false;
  float frame = 0;
  float speed = 1.0f;
  int32_t texture = -1;
};
extern MadWaveState g_MadWave;
void LoadMadWaveTexture();
void StartMadWaveEffect();
// Draws the wave while it runs and pixel shaders 2.0 are there; advances it.
void UpdateMadWaveEffect();
int32_t MadWaveFrameCount();

// The greyscale view (action 37): one saved flag, cleared by a new game.
extern uint8_t SceneViewMode;
void ToggleSceneView();
// With the flag set and no menu open, the scene texture goes grey.
void ApplyDeathGreyscale();

// Console variables and services of these effects.
void WireScreenEffectServices();
