/*
 * Keeps the ammunition of the hero's weapon slots and of other persons: shots drain a magazine,
 * reloads fill it from a reserve, and packs add to reserves. A shot that leaves too little starts
 * a reload motion, while the rounds themselves move in ReloadHeroWeapon or ReloadPersWeapon. The
 * hero's counts live in the shared g_WeaponSlots table, where slots of one ammunition type pool
 * their reserves in the weapon in hand; other persons carry their counts in their own Person
 * record. Sums are made in 64 bits and clamped.
 */
#include "tools/Ammo.h"

#include <algorithm>
#include <climits>

#include "Misc/HeroRecords.h"
#include "load3d/LoadLevel.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"
#include "tools/PlacedTools.h"
#include "tools/ToolEffects.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

namespace {

constexpr int32_t SHARED_MAGAZINE_TOOL = 9972;  // its secondary loads from the primary reserve

// Brings a 64-bit sum back into 0..INT32_MAX, so adding cannot wrap and subtracting cannot leave a
// negative count.
int32_t Clamp(int64_t v) { return int32_t(std::max<int64_t>(0, std::min<int64_t>(v, INT32_MAX))); }

// Moves what fits from `source` into a magazine of `size` (a negative count
// counts as empty, a negative source gives nothing).
void Refill(int32_t size, int32_t& magazine, int32_t& source) {
  // With a size of 30, 12 in the magazine and 10 in the source, 10 move and leave 22 and 0. A
  // magazine already above its size gets nothing and loses nothing.
  const int32_t n = std::max(0, std::min(size - std::max(magazine, 0), std::max(source, 0)));
  magazine = std::max(magazine, 0) + n;
  source -= n;
}

// The tool is looked up through the slot's person and what it holds, not through the slot's
// toolId. Null when there is no such person.
const ToolDesc* SlotTool(int32_t group, int32_t entry) {
  const int32_t person = SlotPerson(group, entry);
  const Person* p = GetPerson(person);
  return p ? FindTool(p->handSlots[2][0]) : nullptr;
}

int32_t PerShot(const ToolDesc* t, bool secondary) {
  return t ? std::max(0, t->i32(secondary ? tool::SecondaryAmmoPerShot : tool::PrimaryAmmoPerShot)) : 0;
}

bool UsesPrimary(const ToolDesc* t) { return PrimaryAmmoType(t) >= 0; }
bool UsesSecondary(const ToolDesc* t) { return SecondaryAmmoType(t) >= 0; }

Person* Hero() { return GetPerson(MainHeroIndex); }

// Motions are numbered from the person's motionBase, so the same offset means a different motion
// number when the base changes.
bool HeroPlays(uint32_t offset) {
  const Person* h = Hero();
  return h && h->trackA.motion == h->motionBase + offset;
}

bool HeroReloading() { return HeroPlays(RELOAD_PRIMARY_MOTION) || HeroPlays(RELOAD_SECONDARY_MOTION); }

bool StartHeroMotion(uint32_t offset, float factor) {
  Person* h = Hero();
  return h && StartPersMotion(MainHeroIndex, h->motionBase + offset, 1, factor, 0, 0, 0);
}

void LeaveZoom() { g_HeroZoom.state = 0; }

// Every used slot of the current set with a person: f(slot, its tool, group, entry).
template <class F>
void ForEachLoadedSlot(F&& f) {
  // `f` gets the slot by reference and may change it; returning true ends the whole walk, not just
  // the current group.
  WeaponSet& set = g_WeaponSlots.current;
  for (int g = 0; g < WEAPON_USED; ++g)
    for (int e = 0; e < std::min(set.counts[size_t(g)], WEAPON_USED); ++e) {
      if (set.persons[size_t(g)][size_t(e)] == -1) continue;
      if (f(set.slots[size_t(g)][size_t(e)], SlotTool(g, e), g, e)) return;
    }
}

bool NoAmmoNeeded(const WeaponSlot& s) {
  return InfBullets != 0 || ToolEffectCurrentTool() == 811 || (GameMode == 1 && s.toolId == 9960);
}

// An unknown type has capacity 0, so it counts as full.
int32_t CapacityOf(int32_t type) { return type >= 0 && type < AMMO_TYPES ? g_WeaponSlots.capacity[size_t(type)] : 0; }

}  // namespace

// Gives -1 for no tool, a tool that uses no primary ammunition, or a type out of range. Any other
// result can index the capacity table.
int32_t PrimaryAmmoType(const ToolDesc* t) {
  if (!t || !t->u8(tool::PrimaryUsesAmmo)) return -1;
  const int32_t type = t->i32(tool::PrimaryAmmoType);
  return type >= 0 && type < AMMO_TYPES ? type : -1;
}

int32_t SecondaryAmmoType(const ToolDesc* t) {
  if (!t || !t->u8(tool::SecondaryUsesAmmo)) return -1;
  const int32_t type = t->i32(tool::SecondaryAmmoType);
  return type >= 0 && type < AMMO_TYPES ? type : -1;
}

// Takes one shot from the current slot, then starts a reload motion if the next shot is not
// covered. A secondary shot from a tool without secondary ammunition is charged as a primary one.
void ConsumeHeroShotAmmo(bool secondary) {
  WeaponSlot* s = CurrentSlot();
  if (!s || NoAmmoNeeded(*s)) return;
  const ToolDesc* t = SlotTool(g_WeaponSlots.currentGroup, g_WeaponSlots.currentEntry);
  if (!t) return;
  const bool useSecondary = secondary && UsesSecondary(t);
  if (!useSecondary && !UsesPrimary(t)) return;
  int32_t perShot = PerShot(t, false);
  // When both fire modes share a type, the primary magazine pays the secondary price: with costs
  // of 1 and 3, a magazine of 10 drops to 7. Whether to reload is still judged by the primary
  // cost.
  if (useSecondary && UsesPrimary(t) && PrimaryAmmoType(t) == SecondaryAmmoType(t)) perShot = PerShot(t, true);
  if (!useSecondary || (UsesPrimary(t) && PrimaryAmmoType(t) == SecondaryAmmoType(t))) {
    s->primaryMagazine -= std::min(perShot, std::max(s->primaryMagazine, 0));
    const int32_t shot = PerShot(t, false);
    if (s->primaryMagazine >= shot) return;
    // If magazine and reserve together cannot pay for a shot, a reload would not help, so the hero
    // goes to the base motion instead.
    if (int64_t(s->primaryReserve) + s->primaryMagazine < shot) {
      StartHeroMotion(0, 0.3f);
    } else {
      LeaveZoom();
      StartHeroMotion(RELOAD_PRIMARY_MOTION, 0.3f);
    }
    return;
  }
  const int32_t shot = PerShot(t, true);
  s->secondaryMagazine -= std::min(shot, std::max(s->secondaryMagazine, 0));
  if (s->secondaryMagazine >= shot) return;
  const int32_t reserve = t->toolId == SHARED_MAGAZINE_TOOL ? s->primaryReserve : s->secondaryReserve;
  if (int64_t(reserve) + s->secondaryMagazine < shot) {
    StartHeroMotion(0, 0.3f);
  } else {
    LeaveZoom();
    StartHeroMotion(RELOAD_SECONDARY_MOTION, 0.3f);
  }
}

// False means busy, no slot or a full magazine. True does not prove that a motion began: a tool
// without primary ammunition and an empty reserve also give true.
bool BeginHeroReloadMotion(bool secondary) {
  WeaponSlotTable& w = g_WeaponSlots;
  if (w.changing || HeroReloading()) return false;
  WeaponSlot* s = CurrentSlot();
  const ToolDesc* t = SlotTool(w.currentGroup, w.currentEntry);
  if (!s) return false;
  const bool useSecondary = secondary && w.currentGroup == 3 && w.currentEntry == 2;
  // This also returns for a null tool, which the reads of `t` below rely on.
  if (!UsesPrimary(t)) return true;
  const int32_t size = t->i32(useSecondary ? tool::SecondaryMagazineSize : tool::MagazineSize);
  const int32_t magazine = useSecondary ? s->secondaryMagazine : s->primaryMagazine;
  const int32_t reserve = useSecondary ? s->secondaryReserve : s->primaryReserve;
  if (magazine >= size) return false;
  if (reserve <= 0) return true;
  LeaveZoom();
  const Person* h = Hero();
  if (!useSecondary && h && h->motionBase == 128 && h->trackA.motion != 18)
    StartPersMotion(MainHeroIndex, 19, 1, 0.5f, 0, 0, 0);
  StartHeroMotion(useSecondary ? RELOAD_SECONDARY_MOTION : RELOAD_PRIMARY_MOTION, 0.3f);
  return true;
}

// Returns the rounds ready in the magazine, 1 for a tool without primary ammunition, or 0 while
// nothing can be fired. Unlike BeginHeroReloadMotion it reloads just an empty magazine and does
// not top up a partly used one.
int32_t StartHeroReload(bool secondary) {
  WeaponSlotTable& w = g_WeaponSlots;
  if (w.changing || HeroReloading()) return 0;
  WeaponSlot* s = CurrentSlot();
  const ToolDesc* t = SlotTool(w.currentGroup, w.currentEntry);
  if (!s || !t) return 0;
  if (GameMode == 1 && UsesPrimary(t) && s->primaryMagazine == 0 && s->primaryReserve == 0) SwitchToNextWeapon();
  bool useSecondary = secondary;
  if (secondary) {
    if (GameMode == 1)
      useSecondary = (w.currentGroup == 3 && w.currentEntry == 2) || (w.currentGroup == 7 && w.currentEntry == 1) ||
                     SecondaryAmmoType(t) == 8;
    else if (UsesPrimary(t) && PrimaryAmmoType(t) == SecondaryAmmoType(t))
      useSecondary = false;
  }
  // These tools skip the reload motion: the rounds move at once and the new count is returned.
  if (t->toolId == 9970 || IsGrenadeTool(t->toolId)) {
    if (s->primaryMagazine != 0) return s->primaryMagazine;
    ReloadHeroWeapon(useSecondary);
    return s->primaryMagazine;
  }
  if (!UsesPrimary(t)) return 1;
  if (!useSecondary) {
    if (s->primaryMagazine <= 0 && s->primaryReserve > 0) {
      LeaveZoom();
      const Person* h = Hero();
      if (h && h->motionBase == 128 && h->trackA.motion != 18) {
        StartPersMotion(MainHeroIndex, 19, 1, 0.5f, 0, 0, 0);
        // Motion 19 comes first. The reload motion is left to a later call that finds motion 18 on
        // track A.
        return 0;
      }
      // If the motion cannot start, the rounds are moved directly, so the weapon does not stay
      // empty.
      if (!StartHeroMotion(RELOAD_PRIMARY_MOTION, 0.3f)) ReloadHeroWeapon(false);
    }
    return std::max(s->primaryMagazine, 0);
  }
  const int32_t source = t->toolId == SHARED_MAGAZINE_TOOL ? s->primaryReserve : s->secondaryReserve;
  if (s->secondaryMagazine != 0 || source <= 0) return std::max(s->secondaryMagazine, 0);
  if (t->toolId != SHARED_MAGAZINE_TOOL) LeaveZoom();
  StartHeroMotion(RELOAD_SECONDARY_MOTION, 0.3f);
  return std::max(s->secondaryMagazine, 0);
}

// Moves the rounds: 5 of 30 in the magazine and 40 in reserve become 30 and 15. Reserves of the
// same type in other slots are drawn in afterwards.
void ReloadHeroWeapon(bool secondary) {
  WeaponSlot* s = CurrentSlot();
  const ToolDesc* t = SlotTool(g_WeaponSlots.currentGroup, g_WeaponSlots.currentEntry);
  if (!s || !t) return;
  if (!secondary)
    Refill(t->i32(tool::MagazineSize), s->primaryMagazine, s->primaryReserve);
  else
    Refill(t->i32(tool::SecondaryMagazineSize), s->secondaryMagazine,
           t->toolId == SHARED_MAGAZINE_TOOL ? s->primaryReserve : s->secondaryReserve);
  GatherAmmoToCurrentWeapon();
  // In a match the other players see the reload.
  if (CallService(g_App.network.multiplayerRunning)) CallService(g_App.network.mpReloaded);
}

// Moves reserves of matching type from the other slots to the current one; magazines stay as they
// are. With 20 here and 35 in another slot, the result is 55 and 0.
void GatherAmmoToCurrentWeapon() {
  WeaponSlotTable& w = g_WeaponSlots;
  WeaponSlot* cur = CurrentSlot();
  if (!cur) return;
  const ToolDesc* t = SlotTool(w.currentGroup, w.currentEntry);
  const int32_t a = PrimaryAmmoType(t);
  // This tool's secondary magazine loads from the primary reserve, so it collects no secondary
  // reserve.
  const int32_t b = (t && t->toolId == SHARED_MAGAZINE_TOOL) ? -1 : SecondaryAmmoType(t);
  ForEachLoadedSlot([&](WeaponSlot& s, const ToolDesc* other, int g, int e) {
    // Without this skip the current slot would add its reserve to itself and then be set to zero.
    if (g == w.currentGroup && e == w.currentEntry) return false;
    if (a >= 0 && PrimaryAmmoType(other) == a) {
      cur->primaryReserve = Clamp(int64_t(cur->primaryReserve) + std::max(s.primaryReserve, 0));
      s.primaryReserve = 0;
    }
    if (b >= 0 && other && other->toolId != SHARED_MAGAZINE_TOOL && SecondaryAmmoType(other) == b) {
      cur->secondaryReserve = Clamp(int64_t(cur->secondaryReserve) + std::max(s.secondaryReserve, 0));
      s.secondaryReserve = 0;
    }
    return false;
  });
}

int32_t CountPrimaryAmmo(int32_t type) {
  int64_t total = 0;
  ForEachLoadedSlot([&](WeaponSlot& s, const ToolDesc* t, int, int) {
    // Tools without ammunition report type -1, so a negative `type` must be kept from matching
    // them.
    if (type >= 0 && PrimaryAmmoType(t) == type) total += std::max(s.primaryReserve, 0);
    return false;
  });
  return Clamp(total);
}

// Counts primary and secondary reserves of available slots, whereas CountPrimaryAmmo takes primary
// reserves and ignores availability. Neither includes rounds in magazines.
int32_t CountAmmo(int32_t type) {
  int64_t total = 0;
  ForEachLoadedSlot([&](WeaponSlot& s, const ToolDesc* t, int, int) {
    if (!s.available || type < 0) return false;
    if (PrimaryAmmoType(t) == type) total += std::max(s.primaryReserve, 0);
    if (SecondaryAmmoType(t) == type) total += std::max(s.secondaryReserve, 0);
    return false;
  });
  return Clamp(total);
}

// Puts the whole count, cut to the capacity, in the first available slot with this primary type
// and clears the type's other reserves. A second slot must get 0, or CountAmmo would count the
// rounds twice.
void SetAmmo(int32_t type, int32_t count) {
  if (type < 0 || type >= AMMO_TYPES) return;
  bool first = true;
  ForEachLoadedSlot([&](WeaponSlot& s, const ToolDesc* t, int, int) {
    if (!s.available) return false;
    if (PrimaryAmmoType(t) == type) {
      s.primaryReserve = first ? std::max(0, std::min(CapacityOf(type), count)) : 0;
      first = false;
    }
    if (SecondaryAmmoType(t) == type) s.secondaryReserve = 0;
    return false;
  });
}

int32_t AddAmmoOfType(int32_t type, int32_t n) {
  // With 90 held, 20 added and a capacity of 100, SetAmmo cuts the 110 to 100.
  SetAmmo(type, Clamp(int64_t(CountAmmo(type)) + n));
  return 0;
}

int32_t SubAmmoOfType(int32_t type, int32_t n) {
  // Taking 25 from 10 gives -15, which Clamp turns into 0.
  SetAmmo(type, Clamp(int64_t(CountAmmo(type)) - n));
  return 0;
}

int32_t SetAmmoCapacity(int32_t type, int32_t maximum) {
  if (type < 0 || type >= AMMO_TYPES) return 0;
  // The new capacity must be stored first because SetAmmo cuts by it: lowering 100 to 50 with 80
  // held leaves 50.
  g_WeaponSlots.capacity[size_t(type)] = std::max(maximum, 0);
  SetAmmo(type, std::min(CountAmmo(type), std::max(maximum, 0)));
  return 0;
}

namespace {

// Adds `primary` / `secondary` units of ammunition of `type` to the first
// matching slot: 0 none matched, 1 added, 2 full.
int32_t AddToFirstMatchingSlot(int32_t type, int64_t primary, int64_t secondary, bool testCapacity) {
  int32_t result = 0;
  ForEachLoadedSlot([&](WeaponSlot& s, const ToolDesc* t, int, int) {
    if (PrimaryAmmoType(t) == type) {
      // The capacity decides whether the slot accepts anything, not how much: at 95 of 100, adding
      // 30 gives 125.
      if (testCapacity && s.primaryReserve >= CapacityOf(type)) {
        result = 2;
        return true;
      }
      s.primaryReserve = Clamp(int64_t(s.primaryReserve) + primary);
      result = 1;
      return true;
    }
    if (t && t->toolId != SHARED_MAGAZINE_TOOL && SecondaryAmmoType(t) == type) {
      if (t->toolId == 9932 && s.secondaryReserve > 9) {
        result = 2;
        return true;
      }
      s.secondaryReserve = Clamp(int64_t(s.secondaryReserve) + secondary);
      result = 1;
      return true;
    }
    return false;
  });
  // The first match need not be the weapon in hand, so new rounds are passed on to the current
  // slot if it uses the type.
  if (result == 1) GatherAmmoToCurrentWeapon();
  return result;
}

}  // namespace

// Returns 0 if the tool is no ammunition pack or fits no slot, 1 if added and 2 if full. When
// full, the reserves are still gathered to the current weapon.
int32_t AddHeroAmmoFromTool(int32_t toolId, int32_t units) {
  const ToolDesc* t = FindTool(toolId);
  if (!t || !t->u8(tool::AmmoPack)) return 0;
  const int32_t type = t->i32(tool::PackAmmoType);
  if (type < 0 || type >= AMMO_TYPES) return 0;
  if (CountPrimaryAmmo(type) >= CapacityOf(type)) {
    GatherAmmoToCurrentWeapon();
    return 2;
  }
  // Two units of a pack with a magazine size of 30 give 60. The same amount is offered as primary
  // and secondary because just one of them is used, depending on how the slot matches.
  const int64_t amount = int64_t(std::max(units, 0)) * std::max(t->i32(tool::MagazineSize), 0);
  return AddToFirstMatchingSlot(type, amount, amount, true);
}

// Uses the counts stored with the placed tool instead of a magazine size. The placed tool is not
// changed here; the result tells whether its rounds were added.
int32_t AddHeroAmmoFromPlacedTool(int32_t placed) {
  const PlacedTool* r = GetPlacedTool(placed);
  if (!r || r->primaryAmmo == 0) return 0;
  const ToolDesc* t = FindTool(r->toolId);
  if (!t || !t->u8(tool::AmmoPack)) return 0;
  const int32_t type = t->i32(tool::PackAmmoType);
  if (type < 0 || type >= AMMO_TYPES) return 0;
  return AddToFirstMatchingSlot(type, std::max(r->primaryAmmo, 0), std::max(r->secondaryAmmo, 0), true);
}

void ConsumePersShotAmmo(int32_t person, bool secondary) {
  Person* p = GetPerson(person);
  if (!p) return;
  // Both magazines are set to 20 before the shot is charged, so they do not run down from shot to
  // shot.
  if (p->unlimitedAmmo) p->magazine = p->secondaryMagazine = 20;
  const ToolDesc* t = FindTool(PersonWeaponTool(*p));
  if (!t || PersonWeaponPresent(*p) == 0) return;
  const bool useSecondary = secondary && UsesSecondary(t) && t->toolId != SHARED_MAGAZINE_TOOL;
  if (!useSecondary && !UsesPrimary(t)) return;
  if (useSecondary) {
    const int32_t shot = PerShot(t, true);
    p->secondaryMagazine -= std::min(shot, std::max(p->secondaryMagazine, 0));
    // A person's secondary magazine is raised back to one full shot at once, without touching a
    // reserve or playing a motion.
    if (p->secondaryMagazine < shot) p->secondaryMagazine = shot;
    return;
  }
  const int32_t shot = PerShot(t, false);
  p->magazine -= std::min(shot, std::max(p->magazine, 0));
  if (p->magazine >= shot || p->holdReload) return;
  if (int64_t(p->magazine) + p->weaponAmmo < shot) {
    StartPersMotion(person, p->motionBase, 1, 0.3f, 0, 0, 0);
    return;
  }
  StartPersReload(person, false);
}

// Returns 0 for no person or while the reload motion plays, 1 when no reload is needed or allowed,
// otherwise the magazine count.
int32_t StartPersReload(int32_t person, bool restricted) {
  Person* p = GetPerson(person);
  if (!p) return 0;
  if (p->unlimitedAmmo) return 1;
  const uint32_t reload = p->motionBase + RELOAD_PRIMARY_MOTION;
  if (p->trackA.motion == reload) return 0;
  // The reserves are topped up to 9999 on each pass, so a person's reload is not held back by an
  // empty reserve.
  p->weaponAmmo = p->secondaryReserve = 9999;
  const ToolDesc* t = FindTool(PersonWeaponTool(*p));
  if (!t || PersonWeaponPresent(*p) == 0 || !UsesPrimary(t) || (restricted && t->toolId == 32)) return 1;
  if (!p->holdReload && p->magazine <= 0 && p->weaponAmmo > 0) {
    // What the person was doing is saved for later, but not when it is the base motion or a
    // reload, which would overwrite the state worth returning to.
    if (!p->reloading && p->trackA.motion != p->motionBase && p->trackA.motion != reload &&
        p->trackA.prevMotion != reload && p->aiState) {
      p->resumeMotion = p->trackA.motion;
      p->resumeMotion2 = p->trackB.motion;
      p->resumeAction = p->aiState;
    }
    if (StartPersMotion(person, reload, 1, 0.3f, 0, 0, 0)) {
      // Stays set until ReloadPersWeapon moves the rounds and clears it.
      p->reloading = 1;
    } else {
      // No motion could start, so the magazine is filled now and the saved motions are dropped.
      ReloadPersWeapon(person, false);
      p->resumeMotion = p->resumeMotion2 = 0;
    }
  }
  return p->magazine;
}

void ReloadPersWeapon(int32_t person, bool secondary) {
  Person* p = GetPerson(person);
  if (!p || p->unlimitedAmmo) return;
  const ToolDesc* t = FindTool(PersonWeaponTool(*p));
  if (!t || PersonWeaponPresent(*p) == 0) return;
  // Must come before Refill, which draws on these reserves: an empty magazine of 30 ends full,
  // with 9969 left.
  p->weaponAmmo = p->secondaryReserve = 9999;
  p->reloading = 0;
  if (secondary)
    Refill(t->i32(tool::SecondaryMagazineSize), p->secondaryMagazine, p->secondaryReserve);
  else
    Refill(t->i32(tool::MagazineSize), p->magazine, p->weaponAmmo);
}
