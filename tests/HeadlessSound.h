#pragma once
// The sound system started on OpenAL Soft's null output for a test: sound on,
// hardware mixing, no EAX, full volumes, the listener at rest.
#include "Misc/GameConfig.h"
#include "Sound/Sound.h"

inline void StartHeadlessSound() {
  GameConfig.soundOn = 1;
  GameConfig.hardwareSound = 1;
  GameConfig.eaxOn = 0;
  GameConfig.soundVolume = 100;
  GameConfig.effectsVolume = 100;
  SoundListenerState = SoundListener();
  InitSound();
}
