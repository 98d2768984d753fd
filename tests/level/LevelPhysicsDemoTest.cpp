// The compiled demo level turned into physics actors: the terrain of its map
// and a ray that lands on it.
#include <filesystem>
#include <memory>
#include <regex>

#include "Misc/Services.h"
#include "Hero/HeroCharacter.h"
#include "PhysX/LevelMeshes.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Hero/HeroController.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"

namespace {

TEST_F(LevelTest, DemoMapBuildsItsTerrainActors) {
  if (!CopyDemoMap()) GTEST_SKIP() << "no compiled demo map";
  ASSERT_TRUE(LoadMap(&MainMap, "maps/demo.map", 2)) << Log();

  auto physics = std::make_unique<Physics>();
  BuildLevelPhysics(*physics);
  const std::string log = Log();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m, std::regex("PhysX terrain actor created of \\[([0-9]+)\\] triangles"))) << log;
  EXPECT_GT(std::stoi(m[1].str()), 0);
  EXPECT_NE(log.find("PhysX terrain triangle mesh created of [1] parts"), std::string::npos);
  ASSERT_FALSE(physics->m_levelPhysic->m_terrainActors.empty());

  // A ray straight down through the middle of the level lands on the terrain.
  const D3DXVECTOR3 mid = (MainMap.boundsMin + MainMap.boundsMax) * 0.5f;
  ContactElement hit;
  const float height = MainMap.boundsMax.y - MainMap.boundsMin.y + 200.0f;
  ASSERT_TRUE(RayCastHitInfo(Vec3(mid.x, MainMap.boundsMax.y + 100.0f, mid.z), Vec3(0, -1, 0), height, hit, 1u,
                             NX_STATIC_SHAPES));
  EXPECT_EQ(hit.objectID, 0xFFFFFFFFu);
  EXPECT_EQ(hit.colID, 1u);
  physics.reset();  // before the map goes: the actors point into it
}

// The hero walks the demo level's rooms through its character controller: up
// the ramp onto the platform, up the stairs, into a wall; never through the
// floor.
TEST_F(LevelTest, HeroWalksTheDemoLevelOnItsTriangles) {
  if (!CopyDemoMap()) GTEST_SKIP() << "no compiled demo map";
  ASSERT_TRUE(LoadMap(&MainMap, "maps/demo.map", 2)) << Log();
  ScopedServices services;
  auto physics = std::make_unique<Physics>();
  BuildLevelPhysics(*physics);
  WireHeroController();
  g_HeroControl = HeroControlSettings();
  g_HeroCamera = HeroCameraRecord();
  g_CameraPlayback = CameraPlayback();

  constexpr float kHalfPi = 1.5707963f;
  struct Case {
    const char* name;
    D3DXVECTOR3 start;
    float yaw;  // 0 walks along +x, pi/2 along -z
    int frames;
    float minY, maxY;  // where the walk ends
    float minZ, maxZ;
  } cases[] = {
      {"ramp to the platform", {900, 0, 400}, 0, 28, 145, 155, 390, 410},
      {"stairs", {1700, 0, 400}, 0, 22, 100, 155, 390, 410},
      {"wall of room A", {400, 0, 400}, kHalfPi, 40, -2, 2, 40, 60},
  };
  HeroFrameInput forward;
  forward.forward = true;
  float time = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlaceHero(c.start, c.yaw);
    for (int i = 0; i < c.frames + 5; ++i) {
      HeroControllerStep(i < 5 ? HeroFrameInput() : forward, 1.0f, 1.0f, time);
      time += 1.0f / 30.0f;
      ASSERT_GT(g_Hero.position.y, -2.0f) << "through the floor at frame " << i;
    }
    EXPECT_GE(g_Hero.position.y, c.minY);
    EXPECT_LE(g_Hero.position.y, c.maxY);
    EXPECT_GE(g_Hero.position.z, c.minZ);
    EXPECT_LE(g_Hero.position.z, c.maxZ);
    EXPECT_GT(g_Hero.groundCountdown, 0);
  }
  physics.reset();
  g_Hero = HeroMoveState();
}

}  // namespace
