// The demo level's doors, in this process: the game's own wiring and frame
// loop, keys pushed into the SDL queue and read through the key map, one
// thirtieth of a second a frame. The hero walks from his start through the
// sliding door between rooms A and B, which stands open while he is near,
// crosses room B past its platform, opens the hinged door between
// B and C with the use action and walks through into room C.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "App/WinMain.h"
#include "Entity/Misc/AIObjDoor.h"
#include "LUA/Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptSettings.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/HeroController.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kUseKey = 18;  // E, bound to the use action (8) for the test
constexpr int kUseAction = 8;

int32_t InstanceNamed(const char* name) {
  for (size_t i = 0; i < g_NakModels.models.size(); ++i)
    if (std::strcmp(g_NakModels.models[i].instanceName, name) == 0) return int32_t(i);
  return -1;
}

int32_t MotionOf(int32_t instance) {
  return instance >= 0 && size_t(instance) < g_NakModels.models.size() ? g_NakModels.models[size_t(instance)].motion
                                                                       : -1;
}

float DistanceXZ(const D3DXVECTOR3& a, float x, float z) { return std::hypot(a.x - x, a.z - z); }

// The view yaw that looks from p toward (x, z) (yaw 0 looks along +z, -pi/2
// along -x).
float YawToward(const D3DXVECTOR3& p, float x, float z) { return std::atan2(x - p.x, z - p.z); }

struct Point {
  float x, z;
};

TEST(DemoLevelObjects, TheHeroPassesTheSlidingDoorAndOpensTheHingedDoorWithTheUseAction) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  // The sliding door (805, 400) and the hinged door (1605, 400) stand in the
  // doorways (z 350..450). Room B's platform (x 1300..1500, z 300..500) is
  // passed on its south side; the hero stops south-west of the hinged door,
  // looks at it and uses it, then walks through.
  const std::vector<Point> toHingedDoor = {{650, 300}, {740, 400}, {930, 400}, {980, 200}, {1545, 200}};
  const std::vector<Point> throughIt = {{1555, 400}, {1740, 400}};
  constexpr float kSlidingX = 805, kHingedX = 1605, kDoorZ = 400, kReach = 200;
  constexpr int kFrames = 600;

  enum Phase { Wait, Walk, Aim, Use, Opening, Through, Done } phase = Wait;
  int frame = 0, phaseFrame = 0;
  size_t target = 0;
  int32_t sliding = -1, hinged = -1;
  bool slidingOpenAsHeroNears = false;
  bool passedSliding = false, reachedUsePlace = false, hingedClosedBeforeUse = false;
  bool blockedWhileClosed = true;
  int32_t hingedAfterUse = -1;
  float heroXAtEnd = 0;
  auto hero = [] { return MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr; };
  auto setPhase = [&](Phase p) {
    phase = p;
    phaseFrame = frame;
  };
  auto steer = [&](const Person& h, const std::vector<Point>& points) {
    while (target < points.size() && DistanceXZ(h.position, points[target].x, points[target].z) < 30.0f) ++target;
    if (target == points.size()) return true;
    g_ViewAngles.yaw = YawToward(h.position, points[target].x, points[target].z);
    g_ViewAngles.pitch = 0;
    return false;
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      Person* h = hero();
      if (h && phase == Wait && frame >= 10) {
        GodMode = 1;  // soldier_c's fire is not what this test is about
        ActionKeyTable[kUseAction] = kUseKey;
        sliding = InstanceNamed("door_a_b");
        hinged = InstanceNamed("door_b_c");
        // The soldiers of room A stand within the door's usual reach (500);
        // a shorter one keeps them from holding it open the whole run.
        ForEachDoorOfInstance(uint32_t(sliding), [&](AIObjDoor& d) { d.openDistance = kReach; });
        Key(SDL_SCANCODE_UP, true);
        setPhase(Walk);
      }
      if (h && phase == Walk && steer(*h, toHingedDoor)) {
        Key(SDL_SCANCODE_UP, false);
        reachedUsePlace = true;
        setPhase(Aim);
      }
      if (h && phase == Aim) {
        g_ViewAngles.yaw = YawToward(h->position, kHingedX, kDoorZ);
        if (frame == phaseFrame + 10) {
          hingedClosedBeforeUse = MotionOf(hinged) == 0;
          Key(SDL_SCANCODE_E, true);
          setPhase(Use);
        }
      }
      if (phase == Use && frame == phaseFrame + 2) {
        Key(SDL_SCANCODE_E, false);
        setPhase(Opening);
      }
      if (h && phase == Opening && frame == phaseFrame + 45) {
        hingedAfterUse = MotionOf(hinged);
        target = 0;
        Key(SDL_SCANCODE_UP, true);
        setPhase(Through);
      }
      if (h && phase == Through && steer(*h, throughIt)) {
        Key(SDL_SCANCODE_UP, false);
        setPhase(Done);
      }
      if (render) render();
      FixFrameTime();
      h = hero();
      if (!h || sliding < 0) return;
      const float toSliding = std::fabs(h->position.x - kSlidingX);
      const int32_t s = MotionOf(sliding);
      if (!passedSliding && toSliding < kReach - 20 && (s == 1 || s == 3)) slidingOpenAsHeroNears = true;
      if (h->position.x > kSlidingX + 60) passedSliding = true;
      // Until the use, the closed hinged door keeps the hero in room B.
      if (phase < Opening && h->position.x > kHingedX - 5) blockedWhileClosed = false;
      heroXAtEnd = h->position.x;
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(600, &log);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kFrames);
  ASSERT_GE(sliding, 0);
  ASSERT_GE(hinged, 0);
  EXPECT_TRUE(slidingOpenAsHeroNears);
  EXPECT_TRUE(passedSliding);
  EXPECT_TRUE(reachedUsePlace) << "stopped at waypoint " << target;
  EXPECT_TRUE(hingedClosedBeforeUse);
  EXPECT_TRUE(blockedWhileClosed);
  // One short press opened the hinged door (its opening, or the open pose it
  // ends in), and the hero walked through into room C.
  EXPECT_TRUE(hingedAfterUse == 1 || hingedAfterUse == 3 || hingedAfterUse == 5 || hingedAfterUse == 6)
      << "animation " << hingedAfterUse;
  EXPECT_EQ(phase, Done) << "phase " << int(phase) << " hero x " << heroXAtEnd;
  EXPECT_GT(heroXAtEnd, kHingedX + 60);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
