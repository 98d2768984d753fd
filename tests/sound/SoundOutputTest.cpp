// What the mixer really plays: a wave file with a LIST chunk is rendered through
// OpenAL Soft's wave-file output and the tone is measured.
//
// OpenAL Soft reads its driver choice once per process, so the rendering runs
// in a child process started from this test executable with the wave output
// configured; this file's main() turns into that child when asked.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "generators/levelgen/SoundFixtures.h"
#include "SoundRender.h"
#include "SoundTestEnv.h"

using namespace sndtest;

namespace {

constexpr const char* kRenderVar = "KAVEL_SOUND_RENDER";
constexpr const char* kNoDeviceVar = "KAVEL_SOUND_NO_DEVICE";

// The child without any output: the game goes on silently. Exit code 0 when
// every check holds, else the number of the first check that failed.
int NoDeviceChild() {
  GameConfig.soundOn = 1;
  GameConfig.hardwareSound = 1;
  GameConfig.eaxOn = 1;
  GameConfig.musicOn = 1;
  GameConfig.musicVolume = 100;
  TestDir::Write("sounds/tone.wav", MakeWave(Sine16(440, 22050, 441)));
  InitSound();
  if (soundDeviceReady || SoundDevice) return 1;
  if (!musicDeviceMissing) return 2;
  for (int k = 0; k < 3; ++k)
    if (LoadSound("sounds/tone.wav", 0, 100, 0, true, nullptr, 0, false, false) != -1) return 3;
  if (!SoundSlotTable.empty()) return 4;
  if (CreateSoundObject("sounds/tone.wav", true) != -1) return 5;
  std::snprintf(LevelMusicName, sizeof LevelMusicName, "music/level1.mp3");
  PlaySound(0, 0, true, -1.0f);
  UpdateSounds();
  FadeMusic();
  UpdateMusic();
  UpdateAmbientMusic();
  if (GameConfig.musicOn != 1) return 6;
  FreeSoundSlots();
  ReleaseSound();
  CloseMusicDevice();
  return 0;
}

// The child: plays one wave file to its end through the configured output.
int RenderChild(const char* wave) {
  GameConfig.soundOn = 1;
  GameConfig.hardwareSound = 1;
  GameConfig.eaxOn = 0;
  GameConfig.soundVolume = 100;
  GameConfig.effectsVolume = 100;
  GameConfig.musicOn = 0;
  InitSound();
  int i = LoadSound(wave, 0, -1.0f, 0, false, nullptr, 0, false, false);
  if (i < 0) return 2;
  PlaySound(i, 0, true, -1.0f);
  for (int k = 0; k < 300; ++k) {
    uint32_t status = 0;
    SoundSlotTable[size_t(i)]->buffer->GetStatus(&status);
    if (!(status & DSBSTATUS_PLAYING)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  FreeSoundSlots();
  ReleaseSound();
  CloseMusicDevice();
  return 0;
}

}  // namespace

TEST(SoundOutput, WaveWithListChunkPlaysItsRealSamples) {
  TestDir dir;
  // A 1 kHz tone behind a large LIST chunk of bytes that would buzz if played.
  std::string junk;
  for (int k = 0; k < 3000; ++k) junk += (k & 1) ? "\x7f\x7f" : "\x80\x80";
  WaveLayout w;
  w.rate = 44100;
  w.fmt18 = true;
  w.beforeData = Chunk("LIST", junk);
  TestDir::Write("sounds/tone.wav", MakeWave(Sine16(1000, 44100, 17640), w));  // 0.4 s
  std::string out = dir.path() + "/out.wav";
  TestDir::Write("alsoft.conf",
                 "[general]\nchannels=mono\nsample-type=int16\nfrequency=44100\n[wave]\nfile=" + out + "\n");
  int rc = RunChild({"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + dir.path() + "/alsoft.conf",
                     std::string(kRenderVar) + "=sounds/tone.wav"});
  ASSERT_EQ(rc, 0);

  std::string bytes = TestDir::Read(out);
  std::vector<uint8_t> file(bytes.begin(), bytes.end());
  WaveData rendered;
  ASSERT_EQ(ParseWave(file, rendered), nullptr) << "the wave output wrote a readable file";
  ASSERT_EQ(rendered.bits, 16);
  // First channel of every frame.
  std::vector<double> x;
  uint32_t frame = rendered.channels * 2u;
  for (uint32_t at = 0; at + 1 < rendered.size; at += frame)
    x.push_back(double(int16_t(rendered.samples[at] | (rendered.samples[at + 1] << 8))));
  double peak = 0;
  for (double v : x) peak = std::max(peak, std::fabs(v));
  ASSERT_GT(peak, 2000.0) << "the tone was heard";
  size_t first = 0, last = x.size();
  while (first < x.size() && std::fabs(x[first]) < peak * 0.1) ++first;
  while (last > first && std::fabs(x[last - 1]) < peak * 0.1) --last;
  std::vector<double> active(x.begin() + long(first), x.begin() + long(last));
  double seconds = double(active.size()) / double(rendered.rate);
  EXPECT_NEAR(seconds, 0.4, 0.05);
  EXPECT_GT(ToneShare(active, 1000.0, double(rendered.rate)), 0.9);
}

TEST(SoundOutput, WithoutAnyOutputTheGameGoesOnSilently) {
  TestDir dir;
  EXPECT_EQ(RunChild({"ALSOFT_DRIVERS=no_such_output", std::string(kNoDeviceVar) + "=1"}), 0);
}

int main(int argc, char** argv) {
  if (const char* wave = std::getenv(kRenderVar)) return RenderChild(wave);
  if (const char* scene = std::getenv(kSceneVar)) return RunSceneChild(scene);
  if (std::getenv(kNoDeviceVar)) return NoDeviceChild();
  // The tests run on OpenAL Soft's null output unless told otherwise.
  setenv("ALSOFT_DRIVERS", "null", 0);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
