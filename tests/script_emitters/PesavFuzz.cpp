// A ".pesav" file on the load path of a saved game: the level's emitters read
// through the checked archive with their instances loaded again from the
// emitter files, then ten frames of the factory (bound, unbound and removed
// emitters, owners that may not exist).
#include <cstdint>
#include <sstream>
#include <string>

#include "ScriptEmitters/ParticleEmitters.h"
#include "Effects/Emitters.h"
#include "tests/ScratchFolder.h"
#include "tests/script_emitters/GasEmitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    if (!EnterScratchFolder("kavel_fuzz_pesav")) return false;
    scriptemitters::WriteEmitter("emitters/gas.emt", scriptemitters::Gas());
    scriptemitters::WriteEmitter("emitters/other.emt", scriptemitters::Gas());
    return true;
  }();
  if (!ready) return 0;
  FreeEmitterInstances();
  {
    ParticleEmittersFactory factory;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    factory.Load(in);
    for (int step = 0; step < 10; ++step) factory.Update(1.5f);
    for (const auto& [name, e] : factory.Emitters())
      if (e->emitterIndex != -1 && !GetEmitter(e->emitterIndex)) __builtin_trap();
  }
  FreeEmitterInstances();
  return 0;
}
