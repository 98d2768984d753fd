// The textures a mesh's material names: slots for the main, extra and
// tangent-space textures, the texture quality setting, and the combined normal
// map with its cache next to its source.
#include <chrono>
#include <cstring>
#include <filesystem>

#include "App/Config.h"
#include "Platform/D3D/D3D9.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "file_system/file_system.h"
#include "tests/DeviceTestUtil.h"
#include "tests/persons/MeshTestUtil.h"

namespace {

class MeshTextureTest : public MeshTest {
 protected:
  void SetUp() override {
    MeshTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(32, 32, false, &d3d_, &dev_));
    RenderDevice = dev_;
    GameConfig = GameConfigData();
    GameConfig.bump = 1;
    ClearTextures();
  }
  void TearDown() override {
    ClearModelTable();
    ClearTextures();
    RenderDevice = nullptr;
    GameConfig = GameConfigData();
    CloseTestDevice(d3d_, dev_);
    MeshTest::TearDown();
  }
  static void ClearTextures() {
    for (auto& s : TextureSlots) s.permanent = 0;
    ReleaseLevelTextures();
    ClearCubeTextureTable();
    for (auto& s : TextureSlots) std::memset(&s, 0, sizeof s);
    TextureSlotCount = 0;
  }

  // A width x height A8R8G8B8 DDS image of one colour.
  static void WriteImage(const std::string& file, uint32_t argb, uint32_t width, uint32_t height) {
    D3DXImage img;
    img.format = D3DFMT_A8R8G8B8;
    img.width = width;
    img.height = height;
    std::vector<uint32_t> texels(size_t(width) * height, argb);
    img.surfaces.emplace_back(texels.size() * 4);
    std::memcpy(img.surfaces[0].data(), texels.data(), texels.size() * 4);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_DDS, bytes));
    TestDir::Write(file, std::string(bytes.begin(), bytes.end()));
  }
  static void SetAge(const std::string& file, std::chrono::seconds age) {
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
  }

  // A one-triangle, one-bone mesh with the given material.
  static meshwriter::Mesh Triangle() {
    meshwriter::Mesh m;
    m.positions = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0)};
    m.normals.assign(3, D3DXVECTOR3(0, 0, -1));
    m.uvs = {{0, 0}, {1, 0}, {0, 1}};
    m.triangles = {0, 1, 2};
    meshwriter::Bone b;
    b.name = "Bip01";
    b.parentName = "Scene Root";
    m.bones = {b};
    return m;
  }
  const Model& Load(const std::string& name, const meshwriter::Mesh& mesh) {
    WriteMesh(name, mesh);
    const int slot = LoadMeshSlot(name.c_str(), 0, 0);
    EXPECT_GE(slot, 0);
    static Model none;
    return slot >= 0 ? *GetModel(slot) : none;
  }
  static IDirect3DTexture9* SlotTexture(int slot) { return slot >= 0 ? TextureSlots[slot].texture : nullptr; }

  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
};

TEST_F(MeshTextureTest, MaterialTexturesBecomeSlotsAndMissingOnesStayEmpty) {
  WriteImage("textures/models/crate.dds", 0xFF336699, 8, 4);
  WriteImage("textures/models/detail.dds", 0xFF808080, 4, 4);
  WriteImage("textures/models/tangent.dds", 0xFF8080FF, 2, 2);
  struct Case {
    const char* name;
    std::string texture, extra, tangentMap;
    uint8_t extraKind;
    bool mainLoads, extraLoads, tangentLoads;
  } cases[] = {
      {"all", "textures/models/crate.tga", "textures/models/detail.dds", "textures/models/tangent.dds", 9, true, true,
       true},
      {"missing", "textures/models/nothere.dds", "textures/models/gone.dds", "textures/models/gone2.dds", 0, false,
       false, false},
      {"unnamed", "", "", "", 0, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    meshwriter::Mesh mesh = Triangle();
    mesh.texture = c.texture;
    mesh.extraTexture = c.extra;
    mesh.extraKind = c.extraKind;
    mesh.normalMapB = c.tangentMap;
    mesh.tangentSpace = 1;
    mesh.scrollU = 500;
    const Model& m = Load(std::string("models/") + c.name + ".msh", mesh);
    EXPECT_EQ(m.loaded, 1);
    EXPECT_FLOAT_EQ(m.scrollSpeedU, 0.5f);
    ASSERT_EQ(m.texture >= 0, c.mainLoads);
    ASSERT_EQ(m.secondaryTexture >= 0, c.extraLoads);
    EXPECT_EQ(m.secondaryOn, c.extraLoads ? 1 : 0);
    ASSERT_EQ(m.tangentSpaceTexture >= 0, c.tangentLoads);
    EXPECT_EQ(m.envCube, -1);
    if (c.mainLoads) {
      IDirect3DTexture9* t = SlotTexture(m.texture);
      ASSERT_NE(t, nullptr);
      EXPECT_EQ(t->levelWidth(0), 8u);
      EXPECT_EQ(t->levelHeight(0), 4u);
      EXPECT_EQ(TextureSlotAverageColour(m.texture) & 0xFFFFFFu, 0x66CCFFu);  // doubled, clamped
      EXPECT_EQ(m.secondaryMode, 9);
      EXPECT_EQ(SlotTexture(m.tangentSpaceTexture)->levelWidth(0), 2u);
    }
  }
}

TEST_F(MeshTextureTest, PlainMainTextureIgnoresTheTextureQualitySetting) {
  WriteImage("textures/models/a.dds", 0xFFFF0000, 16, 16);
  WriteImage("textures/models/b.dds", 0xFFFF0000, 16, 16);
  GameConfig.textureQuality = 2;  // a quarter of each side
  meshwriter::Mesh reduced = Triangle(), plain = Triangle();
  reduced.texture = "textures/models/a.dds";
  plain.texture = "textures/models/b.dds";
  plain.plainMainTexture = 1;
  const Model& r = Load("models/reduced.msh", reduced);
  const Model& p = Load("models/plain.msh", plain);
  ASSERT_NE(SlotTexture(r.texture), nullptr);
  ASSERT_NE(SlotTexture(p.texture), nullptr);
  EXPECT_EQ(SlotTexture(r.texture)->levelWidth(0), 4u);
  EXPECT_EQ(SlotTexture(p.texture)->levelWidth(0), 16u);
}

TEST_F(MeshTextureTest, NormalMapPairIsCombinedCachedAndReused) {
  // Normal map pointing straight out, flat height map: the combination is a
  // normal map of the common size.
  WriteImage("textures/models/rock_n.dds", 0x80808080 | 0xFF, 8, 8);
  WriteImage("textures/models/rock_h.dds", 0xFF000000, 8, 8);
  SetAge("textures/models/rock_n.dds", std::chrono::seconds(3600));
  SetAge("textures/models/rock_h.dds", std::chrono::seconds(3600));
  meshwriter::Mesh mesh = Triangle();
  mesh.bumpFlag = 1;
  mesh.bumpScale = 2000;
  mesh.normalMapA = "textures/models/rock_n.dds";
  mesh.normalMapB = "textures/models/rock_h.dds";
  const std::string cache = "textures/models/rock_h_m.dds";

  {
    // As in a level's load, where each file's status is taken once: the cache
    // written there is still found and loaded.
    const FileStatusesKept load;
    const Model& m = Load("models/rock.msh", mesh);
    EXPECT_EQ(m.bumpMapped, 1);
    ASSERT_TRUE(std::filesystem::exists(cache));
    ASSERT_NE(SlotTexture(m.normalMap), nullptr);
    EXPECT_EQ(SlotTexture(m.normalMap)->levelWidth(0), 8u);
    EXPECT_STRCASEEQ(TextureSlots[m.normalMap].name, cache.c_str());
    // The height source and the combination made from it were given up once
    // the cache held the combination.
    EXPECT_GE(m.material.normalMapBSlot, 0);
    for (const TextureSlot& s : TextureSlots)
      if (s.texture) {
        EXPECT_STRCASENE(s.name, "textures/models/rock_h.dds");
        EXPECT_STRCASENE(s.name, "textures/models/rock_n.ddstextures/models/rock_h.dds");
      }
  }

  // A current cache is loaded as it stands: replace it by a marker image.
  ClearModelTable();
  ClearTextures();
  WriteImage(cache, 0xFF00FF00, 2, 2);
  const std::string marker = TestDir::Read(cache);
  {
    const Model& m = Load("models/rock.msh", mesh);
    ASSERT_NE(SlotTexture(m.normalMap), nullptr);
    EXPECT_EQ(SlotTexture(m.normalMap)->levelWidth(0), 2u);
    EXPECT_EQ(TestDir::Read(cache), marker);
  }

  // A cache older than a source is made again.
  ClearModelTable();
  ClearTextures();
  SetAge(cache, std::chrono::seconds(7200));
  {
    const FileStatusesKept load;
    const Model& m = Load("models/rock.msh", mesh);
    ASSERT_NE(SlotTexture(m.normalMap), nullptr);
    EXPECT_EQ(SlotTexture(m.normalMap)->levelWidth(0), 8u);
    EXPECT_NE(TestDir::Read(cache), marker);
  }
}

TEST_F(MeshTextureTest, NormalMapCacheIsNeverWrittenOutsideTheGameFolder) {
  // The height source names a file outside the game folder by its full path:
  // it is not read, the normal map alone is used from its slot, and no cache
  // is written out there.
  const std::string outside = std::filesystem::current_path().string() + "/wall_h";
  ASSERT_EQ(outside.find('.'), std::string::npos);
  std::filesystem::create_directories("game");
  std::filesystem::current_path("game");
  WriteImage("textures/models/wall_n.dds", 0xFF8080FF, 4, 4);
  meshwriter::Mesh mesh = Triangle();
  mesh.bumpFlag = 1;
  mesh.normalMapA = "textures/models/wall_n.dds";
  mesh.normalMapB = outside + ".dds";
  const Model& m = Load("models/wall.msh", mesh);
  EXPECT_EQ(m.loaded, 1);
  EXPECT_EQ(m.bumpMapped, 1);
  EXPECT_EQ(m.normalMap, m.material.normalMapASlot);
  EXPECT_NE(SlotTexture(m.normalMap), nullptr);
  EXPECT_FALSE(std::filesystem::exists(outside + "_m.dds"));
  std::filesystem::current_path("..");
}

TEST_F(MeshTextureTest, MissingNormalMapsClearOnlyTheBumpFlag) {
  WriteImage("textures/models/base.dds", 0xFF202020, 4, 4);
  meshwriter::Mesh mesh = Triangle();
  mesh.bumpFlag = 1;
  mesh.texture = "textures/models/base.dds";
  mesh.normalMapA = "textures/models/no_n.dds";
  mesh.normalMapB = "textures/models/no_h.dds";
  const Model& m = Load("models/nobump.msh", mesh);
  EXPECT_EQ(m.loaded, 1);
  EXPECT_EQ(m.bumpMapped, 0);
  EXPECT_EQ(m.normalMap, -1);
  EXPECT_GE(m.texture, 0);
  EXPECT_FALSE(std::filesystem::exists("textures/models/no_h_m.dds"));
}

}  // namespace
