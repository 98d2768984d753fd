#pragma once
// The player's view and the main hero's movement, driven by the frame: the
// mouse look, the view angles and their limits, the camera-distance keys, and
// the hero controller with its camera modes (first person, third person,
// camera tracks, node cameras, slow-motion fly). The hero is the record below,
// moved by the mover behind the service `moveMainHero` (the physics layer's
// character controller, PhysX/HeroCharacter.h), which also shortens the hero's
// capsule while it crouches (`crouchMainHero`). The level start places the
// hero through the service `heroControllerInit`.
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

struct ViewAnglesState {
  float yaw = 0, pitch = 0;              // accumulated from the mouse
  float yawRecoil = 0, pitchRecoil = 0;  // weapon kick, decaying
  float viewYaw = 0, viewPitch = 0;      // what the view uses
  int32_t cursorX = 400, cursorY = 300;
};
extern ViewAnglesState g_ViewAngles;

// The hero record the controller moves.
struct HeroMoveState {
  bool present = false;  // a hero stands in the level
  D3DXVECTOR3 input{0, 0, 0}, previousInput{0, 0, 0};
  D3DXVECTOR3 velocity{0, 0, 0};
  D3DXVECTOR3 position{0, 0, 0};  // the movement position (feet)
  D3DXVECTOR3 storedPosition{0, 0, 0};
  D3DXVECTOR3 boxMin{-30, 0, -30}, boxMax{30, 180, 30};
  D3DXVECTOR3 push{0, 0, 0};
  int32_t jumpCounter = 0;      // 0 ground, 1 jumped or climbing, 2 water
  int32_t groundCountdown = 0;  // frames of ground contact left
  uint8_t crouching = 0, landing = 0;
  float crouchBlend = 0;
  int32_t movingState = 0;  // 0 still, 1 walking, 3 crouched or slow
  float lastJumpTime = -100.0f;
  float yaw = 0;            // the hero's yaw (view yaw - pi/2)
  uint8_t inWater = 0;
  float speedFactor = 1.3f, zoneSpeed = 1.0f, timeScale = 1.0f;
  float moveScale = 1.0f;   // the hero's person runs (2.5) or walks (1)
  bool hasSlope = false;
  float slope = 0;
  // The forward frame's step sound under the hero this frame: 0 a step, 2 a
  // landing, -1 none (the persons play it, see PlayForwardHeroStepSound).
  int8_t stepSound = -1;
};
extern HeroMoveState g_Hero;

struct HeroCameraRecord {
  D3DXVECTOR3 eye{0, 0, 0}, target{0, 0, 1}, direction{0, 0, 1};
  float distance = 350, maxDistance = 350, minDistance = 100;
  float roll = 0;
  uint8_t thirdPerson = 0;
  float smoothYaw = 0, turnFrom = 0, turnTo = 0, turnBlend = 1, turnRate = 0.005f;
  D3DXVECTOR3 flyEye{0, 0, 0};  // the slow-motion fly's eye ("slowmo")
};
extern HeroCameraRecord g_HeroCamera;

// A camera track being played: keys of position and orientation, played by time.
struct CameraPlaybackKey {
  D3DXVECTOR3 position;
  D3DXQUATERNION rotation;
};
struct CameraPlayback {
  std::vector<CameraPlaybackKey> keys;
  float time = 0;
  bool playing = false, paused = false;
};
extern CameraPlayback g_CameraPlayback;

// The controller's settings ("noclip", "gravity", "weaponbob", mouse).
struct HeroControlSettings {
  uint8_t noclip = 0;
  uint8_t gravity = 1;
  float mouseSensitivity = 0.005f;
  uint8_t invertMouse = 0;
  uint8_t movementDisabled = 0;  // hero state, locks, vehicle, script camera
  // The two control locks of an interactive object's use: while either is set
  // the key controller and the camera turning are suspended.
  uint8_t useLock1 = 0, useLock2 = 0;
};
extern HeroControlSettings g_HeroControl;

// One frame's input for the controller.
struct HeroFrameInput {
  int32_t mouseDx = 0, mouseDy = 0, wheel = 0;
  uint8_t rightButton = 0;
  bool forward = false, back = false, left = false, right = false;  // actions 0..3
  bool crouch = false, jumpPressed = false, jumpHeld = false, slowWalk = false, sprint = false;
  bool home = false, end = false, pageUp = false, pageDown = false;
  float zoomAngle = 0, fov = 70;
  bool menuOpen = false;
  bool climbZone = false, water = false;
};

// This frame's input, read once after the input polling.
extern HeroFrameInput g_HeroFrameInput;

// Mouse look (while no menu is open). With `absorbRecoil` a pull-down of the
// mouse first takes back the weapon's upward kick.
void HeroMouseLook(const HeroFrameInput& in, bool absorbRecoil = true);
// View angles with their decaying recoil and the pitch limits.
void HeroUpdateViewAngles(float frameFactor);
// The wheel and Page Up / Page Down / End change the third-person distance.
void HeroCameraDistanceKeys(const HeroFrameInput& in);
// The hero controller and the camera placement: sets the camera eye and target.
void HeroControllerStep(const HeroFrameInput& in, float frameFactor, float smoothFrameFactor, float gameTime);

// The controller's steps, each shared by the forward frame's controller above
// and the deferred frame's hero update (kavel_combat).
// The movement keys: 13 forward, 6 back, 10 to each side, and with `vertical`
// Home and End 10 up and down; any key sets the moving state to 1.
D3DXVECTOR3 HeroMoveInput(const HeroFrameInput& in, bool vertical, int32_t* movingState);
// The crouch blend: rises by `step` up to 1 while `rising`; after a landing it
// dips up to 0.35 and ends the dip; otherwise it falls by `step` to 0.
void HeroCrouchBlend(HeroMoveState& h, bool rising, float step);
// With ground contact, each strafe or forward key released this frame (0 now,
// not 0 in `h.previousInput`) keeps half of last frame's value, turned by the
// view yaw, in the push.
void HeroMomentum(HeroMoveState& h, const D3DXVECTOR3& input, float viewYaw);
// A playing camera track advances by `advance` (unless paused) and places the
// camera; it ends at the key count - 2. False when no track plays.
bool HeroCameraPathStep(CameraPlayback& track, float advance, HeroCameraRecord& cam);
// One frame in a climbing zone: gravity (unless a force zone pushed), the push
// damped and never falling, the climb chosen by the view pitch. The velocity.
D3DXVECTOR3 HeroClimbStep(HeroMoveState& h, const D3DXVECTOR3& input, float viewPitch, float viewYaw, float step,
                          bool forceZone);
// One frame in a water zone: the push damped, sinking or rising at 10, the
// jump state 2 (swimming), the crouch cleared.
void HeroWaterStep(HeroMoveState& h, bool sink, bool rise);
// The jump: pressed, from the ground (jump state 0, ground contact), allowed,
// and more than 0.5 s after the last one (a last jump in the future is pulled
// back to `now`). Adds 20 (14 crouched) up and half the turned input.
bool HeroTryJump(HeroMoveState& h, bool pressed, bool allowed, float now, const D3DXVECTOR3& turnedInput);
// The mover moves the hero by `h.velocity`; the ground-contact countdown, the
// falling push held on the ground and the landing. True when the hero landed.
bool HeroGroundStep(HeroMoveState& h, bool water, bool climb);
// (0, 0, length) turned by the pitch, then by the yaw.
D3DXVECTOR3 LookVector(float pitch, float yaw, float length);

// The camera-track pose at `time` (false: fewer than two keys).
bool CameraTrackPose(const CameraPlayback& track, float time, D3DXVECTOR3* eye, D3DXVECTOR3* target, float* roll);
// Third-person eye after a ray from the target towards the eye hit at
// `hitDistance` (negative: no hit).
D3DXVECTOR3 ThirdPersonEye(const D3DXVECTOR3& target, const D3DXVECTOR3& eye, float hitDistance);

// A vector turned by a yaw about the vertical axis.
D3DXVECTOR3 RotateByYaw(const D3DXVECTOR3& v, float yaw);

// The hero back at a start position (level load).
void PlaceHero(const D3DXVECTOR3& position, float yaw);
