// The fluid: the particle ball a fluid is made of, the refusals, and the
// layer's particle simulation falling onto a floor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Misc/LogMgr.h"
#include "PhysX/CommonCode/Fluids/Fluid.h"
#include "PhysX/CommonCode/Stream.h"
#include "PhysX/Nx/NxCooking.h"
#include "PhysX/Nx/NxFluid.h"
#include "PhysX/PhysX.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/physics/CookedMeshes.h"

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
  // A static triangle-mesh floor at height y over x, z in [-5, 5], as the
  // level's collision map is.
  void MeshFloor(float y) {
    const NxVec3 pts[4] = {NxVec3(-5, y, -5), NxVec3(5, y, -5), NxVec3(5, y, 5), NxVec3(-5, y, 5)};
    const NxU32 tris[6] = {0, 2, 1, 0, 3, 2};
    NxTriangleMeshDesc d;
    d.numVertices = 4;
    d.numTriangles = 2;
    d.pointStrideBytes = sizeof(NxVec3);
    d.triangleStrideBytes = 3 * sizeof(NxU32);
    d.points = pts;
    d.triangles = tris;
    MemoryWriteBuffer buf;
    ASSERT_TRUE(NxCookTriangleMesh(d, buf));
    MemoryReadBuffer read(buf.data, buf.currentSize);
    NxTriangleMeshShapeDesc shape;
    shape.meshData = physics->m_physSDK->createTriangleMesh(read);
    ASSERT_NE(shape.meshData, nullptr);
    NxActorDesc ad;
    ad.shapes.push_back(&shape);
    ASSERT_NE(physics->m_scene->createActor(ad), nullptr);
  }
  // A static triangle mesh of the given corners and triangles (three corner
  // numbers each), as the level's collision map is.
  void Mesh(const std::vector<NxVec3>& pts, const std::vector<NxU32>& tris) {
    NxTriangleMeshShapeDesc shape;
    shape.meshData = CookTriangleMesh(*physics->m_physSDK, pts, tris);
    ASSERT_NE(shape.meshData, nullptr);
    NxActorDesc ad;
    ad.shapes.push_back(&shape);
    ASSERT_NE(physics->m_scene->createActor(ad), nullptr);
  }
  // A static box of half extents `half` about `centre`.
  void Block(const NxVec3& centre, const NxVec3& half) {
    NxBoxShapeDesc box;
    box.dimensions = half;
    NxActorDesc ad;
    ad.shapes.push_back(&box);
    ad.globalPose.t = centre;
    ASSERT_NE(physics->m_scene->createActor(ad), nullptr);
  }
  // Game frames of 1/30 s.
  void RunFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
      physics->simulate(1.0f / 30.0f);
      physics->getPhysicsResults();
    }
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

// The fluid poured onto a level-like floor (a triangle mesh) beside a wall
// (a box), stepped 2 s in game frames: where the particles end up on average
// and how far they spread agree with the figures this simulation has always
// given (taken from the first version of the particle code, which cast a ray
// per particle), within a tenth of the spread: the sums and the collision
// tests may run in another order.
TEST_F(Fluids, PouredFluidSettlesWhereItAlwaysHas) {
  MeshFloor(0);
  Block(NxVec3(1.2f, 0.5f, 0), NxVec3(0.1f, 0.5f, 2));  // a wall 0.5 m right of the ball's centre
  Fluid* f = CreateTestFluid(NxVec3(20, 20, -50));  // the ball from 0.2 m to 1.2 m, centred at x = 0.7
  ASSERT_NE(f->sdkFluid(), nullptr);
  RunFrames(60);
  ASSERT_EQ(f->particleCount(), 485u);
  NxVec3 mean(0, 0, 0);
  for (uint32_t i = 0; i < f->particleCount(); ++i) mean += f->positions()[i];
  mean *= 1.0f / float(f->particleCount());
  NxVec3 spread(0, 0, 0);
  float lowest = 1e9f, right = -1e9f;
  for (uint32_t i = 0; i < f->particleCount(); ++i) {
    const NxVec3 d = f->positions()[i] - mean;
    spread += NxVec3(d.x * d.x, d.y * d.y, d.z * d.z);
    lowest = std::min(lowest, f->positions()[i].y);
    right = std::max(right, f->positions()[i].x);
  }
  spread = NxVec3(std::sqrt(spread.x / f->particleCount()), std::sqrt(spread.y / f->particleCount()),
                  std::sqrt(spread.z / f->particleCount()));
  // The first version's figures: mean (0.5086, 0.0120, 0.0061) m, spread
  // (0.4405, 0.0000, 0.6781) m: a single layer on the floor, spread along the wall.
  EXPECT_NEAR(mean.x, 0.5086f, 0.03f);
  EXPECT_NEAR(mean.y, 0.0120f, 0.01f);
  EXPECT_NEAR(mean.z, 0.0061f, 0.03f);
  EXPECT_NEAR(spread.x, 0.4405f, 0.044f);
  EXPECT_LT(spread.y, 0.01f);
  EXPECT_NEAR(spread.z, 0.6781f, 0.068f);
  // Above the floor, and none through the wall (its near face at x = 1.1;
  // a particle may sit a little within the face, as it always could).
  EXPECT_GT(lowest, 0.0f);
  EXPECT_LT(right, 1.15f);
}

// Slow frames (a quarter second each) are stepped in at most four longer
// substeps: the particles stay finite and above the floor.
TEST_F(Fluids, SlowFramesKeepTheFluidWhole) {
  MeshFloor(0);
  Fluid* f = CreateTestFluid(NxVec3(-50, 20, -50));
  ASSERT_NE(f->sdkFluid(), nullptr);
  EXPECT_EQ(NxFluid::substeps(0.25f), 4);
  EXPECT_EQ(NxFluid::substeps(1.0f / 60.0f), 2);
  for (int i = 0; i < 8; ++i) {
    physics->simulate(0.25f);
    physics->getPhysicsResults();
  }
  for (uint32_t i = 0; i < f->particleCount(); ++i) {
    const NxVec3& p = f->positions()[i];
    ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << i;
    EXPECT_GT(p.y, 0.0f) << i;
  }
}

// A pit sunk in a floor, its walls single faces of the mesh (no thickness), as
// room A's pool is: the fluid poured into it settles on its bottom, and the
// particles that the pressure pushes along and away from the walls stay on
// the pit's side of them (a surface behind a particle leaving it is no wall).
TEST_F(Fluids, FluidPouredIntoAThinWalledPitStaysInIt) {
  // The pit: x 1..3, z 5..7 (metres), 1.15 deep; the floor around it at 0.
  const float x0 = 1, x1 = 3, z0 = 5, z1 = 7, y0 = -1.15f, big = 10;
  std::vector<NxVec3> pts;
  std::vector<NxU32> tris;
  auto quad = [&](NxVec3 a, NxVec3 b, NxVec3 c, NxVec3 d) {
    const NxU32 n = NxU32(pts.size());
    pts.insert(pts.end(), {a, b, c, d});
    tris.insert(tris.end(), {n, n + 1, n + 2, n, n + 2, n + 3});
  };
  quad(NxVec3(x0, y0, z0), NxVec3(x0, y0, z1), NxVec3(x1, y0, z1), NxVec3(x1, y0, z0));  // bottom
  quad(NxVec3(x0, y0, z0), NxVec3(x0, 0, z0), NxVec3(x0, 0, z1), NxVec3(x0, y0, z1));    // walls
  quad(NxVec3(x1, y0, z0), NxVec3(x1, y0, z1), NxVec3(x1, 0, z1), NxVec3(x1, 0, z0));
  quad(NxVec3(x0, y0, z0), NxVec3(x1, y0, z0), NxVec3(x1, 0, z0), NxVec3(x0, 0, z0));
  quad(NxVec3(x0, y0, z1), NxVec3(x0, 0, z1), NxVec3(x1, 0, z1), NxVec3(x1, y0, z1));
  quad(NxVec3(-big, 0, -big), NxVec3(-big, 0, big), NxVec3(x0, 0, big), NxVec3(x0, 0, -big));  // floor
  quad(NxVec3(x1, 0, -big), NxVec3(x1, 0, big), NxVec3(big, 0, big), NxVec3(big, 0, -big));
  quad(NxVec3(x0, 0, -big), NxVec3(x0, 0, z0), NxVec3(x1, 0, z0), NxVec3(x1, 0, -big));
  quad(NxVec3(x0, 0, z1), NxVec3(x0, 0, big), NxVec3(x1, 0, big), NxVec3(x1, 0, z1));
  Mesh(pts, tris);
  Fluid* f = CreateTestFluid(NxVec3(150, 60, 560));  // the ball from 0.6 m up, by the pit's near corner
  ASSERT_NE(f->sdkFluid(), nullptr);
  RunFrames(60);
  ASSERT_EQ(f->particleCount(), 485u);
  int outside = 0;
  for (uint32_t i = 0; i < f->particleCount(); ++i) {
    const NxVec3& p = f->positions()[i];
    const bool in = p.x > x0 && p.x < x1 && p.z > z0 && p.z < z1 && p.y > y0 && p.y < 0.05f;
    if (!in && ++outside <= 5) ADD_FAILURE() << "particle " << i << " at " << p.x << ", " << p.y << ", " << p.z;
  }
  EXPECT_EQ(outside, 0);
}

}  // namespace
