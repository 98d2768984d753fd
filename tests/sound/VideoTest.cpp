// The video players: generated clips decoded on the decoder's thread, the
// texture they get, the frame drawn upright, subtitles against a fake clock,
// the logo that follows the first video, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/Sound/PcmStream.h"
#include "Platform/Video/VideoWriter.h"
#include "Render/RenderDevice.h"
#include "Sound/Video.h"
#include "tests/ScopedServices.h"
#include "tests/DeviceTestUtil.h"
#include "tests/TestDir.h"

namespace {

// These tests drive the players through a clock they set themselves. A test writes a small clip,
// starts it, moves the clock and calls DrawVideoFrame or UpdateMenuVideo, which is where playback
// advances. Decoding runs on another thread in real time, so a result that depends on decoded
// frames is polled with WaitFor and not checked straight after a clock step. The fixture zeroes
// clock and start count before each test and releases the videos after it.
std::atomic<double> g_now{0.0};

// A clip of solid frames (B, G, R of frame f from `colour`).
void WriteClip(const std::string& file, int w, int h, int fps, int frames) {
  // A failed ASSERT returns from this helper only, so callers wrap it in ASSERT_NO_FATAL_FAILURE
  // to stop the test as well.
  ASSERT_TRUE(WriteVideoClip(file, w, h, fps, frames, [](int f, std::vector<uint8_t>& px) {
    for (size_t i = 0; i < px.size(); i += 3) {
      // Blue tells the frames apart: frame 3 gets 30. The byte wraps from frame 26 on (260 becomes
      // 4).
      px[i] = uint8_t(f * 10);
      px[i + 1] = 0x40;
      px[i + 2] = 0x80;
    }
  }));
}

// Four vertical bars (red, green, blue, white) over the top half, black below.
void WriteBars(const std::string& file, int w, int h) {
  ASSERT_TRUE(WriteVideoClip(file, w, h, 25, 2, [w, h](int, std::vector<uint8_t>& px) {
    // Stored as B, G, R, so {0, 0, 255} is red.
    static const uint8_t bgr[4][3] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}, {255, 255, 255}};
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &px[(size_t(y) * w + x) * 3];
        // Integer division picks the bar: with w = 64, x 0 to 15 gives 0, x 16 gives 1 and x 63
        // gives 252 / 64 = 3.
        const uint8_t* c = bgr[x * 4 / w];
        for (int k = 0; k < 3; ++k) p[k] = y < h / 2 ? c[k] : 0;
      }
  }));
}

std::string StartupLogText() { return TestDir::Read("startup_log.txt"); }

// Waits (real time, at most two seconds) until `done` holds.
template <class F>
bool WaitFor(F done) {
  // 400 sleeps of 5 ms make the two seconds; time spent inside `done` comes on top. `done` runs
  // once per pass, so it may also do the drawing that moves playback on.
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

class Video : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    GameConfig = GameConfigData{};
    GameConfig.video = 1;
    GameConfig.soundVolume = 100;
    g_now = 0.0;
    SetVideoClock([] { return g_now.load(); });
    videoStartCount = 0;
  }
  // The videos go while the device is still open, because their texture belongs to it. Tests that
  // never call OpenDevice leave `dev` null and skip the close.
  void TearDown() override {
    ReleaseVideos();
    SetVideoClock(nullptr);
    RenderDevice = nullptr;
    if (dev) CloseTestDevice(d3d, dev);
  }
  void OpenDevice(int size) {
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(size, size, false, &d3d, &dev));
    RenderDevice = dev;
    ScreenWidth = ScreenHeight = float(size);
  }
  TestDir dir;
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
};

TEST_F(Video, TextureTakesThePowerOfTwoAboveTheFrame) {
  ASSERT_NO_FATAL_FAILURE(OpenDevice(64));
  struct Case {
    int w, h, tw, th;
  } cases[] = {{640, 480, 1024, 512}, {64, 48, 64, 64}, {4, 2, 4, 2}};
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(WriteClip("video/clip.avi", c.w, c.h, 25, 1));
    ASSERT_EQ(StartPlayVideo("video/clip.avi"), 1) << c.w;
    EXPECT_EQ(VideoPlaying, 1);
    EXPECT_EQ(videoFrameWidth, c.w);
    EXPECT_EQ(videoFrameHeight, c.h);
    D3DSURFACE_DESC desc{};
    ASSERT_NE(VideoTexture, nullptr);
    ASSERT_EQ(VideoTexture->GetLevelDesc(0, &desc), D3D_OK);
    EXPECT_EQ(int(desc.Width), c.tw) << c.w;
    EXPECT_EQ(int(desc.Height), c.th) << c.h;
    EXPECT_EQ(videoTextureFormat, D3DFMT_X8R8G8B8);
    ReleaseVideos();
  }
}

TEST_F(Video, RefusalsLeaveTheGameRunning) {
  ASSERT_NO_FATAL_FAILURE(WriteClip("video/clip.avi", 8, 8, 25, 1));
  TestDir::Write("video/broken.avi", "RIFF this is not a video");
  // Video off: nothing plays and nothing is muted.
  GameConfig.video = 0;
  EXPECT_EQ(StartPlayVideo("video/clip.avi"), 0);
  EXPECT_EQ(VideoPlaying, 0);
  EXPECT_EQ(videoAudioVolume, 0);
  EXPECT_FALSE(PlayNumberedVideo(3));
  EXPECT_EQ(Subtitles.file, nullptr);
  GameConfig.video = 1;
  // A missing file and a damaged one say so in the start-up log.
  EXPECT_EQ(StartPlayVideo("video/none.avi"), 0);
  EXPECT_NE(StartupLogText().find("StartPlayVideo Could not add source filter to graph Video file missing?\n"),
            std::string::npos);
  EXPECT_EQ(StartPlayVideo("video/broken.avi"), 0);
  // The line feed right after "graph" keeps this from matching the missing-file message logged
  // above, which goes on with more text there.
  EXPECT_NE(StartupLogText().find("StartPlayVideo Could not add source filter to graph\n"), std::string::npos);
  EXPECT_EQ(VideoPlaying, 0);
  EXPECT_EQ(MainVideoDecoder(), nullptr);
  // Numbers beyond the name scheme are refused before any file is named.
  const int before = videoStartCount;
  // 100 and -1 lie just outside the two-digit names such as 07.avi.
  EXPECT_FALSE(PlayNumberedVideo(100));
  EXPECT_FALSE(PlayNumberedVideo(-1));
  EXPECT_EQ(videoStartCount, before);
  // The video's own volume follows the sound volume with its floor.
  GameConfig.soundVolume = 50;
  ASSERT_EQ(StartPlayVideo("video/clip.avi"), 1);
  // Both expected volumes fit 50 units per step below 100: (50 - 100) * 50 = -2500, while -200
  // would give -15000 and is held at -10000.
  EXPECT_EQ(videoAudioVolume, -2500);
  GameConfig.soundVolume = -200;
  ASSERT_EQ(StartPlayVideo("video/clip.avi"), 1);
  EXPECT_EQ(videoAudioVolume, -10000);
}

TEST_F(Video, DecodedColourBarsAreDrawnUpright) {
  ASSERT_NO_FATAL_FAILURE(OpenDevice(128));
  ASSERT_NO_FATAL_FAILURE(WriteBars("video/bars.avi", 64, 48));
  ASSERT_EQ(StartPlayVideo("video/bars.avi"), 1);
  ASSERT_TRUE(WaitFor([] { return MainVideoDecoder()->FrameReady(); }));
  // The clear colour is neither black nor a bar colour, so pixels the video leaves undrawn fail
  // the checks below.
  dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
  DrawVideoFrame();
  std::vector<uint8_t> f(128 * 128 * 4);
  IDirect3DSurface9* bb = nullptr;
  dev->GetBackBuffer(0, 0, 0, &bb);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(bb->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  // Copied row by row, since the surface's pitch may be larger than 128 * 4 bytes.
  for (int y = 0; y < 128; ++y)
    std::memcpy(&f[size_t(y) * 128 * 4], static_cast<const uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, 128 * 4);
  bb->UnlockRect();
  bb->Release();
  auto rgb = [&](int x, int y) {
    const uint8_t* p = &f[(size_t(y) * 128 + x) * 4];
    return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
  };
  // The bars fill the top half, left to right; the bottom half is black.
  const uint32_t bars[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  for (int b = 0; b < 4; ++b) {
    // Samples the middle of each 32-pixel bar (x 16, 48, 80, 112), away from edges where filtering
    // could mix colours. An upside-down frame would show black here and colours at y 100.
    EXPECT_EQ(rgb(b * 32 + 16, 20), bars[b]) << "bar " << b;
    EXPECT_EQ(rgb(b * 32 + 16, 100), 0u) << "bar " << b;
  }
}

TEST_F(Video, DialogLinePlaysBetweenItsStartAndEndTimes) {
  ASSERT_NO_FATAL_FAILURE(WriteClip("video/07.avi", 8, 8, 1, 6));
  // The last DIALOG line wins: 12 is played although it stands after END_TIME, and 3 is not. Six
  // frames at one per second outlast the five seconds stepped through below.
  TestDir::Write("video/07.txt", "; the ranger speaks\nDIALOG 3\nSTART_TIME 2.5\nnoise\nEND_TIME 4\nDIALOG 12\n");
  std::vector<std::pair<double, int>> played;
  std::vector<std::pair<double, float>> shown;
  g_App.menus.playDialogLine = [&](int n) { played.push_back({g_now.load(), n}); };
  g_App.menus.setDialogLineDisplayTime = [&](float t) { shown.push_back({g_now.load(), t}); };
  // The result is false although the video has started, so the decoder and the subtitle file are
  // what show success.
  EXPECT_FALSE(PlayNumberedVideo(7));
  ASSERT_NE(MainVideoDecoder(), nullptr);
  ASSERT_NE(Subtitles.file, nullptr);
  // Steps of 0.25 are exact in binary, so the clock lands on 2.5 and 4.0 exactly and the strict
  // comparisons below are reliable.
  for (double t = 0; t <= 5.0; t += 0.25) {
    g_now = t;
    DrawVideoFrame();
  }
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].second, 12);
  EXPECT_GT(played[0].first, 2.5);
  EXPECT_LE(played[0].first, 3.0);
  ASSERT_EQ(shown.size(), 2u);
  // The line is given a very long display time when it starts and 0 once END_TIME has passed,
  // which takes it off.
  EXPECT_EQ(shown[0].second, 100000.0f);
  EXPECT_EQ(shown[1].second, 0.0f);
  EXPECT_GT(shown[1].first, 4.0);
  EXPECT_LE(shown[1].first, 4.25);
}

TEST_F(Video, TheFirstVideoOfTheRunIsFollowedByTheSecondLogo) {
  ASSERT_NO_FATAL_FAILURE(WriteClip("video/logo.avi", 8, 8, 10, 2));
  ASSERT_NO_FATAL_FAILURE(WriteClip("video/logo2.avi", 16, 8, 10, 2));
  ASSERT_EQ(StartPlayVideo("video/logo.avi"), 1);
  // Far past the 0.2 seconds of the clip, so only the decoder's progress is waited for.
  g_now = 10.0;
  ASSERT_TRUE(WaitFor([] {
    DrawVideoFrame();
    return videoStartCount == 2;
  }));
  EXPECT_EQ(VideoPlaying, 1);
  // The width tells the clips apart: the first is 8 wide, the second 16.
  EXPECT_EQ(videoFrameWidth, 16);
  // The second one ends the videos.
  g_now = 20.0;
  ASSERT_TRUE(WaitFor([] {
    DrawVideoFrame();
    return VideoPlaying == 0;
  }));
  EXPECT_EQ(videoStartCount, 2);
}

TEST_F(Video, SoundTrackPlaysAtTheVideoVolume) {
  ASSERT_TRUE(WriteVideoClip(
      "video/talk.avi", 8, 8, 10, 20, [](int, std::vector<uint8_t>& px) { std::fill(px.begin(), px.end(), 90); },
      22050));
  ASSERT_NO_FATAL_FAILURE(WriteClip("video/mute.avi", 8, 8, 10, 2));
  GameConfig.soundVolume = 50;
  ASSERT_EQ(StartPlayVideo("video/talk.avi"), 1);
  ASSERT_NE(MainVideoAudio(), nullptr);
  EXPECT_EQ(MainVideoDecoder()->AudioRate(), 22050);
  // The volume is in hundredths of a decibel: -2500 / 2000 = -1.25, and 10 to that power is a gain
  // of about 0.056.
  EXPECT_NEAR(MainVideoAudio()->Gain(), std::pow(10.0f, -2500 / 2000.0f), 1e-4);
  // The sound decoded with the frames reaches the output.
  g_now = 0.9;
  ASSERT_TRUE(WaitFor([] {
    DrawVideoFrame();
    // 22050 / 10 * 4 = 8820 sample frames, 0.4 seconds of sound. The pointer is fetched anew and
    // checked on each pass because drawing may change it.
    return MainVideoAudio() && MainVideoAudio()->FramesQueued() >= 22050 / 10 * 4;
  }));
  // A clip without sound plays silent.
  ASSERT_EQ(StartPlayVideo("video/mute.avi"), 1);
  EXPECT_EQ(MainVideoAudio(), nullptr);
}

TEST_F(Video, MenuBackdropRunsOnItsPagesAndLoops) {
  ASSERT_NO_FATAL_FAILURE(WriteClip("video/menu.avi", 8, 8, 10, 2));
  UpdateMenuVideo(1);
  EXPECT_EQ(menuVideoPlaying, 1);
  g_now = 10.0;  // past its end: rewound, still running
  // The fake clock stands still here; the short sleeps give the decoder's thread real time to
  // reach the end and rewind.
  for (int i = 0; i < 20; ++i) {
    UpdateMenuVideo(6);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(menuVideoPlaying, 1);
  UpdateMenuVideo(0);  // the game: the backdrop stops
  EXPECT_EQ(menuVideoPlaying, 0);
}

}  // namespace
