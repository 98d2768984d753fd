#pragma once
// A weapon in the main hero's hand, for the tests of the code that asks the
// hero's weapon slots before a shot (the view controls, the hero controller):
// the tool table holds a rifle whose two parts use ammunition (types 1 and 2,
// magazines of 30; the second part is the secondary attack and the strike),
// the main hero's person (it must exist) holds it, and slot (0, 0) of the
// weapon-slot table is the current weapon with its rounds. The
// tool table, the slot table and the hero's hand are put back at the end of
// the scope.
#include <array>
#include <cstdint>
#include <vector>

#include "persons/Persons.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

class ScopedHeroWeapon {
 public:
  static constexpr int32_t kRifle = 9901, kMagazine = 30;

  // `magazine` rounds loaded in each part and `reserve` more for the first
  // part to reload from.
  ScopedHeroWeapon(int32_t magazine, int32_t reserve)
      : records_(ToolRecords), index_(ToolIndex), slots_(g_WeaponSlots),
        hand_{Hero().handSlots[2][0], Hero().handSlots[2][1]} {
    ToolRecords.assign(1, ToolDesc());
    ToolIndex.fill(0);
    ToolDesc rifle;
    rifle.toolId = kRifle;
    rifle.loaded = true;
    rifle.setU8(tool::PrimaryUsesAmmo, 1);
    rifle.setI32(tool::PrimaryAmmoType, 1);
    rifle.setI32(tool::MagazineSize, kMagazine);
    rifle.setU8(tool::SecondaryUsesAmmo, 1);
    rifle.setI32(tool::SecondaryAmmoType, 2);
    rifle.setI32(tool::SecondaryMagazineSize, kMagazine);
    ToolRecords.push_back(rifle);
    ToolIndex[size_t(kRifle)] = int32_t(ToolRecords.size() - 1);
    Person& hero = Hero();
    hero.handSlots[2][0] = kRifle;
    hero.handSlots[2][1] = 1;
    ResetWeaponSlots();
    WeaponSet& set = g_WeaponSlots.current;
    set.persons[0][0] = MainHeroIndex;
    set.counts[0] = 1;
    WeaponSlot& s = slot();
    s.available = 1;
    s.toolId = kRifle;
    s.primaryMagazine = magazine;
    s.primaryReserve = reserve;
    s.secondaryMagazine = magazine;
  }
  ~ScopedHeroWeapon() {
    ToolRecords = records_;
    ToolIndex = index_;
    g_WeaponSlots = slots_;
    if (Person* hero = GetPerson(MainHeroIndex)) hero->handSlots[2][0] = hand_[0], hero->handSlots[2][1] = hand_[1];
  }
  ScopedHeroWeapon(const ScopedHeroWeapon&) = delete;
  ScopedHeroWeapon& operator=(const ScopedHeroWeapon&) = delete;

  // The hero's weapon slot: its magazine, reserve and shot count.
  WeaponSlot& slot() { return g_WeaponSlots.current.slots[0][0]; }

 private:
  static Person& Hero() { return *GetPerson(MainHeroIndex); }
  std::vector<ToolDesc> records_;
  std::array<int32_t, MAX_TOOL_ID + 1> index_;
  WeaponSlotTable slots_;
  int32_t hand_[2];
};
