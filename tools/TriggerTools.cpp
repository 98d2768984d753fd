/*
 * Dispatches a trigger's action code to changes in the shared weapon table, the placed tools and
 * the hero's timed-effect values. A known code returns true even when its index is bad, so false
 * tells the caller just that the code belongs elsewhere. Weapon changes are only started here; the
 * frame's weapon steps complete them.
 */
#include "tools/TriggerTools.h"

#include "persons/Persons.h"
#include "tools/PlacedTools.h"
#include "tools/ToolEffects.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

namespace {

uint8_t LowByte(int32_t v) { return uint8_t(uint32_t(v) & 0xFF); }

// The slot a trigger names (groups and entries 0..9), or null.
WeaponSlot* TriggerSlot(int32_t slot, int32_t* group = nullptr, int32_t* entry = nullptr) {
  // Slot 37 gives group 3, entry 7; 100 is refused before the division.
  if (slot < 0 || slot >= WEAPON_USED * WEAPON_USED) return nullptr;
  if (group) *group = slot / WEAPON_USED;
  if (entry) *entry = slot % WEAPON_USED;
  return CurrentSlotAt(slot / WEAPON_USED, slot % WEAPON_USED);
}

void EmptyAmmunition(WeaponSlot& s) {
  s.primaryReserve = s.primaryMagazine = 0;
  s.secondaryReserve = s.secondaryMagazine = 0;
}

void CancelWeaponChange() {
  // With -1 for the pair SlotPerson finds no person, so ApplyWeaponSelection starts nothing. A
  // put-away motion already begun goes on, since it is tracked by `changing` and `changePerson`.
  g_WeaponSlots.pendingGroup = g_WeaponSlots.pendingEntry = -1;
}

}  // namespace

bool RunTriggerToolAction(int32_t code, int32_t a, int32_t b) {
  switch (code) {
    case 32:
      CancelWeaponChange();
      for (int g = 0; g < WEAPON_USED; ++g)
        for (int e = 0; e < WEAPON_USED; ++e) {
          WeaponSlot& s = g_WeaponSlots.current.slots[size_t(g)][size_t(e)];
          s.available = 0;
          EmptyAmmunition(s);
        }
      return true;
    case 62: {
      Person* p = a >= 0 && a < g_Persons.count ? GetPerson(a) : nullptr;
      PlacedTool* t = GetPlacedTool(b);
      if (!p || !t) return true;
      t->taken = 1;
      PersonWeaponTool(*p) = t->toolId;
      PersonWeaponPresent(*p) = 1;
      return true;
    }
    case 63:
      if (PlacedTool* t = GetPlacedTool(a)) t->hidden = b == 0 ? 1 : 0;
      return true;
    case 98: {
      int32_t group = 0, entry = 0;
      WeaponSlot* s = TriggerSlot(a, &group, &entry);
      if (!s) return true;
      s->available = LowByte(b);
      if (b == 0) {
        EmptyAmmunition(*s);
        return true;
      }
      const Person* holder = GetPerson(SlotPerson(group, entry));
      const ToolDesc* tool = holder ? FindTool(holder->handSlots[2][0]) : nullptr;
      if (tool) s->primaryMagazine = tool->i32(tool::MagazineSize);
      return true;
    }
    case 99: {
      CancelWeaponChange();
      const int32_t previous = g_WeaponSlots.selector;
      // The choice is just recorded; SwitchWeaponSet exchanges the slots in the next weapon frame.
      g_WeaponSlots.selector = a;
      if (a != previous) g_ToolEffects.heroHealth = g_ToolEffects.heroStamina = 100.0f;
      return true;
    }
    case 100: {
      int32_t group = 0, entry = 0;
      WeaponSlot* s = TriggerSlot(a, &group, &entry);
      if (!s) return true;
      // Set before the change, because BuildWeaponList switches the hero away from an unavailable
      // current slot.
      s->available = 1;
      if (Person* hero = GetPerson(MainHeroIndex)) hero->trackB.motion = 0;
      StartHeroWeaponChange(group, entry);
      return true;
    }
    case 103:
      g_ToolEffects.heroHealth = float(a);
      g_ToolEffects.heroStamina = float(uint32_t(b));
      return true;
    default:
      return false;
  }
}
