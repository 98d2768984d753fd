// Collision shapes from model colliders and collision meshes, the level's
// terrain, zone and static actors, the actor helpers and the ray queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Hero/HeroCharacter.h"
#include "PhysX/LevelMeshes.h"
#include "PhysX/Nx/NxController.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysConsole.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "PhysX/PhysXDebugRender.h"
#include "PhysicsLevel/PhysXUtils.h"
#include "PhysX/RayCast.h"
#include "Render/TextureTables.h"
#include "load3d/LevelMap.h"
#include "load3d/PropertyZone.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

// Rereads the whole log page on each call and cuts out the text between the three-space mark and
// the next closing font tag. If no closing tag follows, find gives npos and substr runs to the end
// of the page.
std::vector<std::string> LogMessages() {
  std::string html = TestDir::Read(LOG_FILE_NAME);
  std::vector<std::string> out;
  const std::string mark = "&nbsp;&nbsp;&nbsp;";
  for (size_t p = html.find(mark); p != std::string::npos; p = html.find(mark, p + 1)) {
    size_t s = p + mark.size();
    out.push_back(html.substr(s, html.find("</font>", s) - s));
  }
  return out;
}

// Compares whole messages, so a line with even one extra character does not count as logged.
bool Logged(const std::string& s) {
  auto v = LogMessages();
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Counts messages that begin with the prefix. A message shorter than the prefix compares unequal
// and adds nothing.
int CountLogged(const std::string& prefix) {
  int n = 0;
  for (const std::string& m : LogMessages()) n += m.compare(0, prefix.size(), prefix) == 0;
  return n;
}

// Default slot for the model under test. Collision mesh models go to slot 6, so both can stand in
// the table at once.
constexpr int kModel = 5;

// Models, maps and zones are globals here, so the fixture clears them around each test and gives
// each one a new log and Physics object.
class LevelPhysicsFixture : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    // The log is set before Physics is created, so whatever Physics writes while it is built lands
    // in the page that LogMessages reads.
    log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    PhysicsAvailable = 1;
    ClearModelTable();
    physics = new Physics;
    // Ray hits on placed models' static actors name the model.
    SetService(g_App.physicsLevel.staticRayOwner, LevelObjectRayOwner);
  }
  // Physics goes first, while the zones and maps that its actors refer to still exist. The log
  // goes last because destroying Physics still writes to it. A test that deletes physics itself
  // has to null the pointer, since deleting null does nothing.
  void TearDown() override {
    delete physics;
    for (LevelMap* m : {&MainMap, &CollideMap1}) *m = LevelMap();
    PropertyZones.clear();
    ClearModelTable();
    delete log;
  }

  // The model lives on the heap and the table owns it, so the returned reference holds until the
  // slot is replaced or the table is cleared. The count is raised to slot + 1 and is not lowered
  // by a smaller slot.
  Model& MakeModel(int slot = kModel, const std::string& name = "crate") {
    auto m = std::make_unique<Model>();
    m->loaded = 1;
    m->name = name;
    Model& ref = *m;
    g_Models.models[size_t(slot)] = std::move(m);
    g_Models.count = std::max(g_Models.count, slot + 1);
    return ref;
  }
  // Sizes are in world units, of which 100 make one SDK metre. In the cases below type 0 gives a
  // box, 2 a capsule and 3 a sphere, while 1 is the cylinder that gets refused. Using slot 63
  // alone sets the count to 64, with the slots before it left unused.
  static CollisionBox& Collider(Model& m, int slot, uint8_t type, D3DXVECTOR3 centre, D3DXVECTOR3 half,
                                float radius = 0, float height = 0) {
    CollisionBox& c = m.collisionBoxes[size_t(slot)];
    c.used = 1;
    c.radiusFlag = type;
    c.centre = centre;
    c.halfSize = half;
    c.radius = radius;
    c.height = height;
    c.index = slot;
    m.collisionBoxCount = std::max<uint32_t>(m.collisionBoxCount, uint32_t(slot + 1));
    return c;
  }
  // A tetrahedron with edges of 100 along the axes.
  static void GiveMesh(Model& m) {
    m.restPositions = {{0, 0, 0}, {100, 0, 0}, {0, 0, 100}, {0, 100, 0}};
    m.vertexCount = 4;
    // Four faces as index triples, 12 indices in all. That 12 returns in the triangle mesh test as
    // the index count and as the vertex count in the convex message.
    m.triangles = {0, 1, 2, 0, 3, 1, 0, 2, 3, 1, 3, 2};
    m.triangleCount = 4;
  }
  // Makes a cube one metre wide. An actor is dynamic when its descriptor points at a body
  // descriptor, so a static one leaves that pointer null. The descriptors are locals and need to
  // last just until createActor returns.
  NxActor* Body(const NxVec3& pos, NxActorGroup group, NxCollisionGroup shapeGroup, bool dynamic) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    box.group = shapeGroup;
    NxBodyDesc body;
    NxActorDesc ad;
    if (dynamic) {
      ad.body = &body;
      ad.density = 10;
    }
    ad.group = group;
    ad.shapes.push_back(&box);
    ad.globalPose.t = pos;
    return physics->m_scene->createActor(ad);
  }

  TestDir dir;
  LogMgr* log = nullptr;
  Physics* physics = nullptr;
};

// ---------------------------------------------------------------------------
// Colliders
// ---------------------------------------------------------------------------

TEST_F(LevelPhysicsFixture, CollidersBecomeShapesWithClampsSkipsAndScale) {
  // One row is a model set-up, the scale to build it with and the expected outcome. A null logLine
  // or check means that nothing is tested for that part, not that the log must stay silent.
  struct Case {
    const char* what;
    void (*setUp)(Model&);
    D3DXVECTOR3 scale;
    size_t shapes;
    const char* logLine;  // or null
    void (*check)(const NxActorDesc&);
  };
  const Case cases[] = {
      {"cylinder", [](Model& m) { Collider(m, 0, 1, {0, 0, 0}, {10, 10, 10}, 5, 5); }, {1, 1, 1}, 0,
       "Cylindrical collider not support in PhysX [crate]", nullptr},
      {"tiny box", [](Model& m) { Collider(m, 0, 0, {0, 0, 0}, {0.1f, 50, 50}); }, {1, 1, 1}, 1, nullptr,
       [](const NxActorDesc& d) {
         auto* b = static_cast<const NxBoxShapeDesc*>(d.shapes[0]);
         // A half size of 0.1 would be 0.001 m and is raised to 0.07. The other side is not
         // touched: 50 * 0.01 = 0.5. The flat box below, with a side of exactly 0, is refused
         // instead of raised.
         EXPECT_FLOAT_EQ(b->dimensions.x, 0.07f);
         EXPECT_FLOAT_EQ(b->dimensions.y, 0.5f);
       }},
      {"flat box", [](Model& m) { Collider(m, 0, 0, {0, 0, 0}, {0, 50, 50}); }, {1, 1, 1}, 0,
       "Wrong box collider from [crate] with x=0,y=0.5,z=0.5", nullptr},
      {"slot 63", [](Model& m) { Collider(m, 63, 0, {0, 0, 0}, {10, 10, 10}); }, {1, 1, 1}, 0, nullptr, nullptr},
      {"materials 12 and 26",
       [](Model& m) {
         // The box carries material 12 itself, while the sphere in slot 1 sets none and the model
         // carries 26. Both colliders are left out, so the row expects no shapes.
         CollisionBox& a = Collider(m, 0, 0, {0, 0, 0}, {10, 10, 10});
         a.hasMaterial = 1;
         a.material = 12;
         m.materialId = 26;
         Collider(m, 1, 3, {0, 0, 0}, {0, 0, 0}, 10);
       },
       {1, 1, 1}, 0, nullptr, nullptr},
      {"scale x2", [](Model& m) {
         // With x doubled, the half size becomes 10 * 2 * 0.01 = 0.2 and the offset 5 * 2 * 0.01 =
         // 0.1, while y stays at 0.1.
         Collider(m, 0, 0, {5, 0, 0}, {10, 10, 10});
         // Radius 10 and height 40 come out as 0.1 and 0.4, so the x scale leaves the capsule's
         // size alone.
         Collider(m, 1, 2, {0, 0, 0}, {0, 0, 0}, 10, 40);
         Collider(m, 2, 3, {0, 0, 0}, {0, 0, 0}, 20);
       },
       {2, 1, 1}, 3, nullptr,
       [](const NxActorDesc& d) {
         auto* b = static_cast<const NxBoxShapeDesc*>(d.shapes[0]);
         EXPECT_FLOAT_EQ(b->dimensions.x, 0.2f);
         EXPECT_FLOAT_EQ(b->dimensions.y, 0.1f);
         EXPECT_FLOAT_EQ(b->localPose.t.x, 0.1f);
         auto* c = static_cast<const NxCapsuleShapeDesc*>(d.shapes[1]);
         EXPECT_FLOAT_EQ(c->radius, 0.1f);
         EXPECT_FLOAT_EQ(c->height, 0.4f);
         // The capsule's own axis (SDK Y) lies along the model's Z axis.
         EXPECT_NEAR(std::fabs(c->localPose.M.m[2][1]), 1.0f, 1e-5f);
         // The sphere keeps 20 * 0.01 = 0.2. A scale on x alone does not widen it.
         auto* s = static_cast<const NxSphereShapeDesc*>(d.shapes[2]);
         EXPECT_FLOAT_EQ(s->radius, 0.2f);
       }},
      {"kind 21 sphere", [](Model& m) {
         m.modelKind = 21;
         Collider(m, 0, 3, {0, 0, 0}, {0, 0, 0}, 2);
       },
       {1, 1, 1}, 1, nullptr,
       [](const NxActorDesc& d) {
         auto* s = static_cast<const NxSphereShapeDesc*>(d.shapes[0]);
         // The mask leaves room for further flags on the shape; just these bits have to be set.
         EXPECT_EQ(s->shapeFlags & 0x1050u, 0x1050u);
         // A radius of 2 would be 0.02 m, and the shape comes out at 0.05.
         EXPECT_FLOAT_EQ(s->radius, 0.05f);
       }},
      {"zero capsule", [](Model& m) { Collider(m, 0, 2, {0, 0, 0}, {0, 0, 0}, 5, 0); }, {1, 1, 1}, 0,
       "Wrong capsule collider from [crate] with radius=0.05,height=0", nullptr},
      {"unknown type", [](Model& m) { Collider(m, 0, 7, {0, 0, 0}, {10, 10, 10}, 5, 5); }, {1, 1, 1}, 0, nullptr,
       nullptr},
  };
  // The table is emptied for each row so that colliders of the row before cannot add shapes to
  // this one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearModelTable();
    Model& m = MakeModel();
    c.setUp(m);
    // Physics lives through all rows and its list of kept descriptors keeps growing, so the test
    // compares growth and not the total.
    const size_t kept = physics->m_keptShapeDescs.size();
    NxActorDesc desc;
    const bool ok = CreateShapeDescsFromColliders(kModel, c.scale, desc);
    // This has to stop the test on a mismatch, because the row's check indexes into shapes without
    // looking at its size.
    ASSERT_EQ(desc.shapes.size(), c.shapes);
    EXPECT_EQ(ok, c.shapes > 0);  // a static descriptor without shapes is not valid
    // The actor descriptor holds plain pointers, and the physics object keeps one descriptor for
    // each shape added.
    EXPECT_EQ(physics->m_keptShapeDescs.size(), kept + c.shapes);
    if (c.logLine) {
      EXPECT_TRUE(Logged(c.logLine)) << c.logLine;
    }
    if (c.check) c.check(desc);
  }
  NxActorDesc none;
  EXPECT_FALSE(CreateShapeDescsFromColliders(-1, D3DXVECTOR3(1, 1, 1), none));
}

// Model 5 has no colliders of its own at first and names model 6 as its collision mesh, so the
// single shape found in the first two parts can come from that mesh alone.
TEST_F(LevelPhysicsFixture, CollisionMeshCooksTriangleOrConvexMeshPerActor) {
  Model& mesh = MakeModel(6, "crate_col");
  GiveMesh(mesh);
  Model& m = MakeModel();
  m.hasCollisionMesh = 1;
  m.collisionMesh = 6;

  // Triangle mesh: the buffer stays with the level physics; each actor cooks its own.
  const size_t buffers = physics->m_levelPhysic->m_cookingBuffers.size();
  // Two rounds with the same model and scale show that nothing is shared: each adds one buffer and
  // one SDK triangle mesh, hence the two expected after the loop.
  for (int i = 0; i < 2; ++i) {
    NxActorDesc desc;
    ASSERT_TRUE(CreateShapeDescsFromColliders(kModel, D3DXVECTOR3(2, 1, 1), desc));
    ASSERT_EQ(desc.shapes.size(), 1u);
    auto* tm = static_cast<NxTriangleMeshShapeDesc*>(desc.shapes[0]);
    ASSERT_EQ(tm->getType(), NX_SHAPE_MESH);
    ASSERT_NE(tm->meshData, nullptr);
    EXPECT_EQ(tm->meshData->triangles.size(), 12u);
    // Face (0, 1, 2) is taken third vertex first, x scaled by 2, in metres.
    EXPECT_FLOAT_EQ(tm->meshData->points[0].z, 1.0f);
    // Vertex 1 lies at x = 100, so it becomes 100 * 2 * 0.01 = 2.0. Vertex 2, taken before it, has
    // z = 100 and no scale on that axis, which gives 1.0.
    EXPECT_FLOAT_EQ(tm->meshData->points[1].x, 2.0f);
  }
  EXPECT_EQ(physics->m_levelPhysic->m_cookingBuffers.size(), buffers + 2);
  EXPECT_EQ(physics->m_physSDK->getNbTriangleMeshes(), 2u);

  // Convex: the buffer is freed at once.
  m.collisionMeshConvex = 1;
  NxActorDesc desc;
  ASSERT_TRUE(CreateShapeDescsFromColliders(kModel, D3DXVECTOR3(1, 1, 1), desc));
  ASSERT_EQ(desc.shapes.size(), 1u);
  EXPECT_EQ(desc.shapes[0]->getType(), NX_SHAPE_CONVEX);
  // The count is still that of the two triangle meshes, so the convex cook left no buffer behind.
  EXPECT_EQ(physics->m_levelPhysic->m_cookingBuffers.size(), buffers + 2);
  // The 12 counts points as the faces list them, three for each of four faces, and not the four
  // distinct vertices. The spelling has to match the logged message letter for letter.
  EXPECT_TRUE(Logged("Trying create convex mesh with [12] vetrices by [crate_col]"));

  // A mesh model without faces cooks nothing; the colliders still count.
  mesh.triangleCount = 0;
  // The convex flag and the mesh link are still set here, so the box is what is left once the mesh
  // yields nothing.
  Collider(m, 0, 0, {0, 0, 0}, {10, 10, 10});
  NxActorDesc boxOnly;
  ASSERT_TRUE(CreateShapeDescsFromColliders(kModel, D3DXVECTOR3(1, 1, 1), boxOnly));
  ASSERT_EQ(boxOnly.shapes.size(), 1u);
  EXPECT_EQ(boxOnly.shapes[0]->getType(), NX_SHAPE_BOX);
}

// ---------------------------------------------------------------------------
// Terrain
// ---------------------------------------------------------------------------

// A map with one segment in cell 0 and the given materials; faces are added
// over the segment's vertices.
struct MapBuilder {
  LevelMap& map;
  // Resets the whole map, so the builder has to come before anything else is put into it, such as
  // the level objects in the ray test. Naming the segment in cell 0 is what ties it to the map's
  // grid.
  explicit MapBuilder(LevelMap& m) : map(m) {
    map = LevelMap();
    map.loaded = 1;
    map.objects.resize(1);
    map.cells[0].objectIndices = {0};
  }
  // The mode argument goes into collisionClass, and physMat is the number the cooked part and a
  // ray hit later report.
  uint16_t Material(uint8_t oneSided, uint8_t noCollide = 0, uint8_t mode = 0, uint8_t physMat = 3,
                    uint32_t colour = 0xFF102030) {
    MapMaterial m;
    m.setU8(MapMaterial::kCollideOneSided, oneSided);
    m.setU8(MapMaterial::kNoCollide, noCollide);
    m.setTerrainMaterial(physMat);
    m.setAverageColor(colour);
    m.collisionClass = mode;
    map.materials.push_back(m);
    uint16_t index = uint16_t(map.materials.size() - 1);
    // Slot and material share one number, so the returned index can be used directly as a face's
    // material slot.
    map.materialSlots[index].material = index;
    return index;
  }
  // Corners A, B, C (, D) of a face; positions in world units.
  void Face(std::vector<D3DXVECTOR3> corners, uint32_t flags, uint16_t material) {
    // Each face appends its own vertices and starts at the count found before them, so faces share
    // none. Four corners set the quad flag. They go in strip order, with the fourth corner
    // opposite the first.
    MapObject& seg = map.objects[0];
    MapFace f;
    f.firstVertex = uint32_t(seg.vertices.size());
    f.flags = flags | (corners.size() == 4 ? FaceQuad : 0u);
    f.materialSlot = material;
    for (const auto& p : corners) {
      MapVertex v;
      v.position = p;
      seg.vertices.push_back(v);
    }
    seg.faces.push_back(f);
  }
};

// The points are a flat run of floats, three to a point. The index counts points, so corner c of
// triangle t is t * 3 + c.
NxVec3 PointOf(const MeshCookingBuffer& b, uint32_t i) {
  return NxVec3(b.points[i * 3], b.points[i * 3 + 1], b.points[i * 3 + 2]);
}

// Uses one face for each rule, all over the same corners, so whether a face survives depends on
// its flags and material and not on its shape.
TEST_F(LevelPhysicsFixture, TerrainKeepsFacesByTheSkipRulesInTheirWinding) {
  const D3DXVECTOR3 A(0, 0, 0), B(100, 0, 0), C(0, 0, 100), D(100, 0, 100);
  MapBuilder b(MainMap);
  const uint16_t single = b.Material(1), twoSided = b.Material(0), excluded = b.Material(1, 1),
                 solidMode = b.Material(1, 1, 2), noTerrain = b.Material(1, 0, 1);
  b.Face({A, B, C}, 0, single);                  // 1 triangle
  b.Face({A, B, C, D}, 0, twoSided);             // 4 triangles
  b.Face({A, B, C}, 0x100, single);              // skipped
  b.Face({A, B, C}, 0x2000, single);             // skipped
  b.Face({A, B, C}, 0, excluded);                // skipped
  b.Face({A, B, C}, 0x100000, excluded);         // kept: forced
  b.Face({A, B, C}, 0, solidMode);               // kept: mode above 1
  b.Face({A, B, C}, 0, noTerrain);               // skipped: mode 1
  physics->createTerrain("test");

  ASSERT_EQ(physics->m_levelPhysic->m_terrainActors.size(), 1u);
  NxActor* terrain = physics->m_levelPhysic->m_terrainActors[0];
  EXPECT_STREQ(terrain->getName(), "terrain");
  EXPECT_EQ(terrain->getGroup(), PAG_TERRAIN);
  EXPECT_EQ(terrain->getShapes()[0]->getGroup(), PSG_TERRAIN);
  // The actor's user data is the cooking buffer of its part, which is how the cooked triangles can
  // be read back here.
  auto* part = static_cast<MeshCookingBuffer*>(terrain->userData);
  ASSERT_NE(part, nullptr);
  // The plain face gives 1 triangle, the two-sided quad 4, and the forced face and the mode 2 face
  // 1 each: 1 + 4 + 1 + 1 = 7.
  ASSERT_EQ(part->triangleCount, 7u);
  EXPECT_EQ(terrain->getShapes()[0]->userData, &part->triangleDesc);
  EXPECT_TRUE(Logged("PhysX terrain actor created of [7] triangles"));
  EXPECT_TRUE(Logged("PhysX terrain triangle mesh created of [1] parts"));

  // Winding: triangle (C, B, A); quad (C, B, A), (B, C, D), (A, B, C), (D, C, B).
  const D3DXVECTOR3 expected[] = {C, B, A, C, B, A, B, C, D, A, B, C, D, C, B};
  // Fifteen points cover the first five triangles, which are the single face and the quad. Height
  // is not compared because all corners lie at y = 0.
  for (uint32_t i = 0; i < 15; ++i) {
    NxVec3 p = PointOf(*part, i);
    EXPECT_FLOAT_EQ(p.x, expected[i].x * 0.01f) << i;
    EXPECT_FLOAT_EQ(p.z, expected[i].z * 0.01f) << i;
  }
  EXPECT_EQ(part->materials[0], 3);
  EXPECT_EQ(part->colourOf(0), 0xFF102030u);
  // The part holds triangles 0 to 6, so 7 is one past the end and answers opaque white.
  EXPECT_EQ(part->colourOf(7), 0xFFFFFFFFu);
}

TEST_F(LevelPhysicsFixture, TerrainSplitsIntoPartsAndPrefersTheCollisionMap) {
  // The collision map, when loaded, is the one used: 21,668 triangles pass
  // 64,999 points after the 21,667th face, so two parts.
  MapBuilder main(MainMap);
  // With its single face this map would give one part, so the two parts found below show that the
  // other map was read.
  main.Face({{0, 0, 0}, {100, 0, 0}, {0, 0, 100}}, 0, main.Material(1));
  MapBuilder collide(CollideMap1);
  const uint16_t mat = collide.Material(1);
  collide.Face({{0, 0, 0}, {100, 0, 0}, {0, 0, 100}}, 0, mat);
  MapObject& seg = CollideMap1.objects[0];
  // Copies of face 0 all point at the same three vertices, so none need adding. 21,666 faces make
  // 64,998 points, still under the limit. The next face brings 65,001 and closes the part, and the
  // last one starts a second.
  seg.faces.resize(21668, seg.faces[0]);
  physics->createTerrain("test");
  ASSERT_EQ(physics->m_levelPhysic->m_terrainActors.size(), 2u);
  EXPECT_TRUE(Logged("PhysX terrain actor created of [21667] triangles"));
  EXPECT_TRUE(Logged("PhysX terrain actor created of [1] triangles"));
  EXPECT_TRUE(Logged("PhysX terrain triangle mesh created of [2] parts"));
}

// When no face is kept no actor is made, yet the closing message is still written with a count of
// zero.
TEST_F(LevelPhysicsFixture, TerrainOfOnlySkippedFacesHasNoParts) {
  MapBuilder b(MainMap);
  b.Face({{0, 0, 0}, {100, 0, 0}, {0, 0, 100}}, 0x100, b.Material(1));
  physics->createTerrain("test");
  EXPECT_TRUE(physics->m_levelPhysic->m_terrainActors.empty());
  EXPECT_TRUE(Logged("PhysX terrain triangle mesh created of [0] parts"));
  EXPECT_EQ(CountLogged("PhysX terrain actor created"), 0);
}

// ---------------------------------------------------------------------------
// Rays
// ---------------------------------------------------------------------------

TEST_F(LevelPhysicsFixture, RayHitsReportOwnerColourAndGroupBit) {
  // Terrain: a floor square at y = 0 around the origin.
  MapBuilder b(MainMap);
  const uint16_t floor = b.Material(1, 0, 0, 5, 0xFF112233);
  // Strip order again, with the winding that gives the floor an upward normal. That matters
  // because the material is one-sided and the rays come from above.
  b.Face({{-1000, 0, -1000}, {1000, 0, -1000}, {-1000, 0, 1000}, {1000, 0, 1000}}, 0, floor);
  physics->createTerrain("test");

  // A static level object at (300, 0, 0) with a box collider.
  Model& m = MakeModel();
  // Centre 50 and half size 50 make a box from y = 0 to y = 100, so a ray from y = 500 meets its
  // top after 400.
  Collider(m, 0, 0, {0, 50, 0}, {50, 50, 50});
  m.texture = 7;
  // The colour reported for a hit on a level object is the average colour of its model's texture,
  // here slot 7.
  TextureSlots[7].averageColour = 0xFF445566;
  // Two objects stand at x = 300 and x = 600. The ray is aimed at the second, so the reported
  // owner has to be 1 and cannot pass as a default zero.
  MainMap.levelObjects.resize(2);
  for (int i = 0; i < 2; ++i) {
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 300.0f + 300.0f * float(i), 0, 0);
    MainMap.levelObjects[size_t(i)].setWorld(world);
    MainMap.levelObjects[size_t(i)].setModelIndex(kModel);
  }
  // Reads models, world matrices and model indices, so all of them have to be set by now.
  physics->createStaticActors();
  LevelObject& obj = MainMap.levelObjects[1];
  ASSERT_NE(obj.staticActor, nullptr);
  EXPECT_STREQ(obj.staticActor->getName(), "StaticType0");
  EXPECT_EQ(obj.staticActor->getGroup(), PAG_STATIC_MODEL);

  // A game body, a vehicle shape and a group-31 shape of another actor group.
  PhysOwnerHeader owner;
  // The body's user data will point at this local record, so it has to outlive the rays below. The
  // reported object number and colour are read from it.
  owner.kind = 1;
  owner.objectIndex = 42;
  owner.colour = 0xFF00FF00;
  // The position is in SDK metres, so x = -3 is met by the ray at -300. The cube's centre at 0.5
  // puts its top at y = 100. The scene is not stepped in this test, so the dynamic bodies stay
  // where they are put.
  NxActor* body = Body(NxVec3(-3, 0.5f, 0), PAG_DYNAMIC_BODY, PSG_DYNAMIC, true);
  body->userData = &owner;
  // Neither this body nor the next gets an owner record. Both are still reported, with all bits
  // set for object and colour, unlike the game body at the end of the test.
  Body(NxVec3(-6, 0.5f, 0), PAG_VEHICLE, PSG_VEHICLE, true);
  Body(NxVec3(-9, 0.5f, 0), PAG_8, 31, false);

  // colID is one bit, 1 shifted by the shape's group: 32768 is 1 << 15, and 2147483648 is 1 << 31
  // for the last body. Depth is in world units from the start at y = 500.
  struct Case {
    float x;
    uint32_t colID, objectID, colour;
    float depth;
  };
  const Case cases[] = {
      {0, 1u, 0xFFFFFFFFu, 0xFF112233u, 500},          // terrain
      {600, 2u, 1u, 0xFF445566u, 400},                 // level object 1 (top at y = 100)
      {-300, 4u, 42u, 0xFF00FF00u, 400},               // game body (top at y = 100)
      {-600, 32768u, 0xFFFFFFFFu, 0xFFFFFFFFu, 400},   // vehicle
      {-900, 2147483648u, 0xFFFFFFFFu, 0xFFFFFFFFu, 400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    ContactElement hit;
    // The direction is ten units long on purpose. The depth still comes out as 400 or 500, so it
    // does not depend on the direction's length.
    ASSERT_TRUE(RayCastHitInfo(Vec3(c.x, 500, 0), Vec3(0, -10, 0), 1000, hit, 0xFFFFFFFFu, NX_ALL_SHAPES));
    EXPECT_EQ(hit.colID, c.colID);
    EXPECT_EQ(hit.objectID, c.objectID);
    EXPECT_EQ(hit.averageColor, c.colour);
    EXPECT_NEAR(hit.depth, c.depth, 0.5f);
    EXPECT_NEAR(hit.pos.y, 500 - c.depth, 0.5f);
    EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
  }
  ContactElement ground;
  ASSERT_TRUE(RayCastHitInfo(Vec3(0, 500, 0), Vec3(0, -1, 0), 1000, ground, 1u, NX_STATIC_SHAPES));
  // Number 5 was given to the floor's material above. The ray's mask of 1 lets through the terrain
  // group alone.
  EXPECT_EQ(ground.material, 5u);
  // The group mask and the shape type filter.
  EXPECT_FALSE(RayCastAny(Vec3(-300, 500, 0), Vec3(0, -1, 0), 450, 1u << PSG_STATIC, NX_ALL_SHAPES));
  // A length of 450 from y = 500 ends at y = 50. That is past the body's top at 100 but short of
  // the floor, so these answers concern the body alone.
  EXPECT_TRUE(RayCastAny(Vec3(-300, 500, 0), Vec3(0, -1, 0), 450, 1u << PSG_DYNAMIC, NX_DYNAMIC_SHAPES));
  EXPECT_FALSE(RayCastAny(Vec3(-300, 500, 0), Vec3(0, -1, 0), 450, 1u << PSG_DYNAMIC, NX_STATIC_SHAPES));
  // This segment ends at y = 50, inside the box. The next stops at y = 150, above its top at 100,
  // and finds nothing.
  EXPECT_TRUE(RayCastAnyBetween(Vec3(600, 500, 0), Vec3(600, 50, 0), NX_ALL_SHAPES, 0xFFFFFFFFu));
  EXPECT_FALSE(RayCastAnyBetween(Vec3(600, 500, 0), Vec3(600, 150, 0), NX_ALL_SHAPES, 0xFFFFFFFFu));
  // A body without its owner record reports no hit.
  body->userData = nullptr;
  ContactElement none;
  // The mask admits just the dynamic group, so the floor below cannot answer in the body's place.
  EXPECT_FALSE(RayCastHitInfo(Vec3(-300, 500, 0), Vec3(0, -1, 0), 1000, none, 1u << PSG_DYNAMIC, NX_ALL_SHAPES));
}

TEST_F(LevelPhysicsFixture, RayCountersDistancesAndTheRaycastSwitch) {
  MapBuilder b(MainMap);
  b.Face({{-1000, 0, -1000}, {1000, 0, -1000}, {-1000, 0, 1000}}, 0, b.Material(1));
  physics->createTerrain("test");
  // This point lies over the triangle, 100 units up, so a ray straight down has a sure hit
  // whenever queries are allowed.
  const Vec3 from(-500, 100, -500), down(0, -1, 0);
  NxRaycastHit hit;

  // Distance 0: the closest query neither hits nor counts; the any query counts.
  EXPECT_EQ(RayCastClosest(from, down, 0, hit, 0xFFFFFFFFu, NX_ALL_SHAPES), nullptr);
  EXPECT_EQ(physics->m_rayCastClosestCount, 0);
  // The result is left unused, since only the counter matters here.
  RayCastAny(from, down, 0, 0xFFFFFFFFu, NX_ALL_SHAPES);
  EXPECT_EQ(physics->m_rayCastAnyCount, 1);
  // A zero direction counts and hits nothing.
  EXPECT_EQ(RayCastClosest(from, Vec3(0, 0, 0), 1000, hit, 0xFFFFFFFFu, NX_ALL_SHAPES), nullptr);
  EXPECT_EQ(physics->m_rayCastClosestCount, 1);
  // A real hit, in SDK units.
  NxShape* s = RayCastClosest(from, down, 1000, hit, 0xFFFFFFFFu, NX_ALL_SHAPES);
  ASSERT_NE(s, nullptr);
  // The raw SDK hit is not converted: 100 world units read as 1.0.
  EXPECT_NEAR(hit.distance, 1.0f, 1e-4f);
  EXPECT_EQ(physics->m_rayCastClosestCount, 2);

  // "nx_disable_raycast 1": all four report no hit.
  RegisterPhysicsConsoleCommands();
  const auto& cmds = PhysicsConsoleCommands();
  // The command is looked up by name and its handler called directly, so the switch is tested
  // without any console input.
  auto cmd = std::find_if(cmds.begin(), cmds.end(), [](const PhysicsConsoleCommand& c) {
    return std::string(c.name) == "nx_disable_raycast";
  });
  // Stops the test before an end iterator would be dereferenced below.
  ASSERT_NE(cmd, cmds.end());
  cmd->handler("1");
  ASSERT_TRUE(physics->m_raycastsOff);
  ContactElement contact;
  EXPECT_EQ(RayCastClosest(from, down, 1000, hit, 0xFFFFFFFFu, NX_ALL_SHAPES), nullptr);
  EXPECT_FALSE(RayCastAny(from, down, 1000, 0xFFFFFFFFu, NX_ALL_SHAPES));
  // The segment runs from y = 100 to y = -100 straight through the floor, so only the switch can
  // explain the lack of a hit.
  EXPECT_FALSE(RayCastAnyBetween(from, Vec3(-500, -100, -500), NX_ALL_SHAPES, 0xFFFFFFFFu));
  EXPECT_FALSE(RayCastHitInfo(from, down, 1000, contact, 0xFFFFFFFFu, NX_ALL_SHAPES));
  cmd->handler("0");
  // Repeats the ray that was refused above. The hit shows that the handler's 0 undoes its 1.
  EXPECT_TRUE(RayCastHitInfo(from, down, 1000, contact, 0xFFFFFFFFu, NX_ALL_SHAPES));
}

// ---------------------------------------------------------------------------
// Zones and static actors
// ---------------------------------------------------------------------------

TEST_F(LevelPhysicsFixture, ZoneActorsTakeTheirNamesGroupsFlagsAndLists) {
  // Builds a zone centred at y = 50 with half sizes of 50. The yaw turns it about the vertical
  // axis, so the height of its centre stays at 0.5 m whatever the angle.
  auto zone = [](int32_t kind, uint8_t active, uint8_t freeSlot = 0) {
    PropertyZone z;
    z.free = freeSlot;
    z.active = active;
    z.kind = kind;
    z.position = D3DXVECTOR3(100, 50, 100);
    z.halfSize = D3DXVECTOR3(50, 50, 50);
    z.yaw = 0.5f;
    return z;
  };
  PropertyZones = {zone(17, 1), zone(17, 0), zone(19, 0), zone(4, 0), zone(4, 1), zone(5, 1),
                   zone(3, 1),  zone(0, 1),  zone(9, 1),  zone(5, 1, 1)};
  // Each zone gets its own place in the list as its index. The list must not be resized after the
  // build, because the actors keep the addresses of its elements.
  for (size_t i = 0; i < PropertyZones.size(); ++i) PropertyZones[i].index = int32_t(i);
  BuildLevelPhysics(*physics);

  const NxU32 quiet = NX_SF_DISABLE_COLLISION | NX_SF_DISABLE_RAYCASTING | NX_SF_DISABLE_RESPONSE;
  // The zone field is a position in PropertyZones. The flags are a minimum, so a row with 0 there
  // accepts whatever flags the shape has.
  struct Case {
    size_t zone;
    std::vector<NxActor*>* list;  // null: kept in no list
    const char* name;
    NxActorGroup group;
    NxCollisionGroup shapeGroup;
    NxU32 flags;  // all of these set on the shape
    bool collisionOff;
  };
  // An inactive zone is treated by kind: 17 gets no actor, 19 gets one that collides, and 4 gets
  // one with its collision turned off. That is why kind 4 appears twice, inactive and then active.
  const Case cases[] = {
      {0, nullptr, "", PAG_COLLISION_BOX, 18, NX_TRIGGER_ON_LEAVE | NX_TRIGGER_ON_STAY | quiet, false},
      {2, &physics->m_objectActors, "", PAG_ZONE_OBJECT_19, 21, 0, false},
      {3, &physics->m_objectActors, "", PAG_ZONE_OBJECT_4, 24, 0, true},
      {4, &physics->m_objectActors, "", PAG_ZONE_OBJECT_4, 24, 0, false},
      {5, &physics->m_waterZones, "water", PAG_WATER, 22, NX_TRIGGER_ENABLE, false},
      {6, &physics->m_ladderZones, "ladder", PAG_LADDER, 23, NX_TRIGGER_ENABLE | quiet, false},
      {7, &physics->m_gravityZones, "gravity", PAG_GRAVITY, 23, NX_TRIGGER_ENABLE | quiet, false},
      {8, &physics->m_damageZones, "damage zone", PAG_DAMAGE, 23, NX_TRIGGER_ENABLE | quiet, false},
  };
  // Finds an actor by the zone address in its user data and returns null when no actor has it,
  // which the two checks after the loop rely on.
  auto actorOf = [&](size_t z) -> NxActor* {
    for (NxU32 i = 0; i < physics->m_scene->getNbActors(); ++i)
      if (physics->m_scene->getActors()[i]->userData == &PropertyZones[z]) return physics->m_scene->getActors()[i];
    return nullptr;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.zone);
    NxActor* a = actorOf(c.zone);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->getName(), c.name);
    EXPECT_EQ(a->getGroup(), c.group);
    ASSERT_EQ(a->getNbShapes(), 1u);
    NxShape* s = a->getShapes()[0];
    EXPECT_EQ(s->getGroup(), c.shapeGroup);
    EXPECT_EQ(s->getFlags() & c.flags, c.flags);
    EXPECT_EQ(a->readActorFlag(NX_AF_DISABLE_COLLISION), c.collisionOff);
    if (c.list) {
      EXPECT_NE(std::find(c.list->begin(), c.list->end(), a), c.list->end());
    }
    NxBounds3 bounds;
    s->getWorldBounds(bounds);
    NxVec3 centre;
    bounds.getCenter(centre);
    EXPECT_NEAR(centre.y, 0.5f, 1e-4f);
  }
  EXPECT_EQ(actorOf(1), nullptr);  // inactive collision box
  EXPECT_EQ(actorOf(9), nullptr);  // free slot
  // Two zones of kind 5 were listed, but the one in a free slot adds nothing.
  EXPECT_EQ(physics->m_waterZones.size(), 1u);
}

// Tries four objects with the same model: a usable matrix, one with a collapsed axis, one holding
// a NaN, and a usable matrix on an object marked as having no model.
TEST_F(LevelPhysicsFixture, LevelObjectActorsNeedAUsableWorldMatrix) {
  Model& m = MakeModel();
  Collider(m, 0, 0, {10, 0, 0}, {10, 10, 10});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  D3DXMATRIX scaled;
  D3DXMatrixScaling(&scaled, 2, 1, 1);
  // Element _41 is the x translation, so the object stands at 500 world units.
  scaled._41 = 500;
  D3DXMATRIX flat = scaled;
  // Clearing the second row leaves the object's Y axis with no length, so no rotation or scale can
  // be taken from it.
  flat._21 = flat._22 = flat._23 = 0;
  D3DXMATRIX broken = scaled;
  broken._33 = nan;
  MainMap.levelObjects.resize(4);
  const D3DXMATRIX worlds[] = {scaled, flat, broken, scaled};
  for (size_t i = 0; i < 4; ++i) {
    MainMap.levelObjects[i].setWorld(worlds[i]);
    MainMap.levelObjects[i].setModelIndex(kModel);
  }
  MainMap.levelObjects[3].setNoModel(1);
  physics->createStaticActors();

  LevelObject& good = MainMap.levelObjects[0];
  ASSERT_NE(good.staticActor, nullptr);
  EXPECT_EQ(good.ownIndex, 0);
  EXPECT_FLOAT_EQ(good.physicsScale.x, 2.0f);
  // The box is doubled along x and so is its offset: centre at 5 + 0.2 m.
  float bounds[6];
  GetActorWorldBounds(good.staticActor, bounds);
  // Offset 10 and half size 10 both double to 20. The box therefore spans 500 to 540, given in
  // world units with the three minimums first and the maximums from index 3.
  EXPECT_NEAR(bounds[0], 500 + 20 - 20, 0.01f);
  EXPECT_NEAR(bounds[3], 500 + 20 + 20, 0.01f);
  EXPECT_EQ(good.staticActor->getShapes()[0]->getGroup(), PSG_STATIC);
  EXPECT_EQ(MainMap.levelObjects[1].staticActor, nullptr);
  EXPECT_EQ(MainMap.levelObjects[2].staticActor, nullptr);
  EXPECT_EQ(MainMap.levelObjects[3].staticActor, nullptr);
  // Three objects end up without an actor, but just two messages of this kind are expected.
  EXPECT_EQ(CountLogged("Level object ["), 2);

  // A second actor from the descriptor the caller keeps (no shapes built).
  NxActorDesc desc;
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(1, 1, 1);
  desc.shapes.push_back(&box);
  // The second argument ends up in the actor's name as StaticType1. With false as the last
  // argument, the box already in the descriptor is used as it stands.
  ASSERT_TRUE(CreateLevelObjectActor(0, 1, desc, false));
  // The newest actor is expected at the end of the scene's list.
  EXPECT_STREQ(physics->m_scene->getActors()[physics->m_scene->getNbActors() - 1]->getName(), "StaticType1");
}

// A level object switched back on by a restored level state gets its static
// actor again; switched off it loses it; twice the same asks nothing more.
TEST_F(LevelPhysicsFixture, ALevelObjectsSwitchMakesOrReleasesItsStaticActor) {
  Model& m = MakeModel();
  Collider(m, 0, 0, {10, 0, 0}, {10, 10, 10});
  MainMap.levelObjects.resize(1);
  D3DXMATRIX world;
  D3DXMatrixTranslation(&world, 500, 0, 0);
  MainMap.levelObjects[0].setWorld(world);
  MainMap.levelObjects[0].setModelIndex(kModel);
  physics->createStaticActors();
  LevelObject& o = MainMap.levelObjects[0];
  ASSERT_NE(o.staticActor, nullptr);
  // Counted with the actor in place, so releasing it must give one less and making it again must
  // return to this number.
  const NxU32 with = physics->m_scene->getNbActors();
  SetLevelObjectActor(0, false);
  EXPECT_EQ(o.staticActor, nullptr);
  EXPECT_EQ(physics->m_scene->getNbActors(), with - 1);
  // The actor is already gone, and the scene's count must not drop a second time.
  SetLevelObjectActor(0, false);
  EXPECT_EQ(physics->m_scene->getNbActors(), with - 1);
  SetLevelObjectActor(0, true);
  ASSERT_NE(o.staticActor, nullptr);
  EXPECT_EQ(physics->m_scene->getNbActors(), with);
  SetLevelObjectActor(0, true);
  EXPECT_EQ(physics->m_scene->getNbActors(), with);
  SetLevelObjectActor(5, true);  // no such object
  EXPECT_EQ(physics->m_scene->getNbActors(), with);
}

// ---------------------------------------------------------------------------
// Actor helpers
// ---------------------------------------------------------------------------

TEST_F(LevelPhysicsFixture, ActorHelpersCopyFlagAndMeasure) {
  // The wall is static and the crate dynamic, so the copy modes can be tried on both kinds of
  // source.
  NxActor* wall = Body(NxVec3(5, 1, 0), PAG_STATIC_MODEL, PSG_STATIC, false);
  NxActor* crate = Body(NxVec3(0, 3, 0), PAG_DYNAMIC_BODY, PSG_DYNAMIC, true);

  struct Case {
    NxActor* source;
    int mode;
    bool dynamic, kinematic;
  };
  // Mode 0 keeps the source's kind, mode 1 makes the copy of the crate kinematic, and mode 2 turns
  // the dynamic crate into a static copy.
  const Case cases[] = {{wall, 0, false, false}, {crate, 0, true, false}, {crate, 1, true, true},
                        {crate, 2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    NxActor* copy = DuplicateActor(c.source, c.mode);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->isDynamic(), c.dynamic);
    EXPECT_EQ(copy->readBodyFlag(NX_BF_KINEMATIC), c.kinematic);
    // The copy stands at the origin and does not take over the source's position, so a caller has
    // to place it.
    EXPECT_NEAR(copy->getGlobalPosition().magnitude(), 0.0f, 1e-5f);
    ASSERT_EQ(copy->getNbShapes(), 1u);
    EXPECT_NE(copy->getShapes()[0]->isBox(), nullptr);
  }
  EXPECT_EQ(DuplicateActor(nullptr, 0), nullptr);

  SetActorShapeFlag(crate, NX_SF_DISABLE_RAYCASTING, true, 1);  // past the shapes: nothing
  EXPECT_FALSE(crate->getShapes()[0]->getFlag(NX_SF_DISABLE_RAYCASTING));
  SetActorShapeFlag(crate, NX_SF_DISABLE_RAYCASTING, true, 0);
  EXPECT_TRUE(crate->getShapes()[0]->getFlag(NX_SF_DISABLE_RAYCASTING));
  SetActorShapesGroup(crate, 13);
  EXPECT_EQ(crate->getShapes()[0]->getGroup(), 13);

  float b[6];
  GetActorWorldBounds(wall, b);
  // The bounds are in world units: (5 - 0.5) * 100 = 450 is the lowest x, and (1 + 0.5) * 100 =
  // 150 at index 4 is the highest y.
  EXPECT_NEAR(b[0], 450, 0.01f);
  EXPECT_NEAR(b[4], 150, 0.01f);

  NxCCDSkeleton* skeleton = CreateActorCCDSkeleton(crate);
  ASSERT_NE(skeleton, nullptr);
  // One point for each corner of the box. They lie well inside it: 0.025 against a half size of
  // 0.5, one twentieth.
  ASSERT_EQ(skeleton->points.size(), 8u);
  EXPECT_NEAR(std::fabs(skeleton->points[0].x), 0.025f, 1e-5f);
  SetActorCCDSkeleton(crate, skeleton);
  EXPECT_EQ(crate->getShapes()[0]->getCCDSkeleton(), skeleton);

  NxFixedJointDesc joint;
  // With the second actor left null, the SDK joins the crate to the world itself.
  joint.actor[0] = crate;
  EXPECT_NE(CreateSceneJoint(0, &joint), nullptr);
  EXPECT_EQ(CreateSceneJoint(3, &joint), nullptr);
  EXPECT_EQ(CreateSceneJoint(0, nullptr), nullptr);
}

TEST_F(LevelPhysicsFixture, TheHerosControllerIsMadeWithTheLevelAtTheHerosStart) {
  // This local hides the fixture's member of the same name and ends before TearDown runs.
  ScopedServices services;
  WireHeroController();
  // No hero: no controller.
  const int32_t keptHero = MainHeroIndex;
  MainHeroIndex = -1;
  BuildLevelPhysics(*physics);
  EXPECT_EQ(physics->m_heroController, nullptr);

  // The main hero person where the level put it.
  ClearPersons();
  AllocPerson(0);
  // The person table's count is set by hand along with the slot, as MakeModel does for models.
  g_Persons.count = 1;
  GetPerson(0)->position = D3DXVECTOR3(120, 40, -80);
  GetPerson(0)->yaw = 0;
  MainHeroIndex = 0;
  BuildLevelPhysics(*physics);
  NxController* c = physics->m_heroController;
  ASSERT_NE(c, nullptr);
  NxActor* a = c->getActor();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->getGroup(), PAG_CONTROLLER);
  ASSERT_EQ(a->getNbShapes(), 1u);
  EXPECT_EQ(a->getShapes()[0]->getGroup(), PSG_PERSON);
  D3DXVECTOR3 feet;
  ASSERT_TRUE(HeroControllerFeet(*physics, &feet));
  EXPECT_NEAR(feet.x, 120.0f, 1e-3f);
  EXPECT_NEAR(feet.y, 40.0f, 1.5f);  // placed a little over the start
  EXPECT_NEAR(feet.z, -80.0f, 1e-3f);
  // A second build replaces it.
  BuildLevelPhysics(*physics);
  // Three builds have run, two of them with a hero, yet one controller is left. The creation
  // message still appears twice, once for each build that had a hero.
  EXPECT_EQ(physics->m_controllers.manager->getNbControllers(), 1u);
  EXPECT_EQ(CountLogged("Hero character controller created at [120.0 40.0 -80.0]"), 2);
  FreePersons();
  ClearPersons();
  // TearDown does not reset this global, so the test puts the old value back itself.
  MainHeroIndex = keptHero;
}

TEST_F(LevelPhysicsFixture, LevelPhysicsLivesWithThePhysicsObject) {
  ASSERT_NE(physics->m_levelPhysic, nullptr);
  Model& mesh = MakeModel(6, "col");
  GiveMesh(mesh);
  NxTriangleMeshShapeDesc shape;
  ASSERT_TRUE(CookColliderMesh(6, D3DXVECTOR3(1, 1, 1), shape, false));
  // One cook adds one buffer, and it belongs to the level physics, not to the caller's shape
  // descriptor.
  EXPECT_EQ(physics->m_levelPhysic->m_cookingBuffers.size(), 1u);
  delete physics;  // frees the buffer with the level physics, once
  // Keeps TearDown from deleting the object a second time.
  physics = nullptr;
  EXPECT_TRUE(Logged("DEL( m_levelPhysic ) end"));
  EXPECT_FALSE(CookColliderMesh(6, D3DXVECTOR3(1, 1, 1), shape, false));  // no physics object
}

}  // namespace

// The light code's debug spheres (a service) reach the physics debug lines.
TEST(LevelPhysicsWiring, DebugSpheresReachThePhysicsDebugLines) {
  ScopedServices services;
  // Empties the line buffer first, so lines left by an earlier test cannot satisfy the count
  // below.
  FlushDebugDraw();
  WireLevelPhysics();
  // The call goes through the service, so it reaches the debug lines only because the wiring ran
  // just before.
  CallService(g_App.physics.debugDrawSphere, D3DXVECTOR3(1, 2, 3), 50.0f, 0xFFFFFFFFu);
  EXPECT_GT(GetPhysXDebugRender().lineCount, 0u);
  FlushDebugDraw();
}
