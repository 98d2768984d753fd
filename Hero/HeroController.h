#pragma once
// The player's view and the main hero's movement, driven by the frame: the
// mouse look, the view angles and their limits, the camera-distance keys, and
// the hero controller with its camera modes (first person, third person,
// camera tracks, node cameras, slow-motion fly). The hero is the movement
// record `g_Hero` (Misc/HeroRecords.h), moved by the mover behind the entry
// `hero.moveMainHero` (the character capsule, Hero/HeroCharacter.h), which also
// shortens the hero's capsule while it crouches (`crouchMainHero`). The level
// start places the hero through `hero.heroControllerInit`; the frame runs the
// controller through `hero.heroMouseLook` and `heroForwardStep`.
#include <cstdint>
#include <vector>

#include "Misc/HeroRecords.h"
#include "Platform/D3DXMath.h"
#include "Platform/MathHelpers.h"  // RotateByYaw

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

// The third-person camera's yaw for this frame, following the hero's yaw:
// a change of the hero's yaw starts a turn from the camera's yaw (the shorter
// way), its blend growing by a rate of 0.005 that grows by 0.001 a frame;
// `direct` (right button held, empty hands) takes the hero's yaw at once.
float ThirdPersonSmoothYaw(HeroCameraRecord& cam, float heroYaw, bool direct, float frameFactor);

// The camera-track pose at `time` (false: fewer than two keys).
bool CameraTrackPose(const CameraPlayback& track, float time, D3DXVECTOR3* eye, D3DXVECTOR3* target, float* roll);
// Third-person eye after a ray from the target towards the eye hit at
// `hitDistance` (negative: no hit).
D3DXVECTOR3 ThirdPersonEye(const D3DXVECTOR3& target, const D3DXVECTOR3& eye, float hitDistance);

// The hero back at a start position (level load).
void PlaceHero(const D3DXVECTOR3& position, float yaw);
