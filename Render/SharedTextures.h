#pragma once
// Textures that live for the whole run, loaded once at the one-time scene
// start: the effects' shared textures, the default lightmaps and the cursor
// table (the HUD and menu images are the interface table of load3d/LoadingScreen.h).
#include <cstdint>
#include <string>

#include "Platform/D3D/D3D9.h"

enum SharedEffectTexture {
  EFFECT_TEX_GRAY, EFFECT_TEX_TRASSER, EFFECT_TEX_LASER, EFFECT_TEX_LASER_NOISE, EFFECT_TEX_GLAZ, EFFECT_TEX_FIRE0,
  EFFECT_TEX_FIRE1, EFFECT_TEX_FIRE2, EFFECT_TEX_FIRE3, EFFECT_TEX_FIRE_01, EFFECT_TEX_LIGHTNING, EFFECT_TEX_SKY1,
  EFFECT_TEX_COUNT
};
extern IDirect3DTexture9* SharedEffectTextures[EFFECT_TEX_COUNT];
// The default lightmap pair, the third default lightmap and the blood decal.
extern IDirect3DTexture9* DefaultLightmaps[2];
extern IDirect3DTexture9* DefaultLightmap22;
extern IDirect3DTexture9* BloodDecalTexture;
extern std::string DefaultLightmapNames[2];
extern int FiredTextureHandle;  // "textures/eff/fired.dds" (texture table handle)

// The cursor table: a texture and its size (the image width; 0 marks an entry
// that cannot be made active).
constexpr int CURSOR_COUNT = 128;
struct CursorEntry {
  IDirect3DTexture9* texture = nullptr;
  float size = 0;
};
extern CursorEntry Cursors[CURSOR_COUNT];
extern int ActiveCursor;
// The cursor the frame renderer draws at the mouse over an open menu (the
// scripts' "setCursorType"; 1 at start). A type without a texture draws none.
extern uint32_t CursorType;
// Whether the menu cursor of this type points with its centre (drawn centred on
// the cursor position) rather than its top-left corner: every entry but the
// base arrow (0).
inline bool MenuCursorCentred(uint32_t type) { return type != 0; }

// Releases every texture above (the device is going away).
void ReleaseSharedTextures();
