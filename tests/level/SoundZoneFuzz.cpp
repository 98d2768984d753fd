// Fuzz target: the level's sound data of arbitrary bytes (the sound-zone
// section, the placed-sound section and the ambience values, in scene-file
// order) through what a level run does with it: the readers, the ambience and
// zone sounds loaded into slots, the placed sounds, and frames of the sound
// update with the camera at each zone and under water, then the slots freed.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Sound/SoundWiring.h"
#include "load3d/SoundRecords.h"

namespace {

void WriteFile(const char* name, const std::string& bytes) {
  std::filesystem::path p(name);
  std::filesystem::create_directories(p.parent_path());
  if (FILE* f = std::fopen(name, "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
}

// A short mono 16-bit wave file of silence.
std::string Wave() {
  std::string data(400, '\0');
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  std::string body = "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(22050) + u32(44100) + u16(2) + u16(16) + "data" +
                     u32(uint32_t(data.size())) + data;
  return "RIFF" + u32(uint32_t(body.size())) + body;
}

struct Setup {
  Setup() {
    char tmpl[] = "/tmp/kavel_soundzonefuzz_XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    std::filesystem::current_path(made ? made : "/tmp");
    // The files the seeds name.
    for (const char* name : {"sounds/level.wav", "sounds/zone.wav", "sounds/drip.wav", "sounds/var01.wav",
                             "sounds/var02.wav", "sounds/var03.wav", "sounds/var04.wav"})
      WriteFile(name, Wave());
    GameConfig.soundOn = 1;
    GameConfig.hardwareSound = 1;
    GameConfig.eaxOn = 1;
    GameConfig.soundVolume = 100;
    GameConfig.effectsVolume = 100;
    GameConfig.musicOn = 0;
    InitSound();
    WireSoundServices();
    folder = std::filesystem::current_path();
  }
  ~Setup() {
    ShutdownSound();
    std::error_code ec;
    std::filesystem::current_path("/tmp", ec);
    std::filesystem::remove_all(folder, ec);
  }
  std::filesystem::path folder;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  le::Reader r(data, size);
  std::string error;
  ReadSoundZoneSection(r, SoundZones, &error);
  ReadLevelSoundSection(r, LevelSounds, &error);
  ReadLevelAmbienceValues(r, LevelAmbience);

  ResetSoundZoneState();
  LoadLevelAmbientSounds();
  InitSoundZones();
  LoadLevelSoundSlots();
  SoundFrame = SoundFrameInputs();
  SoundListenerState = SoundListener();
  auto frames = [](int n) {
    for (int i = 0; i < n; ++i) {
      SoundFrame.gameTime += SoundFrame.frameFactor / 30.0f;
      UpdateSounds();
    }
  };
  frames(2);
  for (size_t z = 0; z < SoundZones.size() && z < 8; ++z) {
    const Vec3& c = SoundZones[z].centre;
    if (std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z)) SoundListenerState.position = c;
    SoundFrame.frameFactor = 40.0f;  // long frames: a crossfade ends within a few
    frames(3);
  }
  SoundFrame.cameraInWater = true;
  frames(1);
  SoundListenerState.position = Vec3(1e7f, 0, 0);
  frames(4);

  FreeSoundSlots();
  LevelAmbientSlot = -1;
  for (int32_t& v : LevelVariantSlots) v = -1;
  SoundZones.clear();
  LevelSounds.clear();
  return 0;
}
