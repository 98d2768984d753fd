#pragma once
// Ammunition of the hero's weapon slots and of other persons: shots, reloads
// (a reload is a motion; the magazine fills when it ends), the per-type pooling
// of the hero's reserves, capacities and picked-up ammunition. All counts are
// signed and clamped: a negative count never reads as a full weapon.
#include <cstdint>

struct ToolDesc;

constexpr uint32_t RELOAD_PRIMARY_MOTION = 124, RELOAD_SECONDARY_MOTION = 126;

// The ammunition fields of a tool's definition (-1: the mode uses none).
int32_t PrimaryAmmoType(const ToolDesc* t);
int32_t SecondaryAmmoType(const ToolDesc* t);

void ConsumeHeroShotAmmo(bool secondary);
int32_t StartHeroReload(bool secondary);
bool BeginHeroReloadMotion(bool secondary);
void ReloadHeroWeapon(bool secondary);
void GatherAmmoToCurrentWeapon();
int32_t CountPrimaryAmmo(int32_t type);
int32_t CountAmmo(int32_t type);
void SetAmmo(int32_t type, int32_t count);
int32_t AddAmmoOfType(int32_t type, int32_t n);
int32_t SubAmmoOfType(int32_t type, int32_t n);
int32_t SetAmmoCapacity(int32_t type, int32_t maximum);
int32_t AddHeroAmmoFromTool(int32_t toolId, int32_t units);
int32_t AddHeroAmmoFromPlacedTool(int32_t placed);

void ConsumePersShotAmmo(int32_t person, bool secondary);
int32_t StartPersReload(int32_t person, bool restricted);
void ReloadPersWeapon(int32_t person, bool secondary);
