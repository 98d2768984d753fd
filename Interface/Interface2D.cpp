/*
 * Draws the 2D layer over the game view: the overlay of the current game mode, letterbox bars,
 * crosshairs, full-screen pictures and the fading damage flashes. DrawInterface2D runs once a
 * frame and picks the overlay by GameMode; modes 0, 1 and 2 share one routine that takes the mode
 * as a number. Several paths may ask for the script interface, so a flag cleared at the start of
 * the frame lets just the first of them draw it. Crosshairs, overlays and damage flashes are
 * separate entry points which read the state left by input, zones and damage. Pictures are found
 * by number through the menu image table, and a missing texture means nothing is drawn.
 */
#include "Interface/Interface2D.h"

#include <algorithm>
#include <cmath>

#include "App/Input.h"
#include "Combat/WeaponMuzzle.h"
#include "Control/GameMgr.h"
#include "Entity/DeathBehaviors.h"
#include "Interface/DamageIndicator.h"
#include "Interface/GameHud.h"
#include "Interface/Menus.h"
#include "Interface/ObjectivesPanel.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/HeroRecords.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "Render/ScreenFade.h"
#include "Render/SharedTextures.h"
#include "Render/Sprites.h"
#include "Render/TextureTables.h"
#include "ScriptInterface/SIManager.h"
#include "load3d/ZoneEffects.h"
#include "persons/Persons.h"
#include "tools/ToolEffects.h"
#include "tools/WeaponSlots.h"

float CrosshairFade = 0;

namespace {

// The script interface draws once a frame, whichever path asks first.
bool g_scriptInterfaceDrawn = false;

// The flag is set before the manager is looked up, so a frame without a script interface also
// counts as done. A second draw in the same frame would pass the frame time to Draw twice.
void DrawScriptInterfaceOnce() {
  if (g_scriptInterfaceDrawn) return;
  g_scriptInterfaceDrawn = true;
  if (ScripInterfaceManager* m = GetScriptInterface()) m->Draw(getFrameTime());
}

// A factor of zero or less counts as 1, so fades and scrolling keep moving when no frame time has
// been measured.
float StepScale() { return g_FrameTiming.smoothFrameFactor > 0 ? g_FrameTiming.smoothFrameFactor : 1.0f; }

bool MainHeroDead() {
  const Person* hero = GetPerson(MainHeroIndex);
  return hero && hero->dead;
}

// With allChannels the bars are written to alpha as well (mask 0xF); afterwards the mask goes back
// to colour only (0x7), whatever it was before.
void LetterboxBars(bool allChannels) {
  if (!WideScreen || MenuPageNumber != 0 || FullScreenLayoutKind != 0) return;
  if (allChannels && RenderDevice) RenderDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  DrawLetterboxBars();
  if (allChannels && RenderDevice) RenderDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
}

// The overlay's steps 2 to 6 for game mode `mode` (0, 1 or 2).
void DrawGameOverlay(int mode) {
  LetterboxBars(mode == 1);
  SwitchWeaponSet();
  // Leaving here also skips CompleteHeroPersonChange at the end, so a pending change waits until
  // no menu, full-screen page, used object or video is in the way.
  if (MenuPageNumber != 0 || FullScreenLayoutKind != 0 || HeroUsingObject || VideoPlaying) return;
  const float now = g_FrameTiming.gameTime;
  if (mode == 0 || mode == 1) BuildWeaponList();
  // The strip itself has no drawing of its own in this build; the edge
  // below marks it while it is open.
  DrawGameHud();
  DrawScriptInterfaceOnce();
  DrawObjectives();
  DrawRadarOverlay();
  if (GameMode == 0)
    UpdateWeaponGroupKeys(ActionPressed, now);
  else
    UpdateWeaponSelection(ActionPressed, now, IsActionDown(45));
  WeaponSlotTable& t = g_WeaponSlots;
  if (t.displayOpen && !MainHeroDead()) {
    const float sx = DesignScaleX(), sy = DesignScaleY();
    if (mode == 1 && t.pendingGroup >= 0) {
      const WeaponSlot* slot = CurrentSlotAt(t.pendingGroup, t.pendingEntry);
      if (slot && slot->icon < 250)
        DrawMenuImage(slot->icon, 200 * sx, 0, SPRITE_BLEND_ALPHA, 0xFFFFFFFFu, sx, sy);
    }
    // Mode 1 takes the choice only while action 6 is held.
    if (mode != 1 || IsActionDown(6)) ApplyWeaponSelection(now);
    // Tested again because the selection may have been applied just above; the edge is drawn only
    // if the display is still open.
    if (t.displayOpen) {
      const float s = ScreenWidth / 800.0f;
      DrawMenuImage(29, 0, WeaponStripEdgeY(), SPRITE_BLEND_ALPHA, 0xFFFFFFFFu, s, s);
    }
  }
  CompleteHeroPersonChange();
}

// Falls linearly from 255 at age 0 to 0 at 3 seconds: age 1.5 gives 127.5, cut to 127.
uint8_t FlashLevel(float age) {
  const float v = (1.0f - age / 3.0f) * 255.0f;
  return uint8_t(std::clamp(v, 0.0f, 255.0f));
}

// The level goes into alpha too, so a flash loses brightness and opacity together.
uint32_t Grey(uint8_t v) { return uint32_t(v) << 24 | uint32_t(v) << 16 | uint32_t(v) << 8 | v; }

// Ages entries [0, n) of the flash table; true for an entry still to draw.
bool AgeFlash(DamageFlash& f, float now, float* age) {
  if (!f.active) return false;
  // A hit time ahead of the clock is pulled back to now. With a hit at 50 and the clock at 10, the
  // age would be -40 and the flash would stay at full level for 40 seconds before starting to
  // fade.
  if (f.hitTime > now) f.hitTime = now;
  *age = now - f.hitTime;
  if (*age > 3.0f) {
    f.active = 0;
    return false;
  }
  return true;
}

}  // namespace

// Two lookups, each with its own range check: the slot gives a handle, and the handle gives the
// entry in TextureSlots. A negative handle yields null.
IDirect3DTexture9* InterfaceSlotTexture(int slot) {
  if (slot < 0 || slot >= INTERFACE_TEXTURE_SLOTS) return nullptr;
  const int32_t handle = InterfaceTextures[slot];
  if (handle < 0 || handle >= TEXTURE_SLOTS) return nullptr;
  return TextureSlots[handle].texture;
}

IDirect3DTexture9* MenuImageTexture(int id) {
  if (id < 0 || id >= MENU_IMAGE_COUNT) return nullptr;
  return InterfaceSlotTexture(MenuImages[id].textureSlot);
}

void DrawMenuImageCentred(int id, float x, float y, uint32_t colour, float sx, float sy) {
  IDirect3DTexture9* t = MenuImageTexture(id);
  if (!t) return;
  DrawSprite(t, x, y, &MenuImages[id].rect, SPRITE_BLEND_ALPHA, 0, colour, sx, sy, 0, 0, 1);
}

void DrawScreenMultiply(uint32_t colour) {
  IDirect3DTexture9* white = ScreenWhiteTexel();
  if (!white) return;
  DrawSprite(white, 0, 0, nullptr, SPRITE_BLEND_MULTIPLY, 0, colour, ScreenWidth, ScreenHeight, 0, 0, 0);
}

// The size serves as the sprite's scale, as the texture is a single texel. An empty band is
// normal: outside mode 0 a dialog subtitle's first frame has a line count of 0 and so no height.
void DrawScreenBand(float x, float y, float w, float h, uint32_t colour) {
  IDirect3DTexture9* white = ScreenWhiteTexel();
  if (!white || w <= 0 || h <= 0) return;
  DrawSprite(white, x, y, nullptr, SPRITE_BLEND_ALPHA, 0, colour, w, h, 0, 0, 0);
}

// The 17 design pixels scale with the width, not the height, to match the uniform scale the edge
// picture is drawn with: at 1600 x 1200 the edge is at 1200 - 34 = 1166.
float WeaponStripEdgeY() { return ScreenHeight - 17.0f * (ScreenWidth / 800.0f); }

void DrawInterface2D() {
  // Must come before every path below, or the script interface would stay undrawn after the first
  // frame.
  g_scriptInterfaceDrawn = false;
  if (RenderDevice) {
    D3DVIEWPORT9 vp{};
    RenderDevice->GetViewport(&vp);
    // Only the vertical extent is widened to the full screen; X and Width keep their values.
    vp.Y = 0;
    vp.Height = DWORD(ScreenHeight);
    RenderDevice->SetViewport(&vp);
  }
  if (HeroHandsTaken == 0) {
    if (GameMode == 0)
      DrawGameOverlayMode0();
    else if (GameMode == 1)
      DrawGameOverlayMode1();
    else
      DrawGameOverlayMode2();
  } else {
    // Mode 2 keeps its overlay even while HeroHandsTaken is set. It may already have drawn the
    // script interface, in which case the call below does nothing.
    if (GameMode == 2) DrawGameOverlayMode2();
    LetterboxBars(true);
    DrawScriptInterfaceOnce();
  }
  // What the hero works while the overlay is hidden (a code lock's panel, the
  // handheld) is drawn by the script interface: it stays on the screen.
  if (HeroUsingObject && MenuPageNumber == 0 && FullScreenLayoutKind == 0 && !VideoPlaying) DrawScriptInterfaceOnce();
  if (RenderDevice) {
    RenderDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    RenderDevice->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    RenderDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    RenderDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
  }
}

void DrawGameOverlayMode0() { DrawGameOverlay(0); }
void DrawGameOverlayMode1() { DrawGameOverlay(1); }
void DrawGameOverlayMode2() { DrawGameOverlay(2); }

int32_t TargetedZone() { return g_ZoneEffects.pickedZone; }

// Mode 2 with a target, and modes 3 and 4 at any time, return before the fade, which then keeps
// its last value.
void DrawCrosshair() {
  const float cx = ScreenWidth / 2, cy = ScreenHeight / 2;
  const bool targeted = TargetedZone() != -1;
  if (GameMode == 2 && targeted) {
    if (Cursors[5].texture) DrawSprite(Cursors[5].texture, cx, cy, nullptr, SPRITE_BLEND_ALPHA, 0, AimColor, 1, 1, 0, 0, 1);
    return;
  }
  if (GameMode == 3 || GameMode == 4) {
    if (targeted && ActiveCursor >= 0 && ActiveCursor < CURSOR_COUNT && Cursors[ActiveCursor].texture)
      DrawSprite(Cursors[ActiveCursor].texture, cx, cy, nullptr, SPRITE_BLEND_ALPHA, 0, SelectAimColor, 1, 1, 0, 0, 1);
    return;
  }
  // At a step scale of 1 the fade takes ten frames from 0 to 1.
  const float step = 0.1f * StepScale();
  CrosshairFade += targeted || ActiveCursor == 2 ? step : -step;
  CrosshairFade = std::clamp(CrosshairFade, 0.0f, 1.0f);
  if (CrosshairFade <= 0) return;
  const uint32_t alpha = uint32_t(CrosshairFade * 255.0f);
  DrawMenuImageCentred(23, cx, cy, alpha << 24 | 0xFFFFFFu, DesignScaleX(), DesignScaleY());
}

// The tool effect 800's picture scrolls down the screen by this much of its
// height a thirtieth of a second.
constexpr float kEffectScrollStep = 0.01f;
float EffectOverlayScroll = 0;

void DrawScreenOverlays() {
  // The sight over the whole screen while zoomed or while a script holds the
  // view at a camera node.
  D3DXVECTOR3 node;
  if (g_HeroZoom.angle > 0 || CallService(g_App.script.scriptCameraNode, &node)) {
    if (IDirect3DTexture9* t = MenuImageTexture(499)) {
      const SpriteRect& r = MenuImages[499].rect;
      // The picture is stretched to the screen: a 1024 wide rectangle on a 1280 wide screen gets
      // scale 1.25. The minimum of 1 avoids a division by zero.
      DrawSprite(t, 0, 0, &r, SPRITE_BLEND_ALPHA, 0, 0xFFFFFFFFu, ScreenWidth / float(std::max<int32_t>(1, r.width)),
                 ScreenHeight / float(std::max<int32_t>(1, r.height)), 0, 0, 0);
    }
  }
  const int32_t effect = ToolEffectCurrentTool();
  if (effect != 804 && effect != 800) return;
  IDirect3DTexture9* t = MenuImageTexture(47);
  if (!t) return;
  const SpriteRect& r = MenuImages[47].rect;
  const float sx = ScreenWidth / float(std::max<int32_t>(1, r.width)),
              sy = ScreenHeight / float(std::max<int32_t>(1, r.height));
  if (effect == 804) {
    // The gas mask, green.
    DrawSprite(t, 0, 0, &r, SPRITE_BLEND_ALPHA, 0, 0xFF00FF00u, sx, sy, 0, 0, 0);
    return;
  }
  // 800: added to the picture's colours, scrolling.
  EffectOverlayScroll = std::fmod(EffectOverlayScroll + kEffectScrollStep * StepScale(), 1.0f);
  // Alpha is masked out during the additive draw, so the target's alpha stays as it was.
  if (RenderDevice) RenderDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0x7);
  DrawSprite(t, 0, 0, &r, SPRITE_BLEND_ADD, 0, 0xFFFFFFFFu, sx, sy, 0, EffectOverlayScroll, 0);
  if (RenderDevice) RenderDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
}

void DrawCentreCrosshair(bool deferredFrame) {
  if (!deferredFrame) {
    if (DisableHeroControls || HeroDead || MainHeroDead()) return;
    if (CallService(g_App.network.heroRemoteControl)) return;
  }
  // With a zone targeted DrawCrosshair shows the mark instead, and while zoomed the full-screen
  // sight does.
  if (TargetedZone() != -1 || g_HeroZoom.angle > 0) return;
  const int cursor = ActiveCursor >= 0 && ActiveCursor < CURSOR_COUNT ? ActiveCursor : 1;
  if (IDirect3DTexture9* t = Cursors[cursor].texture)
    DrawSprite(t, ScreenWidth / 2, ScreenHeight / 2, nullptr, SPRITE_BLEND_ALPHA, 0, 0xFFFFFFFFu, 1, 1, 0, 0, 1);
  // The cursor falls back to 1 after each normal draw, so another cursor has to be chosen again
  // every frame. A deferred frame or an early return leaves the choice alone.
  if (!deferredFrame && Cursors[1].size > 0) ActiveCursor = 1;
}

void DrawDamageFlashes4() {
  const float now = g_FrameTiming.gameTime, sx = DesignScaleX(), sy = DesignScaleY();
  const float cx = ScreenWidth / 2, cy = ScreenHeight / 2, off = 64 * sx;
  // Entries 0 to 3 sit left, above, right and below the centre, matching pictures 43 to 46.
  const float pos[4][2] = {{cx - off, cy}, {cx, cy - off}, {cx + off, cy}, {cx, cy + off}};
  for (int i = 0; i < 4; ++i) {
    float age = 0;
    if (!AgeFlash(g_DamageFlashes[i], now, &age)) continue;
    DrawMenuImageCentred(43 + i, pos[i][0], pos[i][1], Grey(FlashLevel(age)), sx, sy);
  }
}

void DrawDamageSectors8() {
  const float now = g_FrameTiming.gameTime;
  IDirect3DTexture9* t = DamageSectorTexture();
  for (int i = 0; i < 8; ++i) {
    float age = 0;
    // AgeFlash comes first in the test, so entries still expire when the texture is missing.
    if (!AgeFlash(g_DamageFlashes[i], now, &age) || !t) continue;
    DrawSpriteRotated(t, ScreenWidth / 2, ScreenHeight / 2, nullptr, SPRITE_BLEND_ALPHA, 0, Grey(FlashLevel(age)),
                      DesignScaleX(), DesignScaleY(), 0, 0, 1, g_DamageFlashes[i].angle);
  }
}

void DrawDamageFlashesHud(float x, float y) {
  const float now = g_FrameTiming.gameTime;
  IDirect3DTexture9* t = DamageHudTexture();
  const SpriteRect rect{311, 20, 184, 183};
  for (int i = 0; i < 4; ++i) {
    float age = 0;
    if (!AgeFlash(g_DamageFlashes[i], now, &age) || !t) continue;
    // Quarter turns starting at -90 degrees: entries 0 to 3 give -90, 0, 90 and 180. The entry's
    // own angle is not used here, unlike in the eight-sector drawing.
    const float angle = float(i) * 6.2831853f / 4 - 1.5707963f;
    DrawSpriteRotated(t, (x + 0.016f) * ScreenWidth, (0.715f - y) * ScreenHeight, &rect, SPRITE_BLEND_ALPHA, 0,
                      Grey(FlashLevel(age)), ScreenWidth * 0.72289157f / 1280, ScreenHeight * 0.80368096f / 1024, 0,
                      0, 1, angle);
  }
}
