// Wound decals on the skinned copy and the faces that receive projected shadows.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "load3d/LevelMap.h"
#include "persons/Persons.h"
#include "PersonsWorld/ModelRender.h"
#include "PersonsWorld/ShadowReceivers.h"
#include "tests/persons_world/ModelFixture.h"
#include "persons/PersonSlots.h"

namespace {

// A person in slot 0 whose model (slot 0) is a flat grid of triangles facing
// -z, skinned into its system-memory copy (32-byte records).
struct WoundFixture : ::testing::Test {
  // Backing storage for the model's skinCache, which is a raw pointer into this vector. Resizing
  // it after SetUp would leave that pointer dangling.
  std::vector<float> skin;
  void SetUp() override {
    auto m = worldfixture::MakeModel(0, 2);
    // That makes 41 x 41 = 1681 corners and 3200 triangles, so the highest index, 1680, fits in
    // uint16_t.
    const int n = 40;  // 40 x 40 quads, two triangles each
    std::vector<D3DXVECTOR3> pts;
    for (int y = 0; y <= n; ++y)
      for (int x = 0; x <= n; ++x) pts.push_back(D3DXVECTOR3(float(x), float(y), 0));
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // For the first quad a = 0, b = 1, c = 41 and d = 42. The edges of (a, c, b) are (0,1,0)
        // and (1,0,0), whose cross product is (0,0,-1); (b, c, d) comes out the same way.
        const uint16_t a = uint16_t(y * (n + 1) + x), b = uint16_t(a + 1), c = uint16_t(a + n + 1), d = uint16_t(c + 1);
        // Normal (e1 x e2) of (a, c, b) points to -z in this left-handed sense.
        for (uint16_t v : {a, c, b, b, c, d}) m->triangles.push_back(v);
      }
    m->triangleCount = uint32_t(m->triangles.size() / 3);
    m->vertexCount = m->vertexCapacity = uint32_t(pts.size());
    // Only sized here: the grid coordinates go into skin, so the hits have to be measured against
    // the skinned copy.
    m->positions.assign(pts.size(), Vec4f{});
    skin.assign(pts.size() * 8, 0.0f);
    for (size_t i = 0; i < pts.size(); ++i) {
      // Eight floats per record, matching the 32-byte stride: position in 0 to 2, a 1 in slot 3,
      // and the -z normal's z component in slot 6.
      skin[i * 8] = pts[i].x, skin[i * 8 + 1] = pts[i].y, skin[i * 8 + 2] = pts[i].z, skin[i * 8 + 3] = 1;
      skin[i * 8 + 6] = -1;
    }
    m->skinCache = skin.data();
    m->vertexStride = 32;
    // With an identity matrix, the tests can give hit points directly in grid coordinates.
    D3DXMatrixIdentity(&m->lastWorld);
    m->loaded = 1;
    g_Models.models[0] = std::move(m);
    g_Models.count = 1;
    auto p = std::make_unique<Person>();
    p->slotUsed = 1;
    p->modelIndex = 0;
    g_Persons.persons[0] = std::move(p);
    NotePersonFilled(0);
    g_Persons.count = 1;
  }
  void TearDown() override {
    // The fixture owns the buffer, so the model lets go of it before being destroyed.
    g_Models.models[0]->skinCache = nullptr;
    g_Models.models[0].reset();
    g_Models.count = 0;
    g_Persons.persons[0].reset();
    g_Persons.count = 0;
  }
  Person& P() { return *g_Persons.persons[0]; }
  void Hit(const D3DXVECTOR3& at, const D3DXVECTOR3& dir, float radius) {
    P().woundPoint = at, P().woundDir = dir, P().woundRadius = radius;
    AddPersonWoundDecals(0);
  }
};

TEST_F(WoundFixture, AHitMarksTheNearTrianglesFacingIt) {
  Hit(D3DXVECTOR3(20, 20, 0), D3DXVECTOR3(0, 0, 1), 2.0f);
  const uint32_t first = P().woundTriangleCount;
  EXPECT_GT(first, 0u);
  EXPECT_LT(first, 60u) << "only triangles with a corner within the radius";
  // The corners' coordinates come from the planar projection around the hit.
  for (uint32_t t = 0; t < first; ++t)
    for (int k = 0; k < 2; ++k) EXPECT_NEAR(P().woundUVs[t * 6 + k], 0.5f, 1.0f);
  // The direction now runs along the face normals instead of against them. The count accumulates
  // across hits, so an unchanged value means nothing was appended.
  Hit(D3DXVECTOR3(20, 20, 0), D3DXVECTOR3(0, 0, -1), 2.0f);
  EXPECT_EQ(P().woundTriangleCount, first) << "a hit from behind every nearby face adds nothing";
}

TEST_F(WoundFixture, WoundsStopAt4096Triangles) {
  // Presetting the counter leaves room for a single triangle without needing thousands of hits;
  // the second hit then meets a full list.
  P().woundTriangleCount = 4095;
  Hit(D3DXVECTOR3(20, 20, 0), D3DXVECTOR3(0, 0, 1), 5.0f);
  EXPECT_EQ(P().woundTriangleCount, 4096u) << "one more triangle fits";
  Hit(D3DXVECTOR3(10, 10, 0), D3DXVECTOR3(0, 0, 1), 5.0f);
  EXPECT_EQ(P().woundTriangleCount, 4096u);
}

TEST(ShadowReceivers, ListsStopAt7990VerticesAndSkipFacesAwayFromTheLight) {
  LevelMap map;
  map.cellVisible.fill(0);
  map.cellVisible[0] = 1;
  map.cells[0].objectIndices = {0};
  map.cells[0].boundsMin = D3DXVECTOR3(-1e4f, -1e4f, -1e4f);
  map.cells[0].boundsMax = D3DXVECTOR3(1e4f, 1e4f, 1e4f);
  MapObject o;
  o.boundsMin = D3DXVECTOR3(-100, -1, -100), o.boundsMax = D3DXVECTOR3(100, 1, 100);
  for (int i = 0; i < 3000; ++i) {
    MapFace f;
    f.firstVertex = uint32_t(o.vertices.size());
    // Every tenth face points away from the light. Those indices are even, so all 300 are
    // triangles and no quad is culled.
    f.planeNormal = D3DXVECTOR3(0, i % 10 == 0 ? -1.0f : 1.0f, 0);
    f.flags = (i % 2) ? FaceQuad : 0;
    for (int k = 0; k < f.cornerCount(); ++k) {
      MapVertex v;
      // A face's corners all lie on one line, so its facing can't be derived from positions and
      // must come from planeNormal.
      v.position = D3DXVECTOR3(float(k), 0, float(i % 50));
      o.vertices.push_back(v);
    }
    o.faces.push_back(f);
  }
  map.objects.push_back(o);
  ShadowReceiverList list;
  CollectShadowReceivers(map, D3DXVECTOR3(-250, -250, -250), D3DXVECTOR3(250, 250, 250), D3DXVECTOR3(0, 1, 0),
                         nullptr, list);
  EXPECT_EQ(list.quads.size(), 6000u) << "1500 quads, all facing the light";
  EXPECT_EQ(list.triangles.size(), 3600u) << "1200 of 1500 triangles face the light";
  // Three times the faces: both lists stop at the limit.
  for (int i = 0; i < 6000; ++i) map.objects[0].faces.push_back(map.objects[0].faces[size_t(i % 3000)]);
  CollectShadowReceivers(map, D3DXVECTOR3(-250, -250, -250), D3DXVECTOR3(250, 250, 250), D3DXVECTOR3(0, 1, 0),
                         nullptr, list);
  EXPECT_LE(list.quads.size(), 7990u);
  // Only whole faces are stored: 1997 quads give 7988 vertices and 2663 triangles give 7989, while
  // one more of either would make 7992.
  EXPECT_EQ(list.quads.size(), 7988u);
  EXPECT_EQ(list.triangles.size(), 7989u);
}

TEST(ShadowReceivers, TheLightViewUsesAPositiveNearPlane) {
  // This must run before ShadowReceiverPlanes, which takes no arguments and returns the planes of
  // the view built here.
  BuildShadowLightView(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(0, 0, 0), 0.78539819f, 1000);
  const D3DXPLANE* p = ShadowReceiverPlanes();
  // The eye itself lies behind the near plane; a point below it is inside all five.
  EXPECT_LT(p[4].a * 0 + p[4].b * 100 + p[4].c * 0 + p[4].d, 0);
  EXPECT_FALSE(BoxOutsidePlanes(D3DXVECTOR3(-1, 0, -1), D3DXVECTOR3(1, 1, 1), p, 5));
  EXPECT_TRUE(BoxOutsidePlanes(D3DXVECTOR3(500, 0, 500), D3DXVECTOR3(501, 1, 501), p, 5));
}

}  // namespace
