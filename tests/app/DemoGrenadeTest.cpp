// The hero's grenade on the demo level, in this process: the game's own wiring
// and frame loop, keys pushed into the SDL queue and read through the key map,
// one thirtieth of a second a frame. The hero starts with its grenade slot
// (group 6) current; once the view is his, fire throws the grenade at room
// A's floor by its first crate: it flies as a body owned by the hero, comes
// to rest on the floor by the crate, one grenade goes from the slot, and its
// fuse of four seconds ends it with its blast.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Combat/Projectiles.h"
#include "Effects/Emitters.h"
#include "LUA/ScriptSettings.h"
#include "Misc/AiSwitch.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysX/PhysX.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroMotionController.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tools/WeaponSlots.h"

#ifdef KAVEL_EXE
namespace {

constexpr uint8_t kFireKey = 57;  // space, bound to the fire action for the test
constexpr int32_t kHeroGrenade = 9960;

// Runs the demo level for `frames` frames with the game's wiring; `step` runs
// before each frame is drawn (keys), `look` after it (with the frame clock
// fixed again). The hero starts with slot (6, `entry`) current on `level`.
int RunDemo(int frames, const std::function<void(int)>& step, const std::function<void(int)>& look, int entry = 0,
            const char* level = kDemoLevel) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  if (::testing::Test::HasFatalFailure()) return -1;
  // The level starts the hero with its grenade slot current (the key map's
  // number keys reach the selection through the interface overlay): the
  // slot is chosen before the level's combat assets rebuild the hero.
  g_App.combat.loadCombatAssets = [inner = g_App.combat.loadCombatAssets, entry] {
    g_WeaponSlots.currentGroup = g_WeaponSlots.pendingGroup = 6;
    g_WeaponSlots.currentEntry = g_WeaponSlots.pendingEntry = entry;
    inner();
  };
  int frame = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      // The turret's and the blast's rounds are not what these checks are
      // about: god mode, once the start-up script has set its own.
      if (frame == 1) GodMode = 1;
      step(frame);
      if (render) render();
      FixFrameTime();
      look(frame);
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(frames, nullptr, level);
  GodMode = 0;
  delete g_LogMgr;
  g_LogMgr = nullptr;
  EXPECT_EQ(frame, frames);
  return code;
}

// Room A's first crate (on the floor, another stacked on it), and where the
// physics scene holds it.
const NakModel* FirstCrate() {
  for (const NakModel& m : g_NakModels.models)
    if (!m.explosive && std::fabs(m.position.x - 300) < 1 && std::fabs(m.position.z - 300) < 1 &&
        m.position.y < 64 && std::strcmp(m.meshName, "models/crate.msh") == 0)
      return &m;
  return nullptr;
}
D3DXVECTOR3 CrateAt(const NakModel& m) { return D3DXVECTOR3(m.world[3][0], m.world[3][1], m.world[3][2]); }

// The view is the hero's: the camera's eye stands over him.
bool ViewIsTheHeros() {
  const Person* hero = GetPerson(MainHeroIndex);
  return hero && std::hypot(g_Camera.eye.x - hero->position.x, g_Camera.eye.z - hero->position.z) < 50.0f &&
         g_Camera.eye.y > hero->position.y;
}

// The live thrown grenade's slot, -1 none.
int32_t LiveGrenade() {
  for (int32_t i = 0; i < g_Projectiles.count; ++i) {
    const Projectile& s = g_Projectiles.slots[size_t(i)];
    if (s.inUse && s.kind == PK_THROWN_GRENADE) return i;
  }
  return -1;
}

TEST(DemoGrenade, FireThrowsTheHerosGrenadeWhoseFuseEndsItAfterFourSeconds) {
  constexpr int kFrames = 200;
  int selectedAt = -1, fireFrom = -1, thrownAt = -1, burstAt = -1;
  int32_t owner = -2, reserveBefore = -1, reserveAfter = -1;
  D3DXVECTOR3 restAt(0, 0, 0), crateAt(0, 0, 0);
  D3DXVECTOR3 lowestAt(0, 0, 0);
  float lowest = 1e9f;
  int lowestFrame = -1;
  float fuse = 0;
  const int code = RunDemo(
      kFrames,
      [&](int frame) {
        if (selectedAt != -1 && fireFrom == -1 && frame > selectedAt + 5 && ViewIsTheHeros()) {
          fireFrom = frame;
          ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
          Key(SDL_SCANCODE_SPACE, true);
        }
        // The view on room A's floor just before the first crate.
        if (fireFrom != -1 && thrownAt == -1) {
          if (const NakModel* crate = FirstCrate()) LookAt(CrateAt(*crate) - D3DXVECTOR3(0, 40, 0));
        }
        if (fireFrom != -1 && frame == fireFrom + 3) Key(SDL_SCANCODE_SPACE, false);
      },
      [&](int frame) {
        const Person* hero = GetPerson(MainHeroIndex);
        if (selectedAt == -1 && hero && hero->handSlots[2][0] == kHeroGrenade && !g_WeaponSlots.changing) {
          selectedAt = frame;
          if (const WeaponSlot* s = CurrentSlot()) reserveBefore = s->primaryReserve + s->primaryMagazine;
        }
        const int32_t live = LiveGrenade();
        if (thrownAt == -1 && live != -1) {
          thrownAt = frame;
          owner = g_Projectiles.slots[size_t(live)].owner;
          fuse = g_Projectiles.slots[size_t(live)].fuse;
        }
        if (thrownAt != -1 && burstAt == -1) {
          if (live == -1) {
            burstAt = frame;
          } else {
            if (const NxActor* a = g_Projectiles.slots[size_t(live)].actor) {
              const NxVec3 p = a->getGlobalPosition();
              restAt = D3DXVECTOR3(p.x, p.y, p.z) * 100.0f;
              if (restAt.y < lowest) lowest = restAt.y, lowestAt = restAt, lowestFrame = frame;
              if (const NakModel* crate = FirstCrate()) crateAt = CrateAt(*crate);
            }
          }
        }
        if (frame == kFrames) {
          if (const WeaponSlot* s = CurrentSlot()) reserveAfter = s->primaryReserve + s->primaryMagazine;
        }
      });
  EXPECT_EQ(code, 0);
  ASSERT_NE(selectedAt, -1) << "the hero does not hold its grenade";
  ASSERT_NE(thrownAt, -1) << "fire did not throw the grenade";
  EXPECT_GE(thrownAt, fireFrom);
  EXPECT_EQ(owner, MainHeroIndex);
  EXPECT_FLOAT_EQ(fuse, 4.0f);
  // One grenade went.
  EXPECT_EQ(reserveAfter, reserveBefore - 1);
  // The body flew until the fuse ended it.
  EXPECT_NE(restAt, D3DXVECTOR3(0, 0, 0));
  // It came down on room A's floor (y 0) by the crate it was thrown at, and
  // stayed on it until the fuse ended.
  EXPECT_GT(lowest, -1.0f) << "the grenade went under the floor: at " << lowestAt.x << ", " << lowestAt.z
                            << " in frame " << lowestFrame << " (thrown in frame " << thrownAt << ")";
  EXPECT_LT(restAt.y, 20.0f) << "the grenade never came down";
  EXPECT_LT(std::hypot(restAt.x - crateAt.x, restAt.z - crateAt.z), 80.0f)
      << "at " << restAt.x << ", " << restAt.z << "; the crate at " << crateAt.x << ", " << crateAt.z;
  ASSERT_NE(burstAt, -1) << "the fuse never ended";
  EXPECT_GT(burstAt - thrownAt, 90) << "the fuse ended early";
  EXPECT_LT(burstAt - thrownAt, 130) << "the fuse ended late";
}



// The grenade thrown at room A's first crate: its blast moves the crate, and
// the placed model drawn for it follows its body (the view stays on the crate,
// as a player watching it would keep it).
TEST(DemoGrenade, TheGrenadesBlastMovesTheCrateItLiesBy) {
  constexpr int kFrames = 240;
  int selectedAt = -1, fireFrom = -1, thrownAt = -1, burstAt = -1;
  D3DXVECTOR3 before(0, 0, 0), after(0, 0, 0), bodyBefore(0, 0, 0), bodyAfter(0, 0, 0);
  auto body = [](const NakModel& m) {
    const size_t i = size_t(&m - g_NakModels.models.data());
    const NxActor* a = g_Physics && i < g_Physics->m_modelBodies.size() ? g_Physics->m_modelBodies[i].actor : nullptr;
    const NxVec3 p = a ? a->getGlobalPosition() * 100.0f : NxVec3(0, 0, 0);
    return D3DXVECTOR3(p.x, p.y, p.z);
  };
  const int code = RunDemo(
      kFrames,
      [&](int frame) {
        if (selectedAt != -1 && fireFrom == -1 && frame > selectedAt + 5 && ViewIsTheHeros()) {
          fireFrom = frame;
          ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
          Key(SDL_SCANCODE_SPACE, true);
        }
        if (fireFrom != -1 && frame == fireFrom + 3) Key(SDL_SCANCODE_SPACE, false);
        if (fireFrom != -1) LookAt(D3DXVECTOR3(300, -8, 300));
      },
      [&](int frame) {
        const Person* hero = GetPerson(MainHeroIndex);
        if (selectedAt == -1 && hero && hero->handSlots[2][0] == kHeroGrenade && !g_WeaponSlots.changing)
          selectedAt = frame;
        const int32_t live = LiveGrenade();
        if (thrownAt == -1 && live != -1) thrownAt = frame;
        const NakModel* crate = FirstCrate();
        if (!crate || thrownAt == -1) return;
        if (burstAt == -1 && live != -1) {
          before = CrateAt(*crate);
          bodyBefore = body(*crate);
        }
        if (burstAt == -1 && live == -1) burstAt = frame;
        if (burstAt != -1 && frame == burstAt + 30) {
          after = CrateAt(*crate);
          bodyAfter = body(*crate);
        }
      });
  EXPECT_EQ(code, 0);
  ASSERT_NE(thrownAt, -1) << "fire did not throw the grenade";
  ASSERT_NE(burstAt, -1) << "the fuse never ended";
  ASSERT_LE(burstAt + 30, kFrames);
  const D3DXVECTOR3 moved = after - before, bodyMoved = bodyAfter - bodyBefore;
  EXPECT_GT(D3DXVec3Length(&bodyMoved), 1.0f) << "the blast did not move the crate's body";
  EXPECT_GT(D3DXVec3Length(&moved), 1.0f) << "the crate's placed model stayed where it was: at " << after.x << ", "
                                          << after.y << ", " << after.z;
  // The drawn crate follows its body (read back once a frame) and stays on
  // room A's floor.
  const D3DXVECTOR3 apart = after - bodyAfter;
  EXPECT_LT(D3DXVec3Length(&apart), 30.0f);
  EXPECT_GT(after.y, 0.0f) << "the crate went under the floor";
}

// Two grenades thrown one after the other at room A's floor: the first one's
// body makes the physics object's continuous-collision skeleton (a small box
// within its shapes) and both bodies carry that one skeleton on their shapes,
// the second while the first still flies or lies.
TEST(DemoGrenade, TwoThrownGrenadesCarryThePhysicsObjectsOneCollisionSkeleton) {
  constexpr int kFrames = 110;
  int selectedAt = -1, firstFire = -1;
  std::vector<NxActor*> bodies;
  std::vector<std::vector<NxCCDSkeleton*>> skeletons;  // each body's shapes', when first seen
  NxCCDSkeleton* shared = nullptr;
  std::string html;
  const int code = RunDemo(
      kFrames,
      [&](int frame) {
        if (selectedAt != -1 && firstFire == -1 && frame > selectedAt + 5 && ViewIsTheHeros()) firstFire = frame;
        if (firstFire == -1) return;
        LookAt(D3DXVECTOR3(300, -8, 300));
        if (frame == firstFire || frame == firstFire + 45) {
          ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
          Key(SDL_SCANCODE_SPACE, true);
        }
        if (frame == firstFire + 3 || frame == firstFire + 48) Key(SDL_SCANCODE_SPACE, false);
      },
      [&](int frame) {
        const Person* hero = GetPerson(MainHeroIndex);
        if (selectedAt == -1 && hero && hero->handSlots[2][0] == kHeroGrenade && !g_WeaponSlots.changing)
          selectedAt = frame;
        for (int32_t i = 0; i < g_Projectiles.count; ++i) {
          const Projectile& s = g_Projectiles.slots[size_t(i)];
          if (!s.inUse || s.kind != PK_THROWN_GRENADE || !s.actor ||
              std::find(bodies.begin(), bodies.end(), s.actor) != bodies.end())
            continue;
          bodies.push_back(s.actor);
          std::vector<NxCCDSkeleton*> own;
          for (NxU32 k = 0; k < s.actor->getNbShapes(); ++k) own.push_back(s.actor->getShapes()[k]->getCCDSkeleton());
          skeletons.push_back(own);
          shared = g_Physics ? g_Physics->m_ccdSkeleton : nullptr;
        }
        if (frame == kFrames) html = TestDir::Read("scripts/scripts.html");
      });
  EXPECT_EQ(code, 0);
  ASSERT_EQ(bodies.size(), 2u) << "two grenades thrown";
  ASSERT_NE(shared, nullptr) << "the physics object keeps no skeleton for thrown objects";
  for (size_t b = 0; b < skeletons.size(); ++b) {
    ASSERT_FALSE(skeletons[b].empty());
    for (NxCCDSkeleton* k : skeletons[b]) EXPECT_EQ(k, shared) << "grenade " << b;
  }
  EXPECT_NE(html.find("Behaviour started: physics [ccd skeleton]"), std::string::npos);
}

// The checks' script's blast beside the crate (turn 70 on the demo's checks
// level): the crate's body and its placed model move, and the blast takes
// health from it.
TEST(DemoGrenade, TheChecksScriptsBlastMovesTheCrateInThisProcess) {
  constexpr int kFrames = 130;
  std::string html;
  D3DXVECTOR3 start(0, 0, 0), end(0, 0, 0);
  const int code = RunDemo(
      kFrames,
      [&](int) { LookAt(D3DXVECTOR3(300, -8, 300)); },
      [&](int frame) {
        const NakModel* crate = FirstCrate();
        if (crate && frame == 60) start = CrateAt(*crate);
        if (crate && frame == kFrames) end = CrateAt(*crate);
        if (frame == kFrames) html = TestDir::Read("scripts/scripts.html");
      },
      0, kDemoChecksLevel);
  EXPECT_EQ(code, 0);
  const std::string row = "demo blast crate moved [";
  const size_t at = html.find(row);
  ASSERT_NE(at, std::string::npos) << "the checks' script's blast row is missing";
  float moved = 0, health = 0, was = 0;
  ASSERT_EQ(std::sscanf(html.c_str() + at, "demo blast crate moved [%f] health [%f] start [%f]", &moved, &health, &was),
            3);
  EXPECT_GT(moved, 1.0f);
  EXPECT_LT(health, was);
  const D3DXVECTOR3 d = end - start;
  EXPECT_GT(D3DXVec3Length(&d), 1.0f) << "the crate's placed model stayed at " << end.x << ", " << end.y << ", " << end.z;
  EXPECT_GT(end.y, 0.0f) << "the crate went under the floor";
}

// The hero's molotov (slot (6, 1); the level's run script makes tool 9961 his second
// grenade kind and tool 41 the bottle's body): fire throws it at room A's
// floor; when its four-second fuse ends a molotov fire burns where the bottle
// lies, its flames shrink as it burns, it goes out ten seconds after it
// started, and the HTML log shows where it started.
TEST(DemoGrenade, TheHerosMolotovBurstsIntoAFireThatBurnsOutAfterTenSeconds) {
  constexpr int kFrames = 480;
  constexpr int32_t kHeroMolotov = 9961;
  int selectedAt = -1, fireFrom = -1, thrownAt = -1, burstAt = -1, outAt = -1, fireSlot = -1;
  int32_t owner = -2, reserveBefore = -1, reserveAfter = -1;
  float fuse = 0, thrownTime = 0, burstTime = 0, fireStart = 0, outTime = 0, lastTime = 0, sizeAtStart = 0,
        sizeMidway = 0;
  D3DXVECTOR3 bottleAt(0, 0, 0), fireAt(0, 0, 0);
  std::string html;
  auto liveMolotov = [] {
    for (int32_t i = 0; i < g_Projectiles.count; ++i)
      if (g_Projectiles.slots[size_t(i)].inUse && g_Projectiles.slots[size_t(i)].kind == PK_THROWN_MOLOTOV) return i;
    return -1;
  };
  auto fireSize = [](const MolotovFire& f) {
    const EmitterInstance* e = GetEmitter(f.fireEmitter);
    return e ? e->f32(emt::SizeBase) : -1.0f;
  };
  const int code = RunDemo(
      kFrames,
      [&](int frame) {
        // The soldiers and the turret are not what this is about.
        if (frame == 10) GodMode = 1, DisableAI = 1;
        if (selectedAt != -1 && fireFrom == -1 && frame > selectedAt + 5 && ViewIsTheHeros()) {
          fireFrom = frame;
          ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
          Key(SDL_SCANCODE_SPACE, true);
        }
        if (fireFrom != -1 && thrownAt == -1) {
          if (const NakModel* crate = FirstCrate()) LookAt(CrateAt(*crate) - D3DXVECTOR3(0, 40, 0));
        }
        if (fireFrom != -1 && frame == fireFrom + 3) Key(SDL_SCANCODE_SPACE, false);
      },
      [&](int frame) {
        const float now = g_FrameTiming.gameTime;
        const Person* hero = GetPerson(MainHeroIndex);
        if (selectedAt == -1 && hero && hero->handSlots[2][0] == kHeroMolotov && !g_WeaponSlots.changing &&
            HeroGrenadeToolId2 == kHeroMolotov && PersonGrenadeToolId2 == 41) {
          selectedAt = frame;
          if (const WeaponSlot* s = CurrentSlot()) reserveBefore = s->primaryReserve + s->primaryMagazine;
        }
        const int32_t live = liveMolotov();
        if (thrownAt == -1 && live != -1) {
          thrownAt = frame;
          thrownTime = now;
          owner = g_Projectiles.slots[size_t(live)].owner;
          fuse = g_Projectiles.slots[size_t(live)].fuse;
          if (const WeaponSlot* s = CurrentSlot()) reserveAfter = s->primaryReserve + s->primaryMagazine;
        }
        if (live != -1) {
          if (const NxActor* a = g_Projectiles.slots[size_t(live)].actor) {
            const NxVec3 p = a->getGlobalPosition() * 100.0f;
            bottleAt = D3DXVECTOR3(p.x, p.y, p.z);
          }
        }
        if (thrownAt != -1 && burstAt == -1 && live == -1) {
          burstAt = frame;
          burstTime = now;
          for (const MolotovFire& f : g_MolotovFires)
            if (f.active) {
              fireSlot = int(&f - g_MolotovFires.data());
              fireStart = f.startTime;
              sizeAtStart = fireSize(f);
              if (const EmitterInstance* e = GetEmitter(f.fireEmitter)) fireAt = e->vec3(emt::Position);
            }
        }
        if (fireSlot != -1 && outAt == -1) {
          const MolotovFire& f = g_MolotovFires[size_t(fireSlot)];
          if (!f.active) {
            outAt = frame;
            outTime = now;
          } else if (now - fireStart < 5.0f) {
            sizeMidway = fireSize(f);
          }
        }
        lastTime = now;
        if (frame == kFrames) {
          html = TestDir::Read("scripts/scripts.html");
          for (size_t at; (at = html.find("&nbsp;")) != std::string::npos;) html.replace(at, 6, " ");
        }
      },
      1);
  DisableAI = 0;
  EXPECT_EQ(code, 0);
  ASSERT_NE(selectedAt, -1) << "the hero does not hold his molotov";
  ASSERT_NE(thrownAt, -1) << "fire did not throw the molotov";
  EXPECT_EQ(owner, MainHeroIndex);
  EXPECT_FLOAT_EQ(fuse, 4.0f);
  EXPECT_EQ(reserveAfter, reserveBefore - 1) << "one molotov goes from the slot";
  ASSERT_NE(burstAt, -1) << "the fuse never ended";
  EXPECT_NEAR(burstTime - thrownTime, 4.0f, 0.2f);
  ASSERT_NE(fireSlot, -1) << "no molotov fire burns where the bottle lay";
  EXPECT_LT(bottleAt.y, 20.0f) << "the bottle never came down";
  const D3DXVECTOR3 apart = fireAt - bottleAt;
  EXPECT_LT(D3DXVec3Length(&apart), 30.0f) << "the fire at " << fireAt.x << ", " << fireAt.y << ", " << fireAt.z
                                           << "; the bottle at " << bottleAt.x << ", " << bottleAt.y << ", "
                                           << bottleAt.z;
  EXPECT_GT(sizeAtStart, 0.0f);
  EXPECT_LT(sizeMidway, sizeAtStart) << "the flames do not shrink as the fire burns";
  EXPECT_GT(sizeMidway, sizeAtStart * 0.4f);
  ASSERT_NE(outAt, -1) << "the fire still burns " << lastTime - fireStart << " s after it started";
  EXPECT_GE(outTime - fireStart, 10.0f);
  EXPECT_LT(outTime - fireStart, 10.2f);
  char row[96];
  std::snprintf(row, sizeof row, "Molotov fire [%d] at [", fireSlot);
  EXPECT_NE(html.find(row), std::string::npos) << "the HTML log lacks the fire's start";
}

}  // namespace
#endif
