#include "Hero/HeroController.h"
#include "Hero/HeroView.h"

#include <algorithm>
#include <cmath>

#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Hero/HeroViewControls.h"
#include "Hero/HeroViewEffects.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "Sound/Sound.h"
#include "load3d/LoadLevel.h"
#include "load3d/Triggers.h"

namespace {

constexpr float PI = 3.14159265f;

void ZeroBelow(D3DXVECTOR3& v, float limit) {
  if (std::fabs(v.x) < limit) v.x = 0;
  if (std::fabs(v.y) < limit) v.y = 0;
  if (std::fabs(v.z) < limit) v.z = 0;
}

}  // namespace

D3DXVECTOR3 LookVector(float pitch, float yaw, float length) {
  D3DXMATRIX rx, ry, m;
  D3DXMatrixRotationX(&rx, pitch);
  D3DXMatrixRotationY(&ry, yaw);
  D3DXMatrixMultiply(&m, &rx, &ry);
  const D3DXVECTOR3 v(0, 0, length);
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &v, &m);
  return out;
}

void PlaceHero(const D3DXVECTOR3& position, float yaw) {
  g_Hero = HeroMoveState();
  g_Hero.present = true;
  g_Hero.position = g_Hero.storedPosition = position;
  g_Hero.yaw = yaw;
  g_ViewAngles = ViewAnglesState();
  g_ViewAngles.yaw = g_ViewAngles.viewYaw = yaw + PI / 2;
  g_HeroCamera.eye = g_HeroCamera.flyEye = position;
}

void HeroMouseLook(const HeroFrameInput& in, bool absorbRecoil) {
  if (in.menuOpen || in.layoutShown) return;
  const float factor = in.zoomAngle != 0 && in.fov != 0 ? 1.0f - in.zoomAngle / in.fov : 1.0f;
  // The options screen's mouse settings (configuration fields 50 and 51).
  const float s = GameConfig.mouseSensitivity;
  g_ViewAngles.yaw += float(in.mouseDx) * s * factor;
  const float dp = float(in.mouseDy) * s * factor;
  if (GameConfig.mouseSetting2 != 0.0f) {
    g_ViewAngles.pitch -= dp;
  } else if (absorbRecoil && g_ViewAngles.pitchRecoil != 0 && dp > 0) {
    g_ViewAngles.pitchRecoil += dp;  // the kick absorbs the pull-down
    if (g_ViewAngles.pitchRecoil > 0) g_ViewAngles.pitchRecoil = 0;
  } else {
    g_ViewAngles.pitch += dp;
  }
}

void HeroUpdateViewAngles(float frameFactor) { UpdateHeroViewAngleLimits(frameFactor); }

void HeroCameraDistanceKeys(const HeroFrameInput& in) {
  HeroCameraRecord& c = g_HeroCamera;
  c.distance += float(in.wheel) / 5.0f;
  if (in.pageUp) c.distance += 10;
  if (in.pageDown) c.distance -= 10;
  if (in.end) c.distance = c.maxDistance;
  c.distance = std::clamp(c.distance, c.minDistance, c.maxDistance);
}

D3DXVECTOR3 ThirdPersonEye(const D3DXVECTOR3& target, const D3DXVECTOR3& eye, float hitDistance) {
  if (hitDistance < 0) return eye;
  D3DXVECTOR3 dir = eye - target;
  D3DXVec3Normalize(&dir, &dir);
  float d = hitDistance - 20.0f;
  if (d < 0) d = 10.0f;
  return target + dir * d;
}

bool CameraTrackPose(const CameraPlayback& track, float time, D3DXVECTOR3* eye, D3DXVECTOR3* target, float* roll) {
  const int n = int(track.keys.size());
  if (n < 2) return false;
  const float t = std::clamp(time, 0.0f, float(n - 1));
  const int a = int(std::floor(t)), b = std::min(int(std::ceil(t)), n - 1);
  const float f = t - float(a);
  const CameraPlaybackKey& ka = track.keys[size_t(a)];
  const CameraPlaybackKey& kb = track.keys[size_t(b)];
  D3DXQUATERNION q;
  D3DXVECTOR3 d = kb.position - ka.position;
  if (D3DXVec3LengthSq(&d) <= 10000.0f) {
    *eye = ka.position + d * f;
    D3DXQuaternionSlerp(&q, &ka.rotation, &kb.rotation, f);
  } else {
    *eye = kb.position;
    q = kb.rotation;
  }
  D3DXMATRIX r;
  D3DXMatrixRotationQuaternion(&r, &q);
  *target = *eye + D3DXVECTOR3(r._21, -r._22, r._23);
  *roll = std::asin(std::clamp(r._12, -1.0f, 1.0f));
  return true;
}

D3DXVECTOR3 HeroMoveInput(const HeroFrameInput& in, bool vertical, int32_t* movingState) {
  D3DXVECTOR3 input(0, 0, 0);
  if (vertical) {
    if (in.home) input.y += 10;
    if (in.end) input.y -= 10;
  }
  *movingState = 0;
  if (in.forward) input.z += 13, *movingState = 1;
  if (in.back) input.z -= 6, *movingState = 1;
  if (in.left) input.x -= 10, *movingState = 1;
  if (in.right) input.x += 10, *movingState = 1;
  return input;
}

void HeroCrouchBlend(HeroMoveState& h, bool rising, float step) {
  if (rising) {
    h.crouchBlend = std::min(1.0f, h.crouchBlend + step);
  } else if (h.landing) {
    h.crouchBlend += step;
    if (h.crouchBlend >= 0.35f) h.crouchBlend = 0.35f, h.landing = 0;
  } else {
    h.crouchBlend = std::max(0.0f, h.crouchBlend - step);
  }
}

void HeroMomentum(HeroMoveState& h, const D3DXVECTOR3& input, float viewYaw) {
  if (h.groundCountdown <= 0) return;
  D3DXVECTOR3 carry(0, 0, 0);
  if (input.x == 0 && h.previousInput.x != 0) carry.x = h.previousInput.x;
  if (input.z == 0 && h.previousInput.z != 0) carry.z = h.previousInput.z;
  if (carry.x != 0 || carry.z != 0) h.push += RotateByYaw(carry, viewYaw) * 0.5f;
}

float ThirdPersonSmoothYaw(HeroCameraRecord& cam, float heroYaw, bool direct, float frameFactor) {
  if (direct) {
    cam.smoothYaw = cam.turnFrom = cam.turnTo = heroYaw;
    cam.turnBlend = 1;
    return cam.smoothYaw;
  }
  if (heroYaw != cam.turnTo) {
    // A new turn from where the camera is, the shorter way round.
    float to = heroYaw;
    while (to - cam.smoothYaw > PI) to -= 2 * PI;
    while (to - cam.smoothYaw < -PI) to += 2 * PI;
    cam.turnFrom = cam.smoothYaw;
    cam.turnTo = heroYaw;
    cam.turnTarget = to;
    cam.turnBlend = 0;
    cam.turnRate = 0.005f;
  }
  if (cam.turnBlend < 1) {
    cam.turnBlend = std::min(1.0f, cam.turnBlend + cam.turnRate * frameFactor);
    cam.turnRate += 0.001f;
  }
  cam.smoothYaw = cam.turnFrom + (cam.turnTarget - cam.turnFrom) * cam.turnBlend;
  return cam.smoothYaw;
}

bool HeroCameraPathStep(CameraPlayback& track, float advance, HeroCameraRecord& cam) {
  if (!track.playing) return false;
  if (!track.paused) track.time += advance;
  D3DXVECTOR3 eye, target;
  float roll;
  if (CameraTrackPose(track, track.time, &eye, &target, &roll)) {
    cam.eye = eye;
    cam.target = target;
    cam.roll = roll;
  }
  if (track.time >= float(track.keys.size()) - 2.0f) {
    track.playing = false;
    track.time = 0;
  }
  return true;
}

D3DXVECTOR3 HeroClimbStep(HeroMoveState& h, const D3DXVECTOR3& input, float viewPitch, float viewYaw, float step,
                          bool forceZone) {
  const bool grounded = h.groundCountdown > 0;
  h.storedPosition = h.position;
  if (!forceZone) h.push.y -= 2.5f * step;
  if (h.push.y < 0) h.push.y = 0;
  h.push *= 0.9f;
  ZeroBelow(h.push, 0.05f);
  h.jumpCounter = 1;
  D3DXVECTOR3 climb = input;
  const bool up = viewPitch <= 0.7f;
  if (input.z > 0) {
    if (up || !grounded) climb.y = up ? 10.0f : -10.0f, climb.z = 0;
  } else if (input.z < 0) {
    if (!up || !grounded) climb.y = up ? -10.0f : 10.0f, climb.z = 0;
  }
  return RotateByYaw(climb, viewYaw);
}

void HeroWaterStep(HeroMoveState& h, bool sink, bool rise) {
  h.storedPosition = h.position;
  h.push *= D3DXVec3LengthSq(&h.push) > 5625.0f ? 0.9f : 0.95f;
  ZeroBelow(h.push, 0.001f);
  if (sink)
    h.push = D3DXVECTOR3(0, -10, 0);
  else if (rise)
    h.push = D3DXVECTOR3(0, 10, 0);
  h.jumpCounter = 2;
  h.crouching = 0;
}

bool HeroTryJump(HeroMoveState& h, bool pressed, bool allowed, float now, const D3DXVECTOR3& turnedInput) {
  if (h.lastJumpTime > now) h.lastJumpTime = now;
  if (!pressed || h.jumpCounter != 0 || !allowed || now - h.lastJumpTime <= 0.5f || h.groundCountdown <= 0)
    return false;
  h.jumpCounter = 1;
  h.lastJumpTime = now;
  h.push.y += h.crouching ? 14.0f : 20.0f;
  h.push += turnedInput * 0.5f;
  return true;
}

bool HeroGroundStep(HeroMoveState& h, bool water, bool climb) {
  // The mover (the physics layer's character controller) takes the
  // displacement and the position it starts from, and gives back where the
  // hero ends and whether it stands on the ground.
  D3DXVECTOR3 moved = h.position;
  bool contact;
  if (g_App.hero.moveMainHero) {
    contact = g_App.hero.moveMainHero(h.velocity, &moved);
  } else {
    moved += h.velocity;
    // No mover: the hero walks on the plane it stands on.
    moved.y = h.position.y;
    contact = true;
  }
  if (contact) h.groundCountdown = 4;
  h.position = moved;
  if (h.groundCountdown > 0) --h.groundCountdown;
  bool landed = false;
  if (h.groundCountdown > 0) {
    if (h.push.y < 0) h.push.y = h.hasSlope ? h.slope : -0.5f;
    if (h.jumpCounter >= 2 && !water) h.jumpCounter = 0, h.landing = 1, landed = true;
    if (h.jumpCounter == 1 && !climb && h.push.y <= 0) h.jumpCounter = 0, h.landing = 1, landed = true;
  }
  return landed;
}

void HeroControllerStep(const HeroFrameInput& in, float frameFactor, float smoothFrameFactor, float gameTime) {
  HeroMoveState& h = g_Hero;
  HeroCameraRecord& cam = g_HeroCamera;
  const HeroControlSettings& set = g_HeroControl;
  const float viewYaw = g_ViewAngles.viewYaw, viewPitch = g_ViewAngles.viewPitch;
  const bool slowmo = SlowMo != 0;

  h.stepSound = -1;
  TakeBackHeroBodyOffset();
  // Control passing between the hero and the person he controls, once the
  // two bodies' motions allow it (the first-person controller's first step).
  if (!cam.thirdPerson) HeroControlSwitchStep();
  // Movement input.
  h.previousInput = h.input;
  D3DXVECTOR3 input = HeroMoveInput(in, set.noclip || slowmo, &h.movingState);
  // "gravity" is the controller's: off while the hero is held, on otherwise.
  D3DXVECTOR3 heldEye;
  const bool heldAtNode = CallService(g_App.script.scriptCameraNode, &heldEye);
  const bool held = set.movementDisabled || set.useLock1 || set.useLock2 || heldAtNode;
  if (held) {
    input = D3DXVECTOR3(0, 0, 0);
    h.velocity = h.push = D3DXVECTOR3(0, 0, 0);
  }
  g_HeroControl.gravity = held ? 0 : 1;
  const bool gravity = set.gravity != 0;
  // A dead hero's body neither walks nor keeps the knocks of the shots that
  // killed him (on the ground nothing else takes them off): it falls only.
  if (CallService(g_App.entity.heroDead)) {
    input = D3DXVECTOR3(0, 0, 0);
    h.push.x = h.push.z = 0;
  }

  // Crouch blend, with the dip after a landing. The hero's capsule follows the
  // crouch (not in water, not without collisions) and keeps the hero crouched
  // where there is no room to stand up.
  h.crouching = in.crouch ? 1 : 0;
  if (!set.noclip && CallService(g_App.hero.crouchMainHero, in.crouch && !in.water, smoothFrameFactor / 30.0f))
    h.crouching = 1;
  HeroCrouchBlend(h, h.crouching || h.inWater, frameFactor * 0.15f);

  D3DXVECTOR3 rotated = RotateByYaw(input, viewYaw);
  HeroMomentum(h, input, viewYaw);
  h.input = input;
  const float speed = h.speedFactor * h.zoneSpeed * h.moveScale;
  rotated *= speed;
  const bool anyInput = input.x != 0 || input.z != 0;
  if (in.crouch && anyInput) h.movingState = 3;
  if (in.slowWalk && anyInput) rotated *= 0.5f, h.movingState = 3;

  // Camera track playback.
  if (HeroCameraPathStep(g_CameraPlayback, smoothFrameFactor, cam)) return;
  // The slow-motion fly: the eye moves by the input; the hero stands.
  if (slowmo) {
    cam.flyEye += RotateByYaw(input, viewYaw) * frameFactor * h.timeScale;
    input = rotated = D3DXVECTOR3(0, 0, 0);
  } else {
    cam.roll = 0;
  }

  h.boxMin = D3DXVECTOR3(-30, 0, -30);
  h.boxMax = D3DXVECTOR3(30, 180, 30);
  D3DXVECTOR3 velocity = rotated;

  const bool wasInWater = h.inWater != 0;
  if (wasInWater && !in.water) StopSound(LevelUnderwaterSound());  // out of the water
  if (in.climbZone) {
    velocity = HeroClimbStep(h, input, viewPitch, viewYaw, smoothFrameFactor, false);
  } else if (in.water) {
    // The water's sounds at the eye: the splash on the first frame in it, the
    // underwater loop from then on.
    const Vec3 eye(cam.eye.x, cam.eye.y, cam.eye.z);
    if (wasInWater)
      PlaySound3D(LevelUnderwaterSound(), 1, false, &eye);
    else
      PlaySound3D(LevelWaterSplashSound(), 0, true, &eye);
    HeroWaterStep(h, h.crouching != 0, in.jumpHeld);
    h.inWater = 1;
  } else {
    h.inWater = 0;
    if (gravity)
      h.push.y -= 2.5f * smoothFrameFactor;
    else
      h.push = D3DXVECTOR3(0, 0, 0), velocity *= 5.0f;
  }
  if (set.noclip) h.push = D3DXVECTOR3(0, 0, 0);
  if (h.crouching || in.water) {
    velocity *= 0.5f;
    h.boxMax = D3DXVECTOR3(30, 100, 30);
  }
  h.boxMax.y = 180.0f - (180.0f - 100.0f) * h.crouchBlend;

  // Jump: only from the ground, with gravity, and not again within 0.5.
  HeroTryJump(h, in.jumpPressed, gravity, gameTime, rotated);

  h.velocity = (h.push + velocity) * h.timeScale * (slowmo ? frameFactor : smoothFrameFactor);
  bool landed = false;
  if (set.noclip)
    h.position += h.velocity;
  else
    landed = HeroGroundStep(h, in.water, in.climbZone);
  if (h.position.y > h.storedPosition.y) h.storedPosition = h.position;
  // Steps sound while the hero moves, a landing when he comes down.
  if (landed)
    h.stepSound = 2;
  else if (input.x != 0 || input.z != 0)
    h.stepSound = 0;

  h.yaw = viewYaw - PI / 2;
  const D3DXVECTOR3 eyeHeight(0, h.boxMax.y - 20.0f, 0);
  D3DXVECTOR3 nodeEye = cam.eye, nodeTarget = cam.target;
  if (TriggerNodeCamera(&nodeEye, &nodeTarget)) {
    // A trigger's node camera: the view is the nodes', without zoom.
    g_HeroZoom.state = 0;
    g_HeroZoom.angle = 0;
    cam.eye = nodeEye;
    cam.target = nodeTarget;
  } else if (cam.thirdPerson) {
    // The camera turns after the hero's yaw smoothly, unless the right button
    // holds it or the hero's hands are empty.
    HeroViewState held;
    const bool handsEmpty =
        !CallService(g_App.personsWorld.heroViewState, &held) || held.toolId == 0 || held.toolId == 64;
    const float orbitYaw = ThirdPersonSmoothYaw(cam, viewYaw, in.rightButton != 0 || handsEmpty, frameFactor);
    g_ViewAngles.viewYaw = orbitYaw;
    const D3DXVECTOR3 target = h.position + D3DXVECTOR3(0, 180, 0);
    const D3DXVECTOR3 eye = target - LookVector(viewPitch, orbitYaw, cam.distance);
    D3DXVECTOR3 hit;
    float distance = -1;
    if (RayCastClosestOnSegment(target, eye, 3u, &hit)) {
      const D3DXVECTOR3 toHit = hit - target;
      distance = D3DXVec3Length(&toHit);
    }
    cam.target = target;
    cam.eye = ThirdPersonEye(target, eye, distance);
  } else {
    cam.eye = slowmo ? cam.flyEye : h.position + eyeHeight;
    cam.target = cam.eye + LookVector(viewPitch, viewYaw, 500.0f);
  }
  cam.direction = cam.target - cam.eye;
  D3DXVec3Normalize(&cam.direction, &cam.direction);
}
