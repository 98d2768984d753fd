// What the player hears of the level ambience, the sound zones and the
// blockers: scenes played frame by frame through OpenAL Soft's wave-file output
// and the written wave measured with a Goertzel filter.
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "generators/levelgen/SoundFixtures.h"
#include "SoundRender.h"
#include "SoundTestEnv.h"
#include "Sound/SoundWiring.h"
#include "Sound/SoundZones.h"
#include "tests/ScopedServices.h"

using namespace sndtest;

namespace {

constexpr double kRate = 44100.0;
// The scenes run ten times faster than the game clock: a frame of 0.1 s of game
// time (frame factor 3) every 10 ms, so that a crossfade of 3.3 s is heard in
// a third of a second.
constexpr float kFrameFactor = 3.0f;

// Whole periods: 4410 frames hold 44 periods of 440 Hz and 100 of 1 kHz, so
// the loops join without a click.
std::string LoopTone(double hz) { return MakeWave(Sine16(hz, 44100, 4410), [] {
  WaveLayout w;
  w.rate = 44100;
  return w;
}()); }

void StartChildSound() {
  GameConfig.soundOn = 1;
  GameConfig.hardwareSound = 1;
  GameConfig.eaxOn = 0;  // no reverb tail: what is heard is the direct sound alone
  GameConfig.soundVolume = 100;
  GameConfig.effectsVolume = 100;
  GameConfig.musicOn = 0;
  InitSound();
  WireSoundServices();
}

void StopChildSound() {
  FreeSoundSlots();
  ReleaseSound();
  CloseMusicDevice();
}

void Frames(int n) {
  for (int i = 0; i < n; ++i) {
    SoundFrame.frameFactor = kFrameFactor;
    SoundFrame.gameTime += kFrameFactor / 30.0f;
    UpdateSounds();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// The level ambience (440 Hz) plays; the camera walks into a zone whose sound is
// 1 kHz and stays until well after the crossfade.
int ZoneScene() {
  StartChildSound();
  std::snprintf(LevelAmbience.ambientName, sizeof LevelAmbience.ambientName, "sounds/level.wav");
  LoadLevelAmbientSounds();
  if (LevelAmbientSlot < 0) return 2;
  SoundZone z;
  z.enabled = 1;
  z.halfSize = Vec3(100, 100, 100);
  z.hasSound = 1;
  std::snprintf(z.soundName, sizeof z.soundName, "sounds/zone.wav");
  SoundZones = {z};
  ResetSoundZoneState();
  InitSoundZones();
  if (SoundZones[0].soundSlot < 0) return 3;
  SoundListenerState.position = Vec3(-500, 0, 0);
  Frames(30);
  for (int step = 0; step < 5; ++step) {  // the walk in
    SoundListenerState.position.x += 100.0f;
    Frames(1);
  }
  int fade = 0;
  while (fadedSoundZone != 0 && fade < 200) {
    Frames(1);
    ++fade;
  }
  if (fadedSoundZone != 0) return 4;
  if (SoundSlotTable[size_t(LevelAmbientSlot)]->active) return 5;
  Frames(60);
  StopChildSound();
  return 0;
}

// A placed 1 kHz level sound in front of the camera; then a stone wall comes
// between them.
int OcclusionScene() {
  StartChildSound();
  LevelSound hum;
  std::snprintf(hum.fileName, sizeof hum.fileName, "sounds/hum.wav");
  hum.minDistance = 2000;
  hum.maxDistance = 5000;
  hum.is3D = 1;
  hum.loop = 1;
  hum.enabled = 1;
  hum.position = Vec3(0, 0, 1000);
  LevelSounds = {hum};
  LoadLevelSoundSlots();
  const int32_t slot = LevelSounds[0].slot;
  if (slot < 0) return 2;
  SoundListenerState.position = Vec3(0, 0, 0);
  SoundListenerState.lookAt = Vec3(0, 0, 1);
  Frames(30);
  SoundOccluder wall;
  wall.centre = Vec3(0, 0, 500);
  wall.halfSize = Vec3(300, 300, 20);
  for (int k = 0; k < 8; ++k)
    wall.corners[k] = wall.centre + Vec3((k & 4) ? 300.0f : -300.0f, (k & 2) ? 300.0f : -300.0f,
                                         (k & 1) ? 20.0f : -20.0f);
  wall.preset = 6;
  ScopedService occluders(g_App.level.soundOccluders, [&wall] { return SoundOccluderSet{&wall, 1, nullptr}; });
  Frames(70);  // the transition takes 10; the rest leaves the output's timing a margin
  if (SoundSlotTable[size_t(slot)]->occlusion != -6000) return 3;
  StopChildSound();
  return 0;
}

// The audible part of a rendering: from the first to the last sample above a
// tenth of the peak (`first` and `last` in samples of `x`).
std::vector<double> Audible(const std::vector<double>& x, size_t* firstOut = nullptr) {
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  size_t first = 0, last = x.size();
  while (first < x.size() && std::fabs(x[first]) < peak * 0.1) ++first;
  while (last > first && std::fabs(x[last - 1]) < peak * 0.1) --last;
  if (firstOut) *firstOut = first;
  return std::vector<double>(x.begin() + long(first), x.begin() + long(last));
}

}  // namespace

namespace sndtest {
int RunSceneChild(const char* scene) {
  if (std::strcmp(scene, "zone") == 0) return ZoneScene();
  if (std::strcmp(scene, "occlusion") == 0) return OcclusionScene();
  return 1;
}
}  // namespace sndtest

TEST(SoundZoneOutput, TheZoneSoundReplacesTheLevelAmbience) {
  TestDir dir;
  TestDir::Write("sounds/level.wav", LoopTone(440));
  TestDir::Write("sounds/zone.wav", LoopTone(1000));
  const std::string out = dir.path() + "/zone.wav";
  std::vector<std::string> env = WaveOutputEnv(dir, out);
  env.push_back(std::string(kSceneVar) + "=zone");
  ASSERT_EQ(RunChild(env), 0);

  const std::vector<double> heard = Audible(RenderedSamples(out));
  const double seconds = double(heard.size()) / kRate;
  ASSERT_GT(seconds, 0.8) << "the whole walk was heard";
  const std::vector<double> before = Window(heard, kRate, 0.02, 0.22);
  const std::vector<double> after = Window(heard, kRate, seconds - 0.25, seconds - 0.05);
  EXPECT_GT(ToneShare(before, 440, kRate), 0.9);
  EXPECT_LT(ToneShare(before, 1000, kRate), 0.01);
  EXPECT_GT(ToneShare(after, 1000, kRate), 0.9);
  // Only the zone sound: the ambience is more than 60 dB below it.
  EXPECT_LT(ToneAmplitude(after, 440, kRate), ToneAmplitude(after, 1000, kRate) * 0.001);
}

TEST(SoundZoneOutput, AStoneWallTakesSixtyDecibelsFromASound) {
  TestDir dir;
  TestDir::Write("sounds/hum.wav", LoopTone(1000));
  const std::string out = dir.path() + "/hum.wav";
  std::vector<std::string> env = WaveOutputEnv(dir, out);
  env.push_back(std::string(kSceneVar) + "=occlusion");
  ASSERT_EQ(RunChild(env), 0);

  const std::vector<double> x = RenderedSamples(out);
  size_t start = 0;
  const std::vector<double> heard = Audible(x, &start);
  ASSERT_GT(double(heard.size()) / kRate, 0.2) << "the sound was heard before the wall";
  // Before: the start of the audible part. After: the end of the rendering,
  // well after the one-unit transition.
  const double begin = double(start) / kRate;
  const double end = double(x.size()) / kRate;
  const double open = ToneAmplitude(Window(x, kRate, begin + 0.02, begin + 0.22), 1000, kRate);
  const double walled = ToneAmplitude(Window(x, kRate, end - 0.3, end - 0.1), 1000, kRate);
  ASSERT_GT(open, 1000.0);
  EXPECT_NEAR(20.0 * std::log10(walled / open), -60.0, 2.0);
}
