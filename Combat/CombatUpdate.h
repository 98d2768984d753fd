#pragma once
// The frame's combat step: explosion events, then the bullets (traced, moved
// and their streaks drawn). Runs in the main view's world rendering only.
#include <cstdint>

#include "Platform/D3D/D3D9.h"

void UpdateCombat();
// What is in flight cleared: bullets, explosion events, impact models,
// casings, projectiles, fires, the hero view's kick, the water zone's loop
// sound (its flags stay). The restart of the loaded level clears only this:
// the floating persons' and turrets' records and the hero's water-zone flags
// stay those the level load made (or a saved game's load read just before).
void ClearCombatShotsInFlight();
// The combat's per-level state cleared (level load): what is in flight and
// the floating persons' and turrets' records.
void ClearCombatLevelState();
// A person's weapon emitters of one hand entry (2 or 4) finished.
void StopPersWeaponEmitters(int32_t person, int32_t handEntry);
// The streak texture drawn additively, tinted by `colour` (the texture
// factor), no depth writes, no culling; the end puts the states back.
void BeginAdditiveDraw(IDirect3DDevice9* device, uint32_t fvf, uint32_t colour);
void EndAdditiveDraw(IDirect3DDevice9* device);
