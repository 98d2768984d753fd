// The investigation and flight behaviors on the test figure over an in-memory
// way-point web: wandering (events, the end of its time, merging), search and
// pursuit, check and found-corpse, and fear. The test scripts the clips (their
// frames and their end) and steps the game clock by hand; what the behaviors
// call out reaches a recording brain of each soldier.
#include <cmath>
#include <string>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/FearBehavior.h"
#include "Entity/SearchBehaviors.h"
#include "Entity/WalkBehaviors.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "persons/WayPoint.h"
#include "tests/ScopedServices.h"
#include "tests/entity/AnimFigure.h"
#include "tests/entity/NavFixture.h"

namespace entitytest {
namespace {

// Clip ids of the soldiers' mapping (the figure's motions: 1 walks 5 units a frame).
constexpr int32_t WALK = 1, TO_STAY = 4, SEARCH = 5, NOTHING_FOUND = 6, CLIP_OVER_CORPSE = 9,
                  COWER = 9;

struct Mapping {
  bool search = true, nothingFound = true, rotate = false;
};

// The same clips for both weapon groups; the fear clips live under "nowpn".
std::string SoldierXml(const Mapping& m) {
  std::string group = R"(<stay><idle id="3"/></stay><to_stay><normal id="4"/><battle id="4"/></to_stay>
      <move><walk><forward><normal id="1"/></forward></walk></move><foundcorpse><kneel id="9"/></foundcorpse>)";
  if (m.search) group += R"(<search><look id="5"/></search>)";
  if (m.nothingFound) group += R"(<nothingfound><shrug id="6"/></nothingfound>)";
  if (m.rotate) group += R"(<rotate><left id="7"/><right id="8"/></rotate>)";
  return R"(<entity group="1"><RpgAb WayPointGroup="0"/><AnimationAb><mapping><nowpn>)" + group +
         R"(<fear><move><walk><forward><normal id="1"/></forward></walk></move><action><cower id="9"/></action></fear>
         </nowpn><avtomat>)" +
         group + "</avtomat></mapping></AnimationAb></entity>";
}

class SearchTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    g_WayPoints.clear();
    ms_srand(11);
  }
  void TearDown() override {
    CEventDispatcher::Get().DeleteAll();
    g_WayPoints.clear();
    FigureTest::TearDown();
  }
  // `count` soldiers at the origin facing +z, without movers (root motion
  // moves them), each with a brain that records the speaker codes sent to it.
  std::vector<CEntity*> Soldiers(int count, const Mapping& m = {}) {
    // The manager going releases the clip chooser: it goes before the next one is made.
    g_Game.entityManager = nullptr;
    manager_.reset();
    std::vector<int32_t> index;
    for (int i = 0; i < count; ++i) {
      const std::string name = "searcher" + std::to_string(i);
      TestDir::Write("persons/" + name + ".xml", SoldierXml(m));
      index.push_back(Add(FigurePerson(name)));
    }
    Make(-1);
    GetGameClock()->frameDelta = 0.1f;
    GetGameClock()->current = 10.0f;
    std::vector<CEntity*> out;
    calls_.assign(size_t(count), {});
    alerts_.assign(size_t(count), {});
    for (size_t k = 0; k < index.size(); ++k) {
      CEntity* e = manager_->GetEntity(index[k]);
      e->DeleteAbility(SLOT_MOVER);
      e->GetPers()->position = Vec3(0, 0, 0);
      e->GetPers()->yaw = -HALF_PI_F;
      Brain(index[k])->onEvent = [this, k](CEvent* ev) {
        if (ev->type == EVENT_SPEAKER) calls_[k].push_back(*static_cast<int32_t*>(ev->GetData()));
        if (ev->type == EVENT_WANDER && !ev->target) alerts_[k].push_back(*static_cast<float*>(ev->GetData()));
      };
      out.push_back(e);
    }
    return out;
  }
  static void Arm(CEntity* e) {
    auto* rpg = e->Ability<CRpgAb>(SLOT_RPG);
    rpg->SetWeaponGroup("avtomat");
    rpg->armed = true;
  }
  static const std::string& Group(const CEntity* e) { return e->Ability<CRpgAb>(SLOT_RPG)->weaponGroup; }
  // One update 0.1 s later; the clip that plays runs `frames` frames and has
  // ended when `ended`. The events posted meanwhile are delivered.
  static bool Step(CBehavior& b, float frames = 0, bool ended = true) {
    const bool finished = StepFigure(b, frames, ended ? 1 : 0);
    CEventDispatcher::Get().Dispatch();
    return finished;
  }
  static int32_t Clip(const CEntity* e) { return CurrentClip(e); }
  static int WayPoint(const Vec3& at) { return navtest::AddWayPoint(at); }
  static void Link(int a, int b) { navtest::LinkWayPoints(a, b); }
  // A straight chain of way points along +z from the origin, `gap` apart.
  static void Chain(int count, float gap) {
    for (int i = 0; i < count; ++i) {
      WayPoint(Vec3(0, 0, gap * float(i)));
      if (i > 0) Link(i - 1, i);
    }
  }
  // The codes called out by soldier `k` since the last look.
  std::vector<int32_t> Calls(size_t k) {
    std::vector<int32_t> out;
    out.swap(calls_[k]);
    return out;
  }
  static float Now() { return GetGameClock()->current; }

  std::vector<std::vector<int32_t>> calls_;
  std::vector<std::vector<float>> alerts_;  // the radii of the wander calls to all
  // Walls the eye rays and paths meet (none unless the test adds them).
  std::vector<navtest::Wall> walls_;
  ScopedService<decltype(g_App.physics.rayCastAny)> rays_{
      g_App.physics.rayCastAny, [this](const D3DXVECTOR3& origin, const D3DXVECTOR3& dir, float length, uint32_t, int) {
        for (const navtest::Wall& w : walls_)
          if (navtest::SegmentHitsBox(Vec3(origin), Vec3(dir), length, w)) return true;
        return false;
      }};
};

TEST_F(SearchTest, WanderTakesNoisesAndDangersNearThePerson) {
  auto soldiers = Soldiers(2);
  CEntity* e = soldiers[0];
  CEntity* other = soldiers[1];
  const struct {
    int32_t type;
    bool sameGroup;
    float distance;
    bool taken, moves;
    std::vector<int32_t> calls;
  } cases[] = {
      {EVENT_DANGEROUS, false, 450, true, true, {SPEAK_DANGEROUS}},
      {EVENT_DANGEROUS, false, 550, true, false, {}},
      {EVENT_SOUND, false, 500, true, true, {SPEAK_UNDANGEROUS}},
      {EVENT_SOUND, true, 10, false, false, {}},
      {EVENT_WANDER, false, 10, false, false, {}},
  };
  for (const auto& c : cases) {
    e->hostilityGroup = 1;
    other->hostilityGroup = c.sameGroup ? 1 : 2;
    CWanderBehavior wander(Vec3(0, 0, -1000));
    wander.SetEntity(e);
    const Vec3 at(c.distance, 0, 0);
    CSoundEvent sound;
    CDangerousEvent danger;
    CWanderEvent call;
    CEvent* ev = c.type == EVENT_SOUND ? static_cast<CEvent*>(&sound)
                 : c.type == EVENT_DANGEROUS ? static_cast<CEvent*>(&danger) : &call;
    sound.SetDesc(at, 300), danger.SetDesc(at, 300);
    ev->sender = other;
    EXPECT_EQ(wander.OnEvent(ev), c.taken) << c.type << " " << c.distance;
    EXPECT_EQ(wander.centre, c.moves ? at : Vec3(0, 0, -1000)) << c.type << " " << c.distance;
    CEventDispatcher::Get().Dispatch();
    EXPECT_EQ(Calls(0), c.calls) << c.type << " " << c.distance;
  }
}

TEST_F(SearchTest, WanderEndsAfterSixtySecondsAndPutsTheWeaponAway) {
  for (bool clip : {false, true}) {
    Mapping m;
    m.nothingFound = clip;
    CEntity* e = Soldiers(1, m)[0];
    Arm(e);
    CWanderBehavior wander(Vec3(0, 0, 0));
    wander.SetEntity(e);
    wander.Activate();
    GetGameClock()->current += 70.0f;
    EXPECT_FALSE(Step(wander, 0, false)) << clip;
    EXPECT_EQ(Calls(0), std::vector<int32_t>{SPEAK_NOTHING_FOUND}) << clip;
    if (clip) {
      EXPECT_EQ(wander.state, CWanderBehavior::NOTHINGFOUND);
      EXPECT_EQ(Clip(e), NOTHING_FOUND);
      EXPECT_FALSE(Step(wander));
    }
    // The put-away: its clip, then the weapon is away and the wander is over.
    EXPECT_EQ(wander.state, CWanderBehavior::TOSTAY) << clip;
    EXPECT_EQ(Clip(e), TO_STAY) << clip;
    EXPECT_FALSE(Step(wander)) << clip;
    EXPECT_EQ(Group(e), "nowpn") << clip;
    EXPECT_TRUE(Step(wander)) << clip;
  }
}

TEST_F(SearchTest, WanderWalksRoundItsCentreAndMergesKeepTheTimer) {
  // Way points round the origin only: a centre far away has none near it.
  const int root = WayPoint(Vec3(0, 0, 0));
  for (const Vec3& at : {Vec3(600, 0, 0), Vec3(0, 0, 600), Vec3(-600, 0, 0)}) Link(root, WayPoint(at));
  CEntity* e = Soldiers(1)[0];
  CWanderBehavior wander(Vec3(0, 0, 0));
  wander.SetEntity(e);
  wander.Activate();
  EXPECT_FALSE(Step(wander, 0, false));
  ASSERT_EQ(wander.state, CWanderBehavior::MOVE);
  ASSERT_NE(wander.move, nullptr);
  const Vec3 goal = wander.move->goal;
  EXPECT_NEAR(goal.Length(), 600.0f, 1e-3f);
  for (const ::WayPoint& w : g_WayPoints)
    EXPECT_NEAR(w.busyUntil, Vec3(w.position) == goal ? Now() + 5.0f : 0.0f, 1e-3f);

  // Arrived: "wondering" and the look round, then the next walk.
  e->GetPers()->position = goal;
  EXPECT_FALSE(Step(wander, 0, false));
  EXPECT_EQ(Calls(0), std::vector<int32_t>{SPEAK_WONDERING});
  EXPECT_EQ(wander.state, CWanderBehavior::LOOK);
  EXPECT_EQ(Clip(e), SEARCH);
  EXPECT_FALSE(Step(wander));
  EXPECT_EQ(wander.state, CWanderBehavior::NOTHING);

  // A newer wander moves the centre; the timer runs on from construction.
  const float started = wander.wanderTimer.start;
  GetGameClock()->current += 3.0f;
  wander.MergeFrom(new CWanderBehavior(Vec3(5000, 0, 5000)));
  EXPECT_EQ(wander.centre, Vec3(5000, 0, 5000));
  EXPECT_EQ(wander.wanderTimer.start, started);
  // No way point near that centre: the walk goes straight to it.
  EXPECT_FALSE(Step(wander, 0, false));
  ASSERT_NE(wander.move, nullptr);
  EXPECT_EQ(wander.move->goal, Vec3(5000, 0, 5000));
}

TEST_F(SearchTest, SearchTakesUpTheRifleOrPlansOrWandersAtOnce) {
  const struct {
    bool web, holding;
    int32_t state;
  } cases[] = {{true, true, CSearchBehavior::MOVE},
               {true, false, CSearchBehavior::TOSTAY},
               {false, true, CSearchBehavior::WANDER}};
  for (const auto& c : cases) {
    g_WayPoints.clear();
    if (c.web) Chain(3, 600);
    CEntity* e = Soldiers(1)[0];
    if (c.holding) Arm(e);
    CSearchBehavior search(Vec3(0, 0, 1250));
    search.SetEntity(e);
    search.Activate();
    EXPECT_FALSE(Step(search, 0, false)) << c.web << c.holding;
    EXPECT_EQ(search.state, c.state) << c.web << c.holding;
    EXPECT_EQ(search.move != nullptr, c.state == CSearchBehavior::MOVE);
    EXPECT_EQ(search.wander != nullptr, c.state == CSearchBehavior::WANDER);
    if (!c.holding) EXPECT_EQ(Clip(e), TO_STAY);
  }
}

TEST_F(SearchTest, SearchWalksCallsOutOnceLooksAndWanders) {
  Chain(3, 600);
  CEntity* e = Soldiers(1)[0];
  Arm(e);
  CSearchBehavior search(Vec3(0, 0, 1250));
  search.SetEntity(e);
  search.Activate();
  EXPECT_FALSE(Step(search));
  ASSERT_EQ(search.state, CSearchBehavior::MOVE);
  const Vec3 chosen(0, 0, 1200);
  EXPECT_EQ(search.move->goal, chosen);
  EXPECT_NEAR(g_WayPoints[2].busyUntil, Now() + 5.0f, 1e-3f);
  CMoveBehavior* walk = search.move.get();

  // A newer point while walking: the walk goes on.
  search.MergeFrom(new CSearchBehavior(Vec3(0, 0, 1500)));
  EXPECT_EQ(search.searchPoint, Vec3(0, 0, 1500));
  EXPECT_EQ(search.move.get(), walk);

  int steps = 0;
  while (search.state == CSearchBehavior::MOVE && steps++ < 100) {
    EXPECT_TRUE(Calls(0).empty());
    EXPECT_FALSE(Step(search, 5, false));
  }
  ASSERT_EQ(search.state, CSearchBehavior::LOOK);
  // Walked by the clip to within 200 of the way point, not onto it.
  const float left = chosen.Distance(Vec3(e->GetPers()->position));
  EXPECT_LT(left, 200.0f);
  EXPECT_GE(left, 100.0f);
  EXPECT_EQ(Calls(0), std::vector<int32_t>{SPEAK_SEARCH_TARGET});
  EXPECT_EQ(Clip(e), SEARCH);
  EXPECT_FALSE(Step(search));
  ASSERT_EQ(search.state, CSearchBehavior::WANDER);
  EXPECT_EQ(search.wander->centre, Vec3(0, 0, 1500));
  for (int i = 0; i < 30; ++i) Step(search, 10);
  for (int32_t code : Calls(0)) EXPECT_NE(code, SPEAK_SEARCH_TARGET);
}

TEST_F(SearchTest, PursuitSearchesStandsFiveSecondsAndStartsOver) {
  // No web: each search wanders round the target's position for 60 s.
  Mapping m;
  m.search = m.nothingFound = false;
  auto soldiers = Soldiers(2, m);
  CEntity* e = soldiers[0];
  Person* target = soldiers[1]->GetPers();
  target->position = Vec3(0, 0, 800);
  CPursuitBehavior pursuit(soldiers[1]);
  pursuit.SetEntity(e);
  pursuit.Activate();
  std::vector<int32_t> states;
  std::vector<Vec3> points;
  std::vector<float> entered;
  for (int i = 0; i < 1400 && points.size() < 2; ++i) {
    if (i == 20) target->position = Vec3(300, 0, 900);  // read again only by the next search
    ASSERT_FALSE(Step(pursuit));
    if (states.empty() || states.back() != pursuit.state) {
      states.push_back(pursuit.state);
      entered.push_back(Now());
      if (pursuit.state == CPursuitBehavior::SEARCH) points.push_back(pursuit.search->searchPoint);
    }
  }
  using P = CPursuitBehavior;
  ASSERT_EQ(states, (std::vector<int32_t>{P::TOSTAY, P::SEARCH, P::STAY, P::NOTHING, P::TOSTAY, P::SEARCH}));
  EXPECT_EQ(points, (std::vector<Vec3>{Vec3(0, 0, 800), Vec3(300, 0, 900)}));
  EXPECT_NEAR(entered[3] - entered[2], 5.0f, 0.11f);
  EXPECT_GT(entered[2] - entered[1], 60.0f);

  // Without its entity the pursuit is over: a target index past the table, or none.
  CPursuitBehavior lost(soldiers[1]);
  lost.target.index = 57;
  lost.SetEntity(e);
  EXPECT_TRUE(Step(lost));
  CPursuitBehavior byName;
  byName.SetEntity(e);
  EXPECT_TRUE(Step(byName));
}

TEST_F(SearchTest, CheckReservesItsWayPointAndKeepsWalkingAfterAMerge) {
  const int root = WayPoint(Vec3(0, 0, 0));
  const int nearest = WayPoint(Vec3(0, 0, 1000)), second = WayPoint(Vec3(100, 0, 1000));
  Link(root, nearest), Link(root, second);
  auto soldiers = Soldiers(2);
  std::vector<Vec3> goals;
  for (CEntity* e : soldiers) {
    CCheckBehavior check(Vec3(0, 0, 1050));
    check.SetEntity(e);
    EXPECT_FALSE(Step(check, 0, false));
    ASSERT_EQ(check.state, CCheckBehavior::TO_POINT);
    goals.push_back(check.move->goal);
    // A newer point does not start the walk again.
    CMoveBehavior* walk = check.move.get();
    check.MergeFrom(new CCheckBehavior(Vec3(500, 0, 500)));
    EXPECT_EQ(check.point, Vec3(500, 0, 500));
    EXPECT_FALSE(Step(check, 0, false));
    EXPECT_EQ(check.move.get(), walk);
    EXPECT_EQ(check.state, CCheckBehavior::TO_POINT);
  }
  EXPECT_EQ(goals, (std::vector<Vec3>{g_WayPoints[size_t(nearest)].position, g_WayPoints[size_t(second)].position}));
  // 5 s later the point is free again.
  GetGameClock()->current += 5.0f;
  CCheckBehavior late(Vec3(0, 0, 1050));
  late.SetEntity(soldiers[1]);
  Step(late, 0, false);
  ASSERT_NE(late.move, nullptr);
  EXPECT_EQ(late.move->goal, Vec3(g_WayPoints[size_t(nearest)].position));
}

TEST_F(SearchTest, CheckLooksLowersTheWeaponAndReportsNothingFound) {
  // Without a way point: the look round where it stands (or none).
  for (bool clip : {true, false}) {
    Mapping m;
    m.search = m.nothingFound = clip;
    CEntity* e = Soldiers(1, m)[0];
    Arm(e);
    CCheckBehavior check(Vec3(0, 0, 1000));
    check.SetEntity(e);
    EXPECT_FALSE(Step(check, 0, false));
    EXPECT_EQ(Calls(0), std::vector<int32_t>{SPEAK_SEARCH_TARGET}) << clip;
    if (clip) {
      EXPECT_EQ(check.state, CCheckBehavior::SEARCH_CLIP);
      EXPECT_EQ(Clip(e), SEARCH);
      EXPECT_FALSE(Step(check));
    }
    EXPECT_EQ(check.state, CCheckBehavior::LOWER) << clip;
    EXPECT_EQ(check.toStay->targetGroup, "nowpn");
    bool finished = false;
    for (int i = 0; i < 4 && !finished && check.state == CCheckBehavior::LOWER; ++i) finished = Step(check);
    EXPECT_EQ(Group(e), "nowpn") << clip;
    EXPECT_EQ(finished, !clip) << clip;
    if (clip) {
      EXPECT_EQ(check.state, CCheckBehavior::NOTHING_FOUND);
      EXPECT_EQ(Clip(e), NOTHING_FOUND);
      EXPECT_TRUE(Step(check));
    }
    EXPECT_EQ(Calls(0), std::vector<int32_t>{SPEAK_NOTHING_FOUND}) << clip;
  }
}

TEST_F(SearchTest, FoundCorpseAlertsOthersAndHandsOverToWandering) {
  const int root = WayPoint(Vec3(0, 0, 0));
  Link(root, WayPoint(Vec3(0, 0, 1000)));
  const struct {
    Vec3 corpse;
    bool rotate;
    bool clip;  // the clip over the corpse plays
  } cases[] = {{Vec3(0, 0, 1301), false, false}, {Vec3(-200, 0, 1000), false, true}, {Vec3(-200, 0, 1000), true, true}};
  for (const auto& c : cases) {
    for (::WayPoint& w : g_WayPoints) w.busyUntil = 0;  // free of the last case's walk
    Mapping m;
    m.rotate = c.rotate;
    auto soldiers = Soldiers(2, m);
    CEntity* e = soldiers[0];
    Arm(e);
    auto* behaviors = e->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
    auto* found = new CFoundCorpseBehavior(c.corpse);
    behaviors->SetCurrentBehavior(found);
    EXPECT_FALSE(Step(*found, 0, false));
    ASSERT_EQ(found->state, CFoundCorpseBehavior::MOVETO);
    e->GetPers()->position = found->move->goal;  // the walk's end
    EXPECT_FALSE(Step(*found, 0, false));
    if (c.rotate) {
      // The turn's clip (the corpse is to the left) ends at once.
      EXPECT_EQ(found->state, CFoundCorpseBehavior::LOOKAT);
      ASSERT_NE(found->lookAt, nullptr);
      EXPECT_TRUE(Calls(0).empty());
      EXPECT_FALSE(Step(*found));
      EXPECT_EQ(found->lookAt->started, 1);
    } else {
      // Faces the corpse at once.
      const Vec3 to = c.corpse - Vec3(e->GetPers()->position);
      EXPECT_NEAR(e->GetPers()->yaw + HALF_PI_F, std::atan2(to.x, to.z), 1e-4f);
    }
    EXPECT_EQ(alerts_[1], std::vector<float>{2000.0f});
    EXPECT_TRUE(alerts_[0].empty());
    EXPECT_EQ(found->state, c.clip ? CFoundCorpseBehavior::PLAY : CFoundCorpseBehavior::WANDER);
    EXPECT_EQ(Clip(e) == CLIP_OVER_CORPSE, c.clip);
    if (c.clip) EXPECT_FALSE(Step(*found));
    ASSERT_NE(behaviors->GetPending(), nullptr);
    EXPECT_EQ(behaviors->GetPending()->name, "CWanderBehavior");
    EXPECT_EQ(static_cast<CWanderBehavior*>(behaviors->GetPending())->centre, c.corpse);
    EXPECT_TRUE(Step(*found));
  }
}

// A fear of soldier 1, standing at (0, 0, -1000), by soldier 0 at the origin;
// the way point at (600, 0, 0) is hidden from soldier 1 once the wall stands.
class FearTest : public SearchTest {
 protected:
  void Web() {
    const int root = WayPoint(Vec3(0, 0, 0));
    Link(root, WayPoint(Vec3(600, 0, 0)));
  }
  void AddWall() { walls_.push_back({Vec3(280, -100, -560), Vec3(320, 1000, -440)}); }
  void MakeSoldiers() {
    auto s = Soldiers(2);
    e = s[0];
    feared = s[1];
    feared->GetPers()->position = Vec3(0, 0, -1000);
    perception = e->Ability<CPerceptionAb>(SLOT_PERCEPTION);
  }
  CEntity* e = nullptr;
  CEntity* feared = nullptr;
  CPerceptionAb* perception = nullptr;
};

TEST_F(FearTest, HiddenAtOnceItEndsTenSecondsLaterInAnyState) {
  for (bool hide : {true, false}) {
    g_WayPoints.clear();
    walls_.clear();
    Web();
    if (hide) AddWall();
    MakeSoldiers();
    const float made = Now();
    CFearBehavior fear(feared);
    fear.SetEntity(e);
    EXPECT_FALSE(Step(fear, 0, false));
    EXPECT_EQ(fear.state, hide ? CFearBehavior::FLEEING : CFearBehavior::ACTION) << hide;
    if (hide) {
      EXPECT_EQ(fear.move->goal, Vec3(600, 0, 0));
      EXPECT_TRUE(fear.move->fear);
      EXPECT_EQ(fear.move->arrivalDistance, 50.0f);
    } else {
      EXPECT_EQ(Clip(e), COWER);  // cowers where it stands
    }
    EXPECT_EQ(Calls(0), (hide ? std::vector<int32_t>{SPEAK_FEAR} : std::vector<int32_t>{SPEAK_FEAR, SPEAK_FEAR}));
    bool finished = false;
    while (!finished && Now() < made + 9.5f) finished = Step(fear, 0, false);
    EXPECT_FALSE(finished) << hide;
    GetGameClock()->current = made + 9.999f;
    EXPECT_FALSE(fear.Update()) << hide;
    GetGameClock()->current = made + 10.0f;
    EXPECT_TRUE(fear.Update()) << hide;
  }
}

TEST_F(FearTest, EachFlightAndFearActionCallsOutAndDangerSendsItOff) {
  Web();
  MakeSoldiers();
  CFearBehavior fear(feared);
  fear.SetEntity(e);
  // Nowhere hidden: a fear action; its end starts another while unseen.
  Step(fear, 0, false);
  EXPECT_EQ(Calls(0), (std::vector<int32_t>{SPEAK_FEAR, SPEAK_FEAR}));
  EXPECT_FALSE(Step(fear));
  EXPECT_EQ(fear.state, CFearBehavior::ACTION);
  EXPECT_EQ(Calls(0), std::vector<int32_t>{SPEAK_FEAR});
  // Seen at the end of a fear action: off again on the next update, and the calm time starts over.
  perception->visible = {feared};
  GetGameClock()->current += 8.0f;
  EXPECT_FALSE(Step(fear));
  EXPECT_EQ(fear.state, CFearBehavior::START);
  perception->visible.clear();
  AddWall();
  EXPECT_FALSE(Step(fear, 0, false));
  EXPECT_EQ(fear.state, CFearBehavior::FLEEING);
  EXPECT_EQ(Calls(0), std::vector<int32_t>{SPEAK_FEAR});
  // Arrived: a fear action; a danger then restarts the flight and the calm time.
  e->GetPers()->position = fear.move->goal;
  EXPECT_FALSE(Step(fear, 0, false));
  EXPECT_EQ(fear.state, CFearBehavior::ACTION);
  EXPECT_EQ(Calls(0), std::vector<int32_t>{SPEAK_FEAR});
  GetGameClock()->current += 9.0f;
  e->GetPers()->position = Vec3(0, 0, 0);
  CDangerousEvent danger;
  EXPECT_FALSE(fear.OnEvent(&danger));
  EXPECT_EQ(fear.state, CFearBehavior::FLEEING);
  CEventDispatcher::Get().Dispatch();
  EXPECT_EQ(Calls(0), std::vector<int32_t>{SPEAK_FEAR});
  EXPECT_NEAR(fear.calmTimer.start, Now(), 1e-4f);
  // Not during a flight.
  EXPECT_FALSE(fear.OnEvent(&danger));
  CEventDispatcher::Get().Dispatch();
  EXPECT_TRUE(Calls(0).empty());

  // Without the feared one (made by name): over at once.
  CFearBehavior byName(nullptr);
  byName.SetEntity(e);
  EXPECT_TRUE(Step(byName));
}

TEST_F(SearchTest, TheBehaviorsAreMadeByName) {
  const struct {
    const char* name;
    const char* className;
    int32_t type;
  } cases[] = {{"Wander", "CWanderBehavior", BEHAVIOR_WANDER},   {"Search", "CSearchBehavior", BEHAVIOR_SEARCH},
               {"Pursuit", "CPursuitBehavior", BEHAVIOR_PURSUIT}, {"Check", "CCheckBehavior", BEHAVIOR_CHECK},
               {"FoundCorpse", "CFoundCorpseBehavior", BEHAVIOR_FOUND_CORPSE},
               {"Fear", "CFearBehavior", BEHAVIOR_FEAR}};
  for (const auto& c : cases) {
    std::unique_ptr<CBehavior> b(CBehaviorFactory::Get().Create(c.name, nullptr));
    ASSERT_NE(b, nullptr) << c.name;
    EXPECT_EQ(b->name, c.className);
    EXPECT_EQ(b->type, c.type);
  }
}

}  // namespace
}  // namespace entitytest
