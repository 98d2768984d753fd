#pragma once
// The sound system started on OpenAL Soft's null output for a test: sound on,
// hardware mixing, no EAX, full volumes, the listener at rest.
#include <cmath>
#include <cstdint>
#include <string>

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

// A mono 16-bit wave of a quiet tone, long enough to be still playing
// whenever a check looks.
inline std::string ToneWave(double seconds) {
  const uint32_t rate = 22050, frames = uint32_t(seconds * rate), bytes = frames * 2;
  std::string w;
  auto put16 = [&w](uint32_t v) { w.push_back(char(v & 0xFF)), w.push_back(char((v >> 8) & 0xFF)); };
  auto put32 = [&](uint32_t v) { put16(v & 0xFFFF), put16(v >> 16); };
  w += "RIFF", put32(36 + bytes), w += "WAVEfmt ", put32(16), put16(1), put16(1), put32(rate), put32(rate * 2),
      put16(2), put16(16), w += "data", put32(bytes);
  for (uint32_t i = 0; i < frames; ++i) put16(uint16_t(int16_t(3000 * std::sin(0.05 * i))));
  return w;
}
