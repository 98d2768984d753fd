// The hero functions of the scripts: their guards (game mode, physics, hero
// state, ability set), the ability switches and the weapon-slot bounds.
#include <functional>

#include "Hero/HeroScripts.h"
#include "Hero/HeroViewEffects.h"
#include "Hero/HeroMotionController.h"
#include "tools/WeaponSlots.h"
#include "tests/hero/HeroFixture.h"

namespace {

using namespace heroscript;

// Every ability function acts only in game mode 2 with physics on, a hero
// state and an ability set.
TEST_F(HeroTest, AbilityFunctionsDoNothingWhenAGuardFails) {
  const struct {
    const char* what;
    std::function<void(HeroTest&)> breakGuard, restore;
  } guards[] = {
      {"game mode 3", [](HeroTest&) { GameMode = 3; }, [](HeroTest&) { GameMode = 2; }},
      {"physics off", [](HeroTest&) { PhysicsOn = 0; }, [](HeroTest&) { PhysicsOn = 1; }},
      {"no ability set", [](HeroTest& t) { t.Hero().DeleteMutantAbilities(); }, [](HeroTest& t) { t.Set(); }},
  };
  for (const auto& g : guards) {
    Hero().DeleteMutantAbilities();
    MutantAbilities& s = Set();
    s.AddXRay();
    g.breakGuard(*this);
    for (int id = 1; id <= 4; ++id) RegistryAbility(id);
    ActivateAbility(ABILITY_XRAY);
    ActivateMutantGun(true);
    g.restore(*this);
    MutantAbilities& after = Set();
    EXPECT_EQ(after.abilityMap.size(), g.what == std::string("no ability set") ? 0u : 1u) << g.what;
    EXPECT_FALSE(after.IsAbilityActive(ABILITY_XRAY)) << g.what;
    EXPECT_EQ(after.GetWeaponSelection(), std::make_pair(0, 1)) << g.what;
  }
  // Without a hero state nothing is reached at all.
  delete g_HeroState;
  g_HeroState = nullptr;
  ActivateMutant(true);
  RegistryAbility(1);
  SetDontLeaveVehicle(true);
  DisableMainHeroHands(0);
  g_HeroState = new HeroStateAbilities();
}

TEST_F(HeroTest, SwitchingFunctionsLeaveAnAbilityInTheStateAsked) {
  ActivateMutant(true);
  ASSERT_NE(Hero().abilities, nullptr);
  for (int id = 1; id <= 4; ++id) RegistryAbility(id);
  MutantAbilities& s = *Hero().abilities;
  EXPECT_EQ(s.abilityMap.size(), 4u);
  ActivateAbility(ABILITY_TIME_UP);
  ASSERT_TRUE(s.IsAbilityActive(ABILITY_TIME_UP));
  ActivateAbility(ABILITY_TIME_UP);  // already on: stays on
  EXPECT_TRUE(s.IsAbilityActive(ABILITY_TIME_UP));
  DeactivateAbility(ABILITY_MAD_WAVE);  // already off
  EXPECT_FALSE(s.IsAbilityActive(ABILITY_MAD_WAVE));
  DeactivateAbility(ABILITY_TIME_UP);  // no timer check
  EXPECT_FALSE(s.IsAbilityActive(ABILITY_TIME_UP));
  ActivateMutantGun(true);
  EXPECT_EQ(s.GetWeaponSelection(), std::make_pair(6, 0));
  ActivateMutant(false);
  EXPECT_EQ(Hero().abilities, nullptr);
  ActivateMutant(false);  // no set: only the log lines
}

TEST_F(HeroTest, WeaponFunctionsStayInsideTheSlotTable) {
  // The hero's weapon slots themselves: slot (9, 31) holds 17 rounds, slot
  // (1, 2) has a weapon person and may be offered.
  g_WeaponSlots = WeaponSlotTable();
  auto& slots = g_WeaponSlots.current.slots;
  slots[9][31].primaryReserve = 17;
  g_WeaponSlots.current.persons[1][2] = 3;
  const struct {
    int group, entry, expected;
  } reads[] = {{32, 0, -1}, {0, 32, -1}, {10, 0, -1}, {-1, 0, -1}, {9, 31, 17}, {0, 0, 0}};
  for (const auto& r : reads) EXPECT_EQ(GetMainHeroAmmo(r.group, r.entry), r.expected) << r.group << "," << r.entry;
  for (int group : {10, 31, -1}) {
    SetMainHeroAmmo(group, 0, 5);
    AddMainHeroAmmo(group, 0, 5);
    SetMainHeroAmmoInWeapon(group, 0, 5);
    SetMainHeroAlternativeAmmo(group, 0, 5);
    EXPECT_EQ(SetMainHeroAvailableWeapon(group, 0, 1, 2, 3), -1);
    EXPECT_EQ(SetMainHeroActiveWeapon(group, 0), -1);
  }
  SetMainHeroAmmo(9, 31, 5);
  AddMainHeroAmmo(9, 31, 2);
  SetMainHeroAmmoInWeapon(9, 31, 3);
  EXPECT_EQ(slots[9][31].primaryReserve, 7);
  EXPECT_EQ(slots[9][31].primaryMagazine, 3);
  EXPECT_EQ(SetMainHeroAvailableWeapon(1, 2, 1, 8, 9), -1);
  EXPECT_EQ(slots[1][2].available, 1);
  EXPECT_EQ(slots[1][2].primaryMagazine, 8);
  EXPECT_EQ(slots[1][2].secondaryReserve, 9);
  // A slot without a weapon person is never offered.
  EXPECT_EQ(SetMainHeroAvailableWeapon(1, 3, 1, 8, 9), -1);
  EXPECT_EQ(slots[1][3].available, 0);
  g_WeaponSlots = WeaponSlotTable();
}

// The fire-key block, the turning lock and the Escape barrier: what the hero
// controller, the view and the menu key read back.
TEST_F(HeroTest, FireKeyBlockTurningLockAndMenuEscapeReachTheirReaders) {
  BlockFireKey(true);
  EXPECT_EQ(g_HeroWeapon.fireBlocked, 1);
  BlockFireKey(false);
  EXPECT_EQ(g_HeroWeapon.fireBlocked, 0);

  ScopedServiceGroup<HeroServices> hero(g_App.hero);
  WireHeroServices();
  const struct {
    int word;
    uint8_t locked;
  } cases[] = {{5, 1}, {0, 0}, {-1, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(DisableMainHeroRot(c.word), c.word);
    HeroViewLimits out;
    ASSERT_TRUE(g_App.hero.heroViewLimits(&out));
    EXPECT_EQ(out.rotationLocked, c.locked) << c.word;
  }
  // Escape stays away from the menu while a script asks so.
  EXPECT_TRUE(DisableMenuEscape(true));
  EXPECT_TRUE(MenuEscapeDisabled());
  EXPECT_FALSE(DisableMenuEscape(false));
  EXPECT_FALSE(MenuEscapeDisabled());
  // A new level's hero state lets the hero turn again.
  DisableMainHeroRot(1);
  g_App.hero.createHeroState();
  EXPECT_EQ(MainHeroRotationDisabled, 0);
}

}  // namespace
