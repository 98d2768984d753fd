// The game's wiring connects the resource map: texture and mesh loads record
// their names, the physics statistics print it, and "copyres" is a command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "App/WinMain.h"
#include "Misc/Services.h"
#include "Misc/Console.h"
#include "Render/TextureTables.h"
#include "load3d/LoadLevel.h"
#include "load3d/LoadMap.h"
#include "App/AppState.h"
#include "Misc/LogMgr.h"
#include "Misc/Console.h"
#include "PhysX/PhysX.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "Platform/D3DXMath.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "persons/MeshFile.h"

namespace {

TEST(LevelWiring, ResourceMapIsConnected) {
  ResetConsole();
  ScopedServices services;
  WireSubsystems();
  // Every entry the program sets has one provider.
  EXPECT_EQ(ServicesSetTwice(), std::vector<std::string>{});
  ASSERT_TRUE(bool(g_App.level.addToResourceMap));
  ASSERT_TRUE(bool(g_App.level.printResourceMap));
  CallService(g_App.level.addToResourceMap, "models/wired.msh");
  CallService(g_App.level.addToResourceMap, "textures/wired.dds");
  std::vector<std::string> names = ResourceMapNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "models/wired.msh"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "textures/wired.dds"), names.end());
  bool found = false;
  for (int i = 0; i < ConsoleVarCount; ++i)
    if (ConsoleVarTable[i].inUse && std::strcmp(ConsoleVarTable[i].name, "copyres") == 0)
      found = ConsoleVarTable[i].handler == &CopyResourcesCommand;
  EXPECT_TRUE(found);
  ResetConsole();
}

// The level world's collision queries that the camera, the persons and the sound
// call, and the console switches.
TEST(LevelWiring, LevelWorldIsConnected) {
  ResetConsole();
  ScopedServices services;
  WireSubsystems();
  EXPECT_TRUE(bool(g_App.level.placeOnTerrain));
  EXPECT_TRUE(bool(g_App.level.groundMaterialAt));
  D3DXVECTOR3 out(1, 2, 3);
  EXPECT_FALSE(CallService(g_App.level.placeOnTerrain, D3DXVECTOR3(0, 0, 0), &out)) << "no level loaded";
  for (const char* name : {"drawstatic", "lod"}) {
    bool found = false;
    for (int i = 0; i < ConsoleVarCount; ++i)
      if (ConsoleVarTable[i].inUse && std::strcmp(ConsoleVarTable[i].name, name) == 0) found = true;
    EXPECT_TRUE(found) << name;
  }
  ResetConsole();
}

// The level loader: its services for the frame loop and the network, the level
// scripts.
TEST(LevelWiring, LevelLoadingIsConnected) {
  ResetConsole();
  ScopedServices services;
  WireSubsystems();
  EXPECT_TRUE(bool(g_App.level.loadLevel));
  EXPECT_TRUE(bool(g_App.level.releaseLevel));
  EXPECT_TRUE(bool(g_App.script.takePendingLevelChange));
  EXPECT_TRUE(bool(g_App.script.levelNameChanged));
  EXPECT_TRUE(bool(g_App.script.runLevelScripts));
}

// The view and light wiring: the console variables and the occlusion ray through the physics scene (world units to metres).
TEST(LevelWiring, LightsAndCullingAreConnected) {
  TestDir dir;
  LogMgr* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  ResetConsole();
  ScopedServices services;
  WireSubsystems();
  for (const char* name : {"portals", "DrawWorld", "camera2pers"}) {
    bool found = false;
    for (int i = 0; i < ConsoleVarCount; ++i)
      found = found || (ConsoleVarTable[i].inUse && std::strcmp(ConsoleVarTable[i].name, name) == 0);
    EXPECT_TRUE(found) << name;
  }
  EXPECT_FALSE(CallService(g_App.physics.physicsSceneReady));
  PhysicsAvailable = 1;
  Physics* physics = new Physics();
  g_Game.physics = physics;
  ASSERT_TRUE(CallService(g_App.physics.physicsSceneReady));
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(1, 1, 1);
  NxActorDesc ad;
  ad.shapes.push_back(&box);
  ASSERT_NE(physics->m_scene->createActor(ad), nullptr);
  struct Case {
    D3DXVECTOR3 from, to;
    bool blocked;
  } cases[] = {
      {{-500, 0, 0}, {500, 0, 0}, true},
      {{-500, 300, 0}, {500, 300, 0}, false},
      {{-500, 0, 0}, {-200, 0, 0}, false},  // ends before the box
  };
  for (const Case& c : cases) EXPECT_EQ(CallService(g_App.physics.rayCastAnyBetween, c.from, c.to, 1, 3), c.blocked) << c.from.y;
  g_Game.physics = nullptr;
  delete physics;
  ResetConsole();
  delete log;
}

// The physics' ray queries through the services table after the level start:
// a floor face of the main map becomes the terrain, and the rays see it in
// world units.
TEST(LevelWiring, RayQueriesAndLevelStartAreConnected) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  LogMgr* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  ResetConsole();
  ScopedServices services;
  WireSubsystems();
  ASSERT_TRUE(bool(g_App.physics.rayCastAny) && bool(g_App.physics.rayCastHitInfo));

  MainMap = LevelMap();
  MainMap.loaded = 1;
  MainMap.objects.resize(1);
  MainMap.cells[0].objectIndices = {0};
  MapMaterial floor;
  floor.setU8(MapMaterial::kCollideOneSided, 1);
  floor.setTerrainMaterial(9);
  MainMap.materials.push_back(floor);
  MapFace face;
  face.flags = FaceQuad;
  for (const D3DXVECTOR3& p : {D3DXVECTOR3(-500, 20, -500), D3DXVECTOR3(500, 20, -500), D3DXVECTOR3(-500, 20, 500),
                               D3DXVECTOR3(500, 20, 500)}) {
    MapVertex v;
    v.position = p;
    MainMap.objects[0].vertices.push_back(v);
  }
  MainMap.objects[0].faces.push_back(face);

  PhysicsAvailable = 1;
  Physics* physics = new Physics();
  g_Game.physics = physics;
  BuildLevelPhysics(*physics, false);
  const D3DXVECTOR3 from(0, 220, 0), down(0, -1, 0);
  EXPECT_TRUE(CallService(g_App.physics.rayCastAny, from, down, 300.0f, 1u, 3));
  EXPECT_FALSE(CallService(g_App.physics.rayCastAny, from, down, 150.0f, 1u, 3));
  D3DXVECTOR3 point, normal;
  uint8_t material = 0;
  float distance = 0;
  ASSERT_TRUE(CallService(g_App.physics.rayCastHitInfo, from, down, 300.0f, 1u, &point, &normal, &material, &distance));
  EXPECT_NEAR(point.y, 20.0f, 0.01f);
  EXPECT_NEAR(normal.y, 1.0f, 1e-4f);
  EXPECT_EQ(material, 9);
  EXPECT_NEAR(distance, 200.0f, 0.01f);
  D3DXVECTOR3 onSegment;
  ASSERT_TRUE(CallService(g_App.physics.rayCastClosest, from, D3DXVECTOR3(0, -80, 0), 1u, &onSegment));
  EXPECT_NEAR(onSegment.y, 20.0f, 0.01f);
  EXPECT_FALSE(CallService(g_App.physics.rayCastClosest, from, D3DXVECTOR3(0, 120, 0), 1u, &onSegment));
  EXPECT_EQ(physics->m_rayCastAnyCount, 2);
  EXPECT_EQ(physics->m_rayCastClosestCount, 3);

  g_Game.physics = nullptr;
  delete physics;
  MainMap = LevelMap();
  ResetConsole();
  delete log;
}

}  // namespace
