// The helicopter (its flights over a way-point web the test lays, hovering,
// the script-commanded flight, breaking apart on a death request) and the
// companion that stays with and follows its leader, on the test figure with a
// stepped game clock.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behaviors.h"
#include "Entity/Brain/HelicopterDieBrain.h"
#include "Entity/HelicopterBehaviors.h"
#include "Entity/TeamMateBehavior.h"
#include "Entity/WalkBehaviors.h"
#include "Misc/Services.h"
#include "PhysX/PhysX.h"
#include "persons/WayPoint.h"
#include "tests/ScopedServices.h"
#include "tests/entity/AnimFigure.h"
#include "tests/entity/NavFixture.h"

namespace entitytest {
namespace {

constexpr float kAltitude = 500.0f;
constexpr int32_t PART_MODEL = 901;
constexpr const char* kPartMesh = "models/heli/tail.msh";

// The helicopter: way-point group 0, a web range of 100 m, attack points from
// 3 m of path on, two part meshes of which only the second is in the model
// table; a "Helicopter" default.
constexpr const char* kHeliXml = R"(<entity group="2">
  <RpgAb WayPointGroup="0" APF_WebRange="100" APF_PathDistanceMin="3"
         Helicopter_BrokenParts="models/heli/lost.msh models/heli/tail.msh" Helicopter_Boom="heli_boom"/>
  <BrainAb><HelicopterDie/></BrainAb>
  <BehaviorAb><default type="Helicopter"><behavior/></default></BehaviorAb>
</entity>)";

class HelicopterTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    g_WayPoints.clear();
    GetGameClock()->current = 10.0f;
  }
  void TearDown() override {
    CEventDispatcher::Get().DeleteAll();
    g_WayPoints.clear();
    FigureTest::TearDown();
  }
  // The helicopter at (0, 500, 0) and the player, group 0, far off at x 1900.
  CEntity* Heli() {
    TestDir::Write("persons/heli.xml", kHeliXml);
    TestDir::Write("persons/mhero.xml", "<entity group=\"0\"><RpgAb/></entity>");
    const int32_t heli = Add(FigurePerson("heli"));
    const int32_t hero = Add(MakePerson("persons/hero.per", 0));
    Make(hero);
    CEntity* e = manager_->GetEntity(heli);
    e->GetPers()->position = Vec3(0, kAltitude, 0);
    manager_->GetPlayer()->GetPers()->position = Vec3(1900, 0, 0);
    return e;
  }
  CHelicopterBehavior* Flight(CEntity* e) {
    return static_cast<CHelicopterBehavior*>(e->Ability<CBehaviorAb>(SLOT_BEHAVIOR)->GetActive());
  }
  void Watch(CEntity* e, CEntity* target) { e->Ability<CPerceptionAb>(SLOT_PERCEPTION)->target = target; }
  // `steps` updates of 0.1 s; true when the last one finished the behavior.
  static bool Fly(CBehavior& b, int steps) {
    bool done = false;
    for (int i = 0; i < steps; ++i) {
      GetGameClock()->current += 0.1f;
      done = b.Update();
    }
    return done;
  }
  static Vec3 At(const CEntity* e) { return Vec3(e->GetPers()->position); }

  ScopedServiceGroup<PhysicsServices> rays_{g_App.physics};  // every sight line clear
};

TEST_F(HelicopterTest, TheDefaultTakesTheMoverAwayAndFlies1400UnitsInTwoSecondsToItsAttackPoint) {
  CEntity* e = Heli();
  EXPECT_EQ(e->GetAbility(SLOT_MOVER), nullptr);
  EXPECT_EQ(e->GetAbility(SLOT_MOVER_POST_UPDATE), nullptr);
  const int w0 = navtest::AddWayPoint(Vec3(0, kAltitude, 0));
  const int w1 = navtest::AddWayPoint(Vec3(1400, kAltitude, 0));
  navtest::LinkWayPoints(w0, w1);
  Watch(e, manager_->GetPlayer());
  CHelicopterBehavior& heli = *Flight(e);

  EXPECT_FALSE(Fly(heli, 1));
  EXPECT_EQ(heli.state, CHelicopterBehavior::ATTACK);
  // The chosen point (the only one 3 m or more along the web) is taken for half a second.
  EXPECT_NEAR(g_WayPoints[size_t(w1)].busyUntil, 10.6f, 1e-3f);
    Fly(heli, 18);
  EXPECT_NEAR(At(e).x, 1330.0f, 0.5f);
  // A long last frame (175 units of flight) ends on the point, not past it.
  const float frame = GetGameClock()->frameDelta;
  GetGameClock()->frameDelta = 0.25f;
  Fly(heli, 1);
  GetGameClock()->frameDelta = frame;
  EXPECT_NEAR(At(e).x, 1400.0f, 0.5f);
  EXPECT_NEAR(At(e).y, kAltitude, 1e-3f);
  Fly(heli, 1);  // the path is used up
  EXPECT_EQ(heli.state, CHelicopterBehavior::HOVER);
  EXPECT_NEAR(At(e).x, 1400.0f, 0.5f);
}

TEST_F(HelicopterTest, ALostTargetStopsTheFlightWhereItIsAndTheHelicopterHoversOn) {
  CEntity* e = Heli();
  navtest::LinkWayPoints(navtest::AddWayPoint(Vec3(0, kAltitude, 0)), navtest::AddWayPoint(Vec3(1400, kAltitude, 0)));
  Watch(e, manager_->GetPlayer());
  CHelicopterBehavior& heli = *Flight(e);
  Fly(heli, 10);
  ASSERT_EQ(heli.state, CHelicopterBehavior::ATTACK);
  const Vec3 stopped = At(e);
  Watch(e, nullptr);
  Fly(heli, 1);
  EXPECT_EQ(heli.state, CHelicopterBehavior::HOVER);
  // Each hover of 5 s is followed by the next; the helicopter stays put.
  for (int step = 0; step < 70; ++step) {
    Fly(heli, 1);
    EXPECT_NE(heli.state, CHelicopterBehavior::ATTACK) << step;
    EXPECT_NEAR(At(e).Distance(stopped), 0.0f, 1e-3f) << step;
  }
  EXPECT_EQ(heli.hoverTimer.duration, 5.0f);
  // Seen again: a new attack flight once the hover is over.
  Watch(e, manager_->GetPlayer());
  int steps = 0;
  for (; heli.state != CHelicopterBehavior::ATTACK && steps < 51; ++steps) Fly(heli, 1);
  EXPECT_LE(steps, 50);
}

TEST_F(HelicopterTest, AScriptFlightGoesToTheNearestWayPointInAllThreeAxesAndFinishes) {
  CEntity* e = Heli();
  // 1400 units of a climbing segment: 1120 along x, 840 up.
  const struct {
    Vec3 to;
    Vec3 after19;
  } cases[] = {{{1400, kAltitude, 0}, {1330, kAltitude, 0}}, {{1120, kAltitude + 840, 0}, {1064, kAltitude + 798, 0}}};
  for (const auto& c : cases) {
    g_WayPoints.clear();
    e->GetPers()->position = Vec3(0, kAltitude, 0);
    const int w0 = navtest::AddWayPoint(Vec3(0, kAltitude, 0));
    const int far = navtest::AddWayPoint(c.to);
    navtest::LinkWayPoints(w0, far);
    CHelicopterBehavior heli;
    heli.SetEntity(e);
    heli.Activate();
    Watch(e, manager_->GetPlayer());
    heli.FlyTo(c.to + Vec3(30, 0, 30));
    ASSERT_EQ(heli.state, CHelicopterBehavior::FLYTO);
    EXPECT_FALSE(Fly(heli, 19));
    EXPECT_NEAR(At(e).Distance(c.after19), 0.0f, 0.5f) << c.to.y;
    EXPECT_FALSE(Fly(heli, 1));
    EXPECT_NEAR(At(e).Distance(c.to), 0.0f, 0.5f) << c.to.y;
    EXPECT_TRUE(Fly(heli, 1));
  }
  // No way point at all: it hovers.
  g_WayPoints.clear();
  CHelicopterBehavior heli;
  heli.SetEntity(e);
  heli.FlyTo(Vec3(0, 0, 0));
  EXPECT_EQ(heli.state, CHelicopterBehavior::HOVER);
}

TEST_F(HelicopterTest, ADeathRequestBreaksItIntoItsLoadablePartsOnceAndTakesItOutOfTheLevel) {
  auto part = std::make_unique<Model>();
  part->loaded = 1;
  part->name = kPartMesh;
  g_Models.models[PART_MODEL] = std::move(part);
  const int32_t savedCount = g_Models.count;
  g_Models.count = std::max(g_Models.count, PART_MODEL + 1);
  Physics physics;
  struct Boom {
    std::string name;
    D3DXVECTOR3 at, velocity;
  };
  std::vector<Boom> booms;
  EffectServices effects;
  effects.startRigidEmitter = [&](const std::string& n, const D3DXVECTOR3& at, const D3DXVECTOR3& v) {
    booms.push_back({n, at, v});
  };
  ScopedServiceGroup<EffectServices> fx(g_App.effects, effects);

  CEntity* e = Heli();
  e->GetPers()->position = Vec3(100, kAltitude, 200);
  CBehaviorAb* behaviors = e->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  CDeathRequestEvent request;
  EXPECT_TRUE(e->OnEvent(&request));
  for (int slot : {SLOT_MOVER_POST_UPDATE, SLOT_MOVER, SLOT_RAGDOLL, SLOT_PERCEPTION, SLOT_BRAIN})
    if (const CAbility* a = e->GetAbility(slot)) {
      EXPECT_FALSE(a->enabled) << slot;
    }
  e->Update(UPDATE_MASK_GAME);
  ASSERT_NE(behaviors->GetActive(), nullptr);
  EXPECT_EQ(behaviors->GetActive()->type, BEHAVIOR_HELICOPTER_DIE);
  ASSERT_EQ(physics.m_pendingCrackGroups.size(), 1u);
  const BodyGroup& group = physics.m_pendingCrackGroups[0];
  ASSERT_EQ(group.pieces.size(), 1u);
  EXPECT_EQ(group.pieces[0].modelIndex, PART_MODEL);
  EXPECT_EQ(group.budget, 5);
  EXPECT_TRUE(group.startVelocity);
  EXPECT_FLOAT_EQ(group.pieces[0].world._41, 100.0f);
  EXPECT_FLOAT_EQ(group.pieces[0].world._42, kAltitude);
  ASSERT_EQ(booms.size(), 1u);
  EXPECT_EQ(booms[0].name, "heli_boom");
  EXPECT_FLOAT_EQ(booms[0].at.z, 200.0f);
  EXPECT_FLOAT_EQ(booms[0].velocity.y, 30.0f);

  // A second request and a script's new behavior change nothing.
  EXPECT_TRUE(e->Ability<CBrainAb>(SLOT_BRAIN)->Brains()[0]->OnEvent(&request));
  behaviors->SetBehavior(new CStayBehavior());
  e->Update(UPDATE_MASK_GAME);
  EXPECT_EQ(e->GetPers()->spawned, 0);
  EXPECT_EQ(e->GetPers()->placed, 0);
  EXPECT_FALSE(e->enabled);
  EXPECT_EQ(physics.m_pendingCrackGroups.size(), 1u);
  EXPECT_EQ(booms.size(), 1u);

  g_Models.models[PART_MODEL].reset();
  g_Models.count = savedCount;
}

TEST_F(HelicopterTest, TheDieBrainReplacesABehaviorThatCannotBeInterrupted) {
  CEntity* e = Heli();
  BehaviorLog& log = NewLog();
  CBehaviorAb* behaviors = e->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  behaviors->SetCurrentBehavior(new TestBehavior(log, BEHAVIOR_ANIMATION, false));
  CHelicopterDieBrain brain;
  brain.Attach(e);
  CDeathRequestEvent request;
  EXPECT_TRUE(brain.OnEvent(&request));
  EXPECT_EQ(log.deleted, 1);
  CSoundEvent other;
  EXPECT_FALSE(brain.OnEvent(&other));
}

// ---- the companion -----------------------------------------------------------

constexpr const char* kMateXml = R"(<entity group="0">
  <RpgAb WayPointGroup="0" SPF_WebRange="100"/>
  <AnimationAb><mapping><avtomat><stay><s id="3"/></stay></avtomat></mapping></AnimationAb>
</entity>)";

class TeamMateTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    g_WayPoints.clear();
    GetGameClock()->current = 10.0f;
    TestDir::Write("persons/mate.xml", kMateXml);
    TestDir::Write("persons/mhero.xml", "<entity group=\"0\"><RpgAb/></entity>");
    const int32_t mate = Add(FigurePerson("mate"));
    const int32_t hero = Add(MakePerson("persons/hero.per", 0));
    Make(hero);
    mate_ = manager_->GetEntity(mate);
    mate_->DeleteAbility(SLOT_MOVER);
    mate_->GetPers()->position = Vec3(0, 0, 0);
    auto* rpg = mate_->Ability<CRpgAb>(SLOT_RPG);
    rpg->armed = true;
    rpg->SetWeaponGroup("avtomat");
  }
  void TearDown() override {
    g_WayPoints.clear();
    FigureTest::TearDown();
  }
  CEntity* mate_ = nullptr;
  ScopedServiceGroup<PhysicsServices> rays_{g_App.physics};
};

TEST_F(TeamMateTest, TheCompanionStaysWithin1000OfThePlayerAndFollowsBeyond) {
  const int near = navtest::AddWayPoint(Vec3(0, 0, 0));
  const int mid = navtest::AddWayPoint(Vec3(500, 0, 0));
  const int far = navtest::AddWayPoint(Vec3(1000, 0, 0));
  navtest::LinkWayPoints(near, mid);
  navtest::LinkWayPoints(mid, far);
  const struct {
    float x;
    int32_t state;
  } cases[] = {{1000.0f, CTeamMateBehavior::STAY}, {1000.01f, CTeamMateBehavior::MOVE}};
  for (const auto& c : cases) {
    manager_->GetPlayer()->GetPers()->position = Vec3(c.x, 0, 0);
    CTeamMateBehavior mate;
    mate.SetEntity(mate_);
    mate.Activate();
    EXPECT_FALSE(mate.Update());
    EXPECT_EQ(mate.leader, manager_->GetPlayer()) << c.x;
    EXPECT_TRUE(mate.leaderIsPlayer);
    EXPECT_EQ(mate.state, c.state) << c.x;
    if (c.state == CTeamMateBehavior::MOVE) {
      ASSERT_NE(mate.move, nullptr);
      EXPECT_FLOAT_EQ(mate.move->arrivalDistance, 300.0f);
      EXPECT_TRUE(mate.replanTimer.autoRestart);
    }
  }
}

TEST_F(TeamMateTest, AFollowNodeWithin100OrNoWebKeepsTheCompanionStaying) {
  manager_->GetPlayer()->GetPers()->position = Vec3(3000, 0, 0);
  // The nearest node to the leader lies 99 away (x-z), though on another floor.
  navtest::AddWayPoint(Vec3(99, 400, 0));
  CTeamMateBehavior mate;
  mate.SetEntity(mate_);
  mate.Update();
  EXPECT_EQ(mate.state, CTeamMateBehavior::STAY);
  // Staying: a decision of nothing (no perception) keeps the same stay.
  const CStayBehavior* stay = mate.stay.get();
  mate_->DeleteAbility(SLOT_PERCEPTION);
  mate.Update();
  EXPECT_EQ(mate.state, CTeamMateBehavior::STAY);
  EXPECT_EQ(mate.stay.get(), stay);
}

TEST_F(TeamMateTest, AnUnarmedCompanionDrawsItsWeaponFirst) {
  auto* rpg = mate_->Ability<CRpgAb>(SLOT_RPG);
  rpg->armed = false;
  rpg->SetWeaponGroup("nowpn");
  CTeamMateBehavior mate(manager_->GetPlayer());
  mate.SetEntity(mate_);
  mate.Update();
  EXPECT_EQ(mate.state, CTeamMateBehavior::TOBT);
  ASSERT_NE(mate.toStay, nullptr);
  EXPECT_EQ(mate.toStay->targetGroup, "avtomat");
}

TEST_F(TeamMateTest, LeaderAndTargetAreFoundAgainByIndexAfterALoad) {
  CTeamMateBehavior mate(manager_->GetPlayer());
  mate.SetEntity(mate_);
  mate.Update();
  mate.leader = nullptr;
  mate.leaderIndex = 77;  // the player's index changed: the player flag finds it
  mate.targetIndex = mate_->GetPersIndex();
  mate.Relink(mate_);
  EXPECT_EQ(mate.leader, manager_->GetPlayer());
  EXPECT_EQ(mate.target, mate_);
  EXPECT_EQ(mate.owner, mate_);
}

// The companion against an enemy 500 ahead: it turns to it, attacks with
// its battle clip and aims the person's shots at it; an enemy that moves 55
// degrees off its facing breaks off a clip with the spine-look-at flag (a
// turn follows) and not one without.
class TeamMateFightTest : public FigureTest {
 protected:
  void TearDown() override {
    FigureTest::TearDown();
    delete physics_;
  }
  void Cast(bool spineLookAt) {
    physics_ = new Physics;
    TestDir::Write("persons/mate.xml", std::string(R"(<entity group="0"><RpgAb/>
      <PerceptionAb><avtomat vertical="60" horizontal="140" distance="20" hear="20"/></PerceptionAb>
      <AnimationAb><mapping><avtomat><stay><s id="3"/></stay>
        <battle><front angle="90" distance_far="15"><a id="4" spinelookat=")") +
                                          (spineLookAt ? "1" : "0") + R"("/></front></battle>
      </avtomat></mapping></AnimationAb></entity>)");
    TestDir::Write("persons/enemy.xml", "<entity group=\"2\"><RpgAb/></entity>");
    TestDir::Write("persons/mhero.xml", "<entity group=\"0\"><RpgAb/></entity>");
    const int32_t mate = Add(FigurePerson("mate"));
    const int32_t enemy = Add(MakePerson("persons/enemy.per", 10));
    const int32_t hero = Add(MakePerson("persons/hero.per", 0));
    Make(hero);
    mate_ = manager_->GetEntity(mate);
    enemy_ = manager_->GetEntity(enemy);
    mate_->DeleteAbility(SLOT_MOVER);
    Person* p = mate_->GetPers();
    p->position = Vec3(0, 0, 0);
    p->yaw = -HALF_PI_F;  // facing +z
    auto* rpg = mate_->Ability<CRpgAb>(SLOT_RPG);
    rpg->armed = true;
    rpg->SetWeaponGroup("avtomat");
    enemy_->Ability<CRpgAb>(SLOT_RPG)->SetParam0(1);
    Place(Vec3(0, 0, 500));
    manager_->GetPlayer()->GetPers()->position = Vec3(0, 0, -300);
  }
  void Place(const Vec3& at) {
    Person& p = *enemy_->GetPers();
    p.position = at;
    for (int k = 0; k < 11; ++k) p.keyBonePositions[k] = at + Vec3(0, 20.0f * float(k), 0);
  }
  Physics* physics_ = nullptr;
  CEntity* mate_ = nullptr;
  CEntity* enemy_ = nullptr;
};

TEST_F(TeamMateFightTest, TheCompanionTurnsAttacksAndBreaksOffOnlyAClipThatFollowsWithTheSpine) {
  for (bool spine : {true, false}) {
    Cast(spine);
    CTeamMateBehavior mate;
    mate.SetEntity(mate_);
    mate.Activate();
    mate.Update();  // seen: a turn toward it, already done
    EXPECT_EQ(mate.target, enemy_) << spine;
    EXPECT_EQ(mate.state, CTeamMateBehavior::NOTHING) << spine;
    mate_->GetPers()->trackA.endState = 0;
    mate.Update();
    EXPECT_EQ(mate.state, CTeamMateBehavior::ATTACK) << spine;
    EXPECT_EQ(CurrentClip(mate_), 4) << spine;
    EXPECT_EQ(mate_->GetPers()->aiTarget, enemy_->GetPersIndex()) << spine;
    Place(Vec3(409.6f, 0, 286.8f));  // 55 degrees to the right
    mate.Update();
    EXPECT_EQ(mate.state, spine ? CTeamMateBehavior::PRE_ATTACK : CTeamMateBehavior::ATTACK) << spine;
    EXPECT_EQ(mate_->GetPers()->aiTarget, spine ? -1 : enemy_->GetPersIndex()) << spine;
    // The enemy dies: the attack (or the turn) ends and the companion stays.
    enemy_->Ability<CRpgAb>(SLOT_RPG)->SetParamFloat(RPG_HP, 0);
    for (int i = 0; i < 5 && mate.state != CTeamMateBehavior::STAY; ++i) mate.Update();
    EXPECT_EQ(mate.state, CTeamMateBehavior::STAY) << spine;
    EXPECT_EQ(mate.target, nullptr) << spine;
    g_Game.entityManager = nullptr;
    manager_.reset();
    table_ = PersonTable();
    delete physics_;
    physics_ = nullptr;
  }
}

}  // namespace
}  // namespace entitytest
