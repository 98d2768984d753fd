// Game mode 4's tools manager: its settings, the whistle, the dropped body,
// the special subjects taken from the world, the health kit and the wall
// mine's power-up, and its record in a saved game (round trip, a run split by a
// save and a load, damaged records). The manager works on the real weapon
// slots, the hero's and a listening guard's entities and the level's markers,
// which the tests set up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "Control/GameMgr.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/Brain.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Entity/Factories.h"
#include "Entity/Misc/AIObjMineTrap.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Hero/HeroState.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "App/Input.h"
#include "Render/Camera.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "ToolsManager/PowerUps.h"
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

// A brain of the listening guard: the radius of every sound event that reaches it.
class ListeningBrain : public CBrain {
 public:
  explicit ListeningBrain(std::vector<float>* heard) : CBrain(100, "ListeningBrain"), heard(heard) {}
  bool OnEvent(CEvent* e) override {
    if (e->type == EVENT_SOUND) heard->push_back(static_cast<PointRadius*>(e->GetData())->radius);
    return false;
  }
  std::vector<float>* heard;
};

class ToolsManagerTest : public ::testing::Test {
 protected:
  ScopedServices services;
  TestDir dir;
  LogMgr* log = nullptr;
  Physics* physics = nullptr;
  std::set<int> pressed;
  std::vector<std::unique_ptr<GameObject>> owners;
  // The hero's and the guard's entities, over a table of their own.
  PersonTable entityPersons;
  std::unique_ptr<CEntityManager> entities;
  std::vector<float> heard;
  std::unique_ptr<SpecAIObjectsManager> markers;

  void SetUp() override {
    TestDir::Write("scripts/objects/weaponSettings.xml", kSettings);
    log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    PhysicsOn = 1;
    PhysicsAvailable = 1;
    physics = new Physics();
    GameMode = 4;
    ToolsMapping = {{"hands", 9900}, {"rifle", 9901}, {"body", 9902}, {"mine", 9950}, {"bighealthpowerup", 9951}};
    g_PlacedTools.tools.clear();
    // The weapon slots of the hands, the rifle, the body, the mine and the kit
    // have persons; no other slot has one (the use slot 98 neither: no use
    // motion to wait for).
    ResetWeaponSlots();
    for (auto& group : g_WeaponSlots.current.persons) group.fill(-1);
    for (int32_t slot : {0, 1, 2, 50, 51}) BindSlot(slot);
    g_App.app.actionPressed = [this](int a) { return pressed.count(a) != 0; };
    g_Camera.eye = D3DXVECTOR3(0, 0, 0);
    g_Camera.target = D3DXVECTOR3(1, 0, 0);
    ResetToolsManager();
  }
  void TearDown() override {
    ResetToolsManager();
    g_Game.entityManager = nullptr;
    entities.reset();
    g_Game.aiObjects = nullptr;
    markers.reset();
    ResetWeaponSlots();
    g_PlacedTools.tools.clear();
    ToolsMapping.clear();
    delete physics;
    PhysicsOn = 0;
    GameMode = 2;
    delete log;
  }
  static std::string Log() { return TestDir::Read(LOG_FILE_NAME); }

  // A person (never the hero) bound to the weapon slot group * 10 + entry.
  static void BindSlot(int32_t slot) {
    g_WeaponSlots.current.persons[size_t(slot / 10)][size_t(slot % 10)] = 100 + slot;
  }
  // The weapon change the manager started, taken as finished the way the
  // weapon slots finish it once the put-away motion has ended: its slot becomes
  // the hero's. {-1, -1} when none was started since the last call.
  static std::pair<int, int> CompleteChange() {
    WeaponSlotTable& t = g_WeaponSlots;
    if (!t.changing) return {-1, -1};
    t.changing = 0;
    t.pendingGroup = t.pendingEntry = -1;
    t.currentGroup = t.changeGroup;
    t.currentEntry = t.changeEntry;
    return {t.changeGroup, t.changeEntry};
  }

  // The hero's entity with 40 of 100 hit points and a guard who listens, far
  // below the camera's look (game mode 4's entity manager).
  void MakeEntities() {
    TestDir::Write("persons/mhero.xml", "<e group=\"0\"><RpgAb HP=\"40\" maxHP=\"100\"/></e>");
    RegisterAiFactories();
    for (int32_t type : {0, 10}) {
      auto p = std::make_unique<Person>();
      std::snprintf(p->fileName, sizeof p->fileName, "%s", type == 0 ? "persons/hero.per" : "persons/guard.per");
      PersonType(*p) = type;
      p->active = 1;
      p->position = Vec3(0, -5000, float(entityPersons.count) * 200.0f);
      entityPersons.persons[size_t(entityPersons.count++)] = std::move(p);
    }
    entities = std::make_unique<CEntityManager>(entityPersons.count);
    g_Game.entityManager = entities.get();
    entities->CreateEntities(entityPersons, 0, "scenes/level.scn");
    ASSERT_NE(entities->GetPlayer(), nullptr);
    ASSERT_NE(entities->GetEntity(1), nullptr);
    entities->GetEntity(1)->Ability<CBrainAb>(SLOT_BRAIN)->AddBrain(new ListeningBrain(&heard));
  }
  float Hp() const { return entities->GetPlayer()->Ability<CRpgAb>(SLOT_RPG)->Param(RPG_HP).GetFloat(); }
  void SetHp(float v) { entities->GetPlayer()->Ability<CRpgAb>(SLOT_RPG)->SetParamFloat(RPG_HP, v); }
  // Delivers the events posted since the last call; how many sound events
  // the guard heard in all, each of the whistle's radius.
  int Whistles() {
    CEventDispatcher::Get().Dispatch();
    for (float radius : heard) EXPECT_FLOAT_EQ(radius, 3000.0f);
    return int(heard.size());
  }

  // The level's markers, where the mine power-up lays its traps.
  SpecAIObjectsManager& Markers() {
    if (!markers) {
      markers = std::make_unique<SpecAIObjectsManager>();
      g_Game.aiObjects = markers.get();
    }
    return *markers;
  }
  std::vector<AIObjMineTrap*> Traps() {
    std::vector<SpecAIObject*> found;
    Markers().FindByKind(AIOBJ_MINE_TRAP, found);
    std::vector<AIObjMineTrap*> traps;
    for (SpecAIObject* o : found) traps.push_back(static_cast<AIObjMineTrap*>(o));
    return traps;
  }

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
  EXPECT_EQ(CompleteChange(), std::make_pair(0, 0));  // 9900 less 9900: slot (0, 0)
  // Weapon ids of 9900 and above count by their number below 9900.
  ToolsMapping["rifle5"] = 5;
  m.weaponNames.push_back("rifle5");
  EXPECT_TRUE(m.IsWeapon(9905));
  EXPECT_FALSE(m.IsSpecSubject(9905));
  EXPECT_FALSE(m.SelectToolWeapon("nothing"));
  EXPECT_EQ(CompleteChange(), std::make_pair(-1, -1));
}

TEST_F(ToolsManagerTest, AMissingSettingsFileLeavesEverythingEmpty) {
  std::remove("scripts/objects/weaponSettings.xml");
  ToolsManager& m = *GetToolsManager();
  EXPECT_TRUE(m.noWeaponName.empty());
  EXPECT_TRUE(m.weaponNames.empty());
  EXPECT_EQ(CompleteChange(), std::make_pair(-1, -1));
}

TEST_F(ToolsManagerTest, TwoWhistlesWithinOneAndAHalfSecondsGiveOne) {
  ASSERT_NO_FATAL_FAILURE(MakeEntities());
  ToolsManager& m = *GetToolsManager();
  struct Step {
    float dt;
    bool press;
    int whistles;
  } steps[] = {{1.0f, true, 0}, {1.0f, true, 1}, {1.0f, true, 1}, {0.4f, false, 1}, {0.2f, true, 2}};
  for (const Step& s : steps) {
    Frame(m, s.dt, s.press ? std::set<int>{kWhistleAction} : std::set<int>{});
    EXPECT_EQ(Whistles(), s.whistles);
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
  EXPECT_EQ(CompleteChange(), std::make_pair(5, 0));  // the mine's slot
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
  ASSERT_NO_FATAL_FAILURE(MakeEntities());
  struct Case {
    float hp, expect;
  } cases[] = {{40, 65}, {90, 100}, {100, 100}};
  for (const Case& c : cases) {
    SetHp(c.hp);
    HealthPowerUp kit;
    GetGameClock()->frameDelta = 1.0f;
    EXPECT_TRUE(kit.Update()) << c.hp;
    EXPECT_FLOAT_EQ(Hp(), c.expect) << c.hp;
  }
  // In half-second frames it runs two frames.
  SetHp(10);
  HealthPowerUp kit;
  GetGameClock()->frameDelta = 0.5f;
  EXPECT_FALSE(kit.Update());
  EXPECT_TRUE(kit.Update());
  EXPECT_FLOAT_EQ(Hp(), 35);
  // Without the hero's entity there is no health to pour into.
  g_Game.entityManager = nullptr;
  HealthPowerUp idle;
  GetGameClock()->frameDelta = 1.0f;
  EXPECT_TRUE(idle.Update());
  g_Game.entityManager = entities.get();
  EXPECT_FLOAT_EQ(Hp(), 35);
}

TEST_F(ToolsManagerTest, UsingTheHealthKitStartsItsPowerUp) {
  ASSERT_NO_FATAL_FAILURE(MakeEntities());
  ToolsManager& m = *GetToolsManager();
  EXPECT_EQ(CompleteChange(), std::make_pair(0, 0));  // the hands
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
  EXPECT_EQ(CompleteChange(), std::make_pair(0, 0));
  Frame(m, 1.0f);
  EXPECT_FLOAT_EQ(Hp(), 65);
  EXPECT_EQ(m.powerUp, nullptr);
}

// While the subject is used (the use motion of slot 98 plays) the player's
// actions rest; they come back when the hero's slot leaves 98, and when the
// manager goes in the middle of a use.
TEST_F(ToolsManagerTest, TheUseHoldsThePlayersInputUntilTheUseSlotEnds) {
  BindSlot(98);  // the use motion's person: the hero changes to the slot
  InputBlock = 0;
  for (bool resetDuringUse : {false, true}) {
    SCOPED_TRACE(resetDuringUse);
    ToolsManager& m = *GetToolsManager();
    CompleteChange();
    m.state = kSubjectInHand;
    m.subjectName = "bighealthpowerup";
    m.subjectCount = 1;
    Frame(m, 0.1f, {kUseAction});
    Frame(m, 0.1f);
    EXPECT_EQ(m.state, kUsingSubject);
    EXPECT_EQ(InputBlock, 1) << "while the change to the use slot runs";
    EXPECT_EQ(CompleteChange(), std::make_pair(9, 8));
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

// The use of a subject marks the hero controller busy until the use slot
// ends (a reset in the middle gives it back too); while a mine's installation
// runs the controller's mine byte stays clear; a carried body is kept each
// frame (the Die behaviour's removal timer switched off), and a body without
// a "drop_dead" clip is only marked as being posed when it is dropped.
TEST_F(ToolsManagerTest, TheUseMarksTheControllerBusyAMineClearsItsByteAndACarriedBodyIsKept) {
  BindSlot(98);
  for (bool resetDuringUse : {false, true}) {
    SCOPED_TRACE(resetDuringUse);
    ToolsManager& m = *GetToolsManager();
    CompleteChange();
    m.state = kSubjectInHand;
    m.subjectName = "bighealthpowerup";
    m.subjectCount = 1;
    g_HeroWeapon.controllerBusy = 0;
    Frame(m, 0.1f, {kUseAction});
    Frame(m, 0.1f);
    EXPECT_EQ(g_HeroWeapon.controllerBusy, 1);
    CompleteChange();
    Frame(m, 0.1f);
    EXPECT_EQ(g_HeroWeapon.controllerBusy, 1) << "still in the use slot";
    if (resetDuringUse) {
      ResetToolsManager();
    } else {
      g_WeaponSlots.currentGroup = g_WeaponSlots.currentEntry = 0;
      Frame(m, 0.1f);
    }
    EXPECT_EQ(g_HeroWeapon.controllerBusy, 0);
  }

  ToolsManager& m = *GetToolsManager();
  Markers();
  m.powerUp = std::make_unique<CMineInstallPowerUp>(m.mineMatrix);
  g_HeroWeapon.mineByte = 1;
  Frame(m, 0.5f);
  EXPECT_EQ(g_HeroWeapon.mineByte, 0) << "while the mine is installed";
  m.powerUp.reset();
  g_HeroWeapon.mineByte = 1;
  Frame(m, 0.5f);
  EXPECT_EQ(g_HeroWeapon.mineByte, 1) << "no installation runs";
  g_HeroWeapon.mineByte = 0;

  std::vector<int32_t> kept;
  ScopedService keep(g_App.entity.keepDeadBody, [&](int32_t person) { return kept.push_back(person), true; });
  AllocPerson(5);
  m.state = kCarryingBody;
  m.carriedPerson = 5;
  Frame(m, 0.1f);
  Frame(m, 0.1f);
  EXPECT_EQ(kept, (std::vector<int32_t>{5, 5}));
  Frame(m, 0.1f, {kUseAction});
  EXPECT_EQ(m.state, kBareHands);
  EXPECT_EQ(GetPerson(5)->poseFlag, 1) << "no entity with a drop_dead clip";
  Frame(m, 0.1f);
  EXPECT_EQ(kept.size(), 3u) << "kept while carried, not after the drop";
  FreePerson(5);
}

TEST_F(ToolsManagerTest, TheMineMatrixStandsOnTheWall) {
  // A wall facing -x: the mine's matrix places it at the point.
  const D3DXMATRIX mm = ToolsManager::MineMatrix(D3DXVECTOR3(150, 20, 30), D3DXVECTOR3(-1, 0, 0));
  EXPECT_FLOAT_EQ(mm._41, 150);
  EXPECT_FLOAT_EQ(mm._42, 20);
  EXPECT_FLOAT_EQ(mm._43, 30);
  Markers();
  CMineInstallPowerUp mine(mm);
  const std::vector<AIObjMineTrap*> traps = Traps();
  ASSERT_EQ(traps.size(), 1u);
  EXPECT_FLOAT_EQ(traps[0]->transform._41, 150);
  EXPECT_EQ(traps[0]->position, Vec3(150, 20, 30));
  GetGameClock()->frameDelta = 1.5f;
  EXPECT_FALSE(mine.Update());
  EXPECT_TRUE(mine.Update());
}

TEST_F(ToolsManagerTest, TheRecordComesBackAndALoadedMineMakesNoSecondTrap) {
  Markers();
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
  ASSERT_EQ(Traps().size(), 1u);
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
  EXPECT_EQ(Traps().size(), 1u);
}

// A health kit in use: N frames, a save, M frames; then the load and the same
// M frames give the same manager, power-up and health.
TEST_F(ToolsManagerTest, ARunSplitBySaveAndLoadEndsAsTheWholeRun) {
  ASSERT_NO_FATAL_FAILURE(MakeEntities());
  WireToolsManagerGameServices();
  ToolsManager* m = GetToolsManager();
  m->powerUp = std::make_unique<HealthPowerUp>();
  for (int i = 0; i < 10; ++i) Frame(*m, 1.0f / 30, i == 3 ? std::set<int>{kWhistleAction} : std::set<int>{});
  std::stringstream saved;
  ASSERT_TRUE(g_App.tools.saveToolsManager(saved));
  const float hpAtSave = Hp();
  auto run = [&](ToolsManager& x) {
    for (int i = 0; i < 12; ++i) Frame(x, 1.0f / 30, i == 5 ? std::set<int>{kWhistleAction} : std::set<int>{});
    std::stringstream out;
    x.Save(out);
    return out.str();
  };
  const std::string whole = run(*m);
  const float hpWhole = Hp();
  EXPECT_GT(hpWhole, hpAtSave);
  SetHp(hpAtSave);
  ASSERT_TRUE(g_App.tools.loadToolsManager(saved));
  m = GetToolsManager();
  ASSERT_NE(m->powerUp, nullptr);
  EXPECT_EQ(run(*m), whole);
  EXPECT_FLOAT_EQ(Hp(), hpWhole);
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
