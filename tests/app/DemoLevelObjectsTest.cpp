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
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Misc/AIObjDoor.h"
#include "Entity/Misc/AIObjInteractive.h"
#include "Entity/Misc/AIObjMineTrap.h"
#include "Entity/PlayerBehaviors.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptSettings.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/RayCast.h"
#include "Hero/HeroController.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/TextCount.h"
#include "ToolsManager/ToolsManager.h"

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


// The player entity's running behavior (the use of objects in game mode 4).
CTC_PlayerBehavior* UsingBehavior() {
  CEntityManager* manager = g_Game.entityManager;
  CEntity* player = manager ? manager->GetPlayer() : nullptr;
  CBehaviorAb* behaviors = player ? player->Ability<CBehaviorAb>(SLOT_BEHAVIOR) : nullptr;
  CBehavior* active = behaviors ? behaviors->GetActive() : nullptr;
  return active && active->type == BEHAVIOR_TC_PLAYER ? static_cast<CTC_PlayerBehavior*>(active) : nullptr;
}

// Game mode 4 on the lever's level (the demo level with room A's lever, which
// the player's levels leave out: in their mode 2 nothing uses it): the hero
// walks up to the lever (objects/demo_lever.xml: the
// tool "service_rifle", tool 7, which the hero's rifle 9907 counts as; use point 0.8 m
// in front of it, person angle 270) and presses the use action while he looks
// at it. He is walked to the use point at one
// metre a second and turned to the lever's use heading with his controls
// locked; the lever plays its motion, its script runs once, and the controls
// are his again: he walks off.
TEST(DemoLevelObjects, InGameModeFourTheHeroUsesTheLeverAndGetsHisControlsBack) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  GameMode = 4;

  const D3DXVECTOR3 kLeverAt(650, 40, 120), kUsePoint(650, 0, 200);
  constexpr float kUseHeading = 4.712389f;  // 270 degrees, the lever unturned
  constexpr uint32_t kUseMotion = 1;
  const std::vector<Point> toLever = {{650, 300}};
  constexpr int kFrames = 540;

  enum Phase { Wait, Walk, Aim, Use, Using, Off, Done } phase = Wait;
  int frame = 0, phaseFrame = 0;
  size_t target = 0;
  int32_t lever = -1;
  int usesStarted = 0, approachFrames = 0, arrivedFrame = -1, usingFrame = -1, endFrame = -1, deadFrame = -1;
  float approachPath = 0, headingAtUse = -1, distanceAtUse = -1;
  int32_t leverMotionInUse = -1, heroMotionAtEnd = -1;
  // Frames of the use in which the hero's track played the lever's use motion
  // (objects/demo_lever.xml: "person_motion" 1), and the last of them.
  int useMotionFrames = 0, lastUseMotionFrame = -1;
  bool lockedWhileUsing = true, lockedAtEnd = true, hookAtEnd = false;
  D3DXVECTOR3 previous(0, 0, 0), atEnd(0, 0, 0), walkedTo(0, 0, 0);
  D3DXVECTOR3 previousFeet(0, 0, 0);
  std::string seen = "no marker";
  auto hero = [] { return MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr; };
  auto setPhase = [&](Phase p) {
    phase = p;
    phaseFrame = frame;
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      Person* h = hero();
      if (h && phase == Wait && frame >= 10) {
        // After the level's start-up script, which sets "god" to its own value:
        // soldier_c's fire is not what this test is about.
        GodMode = 1;
        ActionKeyTable[kUseAction] = kUseKey;
        lever = InstanceNamed("objects/demo_lever.xml");
        Key(SDL_SCANCODE_UP, true);
        setPhase(Walk);
      }
      if (h && phase == Walk) {
        while (target < toLever.size() && DistanceXZ(h->position, toLever[target].x, toLever[target].z) < 30.0f)
          ++target;
        if (target == toLever.size()) {
          Key(SDL_SCANCODE_UP, false);
          setPhase(Aim);
        } else {
          g_ViewAngles.yaw = YawToward(h->position, toLever[target].x, toLever[target].z);
          g_ViewAngles.pitch = 0;
        }
      }
      if (phase == Aim) {
        LookAt(kLeverAt);
        if (frame == phaseFrame + 10) {
          std::vector<SpecAIObject*> found;
          seen = GetAiObjects() ? "markers " + std::to_string(GetAiObjects()->markers.size()) : "no manager";
          if (h && GetAiObjects() && GetAiObjects()->FindByKind(AIOBJ_INTERACTIVE, found)) {
            const auto* io = static_cast<const AIObjInteractive*>(found[0]);
            seen = "distance " + std::to_string(io->GetCameraDistance()) + " angle " +
                   std::to_string(io->GetViewAngle()) + " in sector " + std::to_string(io->InSector(h->position));
          }
          Key(SDL_SCANCODE_E, true);
          setPhase(Use);
        }
      }
      if (phase == Use && frame == phaseFrame + 3) Key(SDL_SCANCODE_E, false);
      if (phase == Off && frame == phaseFrame + 1) {
        g_ViewAngles.yaw = YawToward(h ? h->position : D3DXVECTOR3(0, 0, 0), 400, 300);
        Key(SDL_SCANCODE_UP, true);
      }
      if (phase == Off && frame == phaseFrame + 30) {
        Key(SDL_SCANCODE_UP, false);
        if (h) walkedTo = h->position;
        setPhase(Done);
      }
      if (render) render();
      FixFrameTime();
      h = hero();
      CTC_PlayerBehavior* tc = UsingBehavior();
      if (!h || !tc) return;
      CInteractiveObjectBehavior* use = tc->use;
      // Where the hero stands is his mover's capsule: the person's position
      // also carries the camera kick of a hit for a frame or two.
      D3DXVECTOR3 feet = h->position;
      Vec3 capsuleFeet;
      if (const CMoverAb* mover = g_Game.entityManager->GetPlayer()->Ability<CMoverAb>(SLOT_MOVER);
          mover && mover->Feet(&capsuleFeet))
        feet = D3DXVECTOR3(capsuleFeet.x, capsuleFeet.y, capsuleFeet.z);
      if (tc->state == CTC_PlayerBehavior::Dead && deadFrame < 0) deadFrame = frame;
      if ((phase == Use || phase == Aim) && tc->state == CTC_PlayerBehavior::Using) {
        ++usesStarted;
        setPhase(Using);
      }
      if (phase == Using && use) {
        if (use->state == CInteractiveObjectBehavior::Approaching && !use->arrived) {
          ++approachFrames;
          approachPath += DistanceXZ(feet, previousFeet.x, previousFeet.z);
        }
        // Where the walk brought him: during the slow turn that follows, the
        // demo's soldiers and their shots may still push him a few units.
        if (use->arrived && arrivedFrame < 0) {
          arrivedFrame = frame;
          distanceAtUse = DistanceXZ(feet, kUsePoint.x, kUsePoint.z);
        }
        if (use->state == CInteractiveObjectBehavior::Using && usingFrame < 0) {
          usingFrame = frame;
          headingAtUse = g_ViewAngles.viewYaw;
        }
        const bool running = use->state == CInteractiveObjectBehavior::Approaching ||
                             use->state == CInteractiveObjectBehavior::Using;
        if (running && (g_HeroControl.useLock1 != 1 || g_HeroControl.useLock2 != 1)) lockedWhileUsing = false;
        // The lever's motion as the use plays (it may end before the hero's).
        if (use->state == CInteractiveObjectBehavior::Using && leverMotionInUse != 1)
          leverMotionInUse = MotionOf(lever);
        if (use->state == CInteractiveObjectBehavior::Using && h->trackA.motion == kUseMotion) {
          ++useMotionFrames;
          lastUseMotionFrame = frame;
        }
        if (tc->state == CTC_PlayerBehavior::Idle) {
          endFrame = frame;
          heroMotionAtEnd = int32_t(h->trackA.motion);
          lockedAtEnd = g_HeroControl.useLock1 != 0 || g_HeroControl.useLock2 != 0;
          CMoverAb* mover = g_Game.entityManager->GetPlayer()->Ability<CMoverAb>(SLOT_MOVER);
          hookAtEnd = mover && mover->moveCallback == PlayerMoveCallback;
          atEnd = h->position;
          setPhase(Off);
        }
      }
      previous = h->position;
      previousFeet = feet;
    };
  };
  // The hints the use shows (the lever's text while the hero looks at it).
  int hints = 0;
  std::wstring lastHint;
  std::string heroTool = "?";
  ScopedService hint(g_App.menus.showHudMessage, [&](const std::wstring& text) {
    ++hints;
    lastHint = text;
    heroTool = CallService(g_App.tools.toolName, CallService(g_App.tools.heroCurrentTool));
  });
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log, "levels/test/lever.txt");
  const std::string html = TestDir::Read("scripts/scripts.html");
  ResetToolsManager();
  GameMode = 2;
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kFrames);
  ASSERT_GE(lever, 0);
  EXPECT_EQ(usesStarted, 1) << "phase " << int(phase) << " hero at " << previous.x << " " << previous.z << ", "
                            << hints << " hints, the last " << std::string(lastHint.begin(), lastHint.end())
                            << ", the hero's tool [" << heroTool << "], the lever: " << seen;
  // One metre a second to the use point (the last step is the rest of the way).
  ASSERT_GT(approachFrames, 5);
  EXPECT_NEAR(approachPath / float(approachFrames), 100.0f / 30.0f, 0.4f)
      << approachFrames << " frames, the hero at " << previous.x << " " << previous.y << " " << previous.z;
  EXPECT_GE(arrivedFrame, 0);
  // Standing at the use point, turned to the use heading, his use motion on.
  ASSERT_GE(usingFrame, 0) << "the use did not get past its approach; the hero died in frame " << deadFrame;
  EXPECT_LT(distanceAtUse, 5.0f);
  EXPECT_NEAR(headingAtUse, kUseHeading, 0.02f);
  EXPECT_TRUE(lockedWhileUsing);
  // The hero's one-shot use motion played through the use (8 frames at half
  // a frame a step: many frames, not a blink) and had ended when his
  // controls came back.
  EXPECT_GE(useMotionFrames, 8) << "the hero's track never played the use motion";
  EXPECT_LT(lastUseMotionFrame, endFrame);
  EXPECT_NE(heroMotionAtEnd, int32_t(kUseMotion));
  // The lever played its motion, the script ran once, the controls came back.
  ASSERT_GT(endFrame, usingFrame);
  EXPECT_EQ(leverMotionInUse, 1);
  EXPECT_EQ(Occurrences(html, "demo lever used"), 1u);
  EXPECT_FALSE(lockedAtEnd);
  EXPECT_TRUE(hookAtEnd);
  EXPECT_EQ(phase, Done);
  EXPECT_GT(DistanceXZ(walkedTo, atEnd.x, atEnd.z), 40.0f) << "the hero did not walk off after the use";
  delete g_LogMgr;
  g_LogMgr = nullptr;
}


int32_t PersonFromFile(const char* file) {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && std::strcmp(p->fileName, file) == 0) return i;
  return -1;
}

// A mine is fixed on room A's south wall the way the mine power-up fixes it
// (the wall point and normal under a ray, the power-up's matrix, the marker
// service), 60 above the floor at x 760, its beam across soldier A's patrol
// route (in the pillar's shadow from (640, 458) to (780, 526), which it crosses
// at about z 516; soldier A starts 50 units west of it). It arms, and explodes
// ("Grenade", at the mine) once soldier A walks into the beam; the game
// manager then deletes it. On the player's level, the hero out of every
// soldier's sight (in the yard beside room C), so that soldier A patrols.
TEST(DemoLevelObjects, AMineOnRoomAsWallExplodesWhenSoldierAWalksIntoItsBeam) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  GodMode = 1;

  constexpr float kBeamX = 760;
  constexpr int kPlaceFrame = 10, kFrames = 900;
  int frame = 0, explodedFrame = -1, explosions = 0, armedFrame = -1;
  int32_t soldier = -1, trapId = -1;
  bool made = false, goneAfter = false;
  float beamLength = 0, soldierOffBeam = -1, soldierZ = 0;
  D3DXVECTOR3 mineAt(0, 0, 0), wallNormal(0, 0, 0);
  std::string blast;

  ScopedService explosion(g_App.combat.createExplosion,
                          [&, inner = g_App.combat.createExplosion](const std::string& name, const D3DXVECTOR3& at,
                                                                    int32_t owner, int kind) {
                            // Only the blasts at the mine (the level has others).
                            const D3DXVECTOR3 d = at - mineAt;
                            if (made && D3DXVec3Length(&d) < 5.0f) {
                              ++explosions;
                              blast = name;
                              if (explodedFrame < 0) explodedFrame = frame;
                            }
                            if (inner) inner(name, at, owner, kind);
                          });
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1)
        if (CEntityManager* m = GetEntityManager(); m && m->GetPlayer()) SetEntityPosition(m->GetPlayer(), Vec3(3000, 0, 400));
      if (frame == kPlaceFrame) {
        GodMode = 1;
        soldier = PersonFromFile("persons/soldier_a.per");
        ContactElement wall;
        if (RayCastHitInfo(Vec3(kBeamX, 60, 200), Vec3(0, 0, -1), 1000, wall, 0xFFFFFFFFu, NX_STATIC_SHAPES)) {
          mineAt = D3DXVECTOR3(wall.pos.x, wall.pos.y, wall.pos.z);
          wallNormal = D3DXVECTOR3(wall.normal.x, wall.normal.y, wall.normal.z);
          made = CreateMineTrap(ToolsManager::MineMatrix(mineAt, wallNormal)) != nullptr;
          std::vector<SpecAIObject*> traps;
          if (made && GetAiObjects() && GetAiObjects()->FindByKind(AIOBJ_MINE_TRAP, traps)) {
            trapId = traps.back()->id;
            beamLength = static_cast<AIObjMineTrap*>(traps.back())->beamLength;
          }
        }
      }
      if (render) render();
      FixFrameTime();
      AIObjMineTrap* trap = trapId >= 0 ? FindMineTrap(trapId) : nullptr;
      if (trap && trap->state == AIObjMineTrap::Armed && armedFrame < 0) armedFrame = frame;
      if (explodedFrame >= 0 && frame > explodedFrame + 2 && trapId >= 0 && !trap) goneAfter = true;
      const Person* s = soldier >= 0 ? GetPerson(soldier) : nullptr;
      if (s && frame == explodedFrame) {
        soldierOffBeam = std::fabs(s->position.x - kBeamX);
        soldierZ = s->position.z;
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(soldier, 0);
  ASSERT_TRUE(made);
  ASSERT_GE(trapId, 0);
  // On the wall (z 0 inside), its beam along the wall's normal (+z) reaching
  // across the room to the route or beyond.
  EXPECT_NEAR(mineAt.z, 0.0f, 5.0f);
  EXPECT_NEAR(wallNormal.z, 1.0f, 0.01f);
  EXPECT_GT(beamLength, 100.0f);
  // Armed three seconds after it was laid; soldier A's step into the beam sets
  // it off: one "Grenade" at the mine, and the mine is gone.
  ASSERT_GE(armedFrame, 0);
  EXPECT_GE(armedFrame, kPlaceFrame + 89);
  EXPECT_LE(armedFrame, kPlaceFrame + 92);
  ASSERT_GT(explodedFrame, armedFrame) << "the mine did not go off";
  EXPECT_EQ(explosions, 1);
  EXPECT_EQ(blast, "Grenade");
  EXPECT_LT(soldierOffBeam, 40.0f) << "soldier A at z " << soldierZ;
  EXPECT_TRUE(goneAfter);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
