// The demo robot of room C, in this process: the game's own wiring and frame
// loop, keys pushed into the SDL queue and read through the key map, one
// thirtieth of a second a frame. The robot waits frozen; the hero, put in
// room C facing it and walked toward it, opens its command screen (a fake the
// test installs), and command 3 gives the robot its second group.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "App/WinMain.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Behavior.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/HandheldLinks.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Hero/HeroController.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

class RecordingScreen : public RobotCommandScreen {
 public:
  explicit RecordingScreen(int& updates, bool& chooseCommand) : updates_(updates), choose_(chooseCommand) {}
  void Close() override {}
  void Update(float, int32_t& command) override {
    ++updates_;
    command = choose_ ? 3 : 0;
  }
  void SetSwitch1(bool on) override { s1_ = on; }
  void SetSwitch2(bool on) override { s2_ = on; }
  void SetSwitch3(bool on) override { s3_ = on; }
  bool GetSwitch1() const override { return s1_; }
  bool GetSwitch2() const override { return s2_; }
  bool GetSwitch3() const override { return s3_; }

 private:
  int& updates_;
  bool& choose_;
  bool s1_ = false, s2_ = false, s3_ = false;
};

CEntity* DemoRobot() {
  const CEntityManager* m = GetEntityManager();
  if (!m) return nullptr;
  for (CEntity* e : m->Entities())
    if (e && e->name == "robot") return e;
  return nullptr;
}

TEST(DemoSpecialUnitsTest, RobotOpensItsScreenToTheHeroWalkedNearAndCommand3GivesItItsSecondGroup) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  int screensMade = 0, screenUpdates = 0;
  bool chooseCommand = false;
  ScopedService screens(g_App.menus.makeRoboTankScreen, [&]() -> RobotCommandScreen* {
    ++screensMade;
    return new RecordingScreen(screenUpdates, chooseCommand);
  });

  // The hero is put 550 south of the robot facing it at kPlaceAt, walks
  // toward it until 400 away; the command is chosen once the screen runs.
  constexpr int kPlaceAt = 10, kFrames = 200;
  int frame = 0, walkedFrames = 0, groupBefore = -1, groupAfter = -1, frozenBefore = 0, frozenAfter = 0;
  bool walking = false, placed = false;
  float closest = 1e9f;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      CEntity* robot = DemoRobot();
      const CEntityManager* m = GetEntityManager();
      CEntity* player = m ? m->GetPlayer() : nullptr;
      if (frame == kPlaceAt && robot && player) {
        groupBefore = robot->hostilityGroup;
        frozenBefore = IsBehaviorType(CurrentBehavior(robot), BEHAVIOR_ROBOT_FROZEN);
        const Vec3 at = PersonPosition(robot);
        SetEntityPosition(player, Vec3(at.x, 0, at.z + 550.0f));
        g_ViewAngles.yaw = 3.1415927f;  // along -z, toward the robot
        placed = true;
      }
      if (placed && frame == kPlaceAt + 2) {
        walking = true;
        Key(SDL_SCANCODE_UP, true);
      }
      if (render) render();
      FixFrameTime();
      if (!robot || !player || !placed) return;
      const float distance = PersonPosition(robot).DistanceXZ(PersonPosition(player));
      closest = std::min(closest, distance);
      if (walking) {
        ++walkedFrames;
        if (distance < 400.0f || walkedFrames > 120) {
          walking = false;
          Key(SDL_SCANCODE_UP, false);
        }
      }
      if (screenUpdates > 0) chooseCommand = true;
      groupAfter = robot->hostilityGroup;
      frozenAfter = IsBehaviorType(CurrentBehavior(robot), BEHAVIOR_ROBOT_FROZEN);
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(200, &log);

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kFrames);
  EXPECT_TRUE(placed);
  EXPECT_EQ(frozenBefore, 1) << "the robot waits frozen";
  EXPECT_EQ(groupBefore, 3);
  EXPECT_LT(closest, 450.0f) << "the hero walked near";
  EXPECT_EQ(screensMade, 1);
  EXPECT_GT(screenUpdates, 0);
  // Command 3 with switch 3 on (the hero's group differs): "Robot_Group2" (0).
  EXPECT_EQ(groupAfter, 0);
  EXPECT_EQ(frozenAfter, 0);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
