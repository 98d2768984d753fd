#pragma once
// The forward frame's full-screen passes over the effect targets: the scene
// grab, the motion blur accumulation, the reduction of the effect layer into
// the glow targets and the glow blur chain, plus the small helpers the eye
// adaptation pass measures with.
#include <array>
#include <cstdint>

#include "Platform/D3D/D3D9.h"

// Motion blur state. `flag` is consumed per frame (the post effects switch it
// on for one frame; "mblur" keeps it on); `speedBlur` follows the mouse speed;
// `accumValid` says whether the accumulation texture holds a previous frame;
// `zoneBlur` is set while the hero stands in a zone that blurs the view;
// `scriptAmount` is the blend a level script asked for (`setMotionBlur`): while
// it is not 0 the flag stays on with "blurf" at that amount, frame after frame,
// until the script sets 0.
struct MotionBlurState {
  bool flag = false;
  float speedBlur = 0;
  bool accumValid = false;
  bool zoneBlur = false;
  uint32_t scriptAmount = 0;
};
extern MotionBlurState g_MotionBlur;
extern uint8_t MotionBlurVar;  // "mblur"
extern int32_t BlurAmount;     // "blurf", 224 at start

// Screen-position shift of the glow blur quads.
extern float GlowTapOffsetX, GlowTapOffsetY;

// A two-triangle strip over the whole current render target, corners at
// (-0.5, -0.5) and (width - 0.5, height - 0.5), depth 0.5, with texture
// coordinates from (leftU, topV) to (rightU, bottomV). Depth test and writes
// are off during the draw and on afterwards.
void DrawFullScreenQuad(float leftU, float topV, float rightU, float bottomV);

// Copies the screen part of render target 0 into level 0 of the scene texture.
void GrabSceneToTexture();

// Copies the part of render target 0 inside the viewport into the same part of
// the scene texture: what a pass over the scene texture drew there. The rest
// of the scene texture keeps the scene (the forward frame draws its scene into
// the scene texture, so the back buffer outside a letterbox viewport holds an
// older picture).
void GrabViewportToSceneTexture();

// The blur of fast movement: the accumulation texture keeps a fading copy of
// the previous frames and the scene texture gets it mixed in. `mouseDx` and
// `mouseDy` are the frame's mouse movement.
void RenderMotionBlur(int mouseDx, int mouseDy);

// The blend factor the motion blur uses this frame, 0 when it draws nothing
// (after the speed blur has been updated).
int MotionBlurFactor(int mouseDx, int mouseDy);

// Reduces the effect layer into the half, quarter and eighth glow targets.
// Only what was drawn brighter than the layer's neutral clear colour glows.
void ReduceEffectLayerToGlow(D3DCOLOR neutral);

// The two glow blur passes (source and destination textures of one size).
void GlowBlurCross(IDirect3DTexture9* source, IDirect3DTexture9* destination, float width, float height);
void GlowBlurDiagonal(IDirect3DTexture9* source, IDirect3DTexture9* destination, float width, float height);

// Blurs the eighth glow target, copies it into the sixteenth and blurs that.
void RenderGlowChain();

// Sixteen offsets of a 4 x 4 down-sampling of a width x height texture.
std::array<float[2], 16> GetDownScale4x4Offsets(float width, float height);

// Texture coordinates (left, top, right, bottom) that map a source rectangle
// onto a destination rectangle; a null rectangle means the whole texture.
struct TexCoordRect {
  float left, top, right, bottom;
};
TexCoordRect GetSubRectTexCoords(float sourceWidth, float sourceHeight, const RECT* source, float destWidth,
                                 float destHeight, const RECT* destination);

// Eye adaptation: with the HDR targets, the effect "pshaders/hdr.psh", "hdr"
// and "eyehdr" on, the visible part of render target 0 (the current viewport)
// is measured down to a 1 x 1 average luminance, the adapted luminance moves
// toward it by the frame's time and the exposure texture is written.
bool HdrPassEnabled();
void MeasureLuminance();
void CalculateAdaptation();
void RenderHdrPass();

// Console variables and services of the effect chain.
void WireEffectChainServices();
