#pragma once
// What the hero's view adds on top of the controller's camera each frame: the
// weapon kick of the view angles (recoil) and its decay, the view limits of
// the hero state and of vehicles, the weapon bob, the camera kick offsets, and
// the camera modes that take the eye away from the hero (a script's camera
// node, remote control of a person, the killed camera after the hero's death).
#include <cstdint>

#include "Misc/HeroRecords.h"
#include "Platform/D3DXMath.h"

// What the hero state and the vehicles say about the view angles this frame
// (filled by the service `heroViewLimits`; unset: no locks, no limits).
struct HeroViewLimits {
  uint8_t rotationLocked = 0;  // the hero's controls or rotation are locked
  uint8_t viewHeld = 0;        // a multiplayer game holds the view
  uint8_t vehicleLimits = 0;   // in a vehicle whose record limits the pitch
  uint8_t viewLimits = 0;      // the hero state's view limits are on
  float yawCentre = 0, yawHalfRange = 0, pitchCentre = 0, pitchHalfRange = 0;  // radians
  int32_t heroMotion = 0;      // the hero's current motion (98, 101: no recoil decay)
};

// Weapon bob: two phases and two amplitudes, advanced while the hero moves.
struct WeaponBobState {
  float phase[2] = {0, 0};
  float amplitude[2] = {0, 0};
};
extern WeaponBobState g_WeaponBob;
constexpr float WEAPON_BOB_MAX[2] = {5.0f, 5.0f};
extern uint8_t WeaponBobEnabled;  // "weaponbob", on at load

// The hero camera's mode: 0 the controller's camera, 1 the killed camera (the
// eye rides the falling camera body after the hero's death).
extern int32_t HeroCameraMode;
constexpr int32_t HERO_CAMERA_KILLED = 1;
// Where the killed camera looks, in the camera body's space.
extern D3DXVECTOR3 KilledCameraLookOffset;

// What holds the hero's view besides the mouse (`heroStateOrientation`).
constexpr int32_t HERO_VIEW_OVERRIDE = 1, HERO_VIEW_VEHICLE = 2;

// The view angles of the frame: the accumulated angles plus the recoil (unless
// the rotation is locked), the recoil's decay, and the pitch and yaw limits.
void UpdateHeroViewAngleLimits(float frameFactor);

// The weapon bob's step for one frame (moving or still, crouched or not).
void AdvanceWeaponBob(bool moving, bool crouching, float smoothFrameFactor);

// After the hero controller: the view angles read back from the hero state's
// orientation while its camera override or a vehicle holds the view (the
// override also stops the hero: no velocity, no gravity, "noclip"), the camera shake, the weapon bob and the view
// offset of the held weapon, the camera kick, then the camera modes that
// replace the eye. Writes the hero camera's eye and target.
void ApplyHeroViewEffects(float frameFactor, float smoothFrameFactor);

// Before the hero controller moves the hero: takes back from his movement
// position the body offset (camera kick, camera shake) that the last view
// effects added, so that the offset shows for its frame and never adds up.
// A mover that placed the hero since then has already dropped it.
void TakeBackHeroBodyOffset();

// Registers "weaponbob" and "noclip".
void RegisterHeroViewConsoleVars();
