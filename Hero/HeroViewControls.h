#pragma once
// The hero's controls that run at the start of every world view: the scope
// zoom (which narrows the field of view of that same view), the weapon drop,
// the secondary attack, primary fire, the throw of a carried object and the
// grenade charge. They act only in the main view of the main map.
#include <cstdint>

// What the block reads of the main hero (filled by the service `heroViewState`
// from the person table and the hero's controller).
struct HeroViewState {
  int32_t overrideLink = 0;  // non-zero: another object drives the hero
  int32_t toolId = 0;
  uint8_t toolZooms = 0;     // the held tool's zoom flag
  int32_t motion = 0, queuedMotion = 0, motionBase = 0;
  uint8_t carrying = 0;
  int32_t carryState = 0;  // the player's carry ability: 0 nothing held, lifted or thrown
  uint8_t lock1 = 0, lock2 = 0;
  float animPosition = 0, motionLastFrame = -1;
  int32_t grenadeTool1 = 9960, grenadeTool2 = 9999;
};

struct HeroZoomState {
  uint8_t state = 0;      // 0 zoomed out, 1 zooming in
  float angle = 0;        // degrees taken off the field of view
  float rearmDelay = 0;   // seconds of game time
  float offTime = -100;   // game time the zoom was last switched off
};
extern HeroZoomState g_HeroZoom;

extern uint8_t ThrowGuard;
extern float ThrowDirection[3];
extern uint8_t FireReleased;
extern float GrenadeCharge;
constexpr float GRENADE_CHARGE_BASE = 100, GRENADE_CHARGE_RATE = 10, GRENADE_CHARGE_MAX = 400;
// Set while a scripted camera shot plays (the zoom angle is held at 10), and
// the level's control block.
extern uint8_t ScriptedShotActive;
// While a scripted shot plays the zoom angle is held at 10: the hero's view
// controls and the other views' script turn both call it.
void HoldZoomForScriptedShot();
extern uint8_t ControlBlock;
// Set whenever the zoom changes (the view rebuilds its projection).
extern uint8_t ZoomViewChanged;

// The frame's inputs of the block.
struct HeroViewInput {
  bool dropDown = false;            // action 36
  bool zoomPressed = false, zoomDown = false;  // action 34 pressed this frame, held
  bool secondaryDown = false;       // action 7
  bool fireDown = false;            // action 6
  float fov = 70, frameFactor = 1, gameTime = 0;
  int32_t viewFlag = 1, mapIndex = 0;
  float viewDirection[3] = {0, 0, 1};
};

// One call per world view.
void UpdateHeroViewControls(const HeroViewState& hero, const HeroViewInput& in);
