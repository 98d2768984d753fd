#include "Hero/HeroAltFrame.h"

#include "Hero/HeroView.h"
#include "Misc/Console.h"
#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/Vec3.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "Hero/HeroViewEffects.h"
#include "Sound/Sound.h"
#include "Hero/HeroMotionController.h"
#include "load3d/LevelCollision.h"
#include "persons/PersonSounds.h"
#include "persons/Persons.h"
#include "tools/Ammo.h"
#include "tools/WeaponSlots.h"
#include "load3d/Triggers.h"

HeroAltFrameState g_HeroAltFrame;

namespace {

constexpr float PI = 3.14159265f;
const char* const ZONE5_LOOP_FILE = "sounds/persons/voices_hero/underwater_stereo_l.wav";
const char* const ZONE5_LEAVE_FILE = "sounds/persons/voices_hero/water_splash.wav";

// A zone sound at the camera point; the zone's two sounds load with the
// first entry of a level.
void PlayZoneSound(int32_t slot, bool loop) {
  HeroAltFrameState& s = g_HeroAltFrame;
  if (!s.soundsLoaded) {
    s.soundsLoaded = 1;
    s.zone5LoopSound = LoadSound(ZONE5_LOOP_FILE, -1, -1, 0, false, nullptr, 1, false, false);
    s.zone5LeaveSound = LoadSound(ZONE5_LEAVE_FILE, -1, -1, 0, false, nullptr, 0, false, false);
    slot = loop ? s.zone5LoopSound : s.zone5LeaveSound;
  }
  if (slot < 0) return;
  const Vec3 at(g_HeroView.cameraPoint);
  PlaySound3D(slot, loop ? 1 : 0, !loop, &at);
}

// The movement keys scaled by the speeds, the crouch and the sprint: the
// velocity before the zones.
D3DXVECTOR3 ScaledInput(const HeroFrameInput& in, HeroMoveState& h, bool canMove, bool zone5, const Person* hero) {
  const float viewYaw = g_ViewAngles.viewYaw;
  h.previousInput = h.input;
  D3DXVECTOR3 input = HeroMoveInput(in, g_HeroControl.noclip || SlowMo, &h.movingState);
  if (!canMove) {
    input = h.velocity = h.push = D3DXVECTOR3(0, 0, 0);
    h.movingState = 0;
  }
  HeroMomentum(h, input, viewYaw);
  h.input = input;
  const bool moving = input.x != 0 || input.z != 0;
  const uint32_t motionBase = hero ? hero->motionBase : 0;
  if (MainHeroWholeBody()) {
    // The hero controller of the person runs the sprint (its run factor).
    input *= h.speedFactor * h.zoneSpeed * h.moveScale;
  } else {
    input *= h.speedFactor * h.zoneSpeed;
    if (GameMode == 1 && motionBase != 0) input *= 0.75f;
    if (h.crouching || zone5) input *= 0.5f;
    float& stamina = g_HeroWeapon.stamina;
    if (moving && motionBase == 0 && in.sprint && stamina > 0) {
      h.movingState = 2;
      stamina -= FrameStep * 0.3f;
      if (stamina > 0)
        input *= 2.5f;
      else
        stamina = 0;
    }
  }
  if (in.crouch && moving && h.movingState == 1) h.movingState = 3;
  if (in.slowWalk && moving) {
    input *= 0.5f;
    if (h.movingState == 1) h.movingState = 3;
  }
  return RotateByYaw(input, viewYaw);
}

// The crouch: a crouched hero stands up when the key is up and the standing
// box has room; the blend follows.
void Crouch(const HeroFrameInput& in, HeroMoveState& h, bool zone5) {
  if ((h.crouching || h.crouchBlend != 0) && !in.crouch && !zone5) {
    const bool blocked = !g_HeroControl.noclip && CallService(g_App.hero.crouchMainHero, false, FrameStep / 30.0f);
    if (!blocked) h.crouching = 0;
  }
  HeroCrouchBlend(h, h.crouching || zone5, InstantFrameStep * 0.15f);
}

// Climbing and water zones, gravity, and the water zone's sounds.
D3DXVECTOR3 Zones(const HeroFrameInput& in, HeroMoveState& h, D3DXVECTOR3 velocity, bool canMove, bool alive) {
  HeroAltFrameState& s = g_HeroAltFrame;
  s.wasInZone5 = s.inZone5;
  s.inZone5 = 0;
  if (in.climbZone) {
    velocity = HeroClimbStep(h, h.input, g_ViewAngles.viewPitch, g_ViewAngles.viewYaw, FrameStep, false);
  } else if (in.water) {
    s.inZone5 = 1;
    PlayZoneSound(s.zone5LoopSound, true);
    HeroWaterStep(h, h.crouching != 0, in.jumpHeld);
  } else if (canMove && alive) {
    h.push.y -= 2.5f * FrameStep;
  } else {
    velocity *= 5.0f;
    h.push = D3DXVECTOR3(0, 0, 0);
  }
  h.inWater = s.inZone5;
  if (s.wasInZone5 && !s.inZone5) {
    if (s.zone5LoopSound >= 0) StopSound(s.zone5LoopSound);
    PlayZoneSound(s.zone5LeaveSound, false);
    ++s.zone5Leaves;
  }
  return velocity;
}

// The jump cry: the person of the home slot (the hero's own body) cries, or
// the main hero when the slots hold no person.
void PlayJumpSound() {
  const WeaponSlotTable& w = g_WeaponSlots;
  int32_t person = SlotPerson(w.homeGroup, w.homeEntry);
  if (person < 0) person = MainHeroIndex;
  if (person < 0) return;
  PlayPersonSound(PSND_JUMP, person, 1, 0);
  ++g_HeroAltFrame.jumpSounds;
}

// A step (kind 0) or a landing (kind 2) under the hero's feet.
void PlayStepSound(int kind, const HeroMoveState& h, Person* hero, bool water) {
  HeroStepInputs step;
  step.person = hero;
  step.position = Vec3(h.position);
  step.crouching = h.crouching != 0;
  step.inWater = water;
  D3DXVECTOR3 feet = h.position;
  step.groundMaterial = ProbeGroundByRay(&feet);
  PlayHeroStepSound(kind, step);
  ++(kind == 2 ? g_HeroAltFrame.landingSounds : g_HeroAltFrame.stepCalls);
}

}  // namespace

void UpdateMainHeroAltFrame() {
  HeroMoveState& h = g_Hero;
  if (!h.present) return;
  HeroCameraRecord& cam = g_HeroCamera;
  const HeroFrameInput& in = g_HeroFrameInput;
  Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
  const bool alive = !hero || !hero->dead;
  // Held: the hero state, an interactive object's use locks, a script's view
  // at a way point.
  D3DXVECTOR3 heldEye;
  const bool canMove = !g_HeroControl.movementDisabled && !g_HeroControl.useLock1 && !g_HeroControl.useLock2 &&
                       !CallService(g_App.script.scriptCameraNode, &heldEye);
  const bool slowmo = SlowMo != 0;
  const bool zone5 = in.water;

  HeroCameraDistanceKeys(in);
  // Control passing to the other player-controlled body, when one waits.
  HeroControlSwitchStep();
  // Reload held: the primary magazine is refilled (the whole-body hero's own
  // controller reads the key itself).
  if (!MainHeroWholeBody() && CallService(g_App.app.actionDown, 15)) BeginHeroReloadMotion(false);
  Crouch(in, h, zone5);
  D3DXVECTOR3 velocity = ScaledInput(in, h, canMove, zone5, hero);

  // A camera path or the free camera take the view; the hero stands.
  const bool path = HeroCameraPathStep(g_CameraPlayback, FrameStep, cam);
  if (path) {
    g_HeroZoom.state = 0;
    g_HeroZoom.angle = 0;
    velocity = D3DXVECTOR3(0, 0, 0);
  } else if (slowmo) {
    cam.flyEye += velocity * InstantFrameStep * h.timeScale;
    velocity = D3DXVECTOR3(0, 0, 0);
  }

  h.boxMin = D3DXVECTOR3(-30, 0, -30);
  h.boxMax = D3DXVECTOR3(30, 180, 30);
  velocity = Zones(in, h, velocity, canMove, alive);
  if (g_HeroControl.noclip) h.push = D3DXVECTOR3(0, 0, 0);
  if (h.crouching || zone5) {
    velocity *= 0.5f;
    h.boxMax = D3DXVECTOR3(30, 100, 30);
  }
  h.boxMax.y = 180.0f - (180.0f - 100.0f) * h.crouchBlend;

  D3DXVECTOR3 flatInput = h.input;
  flatInput.y = 0;
  if (HeroTryJump(h, in.jumpPressed, canMove, g_FrameTiming.gameTime, RotateByYaw(flatInput, g_ViewAngles.viewYaw)))
    PlayJumpSound();

  h.velocity = (velocity + h.push) * (slowmo ? InstantFrameStep : FrameStep) * h.timeScale;
  bool landed = false;
  if (g_HeroControl.noclip) {
    h.position += h.velocity;
  } else {
    landed = HeroGroundStep(h, zone5, in.climbZone);
    // Contact this frame set the countdown to 4 and the step took one off.
    const bool onGround = h.groundCountdown == 3;
    // On the ground a drop of more than 45 below the highest point since the
    // last landing is a landing too; the peak starts again where the hero stands.
    if (onGround && h.storedPosition.y - h.position.y > 45.0f) landed = true;
    if (onGround) h.storedPosition = h.position;
  }
  if (h.position.y > h.storedPosition.y) h.storedPosition = h.position;
  if (landed)
    PlayStepSound(2, h, hero, zone5);
  else if (h.input.x != 0 || h.input.z != 0)
    PlayStepSound(0, h, hero, zone5);

  // The view: the hero turns with it; the camera stands at the controller's
  // eye (or the free camera's point) and looks along the view angles.
  h.yaw = g_ViewAngles.viewYaw - PI / 2;
  if (hero) hero->velocity = h.velocity;
  if (!path) {
    D3DXVECTOR3 bob(0, 0, 0);
    UpdateViewFromPerson(MainHeroIndex, &bob);
    UpdateViewFromPerson(ControlledPerson(), &bob);
    cam.roll = 0;
    cam.eye = slowmo ? cam.flyEye : g_HeroView.cameraPoint;
    cam.target = cam.eye + LookVector(g_ViewAngles.viewPitch, g_ViewAngles.viewYaw, 500.0f);
    D3DXVECTOR3 nodeEye, nodeTarget;
    if (TriggerNodeCamera(&nodeEye, &nodeTarget)) {
      g_HeroZoom.state = 0;
      g_HeroZoom.angle = 0;
    }
  }
  // Bob, kick, shake and the camera modes that take the eye away.
  ApplyHeroViewEffects(InstantFrameStep, FrameStep);
}

void PlayForwardHeroStepSound() {
  HeroMoveState& h = g_Hero;
  const int kind = h.stepSound;
  h.stepSound = -1;
  if (kind < 0 || !h.present) return;
  Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
  PlayStepSound(kind, h, hero, h.inWater != 0);
}

void StopHeroAltFrameSounds() {
  HeroAltFrameState& s = g_HeroAltFrame;
  if (s.zone5LoopSound >= 0) StopSound(s.zone5LoopSound);
}

void ResetHeroAltFrame() {
  // The water's loop stops with the level: a level that starts again keeps
  // its sound table, and the loop asked for anew would play beside it.
  StopHeroAltFrameSounds();
  g_HeroAltFrame = HeroAltFrameState();
}
