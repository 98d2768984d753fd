// The demo level drawn by the frame renderers, forward and deferred: the
// frame's views of the compiled demo map give a picture, not a plain colour.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <vector>

#include "EffectsWorld/Decals.h"
#include "EffectsWorld/Water.h"
#include "Misc/LogMgr.h"
#include "Misc/GameConfig.h"
#include "Misc/SharedState.h"
#include "Render/Lights.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroController.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/FrameLevelLink.h"
#include "load3d/Grass.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelMap.h"
#include "load3d/LoadMap.h"
#include "load3d/WorldView.h"
#include "App/WinMain.h"
#include "load3d/LevelSurfaces.h"
#include "persons/Model.h"
#include "tests/ScopedServices.h"
#include "tests/PrivateGameFolder.h"
#include "generators/scenegen/SceneWriter.h"

namespace {

// The back buffer's bytes (4 a pixel).
std::vector<uint8_t> BackBufferBytes() {
  IDirect3DSurface9* s = nullptr;
  RenderDevice->GetBackBuffer(0, 0, 0, &s);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(s && s->Read(bytes));
  if (s) s->Release();
  return bytes;
}

std::set<uint32_t> BackBufferColours() {
  const std::vector<uint8_t> bytes = BackBufferBytes();
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t c;
    std::memcpy(&c, &bytes[i], 4);
    colours.insert(c & 0xFFFFFF);
  }
  return colours;
}

// A device of the given size (with the shader tables at shader model 2 when
// asked), the game's wiring with the hero moved by nothing, and the demo map
// loaded as the main map; run from the game folder.
void OpenDemoFrame(int width, int height, bool shaders) {
  DisplaySettings s;
  s.windowed = 1;
  s.clientWidth = width;
  s.clientHeight = height;
  ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
  if (shaders) {
    g_RenderVars.ps = g_RenderVars.psCompanion = 20;
    g_RenderVars.vshaders = 1;
    CreateShaders();
  }
  WireSubsystems();
  g_App.hero.moveMainHero = nullptr;
  ResetFrameTiming();
  ASSERT_TRUE(LoadMap(&MainMap, "maps/demo/demo.map", 2));
  g_Hero = HeroMoveState();
}

// A forward demo frame of 320 x 240 from the game folder (the working folder
// before it in *here), with a log of its own, the post effects on and the
// game's wiring alone.
void EnterForwardDemoFrame(std::filesystem::path* here) {
  *here = std::filesystem::current_path();
  std::filesystem::current_path(ProcessGameFolder(KAVEL_GAME_DIR));
  SetLogMgr(new LogMgr("scripts/frame_level_test.html"));
  GameConfig = GameConfigData();
  GameConfig.postProcessing = 1;
  g_App = AppServices();
  OpenDemoFrame(320, 240, true);
}

// The loaded map and what the level and its passes keep for the run go with
// the device (the next device loads them again on its own).
void ReleaseLevelAndDevice() {
  ReleaseLevelMap(&MainMap);
  ReleaseLevelTextures();
  ReleaseCausticTextures();
  ReleaseWhiteAlphaTexture();
  ReleaseGrassShaders();
  ClearModelTable();
  ReleaseShaderTables();
  ReleaseDisplayDevice();
}

// The loaded demo map, what its passes keep and the device go; the tests'
// settings, services and log with them, and the working folder is restored.
void ReleaseDemoFrame(const std::filesystem::path& here) {
  ReleaseLevelAndDevice();
  g_App = AppServices();
  GameConfig = GameConfigData();
  delete SetLogMgr(nullptr);
  std::filesystem::current_path(here);
}

TEST(FrameLevel, DemoLevelFramesShowAPictureForwardAndDeferred) {
  ScopedServices services;
  const std::filesystem::path game(KAVEL_GAME_DIR);
  if (!std::filesystem::exists(game / "maps/demo/demo.map")) GTEST_SKIP() << "no compiled demo map";
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(ProcessGameFolder(game));
  SetLogMgr(new LogMgr("scripts/frame_level_test.html"));
  // "deffered" values: 0 the forward frame; 1 the deferred frame drawing
  // straight into the back buffer; 4 its scene texture composed; 2 and 3 the
  // composed normal and depth targets (the flat floor and walls give a few
  // normals only).
  const struct {
    uint8_t deferred;
    size_t colours;
  } cases[] = {{0, 20}, {1, 20}, {2, 3}, {3, 20}, {4, 20}};
  for (const auto& c : cases) {
    const uint8_t deferred = c.deferred;
    SCOPED_TRACE(int(deferred));
    GameConfig = GameConfigData();
    GameConfig.deffered = deferred;
    GameConfig.postProcessing = 1;  // forced on when the configuration loads
    services.Clear();
    ASSERT_NO_FATAL_FAILURE(OpenDemoFrame(320, 240, true));
    // The hero stands where the world view test looks from.
    g_App.persons.heroStartPosition = nullptr;
    g_App.persons.heroStartPosition = [](D3DXVECTOR3* p, float* yaw) {
      *p = D3DXVECTOR3(100, 0, 100);
      *yaw = 0.7f;
      return true;
    };
    const uint32_t draws = g_LevelPassStats.draws;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(deferred ? App_RenderDeferred() : App_Render(), 0);
    EXPECT_GT(g_LevelPassStats.draws, draws) << "the level's batches are drawn";
    EXPECT_GT(VisiblePolygons(), 0) << "the frame counts the level triangles it shows";
    EXPECT_GE(BackBufferColours().size(), c.colours);
    ReleaseLevelAndDevice();
  }
  GameConfig = GameConfigData();
  delete SetLogMgr(nullptr);
  std::filesystem::current_path(here);
}

// The demo's start view (the hero where the demo scene puts it) shows the
// floor under the first room's light brighter than the floor in the shadow
// of the pillar beside it: the compiled lightmaps are lit and shadowed.
TEST(FrameLevel, DemoStartViewShowsThePillarShadowOnTheLitFloor) {
  if (!std::filesystem::exists(std::filesystem::path(KAVEL_GAME_DIR) / "maps/demo/demo.map"))
    GTEST_SKIP() << "no compiled demo map";
  std::filesystem::path here;
  ASSERT_NO_FATAL_FAILURE(EnterForwardDemoFrame(&here));
  // Where and how the demo scene places the hero (200, 0, 250), facing 225
  // degrees as the scene loader turns it.
  g_App.persons.heroStartPosition = [](D3DXVECTOR3* p, float* yaw) {
    *p = D3DXVECTOR3(200, 0, 250);
    *yaw = 225 * 0.017453292f - 4.712389f;
    return true;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(App_Render(), 0);

  const std::vector<uint8_t> bytes = BackBufferBytes();
  ASSERT_EQ(bytes.size(), size_t(320 * 240 * 4));
  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &g_Camera.view, &g_Camera.projection);
  // Mean brightness of the 5 x 5 pixels around a floor point; -1 when the
  // point is not in the picture.
  auto brightness = [&](const D3DXVECTOR3& at) {
    D3DXVECTOR3 clip;
    D3DXVec3TransformCoord(&clip, &at, &viewProjection);
    const int x = int((clip.x + 1) / 2 * 320), y = int((1 - clip.y) / 2 * 240);
    if (x < 2 || y < 2 || x > 317 || y > 237 || clip.z < 0 || clip.z > 1) return -1.0;
    double sum = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const uint8_t* px = &bytes[(size_t(y + dy) * 320 + size_t(x + dx)) * 4];
        sum += (px[0] + px[1] + px[2]) / 3.0;
      }
    return sum / 25;
  };
  const double lit = brightness(D3DXVECTOR3(400, 0, 400));  // under omni_room_a
  const double shadow = brightness(D3DXVECTOR3(720, 0, 400));  // behind the pillar, seen from the light
  EXPECT_GT(lit, 0) << "the floor under the light is not in the start view";
  EXPECT_GT(shadow, 0) << "the pillar's shadow is not in the start view";
  EXPECT_GE(lit, 1.5 * shadow) << "lit " << lit << ", shadow " << shadow;

  ReleaseDemoFrame(here);
}

// The colours the light streams of the frame's last view give the surfaces
// lit by level light `light`: every vertex of a visible face's light layer of
// that light, found in its batch's stream by its position and its layer
// coordinates.
std::vector<uint32_t> LightStreamColours(LevelMap& map, uint16_t light) {
  std::vector<uint32_t> colours;
  for (MapObject& obj : map.objects)
    for (size_t fi = 0; fi < obj.faces.size() && fi < obj.faceVisible.size(); ++fi) {
      const MapFace& f = obj.faces[fi];
      const uint32_t corners = (f.flags & FaceQuad) ? 4 : 3;
      if (!obj.faceVisible[fi] || f.firstVertex + corners > obj.vertices.size() ||
          f.firstVertex + corners > obj.layerCoords.size())
        continue;
      for (int k = 0; k < f.layerCount && k < MAX_FACE_LAYERS; ++k) {
        if (f.layers[k].layerKey != light || f.layers[k].layerSlot >= map.batches.size()) continue;
        RenderBatch& b = map.batches[f.layers[k].layerSlot];
        void* data = nullptr;
        if (!b.layerStream || b.layerStream->Lock(0, 0, &data, D3DLOCK_READONLY) != D3D_OK) continue;
        // Quads from the start, triangles from the list start.
        std::vector<std::pair<uint32_t, uint32_t>> parts = {{0, b.layerIndexedCount},
                                                            {b.layerQuadVertexCount, b.layerListCount}};
        for (uint32_t c = 0; c < corners; ++c) {
          const MapVertex& v = obj.vertices[f.firstVertex + c];
          const float u1 = obj.layerCoords[f.firstVertex + c][size_t(k) * 2];
          const float v1 = obj.layerCoords[f.firstVertex + c][size_t(k) * 2 + 1];
          for (const auto& [first, count] : parts)
            for (uint32_t i = first; i < first + count; ++i) {
              const uint8_t* at = static_cast<const uint8_t*>(data) + size_t(i) * 32;
              float p[3], uv1[2];
              uint32_t colour;
              std::memcpy(p, at, 12);
              std::memcpy(&colour, at + 12, 4);
              std::memcpy(uv1, at + 24, 8);
              if (p[0] == v.position.x && p[1] == v.position.y && p[2] == v.position.z && uv1[0] == u1 && uv1[1] == v1)
                colours.push_back(colour);
            }
        }
        b.layerStream->Unlock();
      }
    }
  return colours;
}

// The demo level's animated lamp ("dynamic_02_300_lamp": random intensity)
// changes in the running frame: its current colour, the device light the
// frame writes for it and the light-stream colour the surfaces it lights
// receive differ between frame 10 and frame 100.
TEST(FrameLevel, DemoLevelLampAnimatesInTheRunningFrame) {
  const std::filesystem::path game(KAVEL_GAME_DIR);
  if (!std::filesystem::exists(game / "maps/demo/demo.map")) GTEST_SKIP() << "no compiled demo map";
  const std::filesystem::path here = std::filesystem::current_path();
  std::filesystem::current_path(ProcessGameFolder(game));
  SetLogMgr(new LogMgr("scripts/frame_level_lights_test.html"));
  GameConfig = GameConfigData();
  g_App = AppServices();
  ASSERT_NO_FATAL_FAILURE(OpenDemoFrame(160, 120, false));
  g_App.persons.heroStartPosition = [](D3DXVECTOR3* p, float* yaw) {
    *p = D3DXVECTOR3(100, 0, 100);
    *yaw = 0.7f;
    return true;
  };
  int lamp = -1;
  for (size_t i = 0; i < MainMap.lights.size() && lamp < 0; ++i)
    if (MainMap.lights[i]->enabled() && MainMap.lights[i]->animationKind() == 2) lamp = int(i);
  ASSERT_GE(lamp, 0) << "the demo level has an animated lamp";
  struct Sample {
    D3DXVECTOR3 colour;
    uint32_t intensity;
    D3DCOLORVALUE device;
    std::vector<uint32_t> stream;
    D3DXVECTOR3 streamColour;  // the lamp's colour when the frame's view was built
  };
  auto sample = [&](const D3DXVECTOR3& viewColour) {
    const LevelLight& l = *MainMap.lights[size_t(lamp)];
    D3DLIGHT9 d{};
    EXPECT_EQ(RenderDevice->GetLight(DWORD(lamp), &d), D3D_OK);
    return Sample{l.colourCopy(), l.packedIntensity(), d.Diffuse, LightStreamColours(MainMap, uint16_t(lamp)),
                  viewColour};
  };
  Sample at10{}, at100{};
  for (int frame = 1; frame <= 100; ++frame) {
    // The lights animate after the main view: the view takes the colour the
    // previous frame left.
    const D3DXVECTOR3 viewColour = MainMap.lights[size_t(lamp)]->colourCopy();
    ASSERT_EQ(App_Render(), 0);
    if (frame == 10) at10 = sample(viewColour);
    if (frame == 100) at100 = sample(viewColour);
  }
  EXPECT_NE(at10.intensity, at100.intensity);
  EXPECT_NE(at10.colour, at100.colour);
  EXPECT_FALSE(at10.device.r == at100.device.r && at10.device.g == at100.device.g && at10.device.b == at100.device.b)
      << "the device light follows the lamp";
  EXPECT_FLOAT_EQ(at100.device.r, at100.colour.x);
  EXPECT_FLOAT_EQ(at100.device.g, at100.colour.y);
  // What the lightmapped surfaces receive: the lamp's light layers in the
  // light streams, one colour per frame (the lamp's colour as the view found
  // it), a different one at frame 100 than at frame 10.
  for (const Sample* at : {&at10, &at100}) {
    ASSERT_FALSE(at->stream.empty()) << "the lamp's light layers are in the light streams of the view";
    EXPECT_EQ(std::set<uint32_t>(at->stream.begin(), at->stream.end()).size(), 1u);
    EXPECT_NEAR(double((at->stream[0] >> 16) & 0xFF), at->streamColour.x * 255.0, 1.0);
    EXPECT_NEAR(double((at->stream[0] >> 8) & 0xFF), at->streamColour.y * 255.0, 1.0);
  }
  EXPECT_NE(at10.stream[0], at100.stream[0]);

  // The statistics rows of the frame on the demo level, each with its settings.
  const uint8_t keepFps = ShowFps;
  g_App.tools.heroLaserDirection = [](D3DXVECTOR3* d) {
    *d = D3DXVECTOR3(1.5f, -2.5f, 3);
    return true;
  };
  int menu = 0;
  g_App.control.menuState = [&menu] { return menu; };
  auto rows = [&](uint8_t fps, uint8_t laser, uint8_t benchmark, int menuState, uint8_t debug) {
    ShowFps = fps;
    LaserEdit = laser;
    g_Benchmark.state = benchmark;
    g_ScriptDebugMode = debug;
    menu = 0;
    EXPECT_EQ(App_Render(), 0);
    menu = menuState;
    return StatisticsLines(false);
  };
  std::vector<StatisticsLine> all;
  for (const auto& set : {rows(1, 1, 0, 0, 0), rows(0, 0, 2, 1, 0), rows(0, 0, 2, 0, 0), rows(0, 0, 0, 0, 1),
                          rows(0, 0, 0, 0, 2)})
    all.insert(all.end(), set.begin(), set.end());
  ShowFps = keepFps;
  LaserEdit = 0;
  g_Benchmark.state = 0;
  g_ScriptDebugMode = 0;
  g_App.control.menuState = nullptr;
  ASSERT_EQ(all.size(), 16u) << "fps, laser, three benchmark results, benchmark, debug 1 and nine debug 2 rows";
  const char* starts[] = {"Fps:", "Laser AIm Dir X:1 Y:-2 Z:3", "Benchmark results:", "Average Fps:", "Minimum Fps:",
                          "Fps:", "0 ", "160x120", "Mdl:", "Nodes:", "GrassVert:", "Grass:", "Filter", "3D HW voices:",
                          "ActMdl:", "Orig x:"};
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].text.rfind(starts[i], 0), 0u) << all[i].text;
  auto number = [](const std::string& text, const char* label) {
    const size_t at = text.find(label);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + std::strlen(label));
  };
  EXPECT_GT(number(all[0].text, "VisPolys:"), 0) << all[0].text;
  EXPECT_GT(number(all[0].text, "TotalPolys:"), 0) << all[0].text;
  EXPECT_GT(number(all[5].text, "VisPolys:"), 0) << all[5].text;
  EXPECT_GT(number(all[6].text, "Polys:"), 0) << all[6].text;
  EXPECT_GT(number(all[6].text, "Total:"), 0) << all[6].text;
  EXPECT_GT(number(all[7].text, "Polys:"), 0) << all[7].text;
  EXPECT_GT(number(all[9].text, " Polys:"), 0) << all[9].text;
  EXPECT_GT(number(all[10].text, "SummaryPolys:"), 0) << all[10].text;
  EXPECT_NE(all[12].text.find("Level:"), std::string::npos);
  ReleaseDemoFrame(here);
}
// The screen point of a world point in a 320 x 240 picture (false when it is
// not in the picture).
bool ScreenPoint(const D3DXVECTOR3& at, int* x, int* y) {
  D3DXMATRIX viewProjection;
  D3DXMatrixMultiply(&viewProjection, &g_Camera.view, &g_Camera.projection);
  D3DXVECTOR3 clip;
  D3DXVec3TransformCoord(&clip, &at, &viewProjection);
  *x = int((clip.x + 1) / 2 * 320), *y = int((1 - clip.y) / 2 * 240);
  return *x >= 4 && *y >= 4 && *x < 316 && *y < 236 && clip.z > 0 && clip.z < 1;
}
// The mean colour difference of the 9 x 9 pixels around (x, y) of two pictures.
double PatchDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int x, int y) {
  double sum = 0;
  for (int dy = -4; dy <= 4; ++dy)
    for (int dx = -4; dx <= 4; ++dx)
      for (int c = 0; c < 3; ++c) {
        const size_t i = (size_t(y + dy) * 320 + size_t(x + dx)) * 4 + size_t(c);
        sum += std::abs(int(a[i]) - int(b[i]));
      }
  return sum / (81 * 3);
}

// Drawn in the running forward frame: a decal laid on the wall the hero faces
// at the start changes those pixels, and the pool's water surface changes the
// picture where the pool is.
TEST(FrameLevel, DemoLevelDrawsADecalOnTheStartWallAndWaterOverThePool) {
  if (!std::filesystem::exists(std::filesystem::path(KAVEL_GAME_DIR) / "maps/demo/demo.map"))
    GTEST_SKIP() << "no compiled demo map";
  std::filesystem::path here;
  ASSERT_NO_FATAL_FAILURE(EnterForwardDemoFrame(&here));
  InitDecalTextures();
  ClearDecals();
  static float yaw = 225 * 0.017453292f - 4.712389f;
  static D3DXVECTOR3 start(200, 0, 250);
  g_App.persons.heroStartPosition = [](D3DXVECTOR3* p, float* y) {
    *p = start;
    *y = yaw;
    return true;
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(App_Render(), 0);
  const std::vector<uint8_t> plain = BackBufferBytes();
  // The wall point at the picture's centre: the first level face along the view.
  const D3DXVECTOR3 eye = g_Camera.eye;
  D3DXVECTOR3 dir = g_Camera.target - eye;
  D3DXVec3Normalize(&dir, &dir);
  float lo = 0, hi = 5000;
  D3DXVECTOR3 far = eye + dir * hi;
  ASSERT_TRUE(IntersectSegmentLevel(&eye, &far, 0)) << "the start view meets no wall";
  for (int i = 0; i < 30; ++i) {
    const float mid = (lo + hi) / 2;
    const D3DXVECTOR3 p = eye + dir * mid;
    (IntersectSegmentLevel(&eye, &p, 0) ? hi : lo) = mid;
  }
  const D3DXVECTOR3 onWall = eye + dir * (lo - 1);
  int x = 0, y = 0;
  ASSERT_TRUE(ScreenPoint(onWall, &x, &y));
  // Set 0's atlas has a parallax map: the decals draw through the parallax
  // shaders at shader model 2 and through the relief effect at 3.
  ASSERT_EQ(DecalTextureSets[0].vertexSize, 60u);
  ASSERT_NE(PixelShaderTable[40], nullptr);
  ASSERT_NE(ReliefEffectSet.parameter[0][16], nullptr);
  for (int ps : {20, 30}) {
    g_RenderVars.ps = ps;
    D3DXVECTOR3 wall = onWall;
    EXPECT_EQ(AddDecal(&wall, nullptr, 20, 2, 0, 0, 0), 2);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(App_Render(), 0);
    EXPECT_GT(PatchDifference(plain, BackBufferBytes(), x, y), 8) << "the decal did not change the wall, ps " << ps;
    ClearDecals();
  }
  g_RenderVars.ps = 20;

  // The pool, seen from its near side (the hero turned to +z); with and
  // without its surface.
  start = D3DXVECTOR3(200, 0, 250);
  yaw = 4.712389f;
  g_Hero = HeroMoveState();  // the controller starts the hero again where the service says
  for (int i = 0; i < 2; ++i) EXPECT_EQ(App_Render(), 0);
  ASSERT_TRUE(ScreenPoint(D3DXVECTOR3(200, 5, 650), &x, &y)) << "the turned start view does not show the pool";
  PropertyZone zone = scenewriter::DemoWaterZone();
  zone.index = 0;
  PropertyZones.assign(1, zone);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(App_Render(), 0);
  const std::vector<uint8_t> dry = BackBufferBytes();
  LoadWater();
  ASSERT_EQ(WaterSurfaces.size(), 1u);
  ASSERT_NE(WaterSurfaces[0].grid, 0);
  ASSERT_NE(WaterEffectSet.technique[0][0], nullptr) << "the grid draws with the wave effect";
  for (int i = 0; i < 2; ++i) EXPECT_EQ(App_Render(), 0);
  EXPECT_GT(PatchDifference(dry, BackBufferBytes(), x, y), 8) << "the pool shows no water";
  // The water's pass into the effect layer draws the quad surfaces (a grid
  // surface draws in the scene pass alone): the same pool as a plain quad
  // leaves the layer's neutral grey there.
  // A texture of its own makes the quad draw through the surface effects
  // ("Water" in the scene, "WaterEBM" into the layer), which displace the
  // layer where the own texture is opaque.
  ASSERT_NE(SurfaceEffectSet.technique[0][0], nullptr);
  ASSERT_NE(SurfaceEffectSet.technique[0][1], nullptr);
  const struct {
    const char* ownTexture;
  } quads[] = {{""}, {"textures/water/water000.dds"}};
  for (const auto& q : quads) {
    SCOPED_TRACE(q.ownTexture);
    ReleaseWater();
    PropertyZones[0].waterGrid = 0;
    PropertyZones[0].hasOwnWaterTexture = q.ownTexture[0] ? 1 : 0;
    std::snprintf(PropertyZones[0].ownWaterTexture.data(), PropertyZones[0].ownWaterTexture.size(), "%s",
                  q.ownTexture);
    LoadWater();
    ASSERT_EQ(WaterSurfaces.size(), 1u);
    ASSERT_EQ(WaterSurfaces[0].hasOwnTexture, q.ownTexture[0] ? 1 : 0);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(App_Render(), 0);
    EXPECT_GT(PatchDifference(dry, BackBufferBytes(), x, y), 8) << "the pool shows no water";
    IDirect3DSurface9* layer = nullptr;
    ASSERT_TRUE(PostProcessTarget && SUCCEEDED(PostProcessTarget->GetSurfaceLevel(0, &layer)) && layer);
    D3DSURFACE_DESC desc{};
    PostProcessTarget->GetLevelDesc(0, &desc);
    std::vector<uint8_t> effect;
    EXPECT_TRUE(layer->Read(effect));
    layer->Release();
    const size_t lx = size_t(x) * desc.Width / 320, ly = size_t(y) * desc.Height / 240;
    ASSERT_GE(effect.size(), (ly * desc.Width + lx + 1) * 4);
    uint32_t texel = 0;
    std::memcpy(&texel, &effect[(ly * desc.Width + lx) * 4], 4);
    EXPECT_NE(texel & 0xFFFFFF, 0x808080u) << "the effect layer is grey over the pool";
  }
  ReleaseWater();
  PropertyZones.clear();
  ReleaseDecalBuffers();
  ReleaseDemoFrame(here);
}
}  // namespace
