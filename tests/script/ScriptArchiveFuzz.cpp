// The script factory's archive on the road of a saved game being loaded: the
// bytes are read into a factory, its scripts take a turn, and the factory is
// saved again and destroyed.
#include <cstdint>
#include <sstream>
#include <string>

#include "LUA/ScriptFactory.h"
#include "LUA/ScriptRuntime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ScriptFactory f;
  std::stringstream in(std::string(reinterpret_cast<const char*>(data), size));
  if (f.Load(in)) {
    f.Update(0.03f);
    std::stringstream out;
    f.Save(out);
  }
  return 0;
}
