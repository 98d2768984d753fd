// The combat's emitter and model handles.
#include "Combat/CombatAssets.h"

#include <algorithm>

CombatEmitterSet CombatEmitters;

void ResetCombatAssets() { CombatEmitters = CombatEmitterSet(); }

const CombatMaterial& CombatMaterialOf(int32_t material) {
  return CombatEmitters.materials[size_t(std::clamp(material, 0, COMBAT_MATERIALS - 1))];
}
