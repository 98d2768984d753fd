// The demo helicopter in the demo level, run in this process as the game runs
// it (the real level load and frame loop, 0.1 s frames on a hand-driven
// clock): given the hero to watch in room B, it flies between attack points
// of its own way points, high over room B's floor; a death request breaks it
// into its two part bodies and takes it out of the level. Left to itself with
// the hero in room B, it sees him, flies its attack and fires at him with its
// gun; shot down by him it breaks apart in its boom.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "App/MainLoop.h"
#include "Combat/Bullets.h"
#include "Combat/PersonFire.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/HelicopterBehaviors.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptSettings.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "RigidEmitters/RigidEmitters.h"
#include "Platform/Window/ManualClock.h"
#include "load3d/LoadLevel.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"

namespace {

class DemoSpecialUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    ASSERT_NO_FATAL_FAILURE(level_.Start(kLog));
  }
  void TearDown() override {
    level_.Stop();
  }
  // One frame of the game's loop 0.1 s after the last.
  static void Frame() {
    RunGameFrame();
    AdvanceManualClock(100.0);
  }
  static std::string Log() {
    std::ifstream in(kLog);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static constexpr const char* kLog = "scripts/demo_helicopter_test.html";
  ManualClockDemoLevel level_;
};

TEST_F(DemoSpecialUnitsTest, HelicopterGivenTheHeroFliesToAttackPointsAndBreaksApartOnADeathRequest) {
  CEntityManager* m = GetEntityManager();
  ASSERT_NE(m, nullptr);
  CEntity* heli = nullptr;
  for (int32_t i : m->ActiveList())
    if (CEntity* e = m->GetEntity(i); e && e->name == "heli") heli = e;
  ASSERT_NE(heli, nullptr);
  EXPECT_EQ(heli->GetAbility(SLOT_MOVER), nullptr);
  auto* behaviors = heli->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
  auto* flight = dynamic_cast<CHelicopterBehavior*>(behaviors->GetActive());
  ASSERT_NE(flight, nullptr);
  const Vec3 start(heli->GetPers()->position);

  // With the hero in room B, below its south side, it plans attack flights
  // over its own way points (group 5, 100 above the floor) and flies them,
  // never lower than its points nor out of room B (x 810..1600).
  ASSERT_EQ(SetEntityPosition(m->GetPlayer(), Vec3(1100, 0, 150)), 1);
  heli->Ability<CPerceptionAb>(SLOT_PERCEPTION)->SetTarget(m->GetPlayer());
  int attackFrames = 0;
  float farthest = 0, lowest = 1e9f, west = 1e9f, east = -1e9f;
  for (int frame = 0; frame < 150; ++frame) {
    ASSERT_NO_FATAL_FAILURE(Frame());
    if (flight->state == CHelicopterBehavior::ATTACK) ++attackFrames;
    const Vec3 at(heli->GetPers()->position);
    farthest = std::max(farthest, at.DistanceXZ(start));
    lowest = std::min(lowest, at.y);
    west = std::min(west, at.x), east = std::max(east, at.x);
  }
  EXPECT_GT(attackFrames, 0);
  ASSERT_NE(flight->path, nullptr);
  EXPECT_GT(farthest, 100.0f);
  EXPECT_GT(lowest, 70.0f) << "the helicopter came down toward the floor";
  EXPECT_GT(west, 810.0f);
  EXPECT_LT(east, 1600.0f);
  EXPECT_NEAR(flight->aimPoint.x, m->GetPlayer()->GetPers()->position.x, 1.0f);

  const size_t bodies = g_Physics->m_levelDynBodies.size();
  ASSERT_TRUE(g_App.entity.requestEntityDeath(heli->GetPersIndex()));
  for (int frame = 0; frame < 10; ++frame) ASSERT_NO_FATAL_FAILURE(Frame());
  EXPECT_EQ(g_Physics->m_levelDynBodies.size(), bodies + 2);
  EXPECT_EQ(heli->GetPers()->placed, 0);
  EXPECT_EQ(heli->GetPers()->spawned, 0);
  EXPECT_FALSE(heli->enabled);
  const std::string log = Log();
  const std::string row = "Entity [" + std::to_string(heli->GetPersIndex()) + "] heli behavior ";
  const size_t flew = log.find(row + "CHelicopterBehavior");
  ASSERT_NE(flew, std::string::npos);
  EXPECT_NE(log.find(row + "CHelicopterDieBehavior", flew), std::string::npos);
}

TEST_F(DemoSpecialUnitsTest, HelicopterAttacksTheHeroItSeesAndBreaksApartInItsBoomWhenShotDown) {
  CEntityManager* m = GetEntityManager();
  ASSERT_NE(m, nullptr);
  CEntity* heli = nullptr;
  for (int32_t i : m->ActiveList())
    if (CEntity* e = m->GetEntity(i); e && e->name == "heli") heli = e;
  ASSERT_NE(heli, nullptr);
  CEntity* hero = m->GetPlayer();
  ASSERT_NE(hero, nullptr);
  const int32_t heliIndex = heli->GetPersIndex();
  auto* flight = dynamic_cast<CHelicopterBehavior*>(heli->Ability<CBehaviorAb>(SLOT_BEHAVIOR)->GetActive());
  ASSERT_NE(flight, nullptr);
  auto* perception = heli->Ability<CPerceptionAb>(SLOT_PERCEPTION);
  ASSERT_NE(perception, nullptr);
  EXPECT_EQ(perception->target, nullptr) << "nothing gives the helicopter a target before it sees the hero";

  // Its gun's bullets, and those of them that reach the hero.
  int shots = 0, hits = 0;
  float firstShotCos = -2;  // of the angle between the first shot and the way to the hero's middle
  ScopedService bullets(g_App.combat.spawnBullet,
                        [&, inner = g_App.combat.spawnBullet](const D3DXVECTOR3& at, const D3DXVECTOR3& dir, float speed,
                                                              float damage, int32_t owner, uint8_t kind, int32_t tool,
                                                              float value, float factor) {
                          if (owner == heliIndex && shots++ == 0) {
                            Vec3 way = Vec3(hero->GetPers()->position) + Vec3(0, 80, 0) - Vec3(at.x, at.y, at.z);
                            way.Normalize();
                            firstShotCos = way.Dot(Vec3(dir.x, dir.y, dir.z));
                          }
                          if (inner) inner(at, dir, speed, damage, owner, kind, tool, value, factor);
                        });
  ScopedService damage(g_App.entity.postDamageEvent,
                       [&, inner = g_App.entity.postDamageEvent](int32_t target, int32_t sender, float amount,
                                                                 float value, int kind, int part,
                                                                 const D3DXVECTOR3& at, const D3DXVECTOR3& dir,
                                                                 float force) {
                         if (target == MainHeroIndex && sender == heliIndex && amount > 0) ++hits;
                         if (inner) inner(target, sender, amount, value, kind, part, at, dir, force);
                       });

  // The hero comes into room B by its door from room A, in the helicopter's
  // view; god mode, since room B's soldiers fight him too. Bullets fly as in
  // the game, whose configuration forces the physics on.
  const uint8_t physics = PhysicsOn;
  PhysicsOn = 1;
  ASSERT_NO_FATAL_FAILURE(Frame());
  GodMode = 1;
  ASSERT_EQ(SetEntityPosition(hero, Vec3(880, 0, 400)), 1);
  const Vec3 start(heli->GetPers()->position);
  int attackFrames = 0, seenFrame = -1;
  float farthest = 0;
  for (int frame = 0; frame < 200 && (shots == 0 || farthest <= 150 || hits == 0); ++frame) {
    ASSERT_NO_FATAL_FAILURE(Frame());
    if (seenFrame < 0 && perception->target == hero) seenFrame = frame;
    if (flight->state == CHelicopterBehavior::ATTACK) ++attackFrames;
    farthest = std::max(farthest, Vec3(heli->GetPers()->position).DistanceXZ(start));
  }
  ASSERT_GE(seenFrame, 0) << "the helicopter never saw the hero";
  EXPECT_GT(attackFrames, 0);
  EXPECT_GT(farthest, 100.0f) << "it never flew its attack";
  ASSERT_GT(shots, 0) << "it never fired";
  EXPECT_GT(hits, 0) << "none of its bullets reached the hero";
  EXPECT_GT(firstShotCos, 0.98f) << "its first shot went elsewhere than at the hero";

  // The hero's rifle shots bring it down: its damage brain asks for its death
  // and it breaks apart in the boom of its description.
  const size_t bodies = g_Physics->m_levelDynBodies.size();
  ASSERT_NE(g_RigidEmitters, nullptr);
  const size_t scraps = g_RigidEmitters->Particles().size();
  auto* rpg = heli->Ability<CRpgAb>(SLOT_RPG);
  ASSERT_NE(rpg, nullptr);
  for (int shot = 0; shot < 30 && heli->enabled && !rpg->IsDead(); ++shot) {
    const Vec3 body = Vec3(heli->GetPers()->position) + Vec3(0, 100, 0);
    const D3DXVECTOR3 from(body.x, body.y, body.z - 200);
    PersFireWeaponAlong(MainHeroIndex, 9907, 0, from, D3DXVECTOR3(0, 0, 1));
    ASSERT_NO_FATAL_FAILURE(Frame());
  }
  size_t mostScraps = 0;
  for (int frame = 0; frame < 10; ++frame) {
    ASSERT_NO_FATAL_FAILURE(Frame());
    mostScraps = std::max(mostScraps, g_RigidEmitters->Particles().size());
  }
  GodMode = 0;
  PhysicsOn = physics;
  EXPECT_FALSE(heli->enabled) << "the helicopter was not shot down";
  EXPECT_EQ(g_Physics->m_levelDynBodies.size(), bodies + 2);
  EXPECT_GT(mostScraps, scraps) << "its death effect threw no scraps";

  const std::string log = Log();
  const std::string row = "Entity [" + std::to_string(heliIndex) + "] heli ";
  const size_t sees = log.find(row + "gun sees the player [");
  ASSERT_NE(sees, std::string::npos);
  const size_t attack = log.find(row + "flies an attack to (", sees);
  EXPECT_NE(attack, std::string::npos);
  EXPECT_NE(log.find(row + "gun fires its first shot", sees), std::string::npos);
  EXPECT_NE(log.find(row + "breaks apart: parts [2] effect [Helicopter_Boom]", sees), std::string::npos);
}

}  // namespace
