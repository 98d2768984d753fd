#pragma once
// The emitter and model handles the bullets and impacts use. The combat asset
// loader of the level fills them; until it has, every handle is -1 and the
// effect it names is skipped.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
  int32_t debris = -1;
};
extern CombatEmitterSet CombatEmitters;

// Every handle back to -1 (before the loader runs for a level).
void ResetCombatAssets();
// The material's record; materials beyond the table use the last one.
const CombatMaterial& CombatMaterialOf(int32_t material);

// One impact sound of a strike or an instant shot: sound set 0-7 (0 bullet
// hits, 1-4 the hero's shots and strikes by tool), the surface material hit and
// the point. Nothing plays until the level's sound bank is loaded
// (Combat/BulletSounds.h); the sound update starts the requested copy.
void PlayImpactSound(int32_t set, int32_t material, const D3DXVECTOR3& point);

// The six combat emitter files, in load order (debris, blood 1, blood 2,
// bubbles, blood 3, and the bubbles again as the bullet-time trail, drawn as
// distortion only).
constexpr int COMBAT_EMITTER_FILES = 6;
extern const char* const CombatEmitterFiles[COMBAT_EMITTER_FILES];
// The impact sound folders of sets 0 to 4: set 0 (bullet hits) names none and
// takes the bank's default folder; sets 1-4 are the hero's shots and strikes
// by tool.
extern const char* const ImpactSoundFolders[5];

// What the combat asset loader loads its files with: an emitter (file, load
// kind: effects.loadEmitter, the emitter pool) and an impact model (file:
// persons.loadMeshSlot, the model table); a test may put recorders there. The
// sounds go through combat.loadBankSound. The hero's weapon persons are the
// weapon-slot table's own (LoadMainHero, called directly).

// While set, the loader appends the steps it runs itself ("hero": the hero's
// weapon persons rebuilt) to it, beside what the recorders note (tests).
extern std::vector<std::string>* CombatAssetSteps;

// Once per level load, after the map, its models and the surface materials
// (with their used flags) are loaded: the combat tables emptied, the hero's
// weapon persons rebuilt with the game mode's slot icons, the combat
// emitters, the bullet sound bank and the emitters and impact models of
// every surface material the level uses. A file that does not load leaves
// its handle at -1.
void LoadCombatAssets();
// The game mode's HUD icons of the current weapon set's slots (modes 0-2).
void WriteWeaponSlotIcons(int32_t gameMode);
