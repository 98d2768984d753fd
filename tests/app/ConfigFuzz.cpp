// Configuration files of any length and content load without reading or
// writing past a field, and the names come out terminated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "App/Config.h"
#include "tests/TestDir.h"
#include "tests/ScratchFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The working folder for the whole run, in memory: every input writes the file.
  static const bool scratch = EnterScratchFolder("kavel_fuzz_config_file");
  (void)scratch;
  // The first byte picks the file's length (up to past the record's end), the
  // rest is repeated to fill it.
  std::string file;
  if (size > 0) {
    size_t length = size_t(data[0]) * 2;
    for (size_t i = 0; i < length; ++i) file.push_back(size > 1 ? char(data[1 + i % (size - 1)]) : 0);
  }
  // Files are made anew rather than replaced: replacing one makes the file
  // system flush it to disk, which would take most of the run.
  std::remove(CONFIG_FILE);
  TestDir::Write(CONFIG_FILE, file);
  LoadConfig();
  // A file that ends before the key table's end leaves no default action unbound.
  if (file.size() < 310)
    for (int a = 0; a < 28; ++a)
      if (ActionKeyTable[a] == 0) std::abort();
  if (std::strlen(GameConfig.playerName) > PLAYER_NAME_MAX) std::abort();
  if (GameConfig.gameName[CONFIG_NAME_SIZE - 1] != 0) std::abort();
  if (!(GameConfig.mouseSensitivity > 0.0f && GameConfig.mouseSensitivity <= 10.0f)) std::abort();
  std::remove(CONFIG_FILE);
  if (!SaveConfig(1)) std::abort();
  return 0;
}
