#pragma once
// The level surface passes: what the renderer keeps per level material, the
// forward passes (lightmap layer, light streams, texture layer with detail,
// scroll, layers, parallax and bump, alpha-tested layer, caustic and
// reflection sets, transparent materials, environment bump), the deferred
// G-buffer pass, and the deferred and relief effect bindings of a material.
#include <cstdint>

#include "load3d/LevelMap.h"

// What the passes read of a level material. The surface and glow fields are
// the map record's (refreshed every view, the light animation writes the glow
// level); the rest is derived from the record when the map is first drawn.
struct LevelMaterial {
  uint8_t cullBackFaces = 0;
  uint8_t blendKind = 0;  // 0 opaque, 255 alpha-tested, 1-254 transparent kinds
  float scrollSpeedU = 0, scrollSpeedV = 0;
  float scrollOffsetU = 0, scrollOffsetV = 0;
  uint8_t glowMode = 0, glowLevel = 0;
  uint8_t layerKind = 0;      // 1 cube layer, 2 texture layer, 3 animated bump cube, 4 parallax height
  int32_t layerTexture = -1;  // texture slot (2, 4) or cube texture (1, 3)
  uint8_t layerOp = 3;
  float layerScrollU = 0, layerScrollV = 0;
  float layerOffsetU = 0, layerOffsetV = 0;
  uint8_t detailEnabled = 0;
  int32_t detailTexture = -1;
  float detailScaleU = 1, detailScaleV = 1, detailAngle = 0;
  uint8_t bumpEnabled = 0;
  int32_t normalMap = -1;
  uint8_t ebmEnabled = 0;
  uint8_t bumpCubeAlpha = 0;
  uint8_t lightmapScrollOff = 0;
  float parallaxScale = 0.04f;
  float animFrameRate = 0, animFrame = 0;
  int32_t baseTexture = -1;  // texture slot
  uint8_t parallaxMap = 0;
  float specularPower = 32;
  uint8_t specularMaskOn = 0;
  float specularMask = 0;
  uint32_t scrolledFrame = 0xFFFFFFFFu;  // frame of the last scroll advance

  bool scrolls() const { return scrollSpeedU != 0 || scrollSpeedV != 0; }
  bool layerScrolls() const { return layerScrollU != 0 || layerScrollV != 0; }
};

// Frame number the scroll advance goes by: the main view of the main map
// (the last view of a frame) moves it on.
extern uint32_t LevelFrameNumber;
// The frame-time factors (frame length in 1/30 s) of the frame being drawn.
extern float LevelFrameFactor, LevelSmoothFrameFactor;

// The renderer's material records of `map` (built on first use, refreshed
// every view from the map's records).
std::vector<LevelMaterial>& LevelMaterials(LevelMap& map);
void SyncLevelMaterials(LevelMap& map);
// Derives a material record from a map record.
LevelMaterial MakeLevelMaterial(const MapMaterial& m);
// Gives a material of `map` new texture scroll speeds (per 1/30 s; both 0
// stop it where it stands): the map record and the renderer's record. False
// for a material the map does not have or a speed that is not a number.
bool SetMaterialScroll(LevelMap& map, int material, float speedU, float speedV);
// Advances the material's scroll once per frame: offset += factor x speed,
// an offset beyond +-1,000,000 wraps by 1,000,000. Returns true when it moved.
bool AdvanceMaterialScroll(LevelMaterial& m, uint32_t frame, float factor);
float WrapScrollOffset(float offset);

// The batch's material and lightmap (null when out of range).
LevelMaterial* BatchMaterial(LevelMap& map, uint32_t batch);
IDirect3DTexture9* BatchLightmap(const LevelMap& map, uint32_t batch);

// The pass inputs of this view (g_PassContext): the frame factor, the view
// flag and matrices, the eye, the level's fog and the view distance, the sky
// layer (its texture and whether it is drawn) and "hdr_coeff". The opaque
// passes start with it; the passes after them in the view read it too.
void UpdatePassContext();
// Whether the sky layer is drawn in this view: the sky option, a scene that
// keeps its sky layer, hardware transform, the main view and no level switch
// that turns it off.
bool SkyLayerConditions();

// Forward passes: the opaque layers (before the level objects), the
// transparent ones (after the persons) and the environment-bump pass the frame
// renderers run after the water. With "deffered" the opaque passes only set
// up the texture-layer states (the deferred pass has drawn the level).
void RenderLevelOpaque(LevelMap& map);
void RenderLevelTransparent(LevelMap& map);
void RenderLevelEbmPass(LevelMap& map);

// Deferred G-buffer pass.
void RenderLevelDeferred(LevelMap& map);
extern IDirect3DTexture9* WhiteAlphaTexture;
void ReleaseWhiteAlphaTexture();

// Effect bindings of a material.
void SetEffectsViewMatrices();
// The deferred variant a material takes, without touching the device.
struct DeferredChoice {
  int variant = 0;
  float glow = 0, bumpScale = 0, alphaRef = 0;
  bool alphaBias = false;
  int parallaxTexture = -1;  // stage 1
  int cubeTexture = -1;      // stage 2
};
DeferredChoice ChooseDeferredVariant(const LevelMaterial& m, bool perPixelNormal);
int BindLevelMaterial(int material, LevelMap& map);
int BindLevelMaterialEx(int material, LevelMap& map);
// The relief technique a material takes (bump lights 2, 3 or other).
const char* ReliefTechnique(const LevelMaterial& m, int bumpLights);
void SetReliefMappingPass(int material, LevelMap& map, int bumpLights);

// What the frame renderer and the scene set-up hand the passes: the two light
// attenuation maps of the dynamic-light set, the glass bump matrix of this
// frame (00, 01, 10, 11) and the HUD tint of glass; the caustic frame (0..31).
extern IDirect3DTexture9* LightAttenuationTexture[2];
extern float GlassBumpMatrix[4];
extern uint32_t HudTintColour;
extern float CausticFrameCounter;

// Frame statistics of the level passes.
struct LevelPassStats {
  uint32_t batches = 0, draws = 0, triangles = 0;
  // Batches drawn by each material-driven pass: the detail layer, a scrolled
  // base texture, the glow writes, the parallax and dot3 bump shaders, the
  // animated bump cube (its alpha variant counted apart), the alpha-tested
  // lightmap scrolled with its texture and the environment bump.
  uint32_t detail = 0, scrolled = 0, glow = 0, parallax = 0, bump = 0, bumpCube = 0, bumpCubeAlpha = 0;
  uint32_t lightmapScrolled = 0, envBump = 0;
};
extern LevelPassStats g_LevelPassStats;
