#pragma once
// One view of the world: RenderScene draws the given level map from the
// current camera into the current render target, in a fixed order of
// per-view work (camera motion, hero view controls, projection and fog,
// culling, visibility, the level surfaces, level objects, grass, persons,
// transparent surfaces, water, particles and lights). The neighbours it calls
// (level objects, persons, combat, effects ...) are entries of the services
// table (Misc/Services.h); an unset entry is skipped.
//
// The frame renderers call it for the sky (CurrentMapIndex 1, viewFlag 0),
// for every mirror (map 0, viewFlag 0, ViewCullMode 3) and for the main view
// (map 0, viewFlag 1); the cube-map builder calls it with CubeMapRendering set.
// Libraries below the level world reach it through the service `renderScene`
// (0 the main map, 1 the environment map).
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3DXMath.h"
#include "load3d/LevelMap.h"

// Set by anything that changes what the hero sees; the next main-map view
// turns it into ViewMoved (Render/Camera.h holds ViewMoved).
extern uint8_t ViewRefreshRequest;
// The view direction turned by +90 degrees about the vertical axis.
extern D3DXVECTOR3 ViewSideVector;
// 1 after every RenderScene call; the lightmap tools clear and read it.
extern uint8_t LevelRendered;
// The back-face cull mode of the view: 2 clockwise, 3 counter-clockwise (mirrors).
extern int32_t ViewCullMode;
// Set when a level change happens during the frame: the view returns early.
extern uint8_t FrameAborted;
// Cube faces that must show no persons or models.
extern uint8_t StaticOnlyCapture;
// A non-zero value replaces "fov" (a level trigger sets it).
extern float FovOverride;

// The level's fog and clear colour (LevelFogEnd -1: the far-plane distance)
// and the parallax ambient ("PARALLAX_AMBIENT", 0.5 when the level does not
// give it).
extern uint32_t LevelFogColour;
extern float LevelFogStart, LevelFogEnd;
extern uint8_t LevelHasFog;
extern float LevelParallaxAmbient;
// The clear colour: the fog colour when the level has fog, else black.
uint32_t LevelClearColour();

// The world view's console variables ("aspect", "useao", "cubemap",
// "AlphaSSDBIAS", "AlphaDBIAS").
struct WorldViewVars {
  float aspect = 16.0f / 9.0f;  // "aspect": the frame renderer sets it every frame
  uint8_t useao = 0;
  uint8_t cubemap = 1;
  float alphaSlopeBias = 0.0f;  // "AlphaSSDBIAS"
  float alphaDepthBias = -0.000001f;  // "AlphaDBIAS"
};
extern WorldViewVars g_WorldViewVars;

// While set, the steps the view runs itself (the fog volumes' and flames'
// culling, the portal states, the use zone and the hero's use, the projector
// shafts, the tracers and streaks) are appended to it by name in the order
// they run, beside what the entries the view calls record (tests).
extern std::vector<std::string>* WorldViewSteps;

// Draws one view of `map`.
void RenderScene(LevelMap& map);

// Puts the world view's state back as the program starts it (its console
// variables, the cull mode, the refresh, abort and capture flags).
void ResetWorldViewState();

// Registers the console variables and the service `renderScene`.
void WireWorldView();
