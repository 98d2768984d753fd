// The DirectSound-shaped buffers themselves: cursor, status, duplicates, gains.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "Platform/Sound/DirectSound.h"

namespace {
// Owns the device for one test. If creation fails the pointer stays null, which each test asserts
// against before using it.
struct Device {
  IDirectSound8* ds = nullptr;
  Device() { DirectSoundCreate8(nullptr, &ds, nullptr); }
  ~Device() {
    if (ds) ds->Release();
  }
};

// Makes a 16-bit mono buffer at 22,050 Hz, so a frame is 2 bytes and a second is 44,100 bytes.
// Returns null when creation is refused; otherwise the caller must release it.
IDirectSoundBuffer* MakeBuffer(IDirectSound8* ds, uint32_t bytes, uint32_t flags) {
  WAVEFORMATEX f = {WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = flags;
  d.dwBufferBytes = bytes;
  d.lpwfxFormat = &f;
  IDirectSoundBuffer* b = nullptr;
  if (DS_FAILED(ds->CreateSoundBuffer(&d, &b, nullptr))) return nullptr;
  void* p = nullptr;
  uint32_t n = 0;
  // Locking from offset 0 over the full size can't wrap, so no second region is asked for.
  b->Lock(0, bytes, &p, &n, nullptr, nullptr, 0);
  std::memset(p, 0x11, n);
  b->Unlock(p, n, nullptr, 0);
  return b;
}
}  // namespace

TEST(DirectSound, StopKeepsTheCursorAndDuplicatesKeepTheirOwn) {
  Device dev;
  ASSERT_NE(dev.ds, nullptr);
  IDirectSoundBuffer* b = MakeBuffer(dev.ds, 44100, DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY);
  ASSERT_NE(b, nullptr);
  // Both start at 1 so that an expected 0 proves the call wrote its result.
  uint32_t status = 1, pos = 1;
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  b->SetCurrentPosition(20001);  // to a whole frame
  b->GetCurrentPosition(&pos, nullptr);
  EXPECT_EQ(pos, 20000u);
  b->Play(0, 0, DSBPLAY_LOOPING);
  b->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
  b->Stop();
  b->GetStatus(&status);
  EXPECT_EQ(status, 0u);
  b->GetCurrentPosition(&pos, nullptr);
  // Not an exact match, as playback may advance between Play and Stop. Wrapping to the start would
  // take the remaining 24,100 bytes, about 0.55 seconds.
  EXPECT_GE(pos, 20000u);
  uint32_t kept = pos;
  b->Play(0, 0, 0);  // resumes where it stopped
  b->GetCurrentPosition(&pos, nullptr);
  EXPECT_GE(pos, kept);
  // 8,820 bytes are 0.2 seconds of sound, the slack allowed for a slow machine.
  EXPECT_LT(pos, kept + 8820u);

  IDirectSoundBuffer* d = nullptr;
  // Set before duplicating, so the copy has a volume other than the default to take over.
  b->SetVolume(-1500);
  ASSERT_EQ(dev.ds->DuplicateSoundBuffer(b, &d), DS_OK);
  int32_t volume = 0;
  d->GetVolume(&volume);
  EXPECT_EQ(volume, -1500);
  d->GetCurrentPosition(&pos, nullptr);
  EXPECT_EQ(pos, 0u);  // its own cursor, at the start
  b->Release();        // the samples stay with the duplicate
  d->Play(0, 0, 0);
  d->GetStatus(&status);
  EXPECT_EQ(status, DSBSTATUS_PLAYING);
  // Volume is an attenuation with 0 as its maximum, and 50 Hz is below the lowest frequency
  // allowed. The refused frequency must leave 22,050 in place.
  EXPECT_EQ(d->SetVolume(1), DSERR_INVALIDPARAM);
  EXPECT_EQ(d->SetFrequency(50), DSERR_INVALIDPARAM);
  uint32_t frequency = 0;
  d->GetFrequency(&frequency);
  EXPECT_EQ(frequency, 22050u);
  d->Release();
}

TEST(DirectSound, FormatsAndVolumesAreChecked) {
  Device dev;
  ASSERT_NE(dev.ds, nullptr);
  // Consistent 16-bit stereo (4 bytes a frame, 88,200 a second), so only its pairing with the 3D
  // flag can be refused.
  WAVEFORMATEX stereo = {WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
  DSBUFFERDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DSBCAPS_CTRL3D;
  d.dwBufferBytes = 64;
  d.lpwfxFormat = &stereo;
  IDirectSoundBuffer* b = nullptr;
  EXPECT_EQ(dev.ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);  // 3D buffers are mono
  WAVEFORMATEX adpcm = {2, 1, 22050, 11025, 512, 4, 0};
  // The 3D flag is dropped so that the format alone causes the next refusal.
  d.dwFlags = 0;
  d.lpwfxFormat = &adpcm;
  EXPECT_EQ(dev.ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_BADFORMAT);
  d.dwBufferBytes = 0;
  d.lpwfxFormat = &stereo;
  EXPECT_EQ(dev.ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);

  struct Case {
    int32_t volume;
    // Hundredths of a decibel become 10^(volume / 2000): -600 gives 10^-0.3, about 0.501. From
    // -10000 down, silence is expected.
    float gain;
  } cases[] = {{0, 1.0f}, {-600, 0.501187f}, {-2000, 0.1f}, {-6000, 0.001f}, {-10000, 0.0f}, {-12000, 0.0f}};
  for (const Case& c : cases) EXPECT_NEAR(DirectSoundVolumeToGain(c.volume), c.gain, 1e-5f) << c.volume;
}
