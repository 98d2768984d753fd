// ".flsav" files through the game's path: the level's floaters exist, the file
// replaces their records, and the floaters drift for three frames.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Misc/LogMgr.h"
#include "tests/ScratchFolder.h"
#include "tests/combat/FloatingSaveFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    EnterScratchFolder("fuzz_flsav");
    SetLogMgr(new LogMgr("fuzz_flsav.html"));
    return true;
  }();
  (void)ready;
  floatsave::LoadLevel();
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  LoadFloatingPersons(in);
  floatsave::Frames(3);
  floatsave::Unload();
  return 0;
}
