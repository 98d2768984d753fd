// The demo level's gun turret in this process: the game's own wiring and frame
// loop, one thirtieth of a second a frame. Once the turret's entity exists it
// is given the hero as its target; its bullets are recorded on their way to
// the game's own bullet service, and the frames that draw its muzzle flash.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Brain/Turret/TurretBrains.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

namespace fs = std::filesystem;

constexpr float kDeg = 0.017453292f;

CSimpleTurretBrain* TurretBrain(const CEntity* e) {
  const auto* brains = e->Ability<CBrainAb>(SLOT_BRAIN);
  if (!brains) return nullptr;
  for (CBrain* b : brains->Brains())
    if (auto* t = dynamic_cast<CSimpleTurretBrain*>(b)) return t;
  return nullptr;
}

struct TurretShot {
  float time;
  float h, v;  // the gun's aim angles (degrees) as it fired
  float speed, damage;
  int32_t tool;
};

TEST(DemoSpecialUnitsTest, TurretGivenTheHeroFiresAtItsRateWithinItsLimits) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  constexpr int kFrames = 240;
  int frame = 0;
  CEntity* turret = nullptr;
  std::string turretDescription;
  float widestH = 0, widestV = 0;
  std::vector<TurretShot> shots;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (render) render();
      FixFrameTime();
      CEntityManager* manager = g_Game.entityManager;
      if (!manager) return;
      if (!turret)
        for (CEntity* e : manager->Entities())
          if (e && e->name == "turret") turret = e, turretDescription = e->descriptionLoaded;
      if (!turret || !manager->GetPlayer()) return;
      auto* eyes = turret->Ability<CPerceptionAb>(SLOT_PERCEPTION);
      if (eyes && !eyes->target) eyes->SetTarget(manager->GetPlayer());
      if (const CSimpleTurretBrain* t = TurretBrain(turret)) {
        float h = 0, v = 0;
        ComputeAimAngles(Vec3(1, 0, 0), t->aimDirection, &h, &v);
        widestH = std::max(widestH, std::fabs(h) / kDeg);
        widestV = std::max(widestV, std::fabs(v) / kDeg);
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
  auto bullets = g_App.combat.spawnBullet;
  ScopedService spawn(g_App.combat.spawnBullet, [&, bullets](const D3DXVECTOR3& s, const D3DXVECTOR3& d, float speed,
                                                             float damage, int32_t owner, uint8_t kind, int32_t tool,
                                                             float value, float factor) {
    if (turret && owner == turret->GetPersIndex())
      if (const CSimpleTurretBrain* t = TurretBrain(turret)) {
        float h = 0, v = 0;
        ComputeAimAngles(Vec3(1, 0, 0), t->aimDirection, &h, &v);
        shots.push_back({GetGameClock()->current, h / kDeg, v / kDeg, speed, damage, tool});
      }
    if (bullets) bullets(s, d, speed, damage, owner, kind, tool, value, factor);
  });

  // The frames whose draw requests hold the turret's flash, each right after
  // one of its shots.
  int flashFrames = 0, flashAfterShot = 0;
  ScopedService flush(g_App.control.flushModelDrawRequests,
                      [&, inner = g_App.control.flushModelDrawRequests](float t) {
                        const CSimpleTurretBrain* b = turret ? TurretBrain(turret) : nullptr;
                        if (b && b->desc.fxModel >= 0)
                          for (const ModelDrawRequest& r : ModelDrawQueue())
                            if (r.modelIndex == b->desc.fxModel) {
                              ++flashFrames;
                              if (GetGameClock()->current - b->lastShot < 0.1f) ++flashAfterShot;
                              break;
                            }
                        if (inner) inner(t);
                      });

  std::string log;
  const int code = RunDemoLevel(240, &log);

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kFrames);
  ASSERT_NE(turret, nullptr) << "no entity named turret";
  EXPECT_EQ(turretDescription, "persons/turret.xml");
  // 240 frames are 8 s of game time: the gun turns onto the hero and fires
  // two rounds a second, never faster.
  ASSERT_GE(shots.size(), 4u);
  for (size_t i = 1; i < shots.size(); ++i) EXPECT_GE(shots[i].time - shots[i - 1].time, 0.5f - 1e-3f) << i;
  for (const TurretShot& s : shots) {
    EXPECT_LE(std::fabs(s.h), 60.0f) << "fired within the horizontal limits";
    EXPECT_LE(std::fabs(s.v), 30.0f) << "fired within the vertical limits";
    EXPECT_EQ(s.speed, 300);
    EXPECT_EQ(s.damage, 5);
    EXPECT_EQ(s.tool, 41);
  }
  // Each shot shows the flash at the barrel's end for a moment.
  EXPECT_GE(flashFrames, int(shots.size()));
  EXPECT_EQ(flashAfterShot, flashFrames);
  EXPECT_LE(widestH, 60.0f + 1e-3f);
  EXPECT_LE(widestV, 30.0f + 1e-3f);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
