// The renderer's device layer on the real GL driver: display set-up, device
// objects through a lost device, shader slots, generated textures, screenshots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

#include "Misc/LogMgr.h"
#include "Misc/GameConfig.h"
#include "Platform/LittleEndian.h"
#include "Platform/Window/Window.h"  // the window and device layers share their Windows basics
#include "Render/ResLoaders.h"
#include "Render/ImageList.h"
#include "Render/ImagesAhead.h"
#include "file_system/file_system.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/DeviceObjects.h"
#include "Render/GeneratedTextures.h"
#include "Misc/Services.h"
#include "Render/RenderDevice.h"
#include "Render/RenderWiring.h"
#include "Render/Screenshots.h"
#include "Render/ShaderTables.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

const char* kFillShader = "void main() { oC0 = c[0]; }\n";
const char* kLightmapShader =
    "in vec3 position0;\nin vec2 texcoord0;\nin vec2 texcoord1;\n"
    "void main() {\n  vec4 p = vec4(position0, 1.0);\n"
    "  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));\n"
    "  vTex0 = vec4(texcoord0, 0.0, 1.0);\n  vTex1 = vec4(texcoord1, 0.0, 1.0);\n}\n";

class RenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GameConfig = GameConfigData{};
    GameConfig.postProcessing = 1;
    GameConfig.shadows = 1;
    GameConfig.shadingQuality = 2;
    GameConfig.occlude = 1;
    g_RenderVars = RenderVars{};
    // No configuration file is written: the service that saves it is not wired.
    ScreenshotCounter = MovieFrameCounter = 0;
    MovieFramePath = "sshoots/move000000.bmp";
  }
  void TearDown() override {
    ReleaseDisplayDevice();
  }
  void Init(int width, int height) {
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = width;
    s.clientHeight = height;
    ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
    ASSERT_NE(RenderDevice, nullptr);
  }
  static UINT Width(IDirect3DTexture9* t) {
    D3DSURFACE_DESC d{};
    if (!t) return 0;
    t->GetLevelDesc(0, &d);
    return d.Width;
  }
  TestDir dir;
};

TEST_F(RenderFixture, RenderTargetSizesAt1366Wide) {
  GameConfig.hdr = 1;
  g_RenderVars.hdr = 1;
  Init(1366, 768);
  EXPECT_EQ(HdrCropWidth, 1360u);
  EXPECT_EQ(Width(HdrScaledTarget), 340u);
  EXPECT_EQ(Width(GlowBlurTarget[0]), 170u);
  EXPECT_EQ(Width(GlowBlurTarget[1]), 85u);
  EXPECT_EQ(Width(GlowBlurTarget[3]), 341u);
  EXPECT_EQ(Width(GlowBlurTarget[2]), 683u);
  EXPECT_EQ(Width(GlowTarget[0]), 170u);
  EXPECT_EQ(Width(SceneColorTarget), 1366u);
  EXPECT_EQ(Width(DofDepthTarget), 1366u);  // the HDR scene target in the depth-of-field slot
  EXPECT_EQ(Width(ToneMapTarget[3]), 64u);
  EXPECT_EQ(Width(ShadowTexture[0]), 256u);
  EffectTargetSizes s = ComputeEffectTargetSizes(1366, 768);
  EXPECT_EQ(s.hdrScaledW, 340u);
  EXPECT_EQ(s.glowW[2], 341u);
  EXPECT_EQ(s.glowW[3], 683u);
}

TEST_F(RenderFixture, DeviceLossAndResetRebuildEveryTargetAndShaderSlot) {
  TestDir::Write("pshaders/fill_tex.psh", kFillShader);
  TestDir::Write("vshader/lightmap.vsh", kLightmapShader);
  Init(320, 240);
  CreateShaders();
  ASSERT_NE(PixelShaderTable[72], nullptr);
  ASSERT_NE(VertexShaderTable[0], nullptr);
  struct Slot {
    const char* name;
    void** slot;
  };
  const std::vector<Slot> slots = {
      {"SceneColorTarget", reinterpret_cast<void**>(&SceneColorTarget)},
      {"SceneDepthTarget", reinterpret_cast<void**>(&SceneDepthTarget)},
      {"SceneColorTarget2", reinterpret_cast<void**>(&SceneColorTarget2)},
      {"SceneCopyTarget", reinterpret_cast<void**>(&SceneCopyTarget)},
      {"MotionBlurTarget", reinterpret_cast<void**>(&MotionBlurTarget)},
      {"PostProcessTarget", reinterpret_cast<void**>(&PostProcessTarget)},
      {"GlowTarget0", reinterpret_cast<void**>(&GlowTarget[0])},
      {"GlowTarget1", reinterpret_cast<void**>(&GlowTarget[1])},
      {"GlowBlurTarget2", reinterpret_cast<void**>(&GlowBlurTarget[2])},
      {"ShadowTexture0", reinterpret_cast<void**>(&ShadowTexture[0])},
      {"ShadowTexture1", reinterpret_cast<void**>(&ShadowTexture[1])},
      {"ScreenQuadVB", reinterpret_cast<void**>(&ScreenQuadVB)},
      {"ParticleCornerVB", reinterpret_cast<void**>(&ParticleCornerVB)},
      {"OcclusionQuery", reinterpret_cast<void**>(&OcclusionQuery)},
      {"PixelShader72", reinterpret_cast<void**>(&PixelShaderTable[72])},
      {"VertexShader0", reinterpret_cast<void**>(&VertexShaderTable[0])},
      {"VertexDecl13", reinterpret_cast<void**>(&VertexDeclTable[13])},
  };
  for (const Slot& s : slots) ASSERT_NE(*s.slot, nullptr) << s.name;

  RenderDevice->SimulateDeviceLoss();
  HRESULT code = 0;
  EXPECT_FALSE(HandleLostDevice(&code));  // lost, not yet resettable: the frame is skipped
  EXPECT_FALSE(HandleLostDevice(&code));  // resettable: invalidate, reset, restore
  EXPECT_EQ(code, D3DERR_DEVICENOTRESET);
  EXPECT_EQ(RenderDevice->TestCooperativeLevel(), D3D_OK);
  EXPECT_TRUE(HandleLostDevice(&code));
  for (const Slot& s : slots) EXPECT_NE(*s.slot, nullptr) << s.name << " after the reset";
  EXPECT_EQ(ToolFaceQuadVB[0], nullptr);

  // The rebuilt fill shader and screen quad still draw: fill a target and read it back.
  FillRenderTarget(SceneColorTarget, 1.0f, 0.5f, 0.0f, 1.0f);
  std::vector<uint8_t> texels;
  ASSERT_TRUE(SceneColorTarget->ReadLevel(0, 0, texels));
  EXPECT_NEAR(texels[2], 255, 1);
  EXPECT_NEAR(texels[1], 128, 1);
  EXPECT_NEAR(texels[0], 0, 1);
  size_t last = texels.size() - 4;
  EXPECT_NEAR(texels[last + 1], 128, 1);
}

TEST_F(RenderFixture, MissingShaderFileLeavesSlotNullAndDrawingIsSkipped) {
  Init(64, 64);
  CreateShaders();  // no shader files at all in this folder
  EXPECT_EQ(PixelShaderTable[72], nullptr);
  EXPECT_EQ(VertexShaderTable[0], nullptr);
  EXPECT_EQ(HdrEffectSet.effect[0], nullptr);
  std::string log = TestDir::Read("startup_log.txt");
  EXPECT_NE(log.find("File not found\npshaders/fill_tex.psh"), std::string::npos);
  ClearRenderTarget(SceneColorTarget, D3DCOLOR_XRGB(0, 0, 255));
  FillRenderTarget(SceneColorTarget, 1, 0, 0, 1);  // skipped: the fill slot is null
  std::vector<uint8_t> texels;
  ASSERT_TRUE(SceneColorTarget->ReadLevel(0, 0, texels));
  EXPECT_EQ(texels[0], 255);
  EXPECT_EQ(texels[2], 0);
}

TEST_F(RenderFixture, GeneratedTexturesHoldTheirTexels) {
  GameConfig.bump = 1;
  ::mkdir("textures", 0755);
  Init(64, 64);
  ASSERT_NE(NormalisationCubeMap, nullptr);
  std::vector<uint8_t> face0;
  ASSERT_TRUE(NormalisationCubeMap->ReadLevel(0, 0, face0));
  // Row 0, column 0 of face 0 is the direction (1, 1, 1): about 201 in each channel.
  EXPECT_EQ(face0[0], 201);
  EXPECT_EQ(face0[1], 201);
  EXPECT_EQ(face0[2], 201);
  struct stat st;
  ASSERT_EQ(::stat(CUBEDOT3_FILE, &st), 0);  // computed once and cached
  ASSERT_NE(GlassDistortionMap, nullptr);
  EXPECT_TRUE(GlassDistortionAvailable);
  std::vector<uint8_t> ripple;
  ASSERT_TRUE(GlassDistortionMap->ReadLevel(0, 0, ripple));
  size_t centre = (128 * 256 + 128) * 2;
  EXPECT_EQ(ripple[centre], 28);
  EXPECT_EQ(ripple[centre + 1], 0);
  EXPECT_EQ(GlassDistortionMap->GetLevelCount(), 8u);

  // With the file present the next start loads it and does not write it again.
  ReleaseDisplayDevice();
  std::string before = TestDir::Read(CUBEDOT3_FILE);
  ::chmod(CUBEDOT3_FILE, 0444);
  Init(64, 64);
  ASSERT_NE(NormalisationCubeMap, nullptr);
  std::vector<uint8_t> again;
  ASSERT_TRUE(NormalisationCubeMap->ReadLevel(0, 0, again));
  EXPECT_EQ(again, face0);
  EXPECT_EQ(TestDir::Read(CUBEDOT3_FILE), before);
}

TEST_F(RenderFixture, ScreenshotsTakeConsecutiveFreeNumbersWithExactPixels) {
  Init(48, 32);
  ::mkdir("sshoots", 0755);
  TestDir::Write("sshoots/shot000000.bmp", "taken");
  TestDir::Write("sshoots/shot000002.bmp", "taken");
  // A picture with distinct pixels: a clear and a coloured rectangle.
  RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(10, 20, 30), 1.0f, 0);
  RECT r{5, 3, 17, 9};
  RenderDevice->Clear(1, &r, D3DCLEAR_TARGET, D3DCOLOR_XRGB(200, 100, 50), 1.0f, 0);
  TakeScreenshot();
  TakeScreenshot();
  EXPECT_EQ(TestDir::Read("sshoots/shot000000.bmp"), "taken");
  std::string first = TestDir::Read("sshoots/shot000001.bmp");
  std::string second = TestDir::Read("sshoots/shot000003.bmp");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  IDirect3DSurface9* bb = nullptr;
  RenderDevice->GetBackBuffer(0, 0, 0, &bb);
  std::vector<uint8_t> frame;
  ASSERT_TRUE(bb->Read(frame));
  bb->Release();
  D3DXImage img;
  ASSERT_TRUE(D3DXDecodeImage(first.data(), first.size(), img));
  ASSERT_EQ(img.width, 48u);
  ASSERT_EQ(img.height, 32u);
  std::vector<uint8_t> argb;
  ASSERT_TRUE(D3DXConvertSurface(img.Surface(0, 0).data(), img.format, 48, 32, D3DFMT_A8R8G8B8, argb));
  int mismatches = 0;
  for (size_t i = 0; i < frame.size(); i += 4)
    for (int c = 0; c < 3; c++) mismatches += argb[i + c] != frame[i + c];
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(argb[(4 * 48 + 6) * 4 + 2], 200);  // inside the rectangle (row 4, column 6)
  EXPECT_EQ(argb[0 + 2], 10);
}

TEST_F(RenderFixture, MovieFramesStayInTheScreenshotFolder) {
  Init(16, 16);
  ::mkdir("sshoots", 0755);
  struct Case {
    const char* line;
    const char* expected;  // the first frame written, or null for none
  };
  const Case cases[] = {
      {"../../outside/frame000000.bmp\r\n", "sshoots/frame000000.bmp"},
      {"video/clip000000.bmp\n", "sshoots/clip000000.bmp"},
      {"abc.bmp\n", nullptr},      // fewer than six characters before the "."
      {"no_dot_here\n", nullptr},  // no "."
  };
  for (const Case& c : cases) {
    TestDir::Write("txt/video.txt", c.line);
    MovieFrameCounter = 0;
    MovieFramePath = "sshoots/move000000.bmp";
    ReadVideoFramePrefix();
    SaveMovieFrame();
    SaveMovieFrame();
    if (c.expected) {
      std::string second = std::string(c.expected).replace(std::strlen(c.expected) - 5, 1, "1");
      EXPECT_FALSE(TestDir::Read(c.expected).empty()) << c.line;
      EXPECT_FALSE(TestDir::Read(second).empty()) << c.line;
    } else {
      EXPECT_TRUE(MovieFramePath.empty()) << c.line;
    }
  }
  struct stat st;
  EXPECT_NE(::stat("../outside", &st), 0);
  EXPECT_NE(::stat("video", &st), 0);
}

TEST_F(RenderFixture, StartUpFillsEveryQuadAndSetsTheGammaRamp) {
  Init(64, 64);
  for (int b = 0; b < 2; b++) {
    ASSERT_NE(QuadIndexBuffer[b], nullptr);
    void* p = nullptr;
    ASSERT_EQ(QuadIndexBuffer[b]->Lock(0, 0, &p, D3DLOCK_READONLY), D3D_OK);
    const uint16_t* idx = static_cast<const uint16_t*>(p);
    const uint16_t* last = idx + 6 * 8191;
    uint16_t v = 4 * 8191;
    if (b == 0) {
      const uint16_t want[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 3)};
      EXPECT_EQ(std::memcmp(last, want, 12), 0);
    } else {
      const uint16_t want[6] = {v, uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 2), uint16_t(v + 3), v};
      EXPECT_EQ(std::memcmp(last, want, 12), 0);
    }
    QuadIndexBuffer[b]->Unlock();
  }
  for (int i = 0; i < 256; i++) EXPECT_EQ(GammaRampEntry(0, i), 256 * i);
  EXPECT_EQ(GammaRampEntry(50, 0), 0);
  EXPECT_EQ(GammaRampEntry(50, 255), 65280);
  EXPECT_EQ(g_RenderVars.ps, 20);  // the stand-in reports pixel shader 2.0
  EXPECT_EQ(GameConfig.selfShade, 0);
  std::string log = TestDir::Read("startup_log.txt");
  EXPECT_NE(log.find("CreateMainObjects Start\nCreateMainObjects End"), std::string::npos);
}

TEST_F(RenderFixture, DeviceCreationFallsBackThroughItsFormats) {
  DisplaySettings s;
  s.windowed = 0;
  s.resolutionIndex = 0;
  s.refreshIndex = 2;
  struct Case {
    int failures;
    int colourBits, stencilBits;
    UINT refresh;
    int calls;
  };
  const Case cases[] = {
      {0, 32, 8, 75, 1},   // A8R8G8B8 with D24S8
      {1, 16, 8, 75, 2},   // R5G6B5 with D24S8
      {4, 15, 0, 75, 5},   // X1R5G5B5 with D16
      {5, 32, 8, 0, 6},    // all five fail: again at the adapter's default rate
  };
  for (const Case& c : cases) {
    g_Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(g_Direct3D, nullptr);
    g_Direct3D->failNextCreates = c.failures;
    ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK) << c.failures;
    EXPECT_EQ(g_ColourBits, c.colourBits) << c.failures;
    EXPECT_EQ(g_StencilBits, c.stencilBits) << c.failures;
    EXPECT_EQ(g_PresentParams.FullScreen_RefreshRateInHz, c.refresh) << c.failures;
    EXPECT_EQ(g_Direct3D->createCalls, c.calls) << c.failures;
    EXPECT_EQ(ScreenWidth, 640.0f);
    ReleaseDisplayDevice();
  }
  // Without a refresh rate to give up, five failures end start-up.
  s.refreshIndex = 0;
  g_Direct3D = Direct3DCreate9(D3D_SDK_VERSION);
  g_Direct3D->failNextCreates = 5;
  EXPECT_EQ(InitDisplayDevice(nullptr, s), E_FAIL);
  ReleaseDisplayDevice();
}

// Every shader file a built pass loads is in the demo game folder, at every
// pixel shader level; the slots of passes not built yet are left empty without
// a "File not found", and named in one start-up line per filling of the tables.
TEST_F(RenderFixture, EveryShaderOfABuiltPassIsInTheGameFolderAndTheRestIsNamedOnce) {
  namespace fs = std::filesystem;
  const fs::path data = KAVEL_DEMO_DATA;
  for (int ps : {11, 14, 20, 30}) {
    SCOPED_TRACE(ps);
    g_RenderVars.ps = ps;
    g_RenderVars.psCompanion = ps == 14 ? 11 : ps;
    for (int slot = 0; slot < kPixelShaderSlots; slot++)
      if (const char* f = PixelShaderFile(slot); f && PixelSlotBuilt(slot))
        EXPECT_TRUE(fs::exists(data / f)) << slot << " " << f;
    for (int slot = 0; slot < kVertexShaderSlots; slot++)
      if (const char* f = VertexShaderFile(slot); f && VertexSlotBuilt(slot))
        EXPECT_TRUE(fs::exists(data / f)) << slot << " " << f;
  }
  // The effect files and the shaders the level and its objects load by name.
  for (const char* f : {"pshaders/hdr.psh", "pshaders/relief.psh", "pshaders/deffered.psh", "vshader/grass1.vsh",
                        "vshader/grass1_fog.vsh", "vshader/bumpcubevs11.vsh", "vshader/specbumpworldvs11.vsh",
                        "pshaders/static1dynamic.psh", "pshaders/static_hdr_eye_glow_ps20.psh", "pshaders/water.psh",
                        "pshaders/effects.psh", "pshaders/dof.psh", "pshaders/postprocess.psh",
                        "pshaders/blur.psh"}) {
    EXPECT_TRUE(EffectFileBuilt(f)) << f;
    EXPECT_TRUE(fs::exists(data / f)) << f;
  }
  for (const char* f : {"pshaders/dot3bumpdiffuse1light.psh", "vshader/xyz.txt"}) EXPECT_FALSE(EffectFileBuilt(f));

  for (const char* folder : {"vshader", "pshaders"}) fs::copy(data / folder, folder, fs::copy_options::recursive);
  GameConfig.bump = 1;
  Init(32, 32);
  CreateShaders();
  const std::string log = TestDir::Read("startup_log.txt");
  EXPECT_EQ(log.find("File not found"), std::string::npos) << log;
  const size_t line = log.find("Shaders not built (not loaded):");
  ASSERT_NE(line, std::string::npos);
  EXPECT_EQ(log.find("Shaders not built", line + 1), std::string::npos);
  const std::string named = log.substr(line, log.find('\n', line) - line);
  for (const char* f : {"pshaders/lmap_alpha_dof.psh", "vshader/static_radio.vsh", "pshaders/dot3bumpdiffuse1light.psh"})
    EXPECT_NE(named.find(f), std::string::npos) << f;
  EXPECT_EQ(PixelShaderTable[22], nullptr);
  EXPECT_NE(PixelShaderTable[72], nullptr);  // a built slot is filled
  GameConfig.bump = 0;
}

TEST_F(RenderFixture, DemoShaderFilesCompileAndThePassesDrawWithThem) {
  const char* data = KAVEL_DEMO_DATA;
  namespace fs = std::filesystem;
  for (const char* folder : {"vshader", "pshaders"})
    fs::copy(fs::path(data) / folder, folder, fs::copy_options::recursive);
  Init(32, 32);
  CreateShaders();
  for (int slot = 0; slot < kVertexShaderSlots; slot++) {
    const char* f = VertexShaderFile(slot);
    if (f && fs::exists(f)) {
      EXPECT_NE(VertexShaderTable[slot], nullptr) << f;
    }
  }
  for (int slot = 0; slot < kPixelShaderSlots; slot++) {
    const char* f = PixelShaderFile(slot);
    if (f && fs::exists(f)) {
      EXPECT_NE(PixelShaderTable[slot], nullptr) << f;
    }
  }
  // The world-texture pass with its shader: a textured quad under identity
  // transforms shows the texture, and the fogged variant fades it to the fog colour.
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(RenderDevice->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  uint32_t texel = 0xFF20C040;
  tex->WriteLevel(0, 0, &texel, 4);
  IDirect3DDevice9* d = RenderDevice;
  D3DXMATRIX id;
  d->SetTransform(D3DTS_WORLD, &id);
  d->SetTransform(D3DTS_VIEW, &id);
  d->SetTransform(D3DTS_PROJECTION, &id);
  d->SetTexture(0, tex);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  float q[4][7] = {{-1, 1, 0.5f, 0, 0, 0, 0}, {1, 1, 0.5f, 1, 0, 1, 0}, {-1, -1, 0.5f, 0, 1, 0, 1},
                   {1, -1, 0.5f, 1, 1, 1, 1}};
  for (int fog = 0; fog < 2; fog++) {
    g_RenderVars.vshaders = 1;
    g_RenderVars.fog = fog;
    g_PassContext.levelFogColour = D3DCOLOR_XRGB(0, 0, 255);
    g_PassContext.levelFogStart = 0;
    g_PassContext.levelFogEnd = 2;  // clip w is 1: half way
    SetWorldTexturePass();
    SetWorldViewProjConstants();
    d->SetRenderState(D3DRS_FOGENABLE, fog);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, 28), D3D_OK) << d->lastSkipReason;
    IDirect3DSurface9* bb = nullptr;
    d->GetBackBuffer(0, 0, 0, &bb);
    std::vector<uint8_t> px;
    bb->Read(px);
    bb->Release();
    size_t at = (16 * 32 + 16) * 4;
    if (!fog) {
      EXPECT_EQ(px[at + 2], 0x20);
      EXPECT_EQ(px[at + 1], 0xC0);
      EXPECT_EQ(px[at + 0], 0x40);
    } else {
      EXPECT_NEAR(px[at + 1], 0x60, 1);
      EXPECT_NEAR(px[at + 0], (0x40 + 255) / 2, 1);
    }
  }
  d->SetTexture(0, nullptr);
  d->SetVertexShader(nullptr);
  tex->Release();
}

TEST_F(RenderFixture, FixedFunctionScrollPassMovesTheTexture) {
  Init(32, 32);
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(RenderDevice->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  uint32_t texels[2] = {0xFFFF0000u, 0xFF0000FFu};
  tex->WriteLevel(0, 0, texels, sizeof texels);
  IDirect3DDevice9* d = RenderDevice;
  D3DXMATRIX id;
  d->SetTransform(D3DTS_WORLD, &id);
  d->SetTransform(D3DTS_VIEW, &id);
  d->SetTransform(D3DTS_PROJECTION, &id);
  d->SetTexture(0, tex);
  d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  d->SetRenderState(D3DRS_ZENABLE, 0);
  d->SetRenderState(D3DRS_LIGHTING, 0);
  // Every vertex samples the left (red) texel; a scroll of half the texture shows the right one.
  float q[4][7] = {{-1, 1, 0.5f, 0.1f, 0.5f, 0, 0}, {1, 1, 0.5f, 0.4f, 0.5f, 0, 0},
                   {-1, -1, 0.5f, 0.1f, 0.5f, 0, 0}, {1, -1, 0.5f, 0.4f, 0.5f, 0, 0}};
  g_RenderVars.vshaders = 0;
  for (float scroll : {0.0f, 0.5f}) {
    PassBatch batch;
    batch.scrollU = scroll;
    SetGlowScrollPass(batch);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    ASSERT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, 28), D3D_OK) << d->lastSkipReason;
    IDirect3DSurface9* bb = nullptr;
    d->GetBackBuffer(0, 0, 0, &bb);
    std::vector<uint8_t> px;
    bb->Read(px);
    bb->Release();
    size_t at = (16 * 32 + 16) * 4;
    EXPECT_EQ(px[at + 2], scroll == 0 ? 255 : 0) << scroll;
    EXPECT_EQ(px[at + 0], scroll == 0 ? 0 : 255) << scroll;
  }
  d->SetTexture(0, nullptr);
  tex->Release();
}

LRESULT TestWindowProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) { return DefWindowProc(hwnd, msg, w, l); }

TEST_F(RenderFixture, WiredDisplaySetUpDrawsIntoTheGameWindow) {
  ScopedServices services;
  WireRenderServices();
  ASSERT_TRUE(g_App.render.initDisplay);
  ASSERT_TRUE(g_App.render.releaseDisplay);
  ASSERT_TRUE(g_App.render.readVideoFramePrefix);
  GameConfig.windowed = 1;
  HWND hwnd = CreateGameWindow("Kavel", "Kavel", WindowStyle::Overlapped, 160, 120, TestWindowProc, false);
  ASSERT_NE(hwnd, nullptr);
  ASSERT_TRUE(g_App.render.initDisplay(hwnd));
  EXPECT_EQ(g_PresentParams.BackBufferWidth, 160u);
  EXPECT_EQ(ScreenWidth, 160.0f);
  RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(1, 2, 3), 1.0f, 0);
  EXPECT_EQ(RenderDevice->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
  g_App.render.releaseDisplay();
  EXPECT_EQ(RenderDevice, nullptr);
  DestroyWindow(hwnd);
}

// A resource archive with one entry, written field by field.
std::string Archive(const std::string& name, const std::string& bytes) {
  uLongf packed = compressBound(bytes.size());
  std::vector<uint8_t> z(packed);
  compress(z.data(), &packed, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
  std::string out;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) out += char((v >> (8 * i)) & 0xFF);
  };
  u32(1);
  std::string field = name;
  field.resize(128, '\0');
  out += field;
  u32(4 + 136);
  u32(uint32_t(4 + packed));
  u32(uint32_t(bytes.size()));
  out.append(reinterpret_cast<const char*>(z.data()), packed);
  return out;
}

TEST_F(RenderFixture, LoadersFindTexturesInArchivesAndLogMissingOnes) {
  Init(64, 64);
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = 8;
  img.height = 4;
  img.surfaces.push_back(std::vector<uint8_t>(8 * 4 * 4, 0x7F));
  std::vector<uint8_t> tga;
  ASSERT_TRUE(D3DXEncodeImage(img, D3DXIFF_TGA, tga));
  TestDir::Write("textures/wall.res", Archive("Textures\\Wall.tga", std::string(tga.begin(), tga.end())));
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(ResD3DXCreateTextureFromFileExA(nullptr, "textures/wall.tga", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                            D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, &t),
            D3D_OK);
  EXPECT_EQ(Width(t), 8u);
  SafeRelease(t);
  // The sized loader: reduction 2 gives a quarter of the stored size.
  ASSERT_EQ(ResD3DXCreateTextureFromFileExASized(nullptr, "textures/wall.tga", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                                 D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                                 nullptr, nullptr, &t, 2),
            D3D_OK);
  EXPECT_EQ(Width(t), 2u);
  SafeRelease(t);
  EXPECT_EQ(ResD3DXCreateTextureFromFileExA(nullptr, "textures/none.tga", D3DX_DEFAULT, D3DX_DEFAULT, 1, 0,
                                            D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                            nullptr, &t),
            D3DERR_NOTFOUND);
  EXPECT_EQ(t, nullptr);
  std::string log = TestDir::Read("startup_log.txt");
  EXPECT_NE(log.find("ResD3DXCreateTextureFromFileExA Failed\ntextures/none.tga"), std::string::npos);
  // A file that is there but is no image: refused, and logged as such.
  {
    std::filesystem::create_directories("scripts");
    auto* html = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    TestDir::Write("textures/broken.tga", std::string(40, '\x13'));
    TestDir::Write("textures/broken.dds", "DDS not really");
    EXPECT_TRUE(FAILED(ResD3DXCreateTextureFromFileExA(nullptr, "textures/broken.tga", D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                                       0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                       D3DX_DEFAULT, 0, nullptr, nullptr, &t)));
    EXPECT_EQ(t, nullptr);
    IDirect3DCubeTexture9* cube = nullptr;
    EXPECT_TRUE(FAILED(ResD3DXCreateCubeTextureFromFileEx(nullptr, "textures/broken.dds", D3DX_DEFAULT, 1, 0,
                                                          D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                          D3DX_DEFAULT, 0, nullptr, nullptr, &cube)));
    delete html;
    const std::string rows = TestDir::Read(LOG_FILE_NAME);
    EXPECT_NE(rows.find("Texture file textures/broken.tga does not decode"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Texture file textures/broken.dds does not decode"), std::string::npos) << rows;
  }
  // A photo of the screen: 512 x 512 DDS.
  RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_XRGB(0, 255, 0), 1.0f, 0);
  SaveScreenToDds("photo.dds");
  std::string dds = TestDir::Read("photo.dds");
  D3DXImage photo;
  ASSERT_TRUE(D3DXDecodeImage(dds.data(), dds.size(), photo));
  EXPECT_EQ(photo.width, 512u);
  EXPECT_EQ(photo.height, 512u);
  EXPECT_EQ(photo.Surface(0, 0)[1], 255);
  // The unit sphere draws (a lit-less white disc in the middle of the screen).
  CreateShaders();
  ASSERT_NE(UnitSphereMesh, nullptr);
  ASSERT_NE(UnitBoxMesh, nullptr);
  D3DXMATRIX id;
  RenderDevice->SetTransform(D3DTS_WORLD, &id);
  RenderDevice->SetTransform(D3DTS_VIEW, &id);
  D3DXMATRIX proj;
  proj._33 = 0.25f;
  proj._43 = 0.5f;
  RenderDevice->SetTransform(D3DTS_PROJECTION, &proj);
  RenderDevice->SetRenderState(D3DRS_LIGHTING, 0);
  RenderDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  RenderDevice->SetVertexShader(nullptr);
  RenderDevice->SetPixelShader(nullptr);
  RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
  ASSERT_EQ(UnitSphereMesh->DrawSubset(0), D3D_OK) << RenderDevice->lastSkipReason;
  IDirect3DSurface9* bb = nullptr;
  RenderDevice->GetBackBuffer(0, 0, 0, &bb);
  std::vector<uint8_t> px;
  bb->Read(px);
  bb->Release();
  EXPECT_EQ(px[(32 * 64 + 32) * 4], 255);  // centre covered
  EXPECT_EQ(px[(1 * 64 + 1) * 4], 0);      // corner outside the unit circle
}

}  // namespace

namespace {

// Sets a file's modification time a minute back (a file written within the
// file system's clock tick is not decoded ahead: its status does not tell it).
void Settle(const std::string& name, int minutes = 1) {
  const auto t = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutes);
  std::filesystem::last_write_time(name, t);
}

std::string EncodedPicture(D3DXIMAGE_FILEFORMAT format, uint8_t seed, uint32_t width, uint32_t height) {
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = width;
  img.height = height;
  std::vector<uint8_t> texels(size_t(width) * height * 4);
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(seed + i * 7);
  img.surfaces.push_back(texels);
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(D3DXEncodeImage(img, format, bytes));
  return std::string(bytes.begin(), bytes.end());
}

// The top level's texels of the texture made of `file` (empty when none is made).
std::vector<uint8_t> LoadedTexels(const char* file, int reduce, HRESULT* result = nullptr) {
  IDirect3DTexture9* t = nullptr;
  const HRESULT hr =
      reduce ? ResD3DXCreateTextureFromFileExASized(nullptr, file, D3DX_DEFAULT, D3DX_DEFAULT, 0, 0, D3DFMT_A8R8G8B8,
                                                    D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                                    &t, reduce)
             : ResD3DXCreateTextureFromFileExA(nullptr, file, D3DX_DEFAULT, D3DX_DEFAULT, 0, 0, D3DFMT_A8R8G8B8,
                                               D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &t);
  if (result) *result = hr;
  std::vector<uint8_t> texels;
  if (t) {
    t->ReadLevel(0, 0, texels);
    t->Release();
  }
  RenderDevice->DropKeptTextures();  // the next load reads the file again
  return texels;
}

}  // namespace

// A texture made from an image decoded ahead on a worker holds the texels the
// file read then gives, counts as the file's one read, and a file changed,
// damaged, missing or only archived in between is read by the loader as before.
TEST_F(RenderFixture, ImagesDecodedAheadMakeTheTexturesTheFilesGive) {
  Init(64, 64);
  std::filesystem::create_directories("scripts");
  auto* html = SetLogMgr(new LogMgr(LOG_FILE_NAME));
  struct Case {
    const char* name;
    const char* file;
    std::string bytes;
    std::string rewritten;  // written after the decode was queued (empty: left)
    int reduce;
    bool taken;      // the decoded image is what the texture is made from
    bool decodes;    // the file read then makes a texture
  };
  const Case cases[] = {
      {"picture", "textures/ahead_a.tga", EncodedPicture(D3DXIFF_TGA, 3, 16, 8), "", 0, true, true},
      {"surface file, reduced", "textures/ahead_b.dds", EncodedPicture(D3DXIFF_DDS, 9, 32, 16), "", 1, true, true},
      {"rewritten", "textures/ahead_c.tga", EncodedPicture(D3DXIFF_TGA, 1, 8, 8),
       EncodedPicture(D3DXIFF_TGA, 77, 8, 4), 0, false, true},
      {"damaged", "textures/ahead_d.tga", std::string(40, '\x13'), "", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir::Write(c.file, c.bytes);
    Settle(c.file, 2);
    const std::vector<uint8_t> readThen = LoadedTexels(c.file, c.reduce);
    EXPECT_EQ(readThen.empty(), !c.decodes);
    const uint64_t takenBefore = ImagesTakenDecodedAhead();
    DecodeImagesAhead({c.file});
    for (int wait = 0; wait < 2000 && ImagesDecodingAhead() > 0; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!c.rewritten.empty()) {
      TestDir::Write(c.file, c.rewritten);
      Settle(c.file);
    }
    std::vector<std::string> opened;
    ResOpenRecord = &opened;
    HRESULT hr = D3D_OK;
    const std::vector<uint8_t> ahead = LoadedTexels(c.file, c.reduce, &hr);
    ResOpenRecord = nullptr;
    EXPECT_EQ(ImagesTakenDecodedAhead() - takenBefore, c.taken ? 1u : 0u);
    EXPECT_EQ(opened, std::vector<std::string>({c.file}));
    EXPECT_EQ(SUCCEEDED(hr), c.decodes);
    if (c.rewritten.empty()) {
      EXPECT_EQ(ahead, readThen);
    } else {
      EXPECT_EQ(ahead, LoadedTexels(c.file, c.reduce));  // the new picture's texels
      EXPECT_NE(ahead, readThen);
    }
    DropImagesDecodedAhead();
  }
  // A file only in an archive, and a missing one, are not decoded ahead.
  TestDir::Write("textures/packed.res", Archive("textures\\packed.tga", EncodedPicture(D3DXIFF_TGA, 5, 4, 4)));
  Settle("textures/packed.res");
  DecodeImagesAhead({"textures/packed.tga", "textures/missing.tga"});
  EXPECT_EQ(ImagesDecodingAhead(), 0u);
  EXPECT_EQ(LoadedTexels("textures/packed.tga", 0).size(), 4u * 4u * 4u);
  delete html;
  const std::string rows = TestDir::Read(LOG_FILE_NAME);
  EXPECT_NE(rows.find("Texture file textures/ahead_d.tga does not decode"), std::string::npos) << rows;
}

// Workers hold decoded images up to their budget: the jobs past it wait until
// a loader takes what is held, and every texture is the file's picture.
TEST_F(RenderFixture, ImagesDecodedAheadHoldAtMostTheirBudget) {
  Init(64, 64);
  const char* files[] = {"textures/held_a.tga", "textures/held_b.tga", "textures/held_c.tga", "textures/held_d.tga"};
  std::vector<std::vector<uint8_t>> readThen;
  for (int i = 0; i < 4; ++i) {
    TestDir::Write(files[i], EncodedPicture(D3DXIFF_TGA, uint8_t(10 * i), 64, 64));  // 16 kB decoded
    Settle(files[i]);
    readThen.push_back(LoadedTexels(files[i], 0));
  }
  SetImagesAheadBudget(40000);  // two images and some of a third's file
  DecodeImagesAhead(std::vector<std::string>(std::begin(files), std::end(files)));
  WaitForImagesAhead();
  EXPECT_LE(ImagesHeldAhead(), 40000u);
  EXPECT_EQ(ImagesDecodingAhead(), 2u);  // two wait for room
  const uint64_t takenBefore = ImagesTakenDecodedAhead();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(files[i]);
    EXPECT_EQ(LoadedTexels(files[i], 0), readThen[i]);
    WaitForImagesAhead();
    EXPECT_LE(ImagesHeldAhead(), 40000u);
  }
  EXPECT_EQ(ImagesTakenDecodedAhead() - takenBefore, 4u);
  EXPECT_EQ(ImagesHeldAhead(), 0u);
  // One image larger than the budget is still decoded when nothing is held.
  SetImagesAheadBudget(1000);
  DecodeImagesAhead({files[0]});
  WaitForImagesAhead();
  EXPECT_EQ(ImagesDecodingAhead(), 0u);
  EXPECT_EQ(LoadedTexels(files[0], 0), readThen[0]);
  EXPECT_EQ(ImagesTakenDecodedAhead() - takenBefore, 5u);
  SetImagesAheadBudget(kImagesAheadBudget);
}

// The list file: what is written reads back the same, and a list that is not
// whole and undamaged lists nothing.
TEST(ImageListFile, ListsReadBackAndDamagedOnesListNothing) {
  ImageLists lists;
  lists.levels["levels/a.lvl"] = {"textures/one.dds", "TEXTURES\\two.tga"};
  lists.levels["b.txt"] = {"x.bmp"};
  const std::vector<uint8_t> good = WriteImageList(lists);
  ImageLists read;
  ASSERT_TRUE(ParseImageList(good.data(), good.size(), read));
  EXPECT_EQ(read.levels, lists.levels);
  // Rewritten with a hash that fits, so that the line itself is refused.
  auto sealed = [](std::string body) {
    uint32_t h = 2166136261u;
    for (unsigned char c : body) h = (h ^ c) * 16777619u;
    char end[16];
    std::snprintf(end, sizeof end, "end %08x\n", unsigned(h));
    return body + end;
  };
  const std::string text(good.begin(), good.end());
  std::string flipped = text;
  flipped[20] ^= 1;
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"a byte changed", flipped},
      {"cut before its end", text.substr(0, text.size() - 14)},
      {"last line cut", text.substr(0, text.size() - 1)},
      {"other head", sealed("kavel images 2\n[a]\nx.dds\n")},
      {"name before a level", sealed("kavel images 1\nx.dds\n[a]\n")},
      {"control character", sealed("kavel images 1\n[a]\nx\x01.dds\n")},
      {"level twice", sealed("kavel images 1\n[a]\nx.dds\n[a]\ny.dds\n")},
      {"name twice", sealed("kavel images 1\n[a]\nx.dds\nx.dds\n")},
      {"name too long", sealed("kavel images 1\n[a]\n" + std::string(kImageListMaxName + 1, 'n') + "\n")},
      {"unclosed level", sealed("kavel images 1\n[a\nx.dds\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageLists out;
    out.levels["stale"] = {"s.dds"};
    EXPECT_FALSE(ParseImageList(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), out));
    EXPECT_TRUE(out.levels.empty());
  }
  const std::string fine = sealed("kavel images 1\n[a]\nx.dds\n\n");
  EXPECT_FALSE(ParseImageList(reinterpret_cast<const uint8_t*>(fine.data()), fine.size(), read));  // empty name
  const std::string none = sealed("kavel images 1\n");
  EXPECT_TRUE(ParseImageList(reinterpret_cast<const uint8_t*>(none.data()), none.size(), read));
  EXPECT_TRUE(read.levels.empty());
}

// A level load learns the pictures it makes; the next run's load of the level
// decodes them ahead and makes the same textures from them. A damaged list, or
// one naming files changed or gone since, costs only the decoding ahead: every
// texture is still its file's picture.
TEST_F(RenderFixture, PicturesALevelLoadMadeAreDecodedAheadByItsNextLoad) {
  Init(64, 64);
  const char* kList = "cache/images.list";
  ASSERT_EQ(ImageListFile(), kList);
  struct Case {
    const char* name;
    int change;      // 0 none, 1 list damaged, 2 first file rewritten, 3 first file removed
    size_t queued;   // images the next load queues
    uint64_t taken;  // textures made from them
  };
  const Case cases[] = {
      {"learned", 0, 2, 2},
      {"list damaged", 1, 0, 0},
      {"file rewritten", 2, 2, 1},
      {"file removed", 3, 1, 1},
  };
  const char* files[] = {"textures/learn_a.tga", "textures/learn_b.dds"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(kList);
    TestDir::Write(files[0], EncodedPicture(D3DXIFF_TGA, 4, 16, 16));
    TestDir::Write(files[1], EncodedPicture(D3DXIFF_DDS, 8, 32, 8));
    for (const char* f : files) Settle(f, 3);
    SetImageListFile(kList);  // a new run
    {
      LevelImagesLearned load("levels/learn.lvl");
      load.DecodeRestAhead();
      EXPECT_EQ(load.Queued(), 0u);  // nothing learned yet
      for (const char* f : files) EXPECT_FALSE(LoadedTexels(f, 0).empty());
      load.Learned();
    }
    ImageLists written;
    const std::string bytes = TestDir::Read(kList);
    ASSERT_TRUE(ParseImageList(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), written));
    EXPECT_EQ(written.levels["levels/learn.lvl"], std::vector<std::string>(std::begin(files), std::end(files)));

    if (c.change == 1) {
      std::string damaged = bytes;
      damaged[damaged.size() / 2] ^= 0x20;
      TestDir::Write(kList, damaged);
    } else if (c.change == 2) {
      TestDir::Write(files[0], EncodedPicture(D3DXIFF_TGA, 99, 16, 16));
      Settle(files[0]);
    } else if (c.change == 3) {
      std::filesystem::remove(files[0]);
    }
    SetImageListFile(kList);  // the next run
    const uint64_t takenBefore = ImagesTakenDecodedAhead();
    {
      LevelImagesLearned load("levels/learn.lvl");
      load.DecodeRestAhead();
      EXPECT_EQ(load.Queued(), c.queued);
      WaitForImagesAhead();
      if (c.change == 2) {  // changed again after its decode was queued
        TestDir::Write(files[0], EncodedPicture(D3DXIFF_TGA, 55, 16, 16));
        Settle(files[0], 2);
      }
      for (const char* f : files) {
        SCOPED_TRACE(f);
        const std::vector<uint8_t> made = LoadedTexels(f, 0);
        EXPECT_EQ(made, LoadedTexels(f, 0));  // the file read now
        EXPECT_EQ(made.empty(), c.change == 3 && f == files[0]);
      }
      load.Learned();
    }
    EXPECT_EQ(ImagesTakenDecodedAhead() - takenBefore, c.taken);
    EXPECT_EQ(ImagesDecodingAhead(), 0u);
  }
}
