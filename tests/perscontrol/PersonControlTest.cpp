// The person motion layer, the person functions and the person controllers'
// queues and executor.
#include <cmath>
#include <vector>

#include "PersonControllers/PersonControllerScripts.h"
#include "PersonControllers/PersonMotionScript.h"
#include "PersonControllers/PersonScript.h"
#include "Misc/ToolAiming.h"
#include "Misc/WorldTrace.h"
#include "PersonsWorld/PersonMovement.h"
#include "PhysX/PhysXDebugRender.h"
#include "Render/Camera.h"
#include "Render/ClipPlanes.h"
#include "persons/AnimationSets.h"
#include "persons/Groups.h"
#include "persons/PersAnimController.h"
#include "tests/perscontrol/PersonControlFixture.h"
#include "tests/perscontrol/ScriptLevel.h"

namespace perscontroltest {

void BuildScriptLevel(int persons, int wayPoints, int hero) {
  ClearPersons();
  for (int i = 0; i < persons; ++i) AllocPerson(i);
  g_Persons.count = persons;
  MainHeroIndex = hero;
  g_WayPoints.assign(size_t(wayPoints), WayPoint());
}

void ReleaseScriptLevel() {
  g_WayPoints.clear();
  FreePersons();
  ClearPersons();
  MainHeroIndex = -1;
}

PersonFlags Flags(int id) {
  const Person* p = GetPerson(id);
  return {p->holdReload, p->animationPaused};
}

void SetHeldToolAndHead(int id, int32_t tool, float headY, float eyeHeight) {
  Person* p = GetPerson(id);
  PersonWeaponTool(*p) = tool;
  p->keyBonePositions[2] = Vec3(1, headY, 2);
  p->position = Vec3(10, 20, 30);
  p->eyeHeight = eyeHeight;
}

}  // namespace perscontroltest

namespace {

using WayPointTest = PersonControlTest;
using SlideTest = PersonControlTest;
using PersonFunctionTest = PersonControlTest;
using ExecutorTest = PersonControlTest;

TEST_F(WayPointTest, NextHopNearestAndBusyTimes) {
  EXPECT_EQ(GetNextWayPoint(0, 2), 1);
  EXPECT_EQ(GetNextWayPoint(0, 1), -1);  // neighbours: no hop between
  EXPECT_EQ(GetNextWayPoint(0, 3), -1);  // another group: unreachable
  EXPECT_EQ(GetNextWayPoint(0, 99), -1);

  // Point 50 is as far from 0 as from 1: the lower index wins; a way point
  // exactly at the radius is not taken; other groups do not count.
  int32_t a = -5, b = -5;
  EXPECT_EQ(FindNearestWayPoints(Vec3(50, 0, 0), Vec3(190, 0, 0), 60, &a, &b, 0), 1);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 2);
  a = b = -5;
  EXPECT_EQ(FindNearestWayPoints(Vec3(0, 0, 50), Vec3(200, 0, 0), 50, &a, &b, 0), -1);
  EXPECT_EQ(a, -1);
  EXPECT_EQ(b, -5);  // not searched
  EXPECT_EQ(FindNearestWayPoints(Vec3(0, 0, 290), Vec3(0, 0, 290), 50, &a, &b, 1), 1);
  EXPECT_EQ(a, 3);
  g_WayPoints[0].off = 1;
  EXPECT_EQ(FindNearestWayPoints(Vec3(10, 0, 0), Vec3(10, 0, 0), 200, &a, &b, 0), 1);
  EXPECT_EQ(a, 1);

  GetGameClock()->current = 10;
  g_WayPoints[0].busyUntil = 20;
  g_WayPoints[1].busyUntil = 12;
  BusyWayPoint(0, 5);
  BusyWayPoint(1, 5);
  BusyWayPoint(77, 5);
  EXPECT_EQ(g_WayPoints[0].busyUntil, 20);
  EXPECT_EQ(g_WayPoints[1].busyUntil, 15);
  ReleaseGameClock();
}

TEST_F(SlideTest, AStartedSlideIsNotRestartedAndAMovingSlideEndsAtItsLength) {
  Person& p = P(0);
  EXPECT_EQ(PersStartSlide(0, 2, 1.0f, 0, 0, 0), 0);
  EXPECT_EQ(PersCheckSlide(0), 1);
  P(0).trackB.motion = 9;  // a walk: 4 units a frame step
  EXPECT_EQ(PersProcessSlide(0, 10), 1);
  EXPECT_FLOAT_EQ(p.position.x, 40);
  EXPECT_EQ(PersStartSlide(0, 2, 1.0f, 0, 0, 0), 1);  // already under way
  EXPECT_FLOAT_EQ(p.position.x, 40);
  EXPECT_FLOAT_EQ(ScriptStateOf(0).covered, 40);
  EXPECT_EQ(PersCheckSlideEnd(0, 1), 0);
  PersProcessSlide(0, 100);  // capped at the length
  EXPECT_FLOAT_EQ(p.position.x, 200);
  EXPECT_EQ(PersCheckSlideEnd(0, 1), 1);
  EXPECT_EQ(PersCheckSlide(0), 0);
  EXPECT_EQ(PersProcessSlide(0, 1), 0);  // no slide any more
}

TEST_F(SlideTest, AStandingSlideEndsAfterItsDurationAtTheEndPoint) {
  struct Case {
    float duration, afterStart;
    int ends;
  };
  const Case cases[] = {{0, 0.9f, 0}, {0, 1.1f, 1}, {3, 2.9f, 0}, {3, 3.1f, 1}};  // 0 counts as 1 s
  for (const Case& c : cases) {
    Person& p = P(1);
    p.position = Vec3(0, 0, 0);
    p.slideActive = 0;
    ASSERT_EQ(PersStartSlideToPos(1, Vec3(0, 0, 500), 1, 0, 1, c.duration), 0);
    worldTime = 5;
    EXPECT_EQ(PersCheckSlideEnd(1, 1), 0);  // the timer starts
    worldTime = 5 + c.afterStart;
    EXPECT_EQ(PersCheckSlideEnd(1, 1), c.ends) << c.duration << " " << c.afterStart;
    EXPECT_FLOAT_EQ(p.position.z, c.ends ? 500.0f : 0.0f);
  }
  // The blocking motion refuses a start.
  P(2).trackA.motion = 124;
  EXPECT_EQ(PersStartSlide(2, 1, 1, 0, 1, 1), 0);
  EXPECT_EQ(PersCheckSlide(2), 0);
  EXPECT_EQ(PersStartSlide(9, 1, 1, 0, 1, 1), -1);
}

TEST_F(PersonFunctionTest, ResultsOfThePersonFunctions) {
  MainHeroIndex = 0;
  PersonWeaponTool(P(0)) = 9905;
  PersonWeaponTool(P(1)) = 3;
  P(1).motionBase = 128;
  struct Case {
    const char* what;
    float got, expected;
  };
  const Case cases[] = {
      {"PersSetBase code 7", float(PersSetBase(1, 7, 1)), 1},
      {"base kept", float(P(1).motionBase), 128},
      {"PersSetTraccer gives the id", float(PersSetTraccer(2, 0)), 2},
      {"tracer off", float(ScriptStateOf(2).tracerOff), 1},
      {"getPersonRotX of a non-hero", getPersonRotX(1), -1000},
      {"getPersonRotX beyond the table", getPersonRotX(160), -1000},
      {"getPersonTool of the hero", float(getPersonTool(0)), 5},
      {"getPersonTool of another", float(getPersonTool(1)), 3},
      {"getPersonType of the hero", float(getPersonType(0)), -1},
      {"setPersonGroup of the hero", float(setPersonGroup(0, 3)), -1},
      {"doDamagePerson", float(doDamagePerson(1, 50)), 1},
      {"health after doDamagePerson", P(1).health, 100},
      {"getPersToPersDist beyond the count", getPersToPersDist(0, 4), -1},
      {"PersSetPersAim at an empty slot", float(PersSetPersAim(1, 3 + 100)), -1},
      {"PersSetWayTrace off", float(PersSetWayTrace(1, false)), 1},
      {"setPersonGodModeByMainHero", float(setPersonGodModeByMainHero(2, 1)), 1},
      {"god mode stored", float(P(2).godModeByMainHero), 1},
      {"setPersonGodModeByMainHero beyond the count", float(setPersonGodModeByMainHero(4, 1)), -1},
      {"persSetOpacityParams", float(persSetOpacityParams(3, true, 96)), 1},
      {"opacity switch stored", float(P(3).opacitySwitch), 1},
      {"opacity stored", float(P(3).opacity), 96},
      {"persSetOpacityParams beyond the table", float(persSetOpacityParams(160, true, 96)), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;

  PersonControllerHandle controller(2);
  controller.kill();
  EXPECT_EQ(controller.isDead(), 1);
  EXPECT_EQ(P(2).health, -1.0f);
  EXPECT_EQ(PersonControllerHandle(160).isDead(), -1);
  EXPECT_EQ(PersonControllerHandle(-1).getPosition().x, P(0).position.x);  // outside: the hero's position
}

TEST_F(ExecutorTest, AMotionTakesAFrameThenTheWaitCountsDown) {
  ASSERT_EQ(persCtrlStartMotion(1, 12, 2.0f), 1);
  ASSERT_EQ(M(1).Size(), 2u);
  M(1).Execute(0.5f);
  EXPECT_EQ(M(1).Size(), 1u);  // the motion popped, the wait has not started
  EXPECT_FLOAT_EQ(M(1).CurrentState().p[0].f, 2.0f);
  int frames = 0;
  while (M(1).Size() > 0 && frames < 20) M(1).Execute(0.5f), ++frames;
  EXPECT_EQ(frames, 5);  // 2.0 to 0 in four, popped in the fifth
}

TEST_F(ExecutorTest, TheQueueHoldsTwoHundredFiftySixStates) {
  for (int i = 0; i < 256; ++i) ASSERT_EQ(persCtrlWaitAny(3), 1);
  EXPECT_EQ(Log().find("person controller [3] is out of states number"), std::string::npos);
  EXPECT_EQ(persCtrlWaitAny(3), 1);  // dropped, still done for the script
  EXPECT_EQ(M(3).Size(), 256u);
  EXPECT_NE(Log().find("person controller [3] is out of states number"), std::string::npos);
}

TEST_F(ExecutorTest, FiringStopsWhenTheTargetDiesAndATimeOfZeroOnlyHolds) {
  ASSERT_EQ(persCtrlFireToPerson(0, 1, 3.0f, 0, 5), 1);
  M(0).Execute(0.1f);  // aims
  EXPECT_EQ(P(0).aimAtPerson, 1);
  EXPECT_EQ(P(0).aimPerson, 1);
  M(0).Execute(0.1f);  // stance
  P(1).dead = 1;
  M(0).Execute(0.1f);
  EXPECT_EQ(P(0).aimAtPerson, 0);
  EXPECT_EQ(M(0).Size(), 0u);

  P(1).dead = 0;
  ASSERT_EQ(persCtrlFireToPerson(0, 1, 0.0f, 0, 5), 1);
  M(0).Execute(0.5f);
  EXPECT_EQ(P(0).aimAtPerson, 0);  // straight to the hold, no aiming
  EXPECT_EQ(M(0).CurrentState().p[1].b, 3);
  EXPECT_FLOAT_EQ(M(0).CurrentState().p[3].f, 2.0f);
  int frames = 0;
  while (M(0).Size() > 0 && frames < 20) M(0).Execute(0.5f), ++frames;
  EXPECT_EQ(frames, 5);
}

TEST_F(ExecutorTest, ADelayedClearStopsAPathChainAtTheNextWayPoint) {
  // From way point 0 toward 2: the first leg goes to 1.
  ASSERT_EQ(persCtrlSlideByPathChain(2, vector3(200, 0, 0), -1, 0, 0), 1);
  ASSERT_EQ(persCtrlWait(2, 5.0f), 1);
  M(2).Execute(0.1f);  // finds the way points
  EXPECT_EQ(M(2).CurrentState().p[5].i, 1);
  M(2).Execute(0.1f);  // the slide to 1 starts
  EXPECT_EQ(P(2).slideActive, 1);
  EXPECT_EQ(persCtrlDelayedClear(2), 1);
  worldTime = 1;
  M(2).Execute(0.1f);  // standing still: the timer starts
  worldTime = 2.5f;
  M(2).Execute(0.1f);  // at way point 1: stop
  EXPECT_FLOAT_EQ(P(2).position.x, 100);
  EXPECT_EQ(M(2).Size(), 2u);
  M(2).Execute(0.1f);
  EXPECT_EQ(M(2).Size(), 0u);
  EXPECT_EQ(M(2).stopRequest, 0);
  EXPECT_EQ(M(2).clearRequest, 0);
}

TEST_F(ExecutorTest, AChainEndsAtItsTargetAndUnknownOrStaleIndicesPop) {
  P(1).trackB.motion = 9;  // walking
  ASSERT_EQ(persCtrlSlideByPathChain(1, vector3(200, 0, 0), -1, 0, 0), 1);
  for (int i = 0; i < 40 && M(1).Size() > 0; ++i) {
    M(1).Execute(0.1f);
    PersProcessSlide(1, 10);
  }
  EXPECT_EQ(M(1).Size(), 0u);
  EXPECT_FLOAT_EQ(P(1).position.x, 200);

  // States as a damaged save may hold them: every index is checked when it runs.
  const int32_t kinds[] = {SLIDE_TO_PATH, KILL_PERSON, FIRE_TO, SLIDE_TO_NAK_POINT, 34, -7, 999};
  for (int32_t kind : kinds) {
    StateMachineState s;
    s.kind = kind;
    for (StateParam& p : s.p) p.i = 100000, p.b = 200, p.f = 1e30f, p.x = -100000;
    M(3).AddState(s);
    for (int i = 0; i < 5 && M(3).Size() > 0; ++i) M(3).Execute(0.1f);
    EXPECT_EQ(M(3).Size(), 0u) << kind;
    M(3).Clear();
  }
}

TEST_F(ExecutorTest, TheLaserFanCountsItsBeamsAsAWholeNumber) {
  // Every view plane faces up from far below: the fan is in view.
  const std::vector<ClipPlane> kept = ClipPlaneTable;
  for (ClipPlane& plane : ClipPlaneTable) SetClipPlane(plane, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, -1e6f, 0));
  struct Case {
    float step, halfAngle;
    size_t beams;
  };
  const Case cases[] = {{0.5f, 1.0f, 5}, {-0.5f, -1.0f, 5}, {1e-6f, 1.0f, MaxLaserBeamsPerFrame}, {1e-30f, 3.0f, MaxLaserBeamsPerFrame}};
  for (const Case& c : cases) {
    LaserAimQueue().clear();
    EXPECT_EQ(drawLaserAimSector(vector3(0, 50, 0), 100, c.step, c.halfAngle, vector3(), 0, 2, 0xFF00FF00u, 3), 1);
    EXPECT_EQ(LaserAimQueue().size(), c.beams) << c.step;
  }
  // The middle beam of the five runs along +x at the full length.
  LaserAimQueue().clear();
  drawLaserAimSector(vector3(0, 50, 0), 100, 0.5f, 1.0f, vector3(), 0, 2, 0xFF00FF00u, 3);
  ASSERT_EQ(LaserAimQueue().size(), 5u);
  EXPECT_NEAR(LaserAimQueue()[2].direction.x, 1.0f, 1e-6f);
  EXPECT_EQ(LaserAimQueue()[2].length, 100);
  EXPECT_EQ(LaserAimQueue()[2].colour, 0xFF00FF00u);
  // With the ray test, a level without a physics scene queues nothing.
  LaserAimQueue().clear();
  EXPECT_EQ(drawLaserAimSector(vector3(0, 50, 0), 100, 0.5f, 1.0f, vector3(), 1, 2, 0xFF00FF00u, 3), 0);
  EXPECT_TRUE(LaserAimQueue().empty());
  ClipPlaneTable = kept;
}

TEST_F(PersonFunctionTest, PersonKillPostsOnlyToAnEntityThatExists) {
  std::vector<std::pair<int32_t, float>> posted;
  g_App.entity.killPersonEntity = [&](int32_t person, float amount) {
    if (person == 2) return false;  // a slot without an entity
    posted.emplace_back(person, amount);
    return true;
  };
  EXPECT_EQ(personKill(1), 1);
  EXPECT_EQ(personKill(2), -1);
  EXPECT_EQ(personKill(160), -1);
  EXPECT_EQ(personKill(-1), -1);
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].first, 1);
  EXPECT_EQ(posted[0].second, 3.4028235e38f);
}

// The debug drawing's spheres (green vertices over one sphere's) and links
// (yellow lines).
struct WebDrawing {
  uint32_t spheres = 0, links = 0;
};
WebDrawing DrawnWeb() {
  PhysXDebugRender& r = GetPhysXDebugRender();
  r.lineCount = 0;
  DebugDrawSphere(Vec3(0, 0, 0), 10, 0xFF00FF00u);
  const uint32_t perSphere = r.lineCount;
  r.lineCount = 0;
  DrawWayPoints();
  WebDrawing d;
  for (uint32_t i = 0; i < r.lineCount; ++i) {
    if (r.lines[i].colour == 0xFF00FF00u) ++d.spheres;
    if (r.lines[i].colour == 0xFFFFFF00u) ++d.links;
  }
  r.lineCount = 0;
  d.spheres /= perSphere;
  d.links /= 2;
  return d;
}

TEST_F(WayPointTest, TheDebugDrawingShowsEachLinkOnceWithinTheRange) {
  // Way points 0 - 1 - 2 along x 100 apart, 3 alone at (0, 0, 300).
  MainHeroIndex = 0;
  P(0).position = Vec3(0, 0, 0);
  g_WayPoints[0].links.push_back(999);  // a link past the table draws nothing
  struct Case {
    const char* what;
    float range;
    uint8_t offTwo;
    uint32_t spheres, links;
  };
  const Case cases[] = {
      {"all", 3.4028235e38f, 0, 4, 2},
      {"point 2 off", 3.4028235e38f, 1, 3, 1},
      // A shown point draws its links to points beyond the range too.
      {"within 150", 150.0f * 150.0f, 0, 2, 2},
      {"exactly at 100", 100.0f * 100.0f, 0, 2, 2},
      {"within 50", 50.0f * 50.0f, 0, 1, 1},
  };
  for (const Case& c : cases) {
    WayPointDebugRange = c.range;
    g_WayPoints[2].off = c.offTwo;
    const WebDrawing d = DrawnWeb();
    EXPECT_EQ(d.spheres, c.spheres) << c.what;
    EXPECT_EQ(d.links, c.links) << c.what;
  }
  WayPointDebugRange = 3.4028235e38f;
  g_WayPoints[2].off = 0;
}

TEST_F(PersonFunctionTest, TheAimRayAsksTheWorldTraceOnceAndReportsTheLastHit) {
  MainHeroIndex = 0;
  g_Camera.eye = D3DXVECTOR3(0, 0, 0);
  g_Camera.target = D3DXVECTOR3(0, 0, 10);
  struct Case {
    bool level, model, person;
    int result;
  };
  const Case cases[] = {
      {false, false, false, 0}, {true, false, false, 1}, {true, true, false, 2},
      {false, true, false, 2},  {true, false, true, 3},  {false, true, true, 3},
  };
  for (const Case& c : cases) {
    int asked = 0;
    WorldTrace seen;
    g_App.combat.traceWorld = [&](const WorldTrace& q) {
      ++asked;
      seen = q;
      WorldTraceHit r;
      r.level.hit = c.level;
      r.model.hit = c.model;
      r.person.hit = c.person;
      return r;
    };
    EXPECT_EQ(TraceAimRay(0, 1000), c.result) << c.level << " " << c.model << " " << c.person;
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(seen.start, D3DXVECTOR3(0, 0, 0));
    EXPECT_FLOAT_EQ(seen.end.z, 1000);
    EXPECT_EQ(seen.dir, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(seen.levelGroups, 0xFFFFFFFFu) << "every physics group is the level here";
    EXPECT_EQ(seen.shooter, 0);  // the hero himself is left out
  }
  // Another person sets up no ray.
  bool cast = false;
  g_App.combat.traceWorld = [&](const WorldTrace&) {
    cast = true;
    return WorldTraceHit();
  };
  EXPECT_EQ(TraceAimRay(1, 1000), 0);
  EXPECT_FALSE(cast);
}

// Handed back to its AI, a person that sees the hero takes the aiming stance
// (base 128 + 98) only when the tool it holds has the aiming flag; clearing
// its aim at a person starts its base motion again.
TEST_F(PersonFunctionTest, APersonHandedBackToItsAiTakesTheAimingStanceOnlyWithAnAimingToolAndTheHeroSeen) {
  constexpr int32_t kTool = 7;
  auto set = std::make_unique<AnimationSet>();
  for (uint32_t m : {0u, 98u, 128u, 226u}) {
    set->motions[m].present = 1;
    set->motions[m].lastFrame = 4;
    set->motions[m].rate = 1;
  }
  g_AnimationSets.sets.push_back(std::move(set));
  const int32_t setIndex = int32_t(g_AnimationSets.sets.size()) - 1;
  const int32_t oldRelation = GroupRelationTable[2][1];
  GroupRelationTable[2][1] = -1;
  MainHeroIndex = 0;
  // The line of fire to the hero is the persons world's.
  ScopedService freePoint(g_App.level.findFreePointNear, FindFreePointNear);
  struct Case {
    bool flag, heroAhead;
    int32_t tool;
    uint32_t motion, base;
  };
  const Case cases[] = {
      {true, true, kTool, 226, 128},  // the stance
      {false, true, kTool, 0, 0},     // a tool without the flag
      {true, false, kTool, 0, 0},     // the hero behind it: not seen
      {false, false, kTool, 0, 0},
      {true, true, -1, 0, 0},         // nothing held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.flag) + " " + std::to_string(c.heroAhead) + " " + std::to_string(c.tool));
    ToolAimingFlags.reset();
    ToolAimingFlags[kTool] = c.flag;
    Person& hero = P(0);
    hero.group = 1;
    hero.position = Vec3(c.heroAhead ? 300.0f : -300.0f, 0, 0);
    Person& p = P(1);
    p.group = 2;
    p.position = Vec3(0, 0, 0);
    p.yaw = p.aimYaw = p.headYaw = 0;
    p.aiRange1 = p.aiRange2 = 1000;
    p.viewCos = 0.5f;
    p.eyeHeight = 160;
    p.motionBase = 0;
    p.trackA = p.trackB = MotionTrack();
    p.trackA.motion = p.trackB.motion = 0;
    p.usesSharedAnimSet = 1;
    p.sharedAnimSet = setIndex;
    PersonWeaponTool(p) = c.tool;
    EXPECT_EQ(PersAiControl(1, 1), 1);
    EXPECT_EQ(p.trackA.motion, c.motion);
    EXPECT_EQ(p.motionBase, c.base);
    EXPECT_EQ(ScriptStateOf(1).enemyTarget, c.heroAhead ? 0 : -1);
    if (c.motion == 226) {
      // Clearing the aim leaves the stance for the base motion.
      EXPECT_EQ(PersSetPersAim(1, -1), 0);
      EXPECT_EQ(p.trackA.motion, 128u);
    }
    ScriptStateOf(1).enemyTarget = -1;
  }
  ToolAimingFlags.reset();
  GroupRelationTable[2][1] = oldRelation;
  g_AnimationSets.sets.pop_back();
}

// The aim at a person turns the upper body toward it unless the weapon point
// (of the person's last draw; at 120 before any) lies as far from the chest
// as the aim point or farther.
TEST_F(PersonFunctionTest, TheAimTakesTheWeaponPointOfTheLastDraw) {
  Person& target = P(2);
  target.position = Vec3(400, 0, 300);  // 500 away, its eyes below the aimer's
  target.eyeHeight = 100;
  Person& p = P(1);
  p.position = Vec3(0, 0, 0);
  p.yaw = 0;
  ASSERT_EQ(PersSetPersAim(1, 2), 1);
  PersAnimController pose;
  struct Case {
    const char* what;
    bool posed;
    D3DXVECTOR3 weaponPoint;
    bool aims;
  } cases[] = {
      {"not posed: the weapon at 120", false, D3DXVECTOR3(0, 0, 0), true},
      {"a weapon point at the shoulder", true, D3DXVECTOR3(20, 130, 10), true},
      {"a weapon point beyond the aim point", true, D3DXVECTOR3(-600, 80, 0), false},
  };
  for (const Case& c : cases) {
    pose.culledPos = c.weaponPoint;
    p.animController = c.posed ? &pose : nullptr;
    p.aimYaw = p.aimPitch = 1.0f;
    UpdatePersAim(1);
    p.animController = nullptr;
    if (c.aims) {
      EXPECT_NE(p.aimYaw, 0.0f) << c.what;
      EXPECT_NE(p.aimPitch, 0.0f) << c.what;
    } else {
      EXPECT_EQ(p.aimYaw, 0.0f) << c.what;
      EXPECT_EQ(p.aimPitch, 0.0f) << c.what;
    }
  }
}

}  // namespace
