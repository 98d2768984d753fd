// The compiled demo level turned into physics actors: the terrain of its map
// and a ray that lands on it.
#include <filesystem>
#include <memory>
#include <regex>

#include "PhysX/LevelPhysics.h"
#include "PhysX/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "tests/level/LevelTestUtil.h"

namespace {

TEST_F(LevelTest, DemoMapBuildsItsTerrainActors) {
  const std::filesystem::path demo = std::filesystem::path(KAVEL_GAME_DIR) / "maps/demo/demo.map";
  if (!std::filesystem::exists(demo)) GTEST_SKIP() << "no compiled demo map in " << demo;
  std::filesystem::create_directories("maps");
  std::filesystem::copy_file(demo, "maps/demo.map");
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

}  // namespace
