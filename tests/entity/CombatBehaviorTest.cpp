// The fight and the fall on the test figure: the battle behavior against the
// player (end conditions, ammunition and reloads, blind walks to attack
// points, blocks of the hero's close attack), the cover-point search and the
// cover episode over markers the test places, the death (impulses, removal out
// of view, the hero's death) and the knock-down with its rise. The test scripts
// the clips' ends and what the soldier sees.
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Hero/HeroWiring.h"
#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/DeathBehaviors.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/Camera.h"
#include "persons/AnimationSet.h"
#include "Hero/HeroMotionController.h"
#include "persons/WayPoint.h"
#include "tests/entity/NavFixture.h"
#include "tests/ScopedServices.h"
#include "tests/entity/AnimFigure.h"

namespace entitytest {
namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDeg = 0.017453292f;
// Clip ids of the soldier's mapping.
constexpr int32_t FIRE_CLIP = 4, RELOAD_CLIP = 5, BLOCK_CLIP = 6, HIDE_IN = 7, HIDE_FIRE = 8, HIDE_OUT = 9;
constexpr int32_t STAND_UP_CLIP = 6;
constexpr int32_t SPECIAL_MOTION = 77, NO_SPECIAL_MOTION = 78;

// Any point within 15 m in front of the soldier (or of the cover point) can be
// fired at; the hide type "wall" has its way in, its attack sector and its way out.
constexpr const char* kSoldierXml = R"(<entity group="1">
  <RpgAb WayPointGroup="0" APF_PathDistanceMin="0" RagdollLifeTime="5" LieTime="2" CoverDistance="20"/>
  <AnimationAb><mapping>
    <nowpn><stay><s id="3"/></stay></nowpn>
    <avtomat>
      <stay><s id="3"/></stay>
      <CriticalDamage><LookDown><Lying><a id="5"/></Lying><StandUp><a id="6"/></StandUp></LookDown></CriticalDamage>
      <battle><front angle="30" distance_far="15"><a id="4"/></front></battle>
      <reload><r id="5"/></reload>
      <block><b id="6"/></block>
      <hide><wall><in id="7"/><attack><front angle="30" distance_far="15"><a id="8"/></front></attack><out id="9"/></wall></hide>
    </avtomat>
  </mapping></AnimationAb></entity>)";

class CombatTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    g_WayPoints.clear();
    ms_srand(3);
    savedController_ = MainHero_Controller.trackA.motion;
    savedSlot_ = MainHero_Controller.actionTable[14];
  }
  void TearDown() override {
    CEventDispatcher::Get().DeleteAll();
    SetWanderMaker(nullptr);
    g_Game.aiObjects = nullptr;
    markers_.reset();
    g_WayPoints.clear();
    MainHero_Controller.trackA.motion = savedController_;
    MainHero_Controller.actionTable[14] = savedSlot_;
    HeroDead = false;
    FigureTest::TearDown();
  }

  // `count` armed soldiers of group 1 side by side at z 0 facing +z (no
  // movers, so that the root motion moves them) and the player, of `heroGroup`,
  // standing at (0, 0, 600); every clip ends at its first step.
  std::vector<CEntity*> Cast(int count, int heroGroup = 0) {
    std::vector<int32_t> index;
    for (int i = 0; i < count; ++i) {
      const std::string name = "soldier" + std::to_string(i);
      TestDir::Write("persons/" + name + ".xml", kSoldierXml);
      index.push_back(Add(FigurePerson(name)));
    }
    TestDir::Write("persons/mhero.xml", "<entity group=\"" + std::to_string(heroGroup) + "\"><RpgAb/></entity>");
    const int32_t hero = Add(MakePerson("persons/hero.per", 0));
    Make(hero);
    GetGameClock()->current = 10.0f;
    std::vector<CEntity*> out;
    for (int32_t i : index) {
      CEntity* e = manager_->GetEntity(i);
      e->DeleteAbility(SLOT_MOVER);
      e->GetPers()->position = Vec3(float(i) * 100.0f, 0, 0);
      e->GetPers()->yaw = -HALF_PI_F;
      e->GetPers()->trackA.endState = 1;
      auto* rpg = e->Ability<CRpgAb>(SLOT_RPG);
      rpg->armed = true;
      rpg->SetWeaponGroup("avtomat");
      out.push_back(e);
    }
    manager_->GetPlayer()->GetPers()->position = Vec3(0, 0, 600);
    return out;
  }
  // A table case's cast goes before the next one is made.
  void Recast() {
    g_Game.entityManager = nullptr;
    manager_.reset();
    g_Game.aiObjects = nullptr;
    markers_.reset();
    table_ = PersonTable();
  }
  CEntity* Hero() const { return manager_->GetPlayer(); }
  static void Sees(CEntity* e, CEntity* target, bool seen) {
    auto& visible = e->Ability<CPerceptionAb>(SLOT_PERCEPTION)->visible;
    visible.clear();
    if (seen) visible.push_back(target);
  }
  static int32_t Clip(const CEntity* e) {
    const AnimationDesc* d = e->Ability<CAnimationAb>(SLOT_ANIMATION)->GetCurrent();
    return d ? d->id : -1;
  }
  static int Ammo(const CEntity* e) { return e->Ability<CRpgAb>(SLOT_RPG)->Param(RPG_AMMO).GetInt(); }
  // The battle against the player, handed over as a brain would.
  std::unique_ptr<CBattleBehavior> Battle(CEntity* e) {
    auto b = std::make_unique<CBattleBehavior>(Hero());
    b->SetEntity(e);
    b->Activate();
    return b;
  }
  // One step `dt` game seconds later, then the events it posted delivered.
  static bool Step(CBehavior& b, float dt = 0.1f) {
    GetGameClock()->current += dt;
    const bool done = b.Update();
    CEventDispatcher::Get().Dispatch();
    return done;
  }
  // The situations the soldier's speaker brain hears.
  std::vector<int32_t>& Speech(CEntity* e) {
    RecordingBrain* brain = Brain(e->GetPersIndex());
    brain->onEvent = [this](CEvent* ev) {
      if (ev->type == EVENT_SPEAKER) speech_.push_back(static_cast<CSpeakerEvent*>(ev)->desc);
    };
    return speech_;
  }
  AIObjCoverPoint* Cover(const Vec3& at, float yaw, const std::string& name = "wall") {
    if (!markers_) {
      markers_ = std::make_unique<SpecAIObjectsManager>();
      g_Game.aiObjects = markers_.get();
    }
    auto* c = new AIObjCoverPoint();
    c->position = at;
    c->angles = Vec3(0, yaw, 0);
    c->name = name;
    markers_->Add(c);
    return c;
  }

  std::unique_ptr<SpecAIObjectsManager> markers_;
  std::vector<int32_t> speech_;
  uint32_t savedController_ = 0;
  int32_t savedSlot_ = -1;
};

// A cover point's yaw whose attack sector faces along the direction angle.
float YawFacing(float direction) { return direction - HALF_PI_F; }

TEST_F(CombatTest, TheBattleEndsAtOnceWithoutAnEnemyToFight) {
  struct Case {
    const char* what;
    int heroGroup;
    bool heroDead;
    bool noEnemy;
  };
  for (const Case& c : {Case{"the enemy joined the soldier's group", 1, false, false},
                        Case{"the enemy is dead", 0, true, false}, Case{"there is no enemy", 0, false, true}}) {
    SCOPED_TRACE(c.what);
    CEntity* soldier = Cast(1, c.heroGroup)[0];
    if (c.heroDead) Hero()->Ability<CRpgAb>(SLOT_RPG)->SetParamFloat(RPG_HP, 0);
    CBattleBehavior battle(c.noEnemy ? nullptr : Hero());
    battle.SetEntity(soldier);
    battle.Activate();
    Sees(soldier, Hero(), true);
    EXPECT_TRUE(Step(battle));
    EXPECT_EQ(battle.state, CBattleBehavior::NOTHING);
    Recast();
  }
}

TEST_F(CombatTest, TheLastRoundIsFiredAndTheReloadComesAtTheNextDecision) {
  CEntity* soldier = Cast(1)[0];
  std::vector<int32_t>& said = Speech(soldier);
  auto battle = Battle(soldier);
  EXPECT_EQ(Ammo(soldier), 30);
  soldier->Ability<CRpgAb>(SLOT_RPG)->SetParamInt(RPG_AMMO, 0);
  Sees(soldier, Hero(), true);

  // Decide: no cover, the enemy in sight: aim, then the shot at once.
  EXPECT_FALSE(Step(*battle));
  EXPECT_EQ(battle->state, CBattleBehavior::FIRE);
  EXPECT_EQ(Clip(soldier), FIRE_CLIP);
  EXPECT_EQ(Ammo(soldier), -1);
  EXPECT_EQ(soldier->GetPers()->aiTarget, Hero()->GetPersIndex());
  EXPECT_FALSE(Step(*battle));  // the clip ends: aim again
  EXPECT_EQ(battle->state, CBattleBehavior::AIM);

  // Out of sight the aimed shot still goes, then the burst ends; the next
  // decision reloads and refills.
  Sees(soldier, Hero(), false);
  EXPECT_FALSE(Step(*battle));
  EXPECT_EQ(Ammo(soldier), -2);
  EXPECT_FALSE(Step(*battle));
  EXPECT_EQ(battle->state, CBattleBehavior::NOTHING);
  EXPECT_FALSE(Step(*battle));  // the reload clip plays (and ends at once)
  EXPECT_EQ(Clip(soldier), RELOAD_CLIP);
  EXPECT_EQ(Ammo(soldier), 30);
  EXPECT_EQ(said, (std::vector<int32_t>{CBattleBehavior::SAY_ATTACKING, CBattleBehavior::SAY_ATTACKING,
                                        CBattleBehavior::SAY_NEED_BACKUP}));
  battle.reset();
  EXPECT_EQ(soldier->GetPers()->aiTarget, -1);
  EXPECT_EQ(soldier->Ability<CPerceptionAb>(SLOT_PERCEPTION)->target, nullptr);
}

// A firing clip shoots once: as it starts (the brain's shot) when its motion
// marks no shot frame, else on its shot frames (the person's frame events,
// never the brain too).
TEST_F(CombatTest, AFiringClipShootsEitherAsItStartsOrOnItsShotFrameNeverBoth) {
  struct Case {
    const char* what;
    int shotFrame;  // a frame of the firing clip's motion (frames 0 to 9) marked 1; -1 none
    int brainShots;
  } cases[] = {{"no shot frame: the brain shoots", -1, 1},
               {"a shot frame: the frame event shoots", 5, 0},
               {"a shot frame past the clip's frames", 20, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AnimationSet& set = g_Models.models[FIGURE_MODEL]->ownAnimSet;
    set.eventCodes.assign(40, 0);
    if (c.shotFrame >= 0) set.eventCodes[size_t(c.shotFrame)] = 1;
    CEntity* soldier = Cast(1)[0];
    PersonWeaponTool(*soldier->GetPers()) = 1;
    int shots = 0;
    ScopedService fire(g_App.combat.persFireWeapon, [&](int32_t person, int32_t tool, uint8_t) {
      EXPECT_EQ(person, soldier->GetPersIndex());
      EXPECT_EQ(tool, 1);
      ++shots;
      return uint8_t(0);
    });
    auto battle = Battle(soldier);
    Sees(soldier, Hero(), true);
    EXPECT_FALSE(Step(*battle));
    EXPECT_EQ(battle->state, CBattleBehavior::FIRE);
    EXPECT_EQ(Clip(soldier), FIRE_CLIP);
    EXPECT_EQ(shots, c.brainShots);
    battle.reset();
    Recast();
  }
  g_Models.models[FIGURE_MODEL]->ownAnimSet.eventCodes.clear();
}

TEST_F(CombatTest, FourBlindWalksLoseTheTargetAndTheSoldierWandersWhereItWasLastSeen) {
  CEntity* soldier = Cast(1)[0];
  std::vector<int32_t>& said = Speech(soldier);
  // An attack point under the soldier's feet: each walk ends where it starts.
  g_WayPoints.emplace_back();
  g_WayPoints.back().group = 0;
  g_WayPoints.back().position = Vec3(0, 0, 0);
  g_WayPoints.back().enabled = 1;
  static Vec3 centre;
  static BehaviorLog* wanderLog;
  wanderLog = &NewLog();
  SetWanderMaker([](const Vec3& at) -> CBehavior* {
    centre = at;
    return new TestBehavior(*wanderLog, BEHAVIOR_WANDER, true, true);
  });
  auto battle = Battle(soldier);
  Sees(soldier, Hero(), false);
  Hero()->GetPers()->position = Vec3(0, 0, 900);  // moved since the battle began

  // Each walk takes the attack point for half a second; the steps are longer.
  int walks = 0;
  bool finished = false;
  for (int i = 0; i < 100 && !finished && battle->state != CBattleBehavior::WANDER; ++i) {
    const float taken = g_WayPoints[0].busyUntil;
    finished = Step(*battle, 0.6f);
    if (g_WayPoints[0].busyUntil != taken) ++walks;
  }
  EXPECT_FALSE(finished);
  EXPECT_EQ(walks, 4);
  EXPECT_EQ(battle->state, CBattleBehavior::WANDER);
  EXPECT_EQ(said, std::vector<int32_t>{CBattleBehavior::SAY_LOST_TARGET});
  EXPECT_TRUE(centre == Vec3(0, 0, 600));
  EXPECT_EQ(wanderLog->activations, 1);
  EXPECT_TRUE(Step(*battle));  // the wandering is over: so is the battle
}

TEST_F(CombatTest, WhileWanderingAnAllysReportIsTakenOncePerThreeToFiveSeconds) {
  std::vector<CEntity*> soldiers = Cast(2);
  auto battle = Battle(soldiers[0]);
  // A wanderer that is offered every event first and takes none.
  struct Wanderer : TestBehavior {
    using TestBehavior::TestBehavior;
    bool OnEvent(CEvent*) override { return ++events, false; }
  };
  auto* wanderer = new Wanderer(NewLog(), BEHAVIOR_WANDER, true, false);
  battle->wander.reset(wanderer);
  battle->state = CBattleBehavior::WANDER;
  Sees(soldiers[0], Hero(), false);
  // The ally's report now and then, the hero somewhere else each time: the
  // period (3 to 5 s from the battle's start) starts again at the first
  // report after it ran out.
  std::vector<bool> taken;
  for (float at : {6.0f, 7.0f, 9.0f, 12.1f, 12.6f}) {
    GetGameClock()->current = 10.0f + at;
    const Vec3 there(at * 100.0f, 0, 600);
    Hero()->GetPers()->position = there;
    CEnemySpotedEvent report;
    report.sender = soldiers[1];
    report.SetDesc(Hero(), 4000);
    EXPECT_TRUE(battle->OnEvent(&report));
    taken.push_back(battle->lastKnown == there);
  }
  EXPECT_EQ(taken, (std::vector<bool>{true, false, false, true, false}));
  EXPECT_EQ(wanderer->events, 5);
  // A stranger's report is not for this soldier.
  CEnemySpotedEvent stranger;
  stranger.sender = Hero();
  EXPECT_FALSE(battle->OnEvent(&stranger));
}

TEST_F(CombatTest, TheHerosCloseAttackIsBlockedOncePerShot) {
  ScopedServiceGroup hero(g_App.hero);
  WireHeroControlServices();
  struct Case {
    const char* what;
    float distance;
    float soldierOff, cameraOff;  // degrees
    bool special;
    bool blocked;
  };
  const Case cases[] = {
      {"face to face within reach", 190, 10, 10, true, true},
      {"out of reach", 210, 0, 0, true, false},
      {"the soldier turned away", 150, 20, 0, true, false},
      {"the hero looks past", 150, 0, 20, true, false},
      {"no special attack", 150, 0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CEntity* soldier = Cast(1)[0];
    Hero()->GetPers()->position = Vec3(0, 0, c.distance);
    soldier->GetPers()->yaw = c.soldierOff * kDeg - HALF_PI_F;
    g_Camera.viewYaw = kPi + c.cameraOff * kDeg;  // from the hero toward the soldier
    MainHero_Controller.actionTable[14] = SPECIAL_MOTION;
    MainHero_Controller.trackA.motion = c.special ? SPECIAL_MOTION : NO_SPECIAL_MOTION;
    Sees(soldier, Hero(), true);
    auto battle = Battle(soldier);
    Step(*battle);  // the block is tried before the aim turns the soldier
    if (!c.blocked) {
      EXPECT_NE(battle->state, CBattleBehavior::GUARD);
    } else {
      EXPECT_EQ(battle->state, CBattleBehavior::GUARD);
      EXPECT_EQ(Clip(soldier), BLOCK_CLIP);
      Step(*battle);  // the block ends
      Step(*battle);  // no second block before a shot: the soldier fires
      EXPECT_EQ(battle->state, CBattleBehavior::FIRE);
      Step(*battle);  // the shot's clip ends
      Step(*battle);
      EXPECT_EQ(battle->state, CBattleBehavior::GUARD);
    }
    battle.reset();
    Recast();
  }
}

TEST_F(CombatTest, CoverSearchTakesTheNearestFreePointThatReachesTheEnemy) {
  struct Case {
    const char* what;
    std::vector<std::pair<Vec3, float>> points;  // position, direction its sector faces
    int chosen;                                  // -1: none
  };
  const Vec3 enemy(0, 0, 600);
  const std::vector<Case> cases = {
      {"the nearer point faces away", {{Vec3(0, 0, 100), kPi}, {Vec3(0, 0, 300), 0}}, 1},
      {"equal distances: the first listed", {{Vec3(-200, 0, 0), 0.3f}, {Vec3(200, 0, 0), -0.3f}}, 0},
      {"out of the search radius", {{Vec3(0, 0, 2500), kPi}}, -1},
      {"the enemy beyond the sector's reach", {{Vec3(0, 0, -1000), 0}}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CEntity* soldier = Cast(1)[0];
    std::vector<AIObjCoverPoint*> points;
    for (const auto& [at, facing] : c.points) points.push_back(Cover(at, YawFacing(facing)));
    CoverSearch search;
    search.owner = soldier;
    search.enemy = Hero();
    search.coverName = "untouched";
    EXPECT_EQ(FindCoverPoint(search, 2000), c.chosen >= 0);
    if (c.chosen >= 0) {
      EXPECT_EQ(search.coverPoint, points[size_t(c.chosen)]);
      EXPECT_EQ(search.coverName, "wall");
      EXPECT_TRUE(search.position == points[size_t(c.chosen)]->position);
    } else {
      EXPECT_EQ(search.coverName, "untouched");
    }
    Recast();
  }
}

TEST_F(CombatTest, TwoSoldiersNeverShareACoverPointAndTheCoverFreesItsPoint) {
  std::vector<CEntity*> soldiers = Cast(2);
  AIObjCoverPoint* near = Cover(Vec3(0, 0, 200), YawFacing(0));
  AIObjCoverPoint* far = Cover(Vec3(0, 0, 400), YawFacing(0));
  // Way points from the soldiers to both points, so that both walks are planned.
  const int right = navtest::AddWayPoint(Vec3(100, 0, 0)), left = navtest::AddWayPoint(Vec3(0, 0, 0));
  const int nearPoint = navtest::AddWayPoint(Vec3(0, 0, 200)), farPoint = navtest::AddWayPoint(Vec3(0, 0, 400));
  navtest::LinkWayPoints(right, left);
  navtest::LinkWayPoints(left, nearPoint);
  navtest::LinkWayPoints(nearPoint, farPoint);
  auto first = Battle(soldiers[0]);
  auto second = Battle(soldiers[1]);
  EXPECT_FALSE(Step(*first));
  EXPECT_EQ(first->state, CBattleBehavior::COVER_POINT);
  EXPECT_EQ(first->cover->coverPoint, near);
  EXPECT_EQ(near->occupied, 1);
  EXPECT_FALSE(Step(*second));
  EXPECT_EQ(second->state, CBattleBehavior::COVER_POINT);
  EXPECT_EQ(second->cover->coverPoint, far);
  EXPECT_EQ(first->cover->state, CCoverBehavior::WALK);
  first.reset();
  EXPECT_EQ(near->occupied, 0);
  EXPECT_EQ(far->occupied, 1);
  second.reset();
  EXPECT_EQ(far->occupied, 0);
}

// A cover point behind a wall that no way point leads to (as a point in the
// next room): the walk cannot be planned, so the soldier is not put at the
// point; the cover episode ends at once, the point is free again, and the
// battle's next search passes it by for the next point, which the soldier
// walks to.
TEST_F(CombatTest, ACoverPointTheSoldierCannotWalkToIsPassedByAndTheSoldierStaysWhereItIs) {
  CEntity* soldier = Cast(1)[0];
  AIObjCoverPoint* cut = Cover(Vec3(-150, 0, 0), YawFacing(0));
  AIObjCoverPoint* reachable = Cover(Vec3(0, 0, 300), YawFacing(0));
  navtest::LinkWayPoints(navtest::AddWayPoint(Vec3(0, 0, 0)), navtest::AddWayPoint(Vec3(0, 0, 300)));
  const navtest::Wall wall{Vec3(-90, -100, -100), Vec3(-60, 1000, 100)};
  ScopedService rays(g_App.physics.rayCastAny, [&](const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, float length,
                                                   uint32_t, int) {
    return navtest::SegmentHitsBox(Vec3(origin), Vec3(dir), length, wall);
  });
  auto battle = Battle(soldier);
  Sees(soldier, Hero(), true);
  EXPECT_FALSE(Step(*battle));
  ASSERT_EQ(battle->state, CBattleBehavior::NOTHING) << "the cover episode did not end at once";
  EXPECT_TRUE(soldier->GetPers()->position == Vec3(0, 0, 0));
  EXPECT_EQ(cut->occupied, 0);
  EXPECT_EQ(battle->coverSearch.unreachable, std::vector<int32_t>{cut->id});
  EXPECT_FALSE(Step(*battle));
  ASSERT_EQ(battle->state, CBattleBehavior::COVER_POINT);
  EXPECT_EQ(battle->cover->coverPoint, reachable);
  EXPECT_EQ(battle->cover->state, CCoverBehavior::WALK);
}

TEST_F(CombatTest, TheCoverEpisodeWalksInFiresFromThePointAndComesOut) {
  CEntity* soldier = Cast(1)[0];
  AIObjCoverPoint* point = Cover(Vec3(0, 0, 5), YawFacing(0));
  CCoverBehavior cover(Hero(), point);
  cover.SetEntity(soldier);
  cover.Activate();
  soldier->GetPers()->yaw = 1.0f;  // turned away: the attack snaps the heading back
  EXPECT_FALSE(Step(cover));       // within 8 of the point: the walk ends, the way in plays
  EXPECT_EQ(cover.state, CCoverBehavior::IN);
  EXPECT_EQ(Clip(soldier), HIDE_IN);
  EXPECT_FALSE(Step(cover));
  EXPECT_EQ(cover.inCover, 1);
  EXPECT_FALSE(Step(cover));
  EXPECT_EQ(cover.state, CCoverBehavior::NONE);  // the attack clip ended at once
  EXPECT_EQ(Clip(soldier), HIDE_FIRE);
  float off = 1;
  ShortestAngleDelta(0.0f, soldier->GetPers()->yaw + HALF_PI_F, &off);
  EXPECT_NEAR(off, 0.0f, 1e-4f);
  Hero()->GetPers()->position = Vec3(0, 0, -600);  // behind the point: out, and done
  EXPECT_TRUE(Step(cover));
  EXPECT_EQ(Clip(soldier), HIDE_OUT);
  EXPECT_EQ(cover.inCover, 0);
}

// ---- death and knock-down -------------------------------------------------------

struct RagdollRecord {
  std::vector<std::pair<int32_t, float>> impulses;  // bone, force
  std::vector<D3DXVECTOR3> points;                  // where each impulse acts
  std::vector<bool> kinematic;
  int released = 0;
};
RagdollRecord* g_Ragdoll = nullptr;

class DeathTest : public CombatTest {
 protected:
  void SetUp() override {
    CombatTest::SetUp();
    g_Ragdoll = &record_;
    ragdoll_->setRagdollKinematic = [](int32_t, bool k) { return g_Ragdoll->kinematic.push_back(k), true; };
    ragdoll_->ragdollBoneImpulse = [](int32_t, int32_t bone, const D3DXVECTOR3& point, const D3DXVECTOR3&,
                                      float force) {
      g_Ragdoll->points.push_back(point);
      return g_Ragdoll->impulses.emplace_back(bone, force), true;
    };
    ragdoll_->ragdollRootPosition = [](int32_t, D3DXVECTOR3* out) { return *out = Vec3(1, 2, 3), true; };
    ragdoll_->releasePersonRagdoll = [](int32_t) { return ++g_Ragdoll->released, true; };
  }
  void TearDown() override {
    g_Ragdoll = nullptr;
    CombatTest::TearDown();
  }
  // The person's ragdoll follows its animation.
  static void Kinematic(CEntity* e) {
    e->GetPers()->ragdollBuilt = 1;
    e->GetPers()->ragdollMode = 1;
  }

  RagdollRecord record_;
  // The ragdoll operations record what the behaviors ask.
  ScopedServiceGroup<RagdollServices> ragdoll_{g_App.ragdoll, g_App.ragdoll};
  std::vector<std::pair<int32_t, int32_t>> stopped_, dropped_;
  ScopedService<decltype(g_App.combat.stopPersWeaponEmitters)> stop_{
      g_App.combat.stopPersWeaponEmitters, [this](int32_t p, int32_t hand) { stopped_.emplace_back(p, hand); }};
  ScopedService<decltype(g_App.tools.dropPersTool)> drop_{
      g_App.tools.dropPersTool, [this](int32_t p, int32_t hand) { dropped_.emplace_back(p, hand); }};
};

TEST_F(DeathTest, TheKillingHitsPushTheRagdollOneFrameAfterTheDeath) {
  CEntity* soldier = Cast(1)[0];
  Kinematic(soldier);
  CDeathRequestEvent request;
  request.desc = {{3, Vec3(0, 100, 0), Vec3(0, 0, 1), 50}, {7, Vec3(0, 90, 0), Vec3(1, 0, 0), 20},
                  {1, Vec3(0, 10, 0), Vec3(0, 1, 0), 5}};
  CDieBehavior die(&request);
  EXPECT_FALSE(die.interruptible);
  die.SetEntity(soldier);
  die.Activate();
  const Person* p = soldier->GetPers();
  EXPECT_EQ(p->dead, 1);
  EXPECT_EQ(p->health, 0.0f);
  EXPECT_EQ(p->ragdollMode, 2);
  EXPECT_EQ(record_.kinematic, std::vector<bool>{false});
  EXPECT_FALSE(soldier->GetAbility(SLOT_ANIMATION)->enabled);
  EXPECT_FALSE(soldier->GetAbility(SLOT_RAGDOLL)->enabled);
  const int32_t i = soldier->GetPersIndex();
  EXPECT_EQ(stopped_, (std::vector<std::pair<int32_t, int32_t>>{{i, 2}, {i, 4}}));
  EXPECT_EQ(dropped_, (std::vector<std::pair<int32_t, int32_t>>{{i, 2}, {i, 4}}));

  EXPECT_FALSE(Step(die, 0.01f));  // within the frame: nothing yet
  EXPECT_TRUE(record_.impulses.empty());
  EXPECT_FALSE(Step(die, 0.01f));
  EXPECT_EQ(record_.impulses, (std::vector<std::pair<int32_t, float>>{{3, 50.0f}, {7, 20.0f}, {1, 5.0f}}));
  // Each at its hit's point, not at the body's middle.
  EXPECT_EQ(record_.points, (std::vector<D3DXVECTOR3>{{0, 100, 0}, {0, 90, 0}, {0, 10, 0}}));
  EXPECT_FALSE(Step(die, 0.01f));
  EXPECT_EQ(record_.impulses.size(), 3u);
  EXPECT_EQ(soldier->Ability<CRpgAb>(SLOT_RPG)->Param(RPG_HP).GetFloat(), -1.0f);
  EXPECT_FALSE(HeroDead);
}

TEST_F(DeathTest, ACorpseGoesOnlyAfterItsLifeTimeSpentOutOfView) {
  CEntity* soldier = Cast(1)[0];
  Kinematic(soldier);
  CDieBehavior die(nullptr);
  die.SetEntity(soldier);
  die.Activate();
  Step(die, 0.02f);
  ASSERT_EQ(die.state, CDieBehavior::LYING);
  // In view for a minute; out of view 4 s, looked at, out of view 4 s again.
  soldier->onScreen = true;
  for (int s = 0; s < 60; ++s) Step(die, 1.0f);
  for (bool seen : {false, false, false, false, false, true, false, false, false, false, false}) {
    soldier->onScreen = seen;
    Step(die, 1.0f);
  }
  EXPECT_EQ(record_.released, 0);
  EXPECT_TRUE(soldier->enabled);
  Step(die, 1.0f);  // the fifth second out of view
  EXPECT_EQ(record_.released, 1);
  EXPECT_FALSE(soldier->enabled);
  EXPECT_EQ(soldier->GetPers()->spawned, 0);
  EXPECT_EQ(soldier->GetPers()->placed, 0);
}

TEST_F(DeathTest, TheHerosDeathStartsTheKilledCameraAtTheEye) {
  Cast(1);
  std::vector<D3DXMATRIX> cameras;
  int effectsEnded = 0;
  ScopedService<decltype(g_App.hero.createKilledCamera)> camera{g_App.hero.createKilledCamera,
                                                                [&](const D3DXMATRIX& m) { cameras.push_back(m); }};
  ScopedService<decltype(g_App.tools.endHeroToolEffect)> effect{g_App.tools.endHeroToolEffect,
                                                                [&] { ++effectsEnded; }};
  g_Camera.eye = D3DXVECTOR3(10, 160, 20);
  CDieBehavior die(nullptr);
  die.SetEntity(Hero());
  die.Activate();
  EXPECT_TRUE(HeroDead);
  EXPECT_TRUE(KilledViewPosition == Vec3(10, 160, 20));
  ASSERT_EQ(cameras.size(), 1u);
  EXPECT_EQ(cameras[0]._41, 10.0f);
  EXPECT_EQ(cameras[0]._42, 160.0f);
  EXPECT_EQ(cameras[0]._43, 20.0f);
  EXPECT_EQ(effectsEnded, 1);
  EXPECT_EQ(Hero()->GetPers()->dead, 1);
  EXPECT_EQ(die.state, CDieBehavior::STARTED);  // no ragdoll: nothing more happens
}

TEST(RisePose, TheRootBonesXAxisUpMeansLyingOnTheBack) {
  struct Case {
    float roll;  // degrees about z
    const char* pose;
  };
  for (const Case& c : {Case{90, "LookUp"}, Case{30, "LookUp"}, Case{-90, "LookDown"}, Case{0, "LookDown"}}) {
    D3DXMATRIX m, moved;
    D3DXMatrixRotationZ(&m, c.roll * kDeg);
    D3DXMatrixTranslation(&moved, 0, -500, 0);  // far below: the translation does not count
    D3DXMatrixMultiply(&m, &m, &moved);
    EXPECT_STREQ(RisePoseFor(m), c.pose) << c.roll;
  }
}

TEST_F(DeathTest, AKnockedDownSoldierLiesStandsUpAndWatchesWhatItWatchedBefore) {
  CEntity* soldier = Cast(1)[0];
  Kinematic(soldier);
  auto* per = soldier->Ability<CPerceptionAb>(SLOT_PERCEPTION);
  per->SetTarget(Hero());
  DamageDesc hit;
  hit.hitBone = 4;
  hit.impulse = 80;
  hit.hitPoint = Vec3(5, 120, -5);
  auto knock = std::make_unique<CCriticalDamageBehavior>(hit);
  knock->SetEntity(soldier);
  knock->Activate();
  EXPECT_FALSE(Step(*knock));
  EXPECT_EQ(record_.impulses, (std::vector<std::pair<int32_t, float>>{{4, 80.0f}}));
  EXPECT_EQ(record_.points, (std::vector<D3DXVECTOR3>{{5, 120, -5}}));
  EXPECT_FALSE(soldier->GetAbility(SLOT_RAGDOLL)->enabled);
  per->SetTarget(nullptr);
  EXPECT_FALSE(Step(*knock, 1.9f));
  EXPECT_EQ(knock->state, CCriticalDamageBehavior::LYING);  // "LieTime" 2
  EXPECT_FALSE(Step(*knock, 0.2f));
  EXPECT_EQ(knock->pose, "LookDown");  // the figure has no bone state: face down
  EXPECT_EQ(soldier->GetPers()->ragdollMode, 1);
  EXPECT_FALSE(Step(*knock));  // no timed motion runs: the stand-up clip
  EXPECT_EQ(Clip(soldier), STAND_UP_CLIP);
  EXPECT_TRUE(soldier->GetAbility(SLOT_RAGDOLL)->enabled);
  EXPECT_TRUE(Step(*knock));
  knock.reset();
  EXPECT_EQ(per->target, Hero());
}

}  // namespace
}  // namespace entitytest
