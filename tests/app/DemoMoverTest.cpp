// The player's mover on the demo level, in this process: the game's own wiring
// and frame loop, keys pushed into the SDL queue and read through the key map,
// one thirtieth of a second a frame. The hero walks a second with the forward
// key held, is carried by room C's push zone, hurt by its damage zone and
// climbs the ladder at the front of room B's platform looking up.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "App/WinMain.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/Brain.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "LUA/Control/GameMgr.h"
#include "LUA/ScriptSettings.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "Render/HeroController.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

constexpr float kWalkSpeed = 3.0f;  // "PL_FwdSpeed" for the test: a second's walk stays in room C

// The damage events without a sender (a zone's) the player's entity is
// offered while counting.
class DamageCounter : public CBrain {
 public:
  DamageCounter() : CBrain(100, "DamageCounter") {}
  void Update() override {}
  bool OnEvent(CEvent* e) override {
    if (counting && e->type == EVENT_DAMAGE && !e->sender)
      amounts.push_back(static_cast<CDamageEvent*>(e)->desc.amount);
    return false;
  }
  bool counting = false;
  std::vector<float> amounts;
};

CEntity* Player() { return GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr; }
CMoverAb* PlayerMover() { return Player() ? Player()->Ability<CMoverAb>(SLOT_MOVER) : nullptr; }
NxExtendedVec3 Centre() { return PlayerMover()->controller->getPosition(); }

struct Step {
  int frame;
  std::function<void()> act;
};

TEST(DemoMover, KeysWalkTheHeroAndRoomCsZonesPushAndHurtHim) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  int frame = 0;
  DamageCounter* damage = nullptr;
  NxExtendedVec3 walkFrom{}, pushFrom{};
  double walked = -1, pushedX = 0, pushedZ = 0, ladderTop = 0;
  bool onLadder = false, ladderLocked = false;
  const double kHalfPi = 1.5707963;
  auto place = [](float x, float z, double yaw, double pitch) {
    PlayerMover()->SetPosition(Vec3(x, 0, z));
    g_ViewAngles.yaw = float(yaw);
    g_ViewAngles.pitch = float(pitch);
  };
  const std::vector<Step> steps = {
      {10,
       [&] {
         GodMode = 1;  // the soldiers' fire is not what this test is about
         CRpgAb* rpg = Player()->Ability<CRpgAb>(SLOT_RPG);
         rpg->SetParamFloat(RpgParamMap().at("PL_FwdSpeed"), kWalkSpeed);
         damage = new DamageCounter;
         Player()->Ability<CBrainAb>(SLOT_BRAIN)->AddBrain(damage);
         place(1700, 120, kHalfPi, 0);  // room C's south side, looking along +x
       }},
      {20,
       [&] {
         walkFrom = Centre();
         Key(SDL_SCANCODE_UP, true);
       }},
      {50, [&] { Key(SDL_SCANCODE_UP, false); }},
      {55,
       [&] {
         const NxExtendedVec3 at = Centre();
         walked = std::hypot(at.x - walkFrom.x, at.z - walkFrom.z);
         place(1660, 700, 0, 0);  // the push zone's west end
       }},
      {60, [&] { pushFrom = Centre(); }},
      {75,
       [&] {
         pushedX = Centre().x - pushFrom.x;
         pushedZ = Centre().z - pushFrom.z;
         damage->counting = true;
         place(2300, 700, 0, 0);  // the damage zone
       }},
      {105,
       [&] {
         damage->counting = false;
         place(1540, 440, 0, -1.3);  // beside the platform's front at the ladder, looking up
       }},
      {110, [&] { Key(SDL_SCANCODE_UP, true); }},
      {125, [&] { Key(SDL_SCANCODE_UP, false); }},
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (Player() && PlayerMover() && PlayerMover()->controller) {
        for (const Step& s : steps)
          if (s.frame == frame) s.act();
        if (frame > 110 && frame <= 125) {
          onLadder = onLadder || PlayerMover()->IsOnLadder();
          ladderLocked = ladderLocked || DisableHeroControls != 0;
          ladderTop = std::max(ladderTop, Centre().y);
        }
      }
      if (render) render();
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  constexpr int kFrames = 120;
  const int code = RunDemoLevel(kFrames, &log);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kFrames);
  // A second of the forward key: "PL_FwdSpeed" metres (within 5 %) times the
  // start-up script's speed factor.
  const double expected = kWalkSpeed * GameSpeedPercent * 0.01;
  EXPECT_NEAR(walked, expected, 0.05 * expected);
  // The push zone carries the hero along +x only.
  EXPECT_GT(pushedX, 0.3);
  EXPECT_NEAR(pushedZ, 0.0, 0.05);
  // The damage zone hurts 5 a second, a frame's worth a report, all the
  // while the hero stands in it.
  ASSERT_NE(damage, nullptr);
  const auto zoneBlows = std::count_if(damage->amounts.begin(), damage->amounts.end(),
                                       [](float a) { return std::fabs(a - 500 * 0.01f / 30.0f) < 1e-3f; });
  EXPECT_GE(zoneBlows, 20);
  // The ladder takes the hero and locks his controls; forward, looking up,
  // lifts him off the floor (standing, the capsule's centre is 0.75 up).
  EXPECT_TRUE(onLadder);
  EXPECT_TRUE(ladderLocked);
  EXPECT_GT(ladderTop, 0.75 + 0.1);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
