// The entity manager and the entity: which persons get entities, the player's
// description, ability slots, descriptions and the per-level overlay, removal
// and recreation, the mask and distance of an update.
#include "Misc/Console.h"
#include "tests/entity/EntityFixture.h"

namespace entitytest {
namespace {

// Carries a group and a default behavior, the two things the test below reads back from the entity
// of person 2.
constexpr const char* STAY_DESCRIPTION =
    "<e group=\"1\"><BehaviorAb><default type=\"Stay\"><behavior/></default></BehaviorAb></e>";

// Indices follow the order of Add. Person 1, made with 3 instead of 10, gets no entity; the hero
// gets one for being the index passed to Make, although it is made with 0.
TEST_F(EntityTest, AiPersonsAndThePlayerGetEntitiesByGameMode) {
  TestDir::Write("persons/a.xml", STAY_DESCRIPTION);
  // The player's description is this fixed file, not one derived from persons/hero.per, which
  // would give persons/hero.xml.
  TestDir::Write("persons/mhero.xml", "<e group=\"0\"/>");
  Add(MakePerson("persons/a.per", 10));
  Add(MakePerson("persons/b.per", 3));
  Add(MakePerson("persons/a.b.per", 10));  // its description is persons/a.xml as well
  // The last 0 leaves an ordinary person without abilities until Enable, as a later test shows;
  // the player must have its brain and behavior at once all the same.
  const int32_t hero = Add(MakePerson("persons/hero.per", 0, 0));

  CEntityManager& m = Make(hero);
  EXPECT_EQ(m.ActiveList(), (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(m.GetEntity(1), nullptr);
  CEntity* player = m.GetPlayer();
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player, m.GetEntity(3));
  EXPECT_TRUE(player->player);
  EXPECT_EQ(player->name, "player");
  EXPECT_EQ(player->xmlPath, "persons/mhero.xml");
  EXPECT_EQ(player->hostilityGroup, 0);
  // The hero's body set: no animation, perception, ragdoll or inventory; the
  // mover, its post-update and the carry ability.
  for (int slot : {SLOT_ANIMATION, SLOT_PERCEPTION, SLOT_RAGDOLL, SLOT_INVENTORY})
    EXPECT_EQ(player->GetAbility(slot), nullptr) << slot;
  EXPECT_NE(player->Ability<CBrainAb>(SLOT_BRAIN), nullptr);
  EXPECT_NE(player->Ability<CBehaviorAb>(SLOT_BEHAVIOR), nullptr);
  EXPECT_TRUE(table_.persons[size_t(hero)]->heroBody);

  CEntity* ab = m.GetEntity(2);
  EXPECT_EQ(ab->name, "a");
  EXPECT_EQ(ab->xmlPath, "persons/a.xml");
  EXPECT_EQ(ab->hostilityGroup, 1);
  ASSERT_NE(ab->Ability<CBehaviorAb>(SLOT_BEHAVIOR), nullptr);
  EXPECT_EQ(ab->Ability<CBehaviorAb>(SLOT_BEHAVIOR)->GetDefault()->type, BEHAVIOR_STAY);
  EXPECT_TRUE(table_.persons[2]->entityDriven);

  m.LogEntities();
  const std::string log = LogText();
  EXPECT_NE(log.find("Entity [2] a created at (0.0, 0.0, 0.0), group 1, slots 0 1 2 3 4 6 7 8 9, description persons/a.xml"),
            std::string::npos);
  EXPECT_NE(log.find("Entity [3] player created at"), std::string::npos);

  // In this mode the AI persons of the same table get no entity, and the player keeps its person
  // index 3.
  GameMode = 1;
  manager_.reset();
  CEntityManager& alone = Make(hero);
  EXPECT_EQ(alone.ActiveList(), (std::vector<int32_t>{3}));
  // Destroying the manager writes the release rows, so the log is read only after this.
  manager_.reset();
  EXPECT_NE(LogText().find("Entity [3] player released at (0.0, 0.0, 0.0)"), std::string::npos);
}

TEST_F(EntityTest, DescriptionPathsFromPersonFiles) {
  const struct {
    const char* file;
    const char* path;
    const char* name;
  } cases[] = {
      {"persons/a.b.per", "persons/a.xml", "a"},
      {"a.per", "a.xml", "a"},
      {"data\\persons\\guard.per", "data\\persons\\guard.xml", "guard"},
      {"x/y\\z.per", "x/y\\z.xml", "y\\z"},  // a "/" is looked for first, a "\" only without one
      {"", ".xml", ""},
  };
  for (const auto& c : cases) {
    std::string path, name;
    // The name starts after the folder and ends at the first dot; the path keeps the folder and
    // takes .xml in place of the rest. For "persons/a.b.per" that leaves "a" and "persons/a.xml".
    // An empty file name still gives a path, ".xml", with an empty name.
    CEntity::DeriveXmlPath(c.file, path, &name);
    EXPECT_EQ(path, c.path) << c.file;
    EXPECT_EQ(name, c.name) << c.file;
  }
}

TEST_F(EntityTest, InactivePersonWaitsWithoutAbilitiesUntilEnabled) {
  TestDir::Write("persons/s.xml", "<e group=\"7\"/>");
  Add(MakePerson("persons/s.per", 10, 0));
  CEntityManager& m = Make(-1);
  CEntity* e = m.GetEntity(0);
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->enabled);
  EXPECT_EQ(e->GetAbility(SLOT_BEHAVIOR), nullptr);
  // The description is not applied before Enable, so the group is still -1 here and becomes 7 only
  // afterwards.
  EXPECT_EQ(e->hostilityGroup, -1);
  e->Enable();
  EXPECT_TRUE(e->enabled);
  EXPECT_NE(e->GetAbility(SLOT_BEHAVIOR), nullptr);
  EXPECT_EQ(e->hostilityGroup, 7);
  e->Disable();
  EXPECT_FALSE(e->IsBehaviorEnabled());
  EXPECT_NE(e->GetAbility(SLOT_BEHAVIOR), nullptr);  // the abilities stay
  e->Enable();
  EXPECT_TRUE(e->IsBehaviorEnabled());
}

// A technical name is looked up beside the scene file, here in scenes/, and a group found there
// wins over the one in persons/g.xml. A file that is not there leaves group 1 without a log row.
TEST_F(EntityTest, LevelOverlayFromTheScenesFolderRefusesNamesThatLeaveIt) {
  TestDir::Write("persons/g.xml", "<e group=\"1\"/>");
  TestDir::Write("scenes/guard.xml", "<e group=\"2\"/>");
  // Lies one folder above scenes/, so group 9 would show that "../secret.xml" had been followed.
  TestDir::Write("secret.xml", "<e group=\"9\"/>");
  const struct {
    const char* technicalName;
    int32_t group;
    bool refused;
  } cases[] = {{"guard.xml", 2, false}, {"missing.xml", 1, false}, {"../secret.xml", 1, true},
               {"sub/guard.xml", 1, true}, {"sub\\guard.xml", 1, true}, {"", 1, false}};
  for (const auto& c : cases) {
    auto p = MakePerson("persons/g.per", 10);
    std::snprintf(p->technicalName, sizeof p->technicalName, "%s", c.technicalName);
    // The manager goes first because its entities hand out persons that the table owns. The new
    // table then puts the next person at index 0 again.
    manager_.reset();
    table_ = PersonTable();
    Add(std::move(p));
    CEntityManager& m = Make(-1, "scenes/level.scn");
    EXPECT_EQ(m.GetEntity(0)->hostilityGroup, c.group) << c.technicalName;
    // The brackets tie the search to this case's name, so a row logged for an earlier name does
    // not match.
    const bool logged = LogText().find(std::string("the level description [") + c.technicalName + "]") != std::string::npos;
    EXPECT_EQ(logged, c.refused) << c.technicalName;
  }
}

TEST_F(EntityTest, RemoveAndRecreate) {
  Add(MakePerson("persons/a.per", 10));
  Add(MakePerson("persons/b.per", 10));
  CEntityManager& m = Make(-1);
  CEntity* a = m.GetEntity(0);
  auto* posted = new CDamageEvent();
  posted->target = a;
  // The queued event points at the entity about to be deleted. RemoveEntity has to empty the
  // queue, or a later dispatch would reach a dead target.
  CEventDispatcher::Get().PostEvent(posted);

  // An entity the manager does not hold must leave the active list as it is.
  CEntity stranger;
  m.RemoveEntity(&stranger);
  EXPECT_EQ(m.ActiveList().size(), 2u);
  m.RemoveEntity(a);
  EXPECT_EQ(m.ActiveList(), (std::vector<int32_t>{1}));
  EXPECT_EQ(CEventDispatcher::Get().PendingCount(), 0u);
  const std::string log = LogText();
  // The log escapes markup, so the arrow of "->" is searched for as "-&gt;".
  for (const char* row : {"CEntityManager::RemoveEntity", "CEventDispatcher::Get()-&gt;Clear", "delete pEnt",
                          "RebuildFilteridList", "CEntityManager::RemoveEntity End"})
    EXPECT_NE(log.find(row), std::string::npos) << row;

  // RecreateEntity must set the flag again itself, and index 0 must return ahead of 1 in the
  // active list, not at its end.
  table_.persons[0]->active = 0;
  m.RecreateEntity(0);
  ASSERT_NE(m.GetEntity(0), nullptr);
  EXPECT_TRUE(table_.persons[0]->active);
  EXPECT_EQ(m.ActiveList(), (std::vector<int32_t>{0, 1}));
  m.RecreateEntity(-1);
  EXPECT_NE(LogText().find("RecreateEntity: refused person index -1"), std::string::npos);
  EXPECT_EQ(m.Entities().size(), 2u);
}

TEST_F(EntityTest, UpdateRunsTheMaskedSlotsWithinTheAiDistance) {
  Add(MakePerson("persons/a.per", 10));
  Add(MakePerson("persons/far.per", 10));
  const int32_t hero = Add(MakePerson("persons/hero.per", 0));
  table_.persons[1]->position = Vec3(1000, 0, 0);
  CEntityManager& m = Make(hero);
  const float savedDistance = AiDebugDistance;
  // The near person stands where the hero does and the far one 1000 away. A limit of 5 drops only
  // the far one, and a limit of 0 still runs the near one, so the limit itself counts as within.
  // The post-physics mask runs neither brain, even with the largest float as the limit.
  const struct {
    uint32_t mask;
    float aiDistance;
    bool nearRuns, farRuns;
  } cases[] = {{UPDATE_MASK_GAME, 3.4028235e38f, true, true}, {UPDATE_MASK_POST_PHYSICS, 3.4028235e38f, false, false},
               {UPDATE_MASK_GAME, 5.0f, true, false}, {UPDATE_MASK_GAME, 0.0f, true, false}};
  for (const auto& c : cases) {
    AiDebugDistance = c.aiDistance;
    // The case's position in the array gives each case its own number, 200 to 203. Updates counted
    // in an earlier case must not show in one that expects none.
    RecordingBrain* nearBrain = Brain(0, 200 + int32_t(&c - cases));
    RecordingBrain* farBrain = Brain(1, 200 + int32_t(&c - cases));
    for (int frame = 0; frame < 2; ++frame) m.Update(c.mask);  // the first update only arms the brains
    EXPECT_EQ(nearBrain->updates > 0, c.nearRuns) << c.mask << " " << c.aiDistance;
    EXPECT_EQ(farBrain->updates > 0, c.farRuns) << c.mask << " " << c.aiDistance;
  }
  // The distance is a global that outlives the test. The loop uses only EXPECT checks, which do
  // not return early, so a failed case still gets here.
  AiDebugDistance = savedDistance;
}

}  // namespace
}  // namespace entitytest
