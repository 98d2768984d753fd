// The entity manager's saved file: soldiers mid-battle, on patrol, searching,
// afraid, dying, knocked down and suffering are written, read back and
// written again to the same bytes, with what a load rebuilds; hand-made and
// damaged files are refused, logged, and leave the entities as a level load
// makes them.
#include <memory>
#include <boost/archive/binary_oarchive.hpp>

#include <sstream>
#include <string>

#include "Entity/Ability/InventoryAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Brain/Brains.h"
#include "Entity/Brain/DamageBrains.h"
#include "Entity/ClipBehaviors.h"
#include "Entity/DeathBehaviors.h"
#include "Entity/FearBehavior.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Entity/Misc/EntitySound.h"
#include "Entity/Save/EntitySave.h"
#include "Entity/Save/SaveKinds.h"
#include "Entity/SearchBehaviors.h"
#include "Entity/WalkBehaviors.h"
#include "persons/WayPoint.h"
#include "tests/entity/AnimFigure.h"
#include "tests/ScopedServices.h"

namespace entitytest {
namespace {

constexpr const char* kSoldierXml = R"(<entity group="1">
  <RpgAb WayPointGroup="0"/>
  <AnimationAb><mapping><nowpn><stay><s id="3"/></stay></nowpn></mapping></AnimationAb>
  <BrainAb><Damage/><Suffer/><Speaker/><EnemySpotted/></BrainAb>
  <InventoryAb medkit="1,100"/>
  <Sound><foundtarget><a name="target.wav"/></foundtarget></Sound>
</entity>)";

// The files the entities' sounds played.
std::vector<std::string> g_played;
bool RecordSound(const std::string& file, const Vec3&, float, float) {
  g_played.push_back(file);
  return true;
}

class EntitySaveTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    g_WayPoints.clear();
    for (int i = 0; i < 4; ++i) {
      const std::string name = "soldier" + std::to_string(i);
      TestDir::Write("persons/" + name + ".xml", kSoldierXml);
      Add(FigurePerson(name));
    }
    TestDir::Write("persons/mhero.xml", "<entity group=\"0\"><RpgAb/></entity>");
    hero_ = Add(MakePerson("persons/hero.per", 0));
    Make(hero_);
  }
  void TearDown() override {
    g_WayPoints.clear();
    FigureTest::TearDown();
  }
  CEntity* At(int32_t i) const { return manager_->GetEntity(i); }
  CBehaviorAb* Behaviors(int32_t i) const { return At(i)->Ability<CBehaviorAb>(SLOT_BEHAVIOR); }
  std::string Save() {
    std::ostringstream out;
    EXPECT_TRUE(SaveEntityManager(*manager_, out));
    return out.str();
  }
  bool Load(const std::string& bytes) {
    std::istringstream in(bytes);
    return LoadEntityManager(*manager_, in);
  }

  // Soldier 0 battles the player with a walk under way, 1 patrols, 2
  // searches, 3 is afraid of 0 with a death request as its default and a
  // cover against the player waiting. `gone`: the patrol point and the cover
  // point name markers the level does not have.
  void MidBehaviour(bool gone = false) {
    auto* battle = new CBattleBehavior(manager_->GetPlayer());
    auto* move = new CMoveBehavior(Vec3(300, 0, 50));
    move->path = std::make_unique<CPathTraking>();
    move->path->points = {Vec3(300, 0, 50), Vec3(150, 0, 20)};
    move->path->goalGap = 4;
    move->rotation = std::make_unique<CLookAtBehavior>(Vec3(1, 2, 3));
    move->stuckTimer.Start(2.5f);
    battle->move.reset(move);
    battle->toStay = std::make_unique<CToStayBehavior>("avtomat");
    battle->state = CBattleBehavior::MOVE;
    battle->lastKnown = Vec3(7, 8, 9);
    battle->lostCount = 2;
    Behaviors(0)->SetCurrentBehavior(battle);
    Behaviors(0)->SetBehavior(new CCriticalDamageBehavior(DamageDesc{5, 1, 2, 3}));

    auto* patrol = new CPatrolBehavior("route_gone");
    patrol->currentPointId = gone ? 42 : -1;
    patrol->move = std::make_unique<CMoveBehavior>(Vec3(10, 0, 10));
    Behaviors(1)->SetCurrentBehavior(patrol);

    auto* search = new CSearchBehavior(Vec3(400, 0, 400));
    search->wander = std::make_unique<CWanderBehavior>(Vec3(1, 0, 1));
    search->state = CSearchBehavior::WANDER;
    Behaviors(2)->SetCurrentBehavior(search);

    auto* fear = new CFearBehavior(At(0));
    fear->move = std::make_unique<CMoveBehavior>(Vec3(-50, 0, -50));
    Behaviors(3)->SetCurrentBehavior(fear);
    CDeathRequestEvent request;
    request.desc.push_back({4, Vec3(1, 2, 3), Vec3(0, 1, 0), 250});
    Behaviors(3)->SetBehavior(new CDieBehavior(&request));
    auto* cover = new CCoverBehavior();
    cover->coverId = gone ? 17 : -1;
    cover->enemyIndex = hero_;
    cover->enemyIsPlayer = 1;
    Behaviors(3)->MakePendingDefault();
    Behaviors(3)->SetBehavior(cover);
    At(3)->Ability<CRpgAb>(SLOT_RPG)->Param(RPG_HP).SetFloat(33);
    At(3)->Ability<CPerceptionAb>(SLOT_PERCEPTION)->senses["avtomat"].distance = 55;
    for (CBrain* b : At(3)->Ability<CBrainAb>(SLOT_BRAIN)->Brains())
      if (auto* s = dynamic_cast<CSufferBrain*>(b)) s->timer.Start(1.25f);
  }

  int32_t hero_ = -1;
};

TEST_F(EntitySaveTest, MidBehaviourRoundTripGivesTheSameBytesAndRelinks) {
  MidBehaviour();
  const std::string first = Save();
  ASSERT_TRUE(Load(first));
  EXPECT_TRUE(Save() == first);

  // One move object behind both of the battle's fields, with its path, look
  // and owner again; the enemy is the player.
  auto* battle = dynamic_cast<CBattleBehavior*>(Behaviors(0)->GetCurrent());
  ASSERT_NE(battle, nullptr);
  ASSERT_NE(battle->move, nullptr);
  EXPECT_EQ(battle->enemy, manager_->GetPlayer());
  EXPECT_EQ(battle->owner, At(0));
  EXPECT_EQ(battle->move->owner, At(0));
  ASSERT_NE(battle->move->path, nullptr);
  EXPECT_EQ(battle->move->path->owner, At(0));
  EXPECT_EQ(battle->move->path->points.size(), 2u);
  EXPECT_FLOAT_EQ(battle->move->stuckTimer.duration, 2.5f);
  ASSERT_NE(battle->move->rotation, nullptr);
  EXPECT_EQ(battle->move->rotation->owner, At(0));
  EXPECT_EQ(battle->toStay->targetGroup, "avtomat");
  EXPECT_EQ(battle->lostCount, 2);
  ASSERT_NE(dynamic_cast<CCriticalDamageBehavior*>(Behaviors(0)->GetPending()), nullptr);

  auto* patrol = dynamic_cast<CPatrolBehavior*>(Behaviors(1)->GetCurrent());
  ASSERT_NE(patrol, nullptr);
  EXPECT_EQ(patrol->pathName, "route_gone");
  EXPECT_EQ(patrol->move->owner, At(1));

  auto* search = dynamic_cast<CSearchBehavior*>(Behaviors(2)->GetCurrent());
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(search->state, CSearchBehavior::WANDER);
  EXPECT_EQ(search->wander->owner, At(2));

  // The die request as the default, the fear current, the cover pending with
  // the player as its enemy.
  auto* fear = dynamic_cast<CFearBehavior*>(Behaviors(3)->GetCurrent());
  ASSERT_NE(fear, nullptr);
  EXPECT_EQ(fear->source.index, 0);
  auto* die = dynamic_cast<CDieBehavior*>(Behaviors(3)->GetDefault());
  ASSERT_NE(die, nullptr);
  ASSERT_NE(die->request, nullptr);
  ASSERT_EQ(die->request->desc.size(), 1u);
  EXPECT_FLOAT_EQ(die->request->desc.front().impulse, 250);
  auto* cover = dynamic_cast<CCoverBehavior*>(Behaviors(3)->GetPending());
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->coverId, -1);
  EXPECT_EQ(cover->enemy, manager_->GetPlayer());

  // Abilities: parameters, senses, brains with their owner and timers, a new
  // inventory with its entity and its items.
  EXPECT_FLOAT_EQ(At(3)->Ability<CRpgAb>(SLOT_RPG)->Param(RPG_HP).GetFloat(), 33);
  EXPECT_FLOAT_EQ(At(3)->Ability<CPerceptionAb>(SLOT_PERCEPTION)->senses.at("avtomat").distance, 55);
  const auto& brains = At(3)->Ability<CBrainAb>(SLOT_BRAIN)->Brains();
  ASSERT_EQ(brains.size(), 4u);
  for (CBrain* b : brains) EXPECT_EQ(b->owner, At(3));
  auto* suffer = dynamic_cast<CSufferBrain*>(brains[1]);
  ASSERT_NE(suffer, nullptr);
  EXPECT_FLOAT_EQ(suffer->timer.duration, 1.25f);
  auto* inventory = At(3)->Ability<CInventoryAb>(SLOT_INVENTORY);
  ASSERT_NE(inventory, nullptr);
  EXPECT_EQ(inventory->GetEntity(), At(3));
  ASSERT_EQ(inventory->items.size(), 1u);
  EXPECT_EQ(inventory->items[0].name, "medkit");
  EXPECT_EQ(manager_->GetPlayer(), At(hero_));
  EXPECT_EQ(manager_->ActiveList().size(), 5u);

  // The restored entities run.
  manager_->Update(UPDATE_MASK_GAME);
  CEventDispatcher::Get().Dispatch();
}

// Markers and routes named in the file that the level does not have: the
// patrol keeps no route and no point, the cover no cover point (ids -1).
TEST_F(EntitySaveTest, UnknownPatrolRouteAndMarkersComeBackAsNone) {
  MidBehaviour(true);
  ASSERT_TRUE(Load(Save()));
  auto* patrol = dynamic_cast<CPatrolBehavior*>(Behaviors(1)->GetCurrent());
  ASSERT_NE(patrol, nullptr);
  EXPECT_EQ(patrol->route, nullptr);
  EXPECT_EQ(patrol->currentPoint, nullptr);
  EXPECT_EQ(patrol->currentPointId, -1);
  auto* cover = dynamic_cast<CCoverBehavior*>(Behaviors(3)->GetPending());
  ASSERT_NE(cover, nullptr);
  EXPECT_EQ(cover->coverPoint, nullptr);
  EXPECT_EQ(cover->coverId, -1);
}

TEST_F(EntitySaveTest, LoadClearsWayPointReservationsAndAnEmptySlotStaysEmpty) {
  WayPoint w;
  w.enabled = 1;
  w.busyUntil = 99;
  w.visitMark = 3;
  g_WayPoints.push_back(w);
  At(2)->DeleteAbility(SLOT_PERCEPTION);
  const std::string saved = Save();
  ASSERT_TRUE(Load(saved));
  EXPECT_EQ(g_WayPoints[0].busyUntil, 0);
  EXPECT_EQ(g_WayPoints[0].visitMark, 0);
  EXPECT_EQ(At(2)->GetAbility(SLOT_PERCEPTION), nullptr);
  EXPECT_NE(At(1)->GetAbility(SLOT_PERCEPTION), nullptr);
}

// The pause between two words is not saved: a soldier who has just spoken
// speaks again at once after a load, and then keeps his pause.
TEST_F(EntitySaveTest, ASpeakerSpeaksAtOnceAfterALoad) {
  g_played.clear();
  auto player = std::make_unique<ScopedService<decltype(g_App.sound.playSoundAt)>>(g_App.sound.playSoundAt, RecordSound);
  auto say = [&](float at) {
    GetGameClock()->current = at;
    CSpeakerEvent e;
    e.SetDesc(brainword::FOUND_TARGET);
    At(0)->OnEvent(&e);
  };
  say(10.0f);
  say(10.5f);  // within the pause: dropped
  ASSERT_TRUE(Load(Save()));
  say(10.6f);
  say(11.0f);  // the pause again
  player.reset();
  AudioHelper::Destroy();
  EXPECT_EQ(g_played, (std::vector<std::string>{"target.wav", "target.wav"}));
}

// A hand-made file: the manager's header fields, then `rest` writes more.
template <class F>
std::string HandMade(const std::vector<int32_t>& active, int32_t player, uint32_t slots, F rest) {
  std::ostringstream out;
  {
    boost::archive::binary_oarchive ar(out);
    uint32_t n = uint32_t(active.size());
    ar << n;
    for (int32_t i : active) ar << i;
    ar << player << slots;
    rest(ar);
  }
  return out.str();
}

// One entity record of person 0, its abilities all absent up to `slot`.
void EntityUpTo(boost::archive::binary_oarchive& ar, int slot) {
  const bool present = true, absent = false, flag = false;
  const int32_t index = 0, group = 1;
  const std::string name = "soldier0", xml = "persons/soldier0.xml";
  ar << present << index << group << name << xml << flag << flag << present;
  for (int s = 0; s < slot; ++s)
    if (s != SLOT_INVENTORY) ar << absent;
}

TEST_F(EntitySaveTest, RefusedFilesAreLoggedAndTheLevelsEntitiesComeBack) {
  const std::string good = Save();
  const std::string base = "CAbility";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"truncated", good.substr(0, good.size() / 2)},
      {"active index over the slot count", HandMade({7}, -1, 5, [](auto&) {})},
      {"descending active list", HandMade({2, 1}, -1, 5, [](auto&) {})},
      {"90 parameters", HandMade({0}, -1, 5,
                                 [&](auto& ar) {
                                   EntityUpTo(ar, SLOT_RPG);
                                   const bool present = true, flag = false;
                                   const int32_t kind = SAVED_RPG_AB;
                                   const std::string group = "nowpn";
                                   const uint32_t count = 90;
                                   ar << present << kind << base << flag << flag << flag << group << count;
                                 })},
      {"unknown behavior kind", HandMade({0}, -1, 5,
                                         [&](auto& ar) {
                                           EntityUpTo(ar, SLOT_BEHAVIOR);
                                           const bool present = true, flag = false;
                                           const int32_t kind = SAVED_BEHAVIOR_AB, unknown = 99;
                                           ar << present << kind << base << flag << flag << flag << present << unknown;
                                         })},
      {"forged length", HandMade({0}, -1, 5,
                                 [](auto& ar) {
                                   const bool present = true;
                                   const int32_t index = 0, group = 1;
                                   const uint64_t forged = uint64_t(1) << 40;
                                   ar << present << index << group << forged;
                                 })},
  };
  auto failures = [] {
    const std::string log = LogText();
    size_t n = 0;
    for (size_t at = log.find("CEntityManager::load failed: "); at != std::string::npos;
         at = log.find("CEntityManager::load failed: ", at + 1))
      ++n;
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MidBehaviour();
    const size_t before = failures();
    EXPECT_FALSE(Load(c.bytes));
    EXPECT_EQ(failures(), before + 1);
    // The entities of the person table, as the level made them.
    ASSERT_EQ(manager_->ActiveList().size(), 5u);
    EXPECT_EQ(manager_->GetPlayer(), At(hero_));
    for (int32_t i = 0; i < 4; ++i) {
      ASSERT_NE(At(i), nullptr);
      EXPECT_EQ(Behaviors(i)->GetCurrent(), nullptr);
      EXPECT_EQ(At(i)->GetPers(), table_.persons[size_t(i)].get());
    }
    manager_->Update(UPDATE_MASK_GAME);
    CEventDispatcher::Get().Dispatch();
  }
}

}  // namespace
}  // namespace entitytest
