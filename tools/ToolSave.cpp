/*
 * Copies the weapon slots, the hero values and the timed tool effects between their global tables
 * and fixed offsets of a key file. SaveWeaponTools writes the fields one by one through the slot,
 * set and effect writers, and LoadWeaponTools reads them back through the matching readers. A load
 * first runs Fault over the file and changes nothing if it reports a problem; ApplyLoadedSlots
 * comes last, as it works from the loaded selection. Each writer and its reader must keep the same
 * offsets and field order, or saved games are read wrongly.
 */
#include "tools/ToolSave.h"

#include <cmath>
#include <string>

#include "Misc/LogMgr.h"
#include "persons/Persons.h"
#include "tools/ToolEffects.h"
#include "tools/WeaponSlots.h"

namespace {

using namespace keyfile;

// These tie the table starts to the record sizes, so a changed size stops the build instead of
// shifting saved data. A weapon table of 100 records of 36 bytes takes 3600, which puts
// WEAPON_SLOTS at 2777.
static_assert(WEAPON_SLOTS + KEY_WEAPON_GROUPS * KEY_WEAPON_ENTRIES * KEY_WEAPON_RECORD == 6377);
static_assert(TOOL_EFFECTS + TOOL_EFFECT_SLOTS * KEY_TOOL_EFFECT_RECORD == 10391);
static_assert(HERO0_WEAPONS + KEY_WEAPON_GROUPS * KEY_WEAPON_ENTRIES * KEY_WEAPON_RECORD == HERO1_WEAPON_SIZE);
static_assert(HERO1_WEAPONS + KEY_WEAPON_GROUPS * KEY_WEAPON_ENTRIES * KEY_WEAPON_RECORD == 17722);

// Records run entry by entry within a group: with 10 entries a group, group 2, entry 3 is record
// 23, 828 bytes into the table.
size_t SlotAt(size_t table, size_t group, size_t entry) {
  return table + (group * KEY_WEAPON_ENTRIES + entry) * KEY_WEAPON_RECORD;
}

// A slot record: the fields in their order, each on its natural alignment.
void WriteSlot(KeyFile& k, size_t at, const WeaponSlot& s) {
  // Bytes 1 to 3 and 30 to 31 are alignment gaps and are not written; the last field ends at byte
  // 36.
  k.setU8(at, s.available);
  k.setI32(at + 4, s.toolId);
  k.setI32(at + 8, s.weaponNumber);
  k.setI32(at + 12, s.primaryReserve);
  k.setI32(at + 16, s.primaryMagazine);
  k.setI32(at + 20, s.secondaryReserve);
  k.setI32(at + 24, s.secondaryMagazine);
  k.setU8(at + 28, s.icon);
  k.setU8(at + 29, s.unlisted);
  k.setI32(at + 32, s.shotCount);
}

WeaponSlot ReadSlot(const KeyFile& k, size_t at) {
  WeaponSlot s;
  s.available = k.u8(at);
  s.toolId = k.i32(at + 4);
  s.weaponNumber = k.i32(at + 8);
  s.primaryReserve = k.i32(at + 12);
  s.primaryMagazine = k.i32(at + 16);
  s.secondaryReserve = k.i32(at + 20);
  s.secondaryMagazine = k.i32(at + 24);
  s.icon = k.u8(at + 28);
  s.unlisted = k.u8(at + 29);
  s.shotCount = k.i32(at + 32);
  return s;
}

void WriteSet(KeyFile& k, size_t table, const WeaponSet& set) {
  for (size_t g = 0; g < KEY_WEAPON_GROUPS; ++g)
    for (size_t e = 0; e < KEY_WEAPON_ENTRIES; ++e) WriteSlot(k, SlotAt(table, g, e), set.slots[g][e]);
}

// Replaces only the slots of the set, so the persons bound to them stay as they were.
void ReadSet(const KeyFile& k, size_t table, WeaponSet& set) {
  for (size_t g = 0; g < KEY_WEAPON_GROUPS; ++g)
    for (size_t e = 0; e < KEY_WEAPON_ENTRIES; ++e) set.slots[g][e] = ReadSlot(k, SlotAt(table, g, e));
}

void WriteEffect(KeyFile& k, size_t at, const ToolEffectSlot& e) {
  k.setU8(at, e.inUse);
  k.setI32(at + 4, e.toolId);
  k.setF32(at + 8, e.startTime);
  k.setF32(at + 12, e.duration);
  k.setI32(at + 16, e.value);
  k.setI32(at + 20, e.reserved);
  k.setF32(at + 24, e.energy);
  k.setF32(at + 28, e.valueC);
  k.setF32(at + 32, e.drainRate);
  // The four flags fill bytes 36 to 39 and complete the 40-byte record.
  k.setU8(at + 36, e.flagB);
  k.setU8(at + 37, e.endsByTime);
  k.setU8(at + 38, e.drains);
  k.setU8(at + 39, e.flagA);
}

ToolEffectSlot ReadEffect(const KeyFile& k, size_t at) {
  ToolEffectSlot e;
  e.inUse = k.u8(at);
  e.toolId = k.i32(at + 4);
  e.startTime = k.f32(at + 8);
  e.duration = k.f32(at + 12);
  e.value = k.i32(at + 16);
  e.reserved = k.i32(at + 20);
  e.energy = k.f32(at + 24);
  e.valueC = k.f32(at + 28);
  e.drainRate = k.f32(at + 32);
  e.flagB = k.u8(at + 36);
  e.endsByTime = k.u8(at + 37);
  e.drains = k.u8(at + 38);
  e.flagA = k.u8(at + 39);
  return e;
}

// A value that is not a number would make the limit tests in UpdateToolEffects false: with such an
// energy, "energy <= 0" never holds and a draining effect would not end.
bool Finite(const ToolEffectSlot& e) {
  return std::isfinite(e.startTime) && std::isfinite(e.duration) && std::isfinite(e.energy) &&
         std::isfinite(e.valueC) && std::isfinite(e.drainRate);
}

// Gives the first problem found as text for the log, or an empty string when the block can be
// loaded.
std::string Fault(const KeyFile& k) {
  for (size_t i = 0; i < 4; ++i)
    if (!std::isfinite(k.f32(HERO_VALUES + 4 * i))) return "a hero value is not a number";
  if (!ValidSlotIndex(k.i32(SELECTED_GROUP), k.i32(SELECTED_ENTRY))) return "the selected weapon slot is outside the table";
  const int32_t slot = k.i32(TOOL_EFFECT_SLOT);
  if (slot < 0 || slot >= TOOL_EFFECT_SLOTS) return "the current effect slot is outside the table";
  // Slots not in use are checked as well, so a bad number in one of them also refuses the load.
  for (size_t i = 0; i < size_t(TOOL_EFFECT_SLOTS); ++i)
    if (!Finite(ReadEffect(k, TOOL_EFFECTS + i * KEY_TOOL_EFFECT_RECORD))) return "an effect slot holds a value that is not a number";
  return {};
}

// After a saved game's slots are read: every slot person is at full health,
// and the person of the selected slot is the main hero.
void ApplyLoadedSlots() {
  const WeaponSlotTable& w = g_WeaponSlots;
  for (size_t g = 0; g < KEY_WEAPON_GROUPS; ++g)
    for (size_t e = 0; e < KEY_WEAPON_ENTRIES; ++e)
      if (Person* p = GetPerson(w.current.persons[g][e])) p->health = 100;
  const int32_t hero = SlotPerson(w.currentGroup, w.currentEntry);
  Person* next = GetPerson(hero);
  // With no person in the selected slot the present main hero stays.
  if (!next) return;
  // The old hero's body is switched off only when the hero really changes.
  if (Person* old = GetPerson(MainHeroIndex); old && hero != MainHeroIndex) SetHeroBodyActive(*old, false);
  SetHeroBodyActive(*next, true);
  MainHeroIndex = hero;
}

}  // namespace

void SaveWeaponTools(KeyFile& k) {
  const WeaponSlotTable& w = g_WeaponSlots;
  const ToolEffectState& fx = g_ToolEffects;
  // The order here must match the pointer array in LoadWeaponTools, as the file holds the four
  // values by position only.
  const float values[4] = {fx.heroHealth, fx.heroStamina, fx.heroThird, fx.heroSecondHealth};
  for (size_t i = 0; i < 4; ++i) k.setF32(HERO_VALUES + 4 * i, values[i]);
  k.setI32(SELECTED_GROUP, w.currentGroup);
  k.setI32(SELECTED_ENTRY, w.currentEntry);
  // The selected slot's counters, as a reader of the file sees them at once;
  // a load takes them from the slot table below.
  if (ValidSlotIndex(w.currentGroup, w.currentEntry)) {
    const WeaponSlot& s = w.current.slots[size_t(w.currentGroup)][size_t(w.currentEntry)];
    const int32_t counters[4] = {s.primaryReserve, s.primaryMagazine, s.secondaryReserve, s.secondaryMagazine};
    for (size_t i = 0; i < 4; ++i) k.setI32(AMMO_COUNTERS + 4 * i, counters[i]);
  }
  WriteSet(k, WEAPON_SLOTS, w.current);
  k.setI32(TOOL_EFFECT_TOOL, fx.currentTool);
  k.setU8(TOOL_EFFECT_ACTIVE, fx.active);
  k.setI32(TOOL_EFFECT_SLOT, fx.currentSlot);
  for (size_t i = 0; i < size_t(TOOL_EFFECT_SLOTS); ++i)
    WriteEffect(k, TOOL_EFFECTS + i * KEY_TOOL_EFFECT_RECORD, fx.slots[i]);
  k.setI32(ACTIVE_HERO_SET, w.appliedSelector);
  k.setI32(HERO_SET_SELECTOR, w.selector);
  WriteSet(k, HERO0_WEAPONS, w.storedMain);
  WriteSet(k, HERO1_WEAPONS, w.storedAlternate);
}

bool LoadWeaponTools(const KeyFile& k) {
  // Checked before the first assignment, so a refused file cannot leave the tables half loaded.
  if (const std::string fault = Fault(k); !fault.empty()) {
    LOG_MSG(3, "Weapons and tool effects cannot be loaded: " + fault);
    return false;
  }
  WeaponSlotTable& w = g_WeaponSlots;
  ToolEffectState& fx = g_ToolEffects;
  float* values[4] = {&fx.heroHealth, &fx.heroStamina, &fx.heroThird, &fx.heroSecondHealth};
  for (size_t i = 0; i < 4; ++i) *values[i] = k.f32(HERO_VALUES + 4 * i);
  w.currentGroup = k.i32(SELECTED_GROUP);
  w.currentEntry = k.i32(SELECTED_ENTRY);
  ReadSet(k, WEAPON_SLOTS, w.current);
  fx.currentTool = k.i32(TOOL_EFFECT_TOOL);
  fx.active = k.u8(TOOL_EFFECT_ACTIVE);
  fx.currentSlot = k.i32(TOOL_EFFECT_SLOT);
  for (size_t i = 0; i < size_t(TOOL_EFFECT_SLOTS); ++i)
    fx.slots[i] = ReadEffect(k, TOOL_EFFECTS + i * KEY_TOOL_EFFECT_RECORD);
  // The radar switch is not saved but worked out again from the current slot's flag A. The index
  // can be used directly because Fault has already refused a slot outside the table.
  fx.personMarkers = fx.active && fx.slots[size_t(fx.currentSlot)].flagA ? 1 : 0;
  w.appliedSelector = k.i32(ACTIVE_HERO_SET);
  w.selector = k.i32(HERO_SET_SELECTOR);
  ReadSet(k, HERO0_WEAPONS, w.storedMain);
  ReadSet(k, HERO1_WEAPONS, w.storedAlternate);
  // Must follow the reads of the selected group and entry, which decide who becomes the main hero.
  ApplyLoadedSlots();
  return true;
}
