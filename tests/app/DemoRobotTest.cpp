// The demo robot of room C, in this process: the game's own wiring and frame
// loop, keys pushed into the SDL queue and read through the key map, one
// thirtieth of a second a frame. The robot waits frozen; once Escape has
// closed the hint at the hero's start, the hero, put in room C facing it and walked toward it, meets its code lock, enters the
// robot's code 7 on the keypad, and the handheld's command screen appears in
// the top-left corner; keypad 2, Enter (reload), keypad 8 (tick), Enter give
// command 3, and the robot takes its second group.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "App/WinMain.h"
#include "Corvath/Lock.h"
#include "Corvath/RoboTankInterface.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/RobotBehaviors.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/HandheldLinks.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "Hero/HeroController.h"
#include "persons/Persons.h"
#include "tests/RenderTargetTexels.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

CEntity* DemoRobot() {
  const CEntityManager* m = GetEntityManager();
  if (!m) return nullptr;
  for (CEntity* e : m->Entities())
    if (e && e->name == "robot") return e;
  return nullptr;
}

CRobotFrozenBehavior* Frozen(CEntity* robot) {
  return robot ? dynamic_cast<CRobotFrozenBehavior*>(CurrentBehavior(robot)) : nullptr;
}

TEST(DemoSpecialUnitsTest, TheHeroOpensTheRobotsCodeLockAndItsScreenReloadsItIntoItsSecondGroup) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  enum Phase { Wait, Walk, Lock7, Start, Code, Screen, Keys, Done };
  Phase phase = Wait;
  // The hero is put 550 south of the robot facing it once the hint is closed and walks
  // toward it until 400 away.
  constexpr int kFrames = 470, kKeyGap = 15;
  DemoHintCloser hint;
  int frame = 0, phaseFrame = 0, walkedFrames = 0, groupBefore = -1, groupAfter = -1, frozenBefore = 0,
      frozenAfter = 0, key = 0;
  bool sawLock = false, unlocked = false, formShown = false, formOnScreen = false, escapeHeld = false;
  int32_t pageAfterEnter = -1;
  float closest = 1e9f;
  uint32_t formPixel = 0;
  auto setPhase = [&](Phase p) {
    phase = p;
    phaseFrame = frame;
  };
  const SDL_Scancode keys[] = {SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_ENTER};
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      CEntity* robot = DemoRobot();
      const CEntityManager* m = GetEntityManager();
      CEntity* player = m ? m->GetPlayer() : nullptr;
      CRobotFrozenBehavior* frozen = Frozen(robot);
      // The hint at the hero's start covers the corner the screen shows in: closed first.
      hint.Step(frame);
      if (phase == Wait && hint.Closed() && robot && player) {
        groupBefore = robot->hostilityGroup;
        frozenBefore = frozen != nullptr;
        const Vec3 at = PersonPosition(robot);
        SetEntityPosition(player, Vec3(at.x, 0, at.z + 550.0f));
        g_ViewAngles.yaw = 3.1415927f;  // along -z, toward the robot
        setPhase(Walk);
      }
      if (phase == Walk && frame == phaseFrame + 2) Key(SDL_SCANCODE_UP, true);
      if (render) render();
      FixFrameTime();
      if (!robot || !player || phase == Wait) return;
      const float distance = PersonPosition(robot).DistanceXZ(PersonPosition(player));
      closest = std::min(closest, distance);
      if (phase == Walk) {
        ++walkedFrames;
        if (distance < 400.0f || walkedFrames > 120) {
          Key(SDL_SCANCODE_UP, false);
          setPhase(Lock7);
        }
      }
      Lock* lock = frozen && frozen->lock ? dynamic_cast<Lock*>(frozen->lock.get()) : nullptr;
      // The lock's panel waits for the use action (keypad Enter, held).
      if (phase == Lock7 && lock && lock->GetState() == CodeLock::WAITING) {
        sawLock = true;
        Key(SDL_SCANCODE_KP_ENTER, true);
        setPhase(Start);
      }
      if (phase == Start && frame == phaseFrame + 2) {
        Key(SDL_SCANCODE_KP_ENTER, false);
        setPhase(Code);
      }
      // The code's digit: the cell is given the digit the draw would show one
      // time in ten, and the keypad enters it.
      if (phase == Code && lock && lock->game && lock->game->phase == UnlockGame::Playing &&
          (frame - phaseFrame) % 5 == 4) {
        UnlockGame& g = *lock->game;
        const size_t p = size_t(g.position - 1);
        g.shownDigits[p] = g.codeDigits[p];
        g.timer = 0;
        Key(SDL_SCANCODE_KP_7, true);
        Key(SDL_SCANCODE_KP_7, false);
      }
      if (phase == Code && frozen && frozen->state == CRobotFrozenBehavior::SCREEN) {
        unlocked = true;
        setPhase(Screen);
      }
      // The screen drew its main page: the form in the top-left corner.
      if (phase == Screen && frame == phaseFrame + 3) {
        formShown = siElementIsVisible("RoboTnakInterfaceForm1") == 1;
        escapeHeld = CallService(g_App.script.menuEscapeBarred);
        UINT w = 0, h = 0;
        const std::vector<uint32_t> texels = ReadTarget(&w, &h);
        // A point of the form clear of its labels: (0.3, 0.2) of the screen.
        if (!texels.empty()) {
          formPixel = texels[size_t(h * 0.2f) * w + size_t(w * 0.3f)];
          const int r = int(formPixel >> 16 & 255), g = int(formPixel >> 8 & 255), b = int(formPixel & 255);
          formOnScreen = std::abs(r - 170) <= 8 && std::abs(g - 60) <= 8 && std::abs(b - 40) <= 8;
        }
        setPhase(Keys);
      }
      // Each key held for two frames, the screen's repeat delay (0.3 s) between them.
      if (phase == Keys && key < 4) {
        const int at = frame - phaseFrame;
        if (at == kKeyGap * (key + 1)) Key(keys[key], true);
        if (at == kKeyGap * (key + 1) + 2) {
          Key(keys[key], false);
          auto* screen = frozen ? dynamic_cast<RoboTankInterface*>(frozen->screen.get()) : nullptr;
          if (key == 1 && screen) pageAfterEnter = screen->page;
          ++key;
        }
      }
      if (phase == Keys && key == 4 && frame == phaseFrame + kKeyGap * 5 + 5) setPhase(Done);
      groupAfter = robot->hostilityGroup;
      frozenAfter = frozen != nullptr;
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kFrames);
  EXPECT_EQ(frozenBefore, 1) << "the robot waits frozen";
  EXPECT_EQ(groupBefore, 3);
  EXPECT_LT(closest, 450.0f) << "the hero walked near";
  EXPECT_TRUE(sawLock) << "the robot's code lock waits for the use action";
  EXPECT_TRUE(unlocked) << "code 7 opens it";
  EXPECT_TRUE(formShown);
  EXPECT_TRUE(formOnScreen) << std::hex << formPixel;
  EXPECT_TRUE(escapeHeld) << "the game menu's Escape is held while the screen runs";
  EXPECT_EQ(pageAfterEnter, ReloadPage);
  EXPECT_EQ(phase, Done);
  // Command 3 with switch 3 on (the hero's group differs): "Robot_Group2" (0).
  EXPECT_EQ(groupAfter, 0);
  EXPECT_EQ(frozenAfter, 0);
  EXPECT_FALSE(CallService(g_App.script.menuEscapeBarred)) << "Close gives Escape back";
  EXPECT_EQ(log.find("Not wired yet: handheld.makeRoboTankScreen"), std::string::npos);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
