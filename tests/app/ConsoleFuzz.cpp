// Typed console input: every byte is one character from the window, 13 runs
// the line. Lines of any length and content must never write past a buffer.
#include <cstddef>
#include <cstdint>

#include "App/Config.h"
#include "Misc/Console.h"

namespace {
float g_fov = 70.0f;
int32_t g_lod = 1;
int16_t g_short = 0;
float Echo(const char*, const char*) { return 1.0f; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    ResetConsole();
    RegisterConsoleVar("fov", &g_fov);
    RegisterConsoleVar("lod", &g_lod);
    RegisterConsoleVar("short", &g_short);
    RegisterConsoleCommand("echo", Echo);
    RegisterConsoleVars();
    return true;
  }();
  (void)ready;
  for (size_t i = 0; i < size; ++i) {
    ConsoleCharInput(data[i]);
    if (data[i] == '~') {  // also walk the history now and then
      ConsoleHistoryIndex += data[i] & 3;
      RecallConsoleHistory();
    }
  }
  ConsoleCharInput(13);
  return 0;
}
