// The player's mover on the demo level, in this process: the game's own wiring
// and frame loop, keys pushed into the SDL queue and read through the key map,
// one thirtieth of a second a frame. The hero walks a second with the forward
// key held, is carried by room C's push zone, hurt by its damage zone and
// climbs the ladder at the front of room B's platform looking up; facing the
// platform's wall he climbs the ladder onto the platform; the use key picks up
// room A's crate and fire held three seconds throws it.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "App/WinMain.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/Brain.h"
#include "Entity/Brain/DamageBrains.h"
#include "Entity/EntityManager.h"
#include "Entity/Event.h"
#include "Control/GameMgr.h"
#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "LUA/ScriptSettings.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Hero/HeroMotionController.h"
#include "persons/NakModel.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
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
    if (counting && e->type == EVENT_DAMAGE && !e->sender) {
      amounts.push_back(static_cast<CDamageEvent*>(e)->desc.amount);
      kinds.push_back(static_cast<CDamageEvent*>(e)->desc.kind);
    }
    return false;
  }
  bool counting = false;
  std::vector<float> amounts;
  std::vector<int> kinds;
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
  // The counter belongs to the player's brain and goes with the game: what
  // it counted is copied out while the game runs.
  DamageCounter* damage = nullptr;
  std::vector<float> zoneAmounts;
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
         zoneAmounts = damage->amounts;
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
  const auto zoneBlows = std::count_if(zoneAmounts.begin(), zoneAmounts.end(),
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

// Room C's poison gas (the player's level's run script makes it: radius 80
// round (1700, 40, 530), 10 a second): the hero walks into it with the forward
// key from the doorway's side, stands in it two seconds and backs out with
// the back key. Inside, every frame takes a frame's share of 10 from his
// health as zone damage (kind 6, no sender); outside, the gas takes nothing.
TEST(DemoMover, TheRoomCGasDamageZoneHurtsTheHeroWhileHeIsInsideOnly) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  constexpr int kStart = 10, kInsideFrames = 60, kOutsideFrames = 45, kFrames = 400;
  constexpr float kCentreX = 17.0f, kCentreZ = 5.3f;  // metres, the mover's units
  enum Phase { kBefore, kWalkIn, kInside, kWalkOut, kOutside, kDone } phase = kBefore;
  int frame = 0, phaseFrame = 0;
  DamageCounter* damage = nullptr;
  float hpIn = 0, hpLeft = 0, hpOut = 0, zoneInside = 0, zoneOutside = 0, otherOutside = 0;
  int zoneBlowsInside = 0, zoneBlowsOutside = 0;
  auto hp = [] { return Player()->Ability<CRpgAb>(SLOT_RPG)->Param(RPG_HP).GetFloat(); };
  // Takes what the counter saw since the last call: the zone's share and the rest.
  auto take = [&](float* zone, int* blows, float* other) {
    for (size_t i = 0; i < damage->amounts.size(); ++i) {
      if (damage->kinds[i] == 6) {
        *zone += damage->amounts[i];
        ++*blows;
      } else if (other) {
        *other += damage->amounts[i];
      }
    }
    damage->amounts.clear();
    damage->kinds.clear();
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      CMoverAb* m = Player() ? PlayerMover() : nullptr;
      if (m && m->controller) {
        const NxExtendedVec3 at = Centre();
        const double fromCentre = std::hypot(at.x - kCentreX, at.z - kCentreZ);
        switch (phase) {
          case kBefore:
            if (frame == kStart) {
              CRpgAb* rpg = Player()->Ability<CRpgAb>(SLOT_RPG);
              rpg->SetParamFloat(RpgParamMap().at("PL_FwdSpeed"), kWalkSpeed);
              damage = new DamageCounter;
              damage->counting = true;
              Player()->Ability<CBrainAb>(SLOT_BRAIN)->AddBrain(damage);
              m->SetPosition(Vec3(1700, 0, 380));  // south of the gas, by the doorway from room B
              g_ViewAngles.yaw = 0;                  // ahead is +z, into the gas
              g_ViewAngles.pitch = 0;
            }
            if (frame == kStart + 5) {
              take(&zoneOutside, &zoneBlowsOutside, nullptr);
              EXPECT_EQ(zoneBlowsOutside, 0) << "the gas hurt the hero before he stepped in";
              Key(SDL_SCANCODE_UP, true);
              phase = kWalkIn;
            }
            break;
          case kWalkIn:
            if (at.z >= kCentreZ || frame > 200) {
              Key(SDL_SCANCODE_UP, false);
              phase = kInside, phaseFrame = frame;
            }
            break;
          case kInside:
            // Two frames for the walk to stop, then the counted stay.
            if (frame == phaseFrame + 2) {
              damage->amounts.clear(), damage->kinds.clear();
              hpIn = hp();
            }
            if (frame == phaseFrame + 2 + kInsideFrames) {
              EXPECT_LT(fromCentre, 0.6) << "the hero did not stand in the gas";
              take(&zoneInside, &zoneBlowsInside, nullptr);
              hpLeft = hp();
              Key(SDL_SCANCODE_DOWN, true);
              phase = kWalkOut;
            }
            break;
          case kWalkOut:
            if (fromCentre > 1.2 || frame > 330) {
              Key(SDL_SCANCODE_DOWN, false);
              take(&zoneInside, &zoneBlowsInside, nullptr);
              phase = kOutside, phaseFrame = frame;
            }
            break;
          case kOutside:
            if (frame == phaseFrame + 2) {
              damage->amounts.clear(), damage->kinds.clear();
              hpOut = hp();
            }
            if (frame == phaseFrame + 2 + kOutsideFrames) {
              take(&zoneOutside, &zoneBlowsOutside, &otherOutside);
              EXPECT_GT(fromCentre, 1.2) << "the hero did not leave the gas";
              EXPECT_LE(hpOut - hp(), otherOutside + 1e-3f) << "the hero lost health outside the gas";
              phase = kDone;
            }
            break;
          case kDone:
            break;
        }
      }
      if (render) render();
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(phase, kDone) << "the walk stopped at phase " << int(phase);
  // Inside: a frame's share of 10 a second, every frame of the stay.
  EXPECT_GE(zoneBlowsInside, kInsideFrames);
  EXPECT_NEAR(zoneInside / float(zoneBlowsInside), 10.0f / 30.0f, 1e-3f);
  // The player's damage is scaled by the difficulty (0.85 at the default one);
  // no armour takes any of it.
  const float difficulty = DifficultyLevel == 0 ? 0.75f : DifficultyLevel == 2 ? 1.0f : 0.85f;
  EXPECT_GE(hpIn - hpLeft, 0.98f * difficulty * 10.0f * kInsideFrames / 30.0f)
      << "health " << hpIn << " -> " << hpLeft;
  // Outside: nothing from the gas.
  EXPECT_EQ(zoneBlowsOutside, 0);
  EXPECT_EQ(zoneOutside, 0.0f);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// Facing the wall of room B's platform at the ladder and looking up, the
// forward key climbs the hero up the wall, the wall keeps him out until his
// feet pass its top, and he steps onto the platform (150 high, x 1300..1500).
TEST(DemoMover, ForwardClimbsTheLadderUpTheWallOntoThePlatform) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  int frame = 0, keyUpAt = 0;
  bool onLadder = false, throughWall = false;
  double highest = 0, startX = 0;
  Vec3 feet;
  constexpr int kStart = 10, kLimit = 100, kFrames = 120;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      CMoverAb* m = Player() ? PlayerMover() : nullptr;
      if (m && m->controller) {
        if (frame == kStart) {
          GodMode = 1;
          m->SetPosition(Vec3(1545, 0, 480));  // the capsule's front in the ladder zone
          g_ViewAngles.yaw = -1.5707963f;      // towards -x, the wall
          g_ViewAngles.pitch = -1.2f;          // looking up
        }
        if (frame == kStart + 5) {
          startX = Centre().x;
          Key(SDL_SCANCODE_UP, true);
        }
        if (frame > kStart + 5 && keyUpAt == 0) {
          onLadder = onLadder || m->IsOnLadder();
          m->Feet(&feet);
          highest = std::max(highest, double(feet.y));
          // Beside the wall below its top the hero is never past it.
          throughWall = throughWall || (feet.y < 140 && Centre().x < 15.0 + 0.25);
          if ((feet.y > 145 && Centre().x < 15.0) || frame == kLimit) {
            keyUpAt = frame;
            Key(SDL_SCANCODE_UP, false);
          }
        }
        if (frame == kFrames - 1) m->Feet(&feet);
      }
      if (render) render();
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_NEAR(startX, 15.45, 0.05);
  EXPECT_TRUE(onLadder);
  EXPECT_FALSE(throughWall);
  EXPECT_GT(highest, 145) << "the feet climbed to the platform's top";
  EXPECT_LT(keyUpAt, kLimit) << "the hero never got onto the platform";
  // Standing on the platform a while after the key went up.
  EXPECT_NEAR(feet.y, 150, 10);
  EXPECT_LT(feet.x, 1500);
  EXPECT_GT(feet.x, 1300);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// Room A's dynamic crate (35 kg, inside the carry window of 20 to 50 kg) on
// the demo's checks level, after the checks' script's blast beside it has settled: the use key with the
// crate in view grabs it; the hero holds it a metre before his eye and a
// little below; fire held three seconds and let go throws it along the view
// with the full impulse of 300 (8.6 m/s for 35 kg) and sets it spinning, and
// the hands are free half a second later.
TEST(DemoMover, UseGrabsTheCrateAndFireHeldThreeSecondsThrowsIt) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  constexpr uint8_t kFireKey = 57;  // space, bound to the fire action for the test
  // The blast is on the script's turn 70; the crate rests again by 115.
  constexpr int kPlace = 115, kAim = kPlace + 3, kUse = kAim + 2, kFire = kUse + 25, kRelease = kFire + 95,
                kFrames = kRelease + 25;
  int frame = 0, crateIndex = -1;
  NxActor* crate = nullptr;
  CPlayerCarryAb* carry = nullptr;
  int stateAfterUse = -1, stateBeforeFire = -1, stateAfterThrow = -1, stateAtEnd = -1;
  bool kinematicHeld = false, dynamicAfter = false, handsLocked = false;
  int handsFreeAtEnd = -1;
  float charge = -1, holdAhead = 0, holdDistance = 0, holdBelow = 0;
  NxVec3 throwDirection, velocity, spin;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1;  // the soldiers' fire is not what this test is about
      CMoverAb* m = Player() ? PlayerMover() : nullptr;
      if (m && m->controller && g_Physics) {
        if (frame == kPlace) {
          for (size_t i = 0; i < g_NakModels.models.size() && crateIndex < 0; ++i)
            if (std::string(g_NakModels.models[i].meshName) == "models/crate.msh") crateIndex = int(i);
          ASSERT_GE(crateIndex, 0);
          crate = g_Physics->m_modelBodies.at(size_t(crateIndex)).actor;
          ASSERT_NE(crate, nullptr);
          carry = Player()->Ability<CPlayerCarryAb>(SLOT_CARRY);
          ASSERT_NE(carry, nullptr);
          const NxVec3 at = crate->getGlobalPose().t;
          m->SetPosition(Vec3(at.x * 100 + 60, 0, at.z * 100 - 150));  // 1.5 m short of it along z
        }
        if (frame == kAim) {
          const NxVec3 at = crate->getGlobalPose().t;
          LookAt(D3DXVECTOR3(at.x * 100, at.y * 100, at.z * 100));
        }
        if (frame == kUse) Key(SDL_SCANCODE_RETURN, true);
        if (frame == kUse + 2) {
          Key(SDL_SCANCODE_RETURN, false);
          stateAfterUse = carry->state;
          g_ViewAngles.pitch = 0;  // lift it to eye height: the throw goes level
        }
        if (frame == kFire - 1) {
          stateBeforeFire = carry->state;
          kinematicHeld = carry->carriedActor == crate && crate->readBodyFlag(NX_BF_KINEMATIC);
          // Where it is held, from the eye along the view.
          NxVec3 origin, direction;
          CPlayerCarryAb::AimRay(&origin, &direction);
          const NxVec3 d = crate->getGlobalPose().t - origin;
          holdAhead = d.dot(direction);
          holdDistance = d.magnitude();
          holdBelow = origin.y - crate->getGlobalPose().t.y;
          ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
          Key(SDL_SCANCODE_SPACE, true);
        }
        if (frame >= kFire && frame < kRelease) {
          handsLocked = handsLocked || DisableHeroControls != 0;
        }
        if (frame == kRelease - 1) {
          charge = carry->throwCharge;
          NxVec3 origin;
          CPlayerCarryAb::AimRay(&origin, &throwDirection);
          Key(SDL_SCANCODE_SPACE, false);
        }
        if (frame == kRelease + 1) {
          // Let go, the crate goes on in a fresh actor that its placed model's
          // link names.
          crate = g_Physics->m_modelBodies.at(size_t(crateIndex)).actor;
          ASSERT_NE(crate, nullptr);
          stateAfterThrow = carry->state;
          dynamicAfter = carry->carriedActor == nullptr && !crate->readBodyFlag(NX_BF_KINEMATIC);
          velocity = crate->getLinearVelocity();
          spin = crate->getAngularVelocity();
        }
        if (frame == kFrames - 1) {
          stateAtEnd = carry->state;
          handsFreeAtEnd = DisableHeroControls;
        }
      }
      if (render) render();
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log, kDemoChecksLevel);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kFrames);
  EXPECT_GE(stateAfterUse, int(CPlayerCarryAb::LIFT));
  EXPECT_EQ(stateBeforeFire, int(CPlayerCarryAb::CARRY));
  EXPECT_TRUE(kinematicHeld);
  // The model's carry offset: 1 m ahead, 0.3 m below the eye.
  EXPECT_NEAR(holdAhead, 1.0, 0.05);
  EXPECT_NEAR(holdBelow, 0.3, 0.05);
  EXPECT_NEAR(holdDistance, std::sqrt(1.0 + 0.09), 0.05);
  EXPECT_TRUE(handsLocked);
  EXPECT_FLOAT_EQ(charge, 3.0f);
  EXPECT_EQ(stateAfterThrow, int(CPlayerCarryAb::COOL_DOWN));
  EXPECT_TRUE(dynamicAfter);
  // Impulse 300 along the view on 35 kg (one physics step of gravity aside).
  const NxVec3 flat(velocity.x, 0, velocity.z), along(throwDirection.x, 0, throwDirection.z);
  EXPECT_NEAR(flat.dot(along), 300.0f / 35.0f * along.magnitudeSquared(), 0.6f) << velocity.x << " " << velocity.z;
  EXPECT_GT(spin.magnitude(), 0.1f);
  EXPECT_EQ(stateAtEnd, int(CPlayerCarryAb::IDLE));
  EXPECT_EQ(handsFreeAtEnd, 0);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// The hero's ability set moves the player: on the demo's checks level (its
// script makes the hero a mutant with his four abilities) the flash-speed key, once
// the ability may be used again, fades the speed in, and a third of a second
// of the forward key then takes the hero three times as far as before.
TEST(DemoMover, TheFlashSpeedKeyTriplesTheHerosWalk) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  int frame = 0;
  NxExtendedVec3 from{};
  double walked = -1, flashWalked = -1;
  int32_t phaseWhenWalking = -1;
  float factorWhenWalking = 0;
  bool hadSet = false;
  auto flash = []() -> FlashSpeedAbility* {
    MutantAbilities* set = g_HeroState ? g_HeroState->abilities : nullptr;
    return set ? static_cast<FlashSpeedAbility*>(set->GetAbility(ABILITY_FLASH_SPEED)) : nullptr;
  };
  auto place = [] {
    PlayerMover()->SetPosition(Vec3(1700, 0, 120));  // room C's south side, looking along +x
    g_ViewAngles.yaw = 1.5707963f;
    g_ViewAngles.pitch = 0;
  };
  auto distance = [&] { return std::hypot(Centre().x - from.x, Centre().z - from.z); };
  const std::vector<Step> steps = {
      {10,
       [&] {
         GodMode = 1;
         Player()->Ability<CRpgAb>(SLOT_RPG)->SetParamFloat(RpgParamMap().at("PL_FwdSpeed"), kWalkSpeed);
         place();
       }},
      {15,
       [&] {
         from = Centre();
         Key(SDL_SCANCODE_UP, true);
       }},
      {25, [&] { Key(SDL_SCANCODE_UP, false); }},
      {28,
       [&] {
         walked = distance();
         place();
         hadSet = flash() != nullptr;
         // Ten seconds of hero time since the last switch: the key's timer
         // check lets the ability on.
         if (flash()) flash()->timer = flash()->reactivateDelay;
         Key(SDL_SCANCODE_2, true);  // action 17
       }},
      {29, [&] { Key(SDL_SCANCODE_2, false); }},
      {70,
       [&] {
         if (flash()) phaseWhenWalking = flash()->phase, factorWhenWalking = flash()->speedFactor;
         from = Centre();
         Key(SDL_SCANCODE_UP, true);
       }},
      {80, [&] { Key(SDL_SCANCODE_UP, false); }},
      {83, [&] { flashWalked = distance(); }},
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (Player() && PlayerMover() && PlayerMover()->controller)
        for (const Step& s : steps)
          if (s.frame == frame) s.act();
      if (render) render();
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  constexpr int kFrames = 85;
  const int code = RunDemoLevel(kFrames, &log, kDemoChecksLevel);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kFrames);
  EXPECT_TRUE(hadSet) << "the checks' script makes the hero a mutant";
  EXPECT_EQ(phaseWhenWalking, 2) << "faded in after a second";
  EXPECT_FLOAT_EQ(factorWhenWalking, 3.0f);
  ASSERT_GT(walked, 0.5) << "ten frames of the forward key walk the hero";
  EXPECT_NEAR(flashWalked / walked, 3.0, 0.3) << walked << " then " << flashWalked;
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// The yard's moving platform (a deck 240 x 240, its top 20 above the floor at
// x 2880..3120): the hero walks onto it with the forward key and lets go; the
// platform starts under him, carries him 400 along +x in two seconds while no
// key is held, and he stays on its deck all the way.
TEST(DemoMover, TheYardsPlatformStartsUnderTheHeroAndCarriesHim) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  int frame = 0, keyUpAt = 0, startedAt = 0;
  int32_t deck = -1;
  Vec3 feet, onDeck, carriedTo;
  double lowest = 1e9, deckMoved = 0;
  Vec3 deckFrom;
  constexpr int kStart = 10, kLimit = 100, kFrames = 200;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      CMoverAb* m = Player() ? PlayerMover() : nullptr;
      if (m && m->controller) {
        if (frame == kStart) {
          GodMode = 1;
          for (size_t i = 0; i < g_NakModels.models.size(); ++i)
            if (std::string(g_NakModels.models[i].meshName) == "models/platform.msh") deck = int32_t(i);
          m->SetPosition(Vec3(2780, 0, 1150));  // west of the deck, on the yard's floor
          g_ViewAngles.yaw = 1.5707963f;        // along +x
          g_ViewAngles.pitch = 0;
        }
        if (frame == kStart + 8) Key(SDL_SCANCODE_UP, true);
        m->Feet(&feet);
        if (frame > kStart + 8 && keyUpAt == 0 && (feet.x > 2960 || frame == kLimit)) {
          keyUpAt = frame;
          Key(SDL_SCANCODE_UP, false);
        }
        if (deck >= 0) {
          const NakModel& d = g_NakModels.models[size_t(deck)];
          if (startedAt == 0 && d.running) startedAt = frame;
          // Carried: from a few frames after the start and the key's release,
          // for most of the deck's two seconds of travel.
          const int from = std::max(startedAt, keyUpAt) + 3;
          if (startedAt && keyUpAt && frame == from) {
            onDeck = feet;
            deckFrom = d.movePosition;
          }
          if (startedAt && keyUpAt && frame > from && frame <= from + 40) {
            lowest = std::min(lowest, double(feet.y));
            carriedTo = feet;
            deckMoved = d.movePosition.x - deckFrom.x;
          }
        }
      }
      if (render) render();
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(deck, 0) << "the demo has no platform";
  EXPECT_LT(keyUpAt, kLimit) << "the hero never reached the deck";
  ASSERT_GT(startedAt, 0) << "the platform never started";
  EXPECT_GE(startedAt, keyUpAt - 10) << "it started before the hero was on it";
  EXPECT_NEAR(onDeck.y, 20, 6) << "standing on the deck when it started";
  // No key held: the deck's travel is the hero's.
  EXPECT_GT(deckMoved, 150);
  EXPECT_NEAR(carriedTo.x - onDeck.x, deckMoved, 30);
  EXPECT_NEAR(carriedTo.z, onDeck.z, 10);
  EXPECT_GT(lowest, 12) << "he fell off or through the deck";
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// The yard's approach mine (an explosive crate by the north wall at (2700, 32,
// 1350)): the hero walked towards it with the forward key lights its fuse once
// he comes within 100 of it, and a second later it blows up.
TEST(DemoMover, WalkingUpToTheYardsApproachMineLightsItsFuse) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  int frame = 0, litAt = 0, goneAt = 0;
  int32_t mine = -1;
  double distanceLit = -1;
  constexpr int kStart = 10, kFrames = 150;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      CMoverAb* m = Player() ? PlayerMover() : nullptr;
      if (m && m->controller) {
        if (frame == kStart) {
          GodMode = 1;
          for (size_t i = 0; i < g_NakModels.models.size(); ++i)
            if (g_NakModels.models[i].approachKind == 2) mine = int32_t(i);
          m->SetPosition(Vec3(2700, 0, 1100));  // 250 south of it
          g_ViewAngles.yaw = 0;                 // along +z, towards it
          g_ViewAngles.pitch = 0;
        }
        if (frame == kStart + 8) Key(SDL_SCANCODE_UP, true);
        if (mine >= 0 && frame > kStart + 8) {
          const NakModel& n = g_NakModels.models[size_t(mine)];
          Vec3 feet;
          m->Feet(&feet);
          if (!litAt && n.fuseArmed) {
            litAt = frame;
            distanceLit = std::hypot(feet.x - n.centre.x, feet.z - n.centre.z);
            Key(SDL_SCANCODE_UP, false);
          }
          if (litAt && !goneAt && (!n.active || n.destroyed)) goneAt = frame;
        }
        if (frame == 100) Key(SDL_SCANCODE_UP, false);
      }
      if (render) render();
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(mine, 0) << "the demo has no approach mine";
  ASSERT_GT(litAt, 0) << "the fuse was never lit";
  EXPECT_LT(distanceLit, 100 + 60) << "lit from too far";
  EXPECT_GT(distanceLit, 40) << "lit only when the hero was upon it";
  ASSERT_GT(goneAt, 0) << "it never blew up";
  EXPECT_NEAR(goneAt - litAt, 30, 6) << "a second after the fuse was lit";
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
