#pragma once
// Emitter files (".emt") for tests and the item generator: the record length
// word and the first bytes of an 856-byte emitter record.
#include <cstdint>
#include <string>
#include <vector>

#include "Effects/Emitters.h"

namespace emitterwriter {

struct Record : ByteRecord<EMITTER_INSTANCE_SIZE> {};

// A record image of `length` bytes (at most the record) with its length word.
inline std::vector<uint8_t> Write(const Record& r, uint32_t length = EMITTER_INSTANCE_SIZE) {
  std::vector<uint8_t> out = {uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
  out.insert(out.end(), r.bytes.begin(), r.bytes.begin() + std::min<size_t>(length, r.bytes.size()));
  return out;
}

// Particle type 2 blends each sprite over what lies behind it by its alpha
// (our sprite textures fade to their edge); type 1 (inverse destination
// colour, nothing of the destination kept) drew every sprite as an opaque,
// nearly black square over a bright wall.
// A continuous sprite emitter: `perSpawn` particles every `interval`
// thirtieths, living `life` ticks, from `from` to `to` (ARGB words).
inline Record Sprite(const std::string& texture, uint32_t capacity, uint32_t life, uint32_t from, uint32_t to,
                     const D3DXVECTOR3& velocity, float size, uint8_t type = 2) {
  Record r;
  r.setU8(emt::SpawnIntervalBase, 2);
  r.setU32(emt::StartColour, from);
  r.setU32(emt::EndColour, to);
  r.setU8(emt::FadeOverLife, 1);
  r.setU8(emt::ParticleType, type);
  r.setVec3(emt::Velocity, velocity);
  r.setVec3(emt::VelocitySpread, velocity * 0.3f);
  r.setVec3(emt::PositionSpread, D3DXVECTOR3(4, 2, 4));
  r.setF32(emt::SizeBase, size);
  r.setF32(emt::SizeRandom, size * 0.5f);
  r.setF32(emt::SizeRateBase, size * 0.02f);
  r.setText(emt::TextureName, emt::TextureNameSize, texture);
  r.setU32(emt::PerSpawn, 1);
  r.setU8(emt::Continuous, 1);
  r.setU32(emt::Capacity, capacity);
  r.setU32(emt::LifeBase, life);
  r.setF32(emt::LifeSpread, float(life) * 0.3f);
  r.setVec3(emt::FileBoxMin, D3DXVECTOR3(-50, -10, -50));
  r.setVec3(emt::FileBoxMax, D3DXVECTOR3(50, 150, 50));
  r.setF32(emt::DecelerationBase, 0.002f);
  return r;
}

// A burst emitter: one on-phase of `onPhase` units, then finished (no off-phase).
inline Record Burst(const std::string& texture, uint32_t capacity, uint32_t life, uint32_t from, uint32_t to,
                    const D3DXVECTOR3& velocity, float size, uint32_t onPhase, uint8_t type = 2) {
  Record r = Sprite(texture, capacity, life, from, to, velocity, size, type);
  r.setU8(emt::Continuous, 0);
  r.setU8(emt::SpawnIntervalBase, 0);
  r.setU32(emt::PerSpawn, 6);
  r.setU32(emt::OnPhaseBase, onPhase);
  r.setVec3(emt::VelocitySpread, D3DXVECTOR3(1, 1, 1) * D3DXVec3Length(&velocity));
  return r;
}

}  // namespace emitterwriter
