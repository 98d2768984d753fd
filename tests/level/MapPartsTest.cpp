// The pieces a map is built from: cells and box planes, the slot table,
// tangent frames, lightmap texels and formats, render batches, map texture
// variants and the resource map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Render/TextureTables.h"
#include "load3d/MapCells.h"
#include "load3d/TangentFrames.h"
#include "tests/level/LevelTestUtil.h"
#include "tests/level/MapFixture.h"

namespace {

MapObject BoxObject(D3DXVECTOR3 mn, D3DXVECTOR3 mx) {
  MapObject o;
  o.boundsMin = mn;
  o.boundsMax = mx;
  return o;
}

TEST(MapCells, PointInBoxIsInclusiveAndTakesXZY) {
  D3DXVECTOR3 p(1, 2, 3);
  EXPECT_EQ(PointInBox(1, 5, 3, 5, 2, 5, p), 1);   // on every minimum face
  EXPECT_EQ(PointInBox(0, 1, 0, 3, 0, 2, p), 1);   // on every maximum face
  EXPECT_EQ(PointInBox(0, 5, 0, 2.9f, 0, 5, p), 0);  // z outside
  EXPECT_EQ(PointInBox(0, 5, 0, 5, 2.1f, 5, p), 0);  // y outside
}

TEST(MapCells, BoxPlanesFaceInward) {
  ClipPlane planes[6];
  D3DXVECTOR3 mn(-1, -2, -3), mx(4, 5, 6);
  BuildBoxClipPlanes(planes, mn, mx);
  D3DXVECTOR3 inside(0, 0, 0), outside(10, 0, 0);
  for (const ClipPlane& p : planes) {
    float in = p.normal.x * inside.x + p.normal.y * inside.y + p.normal.z * inside.z + p.d;
    EXPECT_GT(in, 0);
    EXPECT_FLOAT_EQ(p.negD, -p.d);
  }
  EXPECT_FLOAT_EQ(planes[0].normal.z, -1);
  EXPECT_FLOAT_EQ(planes[0].d, 6);
  EXPECT_FLOAT_EQ(planes[3].normal.x * outside.x + planes[3].d, -6);
}

TEST(MapCells, ObjectsGoToTheFirstCellHoldingACorner) {
  LevelMap map;
  map.boundsMin = D3DXVECTOR3(0, 0, 0);
  map.boundsMax = D3DXVECTOR3(80, 40, 80);  // cells of 10 x 10 x 10
  map.objects.push_back(BoxObject({15, 5, 15}, {35, 8, 25}));    // spans x cells 1-3, z cells 1-2
  map.objects.push_back(BoxObject({10, 10, 10}, {10, 10, 10}));  // on a cell corner
  map.objects.push_back(BoxObject({100, 0, 0}, {110, 1, 1}));    // outside the map
  map.objects.push_back(BoxObject({75, 35, 75}, {79, 39, 79}));  // last cell
  AssignObjectsToCells(map);
  // Object 0: its first corner in index order is (15, 5, 15): layer 0, x 1, z 1.
  EXPECT_EQ(map.cells[9].objectIndices, std::vector<uint32_t>({0}));
  // Object 1 touches 8 cells; the first is layer 0, x 0, z 0 (layer 1 comes later).
  EXPECT_EQ(map.cells[0].objectIndices, std::vector<uint32_t>({1}));
  EXPECT_EQ(map.cells[255].objectIndices, std::vector<uint32_t>({3}));
  uint32_t listed = 0;
  for (const auto& c : map.cells) listed += c.objectCount;
  EXPECT_EQ(listed, 3u);  // the outside object is in no cell
  // A non-empty cell shrinks to its objects; an empty one keeps its grid box.
  EXPECT_FLOAT_EQ(map.cells[9].boundsMax.x, 35);
  EXPECT_FLOAT_EQ(map.cellCentre[9].x, 25);
  EXPECT_FLOAT_EQ(map.cellRadiusSq[9], (20 * 20 + 3 * 3 + 10 * 10) / 2.0f);
  EXPECT_FLOAT_EQ(map.cells[1].boundsMin.z, 10);
  EXPECT_FLOAT_EQ(map.cells[1].boundsMax.z, 20);
  EXPECT_FLOAT_EQ(map.cellHalfExtent[1].y, 5);
}

TEST(MapCells, SlotTableFindsPairsAndFullTableGivesZero) {
  LevelMap map;
  EXPECT_EQ(FindOrAddMaterialPair(map, 3, 7), 0);
  EXPECT_EQ(FindOrAddMaterialPair(map, 3, 8), 1);
  EXPECT_EQ(FindOrAddMaterialPair(map, 3, 7), 0);
  for (int i = 2; i < MATERIAL_SLOT_TABLE; ++i) EXPECT_EQ(FindOrAddMaterialPair(map, 9, uint16_t(i)), i);
  EXPECT_EQ(FindOrAddMaterialPair(map, 9, 9999), 0);
  EXPECT_EQ(FindOrAddMaterialPair(map, 3, 8), 1);
}

TEST(TangentFrames, TableOfTriangles) {
  struct Case {
    const char* name;
    D3DXVECTOR3 a, b, c;
    float uv[3][2];
    D3DXVECTOR3 n, tangent, binormal;
  };
  const Case cases[] = {
      // u along +x, v along +z on the floor.
      {"plain", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {{0, 0}, {1, 0}, {0, 1}}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      // Equal v: f = 1, S = R; the tangent runs from Q to R, flipped by u.
      {"equal v", {0, 0, 0}, {2, 0, 0}, {4, 0, 0}, {{0, 0.5f}, {1, 0.5f}, {2, 0.5f}}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      // Tangent and binormal parallel to the normal collapse to the fallbacks.
      {"collapsed", {0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {{0, 0}, {1, 1}, {2, 2}}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      // Mirrored u: the tangent turns round.
      {"mirrored u", {0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {{1, 0}, {0, 0}, {1, 1}}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DXVECTOR3 t, b;
    EXPECT_EQ(ComputeTriangleTangents(c.a, c.b, c.c, c.uv[0], c.uv[1], c.uv[2], c.n, &t, &b), 1);
    EXPECT_NEAR(t.x, c.tangent.x, 1e-5);
    EXPECT_NEAR(t.y, c.tangent.y, 1e-5);
    EXPECT_NEAR(t.z, c.tangent.z, 1e-5);
    EXPECT_NEAR(b.x, c.binormal.x, 1e-5);
    EXPECT_NEAR(b.y, c.binormal.y, 1e-5);
    EXPECT_NEAR(b.z, c.binormal.z, 1e-5);
  }
}

TEST(TangentFrames, PackingTruncates) {
  EXPECT_EQ(PackUnitVector(D3DXVECTOR3(0, 1, -1)), 0x007FFF00u);
  EXPECT_EQ(PackUnitVector(D3DXVECTOR3(1, -1, 0)), 0x00FF007Fu);
  uint32_t words[3];
  const float uv[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  ComputeTriangleTangentsPacked({0, 0, 0}, {1, 0, 0}, {0, 0, 1}, uv[0], uv[1], uv[2], {0, 1, 0}, words);
  EXPECT_EQ(words[0], 0x007FFF7Fu);  // normal (0, 1, 0)
  EXPECT_EQ(words[1], 0x00FF7F7Fu);  // tangent (1, 0, 0)
  EXPECT_EQ(words[2], 0x007F7FFFu);  // binormal (0, 0, 1)
}

TEST(Lightmaps, FloatTexelsAreClamped) {
  EXPECT_EQ(PackFloatTexel(1.5f, 0.5f, -0.25f), 0x00007FFFu);
  EXPECT_EQ(PackFloatTexel(0, 0, 1), 0x00FF0000u);
  EXPECT_EQ(PackFloatTexel(NAN, 1, 0.2f), 0x0033FF00u);
  EXPECT_EQ(PackFloatTexel(-INFINITY, INFINITY, 0.999f), 0x00FEFF00u);
  EXPECT_EQ(PackFloatTexel(-0.0f, 1e-6f, 0.5f), 0x007F0000u);
}

// Reads the top level of a texture back.
std::vector<uint8_t> Texels(IDirect3DTexture9* t) {
  std::vector<uint8_t> out;
  t->ReadLevel(0, 0, out);
  return out;
}

TEST_F(LevelTest, LightmapFormatsByVersionAndDeferredMode) {
  struct Case {
    uint32_t version;
    bool deferred;
    bool texture;
    D3DFORMAT format;
    uint8_t red;  // the first texel's red (or occlusion) byte
  };
  const Case cases[] = {
      {MAP_VERSION_RGB8, false, true, D3DFMT_X8R8G8B8, 127},
      {MAP_VERSION_HDR, false, true, D3DFMT_X8R8G8B8, 255},
      {MAP_VERSION_HDR, true, false, D3DFMT_UNKNOWN, 0},
      {MAP_VERSION_AO, false, true, D3DFMT_A8, 127},
      {MAP_VERSION_AO, true, true, D3DFMT_A8, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.version << " deferred " << c.deferred);
    MapFile m = fixture::FloorAndWall(c.version);
    if (c.version == MAP_VERSION_HDR) m.lightmaps[0] = fixture::Lightmap(c.version, 4, 1.5f);
    WriteMap("maps/lm.map", m);
    GameConfig.deffered = c.deferred ? 1 : 0;
    ASSERT_TRUE(LoadMap(&MainMap, "maps/lm.map", 2));
    IDirect3DTexture9* t = MainMap.lightmaps.at(0);
    EXPECT_EQ(t != nullptr, c.texture);
    EXPECT_EQ(hasAmbientOcclusionMaps, c.version >= MAP_VERSION_AO ? 1 : 0);
    if (t) {
      EXPECT_EQ(t->format(), c.format);
      std::vector<uint8_t> texels = Texels(t);
      ASSERT_FALSE(texels.empty());
      EXPECT_EQ(texels[c.format == D3DFMT_A8 ? 0 : 2], c.red);
    }
    // "deffered" with colour lightmaps: every face uses lightmap 0.
    if (c.deferred) {
      for (const MapObject& o : MainMap.objects)
        for (const MapFace& f : o.faces) {
          EXPECT_EQ(f.lightmap, 0);
          EXPECT_EQ(f.layerCount, 0);
        }
      EXPECT_EQ(MainMap.batches[0].layerStream, nullptr);
    }
    ReleaseLevelMap(&MainMap);
  }
}

// Every kind of light value in a high-range lightmap reaches its colour
// texture as the packed texel (clamped, NaN and negatives black), in the
// 32-bit form (opaque) and in the 24-bit one the device may prefer.
TEST_F(LevelTest, HighRangeLightmapTexelsArePackedForTheDeviceFormat) {
  const float values[] = {0.0f, -0.0f, -2.0f, 1e-6f, 0.2f, 0.5f, 0.999f, 1.0f, 1.5f, NAN, INFINITY, -INFINITY};
  const int n = int(sizeof values / sizeof values[0]);
  MapFile m = fixture::FloorAndWall(MAP_VERSION_HDR);
  MapFileLightmap& lm = m.lightmaps[0];
  lm.width = 4;
  lm.height = 4;
  lm.texels.assign(size_t(16) * 12, 0);
  std::vector<uint32_t> want(16);
  for (int i = 0; i < 16; ++i) {
    // Blue, green, red: every value meets every channel somewhere.
    const float bgr[3] = {values[i % n], values[(i + 5) % n], values[(i * 7 + 3) % n]};
    std::memcpy(&lm.texels[size_t(i) * 12], bgr, 12);
    want[i] = PackFloatTexel(bgr[0], bgr[1], bgr[2]);
  }
  WriteMap("maps/lmhdr.map", m);
  GameConfig.deffered = 0;
  const DeviceFormatFlags kept = g_FormatFlags;
  for (const bool packed24 : {false, true}) {
    SCOPED_TRACE(packed24 ? "R8G8B8" : "X8R8G8B8");
    g_FormatFlags.r8g8b8 = packed24 ? 1 : 0;
    g_FormatFlags.x8r8g8b8 = packed24 ? 0 : 1;
    ASSERT_TRUE(LoadMap(&MainMap, "maps/lmhdr.map", 2));
    IDirect3DTexture9* t = MainMap.lightmaps.at(0);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format(), packed24 ? D3DFMT_R8G8B8 : D3DFMT_X8R8G8B8);
    const size_t stride = packed24 ? 3 : 4;
    const std::vector<uint8_t> texels = Texels(t);
    ASSERT_EQ(texels.size(), 16 * stride);
    for (int i = 0; i < 16; ++i) {
      uint32_t got = 0;
      std::memcpy(&got, &texels[i * stride], stride);
      EXPECT_EQ(got, packed24 ? want[i] : want[i] | 0xFF000000u) << "texel " << i;
    }
    ReleaseLevelMap(&MainMap);
  }
  g_FormatFlags = kept;
}

// One object per 8192 quads (a face's first vertex is 16-bit), one slot.
MapFile QuadField(int quads, int triangles) {
  MapFile m = fixture::FloorAndWall();
  m.objects.clear();
  m.levelObjects.clear();
  int left = quads;
  while (left > 0 || triangles > 0) {
    MapFileObject o;
    o.boundsMin = D3DXVECTOR3(0, 0, 0);
    o.boundsMax = D3DXVECTOR3(10, 1, 10);
    int q = std::min(left, 8192);
    left -= q;
    for (int i = 0; i < q; ++i) {
      MapFileFace f;
      f.firstVertex = uint16_t(o.positions.size());
      f.flags = FACE_FILE_QUAD;
      f.normal = D3DXVECTOR3(0, 1, 0);
      o.faces.push_back(f);
      for (int k = 0; k < 4; ++k) o.positions.push_back(D3DXVECTOR3(float(k & 1), 0, float(k >> 1)));
    }
    for (; triangles > 0 && o.positions.size() < 65000; --triangles) {
      MapFileFace f;
      f.firstVertex = uint16_t(o.positions.size());
      f.normal = D3DXVECTOR3(0, 1, 0);
      o.faces.push_back(f);
      for (int k = 0; k < 3; ++k) o.positions.push_back(D3DXVECTOR3(float(k & 1), 0, float(k >> 1)));
    }
    o.coords.resize(o.positions.size());
    m.objects.push_back(o);
  }
  return m;
}

TEST_F(LevelTest, BatchIndexWidthSwitchesAbove65535Vertices) {
  struct Case {
    int quads, triangles;
    uint8_t index32;
    D3DFORMAT format;
  };
  const Case cases[] = {{16383, 1, 0, D3DFMT_INDEX16}, {16384, 0, 1, D3DFMT_INDEX32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quads);
    WriteMap("maps/field.map", QuadField(c.quads, c.triangles));
    ASSERT_TRUE(LoadMap(&MainMap, "maps/field.map", 2));
    ASSERT_EQ(MainMap.slotCount, 1u);
    const RenderBatch& b = MainMap.batches[0];
    EXPECT_EQ(b.index32, c.index32);
    ASSERT_NE(b.indexBuffer, nullptr);
    D3DINDEXBUFFER_DESC desc;
    b.indexBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.Format, c.format);
    EXPECT_EQ(b.vertexCount, uint32_t(3 * c.triangles + 4 * c.quads));
    EXPECT_EQ(b.quadVertexCount, uint16_t(4 * c.quads));
    EXPECT_EQ(maxQuadCount, uint32_t(c.quads));
    ReleaseLevelMap(&MainMap);
  }
}

TEST_F(LevelTest, BatchStreamsHoldTheFacesInOrder) {
  MapFile m = fixture::FloorAndWall();
  GiveBumpMap(m.materials[1]);  // the wall's batch gets a light stream
  m.lights[1].setCast(2);       // a lamp with occlusion rays answers the light search at once
  m.objects[1].faces[0].flags |= 0x40 | 0x20 | 0x400;  // marks its material; caustic and reflection sets
  WriteMap("maps/floor.map", m);
  ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));
  const RenderBatch& floor = MainMap.batches[0];
  const RenderBatch& wall = MainMap.batches[1];
  EXPECT_EQ(floor.lightStream, nullptr);
  ASSERT_NE(wall.lightStream, nullptr);
  EXPECT_EQ(MainMap.objects[0].faces[1].batchVertexBase, 4);
  EXPECT_EQ(floor.vertexCount, 7u);
  EXPECT_TRUE(MainMap.materials[1].materialFlags() & 0x40);
  EXPECT_NE(MainMap.special[SpecialCaustic].vertexBuffer, nullptr);
  EXPECT_NE(MainMap.special[SpecialReflect].vertexBuffer, nullptr);
  EXPECT_EQ(MainMap.special[SpecialCaustic].vertexCount, 4);
  ASSERT_NE(MainMap.special[SpecialDynamicLight].indexBuffer, nullptr);
  EXPECT_EQ(MainMap.special[SpecialDynamicLight].vertexCount, 16000);

  // Base stream: the face's MapVertex records.
  void* data = nullptr;
  ASSERT_EQ(floor.baseStream->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  const float* f = static_cast<const float*>(data);
  EXPECT_FLOAT_EQ(f[7 + 0], 100.0f);  // second vertex x
  EXPECT_FLOAT_EQ(f[7 + 3], 1.0f);    // its u
  floor.baseStream->Unlock();

  // Light stream of the wall: normal, tangent, binormal, light directions
  // (the lamp is the light found; the sun, facing away from the wall, takes
  // no slot) and attenuations.
  ASSERT_EQ(wall.lightStream->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  const float* l = static_cast<const float*>(data);
  EXPECT_FLOAT_EQ(l[2], -1.0f);  // corner 0 normal z
  EXPECT_NEAR(l[3], 1.0f, 1e-5);  // tangent along +x (u grows with x)
  EXPECT_NEAR(l[7], 1.0f, 1e-5);  // binormal along +y (v grows with y)
  // Corner 0 at (0, 0, 100), lamp at (50, 50, 50): direction (1, 1, 1)/sqrt(3)
  // in (tangent, binormal, normal).
  EXPECT_NEAR(l[9], 0.57735f, 1e-4);
  EXPECT_NEAR(l[11], 0.57735f, 1e-4);
  // Attenuation: d = 86.6 beyond near = far = 50: 0.
  EXPECT_FLOAT_EQ(l[18], 0.0f);
  wall.lightStream->Unlock();
  EXPECT_EQ(wall.lightCount, 1);

  // Quad indices: 0 1 2 2 1 3, 4 5 6 6 5 7.
  ASSERT_EQ(MainMap.sharedQuadIndexBuffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  const uint16_t* q = static_cast<const uint16_t*>(data);
  EXPECT_EQ(std::vector<uint16_t>(q, q + 12), std::vector<uint16_t>({0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7}));
  MainMap.sharedQuadIndexBuffer->Unlock();
}

TEST_F(LevelTest, EnvironmentMapUsesItsOwnLightsWhileTheMainMapHasNone) {
  MapFile m = fixture::FloorAndWall();
  GiveBumpMap(m.materials[1]);
  m.lights[1].setCast(2);
  m.lights[1].setFarDistance(500);
  m.lights[1].setNearDistance(10);
  WriteMap("maps/sky.map", m);
  CurrentMapIndex = MapKindEnvironment;
  ASSERT_TRUE(MainMap.lights.empty());
  ASSERT_TRUE(LoadMap(&EnvironmentMap, "maps/sky.map", 2));
  void* data = nullptr;
  IDirect3DVertexBuffer9* vb = EnvironmentMap.batches[1].lightStream;
  ASSERT_NE(vb, nullptr);
  ASSERT_EQ(vb->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  const float* l = static_cast<const float*>(data);
  EXPECT_NEAR(l[9], 0.57735f, 1e-4);  // towards the map's own lamp
  EXPECT_FLOAT_EQ(l[18], 1.0f);        // no attenuation
  vb->Unlock();
  EXPECT_EQ(EnvironmentMap.special[SpecialDynamicLight].vertexBuffer, nullptr);  // main map only
}

TEST_F(LevelTest, TerrainTexturesPickTheirVariant) {
  struct Case {
    const char* name;
    std::vector<const char*> files;
    uint8_t noCollide;
    const char* loaded;
  };
  const Case cases[] = {
      {"direct dds", {"rock.dds", "rock.ddc"}, 4, "rock.dds"},
      {"dds not taken, ddc twin", {"rock.dds", "rock.ddc"}, 0, "rock.ddc"},
      {"jpg", {"rock.jpg"}, 0, "rock.jpg"},
      {"as written", {}, 0, "rock.tga"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir scratch;
    std::filesystem::create_directories("scripts");
    for (const char* f : c.files) TestDir::Write(f, "not a picture");
    MapFile m = fixture::FloorAndWall();
    m.materials[0].setName("rock.tga");
    m.materials[0].setU8(MapMaterial::kNoCollide, c.noCollide);
    WriteMap("maps/floor.map", m);
    CurrentMapIndex = MapKindEnvironment;  // no caustic frames
    ASSERT_TRUE(LoadMap(&MainMap, "maps/floor.map", 2));
    LoadMapTextures(&MainMap);
    EXPECT_EQ(MainMap.mapTextureCount, 1);
    int index = MainMap.materials[0].mapTexture();
    ASSERT_GE(index, 0);
    ASSERT_NE(MapTextureTable[index], nullptr);
    EXPECT_STREQ(MapTextureTable[index]->name, c.loaded);
    ReleaseLevelMap(&MainMap);
    ReleaseLevelTextures();
  }
}

TEST(ResourceMap, NamesAreListedOnceInOrder) {
  AddToResourceMap("models/b.msh");
  AddToResourceMap("models/a.msh");
  AddToResourceMap("models/b.msh");
  AddToResourceMap(nullptr);
  AddToResourceMap("");
  std::vector<std::string> names = ResourceMapNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), "models/b.msh"), 1);
  auto a = std::find(names.begin(), names.end(), "models/a.msh");
  auto b = std::find(names.begin(), names.end(), "models/b.msh");
  EXPECT_LT(a, b);
  EXPECT_EQ(CopyResourcesCommand("copyres", "x"), 0.0f);
}

TEST(ResourceMap, PrintListsPersonsModelsAndTexturesApart) {
  TestDir dir;
  std::filesystem::create_directories("scripts");
  SetLogMgr(new LogMgr(LOG_FILE_NAME));
  AddToResourceMap("persons/hero.per");
  AddToResourceMap("models/box.msh");
  AddToResourceMap("odd.per.msh");
  AddToResourceMap("textures/rock.dds");
  PrintResourceMap();
  delete g_LogMgr;
  std::string log = TestDir::Read(LOG_FILE_NAME);
  size_t persons = log.find("Persons"), models = log.find("Models"), textures = log.find("Textures");
  ASSERT_NE(persons, std::string::npos);
  ASSERT_LT(persons, models);
  ASSERT_LT(models, textures);
  auto between = [&](size_t from, size_t to, const char* what) {
    size_t at = log.find(what, from);
    return at != std::string::npos && at < to;
  };
  EXPECT_TRUE(between(persons, models, "persons/hero.per"));
  EXPECT_TRUE(between(persons, models, "odd.per.msh"));
  EXPECT_TRUE(between(models, textures, "odd.per.msh"));
  EXPECT_TRUE(between(models, textures, "models/box.msh"));
  EXPECT_TRUE(between(textures, log.size(), "textures/rock.dds"));
  EXPECT_FALSE(between(textures, log.size(), "models/box.msh"));
  // The separator: 86 '>' (escaped in the HTML log).
  std::string separator;
  for (int i = 0; i < 86; ++i) separator += "&gt;";
  EXPECT_NE(log.find(separator), std::string::npos);
  EXPECT_EQ(log.find(separator + "&gt;"), std::string::npos);
}

}  // namespace

namespace {

// Without lights the first spare record (at the origin) stands in: slot 3
// points at it, slots 4 and 5 are left alone, and one light is counted.
TEST_F(LevelTest, MapWithoutLightsAimsAtTheFirstSpareRecord) {
  MapFile m = fixture::FloorAndWall();
  GiveBumpMap(m.materials[1]);
  m.lights.clear();
  WriteMap("maps/dark.map", m);
  ASSERT_TRUE(LoadMap(&MainMap, "maps/dark.map", 2));
  EXPECT_EQ(SunLightIndex, -1);
  const RenderBatch& wall = MainMap.batches[1];
  ASSERT_NE(wall.lightStream, nullptr);
  EXPECT_EQ(wall.lightCount, 1);
  void* data = nullptr;
  ASSERT_EQ(wall.lightStream->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
  const float* l = static_cast<const float*>(data);
  // Corner 1 at (0, 100, 100): towards the origin is (0, -1, -1)/sqrt(2) in
  // world space, (0, -0.707, 0.707) in (tangent, binormal, normal -z).
  const float* corner1 = l + 21;
  EXPECT_NEAR(corner1[9], 0.0f, 1e-5);
  EXPECT_NEAR(corner1[10], -0.70711f, 1e-4);
  EXPECT_NEAR(corner1[11], 0.70711f, 1e-4);
  // The spare record has no attenuation.
  EXPECT_FLOAT_EQ(corner1[18], 1.0f);
  EXPECT_FLOAT_EQ(corner1[19], 0.0f);
  wall.lightStream->Unlock();
}

}  // namespace

namespace {

// A map of many faces in several batches: quads and triangles, corners with
// their own normals (some shared, some not), bump-mapped materials and lamps,
// large enough for the batch fill to be shared among threads.
MapFile ManyFacesMap() {
  MapFile m;
  m.version = MAP_VERSION_HDR;
  m.boundsMin = D3DXVECTOR3(0, 0, 0);
  m.boundsMax = D3DXVECTOR3(4000, 400, 4000);
  constexpr int kObjects = 6, kFaces = 2500, kMaterials = 5;
  for (int o = 0; o < kObjects; ++o) {
    MapFileObject obj;
    const float ox = float(o) * 600;
    obj.boundsMin = D3DXVECTOR3(ox, 0, 0);
    obj.boundsMax = D3DXVECTOR3(ox + 600, 100, 4000);
    for (int q = 0; q < kFaces; ++q) {
      MapFileFace f;
      f.firstVertex = uint16_t(obj.positions.size());
      const bool quad = q % 3 != 0;
      f.flags = (quad ? FACE_FILE_QUAD : 0u) | FACE_FILE_VERTEX_NORMALS;
      f.material = uint16_t((o * 7 + q) % kMaterials);
      f.lightmap = uint16_t(q % 2);
      f.normal = D3DXVECTOR3(0, 1, 0);
      for (int k = 0; k < 4; ++k) {
        // Every fourth face bends its corners' normals apart.
        const float bend = q % 4 == 0 ? 0.1f * float(k) : 0.0f;
        D3DXVECTOR3 n(bend, 1, 0.05f * float(q % 5));
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        f.vertexNormals[k] = D3DXVECTOR3(n.x / len, n.y / len, n.z / len);
      }
      obj.faces.push_back(f);
      const float x = ox + float(q % 50) * 12, z = float(q / 50) * 12;
      for (int k = 0; k < f.cornerCount(); ++k) {
        obj.positions.push_back(D3DXVECTOR3(x + 10 * float(k & 1), float(q % 7), z + 10 * float(k >> 1)));
        obj.coords.push_back({float(k & 1) + 0.01f * float(q % 9), float(k >> 1), 0.25f, 0.75f});
      }
    }
    m.objects.push_back(std::move(obj));
  }
  for (int l = 0; l < 2; ++l) m.lightmaps.push_back(fixture::Lightmap(MAP_VERSION_HDR, 4, 0));
  for (int i = 0; i < kMaterials; ++i) {
    MapMaterial mat;
    mat.setName("mat" + std::to_string(i) + ".tga");
    if (i != 3) GiveBumpMap(mat);  // material 3's batches have no light stream
    m.materials.push_back(mat);
  }
  for (int i = 0; i < 6; ++i) {
    LevelLight l;
    l.setEnabled(1);
    l.setType(LevelLight::Point);
    l.setLevel(1);
    l.setUseAttenuation(1);
    l.setNearDistance(50);
    l.setFarDistance(900 + 100 * float(i));
    l.setPosition(D3DXVECTOR3(float(i) * 700, 150, float(i % 3) * 1300));
    m.lights.push_back(l);
  }
  return m;
}

std::vector<uint8_t> StreamBytes(IDirect3DVertexBuffer9* vb) {
  void* data = nullptr;
  if (!vb || FAILED(vb->Lock(0, 0, &data, D3DLOCK_READONLY))) return {};
  D3DVERTEXBUFFER_DESC desc;
  vb->GetDesc(&desc);
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + desc.Size);
  vb->Unlock();
  return bytes;
}

D3DXVECTOR3 VectorAt(const std::vector<uint8_t>& bytes, size_t at) {
  D3DXVECTOR3 v;
  std::memcpy(&v, bytes.data() + at, 12);
  return v;
}

}  // namespace

// Each face's corners sit in its batch's streams at the face's place (its
// vertices in the base stream; its normals, a unit tangent frame and the light
// slots in the light stream); what no face fills is zeros; and loading the map
// again gives the same bytes. Both light stream layouts.
TEST_F(LevelTest, LargeMapBatchStreamsHoldEachFaceAtItsPlace) {
  for (const bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "packed light stream" : "seven-slot light stream");
    GameConfig.deffered = deferred ? 1 : 0;
    WriteMap("maps/many.map", ManyFacesMap());
    std::vector<std::vector<uint8_t>> firstLoad;
    for (int load = 0; load < 2; ++load) {
      CurrentMapIndex = MapKindMain;
      ASSERT_TRUE(LoadMap(&MainMap, "maps/many.map", 2));
      const size_t corner = deferred ? 12 : 84;
      std::vector<std::vector<uint8_t>> base(MainMap.slotCount), light(MainMap.slotCount);
      std::vector<size_t> used(MainMap.slotCount, 0);
      for (uint32_t s = 0; s < MainMap.slotCount; ++s) {
        base[s] = StreamBytes(MainMap.batches[s].baseStream);
        light[s] = StreamBytes(MainMap.batches[s].lightStream);
        ASSERT_FALSE(base[s].empty());
        const uint16_t material = MainMap.materialSlots[s].material;
        EXPECT_EQ(light[s].empty(), !deferred && material == 3) << "slot " << s;
      }
      size_t checked = 0;
      for (const MapObject& obj : MainMap.objects)
        for (const MapFace& f : obj.faces) {
          const uint32_t s = f.materialSlot;
          const size_t corners = size_t(f.cornerCount());
          used[s] = std::max<size_t>(used[s], f.batchVertexBase + corners);
          ASSERT_LE((f.batchVertexBase + corners) * sizeof(MapVertex), base[s].size());
          ASSERT_EQ(std::memcmp(base[s].data() + f.batchVertexBase * sizeof(MapVertex), &obj.vertices[f.firstVertex],
                                corners * sizeof(MapVertex)),
                    0);
          ++checked;
          if (light[s].empty()) continue;
          for (size_t k = 0; k < corners; ++k) {
            const size_t at = (f.batchVertexBase + k) * corner;
            ASSERT_LE(at + corner, light[s].size());
            if (deferred) {
              uint32_t normal;
              std::memcpy(&normal, light[s].data() + at, 4);
              ASSERT_EQ(normal, PackUnitVector(f.vertexNormals[k]));
              continue;
            }
            const D3DXVECTOR3 n = VectorAt(light[s], at), t = VectorAt(light[s], at + 12),
                              b = VectorAt(light[s], at + 24);
            ASSERT_EQ(std::memcmp(&n, &f.vertexNormals[k], 12), 0);
            EXPECT_NEAR(t.x * n.x + t.y * n.y + t.z * n.z, 0.0f, 1e-4f);
            EXPECT_NEAR(t.x * t.x + t.y * t.y + t.z * t.z, 1.0f, 1e-4f);
            EXPECT_NEAR(b.x * n.x + b.y * n.y + b.z * n.z, 0.0f, 1e-4f);
            // Light slots beyond the batch's count hold zeros.
            for (size_t j = MainMap.batches[s].lightCount; j < 3; ++j) {
              const D3DXVECTOR3 dir = VectorAt(light[s], at + 36 + 12 * j);
              EXPECT_TRUE(dir.x == 0 && dir.y == 0 && dir.z == 0);
            }
          }
        }
      EXPECT_EQ(checked, 6u * 2500u);
      for (uint32_t s = 0; s < MainMap.slotCount; ++s) {
        EXPECT_EQ(used[s], MainMap.batches[s].vertexCount);
        const auto zerosFrom = [](const std::vector<uint8_t>& v, size_t from) {
          return std::all_of(v.begin() + std::ptrdiff_t(std::min(from, v.size())), v.end(),
                             [](uint8_t c) { return c == 0; });
        };
        EXPECT_TRUE(zerosFrom(base[s], used[s] * sizeof(MapVertex))) << "slot " << s;
        EXPECT_TRUE(zerosFrom(light[s], used[s] * corner)) << "slot " << s;
      }
      std::vector<std::vector<uint8_t>> all = base;
      all.insert(all.end(), light.begin(), light.end());
      if (load == 0)
        firstLoad = all;
      else
        EXPECT_TRUE(all == firstLoad);
      ReleaseLevelMap(&MainMap);
    }
  }
}
