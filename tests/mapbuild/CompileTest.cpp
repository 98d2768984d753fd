// Whole compiles into files: the compiled level files section by section, the
// file names beside the scene, failures, the camera path, the batch pass and
// the map-build settings file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <set>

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

namespace {

// A ridge: two slopes of one quad each meeting along a ridge line, at scene
// x from x0 to x0 + 100, sharing the ridge vertices 2 and 3.
asewriter::Object Ridge(const std::string& name, float x0, int material, bool smooth) {
  asewriter::Object o;
  o.name = name;
  o.smooth = smooth;
  o.verts = {{x0, 0, 0}, {x0 + 100, 0, 0}, {x0, 50, 40}, {x0 + 100, 50, 40}, {x0, 100, 0}, {x0 + 100, 100, 0}};
  o.tverts = {{0, 0}, {1, 0}, {0, 0.5f}, {1, 0.5f}, {0, 1}, {1, 1}};
  o.faces = {{0, 1, 3, material}, {0, 3, 2, material}, {2, 3, 5, material}, {2, 5, 4, material}};
  o.tfaces = {{0, 1, 3}, {0, 3, 2}, {2, 3, 5}, {2, 5, 4}};
  return o;
}

// A tent of two triangles at an angle over the shared edge 0-1: they cannot
// join, so both stay lone triangles.
asewriter::Object Tent(const std::string& name, float x0, int material) {
  asewriter::Object o;
  o.name = name;
  o.smooth = true;
  o.verts = {{x0, 0, 0}, {x0 + 100, 0, 0}, {x0 + 50, 50, 40}, {x0 + 50, -50, 40}};
  o.tverts = {{0, 0}, {1, 0}, {0.5f, 1}, {0.5f, -1}};
  o.faces = {{0, 1, 2, material}, {0, 3, 1, material}};
  o.tfaces = {{0, 1, 2}, {0, 3, 1}};
  return o;
}

// The unit normal of each scene vertex as the writer smooths it, in engine
// space, found by the vertex's engine position.
D3DXVECTOR3 SmoothedNormal(const asewriter::Object& o, const D3DXVECTOR3& enginePosition) {
  D3DXVECTOR3 sum(0, 0, 0);
  const D3DXVECTOR3 p(-enginePosition.x, -enginePosition.z, enginePosition.y);  // back to the scene
  for (const asewriter::Face& f : o.faces) {
    const int v[3] = {f.a, f.b, f.c};
    bool uses = false;
    for (int k : v) uses |= o.verts[size_t(k)] == p;
    if (!uses) continue;
    const D3DXVECTOR3 e1 = o.verts[size_t(f.b)] - o.verts[size_t(f.a)], e2 = o.verts[size_t(f.c)] - o.verts[size_t(f.a)];
    D3DXVECTOR3 n;
    D3DXVec3Cross(&n, &e1, &e2);
    D3DXVec3Normalize(&n, &n);
    sum += n;
  }
  D3DXVec3Normalize(&sum, &sum);
  return ConvertPoint(sum);
}

}  // namespace

// Every name prefix that asks for smooth shading, on a material or on an
// object, keeps bit 0x8000 on the smoothly exported ridge's quads and writes
// their corner normals in corner order; a lone smooth triangle writes its
// three normals and a meaningless fourth. A phong surface whose normals are
// all alike (flat, or exported faceted) is written flat.
TEST(CompiledFiles, SmoothShadingPrefixesKeepTheFlagAndTheCornerNormals) {
  struct Case {
    const char* material;  // the material's name; "plain" for an object case
    const char* object;
    uint32_t flags;        // the polygon's flags in the file
    int shape;             // 0 smooth ridge, 1 smooth tent, 2 flat quad, 3 faceted ridge
  };
  const Case cases[] = {
      {"low2_phong_m", "ridge", 0x8003, 0},   {"low4_phong_m", "ridge", 0x28001, 0},
      {"low8_phong_m", "ridge", 0x48001, 0},  {"phong_m", "ridge", 0x8001, 0},
      {"hi2_phong_m", "ridge", 0x48001, 0},   {"hi4_phong_m", "ridge", 0x8005, 0},
      {"hi8_phong_m", "ridge", 0x88001, 0},   {"plain", "low_phong_ridge", 0x8003, 0},
      {"plain", "low_phong_no_shadow_ridge", 0x8083, 0},
      {"plain", "hi_ridge", 0x8005, 0},       {"plain", "verylow_phong_ridge", 0x18001, 0},
      {"plain", "terrain_ridge", 0x9001, 0},  {"plain", "terrain_low_ridge", 0x9003, 0},
      {"plain", "phong_ridge", 0x8001, 0},    {"plain", "phong_no_collide_ridge", 0x808001, 0},
      {"plain", "hi_no_collide_ridge", 0x808005, 0},
      {"plain", "phong_tent", 0x8000, 1},     {"plain", "phong_flat", 0x1, 2},
      {"phong_m", "faceted", 0x1, 3},
  };
  TestDir dir;
  asewriter::Scene s;
  std::vector<asewriter::Object> objects;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    int material = -1;
    for (size_t m = 0; m < s.materials.size(); ++m)
      if (s.materials[m].name == c.material) material = int(m);
    if (material < 0) {
      material = int(s.materials.size());
      s.materials.push_back(Mat(c.material, "C:\\game\\textures\\rock.tga"));
    }
    const float x0 = 200.0f * float(i);
    asewriter::Object o = c.shape == 0   ? Ridge(c.object, x0, material, true)
                          : c.shape == 1 ? Tent(c.object, x0, material)
                          : c.shape == 2 ? QuadObject(c.object, x0, 0, 100, material)
                                         : Ridge(c.object, x0, material, false);
    if (c.shape == 2) o.smooth = true;
    objects.push_back(o);
    s.objects.push_back(o);
  }
  TestDir::Write("maps/smooth.ase", asewriter::Write(s));
  const Compiled c = Compile("maps/smooth.ase");
  ASSERT_TRUE(c.result.ok);
  EXPECT_EQ(mbtest::WalkMap(c.map).end, c.map.size());
  MapFile map;
  std::string error;
  ASSERT_TRUE(ReadMapFile(c.map.data(), c.map.size(), map, &error)) << error;

  std::vector<int> seen(std::size(cases), 0);
  for (const MapFileObject& o : map.objects)
    for (const MapFileFace& f : o.faces) {
      // The case from the face's place along x (engine x = -scene x).
      const size_t i = size_t(-o.positions[f.firstVertex].x / 200.0f + 0.25f);
      ASSERT_LT(i, std::size(cases));
      const Case& cs = cases[i];
      ++seen[i];
      EXPECT_EQ(f.flags, cs.flags) << cs.material << " " << cs.object;
      if (!(f.flags & 0x8000)) continue;
      for (int k = 0; k < f.cornerCount(); ++k) {
        const D3DXVECTOR3 want = SmoothedNormal(objects[i], o.positions[f.firstVertex + size_t(k)]);
        const D3DXVECTOR3 got = f.vertexNormals[k];
        EXPECT_NEAR(got.x, want.x, 1e-4f) << cs.object << " corner " << k;
        EXPECT_NEAR(got.y, want.y, 1e-4f) << cs.object << " corner " << k;
        EXPECT_NEAR(got.z, want.z, 1e-4f) << cs.object << " corner " << k;
      }
    }
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(seen[i], cases[i].shape == 1 ? 2 : cases[i].shape == 2 ? 1 : 2) << cases[i].object;

  // The level loader hands the smooth faces their corner normals: 16 ridges
  // of two quads and the tent's two triangles.
  LevelMap level;
  CurrentMapIndex = MapKindMain;
  ASSERT_TRUE(LoadMap(&level, "maps/smooth.map", 1));
  uint32_t smoothFaces = 0;
  for (const MapObject& o : level.objects)
    for (const MapFace& f : o.faces) {
      if (!(f.flags & FaceVertexNormals)) continue;
      ++smoothFaces;
      bool differs = false;
      for (int k = 0; k < f.cornerCount(); ++k) differs |= !(f.vertexNormals[k] == f.planeNormal);
      EXPECT_TRUE(differs);
    }
  EXPECT_EQ(smoothFaces, 34u);
  ReleaseLevelMap(&level);
}

// The report's polygon figures: t triangles read, q quads made; the triangle
// figure is t - 2q, counting the disabled line and double as well.
TEST(CompiledFiles, TheReportCountsTrianglesAsReadLessTwicePerQuad) {
  TestDir dir;
  asewriter::Scene s;
  s.materials = {Mat("floor", "C:\\game\\textures\\floor.tga")};
  s.objects.push_back(QuadObject("ground", 0, 0, 100, 0));
  asewriter::Object lone;
  lone.name = "lone";
  lone.verts = {{300, 0, 0}, {400, 0, 0}, {300, 100, 0}, {500, 0, 0}, {600, 0, 0}, {700, 0, 0}};
  lone.tverts = {{0, 0}};
  // A lone triangle, a line (three corners on one line) and a doubled triangle.
  lone.faces = {{0, 1, 2, 0}, {3, 4, 5, 0}, {0, 2, 1, 0}};
  lone.tfaces = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
  lone.faceNormals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
  s.objects.push_back(lone);
  TestDir::Write("maps/count.ase", asewriter::Write(s));
  const Compiled c = Compile("maps/count.ase");
  ASSERT_TRUE(c.result.ok);
  // t = 5, q = 1; two triangles are disabled, so two polygons are written.
  EXPECT_NE(c.report.find(ToCp1251("Всего треугольников:5 Точек:15 \n")), std::string::npos);
  EXPECT_NE(c.report.find(ToCp1251("Полигонов:2\n4-х угольников:1 \n3-х угольников:3\nТочек:7\n")),
            std::string::npos);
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
  // The outputs are replaced together or not at all; no temporary file stays.
  EXPECT_FALSE(Exists("level.mapnak"));
  EXPECT_FALSE(Exists("level.map.part"));
  EXPECT_FALSE(Exists("level.mapnak.part"));
  EXPECT_NE(c.report.find("can't write"), std::string::npos);
}

// A damaged scene fails the compile with one message naming the scene and the
// damage, and leaves the compiled files of the last good compile as they were.
TEST(CompiledFiles, ADamagedSceneLeavesThePreviousMapUntouched) {
  TestDir dir;
  const std::string good = asewriter::Write(FixtureScene());
  TestDir::Write("level.ase", good);
  const Compiled first = Compile("level.ase");
  ASSERT_TRUE(first.result.ok);
  auto replaced = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const std::string vertex0 = "\n0 ";  // the first vertex line of the first object
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"empty", "", "the scene file is empty"},
      {"not a scene", "hello\n", "not an ASE scene"},
      {"cut in half", good.substr(0, good.size() / 2), "the file is cut short"},
      {"not a number", replaced("*MESH_VERTEX_LIST {\n0 ", "*MESH_VERTEX_LIST {\n0 nan "), "is not a finite point"},
      {"infinite", replaced("*MESH_VERTEX_LIST {\n0 ", "*MESH_VERTEX_LIST {\n0 -inf "), "is not a finite point"},
      {"negative count", replaced("*MESH_NUMFACES ", "*MESH_NUMFACES -5 *"), "negative face count -5"},
      {"count beyond the file", replaced("*MESH_NUMVERTEX ", "*MESH_NUMVERTEX 4000000 *"),
       "vertex count 4000000 beyond the file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir::Write("level.ase", c.text);
    const Compiled again = Compile("level.ase");
    EXPECT_FALSE(again.result.ok);
    EXPECT_EQ(again.map, first.map);
    EXPECT_EQ(again.mapnak, first.mapnak);
    EXPECT_FALSE(Exists("level.map.part"));
    ASSERT_FALSE(again.warnings.empty());
    EXPECT_EQ(again.warnings.back().first, "Error, the map was not compiled");
    EXPECT_EQ(again.warnings.back().second.rfind("level.ase: ", 0), 0u) << again.warnings.back().second;
    EXPECT_NE(again.warnings.back().second.find(c.error), std::string::npos) << again.warnings.back().second;
    EXPECT_NE(again.report.find(c.error), std::string::npos);
  }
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
      {"textures\\demo\\floor.tga", {"textures/demo/floor.dds", "textures/demo/floor.ddc", "textures/demo/floor.bmp"}},
      {"Textures/a.b/c.tga", {"Textures/a.b/c.dds", "Textures/a.b/c.ddc", "Textures/a.b/c.bmp"}},
      // The texture the material names is never one of its twins.
      {"textures/demo/wall.DDS", {"textures/demo/wall.ddc", "textures/demo/wall.bmp"}},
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
  for (const char* f : {"textures/demo/floor.dds", "textures/demo/floor.ddc", "textures/demo/floor.bmp",
                        "textures/spare.dds", "textures/demo/floor.tga", "dextures/demo/floor.dds"})
    TestDir::Write(f, "x");
  TestDir::Write("maps/other.cam", "not a map");
  std::vector<std::string> progress;
  EXPECT_TRUE(BuildAllMaps([&](const char* t) { progress.emplace_back(t); }));
  EXPECT_EQ(progress, std::vector<std::string>{"Map: maps/sub/level.map"});
  EXPECT_FALSE(Exists("textures/demo/floor.dds"));
  EXPECT_FALSE(Exists("textures/demo/floor.ddc"));
  EXPECT_FALSE(Exists("textures/demo/floor.bmp"));
  EXPECT_TRUE(Exists("textures/spare.dds"));  // its material is not used
  EXPECT_TRUE(Exists("textures/demo/floor.tga"));  // the source itself
  EXPECT_TRUE(Exists("dextures/demo/floor.dds"));  // outside the texture tree

  // A map that does not read is reported as a failure.
  TestDir::Write("maps/broken.map", "short");
  EXPECT_FALSE(BuildAllMaps(nullptr));
}

TEST(BatchBuild, TwoMapsInOneRunEachDeleteTheirOwnTwinsOnly) {
  TestDir dir;
  std::filesystem::create_directories("maps");
  asewriter::Scene first = FixtureScene(), second = FixtureScene();
  first.materials[0].bitmap = "C:\\game\\textures\\one\\stone.tga";
  second.materials[0].bitmap = "C:\\game\\textures\\two\\grass.tga";
  TestDir::Write("maps/a.ase", asewriter::Write(first));
  TestDir::Write("maps/b.ase", asewriter::Write(second));
  ASSERT_TRUE(Compile("maps/a.ase").result.ok);
  ASSERT_TRUE(Compile("maps/b.ase").result.ok);
  for (const char* f : {"textures/one/stone.tga", "textures/one/stone.dds", "textures/one/stone.bmp",
                        "textures/two/grass.tga", "textures/two/grass.ddc", "textures/two/other.dds",
                        "stone.dds", "models/stone.dds", "dextures/one/stone.dds"})
    TestDir::Write(f, "x");
  std::set<std::string> progress;
  EXPECT_TRUE(BuildAllMaps([&](const char* t) { progress.emplace(t); }));
  EXPECT_EQ(progress, (std::set<std::string>{"Map: maps/a.map", "Map: maps/b.map"}));
  for (const char* gone : {"textures/one/stone.dds", "textures/one/stone.bmp", "textures/two/grass.ddc"})
    EXPECT_FALSE(Exists(gone)) << gone;
  for (const char* kept : {"textures/one/stone.tga", "textures/two/grass.tga", "textures/two/other.dds", "stone.dds",
                           "models/stone.dds", "dextures/one/stone.dds"})
    EXPECT_TRUE(Exists(kept)) << kept;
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

  // A damaged file is kept beside as ".bad", named in the row, and every field
  // takes its default (those in range too: the record cannot be trusted).
  struct Damage {
    const char* name;
    std::string bytes;
    std::string says;
    float fov;  // the settings taken
    int32_t passes;
  };
  std::string nanFov(reinterpret_cast<char*>(bytes), 36), manyPasses = nanFov;
  const uint8_t nan[4] = {0x00, 0x00, 0xC0, 0x7F}, passes[4] = {0x00, 0x00, 0x00, 0x40};
  nanFov.replace(0, 4, reinterpret_cast<const char*>(nan), 4);
  manyPasses.replace(8, 4, reinterpret_cast<const char*>(passes), 4);
  const std::vector<Damage> damages = {
      {"a field of view that is no number", nanFov, "out of range: fov nan", 120.0f, 2},
      {"a pass count beyond reason", manyPasses, "out of range: radiosityPasses 1073741824", 120.0f, 2},
      {"cut short", nanFov.substr(0, 20), "20 of 36 bytes", 120.0f, 2},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    std::filesystem::remove("saves/config_map_build.cfg.bad");
    TestDir::Write("saves/config_map_build.cfg", d.bytes);
    std::string damage;
    g_MapBuildSettings = MapBuildSettings();
    EXPECT_TRUE(LoadMapBuildConfig(&damage));
    EXPECT_NE(damage.find("\"saves/config_map_build.cfg\" is damaged: " + d.says), std::string::npos) << damage;
    EXPECT_EQ(TestDir::Read("saves/config_map_build.cfg.bad"), d.bytes);
    EXPECT_EQ(g_MapBuildSettings.fov, d.fov);
    EXPECT_EQ(g_MapBuildSettings.radiosityPasses, d.passes);
  }
  g_MapBuildSettings = MapBuildSettings();
}
