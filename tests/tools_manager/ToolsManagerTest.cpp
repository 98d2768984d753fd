// Game mode 4's tools manager: its settings, the whistle, the dropped body,
// the special subjects taken from the world, the health kit and the wall
// mine's power-up, and its record in a saved game (round trip, a run split by a
// save and a load, damaged records).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "Control/GameMgr.h"
#include "Hero/HeroState.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "App/Input.h"
#include "Render/Camera.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "ToolsManager/ToolsManager.h"
#include "tools/PlacedTools.h"
#include "tools/ToolsMapping.h"
#include "tools/WeaponSlots.h"

namespace {

constexpr const char* kSettings =
    "<weapons noWeapon=\"Hands\" Body=\"Body\">\n"
    "  <Weapons Rifle=\"1\" Pistol=\"1\"/>\n"
    "  <SpecSubjects Mine=\"1\" BigHealthPowerUp=\"1\"/>\n"
    "</weapons>\n";

class ToolsManagerTest : public ::testing::Test {
 protected:
  ScopedServices services;
  TestDir dir;
  LogMgr* log = nullptr;
  Physics* physics = nullptr;
  std::set<int> pressed;
  std::vector<std::pair<int, int>> slotChanges;
  int whistles = 0;
  std::vector<D3DXMATRIX> traps;
  float hp = 40, maxHp = 100;
  std::vector<std::unique_ptr<GameObject>> owners;

  void SetUp() override {
    TestDir::Write("scripts/objects/weaponSettings.xml", kSettings);
    log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    PhysicsOn = 1;
    PhysicsAvailable = 1;
    physics = new Physics();
    GameMode = 4;
    ToolsMapping = {{"hands", 9900}, {"rifle", 9901}, {"body", 9902}, {"mine", 9950}, {"bighealthpowerup", 9951}};
    g_PlacedTools.tools.clear();
    ResetWeaponSlots();
    g_App.app.actionPressed = [this](int a) { return pressed.count(a) != 0; };
    g_App.tools.startHeroWeaponChange = [this](int g, int e) {
      slotChanges.push_back({g, e});
      return -1;  // no person bound: the change does not happen
    };
    g_App.entity.postHeroSoundEvent = [this](const D3DXVECTOR3&, float radius) {
      EXPECT_FLOAT_EQ(radius, 3000.0f);
      ++whistles;
    };
    g_App.entity.createMineTrap = [this](const D3DXMATRIX& m) {
      traps.push_back(m);
      return true;
    };
    g_App.entity.heroEntityParam = [this](const std::string& name, float* v) {
      if (name == "HP") *v = hp;
      else if (name == "maxHP") *v = maxHp;
      else return false;
      return true;
    };
    g_App.entity.setHeroEntityParam = [this](const std::string& name, float v) {
      if (name == "HP") hp = v;
    };
    g_Camera.eye = D3DXVECTOR3(0, 0, 0);
    g_Camera.target = D3DXVECTOR3(1, 0, 0);
    ResetToolsManager();
  }
  void TearDown() override {
    ResetToolsManager();
    g_PlacedTools.tools.clear();
    ToolsMapping.clear();
    delete physics;
    PhysicsOn = 0;
    GameMode = 2;
    delete log;
  }
  static std::string Log() { return TestDir::Read(LOG_FILE_NAME); }

  // One frame of the given length with the actions pressed in it.
  void Frame(ToolsManager& m, float dt, std::set<int> actions = {}) {
    pressed = std::move(actions);
    GetGameClock()->frameDelta = dt;
    m.Update();
    pressed.clear();
  }
  // A placed tool of the id lying 100 units in front of the camera.
  int32_t PlaceInView(int32_t toolId) {
    PlacedTool t;
    t.toolId = toolId;
    g_PlacedTools.tools.push_back(t);
    const int32_t index = g_PlacedTools.count() - 1;
    auto owner = std::make_unique<GameObject>();
    owner->header.kind = GOK_TOOL;
    owner->header.objectIndex = index;
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.1f, 0.1f, 0.1f);
    box.group = PSG_DYNAMIC;
    NxActorDesc ad;
    ad.group = PAG_DYNAMIC_BODY;
    ad.shapes.push_back(&box);
    ad.globalPose.t = NxVec3(1, 0, 0);
    NxActor* a = physics->m_scene->createActor(ad);
    a->userData = owner.get();
    owners.push_back(std::move(owner));
    return index;
  }
  void ClearView() {
    while (physics->m_scene->getNbActors() > 0) physics->m_scene->releaseActor(*physics->m_scene->getActors()[0]);
  }
};

TEST_F(ToolsManagerTest, SettingsGiveLowerCaseNamesAndSelectTheHands) {
  ToolsManager& m = *GetToolsManager();
  EXPECT_EQ(m.noWeaponName, "hands");
  EXPECT_EQ(m.bodyName, "body");
  EXPECT_EQ(m.weaponNames, (std::vector<std::string>{"rifle", "pistol"}));
  EXPECT_EQ(m.subjectNames, (std::vector<std::string>{"mine", "bighealthpowerup"}));
  ASSERT_EQ(slotChanges.size(), 1u);
  EXPECT_EQ(slotChanges[0], std::make_pair(0, 0));  // 9900 loses 9900: slot (0, 0)
  // Weapon ids of 9900 and above count by their number below 9900.
  ToolsMapping["rifle5"] = 5;
  m.weaponNames.push_back("rifle5");
  EXPECT_TRUE(m.IsWeapon(9905));
  EXPECT_FALSE(m.IsSpecSubject(9905));
  EXPECT_FALSE(m.SelectToolWeapon("nothing"));
}

TEST_F(ToolsManagerTest, AMissingSettingsFileLeavesEverythingEmpty) {
  std::remove("scripts/objects/weaponSettings.xml");
  ToolsManager& m = *GetToolsManager();
  EXPECT_TRUE(m.noWeaponName.empty());
  EXPECT_TRUE(m.weaponNames.empty());
  EXPECT_TRUE(slotChanges.empty());
}

TEST_F(ToolsManagerTest, TwoWhistlesWithinOneAndAHalfSecondsGiveOne) {
  ToolsManager& m = *GetToolsManager();
  struct Step {
    float dt;
    bool press;
    int whistles;
  } steps[] = {{1.0f, true, 0}, {1.0f, true, 1}, {1.0f, true, 1}, {0.4f, false, 1}, {0.2f, true, 2}};
  for (const Step& s : steps) {
    Frame(m, s.dt, s.press ? std::set<int>{kWhistleAction} : std::set<int>{});
    EXPECT_EQ(whistles, s.whistles);
  }
}

TEST_F(ToolsManagerTest, ADroppedBodyIsReleasedOnceAfterThreeTenthsOfASecond) {
  ToolsManager& m = *GetToolsManager();
  m.state = kCarryingBody;
  m.carriedPerson = 5;
  Frame(m, 0.1f, {kUseAction});
  EXPECT_EQ(m.state, kBareHands);
  EXPECT_EQ(m.carriedPerson, 5);
  EXPECT_FLOAT_EQ(m.throwDirection.x, 1.0f);
  Frame(m, 0.2f);
  EXPECT_EQ(m.carriedPerson, 5);
  Frame(m, 0.2f);
  EXPECT_EQ(m.carriedPerson, -1);
}

TEST_F(ToolsManagerTest, SubjectsOfOneNameCountUpAndAnotherNameStartsAgain) {
  ToolsManager& m = *GetToolsManager();
  const int32_t first = PlaceInView(9950);
  Frame(m, 0.1f);
  EXPECT_EQ(m.lookedAtTool, first);
  Frame(m, 0.1f, {kUseAction});
  EXPECT_EQ(m.subjectName, "mine");
  EXPECT_EQ(m.subjectCount, 1);
  EXPECT_EQ(m.state, kSubjectInHand);
  EXPECT_EQ(g_PlacedTools.tools[size_t(first)].removed, 1);
  ClearView();
  PlaceInView(9950);
  Frame(m, 0.1f, {kUseAction});
  EXPECT_EQ(m.subjectCount, 2);
  ClearView();
  PlaceInView(9951);
  Frame(m, 0.1f, {kUseAction});
  EXPECT_EQ(m.subjectName, "bighealthpowerup");
  EXPECT_EQ(m.subjectCount, 1);
}

TEST_F(ToolsManagerTest, OneSecondOfAHealthKitAddsTwentyFiveUpToMaxHp) {
  struct Case {
    float hp, expect;
  } cases[] = {{40, 65}, {90, 100}, {100, 100}};
  for (const Case& c : cases) {
    hp = c.hp;
    HealthPowerUp kit;
    GetGameClock()->frameDelta = 1.0f;
    EXPECT_TRUE(kit.Update()) << c.hp;
    EXPECT_FLOAT_EQ(hp, c.expect) << c.hp;
  }
  // In half-second frames it runs two frames.
  hp = 10;
  HealthPowerUp kit;
  GetGameClock()->frameDelta = 0.5f;
  EXPECT_FALSE(kit.Update());
  EXPECT_TRUE(kit.Update());
  EXPECT_FLOAT_EQ(hp, 35);
}

TEST_F(ToolsManagerTest, UsingTheHealthKitStartsItsPowerUp) {
  ToolsManager& m = *GetToolsManager();
  m.state = kSubjectInHand;
  m.subjectName = "bighealthpowerup";
  m.subjectCount = 1;
  Frame(m, 0.1f, {kUseAction});
  EXPECT_EQ(m.state, kUsingSubject);
  Frame(m, 0.1f);
  // No use motion is bound here: the kit is used at once and the hands come back.
  ASSERT_NE(m.powerUp, nullptr);
  EXPECT_EQ(m.powerUp->GetKind(), kHealthPowerUp);
  EXPECT_TRUE(m.subjectName.empty());
  EXPECT_EQ(m.state, kBareHands);
  EXPECT_EQ(slotChanges.back(), std::make_pair(0, 0));
  Frame(m, 1.0f);
  EXPECT_FLOAT_EQ(hp, 65);
  EXPECT_EQ(m.powerUp, nullptr);
}

// While the subject is used (the use motion of slot 98 plays) the player's
// actions rest; they come back when the hero's slot leaves 98, and when the
// manager goes in the middle of a use.
TEST_F(ToolsManagerTest, TheUseHoldsThePlayersInputUntilTheUseSlotEnds) {
  g_App.tools.startHeroWeaponChange = [this](int g, int e) {
    slotChanges.push_back({g, e});
    g_WeaponSlots.currentGroup = g, g_WeaponSlots.currentEntry = e;
    return 0;  // a person is bound: the hero changes to the slot
  };
  InputBlock = 0;
  for (bool resetDuringUse : {false, true}) {
    SCOPED_TRACE(resetDuringUse);
    ToolsManager& m = *GetToolsManager();
    m.state = kSubjectInHand;
    m.subjectName = "bighealthpowerup";
    m.subjectCount = 1;
    Frame(m, 0.1f, {kUseAction});
    Frame(m, 0.1f);
    EXPECT_EQ(m.state, kUsingSubject);
    EXPECT_EQ(g_WeaponSlots.currentGroup * 10 + g_WeaponSlots.currentEntry, 98);
    EXPECT_EQ(InputBlock, 1);
    Frame(m, 0.1f);
    EXPECT_EQ(InputBlock, 1) << "still in the use slot";
    if (resetDuringUse) {
      ResetToolsManager();
    } else {
      g_WeaponSlots.currentGroup = g_WeaponSlots.currentEntry = 0;  // the use motion ended
      Frame(m, 0.1f);
      EXPECT_EQ(m.state, kBareHands);
    }
    EXPECT_EQ(InputBlock, 0);
  }
}

TEST_F(ToolsManagerTest, TheMineMatrixStandsOnTheWall) {
  // A wall facing -x: the mine's matrix places it at the point.
  const D3DXMATRIX mm = ToolsManager::MineMatrix(D3DXVECTOR3(150, 20, 30), D3DXVECTOR3(-1, 0, 0));
  EXPECT_FLOAT_EQ(mm._41, 150);
  EXPECT_FLOAT_EQ(mm._42, 20);
  EXPECT_FLOAT_EQ(mm._43, 30);
  CMineInstallPowerUp mine(mm);
  ASSERT_EQ(traps.size(), 1u);
  EXPECT_FLOAT_EQ(traps[0]._41, 150);
  GetGameClock()->frameDelta = 1.5f;
  EXPECT_FALSE(mine.Update());
  EXPECT_TRUE(mine.Update());
}

TEST_F(ToolsManagerTest, TheRecordComesBackAndALoadedMineMakesNoSecondTrap) {
  ToolsManager& m = *GetToolsManager();
  m.state = kSubjectInHand;
  m.weaponName = "rifle";
  m.subjectName = "mine";
  m.subjectCount = 3;
  m.carriedPerson = 4;
  m.throwDirection = D3DXVECTOR3(0, 0, 1);
  m.useStarted = 1;
  D3DXMatrixTranslation(&m.mineMatrix, 1, 2, 3);
  m.powerUp = std::make_unique<CMineInstallPowerUp>(m.mineMatrix);
  m.powerUp->elapsed = 0.5f;
  ASSERT_EQ(traps.size(), 1u);
  std::stringstream saved;
  ASSERT_TRUE(g_App.tools.saveToolsManager == nullptr);
  WireToolsManagerGameServices();
  ASSERT_TRUE(g_App.tools.saveToolsManager(saved));
  ASSERT_TRUE(g_App.tools.loadToolsManager(saved));
  ToolsManager& l = *GetToolsManager();
  EXPECT_EQ(l.state, kSubjectInHand);
  EXPECT_EQ(l.weaponName, "rifle");
  EXPECT_EQ(l.subjectName, "mine");
  EXPECT_EQ(l.subjectCount, 3);
  EXPECT_EQ(l.carriedPerson, 4);
  EXPECT_FLOAT_EQ(l.throwDirection.z, 1);
  EXPECT_EQ(l.useStarted, 1);
  EXPECT_FLOAT_EQ(l.mineMatrix._43, 3);
  ASSERT_NE(l.powerUp, nullptr);
  const auto* mine = dynamic_cast<const CMineInstallPowerUp*>(l.powerUp.get());
  ASSERT_NE(mine, nullptr);
  EXPECT_FLOAT_EQ(mine->matrix._42, 2);
  EXPECT_FLOAT_EQ(mine->elapsed, 0.5f);
  EXPECT_EQ(traps.size(), 1u);
}

// A health kit in use: N frames, a save, M frames; then the load and the same
// M frames give the same manager, power-up and health.
TEST_F(ToolsManagerTest, ARunSplitBySaveAndLoadEndsAsTheWholeRun) {
  WireToolsManagerGameServices();
  ToolsManager* m = GetToolsManager();
  m->powerUp = std::make_unique<HealthPowerUp>();
  for (int i = 0; i < 10; ++i) Frame(*m, 1.0f / 30, i == 3 ? std::set<int>{kWhistleAction} : std::set<int>{});
  std::stringstream saved;
  ASSERT_TRUE(g_App.tools.saveToolsManager(saved));
  const float hpAtSave = hp;
  auto run = [&](ToolsManager& x) {
    for (int i = 0; i < 12; ++i) Frame(x, 1.0f / 30, i == 5 ? std::set<int>{kWhistleAction} : std::set<int>{});
    std::stringstream out;
    x.Save(out);
    return out.str();
  };
  const std::string whole = run(*m);
  const float hpWhole = hp;
  hp = hpAtSave;
  ASSERT_TRUE(g_App.tools.loadToolsManager(saved));
  m = GetToolsManager();
  ASSERT_NE(m->powerUp, nullptr);
  EXPECT_EQ(run(*m), whole);
  EXPECT_FLOAT_EQ(hp, hpWhole);
}

TEST_F(ToolsManagerTest, ADamagedRecordIsRefusedAndTheManagerIsFresh) {
  WireToolsManagerGameServices();
  ToolsManager* m = GetToolsManager();
  m->subjectName = "mine";
  m->subjectCount = 2;
  m->powerUp = std::make_unique<HealthPowerUp>();
  std::stringstream out;
  ASSERT_TRUE(m->Save(out));
  const std::string good = out.str();
  // Records the manager writes but must not take back.
  auto savedWith = [&](int32_t state, float dropTimer) {
    const int32_t keepState = m->state;
    const float keepTimer = m->dropTimer;
    m->state = state, m->dropTimer = dropTimer;
    std::stringstream s;
    m->Save(s);
    m->state = keepState, m->dropTimer = keepTimer;
    return s.str();
  };
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"empty", std::string()},
      {"a state of 9", savedWith(9, 0)},
      {"a timer that is no number", savedWith(0, std::nanf(""))},
  };
  for (const Case& c : cases) {
    std::stringstream in(c.bytes);
    EXPECT_FALSE(g_App.tools.loadToolsManager(in)) << c.what;
    const ToolsManager& fresh = *GetToolsManager();
    EXPECT_EQ(fresh.state, kBareHands) << c.what;
    EXPECT_TRUE(fresh.subjectName.empty()) << c.what;
    EXPECT_EQ(fresh.powerUp, nullptr) << c.what;
    EXPECT_EQ(fresh.noWeaponName, "hands") << c.what;
  }
  EXPECT_NE(Log().find("The tools manager cannot be loaded"), std::string::npos);
}

// Game mode 4: the hero state's file carries the manager's record; a
// damaged record there leaves the hero state loaded and the manager fresh.
TEST_F(ToolsManagerTest, TheHeroStateFileCarriesTheManagerInModeFour) {
  WireToolsManagerGameServices();
  GetToolsManager()->subjectName = "mine";
  GetToolsManager()->subjectCount = 2;
  std::stringstream saved;
  {
    HeroStateAbilities hero;
    hero.yawLimit = 0.5f;
    ASSERT_TRUE(hero.Save(saved));
  }
  GetToolsManager()->subjectCount = 0;
  {
    HeroStateAbilities hero;
    ASSERT_TRUE(hero.Load(saved));
    EXPECT_FLOAT_EQ(hero.yawLimit, 0.5f);
  }
  EXPECT_EQ(GetToolsManager()->subjectName, "mine");
  EXPECT_EQ(GetToolsManager()->subjectCount, 2);

  g_App.tools.saveToolsManager = [](std::ostream& out) { return bool(out << "not a record"); };
  std::stringstream damaged;
  {
    HeroStateAbilities hero;
    hero.yawLimit = 0.25f;
    ASSERT_TRUE(hero.Save(damaged));
  }
  {
    HeroStateAbilities hero;
    EXPECT_TRUE(hero.Load(damaged));
    EXPECT_FLOAT_EQ(hero.yawLimit, 0.25f);
  }
  EXPECT_TRUE(GetToolsManager()->subjectName.empty());
  EXPECT_EQ(GetToolsManager()->subjectCount, 0);
  EXPECT_NE(Log().find("The tools manager cannot be loaded"), std::string::npos);
}

}  // namespace
