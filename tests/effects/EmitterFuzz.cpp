// An emitter file on the game's road: loaded as a new emitter and into a reused
// slot, started, then ten frames of emission and simulation (a texture handle
// stands in for the texture the headless run cannot create).
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "Effects/Emitters.h"
#include "Misc/FrameTime.h"
#include "tests/ScratchFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready =
      EnterScratchFolder("kavel_fuzz_emitter") && std::filesystem::create_directories("emitters");
  if (!ready) return 0;
  FILE* f = std::fopen("emitters/fuzz.emt", "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  FreeEmitterInstances();
  const int32_t a = LoadEmitter("emitters/fuzz.emt", 0);
  const int32_t b = LoadEmitterReusingSlot("emitters/fuzz.emt");
  for (int32_t i : {a, b}) {
    EmitterInstance* e = GetEmitter(i);
    if (i != -1 && !e) __builtin_trap();
    if (!e) continue;
    e->setU8(emt::Active, 1);
    e->setI32(emt::TextureHandle, 0);
  }
  FrameStep = 1.0f;
  for (int step = 0; step < 10; ++step) {
    FireEmitter(b);
    EmitParticles();
    RandomSpreadVector(0.00025f, 0.0001f, 0.00025f);
    SimulateParticles();
    for (int32_t i : {a, b})
      if (const EmitterInstance* e = GetEmitter(i))
        if (e->u32(emt::LiveBound) > e->particles.size()) __builtin_trap();
  }
  FreeEmitterInstances();
  return 0;
}
