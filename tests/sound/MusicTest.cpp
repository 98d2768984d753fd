// Music streams: fades, level and menu tracks, kept positions.
#include <vorbis/vorbisfile.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "App/AppState.h"
#include "Misc/Console.h"
#include "Sound/SoundWiring.h"
#include "Platform/Sound/AudioStream.h"
#include "generators/levelgen/SoundFixtures.h"
#include "SoundTestEnv.h"
#include "tests/ScopedServices.h"

using namespace sndtest;

namespace {
class MusicTest : public SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    static const std::string ogg = EncodeOggSine(440, 2.0);
    ASSERT_FALSE(ogg.empty());
    TestDir::Write("music/level1.ogg", ogg);
    TestDir::Write("music/menu.ogg", ogg);
    TestDir::Write("music/wind.ogg", ogg);
    ASSERT_FALSE(musicDeviceMissing);
  }
  void SetLevelMusic(const char* music, const char* ambient) {
    std::snprintf(LevelMusicName, sizeof LevelMusicName, "%s", music);
    std::snprintf(LevelAmbientMusicName, sizeof LevelAmbientMusicName, "%s", ambient);
  }
  void Frame() {
    FadeMusic();
    UpdateMusic();
    UpdateAmbientMusic();
  }
};
}  // namespace

TEST(MusicNames, LevelNamesOpenTheirOggTwin) {
  struct Case {
    const char* level;
    const char* file;
  } cases[] = {
      {"music/level1.mp3", "music/level1.ogg"},
      {"music\\Level1.MP3", "music\\Level1.ogg"},
      {"music.v2/level1.mp3", "music.v2/level1.ogg"},
      {"music.v2/level1", ""},
      {"a.b.c", "a.ogg"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MusicFileName(c.level), c.file) << c.level;
}

TEST_F(MusicTest, FadeReachesSilenceInTenFramesAndComesBack) {
  SetLevelMusic("music/level1.mp3", "");
  Frame();
  ASSERT_NE(MusicStream, nullptr);
  MusicFade.Start(false, 0.1f);
  for (int k = 0; k < 9; ++k) Frame();
  EXPECT_GT(MusicFade.factor, 0.0f);
  EXPECT_EQ(MusicFade.state, 1);
  Frame();
  EXPECT_EQ(MusicFade.factor, 0.0f);
  EXPECT_EQ(MusicFade.state, 0);
  EXPECT_EQ(MusicStream->GetVolume(), 0.0f);
  Frame();
  EXPECT_EQ(MusicFade.factor, 0.0f);

  // A playing video holds the fade and silences the music.
  GameConfig.musicVolume = 80;
  MusicFade.Start(true, 0.1f);
  MusicFade.factor = 0.5f;
  SetMusicVolume(80);
  VideoPlaying = 1;
  Frame();
  VideoPlaying = 0;
  EXPECT_EQ(MusicFade.factor, 0.5f);
  EXPECT_EQ(MusicStream->GetVolume(), 0.0f);
  MusicFade.factor = 0.0f;

  for (int k = 0; k < 5; ++k) Frame();
  EXPECT_NEAR(MusicStream->GetVolume(), 0.4f, 0.001f);
  for (int k = 0; k < 5; ++k) Frame();
  EXPECT_EQ(MusicFade.factor, 1.0f);
  EXPECT_NEAR(MusicStream->GetVolume(), 0.8f, 0.001f);
}

TEST_F(MusicTest, LevelTracksOpenTheirOggAndMissingOnesAreSkipped) {
  SetLevelMusic("music/level1.mp3", "music/missing.mp3");
  Frame();
  ASSERT_NE(MusicStream, nullptr);
  EXPECT_TRUE(MusicStream->IsPlaying());
  EXPECT_TRUE(MusicStream->GetRepeat());
  EXPECT_STREQ(lastLevelMusicName, "music/level1.mp3");
  EXPECT_STREQ(LevelMusicName, "music/level1.mp3");  // the level's name is left as it was
  EXPECT_EQ(AmbientStream, nullptr);
  for (int k = 0; k < 3; ++k) Frame();
  EXPECT_EQ(GameConfig.musicOn, 1);
  EXPECT_EQ(LogRows("music/missing.ogg"), 1);

  // A missing main track is skipped too; the option is never switched off.
  SetLevelMusic("music/gone.mp3", "music/wind.mp3");
  Frame();
  EXPECT_EQ(MusicStream, nullptr);
  ASSERT_NE(AmbientStream, nullptr);
  EXPECT_TRUE(AmbientStream->IsPlaying());
  EXPECT_EQ(GameConfig.musicOn, 1);

  // Music off stops what plays; play requests do nothing then.
  GameConfig.musicOn = 0;
  Frame();
  EXPECT_FALSE(AmbientStream->IsPlaying());
  PlayAmbientMusic();
  EXPECT_FALSE(AmbientStream->IsPlaying());
}

TEST_F(MusicTest, MenuRoundTripResumesTheLevelMusic) {
  SetLevelMusic("music/level1.mp3", "music/wind.mp3");
  Frame();
  ASSERT_NE(MusicStream, nullptr);
  ASSERT_NE(AmbientStream, nullptr);
  MusicStream->SetPosition(50000);
  AmbientStream->SetPosition(30000);

  SoundFrame.menuState = 1;
  Frame();
  EXPECT_GE(savedMusicPosition, 50000);
  EXPECT_LT(savedMusicPosition, 50000 + 22050);
  EXPECT_GE(savedAmbientPosition, 30000);
  EXPECT_FALSE(AmbientStream->IsPlaying());
  ASSERT_NE(MusicStream, nullptr);
  EXPECT_STREQ(currentMusicName, menuMusicName);
  EXPECT_LT(MusicStream->GetPosition(), 22050);  // the menu track from its start
  AudioStream* menu = MusicStream;
  Frame();
  EXPECT_EQ(MusicStream, menu);  // not reopened while the menu lasts

  SoundFrame.menuState = 0;
  Frame();
  ASSERT_NE(MusicStream, nullptr);
  EXPECT_TRUE(MusicStream->IsPlaying());
  EXPECT_GE(MusicStream->GetPosition(), savedMusicPosition);
  EXPECT_LT(MusicStream->GetPosition(), savedMusicPosition + 22050);
  ASSERT_NE(AmbientStream, nullptr);
  EXPECT_GE(AmbientStream->GetPosition(), savedAmbientPosition);
  EXPECT_LT(AmbientStream->GetPosition(), savedAmbientPosition + 22050);

  // A level change empties the kept positions.
  StopMusic();
  EXPECT_EQ(savedMusicPosition, 0);
  EXPECT_EQ(MusicStream->GetPosition(), 0);
}

TEST_F(MusicTest, PlayRequestsSkipOneUpdate) {
  SetLevelMusic("music/level1.mp3", "");
  Frame();
  ASSERT_NE(MusicStream, nullptr);
  MusicStream->Stop();
  SetLevelMusic("music/wind.mp3", "");
  PlayMusic();
  EXPECT_TRUE(MusicStream->IsPlaying());
  AudioStream* before = MusicStream;
  UpdateMusic();
  EXPECT_EQ(MusicStream, before);  // the changed name waits for the next update
  UpdateMusic();
  EXPECT_NE(MusicStream, nullptr);
  EXPECT_STREQ(lastLevelMusicName, "music/wind.mp3");
}

TEST_F(MusicTest, StreamsLoopAndKeepTheirPlaceWhenStopped) {
  FILE* f = std::fopen("music/level1.ogg", "rb");
  ASSERT_NE(f, nullptr);
  std::unique_ptr<AudioStream> s(AudioStream::Open(MusicDevice, f));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSampleRate(), 44100);
  EXPECT_EQ(s->GetLength(), 88200);
  s->SetRepeat(true);
  s->SetPosition(88000);  // 200 frames before the end
  s->Play();
  int64_t p = s->GetPosition();
  EXPECT_GE(p, 88000);
  s->Stop();
  int64_t kept = s->GetPosition();
  s->Play();
  EXPECT_GE(s->GetPosition(), kept);
  // Garbage is refused and the file is closed.
  TestDir::Write("music/bad.ogg", "OggS but nothing after it");
  EXPECT_EQ(AudioStream::Open(MusicDevice, std::fopen("music/bad.ogg", "rb")), nullptr);
  TestDir::Write("music/bad.mp3", std::string(100, '\0'));
  EXPECT_EQ(AudioStream::Open(MusicDevice, std::fopen("music/bad.mp3", "rb")), nullptr);
}

// The buffer after the queued ones is decoded ahead with the stream's repeat
// as it was then: a stream that stops repeating before that buffer is queued
// plays out at the file's end, and one that starts repeating goes on from the
// file's start. The four buffers queued from 63,524 end at the file's end
// (88,200); the one decoded ahead is past it.
TEST_F(MusicTest, RepeatChangedWhileTheNextBufferIsDecodedAheadHolds) {
  for (const bool repeatAtStart : {true, false}) {
    SCOPED_TRACE(repeatAtStart ? "repeat turned off" : "repeat turned on");
    std::unique_ptr<AudioStream> s(AudioStream::Open(MusicDevice, std::fopen("music/level1.ogg", "rb")));
    ASSERT_NE(s, nullptr);
    s->SetRepeat(repeatAtStart);
    s->SetPosition(63524);
    s->Play();
    ASSERT_TRUE(s->IsPlaying());
    s->SetRepeat(!repeatAtStart);
    // Played in real time: at most a few seconds until it has ended or wrapped.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(6);
    bool wrapped = false;
    while (s->IsPlaying() && !wrapped && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      s->Update();
      wrapped = s->IsPlaying() && s->GetPosition() < 63524;  // a played-out stream is back at 0
    }
    if (repeatAtStart) {
      EXPECT_FALSE(s->IsPlaying());
      EXPECT_FALSE(wrapped);
    } else {
      EXPECT_TRUE(s->IsPlaying());
      EXPECT_TRUE(wrapped);
    }
  }
}

// Every sample of the file as one decoder reads it from its start.
std::vector<int16_t> DecodeWholeOgg(const char* path, int& channels) {
  std::vector<int16_t> pcm;
  OggVorbis_File vf;
  if (ov_fopen(path, &vf) != 0) return pcm;
  channels = ov_info(&vf, -1)->channels;
  char buf[8192];
  int section = 0;
  for (long n; (n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) != 0;)
    if (n > 0) pcm.insert(pcm.end(), reinterpret_cast<int16_t*>(buf), reinterpret_cast<int16_t*>(buf + n));
  ov_clear(&vf);
  return pcm;
}

// The samples handed to the output, decoded on the stream's thread, are the
// file's from the place asked for, in order and without a gap or a repeat:
// to the file's end (the stream then stops), or on from its start when
// repeating. The place is asked for before the output starts, or just after
// it (the buffers decoded ahead from the start are then forgotten, also one
// being decoded).
TEST_F(MusicTest, StreamedSamplesAreTheFilesInOrderWithoutAGap) {
  int channels = 0;
  const std::vector<int16_t> file = DecodeWholeOgg("music/level1.ogg", channels);
  ASSERT_EQ(channels, 1);
  const int64_t frames = int64_t(file.size());
  ASSERT_EQ(frames, 88200);
  struct Case {
    const char* name;
    int64_t from;
    bool repeat;
    bool movedAfterPlay;
    int64_t want;  // frames to compare
  };
  const Case cases[] = {
      {"the whole file", 0, false, false, frames},
      {"from inside, repeating past the end", 70000, true, false, 18200 + 40000},
      {"moved just after the output started", 50000, false, true, 38200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<AudioStream> s(AudioStream::Open(MusicDevice, std::fopen("music/level1.ogg", "rb")));
    ASSERT_NE(s, nullptr);
    std::vector<int16_t> queued;
    s->SetQueueWatch([&](const int16_t* pcm, long n) { queued.insert(queued.end(), pcm, pcm + n * channels); });
    s->SetRepeat(c.repeat);
    if (!c.movedAfterPlay) s->SetPosition(c.from);
    s->Play();
    if (c.movedAfterPlay) {
      queued.clear();
      s->SetPosition(c.from);
    }
    // Played in real time: about two seconds at most.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    while (s->IsPlaying() && int64_t(queued.size()) < c.want && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      s->Update();
    }
    ASSERT_GE(int64_t(queued.size()), c.want);
    for (int64_t i = 0; i < c.want; ++i) {
      const int64_t at = (c.from + i) % frames;
      if (queued[size_t(i)] != file[size_t(at)]) {
        ADD_FAILURE() << "queued frame " << i << " is not the file's frame " << at;
        break;
      }
    }
    if (!c.repeat) {
      EXPECT_EQ(int64_t(queued.size()), frames - c.from) << "nothing after the file's end";
      while (s->IsPlaying() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        s->Update();
      }
      EXPECT_FALSE(s->IsPlaying()) << "a stream that does not repeat stops at the file's end";
    }
  }
}

TEST_F(MusicTest, MpegAudioStreamsToo) {
  // Forty MPEG-1 layer III frames of silence: 128 kbit/s, 44100 Hz, mono.
  std::string frame("\xFF\xFB\x90\xC4", 4);
  frame += std::string(413, '\0');
  std::string mp3;
  for (int k = 0; k < 40; ++k) mp3 += frame;
  TestDir::Write("music/quiet.mp3", mp3);
  std::unique_ptr<AudioStream> s(AudioStream::Open(MusicDevice, std::fopen("music/quiet.mp3", "rb")));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetSampleRate(), 44100);
  EXPECT_NEAR(double(s->GetLength()), 40.0 * 1152, 1152.0 * 2);
  s->Play();
  EXPECT_TRUE(s->IsPlaying());
  s->SetPosition(20000);
  EXPECT_GE(s->GetPosition(), 20000);
}

TEST_F(SoundTest, WiringHandsTheProgramItsSoundCalls) {
  ShutdownSound();
  ScopedServices services;
  WireSoundServices();
  ASSERT_TRUE(g_App.sound.initSound && g_App.sound.releaseSound && g_App.sound.fadeMusic && g_App.sound.updateMusic &&
              g_App.sound.updateAmbientMusic);
  ResetConsole();
  g_App.sound.initSound();
  EXPECT_NE(SoundDevice, nullptr);
  EXPECT_FALSE(musicDeviceMissing);
  EXPECT_EQ(ConsoleVarTable[0].target, &WaveTrace);
  g_App.sound.fadeMusic();
  g_App.sound.updateMusic();
  g_App.sound.updateAmbientMusic();
  g_App.sound.releaseSound();
  g_App.sound.releaseSound();  // the window's destroy and the program's end both call it
  EXPECT_EQ(SoundDevice, nullptr);
  EXPECT_TRUE(musicDeviceMissing);
  ResetConsole();
}
