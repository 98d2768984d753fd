#pragma once
// The hero's special abilities, kept by the ability set under fixed ids:
// 1 FlashSpeed (a burst of speed with a blurred, tinted view), 2 XRay (night
// vision), 3 TimeUp (slow time for the world while the hero keeps his pace),
// 4 MadWave (a one-shot shock wave). The base owns switching on and off, the
// energy cost per second, the delay before the next use and the three voices.
#include <cstdint>
#include <string>

class MutantAbilities;

enum AbilityId : int32_t { ABILITY_FLASH_SPEED = 1, ABILITY_XRAY = 2, ABILITY_TIME_UP = 3, ABILITY_MAD_WAVE = 4 };

// The hero's own frame time: the frame time divided by the slow-time scale
// while slow time runs, clamped to [0.0001, 0.1].
float HeroOwnFrameTime();

class BaseAbility {
 public:
  BaseAbility(MutantAbilities* owner, float energyPerSecond, int32_t id, const char* voiceFolder);
  virtual ~BaseAbility();
  virtual void Activate(bool checkTimer);
  virtual void Deactivate(bool checkTimer);
  virtual void Update(float dt);
  virtual bool CanActivate(bool checkTimer);
  virtual bool IsActive() { return active != 0; }

  // The saved content: the base part, the id, then the class's own values.
  template <class A>
  void Serialize(A& ar) {
    ar& active;
    ar& energyPerSecond;
    ar& timer;
    ar& reactivateDelay;
    ar& startSound;
    ar& processSound;
    ar& endSound;
    processSoundSlot = -1;
    ar& abilityId;
  }

  uint8_t active = 0;
  float energyPerSecond = 0;
  MutantAbilities* owner = nullptr;
  float timer = 0.5f;
  float reactivateDelay = 0.5f;
  std::string startSound, processSound, endSound;
  int32_t processSoundSlot = -1;
  int32_t abilityId = 0;

 protected:
  // The start and end voices: a positioned one-shot at the hero, from its start.
  void PlayVoice(const std::string& file);
  // The process voice: loaded into a slot on first use, looped at the hero
  // while the ability is on, stopped when it goes off.
  void PlayProcessSound();
  void StopProcessSound();
  // Whether processSoundSlot still holds the process voice (it is reset when not).
  bool ProcessSoundLoaded();
};

class FlashSpeedAbility : public BaseAbility {
 public:
  explicit FlashSpeedAbility(MutantAbilities* owner);
  void Update(float dt) override;
  template <class A>
  void Serialize(A& ar) {
    BaseAbility::Serialize(ar);
    for (float* f : {&speedBase, &speedFactor, &speedBoost, &fovBase, &fov, &fovBoost, &fadeInTime, &fadeInTimer,
                     &fadeOutTime, &fadeOutTimer, &filterRedTarget, &filterGreenTarget, &filterBlueTarget, &filterRed,
                     &filterGreen, &filterBlue})
      ar&* f;
    ar& phase;
  }

  float speedBase = 1, speedFactor = 1, speedBoost = 2;
  float fovBase = 70, fov = 70, fovBoost = 35;
  float fadeInTime = 1, fadeInTimer = 0;
  float fadeOutTime = 1, fadeOutTimer = 0;
  float filterRedTarget = 1.9f, filterGreenTarget = 0.54f, filterBlueTarget = 0;
  float filterRed = 1, filterGreen = 1, filterBlue = 1;
  int32_t phase = 0;  // 0 off, 1 fading in, 2 full, 3 fading out

 private:
  void Interpolate(float x);
  void FadeInStep(float dt);
  void FadeOutStep(float dt);
};

class XRayAbility : public BaseAbility {
 public:
  explicit XRayAbility(MutantAbilities* owner);
  void Update(float dt) override;
};

class TimeUpAbility : public BaseAbility {
 public:
  explicit TimeUpAbility(MutantAbilities* owner);
  void Update(float dt) override;
  // The base part, then the slow-time state, which reading restores.
  template <class A>
  void Serialize(A& ar);
};

class MadWaveAbility : public BaseAbility {
 public:
  explicit MadWaveAbility(MutantAbilities* owner);
  void Update(float dt) override;
};

// The slow-time values of TimeUp while in effect, and their rest values.
void ApplyTimeUpSlowMotion();
void ResetSlowMotion();

// The night-vision device ("activateGeaa"): once a level has enabled it, its
// key (action 78, numeric pad 8) switches the night vision on, taking the
// hero's weapon to slot (0, 0), and off again, taking it to slot (2, 0), at
// most every half second; while it is on and the hero runs, time slows for the
// world. It runs in game mode 3 and, once enabled by the level, in any other.
class GeaaDevice {
 public:
  void Update(float dt);
  float charge = 0, rate = 1;
  uint8_t on = 0, enabled = 0;
  float toggleTimer = 0;
};
// The one device, made on first use; DeleteGeaaDevice frees it.
GeaaDevice* GetGeaaDevice(bool create);
void DeleteGeaaDevice();

#include "Misc/Console.h"      // SlowMo
#include "Misc/SharedState.h"  // CombatSlow, CombatSlowFactor, HeroSpeedFactor

template <class A>
void TimeUpAbility::Serialize(A& ar) {
  BaseAbility::Serialize(ar);
  ar& SlowMo;
  ar& CombatSlow;
  ar& CombatSlowFactor;
  ar& HeroSpeedFactor;
}
