#pragma once
// The one camera shake of the game: while it runs, the frame displaces the
// camera, its look-at point and the hero's body point by a random offset that
// is drawn anew at fixed steps of real frame time. Explosions near the hero,
// a trigger action and the script start it; it ends by itself once its
// duration has passed (at a step boundary).
#include <cstdint>
#include <iosfwd>

#include "Misc/Vec3.h"

struct CameraShake {
  uint8_t active = 0;
  float amplitude = 0;  // world units; offsets lie within +- half of it
  float duration = 0;   // seconds; CAMERA_SHAKE_ENDLESS runs until stopped
  float start = 0;      // the effect clock when it was started
  float stepTimer = 0;  // thirtieths of a second until the next offset
  Vec3 offset{0, 0, 0};
};
extern CameraShake g_CameraShake;

constexpr float CAMERA_SHAKE_ENDLESS = 2000000000.0f;

// Starts (or replaces) the shake; the step timer and offset stay.
void StartCameraShake(float now, float duration, float amplitude);
// Stops it at once; start, step timer and offset stay.
void StopCameraShake();
// One frame: `now` is the effect clock, `realStep` the unsmoothed frame step
// (30 / frame rate; clamped to 0.0001..2).
void StepCameraShake(float now, float realStep);
// The frame's step with the renderer's clock and instant frame step.
void UpdateCameraShake();

// The saved-game record: active (1 byte), start, duration, amplitude (4 bytes
// each). Reading refuses a short record and leaves the shake untouched.
bool WriteCameraShake(std::ostream& out);
bool ReadCameraShake(std::istream& in);
