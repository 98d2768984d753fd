#pragma once
// The emitter and model handles the bullets and impacts use. The combat asset
// loader of the level fills them; until it has, every handle is -1 and the
// effect it names is skipped.
#include <array>
#include <cstdint>

constexpr int COMBAT_MATERIALS = 64;

struct CombatMaterial {
  std::array<int32_t, 4> emitters{{-1, -1, -1, -1}};
  int32_t impactModel = -1;  // model table index
  int32_t soundGroup = 0;    // impact sound group, 0..63
};

struct CombatEmitterSet {
  int32_t blood[3] = {-1, -1, -1};
  int32_t bubbles = -1;
  int32_t bulletTimeTrail = -1;
  std::array<CombatMaterial, COMBAT_MATERIALS> materials{};
};
extern CombatEmitterSet CombatEmitters;

// Every handle back to -1 (before the loader runs for a level).
void ResetCombatAssets();
// The material's record; materials beyond the table use the last one.
const CombatMaterial& CombatMaterialOf(int32_t material);
