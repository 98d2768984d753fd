// The radiosity pass on the demo level: the build's compile report shows the
// pass, and compiled in process (on a headless device, in a copy of the game
// folder's level data) one pass only ever brightens the direct light and lifts
// the shadows; ambient-occlusion mode writes a one-byte-a-texel map of the same
// size with dark corners that the game loads. A small lit room compiled with
// 0, 1 and 2 passes shows what each pass adds and that ambient-only polygons
// keep their texels; the same room without its ceiling shows the sky only
// where its walls leave the gathering picture open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "App/MapBuildConfig.h"
#include "MapBuild/MapBuildWiring.h"
#include "MapBuild/MapCompiler.h"
#include "MapBuild/Radiosity.h"
#include "MapBuild/RadiosityView.h"
#include "generators/levelgen/AseWriter.h"
#include "Platform/Image/ImageCodec.h"
#include "Platform/LittleEndian.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "load3d/LevelFile.h"
#include "load3d/LevelObjects.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/LoadMap.h"
#include "persons/Model.h"
#include "tests/DeviceTestUtil.h"

namespace fs = std::filesystem;

namespace {

const fs::path kGame(KAVEL_GAME_DIR);

std::string ReadText(const fs::path& p) {
  std::vector<uint8_t> bytes;
  le::read_file(p.string(), bytes);
  return std::string(bytes.begin(), bytes.end());
}

// A copy of the level data of the game folder, made the working folder, and a
// headless device as the engine's device.
class DemoRadiosity : public testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("kavel_radiosity_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    for (const char* sub : {"maps/demo", "textures", "models", "pshaders", "txt", "saves"}) {
      fs::create_directories(dir_ / sub);
      if (std::string(sub) == "maps/demo")
        fs::copy_file(kGame / "maps/demo/demo.ase", dir_ / "maps/demo/demo.ase");
      else
        fs::copy(kGame / sub, dir_ / sub, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    fs::current_path(dir_);
    std::vector<uint8_t> cfg;
    ASSERT_TRUE(le::read_file(kMapBuildConfigFile, cfg));
    ParseMapBuildConfig(cfg.data(), uint32_t(cfg.size()), settings_);
    settings_.lightmapQuality = 3;  // 40 units a texel: a quarter of the pictures of the build's compile
    ASSERT_NO_FATAL_FAILURE(OpenTestDevice(64, 64, true, &d3d_, &dev_));
    RenderDevice = dev_;
    g_FormatFlags.x8r8g8b8 = 1;
  }
  void TearDown() override {
    ClearModelTable();
    ReleaseLevelTextures();
    RenderDevice = nullptr;
    CloseTestDevice(d3d_, dev_);
    fs::current_path(old_);
    fs::remove_all(dir_);
  }

  // Compiles a scene (the demo's by default) with the settings; the map file as read back.
  MapFile Compile(const MapBuildSettings& s, bool radiosity = true, const std::string& scene = "maps/demo/demo") {
    mapbuild::CompileContext ctx = MakeToolCompileContext();
    ctx.progress = nullptr;
    ctx.radiosity = radiosity;
    const mapbuild::CompileResult r = mapbuild::CompileMap(scene + ".ase", s, ctx);
    EXPECT_TRUE(r.ok) << ctx.error;
    report_ = ctx.report;
    MapFile map;
    std::string why;
    EXPECT_TRUE(le::read_file(scene + ".map", bytes_));
    EXPECT_TRUE(ReadMapFile(bytes_.data(), bytes_.size(), map, &why)) << why;
    return map;
  }

  fs::path old_, dir_;
  IDirect3D9* d3d_ = nullptr;
  IDirect3DDevice9* dev_ = nullptr;
  MapBuildSettings settings_;
  std::string report_;
  std::vector<uint8_t> bytes_;
};

float Texel(const MapFile& m, size_t page, size_t i, int k) {
  float v;
  std::memcpy(&v, &m.lightmaps[page].texels[i * 12 + size_t(k) * 4], 4);
  return v;
}

// The smallest and largest page coordinates of a polygon's corners.
void LightmapExtent(const MapFileObject& o, const MapFileFace& f, float& u0, float& v0, float& u1, float& v1) {
  u0 = v0 = 1, u1 = v1 = 0;
  for (int k = 0; k < f.cornerCount(); ++k) {
    const MapFileCoords& c = o.coords[f.firstVertex + size_t(k)];
    u0 = std::min(u0, c.lightmapU), u1 = std::max(u1, c.lightmapU);
    v0 = std::min(v0, c.lightmapV), v1 = std::max(v1, c.lightmapV);
  }
}

// The page texels under the upward floor polygons (y = 0): page, index.
std::vector<std::pair<size_t, size_t>> FloorTexels(const MapFile& m) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const MapFileObject& o : m.objects)
    for (const MapFileFace& f : o.faces) {
      if (f.normal.y < 0.9f || std::fabs(o.positions[f.firstVertex].y) > 0.5f) continue;
      float u0, v0, u1, v1;
      LightmapExtent(o, f, u0, v0, u1, v1);
      const size_t s = m.lightmaps[f.lightmap].width;
      for (size_t y = size_t(v0 * s) + 1; y + 1 < size_t(v1 * s); ++y)
        for (size_t x = size_t(u0 * s) + 1; x + 1 < size_t(u1 * s); ++x) out.push_back({f.lightmap, y * s + x});
    }
  return out;
}

}  // namespace

TEST(DemoRadiosityReport, TheBuildsReportShowsThePassWithItsPreset) {
  const std::string report = ReadText(kGame / "maps/demo/demo.txt");
  for (const char* line : {"Prepare Radiosity Render\n", "Radiosity Pass:1 Start\n", "Write lightmaps\n",
                           "Write static mesh colors\n", "Radiosity Pass:1 End\n"})
    EXPECT_NE(report.find(line), std::string::npos) << line;
  EXPECT_EQ(report.find("Radiosity Pass:2 Start"), std::string::npos);
  // The first preset of "txt/radiosity.txt" ("0 <name>") is the saved one.
  const std::string presets = ReadText(kGame / "txt/radiosity.txt");
  const std::string name = presets.substr(2, presets.find_first_of("\r\n") - 2);
  EXPECT_NE(report.find("Fov:120.000000 Distanse:1500.000000 % Portals:1 Ambient Preset: " + name + "\n"),
            std::string::npos)
      << report;
}

TEST_F(DemoRadiosity, OnePassBrightensEveryTexelAndLiftsTheFloorShadows) {
  MapBuildSettings s = settings_;
  s.radiosityPasses = 0;
  const MapFile direct = Compile(s);
  EXPECT_NE(report_.find("Radiosity Pass count 0: no pass\n"), std::string::npos);
  s.radiosityPasses = 1;
  const MapFile bounced = Compile(s);
  ASSERT_EQ(direct.lightmaps.size(), bounced.lightmaps.size());
  size_t brighter = 0, total = 0;
  for (size_t p = 0; p < direct.lightmaps.size(); ++p)
    for (size_t i = 0; i < size_t(direct.lightmaps[p].width) * direct.lightmaps[p].height; ++i)
      for (int k = 0; k < 3; ++k) {
        const float a = Texel(direct, p, i, k), b = Texel(bounced, p, i, k);
        ASSERT_GE(b, std::min(a, 1.0f)) << "page " << p << " texel " << i;
        ASSERT_LE(b, std::max(a, 1.0f));  // capped at 1 where it gathered
        brighter += b > a;
        ++total;
      }
  EXPECT_GT(brighter * 4, total / 4) << "hardly any texel gathered light";

  // The darkest tenth of the floor (the shadows) gains at least 10%.
  std::vector<std::pair<float, std::pair<size_t, size_t>>> floor;
  for (const auto& t : FloorTexels(direct)) floor.push_back({Texel(direct, t.first, t.second, 1), t});
  ASSERT_GT(floor.size(), 500u);
  std::sort(floor.begin(), floor.end());
  double before = 0, after = 0;
  for (size_t i = 0; i < floor.size() / 10; ++i) {
    before += floor[i].first;
    after += Texel(bounced, floor[i].second.first, floor[i].second.second, 1);
  }
  EXPECT_GE(after, 1.1 * before) << "shadow mean " << before << " became " << after;
}

TEST_F(DemoRadiosity, AmbientOcclusionWritesOneByteATexelWithDarkCornersAndTheGameLoadsIt) {
  MapBuildSettings s = settings_;
  s.ambientOcclusion = 1;
  s.softShadows = 0;
  s.radiosityPasses = 1;
  Compile(s, false);
  const size_t plainSize = bytes_.size();
  const MapFile ao = Compile(s);
  EXPECT_EQ(bytes_.size(), plainSize);
  EXPECT_EQ(ao.version, 0x300u);
  EXPECT_EQ(ao.kind, "Kavel AO Map");
  ASSERT_FALSE(ao.lightmaps.empty());
  for (const MapFileLightmap& page : ao.lightmaps) EXPECT_EQ(page.texels.size(), size_t(page.width) * page.height);

  // Per floor polygon: the texels along its border (walls, corners) are darker
  // than its middle.
  double edge = 0, middle = 0;
  size_t floors = 0;
  for (const MapFileObject& o : ao.objects)
    for (const MapFileFace& f : o.faces) {
      if (f.normal.y < 0.9f || std::fabs(o.positions[f.firstVertex].y) > 0.5f || !(f.flags & 1)) continue;
      float u0 = 1, v0 = 1, u1 = 0, v1 = 0;
      for (int k = 0; k < 4; ++k) {
        const MapFileCoords& c = o.coords[f.firstVertex + size_t(k)];
        u0 = std::min(u0, c.lightmapU), u1 = std::max(u1, c.lightmapU);
        v0 = std::min(v0, c.lightmapV), v1 = std::max(v1, c.lightmapV);
      }
      const MapFileLightmap& page = ao.lightmaps[f.lightmap];
      const size_t s0 = page.width;
      const size_t x0 = size_t(u0 * s0) + 1, x1 = size_t(u1 * s0) - 1, y0 = size_t(v0 * s0) + 1,
                   y1 = size_t(v1 * s0) - 1;
      if (x1 < x0 + 4 || y1 < y0 + 4) continue;
      edge += page.texels[y0 * s0 + x0];
      middle += page.texels[((y0 + y1) / 2) * s0 + (x0 + x1) / 2];
      ++floors;
    }
  ASSERT_GT(floors, 0u);
  EXPECT_LT(edge, middle * 0.95) << floors << " floors";

  CurrentMapIndex = MapKindMain;
  std::string why;
  EXPECT_TRUE(LoadMap(&MainMap, "maps/demo/demo.map", 2, &why)) << why;
  EXPECT_FALSE(MainMap.lightmaps.empty());
  ReleaseLevelMap(&MainMap);
}

namespace {

// A closed room 600 x 600, 250 high, lit by one strong omni light under the
// ceiling; a strip of its floor (y > 150 in the scene) is an ambient-only
// material (flags 0x2080), the rest of it plain floor.
void WriteLitRoomScene(const std::string& path, bool ceiling = true) {
  asewriter::Scene s;
  const std::string root = "C:\\kavel\\game\\textures\\demo\\";
  asewriter::Material floor, wall, ambient;
  floor.name = "floor", floor.bitmap = root + "floor.dds";
  wall.name = "wall", wall.bitmap = root + "wall.dds";
  ambient.name = "ambient_strip", ambient.bitmap = root + "floor.dds";
  for (asewriter::Material* m : {&floor, &wall, &ambient}) m->twoSided = true;
  s.materials = {floor, wall, ambient};
  // Scene space, z up; corners in order around the quad.
  auto quad = [&](const std::string& name, std::array<D3DXVECTOR3, 4> c, int material) {
    asewriter::Object o;
    o.name = name;
    o.verts.assign(c.begin(), c.end());
    o.tverts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    o.faces = {{0, 1, 2, material, -1}, {0, 2, 3, material, -1}};
    o.tfaces = {{0, 1, 2}, {0, 2, 3}};
    s.objects.push_back(o);
  };
  const float a = 300, h = 250;
  quad("floor", {{{-a, -a, 0}, {a, -a, 0}, {a, 150, 0}, {-a, 150, 0}}}, 0);
  quad("strip", {{{-a, 150, 0}, {a, 150, 0}, {a, a, 0}, {-a, a, 0}}}, 2);
  if (ceiling) quad("ceiling", {{{-a, -a, h}, {-a, a, h}, {a, a, h}, {a, -a, h}}}, 1);
  quad("wall_s", {{{-a, -a, 0}, {-a, -a, h}, {a, -a, h}, {a, -a, 0}}}, 1);
  quad("wall_n", {{{-a, a, 0}, {a, a, 0}, {a, a, h}, {-a, a, h}}}, 1);
  quad("wall_w", {{{-a, -a, 0}, {-a, a, 0}, {-a, a, h}, {-a, -a, h}}}, 1);
  quad("wall_e", {{{a, -a, 0}, {a, -a, h}, {a, a, h}, {a, a, 0}}}, 1);
  asewriter::Light omni;
  omni.name = "omni";
  omni.position = D3DXVECTOR3(-100, -100, 180);
  omni.intensity = 1.5f;
  omni.attnStart = 100, omni.attnEnd = 1500;
  s.lights = {omni};
  fs::create_directories(fs::path(path).parent_path());
  const std::string text = asewriter::Write(s);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
  std::fclose(f);
}

// A map's pages as floats (blue, green, red a texel).
using Pages = std::vector<std::vector<float>>;
Pages PageFloats(const MapFile& m) {
  Pages out;
  for (size_t p = 0; p < m.lightmaps.size(); ++p) {
    out.emplace_back(size_t(m.lightmaps[p].width) * m.lightmaps[p].height * 3);
    for (size_t i = 0; i < out.back().size() / 3; ++i)
      for (int k = 0; k < 3; ++k) out.back()[i * 3 + size_t(k)] = Texel(m, p, i, k);
  }
  return out;
}

// What one gathering pass of pass number `pass` adds to the pages of the map
// `path` (page sizes `like`): the map loaded as the pass loads it, and every
// polygon that is relit sampled through the gathering view in that pass's
// mode, smoothed, and placed at its block on the page.
Pages MeasureGather(const std::string& path, const MapBuildSettings& s, int pass, const Pages& like) {
  Pages gather;
  for (const auto& page : like) gather.emplace_back(page.size(), 0.0f);
  CurrentMapIndex = MapKindMain;
  std::string why;
  EXPECT_TRUE(LoadMap(&MainMap, path.c_str(), 1, &why)) << why;
  BuildLevelObjectVertices(MainMap);
  {
    mapbuild::RadiosityView view(MainMap, s, 0, 0);
    EXPECT_TRUE(view.ok());
    view.SetPass(pass);
    mapbuild::CompileContext ctx;
    uint64_t total = 0;
    const auto blocks = mapbuild::LayOutFaceBlocks(MainMap, s.lightmapQuality, ctx, total);
    mapbuild::ProjectedWeights weights;
    uint32_t last = 0;
    std::vector<float> block;
    for (size_t c = 0; c < MainMap.objects.size(); ++c)
      for (uint32_t p = 0; p < MainMap.objects[c].faceCount; ++p) {
        const MapFace& f = MainMap.objects[c].faces[p];
        const mapbuild::FaceBlock& b = blocks[c][p];
        if (!b.valid || (f.flags & 0x2200) || f.lightmap >= gather.size()) continue;
        view.SetReceiver(int(c), int(p));
        mapbuild::SampleBlock(b.w, b.h, mapbuild::FaceTexelSampler(view, MainMap.objects[c], f, b, weights, last),
                              block);
        mapbuild::SmoothBlock(b.w, b.h, block);
        const int size = int(std::sqrt(double(gather[f.lightmap].size() / 3)));
        // The block starts one texel before the polygon's smallest coordinates.
        const int bu = std::max(0, int(std::floor(b.minU * float(size))) - 1);
        const int bv = std::max(0, int(std::floor(b.minV * float(size))) - 1);
        for (int j = 0; j < b.h && bv + j < size; ++j)
          for (int i = 0; i < b.w && bu + i < size; ++i)
            for (int k = 0; k < 3; ++k)
              gather[f.lightmap][(size_t(bv + j) * size_t(size) + size_t(bu + i)) * 3 + size_t(k)] +=
                  block[(size_t(j) * size_t(b.w) + size_t(i)) * 3 + size_t(k)];
      }
  }
  ReleaseLevelMap(&MainMap);
  return gather;
}

}  // namespace

// Two passes: the first gathers the direct light (textured), the second the
// light of the first pass's lightmaps; the map holds direct + first + second
// gather, each component capped at 1. Compiled with 0, 1 and 2 passes in one
// process: each run counts its own passes.
TEST_F(DemoRadiosity, TwoPassesAddTheFirstAndTheSecondGatherCappedAtOne) {
  WriteLitRoomScene("maps/room/room.ase");
  MapBuildSettings s = settings_;
  s.softShadows = 0;
  s.radiosityPasses = 0;
  const Pages direct = PageFloats(Compile(s, true, "maps/room/room"));
  ASSERT_FALSE(direct.empty());
  ASSERT_TRUE(fs::copy_file("maps/room/room.map", "maps/room/direct.map"));
  std::error_code ec;
  fs::copy_file("maps/room/room.mapnak", "maps/room/direct.mapnak", ec);
  s.radiosityPasses = 1;
  const Pages one = PageFloats(Compile(s, true, "maps/room/room"));
  ASSERT_TRUE(fs::copy_file("maps/room/room.map", "maps/room/one.map"));
  fs::copy_file("maps/room/room.mapnak", "maps/room/one.mapnak", ec);
  s.radiosityPasses = 2;
  const Pages two = PageFloats(Compile(s, true, "maps/room/room"));
  EXPECT_NE(report_.find("Radiosity Pass:1 End\n"), std::string::npos);
  EXPECT_NE(report_.find("Radiosity Pass:2 End\n"), std::string::npos);
  ASSERT_EQ(one.size(), direct.size());
  ASSERT_EQ(two.size(), direct.size());

  const Pages first = MeasureGather("maps/room/direct.map", s, 1, direct);
  const Pages second = MeasureGather("maps/room/one.map", s, 2, direct);
  size_t gathered = 0, secondGathered = 0, capped = 0, relit = 0;
  for (size_t p = 0; p < direct.size(); ++p)
    for (size_t i = 0; i < direct[p].size(); ++i) {
      const float d = direct[p][i], a = one[p][i], b = two[p][i];
      // Every pass only brightens, never above the cap.
      ASSERT_GE(a, std::min(d, 1.0f)) << "page " << p << " value " << i;
      ASSERT_GE(b, std::min(a, 1.0f)) << "page " << p << " value " << i;
      ASSERT_LE(b, std::max(d, 1.0f)) << "page " << p << " value " << i;
      if (first[p][i] == 0 && second[p][i] == 0) {
        ASSERT_EQ(b, d) << "page " << p << " value " << i << " is no polygon's and changed";
        continue;
      }
      ++relit;
      // Direct + first gather; then + second gather, capped at 1.
      ASSERT_NEAR(a, std::min(1.0f, d + first[p][i]), 0.002f) << "page " << p << " value " << i;
      ASSERT_NEAR(b, std::min(1.0f, a + second[p][i]), 0.002f) << "page " << p << " value " << i;
      gathered += first[p][i] > 0.02f;
      secondGathered += b > a + 0.01f;
      capped += d < 0.99f && b == 1.0f;
    }
  ASSERT_GT(relit, 1000u);
  EXPECT_GT(gathered * 2, relit) << "the first pass hardly gathered";
  EXPECT_GT(secondGathered * 4, relit) << "the second pass hardly gathered";
  EXPECT_GT(capped, 0u) << "no texel reached the cap";
}

// The sky shows only where no polygon is drawn: from the floor of a room
// without a ceiling, looking up, the middle of the picture is the sky's top
// colour (blue here, with no green in either sky colour) and the picture's
// corners are the lit walls.
TEST_F(DemoRadiosity, TheSkyShowsWhereTheLevelLeavesThePictureOpen) {
  WriteLitRoomScene("maps/room/open.ase", false);
  MapBuildSettings s = settings_;
  s.softShadows = 0;
  s.radiosityPasses = 0;
  Compile(s, true, "maps/room/open");
  CurrentMapIndex = MapKindMain;
  std::string why;
  ASSERT_TRUE(LoadMap(&MainMap, "maps/room/open.map", 1, &why)) << why;
  BuildLevelObjectVertices(MainMap);
  {
    mapbuild::RadiosityView view(MainMap, s, 0x0000FF, 0xFF0000);
    ASSERT_TRUE(view.ok());
    view.SetPass(1);
    view.SetReceiver(-1, -1);
    // A gathered picture (weighted only as it is read back), looked at
    // before the view reads it.
    float texel[3];
    view.Gather(D3DXVECTOR3(0, 20, 0), D3DXVECTOR3(0, 1, 0), texel);
    D3DLOCKED_RECT lr;
    const RECT tile{0, 0, mapbuild::kRadiosityViewSize, mapbuild::kRadiosityViewSize};
    ASSERT_EQ(view.target()->LockRect(&lr, &tile, D3DLOCK_READONLY), D3D_OK);
    const auto pixel = [&](int x, int y) {
      const uint8_t* p = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch) + size_t(x) * 4;
      return std::array<int, 3>{p[2], p[1], p[0]};  // red, green, blue
    };
    const int n = mapbuild::kRadiosityViewSize;
    for (const auto& at : {std::array<int, 2>{n / 2, n / 2}, {n / 2 - 6, n / 2 + 5}}) {
      const std::array<int, 3> sky = pixel(at[0], at[1]);
      EXPECT_EQ(sky[0], 0) << "sky at " << at[0] << ", " << at[1];
      EXPECT_EQ(sky[1], 0) << "sky at " << at[0] << ", " << at[1];
      EXPECT_EQ(sky[2], 255) << "sky at " << at[0] << ", " << at[1];
    }
    for (const auto& at : {std::array<int, 2>{1, 1}, {n - 2, 1}, {1, n - 2}, {n - 2, n - 2}})
      EXPECT_GT(pixel(at[0], at[1])[1], 8) << "wall at " << at[0] << ", " << at[1];
    view.target()->UnlockRect();
    view.Flush();
    EXPECT_GT(texel[0], texel[2]) << "the picture is mostly sky";
  }
  ReleaseLevelMap(&MainMap);
}

// The gathering pictures draw a scrolling material moved by its scroll: room
// B's sliding bars ("scroll_10_030_000", 0.1 of the texture a thirtieth of a
// second in u) seen from in front change from one picture to the next, and
// the material's offsets advance by its speeds times the pictures' frame
// factor (6 thirtieths of a second, whatever the machine's picture rate) each
// picture. A headless view shows no picture in the window; one that shows
// them shows the picture it draws.
TEST_F(DemoRadiosity, ScrollingMaterialsMoveFromPictureToPictureAndPicturesAreShown) {
  MapBuildSettings s = settings_;
  s.radiosityPasses = 0;
  Compile(s, false);
  CurrentMapIndex = MapKindMain;
  std::string why;
  ASSERT_TRUE(LoadMap(&MainMap, "maps/demo/demo.map", 1, &why)) << why;
  BuildLevelObjectVertices(MainMap);
  int bars = -1;
  for (size_t i = 0; i < MainMap.materials.size(); ++i)
    if (MainMap.materials[i].name().find("bars") != std::string::npos) bars = int(i);
  ASSERT_GE(bars, 0);
  {
    mapbuild::RadiosityView view(MainMap, s, 0, 0);
    ASSERT_TRUE(view.ok());
    view.SetPass(1);
    view.SetReceiver(-1, -1);
    const int n = mapbuild::kRadiosityViewSize;
    auto picture = [&] {
      view.Render(D3DXVECTOR3(1552, 120, 760), D3DXVECTOR3(0, 0, 1));
      std::vector<uint8_t> out;
      D3DLOCKED_RECT lr;
      const RECT tile{0, 0, n, n};
      if (view.target()->LockRect(&lr, &tile, D3DLOCK_READONLY) != D3D_OK) return out;
      for (int y = 0; y < n; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + size_t(y) * size_t(lr.Pitch);
        out.insert(out.end(), row, row + n * 4);
      }
      view.target()->UnlockRect();
      return out;
    };
    const LevelMaterial& m = LevelMaterials(MainMap)[size_t(bars)];
    const std::vector<uint8_t> a = picture();
    EXPECT_EQ(view.previews(), 0u) << "a headless view showed its picture";
    view.SetPreview(true);
    const float u = m.scrollOffsetU, v = m.scrollOffsetV;
    const std::vector<uint8_t> b = picture();
    EXPECT_EQ(view.previews(), 1u);
    ASSERT_EQ(a.size(), size_t(n) * n * 4);
    ASSERT_EQ(b.size(), a.size());
    EXPECT_NEAR(m.scrollOffsetU - u, m.scrollSpeedU * mapbuild::RadiosityView::kFrameFactor, 1e-4f);
    EXPECT_NEAR(m.scrollOffsetV - v, m.scrollSpeedV * mapbuild::RadiosityView::kFrameFactor, 1e-4f);
    EXPECT_NE(m.scrollSpeedU, 0.0f);
    // The room is dim without a radiosity pass: the bars against the wall
    // behind them differ by a few steps.
    int changed = 0;
    for (size_t i = 0; i < a.size(); i += 4)
      changed += std::abs(int(a[i]) - int(b[i])) + std::abs(int(a[i + 1]) - int(b[i + 1])) +
                     std::abs(int(a[i + 2]) - int(b[i + 2])) >
                 2;
    EXPECT_GT(changed, n * n / 20) << "the bars stood still";
  }
  ReleaseLevelMap(&MainMap);
}

// Polygons of ambient-only materials (flag 0x2000) are not relit: their
// texels keep the lightmap pass's value through every pass, while the floor
// beside them gathers.
TEST_F(DemoRadiosity, AmbientOnlyPolygonsKeepTheirTexelsThroughThePasses) {
  WriteLitRoomScene("maps/room/room.ase");
  MapBuildSettings s = settings_;
  s.softShadows = 0;
  s.radiosityPasses = 0;
  const MapFile direct = Compile(s, true, "maps/room/room");
  s.radiosityPasses = 2;
  const MapFile two = Compile(s, true, "maps/room/room");
  ASSERT_EQ(two.lightmaps.size(), direct.lightmaps.size());
  size_t strips = 0, kept = 0, floorTexels = 0, floorGathered = 0;
  for (const MapFileObject& o : direct.objects)
    for (const MapFileFace& f : o.faces) {
      if (f.normal.y < 0.9f) continue;  // the floor's polygons
      float u0, v0, u1, v1;
      LightmapExtent(o, f, u0, v0, u1, v1);
      const size_t size = direct.lightmaps[f.lightmap].width;
      const bool ambient = (f.flags & 0x2000) != 0;
      strips += ambient;
      // The whole block: from one texel before the smallest coordinates to the largest.
      for (size_t y = size_t(v0 * float(size)) - 1; y <= size_t(v1 * float(size)); ++y)
        for (size_t x = size_t(u0 * float(size)) - 1; x <= size_t(u1 * float(size)); ++x)
          for (int k = 0; k < 3; ++k) {
            const float before = Texel(direct, f.lightmap, y * size + x, k);
            const float after = Texel(two, f.lightmap, y * size + x, k);
            if (ambient) {
              ASSERT_EQ(after, before) << "texel " << x << ", " << y;
              ++kept;
            } else {
              ++floorTexels;
              floorGathered += after > before + 0.01f;
            }
          }
    }
  EXPECT_GT(strips, 0u);
  EXPECT_GT(kept, 100u);
  EXPECT_GT(floorGathered * 2, floorTexels);
}

// The view draws block-compressed textures through uncompressed copies of
// their top level: a DXT1 texture with colour gradients, sharp edges and
// punched-through texels, drawn stretched and wrapped with linear filtering,
// gives the same pixels (colour and alpha) as its copy; other textures get
// no copy.
TEST_F(DemoRadiosity, CompressedTexturesDrawAsTheirUncompressedCopies) {
  constexpr UINT kSide = 32;
  std::vector<uint8_t> argb(size_t(kSide) * kSide * 4);
  for (UINT y = 0; y < kSide; ++y)
    for (UINT x = 0; x < kSide; ++x) {
      uint8_t* p = &argb[(size_t(y) * kSide + x) * 4];
      p[0] = uint8_t(x * 8);
      p[1] = uint8_t(y * 8);
      p[2] = uint8_t(((x / 5 + y / 3) % 2) ? 230 : 20);
      p[3] = (x % 9 == 4 && y % 7 == 2) ? 0 : 255;
    }
  std::vector<uint8_t> blocks;
  ASSERT_TRUE(D3DXConvertSurface(argb.data(), D3DFMT_A8R8G8B8, kSide, kSide, D3DFMT_DXT1, blocks));
  IDirect3DTexture9* dxt = nullptr;
  ASSERT_EQ(dev_->CreateTexture(kSide, kSide, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
  D3DLOCKED_RECT lr;
  ASSERT_EQ(dxt->LockRect(0, &lr, nullptr, 0), D3D_OK);
  const size_t rowBytes = blocks.size() / (kSide / 4);
  for (UINT r = 0; r < kSide / 4; ++r)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(r) * size_t(lr.Pitch), &blocks[r * rowBytes], rowBytes);
  dxt->UnlockRect(0);
  IDirect3DTexture9* copy = mapbuild::RadiosityView::UncompressedCopy(dxt);
  ASSERT_NE(copy, nullptr);
  D3DSURFACE_DESC desc;
  copy->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(desc.Width, kSide);
  EXPECT_EQ(copy->GetLevelCount(), 1u);
  IDirect3DTexture9* plain = nullptr;
  ASSERT_EQ(dev_->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
  EXPECT_EQ(mapbuild::RadiosityView::UncompressedCopy(plain), nullptr);
  SafeRelease(plain);

  // Each drawn over a 64 x 64 target, the texture 1.7 times across (magnified,
  // wrapped) and read back.
  IDirect3DTexture9* target = nullptr;
  IDirect3DSurface9* surface = nullptr;
  ASSERT_EQ(dev_->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr),
            D3D_OK);
  target->GetSurfaceLevel(0, &surface);
  IDirect3DSurface9* old = nullptr;
  dev_->GetRenderTarget(0, &old);
  dev_->SetRenderTarget(0, surface);
  struct Vertex {
    float x, y, z, rhw, u, v;
  };
  const Vertex quad[4] = {{-0.5f, -0.5f, 0, 1, -0.35f, -0.2f},
                          {63.5f, -0.5f, 0, 1, 1.35f, -0.2f},
                          {-0.5f, 63.5f, 0, 1, -0.35f, 1.5f},
                          {63.5f, 63.5f, 0, 1, 1.35f, 1.5f}};
  auto draw = [&](IDirect3DBaseTexture9* t) {
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
    dev_->BeginScene();
    dev_->SetRenderState(D3DRS_ZENABLE, 0);
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    dev_->SetTexture(0, t);
    dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev_->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    EXPECT_EQ(dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    dev_->EndScene();
    std::vector<uint8_t> pixels;
    D3DLOCKED_RECT r;
    EXPECT_EQ(target->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
    for (int y = 0; y < 64; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(r.pBits) + y * r.Pitch;
      pixels.insert(pixels.end(), row, row + 64 * 4);
    }
    target->UnlockRect(0);
    return pixels;
  };
  const std::vector<uint8_t> fromBlocks = draw(dxt), fromCopy = draw(copy);
  dev_->SetTexture(0, nullptr);
  dev_->SetRenderTarget(0, old);
  SafeRelease(old);
  SafeRelease(surface);
  SafeRelease(target);
  SafeRelease(copy);
  SafeRelease(dxt);
  ASSERT_EQ(fromBlocks.size(), fromCopy.size());
  size_t differing = 0, transparent = 0, distinct = 0;
  for (size_t i = 0; i < fromBlocks.size(); i += 4) {
    differing += std::memcmp(&fromBlocks[i], &fromCopy[i], 4) != 0;
    transparent += fromBlocks[i + 3] < 255;
    distinct += i >= 4 && std::memcmp(&fromBlocks[i], &fromBlocks[i - 4], 4) != 0;
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(transparent, 0u) << "no punched-through texel reached the picture";
  EXPECT_GT(distinct, 1000u) << "the picture is too plain to compare";
}
