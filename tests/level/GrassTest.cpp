// Grass: the grass list's rules, placement on floor faces (seeded, capped per
// face, kept from under overhangs, sound at any density) and the vertices it
// builds.
#include <cstring>
#include <vector>

#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "Render/Lights.h"
#include "load3d/Grass.h"
#include "load3d/GrassTypes.h"
#include "load3d/LevelObjects.h"
#include "tests/level/LevelTestUtil.h"
#include "tests/level/LevelMapFixture.h"
#include "generators/meshgen/MeshWriter.h"

namespace {

// `blades` vertical quads 1 unit wide and `height` high, side by side.
meshwriter::Mesh Blades(int blades, float height) {
  meshwriter::Mesh m;
  for (int i = 0; i < blades; ++i) {
    const uint16_t base = uint16_t(m.positions.size());
    for (int k = 0; k < 4; ++k) {
      m.positions.push_back(D3DXVECTOR3(float(i + (k & 1)) * 0.01f, (k & 2) ? height : 0.0f, 0));
      m.normals.push_back(D3DXVECTOR3(0, 0, -1));
      m.uvs.push_back({float(k & 1), (k & 2) ? 0.0f : 1.0f});
    }
    for (uint16_t t : {0, 1, 2, 1, 3, 2}) m.triangles.push_back(uint16_t(base + t));
  }
  m.bones = meshwriter::Cube().bones;
  m.boxes.clear();
  return m;
}

std::vector<uint8_t> Bytes(IDirect3DVertexBuffer9* vb) {
  std::vector<uint8_t> out;
  if (!vb) return out;
  D3DVERTEXBUFFER_DESC desc;
  vb->GetDesc(&desc);
  void* data = nullptr;
  if (vb->Lock(0, 0, &data, 0) != D3D_OK) return out;
  out.assign(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + desc.Size);
  vb->Unlock();
  return out;
}

struct GrassVertexOut {
  D3DXVECTOR3 position;
  uint32_t colour;
  float u, v, sway;
};
std::vector<GrassVertexOut> Vertices(IDirect3DVertexBuffer9* vb) {
  std::vector<uint8_t> b = Bytes(vb);
  std::vector<GrassVertexOut> out(b.size() / GRASS_VERTEX_SIZE);
  for (size_t i = 0; i < out.size(); ++i) {
    const uint8_t* p = b.data() + i * GRASS_VERTEX_SIZE;
    std::memcpy(&out[i].position, p, 12);
    std::memcpy(&out[i].colour, p + 12, 4);
    std::memcpy(&out[i].u, p + 16, 4);
    std::memcpy(&out[i].v, p + 20, 4);
    std::memcpy(&out[i].sway, p + 24, 4);
  }
  return out;
}

class GrassTest : public LevelTest {
 protected:
  void SetUp() override {
    LevelTest::SetUp();
    g_GrassTypes = GrassTypeTable();
    GrassDensity = 5;
    GameConfig.grass = 1;
    LevelAmbientColour = 0x0080FFFF;  // no level lights: the clumps take the ambient colour
  }
  void TearDown() override {
    for (LevelMap* m : {&MainMap, &EnvironmentMap, &CollideMap1, &CollideMap2}) ReleaseLevelMap(m);
    FreeModelTable();
    g_GrassTypes = GrassTypeTable();
    ReleaseGrassShaders();
    GrassDensity = 5;
    LevelAmbientColour = 0x20202020;
    LevelTest::TearDown();
  }
  // Grass type `type` from `mesh` (file "models/<stem><type>.msh"), sway factor 2.
  void GrassType(int type, const meshwriter::Mesh& mesh, const std::string& stem = "grass") {
    const std::string name = "models/" + stem + std::to_string(type) + ".msh";
    const auto bytes = meshwriter::Write(mesh);
    TestDir::Write(name, std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(LoadGrassType(name.c_str(), type, 2.0f, 0));
  }
  // Loads the main map from `quads` (material 0 "meadow.tga" takes grass,
  // material 1 "rock.tga" does not).
  void Load(const std::vector<std::vector<world::Quad>>& objects, const std::string& list = "meadow.tga\n") {
    TestDir::Write("txt/grass.txt", "type 0\n" + list);
    MapFile m = world::QuadMap(objects, {world::Material("meadow.tga", true), world::Material("rock.tga", true)});
    WriteMap("levels/grass.map", m);
    ASSERT_TRUE(LoadMap(&MainMap, "levels/grass.map", 2));
  }
  const MapFace& Face(size_t object = 0, size_t face = 0) { return MainMap.objects[object].faces[face]; }
};

TEST_F(GrassTest, ListGivesTypesAndKindsInFileOrder) {
  TestDir::Write("txt/grass.txt",
                 "early.tga\n"
                 "TYPE 1 2\n"
                 "floor.tga\n"
                 "type 3\n"
                 "later.tga\n"
                 "GRASS1\n"
                 "second.tga\n"
                 "garden.tga Ogorod\n");
  LevelMap map;
  for (const char* n : {"floor.tga", "garden.tga", "later.tga", "early.tga", "second.tga", "unlisted.tga"})
    map.materials.push_back(world::Material(n, true));
  map.materials.push_back(world::Material("wall.tga", false));
  map.materials[5].setMaterialFlags(0x1F);
  map.materials[6].setMaterialFlags(0x3);
  ASSERT_TRUE(ReadGrassList(map));
  struct Case {
    const char* name;
    uint32_t kindBits;
    std::vector<uint8_t> types;
  } cases[] = {
      {"floor.tga", 1, {1, 2}},
      {"garden.tga", 2, {3}},       // a vegetable patch
      {"later.tga", 1, {3}},        // a "type" line after a name does not apply to it
      {"early.tga", 1, {3}},        // the values of the last "type" line read, in an earlier scan
      {"second.tga", 3, {3}},       // in a "GRASS1" section
      {"unlisted.tga", 0, {}},      // flag bits 0-3 cleared, the others kept
      {"wall.tga", 3, {}},          // not terrain: untouched
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const MapMaterial& m = map.materials[i];
    EXPECT_EQ(m.materialFlags() & 0xF, c.kindBits) << c.name;
    if (c.kindBits == 0 || i == 6) continue;
    for (size_t k = 0; k < 10; ++k)
      EXPECT_EQ(m.grassType(int(k)), k < c.types.size() ? c.types[k] : 0xFF) << c.name << " type " << k;
  }
  EXPECT_EQ(map.materials[5].materialFlags(), 0x10u);
  LevelMap none;
  none.materials.push_back(world::Material("rock.tga", true));
  EXPECT_FALSE(ReadGrassList(none)) << "no material listed";
  std::remove("txt/grass.txt");
  EXPECT_FALSE(ReadGrassList(map)) << "no list";
}

TEST_F(GrassTest, SeededPlacementRepeatsAndColoursByHeight) {
  GrassType(0, Blades(1, 10));
  GrassDensity = 110;  // step 20
  ms_srand(7);
  Load({{world::Floor(0, 0, 100, 100, 0)}});
  const std::vector<uint8_t> first = Bytes(Face().grassVertexBuffer);
  const uint32_t total = GrassInstanceTotal;
  ASSERT_GT(total, 5u);
  EXPECT_EQ(Face().grassVertexCount, total * 4);
  EXPECT_EQ(Face().grassTriangleCount, total * 2);
  ms_srand(7);
  Load({{world::Floor(0, 0, 100, 100, 0)}});
  EXPECT_EQ(GrassInstanceTotal, total);
  EXPECT_EQ(Bytes(Face().grassVertexBuffer), first) << "the same seed places the same grass";

  for (const GrassVertexOut& v : Vertices(Face().grassVertexBuffer)) {
    const bool foot = v.position.y < 1.0f;
    EXPECT_GE(v.position.x, -20.0f);
    EXPECT_LE(v.position.x, 120.0f);
    // The clump is scaled 0.75 .. 1.25: a blade 10 high ends at 7.5 .. 12.5.
    if (!foot) {
      EXPECT_NEAR(v.position.y, 10.0f, 2.51f);
    }
    EXPECT_EQ(v.colour, foot ? 0xFF407F7Fu : 0xFF80FFFFu) << "light colour x (fraction / 2 + 0.5)";
    EXPECT_FLOAT_EQ(v.sway, foot ? 0.0f : 2.0f);
  }
  // Grass off: nothing is placed.
  GameConfig.grass = 0;
  Load({{world::Floor(0, 0, 100, 100, 0)}});
  EXPECT_EQ(Face().grassVertexCount, 0);
  EXPECT_EQ(Face().grassVertexBuffer, nullptr);
}

TEST_F(GrassTest, NoGrassUnderAnOverhangWithin200) {
  GrassType(0, Blades(1, 1));
  GrassDensity = 120;  // step 10
  using world::Floor;
  // The overhang's top at 150 over x 0..200; one at 250 over x 200..400 does not count.
  Load({{Floor(0, 0, 400, 400, 0)}, {Floor(0, 0, 200, 400, 150, 1)}, {Floor(200, 0, 400, 400, 250, 1)}});
  EXPECT_EQ(Face(1).grassVertexCount, 0) << "a material without grass";
  const auto verts = Vertices(Face().grassVertexBuffer);
  ASSERT_FALSE(verts.empty());
  size_t far = 0;
  for (const GrassVertexOut& v : verts) {
    EXPECT_GT(v.position.x, 198.0f) << "no clump under the low overhang";
    if (v.position.x > 300) ++far;
  }
  EXPECT_GT(far, 0u) << "grass grows under the high one";
}

TEST_F(GrassTest, FacesStopAt2048ClumpsOrBelow65536Vertices) {
  GrassDensity = 129;  // step 1
  GrassType(0, Blades(1, 1));
  Load({{world::Floor(0, 0, 1000, 1000, 0)}});
  EXPECT_EQ(GrassInstanceTotal, uint32_t(GRASS_FACE_CLUMPS));
  EXPECT_EQ(Face().grassVertexCount, GRASS_FACE_CLUMPS * 4);

  // 40 vertices a clump: the face stops at 1638 clumps (65,520 vertices).
  GrassType(0, Blades(10, 1), "tuft");
  Load({{world::Floor(0, 0, 1000, 1000, 0)}});
  EXPECT_EQ(GrassInstanceTotal, 1638u);
  EXPECT_EQ(Face().grassVertexCount, 65520);
  EXPECT_EQ(Face().grassTriangleCount, 1638 * 20);
}

TEST_F(GrassTest, AnyDensityEndsAndUnknownTypesAreNotPlaced) {
  GrassType(0, Blades(1, 1));
  struct Case {
    const char* what;
    int32_t density;
    const char* list;
    bool some;
  } cases[] = {
      {"density 130 (a step of 0)", 130, "meadow.tga\n", true},
      {"density above 130", 200, "meadow.tga\n", true},
      {"a type above 10", 60, "type 11\nmeadow.tga\n", false},
      {"a type that is not loaded", 60, "type 4\nmeadow.tga\n", false},
      {"no type at all", 60, "type\nmeadow.tga\n", false},
  };
  for (const Case& c : cases) {
    GrassDensity = c.density;
    ms_srand(1);
    // The face is one point of a huge grid: the first grid point (0, 0) with
    // any jitter of a huge step misses, so very large steps place at most one.
    Load({{world::Floor(0, 0, 100, 100, 0)}}, c.list);
    EXPECT_LE(GrassInstanceTotal, c.some ? 1u : 0u) << c.what;
  }
  // Far from the origin a step of 1 no longer moves a float: the face ends.
  GrassDensity = 129;
  Load({{world::Floor(1e8f, 1e8f, 1e8f + 64, 1e8f + 64, 0)}});
  EXPECT_LE(GrassInstanceTotal, 1u);
  // Four million grid points on one face (2,000 units square at a step of 1)
  // would hold the load for minutes: the face gets no grass.
  Load({{world::Floor(0, 0, 2000, 2000, 0)}});
  EXPECT_EQ(GrassInstanceTotal, 0u);
  EXPECT_EQ(Face().grassVertexCount, 0);
}

}  // namespace
