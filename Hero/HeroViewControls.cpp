#include "Hero/HeroViewControls.h"

#include <algorithm>

#include "Misc/Services.h"
#include "persons/Persons.h"
#include "tools/Ammo.h"
#include "tools/PlacedTools.h"
#include "tools/WeaponSlots.h"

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

  if (in.dropDown) DropHeroWeapon(MainHeroIndex, in.gameTime);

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

  // Secondary attack: the ability weapon's attack needs a target the set has
  // locked onto and an ability that can be switched on.
  const bool abilityWeapon = h.hasAbilities && h.toolId == h.abilityToolId;
  if (in.secondaryDown && !h.carrying && ThrowGuard == 0) {
    FireAcknowledge = 0;
    const bool blocked = abilityWeapon && (!h.abilityCanActivate || h.abilityLockedTarget == -1);
    const bool noTargetInMultiplayer = h.multiplayer && h.hasAbilities && h.abilityLockedTarget == -1;
    bool attacks = false;
    if (!noTargetInMultiplayer && !blocked && StartHeroReload(true) != 0) {
      CallService(g_App.personsWorld.startHeroMotion, abilityWeapon ? h.abilityAttackMotion : 101, 1, 0);
      attacks = true;
    }
    // Let go of: the ability attack stops.
    if (!attacks && abilityWeapon && h.queuedMotion == h.abilityAttackMotion)
      CallService(g_App.personsWorld.startHeroMotion, 0, 0, 0);
    ChargeGrenade(h, in, 101);
  }

  // Primary fire and the throw of a carried object.
  if (!in.fireDown) {
    FireReleased = 1;
    FireLatch = 0;
    if (ThrowGuard) --ThrowGuard;
    return;
  }
  if (FireLatch) return;
  if (h.carrying) {
    ThrowGuard = 1;
    std::copy(in.viewDirection, in.viewDirection + 3, ThrowDirection);
    CallService(g_App.entity.heroThrowCarried);
    return;
  }
  if (ThrowGuard) return;
  FireAcknowledge = 0;
  // No shot while the hero lifts, holds or throws a body (fire throws it),
  // nor with the ability weapon while the set lacks the energy for a use.
  const bool blocked = abilityWeapon && !h.abilityHasEnergy;
  if (StartHeroReload(false) != 0 && h.motion != h.motionBase + 13 && h.carryState == 0 && !blocked) {
    const int32_t base = h.motionBase;
    if (IsGrenade(h)) {
      if (h.motion != base + 100 && h.motion != base + 103)
        CallService(g_App.personsWorld.startHeroMotion, base + 98, 1, 0);
    } else if (abilityWeapon) {
      const int32_t q = h.queuedMotion;
      if (q == base || q == base + 1 || q == base + 2 || q == base + 9 || q == base + 13)
        CallService(g_App.personsWorld.startHeroMotion, base + h.abilityMotionOffset, 1, 1);
    } else {
      // A new burst counts its shots from 0; an auto-fire tool pressed again
      // while its shot motion is still queued keeps firing by itself.
      if (h.queuedMotion != 98) {
        if (WeaponSlot* slot = CurrentSlot()) slot->shotCount = 0;
        FireReleased = 0;
      }
      const bool autoFire = FireReleased == 1 && h.slotShots != 0 &&
                            (h.slotTool == AUTO_FIRE_TOOL_A || h.slotTool == AUTO_FIRE_TOOL_B);
      if (autoFire)
        CallService(g_App.personsWorld.startHeroAutoFire, base + 98);
      else
        CallService(g_App.personsWorld.startHeroMotion, base + 98, 1, 0);
      FireReleased = 0;
    }
  }
  ChargeGrenade(h, in, 98);
}
