// The fluid: the particle ball a fluid is made of, the refusals, and the
// layer's particle simulation falling onto a floor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Misc/LogMgr.h"
#include "PhysX/CommonCode/Fluids/Fluid.h"
#include "PhysX/Nx/NxFluid.h"
#include "PhysX/PhysX.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

class Fluids : public ::testing::Test {
 protected:
  ScopedServices services;
  TestDir dir;
  LogMgr* log = nullptr;
  Physics* physics = nullptr;

  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    PhysicsAvailable = 1;
    physics = new Physics();
    ASSERT_NE(physics->m_scene, nullptr);
  }
  void TearDown() override {
    delete physics;
    delete log;
  }
  static std::string Log() { return TestDir::Read(LOG_FILE_NAME); }

  // A static floor whose top is at height y (metres), 10 m each way.
  void Floor(float y) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(10, 0.5f, 10);
    NxActorDesc ad;
    ad.shapes.push_back(&box);
    ad.globalPose.t = NxVec3(0, y - 0.5f, 0);
    ASSERT_NE(physics->m_scene->createActor(ad), nullptr);
  }
  void Run(float seconds) {
    for (int i = 0; i < int(seconds * 60.0f + 0.5f); ++i) {
      physics->simulate(1.0f / 60.0f);
      physics->getPhysicsResults();
    }
  }
  static float AverageY(const Fluid& f) {
    double sum = 0;
    for (uint32_t i = 0; i < f.particleCount(); ++i) sum += f.positions()[i].y;
    return float(sum / f.particleCount());
  }
};

TEST_F(Fluids, TooFewParticlesOrNoSceneMakeNothing) {
  struct Case {
    uint32_t maxParticles;
    bool scene;
    const char* message;
  } cases[] = {
      {999, true, "Fluid::Fluid() - maxParticles &lt; sideNum*sideNum*sideNum"},
      {1000, false, "Fluid::Fluid() - scene-&gt;createFluid(fluidDesc) failed"},
  };
  for (const Case& c : cases) {
    Fluid f(c.maxParticles, c.scene ? physics->m_scene : nullptr, NxVec3(0, 1, 0), 0.1f, 10);
    EXPECT_EQ(f.particleCount(), 0u) << c.maxParticles;
    EXPECT_EQ(f.sdkFluid(), nullptr) << c.maxParticles;
    EXPECT_NE(Log().find(c.message), std::string::npos) << c.message;
  }
  EXPECT_EQ(physics->m_scene->getNbFluids(), 0u);
}

TEST_F(Fluids, TestFluidIsTheGridInsideItsBall) {
  Fluid* f = CreateTestFluid(NxVec3(100, 200, -300));  // world units
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(TestFluid(), f);
  ASSERT_NE(f->sdkFluid(), nullptr);
  EXPECT_EQ(f->particleCount(), 485u);
  EXPECT_EQ(f->sdkFluid()->getNbParticles(), 485u);
  EXPECT_NE(Log().find("SPH fluid of [485] particles simulated by the layer's own particle code"), std::string::npos);
  // The ball: radius 0.5 m about (1.5, 2.5, -2.5); a grid point exactly 0.5
  // from the centre is out, one 0.4 from it is in.
  const NxVec3 centre(1.5f, 2.5f, -2.5f);
  auto has = [&](const NxVec3& p) {
    for (uint32_t i = 0; i < f->particleCount(); ++i)
      if ((f->positions()[i] - p).magnitude() < 1e-4f) return true;
    return false;
  };
  for (uint32_t i = 0; i < f->particleCount(); ++i) EXPECT_LT((f->positions()[i] - centre).magnitude(), 0.5f);
  EXPECT_FALSE(has(centre + NxVec3(-0.5f, 0, 0)));
  EXPECT_TRUE(has(centre + NxVec3(-0.4f, 0, 0)));
  EXPECT_TRUE(has(centre));
}

TEST_F(Fluids, ParticlesFallOntoTheFloorAndStayAboveIt) {
  Floor(0);
  Fluid* f = CreateTestFluid(NxVec3(-50, 20, -50));  // the ball from 0.2 m to 1.2 m
  ASSERT_NE(f->sdkFluid(), nullptr);
  const float startY = AverageY(*f);
  Run(2.0f);
  ASSERT_EQ(f->particleCount(), 485u);
  float lowest = 1e9f;
  for (uint32_t i = 0; i < f->particleCount(); ++i) {
    const NxVec3& p = f->positions()[i];
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
    lowest = std::min(lowest, p.y);
  }
  EXPECT_GT(lowest, 0.0f);
  EXPECT_LT(AverageY(*f), startY - 0.2f);
  // The fluid spreads on the floor: wider than the ball it started as.
  float maxX = -1e9f, minX = 1e9f;
  for (uint32_t i = 0; i < f->particleCount(); ++i)
    maxX = std::max(maxX, f->positions()[i].x), minX = std::min(minX, f->positions()[i].x);
  EXPECT_GT(maxX - minX, 1.0f);
}

}  // namespace
