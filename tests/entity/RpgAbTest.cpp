// The role-playing ability: the parameter table and its names, the text
// setter's number rule, loading the "RpgAb" node (nested elements, the ragdoll
// lifetime), the capped additions and death, and "abreload rpg" on the game's
// manager.
#include <cfloat>

#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityWiring.h"
#include "Misc/ConfigNode.h"
#include "Misc/Console.h"
#include "Misc/Services.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"

namespace entitytest {
namespace {

// A console line typed and entered.
void Type(const std::string& text) {
  // The cast keeps a byte above 127 from turning negative where char is signed.
  for (char c : text) ConsoleCharInput(static_cast<unsigned char>(c));
  ConsoleCharInput(13);
}

// An ability loaded from a description written by the test.
std::unique_ptr<CRpgAb> LoadRpg(const std::string& xml) {
  // Each call writes the same path, so a test can load several descriptions in turn, one after
  // another.
  TestDir::Write("persons/rpg.xml", xml);
  std::unique_ptr<ConfigNode> root(LoadXmlConfig("persons/rpg.xml"));
  auto rpg = std::make_unique<CRpgAb>();
  // Init runs before Load so that nothing it resets can overwrite a value read from the
  // description.
  rpg->Init();
  rpg->Load(root.get());
  // The parsed tree is freed on return while callers go on reading the parameters, so Load must
  // not leave them pointing into it.
  return rpg;
}

TEST_F(EntityTest, RpgParameterNamesAndDefaults) {
  const RpgParamNames& names = RpgParamMap();
  // 86 names plus the three indices refused below make 89, enough for one name per index from 0 to
  // 88. A new parameter with a name changes this count.
  EXPECT_EQ(names.size(), 86u);
  for (const auto& [name, index] : names) {
    EXPECT_NE(index, RPG_VISIBILITY) << name;
    EXPECT_NE(index, RPG_FOUND_CORPSE) << name;
    EXPECT_NE(index, RPG_LADDER_STRAFE_SPEED) << name;
  }
  EXPECT_EQ(names.at("WayPointGroup"), RPG_WAY_POINT_GROUP);
  EXPECT_EQ(names.at("SPINE_Optimal"), 88);
  EXPECT_EQ(names.count("hp"), 0u);  // names are case-sensitive

  CRpgAb rpg;
  EXPECT_EQ(rpg.name, "CRpgAb");
  struct Case {
    int index;
    const char* text;
    int integer;
    float value;
    bool flag;
  } cases[] = {
      {RPG_VISIBILITY, "1.000000", 1, 1.0f, true},  {RPG_FOUND_CORPSE, "0", 0, 0.0f, false},
      {RPG_AMMO, "0", 0, 0.0f, false},              {3, "0.300000", 0, 0.3f, false},
      {RPG_LADDER_STRAFE_SPEED, "6.000000", 6, 6.0f, true}, {39, "-100000.000000", -100000, -100000.0f, true},
      {RPG_HP, "100", 100, 100.0f, true},           {62, "592", 592, 592.0f, true},
      {65, "", 0, 0.0f, false},                     {88, "500.000000", 500, 500.0f, true},
  };
  // Each default is read in all four forms. The flag agrees with the integer form, not the float:
  // index 3 holds 0.3, which gives integer 0 and so false. The empty text at index 65 reads as
  // zero in each numeric form.
  for (const Case& c : cases) {
    const CVar& v = rpg.Param(c.index);
    EXPECT_EQ(v.GetString(), c.text) << c.index;
    EXPECT_EQ(v.GetInt(), c.integer) << c.index;
    EXPECT_FLOAT_EQ(v.GetFloat(), c.value) << c.index;
    EXPECT_EQ(v.GetBool(), c.flag) << c.index;
  }
  EXPECT_EQ(rpg.Param(RPG_RAGDOLL_LIFE_TIME).GetFloat(), FLT_MAX);
  EXPECT_FALSE(rpg.weaponGroupChanged);
  // Set by hand first, so that the false after Init can only come from Init.
  rpg.armed = true;
  rpg.Init();
  EXPECT_FALSE(rpg.armed);
  EXPECT_EQ(rpg.weaponGroup, "nowpn");
  EXPECT_TRUE(rpg.weaponGroupChanged);
}

TEST_F(EntityTest, RpgValuesReadAsNumbersOnlyWhenTheWholeTextIs) {
  struct Case {
    const char* text;
    int integer;
    float value;
    bool flag;
  } cases[] = {
      {"0.5", 0, 0.5f, false}, {"12", 12, 12.0f, true}, {"abc", 0, 0.0f, false},
      {"0x10", 0, 0.0f, false}, {"-3", -3, -3.0f, true}, {"7kg", 0, 0.0f, false}, {"", 0, 0.0f, false},
  };
  // The text is kept as written even when it is no number. "7kg" gives 0 rather than its leading
  // 7, and "0x10" gives 0 because hexadecimal is not accepted.
  for (const Case& c : cases) {
    auto rpg = LoadRpg(std::string("<e><RpgAb HP=\"") + c.text + "\"/></e>");
    const CVar& hp = rpg->Param(RPG_HP);
    EXPECT_EQ(hp.GetString(), c.text);
    EXPECT_EQ(hp.GetInt(), c.integer) << c.text;
    EXPECT_FLOAT_EQ(hp.GetFloat(), c.value) << c.text;
    EXPECT_EQ(hp.GetBool(), c.flag) << c.text;
  }
  // HP 0.5 is alive although its integer form is 0.
  EXPECT_FALSE(LoadRpg("<e><RpgAb HP=\"0.5\"/></e>")->IsDead());
}

TEST_F(EntityTest, RpgLoadingWalksNestedElementsAndSkipsUnknownNames) {
  // An element's own attributes are read before its children, and a later value replaces an
  // earlier one: HP goes 50, 60, 70 and Armor goes 10, 20.
  auto rpg = LoadRpg(
      "<e><RpgAb HP=\"50\" Unknown=\"3\" hp=\"7\" RagdollLifeTime=\"-1\" LieTime=\"-1\">"
      "<a HP=\"60\" Armor=\"10\"><b HP=\"70\"/></a><c Armor=\"20\"/></RpgAb>"
      "<Other Stamina=\"1\"/></e>");
  EXPECT_EQ(rpg->Param(RPG_HP).GetInt(), 70);     // the deepest child is read last
  EXPECT_EQ(rpg->Param(RPG_ARMOR).GetInt(), 20);  // then the next sibling
  // Stamina="1" stands in a sibling of the RpgAb node, so it is not read and the default stays.
  EXPECT_EQ(rpg->Param(RPG_STAMINA).GetInt(), 100);
  // A negative ragdoll lifetime becomes the largest float; zero is kept, as the last check of this
  // group shows.
  EXPECT_EQ(rpg->Param(RPG_RAGDOLL_LIFE_TIME).GetFloat(), FLT_MAX);
  EXPECT_FLOAT_EQ(rpg->Param(42).GetFloat(), -1.0f);  // only the ragdoll lifetime is mended
  EXPECT_FLOAT_EQ(LoadRpg("<e><RpgAb RagdollLifeTime=\"0\"/></e>")->Param(RPG_RAGDOLL_LIFE_TIME).GetFloat(), 0.0f);

  // A description has no name for 0, 1 and 27, and no node keeps the defaults.
  auto none = LoadRpg("<e><RpgAb Ammo=\"30\"/></e>");
  EXPECT_EQ(none->Param(RPG_AMMO).GetInt(), 30);
  auto plain = LoadRpg("<e/>");
  EXPECT_FLOAT_EQ(plain->Param(RPG_VISIBILITY).GetFloat(), 1.0f);
  EXPECT_FLOAT_EQ(plain->Param(RPG_LADDER_STRAFE_SPEED).GetFloat(), 6.0f);
  EXPECT_EQ(plain->Param(RPG_HP).GetInt(), 100);
  // A null root is accepted and changes nothing.
  plain->Load(nullptr);
  EXPECT_EQ(plain->Param(RPG_HP).GetInt(), 100);
}

TEST_F(EntityTest, RpgAdditionsCapAtTheirMaximumAndDeathFollowsHitPoints) {
  CRpgAb rpg;
  rpg.SetParamInt(RPG_HP, 40);
  // 40 plus a million stops at the maximum of 100.
  rpg.AddHP(1e6f);
  EXPECT_FLOAT_EQ(rpg.Param(RPG_HP).GetFloat(), 100.0f);
  // A negative addition subtracts: 100 - 30 = 70.
  rpg.AddArmor(-30.0f);
  EXPECT_FLOAT_EQ(rpg.Param(RPG_ARMOR).GetFloat(), 70.0f);
  // The cap is read from the parameter at each addition: 100 + 50 would be 150, but stops at the
  // new 120.
  rpg.SetParamFloat(RPG_MAX_STAMINA, 120.0f);
  rpg.AddStamina(50.0f);
  EXPECT_FLOAT_EQ(rpg.Param(RPG_STAMINA).GetFloat(), 120.0f);
  EXPECT_FALSE(rpg.IsDead());
  rpg.AddHP(-1e6f);
  EXPECT_LT(rpg.Param(RPG_HP).GetFloat(), -9e5f);  // no floor
  EXPECT_TRUE(rpg.IsDead());
  {
    // While multiplayer runs, IsDead answers false even with HP far below zero. The override ends
    // with this block, so the checks after it see single-player rules again.
    ScopedService running(g_App.network.multiplayerRunning, [] { return true; });
    EXPECT_FALSE(rpg.IsDead());
  }
  // Exactly zero already counts as dead.
  rpg.SetParamInt(RPG_HP, 0);
  EXPECT_TRUE(rpg.IsDead());
  rpg.SetParamBool(RPG_FOUND_CORPSE, true);
  EXPECT_EQ(rpg.Param(RPG_FOUND_CORPSE).GetString(), "1");
  EXPECT_FLOAT_EQ(rpg.Param(RPG_FOUND_CORPSE).GetFloat(), 1.0f);
  // SetParam0 writes the visibility parameter, which has no name in descriptions.
  rpg.SetParam0(0.25f);
  EXPECT_FLOAT_EQ(rpg.Param(RPG_VISIBILITY).GetFloat(), 0.25f);
}

TEST_F(EntityTest, EveryEntityHasTheRpgAbilityAndAbreloadRpgReadsChangedFiles) {
  TestDir::Write("persons/a.xml", "<e group=\"1\"><RpgAb HP=\"80\" WayPointGroup=\"3\"/></e>");
  TestDir::Write("persons/mhero.xml", "<e group=\"0\"><RpgAb maxHP=\"150\"/></e>");
  Add(MakePerson("persons/a.per", 10));
  const int32_t hero = Add(MakePerson("persons/hero.per", 0, 0));
  CEntityManager& m = Make(hero);
  CRpgAb* a = m.GetEntity(0)->Ability<CRpgAb>(SLOT_RPG);
  CRpgAb* player = m.GetPlayer()->Ability<CRpgAb>(SLOT_RPG);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(a->Param(RPG_HP).GetInt(), 80);
  EXPECT_EQ(a->Param(RPG_WAY_POINT_GROUP).GetInt(), 3);
  EXPECT_EQ(player->Param(RPG_MAX_HP).GetInt(), 150);

  // The console command through the real wiring: the word in any letter case;
  // what the new file lacks keeps its value; other words do nothing.
  ScopedServices services;
  WireEntityServices();
  // Neither version of the file mentions armor, so the 5 shows whether a reload falls back to
  // defaults.
  a->SetParamInt(RPG_ARMOR, 5);
  TestDir::Write("persons/a.xml", "<e group=\"1\"><RpgAb HP=\"90\"/></e>");
  ResetConsole();
  RegisterConsoleVars();
  // The file already says 90 here, so an HP still at 80 proves that nothing was reloaded.
  Type("abreload xyz");
  EXPECT_EQ(a->Param(RPG_HP).GetInt(), 80);
  Type("abreload");
  EXPECT_EQ(a->Param(RPG_HP).GetInt(), 80);
  Type("abreload RPG");
  EXPECT_EQ(a->Param(RPG_HP).GetInt(), 90);
  // The 3 came from the first file; the reload writes over the current values without clearing
  // them first.
  EXPECT_EQ(a->Param(RPG_WAY_POINT_GROUP).GetInt(), 3);
  EXPECT_EQ(a->Param(RPG_ARMOR).GetInt(), 5);

  // "edebug" shows the player's visibility fraction.
  float value = -1.0f;
  player->SetParam0(0.75f);
  // The value starts at -1, so 0.75 must have been written by the service.
  EXPECT_TRUE(CallService(g_App.entity.mainEntityValue, &value));
  EXPECT_FLOAT_EQ(value, 0.75f);
  ResetConsole();
}

}  // namespace
}  // namespace entitytest
