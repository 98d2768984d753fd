#pragma once
// The particle emitters' instance table: 4096 slots of 856-byte records. The
// map compiler makes one for each smoke light of a scene; loading a map frees
// them all.
#include <array>
#include <cstdint>
#include <memory>

#include "Misc/ByteRecord.h"

constexpr int MAX_EMITTER_INSTANCES = 4096;
constexpr size_t EMITTER_INSTANCE_SIZE = 856;

struct EmitterInstance : ByteRecord<EMITTER_INSTANCE_SIZE> {};

extern std::array<std::unique_ptr<EmitterInstance>, MAX_EMITTER_INSTANCES> EmitterInstances;

// Frees every instance and marks its slot free.
void FreeEmitterInstances();
