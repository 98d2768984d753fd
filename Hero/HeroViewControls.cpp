#include "Hero/HeroViewControls.h"

#include <algorithm>

#include "Misc/Services.h"

uint8_t ThrowGuard = 0;
float ThrowDirection[3] = {0, 0, 0};
uint8_t FireReleased = 0;
uint8_t ScriptedShotActive = 0;

namespace {

void ZoomIn(const HeroViewState& h, const HeroViewInput& in) {
  HeroZoomState& z = g_HeroZoom;
  if (h.lock2 || in.gameTime - z.offTime <= z.rearmDelay) return;
  z.state = 1;
  z.angle += 5.0f * in.frameFactor;
  if (in.fov - z.angle < 20.0f) z.angle = in.fov - 20.0f;
  ZoomViewChanged = 1;
}

void SwitchOff(const HeroViewInput& in) {
  g_HeroZoom.angle = 0;
  g_HeroZoom.offTime = in.gameTime;
  g_HeroZoom.rearmDelay = 0.1f;
}

bool IsGrenade(const HeroViewState& h) { return h.toolId == h.grenadeTool1 || h.toolId == h.grenadeTool2; }

void ChargeGrenade(const HeroViewState& h, const HeroViewInput& in, int motion) {
  if (h.motion == motion && IsGrenade(h)) {
    if (h.animPosition == h.motionLastFrame) GrenadeCharge += GRENADE_CHARGE_RATE * in.frameFactor;
    GrenadeCharge = std::min(GrenadeCharge, GRENADE_CHARGE_MAX);
  } else {
    GrenadeCharge = GRENADE_CHARGE_BASE;
  }
}

}  // namespace

void HoldZoomForScriptedShot() {
  if (ScriptedShotActive) g_HeroZoom.angle = 10;
}

void UpdateHeroViewControls(const HeroViewState& h, const HeroViewInput& in) {
  HeroZoomState& z = g_HeroZoom;
  if (h.overrideLink) return;
  HoldZoomForScriptedShot();
  const bool zoomAllowed = h.toolId != 0 && h.toolZooms && h.motion != 124;
  if (ControlBlock || in.viewFlag != 1 || h.lock1 || h.lock2 || in.mapIndex != 0 || h.motion == 96) return;

  if (in.dropDown) CallService(g_App.tools.dropHeroWeapon);

  if (zoomAllowed && in.zoomDown && !h.carrying && h.motionBase == 0 && ThrowGuard == 0) {
    if (z.state == 0 && in.zoomPressed) {
      ZoomIn(h, in);
    } else if (z.state == 1 && in.zoomPressed) {
      SwitchOff(in);
      z.state = 0;
      ZoomViewChanged = 1;
    } else if (z.state == 1) {
      ZoomIn(h, in);
    } else {
      z.state = 0;
      ZoomViewChanged = 1;
    }
  } else if (!in.zoomDown) {
    if (z.state == 1) SwitchOff(in);
    z.state = 0;
    ZoomViewChanged = 1;
  }

  // Drift of the view while aiming with a weapon's own narrowing.
  if (h.motionBase == 128 || h.motion == 18) {
    z.angle += 2.5f * in.frameFactor;
    if (in.fov - z.angle < 40.0f) z.angle = in.fov - 40.0f;
    ZoomViewChanged = 1;
  } else if (z.angle != 0 && z.state == 0) {
    z.angle = std::max(0.0f, z.angle - 2.5f * in.frameFactor);
    ZoomViewChanged = 1;
  }

  // Secondary attack.
  if (in.secondaryDown && !h.carrying && ThrowGuard == 0) {
    if (CallService(g_App.tools.startHeroReload, 1)) CallService(g_App.personsWorld.startHeroMotion, 101, 1, 0);
    ChargeGrenade(h, in, 101);
  }

  // Primary fire and the throw of a carried object.
  if (!in.fireDown) {
    FireReleased = 1;
    if (ThrowGuard) --ThrowGuard;
    return;
  }
  if (h.carrying) {
    ThrowGuard = 1;
    std::copy(in.viewDirection, in.viewDirection + 3, ThrowDirection);
    CallService(g_App.entity.heroThrowCarried);
    return;
  }
  if (ThrowGuard) return;
  // No shot while the hero lifts, holds or throws a body (fire throws it).
  if (CallService(g_App.tools.startHeroReload, 0) && h.motion != h.motionBase + 13 && h.carryState == 0) {
    if (IsGrenade(h)) {
      if (h.motion != h.motionBase + 100 && h.motion != h.motionBase + 103)
        CallService(g_App.personsWorld.startHeroMotion, h.motionBase + 98, 1, 0);
    } else {
      CallService(g_App.personsWorld.startHeroMotion, h.motionBase + 98, 1, 0);
      FireReleased = 0;
    }
  }
  ChargeGrenade(h, in, 98);
}
