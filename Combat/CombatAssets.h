#pragma once
// The emitter and model handles the bullets and impacts use. The combat asset
// loader of the level fills them; until it has, every handle is -1 and the
// effect it names is skipped.
#include <array>
#include <cstdint>

#include "Platform/D3DXMath.h"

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

// One impact sound of a strike or an instant shot: sound set 0-7 (0 bullet
// hits, 1-4 the hero's shots and strikes by tool), the surface material hit and
// the point. Nothing plays until the level's sound bank is loaded.
void PlayImpactSound(int32_t set, int32_t material, const D3DXVECTOR3& point);
