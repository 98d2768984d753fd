#include "tools/ToolSave.h"

#include <boost/archive/archive_exception.hpp>
#include <boost/archive/binary_oarchive.hpp>

#include <cmath>
#include <istream>
#include <ostream>
#include <string>

#include "Misc/CheckedArchive.h"
#include "Misc/LogMgr.h"
#include "tools/ToolEffects.h"
#include "tools/WeaponSlots.h"

namespace {

template <class A>
void Serialize(A& ar, WeaponSlot& s) {
  ar & s.available & s.toolId & s.weaponNumber & s.primaryReserve & s.primaryMagazine & s.secondaryReserve &
      s.secondaryMagazine & s.icon & s.unlisted & s.shotCount;
}

template <class A>
void Serialize(A& ar, WeaponSet& set) {
  for (auto& group : set.slots)
    for (WeaponSlot& s : group) Serialize(ar, s);
  for (auto& group : set.persons)
    for (int32_t& p : group) ar & p;
  for (int32_t& c : set.counts) ar & c;
}

template <class A>
void Serialize(A& ar, ToolEffectSlot& e) {
  ar & e.inUse & e.toolId & e.startTime & e.duration & e.value & e.reserved & e.energy & e.valueC & e.drainRate &
      e.flagB & e.endsByTime & e.drains & e.flagA;
}

// What a loaded block must satisfy before it replaces the live tables.
bool Sound(const WeaponSet& set) {
  for (const auto& group : set.persons)
    for (int32_t p : group)
      if (p < -1 || p >= 160) return false;
  for (int32_t c : set.counts)
    if (c < 0 || c > WEAPON_ENTRIES) return false;
  return true;
}

bool Sound(const ToolEffectSlot& e) {
  return std::isfinite(e.startTime) && std::isfinite(e.duration) && std::isfinite(e.energy) &&
         std::isfinite(e.valueC) && std::isfinite(e.drainRate);
}

struct Block {
  WeaponSet current, storedMain, storedAlternate;
  int32_t group = 0, entry = 0, selector = 0, appliedSelector = 0;
  int32_t effectTool = 0;
  uint8_t effectActive = 0;
  int32_t effectSlot = 0;
  uint32_t slotSize = TOOL_EFFECT_SLOT_SIZE;
  std::array<ToolEffectSlot, TOOL_EFFECT_SLOTS> slots{};

  template <class A>
  void serialize(A& ar) {
    Serialize(ar, current);
    Serialize(ar, storedMain);
    Serialize(ar, storedAlternate);
    ar & group & entry & selector & appliedSelector;
    ar & effectTool & effectActive & effectSlot & slotSize;
    for (ToolEffectSlot& e : slots) Serialize(ar, e);
  }

  std::string fault() const {
    if (!Sound(current) || !Sound(storedMain) || !Sound(storedAlternate)) return "a weapon set names no person";
    if (!ValidSlotIndex(group, entry)) return "the current weapon slot is outside the table";
    if (slotSize != TOOL_EFFECT_SLOT_SIZE) return "the effect slot size is " + std::to_string(slotSize);
    if (effectSlot < 0 || effectSlot >= TOOL_EFFECT_SLOTS) return "the current effect slot is outside the table";
    for (const ToolEffectSlot& e : slots)
      if (!Sound(e)) return "an effect slot holds a value that is not a number";
    return {};
  }
};

void ClearTables() {
  WeaponSlotTable& w = g_WeaponSlots;
  w.current = w.storedMain = w.storedAlternate = WeaponSet();
  w.currentGroup = w.currentEntry = 0;
  w.selector = w.appliedSelector = 0;
  const float tick = g_ToolEffects.tickTime;
  g_ToolEffects.slots = {};
  g_ToolEffects.currentTool = 0;
  g_ToolEffects.active = 0;
  g_ToolEffects.currentSlot = 0;
  g_ToolEffects.tickTime = tick;
}

}  // namespace

bool SaveWeaponTools(std::ostream& out) {
  Block b;
  const WeaponSlotTable& w = g_WeaponSlots;
  b.current = w.current;
  b.storedMain = w.storedMain;
  b.storedAlternate = w.storedAlternate;
  b.group = w.currentGroup;
  b.entry = w.currentEntry;
  b.selector = w.selector;
  b.appliedSelector = w.appliedSelector;
  b.effectTool = g_ToolEffects.currentTool;
  b.effectActive = g_ToolEffects.active;
  b.effectSlot = g_ToolEffects.currentSlot;
  b.slots = g_ToolEffects.slots;
  try {
    boost::archive::binary_oarchive ar(out);
    b.serialize(ar);
  } catch (const std::exception& e) {
    LOG_MSG(3, std::string("Weapons and tool effects cannot be saved: ") + e.what());
    return false;
  }
  return bool(out);
}

bool LoadWeaponTools(std::istream& in) {
  Block b;
  std::string fault;
  try {
    CheckedBinaryIArchive ar(in);
    b.serialize(ar);
    fault = b.fault();
  } catch (const std::exception& e) {
    fault = e.what();
  }
  if (!fault.empty()) {
    LOG_MSG(3, "Weapons and tool effects cannot be loaded: " + fault);
    ClearTables();
    return false;
  }
  WeaponSlotTable& w = g_WeaponSlots;
  w.current = b.current;
  w.storedMain = b.storedMain;
  w.storedAlternate = b.storedAlternate;
  w.currentGroup = b.group;
  w.currentEntry = b.entry;
  w.selector = b.selector;
  w.appliedSelector = b.appliedSelector;
  g_ToolEffects.currentTool = b.effectTool;
  g_ToolEffects.active = b.effectActive;
  g_ToolEffects.currentSlot = b.effectSlot;
  g_ToolEffects.slots = b.slots;
  return true;
}
