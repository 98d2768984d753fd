// The hero's weapon slots, selection, ammunition and reloads; person
// inventories; placed tools and their pick-up; timed tool effects; the saved
// block of weapons and effects.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Effects/PostEffects.h"
#include "Misc/Console.h"
#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/BodyServices.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "Sound/Sound.h"
#include "Hero/HeroController.h"
#include "Control/GameMgr.h"
#include "load3d/LevelMap.h"
#include "load3d/WorldView.h"
#include "load3d/LevelSettings.h"
#include "load3d/Scene.h"
#include "Misc/FrameTime.h"
#include "Misc/HeroRecords.h"
#include "persons/AnimationSets.h"
#include "persons/Model.h"
#include "persons/PersAnimController.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "generators/meshgen/DemoPerson.h"
#include "tools/Ammo.h"
#include "tools/PlacedTools.h"
#include "tools/ToolEffects.h"
#include "tools/ToolSave.h"
#include "tools/ToolTable.h"
#include "tools/ToolsMapping.h"
#include "tools/ToolsWiring.h"
#include "tools/WeaponSlots.h"

namespace {

constexpr int32_t RIFLE = 9901, PISTOL = 9902, SHARED = 9903, AMMO_PACK = 20, KEY_CARD = 100, MEDKIT = 90,
                  EFFECT_TOOL = 801, WORLD_RIFLE = 1;

// A tool definition held in memory (no file).
ToolDesc& AddTool(int32_t id) {
  ToolDesc d;
  d.toolId = id;
  d.loaded = true;
  ToolRecords.push_back(d);
  ToolIndex[size_t(id)] = int32_t(ToolRecords.size() - 1);
  return ToolRecords.back();
}

void Gun(int32_t id, int32_t type, int32_t magazine, int32_t perShot = 1) {
  ToolDesc& t = AddTool(id);
  t.setU8(tool::PrimaryUsesAmmo, 1);
  t.setI32(tool::PrimaryAmmoType, type);
  t.setI32(tool::MagazineSize, magazine);
  t.setI32(tool::PrimaryAmmoPerShot, perShot);
}

class WeaponsTest : public ::testing::Test {
 protected:
  ScopedServices services;
  TestDir dir_;
  int savedMode = GameMode;

  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    SetLogMgr(new LogMgr("scripts/weapons.html"));
    ClearPersons();
    MainHeroIndex = -1;
    GameMode = 2;
    ToolRecords.assign(1, ToolDesc());
    ToolIndex.fill(0);
    ResetWeaponSlots();
    ResetToolEffects();
    g_PlacedTools.tools.clear();
    Gun(RIFLE, 1, 30);
    Gun(PISTOL, 2, 12);
    Gun(SHARED, 1, 30);
    ToolDesc& shared = ToolRecords.back();
    shared.setU8(tool::SecondaryUsesAmmo, 1);
    shared.setI32(tool::SecondaryAmmoType, 1);
    shared.setI32(tool::SecondaryAmmoPerShot, 3);
    ToolDesc& pack = AddTool(AMMO_PACK);
    pack.setU8(tool::AmmoPack, 1);
    pack.setI32(tool::PackAmmoType, 1);
    pack.setI32(tool::MagazineSize, 30);
    AddTool(KEY_CARD);
    AddTool(MEDKIT).setI32(tool::HealthBonus, 25);
    Gun(WORLD_RIFLE, 1, 30);
    ToolDesc& effect = AddTool(EFFECT_TOOL);
    effect.setU8(tool::TimedEffect, 1);
    effect.setU8(tool::EffectDrains, 1);
    effect.setF32(tool::EffectDrainRate, 10);
  }
  void TearDown() override {
    FreePersons();
    ClearPersons();
    MainHeroIndex = -1;
    GameMode = savedMode;
    ToolRecords.assign(1, ToolDesc());
    ToolIndex.fill(0);
    g_PlacedTools.tools.clear();
    delete SetLogMgr(nullptr);
  }
  static std::string Log() { return TestDir::Read("scripts/weapons.html"); }

  // A slot person of the current set holding `tool`.
  static int32_t Slot(int32_t group, int32_t entry, int32_t tool, int32_t reserve = 0, int32_t magazine = 0) {
    int32_t index = 0;
    while (GetPerson(index)) ++index;
    AllocPerson(index);
    Person& p = *GetPerson(index);
    p.handSlots[2][0] = tool;
    p.handSlots[2][1] = 1;
    p.maxHealth = p.health = 100;
    WeaponSet& set = g_WeaponSlots.current;
    set.persons[size_t(group)][size_t(entry)] = index;
    set.counts[size_t(group)] = std::max(set.counts[size_t(group)], entry + 1);
    WeaponSlot& s = set.slots[size_t(group)][size_t(entry)];
    s = WeaponSlot();
    s.available = 1;
    s.toolId = tool;
    s.weaponNumber = tool - 9900;
    s.primaryReserve = reserve;
    s.primaryMagazine = magazine;
    return index;
  }
  static void MakeHero(int32_t group, int32_t entry) {
    g_WeaponSlots.currentGroup = group;
    g_WeaponSlots.currentEntry = entry;
    MainHeroIndex = SlotPerson(group, entry);
  }
  static WeaponSlot& S(int32_t group, int32_t entry) { return *CurrentSlotAt(group, entry); }
};

// ---- weapon-slot table ----------------------------------------------------------

// Slot files for entries 0, 1 and 3 of group 0: count 4, entry 2 empty, the
// first loaded slot's person the hero holding its weapon; reads outside the
// table give -1.
TEST_F(WeaponsTest, SlotFilesWithAGapLoadAsTheHerosWeapons) {
  // The demo's files without its plasma gun's slot: groups above 0 stay empty.
  for (const auto& f : demoperson::Files())
    if (f.first != demoperson::HERO_PLASMA_PERSON_FILE) TestDir::Write(f.first, f.second);
  TestDir::Write(demoperson::HERO_RIFLE_FILE, std::string(300, '\0'));
  const std::string hero = demoperson::Files().at(demoperson::HERO_WEAPON_FILE);
  for (const char* name : {"persons/mhero_0001.per", "persons/mhero_0003.per"}) TestDir::Write(name, hero);
  LoadMainHero();
  const WeaponSet& set = g_WeaponSlots.current;
  EXPECT_EQ(set.counts[0], 4);
  EXPECT_EQ(set.counts[1], 0);
  EXPECT_EQ(set.persons[0][2], -1);
  ASSERT_NE(set.persons[0][3], -1);
  EXPECT_EQ(MainHeroIndex, set.persons[0][0]);
  EXPECT_EQ(set.slots[0][1].weaponNumber, 7);  // the rifle 9907 less 9900
  EXPECT_TRUE(GetPerson(MainHeroIndex)->slotActive);
  EXPECT_FALSE(GetPerson(set.persons[0][1])->slotActive);
  EXPECT_EQ(g_WeaponSlots.storedMain.persons[0][3], set.persons[0][3]);
  EXPECT_NE(Log().find("Main hero " + std::to_string(MainHeroIndex) + " [persons/mhero_0000.per]"),
            std::string::npos);
  for (auto [g, e] : {std::pair{32, 0}, {-1, 0}, {0, 32}, {0, -1}}) EXPECT_EQ(GetHeroAmmo(g, e), -1);
  EXPECT_EQ(SetHeroWeaponAvailable(0, 2, 1, 1, 0), 0);
  EXPECT_EQ(SetHeroWeaponAvailable(40, 0, 1, 1, 0), 0);
}

TEST_F(WeaponsTest, NoSlotFilesLeaveNoHeroAndSayIt) {
  LoadMainHero();
  EXPECT_EQ(MainHeroIndex, -1);
  EXPECT_NE(Log().find("No hero weapon persons"), std::string::npos);
}

// The alternate hero's set always lands on (0, 1), the main set on (0, 0).
TEST_F(WeaponsTest, HeroSetSwapLandsOnFixedSlots) {
  Slot(0, 0, RIFLE);
  Slot(1, 1, PISTOL);
  MakeHero(1, 1);
  const int32_t altHero = Slot(0, 1, PISTOL);
  g_WeaponSlots.storedAlternate = g_WeaponSlots.current;
  g_WeaponSlots.current.persons[0][1] = -1;
  g_WeaponSlots.storedMain = g_WeaponSlots.current;
  const int32_t mainHero = g_WeaponSlots.current.persons[0][0];
  g_WeaponSlots.selector = 1;
  SwitchWeaponSet();
  EXPECT_EQ(g_WeaponSlots.currentGroup, 0);
  EXPECT_EQ(g_WeaponSlots.currentEntry, 1);
  EXPECT_EQ(MainHeroIndex, altHero);
  EXPECT_EQ(S(0, 1).primaryMagazine, 12);
  g_WeaponSlots.selector = 0;
  SwitchWeaponSet();
  EXPECT_EQ(g_WeaponSlots.currentEntry, 0);
  EXPECT_EQ(MainHeroIndex, mainHero);
  EXPECT_TRUE(GetPerson(mainHero)->slotActive);
  EXPECT_FALSE(GetPerson(altHero)->slotActive);
}

// After a portal's load the selection picks the hero: the person of the slot
// selected before the load is put away, the one selected now becomes the main
// hero, active, and the player's entity follows it; an empty selected slot
// leaves the hero the load made.
TEST_F(WeaponsTest, AfterAPortalsLoadTheSelectionPicksTheHero) {
  std::vector<int32_t> rebound;
  g_App.entity.rebindPlayerPerson = [&](int32_t person) { rebound.push_back(person); };
  const int32_t before = Slot(0, 0, RIFLE), now = Slot(2, 1, PISTOL);
  GetPerson(before)->slotActive = 1;
  MainHeroIndex = before;  // as the load left it
  g_WeaponSlots.currentGroup = 2;
  g_WeaponSlots.currentEntry = 1;
  PickHeroAfterPortalLoad(0, 0);
  EXPECT_EQ(MainHeroIndex, now);
  EXPECT_TRUE(GetPerson(now)->slotActive);
  EXPECT_FALSE(GetPerson(before)->slotActive);
  EXPECT_EQ(rebound, std::vector<int32_t>{now});
  // The same slot before and after: the hero stays, active.
  PickHeroAfterPortalLoad(2, 1);
  EXPECT_EQ(MainHeroIndex, now);
  EXPECT_TRUE(GetPerson(now)->slotActive);
  EXPECT_EQ(rebound.size(), 1u);
  // An empty slot selected: the hero the load made stays.
  g_WeaponSlots.currentGroup = 5;
  PickHeroAfterPortalLoad(2, 1);
  EXPECT_EQ(MainHeroIndex, now);
  EXPECT_TRUE(GetPerson(now)->slotActive);
}

// The level's weapon list fills its slots; the default fill gives every loaded
// slot 999 / 99 and a full magazine.
TEST_F(WeaponsTest, WeaponListFillsSlots) {
  Slot(0, 0, RIFLE);
  Slot(0, 1, PISTOL);
  S(0, 0).available = S(0, 1).available = 0;
  ApplyWeaponList({{0, 0, 60, 5}, {40, 0, 1, 1}}, true, false);
  EXPECT_TRUE(S(0, 0).available);
  EXPECT_EQ(S(0, 0).primaryReserve, 60);
  EXPECT_EQ(S(0, 0).secondaryReserve, 5);
  EXPECT_FALSE(S(0, 1).available);
  ApplyWeaponList({}, false, true);
  EXPECT_EQ(S(0, 1).primaryReserve, 999);
  EXPECT_EQ(S(0, 1).primaryMagazine, 12);
  EXPECT_EQ(g_WeaponSlots.storedMain.slots[0][1].secondaryReserve, 99);
}

// ---- selection --------------------------------------------------------------------

TEST_F(WeaponsTest, NumberKeyWalksItsGroupAndWraps) {
  Slot(0, 0, RIFLE, 10);
  MakeHero(0, 0);
  for (int e = 0; e < 3; ++e) Slot(2, e, PISTOL, 10);
  uint8_t pressed[128] = {};
  pressed[18] = 1;  // weapon key 3
  std::vector<int32_t> entries;
  for (int i = 0; i < 4; ++i) {
    UpdateWeaponSelection(pressed, 0);
    EXPECT_EQ(g_WeaponSlots.pendingGroup, 2);
    entries.push_back(g_WeaponSlots.pendingEntry);
  }
  EXPECT_EQ(entries, (std::vector<int32_t>{0, 1, 2, 0}));
  EXPECT_TRUE(g_WeaponSlots.displayOpen);
}

// In game mode 2 slot (0, 2) is never reached, and slot (5, 0) only with ammunition.
TEST_F(WeaponsTest, ModeTwoSkipsReservedSlots) {
  for (int e = 0; e < 3; ++e) Slot(0, e, RIFLE, 10);
  Slot(5, 0, PISTOL, 0, 0);
  MakeHero(0, 0);
  std::vector<std::pair<int32_t, int32_t>> seen;
  for (int i = 0; i < 6; ++i) {
    SelectNextWeapon();
    seen.emplace_back(g_WeaponSlots.pendingGroup, g_WeaponSlots.pendingEntry);
  }
  for (const auto& s : seen) {
    EXPECT_NE(s, std::make_pair(0, 2));
    EXPECT_NE(s, std::make_pair(5, 0));
  }
  EXPECT_EQ(seen[0], std::make_pair(0, 1));
  EXPECT_EQ(seen[1], std::make_pair(0, 0));
  S(5, 0).primaryReserve = 3;
  SelectNextWeapon();
  SelectNextWeapon();
  EXPECT_EQ(g_WeaponSlots.pendingGroup, 5);
}

// Game mode 0 walks the weapon list: available, listed slots of groups 0-6
// in order; next/previous wrap over its pairs; a number key names a pair and
// one naming an empty pair waits until the pair fills.
TEST_F(WeaponsTest, ModeZeroKeysWalkTheWeaponList) {
  GameMode = 0;
  Slot(0, 0, RIFLE, 10);
  Slot(0, 1, PISTOL, 10);
  Slot(1, 0, PISTOL, 10);
  Slot(2, 0, RIFLE, 10);
  Slot(7, 0, RIFLE, 10);  // beyond the list's groups
  S(1, 0).unlisted = 1;
  S(0, 1).available = 0;
  MakeHero(0, 0);
  BuildWeaponList();
  using Pair = std::array<int32_t, 2>;
  EXPECT_EQ(g_WeaponSlots.weaponList[0], (Pair{0, 0}));
  EXPECT_EQ(g_WeaponSlots.weaponList[1], (Pair{2, 0}));
  EXPECT_EQ(g_WeaponSlots.weaponList[2], (Pair{-1, -1}));
  uint8_t pressed[128] = {};
  auto press = [&](int action) {
    std::memset(pressed, 0, sizeof pressed);
    if (action >= 0) pressed[action] = 1;
    UpdateWeaponGroupKeys(pressed, 0);
    return std::make_pair(g_WeaponSlots.pendingGroup, g_WeaponSlots.pendingEntry);
  };
  EXPECT_EQ(press(26), std::make_pair(2, 0));  // next from the start
  EXPECT_EQ(press(26), std::make_pair(0, 0));  // wraps
  EXPECT_EQ(press(27), std::make_pair(2, 0));  // previous wraps back
  EXPECT_EQ(press(16), std::make_pair(0, 0));  // key 1: pair 0
  EXPECT_EQ(g_WeaponSlots.listPosition, 0);
  EXPECT_EQ(press(18), std::make_pair(0, 0));  // key 3: pair 2 is empty
  EXPECT_EQ(g_WeaponSlots.numberKey, 2);
  S(0, 1).available = 1;
  BuildWeaponList();
  EXPECT_EQ(press(-1), std::make_pair(2, 0));  // the remembered key, once pair 2 is filled
  EXPECT_EQ(g_WeaponSlots.numberKey, -1);
  EXPECT_TRUE(g_WeaponSlots.displayOpen);
}

// A number key remembered for an empty pair is forgotten when the strip
// closes, on its choice or after its time (while a change runs): the pair
// filling later chooses nothing on its own.
TEST_F(WeaponsTest, TheStripClosingForgetsARememberedNumberKey) {
  for (const bool timesOut : {false, true}) {
    SCOPED_TRACE(timesOut ? "the strip times out" : "the strip closes on its choice");
    FreePersons();
    ClearPersons();
    ResetWeaponSlots();
    GameMode = 0;
    Slot(0, 0, RIFLE, 10);
    Slot(0, 1, PISTOL, 10);
    Slot(2, 0, RIFLE, 10);
    S(0, 1).available = 0;
    MakeHero(0, 0);
    BuildWeaponList();
    uint8_t pressed[128] = {};
    pressed[26] = 1;  // next: the strip opens on pair 1
    pressed[18] = 1;  // key 3: pair 2 is empty
    UpdateWeaponGroupKeys(pressed, 0);
    ASSERT_TRUE(g_WeaponSlots.displayOpen);
    ASSERT_EQ(g_WeaponSlots.numberKey, 2);
    g_WeaponSlots.changing = timesOut;
    ApplyWeaponSelection(timesOut ? g_WeaponSlots.displayTimeout + 1 : 0);
    EXPECT_FALSE(g_WeaponSlots.displayOpen);
    EXPECT_EQ(g_WeaponSlots.numberKey, -1);
    S(0, 1).available = 1;
    BuildWeaponList();
    std::memset(pressed, 0, sizeof pressed);
    UpdateWeaponGroupKeys(pressed, 0);
    EXPECT_FALSE(g_WeaponSlots.displayOpen) << "the filled pair was chosen by the forgotten key";
  }
}

// Modes 0 and 1 switch away from a current weapon that is no longer available.
TEST_F(WeaponsTest, WeaponListSwitchesFromAnUnavailableWeapon) {
  GameMode = 1;
  Slot(0, 0, RIFLE, 10);
  const int32_t pistol = Slot(1, 0, PISTOL, 10);
  MakeHero(0, 0);
  BuildWeaponList();
  EXPECT_FALSE(g_WeaponSlots.changing);
  S(0, 0).available = 0;
  BuildWeaponList();
  EXPECT_TRUE(g_WeaponSlots.changing);
  EXPECT_EQ(g_WeaponSlots.changePerson, pistol);
  EXPECT_EQ(g_WeaponSlots.changeGroup, 1);
}

// Game mode 2 never builds the weapon list: switching on from an emptied
// weapon always lands on slot (0, 0).
TEST_F(WeaponsTest, ModeTwoSwitchesOnToTheFirstSlot) {
  const int32_t rifle = Slot(0, 0, RIFLE, 10);
  Slot(0, 1, PISTOL, 10);
  Slot(3, 0, PISTOL, 10);
  MakeHero(3, 0);
  g_WeaponSlots.pendingGroup = 3;
  g_WeaponSlots.pendingEntry = 0;
  SwitchToNextWeapon();
  EXPECT_EQ(std::make_pair(g_WeaponSlots.pendingGroup, g_WeaponSlots.pendingEntry), std::make_pair(0, 0));
  EXPECT_TRUE(g_WeaponSlots.changing);
  EXPECT_EQ(g_WeaponSlots.changePerson, rifle);
}

// A choice made while the hero reloads, draws or puts away closes the strip
// without a change; otherwise the change starts.
TEST_F(WeaponsTest, TheStripClosesOnAChoiceWhileTheHeroIsBusy) {
  const int32_t rifle = Slot(0, 0, RIFLE, 10);
  const int32_t pistol = Slot(1, 0, PISTOL, 10);
  MakeHero(0, 0);
  ASSERT_EQ(MainHeroIndex, rifle);
  for (uint32_t motion : {RELOAD_PRIMARY_MOTION, RELOAD_SECONDARY_MOTION, 96u, 97u, 5u}) {
    GetPerson(rifle)->trackA.motion = motion;
    g_WeaponSlots.changing = 0;
    g_WeaponSlots.displayOpen = 1;
    g_WeaponSlots.displayOpenedAt = 0;
    g_WeaponSlots.displayTimeout = 100;
    g_WeaponSlots.pendingGroup = 1;
    g_WeaponSlots.pendingEntry = 0;
    FireLatch = 0;
    ApplyWeaponSelection(1);
    EXPECT_FALSE(g_WeaponSlots.displayOpen) << motion;
    EXPECT_EQ(g_WeaponSlots.displayMode, 2) << motion;
    EXPECT_EQ(FireLatch, 1) << motion;
    EXPECT_EQ(bool(g_WeaponSlots.changing), motion == 5u) << motion;
    if (motion == 5u) EXPECT_EQ(g_WeaponSlots.changePerson, pistol);
  }
}

// What keeps a number key from choosing: the console, the hero entering the
// water or swimming, the night vision; the ability set holds its own slot.
TEST_F(WeaponsTest, NumberKeyBlockedOrOverridden) {
  struct Case {
    const char* what;
    int console, moverState;
    bool nightVision, ability;
    std::pair<int32_t, int32_t> pending;
  } cases[] = {
      {"free", 0, 0, false, false, {1, 0}},
      {"console open", 1, 0, false, false, {-1, -1}},
      {"entering the water", 0, 1, false, false, {-1, -1}},
      {"swimming", 0, 2, false, false, {-1, -1}},
      {"out of the water again", 0, 3, false, false, {1, 0}},
      {"night vision", 0, 0, true, false, {-1, -1}},
      {"ability set", 0, 0, false, true, {2, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreePersons();
    ClearPersons();
    ResetWeaponSlots();
    Slot(0, 0, RIFLE, 10);
    Slot(1, 0, PISTOL, 10);
    const int32_t abilityGun = Slot(2, 0, RIFLE, 10);
    MakeHero(0, 0);
    ScopedService mover(g_App.entity.heroMoverState, [&] { return c.moverState; });
    const int32_t savedConsole = ConsoleOpen;
    ConsoleOpen = c.console;
    PostEffectRenderer.nightVis = c.nightVision;
    if (c.ability) SetAbilityWeaponSlot(2, 0);
    uint8_t pressed[128] = {};
    pressed[17] = 1;  // weapon key 2
    UpdateWeaponSelection(pressed, 0);
    ConsoleOpen = savedConsole;
    PostEffectRenderer.nightVis = false;
    EXPECT_EQ(std::make_pair(g_WeaponSlots.pendingGroup, g_WeaponSlots.pendingEntry), c.pending);
    if (c.ability) {
      EXPECT_EQ(g_WeaponSlots.currentGroup, 2);
      EXPECT_EQ(g_WeaponSlots.changePerson, abilityGun);
      EXPECT_TRUE(g_WeaponSlots.changing);
    }
  }
}

// An ability slot without a weapon person is not forced on the hero; in a
// multiplayer game the weapon keys choose entries 1 to 8 of group 7.
TEST_F(WeaponsTest, EmptyAbilitySlotAndMultiplayerKeys) {
  Slot(0, 0, RIFLE, 10);
  Slot(7, 3, PISTOL, 10);
  MakeHero(0, 0);
  SetAbilityWeaponSlot(0, 1);
  uint8_t pressed[128] = {};
  UpdateWeaponSelection(pressed, 0);
  EXPECT_EQ(g_WeaponSlots.currentEntry, 0);
  EXPECT_FALSE(g_WeaponSlots.changing);
  SetAbilityWeaponSlot(-1, -1);
  ScopedService multiplayer(g_App.network.multiplayerRunning, [] { return true; });
  pressed[18] = 1;  // weapon key 3
  UpdateWeaponSelection(pressed, 0);
  EXPECT_EQ(std::make_pair(g_WeaponSlots.pendingGroup, g_WeaponSlots.pendingEntry), std::make_pair(7, 3));
  pressed[18] = 0;
  pressed[16] = 1;  // key 1: (7, 1) is empty, nothing chosen
  UpdateWeaponSelection(pressed, 0);
  EXPECT_EQ(std::make_pair(g_WeaponSlots.pendingGroup, g_WeaponSlots.pendingEntry), std::make_pair(7, 3));
  EXPECT_EQ(g_WeaponSlots.numberKey, -1);
}

// Game mode 3: with the partner key held, next steps the partner's own set and
// starts the partner's change; the hero's pending slot stays.
TEST_F(WeaponsTest, PartnerKeyStepsThePartnersSet) {
  GameMode = 3;
  Slot(0, 0, RIFLE, 10);
  Slot(1, 0, PISTOL, 10);
  MakeHero(0, 0);
  WeaponSet& p = g_WeaponSlots.partner;
  int32_t persons[2];
  for (int e = 0; e < 2; ++e) {
    int32_t index = 0;
    while (GetPerson(index)) ++index;
    AllocPerson(index);
    GetPerson(index)->handSlots[2][0] = e == 0 ? RIFLE : PISTOL;
    persons[e] = index;
    p.persons[3][size_t(e)] = index;
    p.slots[3][size_t(e)].available = 1;
    p.slots[3][size_t(e)].primaryReserve = 5;
  }
  p.counts[3] = 2;
  g_WeaponSlots.partnerIndex = persons[0];
  g_WeaponSlots.partnerCurrentGroup = 3;
  uint8_t pressed[128] = {};
  pressed[26] = 1;
  UpdateWeaponSelection(pressed, 0, true);
  EXPECT_EQ(std::make_pair(g_WeaponSlots.partnerPendingGroup, g_WeaponSlots.partnerPendingEntry),
            std::make_pair(3, 1));
  EXPECT_TRUE(g_WeaponSlots.partnerChanging);
  EXPECT_EQ(g_WeaponSlots.partnerChangePerson, persons[1]);
  EXPECT_EQ(g_WeaponSlots.pendingGroup, -1);
  EXPECT_FALSE(g_WeaponSlots.displayOpen);
  UpdateWeaponSelection(pressed, 0, false);
  EXPECT_EQ(g_WeaponSlots.pendingGroup, 1);
}

// ---- ammunition ---------------------------------------------------------------------

TEST_F(WeaponsTest, SetAmmoFillsTheFirstSlotUpToCapacity) {
  Slot(0, 0, RIFLE, 50);
  Slot(0, 1, SHARED, 40);
  S(0, 1).secondaryReserve = 9;
  Slot(1, 0, PISTOL, 7);
  MakeHero(1, 0);
  struct Case {
    int32_t set, first;
  } cases[] = {{500, 200}, {-5, 0}, {120, 120}};
  for (const Case& c : cases) {
    SetAmmo(1, c.set);
    EXPECT_EQ(S(0, 0).primaryReserve, c.first) << c.set;
    EXPECT_EQ(S(0, 1).primaryReserve, 0);
    EXPECT_EQ(S(0, 1).secondaryReserve, 0);
    EXPECT_EQ(S(1, 0).primaryReserve, 7);
    EXPECT_EQ(CountAmmo(1), c.first);
  }
  SetAmmoCapacity(1, 50);
  EXPECT_EQ(CountAmmo(1), 50);
  AddAmmoOfType(1, 100);
  EXPECT_EQ(CountAmmo(1), 50);
  SubAmmoOfType(1, 80);
  EXPECT_EQ(CountAmmo(1), 0);
}

// After a switch the type's reserves sit in the new slot; magazines stay.
TEST_F(WeaponsTest, GatherPoolsReservesInTheCurrentSlot) {
  Slot(0, 0, RIFLE, 20, 5);
  Slot(0, 1, SHARED, 15, 4);
  Slot(1, 0, PISTOL, 9);
  MakeHero(0, 1);
  GatherAmmoToCurrentWeapon();
  EXPECT_EQ(S(0, 1).primaryReserve, 35);
  EXPECT_EQ(S(0, 0).primaryReserve, 0);
  EXPECT_EQ(S(0, 0).primaryMagazine, 5);
  EXPECT_EQ(S(1, 0).primaryReserve, 9);
  EXPECT_EQ(CountPrimaryAmmo(1), 35);
}

// A shared-type secondary fires from the primary magazine with its own count per
// shot; a full magazine before a shot is returned and starts nothing; an empty
// one with a reserve reloads (at once here: the hero has no motions).
TEST_F(WeaponsTest, ShotsAndReloadsOfTheHero) {
  Slot(0, 0, SHARED, 40, 10);
  MakeHero(0, 0);
  ConsumeHeroShotAmmo(true);
  EXPECT_EQ(S(0, 0).primaryMagazine, 7);
  EXPECT_EQ(S(0, 0).secondaryMagazine, 0);
  ConsumeHeroShotAmmo(false);
  EXPECT_EQ(S(0, 0).primaryMagazine, 6);
  EXPECT_EQ(StartHeroReload(false), 6);
  EXPECT_EQ(S(0, 0).primaryReserve, 40);
  S(0, 0).primaryMagazine = 0;
  EXPECT_EQ(StartHeroReload(false), 30);
  EXPECT_EQ(S(0, 0).primaryReserve, 10);
  S(0, 0).primaryMagazine = 0;
  EXPECT_EQ(StartHeroReload(false), 10);
  EXPECT_EQ(S(0, 0).primaryReserve, 0);
  S(0, 0).primaryMagazine = -4;  // a script's negative count never reads as a full weapon
  S(0, 0).primaryReserve = -10;
  ReloadHeroWeapon(false);
  EXPECT_EQ(S(0, 0).primaryMagazine, 0);
  EXPECT_EQ(S(0, 0).primaryReserve, -10);
  S(0, 0).primaryMagazine = 30;
  EXPECT_FALSE(BeginHeroReloadMotion(false));
}

// Other persons never run dry: each reload refills the reserves to 9999.
TEST_F(WeaponsTest, PersonsReloadFromEndlessReserves) {
  AllocPerson(3);
  Person& p = *GetPerson(3);
  p.handSlots[2][0] = RIFLE;
  p.handSlots[2][1] = 1;
  p.magazine = 1;
  p.weaponAmmo = 5;
  ConsumePersShotAmmo(3, false);
  EXPECT_EQ(p.magazine, 30);
  EXPECT_EQ(p.weaponAmmo, 9999 - 30);
  p.holdReload = 1;
  p.magazine = 1;
  ConsumePersShotAmmo(3, false);
  EXPECT_EQ(p.magazine, 0);
  EXPECT_EQ(StartPersReload(3, false), 0);
  p.unlimitedAmmo = 1;
  ConsumePersShotAmmo(3, false);
  EXPECT_EQ(p.magazine, 19);
}

// ---- inventory ------------------------------------------------------------------------

TEST_F(WeaponsTest, InventoryStacksAndRefusesWhenFull) {
  AllocPerson(0);
  EXPECT_TRUE(AddPersTool(0, KEY_CARD, 1));
  EXPECT_TRUE(AddPersTool(0, KEY_CARD, 2));
  EXPECT_EQ(FindPersToolSlot(0, KEY_CARD), 0);
  EXPECT_EQ(InventoryPair(*GetPerson(0), 0)[1], 3);
  InventoryPair(*GetPerson(0), 0)[1] = 0;
  EXPECT_EQ(FindPersToolSlot(0, KEY_CARD), -1);
  for (int k = 0; k < INVENTORY_SIZE; ++k) ASSERT_TRUE(AddPersTool(0, 1000 + k, 1));
  EXPECT_FALSE(AddPersTool(0, 5000, 1));
  EXPECT_EQ(FindPersToolSlot(0, 5000), -1);

  ToolCount list[4] = {{7, 1}, {}, {}, {8, 2}};
  CompactToolList(list, 4);
  EXPECT_EQ(list[1].count, 0);
  EXPECT_EQ(list[2].toolId, 8);
  EXPECT_EQ(list[3].count, 0);
  EXPECT_TRUE(AddToolToList(list, 7, 1, 4));
  EXPECT_EQ(list[0].count, 2);
  EXPECT_FALSE(AddToolToList(list, 7, 1, 0));
  ToolCount full[2] = {{1, 1}, {2, 1}};
  EXPECT_FALSE(AddToolToList(full, 3, 1, 2));
}

TEST_F(WeaponsTest, DropsWithoutAToolOrPhysicsPlaceNothing) {
  AllocPerson(0);
  EXPECT_EQ(DropPersTool(0, 2), 0);
  GetPerson(0)->handSlots[2][0] = RIFLE;
  EXPECT_EQ(DropPersTool(0, 2), 0);  // held value 0
  GetPerson(0)->handSlots[2][1] = 1;
  GetPerson(0)->keepHandTool = 1;
  EXPECT_EQ(DropPersTool(0, 2), -1);  // no physics: refused, no record
  EXPECT_EQ(GetPerson(0)->handSlots[2][0], RIFLE);
  EXPECT_EQ(g_PlacedTools.count(), 0);
  EXPECT_EQ(PlaceTool(RIFLE, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 1, 1)), -1);
}

// A weapon change leaves the zoom. While the old body puts its weapon away
// its animation takes a second step a frame (at the hero's time scale); once
// the put-away ends, the new body stands where the old one stood with its
// heading, its pose takes that heading even under slow motion (which keeps
// the hero's pose heading otherwise), its pose is marked changed, and it has
// already taken one step into its draw motion. A dead hero takes no extra
// step.
TEST_F(WeaponsTest, AWeaponChangeStepsItsMotionsTwiceAndPlacesTheNewBody) {
  auto set = std::make_unique<AnimationSet>();
  set->frameCount = 400;
  for (uint32_t id : {0u, 96u, 97u}) {
    MotionEntry& e = set->motions[id];
    e.firstFrame = float(id) * 2.0f;
    e.lastFrame = e.firstFrame + 20.0f;
    e.loopFrame = e.firstFrame;
    e.rate = 1.0f;
    e.present = 1;
  }
  set->eventCodes.assign(400, 0);
  g_AnimationSets.sets.clear();
  g_AnimationSets.sets.push_back(std::move(set));
  const float savedStep = FrameStep, savedScale = g_Hero.timeScale;
  const uint8_t savedSlowMo = SlowMo;
  FrameStep = 1.0f;
  g_Hero.timeScale = 0.5f;
  SlowMo = 1;
  const int32_t rifle = Slot(0, 0, RIFLE, 10), pistol = Slot(1, 0, PISTOL, 10);
  for (int32_t i : {rifle, pistol}) {
    Person& p = *GetPerson(i);
    p.slotUsed = 1;
    p.usesSharedAnimSet = 1;
    p.sharedAnimSet = 0;
    p.trackA.motion = p.trackB.motion = 0;
    CreatePersAnimController(i);
  }
  MakeHero(0, 0);
  Person& old = *GetPerson(rifle);
  Person& next = *GetPerson(pistol);
  old.position = Vec3(300, 0, 400);
  old.yaw = 1.25f;
  next.yaw = 0;
  for (bool dead : {true, false}) {
    SCOPED_TRACE(dead ? "dead hero" : "live hero");
    old.dead = dead;
    g_WeaponSlots.changeOwner = rifle;
    g_WeaponSlots.pendingGroup = 1;
    g_WeaponSlots.pendingEntry = 0;
    g_HeroZoom.state = 1;
    g_HeroZoom.angle = 25;
    StartHeroPersonChange(pistol);
    ASSERT_TRUE(g_WeaponSlots.changing);
    EXPECT_EQ(g_HeroZoom.state, 0);
    EXPECT_EQ(g_HeroZoom.angle, 0.0f) << "the change leaves the zoom";
    ASSERT_EQ(old.trackB.motion, 97u);
    old.trackB.frame = 194.0f;
    CompleteHeroPersonChange();
    EXPECT_FLOAT_EQ(old.trackB.frame, dead ? 194.0f : 194.5f) << "the put-away's extra step";
    EXPECT_TRUE(g_WeaponSlots.changing);
    if (dead) g_WeaponSlots.changing = 0;
  }
  old.trackA.motion = 0;  // the put-away has ended
  CompleteHeroPersonChange();
  EXPECT_FALSE(g_WeaponSlots.changing);
  ASSERT_EQ(MainHeroIndex, pistol);
  EXPECT_EQ(next.position, Vec3(300, 0, 400));
  EXPECT_FLOAT_EQ(next.yaw, 1.25f);
  EXPECT_FLOAT_EQ(next.animController->pose.yaw, 1.25f) << "the pose's heading under slow motion";
  EXPECT_EQ(next.poseChanged, 1);
  EXPECT_EQ(next.trackB.motion, 96u);
  EXPECT_FLOAT_EQ(next.trackB.frame, 192.5f) << "one step into the draw motion";
  FrameStep = savedStep;
  g_Hero.timeScale = savedScale;
  SlowMo = savedSlowMo;
  g_AnimationSets.sets.clear();
}

// The scripts' entries after the tools' wiring: slot fields inside the table
// (an empty slot cannot be offered), the weapon change, the ammunition of a
// type, a tool's bullet values and a drop without physics.
TEST_F(WeaponsTest, ScriptEntriesReachTheSlotTableThroughTheWiring) {
  WireToolServices();
  ToolServices& t = g_App.tools;
  const int32_t hero = Slot(0, 0, RIFLE, 20, 5);
  const int32_t pistol = Slot(1, 0, PISTOL, 7, 3);
  MakeHero(0, 0);
  S(1, 0).secondaryReserve = 4;
  const struct {
    int group, entry, field, expected;
  } reads[] = {{0, 0, 0, 20}, {0, 0, 1, 5}, {1, 0, 2, 4}, {1, 0, 3, 1}, {2, 0, 3, 0},
               {0, 0, 4, -1}, {32, 0, 0, -1}, {0, 32, 0, -1}, {-1, 0, 0, -1}};
  for (const auto& r : reads)
    EXPECT_EQ(HeroWeaponSlotValue(r.group, r.entry, r.field), r.expected)
        << r.group << "," << r.entry << "," << r.field;
  const struct {
    int group, entry, field, value, after;
  } writes[] = {{1, 0, 0, 50, 50}, {1, 0, 1, 9, 9}, {1, 0, 2, 6, 6}, {1, 0, 3, 0, 0}, {1, 0, 3, 1, 1},
                {2, 0, 3, 1, 0},   {2, 0, 0, 8, 8}};
  for (const auto& w : writes) {
    SetHeroWeaponSlotValue(w.group, w.entry, w.field, w.value);
    EXPECT_EQ(HeroWeaponSlotValue(w.group, w.entry, w.field), w.after) << w.group << "," << w.field;
  }
  SetHeroWeaponSlotValue(32, 0, 0, 1);  // outside: nothing to write

  EXPECT_EQ(t.startHeroWeaponChange(2, 0), -1);
  EXPECT_EQ(t.startHeroWeaponChange(0, 0), 1);  // already the hero's weapon
  EXPECT_FALSE(g_WeaponSlots.changing);
  EXPECT_EQ(t.startHeroWeaponChange(1, 0), 1);
  EXPECT_TRUE(g_WeaponSlots.changing);
  EXPECT_EQ(g_WeaponSlots.changePerson, pistol);
  EXPECT_EQ(g_WeaponSlots.changeOwner, hero);
  EXPECT_EQ(std::make_pair(g_WeaponSlots.changeGroup, g_WeaponSlots.changeEntry), std::make_pair(1, 0));

  // The interactive objects' tool test: the hero's held tool and its mapped name.
  EXPECT_EQ(t.heroCurrentTool(), RIFLE);
  ToolsMapping = {{"crowbar", 7}, {"rifle", RIFLE}};
  EXPECT_EQ(t.toolName(RIFLE), "rifle");
  EXPECT_EQ(t.toolName(8), "");
  ToolsMapping.clear();

  // The hero's ammunition of a type, as the hero's scripts ask it.
  SetAmmo(1, 500);
  EXPECT_EQ(CountAmmo(1), 200);
  EXPECT_EQ(CountAmmo(2), 50);
  EXPECT_EQ(CountAmmo(-1), 0);

  ToolDesc& rifle = ToolRecords[size_t(ToolIndex[RIFLE])];
  const size_t shot = tool::PrimaryShot;
  rifle.setI32(shot + tool::ShotSpeed, 3000);
  rifle.setI32(shot + tool::ShotSpeedDeviation, 100);
  rifle.setI32(shot + tool::ShotSpread, 20);
  rifle.setI32(shot + tool::ShotDamage, 40);
  rifle.setI32(shot + tool::ShotDamageDeviation, 8);
  rifle.setI32(tool::BulletFactor, 2);
  float v[6] = {};
  ASSERT_TRUE(g_App.combat.toolBulletParams(RIFLE, v));
  const float expected[6] = {3000, 100, 40, 8, 20, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], expected[i]) << i;
  EXPECT_FALSE(g_App.combat.toolBulletParams(4242, v));  // no definition file
  // A blow of the tool (the entities' melee hits): the same damage as the
  // hero's hand hits, no impulse or push.
  rifle.setI32(tool::DamageValue, 12);
  float blow[4] = {-1, -1, -1, -1};
  ASSERT_TRUE(g_App.tools.toolHitValues(RIFLE, blow));
  const float expectedBlow[4] = {40, 12, 0, 0};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(blow[i], expectedBlow[i]) << i;
  EXPECT_FALSE(g_App.tools.toolHitValues(4242, blow));

  t.placeTool(RIFLE, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 100, 100));
  EXPECT_EQ(g_PlacedTools.count(), 0);  // no physics: refused
}

// ---- pick-up ---------------------------------------------------------------------------

class PickUpTest : public WeaponsTest {
 protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    Slot(0, 0, RIFLE, 10, 30);
    MakeHero(0, 0);
    g_Camera.eye = D3DXVECTOR3(0, 0, 0);
  }
  static PlacedTool& Lay(int32_t tool, float x, int32_t amount = 1) {
    PlacedTool r;
    r.toolId = tool;
    r.amount = amount;
    r.position = D3DXVECTOR3(x, 0, 0);
    g_PlacedTools.tools.push_back(r);
    return g_PlacedTools.tools.back();
  }
};

TEST_F(PickUpTest, TakesWhatLiesWithinReach) {
  struct Case {
    int32_t tool;
    float distance;
    bool taken;
    int32_t reserve;  // the rifle slot's reserve afterwards
  } cases[] = {
      {AMMO_PACK, 149, true, 40},     // a pack adds its amount
      {AMMO_PACK, 150, false, 10},    // out of reach
      {WORLD_RIFLE, 20, true, 40},    // an owned weapon adds a magazine to the reserve
      {KEY_CARD, 20, true, 10},       // into the inventory
  };
  for (const Case& c : cases) {
    S(0, 0).primaryReserve = 10;
    g_PlacedTools.tools.clear();
    Lay(c.tool, c.distance);
    PickUpNearbyTools(MainHeroIndex, 5);
    EXPECT_EQ(g_PlacedTools.tools[0].taken, c.taken) << c.tool << " at " << c.distance;
    EXPECT_EQ(S(0, 0).primaryReserve, c.reserve) << c.tool;
  }
  EXPECT_EQ(FindPersToolSlot(MainHeroIndex, KEY_CARD), 0);
  EXPECT_EQ(g_WeaponSlots.current.persons[0][1], -1);  // no second weapon
}

// A multiplayer game has pick-ups of its own: nothing lying here is taken.
TEST_F(PickUpTest, NothingIsTakenInAMultiplayerGame) {
  g_App.network.multiplayerRunning = [] { return true; };
  S(0, 0).primaryReserve = 10;
  Lay(AMMO_PACK, 20);
  Lay(KEY_CARD, 20);
  PickUpNearbyTools(MainHeroIndex, 5);
  EXPECT_FALSE(g_PlacedTools.tools[0].taken);
  EXPECT_FALSE(g_PlacedTools.tools[1].taken);
  EXPECT_EQ(S(0, 0).primaryReserve, 10);
}

// The pick-up's gates: nothing is taken while a menu page, a video or the
// pause holds the game, nor by the hero once the frame's level was left
// through a portal; in game mode 2 the hero state's block stops it too.
TEST_F(PickUpTest, NothingIsTakenWhileTheGameIsHeldOrTheHeroStateBlocks) {
  struct Gate {
    const char* name;
    std::function<void(bool)> set;
    int32_t mode;
    bool stops;
  } gates[] = {
      {"menu page", [](bool on) { MenuPageNumber = on ? 1 : 0; }, 2, true},
      {"video", [](bool on) { VideoPlaying = on; }, 2, true},
      {"pause", [](bool on) { g_Game.paused = on; }, 2, true},
      {"level left", [](bool on) { FrameAborted = on; }, 2, true},
      {"hero state block, mode 2", [](bool on) { g_HeroControl.pickUpBlock = on ? 3 : 0; }, 2, true},
      {"hero state block, mode 1", [](bool on) { g_HeroControl.pickUpBlock = on ? 3 : 0; }, 1, false},
  };
  for (const Gate& g : gates) {
    SCOPED_TRACE(g.name);
    GameMode = g.mode;
    for (bool on : {true, false}) {
      g_PlacedTools.tools.clear();
      Lay(KEY_CARD, 20);
      g.set(on);
      PickUpNearbyTools(MainHeroIndex, 5);
      g.set(false);
      EXPECT_EQ(bool(g_PlacedTools.tools[0].taken), !(on && g.stops)) << (on ? "held" : "free");
      if (g_PlacedTools.tools[0].taken) GetPerson(MainHeroIndex)->inventory[0][0][0] = 0;
    }
  }
}

TEST_F(PickUpTest, SomeToolsStayLying) {
  // The kit heals the hero entity's hit points, which damage lowers.
  float hp = 100;
  g_App.entity.heroEntityParam = [&](const std::string& name, float* v) {
    if (name == "HP") return *v = hp, true;
    if (name == "maxHP") return *v = 100, true;
    return false;
  };
  g_App.entity.setHeroEntityParam = [&](const std::string& name, float v) {
    if (name == "HP") hp = v;
  };
  PlacedTool& medkit = Lay(MEDKIT, 10);
  PickUpNearbyTools(MainHeroIndex, 5);
  EXPECT_FALSE(g_PlacedTools.tools[0].taken);  // health is full
  hp = 50;
  PickUpNearbyTools(MainHeroIndex, 5);
  EXPECT_TRUE(medkit.taken);
  EXPECT_EQ(hp, 75);

  g_PlacedTools.tools.clear();
  Lay(AMMO_PACK, 10).useOnly = 1;
  PlacedTool& dropped = Lay(AMMO_PACK, 10);
  dropped.delay = 1;
  dropped.delayStart = 10;
  dropped.delayLength = 2;
  PickUpNearbyTools(MainHeroIndex, 11.9f);
  EXPECT_FALSE(g_PlacedTools.tools[0].taken);
  EXPECT_FALSE(g_PlacedTools.tools[1].taken);
  PickUpNearbyTools(MainHeroIndex, 12.0f);
  EXPECT_FALSE(g_PlacedTools.tools[0].taken);
  EXPECT_TRUE(g_PlacedTools.tools[1].taken);

  // A full hero leaves the pack lying.
  g_PlacedTools.tools.clear();
  S(0, 0).primaryReserve = 200;
  Lay(AMMO_PACK, 10);
  PickUpNearbyTools(MainHeroIndex, 20);
  EXPECT_FALSE(g_PlacedTools.tools[0].taken);
  EXPECT_EQ(S(0, 0).primaryReserve, 200);
}

// The armour kit raises the hero entity's armour up to its maximum; what the
// hero cannot carry stays lying with level help line 501.
TEST_F(PickUpTest, ArmourKitsAndTheFullHelpLine) {
  constexpr int32_t kArmourKit = 91;
  AddTool(kArmourKit).setI32(tool::ArmourBonus, 30);
  float armour = 0, maxArmour = 100;
  bool hasEntity = true;
  g_App.entity.heroEntityParam = [&](const std::string& name, float* v) {
    if (!hasEntity) return false;
    if (name == "Armor") return *v = armour, true;
    if (name == "maxArmor") return *v = maxArmour, true;
    return false;
  };
  g_App.entity.setHeroEntityParam = [&](const std::string& name, float v) {
    if (name == "Armor") armour = v;
  };
  std::vector<int> help;
  g_App.menus.showLevelHelp = [&](int line) { help.push_back(line); };
  struct Case {
    const char* what;
    float armourBefore;
    bool entity;
    bool taken;
    float armourAfter;
  } cases[] = {
      {"adds the bonus", 50, true, true, 80},
      {"capped at the maximum", 90, true, true, 100},
      {"full armour", 100, true, false, 100},
      {"no hero entity", 50, false, false, 50},
  };
  for (const Case& c : cases) {
    g_PlacedTools.tools.clear();
    armour = c.armourBefore;
    hasEntity = c.entity;
    Lay(kArmourKit, 10);
    PickUpNearbyTools(MainHeroIndex, 5);
    EXPECT_EQ(g_PlacedTools.tools[0].taken, c.taken) << c.what;
    EXPECT_FLOAT_EQ(armour, c.armourAfter) << c.what;
  }
  EXPECT_TRUE(help.empty()) << "armour shows no help line";

  // A pack, and the owned weapon, over a full reserve: each stays, with line 501.
  for (int32_t tool : {AMMO_PACK, WORLD_RIFLE}) {
    help.clear();
    g_PlacedTools.tools.clear();
    S(0, 0).primaryReserve = 200;
    Lay(tool, 10);
    PickUpNearbyTools(MainHeroIndex, 20);
    EXPECT_FALSE(g_PlacedTools.tools[0].taken) << tool;
    EXPECT_EQ(help, std::vector<int>{501}) << tool;
  }
}

// A person that picks its best weapon takes a better one it picks up into
// its hands at once; one that does not only carries it.
TEST_F(PickUpTest, APersonPickingItsBestWeaponTakesUpTheBetterOne) {
  constexpr int32_t kBetterGun = 45, kPicker = 7;
  AddTool(kBetterGun);
  for (uint8_t picksBest : {0, 1}) {
    SCOPED_TRACE(int(picksBest));
    g_PlacedTools.tools.clear();
    AllocPerson(kPicker);
    g_Persons.count = std::max(g_Persons.count, kPicker + 1);
    Person& p = *GetPerson(kPicker);
    p.slotUsed = p.active = 1;
    p.position = D3DXVECTOR3(0, 0, 0);
    p.entityLike = picksBest;
    PersonWeaponTool(p) = 3;
    Lay(kBetterGun, 40);
    PickUpNearbyTools(kPicker, 5);
    EXPECT_TRUE(g_PlacedTools.tools[0].taken);
    EXPECT_EQ(FindPersToolSlot(kPicker, kBetterGun) >= 0, true);
    EXPECT_EQ(PersonWeaponTool(p), picksBest ? kBetterGun : 3);
    FreePerson(kPicker);
  }
}

// Parameters touch flags 0-2047 and persons 0-159 only.
TEST_F(PickUpTest, ParametersStayInsideTheirTables) {
  PlacedTool& r = Lay(KEY_CARD, 10);
  r.paramKinds[0] = 1, r.paramTargets[0] = 5, r.paramValues[0] = 7;
  r.paramKinds[1] = 1, r.paramTargets[1] = -1, r.paramValues[1] = 9;
  r.paramKinds[2] = 3, r.paramTargets[2] = 100000, r.paramValues[2] = 1;
  PickUpNearbyTools(MainHeroIndex, 5);
  EXPECT_TRUE(r.taken);
  EXPECT_EQ(LevelFlags[5], 7);
}

// ---- timed effects ----------------------------------------------------------------------

TEST_F(WeaponsTest, TicksAreASecondApartAndRestartBackwards) {
  GameMode = 1;
  g_ToolEffects.heroHealth = 50;
  for (float now : {0.5f, 1.0f, 1.5f, 1.99f, 2.0f}) UpdateToolEffects(now, 1);
  EXPECT_EQ(g_ToolEffects.heroHealth, 52);
  UpdateToolEffects(0.2f, 1);  // the clock went back
  UpdateToolEffects(1.1f, 1);
  EXPECT_EQ(g_ToolEffects.heroHealth, 52);
  UpdateToolEffects(1.2f, 1);
  EXPECT_EQ(g_ToolEffects.heroHealth, 53);
}

TEST_F(WeaponsTest, DrainEndsTheEffectInTheSameTimeAtAnyRate) {
  for (auto [fps, frames] : {std::pair{30, 100}, {15, 50}}) {
    ResetToolEffects();
    StartToolEffect(EFFECT_TOOL, 0);
    ASSERT_EQ(ToolEffectCurrentTool(), EFFECT_TOOL);
    const float step = 30.0f / float(fps);
    int n = 0;
    while (g_ToolEffects.active && n < 1000) UpdateToolEffects(0, step), ++n;
    EXPECT_EQ(n, frames) << fps;
    EXPECT_EQ(ToolEffectCurrentTool(), 0);
  }
}

TEST_F(WeaponsTest, AHundredAndFirstEffectIsNotRegistered) {
  for (int32_t id = 2000; id < 2101; ++id) AddTool(id).setU8(tool::TimedEffect, 1);
  for (int32_t id = 2000; id < 2101; ++id) StartToolEffect(id, 0);
  StartToolEffect(2000, 0);  // registered once only
  EXPECT_EQ(g_ToolEffects.slots.back().toolId, 2099);
  for (const ToolEffectSlot& s : g_ToolEffects.slots) EXPECT_NE(s.toolId, 2100);
  EXPECT_EQ(ToolEffectCurrentTool(), 2000);
  StopToolEffect();
  EXPECT_EQ(ToolEffectCurrentTool(), 0);
  EXPECT_FALSE(g_ToolEffects.active);
}

// An effect whose tool has its flag A set shows the radar while it is
// current: an effect that becomes current later sets it by its own flag, and
// the end of the effect takes the markers away.
TEST_F(WeaponsTest, AnEffectWithFlagAShowsTheRadarUntilItEnds) {
  ToolDesc& radar = AddTool(2200);
  radar.setU8(tool::TimedEffect, 1);
  radar.setU8(tool::EffectFlagA, 1);
  radar.setU8(tool::EffectEndsByTime, 1);
  radar.setU32(tool::EffectDuration, 2);
  ResetToolEffects();
  StartToolEffect(EFFECT_TOOL, 0);  // current, without flag A
  EXPECT_EQ(g_ToolEffects.personMarkers, 0);
  StartToolEffect(2200, 0);  // registered while another is current
  EXPECT_EQ(g_ToolEffects.personMarkers, 0);
  ResetToolEffects();
  StartToolEffect(2200, 1.0f);
  EXPECT_EQ(g_ToolEffects.personMarkers, 1);
  UpdateToolEffects(2.5f, 1);
  EXPECT_EQ(g_ToolEffects.personMarkers, 1);
  UpdateToolEffects(3.5f, 1);  // more than 2 s since it became current
  EXPECT_EQ(g_ToolEffects.personMarkers, 0);
  EXPECT_FALSE(g_ToolEffects.active);
}

// The current effect's sound plays at the camera while the effect lasts and
// stops with it.
TEST_F(WeaponsTest, TheEffectSoundPlaysAtTheCameraWhileTheEffectLasts) {
  SoundSlot slot;
  SoundSlotTable.push_back(&slot);
  ToolDesc& t = AddTool(2300);
  t.setU8(tool::TimedEffect, 1);
  t.setU8(tool::EffectEndsByTime, 1);
  t.setU32(tool::EffectDuration, 2);
  t.effectSound = int32_t(SoundSlotTable.size() - 1);
  const D3DXVECTOR3 eye = g_Camera.eye;
  g_Camera.eye = D3DXVECTOR3(10, 20, 30);
  ResetToolEffects();
  StartToolEffect(2300, 1.0f);
  UpdateToolEffects(1.5f, 1);
  EXPECT_TRUE(slot.active);
  EXPECT_EQ(slot.position, Vec3(10, 20, 30));
  g_Camera.eye = D3DXVECTOR3(40, 50, 60);
  UpdateToolEffects(2.0f, 1);
  EXPECT_EQ(slot.position, Vec3(40, 50, 60)) << "it follows the camera";
  UpdateToolEffects(3.5f, 1);  // the effect's two seconds are over
  EXPECT_FALSE(g_ToolEffects.active);
  EXPECT_FALSE(slot.active);
  g_Camera.eye = eye;
  SoundSlotTable.pop_back();
}

// The end of the speed effect (809) and a stop of any effect set the game
// speed the movers read (the "speed" variable and its factor) to 1.2.
TEST_F(WeaponsTest, TheGameSpeedIsResetWhenEffect809EndsOrAnEffectStops) {
  ToolDesc& t = AddTool(809);
  t.setU8(tool::TimedEffect, 1);
  t.setU8(tool::EffectEndsByTime, 1);
  t.setU32(tool::EffectDuration, 1);
  const int32_t percent = GameSpeedPercent;
  const float factor = SpeedFactor;
  for (bool stop : {false, true}) {
    ResetToolEffects();
    GameSpeedPercent = 300;
    SpeedFactor = 3.0f;
    StartToolEffect(809, 1.0f);
    UpdateToolEffects(1.5f, 1);
    EXPECT_EQ(GameSpeedPercent, 300) << "still running";
    if (stop)
      StopToolEffect();
    else
      UpdateToolEffects(2.5f, 1);
    EXPECT_FALSE(g_ToolEffects.active) << stop;
    EXPECT_EQ(GameSpeedPercent, 120) << stop;
    EXPECT_FLOAT_EQ(SpeedFactor, 1.2f) << stop;
  }
  GameSpeedPercent = percent;
  SpeedFactor = factor;
}

// Effect 806 puts the hero's box limits back when it ends, and so does a stop
// of any effect.
TEST_F(WeaponsTest, TheBoxLimitsComeBackWhenEffect806Ends) {
  ToolDesc& t = AddTool(806);
  t.setU8(tool::TimedEffect, 1);
  t.setU8(tool::EffectEndsByTime, 1);
  t.setU32(tool::EffectDuration, 1);
  const HeroMoveState saved = g_Hero;
  struct Case {
    const char* what;
    uint8_t crouching;
    bool stop;
    float top;
  } cases[] = {{"ends by time", 0, false, 180}, {"stopped, crouching", 1, true, 100}};
  for (const Case& c : cases) {
    ResetToolEffects();
    g_Hero.boxMin = D3DXVECTOR3(-5, 1, -5);
    g_Hero.boxMax = D3DXVECTOR3(5, 40, 5);
    g_Hero.crouching = c.crouching;
    StartToolEffect(806, 0);
    UpdateToolEffects(0.5f, 1);
    EXPECT_FLOAT_EQ(g_Hero.boxMax.y, 40) << c.what << ": still running";
    if (c.stop)
      StopToolEffect();
    else
      UpdateToolEffects(1.5f, 1);
    EXPECT_FALSE(g_ToolEffects.active) << c.what;
    EXPECT_EQ(g_Hero.boxMin, D3DXVECTOR3(-30, 0, -30)) << c.what;
    EXPECT_EQ(g_Hero.boxMax, D3DXVECTOR3(30, c.top, 30)) << c.what;
  }
  g_Hero = saved;
}

// ---- saved block ----------------------------------------------------------------------

TEST_F(WeaponsTest, KeyFileTablesReadBackAtTheirOffsetsAndRefuseDamage) {
  Slot(0, 0, RIFLE, 44, 12);
  Slot(3, 1, PISTOL, 5, 2);
  MakeHero(3, 1);
  g_WeaponSlots.selector = g_WeaponSlots.appliedSelector = 1;
  g_WeaponSlots.storedAlternate.slots[2][2].primaryReserve = 77;
  g_WeaponSlots.storedMain.slots[9][9].icon = 6;
  g_ToolEffects.heroStamina = 42.5f;
  StartToolEffect(EFFECT_TOOL, 3.5f);
  KeyFile key;
  SaveWeaponTools(key);
  // The key file's layout: slot (3, 1) of the current set, the effect table,
  // the last entry of hero 0's set, the selected slot.
  const size_t pistol = keyfile::WEAPON_SLOTS + (3 * 10 + 1) * 36;
  EXPECT_EQ(key.u8(pistol), 1);
  EXPECT_EQ(key.i32(pistol + 4), PISTOL);
  EXPECT_EQ(key.i32(pistol + 12), 5);
  EXPECT_EQ(key.i32(keyfile::TOOL_EFFECT_TOOL), EFFECT_TOOL);
  EXPECT_EQ(key.i32(keyfile::TOOL_EFFECTS + 4), EFFECT_TOOL);
  EXPECT_EQ(key.u8(keyfile::HERO0_WEAPONS + 99 * 36 + 28), 6);
  EXPECT_EQ(key.i32(keyfile::SELECTED_GROUP), 3);
  EXPECT_EQ(key.i32(keyfile::SELECTED_ENTRY), 1);
  // The selected slot's reserve and magazine again as the ammunition counters.
  EXPECT_EQ(key.i32(keyfile::AMMO_COUNTERS), key.i32(pistol + 12));
  EXPECT_EQ(key.i32(keyfile::AMMO_COUNTERS + 4), key.i32(pistol + 16));

  const WeaponSlotTable before = g_WeaponSlots;
  const ToolEffectState effects = g_ToolEffects;
  ResetWeaponSlots();
  ResetToolEffects();
  g_WeaponSlots.current.persons = before.current.persons;  // as the level load binds them
  MainHeroIndex = SlotPerson(0, 0);                       // the level's first slot person
  GetPerson(SlotPerson(3, 1))->health = 40;
  ASSERT_TRUE(LoadWeaponTools(key));
  // The selected slot's person is the hero again, every slot person at full health.
  EXPECT_EQ(MainHeroIndex, SlotPerson(3, 1));
  EXPECT_TRUE(GetPerson(SlotPerson(3, 1))->slotActive);
  EXPECT_FALSE(GetPerson(SlotPerson(0, 0))->slotActive);
  EXPECT_EQ(GetPerson(SlotPerson(3, 1))->health, 100);
  EXPECT_EQ(g_WeaponSlots.current.slots, before.current.slots);
  EXPECT_EQ(g_WeaponSlots.storedMain.slots, before.storedMain.slots);
  EXPECT_EQ(g_WeaponSlots.storedAlternate.slots, before.storedAlternate.slots);
  EXPECT_EQ(g_WeaponSlots.currentGroup, 3);
  EXPECT_EQ(g_WeaponSlots.currentEntry, 1);
  EXPECT_EQ(g_WeaponSlots.selector, 1);
  EXPECT_EQ(g_WeaponSlots.appliedSelector, 1);
  EXPECT_EQ(g_ToolEffects.slots, effects.slots);
  EXPECT_EQ(g_ToolEffects.heroStamina, 42.5f);
  EXPECT_EQ(ToolEffectCurrentTool(), EFFECT_TOOL);

  // Damaged blocks are refused whole: the tables keep what the level made.
  struct Damage {
    size_t at;
    uint32_t value;
  };
  const Damage damages[] = {{keyfile::SELECTED_GROUP, 32},
                            {keyfile::TOOL_EFFECT_SLOT, 100},
                            {keyfile::TOOL_EFFECTS + 50 * 40 + 8, 0x7fc00000u},  // a NaN start time
                            {keyfile::HERO_VALUES + 4, 0x7f800000u}};            // an infinite stamina
  for (const Damage& d : damages) {
    ResetWeaponSlots();
    ResetToolEffects();
    Slot(0, 0, RIFLE, 1, 0);
    KeyFile damaged = key;
    damaged.setU32(d.at, d.value);
    EXPECT_FALSE(LoadWeaponTools(damaged)) << d.at;
    EXPECT_EQ(g_WeaponSlots.current.slots[0][0].primaryReserve, 1) << d.at;
    EXPECT_EQ(g_WeaponSlots.currentGroup, 0) << d.at;
    EXPECT_EQ(ToolEffectCurrentTool(), 0) << d.at;
  }
  EXPECT_NE(Log().find("Weapons and tool effects cannot be loaded"), std::string::npos);
  // The tables the level made are usable.
  MakeHero(0, 0);
  EXPECT_EQ(StartHeroReload(false), 1);
}

}  // namespace

// ---- a breaking model's tools ---------------------------------------------------

class SpillTest : public WeaponsTest {
 protected:
  static constexpr int kCrate = 5, kPack = 6;
  Physics* physics = nullptr;
  uint8_t savedPhysicsOn = PhysicsOn;

  void SetUp() override {
    WeaponsTest::SetUp();
    PhysicsAvailable = 1;
    PhysicsOn = 1;
    ClearModelTable();
    BoxModel(kCrate, 20);
    BoxModel(kPack, 1);
    FindTool(AMMO_PACK)->modelSlot = kPack;
    FindTool(KEY_CARD)->modelSlot = kPack;
    g_NakModels.models.assign(1, NewNakModel());
    g_Scene.nakPhysics.assign(1, std::vector<uint8_t>(SCENE_NAK_PHYSICS_SIZE, 0));
    MainMap.boundsMin = D3DXVECTOR3(-10000, -10000, -10000);
    PhysicsSetup setup;
    setup.nakModelCount = 1;
    physics = new Physics(setup);
    WireDynamicBodies();
    NakModel& m = g_NakModels.models[0];
    m.active = m.visible = 1;
    m.model = kCrate;
    m.position = Vec3(0, 300, 0);
    m.scale = Vec3(1, 1, 1);
    m.dynamic = 1;
    auto* body = new GameDynamicBody;
    NxActorDesc desc;
    ASSERT_TRUE(body->createNakModelBody(0, 0, false, desc, false, true));
    // Held: an ammunition pack, nothing (no count), a key card, an empty entry.
    m.items[0][0] = AMMO_PACK, m.items[0][1] = 1;
    m.items[1][0] = KEY_CARD, m.items[1][1] = 0;
    m.items[2][0] = KEY_CARD, m.items[2][1] = 2;
    m.hasTools = 1;
  }
  void TearDown() override {
    g_PlacedTools.tools.clear();
    delete physics;
    g_NakModels.models.clear();
    g_Scene.nakPhysics.clear();
    MainMap = LevelMap();
    ClearModelTable();
    PhysicsOn = savedPhysicsOn;
    WeaponsTest::TearDown();
  }
  static void BoxModel(int slot, float mass) {
    auto m = std::make_unique<Model>();
    m->loaded = 1;
    m->name = "box" + std::to_string(slot);
    m->mass = mass;
    m->modelKind = 2;
    CollisionBox& c = m->collisionBoxes[0];
    c.used = 1;
    c.halfSize = D3DXVECTOR3(10, 10, 10);
    m->collisionBoxCount = 1;
    g_Models.models[size_t(slot)] = std::move(m);
    g_Models.count = std::max(g_Models.count, slot + 1);
  }
};

// Each held pair with a count becomes a body thrown from the model's place,
// fanned out along x, y, z by its place in the list; the list is walked once
// per break only while the model holds something.
TEST_F(SpillTest, HeldToolsFlyOutOfTheBreakingModel) {
  EXPECT_EQ(SpillNakModelTools(0), 1);
  ASSERT_EQ(g_PlacedTools.count(), 2);
  const PlacedTool& pack = g_PlacedTools.tools[0];
  const PlacedTool& card = g_PlacedTools.tools[1];
  EXPECT_EQ(pack.toolId, AMMO_PACK);
  EXPECT_EQ(card.toolId, KEY_CARD);
  EXPECT_EQ(pack.amount, 1);
  ASSERT_TRUE(pack.actor && card.actor);
  EXPECT_NEAR(pack.position.x, -25.0f, 0.5f);  // first of the x column
  EXPECT_NEAR(pack.position.y, 300.0f, 0.5f);
  EXPECT_NEAR(card.position.z, -25.0f, 0.5f);  // third: the z column
  EXPECT_GT(pack.actor->getLinearVelocity().magnitude(), 0.0f);
  g_NakModels.models[0].hasTools = 0;
  EXPECT_EQ(SpillNakModelTools(0), 0);
  EXPECT_EQ(SpillNakModelTools(7), 0);
  EXPECT_EQ(g_PlacedTools.count(), 2);
}

// Without the model's body nothing lies in its place: the list is walked and
// no record stays.
TEST_F(SpillTest, NoModelBodyKeepsNoRecord) {
  DeleteGameDynBody(physics->m_modelBodies[0].actor);
  physics->m_modelBodies[0].actor = nullptr;
  EXPECT_EQ(SpillNakModelTools(0), 1);
  EXPECT_EQ(g_PlacedTools.count(), 0);
}

// The level state file's placed-tool records: a record comes back into the
// tool it was written from (records beyond the present tools are skipped), and
// a record whose definition is no file of the game folder is refused.
TEST_F(WeaponsTest, PlacedToolRecordsComeBackAndUnsafeDefinitionsAreRefused) {
  PlacedTool r;
  r.hidden = 1;
  r.taken = 1;
  r.amount = 7;
  r.position = D3DXVECTOR3(10, 20, 30);
  r.paramValues[3] = 44;
  r.primaryAmmo = 12;
  r.ammoSet = 1;
  const std::vector<uint8_t> image = WritePlacedToolRecord(r);
  ASSERT_EQ(image.size(), PLACED_TOOL_RECORD_SIZE);
  EXPECT_TRUE(PlacedToolRecordSound(image.data(), image.size()));

  g_PlacedTools.tools.assign(1, PlacedTool());
  RestorePlacedTools({image, image});
  ASSERT_EQ(g_PlacedTools.count(), 1) << "a record beyond the present tools is skipped";
  const PlacedTool& back = g_PlacedTools.tools[0];
  EXPECT_EQ(back.hidden, 1);
  EXPECT_EQ(back.taken, 1);
  EXPECT_EQ(back.amount, 7);
  EXPECT_EQ(back.position, D3DXVECTOR3(10, 20, 30));
  EXPECT_EQ(back.paramValues[3], 44);
  EXPECT_EQ(back.primaryAmmo, 12);
  EXPECT_EQ(back.ammoSet, 1);
  EXPECT_EQ(back.removed, 1) << "no definition: no tool to lie there";

  const struct {
    const char* definition;
    bool sound;
  } names[] = {
      {"tools/tool_0001.tol", true}, {"tools\\tool_0001.tol", true}, {"../tools/tool_0001.tol", false},
      {"tools/../../x.tol", false},  {"/etc/x.tol", false},          {"c:/x.tol", false},
  };
  for (const auto& c : names) {
    PlacedTool t;
    t.definition = c.definition;
    const std::vector<uint8_t> v = WritePlacedToolRecord(t);
    EXPECT_EQ(PlacedToolRecordSound(v.data(), v.size()), c.sound) << c.definition;
  }
  std::vector<uint8_t> unterminated = image;
  std::memset(unterminated.data() + placed::DefinitionFile, 'x', placed::DefinitionFileSize);
  EXPECT_FALSE(PlacedToolRecordSound(unterminated.data(), unterminated.size()));
  EXPECT_FALSE(PlacedToolRecordSound(image.data(), image.size() - 1));
}

// A tool the hero drops and one a person drops lie in the world at the size
// the tool is drawn and held at: the body's shapes are the model's colliders
// (10 units each way) and the drawing scale is 1.
TEST_F(SpillTest, DroppedToolsLieAtTheirOwnSize) {
  FindTool(WORLD_RIFLE)->modelSlot = kPack;
  Slot(0, 0, RIFLE, 20, 5);
  MakeHero(0, 0);
  g_Camera.eye = D3DXVECTOR3(0, 100, 0);
  g_Camera.target = D3DXVECTOR3(1, 100, 0);
  int32_t person = 0;
  while (GetPerson(person)) ++person;
  AllocPerson(person);
  GetPerson(person)->handSlots[2][0] = KEY_CARD;
  GetPerson(person)->handSlots[2][1] = 1;
  GetPerson(person)->position = D3DXVECTOR3(0, 200, 300);
  const struct {
    const char* who;
    std::function<int32_t()> drop;
    int32_t tool;
  } drops[] = {
      {"the hero", [] { return DropHeroWeapon(MainHeroIndex, 0) == 0 ? g_PlacedTools.count() - 1 : -1; }, WORLD_RIFLE},
      {"a person", [person] { return DropPersTool(person, 2); }, KEY_CARD},
  };
  for (const auto& d : drops) {
    const int32_t index = d.drop();
    const PlacedTool* r = GetPlacedTool(index);
    ASSERT_TRUE(r && r->actor) << d.who;
    EXPECT_EQ(r->toolId, d.tool) << d.who;
    const auto* owner = static_cast<const GameObject*>(r->actor->userData);
    ASSERT_NE(owner, nullptr) << d.who;
    EXPECT_EQ(owner->scale, D3DXVECTOR3(1, 1, 1)) << d.who;
    ASSERT_EQ(r->actor->getNbShapes(), 1u) << d.who;
    NxBounds3 bounds;
    r->actor->getShapes()[0]->getWorldBounds(bounds);
    NxVec3 half;
    bounds.getExtents(half);
    EXPECT_NEAR(half.x, 0.1f, 0.01f) << d.who << ": metres each way";
    EXPECT_NEAR(half.y, 0.1f, 0.01f) << d.who;
  }
}
