/*
 * Lets scripts control the main hero: his ability set, weapon slots and ammunition, movement and
 * view limits, and a few interface switches. Calls on abilities first fetch the set through one
 * guard, and calls on weapon slots first pass a bounds check, so a script's bad indices stop here.
 * The remaining functions write shared flags or forward to the hero state or the ammunition code.
 * The only data kept here are the menu-escape flag and the compass, which other code reads back
 * through their accessors.
 */
#include "Hero/HeroScripts.h"

#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Misc/Console.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/UpwardCall.h"
#include "Hero/HeroMotionController.h"
#include "tools/Ammo.h"
#include "tools/WeaponSlots.h"

namespace heroscript {

namespace {

constexpr int kWeaponGroups = 10, kWeaponEntries = 32;

// The ability set when the ability functions may act.
MutantAbilities* GuardedSet() {
  // The hero state is tested before it is dereferenced, but the set it holds may itself be null,
  // so callers test the result as well.
  if (GameMode != 2 || !PhysicsOn || !g_HeroState) return nullptr;
  return g_HeroState->abilities;
}

// Both indices count from zero: group 9 with entry 31 is the last valid slot, while group 10 or
// entry 32 is refused.
bool SlotValid(int group, int entry) {
  return group >= 0 && group < kWeaponGroups && entry >= 0 && entry < kWeaponEntries;
}

void SetSlot(int group, int entry, int field, int value) {
  if (SlotValid(group, entry)) SetHeroWeaponSlotValue(group, entry, field, value);
}

int Slot(int group, int entry, int field) {
  return SlotValid(group, entry) ? HeroWeaponSlotValue(group, entry, field) : -1;
}

}  // namespace

void ActivateMutant(bool on) {
  LOG_MSG(2, "activateMutant");
  // The conditions are spelled out because GuardedSet also gives null when no set exists yet,
  // which is the very case where one has to be created.
  if (GameMode == 2 && PhysicsOn && g_HeroState) {
    if (on)
      g_HeroState->CreateMutantAbilities(false);
    else
      g_HeroState->DeleteMutantAbilities();
  }
  LOG_MSG(2, "activateMutant End");
}

void ActivateMutantGun(bool on) {
  // Switching on selects group 6, entry 0; switching off selects group 0, entry 1, whatever was
  // selected before.
  if (MutantAbilities* set = GuardedSet()) {
    if (on)
      set->SetWeaponSelection(6, 0);
    else
      set->SetWeaponSelection(0, 1);
  }
}

void RegistryAbility(int id) {
  MutantAbilities* set = GuardedSet();
  if (!set) return;
  switch (id) {
    case ABILITY_FLASH_SPEED: set->AddFlashSpeed(); break;
    case ABILITY_XRAY: set->AddXRay(); break;
    case ABILITY_TIME_UP: set->AddTimeUp(); break;
    case ABILITY_MAD_WAVE: set->AddMadWave(); break;
    default: break;
  }
}

void ActivateAbility(int id) {
  MutantAbilities* set = GuardedSet();
  // An ability that was not registered, or is already running, is left alone, so a script may
  // repeat the call without activating it twice.
  if (set && set->GetAbility(id) && !set->IsAbilityActive(id)) set->Activate(id, false);
}

void DeactivateAbility(int id) {
  MutantAbilities* set = GuardedSet();
  if (set && set->IsAbilityActive(id)) set->Deactivate(id, false);
}

void ActivateGeaa(bool on) { GetGeaaDevice(true)->enabled = on ? 1 : 0; }

void ActivateCorvath(bool on) {
  if (g_HeroState) g_HeroState->ActivateCorvath(on);
}

void SetDontLeaveVehicle(bool on) {
  if (g_HeroState) g_HeroState->dontLeaveVehicle = on ? 1 : 0;
}

void SetMainHeroDisableMove(bool on) {
  // The controller reads its own flag.
  g_HeroControl.movementDisabled = on ? 1 : 0;
  if (g_HeroState) g_HeroState->moveDisabled = on ? 1 : 0;
}

void SetMainHeroRotLimits(float yawLimit, float pitchLimit) {
  if (!g_HeroState) return;
  g_HeroState->yawLimit = yawLimit;
  g_HeroState->pitchLimit = pitchLimit;
}

// Both words keep n itself, while the hero state only learns whether it is nonzero: 2 is stored as
// 2 but passed on as true. The words are set even when there is no hero state.
void DisableMainHeroHands(int n) {
  DisableHeroControls = n;  // "disablehero"
  HeroHandsTaken = n;
  if (g_HeroState) g_HeroState->SetHandsDisabled(n != 0);
}

void BlockFireKey(bool on) { g_HeroWeapon.fireBlocked = on ? 1 : 0; }

// The view limits treat a nonzero word as locked rotation, and creating a hero state resets it to
// 0, so a script must set it again after that.
int DisableMainHeroRot(int n) { return MainHeroRotationDisabled = n; }

namespace {
bool menuEscapeDisabled = false;
}  // namespace

bool DisableMenuEscape(bool on) { return menuEscapeDisabled = on; }
bool MenuEscapeDisabled() { return menuEscapeDisabled; }

CompassState& Compass() {
  // Built on the first call and kept until the program ends; setters and readers share this one
  // object by reference.
  static CompassState compass;
  return compass;
}
void SetCompassEnable(bool on) { Compass().enabled = on; }
void SetCompassTarget(float x, float y, float z) {
  Compass().target[0] = x;
  Compass().target[1] = y;
  Compass().target[2] = z;
}

void SetMainHeroDisableHands(bool off) {
  if (g_HeroState) g_HeroState->SetHandsDisabled(off);
}

// The vehicle service may be unset, and then the answer is -1.
int GetMainHeroCar() { return g_App.vehicles.currentVehicle ? g_App.vehicles.currentVehicle() : -1; }

int SetMainHeroAvailableWeapon(int group, int entry, int available, int value1, int value2) {
  if (SlotValid(group, entry)) {
    // The second and third values go into the slot's loaded and alternative
    // ammunition.
    SetHeroWeaponSlotValue(group, entry, SLOT_AVAILABLE, available);
    SetHeroWeaponSlotValue(group, entry, SLOT_LOADED, value1);
    SetHeroWeaponSlotValue(group, entry, SLOT_ALTERNATIVE, value2);
  }
  // The result is -1 for valid and invalid slots alike, so it does not tell whether the values
  // were written.
  return -1;
}

int SetMainHeroActiveWeapon(int group, int entry) {
  return SlotValid(group, entry) ? int(StartHeroWeaponChange(group, entry)) : -1;
}

void AddMainHeroAmmo(int group, int entry, int n) {
  const int current = Slot(group, entry, SLOT_AMMO);
  // A negative reading means there is no such slot, so nothing is added. Otherwise the sum is
  // written back: 30 rounds and n of 20 store 50.
  if (current >= 0) SetSlot(group, entry, SLOT_AMMO, current + n);
}

void SetMainHeroAmmo(int group, int entry, int n) { SetSlot(group, entry, SLOT_AMMO, n); }
void SetMainHeroAmmoInWeapon(int group, int entry, int n) { SetSlot(group, entry, SLOT_LOADED, n); }
void SetMainHeroAlternativeAmmo(int group, int entry, int n) { SetSlot(group, entry, SLOT_ALTERNATIVE, n); }
int GetMainHeroAmmo(int group, int entry) { return Slot(group, entry, SLOT_AMMO); }

int SetMainHeroAmmoType(int type, int count) {
  SetAmmo(type, count);
  return 0;
}

int GetMainHeroAmmoType(int type) {
  return int(CountAmmo(type));
}

int AddMainHeroAmmoType(int type, int count) {
  return int(AddAmmoOfType(type, count));
}

int SubMainHeroAmmoType(int type, int count) {
  return int(SubAmmoOfType(type, count));
}

int AmmoTypeSetMaximum(int type, int maximum) {
  return int(SetAmmoCapacity(type, maximum));
}

}  // namespace heroscript
