#pragma once
// Textures drawn as flat quads in back-buffer pixels: interface screens, the
// HUD, menus, the loading screen and video frames. Callers scale from their own
// reference screen; these draw exactly where they are told.
#include <cstdint>

#include "Platform/D3D/D3D9.h"

// A source rectangle in texels of the top level: left, top, width, height.
struct SpriteRect {
  int32_t left, top, width, height;
};

// How DrawSprite blends: 0 off, 1 alpha, 2 additive, 3 multiply, 4 double
// multiply; other values draw without blending.
enum SpriteBlendMode : uint8_t {
  SPRITE_BLEND_NONE = 0,
  SPRITE_BLEND_ALPHA = 1,
  SPRITE_BLEND_ADD = 2,
  SPRITE_BLEND_MULTIPLY = 3,
  SPRITE_BLEND_MULTIPLY2X = 4,
};

// The states a flat quad leaves behind for the next draw: wrapped addressing,
// no blending or alpha test, the stage's second arguments the diffuse colour
// and the usual depth test.
void SpriteStatesAfter(IDirect3DDevice9* d);

// The whole texture, one texel per pixel, tinted; centred halves the size off
// the position. Blending is left as it is.
void DrawTexture(IDirect3DBaseTexture9* texture, float x, float y, uint8_t centred, D3DCOLOR tint);
// A rectangle of the texture at the rounded position, one texel per pixel, with
// the caller's blending, stages and texture factor.
void DrawTextureRect(IDirect3DBaseTexture9* texture, float x, float y, const SpriteRect* rect);
// A rectangle (null: the whole texture) scaled by (sx, sy), tinted, blended,
// alpha-tested against alphaRef (0: no test), scrolled by (du, dv) and
// optionally centred on (x, y).
void DrawSprite(IDirect3DBaseTexture9* texture, float x, float y, const SpriteRect* rect, uint8_t mode,
                uint8_t alphaRef, D3DCOLOR tint, float sx, float sy, float du, float dv, uint8_t centred);
// DrawSprite turned by `angle` radians about the quad's centre.
void DrawSpriteRotated(IDirect3DBaseTexture9* texture, float x, float y, const SpriteRect* rect, uint8_t mode,
                       uint8_t alphaRef, D3DCOLOR tint, float sx, float sy, float du, float dv, uint8_t centred,
                       float angle);

// The frame's own text lines (the statistics, the hero position line) are
// laid out on an 800 x 600 text screen; these give the back-buffer pixel of
// such a position at the current screen size.
constexpr float kTextScreenWidth = 800.0f, kTextScreenHeight = 600.0f;
float TextScreenX(float x);
float TextScreenY(float y);

// The sky box faces: six faces of four vertices (x, y, z, u, v), copied into
// the sky box vertex buffer at one-time scene initialisation.
struct SkyBoxVertex {
  float x, y, z, u, v;
};
extern SkyBoxVertex SkyBoxFaces[6][4];
