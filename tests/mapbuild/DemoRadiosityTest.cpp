// The radiosity pass on the demo level: the build's compile report shows the
// pass, and compiled in process (on a headless device, in a copy of the game
// folder's level data) one pass only ever brightens the direct light and lifts
// the shadows; ambient-occlusion mode writes a one-byte-a-texel map of the same
// size with dark corners that the game loads.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "App/MapBuildConfig.h"
#include "MapBuild/MapBuildWiring.h"
#include "MapBuild/MapCompiler.h"
#include "Platform/LittleEndian.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "load3d/LevelFile.h"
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

  // Compiles the demo scene with the settings; the map file as read back.
  MapFile Compile(const MapBuildSettings& s, bool radiosity = true) {
    mapbuild::CompileContext ctx = MakeToolCompileContext();
    ctx.progress = nullptr;
    ctx.radiosity = radiosity;
    const mapbuild::CompileResult r = mapbuild::CompileMap("maps/demo/demo.ase", s, ctx);
    EXPECT_TRUE(r.ok) << ctx.error;
    report_ = ctx.report;
    MapFile map;
    std::string why;
    EXPECT_TRUE(le::read_file("maps/demo/demo.map", bytes_));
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

// The page texels under the upward floor polygons (y = 0): page, index.
std::vector<std::pair<size_t, size_t>> FloorTexels(const MapFile& m) {
  std::vector<std::pair<size_t, size_t>> out;
  for (const MapFileObject& o : m.objects)
    for (const MapFileFace& f : o.faces) {
      if (f.normal.y < 0.9f || std::fabs(o.positions[f.firstVertex].y) > 0.5f) continue;
      float u0 = 1, v0 = 1, u1 = 0, v1 = 0;
      for (int k = 0; k < f.cornerCount(); ++k) {
        const MapFileCoords& c = o.coords[f.firstVertex + size_t(k)];
        u0 = std::min(u0, c.lightmapU), u1 = std::max(u1, c.lightmapU);
        v0 = std::min(v0, c.lightmapV), v1 = std::max(v1, c.lightmapV);
      }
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
