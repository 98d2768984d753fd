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
#include "ScriptInterface/SIFunctions.h"
#include "load3d/LevelSettings.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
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
  ScopedService render(g_App.render.render, watch.Wrap(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, watch.Wrap(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  GodMode = 0;
  delete g_LogMgr;
  g_LogMgr = nullptr;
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

}  // namespace
#endif
