#pragma once
// The main hero's whole update of the deferred frame: the movement keys with
// sprint and stamina, the crouch, the momentum, camera paths, the free camera,
// climbing and swimming zones with their sounds, the jump, the mover's step,
// the camera placement with bob, kick and shake. It shares each step with the
// forward frame's controller (Hero/HeroController.h).
#include <cstdint>

// What the deferred frame's hero update keeps besides the hero record.
struct HeroAltFrameState {
  uint8_t inZone5 = 0, wasInZone5 = 0;   // in a water zone this frame, last frame
  int32_t zone5LoopSound = -1, zone5LeaveSound = -1;  // sound slots, -1 none
  uint8_t soundsLoaded = 0;              // the zone's sounds were asked for this level
  uint32_t zone5Leaves = 0;              // leave sounds played this level
  uint32_t jumpSounds = 0;               // jump cries played this level
  uint32_t landingSounds = 0;            // landing sounds asked for this level
  uint32_t stepCalls = 0;                // frames that asked for a step sound (every
                                         // 0.4 s, 0.6 crouched, one of them plays)
};
extern HeroAltFrameState g_HeroAltFrame;

// One deferred frame of the main hero (reads the frame's input of
// `g_HeroFrameInput`); places the camera of the frame.
void UpdateMainHeroAltFrame();
// The forward frame's step or landing sound that the hero controller asked for
// this frame (`HeroMoveState::stepSound`), played once on the hero's person;
// the controlled-person update calls it.
void PlayForwardHeroStepSound();
// A new level: the zones and their sounds start again (a loop that plays stops).
void ResetHeroAltFrame();
// The water zone's loop stops; the zone flags stay (a level started again
// after a saved game was read keeps the flags the hero's record gave).
void StopHeroAltFrameSounds();
