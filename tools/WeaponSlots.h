#pragma once
// The main hero's weapons: every weapon the hero can carry is a person of its
// own ("persons/mhero_00GE.per" style files, group G and entry E), kept in the
// slots of the weapon-slot table with its ammunition. Choosing a weapon makes
// that slot's person the main hero. Selection walks the slots; the ammunition
// code (tools/Ammo.h) keeps the magazines and reserves.
#include <array>
#include <cstdint>
#include <vector>

constexpr int WEAPON_GROUPS = 32, WEAPON_ENTRIES = 32;
constexpr int WEAPON_USED = 10;  // groups and entries 0-9 are filled and searched
constexpr int AMMO_TYPES = 256;

struct Person;

struct WeaponSlot {
  uint8_t available = 0;
  int32_t toolId = 0;
  int32_t weaponNumber = 0;  // tool id - 9900, 0 without a tool
  int32_t primaryReserve = 0, primaryMagazine = 0;
  int32_t secondaryReserve = 0, secondaryMagazine = 0;
  uint8_t icon = 0;
  uint8_t unlisted = 0;
  int32_t shotCount = 0;
  bool operator==(const WeaponSlot& o) const;
};

struct WeaponSet {
  std::array<std::array<WeaponSlot, WEAPON_ENTRIES>, WEAPON_GROUPS> slots{};
  std::array<std::array<int32_t, WEAPON_ENTRIES>, WEAPON_GROUPS> persons{};
  std::array<int32_t, WEAPON_GROUPS> counts{};
  WeaponSet();
  void ClearPersons();
};

struct WeaponSlotTable {
  WeaponSet current, storedMain, storedAlternate, partner;
  int32_t currentGroup = 0, currentEntry = 0;
  int32_t pendingGroup = -1, pendingEntry = -1;
  int32_t changeGroup = -1, changeEntry = -1;
  uint8_t changing = 0;
  int32_t changePerson = -1, changeOwner = -1;
  int32_t homeGroup = 0, homeEntry = 0;
  int32_t selector = 0, appliedSelector = 0;
  int32_t partnerIndex = -1;
  uint8_t loading = 0;
  std::array<int32_t, AMMO_TYPES> capacity{};
  // Selection display and keys.
  int32_t numberKey = -1;
  // The weapon list of game modes 0 and 1: 16 (group, entry) pairs, -1 an
  // empty pair; zero-filled until it is first built.
  std::array<std::array<int32_t, 2>, 16> weaponList{};
  int32_t listPosition = -1;
  // The partner's choice and its running change (game mode 3).
  int32_t partnerCurrentGroup = 0, partnerCurrentEntry = 0;
  int32_t partnerPendingGroup = -1, partnerPendingEntry = -1;
  int32_t partnerChangeGroup = -1, partnerChangeEntry = -1;
  uint8_t partnerChanging = 0;
  int32_t partnerChangePerson = -1, partnerChangeOwner = -1;
  // The slot the hero's ability set holds the hero to while it exists (-1: no
  // ability set), kept current by the ability set itself.
  int32_t abilityGroup = -1, abilityEntry = -1;
  uint8_t displayOpen = 0, displayMode = 0;
  float displayOpenedAt = 0, displayTimeout = 2.0f;
  uint8_t fireLatch = 0;
  // The hero's two grenade tools (set with the scripts' hero grenade settings).
  int32_t grenadeTool = 9960, grenadeTool2 = 0;
};
extern WeaponSlotTable g_WeaponSlots;

// Start-up: every capacity 200 (type 6 holds 5 in game mode 0), the selection reset.
void ResetWeaponSlots();

// True when (group, entry) lies inside the table (0..31).
bool ValidSlotIndex(int32_t group, int32_t entry);
// The current set's slot, or null outside the table.
WeaponSlot* CurrentSlotAt(int32_t group, int32_t entry);
WeaponSlot* CurrentSlot();
// The person of a current-set slot, -1 when empty or outside.
int32_t SlotPerson(int32_t group, int32_t entry);
bool IsGrenadeTool(int32_t tool);
// A slot's weapon person ready for a new life (a multiplayer respawn): its
// death and burning marks go and its health is whole again.
void ResetSlotPerson(int32_t person);

// Loads one set's candidate files named after `path` ("persons/mhero_0000.per").
void LoadHeroSetPersons(const char* path, WeaponSet& set, bool partnerSet);
// (Re)builds the sets from the slot files and sets the main hero.
void LoadMainHero();
// After a level loaded through a portal: the person of the hero selection
// before the load (that group and entry of the current set) is no longer
// active, and the person of the selection now becomes the main hero, active.
// An empty slot leaves the main hero as the load made it.
void PickHeroAfterPortalLoad(int32_t previousGroup, int32_t previousEntry);
// A hero body switched on as the main hero or off: drawn as the one in use
// (`slotActive`) and taking part in the world (`active`: shot traces and
// blasts pass an inactive person).
void SetHeroBodyActive(Person& p, bool on);
// The level's weapon list: (group, entry, primary, secondary) lines, then, when
// asked, the default fill of every loaded slot.
struct WeaponListEntry;
void ApplyWeaponList(const std::vector<WeaponListEntry>& entries, bool found, bool fillDefaults);
// Level start without a hero: slot (0, 0) becomes current.
void SelectFirstWeapon();

// Script accessors: -1 (or 0) for a slot outside the table or an empty one.
int32_t SetHeroWeaponAvailable(int32_t group, int32_t entry, uint8_t icon, uint8_t available, uint8_t unlisted);
int32_t GetHeroAmmo(int32_t group, int32_t entry);
// The fields of a current-set slot that the hero's scripts and ability set read
// and write: the primary reserve, the primary magazine, the secondary reserve,
// the available flag. A read outside the table (or of another field) is -1; a
// write there does nothing, and only a slot with a weapon person can be made
// available.
enum SlotField { SLOT_AMMO = 0, SLOT_LOADED = 1, SLOT_ALTERNATIVE = 2, SLOT_AVAILABLE = 3 };
int HeroWeaponSlotValue(int group, int entry, int field);
void SetHeroWeaponSlotValue(int group, int entry, int field, int value);

// Change of the hero's person (put-away 97 on the old hero, draw 96 on the new).
void StartHeroPersonChange(int32_t person);
// Each frame: completes a running change once the put-away motion has ended.
void CompleteHeroPersonChange();
// Each frame: rearranges the sets when the hero-set selector changed.
void SwitchWeaponSet();

// Selection.
bool IsWeaponSlotAvailable(int32_t group, int32_t entry);
bool IsWeaponSlotSelectable(int32_t group, int32_t entry);
void FindSelectableInGroup(int32_t& group, int32_t& entry);
void SelectNextWeapon();
void SelectPrevWeapon();
void SwitchToNextWeapon();
// The weapon list (game modes 0 and 1): rebuilt from the available, listed
// slots of groups 0-6; an unavailable current weapon is switched away from.
void BuildWeaponList();
void SelectNextWeaponListEntry();
void SelectPrevWeaponListEntry();
// Game mode 0: next/previous and the number keys walk the weapon list.
void UpdateWeaponGroupKeys(const uint8_t* pressed, float gameTime);
// The partner's own choice (game mode 3, next/previous with the partner key held).
bool IsPartnerSlotSelectable(int32_t group, int32_t entry);
void SelectNextPartnerWeapon();
void SelectPrevPartnerWeapon();
// Game modes 1-4: the number keys and next/previous (actions 16-23, 26, 27) of
// this frame; `partnerHeld` is the partner key (action 45) held.
void UpdateWeaponSelection(const uint8_t* pressed, float gameTime, bool partnerHeld = false);
// Turns the pending slot into a change once the hero is free; closes the display.
void ApplyWeaponSelection(float gameTime);
// The strip closed: a group key remembered for a group that had nothing to
// choose (game mode 0) is forgotten, so the strip does not open on its own once
// the group fills.
void ResetWeaponGroupStates();
// The scripts' and the ability set's change to a slot's weapon: -1 for a slot
// without a person; nothing to do when that person already is the hero.
int32_t StartHeroWeaponChange(int32_t group, int32_t entry);
// The ability set holds the hero to a slot while it exists (-1, -1: released).
void SetAbilityWeaponSlot(int32_t group, int32_t entry);

// The frame's weapon steps, in the game overlay's order: the set swap (also
// under a menu), then, in play, the weapon list, the keys of the game mode,
// the pending slot applied and a running change completed.
struct WeaponFrameInput {
  const uint8_t* pressed = nullptr;  // the actions pressed this frame (128)
  bool partnerHeld = false;          // action 45 held
  bool inPlay = true;                // no menu, no video
  float gameTime = 0;
};
void UpdateWeaponFrame(const WeaponFrameInput& in);
