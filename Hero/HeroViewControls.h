#pragma once
// The hero's controls that run at the start of every world view: the scope
// zoom (which narrows the field of view of that same view), the weapon drop,
// the secondary attack, primary fire, the throw of a carried object and the
// grenade charge. They act only in the main view of the main map.
#include <cstdint>

#include "Misc/HeroRecords.h"

extern uint8_t ThrowGuard;
extern float ThrowDirection[3];
extern uint8_t FireReleased;
// Set while a scripted camera shot plays (the zoom angle is held at 10), and
// the level's control block.
extern uint8_t ScriptedShotActive;
// While a scripted shot plays the zoom angle is held at 10: the hero's view
// controls and the other views' script turn both call it.
void HoldZoomForScriptedShot();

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
