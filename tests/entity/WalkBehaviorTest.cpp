// The walking behaviors on the test figure over an in-memory way-point web:
// the move step (arrival, stuck check, merge, strafing, turning), the look-at
// and near turns, the clip behaviors and the two patrols. The test scripts the
// clips: it sets the frames the root motion runs over and the clip's end.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/ClipBehaviors.h"
#include "Entity/Misc/PatrolPath.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Entity/WalkBehaviors.h"
#include "Misc/ConfigNode.h"
#include "Misc/DebugQueue.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/FrameRender.h"
#include "persons/WayPoint.h"
#include "tests/ScopedServices.h"
#include "tests/entity/AnimFigure.h"
#include "tests/entity/NavFixture.h"

namespace entitytest {
namespace {

constexpr float kDeg = 0.017453292f;
// Clip ids of the walker's mapping (the figure's motions: 1 walks 5 units a frame).
constexpr int32_t FORWARD = 1, BACKWARD = 4, LEFT = 5, RIGHT = 6, ROTATE_LEFT = 7, ROTATE_RIGHT = 8, CHOKE_END = 9;

std::string WalkerXml(bool rotate) {
  return std::string(R"(<entity><RpgAb WayPointGroup="0"/><AnimationAb><mapping><nowpn>
    <stay><idle id="3"/></stay>)") +
         (rotate ? R"(<rotate><left id="7"/><right id="8"/></rotate>)" : "") +
         R"(<move><walk><forward><normal id="1"/></forward><backward><normal id="4"/></backward>
      <left><normal id="5"/></left><right><normal id="6"/></right></walk></move>
    <suffer_anim><a id="4"/></suffer_anim><suffer_block><a id="5"/></suffer_block>
    <asphyxiate><start><a id="6"/></start><end><a id="9"/></end></asphyxiate>
    </nowpn></mapping></AnimationAb></entity>)";
}

class WalkTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    g_WayPoints.clear();
    GetGameClock()->current = 10.0f;
    ms_srand(7);
    DropDebugQueues();
  }
  void TearDown() override {
    CEventDispatcher::Get().DeleteAll();
    g_Game.aiObjects = nullptr;
    PatrolPathRegistry::Destroy();
    g_WayPoints.clear();
    DropDebugQueues();
    FigureTest::TearDown();
  }
  // `count` walkers at the origin facing +z (the player is person `hero`, -1 none);
  // without movers, so that the root motion moves them.
  std::vector<CEntity*> Walkers(int count, bool rotate = true, int32_t hero = -1) {
    std::vector<CEntity*> out;
    std::vector<int32_t> index;
    for (int i = 0; i < count; ++i) {
      const std::string name = "walker" + std::to_string(i);
      TestDir::Write("persons/" + name + ".xml", WalkerXml(rotate));
      index.push_back(Add(FigurePerson(name)));
    }
    if (hero >= 0) {
      TestDir::Write("persons/mhero.xml", "<entity/>");
      Add(MakePerson("persons/hero.per", 0));
    }
    Make(hero);
    // A new manager comes with a new game clock.
    GetGameClock()->frameDelta = 0.1f;
    GetGameClock()->current = 10.0f;
    for (int32_t i : index) {
      CEntity* e = manager_->GetEntity(i);
      e->DeleteAbility(SLOT_MOVER);
      Place(e, Vec3(0, 0, 0), 0);
      out.push_back(e);
    }
    return out;
  }
  // Places the person facing the direction angle (0: +z).
  static void Place(CEntity* e, const Vec3& at, float facing) {
    e->GetPers()->position = at;
    e->GetPers()->yaw = facing - HALF_PI_F;
  }
  // How far (radians, signed) the person's facing is from the direction angle.
  static float FacingOff(const CEntity* e, float direction) {
    float d = 0;
    ShortestAngleDelta(direction, e->GetPers()->yaw + HALF_PI_F, &d);
    return d;
  }
  // One update 0.1 s later; the clip started last runs `frames` frames (the
  // walk clip 5 units each).
  static bool Step(CBehavior& b, float frames = 0) { return StepFigure(b, frames); }
  static int32_t Clip(const CEntity* e) { return CurrentClip(e); }
  static int WayPoint(const Vec3& at) { return navtest::AddWayPoint(at); }
  static void Link(int a, int b) { navtest::LinkWayPoints(a, b); }
  static CPathTraking OnePointPath(CEntity* e, const Vec3& goal) {
    CPathTraking t;
    t.owner = e;
    t.goal = goal;
    t.points = {goal};
    t.goalGap = 0;
    return t;
  }
  // Nothing blocks the line of sight.
  ScopedService<decltype(g_App.physics.rayCastAny)> rays_{
      g_App.physics.rayCastAny, [](const D3DXVECTOR3&, const D3DXVECTOR3&, float, uint32_t, int) { return false; }};
};

TEST_F(WalkTest, ALevelOverlayKeepsTheAnimationMapping) {
  CEntity* e = Walkers(1)[0];
  TestDir::Write("overlay.xml", R"(<entity group="2"/>)");
  std::unique_ptr<ConfigNode> overlay(LoadXmlConfig("overlay.xml"));
  ASSERT_NE(overlay, nullptr);
  e->Load(overlay.get());
  CMoveBehavior walk(OnePointPath(e, Vec3(0, 0, 3000)));
  walk.SetEntity(e);
  EXPECT_FALSE(Step(walk));
  EXPECT_EQ(Clip(e), FORWARD);
}

TEST_F(WalkTest, MoveArrivesAndGivesUpWhenStuck) {
  CEntity* e = Walkers(1)[0];
  // A one-point path 10 away with arrival 20: one MOVE step, finished.
  CMoveBehavior near(OnePointPath(e, Vec3(10, 0, 0)));
  near.SetEntity(e);
  EXPECT_TRUE(Step(near));
  EXPECT_EQ(near.state, CMoveBehavior::MOVE);

  // Moved (x-z) in the first 5 s; then standing still until 10 s.
  const struct {
    float moved;
    bool stuckAt5;
  } cases[] = {{0, true}, {99, true}, {150, false}};
  for (const auto& c : cases) {
    Place(e, Vec3(0, 0, 0), 0);
    CMoveBehavior far(OnePointPath(e, Vec3(0, 0, 3000)));
    far.SetEntity(e);
    for (int i = 0; i < 48; ++i) ASSERT_FALSE(Step(far)) << c.moved;
    e->GetPers()->position.y += 500;  // height does not count
    e->GetPers()->position.z += c.moved;
    EXPECT_FALSE(Step(far)) << c.moved;
    const bool stuck = Step(far) || Step(far);
    EXPECT_EQ(stuck, c.stuckAt5) << c.moved;
    if (stuck) continue;
    // The window restarted from where it was: 5 s more of standing ends it.
    int steps = 0;
    while (!Step(far) && steps < 100) ++steps;
    EXPECT_NEAR(steps, 49, 2) << c.moved;
  }
}

TEST_F(WalkTest, MoveWalksByRootMotionOnlyWithPerception) {
  CEntity* e = Walkers(1)[0];
  CMoveBehavior walk(OnePointPath(e, Vec3(0, 0, 3000)));
  walk.SetEntity(e);
  EXPECT_FALSE(Step(walk));
  EXPECT_EQ(Clip(e), FORWARD);
  const float z = e->GetPers()->position.z;
  EXPECT_FALSE(Step(walk, 2));
  EXPECT_NEAR(e->GetPers()->position.z - z, 10.0f, 1e-3f);

  // Without perception: no walking, no turning; the stuck check ends it.
  e->DeleteAbility(SLOT_PERCEPTION);
  Place(e, Vec3(0, 0, 0), 1.0f);
  CMoveBehavior blind(OnePointPath(e, Vec3(0, 0, 3000)));
  blind.SetEntity(e);
  bool finished = false;
  for (int i = 0; i < 49; ++i) finished = finished || Step(blind, 2);
  EXPECT_FALSE(finished);
  EXPECT_EQ(Vec3(e->GetPers()->position).Length(), 0.0f);
  EXPECT_NEAR(FacingOff(e, 1.0f), 0.0f, 1e-5f);
  EXPECT_TRUE(Step(blind, 2) || Step(blind, 2));
}

TEST_F(WalkTest, MergeKeepsThePathForANearGoalAndPlansForAFarOne) {
  const int a = WayPoint(Vec3(0, 0, 0)), b = WayPoint(Vec3(500, 0, 0)), c = WayPoint(Vec3(1000, 0, 0)),
            d = WayPoint(Vec3(1000, 0, 60));
  Link(a, b), Link(b, c), Link(c, d);
  CEntity* e = Walkers(1)[0];
  CMoveBehavior walk(Vec3(1000, 0, 0));
  walk.SetEntity(e);
  EXPECT_FALSE(Step(walk));
  ASSERT_NE(walk.path, nullptr);
  const Vec3 first = walk.path->goal;
  EXPECT_EQ(first, Vec3(1000, 0, 0));
  walk.MergeFrom(new CMoveBehavior(Vec3(1000, 0, 40)));
  EXPECT_EQ(walk.goal, Vec3(1000, 0, 40));
  ASSERT_NE(walk.path, nullptr);
  EXPECT_EQ(walk.path->goal, first);
  walk.MergeFrom(new CMoveBehavior(Vec3(1000, 0, 60)));
  ASSERT_NE(walk.path, nullptr);
  EXPECT_EQ(walk.path->goal, Vec3(1000, 0, 60));
  // A goal out of sight of every way point: planning fails and the behavior ends.
  g_App.physics.rayCastAny = [](const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float length, uint32_t, int) {
    return from.x > 4000 || from.x + dir.x * length > 4000;
  };
  walk.MergeFrom(new CMoveBehavior(Vec3(5000, 0, 5000)));
  EXPECT_EQ(walk.path, nullptr);
  EXPECT_TRUE(Step(walk));
}

TEST_F(WalkTest, StrafingChoosesTheClipBySector) {
  CEntity* e = Walkers(1)[0];
  CMoveBehavior walk(Vec3(0, 0, 1000));
  walk.SetEntity(e);
  walk.moveMode = 0;
  // Walking along +z; the watched entity at `watched` (the boundaries exactly
  // on the diagonals).
  const struct {
    Vec3 watched;
    float angle;
    int32_t clip;
    float offset;
  } cases[] = {{Vec3(0, 0, 500), 0, FORWARD, 0},
               {Vec3(-500, 0, 500), 45, RIGHT, HALF_PI_F},
               {Vec3(500, 0, 500), -45, LEFT, -HALF_PI_F},
               {Vec3(-500, 0, 510), 44.43f, FORWARD, 0},
               {Vec3(500, 0, 510), -44.43f, FORWARD, 0},
               {Vec3(-500, 0, -490), 134.42f, RIGHT, HALF_PI_F},
               {Vec3(-500, 0, -500), 135, BACKWARD, 3.14159265f},
               {Vec3(500, 0, -500), -135, BACKWARD, -3.14159265f},
               {Vec3(500, 0, -490), -134.42f, LEFT, -HALF_PI_F}};
  for (const auto& c : cases) {
    float offset = 99, angle = 0;
    const AnimationDesc* clip = walk.ChooseStrafeAnim(Vec3(0, 0, 0), Vec3(0, 0, 1000), c.watched, offset, false, angle);
    ASSERT_NE(clip, nullptr) << c.angle;
    EXPECT_EQ(clip->id, c.clip) << c.angle;
    EXPECT_NEAR(offset, c.offset, 1e-5f) << c.angle;
    EXPECT_NEAR(angle, c.angle, 0.01f) << c.angle;
  }
}

TEST_F(WalkTest, StrafingKeepsTheClipUntilTheAngleChangesBy55) {
  auto walkers = Walkers(2);
  CEntity* e = walkers[0];
  auto* perception = e->Ability<CPerceptionAb>(SLOT_PERCEPTION);
  perception->target = walkers[1];
  perception->watchWhileMoving = true;
  auto watchAt = [&](float angle) {
    const float b = -angle * kDeg;
    walkers[1]->GetPers()->position = Vec3(500 * std::sin(b), 0, 500 * std::cos(b));
  };
  CMoveBehavior walk(OnePointPath(e, Vec3(0, 0, 3000)));
  walk.SetEntity(e);
  watchAt(0);
  EXPECT_FALSE(Step(walk));
  EXPECT_EQ(Clip(e), FORWARD);
  watchAt(50);
  EXPECT_FALSE(Step(walk));
  EXPECT_EQ(Clip(e), FORWARD);
  EXPECT_EQ(walk.strafeOffset, 0.0f);
  watchAt(60);
  EXPECT_FALSE(Step(walk));
  EXPECT_EQ(Clip(e), RIGHT);
  EXPECT_NEAR(walk.strafeOffset, HALF_PI_F, 1e-6f);
  // Facing the walk direction less the offset: toward the watched entity.
  for (int i = 0; i < 5; ++i) Step(walk);
  EXPECT_LT(std::fabs(FacingOff(e, -60 * kDeg)), 45 * kDeg);
}

TEST_F(WalkTest, APointBehindRotatesOrTurnsInPlace) {
  for (bool rotate : {true, false}) {
    CEntity* e = Walkers(1, rotate)[0];
    CMoveBehavior walk(OnePointPath(e, Vec3(10, 0, -3000)));
    walk.SetEntity(e);
    EXPECT_FALSE(Step(walk, 2)) << rotate;
    if (rotate) {
      EXPECT_EQ(walk.state, CMoveBehavior::ROTATE);
      EXPECT_FALSE(walk.stuckTimer.active);
      ASSERT_NE(walk.rotation, nullptr);
      // The look-at plays the rotate clip on the next update (the point is to the right).
      Step(walk);
      EXPECT_EQ(Clip(e), ROTATE_RIGHT);
    } else {
      EXPECT_EQ(walk.state, CMoveBehavior::MOVE);
      EXPECT_TRUE(walk.turningInPlace);
      // 500 degrees a second for 0.1 s, without a step forward.
      EXPECT_NEAR(FacingOff(e, 50 * kDeg), 0.0f, 1e-4f);
      EXPECT_EQ(Vec3(e->GetPers()->position).LengthXZ(), 0.0f);
    }
  }
}

TEST_F(WalkTest, LookAtPicksTheRotateClipAndEnds) {
  CEntity* e = Walkers(1)[0];
  const struct {
    Vec3 point;
    int32_t clip;
    bool finishedAtOnce;
  } cases[] = {
      {Vec3(0, 0, 500), ROTATE_LEFT, true},                    // exactly ahead: left
      {Vec3(500 * std::sin(3 * kDeg), 0, 500 * std::cos(3 * kDeg)), ROTATE_RIGHT, true},  // within 5 degrees
      {Vec3(500, 0, 0), ROTATE_RIGHT, false},
      {Vec3(-500, 0, 0), ROTATE_LEFT, false},
  };
  for (const auto& c : cases) {
    Place(e, Vec3(0, 0, 0), 0);
    CLookAtBehavior look(c.point);
    look.SetEntity(e);
    look.Activate();
    EXPECT_EQ(Step(look), c.finishedAtOnce) << c.point.x;
    EXPECT_EQ(Clip(e), c.clip) << c.point.x;
  }
  // The clip's end ends the turn.
  CLookAtBehavior look(Vec3(500, 0, 0));
  look.SetEntity(e);
  EXPECT_FALSE(Step(look));
  e->GetPers()->trackA.endState = 1;
  EXPECT_TRUE(Step(look));
  e->GetPers()->trackA.endState = 0;
  // An entity look-at without its entity finishes at once, without a clip.
  e->Ability<CAnimationAb>(SLOT_ANIMATION)->PlayAnimationDesc(nullptr, true);
  CLookAtBehavior none(static_cast<CEntity*>(nullptr));
  none.SetEntity(e);
  const int32_t before = Clip(e);
  EXPECT_TRUE(Step(none));
  EXPECT_EQ(Clip(e), before);
}

TEST_F(WalkTest, NearTurnsToThePlayerWhenMoreThan90DegreesOff) {
  auto walkers = Walkers(1, true, 1);
  CEntity* e = walkers[0];
  Person* hero = manager_->GetPlayer()->GetPers();
  const struct {
    Vec3 player;
    int32_t state;
  } cases[] = {{Vec3(300, 0, 300), 1}, {Vec3(-300, 0, 300), 1}, {Vec3(100, 0, -300), 2}, {Vec3(-100, 0, -300), 2}};
  for (const auto& c : cases) {
    Place(e, Vec3(0, 0, 0), 0);
    hero->position = c.player;
    CNearBehavior near;
    near.SetEntity(e);
    EXPECT_FALSE(Step(near)) << c.player.x << " " << c.player.z;
    EXPECT_EQ(near.state, c.state) << c.player.x << " " << c.player.z;
    EXPECT_EQ(near.rotation != nullptr, c.state == 2);
  }
  // The angle text (degrees by 3.14159) goes to the debug queue, which every
  // frame empties, drawn or not: it never piles up.
  hero->position = Vec3(0, 0, 300);
  DropDebugQueues();
  CNearBehavior near;
  near.SetEntity(e);
  for (int i = 0; i < 20; ++i) {
    Step(near);
    ASSERT_EQ(QueuedDebugTexts().size(), 1u);
    App_Render();
    ASSERT_TRUE(QueuedDebugTexts().empty());
  }
}

TEST_F(WalkTest, NearWithoutAPlayerPlaysIdleClipsAndNeverTurns) {
  CEntity* e = Walkers(1)[0];
  CNearBehavior near;
  near.SetEntity(e);
  for (int i = 0; i < 6; ++i) {
    e->GetPers()->trackA.endState = uint8_t(i % 2);
    EXPECT_FALSE(Step(near));
    EXPECT_NE(near.state, 2);
    EXPECT_NEAR(FacingOff(e, 0), 0.0f, 1e-6f);
  }
  EXPECT_EQ(Clip(e), 3);
}

TEST_F(WalkTest, ClipBehaviorsPlayAndEnd) {
  CEntity* e = Walkers(1)[0];
  CAnimationBehavior clip(12);
  clip.SetEntity(e);
  clip.DebugDraw();
  ASSERT_EQ(QueuedDebugTexts().size(), 1u);
  EXPECT_EQ(QueuedDebugTexts()[0].text, "Animation ( 12 ) A");
  CAnimationBehavior walk(FORWARD);
  walk.SetEntity(e);
  walk.instant = 1;
  e->GetPers()->trackA.blendOnChange = 1;
  EXPECT_FALSE(Step(walk));
  EXPECT_EQ(e->GetPers()->trackA.blendOnChange, 0);
  const float z = e->GetPers()->position.z;
  EXPECT_FALSE(Step(walk, 2));
  EXPECT_NEAR(e->GetPers()->position.z - z, 10.0f, 1e-3f);
  e->GetPers()->trackA.endState = 1;
  EXPECT_TRUE(Step(walk));
  e->GetPers()->trackA.endState = 0;

  // The suffer kind chooses the clip: 3 (parried) "suffer_block", else "suffer_anim".
  for (int32_t kind : {0, 1, 2, 3}) {
    CSufferEvent hit;
    hit.desc.kind = kind;
    CAnimationSufferBehavior suffer(nullptr, &hit);
    suffer.SetEntity(e);
    EXPECT_FALSE(Step(suffer)) << kind;
    EXPECT_EQ(Clip(e), kind == 3 ? LEFT : BACKWARD) << kind;
  }
}

TEST_F(WalkTest, AsphyxiateReleaseAndTheHeroesHold) {
  CEntity* e = Walkers(1)[0];
  ScopedServiceGroup<HeroServices> hero(g_App.hero);
  int32_t held = e->GetPersIndex();
  hero->heroLockedTarget = [&held](int32_t* index) {
    *index = held;
    return true;
  };
  CAsphyxiateBehavior choke;
  choke.SetEntity(e);
  EXPECT_FALSE(choke.interruptible);
  // Released before the start clip began: the end clip is set up, then the
  // start clip starts over it.
  CAsphyxiateEvent release;
  EXPECT_TRUE(choke.OnEvent(&release));
  EXPECT_EQ(choke.released, 1);
  EXPECT_EQ(Clip(e), CHOKE_END);
  EXPECT_FALSE(Step(choke));
  EXPECT_EQ(Clip(e), RIGHT);
  e->GetPers()->trackA.endState = 1;
  EXPECT_TRUE(Step(choke));

  // While the hero holds this person nothing is posted; once he holds another
  // one, the release is posted to it.
  CAsphyxiateBehavior held2;
  held2.SetEntity(e);
  e->GetPers()->trackA.endState = 0;
  Step(held2);
  EXPECT_EQ(CEventDispatcher::Get().PendingCount(), 0u);
  held = 99;
  Step(held2);
  EXPECT_EQ(CEventDispatcher::Get().PendingCount(), 1u);
}

// Navigation markers of one route over way points of group 0, linked in order
// (closed: the last links back to the first).
class PatrolTest : public WalkTest {
 protected:
  std::vector<AIObjNavigation*> Route(const std::vector<Vec3>& points, bool closed) {
    g_WayPoints.clear();
    auto* markers = new SpecAIObjectsManager();
    markers_.reset(markers);
    g_Game.aiObjects = markers;
    std::vector<AIObjNavigation*> out;
    for (const Vec3& at : points) {
      auto* m = new AIObjNavigation();
      m->position = at;
      m->pathName = "r";
      markers->Add(m);
      const int w = WayPoint(at);
      if (!out.empty()) {
        out.back()->next = m;
        m->previous = out.back();
        Link(w - 1, w);
      }
      out.push_back(m);
    }
    if (closed) {
      out.back()->next = out.front();
      out.front()->previous = out.back();
      Link(int(out.size()) - 1, 0);
    }
    PatrolPathRegistry::Rebuild();
    return out;
  }
  // The points the patrol arrives at, in order, walking each step onto its goal.
  static std::vector<int32_t> Arrivals(CPatrolBehavior& patrol, size_t count) {
    std::vector<int32_t> out;
    for (int i = 0; i < 200 && out.size() < count; ++i) {
      const int32_t before = patrol.currentPointId;
      EXPECT_FALSE(Step(patrol));
      if (patrol.currentPointId != before) out.push_back(before);
      if (patrol.move) patrol.owner->GetPers()->position = patrol.move->goal;
    }
    return out;
  }
  void TearDown() override {
    WalkTest::TearDown();
    markers_.reset();
  }
  std::unique_ptr<SpecAIObjectsManager> markers_;
};

TEST_F(PatrolTest, OpenChainTurnsBackAndClosedChainLoops) {
  CEntity* e = Walkers(1)[0];
  auto open = Route({Vec3(0, 0, 0), Vec3(400, 0, 0), Vec3(800, 0, 0)}, false);
  Place(e, Vec3(450, 0, 200), 0);
  CPatrolBehavior patrol("r");
  patrol.SetEntity(e);
  patrol.Activate();
  ASSERT_EQ(patrol.currentPoint, open[1]);
  const int32_t a = open[0]->id, b = open[1]->id, c = open[2]->id;
  EXPECT_EQ(Arrivals(patrol, 5), (std::vector<int32_t>{b, c, b, a, b}));
  EXPECT_NE(LogText().find("CPatrolBehavior [0] reached navigation point " + std::to_string(c) +
                           " at (800.0, 0.0, 0.0)"),
            std::string::npos);

  auto loop = Route({Vec3(0, 0, 0), Vec3(400, 0, 0), Vec3(400, 0, 400)}, true);
  Place(e, Vec3(450, 0, 50), 0);
  CPatrolBehavior round("r");
  round.SetEntity(e);
  round.Activate();
  const int32_t l0 = loop[0]->id, l1 = loop[1]->id, l2 = loop[2]->id;
  EXPECT_EQ(Arrivals(round, 6), (std::vector<int32_t>{l1, l2, l0, l1, l2, l0}));

  // No route of the name: finished at once.
  CPatrolBehavior lost("nowhere");
  lost.SetEntity(e);
  lost.Activate();
  EXPECT_TRUE(Step(lost));
}

TEST_F(PatrolTest, MotionSoundEveryThirtySecondsOfWalking) {
  CEntity* e = Walkers(1)[0];
  Route({Vec3(0, 0, 0), Vec3(0, 0, 3000)}, false);
  CPatrolBehavior patrol("r");
  patrol.SetEntity(e);
  patrol.Activate();
  std::vector<size_t> calls;
  for (int i = 1; i <= 610; ++i) {
    Step(patrol);
    if (i == 299 || i == 301 || i == 599 || i == 605) calls.push_back(CEventDispatcher::Get().PendingCount());
  }
  EXPECT_EQ(calls, (std::vector<size_t>{0, 1, 1, 2}));
}

TEST_F(WalkTest, PatrolAtPointSpreadsOverReservedWayPoints) {
  const int root = WayPoint(Vec3(0, 0, 0));
  Link(root, WayPoint(Vec3(600, 0, 0)));
  Link(root, WayPoint(Vec3(0, 0, 600)));
  auto walkers = Walkers(2);
  std::vector<Vec3> goals;
  for (CEntity* e : walkers) {
    CPatrolAtPointBehavior patrol(Vec3(0, 0, 0), 500 * 0.01f);
    EXPECT_EQ(patrol.radius, 5.0f);
    patrol.SetEntity(e);
    EXPECT_FALSE(Step(patrol));
    ASSERT_NE(patrol.move, nullptr);
    ASSERT_NE(patrol.move->path, nullptr);
    goals.push_back(patrol.move->goal);
  }
  EXPECT_NE(goals[0], goals[1]);
  for (const Vec3& g : goals) {
    EXPECT_GT(g.Length(), 500.0f);
    for (const ::WayPoint& w : g_WayPoints)
      if (Vec3(w.position) == g) {
        EXPECT_NEAR(w.busyUntil, GetGameClock()->current + 5.0f, 0.11f);
      }
  }
}

}  // namespace
}  // namespace entitytest
