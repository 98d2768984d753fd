#pragma once
// The emitter file the script emitters' tests, fuzz target and seeds use.
#include <string>
#include <vector>

#include "tests/TestDir.h"
#include "generators/itemgen/EmitterWriter.h"

namespace scriptemitters {

// A continuous emitter rising at speed 2 (the loader takes the speed from the
// velocity): alpha 0x80 at the start, 0x10 at the end.
inline emitterwriter::Record Gas() {
  emitterwriter::Record r = emitterwriter::Sprite("", 32, 45, 0x80112233, 0x10445566, D3DXVECTOR3(0, 2, 0), 7);
  r.setVec3(emt::PositionSpread, D3DXVECTOR3(4, 5, 6));
  return r;
}

inline void WriteEmitter(const std::string& name, const emitterwriter::Record& r) {
  const std::vector<uint8_t> b = emitterwriter::Write(r);
  TestDir::Write(name, std::string(b.begin(), b.end()));
}

}  // namespace scriptemitters
