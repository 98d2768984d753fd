// The world view and the level surface passes drawn through the real device:
// the order and conditions of a view's work (a recorder in the services
// table), the light x texture layering, alpha test, transparent blends, the
// deferred G-buffer pass with its variants, the scroll, the shader files,
// compiled blended and one-sided materials, and a view of the compiled demo
// level.
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "MapBuild/MapCompiler.h"
#include "Misc/GameConfig.h"
#include "Platform/Image/ImageCodec.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "Render/GeneratedTextures.h"
#include "Render/Lights.h"
#include "Render/ShaderTables.h"
#include "Render/SharedTextures.h"
#include "load3d/LevelObjects.h"
#include "load3d/Scene.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/LevelVisibility.h"
#include "load3d/WorldView.h"
#include "load3d/ZonePortals.h"
#include "Misc/HeroRecords.h"
#include "Misc/LevelFlags.h"
#include "tests/DeviceTestUtil.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"
#include "tests/mapbuild/MapBuildTestUtil.h"

namespace {

constexpr int kSize = 32;

// A 32-bit picture of one colour (0xAARRGGBB); with `halfAlpha` the left half
// of the picture takes alpha `leftAlpha`.
void WriteTga(const std::string& name, uint32_t argb, int w = 4, int h = 4, int leftAlpha = -1) {
  std::string t(18, '\0');
  t[2] = 2;
  t[12] = char(w & 255);
  t[13] = char(w >> 8);
  t[14] = char(h & 255);
  t[15] = char(h >> 8);
  t[16] = 32;
  t[17] = 0x28;  // top-left origin, 8 alpha bits
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = argb;
      if (leftAlpha >= 0 && x < w / 2) c = (c & 0x00FFFFFFu) | (uint32_t(leftAlpha) << 24);
      t += char(c & 255);
      t += char((c >> 8) & 255);
      t += char((c >> 16) & 255);
      t += char(c >> 24);
    }
  TestDir::Write(name, t);
}

MapMaterial TexturedMaterial(const std::string& texture, uint8_t blendKind) {
  MapMaterial m;
  m.setName(texture);
  m.setU8(MapMaterial::kHasTexture, 1);
  m.setTextureModeA(1);  // the picture's own format
  m.setText(MapMaterial::kTextureName, MapMaterial::kTextureNameSize, texture);
  m.setBlendKind(blendKind);
  return m;
}

// One quad per material in the plane z = 100 facing the eye at the origin,
// covering the whole 90-degree view; quad k sits a little nearer than k + 1.
MapFile QuadLevel(const std::vector<MapMaterial>& materials, float lightmap = 0.5f, int lightmaps = 1) {
  MapFile m;
  m.boundsMin = D3DXVECTOR3(-200, -200, 50);
  m.boundsMax = D3DXVECTOR3(200, 200, 150);
  MapFileObject o;
  for (size_t k = 0; k < materials.size(); ++k) {
    const float z = 100.0f - float(k);
    const uint16_t first = uint16_t(o.positions.size());
    o.positions.insert(o.positions.end(), {{-200, -200, z}, {-200, 200, z}, {200, -200, z}, {200, 200, z}});
    for (int c = 0; c < 4; ++c) o.coords.push_back({float(c >> 1), float(1 - (c & 1)), 0.5f, 0.5f});
    MapFileFace f;
    f.firstVertex = first;
    f.flags = FACE_FILE_QUAD;
    f.material = uint16_t(k);
    f.lightmap = uint16_t(k % size_t(lightmaps));
    f.normal = D3DXVECTOR3(0, 0, -1);
    o.faces.push_back(f);
  }
  o.boundsMin = D3DXVECTOR3(-200, -200, 90);
  o.boundsMax = D3DXVECTOR3(200, 200, 100);
  m.objects = {o};
  for (int l = 0; l < lightmaps; ++l) m.lightmaps.push_back(fixture::Lightmap(m.version, 4, lightmap));
  m.materials = materials;
  return m;
}

class WorldViewTest : public LevelTest {
 protected:
  ScopedServices services;
  bool WithDevice() const override { return false; }
  void SetUp() override {
    LevelTest::SetUp();
    d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d_, nullptr);
    D3DPRESENT_PARAMETERS pp = WithDepth(kSize, kSize, D3DFMT_A8R8G8B8, D3DFMT_D24S8);
    pp.Windowed = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    ASSERT_EQ(d3d_->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev_),
              D3D_OK);
    RenderDevice = dev_;
    g_RenderVars = RenderVars();
    g_RenderVars.vshaders = 0;
    ResetWorldViewState();
    ResetCameraState();
    ClearDynamicLightLists();
    g_WorldViewVars.aspect = 1;
    GameFov = 90;
    DrawWorld = 1;
    PortalsMode = 1;
    ScreenWidth = ScreenHeight = kSize;
    ViewFarDistance = 1000;
    g_MaxSimultaneousTextures = 8;
    Look(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
  }
  void TearDown() override {
    ReleaseShaderTables();
    ReleaseWhiteAlphaTexture();
    g_RenderVars = RenderVars();
    ResetCameraState();
    ResetWorldViewState();
    GameFov = 70.0f;
    LevelTest::TearDown();
  }
  void Look(const D3DXVECTOR3& eye, const D3DXVECTOR3& target) {
    g_Camera = CameraState();
    g_Camera.eye = eye;
    g_Camera.target = target;
    D3DXMATRIX v;
    D3DXMatrixLookAtLH(&v, &eye, &target, &g_Camera.up);
    g_Camera.SetView(v);
  }
  void Load(const MapFile& file) {
    WriteMap("maps/t.map", file);
    ASSERT_TRUE(LoadMap(&MainMap, "maps/t.map", 2)) << Log();
  }
  // One view of the main map into the back buffer, cleared to `clear`.
  void View(uint32_t clear = 0xFF000000u) {
    dev_->BeginScene();
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, clear, 1.0f, 0);
    dev_->SetTransform(D3DTS_VIEW, &g_Camera.view);
    RenderScene(MainMap);
    dev_->EndScene();
  }
  std::vector<uint32_t> Pixels(IDirect3DSurface9* surface = nullptr) {
    IDirect3DSurface9* s = surface;
    if (!s) dev_->GetBackBuffer(0, 0, 0, &s);
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(s->Read(bytes));
    if (!surface) s->Release();
    std::vector<uint32_t> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
  }
  static int Channel(uint32_t c, int shift) { return int((c >> shift) & 255); }
};

// ---- Order and conditions ---------------------------------------------------------

// The steps of a view in the order they ran: the entries it calls, the steps it
// runs itself (WorldViewSteps), and the level
// objects' and the grass's own draws, which the view calls directly and which
// show by what they leave behind (the object pass empties the table of animated
// poses, the grass pass sets its range). Those two are noted at the next entry
// called and at the end of the view (Finish).
struct Recorder {
  std::vector<std::string> calls;
  Recorder() { Arm(); }
  ~Recorder() {
    if (WorldViewSteps == &calls) WorldViewSteps = nullptr;
  }
  void Arm() {
    g_LevelView.animatedPoses[-1] = D3DXMATRIX();
    GameConfig.grassRange = -1;
  }
  void NoteLevelDraws() {
    if (g_LevelView.animatedPoses.empty()) calls.push_back("renderLevelObjects");
    if (GameConfig.grassRange != -1) calls.push_back("renderGrass");
    Arm();
  }
  void Push(const char* name) {
    NoteLevelDraws();
    calls.push_back(name);
  }
  void Finish() {
    NoteLevelDraws();
    g_LevelView.animatedPoses.clear();
  }
  bool has(const std::string& n) const { return std::find(calls.begin(), calls.end(), n) != calls.end(); }
  size_t at(const std::string& n) const { return size_t(std::find(calls.begin(), calls.end(), n) - calls.begin()); }
};

void Record(Recorder& r) {
  auto rec = [&r](const char* name) { return [&r, name](auto&&...) { r.Push(name); }; };
  // The steps the view runs itself go into the same list.
  WorldViewSteps = &r.calls;
#define KAVEL_RECORD(group, entry) g_App.group.entry = rec(#entry)
  KAVEL_RECORD(effects, updateDofFocus);
  KAVEL_RECORD(hero, updateHeroViewControls);
  KAVEL_RECORD(script, updateScriptedShotZoom);
  KAVEL_RECORD(effects, cullHitParticles);
  KAVEL_RECORD(personsWorld, updateHeroClickTarget);
  KAVEL_RECORD(effects, renderDecals);
  KAVEL_RECORD(tools, drawPlacedTools);
  KAVEL_RECORD(level, updateNakModelsInView);
  KAVEL_RECORD(combat, updateCombat);
  KAVEL_RECORD(level, renderNakModels);
  KAVEL_RECORD(level, updateNakModelBeams);
  KAVEL_RECORD(hero, updateControlledPersons);
  KAVEL_RECORD(effects, renderWaterInScene);
  KAVEL_RECORD(combat, updateImpactModels);
#undef KAVEL_RECORD
  g_App.hero.torchOn = [&r] {
    r.Push("torchOn");
    return true;
  };
}

TEST_F(WorldViewTest, EachKindOfViewRunsItsOwnWorkInOrder) {
  WriteTga("grey.tga", 0xFF808080u);
  Load(QuadLevel({TexturedMaterial("grey.tga", 0)}));
  struct Case {
    const char* what;
    int map, viewFlag;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"sky", 1, 0, {"updateScriptedShotZoom", "renderLevelObjects", "updateHeroClickTarget"},
       {"updateHeroViewControls", "cullLevelLightObjects", "cullFlameSources", "updatePortalStates",
        "renderPropertyZones", "updateHeroUse", "renderDecals", "renderGrass", "processPersons", "updateCombat",
        "renderWaterInScene", "emitParticles", "simulateParticles", "torchOn", "renderParticles"}},
      {"mirror", 0, 0,
       {"cullFlameSources", "updatePortalStates", "renderDecals", "renderGrass", "drawPlacedTools",
        "processPersons", "renderWaterInScene"},
       {"updateHeroViewControls", "renderPropertyZones", "updateHeroUse", "updateCombat", "emitParticles",
        "simulateParticles", "torchOn"}},
      {"main", 0, 1,
       {"updateHeroViewControls", "renderPropertyZones", "updateHeroUse", "updateCombat", "simulateParticles",
        "torchOn"},
       {"updateScriptedShotZoom"}},
  };
  // The player stands in an open portal of this level counting its entries.
  ZonePortal door;
  door.open = 1;
  door.boxHigh = D3DXVECTOR3(50, 100, 50);
  door.boxLow = D3DXVECTOR3(-50, -100, -50);
  door.entryFlag = 77;
  PrepareZonePortal(door);
  const D3DXVECTOR3 heroAt = g_Hero.position;
  g_Hero.position = D3DXVECTOR3(0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Recorder r;
    Record(r);
    CurrentMapIndex = c.map;
    g_Camera.viewFlag = c.viewFlag;
    ViewRefreshRequest = 1;
    DynamicLightAddList.count = 0;
    g_ZonePortals = {door};
    LevelFlags[77] = 0;
    View();
    r.Finish();
    // The entry counts once a frame, in the main view (not in a mirror's).
    EXPECT_EQ(LevelFlags[77], c.viewFlag == 1 && c.map == 0 ? 1 : 0);
    for (const auto& n : c.present) EXPECT_TRUE(r.has(n)) << n;
    for (const auto& n : c.absent) EXPECT_FALSE(r.has(n)) << n;
    // Only the main map clears the refresh request; every view of another map rebuilds.
    EXPECT_EQ(ViewRefreshRequest, c.map == 0 ? 0 : 1);
    EXPECT_EQ(ViewMoved, 1);
    // The torch light is committed by the main view only.
    EXPECT_EQ(DynamicLightRenderList.count, c.viewFlag == 1 && c.map == 0 ? 1u : 0u);
    DynamicLightRenderList.count = 0;
  }
  g_ZonePortals.clear();
  LevelFlags[77] = 0;
  g_Hero.position = heroAt;
  // The main view's order.
  Recorder r;
  Record(r);
  CurrentMapIndex = 0;
  g_Camera.viewFlag = 1;
  View();
  r.Finish();
  const std::vector<std::string> order = {"updateDofFocus", "updateHeroViewControls", "cullLevelLightObjects",
                                          "updatePortalStates", "renderPropertyZones", "updateHeroUse",
                                          "updateHeroClickTarget", "renderLevelObjects", "renderDecals",
                                          "renderGrass", "drawPlacedTools", "processPersons", "updateNakModelsInView",
                                          "updateCombat", "renderNakModels",
                                          "updateNakModelBeams", "updateControlledPersons", "renderWaterInScene",
                                          "updateImpactModels", "emitParticles", "simulateParticles", "torchOn",
                                          "renderParticles", "updateTracerSources", "renderStreakParticles"};
  for (size_t k = 1; k < order.size(); ++k) EXPECT_LT(r.at(order[k - 1]), r.at(order[k])) << order[k];
}

TEST_F(WorldViewTest, CameraMotionCountsInHundredthsAndAbortStopsTheView) {
  WriteTga("grey.tga", 0xFF808080u);
  Load(QuadLevel({TexturedMaterial("grey.tga", 0)}));
  Look(D3DXVECTOR3(0.011f, 0, 0), D3DXVECTOR3(0, 0, 1));
  View();
  EXPECT_EQ(ViewMoved, 1);
  Look(D3DXVECTOR3(0.019f, 0, 0), D3DXVECTOR3(0, 0, 1));  // the same 0.01 cell
  View();
  EXPECT_EQ(ViewMoved, 0);
  Look(D3DXVECTOR3(0.0201f, 0, 0), D3DXVECTOR3(0, 0, 1));  // across a boundary
  View();
  EXPECT_EQ(ViewMoved, 1);
  // "deffered" rebuilds every view.
  GameConfig.deffered = 1;
  View();
  EXPECT_EQ(ViewMoved, 1);
  GameConfig.deffered = 0;

  // A level change inside the persons' update (here at its first step, the
  // turrets' beam flags) ends the view after the model passes.
  Recorder r;
  Record(r);
  g_App.combat.clearTurretBeamFlags = [] { FrameAborted = 1; };
  View();
  r.Finish();
  EXPECT_TRUE(r.has("processPersons"));
  EXPECT_TRUE(r.has("renderNakModels"));
  EXPECT_FALSE(r.has("updateNakModelBeams"));
  EXPECT_FALSE(r.has("emitParticles"));
  FrameAborted = 0;
}

// ---- Forward passes -----------------------------------------------------------------

TEST_F(WorldViewTest, TextureLayerMultipliesTwiceTextureByLight) {
  WriteTga("grey.tga", 0xFF808080u);
  // A layer without its texture and a bump map without its shaders leave the
  // plain texture layer.
  enum Variant { Plain, LayerWithoutTexture, BumpWithoutShaders };
  for (Variant v : {Plain, LayerWithoutTexture, BumpWithoutShaders}) {
    SCOPED_TRACE(int(v));
    MapMaterial m = TexturedMaterial("grey.tga", 0);
    if (v == BumpWithoutShaders) GiveBumpMap(m);
    ReleaseLevelMap(&MainMap);
    Load(QuadLevel({m}));
    LevelMaterial& lm = LevelMaterials(MainMap)[0];
    if (v == LayerWithoutTexture) {
      lm.layerKind = 2;
      lm.layerTexture = -1;
      lm.layerOp = 0;
    }
    if (v == BumpWithoutShaders) {
      ASSERT_TRUE(lm.bumpEnabled && MainMap.batches[0].lightStream);
    }
    View();
    const uint32_t c = Pixels()[size_t(kSize / 2 * kSize + kSize / 2)];
    for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(c, shift), 128, 2) << std::hex << c;
    EXPECT_EQ(dev_->lastSkipReason, "");
  }
}

TEST_F(WorldViewTest, AlphaTestedBatchKeepsThePixelsThatPassedTheTest) {
  // The left half of the picture has alpha 200 (below 240), the right 255.
  WriteTga("fence.tga", 0xFFC0C0C0u, 4, 4, 200);
  Load(QuadLevel({TexturedMaterial("fence.tga", 255)}));
  View(0xFF0000FFu);
  const std::vector<uint32_t> px = Pixels();
  const uint32_t left = px[size_t(kSize / 2 * kSize + 2)], right = px[size_t(kSize / 2 * kSize + kSize - 3)];
  EXPECT_EQ(left, 0xFF0000FFu) << std::hex << left;
  // 2 x 0.75 x 0.5 of the light layer.
  for (int shift : {0, 8, 16}) EXPECT_NEAR(Channel(right, shift), 192, 3) << std::hex << right;
}

TEST_F(WorldViewTest, TransparentKindsBlendWithTheirFactors) {
  // Texture T = 0.25 grey (alpha 0.5) over the clear colour C = 0.5 grey, light 0.5 (2 x T x L = T).
  const double T = 64 / 255.0, C = 128 / 255.0, A = 128 / 255.0;
  struct Case {
    uint8_t kind;
    double expect;
  } cases[] = {
      {1, T + C},
      {2, C * (1 - T)},
      {3, T * T + C},
      {5, T * A + C},
      // Kinds 6 to 254 are drawn by both loops: first with SRCALPHA,
      // INVSRCALPHA, then with the factors of 7, or else of the batch before.
      {7, (1 - (T * A + C * (1 - A))) * T + (T * A + C * (1 - A)) * (1 - T)},
      {6, T * A + (T * A + C * (1 - A)) * (1 - A)},
  };
  WriteTga("glass.tga", 0x80404040u);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.kind));
    ReleaseLevelMap(&MainMap);
    ReleaseLevelTextures();
    Load(QuadLevel({TexturedMaterial("glass.tga", c.kind)}));
    View(0xFF808080u);
    const uint32_t px = Pixels()[size_t(kSize / 2 * kSize + kSize / 2)];
    EXPECT_NEAR(Channel(px, 8), std::min(1.0, c.expect) * 255.0, 3.0) << std::hex << px;
  }
}

TEST_F(WorldViewTest, ScrollAdvancesOncePerFrameAndWraps) {
  WriteTga("grey.tga", 0xFF808080u);
  // Three batches (three lightmaps) of one material.
  MapMaterial m = TexturedMaterial("grey.tga", 0);
  MapFile file = QuadLevel({m, m, m}, 0.5f, 3);
  for (auto& f : file.objects[0].faces) f.material = 0;
  file.materials = {m};
  Load(file);
  ASSERT_GE(MainMap.slotCount, 3u);
  for (uint8_t deferred : {0, 1}) {
    SCOPED_TRACE(int(deferred));
    GameConfig.deffered = deferred;
    LevelMaterial& mat = LevelMaterials(MainMap)[0];
    mat.scrollSpeedU = 0.25f;
    mat.scrollOffsetU = 0;
    LevelSmoothFrameFactor = 2;
    // A mirror, then the main view of the same frame: one advance.
    g_Camera.viewFlag = 0;
    View();
    EXPECT_FLOAT_EQ(mat.scrollOffsetU, 0.5f);
    g_Camera.viewFlag = 1;
    View();
    EXPECT_FLOAT_EQ(mat.scrollOffsetU, 0.5f);
    // The main view ended the frame: the next frame moves it again.
    View();
    EXPECT_FLOAT_EQ(mat.scrollOffsetU, 1.0f);
  }
  GameConfig.deffered = 0;
  LevelSmoothFrameFactor = 1;
  const std::pair<float, float> wraps[] = {{1000000.5f, 0.5f}, {-1000000.5f, -0.5f}, {999999.0f, 999999.0f}};
  for (const auto& w : wraps) EXPECT_FLOAT_EQ(WrapScrollOffset(w.first), w.second);
}

// ---- Deferred pass ------------------------------------------------------------------

TEST_F(WorldViewTest, DeferredVariantFollowsTheMaterial) {
  g_RenderVars.ps = 30;
  GameConfig.parallax = 1;
  g_WorldViewVars.cubemap = 1;
  LevelMaterial alphaGlow;
  alphaGlow.blendKind = 255;
  alphaGlow.glowMode = 1;
  alphaGlow.glowLevel = 51;
  LevelMaterial parallaxCube;
  parallaxCube.parallaxMap = 1;
  parallaxCube.detailTexture = 3;
  parallaxCube.layerKind = 1;
  parallaxCube.layerTexture = 0;
  LevelMaterial alphaGlowFromTexture = alphaGlow;
  alphaGlowFromTexture.glowMode = 2;
  struct Case {
    const LevelMaterial* m;
    int variant;
    float alphaRef, glow;
  } cases[] = {{&alphaGlow, 4, 0.75f, 0.2f}, {&parallaxCube, 22, 0, 0}, {&alphaGlowFromTexture, 5, 0.75f, 0}};
  for (const Case& c : cases) {
    const DeferredChoice d = ChooseDeferredVariant(*c.m, false);
    EXPECT_EQ(d.variant, c.variant);
    EXPECT_FLOAT_EQ(d.alphaRef, c.alphaRef);
    EXPECT_NEAR(d.glow, c.glow, 1e-6);
  }
  // Below pixel shaders 3.0 parallax does not count.
  g_RenderVars.ps = 20;
  EXPECT_EQ(ChooseDeferredVariant(parallaxCube, false).variant, 16);

  LevelMaterial bumped;
  bumped.bumpEnabled = 1;
  bumped.normalMap = 2;
  struct Tech {
    int parallax, fog, lights;
    bool normal;
    const char* name;
  } techs[] = {{1, 0, 2, true, "ReliefMapping2Light"}, {1, 1, 3, true, "ReliefMapping3LightFog"},
               {1, 0, 5, true, "ReliefMapping1Light"}, {1, 1, 1, false, "ReliefMappingFog"},
               {2, 1, 2, true, "ParallaxOMapping"},    {2, 0, 1, false, "ParallaxOMapping"}};
  for (const Tech& t : techs) {
    GameConfig.parallax = t.parallax;
    g_RenderVars.fog = t.fog;
    EXPECT_STREQ(ReliefTechnique(t.normal ? bumped : LevelMaterial(), t.lights), t.name);
  }
  g_RenderVars.fog = 0;
}

// The shader files of the game folder, copied into the test folder.
void CopyShaders() {
  for (const char* dir : {"pshaders", "vshader"}) {
    const std::filesystem::path from = std::filesystem::path(KAVEL_GAME_DIR) / dir;
    ASSERT_TRUE(std::filesystem::exists(from)) << from;
    std::filesystem::copy(from, dir, std::filesystem::copy_options::recursive |
                                         std::filesystem::copy_options::overwrite_existing);
  }
}

TEST_F(WorldViewTest, EveryShaderFileOfTheLevelPassesCompiles) {
  CopyShaders();
  for (int ps : {20, 30}) {
    SCOPED_TRACE(ps);
    g_RenderVars.ps = g_RenderVars.psCompanion = ps;
    GameConfig.deffered = 1;
    GameConfig.bump = 1;
    CreateShaders();
    for (int s = 0; s < kPixelShaderSlots; ++s) {
      const char* f = PixelShaderFile(s);
      if (f && std::filesystem::exists(f)) {
        EXPECT_NE(PixelShaderTable[s], nullptr) << f;
      }
    }
    for (int s = 0; s < kVertexShaderSlots; ++s) {
      const char* f = VertexShaderFile(s);
      if (f && std::filesystem::exists(f)) {
        EXPECT_NE(VertexShaderTable[s], nullptr) << f;
      }
    }
    for (int s : {0, 2, 4, 5, 6, 16, 18, 20, 22}) {
      ASSERT_NE(DeferredEffectSet.effect[s], nullptr) << s;
      EXPECT_NE(DeferredEffectSet.technique[s][1], nullptr);  // MRTPerPixelNormal
      EXPECT_NE(DeferredEffectSet.technique[s][6], nullptr);  // MRTWorldInterpolatedNormal
    }
    ASSERT_NE(ReliefEffectSet.effect[0], nullptr);
    for (int h = 8; h <= 18; ++h)
      if (h != 16 && h != 17) {
        EXPECT_NE(ReliefEffectSet.parameter[0][h], nullptr) << h;
      }
    ReleaseShaderTables();
  }
  // The passes reach these files at pixel shaders 2.0.
  for (const char* f : {"pshaders/parallax_ps20.psh", "pshaders/parallax_diff_spec_2light.psh",
                        "pshaders/dot3bumpspecular3lightworld_ps20.psh", "pshaders/ebm_height.psh",
                        "pshaders/bumpcubealphaps11.psh", "vshader/specbumpworldvs11_3light_fog.vsh",
                        "vshader/parallax_spec_vs11_3light.vsh", "vshader/bumpcubevs11.vsh"})
    EXPECT_TRUE(std::filesystem::exists(f)) << f;
  GameConfig.deffered = 0;
}

TEST_F(WorldViewTest, DeferredPassFillsTheTargetsAndMarksStencil) {
  CopyShaders();
  g_RenderVars.ps = g_RenderVars.psCompanion = 20;
  GameConfig.deffered = 1;
  CreateShaders();
  ASSERT_NE(DeferredEffectSet.effect[0], nullptr);
  WriteTga("red.tga", 0xFFC04020u);
  // A quad on the left half of the view only.
  MapFile file = QuadLevel({TexturedMaterial("red.tga", 0)});
  for (auto& p : file.objects[0].positions) p.x = std::min(p.x, 0.0f);
  file.version = MAP_VERSION_AO;  // deferred levels keep only ambient-occlusion maps
  file.kind = MAP_KIND_AO;
  file.lightmaps = {fixture::Lightmap(file.version, 4, 0.5f)};
  Load(file);
  ASSERT_NE(BatchLightmap(MainMap, 0), nullptr);
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8, D3DPOOL_MANAGED, &WhiteAlphaTexture, nullptr), D3D_OK);
  // The game's layout: colour, normal, linear depth (R32F), specular.
  IDirect3DTexture9* targets[4] = {};
  IDirect3DSurface9* surfaces[4] = {};
  for (int t = 0; t < 4; ++t) {
    ASSERT_EQ(dev_->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, t == 2 ? D3DFMT_R32F : D3DFMT_A8R8G8B8,
                                  D3DPOOL_DEFAULT, &targets[t], nullptr),
              D3D_OK);
    targets[t]->GetSurfaceLevel(0, &surfaces[t]);
  }
  for (uint8_t useao : {0, 1}) {
    g_WorldViewVars.useao = useao;
    dev_->BeginScene();
    for (DWORD t = 0; t < 4; ++t) dev_->SetRenderTarget(t, surfaces[t]);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
    dev_->SetTransform(D3DTS_VIEW, &g_Camera.view);
    g_LevelPassStats = LevelPassStats();
    RenderScene(MainMap);
    EXPECT_GT(g_LevelPassStats.draws, 0u);
    // The lightmap reaches the pass only with "useao".
    IDirect3DBaseTexture9* stage1 = nullptr;
    dev_->GetTexture(1, &stage1);
    EXPECT_EQ(stage1, useao ? static_cast<IDirect3DBaseTexture9*>(BatchLightmap(MainMap, 0)) : WhiteAlphaTexture);
    if (stage1) stage1->Release();
    // Pixels with stencil 2 turn white.
    IDirect3DSurface9* back = nullptr;
    dev_->GetBackBuffer(0, 0, 0, &back);
    dev_->SetRenderTarget(0, back);
    for (DWORD t = 1; t < 4; ++t) dev_->SetRenderTarget(t, nullptr);
    back->Release();
    dev_->SetRenderState(D3DRS_ZENABLE, 0);
    dev_->SetRenderState(D3DRS_STENCILENABLE, 1);
    dev_->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    dev_->SetRenderState(D3DRS_STENCILREF, 2);
    dev_->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    dev_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    dev_->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    dev_->SetVertexShader(nullptr);
    dev_->SetPixelShader(nullptr);
    dev_->SetTexture(0, nullptr);
    dev_->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    dev_->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    struct V {
      float x, y, z, w;
      uint32_t c;
    } quad[4] = {{0, 0, 0.5f, 1, 0xFFFFFFFFu}, {float(kSize), 0, 0.5f, 1, 0xFFFFFFFFu},
                 {0, float(kSize), 0.5f, 1, 0xFFFFFFFFu}, {float(kSize), float(kSize), 0.5f, 1, 0xFFFFFFFFu}};
    dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));
    dev_->SetRenderState(D3DRS_STENCILENABLE, 0);
    dev_->SetRenderState(D3DRS_ZENABLE, 1);
    dev_->EndScene();
    const int row = kSize / 2 * kSize;
    const std::vector<uint32_t> stencil = Pixels();
    EXPECT_EQ(stencil[size_t(row + 4)], 0xFFFFFFFFu);
    EXPECT_EQ(stencil[size_t(row + kSize - 4)], 0xFF000000u);
    // Target 0: the base colour where the batch drew, nothing elsewhere.
    const std::vector<uint32_t> colour = Pixels(surfaces[0]);
    EXPECT_EQ(colour[size_t(row + 4)] & 0xFFFFFFu, 0xC04020u) << std::hex << colour[size_t(row + 4)];
    EXPECT_EQ(colour[size_t(row + kSize - 4)] & 0xFFFFFFu, 0u);
    // Target 1: a normal facing the eye (view-space -z).
    const uint32_t normal = Pixels(surfaces[1])[size_t(row + 4)];
    EXPECT_LT(Channel(normal, 0), 40) << std::hex << normal;
    // Target 2: the view depth over the far plane (the quad 100 units away,
    // the far plane at 1000); nothing where the batch did not draw.
    const std::vector<uint32_t> depth = Pixels(surfaces[2]);
    float drawn = 0, empty = 0;
    std::memcpy(&drawn, &depth[size_t(row + 4)], 4);
    std::memcpy(&empty, &depth[size_t(row + kSize - 4)], 4);
    EXPECT_NEAR(drawn, 0.1f, 0.01f);
    EXPECT_EQ(empty, 0.0f);
    // Target 3: written where the batch drew (opaque alpha).
    const std::vector<uint32_t> specular = Pixels(surfaces[3]);
    EXPECT_EQ(Channel(specular[size_t(row + 4)], 24), 255);
    EXPECT_EQ(Channel(specular[size_t(row + kSize - 4)], 24), 0);
  }
  for (int t = 0; t < 4; ++t) {
    surfaces[t]->Release();
    targets[t]->Release();
  }
  GameConfig.deffered = 0;
}

TEST_F(WorldViewTest, ParallaxMaterialsTakeTheReliefEffectFromShaderModelThree) {
  CopyShaders();
  WriteTga("grey.tga", 0xFF808080u);
  WriteTga("height.tga", 0xFF808080u);
  MapMaterial m = TexturedMaterial("grey.tga", 0);
  m.setReflectionKind(4);  // a parallax height map
  m.setText(MapMaterial::kReflectionTextureName, MapMaterial::kReflectionTextureNameSize, "height.tga");
  struct Case {
    int ps, parallax;
    const char* technique;  // null: the fixed parallax shaders, the effect stays as it was
  } cases[] = {{30, 1, "ReliefMapping"}, {30, 2, "ParallaxOMapping"}, {20, 1, nullptr}};
  g_RenderVars.vshaders = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ps * 10 + c.parallax);
    g_RenderVars.ps = g_RenderVars.psCompanion = c.ps;
    GameConfig.parallax = c.parallax;
    CreateShaders();
    ID3DXEffect* fx = ReliefEffectSet.effect[0];
    ASSERT_NE(fx, nullptr);
    fx->SetTechnique(fx->GetTechniqueByName("ReliefMapping3Light"));
    Load(QuadLevel({m}));
    ASSERT_EQ(LevelMaterials(MainMap)[0].layerKind, 4);
    View();
    EXPECT_EQ(fx->GetCurrentTechnique(), fx->GetTechniqueByName(c.technique ? c.technique : "ReliefMapping3Light"));
    const uint32_t px = Pixels()[size_t(kSize / 2 * kSize + kSize / 2)];
    EXPECT_GT(Channel(px, 8), 40) << std::hex << px;
    EXPECT_EQ(dev_->lastSkipReason, "");
    ReleaseLevelMap(&MainMap);
    ReleaseLevelTextures();
    ReleaseShaderTables();
  }
}

// ---- Compiled materials -------------------------------------------------------------

// A 400 x 400 panel across the view at depth z (engine space), written as the
// scene's two triangles and wound so that the compiler's face normal points
// along z as `facingZ` says.
asewriter::Object Panel(const std::string& name, float z, float facingZ, int material) {
  D3DXVECTOR3 c[4] = {{-200, -200, z}, {200, -200, z}, {200, 200, z}, {-200, 200, z}};
  D3DXVECTOR3 n, e1 = c[1] - c[2], e2 = c[0] - c[2];
  D3DXVec3Cross(&n, &e1, &e2);
  if (n.z * facingZ < 0) std::swap(c[1], c[3]);
  asewriter::Object o;
  o.name = name;
  for (const D3DXVECTOR3& p : c) o.verts.push_back(asewriter::SceneFromEngine(p));
  o.tverts = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  o.faces = {{0, 1, 2, material}, {0, 2, 3, material}};
  o.tfaces = {{0, 1, 2}, {0, 2, 3}};
  return o;
}

// The scene compiled by the map compiler and loaded as the main map. The
// twins of the materials' textures are all half transparent. The scene has no
// lights: a mid-grey ambient lights it evenly (neutral under the level pass's
// 2 x texture x lightmap).
void LoadCompiled(asewriter::Scene scene) {
  for (float& a : scene.ambient) a = 0.5f;
  mbtest::Recorder rec;
  for (const asewriter::Material& m : scene.materials)
    if (m.opacity) rec.twins["textures\\" + m.name + ".dds"] = mbtest::Alphas({128, 128, 128, 128});
  mapbuild::CompileContext ctx = rec.Context();
  std::vector<uint8_t> map, mapnak;
  ASSERT_TRUE(mapbuild::CompileSceneText(asewriter::Write(scene), MapBuildSettings(), ctx, map, mapnak));
  TestDir::Write("maps/compiled.map", std::string(map.begin(), map.end()));
  ASSERT_TRUE(LoadMap(&MainMap, "maps/compiled.map", 2)) << TestDir::Read(LOG_FILE_NAME);
}

TEST_F(WorldViewTest, CompiledMaterialsDrawBlendedAndOneSidedAsAuthored) {
  WriteTga("textures/back.tga", 0xFFFF0000u);
  WriteTga("textures/glass.tga", 0x800000FFu);
  WriteTga("textures/board.tga", 0xFF00FF00u);
  asewriter::Material glass = mbtest::Mat("glass", "C:\\game\\textures\\glass.tga");
  glass.twoSided = true;
  glass.opacity = true;
  const asewriter::Material back = mbtest::Mat("back", "C:\\game\\textures\\back.tga");
  const asewriter::Material board = mbtest::Mat("board", "C:\\game\\textures\\board.tga");
  const size_t centre = size_t(kSize / 2 * kSize + kSize / 2);

  // A red wall behind a blue pane of glass, both facing the eye: the glass
  // is blended over the wall.
  asewriter::Scene window;
  window.materials = {back, glass};
  window.objects = {Panel("wall", 120, -1, 0), Panel("pane", 100, -1, 1)};
  ASSERT_NO_FATAL_FAILURE(LoadCompiled(window));
  ASSERT_EQ(MainMap.materials.size(), 2u);
  EXPECT_EQ(MainMap.materials[1].blendKind(), 4);
  View(0xFF000000u);
  uint32_t px = Pixels()[centre];
  EXPECT_GT(Channel(px, 16), 60) << std::hex << px;  // the wall shows through
  EXPECT_GT(Channel(px, 0), 60) << std::hex << px;   // and the glass tints it
  ReleaseLevelMap(&MainMap);
  ReleaseLevelTextures();

  // A green board facing the eye is drawn from the front only.
  asewriter::Scene sign;
  sign.materials = {board};
  sign.objects = {Panel("board", 100, -1, 0)};
  ASSERT_NO_FATAL_FAILURE(LoadCompiled(sign));
  EXPECT_NE(MainMap.materials[0].cullBackFaces(), 0);
  View(0xFF0000FFu);
  px = Pixels()[centre];
  EXPECT_GT(Channel(px, 8), 200) << "front " << std::hex << px;
  EXPECT_LT(Channel(px, 0), 40) << "front " << std::hex << px;
  Look(D3DXVECTOR3(0, 0, 200), D3DXVECTOR3(0, 0, 0));
  View(0xFF0000FFu);
  px = Pixels()[centre];
  EXPECT_EQ(px, 0xFF0000FFu) << "back " << std::hex << px;
}

// Every surface field of a compiled material reaches the renderer's material
// record and runs its pass: one scene per field, compiled from its scene lines,
// loaded and drawn (the environment bump by its own pass, the specular values
// through the deferred binding of the material).
TEST_F(WorldViewTest, MaterialFieldsReachTheRenderer) {
  CopyShaders();
  WriteTga("textures/base.tga", 0xFF808080u);
  WriteTga("textures/detail.tga", 0xFF606060u);
  WriteTga("textures/height.tga", 0xFF808080u);
  WriteTga("textures/normal.tga", 0xFF8080FFu);
  {
    D3DXImage cube;
    cube.format = D3DFMT_A8R8G8B8;
    cube.width = cube.height = 4;
    cube.faces = 6;
    for (int f = 0; f < 6; ++f) cube.surfaces.emplace_back(64, uint8_t(100 + 20 * f));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(D3DXEncodeImage(cube, D3DXIFF_DDS, bytes));
    TestDir::Write("textures/env.dds", std::string(bytes.begin(), bytes.end()));
  }
  const std::string root = "C:\\game\\textures\\";
  using Field = std::function<void(const LevelMaterial&)>;
  struct Case {
    const char* what;
    std::string name;
    std::vector<std::string> lines;
    bool alphaTested;
    Field field;
    uint32_t LevelPassStats::*pass;
    bool drawn;  // false: the pass must leave the material out
  };
  const std::vector<Case> cases = {
      {"scroll", "scroll_10_050_020", {}, false,
       [](const LevelMaterial& m) {
         EXPECT_FLOAT_EQ(m.scrollSpeedU, 0.05f);
         EXPECT_FLOAT_EQ(m.scrollSpeedV, -0.02f);
       },
       &LevelPassStats::scrolled, true},
      {"detail", "detailed", {"*DETAIL_MAP \"" + root + "detail.tga\""}, false,
       [](const LevelMaterial& m) {
         EXPECT_EQ(m.detailEnabled, 1);
         EXPECT_NE(m.detailTexture, -1);
       },
       &LevelPassStats::detail, true},
      {"environment bump", "refracting", {"*DETAIL_MAP \"" + root + "height.tga\"", "*ENV_BUMP 1"}, false,
       [](const LevelMaterial& m) {
         EXPECT_EQ(m.ebmEnabled, 1);
         EXPECT_NE(m.detailTexture, -1);
       },
       &LevelPassStats::envBump, true},
      {"bump-cube alpha", "wet",
       {"*LAYER_MAP 3 \"" + root + "env.dds\"", "*NORMAL_MAP \"" + root + "normal.tga\"", "*BUMP_CUBE_ALPHA 1"},
       false,
       [](const LevelMaterial& m) {
         EXPECT_EQ(m.layerKind, 3);
         EXPECT_EQ(m.bumpCubeAlpha, 1);
       },
       &LevelPassStats::bumpCubeAlpha, true},
      {"animation rate", "rippling",
       {"*LAYER_MAP 3 \"" + root + "env.dds\"", "*NORMAL_MAP \"" + root + "normal.tga\"", "*NORMAL_MAP_RATE 0.25"},
       false, [](const LevelMaterial& m) { EXPECT_FLOAT_EQ(m.animFrameRate, 0.25f); }, &LevelPassStats::bumpCube,
       true},
      {"alpha-tested scroll", "scroll_10_050_020", {}, true,
       [](const LevelMaterial& m) { EXPECT_EQ(m.lightmapScrollOff, 0); }, &LevelPassStats::lightmapScrolled, true},
      {"lightmap scroll off", "scroll_10_050_020", {"*LIGHTMAP_SCROLL_OFF 1"}, true,
       [](const LevelMaterial& m) {
         EXPECT_EQ(m.lightmapScrollOff, 1);
         EXPECT_TRUE(m.scrolls());
       },
       &LevelPassStats::lightmapScrolled, false},
      {"parallax", "relief", {"*LAYER_MAP 4 \"" + root + "height.tga\"", "*PARALLAX_SCALE 0.07"}, false,
       [](const LevelMaterial& m) {
         EXPECT_EQ(m.layerKind, 4);
         EXPECT_FLOAT_EQ(m.parallaxScale, 0.07f);
       },
       &LevelPassStats::parallax, true},
      {"glow", "lamp", {}, false,
       [](const LevelMaterial& m) {
         EXPECT_EQ(m.glowMode, 1);
         EXPECT_EQ(m.glowLevel, 102);
       },
       &LevelPassStats::glow, true},
      {"specular", "metal", {"*SPECULAR_POWER 200", "*SPECULAR_MASK 90"}, false,
       [](const LevelMaterial& m) {
         EXPECT_FLOAT_EQ(m.specularPower, 200);
         EXPECT_EQ(m.specularMaskOn, 1);
         EXPECT_FLOAT_EQ(m.specularMask, 90);
       },
       nullptr, true},
  };
  IDirect3DTexture9* glass = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &glass, nullptr), D3D_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool specular = c.pass == nullptr;
    GameConfig.deffered = specular ? 1 : 0;
    GameConfig.textureDetail = GameConfig.parallax = GameConfig.bump = GameConfig.bumpLevel = 1;
    GameConfig.postProcessing = 1;
    GlassDistortionAvailable = 1;
    GlassDistortionMap = glass;
    g_RenderVars.ps = g_RenderVars.psCompanion = 20;
    g_RenderVars.vshaders = 1;
    CreateShaders();
    asewriter::Material m = mbtest::Mat(c.name, root + "base.tga");
    m.surface = c.lines;
    if (c.name == "lamp") m.specularGlow = 40;
    m.opacity = c.alphaTested;
    asewriter::Scene scene;
    scene.materials = {m};
    scene.objects = {Panel("panel", 100, -1, 0)};
    for (float& a : scene.ambient) a = 0.5f;
    mbtest::Recorder rec;
    // Holes and bars: the compiler makes an alpha-tested material of it.
    rec.twins["textures\\base.dds"] = mbtest::Alphas({0, 255, 0, 255});
    mapbuild::CompileContext ctx = rec.Context();
    std::vector<uint8_t> map, mapnak;
    ASSERT_TRUE(mapbuild::CompileSceneText(asewriter::Write(scene), MapBuildSettings(), ctx, map, mapnak));
    TestDir::Write("maps/fields.map", std::string(map.begin(), map.end()));
    ASSERT_TRUE(LoadMap(&MainMap, "maps/fields.map", 2)) << TestDir::Read(LOG_FILE_NAME);
    ASSERT_EQ(LevelMaterials(MainMap).size(), 1u);
    EXPECT_EQ(LevelMaterials(MainMap)[0].blendKind, c.alphaTested ? 255 : 0);
    c.field(LevelMaterials(MainMap)[0]);
    if (specular) {
      // The deferred binding hands the material's values to the effect.
      dev_->BeginScene();
      const int variant = BindLevelMaterial(0, MainMap);
      ASSERT_GE(variant, 0);
      ID3DXEffect* fx = DeferredEffectSet.effect[variant];
      D3DXVECTOR4 power, mask;
      ASSERT_EQ(fx->GetVectorArray(fx->GetParameterByName(nullptr, "SpecularPower"), &power, 1), D3D_OK);
      ASSERT_EQ(fx->GetVectorArray(fx->GetParameterByName(nullptr, "SpecularMask"), &mask, 1), D3D_OK);
      EXPECT_FLOAT_EQ(power.x, 200);
      EXPECT_NEAR(mask.x, 90 / 255.0f, 1e-5);
      EndEffect(variant);
      dev_->EndScene();
    } else {
      g_LevelPassStats = LevelPassStats();
      View();
      dev_->BeginScene();
      RenderLevelEbmPass(MainMap);
      dev_->EndScene();
      if (c.drawn)
        EXPECT_GT(g_LevelPassStats.*c.pass, 0u);
      else
        EXPECT_EQ(g_LevelPassStats.*c.pass, 0u);
      EXPECT_EQ(dev_->lastSkipReason, "");
    }
    ReleaseLevelMap(&MainMap);
    ReleaseLevelTextures();
    ReleaseShaderTables();
  }
  GlassDistortionMap = nullptr;
  GlassDistortionAvailable = 0;
  glass->Release();
  GameConfig.deffered = 0;
}

// A scene compiled by the map compiler and loaded into `map` (lit evenly by a
// mid-grey ambient); `twins` serves the compiler the textures' twins.
void CompileAndLoad(asewriter::Scene scene, LevelMap* map, const char* path,
                    const std::map<std::string, mapbuild::TwinImage>& twins = {}) {
  for (float& a : scene.ambient) a = 0.5f;
  mbtest::Recorder rec;
  rec.twins = twins;
  mapbuild::CompileContext ctx = rec.Context();
  std::vector<uint8_t> bytes, mapnak;
  ASSERT_TRUE(mapbuild::CompileSceneText(asewriter::Write(scene), MapBuildSettings(), ctx, bytes, mapnak));
  TestDir::Write(path, std::string(bytes.begin(), bytes.end()));
  ASSERT_TRUE(LoadMap(map, path, 2)) << TestDir::Read(LOG_FILE_NAME);
}

// The bump and parallax shaders read the eye from c9: the camera's position
// (the level has no world transform of its own).
TEST_F(WorldViewTest, EyeReachesTheShaders) {
  CopyShaders();
  WriteTga("textures/base.tga", 0xFF808080u);
  WriteTga("textures/height.tga", 0xFF808080u);
  WriteTga("textures/normal.tga", 0xFF8080FFu);
  const std::string root = "C:\\game\\textures\\";
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    uint32_t LevelPassStats::*pass;
  } cases[] = {{"bump", {"*NORMAL_MAP \"" + root + "normal.tga\""}, &LevelPassStats::bump},
               {"parallax", {"*LAYER_MAP 4 \"" + root + "height.tga\""}, &LevelPassStats::parallax}};
  const D3DXVECTOR3 eye(30, -20, -50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameConfig.parallax = GameConfig.bump = GameConfig.bumpLevel = 1;
    g_RenderVars.ps = g_RenderVars.psCompanion = 20;
    g_RenderVars.vshaders = 1;
    CreateShaders();
    asewriter::Material m = mbtest::Mat("surface", root + "base.tga");
    m.surface = c.lines;
    asewriter::Scene scene;
    scene.materials = {m};
    scene.objects = {Panel("panel", 100, -1, 0)};
    ASSERT_NO_FATAL_FAILURE(CompileAndLoad(scene, &MainMap, "maps/eye.map"));
    Look(eye, D3DXVECTOR3(0, 0, 100));
    g_LevelPassStats = LevelPassStats();
    View();
    EXPECT_GT(g_LevelPassStats.*c.pass, 0u);
    float c9[4] = {};
    dev_->GetVertexShaderConstantF(9, c9, 1);
    EXPECT_NEAR(c9[0], eye.x, 1e-3);
    EXPECT_NEAR(c9[1], eye.y, 1e-3);
    EXPECT_NEAR(c9[2], eye.z, 1e-3);
    ReleaseLevelMap(&MainMap);
    ReleaseLevelTextures();
    ReleaseShaderTables();
  }
}

// A level with fog and a sky, drawn as the frame draws it (the sky map from
// the sky's eye, the depth cleared, then the level): a near wall over the left
// half of the view, a far one over the next quarter, nothing on the right. The far wall takes the
// fog's colour, the near one keeps its own, the right half shows the sky's
// texture; with the vertex shaders and without.
TEST_F(WorldViewTest, LevelFogAndSky) {
  CopyShaders();
  WriteTga("textures/wall.tga", 0xFF808080u);
  WriteTga("textures/sky.tga", 0xFF2040E0u);
  const std::string root = "C:\\game\\textures\\";
  for (uint8_t vshaders : {1, 0}) {
    SCOPED_TRACE(int(vshaders));
    g_RenderVars.ps = g_RenderVars.psCompanion = 20;
    g_RenderVars.vshaders = vshaders;
    CreateShaders();
    // The sky map: a blue panel 150 ahead of the sky's eye.
    asewriter::Scene sky;
    sky.materials = {mbtest::Mat("sky", root + "sky.tga")};
    sky.objects = {Panel("sky", 150, -1, 0)};
    CurrentMapIndex = MapKindEnvironment;
    ASSERT_NO_FATAL_FAILURE(CompileAndLoad(sky, &EnvironmentMap, "maps/sky.map"));
    CurrentMapIndex = MapKindMain;
    // The level: a wall 60 ahead on the left quarter, one 140 ahead on the
    // second quarter.
    asewriter::Scene level;
    level.materials = {mbtest::Mat("wall", root + "wall.tga")};
    asewriter::Object nearWall = Panel("near", 60, -1, 0), farWall = Panel("far", 140, -1, 0);
    // (The scene's x is the level's -x; the view's right is the level's +x.)
    for (D3DXVECTOR3& v : nearWall.verts) v.x = v.x > 0 ? 200 : 0;
    for (D3DXVECTOR3& v : farWall.verts) v.x = v.x > 0 ? 0 : -70;
    level.objects = {nearWall, farWall};
    ASSERT_NO_FATAL_FAILURE(CompileAndLoad(level, &MainMap, "maps/fogged.map"));
    LevelHasFog = 1;
    LevelFogColour = 0xFFE08020u;
    LevelFogStart = 50;
    LevelFogEnd = 150;
    g_RenderVars.fog = 1;

    dev_->BeginScene();
    dev_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    Look(D3DXVECTOR3(0, 50, 0), D3DXVECTOR3(0, 50, 1));
    g_Camera.viewFlag = 0;
    CurrentMapIndex = MapKindEnvironment;
    dev_->SetTransform(D3DTS_VIEW, &g_Camera.view);
    RenderScene(EnvironmentMap);
    dev_->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    Look(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 1));
    g_Camera.viewFlag = 1;
    CurrentMapIndex = MapKindMain;
    dev_->SetTransform(D3DTS_VIEW, &g_Camera.view);
    RenderScene(MainMap);
    dev_->EndScene();

    const std::vector<uint32_t> px = Pixels();
    const int row = kSize / 2 * kSize;
    const uint32_t nearPx = px[size_t(row + kSize / 8)], farPx = px[size_t(row + kSize * 5 / 8)];
    const uint32_t skyPx = px[size_t(row + kSize * 7 / 8)];
    auto distance = [](uint32_t a, uint32_t b) {
      int d = 0;
      for (int sh : {0, 8, 16}) d += std::abs(Channel(a, sh) - Channel(b, sh));
      return d;
    };
    SCOPED_TRACE(::testing::Message() << std::hex << "near " << nearPx << " far " << farPx << " sky " << skyPx);
    // The far wall is nearly all fog: orange, not black.
    EXPECT_LT(distance(farPx, LevelFogColour), 90);
    EXPECT_GT(Channel(farPx, 16), Channel(farPx, 0) + 80);
    // The near wall is nearly all wall: grey.
    EXPECT_LT(std::abs(Channel(nearPx, 16) - Channel(nearPx, 0)), 60);
    EXPECT_GT(distance(nearPx, LevelFogColour), distance(farPx, LevelFogColour) + 80);
    // The sky where no wall is: its texture, unfogged.
    EXPECT_LT(distance(skyPx, 0xFF2040E0u), 60);
    EXPECT_EQ(dev_->lastSkipReason, "");

    g_RenderVars.fog = 0;
    LevelHasFog = 0;
    LevelFogColour = 0;
    LevelFogStart = 0;
    LevelFogEnd = -1;
    ReleaseLevelMap(&MainMap);
    ReleaseLevelMap(&EnvironmentMap);
    ReleaseLevelTextures();
    ReleaseShaderTables();
  }
}

// ---- The demo level -----------------------------------------------------------------

TEST_F(WorldViewTest, DemoLevelShowsManyColoursForwardAndDeferred) {
  const std::filesystem::path game(KAVEL_GAME_DIR);
  if (!std::filesystem::exists(game / "maps/demo/demo.map")) GTEST_SKIP() << "no compiled demo map";
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(game);
  for (uint8_t deferred : {0, 1}) {
    SCOPED_TRACE(int(deferred));
    GameConfig.deffered = deferred;
    g_RenderVars.ps = g_RenderVars.psCompanion = 20;
    g_RenderVars.vshaders = 1;
    CreateShaders();
    ASSERT_TRUE(LoadMap(&MainMap, "maps/demo/demo.map", 2));
    Look(D3DXVECTOR3(100, 150, 100), D3DXVECTOR3(700, 100, 600));
    g_WorldViewVars.aspect = 1;
    ASSERT_TRUE(dev_->MakeCurrent());
    while (glGetError() != GL_NO_ERROR) {
    }
    View(0xFF000000u);
    const std::vector<uint32_t> px = Pixels();
    std::set<uint32_t> colours(px.begin(), px.end());
    EXPECT_GE(colours.size(), 20u);
    EXPECT_EQ(dev_->lastSkipReason, "");
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    ReleaseLevelMap(&MainMap);
    ClearModelTable();  // the level objects' meshes
    ReleaseCausticTextures();
    ReleaseLevelTextures();
    ReleaseShaderTables();
  }
  GameConfig.deffered = 0;
  std::filesystem::current_path(here);
}

// The demo level's grate (a wall of the first room whose texture is a grid of
// bars with fully transparent holes) in front of the room's far wall: marked
// alpha-tested, as the level file's blend byte marks it, its holes show the
// bricks behind it, forward and deferred; drawn as an opaque material they are
// black.
TEST_F(WorldViewTest, DemoGrateShowsTheFarWallThroughItsHoles) {
  const std::filesystem::path game(KAVEL_GAME_DIR);
  if (!std::filesystem::exists(game / "maps/demo/demo.map")) GTEST_SKIP() << "no compiled demo map";
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(game);
  for (uint8_t deferred : {0, 1})
    for (uint8_t blendKind : {255, 0}) {
      SCOPED_TRACE(std::to_string(deferred) + " " + std::to_string(blendKind));
      GameConfig.deffered = deferred;
      g_RenderVars.ps = g_RenderVars.psCompanion = 20;
      g_RenderVars.vshaders = 1;
      CreateShaders();
      ASSERT_TRUE(LoadMap(&MainMap, "maps/demo/demo.map", 2));
      int grates = 0;
      for (MapMaterial& m : MainMap.materials)
        if (m.name().find("grate") != std::string::npos) {
          m.setBlendKind(blendKind);
          ++grates;
        }
      ASSERT_EQ(grates, 1);
      SyncLevelMaterials(MainMap);
      // The grate spans x 500-700, y 0-200 at z = 600; the far wall is at z = 800.
      Look(D3DXVECTOR3(600, 100, 450), D3DXVECTOR3(600, 100, 700));
      g_WorldViewVars.aspect = 1;
      View(0xFF0000FFu);
      const std::vector<uint32_t> px = Pixels();
      int bricks = 0, black = 0, total = 0;
      for (int y = kSize / 4; y < kSize * 3 / 4; ++y)
        for (int x = kSize / 4; x < kSize * 3 / 4; ++x) {
          const uint32_t c = px[size_t(y * kSize + x)];
          const int r = Channel(c, 16), g = Channel(c, 8), b = Channel(c, 0);
          ++total;
          if (r > 60 && r > g + 20 && r > b + 20) ++bricks;
          if (r < 16 && g < 16 && b < 16) ++black;
        }
      if (blendKind == 255) {
        EXPECT_GT(bricks, total / 3) << bricks << " of " << total;
        EXPECT_LT(black, total / 10) << black << " of " << total;
      } else {
        EXPECT_GT(black, total / 4) << black << " of " << total;
      }
      ReleaseLevelMap(&MainMap);
      ClearModelTable();
      ReleaseCausticTextures();
      ReleaseLevelTextures();
      ReleaseShaderTables();
    }
  GameConfig.deffered = 0;
  std::filesystem::current_path(here);
}

// The sky layer (the sky texture projected into the light layer from above)
// is drawn in the main view when the configuration's sky option is on and the
// scene keeps its sky layer; the lightmap pass then binds the sky texture.
TEST_F(WorldViewTest, SkyLayerFollowsTheSkyOption) {
  IDirect3DTexture9* sky = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &sky, nullptr), D3D_OK);
  SharedEffectTextures[EFFECT_TEX_SKY1] = sky;
  struct Case {
    int option, rendererMode, viewFlag;
    bool drawn;
  } cases[] = {{1, 1, 1, true}, {0, 1, 1, false}, {1, 2, 1, false}, {1, 1, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.option << c.rendererMode << c.viewFlag);
    GameConfig.sky = c.option;
    g_Scene.rendererMode = c.rendererMode;
    g_Camera.viewFlag = c.viewFlag;
    UpdatePassContext();
    EXPECT_EQ(g_PassContext.skyLayerDrawn != 0, c.drawn);
    dev_->SetTexture(1, nullptr);
    SetLightmapPass();
    IDirect3DBaseTexture9* stage1 = nullptr;
    dev_->GetTexture(1, &stage1);
    EXPECT_EQ(stage1 == sky, c.drawn);
    if (stage1) stage1->Release();
  }
  g_Scene.rendererMode = 1;
  g_Camera.viewFlag = 1;
  UpdatePassContext();
  SharedEffectTextures[EFFECT_TEX_SKY1] = nullptr;
  sky->Release();
}

// "hdr_coeff" (the level's HDR_COEFF, moved by F6 and F7 in play) reaches the
// HDR lightmap pass's exposure constant c1 (half the coefficient) in the next view.
TEST_F(WorldViewTest, HdrCoeffReachesTheLightmapPass) {
  GameConfig.hdr = 1;
  g_RenderVars.hdr = 1;
  g_RenderVars.eyehdr = 1;
  const float kept = HdrCoeff;
  for (float coeff : {1.0f, 1.4f}) {
    HdrCoeff = coeff;
    UpdatePassContext();
    SetHdrLightmapPixelShader();
    float c1[4] = {};
    dev_->GetPixelShaderConstantF(1, c1, 1);
    EXPECT_FLOAT_EQ(c1[0], coeff / 2);
  }
  HdrCoeff = kept;
  UpdatePassContext();
  GameConfig.hdr = 0;
}

// The demo pool's water ("water_sin_10_050_020": 0.05 a thirtieth of a second
// in u, -0.02 in v) seen from 50 above, the camera still: between two game
// times its pixels move by the scroll (the texture's 64 texels span the
// pool's 200 units, one texel a pixel here), the same whether the time passes
// in two frames or in one of twice the length. Drawn as authored the pool
// changes and the room around it does not; drawn opaque (no floor under it)
// the shift is measured.
TEST_F(WorldViewTest, DemoWaterScrolls) {
  const std::filesystem::path game(KAVEL_GAME_DIR);
  if (!std::filesystem::exists(game / "maps/demo/demo.map")) GTEST_SKIP() << "no compiled demo map";
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(game);
  g_RenderVars.ps = g_RenderVars.psCompanion = 20;
  g_RenderVars.vshaders = 1;
  CreateShaders();
  ASSERT_TRUE(LoadMap(&MainMap, "maps/demo/demo.map", 2));
  int water = -1;
  for (size_t i = 0; i < MainMap.materials.size(); ++i)
    if (MainMap.materials[i].name().find("water") != std::string::npos) water = int(i);
  ASSERT_GE(water, 0);
  const LevelMaterial& lm = LevelMaterials(MainMap)[size_t(water)];
  EXPECT_FLOAT_EQ(lm.scrollSpeedU, 0.05f);
  EXPECT_FLOAT_EQ(lm.scrollSpeedV, -0.02f);
  // Straight down at a point of the pool inside a square of the floor's checks.
  auto lookDown = [&] {
    g_Camera = CameraState();
    g_Camera.eye = D3DXVECTOR3(175, 55, 560);
    g_Camera.target = D3DXVECTOR3(175, 5, 560);
    g_Camera.up = D3DXVECTOR3(0, 0, 1);
    D3DXMATRIX v;
    D3DXMatrixLookAtLH(&v, &g_Camera.eye, &g_Camera.target, &g_Camera.up);
    g_Camera.SetView(v);
  };
  // The pictures after `frames` frames of `factor` thirtieths each, from the
  // scroll's start.
  auto pictureAfter = [&](int frames, float factor) {
    LevelMaterial& m = LevelMaterials(MainMap)[size_t(water)];
    m.scrollOffsetU = m.scrollOffsetV = 0;
    m.scrolledFrame = 0xFFFFFFFFu;
    LevelSmoothFrameFactor = LevelFrameFactor = factor;
    for (int f = 0; f < frames; ++f) {
      lookDown();
      View(0xFF000000u);  // each view ends a frame
    }
    LevelSmoothFrameFactor = LevelFrameFactor = 1;
    return Pixels();
  };
  // The shift (dx, dy) of b against a over the middle of the view.
  auto bestShift = [](const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int* dx, int* dy) {
    long best = -1;
    for (int sy = -8; sy <= 8; ++sy)
      for (int sx = -8; sx <= 8; ++sx) {
        long sum = 0;
        for (int y = 10; y < 22; ++y)
          for (int x = 10; x < 22; ++x) {
            const uint32_t pa = a[size_t((y - sy) * kSize + (x - sx))], pb = b[size_t(y * kSize + x)];
            for (int sh : {0, 8, 16}) sum += std::abs(Channel(pa, sh) - Channel(pb, sh));
          }
        if (best < 0 || sum < best) best = sum, *dx = sx, *dy = sy;
      }
  };
  // As authored: the water moves over the floor, the floor around it stands.
  {
    const std::vector<uint32_t> a = pictureAfter(1, 1), b = pictureAfter(3, 1);
    int poolChanged = 0;
    for (int y = 8; y < 24; ++y)
      for (int x = 8; x < 24; ++x) poolChanged += a[size_t(y * kSize + x)] != b[size_t(y * kSize + x)];
    EXPECT_GT(poolChanged, 16 * 16 / 2);
  }
  // Opaque and evenly lit (a grey lightmap in place of the pool's page): the
  // shift of the texture.
  MainMap.materials[size_t(water)].setBlendKind(0);
  SyncLevelMaterials(MainMap);
  IDirect3DTexture9* grey = nullptr;
  ASSERT_EQ(dev_->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &grey, nullptr), D3D_OK);
  {
    D3DLOCKED_RECT r;
    ASSERT_EQ(grey->LockRect(0, &r, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) static_cast<uint32_t*>(r.pBits)[y * (r.Pitch / 4) + x] = 0xFF606060u;
    grey->UnlockRect(0);
  }
  std::vector<std::pair<size_t, IDirect3DTexture9*>> pages;
  for (uint32_t i = 0; i < MainMap.slotCount; ++i)
    if (MainMap.materialSlots[i].material == water) {
      const size_t l = MainMap.materialSlots[i].lightmap;
      pages.emplace_back(l, MainMap.lightmaps[l]);
      MainMap.lightmaps[l] = grey;
    }
  const std::vector<uint32_t> start = pictureAfter(2, 1), later = pictureAfter(4, 1), longer = pictureAfter(2, 2);
  int dx = 0, dy = 0;
  bestShift(start, later, &dx, &dy);
  // Two thirtieths: 0.1 of the texture in u (6.4 texels), -0.04 in v (2.56).
  EXPECT_NEAR(std::abs(dx), 6.4, 1.0) << dx << " " << dy;
  EXPECT_NEAR(std::abs(dy), 2.56, 1.0) << dx << " " << dy;
  // The same time in frames of twice the length: the same picture.
  int same = 0;
  for (size_t i = 0; i < later.size(); ++i) same += later[i] == longer[i];
  EXPECT_GT(same, int(later.size()) * 9 / 10);
  for (const auto& p : pages) MainMap.lightmaps[p.first] = p.second;
  grey->Release();
  ReleaseLevelMap(&MainMap);
  ClearModelTable();
  ReleaseCausticTextures();
  ReleaseLevelTextures();
  ReleaseShaderTables();
  std::filesystem::current_path(here);
}

}  // namespace
