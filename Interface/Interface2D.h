#pragma once
// The in-game 2D layer: the frame's dispatcher DrawInterface2D, the three game
// overlays (weapon strip, HUD, script interface, objectives, person markers
// and the switch to another weapon holder), the crosshair and the damage-flash
// variants of game modes 0, 1 and 3, and the small 2D helpers the in-game
// screens share.
#include <cstdint>

#include "Platform/D3D/D3D9.h"

// A menu image's texture (null when its slot or texture is missing).
IDirect3DTexture9* MenuImageTexture(int id);
// The texture of an interface slot (null when empty).
IDirect3DTexture9* InterfaceSlotTexture(int slot);
// A menu image drawn centred on (x, y).
void DrawMenuImageCentred(int id, float x, float y, uint32_t colour, float sx, float sy);
// The screen multiplied by a colour (a full-screen quad blended source x
// destination colour, no depth test).
void DrawScreenMultiply(uint32_t colour);
// A flat rectangle in screen pixels in `colour` (ARGB), alpha-blended.
void DrawScreenBand(float x, float y, float w, float h, uint32_t colour);

// The weapon strip's edge (image 29): its top, as the layer places it.
float WeaponStripEdgeY();

void DrawInterface2D();
void DrawGameOverlayMode0();
void DrawGameOverlayMode1();
void DrawGameOverlayMode2();
void DrawCrosshair();
// The frame's centre crosshair in play, before DrawCrosshair: the active
// cursor's texture (the crosshair, cursor 1, unless a script or an ability
// chose another) centred on the screen at its own size, then the active
// cursor goes back to 1. Nothing is drawn for a dead hero, with "disablehero"
// set, while the hero's person is remote-controlled, while the hero faces a
// usable zone (the use cursor shows there) or while the zoom is on. The
// deferred frame's (`deferredFrame`) asks only for the zone and the zoom and
// leaves the active cursor as it is.
void DrawCentreCrosshair(bool deferredFrame = false);
// The full-screen overlays of the 2D pass, before the screens: the sight while
// zoomed or at a camera node, the pictures of the tool effects 804 and 800.
void DrawScreenOverlays();
void DrawDamageFlashes4();
void DrawDamageSectors8();
void DrawDamageFlashesHud(float x, float y);
// The crosshair's fade (0..1).
extern float CrosshairFade;
// The property zone the crosshair is on (-1 none): the level's zone picked
// along the view this frame (a use, pick-up or second use zone).
int32_t TargetedZone();
