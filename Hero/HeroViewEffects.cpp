#include "Hero/HeroViewEffects.h"

#include <algorithm>
#include <cmath>

#include "Effects/CameraShake.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroController.h"
#include "Hero/HeroView.h"
#include "Hero/HeroViewControls.h"
#include "load3d/Triggers.h"
#include "persons/Persons.h"

WeaponBobState g_WeaponBob;
uint8_t WeaponBobEnabled = 1;
int32_t HeroCameraMode = 0;
D3DXVECTOR3 KilledCameraLookOffset(0, 0, 500);

namespace {

constexpr float TWO_PI = 6.28318531f;
constexpr float PI = 3.14159265f;

// The hero's body offset of the last view effects, and where it left him.
D3DXVECTOR3 bodyOffset(0, 0, 0), bodyWithOffset(0, 0, 0);
bool bodyOffsetSet = false;

void OffsetHeroBody(const D3DXVECTOR3& offset) {
  g_Hero.position += offset;
  bodyOffset += offset;
  bodyWithOffset = g_Hero.position;
  bodyOffsetSet = true;
}

void DecayTowardsZero(float& v, float step) {
  if (v > 0)
    v = std::max(0.0f, v - step);
  else if (v < 0)
    v = std::min(0.0f, v + step);
}

// The hero state's orientation gives the view angles; the first-person target
// follows them.
void ReadBackHeldView() {
  D3DXMATRIX m;
  const int held = CallService(g_App.hero.heroStateOrientation, &m);
  if (held != HERO_VIEW_OVERRIDE && held != HERO_VIEW_VEHICLE) return;
  ViewAnglesState& v = g_ViewAngles;
  v.viewYaw = v.yaw = std::atan2(m._31, m._33);
  v.viewPitch = v.pitch = std::asin(std::clamp(-m._32, -1.0f, 1.0f));
  g_Hero.yaw = v.viewYaw - PI / 2;
  D3DXMATRIX rx, ry, r;
  D3DXMatrixRotationX(&rx, v.viewPitch);
  D3DXMatrixRotationY(&ry, v.viewYaw);
  D3DXMatrixMultiply(&r, &rx, &ry);
  const D3DXVECTOR3 look(0, 0, 500);
  D3DXVECTOR3 out;
  D3DXVec3TransformNormal(&out, &look, &r);
  g_HeroCamera.target = g_HeroCamera.eye + out;
  if (held == HERO_VIEW_OVERRIDE) {
    g_Hero.velocity = g_Hero.input = D3DXVECTOR3(0, 0, 0);
    g_HeroControl.gravity = 0;
    g_HeroControl.noclip = 1;
  }
}

}  // namespace

void UpdateHeroViewAngleLimits(float frameFactor) {
  ViewAnglesState& v = g_ViewAngles;
  HeroViewLimits lim;
  CallService(g_App.hero.heroViewLimits, &lim);
  if (!lim.rotationLocked) {
    if (!lim.viewHeld) {
      v.viewYaw = v.yaw + v.yawRecoil;
      v.viewPitch = v.pitch + v.pitchRecoil;
    }
    // The kick stays while the fire motions open.
    if (lim.heroMotion != 98 && lim.heroMotion != 101) {
      DecayTowardsZero(v.yawRecoil, frameFactor * 0.01f);
      DecayTowardsZero(v.pitchRecoil, frameFactor * 0.01f);
    }
  }
  float lo = -1.5f, hi = 1.53f;
  if (g_HeroCamera.thirdPerson) {
    hi = 0.0f;
  } else if (lim.vehicleLimits) {
    lo = -0.5f, hi = 0.8f;
  } else if (lim.viewLimits && lim.yawHalfRange < TWO_PI && lim.pitchHalfRange < TWO_PI) {
    float centre = lim.yawCentre;
    if (centre < 0) centre += TWO_PI;
    else if (centre > TWO_PI) centre -= TWO_PI;
    const float before = v.viewYaw;
    if (v.viewYaw > centre + lim.yawHalfRange) v.viewYaw = v.yaw = centre + lim.yawHalfRange;
    if (v.viewYaw < centre - lim.yawHalfRange) v.viewYaw = v.yaw = centre - lim.yawHalfRange;
    if (std::fabs(v.viewYaw - before) > 0.5f) v.viewYaw -= 2.0f;
    lo = lim.pitchCentre - lim.pitchHalfRange;
    hi = lim.pitchCentre + lim.pitchHalfRange;
  }
  if (v.viewPitch > hi) v.viewPitch = v.pitch = hi;
  if (v.viewPitch < lo) v.viewPitch = v.pitch = lo;
}

void AdvanceWeaponBob(bool moving, bool crouching, float smoothFrameFactor) {
  WeaponBobState& b = g_WeaponBob;
  const float step = 2.0f * smoothFrameFactor;
  for (int i = 0; i < 2; ++i) {
    if (moving) {
      b.phase[i] += smoothFrameFactor * 0.3f * (crouching ? 0.5f : 1.0f);
      b.amplitude[i] = std::min(WEAPON_BOB_MAX[i], b.amplitude[i] + step);
    } else {
      b.amplitude[i] = std::max(0.0f, b.amplitude[i] - step);
    }
  }
}

void TakeBackHeroBodyOffset() {
  if (bodyOffsetSet && g_Hero.position == bodyWithOffset) g_Hero.position -= bodyOffset;
  bodyOffset = bodyWithOffset = D3DXVECTOR3(0, 0, 0);
  bodyOffsetSet = false;
}

void ApplyHeroViewEffects(float frameFactor, float smoothFrameFactor) {
  HeroCameraRecord& cam = g_HeroCamera;
  // A camera track places eye and target itself, with the zoom off.
  CameraTrackPlaying = g_CameraPlayback.playing ? 1 : 0;
  if (g_CameraPlayback.playing) {
    g_HeroZoom.state = 0;
    g_HeroZoom.angle = 0;
    return;
  }
  if (!cam.thirdPerson) ReadBackHeldView();
  UpdateCameraShake();

  // Weapon bob and the held weapon's view offset (first person only).
  const bool bob = WeaponBobEnabled && !g_HeroControl.noclip && CallService(g_App.entity.entityManagerMode) != 2;
  D3DXVECTOR3 offset(0, 0, 0);
  if (bob) {
    AdvanceWeaponBob(g_Hero.movingState != 0, g_Hero.crouching != 0, smoothFrameFactor);
    offset.y = std::cos(g_WeaponBob.phase[0]) * g_WeaponBob.amplitude[0];
  }
  if (!cam.thirdPerson) {
    // The first-person bodies of the hero and of the person the control was
    // switched to, with the held weapon's offset.
    UpdateViewFromPerson(MainHeroIndex, &offset);
    UpdateViewFromPerson(ControlledPerson(), &offset);
    if (CallService(g_App.network.multiplayerControlLocked)) offset = D3DXVECTOR3(0, 0, 0);
    if (bob) {
      cam.eye += offset;
      cam.target += offset;
    }
  }

  // The camera kick, decaying by the frame factor.
  CameraKickState& k = g_CameraKick;
  if (k.offset.x != 0 || k.offset.y != 0 || k.offset.z != 0) {
    cam.eye += k.offset;
    cam.target += k.offset;
    // The body goes with the kick but never down into the ground it stands
    // on: the eye takes the whole kick, the feet only its sideways and upward part.
    if (k.movesBody) OffsetHeroBody(D3DXVECTOR3(k.offset.x, std::max(0.0f, k.offset.y), k.offset.z));
    DecayTowardsZero(k.offset.x, frameFactor);
    DecayTowardsZero(k.offset.y, frameFactor);
    DecayTowardsZero(k.offset.z, frameFactor);
  }
  if (k.offset.x == 0 && k.offset.y == 0 && k.offset.z == 0) k.movesBody = 0;
  // The camera shake's offset moves the eye, its target and the hero's body.
  if (g_CameraShake.active) {
    const D3DXVECTOR3 shake = g_CameraShake.offset;
    cam.eye += shake;
    cam.target += shake;
    OffsetHeroBody(shake);
  }

  // Camera modes that take the eye away from the hero.
  D3DXVECTOR3 node;
  if (CallService(g_App.script.scriptCameraNode, &node)) cam.eye = node;
  D3DXVECTOR3 cutEye, cutTarget;
  if (TriggerNodeCamera(&cutEye, &cutTarget)) {
    cam.eye = cutEye;
    cam.target = cutTarget;
  }
  if (CallService(g_App.network.heroRemoteControl)) {
    g_HeroZoom.state = 0;
    g_HeroZoom.angle = 0;
    cam.eye = g_Hero.position;
  }
  if (HeroCameraMode == HERO_CAMERA_KILLED) {
    D3DXMATRIX pose;
    if (CallService(g_App.hero.killedCameraPose, &pose)) {
      cam.eye = D3DXVECTOR3(pose._41, pose._42, pose._43);
      D3DXVec3TransformCoord(&cam.target, &KilledCameraLookOffset, &pose);
    }
  }
  D3DXVECTOR3 dir = cam.target - cam.eye;
  if (D3DXVec3LengthSq(&dir) > 0) D3DXVec3Normalize(&cam.direction, &dir);
}

void RegisterHeroViewConsoleVars() {
  RegisterConsoleVar("weaponbob", &WeaponBobEnabled);
  RegisterConsoleVar("noclip", &g_HeroControl.noclip);
  RegisterConsoleVar("gravity", &g_HeroControl.gravity);
  // Movie recording: every frame counts 1/30 s and is written as a numbered picture.
  RegisterConsoleVar("movie", &MovieMode);
}
