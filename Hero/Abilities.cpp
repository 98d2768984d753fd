/*
 * Runs the hero's switchable abilities, which share one pool of energy held by their owner, and a
 * separate vision device with its own toggle. Activate switches an ability on or off; while it is
 * on, the base Update plays the looping voice and takes the energy. The derived updates call the
 * base one first, because it may switch the ability off for lack of energy, and then apply their
 * effect from the resulting state. The effects reach the rest of the game through shared globals:
 * the post effect parameters, the slow motion values and the hero's speed factor. TimeUpAbility
 * and GeaaDevice both write the slow motion values, so the one updated later decides them.
 */
#include "Hero/Abilities.h"

#include <strings.h>

#include <algorithm>
#include <cmath>

#include "Combat/ExplosionObjects.h"
#include "Effects/PostEffects.h"
#include "Effects/ScreenEffects.h"
#include "Hero/MutantAbilities.h"
#include "tools/WeaponSlots.h"
#include "Misc/BehaviourLog.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroJumpReset.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/UpwardCall.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "Sound/Sound.h"
#include "Sound/SoundObject.h"
#include "persons/Persons.h"

namespace {

const char* const kVoiceRoot = "SOUNDS/PERSONS/VOICES_HERO/Tavek/specAbility/";

GeaaDevice* g_geaa = nullptr;
// The eye of the previous FlashSpeed update (the camera's movement between them).
D3DXVECTOR3 g_lastEye(0, 0, 0);

void SetPostEffect(const char* name, float value) { PostEffectParamMap[name] = value; }

// The voices sound where the hero stands.
Vec3 HeroVoicePosition() { return Vec3(g_Hero.position); }

}  // namespace

// Frame time with the slow motion divided out, so that the ability timers keep their pace while
// the world is slowed. A FrameTime of 0.004 at SlowMoMult 0.2 gives 0.02; 0.05 would give 0.25 and
// is cut to 0.1, so one long frame cannot jump a timer far ahead.
float HeroOwnFrameTime() {
  float t = FrameTime;
  if (SlowMo && SlowMoMult > 0) t /= SlowMoMult;
  return std::clamp(t, 0.0001f, 0.1f);
}

// The owner gets this pointer while only the base part is constructed, so Register must not call
// methods that a derived class overrides. Without an owner the ability is left unregistered, and
// Activate never turns it on.
BaseAbility::BaseAbility(MutantAbilities* owner_, float energy, int32_t id, const char* voiceFolder)
    : energyPerSecond(energy), owner(owner_), abilityId(id) {
  const std::string folder = std::string(kVoiceRoot) + voiceFolder + "/";
  startSound = folder + "start.wav";
  processSound = folder + "process.wav";
  endSound = folder + "end.wav";
  if (owner) owner->Register(id, this);
}

BaseAbility::~BaseAbility() {
  // A set dropped while an ability is on (the mutant switched off, a saved set
  // read over it) leaves no voice looping behind it.
  StopProcessSound();
}

void BaseAbility::PlayVoice(const std::string& file) {
  if (!GameConfig.soundOn) return;
  SoundObject* voice = GetSoundObject(file, true);
  if (!voice) return;  // the sound library logs a missing or broken file once
  voice->SetPosition(HeroVoicePosition(), 0, 1000, 1);
  voice->Play(0, true);
  LOG_MSG(2, "Ability voice [" + file + "]");
}

// Checks that the remembered slot still holds this ability's loop. The range test must come before
// the table is indexed; a slot without a buffer counts as not loaded. A stale number is forgotten,
// which makes PlayProcessSound load the file again.
bool BaseAbility::ProcessSoundLoaded() {
  if (processSoundSlot < 0) return false;
  // The slot table is emptied with the level's sounds; a slot number from
  // before then names another sound or none.
  const size_t slot = size_t(processSoundSlot);
  if (slot >= SoundSlotTable.size() || !SoundSlotTable[slot]->buffer ||
      strcasecmp(SoundSlotTable[slot]->fileName, processSound.c_str()) != 0) {
    processSoundSlot = -1;
    return false;
  }
  return true;
}

void BaseAbility::PlayProcessSound() {
  if (!GameConfig.soundOn) return;
  if (!ProcessSoundLoaded()) {
    const Vec3 origin(0, 0, 0);
    processSoundSlot = LoadSound(processSound.c_str(), 0, 5000, 0, true, &origin, 1, false, true);
    if (processSoundSlot < 0) return;  // tried again on the next update
    LOG_MSG(2, "Ability voice loop [" + processSound + "]");
  }
  // The position is read anew on each call, so the loop is played where the hero is now.
  const Vec3 at = HeroVoicePosition();
  PlaySound3D(processSoundSlot, 1, false, &at);
}

void BaseAbility::StopProcessSound() {
  // The slot is checked first, since a stale number could stop a sound that belongs to something
  // else.
  if (GameConfig.soundOn && ProcessSoundLoaded()) StopSound(processSoundSlot);
}

namespace {
// The abilities' names in the log, by id.
const char* MutantAbilityName(int32_t id) {
  switch (id) {
    case ABILITY_FLASH_SPEED: return "flash speed";
    case ABILITY_XRAY: return "xray";
    case ABILITY_TIME_UP: return "time up";
    case ABILITY_MAD_WAVE: return "mad wave";
    default: return "other";
  }
}
}  // namespace

// Works as a toggle: a call on an active ability tries to switch it off, which Deactivate refuses
// during the first 0.5 seconds. Switching on needs the energy for one full second of use, for
// example 50 for time up, although Update then takes it bit by bit.
void BaseAbility::Activate(bool checkTimer) {
  // Every switch ends the player's jump, also one the timer or the energy refuse.
  HeroJumpResetRequest = 1;
  if (active) {
    Deactivate(true);
    return;
  }
  if (checkTimer && timer < reactivateDelay) return;
  if (owner) {
    // Flash speed and time up exclude each other. The running one is ended with checkTimer false,
    // so the half-second minimum cannot keep it on beside the new one.
    const int other = abilityId == ABILITY_FLASH_SPEED ? ABILITY_TIME_UP
                      : abilityId == ABILITY_TIME_UP   ? ABILITY_FLASH_SPEED
                                                       : 0;
    if (other && owner->IsAbilityActive(other)) owner->GetAbility(other)->Deactivate(false);
  }
  PlayVoice(startSound);
  if (owner && owner->energy >= energyPerSecond) {
    timer = 0;
    active = 1;
    NoteBehaviourStarted("mutant ability", MutantAbilityName(abilityId));
  }
}

// Restarts the timer, so reactivateDelay counts from the moment of switching off. Passing false
// skips the half-second minimum, for endings the player did not ask for.
void BaseAbility::Deactivate(bool checkTimer) {
  if (checkTimer && timer < 0.5f) return;
  StopProcessSound();
  HeroJumpResetRequest = 1;
  PlayVoice(endSound);
  timer = 0;
  active = 0;
}

void BaseAbility::Update(float dt) {
  // The timer runs whether the ability is on or off, as it measures both the minimum time on and
  // the delay before the next use.
  timer += HeroOwnFrameTime();
  if (!active) return;
  PlayProcessSound();
  if (!owner) return;
  // At 12.5 energy per second, a dt of 0.02 costs 0.25. When the pool cannot cover the whole step
  // nothing is taken and the ability ends at once.
  const float cost = dt * energyPerSecond;
  if (owner->energy < cost) {
    timer = 0;
    Deactivate(false);
    active = 0;
  } else {
    owner->AddEnergy(-cost);
  }
}

// Makes the same energy and delay tests as Activate without changing anything.
bool BaseAbility::CanActivate(bool checkTimer) {
  if (!owner || owner->energy < energyPerSecond) return false;
  return !checkTimer || timer >= reactivateDelay;
}

// --- FlashSpeed ---

FlashSpeedAbility::FlashSpeedAbility(MutantAbilities* owner_)
    : BaseAbility(owner_, 12.5f, ABILITY_FLASH_SPEED, "FlashSpeed") {
  reactivateDelay = 10;
}

// Blends from the normal state at x = 0 to the full effect at x = 1. The filters start from 1,
// which is no tint: a target of 0.6 at x = 0.5 gives 0.8.
void FlashSpeedAbility::Interpolate(float x) {
  speedFactor = x * speedBoost + speedBase;
  fov = x * fovBoost + fovBase;
  filterRed = x * (filterRedTarget - 1) + 1;
  filterGreen = x * (filterGreenTarget - 1) + 1;
  filterBlue = x * (filterBlueTarget - 1) + 1;
}

void FlashSpeedAbility::FadeInStep(float dt) {
  // The step that reaches fadeInTime still draws x = 1; the following call moves on to phase 2. A
  // fadeInTime of 0 goes straight to phase 2, so the division below never sees a zero.
  if (fadeInTimer < fadeInTime) {
    fadeInTimer += dt;
  } else {
    phase = 2;
    fadeInTimer = 0;
    speedFactor = speedBase + speedBoost;
    fov = fovBase + fovBoost;
    filterRed = filterRedTarget, filterGreen = filterGreenTarget, filterBlue = filterBlueTarget;
    return;
  }
  fadeInTimer = std::min(fadeInTimer, fadeInTime);
  Interpolate(fadeInTimer / fadeInTime);
}

void FlashSpeedAbility::FadeOutStep(float dt) {
  if (fadeOutTimer > 0) {
    fadeOutTimer -= dt;
  } else {
    fadeOutTimer = fadeOutTime;
    phase = 0;
    filterRed = filterGreen = filterBlue = 1;
    speedFactor = speedBase;
    fov = fovBase;
    return;
  }
  fadeOutTimer = std::max(fadeOutTimer, 0.0f);
  Interpolate(fadeOutTimer / fadeOutTime);
}

// Phases: 0 off, 1 fading in, 2 full, 3 fading out. A fade always runs to its end: switching off
// during phase 1 waits for phase 2, and switching on during phase 3 waits for phase 0.
void FlashSpeedAbility::Update(float dt) {
  BaseAbility::Update(dt);
  // Set when the fade-in has just taken its first step, so that the switch below does not advance
  // it twice in one update.
  bool stepped = false;
  if (active && phase == 0) {
    phase = 1;
    fadeOutTimer = 0;
    FadeInStep(dt);
    stepped = true;
  } else if (!active && phase == 2) {
    phase = 3;
    fadeOutTimer = fadeOutTime;
  }
  if (!stepped) {
    switch (phase) {
      case 1: FadeInStep(dt); break;
      case 2:
        speedFactor = speedBase + speedBoost;
        filterRed = filterRedTarget, filterGreen = filterGreenTarget, filterBlue = filterBlueTarget;
        fov = fovBase + fovBoost;
        break;
      case 3: FadeOutStep(dt); break;
      default: speedFactor = speedBase, fov = fovBase; break;
    }
  }
  if (phase != 0) {
    D3DXVECTOR3 move = g_Camera.eye - g_lastEye;
    move.y = 0;
    SetPostEffect("RadialBlur", 1);
    // The blur grows with the horizontal distance the camera moved since the last update: 20 units
    // give -0.3. Height is left out, so purely vertical movement adds none.
    SetPostEffect("BlurWidth", -0.015f * std::sqrt(move.x * move.x + move.z * move.z));
    SetPostEffect("ColorFilter", 1);
    SetPostEffect("FilterRedMask", filterRed);
    SetPostEffect("FilterGreenMask", filterGreen);
    SetPostEffect("FilterBlueMask", filterBlue);
  }
  // Stored in phase 0 too; otherwise the first update of a new fade would measure all the movement
  // since the last use.
  g_lastEye = g_Camera.eye;
}

// --- XRay ---

XRayAbility::XRayAbility(MutantAbilities* owner_) : BaseAbility(owner_, 0, ABILITY_XRAY, "X-Eye") {}

void XRayAbility::Update(float dt) {
  BaseAbility::Update(dt);
  if (active) SetPostEffect("NightVis", 1);
}

// --- TimeUp ---

void ApplyTimeUpSlowMotion() {
  // The world's 0.2 and the hero's factor of 5 multiply to 1, and HeroOwnFrameTime undoes the same
  // 0.2.
  SlowMo = 1;
  SlowTimeFlag = 1;  // time itself runs slow: the sounds' pitch follows it
  SlowMoMult = 0.2f;
  CombatSlow = 1;
  CombatSlowFactor = 0.05f;
  HeroSpeedFactor = 5;
  SetPostEffect("RadialBlur", 1);
  SetPostEffect("BlurWidth", 0.1f);
  SetPostEffect("Sharpen", 1);
}

void ResetSlowMotion() {
  // SlowMoMult keeps its last value; HeroOwnFrameTime ignores it once SlowMo is 0.
  SlowMo = 0;
  SlowTimeFlag = 0;
  CombatSlow = 0;
  CombatSlowFactor = 1;
  HeroSpeedFactor = 1;
}

TimeUpAbility::TimeUpAbility(MutantAbilities* owner_) : BaseAbility(owner_, 50, ABILITY_TIME_UP, "TimeUp") {}

void TimeUpAbility::Update(float dt) {
  BaseAbility::Update(dt);
  if (active)
    ApplyTimeUpSlowMotion();
  else
    ResetSlowMotion();
}

// --- MadWave ---

MadWaveAbility::MadWaveAbility(MutantAbilities* owner_) : BaseAbility(owner_, 80, ABILITY_MAD_WAVE, "MadWave") {
  reactivateDelay = 2;
}

// Works as a single shot: the first update that finds it active fires the wave and ends it, so the
// 2 second delay counts from the shot. The 80 is taken on top of the base update's small share.
void MadWaveAbility::Update(float dt) {
  BaseAbility::Update(dt);
  if (!active || !owner) return;
  CallService(g_App.personsWorld.startHeroMotion, 100, 1, 0);
  owner->SetEnergy(owner->energy - 80);
  // The wave itself: in a network game a spherical "MadWaveMP" above the
  // hero, else the "MadWave" of the view's pyramid at the eye; then the
  // screen's wave.
  if (HeroMultiplayer()) {
    D3DXVECTOR3 at = g_Camera.eye;
    // Without a person record for the hero the wave starts at the camera's eye.
    if (const Person* hero = GetPerson(MainHeroIndex))
      at = D3DXVECTOR3(hero->position.x, hero->position.y + 150.0f, hero->position.z);
    CreateExplosion("MadWaveMP", at, MainHeroIndex, EXPLOSION_MP_LOCAL);
  } else {
    CreateExplosion("MadWave", g_Camera.eye, MainHeroIndex, EXPLOSION_MAD_WAVE);
  }
  StartMadWaveEffect();
  Deactivate(false);
}

// --- the vision device ---

void GeaaDevice::Update(float dt) {
  // A disabled device returns before ResetSlowMotion, leaving the slow motion of the time up
  // ability alone.
  if (!enabled) return;
  toggleTimer += dt;
  // A held key toggles at most once per half second. The reset of toggleTimer also keeps the block
  // below from switching the device off in the update that switched it on.
  auto toggle = [this] { return CallService(g_App.app.actionDown, 78) && toggleTimer > 0.5f; };
  if (!on) {
    charge += dt * rate;
    if (toggle()) {
      StartHeroWeaponChange(0, 0);
      on = 1;
      toggleTimer = 0;
    }
  }
  if (on) {
    if (toggle()) {
      on = 0;
      toggleTimer = 0;
      StartHeroWeaponChange(2, 0);
      ResetSlowMotion();
      return;
    }
    SetPostEffect("NightVis", 1);
    if (g_Hero.movingState == 2) {
      ApplyTimeUpSlowMotion();
      return;
    }
  }
  ResetSlowMotion();
}

// Gives null when no device exists and create is false. The device stays owned here and is freed
// by DeleteGeaaDevice, after which earlier pointers to it are invalid.
GeaaDevice* GetGeaaDevice(bool create) {
  if (!g_geaa && create) g_geaa = new GeaaDevice();
  return g_geaa;
}

void DeleteGeaaDevice() {
  delete g_geaa;
  g_geaa = nullptr;
}
