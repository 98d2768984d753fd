#pragma once
// The hero functions the scripts call: the mutant hero and his abilities, the
// vision device, cursors and the main hero's small controls (weapons and
// ammunition, the vehicle, the hands). Each checks the hero state (and the
// ability functions the game mode, the physics and the ability set) and does
// nothing, or returns the failure value, when a check fails.
#include <string>

namespace heroscript {

void ActivateMutant(bool on);
void ActivateMutantGun(bool on);
// id: 1 FlashSpeed, 2 XRay, 3 TimeUp, 4 MadWave.
void RegistryAbility(int id);
void ActivateAbility(int id);
void DeactivateAbility(int id);
void ActivateGeaa(bool on);
// True gives the hero his handheld device (when he has none); false takes it.
void ActivateCorvath(bool on);
void SetDontLeaveVehicle(bool on);
void DisableMainHeroHands(int n);
// The hero stands still (its move keys do nothing) while set; scripts and the
// dialogs set it.
void SetMainHeroDisableMove(bool on);
void SetMainHeroRotLimits(float yawLimit, float pitchLimit);
void SetMainHeroDisableHands(bool off);
int GetMainHeroCar();
// The fire-key block: while set, the fire key does not fire until released.
void BlockFireKey(bool on);
// Stores n in the word that stops the main hero from turning; returns n.
int DisableMainHeroRot(int n);
// While set, Escape does not open the game menu (until changed); returns the value.
bool DisableMenuEscape(bool on);
bool MenuEscapeDisabled();
// The HUD's compass: whether it shows, and the world point (world units) it
// points at; off, at the origin, until a script sets it.
struct CompassState {
  bool enabled = false;
  float target[3] = {0, 0, 0};
};
void SetCompassEnable(bool on);
void SetCompassTarget(float x, float y, float z);
CompassState& Compass();

// The weapon slots: 10 groups of 32 entries; a call outside them changes
// nothing (reads give -1).
int SetMainHeroAvailableWeapon(int group, int entry, int available, int value1, int value2);
int SetMainHeroActiveWeapon(int group, int entry);
void AddMainHeroAmmo(int group, int entry, int n);
void SetMainHeroAmmo(int group, int entry, int n);
void SetMainHeroAmmoInWeapon(int group, int entry, int n);
void SetMainHeroAlternativeAmmo(int group, int entry, int n);
int GetMainHeroAmmo(int group, int entry);
int SetMainHeroAmmoType(int type, int count);
int GetMainHeroAmmoType(int type);
// The hero's ammunition of a type raised, or lowered not below 0; a type's
// capacity (0 to 255), cutting the hero's holding down to it. Each returns 0.
int AddMainHeroAmmoType(int type, int count);
int SubMainHeroAmmoType(int type, int count);
int AmmoTypeSetMaximum(int type, int maximum);

}  // namespace heroscript
