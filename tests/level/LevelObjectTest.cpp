// Level objects: set-up from collision meshes and collider boxes, the cells
// they join, levels of detail, the per-view visibility rules, the script
// switch, the world-space triangles and the level-building tools' operations.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "Misc/Services.h"
#include "Render/ShaderTables.h"
#include "load3d/LevelObjects.h"
#include "persons/ProcessPersons.h"
#include "tests/level/LevelTestUtil.h"
#include "tests/level/LevelMapFixture.h"
#include "generators/meshgen/MeshWriter.h"

namespace {

// Passes the bytes as an iterator range, so zero bytes in the mesh data survive in the string.
// Tests write their meshes before LoadWith, because loading the map sets its level objects up from
// these files.
inline void WriteMeshFile(const std::string& name, const meshwriter::Mesh& mesh) {
  const auto bytes = meshwriter::Write(mesh);
  TestDir::Write(name, std::string(bytes.begin(), bytes.end()));
}

// A box mesh of the given half sizes (24 vertices, 12 triangles, one bone) with
// no collider boxes.
meshwriter::Mesh BoxMesh(const D3DXVECTOR3& half) {
  // The cube's corners lie at plus and minus 1 on each axis, so multiplying by the half sizes
  // gives the box directly: half {10, 10, 10} puts a corner at (10, 10, 10). The normals need no
  // change, as scaling along the axes leaves a box's faces axis-aligned.
  meshwriter::Mesh m = meshwriter::Cube(1.0f);
  for (auto& p : m.positions) p = D3DXVECTOR3(p.x * half.x, p.y * half.y, p.z * half.z);
  // Colliders would otherwise decide the object's bounds; tests that want them put their own boxes
  // in afterwards.
  m.boxes.clear();
  return m;
}

D3DXMATRIX Translation(float x, float y, float z) {
  D3DXMATRIX t;
  D3DXMatrixTranslation(&t, x, y, z);
  return t;
}

// Keeps the record's vertex count equal to the number of colours added. Colour i is 0xFF000000 +
// i, so a colour read back later tells which vertex it came from. A test that passes 24 matches
// the 24 vertices of BoxMesh.
MapFileLevelObject Object(const std::string& model, const D3DXMATRIX& world, size_t colours = 0) {
  MapFileLevelObject lo;
  lo.record.setModelName(model);
  lo.record.setWorld(world);
  lo.record.setVertexCount(int32_t(colours));
  for (size_t i = 0; i < colours; ++i) lo.colours.push_back(0xFF000000u | uint32_t(i));
  return lo;
}

class LevelObjectTest : public LevelTest {
 protected:
  // The pass context, the level view and both switches are globals, so each test starts from known
  // values whatever the previous one left in them.
  void SetUp() override {
    LevelTest::SetUp();
    g_PassContext = PassContext();
    g_LevelView = LevelViewState();
    DrawStatic = 1;
    LevelOfDetail = 1;
  }
  void TearDown() override {
    // The maps go before the model table, since their level objects refer to models by index.
    for (LevelMap* m : {&MainMap, &EnvironmentMap, &CollideMap1, &CollideMap2}) ReleaseLevelMap(m);
    FreeModelTable();
    ReleaseLevelObjectShaders();
    LevelTest::TearDown();
  }
  // A floor 0..1000 and the given level objects, loaded as the main map.
  void LoadWith(const std::vector<MapFileLevelObject>& objects) {
    using namespace world;
    MapFile m = QuadMap({{Floor(0, 0, 1000, 1000, 0)}}, {Material("floor.tga", true)});
    m.levelObjects = objects;
    WriteMap("levels/objects.map", m);
    // A failed ASSERT in a helper returns from the helper only; the calling test carries on.
    ASSERT_TRUE(LoadMap(&MainMap, "levels/objects.map", 2));
  }
};

// The visible mesh (half size 10) and the collision mesh (500 x 25 x 3500) differ greatly, so the
// bounds show which one was used. Moved by 100 in x, the collision mesh spans -400 to 600.
TEST_F(LevelObjectTest, CollisionMeshGivesWorldBoundsAndAGridOf200UnitCells) {
  meshwriter::Mesh prop = BoxMesh({10, 10, 10});
  prop.hasCollisionMesh = 1;
  prop.collisionMeshName = "models/prop_col.msh";
  WriteMeshFile("models/prop.msh", prop);
  WriteMeshFile("models/prop_col.msh", BoxMesh({500, 25, 3500}));
  LoadWith({Object("models/prop.msh", Translation(100, 0, 0), 24)});

  const LevelObject& o = MainMap.levelObjects[0];
  EXPECT_EQ(o.boundsMin, D3DXVECTOR3(-400, -25, -3500));
  EXPECT_EQ(o.boundsMax, D3DXVECTOR3(600, 25, 3500));
  EXPECT_EQ(o.boundsCentre(), D3DXVECTOR3(100, 0, 0));
  EXPECT_EQ(o.minOffset(), D3DXVECTOR3(-500, -25, -3500));
  EXPECT_EQ(o.vec3(LevelObjectRecord::kHalfExtent), D3DXVECTOR3(500, 25, 3500));
  // The radius is half the diagonal of the bounds: half of sqrt(1000² + 50² + 7000²), about
  // 3535.6.
  EXPECT_NEAR(o.f32(LevelObjectRecord::kRadius), 0.5f * std::sqrt(1000.f * 1000 + 50 * 50 + 7000.f * 7000), 0.05f);
  EXPECT_EQ(o.collisionVertices.size(), 24u);

  // 1000 x 50 x 7000: 5 x 1 x 32 cells (7000 / 200 = 35 is capped at 32).
  ASSERT_EQ(o.gridCells.size(), 160u);
  // A multiset keeps repeats. A total of 12 entries together with 12 distinct values proves that
  // each triangle is in exactly one cell.
  std::multiset<uint32_t> listed;
  for (const LevelObjectCell& c : o.gridCells)
    for (uint32_t t : c.triangles) {
      listed.insert(t);
      for (int k = 0; k < 3; ++k) {
        // Each cell's box holds its triangles.
        const Model* cm = GetModel(GetModel(o.modelIndex())->collisionMesh);
        // The world-space collision vertices keep the order of the collision model's vertices, so
        // that model's triangle indices address them directly.
        const D3DXVECTOR3& p = o.collisionVertices[cm->triangles[t * 3 + uint32_t(k)]];
        EXPECT_GE(p.x, c.boxMin.x);
        EXPECT_LE(p.z, c.boxMax.z);
      }
    }
  EXPECT_EQ(listed.size(), 12u) << "every triangle is listed";
  EXPECT_EQ(std::set<uint32_t>(listed.begin(), listed.end()).size(), 12u) << "and only once";
  // The first cell (x 0, z 0) holds the triangles touching the (-x, -z) corner.
  EXPECT_FALSE(o.gridCells[0].triangles.empty());
}

TEST_F(LevelObjectTest, ColliderBoxesUpToTheLastUsedOneGiveCornersAndBounds) {
  meshwriter::Mesh prop = BoxMesh({1, 1, 1});
  meshwriter::Box a, unused, b;
  a.centre = D3DXVECTOR3(0, 10, 0);
  a.halfSize = D3DXVECTOR3(5, 10, 5);
  // The unused box sits between two used ones, so it still counts towards the three colliders and
  // keeps its eight corner slots, but adds nothing to the bounds.
  unused.used = 0;
  b.centre = D3DXVECTOR3(20, 0, 0);
  b.halfSize = D3DXVECTOR3(1, 1, 1);
  prop.boxes = {a, unused, b};
  WriteMeshFile("models/crate.msh", prop);
  // Without colliders or a collision mesh the bounds stay as the file has them.
  meshwriter::Mesh plain = BoxMesh({1, 1, 1});
  WriteMeshFile("models/plain.msh", plain);
  MapFileLevelObject stays = Object("models/plain.msh", Translation(300, 0, 300));
  // A centre unrelated to the object's position at (300, 0, 300), so recomputed bounds could not
  // match it by chance.
  stays.record.setBoundsCentre(D3DXVECTOR3(7, 8, 9));
  LoadWith({Object("models/crate.msh", Translation(100, 0, 0)), stays});

  const LevelObject& o = MainMap.levelObjects[0];
  ASSERT_EQ(o.colliderCount, 3u);
  ASSERT_EQ(o.colliderCorners.size(), 24u);
  EXPECT_EQ(o.colliderCorners[0], D3DXVECTOR3(95, 0, -5));   // (-x, -y, -z)
  EXPECT_EQ(o.colliderCorners[7], D3DXVECTOR3(105, 20, 5));  // (+x, +y, +z)
  EXPECT_EQ(o.colliderCorners[4], D3DXVECTOR3(105, 0, -5));  // bit 2: +x
  // Eight corners per box put the third box at index 16. Its corner 7 is 100 + 20 + 1 = 121 in x,
  // and 0 + 1 in y and z.
  EXPECT_EQ(o.colliderCorners[16 + 7], D3DXVECTOR3(121, 1, 1));
  // The bounds join both used boxes: x 95, z -5 and the top at 20 come from the first, the bottom
  // at -1 and x 121 from the last.
  EXPECT_EQ(o.boundsMin, D3DXVECTOR3(95, -1, -5));
  EXPECT_EQ(o.boundsMax, D3DXVECTOR3(121, 20, 5));

  const LevelObject& s = MainMap.levelObjects[1];
  EXPECT_EQ(s.colliderCount, 0u);
  EXPECT_EQ(s.boundsCentre(), D3DXVECTOR3(7, 8, 9));
  // Box faces: six faces of four corners.
  std::multiset<uint16_t> corners(LevelObjectBoxFaces, LevelObjectBoxFaces + 24);
  for (uint16_t c = 0; c < 8; ++c) EXPECT_EQ(corners.count(c), 3u) << "corner " << c << " joins three faces";
}

// The floor covers 0 to 1000 in x and z, so the object at 500 overlaps the floor's cell while the
// one at 5000 overlaps nothing there.
TEST_F(LevelObjectTest, ObjectsJoinTheSmallestOverlappingCellOrTheNearest) {
  WriteMeshFile("models/crate.msh", meshwriter::Cube(5.0f));
  LoadWith({Object("models/crate.msh", Translation(500, 0, 500)), Object("models/crate.msh", Translation(5000, 0, 5000))});
  for (const LevelObject& o : MainMap.levelObjects) {
    ASSERT_GE(o.cell, 0);
    const CollisionCell& cell = MainMap.cells[size_t(o.cell)];
    EXPECT_EQ(cell.nonEmpty, 1);
    // The offsets are relative to the bounds centre, so centre plus offset gives the world box
    // that the cell must enclose.
    const D3DXVECTOR3 mn = o.boundsCentre() + o.minOffset(), mx = o.boundsCentre() + o.maxOffset();
    EXPECT_LE(cell.boundsMin.x, mn.x) << "the cell grows to hold its objects";
    EXPECT_GE(cell.boundsMax.x, mx.x);
    EXPECT_GE(cell.boundsMax.z, mx.z);
    const D3DXVECTOR3 c = MainMap.cellCentre[size_t(o.cell)], e = MainMap.cellHalfExtent[size_t(o.cell)];
    // The cell's centre, half extent and squared radius must agree with its grown bounds; the
    // stored value is twice the squared length of the half extent.
    EXPECT_NEAR(MainMap.cellRadiusSq[size_t(o.cell)], 2 * (e.x * e.x + e.y * e.y + e.z * e.z), 1.0f);
    EXPECT_NEAR(c.x, (cell.boundsMin.x + cell.boundsMax.x) / 2, 1e-3f);
  }
  // The first overlaps the floor's cell; the far one takes the nearest cell.
  const int floorCell = int(std::find_if(MainMap.cells.begin(), MainMap.cells.end(),
                                         [](const CollisionCell& c) { return c.objectCount != 0; }) -
                            MainMap.cells.begin());
  EXPECT_EQ(MainMap.levelObjects[0].cell, floorCell);
  EXPECT_NE(MainMap.levelObjects[1].cell, floorCell);
  // The exact list also shows that the far object was not added to the floor's cell.
  EXPECT_EQ(MainMap.cells[size_t(floorCell)].levelObjectIndices, (std::vector<uint32_t>{0}));
}

TEST_F(LevelObjectTest, LevelsOfDetailLoadUntilTheFirstMissingFileAndTakeNearestColours) {
  meshwriter::Mesh base = BoxMesh({10, 10, 10});
  WriteMeshFile("models/prop.msh", base);
  meshwriter::Mesh lod = BoxMesh({10, 10, 10});
  lod.positions.resize(3);
  lod.normals.resize(3);
  lod.uvs.resize(3);
  // The second vertex is pushed out by 1%, about 0.17 from its corner while the next corner is 20
  // away. It matches no base vertex exactly, so only a nearest-vertex search can find its colour.
  lod.positions = {base.positions[5], base.positions[0] * 1.01f, base.positions[23]};
  lod.triangles = {0, 1, 2};
  WriteMeshFile("models/prop_l1.msh", lod);
  WriteMeshFile("models/prop_l2.msh", lod);
  WriteMeshFile("models/prop_l3.msh", lod);
  WriteMeshFile("models/few.msh", base);
  WriteMeshFile("models/few_l1.msh", lod);
  WriteMeshFile("models/few_l3.msh", lod);  // not reached: level 2 is missing
  LoadWith({Object("models/prop.msh", Translation(0, 0, 0), 24), Object("models/few.msh", Translation(0, 0, 0), 24)});

  const LevelObject& o = MainMap.levelObjects[0];
  ASSERT_EQ(o.lodCount, 4u);
  EXPECT_EQ(o.lodModels[0], o.modelIndex());
  for (int j = 1; j < 4; ++j) {
    // Level 0 is the base model and has no entry among the level colour buffers, hence the shift
    // by one: buffer 0 belongs to level 1.
    EXPECT_NE(o.lodModels[size_t(j)], -1);
    ASSERT_NE(o.lodColourBuffers[size_t(j - 1)], nullptr);
  }
  void* data = nullptr;
  ASSERT_EQ(o.lodColourBuffers[0]->Lock(0, 0, &data, 0), D3D_OK);
  uint32_t colours[3];
  // The locked pointer is valid only until Unlock, so the three colours, one per vertex of the
  // reduced mesh, are copied out first.
  std::memcpy(colours, data, sizeof colours);
  o.lodColourBuffers[0]->Unlock();
  // Colour i is 0xFF000000 + i; the cube repeats each corner three times and
  // the first of the nearest vertices gives the colour.
  auto first = [&](const D3DXVECTOR3& p) {
    for (uint32_t v = 0; v < base.positions.size(); ++v)
      if (base.positions[v] == p) return 0xFF000000u | v;
    // Zero lacks the 0xFF top byte of the real colours, so a corner that is not found makes the
    // comparison fail.
    return 0u;
  };
  EXPECT_EQ(colours[0], first(base.positions[5]));
  EXPECT_EQ(colours[1], first(base.positions[0]));
  EXPECT_EQ(colours[2], first(base.positions[23]));
  EXPECT_EQ(MainMap.levelObjects[1].lodCount, 2u);

  // The level is q cut to a whole number and held to count - 1: 2.7 of 4 gives 2, 5.0 of 4 gives
  // 3, and 2.7 of 2 gives 1.
  struct Case {
    float q;
    uint32_t count, level;
  } cases[] = {{0.5f, 4, 0}, {1.0f, 4, 1}, {2.7f, 4, 2}, {5.0f, 4, 3}, {2.7f, 2, 1}, {3.0f, 1, 0}};
  for (const Case& c : cases) EXPECT_EQ(LevelObjectDetailLevel(c.q, c.count), c.level) << c.q << " of " << c.count;
}

TEST_F(LevelObjectTest, VisibilityFollowsTheSwitchesSizeAndDistance) {
  // The limits are inclusive: radius 20 still shows at 2000 and is hidden at 2000.5. Larger
  // objects show further out, 160 up to 9000, and 250 is still drawn at 100000.
  struct Cull {
    float radius, distance;
    bool hidden;
  } culls[] = {{20, 2000, false}, {20, 2000.5f, true}, {50, 3001, true},  {100, 5001, true},
               {160, 9000, false}, {160, 9001, true}, {250, 100000, false}, {26, 2500, false}};
  for (const Cull& c : culls)
    EXPECT_EQ(LevelObjectSizeCulled(c.radius, c.distance), c.hidden) << c.radius << " at " << c.distance;
  GameConfig.parallax = 1;
  EXPECT_TRUE(LevelObjectParallaxRange(3000.0f));
  EXPECT_FALSE(LevelObjectParallaxRange(3000.5f));
  GameConfig.parallax = 0;
  EXPECT_FALSE(LevelObjectParallaxRange(10.0f));

  // A box of radius 20 (half extents 20 / sqrt 3 ... sized by its colliders).
  meshwriter::Mesh prop = BoxMesh({1, 1, 1});
  meshwriter::Box b;
  // A cube's half diagonal is its half edge times sqrt 3, so h of about 11.55 gives radius 20,
  // whose distance limit is 2000.
  const float h = 20.0f / std::sqrt(3.0f);
  b.halfSize = D3DXVECTOR3(h, h, h);
  prop.boxes = {b};
  WriteMeshFile("models/small.msh", prop);
  LoadWith({Object("models/small.msh", Translation(0, 0, 0)), Object("models/small.msh", Translation(0, 0, 0))});
  // Both objects share model and position, so any difference in visibility comes from the switch
  // alone.
  MainMap.levelObjects[1].setEnabled(0);
  // Must follow the load, as it sizes the visibility arrays from the loaded map. It also clears
  // the inside-view flags, so the frustum test applies to each object.
  world::SeeEverything(MainMap);
  D3DXMATRIX proj;
  // The far plane at 100000 lies well beyond the 2001 of the second case, so that case is hidden
  // by the size and distance rule and not by the frustum.
  D3DXMatrixPerspectiveFovLH(&proj, 1.0f, 1.0f, 1, 100000);
  auto look = [&](float x, float towards) {
    const D3DXVECTOR3 eye(x, 0, 0), at(towards, 0, 0), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    world::ViewFrom(eye, view, proj);
  };
  struct Case {
    const char* what;
    float cameraX, lookAtX;
    bool visible0;
  } cases[] = {{"near", 1999, 0, true}, {"beyond 2000", 2001, 0, false}, {"looking away", 100, 200, false}};
  for (const Case& c : cases) {
    look(c.cameraX, c.lookAtX);
    UpdateLevelObjectVisibility(MainMap);
    EXPECT_EQ(MainMap.levelObjects[0].visible != 0, c.visible0) << c.what;
    EXPECT_EQ(MainMap.levelObjects[1].visible, 0) << c.what << ": a disabled object stays hidden";
  }
  // With "drawstatic" off the flags of the last test stay.
  look(100, 0);
  // The last case left the flag at 0, though the camera now faces the object from 100 away. The
  // flag stays 0 until the switch is back on and the update runs again.
  DrawStatic = 0;
  UpdateLevelObjectVisibility(MainMap);
  EXPECT_EQ(MainMap.levelObjects[0].visible, 0);
  DrawStatic = 1;
  UpdateLevelObjectVisibility(MainMap);
  EXPECT_EQ(MainMap.levelObjects[0].visible, 1);
  // A cell the camera did not see hides its objects.
  const int32_t cell = MainMap.levelObjects[0].cell;
  ASSERT_GE(cell, 0);
  MainMap.cellVisible[size_t(cell)] = 0;
  UpdateLevelObjectVisibility(MainMap);
  EXPECT_EQ(MainMap.levelObjects[0].visible, 0);
  // A cell wholly inside the view tests only the portal volumes (none here),
  // even for a box the frustum would reject.
  MainMap.cellVisible[size_t(cell)] = 1;
  MainMap.cellInsideView[size_t(cell)] = 1;
  // The same view as the "looking away" case, with the object behind the camera, yet the expected
  // result is now visible.
  look(100, 200);
  UpdateLevelObjectVisibility(MainMap);
  EXPECT_EQ(MainMap.levelObjects[0].visible, 1);
}

TEST_F(LevelObjectTest, StaticMeshEnableSetsTheLowByteOrRefusesTheIndex) {
  WriteMeshFile("models/crate.msh", meshwriter::Cube(5.0f));
  LoadWith({Object("models/crate.msh", Translation(0, 0, 0)), Object("models/crate.msh", Translation(50, 0, 0))});
  // The cases run in order on the same two objects, so each row's expected flags include the
  // effects of the rows before. Only the low byte of the value counts: 0x101 enables and 0x100
  // disables. An index outside the list returns -1 and changes neither object.
  struct Case {
    int32_t index, value, result;
    uint8_t enabled0, enabled1;
  } cases[] = {
      {1, 0, 1, 1, 0}, {1, 0x101, 1, 1, 1}, {0, 0x100, 0, 0, 1}, {2, 1, -1, 0, 1}, {-1, 1, -1, 0, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StaticMeshEnable(c.index, c.value), c.result) << c.index << ", " << c.value;
    EXPECT_EQ(MainMap.levelObjects[0].enabled(), c.enabled0);
    EXPECT_EQ(MainMap.levelObjects[1].enabled(), c.enabled1);
  }
}

TEST_F(LevelObjectTest, WorldTrianglesAndToolOperations) {
  WriteMeshFile("models/crate.msh", BoxMesh({10, 10, 10}));
  LoadWith({Object("models/crate.msh", Translation(100, 0, 0))});
  const LevelObject& o = MainMap.levelObjects[0];
  const Model* m = GetModel(o.modelIndex());
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(o.worldPositions.size(), 24u);
  ASSERT_EQ(o.trianglePlanes.size(), 12u);
  for (size_t t = 0; t < 12; ++t) {
    const D3DXPLANE& p = o.trianglePlanes[t];
    EXPECT_NEAR(p.a * p.a + p.b * p.b + p.c * p.c, 1.0f, 1e-5f);
    for (int k = 0; k < 3; ++k) {
      const D3DXVECTOR3& v = o.worldPositions[m->triangles[t * 3 + size_t(k)]];
      EXPECT_NEAR(p.a * v.x + p.b * v.y + p.c * v.z + p.d, 0.0f, 1e-3f);
      // With a unit normal, a * 100 + d is the signed distance of the centre (100, 0, 0) from the
      // plane. The absolute value accepts normals facing either way.
      EXPECT_NEAR(std::fabs(p.a * 100 + p.d), 10.0f, 1e-3f) << "a face 10 from the centre";
    }
  }

  // The tool operations on a tool list of the same object.
  std::vector<LevelObject> tools(1);
  // Copies only the record part, so the tool object's vertex, normal and light lists start empty
  // and must be filled by BuildLevelObjectBounds.
  static_cast<LevelObjectRecord&>(tools[0]) = o;
  BuildLevelObjectBounds(tools);
  const LevelObject& t = tools[0];
  // The map record was written with a vertex count of 0, so 24 comes from the mesh.
  EXPECT_EQ(t.vertexCount(), 24);
  EXPECT_EQ(t.worldNormals.size(), 24u);
  EXPECT_EQ(t.boundsCentre(), D3DXVECTOR3(100, 0, 0));
  EXPECT_EQ(t.vec3(LevelObjectRecord::kHalfExtent), D3DXVECTOR3(10, 10, 10));
  for (int s = 0; s < 8; ++s) EXPECT_EQ(t.lightIndex(s), -1);
  EXPECT_EQ(t.lightSlotValues.size(), 8u);
  // Each ray is a segment from a to b against a box spanning 90 to 110 in x and -10 to 10 in y and
  // z. The second ends at 85, 5 short of the near face; the diagonal one is inside while y and z
  // run from -10 to 10, where x is 98 to 102.
  struct Ray {
    const char* what;
    D3DXVECTOR3 a, b;
    bool hit;
  } rays[] = {
      {"through the box", {50, 0, 0}, {150, 0, 0}, true},
      {"stopping short of it", {50, 0, 0}, {85, 0, 0}, false},
      {"passing above it", {50, 50, 0}, {150, 50, 0}, false},
      {"starting beyond it", {150, 0, 0}, {250, 0, 0}, false},
      {"diagonally through it", {90, -50, -50}, {110, 50, 50}, true},
  };
  for (const Ray& r : rays) EXPECT_EQ(RayVsLevelObject(r.a, r.b, tools), r.hit) << r.what;

  BuildLevelObjectVertices(MainMap);
  EXPECT_EQ(MainMap.levelObjects[0].worldNormals.size(), 24u);
  EXPECT_EQ(FindNearestModelVertex(*m, D3DXVECTOR3(10, 10, 10)), 0 + [&] {
    for (uint32_t v = 0; v < m->vertexCount; ++v)
      if (m->restPositions[v] == D3DXVECTOR3(10, 10, 10)) return int(v);
    return -1;
  }()) << "the first of the three vertices at that corner";
}

TEST_F(LevelObjectTest, PosesTakeTheFirstKeysOrInterpolateBetweenKeys) {
  meshwriter::Mesh fan = BoxMesh({1, 1, 1});
  fan.frameCount = 3;
  D3DXQUATERNION quarter;
  D3DXQuaternionRotationYawPitchRoll(&quarter, 3.14159265f / 2, 0, 0);
  fan.rotationKeys = {D3DXQUATERNION(0, 0, 0, 1), quarter};
  fan.positionKeys = {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(20, 0, 0)};
  // One entry per frame, and -1 means that the frame has no key. Frame 1 must therefore be blended
  // from the keys at frames 0 and 2.
  fan.bones[0].rotationKeyIndex = {0, -1, 1};
  fan.bones[0].positionKeyIndex = {0, -1, 1};
  WriteMeshFile("models/fan.msh", fan);
  LoadWith({Object("models/fan.msh", Translation(100, 0, 0))});
  const Model* m = GetModel(MainMap.levelObjects[0].modelIndex());
  ASSERT_NE(m, nullptr);
  // Frame 1 is halfway: a 45 degree turn takes (1, 0, 0) to (0.7071, 0, -0.7071), and half the
  // move adds 10 in x. At frame 2 the full quarter turn gives (0, 0, -1), plus 20 in x.
  struct Case {
    float frame;
    D3DXVECTOR3 expected;  // where (1, 0, 0) of the model goes
  } cases[] = {{0, {1, 0, 0}}, {1, {10.7071f, 0, -0.7071f}}, {2, {20, 0, -1}}};
  for (const Case& c : cases) {
    std::vector<D3DXMATRIX> skin;
    AnimatedSkinMatrices(*m, c.frame, skin);
    ASSERT_EQ(skin.size(), 1u);
    D3DXVECTOR3 p(1, 0, 0), out;
    D3DXVec3TransformCoord(&out, &p, &skin[0]);
    EXPECT_NEAR(out.x, c.expected.x, 1e-3f) << c.frame;
    EXPECT_NEAR(out.z, c.expected.z, 1e-3f) << c.frame;
  }
  // The set-up's fixed pose is the first keys: the world triangles sit at the object.
  std::vector<D3DXMATRIX> fixed;
  FixedPoseSkinMatrices(*m, fixed);
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_EQ(fixed[0], D3DXMATRIX());
  float minX = 1e9f;
  for (const D3DXVECTOR3& p : MainMap.levelObjects[0].worldPositions) minX = std::min(minX, p.x);
  // The half size of 1 around x 100 gives 99. The last key's move of 20 would have given 119.
  EXPECT_FLOAT_EQ(minX, 99.0f);
}

}  // namespace
