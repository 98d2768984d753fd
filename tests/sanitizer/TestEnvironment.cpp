// Every test program runs headless unless its environment says otherwise: SDL
// draws offscreen and has no audio device, OpenAL Soft plays to its null output.
#include <cstdlib>

namespace {
const int kHeadlessDefaults = [] {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  setenv("ALSOFT_DRIVERS", "null", 0);
  return 0;
}();
}  // namespace
