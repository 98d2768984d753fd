// The ASE scene reader and the material table: name prefixes, materials and
// their sharing, opacity maps, lights, objects, portals and placed models.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Effects/Emitters.h"
#include "MapBuild/AseReader.h"
#include "MapBuild/MapMaterials.h"
#include "tests/mapbuild/MapBuildTestUtil.h"

using namespace mapbuild;
using mbtest::Mat;
using mbtest::QuadObject;

namespace {

// Read's context is a local that ends with the call, so its report is copied here for the tests
// that count report lines.
std::string g_report;  // the report of the last Read

// Writes the scene as ASE text, parses that text with ReadAseScene and returns what was read, so
// each test covers the text format as well as the reader. It does not look at ctx.failed(): a test
// for refused input has to make its own context, as the damage test does. Each call replaces
// g_report, so check the report before reading another scene.
MapScene Read(const asewriter::Scene& s, mbtest::Recorder& rec) {
  MapScene scene;
  CompileContext ctx = rec.Context();
  ReadAseScene(asewriter::Write(s), scene, ctx);
  g_report = ctx.report;
  return scene;
}

// The search goes on one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// Names keep the quotes they have in ASE text. After a water or scroll prefix come two sign
// digits, 1 for plus and 0 for minus, then U and V in thousandths: "10_050_020" gives +0.050 and
// -0.020, "01_005_010" gives -0.005 and +0.010. A name that ends before its numbers still gets its
// flags and blend mode, with no scroll.
TEST(AseNames, MaterialPrefixesSetFlagsBlendAndScroll) {
  struct Case {
    const char* name;
    uint32_t flags;
    uint8_t blend;
    float scrollU, scrollV;
  } cases[] = {
      {"\"low2_phong_x\"", 0x8002, 0, 0, 0},
      {"\"water_sin_10_050_020\"", 0x40, 5, 0.05f, -0.02f},
      {"\"water_11_100_200\"", 0, 5, 0.1f, 0.2f},
      {"\"scroll_01_005_010\"", 0, 0, -0.005f, 0.01f},
      {"\"no_shade_scroll_10_020_030\"", 0x80, 0, 0.02f, -0.03f},
      {"\"GLASS_window\"", 0x300000, 0, 0, 0},
      {"\"hi4_phong_x\"", 0x8004, 0, 0, 0},
      {"\"caustic1_x\"", 0x4000, 0, 0, 0},
      {"\"water_sin\"", 0x40, 5, -0.0f, -0.0f},  // name too short for its numbers
      {"\"plain\"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh material for each case, since flags left by one name would show up in the next. The
    // type is qualified because the program also has a global MapMaterial, and the using directive
    // would make the bare name ambiguous wherever both are visible.
    mapbuild::MapMaterial m;
    ApplyMaterialPrefixes(c.name, m);
    EXPECT_EQ(m.flags, c.flags) << c.name;
    EXPECT_EQ(m.blend, c.blend) << c.name;
    EXPECT_FLOAT_EQ(m.scrollU, c.scrollU) << c.name;
    EXPECT_FLOAT_EQ(m.scrollV, c.scrollV) << c.name;
  }
}

// Flags of several prefixes in one name are or-ed: hi_ gives 0x8004 and no_collide adds 0x800000,
// which makes 0x808004. The kind is found whatever the letter case ("Portal01"), and light_portal
// must come out as its own kind although it contains "portal". An empty quoted name is plain
// geometry without flags.
TEST(AseNames, ObjectPrefixesAndKinds) {
  struct Case {
    const char* name;
    uint32_t flags;
    ObjectKind kind;
  } cases[] = {
      {"\"hi_no_collide_rock\"", 0x808004, ObjectKind::Geometry},
      {"\"hi_rock\"", 0x8004, ObjectKind::Geometry},
      {"\"low_phong_no_shadow_x\"", 0x8082, ObjectKind::Geometry},
      {"\"terrain_low_a\"", 0x9002, ObjectKind::Geometry},
      {"\"no_cast_no_shadow\"", 0x90, ObjectKind::Geometry},
      {"\"Portal01\"", 0, ObjectKind::Portal},
      {"\"light_portal_b\"", 0, ObjectKind::LightPortal},
      {"\"mirror_hall\"", 0, ObjectKind::Mirror},
      {"\"static_crate.msh\"", 0, ObjectKind::Static},
      {"\"dynamic_barrel.msh\"", 0, ObjectKind::Dynamic},
      {"\"\"", 0, ObjectKind::Geometry},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ObjectPrefixFlags(c.name), c.flags) << c.name;
    EXPECT_EQ(ObjectKindOf(c.name), c.kind) << c.name;
  }
}

// Faces take the material of their (material, sub-material) entry with its
// flags or-ed with the object's; a face without one takes material 0.
TEST(AseScene, FacesTakeTheirMaterialEntries) {
  asewriter::Scene s;
  asewriter::Material multi = Mat("multi", "");
  multi.subs = {Mat("water_sin_10_050_020", "C:\\game\\Textures\\w.dds"), Mat("phong_rock", "..\\textures\\r.dds")};
  // The numbers have a gap on purpose: the first object's faces ask for sub-material 3, which is
  // second in the list, so the entry has to be found by its number and not by its position.
  multi.subNumbers = {0, 3};
  s.materials = {Mat("floor", "C:\\game\\textures\\floor.dds"), multi};
  s.objects.push_back(QuadObject("hi_no_collide_rock", 0, 0, 100, 1, 3));
  s.objects.push_back(QuadObject("floorplate", 200, 0, 100, 0));
  s.objects.push_back(QuadObject("lost", 400, 0, 100, -1));
  mbtest::Recorder rec;
  MapScene scene = Read(s, rec);

  // The multi-material makes no entry of its own; its two subs do, which with the floor gives
  // three entries: floor 0, water 1, rock 2.
  ASSERT_EQ(scene.materials.size(), 3u);
  // Paths are cut down to start at the textures folder, found in either letter case, and the case
  // of the file's own spelling is kept.
  EXPECT_EQ(scene.materials[0].texture, "textures\\floor.dds");
  EXPECT_EQ(scene.materials[1].texture, "Textures\\w.dds");
  EXPECT_EQ(scene.materials[1].blend, 5);
  EXPECT_EQ(scene.materials[0].culling, 0x80);
  ASSERT_EQ(scene.triangles.PolygonCount(), 6u);
  // Each quad is two triangles, so polygons 0, 2 and 4 are the first triangles of the three
  // objects in scene order.
  EXPECT_EQ(scene.triangles.polygons[0].material, 2);
  // Bit 0x8000 comes from both the phong_ material and the hi_ object. The flags are joined by or,
  // so the result stays 0x808004; adding them would carry into the next bit.
  EXPECT_EQ(scene.triangles.polygons[0].flags, 0x8000u | 0x808004u);
  EXPECT_EQ(scene.triangles.polygons[2].material, 0);
  EXPECT_EQ(scene.triangles.polygons[4].material, 0);
  EXPECT_EQ(scene.triangles.polygons[4].flags, 0u);
  EXPECT_TRUE(scene.materials[0].used && scene.materials[2].used);
  EXPECT_FALSE(scene.materials[1].used);
  EXPECT_TRUE(rec.Warned("Warning !!! No Material"));
  // Every face without a material is a report line.
  EXPECT_EQ(Count(g_report, "Warning !!! No Material \"lost\""), 2u);
  // Scene points (X, Y, Z) are stored as (-X, Z, -Y).
  EXPECT_EQ(scene.triangles.positions[1], D3DXVECTOR3(-100, 0, -0));
  // Scene corner (100, 100, 0) turns into (-100, 0, -100). The -0 written in these expectations
  // compares equal to 0.
  EXPECT_EQ(scene.triangles.positions[2], D3DXVECTOR3(-100, 0, -100));
}

// The opacity rule from the twin's alpha, and which materials look at a twin.
TEST(AseScene, OpacityMapsBecomeAlphaTestedOrBlendedFromTheTwinsAlpha) {
  // Blend 0xFF is the alpha test and 4 is true blending. The order of the texels matters: 255,
  // 128, 0 meets a middle value before both a clear and a solid texel were seen and is blended,
  // while 0, 255, 128 is settled as alpha-tested before the 128 counts. Values close to the ends,
  // such as 3 and 250, pass as 0 and 255.
  struct Case {
    const char* what;
    bool opacity;
    int filter;
    std::vector<uint8_t> alphas;  // empty: no twin on disk
    uint8_t blend;
  } cases[] = {
      {"alpha only 0 and 255", true, 0, {255, 0, 0, 255}, 0xFF},
      {"near 0 and near 255", true, 0, {250, 3}, 0xFF},
      {"128 before any transparent texel", true, 0, {255, 128, 0}, 4},
      {"128 after both marks", true, 0, {0, 255, 128}, 0xFF},
      {"no transparent texel", true, 0, {255, 255}, 4},
      {"twin missing", true, 0, {}, 0xFF},
      {"additive keeps its mode", false, 1, {0, 255}, 1},
  };
  for (const Case& c : cases) {
    asewriter::Scene s;
    asewriter::Material m = Mat("grate", "D:\\art\\textures\\demo\\grate.tga");
    m.opacity = c.opacity;
    m.filter = c.filter;
    s.materials = {m};
    mbtest::Recorder rec;
    // The twin is looked up under the shortened path with .dds in place of the bitmap's extension.
    // With no alphas nothing is registered, which plays the part of a twin missing from disk.
    if (!c.alphas.empty()) rec.twins["textures\\demo\\grate.dds"] = mbtest::Alphas(c.alphas);
    MapScene scene = Read(s, rec);
    ASSERT_EQ(scene.materials.size(), 1u) << c.what;
    EXPECT_EQ(scene.materials[0].blend, c.blend) << c.what;
    // One request is expected in every case, also when the twin is missing and when the material
    // is additive and its blend mode does not depend on the answer.
    EXPECT_EQ(rec.twinRequests.size(), 1u) << c.what;
  }
  // Opaque and water materials never look at a twin.
  asewriter::Scene s;
  s.materials = {Mat("stone", "textures\\s.tga"), Mat("water_x", "textures\\w.tga")};
  mbtest::Recorder rec;
  Read(s, rec);
  EXPECT_TRUE(rec.twinRequests.empty());
}

TEST(AseScene, IdenticalMaterialsShareAnEntryUnlessMarkedUnshared) {
  asewriter::Scene s;
  asewriter::Material wired = Mat("a", "textures\\Stone.tga");
  wired.wiresize = true;
  asewriter::Material twoSided = Mat("b", "textures\\stone.tga");
  twoSided.twoSided = true;
  // Five scene materials become four entries: the first two share entry 0 although their names and
  // the letter case of their bitmaps differ, the two wired ones get 1 and 2, and the two-sided one
  // gets 3.
  s.materials = {Mat("a", "textures\\Stone.tga"), Mat("b", "TEXTURES\\STONE.TGA"), wired, wired, twoSided};
  // One quad for each material, so polygon 2 * i shows which entry scene material i ended up in.
  for (int i = 0; i < 5; ++i) s.objects.push_back(QuadObject("o" + std::to_string(i), 200.0f * float(i), 0, 100, i));
  mbtest::Recorder rec;
  MapScene scene = Read(s, rec);
  ASSERT_EQ(scene.materials.size(), 4u);
  const auto& t = scene.triangles.polygons;
  EXPECT_EQ(t[0].material, 0);
  EXPECT_EQ(t[2].material, 0);  // same bitmap in other letter case
  EXPECT_EQ(t[4].material, 1);
  EXPECT_EQ(t[6].material, 2);  // the unshared marker keeps even identical ones apart
  EXPECT_EQ(t[8].material, 3);
  EXPECT_EQ(scene.materials[3].culling, 0);
}

// Self-illumination and specular glow are percentages in the scene: 100 becomes 1.0, and 50
// becomes 50 * 255 / 100 = 127.5, cut to 127. The reflection bitmap is kept once for the whole
// scene and not in the material, with its path shortened like a texture's. A shine material takes
// specular mode 2 where a glow takes 1.
TEST(AseScene, MaterialPropertiesAndTheReflectionMap) {
  asewriter::Scene s;
  asewriter::Material m = Mat("shiny", "C:\\textures\\metal.tga");
  m.selfIllum = 100;
  m.specularGlow = 50;
  m.filter = 2;
  m.reflect = "C:\\textures\\sky.tga";
  asewriter::Material shine = Mat("glow", "textures\\g.tga");
  shine.shine = true;
  s.materials = {m, shine};
  mbtest::Recorder rec;
  MapScene scene = Read(s, rec);
  ASSERT_EQ(scene.materials.size(), 2u);
  EXPECT_EQ(scene.materials[0].blend, 2);
  EXPECT_FLOAT_EQ(scene.materials[0].selfIllum, 1.0f);
  EXPECT_EQ(scene.materials[0].flags, 0x200u | 0x400u);
  EXPECT_EQ(scene.materials[0].specularMode, 1);
  EXPECT_EQ(scene.materials[0].specularLevel, 127);
  EXPECT_EQ(scene.reflectionMap, "textures\\sky.tga");
  EXPECT_EQ(scene.materials[1].specularMode, 2);
}

TEST(AseScene, LightsFlamesAndFogVolumes) {
  asewriter::Scene s;
  asewriter::Light off;
  off.name = "unused";
  off.useLight = 0;
  asewriter::Light fog;
  fog.name = "volumetric_fog_03_250";
  fog.attnEnd = 200;
  fog.intensity = 2;
  fog.position = D3DXVECTOR3(10, 20, 30);
  asewriter::Light fogTd = fog;
  fogTd.targetDistance = true;
  asewriter::Light fire;
  fire.name = "fire07_torch";
  fire.colour[0] = 1, fire.colour[1] = 0.5f, fire.colour[2] = 0;
  fire.intensity = 3;
  asewriter::Light sun;
  sun.name = "dynamic_04_250_sun";
  sun.type = "Directional";
  sun.shadows = "Off";
  sun.specular = 0;
  sun.position = D3DXVECTOR3(0, 0, 100);
  sun.target = D3DXVECTOR3(0, 0, 0);
  sun.hotspot = 60;
  asewriter::Light smoke;
  smoke.name = "smoke_chimney";
  smoke.useLight = 0;
  smoke.colour[0] = 0, smoke.colour[1] = 0, smoke.colour[2] = 1;
  smoke.intensity = 4;
  smoke.attnEnd = 300;
  // Two of the six, off and smoke, are not in use, so scene.lights holds fog, fogTd, fire and sun
  // at 0 to 3. The smoke light still makes its emitter while switched off.
  s.lights = {off, fog, fogTd, fire, sun, smoke};
  mbtest::Recorder rec;
  MapScene scene = Read(s, rec);

  // A smoke light makes an emitter instance (slot 0 for the first one).
  ASSERT_EQ(scene.smoke.size(), 1u);
  ASSERT_TRUE(EmitterInstances[0] != nullptr);
  EXPECT_EQ(EmitterInstances[0]->u8(0), 1);
  EXPECT_EQ(EmitterInstances[0]->u8(2), 4);
  EXPECT_EQ(EmitterInstances[0]->u32(4), 0xFFu);
  EXPECT_EQ(EmitterInstances[0]->i32(12), 500);
  EXPECT_EQ(EmitterInstances[0]->vec3(36), D3DXVECTOR3(0, 4, 0));
  // The emitter takes the light's attenuation end, 300, at this offset; its pure blue colour is
  // the 0xFF checked above.
  EXPECT_FLOAT_EQ(EmitterInstances[0]->f32(60), 300);
  // The instances are global and outlive the scene, so they are released here; otherwise this one
  // would still hold slot 0 in later tests.
  FreeEmitterInstances();

  EXPECT_EQ(scene.lightBlocks, 6u);  // lights not in use are still counted
  ASSERT_EQ(scene.lights.size(), 4u);
  EXPECT_EQ(scene.lights[0].position, D3DXVECTOR3(-10, 30, -20));
  // The two fog lights differ only in the target distance setting: without it the light attenuates
  // and makes a fog volume, with it neither happens.
  EXPECT_EQ(scene.lights[0].attenuation, 1);
  EXPECT_EQ(scene.lights[1].attenuation, 0);
  ASSERT_EQ(scene.fogVolumes.size(), 1u);  // not from the light with a target distance
  EXPECT_EQ(scene.fogVolumes[0].kind, 1);
  // The name volumetric_fog_03_250 gives number 3 and factor 250 / 1000. The density is intensity
  // * 255 over twice the attenuation end: 2 * 255 / 400 = 1.275.
  EXPECT_EQ(scene.fogVolumes[0].number, 3);
  EXPECT_FLOAT_EQ(scene.fogVolumes[0].factor, 0.25f);
  EXPECT_FLOAT_EQ(scene.fogVolumes[0].density, 2 * 255.0f / 400.0f);
  ASSERT_EQ(scene.flames.size(), 1u);
  EXPECT_EQ(scene.flames[0].kind(), 255);
  // fire07 puts its 7 in the top byte, above the colour (1, 0.5, 0), where 0.5 * 255 = 127.5 is
  // cut to 0x7F. The intensity of 3 does not scale the colour; it becomes the flame's size.
  EXPECT_EQ(scene.flames[0].colour(), (7u << 24) | 0xFF7F00u);
  EXPECT_FLOAT_EQ(scene.flames[0].size(), 3);
  EXPECT_EQ(scene.flames[0].trailPoint(31), scene.flames[0].position());
  const MapLight& l = scene.lights[3];
  EXPECT_EQ(l.type, 1);
  EXPECT_EQ(l.castShadows, 0);
  EXPECT_EQ(l.noSpecular, 1);
  EXPECT_EQ(l.animationKind, 4);
  EXPECT_FLOAT_EQ(l.animationSpeed, 0.25f);
  // The direction runs from the target back to the light, against the way the light shines: the
  // light sits at engine (0, 100, 0) and its target at the origin. The plane has this direction as
  // its normal and passes through the light, so its last term is -100. The hotspot is a full angle
  // in degrees, so 60 is stored as the cosine of 30.
  EXPECT_EQ(l.direction, D3DXVECTOR3(0, 1, 0));
  EXPECT_FLOAT_EQ(l.targetDistance, 100);
  EXPECT_FLOAT_EQ(l.plane[3], -100);
  EXPECT_NEAR(l.hotspotCos, std::cos(30.0f * 3.14159265f / 180.0f), 1e-6);
  EXPECT_EQ(scene.dynamicLights, 1u);
  EXPECT_EQ(scene.lights[0].animationKind, -1);
}

TEST(AseScene, LinesAndDoubledTrianglesAreDisabled) {
  asewriter::Scene s;
  s.materials = {Mat("m", "textures\\m.tga")};
  asewriter::Object o = QuadObject("twice", 0, 0, 100, 0);
  o.faces.push_back({2, 0, 1, 0, -1});  // the first face again, other order
  o.tfaces.push_back({2, 0, 1});
  // Vertex 4 is halfway along the edge from vertex 0 to vertex 1, so the face 0, 1, 4 has no area.
  o.verts.push_back({50, 0, 0});
  o.faces.push_back({0, 1, 4, 0, -1});  // three points on a line
  o.tfaces.push_back({0, 1, 0});
  s.objects.push_back(o);
  mbtest::Recorder rec;
  MapScene scene = Read(s, rec);
  // Disabled triangles stay in the list with their flag cleared, so later indices do not shift. Of
  // two equal triangles the earlier one is disabled and the later copy, polygon 2, stays.
  ASSERT_EQ(scene.triangles.PolygonCount(), 4u);
  EXPECT_EQ(scene.triangles.polygons[0].enabled, 0);
  EXPECT_EQ(scene.triangles.polygons[1].enabled, 1);
  EXPECT_EQ(scene.triangles.polygons[2].enabled, 1);
  EXPECT_EQ(scene.triangles.polygons[3].enabled, 0);
  EXPECT_EQ(Count(g_report, "Warning !!! \xD1\xE4\xE2\xEE\xE5\xED\xED\xFB\xE9 \xEF\xEE\xEB\xE8\xE3\xEE\xED"), 1u);
  EXPECT_EQ(Count(g_report, "Warning !!! \xCF\xEE\xEB\xE8\xE3\xEE\xED \xEB\xE8\xED\xE8\xFF"), 1u);
}

TEST(AseScene, PortalsMirrorsAndPlacedModels) {
  asewriter::Scene s;
  s.materials = {Mat("m", "textures\\m.tga")};
  asewriter::Object portal = QuadObject("portal_a", 0, 0, 100, 0);
  portal.matrix._41 = 1000;  // moved along the scene's X
  s.objects.push_back(portal);
  s.objects.push_back(QuadObject("light_portal_b", 0, 0, 10, 0));
  s.objects.push_back(QuadObject("mirror_c", 0, 0, 10, 0));
  asewriter::Object crate;
  crate.name = "static_crate.msh";
  crate.placed = true;
  crate.matrix._41 = 5, crate.matrix._42 = 6, crate.matrix._43 = 7;
  asewriter::Object missing = crate;
  missing.name = "static_gone.msh";
  asewriter::Object barrel = crate;
  barrel.name = "dynamic_barrel.msh";
  s.objects.insert(s.objects.end(), {crate, missing, barrel});
  mbtest::Recorder rec;
  // Only the crate has a mesh here. static_gone.msh is still listed among the statics, marked
  // missing and with model index -1, and a warning names the lack; it does not stop the reading.
  rec.meshes["models\\static_crate.msh"] = 24;
  MapScene scene = Read(s, rec);

  EXPECT_EQ(scene.triangles.PolygonCount(), 0u);  // portal quads make no geometry
  // Portals and light portals share one list and are told apart by kind, 0 and 1, while mirrors
  // have a list of their own.
  ASSERT_EQ(scene.portals.size(), 2u);
  ASSERT_EQ(scene.mirrors.size(), 1u);
  EXPECT_EQ(scene.portals[0].kind, 0);
  EXPECT_EQ(scene.portals[1].kind, 1);
  // Around the quad: the second face's own corner between the shared ones.
  const auto& c = scene.portals[0].corners;
  // The object's move is part of the corners: scene x 100 + 1000 becomes engine x -1100.
  EXPECT_EQ(c[0], D3DXVECTOR3(-1100, 0, -0));
  EXPECT_EQ(c[1], D3DXVECTOR3(-1100, 0, -100));
  EXPECT_EQ(c[2], D3DXVECTOR3(-1000, 0, -100));
  EXPECT_EQ(c[3], D3DXVECTOR3(-1000, 0, -0));

  ASSERT_EQ(scene.statics.size(), 2u);
  EXPECT_EQ(scene.statics[0].path, "models\\static_crate.msh");
  EXPECT_EQ(scene.statics[0].missing, 0);
  EXPECT_EQ(scene.statics[0].vertexCount, 24u);
  EXPECT_EQ(scene.statics[1].missing, 1);
  EXPECT_EQ(scene.statics[1].modelIndex, -1);
  EXPECT_TRUE(rec.Warned("No static mesh"));
  // The placed model sits at the converted translation.
  EXPECT_EQ(D3DXVECTOR3(scene.statics[0].world._41, scene.statics[0].world._42, scene.statics[0].world._43),
            D3DXVECTOR3(-5, 7, -6));
  ASSERT_EQ(scene.dynamics.size(), 1u);
  EXPECT_EQ(scene.dynamics[0].path, "models\\dynamic_barrel.msh");
}

// Damaged input stops the compile with the first damage, named with its
// object: a face that points outside its object, a material number past 255,
// a negative count, a point that is not finite, a file cut short.
TEST(AseScene, DamagedScenesStopTheCompileNamingTheDamage) {
  // Each case sets one of the two hooks and leaves the other null: damage changes the scene before
  // it is written, cut changes the finished text, for faults the writer would not produce from a
  // scene.
  struct Case {
    const char* name;
    std::function<void(asewriter::Scene&)> damage;
    std::function<void(std::string&)> cut;
    const char* error;
  };
  // The replace lengths must equal the length of the text searched for, and the first hit lies in
  // object "bad". If the writer's wording changes, find returns npos and replace or resize throws
  // instead of testing anything.
  const Case cases[] = {
      {"vertex index", [](asewriter::Scene& s) { s.objects[0].faces[1].c = 99; }, nullptr,
       "object \"bad\": face 1 names vertex 99 of 4"},
      {"material number", [](asewriter::Scene& s) { s.objects[0].faces[0].material = 300; }, nullptr,
       "object \"bad\": face 0 names material 300/0, out of range"},
      {"not finite", [](asewriter::Scene& s) { s.objects[0].verts[2].y = NAN; }, nullptr,
       "object \"bad\": vertex 2 is not a finite point"},
      {"infinite", [](asewriter::Scene& s) { s.objects[0].verts[0].x = INFINITY; }, nullptr,
       "object \"bad\": vertex 0 is not a finite point"},
      {"negative count", nullptr,
       [](std::string& t) { t.replace(t.find("*MESH_NUMVERTEX 4"), 17, "*MESH_NUMVERTEX -5"); },
       "object \"bad\": negative vertex count -5"},
      {"count beyond the file", nullptr,
       [](std::string& t) { t.replace(t.find("*MESH_NUMFACES 2"), 16, "*MESH_NUMFACES 999999"); },
       "object \"bad\": face count 999999 beyond the file"},
      {"cut short", nullptr, [](std::string& t) { t.resize(t.rfind("*CONTROL_POS_TRACK")); },
       "the file is cut short"},
      {"empty", nullptr, [](std::string& t) { t = " \r\n"; }, "the scene file is empty"},
      {"cut after a whole object", nullptr, [](std::string& t) { t.resize(t.rfind("*GEOMOBJECT")); },
       "the scene header counts 2 objects, the file holds 1"},
      {"count not a number", nullptr,
       [](std::string& t) { t.replace(t.find("*SCENE_GEOMOBJECT_COUNT 2"), 25, "*SCENE_GEOMOBJECT_COUNT two"); },
       "the scene's *SCENE_GEOMOBJECT_COUNT is not a count"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asewriter::Scene s;
    s.materials = {Mat("m", "textures\\m.tga")};
    s.objects.push_back(QuadObject("bad", 0, 0, 100, 0));
    // A second, sound object gives the header its count of 2 and shows that reading stops before
    // it when the first one is damaged.
    s.objects.push_back(QuadObject("last", 0, 0, 100, 0));
    if (c.damage) c.damage(s);
    std::string text = asewriter::Write(s);
    if (c.cut) c.cut(text);
    MapScene scene;
    mbtest::Recorder rec;
    CompileContext ctx = rec.Context();
    ReadAseScene(text, scene, ctx);
    EXPECT_TRUE(ctx.failed());
    // rfind from position 0 tests that the message starts with the expected text; details may
    // follow it.
    EXPECT_EQ(ctx.error.rfind(c.error, 0), 0u) << ctx.error;
    EXPECT_NE(ctx.report.find(std::string("Error, ") + c.error), std::string::npos) << ctx.report;
    // Nothing after the damage is read: the second object is not in the scene.
    EXPECT_LE(scene.triangles.PolygonCount(), 2u);
  }
}

TEST(AseScene, MissingTextureCoordinatesAreReported) {
  asewriter::Scene s;
  s.materials = {Mat("m", "textures\\m.tga")};
  asewriter::Object o = QuadObject("bare", 0, 0, 100, 0);
  o.tverts.clear();
  o.tfaces.clear();
  s.objects.push_back(o);
  s.objects.push_back(QuadObject("next", 0, 0, 100, 0));
  mbtest::Recorder rec;
  MapScene scene = Read(s, rec);
  EXPECT_TRUE(rec.Warned("Warning !!! No Texture coords"));
  EXPECT_EQ(scene.triangles.PolygonCount(), 4u);
  EXPECT_EQ(scene.triangles.texCoords[0].u, 0);
  // The bare object's two triangles fill corners 0 to 5 with zero coordinates, so 7 is the second
  // corner of the next object's first triangle.
  EXPECT_EQ(scene.triangles.texCoords[7].u, 1);  // the next object is read as it should be
}

// The scene block counts the objects and lights that follow: a file cut after
// a whole light is refused as one cut after a whole object; a scene without
// the counts (another tool's) is read with what it holds.
TEST(AseScene, HeaderCountsAreComparedWhenTheSceneHasThem) {
  asewriter::Scene s;
  s.materials = {Mat("m", "textures\\m.tga")};
  s.objects.push_back(QuadObject("first", 0, 0, 100, 0));
  s.objects.push_back(QuadObject("second", 0, 0, 100, 0));
  asewriter::Light lamp;
  lamp.name = "lamp";
  s.lights = {lamp, lamp};
  // Returns the error, or an empty string when the scene was read, so one comparison checks both
  // the outcome and the message.
  auto read = [](const std::string& text, MapScene& scene, mbtest::Recorder& rec) {
    CompileContext ctx = rec.Context();
    ReadAseScene(text, scene, ctx);
    return ctx.failed() ? ctx.error : std::string();
  };
  const std::string whole = asewriter::Write(s);
  {
    MapScene scene;
    mbtest::Recorder rec;
    EXPECT_EQ(read(whole, scene, rec), "");
    EXPECT_EQ(scene.objectCount, 2u);
    EXPECT_EQ(scene.lightBlocks, 2u);
  }
  {
    // Cut after the first light: its closing brace is the file's last line.
    std::string cut = whole.substr(0, whole.find("*LIGHTOBJECT", whole.find("*LIGHTOBJECT") + 1));
    MapScene scene;
    mbtest::Recorder rec;
    EXPECT_EQ(read(cut, scene, rec).rfind("the scene header counts 2 lights, the file holds 1", 0), 0u);
  }
  s.writeCounts = false;
  const std::string bare = asewriter::Write(s);
  // Makes sure the counts are really gone from the text; if they were still there, the shortened
  // scene below would be refused for its header.
  ASSERT_EQ(bare.find("_COUNT 2"), std::string::npos);
  MapScene scene;
  mbtest::Recorder rec;
  EXPECT_EQ(read(bare.substr(0, bare.rfind("*GEOMOBJECT")), scene, rec), "");
  EXPECT_EQ(scene.objectCount, 1u);
  EXPECT_EQ(scene.triangles.PolygonCount(), 2u);
}

TEST(AseScene, HeaderGivesTheAmbientColour) {
  asewriter::Scene s;
  s.ambient[0] = 1, s.ambient[1] = 0.5f, s.ambient[2] = 0;
  mbtest::Recorder rec;
  // Without a top byte, and with 0.5 cut to 0x7F. A scene that gives no ambient colour gets the
  // default 0x20202020, which does fill the top byte.
  EXPECT_EQ(Read(s, rec).ambient, 0xFF7F00u);
  s.hasAmbient = false;
  EXPECT_EQ(Read(s, rec).ambient, 0x20202020u);
}
