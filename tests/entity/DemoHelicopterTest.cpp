// The demo helicopter in the demo level, run in this process as the game runs
// it (the real level load and frame loop, 0.1 s frames on a hand-driven
// clock): given the hero to watch in room B, it flies between attack points
// of its own way points, high over room B's floor; a death request breaks it
// into its two part bodies and takes it out of the level.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "App/MainLoop.h"
#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/HelicopterBehaviors.h"
#include "Control/GameMgr.h"
#include "Misc/Services.h"
#include "PhysX/PhysX.h"
#include "Platform/Window/ManualClock.h"
#include "load3d/LoadLevel.h"
#include "persons/Person.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"

namespace {

class DemoSpecialUnitsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
    services_ = std::make_unique<ScopedServices>();
    SetManualClock(true);
    ASSERT_NO_FATAL_FAILURE(demo_.Open(kLog, 320, 240));
    open_ = LoadLevel("levels/demo.txt", 0);
    ASSERT_TRUE(open_);
  }
  void TearDown() override {
    if (services_) demo_.Close();
    SetManualClock(false);
    services_.reset();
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
  std::unique_ptr<ScopedServices> services_;
  DemoInProcess demo_;
  bool open_ = false;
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
  // over its own way points (group 5, 150 above the floor) and flies them,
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
  EXPECT_GT(lowest, 120.0f) << "the helicopter came down toward the floor";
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

}  // namespace
