// The physics object: stepping, handler tables, teardown, console commands,
// statistics, streams, the error stream, unit conversions and debug queues.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Misc/LogMgr.h"
#include "PhysX/CommonCode/ErrorStream.h"
#include "PhysX/CommonCode/Stream.h"
#include "PhysX/DebugQueues.h"
#include "PhysX/PhysConsole.h"
#include "PhysX/PhysUnits.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXDebugRender.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "Misc/Services.h"

namespace {

// Log rows' messages, in order (the text after the three no-break spaces).
std::vector<std::string> LogMessages() {
  // The log is read back from disk on every call, so a caller can note the row count before an
  // action and treat it as the index of the first new row afterwards. Text is returned as it
  // stands in the HTML, with entities left escaped: a logged "->" comes back as "-&gt;".
  std::string html = TestDir::Read(LOG_FILE_NAME);
  std::vector<std::string> out;
  const std::string mark = "&nbsp;&nbsp;&nbsp;";
  for (size_t p = html.find(mark); p != std::string::npos; p = html.find(mark, p + 1)) {
    size_t s = p + mark.size();
    // The message runs up to the next closing font tag. If there is none, the length comes out
    // huge and substr clamps it to the end of the file.
    out.push_back(html.substr(s, html.find("</font>", s) - s));
  }
  return out;
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// SetUp builds the log but no Physics: each test calls Make itself, so it can install hooks or
// fill a PhysicsSetup first. A test that deletes physics early must also null the pointer, because
// TearDown deletes it again.
class PhysicsFixture : public ::testing::Test {
 protected:
  // TearDown runs before the members are destroyed, so the physics and log are gone by the time
  // dir and then services go, in reverse order of declaration.
  ScopedServices services;
  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    PhysicsAvailable = 1;
  }
  void TearDown() override {
    // The physics goes before the log because its destructor writes rows there.
    delete physics;
    delete log;
    // The flag is restored after the deletes, so a test that set it to 0 has its Physics destroyed
    // with the flag still at 0.
    PhysicsAvailable = 1;
  }
  // The old pointer is overwritten without a delete, so this may run once per test, or again only
  // after physics has been deleted.
  void Make(const PhysicsSetup& s = PhysicsSetup()) { physics = new Physics(s); }
  // Creates a box with half extents of 0.25 m, so a 0.5 m cube of 0.125 cubic metres, which weighs
  // 12.5 kg at density 100. The actor group selects the contact handler, while the shape group
  // decides what collides. The descriptor only points at the local box and body, so createActor
  // has to run before they leave scope.
  NxActor* Dynamic(const NxVec3& pos, NxActorGroup group, NxCollisionGroup shapeGroup = PSG_DYNAMIC) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.25f, 0.25f, 0.25f);
    box.group = shapeGroup;
    NxBodyDesc body;
    NxActorDesc ad;
    ad.body = &body;
    ad.density = 100;
    ad.group = group;
    ad.shapes.push_back(&box);
    ad.globalPose.t = pos;
    return physics->m_scene->createActor(ad);
  }
  // No body is given, which makes the actor static. The default plane descriptor is the ground at
  // y = 0 facing up, so a resting box has its centre at y = 0.25.
  NxActor* Plane(NxActorGroup group = PAG_TERRAIN) {
    NxPlaneShapeDesc plane;
    plane.group = PSG_TERRAIN;
    NxActorDesc ad;
    ad.group = group;
    ad.shapes.push_back(&plane);
    return physics->m_scene->createActor(ad);
  }
  // Runs whole frames in the order the object expects: start the step, fetch its results, then
  // update.
  void Frames(int n, float dt = 1.0f / 60.0f) {
    for (int i = 0; i < n; ++i) {
      physics->simulate(dt);
      physics->getPhysicsResults();
      physics->update(dt);
    }
  }

  TestDir dir;
  LogMgr* log = nullptr;
  Physics* physics = nullptr;
};

TEST_F(PhysicsFixture, FrameTimeIsClampedAndZeroStartsNoStep) {
  Make();
  NxActor* box = Dynamic(NxVec3(0, 50, 0), PAG_DYNAMIC_BODY);
  // With the clamp the speed is 9.81 * 0.1 = 0.981 m/s; an unclamped 0.5 s would give about 4.9.
  physics->simulate(0.5f);  // one step of 0.1 s
  EXPECT_TRUE(physics->getPhysicsResults());
  EXPECT_NEAR(box->getLinearVelocity().y, -0.981f, 1e-3f);
  NxReal step;
  NxU32 iter;
  NxTimeStepMethod method;
  physics->m_scene->getTiming(step, iter, method);
  EXPECT_FLOAT_EQ(step, 0.1f);
  EXPECT_EQ(method, NX_TIMESTEP_VARIABLE);

  // With no step started there is nothing to fetch, and the velocity stays as the previous step
  // left it.
  physics->simulate(0);
  EXPECT_FALSE(physics->getPhysicsResults());
  EXPECT_NEAR(box->getLinearVelocity().y, -0.981f, 1e-3f);

  physics->simulate(0.00001f);  // raised to 0.0001 s
  physics->m_scene->getTiming(step, iter, method);
  EXPECT_FLOAT_EQ(step, 0.0001f);
  // Fetches the tiny step, so none is open when simulate is called again.
  physics->getPhysicsResults();

  // After a load the first simulate only re-arms.
  physics->m_runArmed = false;
  physics->simulate(0.1f);
  EXPECT_TRUE(physics->m_runArmed);
  EXPECT_FALSE(physics->getPhysicsResults());
}

TEST_F(PhysicsFixture, InactivePhysicsNeitherStepsNorUpdates) {
  int entitySteps = 0;
  // The weights let one total show both kinds of call: 101 means exactly one step with mask 0x36F
  // and one with another mask.
  g_App.entity.entityStep = [&](uint32_t mask) { entitySteps += mask == 0x36F ? 100 : 1; };
  Make();
  // The return value says that the command was accepted, not what the new state is, so "0" answers
  // 1 as well.
  EXPECT_EQ(NxActCommand("0"), 1.0f);
  physics->simulate(0.1f);
  physics->update(0.1f);
  EXPECT_FALSE(physics->getPhysicsResults());
  EXPECT_EQ(entitySteps, 0);
  NxActCommand("1");
  Frames(1);
  EXPECT_EQ(entitySteps, 101);  // the mover step after the fetch, the rest in update
}

TEST_F(PhysicsFixture, BoxDroppedOnThePlaneRestsAndSleeps) {
  Make();
  Plane();
  NxActor* box = Dynamic(NxVec3(0, 1, 0), PAG_DYNAMIC_BODY);
  // This is six seconds of simulation. The 0.75 m fall takes about 0.4 s, and the rest lets the
  // box settle and fall asleep.
  Frames(360);
  EXPECT_NEAR(box->getGlobalPosition().y, 0.25f, 0.01f);
  EXPECT_TRUE(box->isSleeping());
}

// Shared by the contact and trigger tests, so each clears it before it starts.
std::vector<std::string> g_events;
// The events argument is a bit mask, so one call can append several entries, in the order start,
// touch, end.
void RecordContact(NxContactPair&, uint32_t events) {
  if (events & NX_NOTIFY_ON_START_TOUCH) g_events.push_back("start");
  if (events & NX_NOTIFY_ON_TOUCH) g_events.push_back("touch");
  if (events & NX_NOTIFY_ON_END_TOUCH) g_events.push_back("end");
}
// The status is compared as a whole value, not bit by bit, and anything other than enter or stay
// is recorded as "leave".
void RecordTrigger(NxShape&, NxShape&, uint32_t status) {
  g_events.push_back(status == NX_TRIGGER_ON_ENTER ? "enter" : status == NX_TRIGGER_ON_STAY ? "stay" : "leave");
}
// Merges runs of equal neighbours, so the result does not depend on how many frames a touch
// lasted: start, touch, touch, end becomes start, touch, end. A repeat that is not adjacent stays,
// so a second contact would still show.
std::vector<std::string> Squeezed() {
  std::vector<std::string> out;
  for (const std::string& e : g_events)
    if (out.empty() || out.back() != e) out.push_back(e);
  return out;
}

TEST_F(PhysicsFixture, HandlerTableGetsContactsOfItsCells) {
  g_events.clear();
  PhysicsLevelServices bodies;
  bodies.bodyHitsController = RecordContact;
  // Installed ahead of Make, so the handler is already in place while the Physics is being built.
  ScopedServiceGroup installed(g_App.physicsLevel, bodies);
  Make();
  // A body landing on a kinematic controller actor: cells (2, 12) and (12, 2).
  NxActor* controller = Dynamic(NxVec3(0, 0, 0), PAG_CONTROLLER, PSG_MOVER);
  // A kinematic actor is moved neither by gravity nor by the impact, so it serves as a fixed
  // landing spot.
  controller->raiseBodyFlag(NX_BF_KINEMATIC);
  // The two cubes reach 0.25 m each, which leaves a gap of 0.1 m. The body closes it in about 0.14
  // s, well within the 60 frames.
  NxActor* body = Dynamic(NxVec3(0, 0.6f, 0), PAG_DYNAMIC_BODY);
  // The end of the touch is reported when the pair asks for it.
  physics->m_scene->setActorGroupPairFlags(12, 2, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_END_TOUCH);
  Frames(60);
  // Moving the body far away breaks the contact without waiting for a bounce; the frames after it
  // let the end of the touch be reported.
  body->setGlobalPosition(NxVec3(0, 10, 0));
  Frames(2);
  EXPECT_EQ(Squeezed(), (std::vector<std::string>{"start", "touch", "end"}));
}

TEST_F(PhysicsFixture, ScenePairFlagsAndDispatch) {
  Make();
  NxScene* sc = physics->m_scene;
  EXPECT_EQ(sc->getActorGroupPairFlags(2, 1), 10u);
  EXPECT_EQ(sc->getActorGroupPairFlags(16, 12), 14u);
  EXPECT_EQ(sc->getActorGroupPairFlags(20, 12), 2u);
  EXPECT_FALSE(sc->getGroupCollisionFlag(0, 1));
  EXPECT_TRUE(sc->getGroupCollisionFlag(2, 13));
  EXPECT_FALSE(sc->getGroupCollisionFlag(21, 2));
  EXPECT_TRUE(sc->getGroupCollisionFlag(25, 25));
  EXPECT_FLOAT_EQ(sc->getDominanceGroupPair(2, 1).dominance1, 0.0f);
  EXPECT_EQ(std::string(sc->getName()), "SW_Scene");

  // Per-actor dispatch: a vehicle as the first actor ends it; a group-2 body
  // with user data gets its own routine.
  static std::vector<std::string> calls;
  // The vector is static, so it would keep entries from an earlier run of this test in the same
  // process.
  calls.clear();
  ScopedServiceGroup vehicles(g_App.vehicles);
  vehicles->vehicleActorContact = [](void*, NxActor*, NxContactPair&, uint32_t) { calls.push_back("vehicle"); };
  ScopedServiceGroup bodies(g_App.physicsLevel);
  bodies->bodyActorContact = [](void*, NxActor*, NxContactPair&, uint32_t) { calls.push_back("body"); };
  // The hooks never look at the object pointer they receive, so one tag can serve both actors.
  int tag = 0;
  NxActor* vehicle = Dynamic(NxVec3(0, 5, 0), PAG_VEHICLE);
  NxActor* body = Dynamic(NxVec3(3, 5, 0), PAG_DYNAMIC_BODY);
  vehicle->userData = &tag;
  body->userData = &tag;
  // The pair is built by hand and passed straight to the report, which fixes the order of the
  // actors; in a simulated contact the SDK would choose it.
  NxContactPair pair;
  pair.actors[0] = vehicle;
  pair.actors[1] = body;
  physics->m_contactReport.onContactNotify(pair, NX_NOTIFY_ON_START_TOUCH);
  EXPECT_EQ(calls, (std::vector<std::string>{"vehicle"}));
  std::swap(pair.actors[0], pair.actors[1]);
  calls.clear();
  physics->m_contactReport.onContactNotify(pair, NX_NOTIFY_ON_START_TOUCH);
  // With the body first both hooks run, in actor order. With the vehicle first the dispatch
  // stopped before it reached the body.
  EXPECT_EQ(calls, (std::vector<std::string>{"body", "vehicle"}));
}

// A table handler that releases one of the pair's actors: the per-actor dispatch
// that follows must see it gone, not read the freed actor.
TEST_F(PhysicsFixture, ActorReleasedByTheTableHandlerIsNotDispatched) {
  Make();
  static NxScene* scene;
  static std::vector<std::pair<void*, NxActor*>> bodyCalls;
  scene = physics->m_scene;
  bodyCalls.clear();
  // The handler table is flat: row group times kPhysActorGroups plus column group. Both actors are
  // in the same group, so this single cell serves either order of the pair.
  physics->m_contactReport.handlers[PAG_DYNAMIC_BODY * kPhysActorGroups + PAG_DYNAMIC_BODY] =
      [](NxContactPair& pair, NxU32) {
        if (pair.actors[0]) scene->releaseActor(*pair.actors[0]);
      };
  ScopedServiceGroup bodies(g_App.physicsLevel);
  bodies->bodyActorContact = [](void* obj, NxActor* other, NxContactPair&, uint32_t) { bodyCalls.push_back({obj, other}); };
  // Only the start of a touch is requested.
  physics->m_scene->setActorGroupPairFlags(PAG_DYNAMIC_BODY, PAG_DYNAMIC_BODY, NX_NOTIFY_ON_START_TOUCH);
  int lowerTag = 1, upperTag = 2;
  NxActor* lower = Dynamic(NxVec3(0, 1.0f, 0), PAG_DYNAMIC_BODY);
  // The gap to the lower cube is 1.55 - 1.0 - 0.5 = 0.05 m, closed in about 0.1 s, so 30 frames
  // are ample.
  NxActor* upper = Dynamic(NxVec3(0, 1.55f, 0), PAG_DYNAMIC_BODY);
  lower->userData = &lowerTag;
  upper->userData = &upperTag;
  lower->raiseBodyFlag(NX_BF_KINEMATIC);
  Frames(30);
  // These two checks are fatal because the code below indexes the first actor and the first call.
  ASSERT_EQ(physics->m_scene->getNbActors(), 1u);  // the handler released one of the two
  ASSERT_EQ(bodyCalls.size(), 1u);
  // Only the survivor is dispatched, and its other actor is gone.
  void* survivor = physics->m_scene->getActors()[0]->userData;
  // Which box the SDK lists first is not fixed, so the expected tag is read from the actor left in
  // the scene instead of being assumed to be the lower or upper one.
  EXPECT_EQ(bodyCalls[0].first, survivor);
  EXPECT_EQ(bodyCalls[0].second, nullptr);
}

TEST_F(PhysicsFixture, TriggerTableAndSilentZones) {
  g_events.clear();
  PhysicsLevelServices bodies;
  bodies.pusherTrigger = RecordTrigger;
  ScopedServiceGroup installed(g_App.physicsLevel, bodies);
  Make();
  // Builds a static trigger box. With a half height of 0.5 m at y = 3 it covers heights from 2.5
  // to 3.5.
  auto zone = [&](NxActorGroup group, const NxVec3& pos) {
    NxBoxShapeDesc b;
    b.dimensions = NxVec3(1, 0.5f, 1);
    // The bit is added to the default flags, which are kept.
    b.shapeFlags |= NX_TRIGGER_ENABLE;
    b.group = PSG_DYNAMIC;
    NxActorDesc ad;
    ad.group = group;
    ad.globalPose.t = pos;
    ad.shapes.push_back(&b);
    return physics->m_scene->createActor(ad);
  };
  zone(PAG_WATER, NxVec3(5, 3, 0));  // a zone group: no handler
  zone(PAG_DYNAMIC_BODY, NxVec3(0, 3, 0));
  Dynamic(NxVec3(0, 5, 0), PAG_DYNAMIC_BODY);
  Dynamic(NxVec3(5, 5, 0), PAG_DYNAMIC_BODY);
  // The run lasts 1.5 s. A cube dropped from y = 5 reaches the zone after 1.25 m, at about 0.5 s,
  // and is clear of it after 2.75 m, at about 0.75 s, so enter, stay and leave all fall within it.
  Frames(90);
  EXPECT_EQ(Squeezed(), (std::vector<std::string>{"enter", "stay", "leave"}));
}

TEST_F(PhysicsFixture, MaterialsComeFromTheTable) {
  PhysMaterialParams table[64];
  // Each field has its own factor, so a mix-up of fields would show: entry 63 has restitution
  // 0.63, static friction 1.26 and dynamic friction 1.89.
  for (int i = 0; i < 64; ++i) table[i] = {0.01f * i, 0.02f * i, 0.03f * i};
  PhysicsSetup s;
  s.materials = table;
  Make(s);
  NxScene* sc = physics->m_scene;
  // One more than the table's 64 entries. The ids below take both ends of the table and show that
  // each entry sits at its own index.
  EXPECT_EQ(sc->getNbMaterials(), 65u);
  for (int id : {0, 1, 63}) {
    NxMaterial* m = sc->getMaterialFromIndex(id);
    EXPECT_FLOAT_EQ(m->getRestitution(), 0.01f * id);
    EXPECT_FLOAT_EQ(m->getStaticFriction(), 0.02f * id);
    EXPECT_FLOAT_EQ(m->getDynamicFriction(), 0.03f * id);
    EXPECT_EQ(m->getFrictionCombineMode(), NX_CM_MULTIPLY);
    EXPECT_EQ(physics->m_materialIndex[id], id);
  }
}

TEST_F(PhysicsFixture, TeardownLogsItsStepsInOrder) {
  Make();
  Dynamic(NxVec3(0, 1, 0), PAG_DYNAMIC_BODY);
  delete physics;
  // Keeps TearDown from deleting the same object twice.
  physics = nullptr;
  std::vector<std::string> rows = LogMessages();
  const std::vector<std::string> expected = {
      "Destroying Physics",
      "DEL( m_levelPhysic )", "DEL( m_levelPhysic ) end",
      "releaseLevelDynBodies", "releaseLevelDynBodies end",
      "releaseGameDynBodies", "releaseGameDynBodies end",
      "releaseRopes", "releaseRopes end",
      "releaseAllVehicles", "releaseAllVehicles end",
      "DelPlayer", "DelPlayer end",
      "releaseKilledCamera", "releaseKilledCamera end",
      "release materials", "release materials end",
      "release CCD", "release CCD end",
      "releaseScene",
      "m_physSDK-&gt;release", "m_physSDK-&gt;release end",
      "NxCloseCooking", "NxCloseCooking end",
      "releaseScene end",
      "DEL_ARRAY(BraxBodies)", "DEL_ARRAY(Vehicles)", "Destroying Physics End"};
  // Rows written before the teardown are skipped. The comparison then runs to the end of the log,
  // so an extra row after the last step fails the test too.
  auto start = std::find(rows.begin(), rows.end(), "Destroying Physics");
  ASSERT_NE(start, rows.end());
  EXPECT_EQ(std::vector<std::string>(start, rows.end()), expected);
  // The destructor also clears the global pointer, so code that tests it does not find a destroyed
  // object.
  EXPECT_EQ(g_Physics, nullptr);
}

TEST_F(PhysicsFixture, BodyListsAreWalkedOnCopiesAtTeardown) {
  static Physics* owner;
  static std::vector<int> deleted;
  deleted.clear();
  // A body's destructor removes itself from its list.
  g_App.physicsLevel.deleteBody = [](GameDynamicBody* b) {
    // The bodies are small integers cast to pointers and must never be dereferenced; casting back
    // gives the label to record.
    deleted.push_back((int)(intptr_t)b);
    // The hook cannot tell which list holds the body, so it asks both, and removal from the list
    // without it has to be harmless. Each removal shrinks a list during the teardown walk: on the
    // live list, deleting 1 would move 2 into its slot, and the next index would land on 3.
    owner->removeGameDynBody(b);
    owner->removeLevelDynBody(b);
  };
  Make();
  owner = physics;
  for (intptr_t i = 1; i <= 3; ++i) physics->m_gameDynBodies.push_back(reinterpret_cast<GameDynamicBody*>(i));
  // Added last yet expected first, which shows that the order comes from the teardown, level
  // bodies before game bodies, and not from insertion.
  physics->m_levelDynBodies.push_back(reinterpret_cast<GameDynamicBody*>(9));
  EXPECT_FALSE(physics->removeGameDynBody(nullptr));
  delete physics;
  physics = nullptr;
  EXPECT_EQ(deleted, (std::vector<int>{9, 1, 2, 3}));
}

TEST_F(PhysicsFixture, ConsoleCommandsAnswerAsSpecified) {
  Make();
  RegisterPhysicsConsoleCommands();
  std::vector<std::string> names;
  for (const PhysicsConsoleCommand& c : PhysicsConsoleCommands()) names.push_back(c.name);
  // The order matters as well as the names, since a command is picked by its index further down.
  EXPECT_EQ(names, (std::vector<std::string>{"nx_vis", "nx_tm", "nx_act", "nx_actHW", "nx_cr", "nx_stats",
                                             "nx_trace_contacts", "nx_disable_raycast"}));
  // Empty arguments do nothing.
  for (const PhysicsConsoleCommand& c : PhysicsConsoleCommands()) {
    // Each command has two entry points, one taking just the argument and one taking the name too;
    // both must ignore an empty argument.
    EXPECT_EQ(c.handler(""), 0.0f) << c.name;
    EXPECT_EQ(c.consoleHandler(c.name, ""), 0.0f) << c.name;
  }
  EXPECT_EQ(PhysicsConsoleCommands()[2].consoleHandler("nx_act", "1"), 1.0f);

  EXPECT_EQ(NxVisCommand("2"), 1.0f);
  EXPECT_TRUE(physics->m_debugVisualization);
  EXPECT_FLOAT_EQ(physics->m_physSDK->getParameter(NX_VISUALIZATION_SCALE), 0.6f);
  EXPECT_EQ(NxVisCommand("0"), 1.0f);
  EXPECT_FALSE(physics->m_debugVisualization);
  EXPECT_FLOAT_EQ(physics->m_physSDK->getParameter(NX_VISUALIZE_COLLISION_SKELETONS), 0.0f);
  EXPECT_FLOAT_EQ(physics->m_physSDK->getParameter(NX_VISUALIZATION_SCALE), 0.0f);

  EXPECT_EQ(NxCrCommand("0"), 1.0f);
  EXPECT_EQ(physics->m_scene->getActorGroupPairFlags(1, 2), (NxU32)NX_IGNORE_PAIR);
  EXPECT_EQ(physics->m_scene->getActorGroupPairFlags(3, 2), (NxU32)NX_IGNORE_PAIR);
  EXPECT_EQ(physics->m_scene->getActorGroupPairFlags(2, 7), 10u);  // untouched
  NxCrCommand("5");
  EXPECT_EQ(physics->m_scene->getActorGroupPairFlags(2, 2), 10u);

  EXPECT_EQ(NxTmCommand("1"), 1.0f);
  NxReal step;
  NxU32 iter;
  NxTimeStepMethod method;
  physics->m_scene->getTiming(step, iter, method);
  EXPECT_EQ(method, NX_TIMESTEP_FIXED);
  EXPECT_EQ(iter, 8u);
  EXPECT_EQ(NxTraceContactsCommand("1"), 1.0f);
  EXPECT_TRUE(physics->m_traceContacts);
  EXPECT_EQ(NxActHWCommand("0"), 1.0f);
  EXPECT_FALSE(physics->m_hwActorsOn);

  // Physics off: only the ray switch works.
  PhysicsAvailable = 0;
  // The Physics object still exists here; the global flag alone makes the command refuse, and
  // m_active keeps its value.
  EXPECT_EQ(NxActCommand("0"), 0.0f);
  EXPECT_TRUE(physics->m_active);
  EXPECT_EQ(NxDisableRaycastCommand("1"), 1.0f);
  EXPECT_TRUE(physics->m_raycastsOff);
  // This 0 is not a refusal: the answer follows the new state of the switch, and the flag does
  // change. NxActCommand, by contrast, answers 1 to an accepted "0".
  EXPECT_EQ(NxDisableRaycastCommand("0"), 0.0f);
  EXPECT_FALSE(physics->m_raycastsOff);
}

TEST_F(PhysicsFixture, StatisticsGoToTheLog) {
  // Fixed numbers stand behind the script part, so its rows can be compared word for word.
  g_App.script.scriptStatistics = [] {
    ScriptStatistics s;
    s.runs["run.script"] = 12;
    s.updates = 3;
    s.averageTicks = 1.5;
    return s;
  };
  Make();
  Plane();
  Dynamic(NxVec3(0, 0.25f, 0), PAG_DYNAMIC_BODY);
  Frames(2);
  size_t before = LogMessages().size();
  // The command is accepted, hence the 1, although it has nothing to write.
  EXPECT_EQ(NxStatsCommand("0"), 1.0f);
  EXPECT_EQ(LogMessages().size(), before);  // nothing logged

  EXPECT_EQ(NxStatsCommand("1"), 1.0f);
  std::vector<std::string> rows = LogMessages();
  std::vector<std::string> tail(rows.begin() + before, rows.end());
  // Fatal, because the rows below are read by index.
  ASSERT_GE(tail.size(), 20u);
  EXPECT_EQ(tail[0], "SCRIPTS STATISTICS");
  EXPECT_EQ(tail[1], "[run.script] num call [12]");
  EXPECT_EQ(tail[2], "scripts updates [3] average ticks [1.500000]");
  EXPECT_EQ(tail[3], "SCRIPTS STATISTICS END");
  EXPECT_EQ(tail[4], "SCENE STATISTICS");
  // The scene rows are searched for, not indexed, so their order among themselves is free. The
  // plane and the box make two actors, of which one is dynamic and one contributes the static
  // shape.
  EXPECT_TRUE(Contains(tail, "numActors [2] maxActors [2]"));
  EXPECT_TRUE(Contains(tail, "numDynamicActors [1] maxDynamicActors [1]"));
  EXPECT_TRUE(Contains(tail, "numStaticShapes [1] maxStaticShapes [1]"));
  EXPECT_TRUE(Contains(tail, "numJoints [0] maxJoints [0]"));
  EXPECT_EQ(tail.back(), "raycastClosest [0] raycastAny [0]");

  // Physics off: the script part only, and 0.
  PhysicsAvailable = 0;
  before = LogMessages().size();
  EXPECT_EQ(NxStatsCommand("1"), 0.0f);
  rows = LogMessages();
  // The four rows are the heading, the one script's run count, the update line and the closing
  // line; no scene rows follow.
  EXPECT_EQ(rows.size() - before, 4u);
  EXPECT_EQ(rows.back(), "SCRIPTS STATISTICS END");
  g_App.script.scriptStatistics = nullptr;
}

TEST(PhysicsStreams, WriteBufferGrowsByTheRuleAndReadBufferStopsAtItsEnd) {
  MemoryWriteBuffer w;
  std::vector<NxU8> bytes(5000, 7);
  w.storeBuffer(bytes.data(), 5000);
  // The 9096 bytes are the 5000 stored plus 4096 to spare, so the next byte fits without a new
  // allocation and the block keeps its address.
  EXPECT_EQ(w.maxSize, 9096u);
  NxU8* block = w.data;
  w.storeByte(1);
  EXPECT_EQ(w.data, block);
  EXPECT_EQ(w.currentSize, 5001u);
  // Reading from the write buffer gives 0, although it holds data.
  EXPECT_EQ(w.readDword(), 0u);

  // The first four bytes form the little-endian value 1. The two left over are nonzero, so a
  // partial read of them would not pass for the expected 0.
  const NxU8 data[6] = {1, 0, 0, 0, 9, 9};
  MemoryReadBuffer r(data, sizeof data);
  EXPECT_EQ(r.readDword(), 1u);
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.readDword(), 0u);  // only two bytes left
  EXPECT_TRUE(r.failed());
  NxU8 out[4] = {5, 5, 5, 5};
  r.readBuffer(out, 4);
  EXPECT_EQ(out[0], 5);  // nothing copied past the end
}

TEST(PhysicsCallbacks, ContactModifyAndErrorStream) {
  ContactModify modify;
  NxUserContactModify::NxContactCallbackData data;
  // The vector has length 2, and the impulse limits expected below for it are 2 and 10.
  data.error = NxVec3(0, 2, 0);
  NxU32 change = 0;
  EXPECT_TRUE(modify.onContactConstraint(change, nullptr, nullptr, 0, 0, data));
  EXPECT_EQ(change, 3u);
  EXPECT_FLOAT_EQ(data.minImpulse, 2.0f);
  EXPECT_FLOAT_EQ(data.maxImpulse, 10.0f);

  // There is no fixture here, so the test sets up its own directory and log, and deletes the log
  // before the directory goes out of scope.
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  auto* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  ErrorStream es;
  size_t before = LogMessages().size();
  es.reportError(NXE_DB_WARNING, "a performance warning here", "f.cpp", 1);
  EXPECT_EQ(LogMessages().size(), before);
  es.reportError(NXE_INTERNAL_ERROR, "boom", "sdk.cpp", 42);
  std::vector<std::string> rows = LogMessages();
  // One error makes three rows: the place, the kind of error and the message. This error code is
  // logged under the text "unknown error".
  ASSERT_EQ(rows.size(), before + 3);
  EXPECT_EQ(rows[before], "sdk.cpp (42) :");
  EXPECT_EQ(rows[before + 1], "unknown error");
  EXPECT_EQ(rows[before + 2], " : boom\n");
  // The raw file is searched because LogMessages drops the markup, and the red background of the
  // row is part of what is checked.
  EXPECT_NE(TestDir::Read(LOG_FILE_NAME).find("bgcolor=\"#ff0000\"><font face=\"verdana\" size=1>&nbsp;&nbsp;&nbsp;unknown"),
            std::string::npos);
  EXPECT_EQ(es.reportAssertViolation("x", "y.cpp", 3), NX_AR_BREAKPOINT);
  delete log;
}

// Records what is drawn instead of drawing it. The last pointer refers to the caller's vertices
// without copying them, so it must be read while that memory is still alive.
struct CountingSink : DebugDrawSink {
  std::vector<std::pair<DebugPrimitive, uint32_t>> draws;
  const DebugVertex* last = nullptr;
  void drawFromRing(DebugPrimitive t, const DebugVertex* ring, uint32_t first, uint32_t count) override {
    draws.push_back({t, count});
    // The offset counts vertices, not bytes.
    last = ring + first;
  }
  void drawFromMemory(DebugPrimitive t, const DebugVertex* v, uint32_t count) override {
    draws.push_back({t, count});
    last = v;
  }
};

TEST(PhysicsDebugRender, QueuesKeepTheirCapsAndFlushEmptiesThem) {
  CountingSink sink;
  SetDebugDrawSink(&sink);
  for (int i = 0; i < 50000; ++i) DebugDrawLine(Vec3(0, 0, 0), Vec3(1, 1, 1), 0xFFFFFFFF);
  for (int i = 0; i < 40000; ++i) DebugDrawTriangle(Vec3(), Vec3(1, 0, 0), Vec3(0, 1, 0), 0xFF00FF00);
  // The 50000 lines would need 100000 vertices, but the queue stops at 99998, which is 49999 whole
  // lines. The triangles stop at 33333 * 3 = 99999. No partial primitive is stored.
  EXPECT_EQ(GetPhysXDebugRender().lineCount, 99998u);
  EXPECT_EQ(GetPhysXDebugRender().triangleCount, 99999u);
  FlushDebugDraw();
  ASSERT_EQ(sink.draws.size(), 2u);
  // The sink receives primitives, not vertices: 99998 / 2 = 49999 lines and 99999 / 3 = 33333
  // triangles.
  EXPECT_EQ(sink.draws[0], std::make_pair(DEBUG_LINELIST, 49999u));
  EXPECT_EQ(sink.draws[1], std::make_pair(DEBUG_TRIANGLELIST, 33333u));
  EXPECT_EQ(GetPhysXDebugRender().lineCount, 0u);

  // Only triangles: drawn in that frame's flush.
  sink.draws.clear();
  DebugDrawTriangle(Vec3(), Vec3(1, 0, 0), Vec3(0, 1, 0), 1);
  FlushDebugDraw();
  EXPECT_EQ(sink.draws, (std::vector<std::pair<DebugPrimitive, uint32_t>>{{DEBUG_TRIANGLELIST, 1u}}));

  // Colour channels: 1.0 -> 255, 1.5 -> the low byte of 382.
  DebugDrawLineRgb(Vec3(), Vec3(), 1.0f, 1.5f, 0.0f);
  // 382 is 0x17E, whose low byte 0x7E is 126, so a channel above 1.0 wraps and must not carry into
  // its neighbour. Index 0 is the new line because the flush above emptied the queue.
  EXPECT_EQ(GetPhysXDebugRender().lines[0].colour, 0xFF000000u + (255u << 16) + (126u << 8));
  // A circle of 8 segments, and half of one.
  EXPECT_EQ(DebugDrawCircle(8, NxMat34(), 1, 10.0f, false), 8);
  EXPECT_EQ(DebugDrawCircle(8, NxMat34(), 1, 10.0f, true), 4);
  // The queues are global, so the circle's lines are flushed here and do not leak into a later
  // test.
  FlushDebugDraw();
  SetDebugDrawSink(nullptr);
}

TEST(PhysicsDebugRender, RingWrapsAndRefusesOversizedLocks) {
  DynamicVertexBuffer vb;
  // Each vertex takes 16 bytes, the stride passed to every Lock below.
  vb.Create(1600);  // 100 vertices
  ASSERT_NE(vb.Lock(16, 60), nullptr);
  EXPECT_EQ(vb.Lock(16, 1), nullptr);  // already locked
  // Unlock returns the index of the first vertex of the lock it closes, or -1 when none is open.
  EXPECT_EQ(vb.Unlock(), 0);
  EXPECT_EQ(vb.Unlock(), -1);
  // 60 + 60 = 120 exceeds 100, so this lock starts again at vertex 0. It covers 0 to 59, which is
  // why the next one begins at 60.
  ASSERT_NE(vb.Lock(16, 60), nullptr);  // does not fit after 60: wraps
  EXPECT_TRUE(vb.wrappedOnLastLock());
  EXPECT_EQ(vb.Unlock(), 0);
  ASSERT_NE(vb.Lock(16, 10), nullptr);
  EXPECT_EQ(vb.Unlock(), 60);
  // One vertex more than the whole ring can never fit, not even after a wrap.
  EXPECT_EQ(vb.Lock(16, 101), nullptr);
  // Released, it takes no lock; made again (smaller, then larger than its
  // memory) it is a fresh ring of the new size.
  vb.Release();
  EXPECT_EQ(vb.Lock(16, 1), nullptr);
  for (uint32_t vertices : {50u, 200u}) {
    vb.Create(16 * vertices);
    EXPECT_EQ(vb.size, 16 * vertices);
    uint8_t* first = static_cast<uint8_t*>(vb.Lock(16, vertices));
    ASSERT_NE(first, nullptr) << vertices;
    first[16 * vertices - 1] = 1;  // the whole lock is writable
    EXPECT_EQ(vb.Unlock(), 0);
    EXPECT_EQ(vb.Lock(16, vertices + 1), nullptr);
  }

  InitPhysXDebugRender();
  CountingSink sink;
  SetDebugDrawSink(&sink);
  NxDebugRenderable r;
  r.lines.push_back({NxVec3(1, 2, 3), NxVec3(0, 0, 0), 0xFFFF0000});
  // Drawn at once: the sink sees the line without a call to FlushDebugDraw.
  DrawDebugRenderable(r);
  ASSERT_EQ(sink.draws.size(), 1u);
  EXPECT_EQ(sink.draws[0], std::make_pair(DEBUG_LINELIST, 1u));
  EXPECT_FLOAT_EQ(sink.last[0].x, 100.0f);  // metres to centimetres
  EXPECT_FLOAT_EQ(sink.last[0].z, 300.0f);
  // The sink is a local object, so the global pointer to it is cleared before it goes out of
  // scope.
  SetDebugDrawSink(nullptr);
  ReleasePhysXDebugRender();
}

// The counters add up over flushes, so a count of 1 after two flushes means the first one passed
// nothing on.
struct TextSink : DebugQueueSink {
  size_t texts = 0, lines = 0;
  void drawTexts(const std::vector<DebugQueuedText>& t) override { texts += t.size(); }
  void drawLines(const std::vector<DebugQueuedLine>& l) override { lines += l.size(); }
};

TEST(DebugQueues, ScriptTextNeedsDebugModeThreeAndFlushAlwaysEmpties) {
  g_ScriptDebugMode = 0;
  drawScriptText("hidden", Vec3(), 1, false);
  EXPECT_TRUE(DebugTextQueue().empty());
  // Queued even with the debug mode at 0, unlike drawScriptText just above.
  drawScriptText2("shown", Vec3(1, 2, 0), 1, false);
  g_ScriptDebugMode = 3;
  drawScriptText("also", Vec3(), 1, true);
  // The second argument is a direction and the third a length, so the line ends at (0, 1, 0) * 50.
  drawVector(Vec3(0, 0, 0), Vec3(0, 1, 0), 50, 0xFF00FF00);
  ASSERT_EQ(DebugTextQueue().size(), 2u);
  EXPECT_FLOAT_EQ(DebugLineQueue()[0].to.y, 50.0f);
  TextSink sink;
  FlushDebugTexts(false, &sink);  // drawing off: nothing drawn, queues emptied
  EXPECT_EQ(sink.texts, 0u);
  EXPECT_TRUE(DebugTextQueue().empty());
  EXPECT_TRUE(DebugLineQueue().empty());
  drawVector2Point(Vec3(), Vec3(1, 1, 1), 2);
  FlushDebugTexts(true, &sink);
  // Exactly one, so the earlier drawVector line was dropped by the first flush and not carried
  // over.
  EXPECT_EQ(sink.lines, 1u);
  g_ScriptDebugMode = 0;
}

TEST(PhysicsUnits, MatrixRoundTripAndZoneActors) {
  D3DXMATRIX m;
  // Turning about all three axes makes the matrix asymmetric, so a transposed result cannot pass
  // for the right one.
  D3DXMatrixRotationYawPitchRoll(&m, 0.3f, -0.7f, 1.1f);
  m._41 = 120;
  m._42 = -40;
  m._43 = 5;
  NxMat34 p;
  MatrixToNxMat34(p, m);
  // The matrix translation is in centimetres and the SDK pose in metres.
  EXPECT_FLOAT_EQ(p.t.x, 1.2f);
  D3DXMATRIX back;
  NxMat34ToMatrix(back, p);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(back.m[r][c], m.m[r][c], 1e-4f);
  // Row vector times the D3DX matrix equals the SDK rotation times the column.
  NxVec3 v(1, 2, 3);
  // The round trip alone would also pass if both conversions made the same transposition error.
  // This checks one direction by itself: D3DX multiplies a row vector from the left, the SDK a
  // column vector from the right.
  NxVec3 sdk = p.M * v;
  EXPECT_NEAR(sdk.x, v.x * m._11 + v.y * m._21 + v.z * m._31, 1e-5f);
  EXPECT_NEAR(sdk.y, v.x * m._12 + v.y * m._22 + v.z * m._32, 1e-5f);

  NxPhysicsSDK* s = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
  ASSERT_NE(s, nullptr);
  NxScene* scene = s->createScene(NxSceneDesc());
  PropertyZoneBox zone;
  zone.size = Vec3(100, 50, 100);
  zone.position = Vec3(300, 0, 0);
  // A zone with this flag set yields no actor; clearing it on the same zone is all that changes
  // the result.
  zone.freeByte = true;
  EXPECT_EQ(CreatePropertyZoneActor(*scene, zone, 1), nullptr);
  zone.freeByte = false;
  NxActor* a = CreatePropertyZoneActor(*scene, zone, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_FALSE(a->isDynamic());
  EXPECT_FLOAT_EQ(a->getGlobalPosition().x, 3.0f);
  // The size is scaled to metres but not halved: 100 cm becomes a half extent of 1 m.
  EXPECT_EQ(a->getShapes()[0]->isBox()->getDimensions(), NxVec3(1, 0.5f, 1));
  s->release();
}

// An actor turned a quarter about y and moved to (1, 2, 3): its local x axis
// points along world -z; directions ignore the translation, points do not,
// and each conversion undoes the other.
TEST(PhysicsUnits, ActorFrameConversions) {
  NxPhysicsSDK* s = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
  ASSERT_NE(s, nullptr);
  NxScene* scene = s->createScene(NxSceneDesc());
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
  NxActorDesc ad;
  ad.shapes.push_back(&box);
  D3DXMATRIX turn;
  D3DXMatrixRotationY(&turn, 1.5707964f);
  // Only the rotation is taken from the matrix; the position is then set directly in metres.
  MatrixToNxMat33(ad.globalPose.M, turn);
  ad.globalPose.t = NxVec3(1, 2, 3);
  NxActor* a = scene->createActor(ad);
  ASSERT_NE(a, nullptr);
  // The tolerance is needed because the quarter turn is a rounded constant, so its cosine is not
  // exactly zero.
  auto near = [](const Vec3& got, const Vec3& want) {
    return std::fabs(got.x - want.x) < 1e-5f && std::fabs(got.y - want.y) < 1e-5f && std::fabs(got.z - want.z) < 1e-5f;
  };
  EXPECT_TRUE(near(ActorLocalToWorldVec(*a, Vec3(1, 0, 0)), Vec3(0, 0, -1)));
  // The turned axis (0, 0, -1) plus the position (1, 2, 3) gives (1, 2, 2). Unlike the matrix
  // conversions, these functions apply no centimetre scale.
  EXPECT_TRUE(near(ActorLocalToWorldPos(*a, Vec3(1, 0, 0)), Vec3(1, 2, 2)));
  EXPECT_TRUE(near(ActorWorldToLocalVec(*a, Vec3(0, 0, -1)), Vec3(1, 0, 0)));
  EXPECT_TRUE(near(ActorWorldToLocalPos(*a, Vec3(1, 2, 3)), Vec3(0, 0, 0)));
  const Vec3 p(0.4f, -7, 12);
  EXPECT_TRUE(near(ActorWorldToLocalPos(*a, ActorLocalToWorldPos(*a, p)), p));
  EXPECT_TRUE(near(ActorLocalToWorldVec(*a, ActorWorldToLocalVec(*a, p)), p));
  s->release();
}

TEST_F(PhysicsFixture, DrawPassShowsTheSceneOnlyWhileVisualizationIsOn) {
  Make();
  Plane();
  Dynamic(NxVec3(0, 2, 0), PAG_DYNAMIC_BODY);
  Frames(1);
  CountingSink sink;
  SetDebugDrawSink(&sink);
  // Queued by hand, so the pass has something to draw while visualization is off, and this line is
  // then all it may draw.
  DebugDrawLine(Vec3(), Vec3(1, 0, 0), 1);
  DrawPhysicsDebug();
  EXPECT_EQ(sink.draws, (std::vector<std::pair<DebugPrimitive, uint32_t>>{{DEBUG_LINELIST, 1u}}));
  sink.draws.clear();
  NxVisCommand("1");
  DrawPhysicsDebug();
  ASSERT_FALSE(sink.draws.empty());
  EXPECT_EQ(sink.draws[0].first, DEBUG_LINELIST);
  EXPECT_GT(sink.draws[0].second, 12u);  // at least the box's edges
  sink.draws.clear();
  // Visualization is still on, so it is the inactive physics that leaves the pass empty.
  NxActCommand("0");
  DrawPhysicsDebug();
  EXPECT_TRUE(sink.draws.empty());
  SetDebugDrawSink(nullptr);
}

TEST_F(PhysicsFixture, OnlyKinematicModelBodiesFollowTheirModel) {
  PhysicsSetup s;
  s.nakModelCount = 2;
  Make(s);
  NxActor* kin = Dynamic(NxVec3(0, 5, 0), PAG_DYNAMIC_BODY);
  kin->raiseBodyFlag(NX_BF_KINEMATIC);
  NxActor* dyn = Dynamic(NxVec3(3, 5, 0), PAG_DYNAMIC_BODY);
  physics->m_modelBodies[0].actor = kin;
  physics->m_modelBodies[1].actor = dyn;
  int synced = 0;
  g_App.physicsLevel.nakModelSyncFromBody = [&](int, const NxBounds3&) { ++synced; };
  D3DXMATRIX id;
  // Both models ask for x = 100 cm, which is 1 m. The kinematic body goes there, while the dynamic
  // one stays at 3 m.
  SetNakModelActorPosition(0, Vec3(100, 500, 0), id);
  SetNakModelActorPosition(1, Vec3(100, 500, 0), id);
  SetNakModelActorPosition(7, Vec3(100, 500, 0), id);  // no such model
  Frames(1);
  EXPECT_NEAR(kin->getGlobalPosition().x, 1.0f, 1e-4f);
  EXPECT_NEAR(dyn->getGlobalPosition().x, 3.0f, 1e-4f);
  EXPECT_EQ(synced, 1);
  // The hook holds a reference to the local counter, so it is removed before the test returns; the
  // fixture destroys the physics only after that.
  g_App.physicsLevel.nakModelSyncFromBody = nullptr;
}

}  // namespace
