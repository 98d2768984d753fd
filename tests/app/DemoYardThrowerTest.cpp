// The vehicle yard's crate thrower on the player's level, in this process: the
// game's own wiring and frame loop, one thirtieth of a second a frame. The
// hero is set down in the yard's middle, out of every soldier's sight, and
// walks east through the key map toward the thrower (persons/yard_thrower.per)
// until he stands 3 m in front of him.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "LUA/ScriptSettings.h"
#include "Misc/BehaviourLog.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "PhysicsLevel/DynamicBody.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

int32_t PersonFromFile(const char* file) {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && std::strstr(p->fileName, file)) return i;
  return -1;
}

// The model the person holds on a bone (its idle clip's "attachmesh"), -1 none.
int32_t HeldMesh(const Person& p) {
  for (int32_t m : p.attachedModels)
    if (m >= 0) return m;
  return -1;
}

float DistanceXZ(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace

// He holds a crate from the start; once he sees the hero 3 m in front of him
// he throws a copy of it: a new game body of the crate's model leaves his hand
// (beside him, above his knees) flying at the hero at the throw's 8 m/s, the
// crate still in his hand, and the game log gets its row
// "Behaviour started: effect [throwphysmesh]". Before the hero comes nothing
// is thrown.
TEST(DemoYardThrower, TheThrowerThrowsTheCrateInHisHandAtTheHero) {
  constexpr int kFrames = 420, kWalkFrom = 20;
  constexpr float kStandOff = 300;  // units in front of the thrower
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  int frame = 0, arrivedFrame = -1, thrownFrame = -1;
  int32_t thrower = -1, heldAtStart = -1, heldAfter = -1, thrownModel = -1;
  size_t thrownBeforeHero = 0;
  bool walking = false;
  std::set<const GameDynamicBody*> known;
  D3DXVECTOR3 throwerAt(0, 0, 0), heroAtThrow(0, 0, 0), bodyAt(0, 0, 0), bodyVelocity(0, 0, 0);
  const std::pair<std::string, std::string> row("effect", "throwphysmesh");
  bool loggedBefore = false, loggedAfter = false;
  auto hero = [] { return MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr; };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1)
        if (CEntityManager* m = GetEntityManager(); m && m->GetPlayer()) SetEntityPosition(m->GetPlayer(), Vec3(3000, 0, 400));
      if (frame == 10) GodMode = 1;  // after the level's start-up script
      if (render) render();
      FixFrameTime();
      Person* h = hero();
      if (!h || !g_Physics || frame < 5) return;
      if (thrower < 0) thrower = PersonFromFile("persons/yard_thrower.per");
      const Person* t = GetPerson(thrower);
      if (!t) return;
      // The level's own bodies (its crates share the thrown crate's model).
      if (frame == 5) known.insert(g_Physics->m_gameDynBodies.begin(), g_Physics->m_gameDynBodies.end());
      if (frame == kWalkFrom) {
        heldAtStart = HeldMesh(*t);
        throwerAt = t->position;
        loggedBefore = BehavioursStarted().count(row) != 0;
        for (const GameDynamicBody* b : g_Physics->m_gameDynBodies) {
          if (!known.count(b) && b->gameObject() && b->gameObject()->modelIndex() == heldAtStart) ++thrownBeforeHero;
          known.insert(b);
        }
        Key(SDL_SCANCODE_UP, true);
        walking = true;
      }
      if (frame < kWalkFrom) return;
      if (walking) {
        g_ViewAngles.yaw = std::atan2(t->position.x - h->position.x, t->position.z - h->position.z);
        g_ViewAngles.pitch = 0;
        if (DistanceXZ(h->position, t->position) < kStandOff) {
          Key(SDL_SCANCODE_UP, false);
          walking = false;
          arrivedFrame = frame;
        }
      }
      if (thrownFrame >= 0) return;
      for (const GameDynamicBody* b : g_Physics->m_gameDynBodies) {
        if (known.count(b) || !b->gameObject() || !b->actor()) continue;
        known.insert(b);
        if (b->gameObject()->modelIndex() != heldAtStart) continue;
        thrownFrame = frame;
        thrownModel = b->gameObject()->modelIndex();
        const NxVec3 at = b->actor()->getGlobalPosition(), v = b->actor()->getLinearVelocity();
        bodyAt = D3DXVECTOR3(at.x, at.y, at.z) * 100.0f;
        bodyVelocity = D3DXVECTOR3(v.x, v.y, v.z);
        heroAtThrow = h->position;
        heldAfter = HeldMesh(*t);
        loggedAfter = BehavioursStarted().count(row) != 0;
        EndDemoRunWithNextFrame();
        break;
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
  const int code = RunDemoLevel(kFrames);
  delete g_LogMgr;
  g_LogMgr = nullptr;
  GodMode = 0;
  EXPECT_EQ(code, 0);
  ASSERT_GE(thrower, 0) << "no crate thrower in the player's level";
  ASSERT_GE(heldAtStart, 0) << "the thrower holds no crate";
  EXPECT_EQ(thrownBeforeHero, 0u);
  EXPECT_FALSE(loggedBefore);
  ASSERT_GE(arrivedFrame, 0) << "the hero never reached the thrower";
  ASSERT_GE(thrownFrame, 0) << "nothing was thrown at the hero";
  EXPECT_EQ(thrownModel, heldAtStart);
  EXPECT_EQ(heldAfter, heldAtStart) << "the crate stays in the thrower's hand";
  EXPECT_TRUE(loggedAfter) << "no 'Behaviour started: effect [throwphysmesh]' row";
  // From his hand: beside him, between his knees and above his head.
  EXPECT_LT(DistanceXZ(bodyAt, throwerAt), 120.0f);
  EXPECT_GT(bodyAt.y, 20.0f);
  EXPECT_LT(bodyAt.y, 250.0f);
  // At the hero: 8 m/s along the way to him, lifted by 0.3 before it was made a unit.
  const D3DXVECTOR3 toHero(heroAtThrow.x - bodyAt.x, 0, heroAtThrow.z - bodyAt.z);
  const float across = std::hypot(bodyVelocity.x, bodyVelocity.z);
  ASSERT_GT(across, 1.0f);
  EXPECT_GT((bodyVelocity.x * toHero.x + bodyVelocity.z * toHero.z) / (across * std::hypot(toHero.x, toHero.z)), 0.95f);
  EXPECT_NEAR(D3DXVec3Length(&bodyVelocity), 8.0f, 0.5f);
}
#endif
