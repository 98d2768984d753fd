#pragma once
// The level's fog volumes: spheres of fog the map compiler made from the
// level's "volumetric_fog" lights. Each frame the visible ones draw their near
// sides into fog-depth target A and their far sides into target B (view depth,
// added up); the frame's composite then fogs the scene by the depth between
// them instead of running the ordinary composite.
#include <array>
#include <cstddef>
#include <cstdint>

#include "Effects/FlameSources.h"
#include "Platform/D3D/D3D9.h"

struct FogVolumeEntry {
  uint8_t visible = 0;
  uint8_t enabled = 0;
  D3DXVECTOR3 centre{0, 0, 0};
  float radius = 0;
};

struct FogVolumeTable {
  std::array<FogVolumeEntry, MAX_LIGHT_OBJECTS> volumes{};
  int32_t count = 0;
};
extern FogVolumeTable g_FogVolumes;

// The fog pass the fog-volume models are drawn in: 0 their near sides, 1 their
// far sides.
extern int32_t CurrentFogPass;

// Refills the table from a map's light-object records: every record of kind 1
// (volumetric fog) with a positive radius becomes an enabled volume, the
// others (volumetric lights) are left out. An empty list empties the table.
void LoadFogVolumes(const LightObjectRecord* records, size_t count);

// The fog-volume option: on while the level has a fog volume, the device has
// pixel shaders 2.0, "deffered" is off and both fog-depth targets exist.
bool FogVolumeOptionOn();

// Before the level is drawn: every enabled volume is visible when its sphere
// is in the view; disabled ones are not visible.
void CullFogVolumes();

// The cull mode a fog-volume model with `fogSide` is drawn with in `fogPass`
// (0 near sides, 1 far sides): sides 0 and 1 draw the near sides in pass 0 and
// the far sides in pass 1, side 2 the other way round; a reflection view
// mirrors the winding; any other side keeps `current`.
D3DCULL FogVolumeCullMode(uint8_t fogSide, int32_t fogPass, bool reflection, D3DCULL current);

// One fog-volume model: its vertex and index buffers (positions first in each
// vertex), its world matrix and fog side. Drawn into the current target with
// additive blending, the fog-volume shaders and the current fog pass's cull
// mode; the depth test stays as the world pass left it, depth writes off.
struct FogVolumeModel {
  IDirect3DVertexBuffer9* vertices = nullptr;
  IDirect3DIndexBuffer9* indices = nullptr;
  UINT stride = 0, vertexCount = 0, faceCount = 0;
  uint8_t fogSide = 0;
  D3DXMATRIX world;
};
void RenderFogVolumeModel(const FogVolumeModel& model);

// The main view's fog pass (the world view, after the placed models): with the option on, clears both fog-depth targets
// and draws the visible volumes (the unit sphere scaled to each) into A in
// fog pass 0 and into B in fog pass 1, against the scene's depth; the render
// target, viewport and states the world pass uses are put back.
void RenderFogVolumes();

// The same two passes with every enabled volume, in view or not, after which
// both fog-depth targets are cleared again; the targets' clear state and the
// volumes are left as they were (the load's warm-up, so that the driver makes
// its code for these draws before the first frame).
void DrawFogVolumesOnly();

// The fog-volume composite (the frame's last composite while the option is
// on; the composite entry runs it in place of ApplyPostProcess): stage 0 the scene texture, 1 and 2 the fog-depth targets, 3 the
// sixteenth glow target; "pshaders/vfog2_ps20.psh" on a quad over the effect
// size into the current target. False, and nothing drawn, with the option off
// or without the shader or the scene texture.
bool ComposeEffectTargets();

// True when this frame's composite is the fog-volume one and no volume is in
// the fog-depth targets (both hold their clear colour): that composite then
// shows the scene texture as it is (no fog over any pixel) and reads nothing
// of the glow. With the models' HDR output on, the next frame's models read
// the eighth glow target, so the glow is still wanted.
bool FogCompositeLeavesGlowUnread();

// Sets the culling entry of the world view (the level light objects' step).
