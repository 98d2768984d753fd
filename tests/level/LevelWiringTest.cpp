// The game's wiring connects the resource map: texture and mesh loads record
// their names, the physics statistics print it, and "copyres" is a command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "App/WinMain.h"
#include "Misc/Services.h"
#include "Misc/Console.h"
#include "Render/TextTables.h"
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

// The floors' materials reach the level's physics: the material table's
// physics rows (restitution, static and dynamic friction) are what the game
// manager's physics object is made with. Two boxes pushed alike over floors of
// materials 3 and 4 (the boxes' own material 0 multiplies in as 1) slide as far as each other only when the two rows are
// equal; two boxes dropped alike bounce as high only when the restitutions are.
// The clock is uneven.
TEST(LevelWiring, SurfacesKeepTheirFrictionAndBounce) {
  struct Case {
    const char* name;
    const char* row3;
    const char* row4;
    bool slide;       // pushed sideways, else dropped
    bool different;   // the two boxes end unlike
  } cases[] = {
      {"rough and smooth", "0.0 0.9 0.9", "0.0 0.15 0.15", true, true},
      {"equal rows slide alike", "0.0 0.4 0.4", "0.0 0.4 0.4", true, false},
      {"lively and dead", "0.9 0.5 0.5", "0.0 0.5 0.5", false, true},
      {"equal rows bounce alike", "0.4 0.5 0.5", "0.4 0.5 0.5", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    TestDir::Write("scripts/.keep", "");
    TestDir::Write("txt/materialnum.txt", std::string("0 box\r\nPHYS_PARAMS 1.0 1.0 1.0\r\n3 rough\r\nPHYS_PARAMS ") + c.row3 + "\r\n4 smooth\r\nPHYS_PARAMS " +
                                              c.row4 + "\r\n");
    LogMgr* log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    ResetConsole();
    ScopedServices services;
    WireSubsystems();
    LoadMaterialNames();
    MaterialInfo[0].usedInLevel = MaterialInfo[3].usedInLevel = MaterialInfo[4].usedInLevel = 1;
    LoadMaterialProperties();

    // Two floor quads side by side: x < 0 of material 3, x > 0 of material 4.
    MainMap = LevelMap();
    MainMap.loaded = 1;
    MainMap.objects.resize(1);
    MainMap.cells[0].objectIndices = {0};
    for (uint8_t material : {3, 4}) {
      MapMaterial floor;
      floor.setU8(MapMaterial::kCollideOneSided, 1);
      floor.setTerrainMaterial(material);
      MainMap.materials.push_back(floor);
      const float x0 = material == 3 ? -1000.0f : 0.0f;
      MapObject& o = MainMap.objects[0];
      const uint32_t first = uint32_t(o.vertices.size());
      for (const D3DXVECTOR3& p : {D3DXVECTOR3(x0, 0, -1000), D3DXVECTOR3(x0 + 1000, 0, -1000), D3DXVECTOR3(x0, 0, 1000),
                                   D3DXVECTOR3(x0 + 1000, 0, 1000)}) {
        MapVertex v;
        v.position = p;
        o.vertices.push_back(v);
      }
      MapFace face;
      face.flags = FaceQuad;
      face.materialSlot = uint16_t(MainMap.materials.size() - 1);
      MainMap.materialSlots[face.materialSlot].material = face.materialSlot;
      face.firstVertex = first;
      o.faces.push_back(face);
    }

    PhysicsAvailable = 1;
    PrepareGamePhysicsSetup();
    Physics* physics = new Physics(GamePhysicsSetup());  // as the game manager makes it
    g_Game.physics = physics;
    BuildLevelPhysics(*physics, false);
    NxActor* boxes[2];
    for (int i = 0; i < 2; ++i) {
      NxBoxShapeDesc box;
      box.dimensions = NxVec3(0.1f, 0.1f, 0.1f);
      box.group = 2;  // a game body's shape group, which meets the terrain's
      NxBodyDesc body;
      NxActorDesc ad;
      ad.shapes.push_back(&box);
      ad.body = &body;
      ad.density = 100;
      ad.globalPose.t = NxVec3(i == 0 ? -5.0f : 5.0f, c.slide ? 0.1f : 1.5f, -5.0f);
      boxes[i] = physics->m_scene->createActor(ad);
      ASSERT_NE(boxes[i], nullptr);
      if (c.slide) boxes[i]->setLinearVelocity(NxVec3(0, 0, 4));
    }
    float highest[2] = {0, 0};
    bool fell[2] = {false, false};
    for (int frame = 0; frame < 240; ++frame) {
      physics->simulate(frame % 3 == 0 ? 1.0f / 30 : 1.0f / 60);
      physics->getPhysicsResults();
      for (int i = 0; i < 2; ++i) {
        const float y = boxes[i]->getGlobalPosition().y;
        if (!c.slide && y < 0.3f) fell[i] = true;  // the first touch of the floor
        if (fell[i]) highest[i] = std::max(highest[i], y);
      }
    }
    float result[2];
    for (int i = 0; i < 2; ++i)
      result[i] = c.slide ? boxes[i]->getGlobalPosition().z + 5.0f : highest[i];
    if (c.slide) {
      EXPECT_GT(result[0], 0.1f);
      EXPECT_LT(result[0], 8.0f) << "the box stays on its floor";
      EXPECT_LT(result[1], 8.0f);
    }
    if (c.different)
      EXPECT_GT(std::fabs(result[0] - result[1]), 0.2f) << result[0] << " " << result[1];
    else
      EXPECT_NEAR(result[0], result[1], 0.02f);
    if (c.different && c.slide) EXPECT_LT(result[0], result[1]) << "the rough floor stops its box sooner";
    if (c.different && !c.slide) EXPECT_GT(result[0], result[1]) << "the lively floor throws its box higher";

    g_Game.physics = nullptr;
    delete physics;
    GamePhysicsSetup() = PhysicsSetup();
    MainMap = LevelMap();
    ResetConsole();
    delete log;
  }
}

}  // namespace
