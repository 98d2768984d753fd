#pragma once
// What damage does to the level's placed models: health lost, destruction
// (once), blowing up explosive ones and the fuse of ones that explode a moment
// later.
#include <cstdint>

// The scorch mark's size and the explosion events a destroyed model of
// explosion kind 1..3 starts.
struct ModelBlast {
  float radius;
  int32_t damage;
};
ModelBlast ModelBlastOfKind(uint8_t kind);
// The light colour of the blasts started here (opaque; red 120, green 32, blue 16).
constexpr uint32_t MODEL_BLAST_LIGHT = 0xFF782010u;

void DamageNakModel(int32_t model, float damage, uint8_t noExplosion, float secondDamage);
void ExplodeNakModel(int32_t model);
void StartNakModelFuse(int32_t model);
