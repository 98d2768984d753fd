// The new game's level reached the other way a player reaches it: from the
// demo level through room B's gate portal, in this process on the automated
// run's clock, the keys pushed into the SDL queue and read through the key map.
//
// TheAbilitySetHoldsTheHeroToItsWeapon...: the plain hero draws the plasma gun
// (weapon key 2) and walks into the open gate. The portal hands him over by
// the weapon selection he had, then the level makes him the mutant hero: his
// ability set holds him to its weapon slot (group 0, entry 1, whose person
// holds the set's hands tool) as it does in a new game, and neither "2" (the
// flash speed's key, the plain hero's weapon key 2) nor the next-weapon key
// takes him back to the plasma gun or on to another weapon.
//
// PortalLevelSetUp...: the level the gate leads into sets itself up as the
// first level of the run does, though the run's one Lua state still holds
// what the demo level's scripts set: its run script mounts room C's object
// turret and hangs room A's rope, and its scripts log their set-up rows
// (the rope, the soldier's pack, the gas, the fuses, the handheld) in it
// again, each once; the level's name picks its own set-up after the gate
// (the mutant hero, the pool's fluid), which the demo level did not run.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <ostream>
#include <string>

#include "App/Config.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/EntityManager.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "LUA/ScriptSettings.h"
#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Object/OBehavior/ObjectBehavior.h"
#include "Object/OBehavior/TurretOBehavior.h"
#include "PhysX/PhysX.h"
#include "ScriptInterface/SIFunctions.h"
#include "load3d/LevelSettings.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/TextCount.h"
#include "tools/WeaponSlots.h"

#ifdef KAVEL_EXE
namespace {

constexpr const char* kNewGameLevel = "glacier_tavek/glacier_tavek.txt";
constexpr int32_t kPlasmaGun = 200;
// Next weapon is on the mouse wheel; the test binds it to N.
constexpr int kNextAction = 26;
constexpr uint8_t kNextKey = 49;

CEntity* Player() { return GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr; }
CMoverAb* PlayerMover() { return Player() ? Player()->Ability<CMoverAb>(SLOT_MOVER) : nullptr; }
MutantAbilities* Set() { return g_HeroState ? g_HeroState->abilities : nullptr; }

// The hero's person, what it holds and the slot the selection is on.
struct Held {
  int32_t person = -1, tool = -1, group = -1, entry = -1;
};
std::ostream& operator<<(std::ostream& out, const Held& h) {
  return out << "person " << h.person << " holding tool " << h.tool << ", slot (" << h.group << ", " << h.entry << ")";
}
Held HeroHolds() {
  Held h;
  h.person = MainHeroIndex;
  if (Person* p = GetPerson(MainHeroIndex)) h.tool = PersonWeaponTool(*p);
  h.group = g_WeaponSlots.currentGroup, h.entry = g_WeaponSlots.currentEntry;
  return h;
}

// A frame observer around both frame renderers: `step` runs before each drawn
// frame, `after` after it.
struct FrameWatch {
  std::function<void()> step, after;
  std::function<void()> Wrap(std::function<void()> render) {
    return [this, render] {
      if (UndrawnGameStep) {
        if (render) render();
        return;
      }
      if (step) step();
      if (render) render();
      FixFrameTime();
      if (after) after();
    };
  }
  // Runs the demo level with this observer around both frame renderers for at
  // most `last` frames; its exit code, the game's log in `log`. The log
  // manager and the god mode the run's steps may set are put away after it.
  int Run(int last, std::string* log) {
    ScopedService render(g_App.render.render, Wrap(g_App.render.render));
    ScopedService renderDeferred(g_App.render.renderDeferred, Wrap(g_App.render.renderDeferred));
    const int code = RunDemoLevel(last, log);
    GodMode = 0;
    delete g_LogMgr;
    g_LogMgr = nullptr;
    return code;
  }
};

TEST(MutantPortal, ThroughRoomBsGateTheAbilitySetHoldsTheHeroToItsWeaponAsInANewGame) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  // The plain hero's weapon key 2 at kDraw; the gate at kGate; in the new
  // level "2" at kTwo and next weapon at kNext after its load, read at kRead.
  constexpr int kDraw = 20, kGate = 80, kTwo = 15, kNext = 35, kRead = 70, kLast = 260;
  int frame = 0, loadedAt = -1;
  Held beforeGate, arrived, afterKeys;
  int32_t handsTool = -1, mutantSlotPerson = -1;
  bool mutantHud = false, plainHud = true, keysRead = false;
  FrameWatch watch;
  watch.step = [&] {
    ++frame;
    if (frame == 1) GodMode = 1;  // the soldiers' rounds are not what this is about
    ActionKeyTable[kNextAction] = kNextKey;
    if (frame == kDraw) Key(SDL_SCANCODE_2, true);
    if (frame == kDraw + 1) Key(SDL_SCANCODE_2, false);
    if (frame == kGate) {
      // Room B's show has opened its gate; the hero steps into it.
      LevelFlags[101] = 1;
      if (CMoverAb* mover = PlayerMover()) mover->SetPosition(Vec3(1300, 2, 760));
    }
    if (loadedAt < 0) return;
    const int t = frame - loadedAt;
    if (t == kTwo) Key(SDL_SCANCODE_2, true);
    if (t == kTwo + 1) Key(SDL_SCANCODE_2, false);
    if (t == kNext) Key(SDL_SCANCODE_N, true);
    if (t == kNext + 1) Key(SDL_SCANCODE_N, false);
  };
  watch.after = [&] {
    if (frame == kGate - 1) beforeGate = HeroHolds();
    if (loadedAt < 0 && std::string(g_Level.currentLevelName) == kNewGameLevel) loadedAt = frame;
    if (loadedAt < 0) return;
    const int t = frame - loadedAt;
    if (t == kTwo - 1) {
      arrived = HeroHolds();
      if (Set()) handsTool = Set()->handsToolId;
      mutantSlotPerson = SlotPerson(0, 1);
      mutantHud = siElementIsVisible("TavekHudAbilitiesBackground") == 1;
      plainHud = siElementIsVisible("QV_HUD_weapons") == 1;
    }
    if (t == kRead) {
      afterKeys = HeroHolds();
      keysRead = true;
      EndDemoRunWithNextFrame();
    }
  };
  std::string log;
  const int code = watch.Run(kLast, &log);
  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(beforeGate.tool, kPlasmaGun) << "weapon key 2 gave the plain hero the plasma gun: " << beforeGate;
  ASSERT_GE(loadedAt, kGate) << "room B's gate leads into the new game's level";
  ASSERT_TRUE(keysRead);
  ASSERT_GE(handsTool, 0) << "the new game's level makes the hero the mutant";
  EXPECT_TRUE(mutantHud) << "the mutant's HUD";
  EXPECT_FALSE(plainHud) << "the plain hero's HUD stays hidden";
  // The ability set's weapon: slot (0, 1), its person holding the hands tool.
  EXPECT_NE(mutantSlotPerson, -1) << "the hero's weapon slot (0, 1) has a person";
  for (const Held& h : {arrived, afterKeys}) {
    EXPECT_EQ(h.group, 0) << h;
    EXPECT_EQ(h.entry, 1) << h;
    EXPECT_EQ(h.person, mutantSlotPerson) << h;
    EXPECT_EQ(h.tool, handsTool) << h;
  }
}

// The object turrets mounted in the running level.
int Turrets() {
  int n = 0;
  if (CObjectBehaviorManager* m = GameObjectBehaviors())
    for (CObjectBehavior* b : m->Behaviors()) n += dynamic_cast<CTurretOBehavior*>(b) != nullptr;
  return n;
}
int Ropes() {
  int n = 0;
  while (g_Physics && g_Physics->getRope(n)) ++n;
  return n;
}
TEST(PortalLevelSetUp, ThroughRoomBsGateTheNewGamesLevelSetsItselfUpAsTheFirstLevelDid) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  constexpr int kGate = 60, kRead = 40, kLast = 240;
  int frame = 0, loadedAt = -1;
  int turretsBefore = -1, ropesBefore = -1, turretsAfter = -1, ropesAfter = -1;
  std::string logFile;
  std::streamoff logAtLoad = -1;
  FrameWatch watch;
  watch.step = [&] {
    ++frame;
    if (frame == 1) GodMode = 1;
    if (frame == kGate) {
      LevelFlags[101] = 1;
      if (CMoverAb* mover = PlayerMover()) mover->SetPosition(Vec3(1300, 2, 760));
    }
  };
  watch.after = [&] {
    if (g_LogMgr) logFile = g_LogMgr->fileName();
    if (frame == kGate - 1) turretsBefore = Turrets(), ropesBefore = Ropes();
    if (loadedAt < 0 && std::string(g_Level.currentLevelName) == kNewGameLevel) {
      loadedAt = frame;
      // The log's rows from here on are the new level's (its first turn comes
      // with the next frame).
      logAtLoad = std::streamoff(TestDir::Read(logFile).size());
    }
    if (loadedAt >= 0 && frame - loadedAt == kRead) {
      turretsAfter = Turrets(), ropesAfter = Ropes();
      EndDemoRunWithNextFrame();
    }
  };
  std::string log;
  const int code = watch.Run(kLast, &log);
  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(loadedAt, kGate) << "room B's gate leads into the new game's level";
  ASSERT_GE(turretsAfter, 0) << "the new level ran " << kRead << " frames";
  EXPECT_EQ(turretsBefore, 1) << "the demo level's run script mounted room C's turret";
  EXPECT_EQ(ropesBefore, 1) << "the demo level's rope";
  EXPECT_EQ(turretsAfter, 1) << "room C's turret in the new game's level";
  EXPECT_EQ(ropesAfter, 1) << "room A's rope in the new game's level";
  const std::string html = TestDir::Read(logFile);
  ASSERT_GT(logAtLoad, 0);
  ASSERT_LE(size_t(logAtLoad), html.size());
  const std::string first = html.substr(0, size_t(logAtLoad)), second = html.substr(size_t(logAtLoad));
  // Each set-up row once in each level; the mutant hero and the pool's fluid
  // only in the new game's level (its name picks its set-up after the gate).
  struct Row {
    const char* text;
    size_t inFirst, inSecond;
  };
  const Row rows[] = {
      {"demo rope hung", 1, 1},
      {"demo soldier pack [", 1, 1},
      {"demo poison gas zone in room C", 1, 1},
      {"demo effects: fuses on the drums", 1, 1},
      {"demo handheld added [", 1, 1},
      {"demo mutant hero", 0, 1},
      {"demo fluid poured into the pool", 0, 1},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Occurrences(first, r.text), r.inFirst) << r.text << " in the demo level";
    EXPECT_EQ(Occurrences(second, r.text), r.inSecond) << r.text << " in the new game's level";
  }
}

}  // namespace
#endif
