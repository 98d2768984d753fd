// The combat's emitter and model handles.
#include "Combat/CombatAssets.h"

#include <algorithm>

#include "Misc/LogMgr.h"

CombatEmitterSet CombatEmitters;

void ResetCombatAssets() { CombatEmitters = CombatEmitterSet(); }

const CombatMaterial& CombatMaterialOf(int32_t material) {
  return CombatEmitters.materials[size_t(std::clamp(material, 0, COMBAT_MATERIALS - 1))];
}

void PlayImpactSound(int32_t, int32_t, const D3DXVECTOR3&) {
  static bool noted = false;
  if (!noted) LOG_MSG(2, "impact sounds: no sound bank is loaded; the impact is silent");
  noted = true;
}
