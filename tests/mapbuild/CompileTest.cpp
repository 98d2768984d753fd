// Whole compiles into files: the compiled level files section by section, the
// file names beside the scene, failures, the camera path, the batch pass and
// the map-build settings file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "App/MapBuildConfig.h"
#include "MapBuild/BatchBuild.h"
#include "MapBuild/MapCompiler.h"
#include "load3d/LoadMap.h"
#include "tests/TestDir.h"
#include "tests/mapbuild/MapBuildTestUtil.h"

using namespace mapbuild;
using mbtest::Mat;
using mbtest::QuadObject;

namespace {

// Two rooms' worth of pieces: a floor of 3 quads over two materials, a water
// multi-material, lights of every type, a fog light, a fire, a portal, a
// mirror, a static and a dynamic model.
asewriter::Scene FixtureScene() {
  asewriter::Scene s;
  asewriter::Material multi = Mat("multi", "");
  multi.subs = {Mat("water_sin_10_050_020", "C:\\game\\textures\\fx\\water.tga"),
                Mat("grate", "C:\\game\\textures\\fx\\grate.tga")};
  multi.subs[1].opacity = true;
  s.materials = {Mat("floor", "C:\\game\\textures\\floor.tga"), multi, Mat("spare", "textures\\spare.tga")};
  s.objects.push_back(QuadObject("ground_a", 0, 0, 500, 0));
  s.objects.push_back(QuadObject("ground_b", 500, 0, 500, 0));
  s.objects.push_back(QuadObject("phong_pool", 0, 500, 300, 1, 0));
  s.objects.push_back(QuadObject("portal_1", 0, 0, 100, 0));
  s.objects.push_back(QuadObject("mirror_1", 0, 0, 100, 0));
  asewriter::Object crate;
  crate.name = "static_crate.msh";
  crate.placed = true;
  asewriter::Object barrel = crate;
  barrel.name = "dynamic_barrel.msh";
  s.objects.push_back(crate);
  s.objects.push_back(barrel);
  asewriter::Light omni, sun, spot, fire, fog;
  omni.name = "omni";
  sun.name = "sun";
  sun.type = "Directional";
  spot.name = "dynamic_01_100";
  spot.type = "Target";
  fire.name = "fire03";
  fog.name = "volumetric_light_07_500";
  s.lights = {omni, sun, spot, fire, fog};
  return s;
}

struct Compiled {
  CompileResult result;
  std::vector<uint8_t> map, mapnak;
  std::string report;
  std::vector<std::pair<std::string, std::string>> warnings;
};

Compiled Compile(const std::string& scenePath, const MapBuildSettings& settings = MapBuildSettings()) {
  mbtest::Recorder rec;
  rec.meshes["models\\static_crate.msh"] = 8;
  rec.twins["textures\\fx\\grate.dds"] = mbtest::Alphas({0, 255});
  CompileContext ctx = rec.Context();
  Compiled c;
  c.result = CompileMap(scenePath, settings, ctx);
  le::read_file(c.result.mapPath, c.map);
  le::read_file(c.result.mapnakPath, c.mapnak);
  c.report = TestDir::Read(c.result.reportPath);
  c.warnings = rec.warnings;
  return c;
}

bool Exists(const std::string& p) { return std::filesystem::exists(p); }

}  // namespace

TEST(CompiledFiles, TheMapWalksSectionBySectionToItsLengthAndReadsBack) {
  for (int ao = 0; ao < 2; ++ao) {
    TestDir dir;
    TestDir::Write("maps/level.ase", asewriter::Write(FixtureScene()));
    MapBuildSettings settings;
    settings.ambientOcclusion = ao;
    const Compiled c = Compile("maps/level.ase", settings);
    ASSERT_TRUE(c.result.ok) << ao;
    EXPECT_EQ(c.result.mapPath, "maps/level.map");

    const mbtest::MapWalk w = mbtest::WalkMap(c.map);
    EXPECT_EQ(w.end, c.map.size()) << ao;
    EXPECT_EQ(w.polygons, 3u);  // three floor quads
    EXPECT_EQ(w.pages, 1u);
    EXPECT_EQ(w.lights, 5u);
    EXPECT_EQ(w.flames, 1u);
    EXPECT_EQ(w.fogVolumes, 1u);

    MapFile map;
    std::string error;
    ASSERT_TRUE(ReadMapFile(c.map.data(), c.map.size(), map, &error)) << error;
    EXPECT_EQ(map.version, ao ? 0x300u : 0x200u);
    EXPECT_EQ(map.kind, ao ? "Kavel AO Map" : "Kavel Hdr Map");
    EXPECT_EQ(map.objects.size(), w.cells);
    EXPECT_EQ(map.materials.size(), 4u);
    EXPECT_EQ(map.portals.size(), 1u);
    EXPECT_EQ(map.mirrors.size(), 1u);
    ASSERT_EQ(map.levelObjects.size(), 1u);
    EXPECT_EQ(map.levelObjects[0].record.modelName(), "models\\static_crate.msh");
    EXPECT_EQ(map.levelObjects[0].colours, std::vector<uint32_t>(8, 0xFFFFFFFFu));
    EXPECT_TRUE(map.levelObjects[0].lightSlots.empty());
    EXPECT_EQ(map.levelObjects[0].record.lightIndex(0), -1);
    // Written back by the shared writer, the bytes are the same.
    EXPECT_EQ(WriteMapFile(map), c.map);

    // The lightmap page: lit floats, or 0xFF occlusion bytes; every polygon
    // maps into it inside its block.
    ASSERT_EQ(map.lightmaps.size(), 1u);
    EXPECT_EQ(map.lightmaps[0].width, 512);
    EXPECT_EQ(map.lightmaps[0].height, 512);
    if (ao) {
      EXPECT_EQ(map.lightmaps[0].texels, std::vector<uint8_t>(512 * 512, 0xFF));
    } else {
      ASSERT_EQ(map.lightmaps[0].texels.size(), 512u * 512 * 12);
    }
    for (const MapFileObject& o : map.objects)
      for (const MapFileFace& f : o.faces) {
        EXPECT_EQ(f.lightmap, 0);
        for (int k = 0; k < f.cornerCount(); ++k) {
          const MapFileCoords& c = o.coords[f.firstVertex + size_t(k)];
          EXPECT_GT(c.lightmapU, 0.0f);
          EXPECT_LT(c.lightmapU, 1.0f);
          EXPECT_GT(c.lightmapV, 0.0f);
          EXPECT_LT(c.lightmapV, 1.0f);
          if (!ao) {
            float texel[3];
            const size_t at = (size_t(c.lightmapV * 512) * 512 + size_t(c.lightmapU * 512)) * 12;
            std::memcpy(texel, &map.lightmaps[0].texels[at], 12);
            EXPECT_GT(texel[2], 0.0f);  // at least the ambient light
          }
        }
      }

    // Materials: the texture at the name and in the game's texture field, the
    // in-use byte, water and alpha-test blend modes, scroll speeds.
    const ::MapMaterial& water = map.materials[1];
    EXPECT_EQ(water.name(), "textures\\fx\\water.tga");
    EXPECT_EQ(water.hasTexture(), 1);
    EXPECT_EQ(water.textureName(), "textures\\fx\\water.tga");
    EXPECT_EQ(water.u8(257), 5);
    EXPECT_EQ(water.u8(258), 1);
    EXPECT_EQ(water.materialFlags(), 0x40u);
    EXPECT_FLOAT_EQ(water.f32(260), 0.05f);
    EXPECT_FLOAT_EQ(water.f32(264), -0.02f);
    EXPECT_EQ(map.materials[2].u8(257), 0xFF);
    EXPECT_EQ(map.materials[2].u8(258), 0);
    // The bytes the renderer draws by carry the culling and the blend mode:
    // one-sided unless the scene says two-sided.
    EXPECT_EQ(water.u8(818), 0x80);
    EXPECT_EQ(water.u8(819), 5);
    EXPECT_EQ(map.materials[2].u8(819), 0xFF);
    // The fire's flame record at its stored offsets: size at 528 and 564,
    // colour (the name's number on top) at 548, the in-use byte at 560.
    ASSERT_EQ(map.flames.size(), 1u);
    const FlameSourceRecord& fire = map.flames[0];
    EXPECT_EQ(fire.u8(560), 1);
    EXPECT_EQ(fire.u32(548) >> 24, 3u);
    EXPECT_NE(fire.u32(548) & 0xFFFFFFu, 0u);
    EXPECT_GT(fire.f32(528), 0.0f);
    EXPECT_EQ(fire.f32(564), fire.f32(528));
    // A light loads with its intensity.
    EXPECT_FLOAT_EQ(map.lights[0].baseIntensity(), 1.0f);
    EXPECT_EQ(map.lights[0].enabled(), 1);

    MapNakFile nak;
    ASSERT_TRUE(ReadMapNakFile(c.mapnak.data(), c.mapnak.size(), nak, &error)) << error;
    ASSERT_EQ(nak.models.size(), 1u);
    EXPECT_EQ(nak.models[0].modelName(), "models\\dynamic_barrel.msh");
    EXPECT_EQ(c.mapnak.size(), 8u + 356u);

    EXPECT_NE(c.report.find("Num Fires:1"), std::string::npos);
  }
}

// The level loader reads the compiled fixture back with its counts.
TEST(CompiledFiles, TheLevelLoaderReadsTheFixtureBack) {
  TestDir dir;
  TestDir::Write("maps/level.ase", asewriter::Write(FixtureScene()));
  const Compiled c = Compile("maps/level.ase");
  ASSERT_TRUE(c.result.ok);
  const mbtest::MapWalk w = mbtest::WalkMap(c.map);
  LevelMap map;
  CurrentMapIndex = MapKindMain;
  ASSERT_TRUE(LoadMap(&map, "maps/level.map", 1));
  EXPECT_EQ(map.objectCount, w.cells);
  EXPECT_EQ(LevelPolygonTotal, 3u);
  EXPECT_EQ(map.materialCount, 4u);
  EXPECT_EQ(map.lightCount, 5u);
  EXPECT_EQ(map.portals.size(), 1u);
  EXPECT_EQ(map.mirrors.size(), 1u);
  EXPECT_EQ(map.levelObjectCount, 1u);
  EXPECT_EQ(map.lightmapCount, 1u);
  EXPECT_FLOAT_EQ(map.lights[0]->intensity(), 1.0f);  // taken from the light's base intensity
  ReleaseLevelMap(&map);
}

TEST(CompiledFiles, ARecompileWritesTheSameBytes) {
  TestDir dir;
  TestDir::Write("level.ase", asewriter::Write(FixtureScene()));
  const Compiled a = Compile("level.ase");
  const Compiled b = Compile("level.ase");
  ASSERT_TRUE(a.result.ok && b.result.ok);
  EXPECT_EQ(a.map, b.map);
  EXPECT_EQ(a.mapnak, b.mapnak);
}

// Scenes saved on Windows end their lines with CR LF.
TEST(CompiledFiles, ACrLfSceneCompilesLikeItsLfTwin) {
  TestDir dir;
  const std::string lf = asewriter::Write(FixtureScene());
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  TestDir::Write("lf.ase", lf);
  TestDir::Write("crlf.ase", crlf);
  const Compiled a = Compile("lf.ase"), b = Compile("crlf.ase");
  ASSERT_TRUE(a.result.ok && b.result.ok);
  EXPECT_EQ(a.map, b.map);
  EXPECT_EQ(a.mapnak, b.mapnak);
}

// Outputs replace the file name's extension only, next to the scene.
TEST(CompiledFiles, OutputsLieBesideTheSceneEvenInADottedFolder) {
  TestDir dir;
  TestDir::Write("v1.5/scene.ase", asewriter::Write(FixtureScene()));
  const Compiled c = Compile("v1.5/scene.ase");
  ASSERT_TRUE(c.result.ok);
  EXPECT_TRUE(Exists("v1.5/scene.map"));
  EXPECT_TRUE(Exists("v1.5/scene.mapnak"));
  EXPECT_TRUE(Exists("v1.5/scene.txt"));
  EXPECT_FALSE(Exists("v1.map"));
  EXPECT_EQ(ReplaceExtension("a.b/c.d.ase", ".map"), "a.b/c.map");
  EXPECT_EQ(ReplaceExtension("noext", ".map"), "noext.map");
}

TEST(CompiledFiles, AMissingSceneOrAnUnwritableOutputFails) {
  TestDir dir;
  EXPECT_FALSE(Compile("none.ase").result.ok);
  EXPECT_FALSE(Exists("none.map"));

  TestDir::Write("level.ase", asewriter::Write(FixtureScene()));
  std::filesystem::create_directory("level.map");  // a folder where the map should go
  const Compiled c = Compile("level.ase");
  EXPECT_FALSE(c.result.ok);
  EXPECT_TRUE(Exists("level.mapnak"));
  EXPECT_NE(c.report.find("can't write"), std::string::npos);
}

TEST(CompiledFiles, CameraPathMode) {
  TestDir dir;
  asewriter::Scene s = FixtureScene();
  s.firstFrame = 0, s.lastFrame = 2;
  asewriter::Camera free;
  free.type = "Free";
  for (int i = 0; i < 3; ++i) {
    D3DXMATRIX m;
    m._41 = float(i), m._42 = 10, m._43 = 20;
    free.frames.push_back(m);
  }
  asewriter::Camera ortho = free;
  ortho.type = "Ortho";  // not a target or free camera: passed over
  s.cameras = {ortho, free};
  TestDir::Write("path.ase", asewriter::Write(s));
  MapBuildSettings settings;
  settings.cameraPathMode = 1;
  const Compiled c = Compile("path.ase", settings);
  ASSERT_TRUE(c.result.ok);
  EXPECT_FALSE(Exists("path.map"));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(le::read_file("path.cam", bytes));
  CameraFile cam;
  ASSERT_TRUE(ReadCameraFile(bytes.data(), bytes.size(), cam));
  ASSERT_EQ(cam.positions.size(), 3u);
  EXPECT_EQ(cam.positions[2], D3DXVECTOR3(-2, 20, -10));
  EXPECT_FLOAT_EQ(cam.rotations[0].w, 1.0f);

  TestDir::Write("empty.ase", asewriter::Write(FixtureScene()));
  EXPECT_FALSE(Compile("empty.ase", settings).result.ok);
}

TEST(BatchBuild, ConvertedTwinsStayUnderTheTextureFolders) {
  struct Case {
    const char* texture;
    std::vector<std::string> twins;
  } cases[] = {
      {"textures\\demo\\floor.tga", {"dextures/demo/floor.dds", "dextures/demo/floor.ddc", "dextures/demo/floor.bmp"}},
      {"Textures/a.b/c.tga", {"dextures/a.b/c.dds", "dextures/a.b/c.ddc", "dextures/a.b/c.bmp"}},
      {"textures/../../etc/passwd.x", {}},
      {"/textures/x.tga", {}},
      {"models/x.tga", {}},
      {"textures/noext", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ConvertedTwins(c.texture), c.twins) << c.texture;
}

TEST(BatchBuild, DeletesTheTwinsOfTheMaterialsInUse) {
  TestDir dir;
  std::filesystem::create_directories("maps/sub");
  asewriter::Scene s = FixtureScene();
  s.materials[0].bitmap = "C:\\game\\textures\\demo\\floor.tga";
  TestDir::Write("maps/sub/level.ase", asewriter::Write(s));
  ASSERT_TRUE(Compile("maps/sub/level.ase").result.ok);
  for (const char* f : {"dextures/demo/floor.dds", "dextures/demo/floor.ddc", "dextures/demo/floor.bmp",
                        "dextures/spare.dds", "textures/demo/floor.tga"})
    TestDir::Write(f, "x");
  TestDir::Write("maps/other.cam", "not a map");
  std::vector<std::string> progress;
  EXPECT_TRUE(BuildAllMaps([&](const char* t) { progress.emplace_back(t); }));
  EXPECT_EQ(progress, std::vector<std::string>{"Map: maps/sub/level.map"});
  EXPECT_FALSE(Exists("dextures/demo/floor.dds"));
  EXPECT_FALSE(Exists("dextures/demo/floor.ddc"));
  EXPECT_FALSE(Exists("dextures/demo/floor.bmp"));
  EXPECT_TRUE(Exists("dextures/spare.dds"));  // its material is not used
  EXPECT_TRUE(Exists("textures/demo/floor.tga"));

  // A map that does not read is reported as a failure.
  TestDir::Write("maps/broken.map", "short");
  EXPECT_FALSE(BuildAllMaps(nullptr));
}

TEST(BatchBuild, NoMapsEndsAtOnce) {
  TestDir dir;
  std::vector<std::string> progress;
  EXPECT_TRUE(BuildAllMaps([&](const char* t) { progress.emplace_back(t); }));
  EXPECT_TRUE(progress.empty());
}

TEST(MapBuildConfig, FieldsAtTheirOffsets) {
  uint8_t bytes[36] = {};
  le::store_u32(bytes + 0, 0x42C80000u);  // 100.0
  le::store_u32(bytes + 4, 0x44FA0000u);  // 2000.0
  le::store_u32(bytes + 8, 3);
  bytes[12] = 0;
  le::store_u32(bytes + 13, 0);
  bytes[17] = 0;
  le::store_u32(bytes + 18, 4);
  bytes[22] = 2;
  bytes[23] = 1;
  le::store_u32(bytes + 24, 1);
  le::store_u32(bytes + 28, 32);
  le::store_u32(bytes + 32, 50);
  MapBuildSettings s;
  ParseMapBuildConfig(bytes, 36, s);
  EXPECT_EQ(s.fov, 100.0f);
  EXPECT_EQ(s.dist, 2000.0f);
  EXPECT_EQ(s.radiosityPasses, 3);
  EXPECT_EQ(s.portals, 0);
  EXPECT_EQ(s.warnings, 0);
  EXPECT_EQ(s.softShadows, 0);
  EXPECT_EQ(s.ambientPreset, 4);
  EXPECT_EQ(s.antialiasing, 2);
  EXPECT_EQ(s.lightmapQuality, 1);
  EXPECT_EQ(s.ambientOcclusion, 1);
  EXPECT_EQ(s.minAoColour, 32);
  EXPECT_EQ(s.fogStart, 50);
  uint8_t again[36];
  SerializeMapBuildConfig(s, again);
  EXPECT_EQ(std::memcmp(bytes, again, 36), 0);

  // A file cut inside a field keeps that field and the rest as they were.
  MapBuildSettings cut;
  ParseMapBuildConfig(bytes, 15, cut);
  EXPECT_EQ(cut.portals, 0);
  EXPECT_EQ(cut.warnings, 1);
  EXPECT_EQ(cut.minAoColour, 64);

  TestDir dir;
  g_MapBuildSettings = MapBuildSettings();
  EXPECT_FALSE(LoadMapBuildConfig());
  std::filesystem::create_directory("saves");
  TestDir::Write("saves/config_map_build.cfg", std::string(reinterpret_cast<char*>(bytes), 36));
  EXPECT_TRUE(LoadMapBuildConfig());
  EXPECT_EQ(g_MapBuildSettings.fogStart, 50);
  g_MapBuildSettings = MapBuildSettings();
}
