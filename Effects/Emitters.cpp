#include "Effects/Emitters.h"

std::array<std::unique_ptr<EmitterInstance>, MAX_EMITTER_INSTANCES> EmitterInstances;

void FreeEmitterInstances() {
  for (auto& e : EmitterInstances) e.reset();
}
