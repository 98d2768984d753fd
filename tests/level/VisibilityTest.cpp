// The level visibility of a view on a small level loaded from a map file: two
// zones (cells), a portal quad between them, batches with a light layer, a
// caustic triangle and a back-facing polygon; then the level lights: their
// animation, the colour at a point and the loader's nearest-light search.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "Render/Lights.h"
#include "Render/Portals.h"
#include "Sound/Sound.h"
#include "load3d/LevelLights.h"
#include "load3d/LevelVisibility.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"

namespace {

constexpr float kPi = 3.14159265358979323846f;
const D3DXVECTOR3 kEye(50, 50, 0);

// A quad in the plane z = `z` spanning x0..x1, y0..y1; facing the eye (-z)
// unless `away`.
void AddQuad(MapFileObject& o, float x0, float x1, float y0, float y1, float z, uint16_t material, bool away,
             uint32_t extraFlags = 0) {
  const uint16_t first = uint16_t(o.positions.size());
  o.positions.insert(o.positions.end(), {{x0, y0, z}, {x0, y1, z}, {x1, y0, z}, {x1, y1, z}});
  for (int k = 0; k < 4; ++k) o.coords.push_back({float(k & 1), float(k >> 1), 0.5f, 0.5f});
  MapFileFace f;
  f.firstVertex = first;
  f.flags = FACE_FILE_QUAD | extraFlags;
  f.material = material;
  f.normal = D3DXVECTOR3(0, 0, away ? 1.0f : -1.0f);
  o.faces.push_back(f);
}

void AddTriangle(MapFileObject& o, const D3DXVECTOR3& a, const D3DXVECTOR3& b, const D3DXVECTOR3& c,
                 uint32_t flags) {
  const uint16_t first = uint16_t(o.positions.size());
  o.positions.insert(o.positions.end(), {a, b, c});
  for (int k = 0; k < 3; ++k) o.coords.push_back({0, 0, 0, 0});
  MapFileFace f;
  f.firstVertex = first;
  f.flags = flags;
  f.material = 0;
  f.normal = D3DXVECTOR3(0, 0, -1);
  o.faces.push_back(f);
}

void Bounds(MapFileObject& o) {
  o.boundsMin = D3DXVECTOR3(1e9f, 1e9f, 1e9f);
  o.boundsMax = D3DXVECTOR3(-1e9f, -1e9f, -1e9f);
  for (const auto& p : o.positions) {
    o.boundsMin = D3DXVECTOR3(std::min(o.boundsMin.x, p.x), std::min(o.boundsMin.y, p.y), std::min(o.boundsMin.z, p.z));
    o.boundsMax = D3DXVECTOR3(std::max(o.boundsMax.x, p.x), std::max(o.boundsMax.y, p.y), std::max(o.boundsMax.z, p.z));
  }
}

LevelLight PointLight(const D3DXVECTOR3& at, float start, float end, const D3DXVECTOR3& colour) {
  LevelLight l;
  l.setEnabled(1);
  l.setType(LevelLight::Point);
  l.setColour(colour);
  l.setLevel(1);
  l.setNearDistance(start);
  l.setFarDistance(end);
  l.setPosition(at);
  l.setAnimationKind(0xFF);
  return l;
}

// Zone A (the open room): object 0 with a quad facing the eye at z = 120 on
// the left of the screen (light layer of light 2), a caustic triangle, and a
// back-facing quad of the back-face-culled material 1. Zone B: object 1, a
// quad at z = 320 on the right of the screen, behind a portal at z = 200 that
// covers the whole view.
MapFile TwoZoneLevel() {
  MapFile m;
  m.boundsMin = D3DXVECTOR3(-400, -400, 0);
  m.boundsMax = D3DXVECTOR3(400, 400, 400);
  MapFileObject a;
  AddQuad(a, -30, 40, 20, 80, 120, 0, false);
  MapFileLayer layer;
  layer.lightmap = 0;
  layer.key = 2;
  for (int k = 0; k < 4; ++k) layer.uv[k][0] = layer.uv[k][1] = 0.25f * k;
  a.faces[0].layers.push_back(layer);
  AddTriangle(a, {0, 30, 125}, {0, 40, 125}, {10, 30, 125}, 0x20);
  AddQuad(a, -20, 0, 40, 60, 130, 1, true);
  Bounds(a);
  MapFileObject b;
  AddQuad(b, 60, 300, -50, 150, 320, 0, false);
  Bounds(b);
  m.objects = {a, b};
  m.lightmaps.push_back(fixture::Lightmap(m.version, 4, 0.5f));
  MapMaterial open, culled;
  open.setName("open");
  culled.setName("culled");
  culled.setCullBackFaces(1);
  m.materials = {open, culled};
  LevelLight sun;
  sun.setEnabled(1);
  sun.setType(LevelLight::Directional);
  sun.setColour(D3DXVECTOR3(0.8f, 0.8f, 0.8f));
  sun.setLevel(1);
  sun.setDirection(D3DXVECTOR3(0, -1, 0));
  sun.setAnimationKind(0xFF);
  m.lights = {sun, PointLight({0, 50, 100}, 10, 100, {1, 1, 1}), PointLight({10, 50, 110}, 10, 100, {1, 0.5f, 0.25f})};
  MapPortal portal;
  const float h = 600;
  portal.setCorner(0, D3DXVECTOR3(50 - h, 50 - h, 200));
  portal.setCorner(1, D3DXVECTOR3(50 - h, 50 + h, 200));
  portal.setCorner(2, D3DXVECTOR3(50 + h, 50 + h, 200));
  portal.setCorner(3, D3DXVECTOR3(50 + h, 50 - h, 200));
  m.portals = {portal};
  return m;
}

class VisibilityTest : public LevelTest {
 protected:
  ScopedServices services;
  void SetUp() override {
    LevelTest::SetUp();
    DrawWorld = 1;
    PortalsMode = 1;
    ViewMoved = 1;
    ScreenWidth = 640;  // edges of 30 pixels make a volume
    DynamicLightRenderList.count = 0;
    WriteMap("maps/two.map", TwoZoneLevel());
    ASSERT_TRUE(LoadMap(&MainMap, "maps/two.map", 2));
    g_Camera = CameraState();
    g_Camera.eye = kEye;
    g_Camera.target = kEye + D3DXVECTOR3(0, 0, 1);
    D3DXMatrixLookAtLH(&g_Camera.view, &g_Camera.eye, &g_Camera.target, &g_Camera.up);
    D3DXMatrixPerspectiveFovLH(&g_Camera.projection, kPi / 2, 1, 1, 1000);
    ViewFarDistance = 1000;
  }
  void TearDown() override {
    UnlockLevelViewBuffers(MainMap);
    LevelPortalQuads.clear();
    DynamicLightRenderList.count = 0;
    PortalsMode = 1;
    DrawWorld = 1;
    LevelTest::TearDown();
  }
  // One view as the world view runs it.
  void View(bool moved) {
    ViewMoved = moved ? 1 : 0;
    BuildFrustumPlanes();
    ResetLevelViewCounts(MainMap, moved);
    DetermineLevelVisibility(MainMap);
  }
  RenderBatch& BatchOf(int object, int face) {
    return MainMap.batches[MainMap.objects[size_t(object)].faces[size_t(face)].materialSlot];
  }
  std::vector<uint16_t> Indices(RenderBatch& b) {
    std::vector<uint16_t> out(size_t(b.visibleTriangles) * 3);
    if (b.indexCursor) std::memcpy(out.data(), b.indexCursor, out.size() * 2);
    return out;
  }
};

TEST_F(VisibilityTest, PortalHidesTheFarZoneAndBackFacesAreDropped) {
  ASSERT_EQ(LevelPortalQuads.size(), 1u);
  View(true);
  EXPECT_EQ(PortalVolumeCount, 1);
  const MapObject& a = MainMap.objects[0];
  const MapObject& b = MainMap.objects[1];
  EXPECT_EQ(a.faceVisible[0], 1);
  EXPECT_EQ(a.faceVisible[1], 1);
  EXPECT_EQ(a.faceVisible[2], 0);  // back-facing, culled material
  EXPECT_LT(a.faceDistance[2], 0);
  EXPECT_EQ(b.faceVisible[0], 0);
  EXPECT_EQ(MainMap.objectVisible[1], 0);
  // Quad (2 triangles) and caustic triangle of material 0's batch.
  RenderBatch& batch = BatchOf(0, 0);
  EXPECT_EQ(batch.visibleTriangles, 3u);
  const uint16_t base = a.faces[0].batchVertexBase;
  const std::vector<uint16_t> want = {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2),
                                      uint16_t(base + 1), uint16_t(base + 3)};
  std::vector<uint16_t> got = Indices(batch);
  EXPECT_EQ(std::vector<uint16_t>(got.begin(), got.begin() + 6), want);
  EXPECT_EQ(BatchOf(0, 2).visibleTriangles, 0u);
  EXPECT_FLOAT_EQ(VisibleLevelBoundsMin.z, 120);
  EXPECT_FLOAT_EQ(VisibleLevelBoundsMax.z, 125);
  // The caustic set takes the triangle in its list part.
  EXPECT_EQ(MainMap.special[SpecialCaustic].listCount, 3u);
  UnlockLevelViewBuffers(MainMap);

  // Without volumes the far zone shows.
  PortalsMode = 0;
  View(true);
  EXPECT_EQ(b.faceVisible[0], 1);
  EXPECT_EQ(batch.visibleTriangles, 5u);
}

TEST_F(VisibilityTest, StaticCameraKeepsListsWhileLightsChange) {
  LevelLight& layerLight = *MainMap.lights[2];
  View(true);
  RenderBatch& batch = BatchOf(0, 0);
  const std::vector<uint16_t> first = Indices(batch);
  // The layer of light 2 is lit: one quad in the indexed part.
  EXPECT_EQ(batch.layerIndexedCount, 4u);
  EXPECT_EQ(batch.layerUsed, 6u);
  ASSERT_NE(batch.layerData, nullptr);
  uint32_t colour;
  std::memcpy(&colour, batch.layerData + 12, 4);
  EXPECT_EQ(colour, 0xFFFF7F3Fu);
  float second[2];
  std::memcpy(second, batch.layerData + 32 + 24, 8);  // corner 1's layer coordinates
  EXPECT_FLOAT_EQ(second[0], 0.25f);
  UnlockLevelViewBuffers(MainMap);

  struct Step {
    uint8_t animKind;
    uint32_t layerVertices;
  } steps[] = {{8, 0}, {7, 4}, {8, 0}};
  for (const Step& s : steps) {
    layerLight.setAnimationKind(s.animKind);
    AnimateLevelLights(MainMap);
    View(false);
    EXPECT_EQ(batch.layerIndexedCount, s.layerVertices) << int(s.animKind);
    EXPECT_EQ(batch.visibleTriangles, 3u);
    EXPECT_EQ(batch.indexCursor, nullptr);  // the lists were not rewritten
    UnlockLevelViewBuffers(MainMap);
  }
  // The kept list is the first view's.
  View(true);
  EXPECT_EQ(Indices(batch), first);
}

TEST_F(VisibilityTest, DrawWorldOffEmptiesTheStreams) {
  View(true);
  UnlockLevelViewBuffers(MainMap);
  DrawWorld = 0;
  View(false);
  RenderBatch& batch = BatchOf(0, 0);
  EXPECT_EQ(batch.layerUsed, 0u);
  EXPECT_EQ(MainMap.special[SpecialCaustic].used, 0u);
  EXPECT_EQ(batch.visibleTriangles, 3u);  // a static camera draws the last lists
  View(true);
  EXPECT_EQ(batch.visibleTriangles, 0u);
}

TEST_F(VisibilityTest, DynamicLightsLightTouchedPolygons) {
  // A light 20 units in front of the open quad; another of kind 1; one far off.
  AddDynamicLight(D3DXVECTOR3(0, 50, 100), 40, 0xFF00FF00, 0, 0, 0, 0, nullptr, -1, 0);
  AddDynamicLight(D3DXVECTOR3(0, 50, 100), 40, 0xFF00FF00, 1, 0, 0, 0, nullptr, -1, 0);
  AddDynamicLight(D3DXVECTOR3(5000, 50, 100), 40, 0xFF00FF00, 0, 0, 0, 0, nullptr, -1, 0);
  CommitDynamicLights();
  BuildFrustumPlanes();
  PrepareDynamicLights();
  View(true);
  const SpecialBuffer& dl = MainMap.special[SpecialDynamicLight];
  const DynamicLightList& list = DynamicLightRenderList;
  EXPECT_EQ(list.lights[0].touchesVisibleNode, 1u);
  EXPECT_EQ(list.lights[2].touchesVisibleNode, 0u);
  // The quad and the caustic triangle, once each (kind 1 is left out).
  EXPECT_EQ(dl.indexedCount, 4u);
  EXPECT_EQ(dl.listCount, 3u);
  ASSERT_NE(dl.data, nullptr);
  float uv[3];
  std::memcpy(uv, dl.data + 16, 12);  // corner 0 of the quad at (-30, 20, 120)
  EXPECT_FLOAT_EQ(uv[0], 30.0f / 80 + 0.5f);
  EXPECT_FLOAT_EQ(uv[1], -20.0f / 80 + 0.5f);
  EXPECT_FLOAT_EQ(uv[2], 30.0f / 80 + 0.5f);
  uint32_t colour;
  std::memcpy(&colour, dl.data + 16000 * 32 + 12, 4);
  EXPECT_EQ(colour, 0xFF00FF00u);
  UnlockLevelViewBuffers(MainMap);

  // Near the set's stops (11,900 list and 15,900 quad vertices) the first
  // light still gets in, the second (a copy) does not.
  DynamicLightRenderList.lights[1].kind = 0;
  ViewMoved = 1;
  BuildFrustumPlanes();
  ResetLevelViewCounts(MainMap, true);
  SpecialBuffer& set = MainMap.special[SpecialDynamicLight];
  set.listCount = 11899;
  set.indexedCount = 15899;
  DetermineLevelVisibility(MainMap);
  EXPECT_EQ(set.listCount, 11902u);
  EXPECT_EQ(set.indexedCount, 15903u);
  UnlockLevelViewBuffers(MainMap);

  // Deferred shading: no dynamic-light set.
  GameConfig.deffered = 1;
  View(true);
  EXPECT_EQ(dl.used, 0u);
  GameConfig.deffered = 0;
}

TEST_F(VisibilityTest, ThePersonLightsStartAgainWithTheLevel) {
  EXPECT_EQ(AddPersonLight(0, 1, 0, 50, 0, D3DXVECTOR3(0, 0, 1), 0xFFFFFFFF, D3DXVECTOR3(0, 0, 0)), 0);
  EXPECT_EQ(AddPersonLight(0, 2, 0, 50, 0, D3DXVECTOR3(0, 0, 1), 0xFFFFFFFF, D3DXVECTOR3(0, 0, 0)), 1);
  ASSERT_TRUE(LoadMap(&MainMap, "maps/two.map", 2));
  EXPECT_EQ(AddPersonLight(0, 1, 0, 50, 0, D3DXVECTOR3(0, 0, 1), 0xFFFFFFFF, D3DXVECTOR3(0, 0, 0)), 0);
  EXPECT_EQ(AddPersonLight(0, 2, 0, 50, 0, D3DXVECTOR3(0, 0, 1), 0xFFFFFFFF, D3DXVECTOR3(0, 0, 0)), 1);
  ClearPersonLights();
}

// A batch of more than 65,535 vertices takes 32-bit indices that reach past
// 65,535.
TEST_F(VisibilityTest, LargeBatchesIndexPast16Bits) {
  MapFile m;
  m.boundsMin = D3DXVECTOR3(0, 0, 100);
  m.boundsMax = D3DXVECTOR3(100, 100, 101);
  for (int o = 0; o < 2; ++o) {
    MapFileObject obj;
    for (int q = 0; q < 8200; ++q) AddQuad(obj, 40, 41, 40, 41, 100.5f, 0, false);
    Bounds(obj);
    m.objects.push_back(obj);
  }
  m.lightmaps.push_back(fixture::Lightmap(m.version, 4, 0.5f));
  MapMaterial mat;
  mat.setName("one");
  m.materials = {mat};
  WriteMap("maps/big.map", m);
  ASSERT_TRUE(LoadMap(&MainMap, "maps/big.map", 2));
  RenderBatch& batch = MainMap.batches[0];
  ASSERT_EQ(batch.index32, 1);
  EXPECT_EQ(MainMap.objects[1].faces.back().batchVertexBase, 65596u);
  View(true);
  ASSERT_EQ(batch.visibleTriangles, 32800u);
  ASSERT_NE(batch.indexCursor, nullptr);
  uint32_t last[6];
  std::memcpy(last, batch.indexCursor + (size_t(32800) * 3 - 6) * 4, sizeof last);
  EXPECT_EQ(last[0], 65596u);
  EXPECT_EQ(last[5], 65599u);
}

// The index lists drawn through the fixed-function path and read back: the
// open zone's quad shows on the left, the zone behind the portal does not.
TEST_F(VisibilityTest, DrawnListsShowTheOpenZoneOnly) {
  auto draw = [&]() {
    View(true);
    UnlockLevelViewBuffers(MainMap);
    RenderBatch& batch = BatchOf(0, 0);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0);
    dev_->BeginScene();
    dev_->SetTransform(D3DTS_VIEW, &g_Camera.view);
    dev_->SetTransform(D3DTS_PROJECTION, &g_Camera.projection);
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    dev_->SetTransform(D3DTS_WORLD, &id);
    dev_->SetRenderState(D3DRS_LIGHTING, 0);
    dev_->SetRenderState(D3DRS_ZENABLE, 0);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->SetTexture(0, nullptr);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    dev_->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    dev_->SetFVF(0x202);
    dev_->SetStreamSource(0, batch.baseStream, 0, 28);
    dev_->SetIndices(batch.indexBuffer);
    EXPECT_EQ(dev_->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, batch.vertexCount, 0, batch.visibleTriangles),
              D3D_OK);
    dev_->EndScene();
    IDirect3DSurface9* bb = nullptr;
    dev_->GetBackBuffer(0, 0, 0, &bb);
    std::vector<uint8_t> px;
    bb->Read(px);
    bb->Release();
    return px;
  };
  auto lit = [](const std::vector<uint8_t>& px, int x, int y) {
    // Rows may come bottom-up; the test points are symmetric in y.
    uint32_t v;
    std::memcpy(&v, &px[(size_t(y) * 32 + size_t(x)) * 4], 4);
    return (v & 0x00FFFFFF) != 0;
  };
  std::vector<uint8_t> px = draw();
  ASSERT_EQ(px.size(), 32u * 32u * 4u);
  EXPECT_TRUE(lit(px, 10, 16));   // the open zone's quad
  EXPECT_FALSE(lit(px, 24, 16));  // the far quad, behind the portal
  EXPECT_FALSE(lit(px, 2, 2));
  PortalsMode = 0;
  px = draw();
  EXPECT_TRUE(lit(px, 10, 16));
  EXPECT_TRUE(lit(px, 24, 16));
}

// The level lights, without a map file.

class LevelLightTest : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    RenderDevice = nullptr;
    LevelAmbientColour = 0x20202020;
    SetLevelLightList(&lights_);
    DynamicLightRenderList.count = 0;
    g_Camera = CameraState();
    SunLightIndex = -1;
    GameConfig = GameConfigData();
    SmoothFrameFactor = 1;
  }
  void TearDown() override {
    SetLevelLightList(&MainMap.lights);
    SunLightIndex = -1;
  }
  LevelLight& Add(const LevelLight& l) {
    lights_.push_back(std::make_unique<LevelLight>(l));
    return *lights_.back();
  }
  std::vector<std::unique_ptr<LevelLight>> lights_;
};

uint8_t Red(uint32_t c) { return uint8_t(c >> 16); }

TEST_F(LevelLightTest, ColourAtAPoint) {
  // Unlit: the ambient colour alone.
  EXPECT_EQ(GetLightColorAtPoint(D3DXVECTOR3(0, 0, 0), 0, 1, 0, 0), 0x20202020u);
  EXPECT_FLOAT_EQ(GetLightLevelAtPoint(D3DXVECTOR3(0, 0, 0), 0), 32.0f / 255);
  // A point light: full strength up to 10, none at 100 (d^2 < end^2 fails).
  Add(PointLight({0, 0, 0}, 10, 100, {0.2f, 0.1f, 0}));
  struct Case {
    D3DXVECTOR3 p;
    float margin;
    uint8_t red;
  } cases[] = {
      {{5, 0, 0}, 0, uint8_t(int(0.6f * 255) + 32)},
      {{100, 0, 0}, 0, 32},
      {{100, 0, 0}, 1, 32},  // reached with a margin, at factor 0
      {{55, 0, 0}, 0, uint8_t(int(0.3f * 255) + 32)},
  };
  for (const Case& c : cases) EXPECT_NEAR(Red(GetLightColorAtPoint(c.p, c.margin, 1, 0, 0)), c.red, 1) << c.p.x;
  // A dynamic light reaches its own radius (factor 0 there).
  lights_.clear();
  AddDynamicLightImmediate(D3DXVECTOR3(0, 0, 0), 10, 0xFFFF0000, 0);
  EXPECT_EQ(Red(GetLightColorAtPoint(D3DXVECTOR3(10, 0, 0), 0, 1, 0, 0)), 32);
  EXPECT_EQ(Red(GetLightColorAtPoint(D3DXVECTOR3(0, 0, 0), 0, 1, 0, 0)), 255);
  // ... but only within 5000 units of the eye.
  g_Camera.eye = D3DXVECTOR3(6000, 0, 0);
  EXPECT_EQ(Red(GetLightColorAtPoint(D3DXVECTOR3(0, 0, 0), 0, 1, 0, 0)), 32);
}

TEST_F(LevelLightTest, ShadowedSunKeepsAnEighthUnlessHard) {
  LevelLight sun;
  sun.setEnabled(1);
  sun.setType(LevelLight::Directional);
  sun.setCast(2);
  sun.setColour(D3DXVECTOR3(0.8f, 0.8f, 0.8f));
  sun.setColourCopy(sun.colour());
  sun.setDirection(D3DXVECTOR3(0, -1, 0));
  sun.setSunPlane(D3DXPLANE(0, -1, 0, 1000));
  sun.setAnimationKind(7);
  sun.setPackedIntensity(0xFFFFFF);
  LevelLight& s = Add(sun);
  SunLightIndex = 0;
  D3DXVECTOR3 rayTo(0, 0, 0);
  g_App.physics.physicsSceneReady = [] { return true; };
  g_App.physics.rayCastAnyBetween = [&rayTo](const D3DXVECTOR3&, const D3DXVECTOR3& to, int, int) {
    rayTo = to;
    return true;
  };
  EXPECT_EQ(Red(GetLightColorAtPoint(D3DXVECTOR3(0, 0, 0), 0, 1, 1, 1)), 32);
  EXPECT_FLOAT_EQ(rayTo.y, 1000);  // toward the sun plane
  const uint32_t soft = GetLightColorAtPoint(D3DXVECTOR3(0, 0, 0), 0, 1, 1, 0);
  EXPECT_FLOAT_EQ(s.colourCopy().x, 0.1f);
  EXPECT_EQ(Red(soft), int(0.3f * 255) + 32);
  // Without the physics scene the level segment test (no collision map here) and the objects decide.
  g_App.physics.physicsSceneReady = [] { return false; };
  s.setColourCopy(s.colour());
  EXPECT_EQ(Red(GetLightColorAtPoint(D3DXVECTOR3(0, 0, 0), 0, 1, 1, 1)), 255);
}

TEST_F(LevelLightTest, MaterialAndLightAnimation) {
  LevelMap map;
  map.materials.resize(1);
  MapMaterial& m = map.materials[0];
  m.setMaterialUsed(1);
  m.setGlowMode(1);
  m.setGlowAnimKind(4);
  m.setGlowScale(1);
  m.setGlowAnimValue(0.9f);
  m.setGlowAnimSpeed(0.25f);
  AnimateLevelLights(map);
  EXPECT_EQ(m.glowLevel(), int(0.9f * 255));
  EXPECT_EQ(m.glowAnimValue(), 1.0f);  // passed 1: exactly 1, and back down
  EXPECT_EQ(m.glowAnimSpeed(), -0.25f);
  AnimateLevelLights(map);
  EXPECT_EQ(m.glowLevel(), 255);
  EXPECT_FLOAT_EQ(m.glowAnimValue(), 0.75f);

  struct Case {
    uint8_t kind;
    float value, speed;
    uint8_t fixed;
    int intensity;
    float valueAfter;
  } cases[] = {
      {1, 0.5f, 0.5f, 0, 127, 1.0f},   // pulse 0-1 from the value before the step
      {4, 0, 0, 0, 255, 0},            // on
      {8, 0, 0, 0, 0, 0},              // off
      {9, 0.9f, 0.5f, 0, 255, 1.0f},   // fade in, clamped
      {10, 0.2f, 0.5f, 0, 0, 0.0f},    // fade out, clamped
      {11, 0, 0, 77, 77, 0},           // fixed
  };
  for (const Case& c : cases) {
    LevelMap lm;
    LevelLight l = PointLight({0, 0, 0}, 1, 2, {1, 0.5f, 0});
    l.setAnimationKind(c.kind);
    l.setAnimValue(c.value);
    l.setAnimSpeed(c.speed);
    l.setFixedIntensity(c.fixed);
    l.setHasSound(1);
    l.setSoundSlot(3);
    lm.lights.push_back(std::make_unique<LevelLight>(l));
    // Four sound slots, each the opposite of what slot 3 is to become.
    SoundSlot slots[4];
    const std::vector<SoundSlot*> keptTable = SoundSlotTable;
    SoundSlotTable.clear();
    for (SoundSlot& s : slots) {
      s.active = c.intensity == 0;
      SoundSlotTable.push_back(&s);
    }
    AnimateLevelLights(lm);
    SoundSlotTable = keptTable;
    const LevelLight& after = *lm.lights[0];
    EXPECT_EQ(after.packedIntensity(), uint32_t(c.intensity) * 0x010101u) << int(c.kind);
    EXPECT_NEAR(after.colourCopy().y, 0.5f * float(c.intensity) / 255, 1e-6f) << int(c.kind);
    EXPECT_FLOAT_EQ(after.animValue(), c.valueAfter) << int(c.kind);
    EXPECT_EQ(slots[3].active, c.intensity != 0) << int(c.kind);
    for (int other = 0; other < 3; ++other) EXPECT_EQ(slots[other].active, c.intensity == 0) << "slot " << other;
  }
}

TEST_F(LevelLightTest, NearestLightForTheLoader) {
  const D3DXVECTOR3 corners[3] = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}};
  const D3DXVECTOR3 normals[3] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  auto prepared = [](LevelLight l) {
    l.setCastFlag(1);
    l.setInitialised(1);
    l.setFarDistanceSq(l.farDistance() * l.farDistance());
    return l;
  };
  Add(prepared(PointLight({0, 10, 0}, 0, 100, {1, 1, 1})));   // 0: 10 away
  Add(prepared(PointLight({0, 5, 0}, 0, 100, {1, 1, 1})));    // 1: 5 away
  Add(prepared(PointLight({0, -5, 0}, 0, 100, {1, 1, 1})));   // 2: below the face
  Add(prepared(PointLight({0, 500, 0}, 0, 100, {1, 1, 1})));  // 3: out of reach
  D3DXVECTOR3 pos;
  int index = -2;
  float factor = 0;
  ASSERT_TRUE(FindNearestLevelLight(lights_, corners, &pos, &index, nullptr, 0, normals, &factor, 3));
  EXPECT_EQ(index, 1);
  EXPECT_FLOAT_EQ(factor, 0.95f);
  const int chosen[1] = {1};
  ASSERT_TRUE(FindNearestLevelLight(lights_, corners, &pos, &index, chosen, 1, normals, &factor, 3));
  EXPECT_EQ(index, 0);
  EXPECT_FLOAT_EQ(pos.y, 10);
  const int both[2] = {0, 1};
  // Light 2 faces away and is not counted, but it took the first slot before
  // its facing test, and the first slot is always the answer's start.
  ASSERT_TRUE(FindNearestLevelLight(lights_, corners, &pos, &index, both, 2, normals, &factor, 3));
  EXPECT_EQ(index, 2);
  // A light with occlusion rays that has not been evaluated ends the search.
  LevelLight cast = PointLight({0, 900, 0}, 0, 10, {1, 1, 1});
  cast.setCastFlag(1);
  cast.setCast(2);
  lights_.insert(lights_.begin(), std::make_unique<LevelLight>(cast));
  ASSERT_TRUE(FindNearestLevelLight(lights_, corners, &pos, &index, nullptr, 0, normals, &factor, 3));
  EXPECT_EQ(index, 0);
  EXPECT_FLOAT_EQ(factor, 1);
  ScopedServices services;
  lights_.clear();
  EXPECT_FALSE(FindNearestLevelLight(lights_, corners, &pos, &index, nullptr, 0, normals, &factor, 3));
  EXPECT_EQ(index, -1);
}

}  // namespace
