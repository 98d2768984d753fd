// ".pcsav" files through the game's path: the controllers of a small level
// load the file, then every controller runs one executor step (a loaded state
// may name any person, way point, placed model or phase).
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Control/GameMgr.h"
#include "PersonControllers/PersonControllers.h"
#include "Misc/LogMgr.h"
#include "load3d/Scene.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"
#include "tests/perscontrol/PcsavLevel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    SetLogMgr(new LogMgr("fuzz_pcsav.html"));
    return true;
  }();
  (void)ready;
  pcsavlevel::Build();
  PersonControllersManager manager;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  manager.Load(in);
  for (auto& [id, c] : manager.controllers) c->Update(0.1f);
  pcsavlevel::Release();
  return 0;
}
