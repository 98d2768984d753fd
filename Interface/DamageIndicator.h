#pragma once
// The damage indicator: flashes at the screen edge on the side a hit on the
// main hero came from (fading over 3 s; in game mode 1 up to eight rotated
// flashes pointing at the source), and the red splat over the whole screen
// that a hit on the player starts, fading with the "blur" of the post effects.
#include <cstdint>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3DXMath.h"

struct DamageFlash {
  uint8_t active = 0;
  float hitTime = 0;  // game seconds
  float angle = 0;    // radians from the view (game mode 1)
};
constexpr int DAMAGE_FLASHES = 8;
extern DamageFlash g_DamageFlashes[DAMAGE_FLASHES];

struct DamageSplat {
  uint8_t active = 0;
  int32_t textures[16];  // texture slots, -1 none
  int32_t textureCount = 6;  // the variants minus one
  int32_t current = -1, previous = -1;
  float start = 0, duration = 1.0f, blurStrength = 16.0f;
  DamageSplat();
};
extern DamageSplat g_DamageSplat;

// The view the direction is judged from (the frame's hero and camera).
struct DamageView {
  D3DXVECTOR3 hero, eye, target;
  float viewYaw;
};
// Records a hit: `person` the hitting person (-1 none; the main hero's own
// index marks damage without an outside source), `source` the source point
// (null: the person's position).
void ShowDamageDirection(int32_t person, const D3DXVECTOR3* source);
// The side a source lies on for modes other than 1: 0 left, 1 front, 2 right,
// 3 back.
int DamageSide(const D3DXVECTOR3& source, const DamageView& view);
// Edge flashes of game modes 2, 3 and 4 (modes 0 and 1 hand over to the 2D
// layer's variants).
void DrawDamageDirection();
// The letterbox of the flashes: visible height and top offset.
void DamageFlashArea(float* visibleHeight, float* top);

// A hit on the player: a new splat picture, never the last one.
void StartDamageSplat();
void DrawDamageOverlay();
// The splat's alpha and blur size at its fraction t of the duration.
float SplatAlpha(float t);
// Loads the seven splat pictures (start-up; without a device none loads).
void LoadDamageSplats();

// The textures of the rotated flashes, loaded at start-up (permanent): the
// eight-sector flash of game mode 1 (drawn whole, turned about its centre) and
// the mode-3 HUD's damage picture (its flash at texels 311, 20, 184 x 183).
constexpr const char* DAMAGE_SECTOR_TEXTURE = "textures/damage/damage_sector.dds";
constexpr const char* DAMAGE_HUD_TEXTURE = "textures/damage/damage_hud.dds";
void LoadDamageFlashTextures();
IDirect3DTexture9* DamageSectorTexture();  // null when missing
IDirect3DTexture9* DamageHudTexture();
