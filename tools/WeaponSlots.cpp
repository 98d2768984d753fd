/*
 * Each weapon slot of the hero has a person of its own, and changing weapon hands the hero's
 * place, items and motion from one person to another. Key handling sets a pending pair,
 * ApplyWeaponSelection turns it into a change, StartHeroPersonChange plays the put-away motion,
 * and CompleteHeroPersonChange swaps the persons once that motion ends. UpdateWeaponFrame keeps
 * these steps in order. The shared state is g_WeaponSlots together with MainHeroIndex, which has
 * to follow the current pair. While the main or the alternate set is in play, the other one waits
 * in its stored copy.
 */
#include "tools/WeaponSlots.h"

#include "Misc/HeroRecords.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/Console.h"
#include "Effects/PostEffects.h"
#include "file_system/file_system.h"
#include "load3d/LevelSettings.h"
#include "PersonsWorld/PersonUpdate.h"
#include "persons/PersAnimController.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"
#include "tools/Ammo.h"
#include "tools/ToolTable.h"

WeaponSlotTable g_WeaponSlots;

// Compares member by member, so a member added to WeaponSlot has to be added here as well, or a
// difference in it goes unnoticed.
bool WeaponSlot::operator==(const WeaponSlot& o) const {
  return available == o.available && toolId == o.toolId && weaponNumber == o.weaponNumber &&
         primaryReserve == o.primaryReserve && primaryMagazine == o.primaryMagazine &&
         secondaryReserve == o.secondaryReserve && secondaryMagazine == o.secondaryMagazine && icon == o.icon &&
         unlisted == o.unlisted && shotCount == o.shotCount;
}

WeaponSet::WeaponSet() { ClearPersons(); }

// -1 marks a slot without a person; a zero fill would not do, since 0 can be a person index. Slots
// and counts keep their values.
void WeaponSet::ClearPersons() {
  for (auto& g : persons) g.fill(-1);
}

namespace {

// The old person plays the first, then the new person plays the second. Either one also makes the
// hero busy in ApplyWeaponSelection.
constexpr uint32_t PUT_AWAY_MOTION = 97, DRAW_MOTION = 96;

bool Plays(const Person& p, uint32_t id) { return p.trackA.motion == id; }
// Both 0 and NO_MOTION count as ended, so setting trackA.motion to 0 is a way to cut a motion
// short for the code that waits on it.
bool MotionEnded(const Person& p) { return p.trackA.motion == 0 || p.trackA.motion == NO_MOTION; }

void SetActive(int32_t person, uint8_t on) {
  if (Person* p = GetPerson(person)) SetHeroBodyActive(*p, on != 0);
}

// Reads the person's hand and not the slot's toolId, which is a copy that this code renews at
// loading, at the start of a change and at a set swap.
int32_t HeldTool(int32_t person) {
  Person* p = GetPerson(person);
  return p ? PersonWeaponTool(*p) : 0;
}

// Counts are not copied, and entries from `entries` on keep what the target had. LoadMainHero
// passes 8, which leaves entries 8 and 9 out.
void CopySlots(const WeaponSet& from, WeaponSet& to, int entries) {
  for (int g = 0; g < WEAPON_USED; ++g)
    for (int e = 0; e < entries; ++e) {
      to.slots[size_t(g)][size_t(e)] = from.slots[size_t(g)][size_t(e)];
      to.persons[size_t(g)][size_t(e)] = from.persons[size_t(g)][size_t(e)];
    }
}

void OpenDisplay(float gameTime) {
  WeaponSlotTable& t = g_WeaponSlots;
  t.displayOpen = 1;
  t.displayMode = 1;
  t.displayOpenedAt = gameTime;
}

// Time of the input step being handled, kept here because the SelectNext and SelectPrev functions
// take no time. It has to be set before one of them opens the display, or the display's timeout
// would count from an old moment.
float g_selectionTime = 0;

}  // namespace

void ResetWeaponSlots() {
  WeaponSlotTable& t = g_WeaponSlots;
  t = WeaponSlotTable();
  t.capacity.fill(200);
  // GameMode has to be set before the reset, since this capacity is chosen from it here. The
  // assignment of a fresh table above must come first too, as it would wipe the capacities.
  if (GameMode == 0) t.capacity[6] = 5;
}

bool ValidSlotIndex(int32_t group, int32_t entry) {
  return group >= 0 && group < WEAPON_GROUPS && entry >= 0 && entry < WEAPON_ENTRIES;
}

// The pointer leads into the current set, whose slots SwitchWeaponSet overwrites in place. A
// pointer held across a set swap therefore shows the other set's values.
WeaponSlot* CurrentSlotAt(int32_t group, int32_t entry) {
  if (!ValidSlotIndex(group, entry)) return nullptr;
  return &g_WeaponSlots.current.slots[size_t(group)][size_t(entry)];
}

WeaponSlot* CurrentSlot() { return CurrentSlotAt(g_WeaponSlots.currentGroup, g_WeaponSlots.currentEntry); }

int32_t SlotPerson(int32_t group, int32_t entry) {
  if (!ValidSlotIndex(group, entry)) return -1;
  return g_WeaponSlots.current.persons[size_t(group)][size_t(entry)];
}

void ResetSlotPerson(int32_t person) {
  Person* p = GetPerson(person);
  if (!p) return;
  p->dead = 0;
  p->deathFlag = 0;
  p->deathTime = 0;
  p->burnState = 0;
  // With a maxHealth of 0 and a startHealth of 80 the person gets 80; a positive maximum is
  // preferred.
  p->health = p->maxHealth > 0 ? p->maxHealth : float(p->startHealth);
}

bool IsGrenadeTool(int32_t tool) {
  // Tool 0 is an empty hand and is ruled out first, because a grenade entry that holds 0 would
  // otherwise match it.
  return tool != 0 && (tool == g_WeaponSlots.grenadeTool || tool == g_WeaponSlots.grenadeTool2);
}

// Tries a person file for each group and entry by writing both digits over the two characters
// before the first dot: "persons/mhero_0000.per" becomes "persons/mhero_0037.per" for group 3,
// entry 7. The first person found also sets the home pair, or partnerIndex when the set is the
// partner's.
void LoadHeroSetPersons(const char* path, WeaponSet& set, bool partnerSet) {
  if (!path) return;
  std::string name(path);
  const size_t dot = name.find('.');
  // At least two characters have to stand before the dot, since the digits are written at dot - 2
  // and dot - 1.
  if (name.empty() || dot == std::string::npos || dot < 2) return;
  // Keeps the dot and up to three characters after it, so text trailing the extension is dropped.
  name.resize(std::min(name.size(), dot + 4));
  // Only the candidates whose file or archive the folder lists are asked for
  // (all of them when it cannot be listed): most of the hundred have neither,
  // and asking for each looked at the folder twice.
  const size_t slash = name.rfind('/');
  std::vector<std::string> listing;
  const bool haveList = slash != std::string::npos && slash < dot &&
                        ResFolderNames(name.substr(0, slash).c_str(), listing);
  const std::unordered_set<std::string> listed(listing.begin(), listing.end());
  // The base name is lowered before the lookup, so the listing has to hold lower-case names for a
  // match. It is called just when haveList is set, which also guarantees that `slash` is a real
  // position.
  const auto listedName = [&](const std::string& file) {
    std::string base = file.substr(slash + 1);
    std::transform(base.begin(), base.end(), base.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return listed.count(base) != 0;
  };
  const auto mayExist = [&](const std::string& file) {
    return !haveList || listedName(file) || listedName(ArchiveNameOf(file.c_str()));
  };
  bool first = true;
  for (int g = 0; g < WEAPON_USED; ++g) {
    int32_t last = -1;
    for (int e = 0; e < WEAPON_USED; ++e) {
      char digits[8];
      std::snprintf(digits, sizeof digits, "%1.1d%1.1d", g, e);
      std::string file = name;
      file[dot - 2] = digits[0];
      file[dot - 1] = digits[1];
      // Stays 1 until a person of the main set has been created, so candidates without a file do
      // not use it up. Persons of the partner set get 0.
      const uint8_t firstFlag = (!partnerSet && first) ? 1 : 0;
      // Most of the hundred candidates have no file: an empty slot, not an error.
      const int32_t index =
          mayExist(file) && ResFileExists(file.c_str()) ? CreatePersonEx(file.c_str(), D3DXVECTOR3(0, 0, 0), 0, firstFlag, 1) : -1;
      set.persons[size_t(g)][size_t(e)] = index;
      if (index == -1) continue;
      Person* p = GetPerson(index);
      if (first) {
        if (partnerSet) {
          g_WeaponSlots.partnerIndex = index;
        } else {
          g_WeaponSlots.homeGroup = g;
          g_WeaponSlots.homeEntry = e;
        }
      }
      first = false;
      last = e;
      WeaponSlot& s = set.slots[size_t(g)][size_t(e)];
      s.toolId = p ? PersonWeaponTool(*p) : 0;
      // Tool 9972 gives weapon number 72, while an empty hand keeps 0 and not -9900.
      s.weaponNumber = s.toolId != 0 ? s.toolId - 9900 : 0;
      if (p) {
        SetHeroBodyActive(*p, false);
        p->heroBody = 1;
      }
    }
    // Gaps are counted: persons at entries 0 and 2 give 3, so code that walks up to the count
    // still has to test for -1. A group without persons gives 0.
    set.counts[size_t(g)] = last + 1;
  }
}

void LoadMainHero() {
  WeaponSlotTable& t = g_WeaponSlots;
  t.storedAlternate.ClearPersons();
  t.storedMain.ClearPersons();
  t.current.ClearPersons();
  t.loading = 1;
  LoadHeroSetPersons("persons/mhero_0000.per", t.current, false);
  if (GameMode == 3) {
    t.partner.ClearPersons();
    LoadHeroSetPersons("persons/mhero_0100.per", t.partner, true);
  }
  // The current pair has to be chosen before the load. If it has no person this is -1, and the
  // search below looks for another one.
  MainHeroIndex = SlotPerson(t.currentGroup, t.currentEntry);
  // The whole set is switched off before one person is switched on, so that a single body of the
  // hero is left active.
  for (int g = 0; g < WEAPON_USED; ++g)
    for (int e = 0; e < WEAPON_USED; ++e) SetActive(t.current.persons[size_t(g)][size_t(e)], 0);
  if (MainHeroIndex == -1) {
    // The break leaves just the inner loop; the outer test of MainHeroIndex ends the search. The
    // lowest group with a person wins, and within it the lowest entry, and the current pair is
    // moved there to match.
    for (int g = 0; g < WEAPON_USED && MainHeroIndex == -1; ++g)
      for (int e = 0; e < WEAPON_USED; ++e)
        if (t.current.persons[size_t(g)][size_t(e)] != -1) {
          t.currentGroup = g;
          t.currentEntry = e;
          MainHeroIndex = t.current.persons[size_t(g)][size_t(e)];
          if (t.selector == 0) SetActive(MainHeroIndex, 1);
          break;
        }
  }
  if (MainHeroIndex != -1) SetActive(SlotPerson(t.currentGroup, t.currentEntry), 1);
  // SwitchWeaponSet takes persons from the stored sets and saves back slots alone. Without this
  // copy a return to the main set would find no bodies.
  CopySlots(t.current, t.storedMain, 8);
  if (t.selector != 0) CopySlots(t.storedAlternate, t.current, 8);
  if (MainHeroIndex == -1) {
    for (int g = 0; g < WEAPON_USED && MainHeroIndex == -1; ++g)
      for (int e = 0; e < 8; ++e) {
        const int32_t p = t.current.persons[size_t(g)][size_t(e)];
        if (p != 0 && p != -1) {
          MainHeroIndex = p;
          break;
        }
      }
  }
  if (MainHeroIndex == -1)
    LOG_MSG(3, "No hero weapon persons (persons/mhero_00GE.per style files): the level has no main hero");
  else
    LOG_MSG(2, "Main hero " + std::to_string(MainHeroIndex) + " [" +
                   std::string(GetPerson(MainHeroIndex) ? GetPerson(MainHeroIndex)->fileName : "") + "]");
  t.loading = 0;
}

void SetHeroBodyActive(Person& p, bool on) { p.slotActive = p.active = on ? 1 : 0; }

void PickHeroAfterPortalLoad(int32_t previousGroup, int32_t previousEntry) {
  const WeaponSlotTable& t = g_WeaponSlots;
  const int32_t hero = SlotPerson(t.currentGroup, t.currentEntry);
  if (hero == -1) return;
  // Switched off before the new one is switched on, because both pairs may name the same person;
  // the other order would leave the hero inactive.
  SetActive(SlotPerson(previousGroup, previousEntry), 0);
  SetActive(hero, 1);
  if (hero == MainHeroIndex) return;
  MainHeroIndex = hero;
  CallService(g_App.entity.rebindPlayerPerson, hero);
  LOG_MSG(2, "Main hero after the portal " + std::to_string(hero));
}

void ApplyWeaponList(const std::vector<WeaponListEntry>& entries, bool found, bool fillDefaults) {
  WeaponSlotTable& t = g_WeaponSlots;
  if (found) {
    for (const WeaponListEntry& w : entries) {
      WeaponSlot* s = CurrentSlotAt(w.group, w.slot);
      // CurrentSlotAt checks against the full size of the table, and this narrows the entry to the
      // used range.
      if (!s || w.group >= WEAPON_USED || w.slot >= WEAPON_USED) continue;
      s->available = 1;
      s->primaryReserve = w.primary;
      s->secondaryReserve = w.secondary;
    }
  }
  if (!fillDefaults) return;
  for (int g = 0; g < WEAPON_USED; ++g)
    for (int e = 0; e < t.current.counts[size_t(g)] && e < WEAPON_USED; ++e) {
      // The stored sets get the same reserves because SwitchWeaponSet brings their slots into play
      // later. The magazine below is filled in the current set alone.
      for (WeaponSet* set : {&t.current, &t.storedMain, &t.storedAlternate}) {
        WeaponSlot& s = set->slots[size_t(g)][size_t(e)];
        s.available = 1;
        s.primaryReserve = 999;
        s.secondaryReserve = 99;
      }
      const int32_t person = t.current.persons[size_t(g)][size_t(e)];
      if (person == -1) continue;
      if (const ToolDesc* tool = FindTool(HeldTool(person)))
        t.current.slots[size_t(g)][size_t(e)].primaryMagazine = tool->i32(tool::MagazineSize);
    }
}

void SelectFirstWeapon() {
  g_WeaponSlots.currentGroup = 0;
  g_WeaponSlots.currentEntry = 0;
}

int32_t SetHeroWeaponAvailable(int32_t group, int32_t entry, uint8_t icon, uint8_t available, uint8_t unlisted) {
  if (SlotPerson(group, entry) == -1) return 0;
  // SlotPerson found a person, so the pair has passed ValidSlotIndex and the pointer cannot be
  // null. IsWeaponSlotAvailable, IsWeaponSlotSelectable and Qualifies rely on the same order.
  WeaponSlot* s = CurrentSlotAt(group, entry);
  s->icon = icon;
  s->available = available;
  s->unlisted = unlisted;
  return 1;
}

int32_t GetHeroAmmo(int32_t group, int32_t entry) {
  const WeaponSlot* s = CurrentSlotAt(group, entry);
  return s ? s->primaryReserve : -1;
}

// Begins the change to `person`. The caller sets the pending pair and changeOwner beforehand. The
// pair is copied to changeGroup and changeEntry, so a further choice made while the put-away
// motion plays does not redirect the change under way. Closing the display and setting the latch
// also happen when `person` is already the hero.
void StartHeroPersonChange(int32_t person) {
  WeaponSlotTable& t = g_WeaponSlots;
  if (person != -1)
    if (WeaponSlot* s = CurrentSlotAt(t.pendingGroup, t.pendingEntry)) s->toolId = HeldTool(person);
  if (person != MainHeroIndex) {
    t.changePerson = person;
    t.changeGroup = t.pendingGroup;
    t.changeEntry = t.pendingEntry;
    t.changing = 1;
    // A weapon change leaves the zoom: the view's field of view comes back
    // with the next frame's projection.
    g_HeroZoom.state = 0;
    g_HeroZoom.angle = 0;
    if (Person* hero = GetPerson(MainHeroIndex)) {
      hero->motionBase = 0;
      // When the start returns zero, the blending of both tracks is cleared and the motion is
      // tried once more. The second result is not tested; CompleteHeroPersonChange just waits for
      // track A to end.
      if (!StartPersMotion(MainHeroIndex, PUT_AWAY_MOTION, 0, 0.33f, 0, 0, 0)) {
        hero->trackA.blending = 0;
        hero->trackB.blending = 0;
        StartPersMotion(MainHeroIndex, PUT_AWAY_MOTION, 0, 0.33f, 0, 0, 0);
      }
    }
  }
  t.fireLatch = 1;
  t.displayMode = 2;
  t.displayOpen = 0;
}

// Called every frame of play, it returns early until the put-away motion has ended. Then it moves
// the current pair, the body's state and MainHeroIndex to changePerson and starts the draw motion.
void CompleteHeroPersonChange() {
  WeaponSlotTable& t = g_WeaponSlots;
  Person* hero = GetPerson(MainHeroIndex);
  if (!hero) return;
  // A set swap or a portal load can replace the hero while a change waits. The owner then no
  // longer matches, and the change is given up.
  if (t.changing && MotionEnded(*hero) && MainHeroIndex != t.changeOwner) t.changing = 0;
  // 0 is what MotionEnded takes for an ended motion, so the put-away motion of an unavailable
  // weapon is cut short.
  if (const WeaponSlot* s = CurrentSlot(); s && !s->available) hero->trackA.motion = 0;
  if (!t.changing) return;
  // The put-away motion runs at twice the pace.
  AdvanceMainHeroAnimation();
  const WeaponSlot* s = CurrentSlot();
  // Looks at the slot being left: a grenade slot with reserve 0 and magazine 0 does not wait for
  // the motion, while one grenade left in either brings the wait back.
  const bool emptyGrenade = s && IsGrenadeTool(s->toolId) && s->primaryReserve == 0 && s->primaryMagazine == 0;
  if (!emptyGrenade && !MotionEnded(*hero)) return;
  // Cleared ahead of the checks, so a change whose target is gone is dropped and not tried again
  // on each frame.
  t.changing = 0;
  if (MainHeroIndex != t.changeOwner) return;
  Person* next = GetPerson(t.changePerson);
  if (!next || !ValidSlotIndex(t.changeGroup, t.changeEntry)) return;
  // These calls need MainHeroIndex to name the old person still; after the swap below they would
  // address the new one.
  CallService(g_App.combat.stopPersWeaponEmitters, MainHeroIndex, 2);
  CallService(g_App.combat.stopPersWeaponEmitters, MainHeroIndex, 4);
  t.currentGroup = t.changeGroup;
  t.currentEntry = t.changeEntry;
  GatherAmmoToCurrentWeapon();
  // Whatever must stay with the hero from body to body has to be copied here. A value left out
  // falls back to what the new person held on its own.
  next->carrying = hero->carrying;
  next->linkedModel = hero->linkedModel;
  next->position = hero->position;
  next->previousPosition = hero->previousPosition;
  next->yaw = hero->yaw;
  next->trackA.motion = hero->trackA.motion;
  std::memcpy(next->inventory, hero->inventory, sizeof next->inventory);
  SetHeroBodyActive(*hero, false);
  SetHeroBodyActive(*next, true);
  MainHeroIndex = t.changePerson;
  // The player's entity (its perception, mover and the AI's idea of where the
  // player stands) follows the hero into the new person.
  CallService(g_App.entity.rebindPlayerPerson, MainHeroIndex);
  StartPersMotion(MainHeroIndex, DRAW_MOTION, 0, 0.2f, 0, 1, 0);
  // The new body's pose is where the old one stood, from this frame on.
  if (next->animController)
    next->animController->TakePlacement(next->yaw, next->position, next->motionBase);
  else
    next->poseChanged = 1;
  AdvanceMainHeroAnimation();
}

// Does nothing until `selector` differs from the set last applied, so it can run every frame. A
// swap puts the hero on entry 0 of group 0 in the main set, or on entry 1 of that group in the
// alternate set.
void SwitchWeaponSet() {
  WeaponSlotTable& t = g_WeaponSlots;
  if (t.selector == t.appliedSelector) return;
  t.appliedSelector = t.selector;
  // These replace the counts of groups 0 to 7 in both stored sets; groups 8 and 9 keep theirs.
  // Group 3, for example, offers three entries in the main set and none in the alternate one.
  static const int32_t mainCounts[8] = {2, 3, 2, 3, 3, 1, 1, 0};
  static const int32_t altCounts[8] = {2, 1, 2, 0, 0, 0, 0, 0};
  for (int g = 0; g < 8; ++g) {
    t.storedMain.counts[size_t(g)] = mainCounts[g];
    t.storedAlternate.counts[size_t(g)] = altCounts[g];
  }
  const bool toAlternate = t.selector != 0;
  WeaponSet& keep = toAlternate ? t.storedMain : t.storedAlternate;
  WeaponSet& take = toAlternate ? t.storedAlternate : t.storedMain;
  for (int g = 0; g < WEAPON_USED; ++g)
    for (int e = 0; e < WEAPON_USED; ++e) {
      // Saved before the next line overwrites it, or the ammunition of the set being left would be
      // lost.
      keep.slots[size_t(g)][size_t(e)] = t.current.slots[size_t(g)][size_t(e)];
      t.current.slots[size_t(g)][size_t(e)] = take.slots[size_t(g)][size_t(e)];
    }
  SetActive(MainHeroIndex, 0);
  t.currentGroup = 0;
  t.currentEntry = toAlternate ? 1 : 0;
  MainHeroIndex = take.persons[0][size_t(t.currentEntry)];
  WeaponSlot& s = t.current.slots[0][size_t(t.currentEntry)];
  s.toolId = HeldTool(MainHeroIndex);
  // The slot the hero lands on is made available whatever was stored, since BuildWeaponList would
  // otherwise switch the hero away from it.
  s.available = 1;
  if (toAlternate)
    if (const ToolDesc* tool = FindTool(s.toolId)) s.primaryMagazine = tool->i32(tool::MagazineSize);
  SetActive(MainHeroIndex, 1);
  // The player's entity follows the hero into the other set's body.
  CallService(g_App.entity.rebindPlayerPerson, MainHeroIndex);
  for (int g = 0; g < WEAPON_USED; ++g) {
    t.current.counts[size_t(g)] = take.counts[size_t(g)];
    for (int e = 0; e < WEAPON_USED; ++e) {
      t.current.persons[size_t(g)][size_t(e)] = take.persons[size_t(g)][size_t(e)];
      const int32_t other = keep.persons[size_t(g)][size_t(e)];
      // Both sets may name the same person, and the one just switched on as the hero has to stay
      // on.
      if (other != -1 && other != MainHeroIndex) SetActive(other, 0);
    }
  }
}

// In game mode 2 the pair (0, 2) is barred whatever its flag says; Qualifies repeats this rule for
// the stepping walk.
bool IsWeaponSlotAvailable(int32_t group, int32_t entry) {
  if (SlotPerson(group, entry) == -1) return false;
  if (GameMode == 2 && group == 0 && entry == 2) return false;
  return CurrentSlotAt(group, entry)->available != 0;
}

namespace {

// What the set's weapons hold in reserve of ammunition type `a` (their primary
// parts) and `b` (their secondary parts; -1 none, tool 9972's never counts).
int64_t ReserveInSet(const WeaponSet& set, int32_t a, int32_t b) {
  // 64 bits wide, so that a sum of many 32-bit reserves cannot overflow.
  int64_t total = 0;
  for (int g = 0; g < WEAPON_USED; ++g)
    for (int e = 0; e < set.counts[size_t(g)] && e < WEAPON_USED; ++e) {
      const int32_t p = set.persons[size_t(g)][size_t(e)];
      if (p == -1) continue;
      const ToolDesc* other = FindTool(HeldTool(p));
      const WeaponSlot& o = set.slots[size_t(g)][size_t(e)];
      // Callers have already returned for a negative `a`, which stands for a weapon without
      // primary ammunition and must not be matched here. Magazines are left out: rounds loaded in
      // another weapon do not count.
      if (PrimaryAmmoType(other) == a) total += o.primaryReserve;
      if (b >= 0 && other && other->toolId != 9972 && SecondaryAmmoType(other) == b) total += o.secondaryReserve;
    }
  return total;
}

}  // namespace

// Judges the ammunition and leaves the available flag to the caller. A weapon without an
// ammunition type, or with a round in its reserve or magazine, can be chosen. An empty one depends
// on the set: with 0 in both and 30 rounds of its type in another slot's reserve it passes, with
// none anywhere it fails. Game modes 0 and 2 let empty weapons through, apart from the pair (5, 0)
// in mode 2.
bool IsWeaponSlotSelectable(int32_t group, int32_t entry) {
  const int32_t person = SlotPerson(group, entry);
  if (person == -1) return false;
  const WeaponSlot& s = *CurrentSlotAt(group, entry);
  const int64_t loaded = int64_t(s.primaryReserve) + s.primaryMagazine;
  if (GameMode == 2 && group == 5 && entry == 0 && loaded < 1) return false;
  const ToolDesc* tool = FindTool(HeldTool(person));
  const int32_t a = PrimaryAmmoType(tool);
  if (a < 0 || GameMode == 0 || GameMode == 2 || loaded >= 1) return true;
  const int32_t b = (tool && tool->toolId == 9972) ? -1 : SecondaryAmmoType(tool);
  return ReserveInSet(g_WeaponSlots.current, a, b) != 0;
}

namespace {

// A group out of range counts as empty and a count is held to 0..WEAPON_USED, so the walks below
// can index with the result without checks of their own.
int32_t CountIn(const WeaponSet& set, int32_t group) {
  return group >= 0 && group < WEAPON_GROUPS ? std::clamp(set.counts[size_t(group)], 0, WEAPON_USED) : 0;
}

int32_t CountOf(int32_t group) { return CountIn(g_WeaponSlots.current, group); }

bool Qualifies(int32_t group, int32_t entry) {
  if (GameMode == 2 && group == 0 && entry == 2) return false;
  if (SlotPerson(group, entry) == -1) return false;
  return CurrentSlotAt(group, entry)->available && IsWeaponSlotSelectable(group, entry);
}

bool PartnerQualifies(int32_t group, int32_t entry) {
  if (!ValidSlotIndex(group, entry)) return false;
  const WeaponSet& set = g_WeaponSlots.partner;
  if (set.persons[size_t(group)][size_t(entry)] == -1) return false;
  return set.slots[size_t(group)][size_t(entry)].available && IsPartnerSlotSelectable(group, entry);
}

// Walks from (g, e) one slot forward or back through a set whose last group
// is `lastGroup`, until a qualifying slot or the start; false after the start
// or more than 100 steps (`gaveUp`).
template <class Qualify>
bool StepThrough(const WeaponSet& set, int32_t lastGroup, bool forward, int32_t& g, int32_t& e, bool& gaveUp,
                 Qualify qualifies) {
  const int32_t fromGroup = g, fromEntry = e;
  gaveUp = false;
  for (int steps = 0;; ++steps) {
    // The walk normally ends at its start, but a start it cannot come back to, such as one in a
    // group past lastGroup, would keep it going forever. This limit ends that case.
    if (steps > 100) {
      gaveUp = true;
      return false;
    }
    if (forward) {
      // With counts 2, 0 and 3, a walk forward from (0, 1) goes to (1, 0), the place of an empty
      // group, and then to (2, 0). The qualifier has to refuse places without a person.
      if (CountIn(set, g) != 0 && e < CountIn(set, g) - 1) {
        ++e;
      } else {
        g = g >= lastGroup ? 0 : g + 1;
        e = 0;
      }
    } else {
      if (e > 0 && CountIn(set, g) != 0) {
        --e;
      } else {
        g = g <= 0 ? lastGroup : g - 1;
        e = CountIn(set, g) - 1;
        if (e < 0) {
          g = g <= 0 ? lastGroup : g - 1;
          e = 0;
        }
      }
    }
    // The start itself is not tested, so false means that no other slot qualified.
    if (g == fromGroup && e == fromEntry) return false;
    if (qualifies(g, e)) return true;
  }
}

// Steps the pending slot through the current set; the display opens even
// when nothing else qualifies.
void StepSelection(bool forward) {
  WeaponSlotTable& t = g_WeaponSlots;
  // The alternate set is walked over groups 0 to 2 and the main set over 0 to 6, so stepping does
  // not enter group 7, which the multiplayer number keys use.
  const int32_t lastGroup = t.selector != 0 ? 2 : 6;
  // The walk goes on from the pending choice, so presses made before it is applied add up. With no
  // pending choice it starts from the weapon in use.
  if (t.pendingGroup == -1) t.pendingGroup = t.currentGroup;
  if (t.pendingEntry == -1) t.pendingEntry = t.currentEntry;
  int32_t g = t.pendingGroup, e = t.pendingEntry;
  bool gaveUp = false;
  const bool found = StepThrough(t.current, lastGroup, forward, g, e, gaveUp, Qualifies);
  if (gaveUp) return;
  OpenDisplay(g_selectionTime);
  // A step overrides a remembered number key, which would otherwise set the pending pair again
  // later in the frame.
  t.numberKey = -1;
  if (found && ValidSlotIndex(g, e) && CountOf(g) != 0) {
    t.pendingGroup = g;
    t.pendingEntry = e;
  }
}

bool EmptyPair(const std::array<int32_t, 2>& pair) { return pair[0] == -1 || pair[1] == -1; }

void StepListEntry(bool forward) {
  WeaponSlotTable& t = g_WeaponSlots;
  int32_t pos = t.listPosition;
  // The list can be rebuilt between two steps, so the pair at the old position may be gone;
  // stepping then starts from 0.
  if (pos < 0 || pos > 15 || EmptyPair(t.weaponList[size_t(pos)])) pos = 0;
  bool any = false;
  // The loop below stops at a filled pair and nowhere else, so one has to exist among the
  // positions it visits. Without this test an empty list would hang it.
  for (int i = 0; i < 8 && !any; ++i) any = !EmptyPair(t.weaponList[size_t(i)]);
  if (!any) return;
  // Positions 0 to 8 wrap into each other.
  pos = std::min(pos, 8);
  do {
    pos = forward ? (pos >= 8 ? 0 : pos + 1) : (pos <= 0 ? 8 : pos - 1);
  } while (EmptyPair(t.weaponList[size_t(pos)]));
  t.listPosition = pos;
  OpenDisplay(g_selectionTime);
  t.pendingGroup = t.weaponList[size_t(pos)][0];
  t.pendingEntry = t.weaponList[size_t(pos)][1];
}

void StepPartner(bool forward) {
  WeaponSlotTable& t = g_WeaponSlots;
  const int32_t lastGroup = t.selector != 0 ? 2 : 8;
  if (t.partnerPendingGroup == -1) t.partnerPendingGroup = t.partnerCurrentGroup;
  if (t.partnerPendingEntry == -1) t.partnerPendingEntry = t.partnerCurrentEntry;
  int32_t g = t.partnerPendingGroup, e = t.partnerPendingEntry;
  bool gaveUp = false;
  // Unlike the hero's step, this one starts the change itself and does not leave it to
  // ApplyWeaponSelection.
  if (!StepThrough(t.partner, lastGroup, forward, g, e, gaveUp, PartnerQualifies)) return;
  t.partnerPendingGroup = g;
  t.partnerPendingEntry = e;
  t.partnerChangeOwner = t.partnerIndex;
  const int32_t person = t.partner.persons[size_t(g)][size_t(e)];
  Person* partner = GetPerson(t.partnerIndex);
  // The pending pair is already stored at this point, so a step made while the partner is busy
  // starts no change but still moves the place from which the next step goes on.
  if (t.partnerChanging || person == -1) return;
  if (partner && (Plays(*partner, RELOAD_PRIMARY_MOTION) || Plays(*partner, RELOAD_SECONDARY_MOTION) || Plays(*partner, DRAW_MOTION) ||
                  Plays(*partner, PUT_AWAY_MOTION)))
    return;
  if (person != t.partnerIndex) {
    t.partnerChangeGroup = g;
    t.partnerChangeEntry = e;
    t.partnerChangePerson = person;
    t.partnerChanging = 1;
    g_HeroZoom.state = 0;  // a weapon change leaves the zoom
    if (partner) {
      partner->motionBase = 0;
      StartPersMotion(t.partnerIndex, PUT_AWAY_MOTION, 0, 0.33f, 0, 0, 0);
    }
  }
  t.fireLatch = 1;
}

// The first of the weapon keys 1-8 pressed this frame (0-7), -1 none.
int32_t PressedNumberKey(const uint8_t* pressed) {
  // An open console keeps the digits from choosing weapons. Otherwise the lowest pressed action
  // wins: 18 gives 2, the third key.
  if (ConsoleOpen) return -1;
  for (int a = 16; a <= 23; ++a)
    if (pressed[a]) return a - 16;
  return -1;
}

}  // namespace

// Searches from `entry` to the end of the group and then once more from 0: with a count of 3 and
// entry 1 it tries 1, 2, 0. When nothing qualifies both values become -1, which the caller has to
// test before using them as indices.
void FindSelectableInGroup(int32_t& group, int32_t& entry) {
  const int32_t count = CountOf(group);
  for (int32_t e = std::max(entry, 0); e < count; ++e)
    if (Qualifies(group, e)) {
      entry = e;
      return;
    }
  for (int32_t e = 0; e < count; ++e)
    if (Qualifies(group, e)) {
      entry = e;
      return;
    }
  group = entry = -1;
}

void SelectNextWeapon() { StepSelection(true); }
void SelectPrevWeapon() { StepSelection(false); }
void SelectNextWeaponListEntry() { StepListEntry(true); }
void SelectPrevWeaponListEntry() { StepListEntry(false); }
void SelectNextPartnerWeapon() { StepPartner(true); }
void SelectPrevPartnerWeapon() { StepPartner(false); }

void SwitchToNextWeapon() {
  WeaponSlotTable& t = g_WeaponSlots;
  if (t.changing) return;
  if (GameMode == 1 || GameMode == 3 || GameMode == 4)
    SelectNextWeapon();
  else
    SelectNextWeaponListEntry();  // game mode 2 never builds the list: its pairs are (0, 0)
  // The owner has to be recorded before the start, since CompleteHeroPersonChange drops a change
  // whose owner is not the hero.
  t.changeOwner = MainHeroIndex;
  StartHeroPersonChange(SlotPerson(t.pendingGroup, t.pendingEntry));
}

// Flattens the available, listed slots of groups 0 to 6 into consecutive pairs. If those are (0,
// 0), (0, 2) and (3, 1), the third number key picks (3, 1). Positions shift whenever a slot joins
// or leaves, because the list is built anew each time.
void BuildWeaponList() {
  WeaponSlotTable& t = g_WeaponSlots;
  for (auto& pair : t.weaponList) pair = {-1, -1};
  size_t n = 0;
  for (int g = 0; g <= 6 && n < t.weaponList.size(); ++g)
    for (int e = 0; e < CountOf(g) && n < t.weaponList.size(); ++e) {
      const WeaponSlot& s = t.current.slots[size_t(g)][size_t(e)];
      if (s.available == 1 && s.unlisted == 0) t.weaponList[n++] = {g, e};
    }
  const WeaponSlot* current = CurrentSlot();
  // Comes after the list is filled, since in game mode 0 the switch steps through that list.
  if (current && !current->available && !t.changing) SwitchToNextWeapon();
}

void UpdateWeaponGroupKeys(const uint8_t* pressed, float gameTime) {
  WeaponSlotTable& t = g_WeaponSlots;
  g_selectionTime = gameTime;
  if (pressed[27]) SelectPrevWeaponListEntry();
  if (pressed[26]) SelectNextWeaponListEntry();
  if (const int32_t key = PressedNumberKey(pressed); key != -1) t.numberKey = key;
  // A key naming an empty pair stays remembered until the pair fills.
  if (t.numberKey < 0 || t.numberKey > 7 || EmptyPair(t.weaponList[size_t(t.numberKey)])) return;
  // The position follows the key, so the next step forward or back starts from this pair.
  t.listPosition = t.numberKey;
  OpenDisplay(gameTime);
  t.pendingGroup = t.weaponList[size_t(t.numberKey)][0];
  t.pendingEntry = t.weaponList[size_t(t.numberKey)][1];
  t.numberKey = -1;
}

// The same ammunition rule as IsWeaponSlotSelectable, applied to the partner's set and its
// reserves, without the exception for the pair (5, 0).
bool IsPartnerSlotSelectable(int32_t group, int32_t entry) {
  if (!ValidSlotIndex(group, entry)) return false;
  const WeaponSet& set = g_WeaponSlots.partner;
  const int32_t person = set.persons[size_t(group)][size_t(entry)];
  if (person == -1) return false;
  const WeaponSlot& s = set.slots[size_t(group)][size_t(entry)];
  const int64_t loaded = int64_t(s.primaryReserve) + s.primaryMagazine;
  const ToolDesc* tool = FindTool(HeldTool(person));
  const int32_t a = PrimaryAmmoType(tool);
  if (a < 0 || GameMode == 0 || GameMode == 2 || loaded >= 1) return true;
  const int32_t b = (tool && tool->toolId == 9972) ? -1 : SecondaryAmmoType(tool);
  return ReserveInSet(set, a, b) != 0;
}

// Just records the pair. UpdateWeaponSelection enforces it on each frame it handles until the
// group is -1 again; game modes 0 and 4 and multiplayer games do not apply it.
void SetAbilityWeaponSlot(int32_t group, int32_t entry) {
  g_WeaponSlots.abilityGroup = group;
  g_WeaponSlots.abilityEntry = entry;
}

// Returns 1 also when the hero already holds the weapon, and -1 for a slot without a person.
// Neither availability nor ammunition is tested here, so the caller has to decide on both.
int32_t StartHeroWeaponChange(int32_t group, int32_t entry) {
  const int32_t person = SlotPerson(group, entry);
  if (person == -1) return -1;
  if (person != MainHeroIndex) {
    g_WeaponSlots.pendingGroup = group;
    g_WeaponSlots.pendingEntry = entry;
    g_WeaponSlots.changeOwner = MainHeroIndex;
    StartHeroPersonChange(person);
  }
  return 1;
}

void UpdateWeaponSelection(const uint8_t* pressed, float gameTime, bool partnerHeld) {
  WeaponSlotTable& t = g_WeaponSlots;
  g_selectionTime = gameTime;
  if (GameMode == 4 || GameMode == 0) return;
  // Entering the water or swimming blocks the choice.
  const int moverState = CallService(g_App.entity.heroMoverState);
  if (moverState == 1 || moverState == 2) return;
  // So does choking or being choked in a multiplayer game.
  if (CallService(g_App.network.mpWeaponChoiceBlocked)) return;
  const bool multiplayer = CallService(g_App.network.multiplayerRunning);
  if (GameMode == 3 && partnerHeld) {
    if (pressed[27]) SelectPrevPartnerWeapon();
    if (pressed[26]) SelectNextPartnerWeapon();
  } else {
    if (pressed[27]) SelectPrevWeapon();
    if (pressed[26]) SelectNextWeapon();
  }
  if (const int32_t key = PressedNumberKey(pressed); key != -1) t.numberKey = key;
  // The ability set holds the hero to its weapon, every frame. A slot without
  // a weapon person is not forced: the hero would be left without a body.
  if (t.abilityGroup != -1 && !multiplayer && SlotPerson(t.abilityGroup, t.abilityEntry) != -1) {
    t.pendingGroup = t.currentGroup = t.abilityGroup;
    t.pendingEntry = t.currentEntry = t.abilityEntry;
    t.numberKey = -1;
    if (!t.changing) StartHeroWeaponChange(t.abilityGroup, t.abilityEntry);
  }
  // Drops the number keys alone; the steps above have already moved the pending slot.
  if (PostEffectRenderer.nightVis) t.numberKey = -1;
  if (t.numberKey < 0 || t.numberKey > 7) return;
  if (multiplayer) {
    // In a multiplayer game the keys choose within group 7 from entry 1 on: key value 2 gives (7,
    // 3).
    const int32_t g = 7, e = t.numberKey + 1;
    if (IsWeaponSlotAvailable(g, e) && IsWeaponSlotSelectable(g, e)) {
      OpenDisplay(gameTime);
      t.pendingGroup = g;
      t.pendingEntry = e;
    }
    t.numberKey = -1;
    return;
  }
  // The key names a group, and repeating it moves through that group: with (2, 0) pending and a
  // count of 3, key value 2 gives entry 1, then 2, then 0. A different group starts at entry 0.
  int32_t g = t.numberKey, e = 0;
  if (g == t.pendingGroup) {
    e = t.pendingEntry + 1;
    if (e >= CountOf(g)) e = 0;
  }
  if (!IsWeaponSlotAvailable(g, e) || !IsWeaponSlotSelectable(g, e)) FindSelectableInGroup(g, e);
  OpenDisplay(gameTime);
  t.numberKey = -1;
  // FindSelectableInGroup may have returned -1 for both; the display then opens but the pending
  // slot stays as it was.
  if (ValidSlotIndex(g, e)) {
    t.pendingGroup = g;
    t.pendingEntry = e;
  }
}

void UpdateWeaponFrame(const WeaponFrameInput& in) {
  // Runs even in a menu or during a video, and ahead of everything else, so that the steps below
  // see the persons of the chosen set.
  SwitchWeaponSet();
  if (!in.inPlay || !in.pressed) return;
  g_selectionTime = in.gameTime;
  // The list has to be current before UpdateWeaponGroupKeys reads its pairs, and the time above
  // must be set already, because building the list can itself open the display.
  if (GameMode == 0 || GameMode == 1) BuildWeaponList();
  if (GameMode == 0)
    UpdateWeaponGroupKeys(in.pressed, in.gameTime);
  else
    UpdateWeaponSelection(in.pressed, in.gameTime, in.partnerHeld);
  ApplyWeaponSelection(in.gameTime);
  CompleteHeroPersonChange();
}

void ApplyWeaponSelection(float gameTime) {
  WeaponSlotTable& t = g_WeaponSlots;
  if (!t.displayOpen) return;
  const Person* hero = GetPerson(MainHeroIndex);
  if (hero && hero->dead) return;
  const int32_t person = SlotPerson(t.pendingGroup, t.pendingEntry);
  if (person != -1 && !t.changing) {
    // The strip closes on its choice: the change starts unless the hero is
    // drawing, putting away or reloading (the choice is then dropped), and a
    // slot the hero already holds only closes it. The click that chose does
    // not fire.
    const bool busy = hero && (Plays(*hero, RELOAD_PRIMARY_MOTION) || Plays(*hero, RELOAD_SECONDARY_MOTION) ||
                               Plays(*hero, DRAW_MOTION) || Plays(*hero, PUT_AWAY_MOTION));
    if (!busy && person != MainHeroIndex) {
      t.changeOwner = MainHeroIndex;
      StartHeroPersonChange(person);
    }
    FireLatch = 1;
    t.displayMode = 2;
    ResetWeaponGroupStates();
    t.displayOpen = 0;
    return;
  }
  // Reached when the pending pair has no person or a change is still under way. A display opened
  // at 10 with a timeout of 3 closes at 13.
  if (gameTime - t.displayOpenedAt >= t.displayTimeout) {
    t.displayOpen = 0;
    ResetWeaponGroupStates();
    t.displayMode = 2;
  }
}

// Forgets a remembered key, so that it cannot make a choice after the display has closed.
void ResetWeaponGroupStates() { g_WeaponSlots.numberKey = -1; }

namespace {

// Gives the getter and the setter one mapping from field to counter. SLOT_AVAILABLE yields null
// because both handle it themselves, and the secondary magazine has no field here.
int32_t* SlotCount(WeaponSlot& s, int field) {
  switch (field) {
    case SLOT_AMMO: return &s.primaryReserve;
    case SLOT_LOADED: return &s.primaryMagazine;
    case SLOT_ALTERNATIVE: return &s.secondaryReserve;
    default: return nullptr;
  }
}

}  // namespace

int HeroWeaponSlotValue(int group, int entry, int field) {
  WeaponSlot* s = CurrentSlotAt(group, entry);
  if (!s) return -1;
  if (field == SLOT_AVAILABLE) return s->available;
  const int32_t* v = SlotCount(*s, field);
  return v ? *v : -1;
}

void SetHeroWeaponSlotValue(int group, int entry, int field, int value) {
  WeaponSlot* s = CurrentSlotAt(group, entry);
  if (!s) return;
  // Only a slot with a weapon person can be offered: an available empty slot
  // would be chosen by the selection and leave the hero without a person.
  if (field == SLOT_AVAILABLE) {
    // Any non-zero value is stored as 1, the value BuildWeaponList looks for; a plain cast to a
    // byte would turn 256 into 0.
    if (SlotPerson(group, entry) != -1) s->available = uint8_t(value != 0);
  } else if (int32_t* v = SlotCount(*s, field)) {
    *v = value;
  }
}
