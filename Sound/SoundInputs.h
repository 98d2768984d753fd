#pragma once
// What the sound code reads each frame from subsystems that keep these values
// elsewhere. The owners write them (the renderer the listener and the frame
// timing, the menus the menu state);
// the sound code only reads them. "slowmomult" (SlowMoMult), the
// time-up ability's SlowTimeFlag and the video-playing flag (VideoPlaying) are read from Misc/SharedState.h.
#include <cstdint>

#include "Misc/Vec3.h"

// The camera as the sound hears it: its position and the point it looks at.
// The renderer sets it every frame before UpdateSounds.
struct SoundListener {
  Vec3 position{0, 0, 0};
  Vec3 lookAt{0, 0, 1};
};
extern SoundListener SoundListenerState;

struct SoundFrameInputs {
  float gameTime = 0.0f;           // game time (seconds) of the frame
  float frameFactor = 1.0f;        // frame length in 1/30 s, capped at 2
  float smoothFrameFactor = 1.0f;  // the smoothed frame factor
  int32_t menuState = 0;           // 0 while playing, a menu screen otherwise
  bool cameraInWater = false;      // the camera is inside an active water zone that holds the hero
};
extern SoundFrameInputs SoundFrame;
