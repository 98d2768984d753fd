// Damaged numbered videos and subtitle files played the way a level trigger
// plays them: two bytes of subtitle length, the subtitle text, then the video
// file. The player opens them, decodes on its thread, reads the dialog lines
// against a moving clock and is released.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Platform/Sound/DirectSound.h"
#include "Sound/Video.h"
#include "tests/ScopedServices.h"
#include "tests/ScratchFolder.h"

namespace {

double g_clock = 0;

void Write(const char* name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name, "wb");
  if (!f) return;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    // In memory: every input writes the film and its lines.
    if (!EnterScratchFolder("kavel_video_fuzz")) return false;
    std::error_code ec;
    std::filesystem::create_directories("video", ec);
    // The videos go before the folder does (its removal was registered first).
    std::atexit([] { ReleaseVideos(); });
    static SoundOutputRef output;  // the sound output stays open between inputs
    return !ec;
  }();
  if (!ready || size < 2) return 0;
  size_t subs = size_t(data[0]) | size_t(data[1]) << 8;
  if (subs > size - 2) subs = size - 2;
  Write("video/00.txt", data + 2, subs);
  Write("video/00.avi", data + 2 + subs, size - 2 - subs);
  GameConfig.video = 1;
  GameConfig.soundVolume = 80;
  int lines = 0;
  ScopedService dialog(g_App.menus.playDialogLine, [&lines](int) { ++lines; });
  g_clock = 0;
  SetVideoClock([] { return g_clock; });
  videoStartCount = 0;
  PlayNumberedVideo(0);
  for (int i = 0; i < 4; ++i) {
    g_clock += 0.1;
    DrawVideoFrame();
  }
  ReleaseVideos();
  return 0;
}
