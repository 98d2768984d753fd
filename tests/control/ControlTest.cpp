/*
 * Exercises the game manager through its life cycle of Init, update, Draw and Release, and
 * separately checks the laser quad builder and the model draw queue. Entities enrol themselves in
 * the manager's registry when constructed, so a test creates them after Init and then drives them
 * through the manager. Order is checked by having entities and replaced services append words to
 * one shared event list, which is compared as a whole. The manager, the queues and the service
 * table are globals, so the tests reset what they touch, and ScopedService holds a replacement
 * only for its scope.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Control/EntityMgr.h"
#include "Control/GameMgr.h"
#include "Misc/LaserAim.h"
#include "Misc/LogMgr.h"
#include "LUA/ScriptFactory.h"
#include "tests/TestDir.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/GameConfig.h"
#include "tests/ScopedServices.h"

namespace {

// Kept at namespace scope so that destructors and lambdas without captures can reach it, including
// those that run from Release after the test body has ended.
std::vector<std::string> g_events;

// Enrols in both the updatable and the self-removable list. The manager deletes it, so it must be
// created with new and not touched once it may have finished.
struct Temporary : UpdatableEntity, SelfRemovableEntity {
  explicit Temporary(std::string n) : name(std::move(n)) {}
  ~Temporary() override { g_events.push_back("delete " + name); }
  void Update(float) override { g_events.push_back("update " + name); ++updates; }
  bool IsFinished() override { return finished; }
  std::string name;
  // Starts out true, so one update is enough to get the entity deleted; a test that wants it to
  // survive sets this to false first.
  bool finished = true;
  int updates = 0;
};

// Deletes its victim in the middle of the update walk.
struct Killer : UpdatableEntity {
  UpdatableEntity* victim = nullptr;
  void Update(float) override {
    delete victim;
    // The walk calls Update again on the next frame. Clearing the pointer turns that second delete
    // into a no-op instead of a double delete.
    victim = nullptr;
  }
};
struct Plain : UpdatableEntity {
  void Update(float) override { ++updates; }
  int updates = 0;
};

struct GameFixture : ::testing::Test {
  void SetUp() override {
    g_events.clear();
    g_Game.Release();
    g_Game.restartRequest = 0;
    MenuPageNumber = 0;
  }
  // Runs even when an ASSERT ends the test early, so managers do not leak into the next test.
  void TearDown() override { g_Game.Release(); }
};

}  // namespace

TEST_F(GameFixture, FinishedEntityIsUpdatedOnceThenDeletedInTheSameUpdate) {
  g_Game.Init();
  ASSERT_NE(g_Game.registry, nullptr);
  new Temporary("a");
  g_Game.update(0.5f);
  // The entity reports finished from the start, yet its update still comes first: removal follows
  // the update walk. Its destructor then takes it off both lists, hence the two zero counts.
  EXPECT_EQ(g_events, (std::vector<std::string>{"update a", "delete a"}));
  EXPECT_EQ(g_Game.registry->UpdatableCount(), 0u);
  EXPECT_EQ(g_Game.registry->SelfRemovableCount(), 0u);
  EXPECT_FLOAT_EQ(GetGameClock()->frameDelta, 0.5f);
}

TEST_F(GameFixture, DeletingAnotherEntityDuringTheUpdateWalkIsSafe) {
  g_Game.Init();
  // Creation order is walk order here, so the killer runs before its victim, and a third entity
  // behind the victim shows that the walk carries on past the gap.
  auto* killer = new Killer;
  auto* victim = new Plain;
  auto* after = new Plain;
  killer->victim = victim;
  g_Game.update(0.1f);  // the victim comes later in the list; it is skipped, not touched
  EXPECT_EQ(after->updates, 1);
  // Three enrolled minus the victim leaves the killer and the last entity.
  EXPECT_EQ(g_Game.registry->UpdatableCount(), 2u);
  g_Game.update(0.1f);
  EXPECT_EQ(after->updates, 2);
  // Plain entities are not self-removable, so the test owns them and deletes them while the
  // registry still exists to count them out.
  delete killer;
  delete after;
  EXPECT_EQ(g_Game.registry->UpdatableCount(), 0u);
}

TEST_F(GameFixture, InitTwiceCreatesTheManagersOnceAndReleaseStopsTheUpdate) {
  g_Game.Init();
  EntityMgr* first = g_Game.registry;
  Physics* physics = g_Game.physics;
  ASSERT_NE(physics, nullptr);
  EXPECT_EQ(g_Game.physicsSwitch, 1);
  g_Game.Init();
  EXPECT_EQ(g_Game.registry, first);
  EXPECT_EQ(g_Game.physics, physics);
  EXPECT_EQ(g_Game.stopped, 0);

  auto* pending = new Temporary("p");
  // Release does not wait for IsFinished: an unfinished entity is deleted too, without a last
  // update, so only the delete event appears.
  pending->finished = false;
  g_Game.Release();  // deletes the self-removables still enrolled
  EXPECT_EQ(g_events, (std::vector<std::string>{"delete p"}));
  EXPECT_EQ(g_Game.registry, nullptr);
  EXPECT_EQ(g_Game.physics, nullptr);
  EXPECT_EQ(g_Game.stopped, 1);
  EXPECT_EQ(g_Game.physicsSwitch, 0);

  // The end-session flag: the session goes to its library's teardown and the
  // front end comes back on the multiplayer lobby.
  float before = g_Game.gameTime;
  // Any distinct non-null address will do, since the session pointer is only compared and handed
  // on here, never dereferenced.
  CMultyplayer* session = reinterpret_cast<CMultyplayer*>(&before);
  std::vector<CMultyplayer*> destroyed;
  ScopedService destroy(g_App.network.destroyMultiplayer, [&](CMultyplayer* s) {
    EXPECT_EQ(g_Game.multiplayer, nullptr);  // cleared first
    destroyed.push_back(s);
  });
  g_Game.multiplayer = session;
  g_Game.restartRequest = 1;
  // The manager is already released at this point. The end-session request is still handled, while
  // the game clock does not advance by the 1.0 passed in.
  g_Game.update(1.0f);
  EXPECT_EQ(g_Game.gameTime, before);
  EXPECT_EQ(g_Game.restartRequest, 0);
  EXPECT_EQ(MenuPageNumber, 4);
  EXPECT_EQ(g_Game.multiplayer, nullptr);
  EXPECT_EQ(destroyed, std::vector<CMultyplayer*>{session});
  // With the session pointer already null the teardown service is not called again, so the count
  // stays at one.
  g_Game.DestroyMultyplayer();  // nothing left to destroy
  EXPECT_EQ(destroyed.size(), 1u);
}

TEST_F(GameFixture, EntitiesWithoutARegistryAndUnknownUnrollsAreHarmless) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  auto* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  {
    Plain orphan;  // no level: neither enrolled nor unrolled
  }
  g_Game.Init();
  // Outlives the Release below, so its destructor runs with no registry, like the orphan's.
  Plain stranger;  // enrolled now
  g_Game.registry->Unroll(&stranger);
  g_Game.registry->Unroll(&stranger);  // the second time it is not enrolled
  g_Game.Release();
  // Deleted only after Release, so that the registry's closing line still reaches the log, and
  // before the file is read.
  delete log;
  std::string html = TestDir::Read(LOG_FILE_NAME);
  EXPECT_NE(html.find("Can't unroll not enrolled updatable entity"), std::string::npos);
  EXPECT_NE(html.find("Creating EntityMgr"), std::string::npos);
  EXPECT_NE(html.find("Destroying EntityMgr"), std::string::npos);
}

TEST(LaserBeams, QuadsFaceTheEyeAndAtMost250AreDrawn) {
  auto& q = LaserAimQueue();
  q.clear();
  LaserAimRequest r;
  r.start = {0, 0, 0};
  r.direction = {1, 0, 0};
  r.length = 10;
  r.halfWidth = 2;
  r.colour = 0xFF00FF00u;
  q.push_back(r);
  std::vector<LaserVertex> v;
  // The beam is widened at right angles to both its direction and the line to the eye. A half
  // width of 2 gives edges at y = 2 and y = -2, and the length of 10 puts the far end at x = 10.
  ASSERT_EQ(BuildLaserQuads(D3DXVECTOR3(5, 0, -10), v), 1u);
  ASSERT_EQ(v.size(), 4u);
  // The beam runs along +x, seen from -z: the quad spreads along y.
  EXPECT_FLOAT_EQ(v[0].position.y, 2);
  EXPECT_FLOAT_EQ(v[1].position.y, -2);
  EXPECT_FLOAT_EQ(v[2].position.x, 10);
  EXPECT_FLOAT_EQ(v[3].position.y, -2);
  for (auto& x : v) EXPECT_FLOAT_EQ(x.position.z, 0);
  EXPECT_EQ(v[0].colour, 0xFF00FF00u);

  // Of 1100 requests 250 become quads, giving 1000 vertices. The four from the first call are gone
  // because the output is rebuilt, and the surplus requests are dropped rather than kept for the
  // next frame.
  q.assign(1100, r);
  EXPECT_EQ(BuildLaserQuads(D3DXVECTOR3(5, 0, -10), v), MaxLaserBeamsPerFrame);
  EXPECT_EQ(v.size(), 4 * MaxLaserBeamsPerFrame);
  EXPECT_TRUE(q.empty());
}

TEST(ModelDrawQueue, LateRequestsWaitForTheFlushWithTheirTint) {
  struct Drawn { int model; uint32_t colour; bool useColour; };
  // Static so that the lambda below can use it without a capture; it therefore has to be cleared
  // by hand.
  static std::vector<Drawn> drawn;
  drawn.clear();
  ScopedService draw(g_App.personsWorld.drawModelRequest, [](const ModelDrawRequest& r, uint32_t c, bool use) {
    drawn.push_back({r.modelIndex, c, use});
  });
  auto& q = ModelDrawQueue();
  q.clear();
  ModelDrawRequest opaque, late, glass, never;
  // The four requests cover each combination of the late and translucent flags. The one with both
  // set is drawn by no pass, but the flush still discards it.
  opaque.modelIndex = 1;
  late.modelIndex = 2; late.late = 1; late.tint = 0x40;
  glass.modelIndex = 3; glass.translucent = 1; glass.alpha = 0x80;
  never.modelIndex = 4; never.late = 1; never.translucent = 1;
  q = {opaque, late, glass, never};
  DrawEarlyOpaqueRequests();
  DrawEarlyTranslucentRequests();
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].model, 1);
  EXPECT_FALSE(drawn[0].useColour);
  EXPECT_EQ(drawn[1].model, 3);
  // Alpha 0x80 goes into the top byte over white, giving 0x80FFFFFF. The late tint 0x40 is instead
  // repeated in all four bytes, giving 0x40404040.
  EXPECT_EQ(drawn[1].colour, 0x80FFFFFFu);
  FlushModelDrawRequests();
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn[2].model, 2);
  EXPECT_EQ(drawn[2].colour, 0x40404040u);
  EXPECT_TRUE(q.empty());
}

// Scripts may still hold physics objects, so the level's script factory goes
// before the physics world, and the entity registry goes last.
TEST_F(GameFixture, ReleaseDestroysTheManagersInTheirOrder) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  auto* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  WireScriptServices();  // the game manager reaches the script factory through them
  g_Game.Init();
  // Without a script factory there would be no destroy line for the order check to find.
  EXPECT_NE(g_Game.scripts, nullptr);
  g_Game.Release();
  delete log;
  std::string html = TestDir::Read(LOG_FILE_NAME);
  size_t scripts = html.find("Destroying ScriptFactory");
  size_t physics = html.find("Destroying Physics");
  size_t registry = html.find("Destroying EntityMgr");
  // npos is the largest size_t, so a missing registry line would pass the less-than check below
  // unless ruled out first.
  ASSERT_NE(scripts, std::string::npos);
  ASSERT_NE(physics, std::string::npos);
  ASSERT_NE(registry, std::string::npos);
  EXPECT_LT(scripts, physics);
  EXPECT_LT(physics, registry);
}

// The forward renderer draws the early model passes from the game's draw; the
// deferred renderer draws them itself.
TEST_F(GameFixture, DrawRunsTheEarlyModelPassesOnlyWithoutTheDeferredRenderer) {
  static std::vector<int> drawn;
  ScopedService draw(g_App.personsWorld.drawModelRequest, [](const ModelDrawRequest& r, uint32_t, bool) {
    drawn.push_back(r.modelIndex);
  });
  ModelDrawRequest opaque, glass, late;
  opaque.modelIndex = 1;
  glass.modelIndex = 2; glass.translucent = 1;
  late.modelIndex = 3; late.late = 1;
  g_Game.Init();
  for (bool deferred : {false, true}) {
    drawn.clear();
    GameConfig.deffered = deferred;
    // Refilled for each renderer so both rounds start from the same requests. The late model is
    // expected in neither, as it waits for the flush.
    ModelDrawQueue() = {opaque, glass, late};
    g_Game.Draw(0.1f);
    EXPECT_EQ(drawn, deferred ? std::vector<int>{} : (std::vector<int>{1, 2})) << deferred;
  }
  GameConfig.deffered = 0;
  ModelDrawQueue().clear();
}

// The game's draw pass in its order: the entities, then the depth states they
// may have changed set again, the early model passes, the running dialog, the
// hero state (also while paused) and the frame's laser beams, after which
// their queue is empty.
TEST_F(GameFixture, DrawSetsTheDepthStatesAfterTheEntitiesAndDrawsTheHeroStateAlsoWhilePaused) {
  struct Drawn : DrawableEntity {
    void Draw(float) override { g_events.push_back("entity"); }
  };
  ScopedService draw(g_App.personsWorld.drawModelRequest, [](const ModelDrawRequest& r, uint32_t, bool) {
    g_events.push_back(r.translucent ? "translucent" : "opaque");
  });
  ScopedService states(g_App.render.gameDrawDepthStates, [] { g_events.push_back("depth states"); });
  ScopedService hero(g_App.hero.drawHeroState, [] { g_events.push_back("hero state"); });
  ScopedService create(g_App.hero.createHeroState, [] { return reinterpret_cast<HeroStateAbilities*>(&g_events); });
  ScopedService release(g_App.hero.releaseHeroState, [](HeroStateAbilities*) {});
  ScopedService lasers(g_App.render.drawLaserBeams, [] { g_events.push_back("lasers"); });
  ScopedService dialogs(g_App.handheld.updateDialogs, [](float dt) {
    // Exact float comparison works because Draw is given the same 0.1f literal and must pass it on
    // unchanged.
    g_events.push_back(dt == 0.1f ? "dialogs" : "dialogs at another time");
  });
  g_Game.Init();
  Drawn* entity = new Drawn;
  ModelDrawRequest opaque, glass;
  opaque.modelIndex = 1;
  glass.modelIndex = 2, glass.translucent = 1;
  for (uint8_t paused : {0, 1}) {
    g_events.clear();
    g_Game.paused = paused;
    ModelDrawQueue() = {opaque, glass};
    LaserAimQueue().push_back(LaserAimRequest{});
    g_Game.Draw(0.1f);
    EXPECT_EQ(g_events, paused ? (std::vector<std::string>{"hero state", "lasers"})
                               : (std::vector<std::string>{"entity", "depth states", "opaque", "translucent",
                                                           "dialogs", "hero state", "lasers"}))
        << int(paused);
    // The laser recorder does not touch the queue, so it is Draw that empties it, paused or not.
    EXPECT_TRUE(LaserAimQueue().empty());
  }
  g_Game.paused = 0;
  delete entity;
  ModelDrawQueue().clear();
}

// The game's update in its order: the entities, the explosions, game mode 4's
// tools manager, the physics, the scripts, the AI objects and last the
// notebook; while paused nothing of it runs.
TEST_F(GameFixture, UpdateRunsItsStepsInOrderWithTheNotebookLast) {
  struct Ticking : UpdatableEntity {
    void Update(float) override { g_events.push_back("entities"); }
  };
  // Captures only the pointer, which stays valid because the callers pass string literals.
  auto record = [](const char* what) { return [what] { g_events.push_back(what); }; };
  ScopedService explosions(g_App.combat.updateExplosions, record("explosions"));
  ScopedService tools(g_App.tools.updateToolsManager, record("tools manager"));
  ScopedService notebook(g_App.handheld.updateNotepad, [](float) { g_events.push_back("notebook"); });
  // The handle is just a non-null address that nobody allocated, so the matching release does
  // nothing. The AI objects below work the same way.
  ScopedService createScripts(g_App.script.createScripts, [] { return reinterpret_cast<ScriptFactory*>(&g_events); });
  ScopedService releaseScripts(g_App.script.releaseScripts, [](ScriptFactory*) {});
  ScopedService scripts(g_App.script.updateScripts, [](ScriptFactory*, float) { g_events.push_back("scripts"); });
  ScopedService createAi(g_App.entity.createAiObjects,
                         [] { return reinterpret_cast<SpecAIObjectsManager*>(&g_events); });
  ScopedService releaseAi(g_App.entity.releaseAiObjects, [](SpecAIObjectsManager*) {});
  ScopedService ai(g_App.entity.updateAiObjects, [](SpecAIObjectsManager*, float) { g_events.push_back("ai"); });
  const int32_t mode = GameMode;
  GameMode = 4;
  g_Game.Init();
  Ticking* ticking = new Ticking;
  g_Game.update(0.1f);
  // Physics has no recorder here, so its step between the tools manager and the scripts leaves no
  // entry.
  EXPECT_EQ(g_events,
            (std::vector<std::string>{"entities", "explosions", "tools manager", "scripts", "ai", "notebook"}));
  g_events.clear();
  g_Game.paused = 1;
  g_Game.update(0.1f);
  EXPECT_TRUE(g_events.empty());
  g_Game.paused = 0;
  delete ticking;
  // Released inside the test, while the empty release services are still in place; by TearDown the
  // replacements are gone.
  g_Game.Release();
  GameMode = mode;
}
