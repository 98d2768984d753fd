// Loading the fixture maps on a headless device: floors, planes and axis
// flags, lights, camera paths, portals, level objects, terrain ids, refusals
// of damaged maps, and the device objects given back on release.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include "Effects/FlameSources.h"
#include "Misc/Services.h"
#include "Platform/LittleEndian.h"
#include "load3d/FrameLevelLink.h"
#include "load3d/WorldView.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"
#include "tests/TextCount.h"

namespace {

// The frame reaches a loaded map's mirrors through the services table: the
// corners from the file, the plane the loader computes, the skip byte it writes.
TEST_F(LevelTest, LoadedMirrorsReachTheFrameServices) {
  MapFile file = fixture::FloorAndWall();
  MapMirror mirror;
  const D3DXVECTOR3 corners[4] = {{-40, -30, 100}, {40, -30, 100}, {40, 30, 100}, {-40, 30, 100}};
  for (int i = 0; i < 4; ++i) mirror.setCorner(i, corners[i]);
  file.mirrors = {mirror};
  WriteMap("maps/mirror.map", file);
  ScopedServices services;
  WireFrameLevelLink();
  EXPECT_EQ(CallService(g_App.level.levelMirrorCount), 0) << "no map loaded";
  ASSERT_TRUE(LoadMap(&MainMap, "maps/mirror.map", 2));
  ASSERT_EQ(CallService(g_App.level.levelMirrorCount), 1);
  D3DXVECTOR3 c[4];
  D3DXPLANE plane;
  ASSERT_TRUE(CallService(g_App.level.levelMirror, 0, c, &plane));
  EXPECT_FALSE(CallService(g_App.level.levelMirror, 1, c, &plane));
  ASSERT_TRUE(CallService(g_App.level.levelMirror, 0, c, &plane));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], corners[i]) << i;
  EXPECT_FLOAT_EQ(plane.c, 1.0f);
  EXPECT_FLOAT_EQ(plane.d, -100.0f);
  CallService(g_App.level.setLevelMirrorSkip, 0, uint8_t(1));
  EXPECT_EQ(MainMap.mirrors[0].mirrorSkip(), 1);
  CallService(g_App.level.setLevelMirrorSkip, 5, uint8_t(1));  // no such mirror: nothing
  CallService(g_App.level.setViewCullMode, int(D3DCULL_CCW));
  EXPECT_EQ(ViewCullMode, int32_t(D3DCULL_CCW));
  CallService(g_App.level.setViewCullMode, int(D3DCULL_CW));
  ReleaseLevelMap(&MainMap);
  EXPECT_EQ(CallService(g_App.level.levelMirrorCount), 0);
}

TEST_F(LevelTest, FixtureMapBuildsFloorsPlanesAndAxes) {
  MapFile file = fixture::FloorAndWall();
  // A face whose normal ties x and y (and is a floor, y = 0.707).
  MapFileFace tie;
  tie.firstVertex = 4;
  tie.normal = D3DXVECTOR3(1, 1, 0);
  file.objects[0].faces.push_back(tie);
  WriteMap("maps/floor.map", file);
  ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));

  ASSERT_EQ(MainMap.objectCount, 2u);
  const MapObject& floor = MainMap.objects[0];
  const MapFace& quad = floor.faces[0];
  EXPECT_TRUE(quad.flags & FaceSolidA);
  EXPECT_TRUE(quad.flags & 0x10);  // unnamed bits pass through
  EXPECT_FLOAT_EQ(quad.planeNormal.y, 1.0f);  // normalised
  EXPECT_FLOAT_EQ(quad.planeDist, 0.0f);
  // The steep-enough triangle marked never-floor stays off the floor.
  EXPECT_FALSE(floor.faces[1].flags & FaceSolidA);
  EXPECT_FALSE(MainMap.objects[1].faces[0].flags & FaceSolidA);
  // Axis flags: a tie sets both.
  EXPECT_EQ(quad.flags & (FaceAxisX | FaceAxisY | FaceAxisZ), uint32_t(FaceAxisY));
  EXPECT_EQ(floor.faces[2].flags & (FaceAxisX | FaceAxisY | FaceAxisZ), uint32_t(FaceAxisX | FaceAxisY));
  EXPECT_EQ(MainMap.objects[1].faces[0].flags & (FaceAxisX | FaceAxisY | FaceAxisZ), uint32_t(FaceAxisZ));

  // Floor triangles: (A, B, C) and (D, C, B) of the quad, then the tie face.
  const auto& tris = MainMap.objectTriangles[0];
  ASSERT_EQ(tris.size(), 3u);
  EXPECT_FLOAT_EQ(tris[1].corners[0].x, 100.0f);
  EXPECT_FLOAT_EQ(tris[1].corners[0].z, 100.0f);
  EXPECT_FLOAT_EQ(tris[1].corners[1].z, 100.0f);
  EXPECT_FLOAT_EQ(tris[1].corners[2].x, 100.0f);
  EXPECT_TRUE(MainMap.objectTriangles[1].empty());

  // Corner normals: copied from the plane unless the file gives them.
  EXPECT_FLOAT_EQ(quad.vertexNormals[3].y, 2.0f);
  EXPECT_FLOAT_EQ(MainMap.objects[1].faces[0].vertexNormals[3].x, 0.6f);
  // Layer coordinates land on the face's corners; slots pair material and lightmap.
  EXPECT_EQ(quad.layerCount, 1);
  EXPECT_FLOAT_EQ(floor.layerCoords[3][1], 0.6f);
  EXPECT_EQ(MainMap.slotCount, 2u);  // (0, 0) and (1, 0); the layer shares (0, 0)
  EXPECT_EQ(MainMap.objects[1].faces[0].materialSlot, 1);

  // Face bounds.
  const FaceBounds& b = floor.faceBounds[0];
  EXPECT_FLOAT_EQ(b.centre.x, 50.0f);
  EXPECT_FLOAT_EQ(b.radiusSq, 10000.0f);
  EXPECT_NEAR(b.radius, std::sqrt(20000.0f) / 2, 1e-3);

  // Object planes from its own box; cells from the map box.
  EXPECT_FLOAT_EQ(floor.clipPlanes[5].d, 10.0f);  // -y through max y = 10
  int nonEmpty = 0;
  for (int c = 0; c < MAP_CELLS; ++c) {
    if (!MainMap.cells[size_t(c)].objectCount) continue;
    ++nonEmpty;
    EXPECT_FLOAT_EQ(MainMap.cellClipPlanes[size_t(c)][5].d, 100.0f);
    EXPECT_FLOAT_EQ(MainMap.cellClipPlanes[size_t(c)][5].negD, -100.0f);
  }
  EXPECT_EQ(nonEmpty, 2);
  EXPECT_EQ(LevelPolygonTotal, 4u);
}

TEST_F(LevelTest, LightsAmbientPortalsAndCameraPaths) {
  WriteMap("maps/floor.map", fixture::FloorAndWall());
  CameraFile cam = fixture::TwoKeyCamera();
  auto camBytes = WriteCameraFile(cam);
  TestDir::Write("maps/floor_03.cam", std::string(camBytes.begin(), camBytes.end()));
  CameraTracks[5].keyCount = 9;  // a stale track without a file is emptied
  ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));

  EXPECT_EQ(SunLightIndex, 0);
  ASSERT_EQ(MainMap.lightCount, 2u);
  ASSERT_EQ(MainMap.lights.size(), 2u + SPARE_LIGHTS);
  const LevelLight& sun = *MainMap.lights[0];
  EXPECT_EQ(sun.isSun(), 1);
  EXPECT_EQ(sun.cast(), 2);
  EXPECT_FLOAT_EQ(sun.intensity(), 0.75f);
  EXPECT_EQ(sun.animationState(), 0xFF);
  const LevelLight& lamp = *MainMap.lights[1];
  EXPECT_FLOAT_EQ(lamp.farDistance(), 50.0f);  // raised to near
  EXPECT_FLOAT_EQ(lamp.farDistanceSq(), 2500.0f);
  EXPECT_FLOAT_EQ(lamp.rangeA(), 20.0f);  // taken before the raise
  EXPECT_EQ(lamp.animationState(), 0);
  EXPECT_EQ(lamp.castFlag(), 1);
  for (size_t i = 2; i < MainMap.lights.size(); ++i) {
    EXPECT_EQ(MainMap.lights[i]->u8(276), 1);
    EXPECT_EQ(MainMap.lights[i]->u8(445), 1);
    EXPECT_EQ(MainMap.lights[i]->enabled(), 0);
  }
  D3DLIGHT9 d{};
  dev_->GetLight(1, &d);
  EXPECT_EQ(d.Type, D3DLIGHT_POINT);
  EXPECT_FLOAT_EQ(d.Range, 50.0f);
  EXPECT_FLOAT_EQ(d.Attenuation1, 2.0f / 50.0f);
  EXPECT_EQ(AmbientColor, 0xFF4080C0u);

  ASSERT_EQ(MainMap.portals.size(), 1u);
  const MapPortal& p = MainMap.portals[0];
  // The disabled byte is the file's (the view culling reads it); the per-view bytes start at 0.
  EXPECT_EQ(p.disabled(), 7);
  EXPECT_EQ(p.u8(MapPortal::kActive), 0);
  EXPECT_FLOAT_EQ(p.centre().x, 25.0f);
  D3DXPLANE plane = p.plane();
  EXPECT_FLOAT_EQ(std::fabs(plane.c), 1.0f);
  EXPECT_FLOAT_EQ(plane.d * plane.c, -50.0f);
  EXPECT_EQ(ClipPlaneTable.size(), 16u);

  const CameraTrack& t = CameraTracks[3];
  ASSERT_EQ(t.keyCount, 2u);
  EXPECT_FLOAT_EQ(t.keyPositions[1].y, 5.0f);
  // (x, y, z, w) is stored as (-x, -z, -y, w).
  EXPECT_FLOAT_EQ(t.keyRotations[0].x, -0.1f);
  EXPECT_FLOAT_EQ(t.keyRotations[0].y, -0.3f);
  EXPECT_FLOAT_EQ(t.keyRotations[0].z, -0.2f);
  EXPECT_FLOAT_EQ(t.keyRotations[0].w, 0.9f);
  EXPECT_EQ(CameraTracks[5].keyCount, 0u);
}

TEST_F(LevelTest, MaterialsLevelObjectsAndTerrainList) {
  MapFile file = fixture::FloorAndWall();
  file.materials[1].setU8(MapMaterial::kTerrain, 1);  // missing from the list
  FlameSourceRecord torch;
  torch.setKind(200);
  torch.setPosition(D3DXVECTOR3(5, 6, 7));
  file.flames = {torch};
  WriteMap("maps/floor.map", file);
  TestDir::Write("txt/total.txt", "Floor.TGA\n");

  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));
    EXPECT_EQ(Occurrences(TestDir::Read("txt/total.txt"), "wall.tga \n"), 1u);
    const MapMaterial& floor = MainMap.materials[0];
    EXPECT_EQ(floor.terrainMaterial(), 31);  // listed before any property line
    EXPECT_FLOAT_EQ(floor.scaleA(), 1.5f);
    EXPECT_FLOAT_EQ(floor.scaleB(), 2.0f);
    EXPECT_FLOAT_EQ(floor.alpha(), 1.0f);
    EXPECT_FLOAT_EQ(MainMap.materials[1].alpha(), 0.2f);
    EXPECT_EQ(floor.u8(300), 0xAB);
    EXPECT_EQ(floor.reflectionTexture(), -1);
    ReleaseLevelMap(&MainMap);
  }
  ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));
  // The level object's mesh does not exist: kept, marked without a model.
  ASSERT_EQ(MainMap.levelObjectCount, 1u);
  const LevelObject& o = MainMap.levelObjects[0];
  EXPECT_EQ(o.noModel(), 1);
  EXPECT_EQ(o.enabled(), 1);
  EXPECT_EQ(o.modelIndex(), -1);
  EXPECT_EQ(o.colours.size(), 3u);
  std::string bytes = TestDir::Read("maps/floor.map");
  ASSERT_LT(o.colourFileOffset + 4, bytes.size());
  EXPECT_EQ(le::load_u32(reinterpret_cast<const uint8_t*>(bytes.data()) + o.colourFileOffset), 0xFF102030u);
  EXPECT_NE(o.colourBuffer, nullptr);
  ASSERT_EQ(o.lightSlotBuffers.size(), 1u);
  EXPECT_EQ(o.lightIndex(0), 1);
  // The map's flame source is stored from slot 0, visible.
  EXPECT_EQ(FlameSources[0].kind(), 200);
  EXPECT_EQ(FlameSources[0].visible(), 1);
  EXPECT_EQ(FlameSources[1].kind(), 0);
}

TEST_F(LevelTest, DamagedMapsAreRefusedAndLeftReleased) {
  struct Case {
    const char* name;
    std::function<void(MapFile&)> damage;
    const char* logged;
  };
  const Case cases[] = {
      {"material index", [](MapFile& m) { m.objects[1].faces[0].material = 2; }, "material index"},
      {"lightmap index", [](MapFile& m) { m.objects[1].faces[0].lightmap = 1; }, "lightmap index"},
      {"layer lightmap", [](MapFile& m) { m.objects[0].faces[0].layers[0].lightmap = 4; }, "layer lightmap"},
      {"nine layers", [](MapFile& m) { m.objects[0].faces[0].layers.resize(9); }, "layers"},
      {"1025 slots",
       [](MapFile& m) {
         m.lightmaps.resize(1025, fixture::Lightmap(m.version, 1, 0.5f));
         MapFileObject& o = m.objects[0];
         o.faces.resize(2);
         for (uint16_t i = 0; i < 1025; ++i) {
           MapFileFace f = o.faces[1];
           f.lightmap = i;
           o.faces.push_back(f);
         }
       },
       "material slots"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapFile m = fixture::FloorAndWall();
    c.damage(m);
    WriteMap("maps/bad.map", m);
    EXPECT_FALSE(LoadMap(&MainMap, "maps/bad.map", 2));
    EXPECT_EQ(MainMap.loaded, 0);
    EXPECT_TRUE(MainMap.objects.empty());
    EXPECT_EQ(LiveVertexBuffers, vertexBuffers_);
    EXPECT_EQ(LiveTextures, textures_);
    EXPECT_EQ(Occurrences(Log(), c.logged), 1u) << Log();
    delete g_LogMgr;
    log_ = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  }
  // A missing file: the map has no objects and the failure is logged.
  EXPECT_FALSE(LoadMap(&MainMap, "maps/none.map", 2));
  EXPECT_FALSE(MainMap.hasObjects());
  EXPECT_NE(Log().find("cannot open maps/none.map"), std::string::npos);
}

TEST_F(LevelTest, LoadReleaseLoadGivesEveryDeviceObjectBack) {
  WriteMap("maps/floor.map", fixture::FloorAndWall());
  ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));
  const int vbs = LiveVertexBuffers, ibs = LiveIndexBuffers, tex = LiveTextures;
  EXPECT_GT(vbs, vertexBuffers_);
  EXPECT_EQ(tex, textures_ + 1);
  ReleaseLevelMap(&MainMap);
  EXPECT_EQ(LiveVertexBuffers, vertexBuffers_);
  EXPECT_EQ(LiveIndexBuffers, indexBuffers_);
  EXPECT_EQ(LiveTextures, textures_);
  EXPECT_FALSE(MainMap.hasObjects());
  ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));
  EXPECT_EQ(LiveVertexBuffers, vbs);
  EXPECT_EQ(LiveIndexBuffers, ibs);
  EXPECT_EQ(LiveTextures, tex);
  // Loading over a loaded map gives the earlier objects back first.
  ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));
  EXPECT_EQ(LiveVertexBuffers, vbs);
  EXPECT_EQ(LiveTextures, tex);
  ReleaseLevelMap(&MainMap);
  // Releasing an empty map does nothing.
  ReleaseLevelMap(&MainMap);
  EXPECT_EQ(LiveVertexBuffers, vertexBuffers_);
}

// A device reset needs every default-pool object released: the level's
// buffers go with what they were made of, and the next level frame makes them
// again (the dynamic light's quad indices written anew); the managed ones stay.
TEST_F(LevelTest, ADeviceResetTakesTheDefaultPoolBuffersAndTheNextFrameMakesThemAgain) {
  ScopedServices services;
  WireFrameLevelLink();
  const int defaultBefore = dev_->liveDefaultResources;
  WriteMap("maps/floor.map", fixture::FloorAndWall());
  ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));
  const int vbs = LiveVertexBuffers, ibs = LiveIndexBuffers, defaults = dev_->liveDefaultResources;
  ASSERT_GT(defaults, defaultBefore);
  IDirect3DIndexBuffer9*& lightIndices = MainMap.special[SpecialDynamicLight].indexBuffer;
  ASSERT_NE(lightIndices, nullptr);
  IDirect3DIndexBuffer9* const managed = MainMap.sharedQuadIndexBuffer;
  ASSERT_NE(managed, nullptr);

  CallService(g_App.level.invalidateLevelBuffers);
  EXPECT_EQ(dev_->liveDefaultResources, defaultBefore);
  EXPECT_EQ(lightIndices, nullptr);
  EXPECT_EQ(MainMap.sharedQuadIndexBuffer, managed);
  EXPECT_LT(LiveVertexBuffers + LiveIndexBuffers, vbs + ibs);

  for (int frame = 0; frame < 2; ++frame) {  // the second frame finds nothing to make
    CallService(g_App.level.beginLevelFrame, 1.0f, 1.0f);
    EXPECT_EQ(dev_->liveDefaultResources, defaults);
    EXPECT_EQ(LiveVertexBuffers, vbs);
    EXPECT_EQ(LiveIndexBuffers, ibs);
  }
  ASSERT_NE(lightIndices, nullptr);
  void* data = nullptr;
  ASSERT_EQ(lightIndices->Lock(0, 0, &data, 0), D3D_OK);
  const uint16_t* q = static_cast<const uint16_t*>(data);
  EXPECT_EQ(std::vector<uint16_t>(q, q + 6), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
  EXPECT_EQ(q[3999 * 6 + 5], 3999 * 4 + 3);
  lightIndices->Unlock();

  // A map loaded again after the reset keeps the buffers its load made.
  CallService(g_App.level.invalidateLevelBuffers);
  ReleaseLevelMap(&MainMap);
  ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));
  CallService(g_App.level.beginLevelFrame, 1.0f, 1.0f);
  EXPECT_EQ(LiveVertexBuffers, vbs);
  EXPECT_EQ(LiveIndexBuffers, ibs);
}

TEST_F(LevelTest, CollisionMapsGetNoDeviceObjectsAndToolsModeGetsAxisBytes) {
  WriteMap("maps/floor.map", fixture::FloorAndWall());
  CurrentMapIndex = MapKindCollision;
  ASSERT_TRUE(LoadMap(&CollideMap1, "maps/floor.map", 1));
  EXPECT_EQ(LiveVertexBuffers, vertexBuffers_);
  EXPECT_EQ(LiveIndexBuffers, indexBuffers_);
  EXPECT_EQ(LiveTextures, textures_);
  EXPECT_EQ(CollideMap1.lightmaps.at(0), nullptr);
  ASSERT_EQ(CollideMap1.objects[0].toolFaceData.size(), 2u * 56);
  EXPECT_EQ(CollideMap1.objects[0].toolFaceData[0], 2);    // y dominant
  EXPECT_EQ(CollideMap1.objects[1].toolFaceData[0], 1);    // z dominant
  EXPECT_EQ(CollideMap1.objects[1].toolVertexData.size(), 4u * 16);

  // The collision map's terrain materials take the main map's ids.
  CurrentMapIndex = MapKindMain;
  TestDir::Write("txt/total.txt", "floor.tga\n");
  ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));
  MainMap.materials[0].setTerrainMaterial(42);
  CopyWalkableMaterialFlags(&CollideMap1);
  EXPECT_EQ(CollideMap1.materials[0].terrainMaterial(), 42);
}

}  // namespace

namespace {

// The demo level's compiled map (when the build made one) loads as a main map.
TEST_F(LevelTest, DemoMapLoadsWhenBuilt) {
  const std::filesystem::path demo = std::filesystem::path(KAVEL_GAME_DIR) / "maps/demo/demo.map";
  if (!std::filesystem::exists(demo)) GTEST_SKIP() << "no compiled demo map in " << demo;
  std::filesystem::create_directories("maps");
  std::filesystem::copy_file(demo, "maps/demo.map");
  ASSERT_TRUE(LoadMap(&MainMap, "maps/demo.map", 2)) << Log();
  EXPECT_TRUE(MainMap.hasObjects());
  EXPECT_GT(MainMap.slotCount, 0u);
  uint32_t floors = 0;
  for (const auto& tris : MainMap.objectTriangles) floors += uint32_t(tris.size());
  EXPECT_GT(floors, 0u);
}

}  // namespace
