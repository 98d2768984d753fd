// Effect drawing on the real GL device: particles (both passes, blend by
// type, emitters leaving the view, large emitters), flames in the effect
// layer and their sounds, streaks and tracers, and the projectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Effects/Emitters.h"
#include "Effects/FlameSources.h"
#include "Effects/FogVolumes.h"
#include "Effects/ParticleRender.h"
#include "Effects/PostProcess.h"
#include "Effects/Projectors.h"
#include "Effects/ScreenEffects.h"
#include "Effects/Streaks.h"
#include "Misc/FrameTime.h"
#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Render/Frustum.h"
#include "Render/GeneratedTextures.h"
#include "Render/Portals.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/SharedTextures.h"
#include "Render/TextureTables.h"
#include "Sound/Sound.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/mapbuild/ToolFixtures.h"

namespace {

constexpr int kSize = 64;
constexpr int kTextureSlot = 1;

struct Rgb {
  int r, g, b;
};

// A 64 x 64 view from the origin along +z (90 degrees), drawing into a target
// texture; texture slot 1 and the lightning and distortion textures are white.
class EffectRenderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GameConfig = GameConfigData{};
    g_RenderVars = RenderVars{};
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = kSize;
    s.clientHeight = kSize;
    ASSERT_EQ(InitDisplayDevice(nullptr, s), D3D_OK);
    CreateShaders();
    IDirect3DDevice9* d = RenderDevice;
    ASSERT_EQ(d->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target_,
                               nullptr),
              D3D_OK);
    white_ = Solid(0xFFFFFFFF);
    TextureSlots[kTextureSlot] = TextureSlot{};
    TextureSlots[kTextureSlot].texture = white_;
    TextureSlots[kTextureSlot].loaded = 1;
    SharedEffectTextures[EFFECT_TEX_LIGHTNING] = white_;
    keptDistortion_ = FlameDistortionMap;
    FlameDistortionMap = distortion_ = Solid(0xFF20E040);

    const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    D3DXMATRIX view, projection, identity;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 1.0f, 1.0f, 5000.0f);
    D3DXMatrixIdentity(&identity);
    g_Camera.eye = eye;
    g_Camera.SetView(view);
    g_Camera.projection = projection;
    g_Camera.viewFlag = 1;
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetTransform(D3DTS_WORLD, &identity);
    g_Frustum.Build(view * projection);
    d->SetRenderState(D3DRS_ZENABLE, 0);

    FreeEmitterInstances();
    DrawSmoke = 1;
    ParticleRingFixed = ParticleRingShaded = 0;
    FrameStep = 1.0f;
    RendererClock = 0;
    ClearStreaks();
    ClearFlameSources();
    ReleaseProjectors();
  }
  void TearDown() override {
    FreeEmitterInstances();
    ClearStreaks();
    ClearFlameSources();
    for (const ProjectorVolume& p : Projectors)
      if (p.i32(prj::TextureHandle) >= 0) ReleaseTextureSlot(p.i32(prj::TextureHandle));
    ReleaseProjectors();
    TextureSlots[kTextureSlot] = TextureSlot{};
    SharedEffectTextures[EFFECT_TEX_LIGHTNING] = nullptr;
    FlameDistortionMap = keptDistortion_;
    SafeRelease(distortion_);
    SafeRelease(white_);
    SafeRelease(target_);
    ReleaseDisplayDevice();
  }

  static IDirect3DTexture9* Solid(D3DCOLOR colour) {
    IDirect3DTexture9* t = nullptr;
    EXPECT_EQ(RenderDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (size_t i = 0; i < texels.size(); i += 4) std::memcpy(&texels[i], &colour, 4);
    t->WriteLevel(0, 0, texels.data(), texels.size());
    return t;
  }

  // Runs `draw` between BeginScene and EndScene into the target cleared to `clear`.
  template <typename Draw>
  void Frame(Draw&& draw, D3DCOLOR clear = 0xFF000000) {
    IDirect3DDevice9* d = RenderDevice;
    IDirect3DSurface9 *kept = nullptr, *s = nullptr;
    d->GetRenderTarget(0, &kept);
    target_->GetSurfaceLevel(0, &s);
    d->SetRenderTarget(0, s);
    d->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    d->BeginScene();
    draw();
    d->EndScene();
    d->SetRenderTarget(0, kept);
    SafeRelease(s);
    SafeRelease(kept);
  }

  Rgb At(int x, int y) {
    std::vector<uint8_t> texels;
    EXPECT_TRUE(target_->ReadLevel(0, 0, texels));
    const size_t i = (size_t(y) * kSize + size_t(x)) * 4;
    if (texels.size() < i + 4) return {-1, -1, -1};
    return {texels[i + 2], texels[i + 1], texels[i]};
  }
  static bool Dark(const Rgb& c) { return c.r < 8 && c.g < 8 && c.b < 8; }

  // An emitter of `count` live white particles at `at` (size 10), drawn on
  // the fixed path, its box around the point.
  EmitterInstance& AddEmitter(const D3DXVECTOR3& at, uint32_t count = 1) {
    const uint32_t index = EmitterCount++;
    EmitterInstances[index] = std::make_unique<EmitterInstance>();
    EmitterInstance& e = *EmitterInstances[index];
    e.setU8(emt::Active, 1);
    e.setI32(emt::TextureHandle, kTextureSlot);
    e.particles.resize(count);
    for (EmitterParticle& p : e.particles) {
      p.life = 10;
      p.size = 10;
      p.position = at;
      for (uint16_t& c : p.colour) c = 0xFF00;
    }
    e.setU32(emt::ToDraw, count);
    e.setU32(emt::VertexBytes, count * PARTICLE_QUAD_BYTES);
    e.setVec3(emt::FileBoxMin, at - D3DXVECTOR3(10, 10, 10));
    e.setVec3(emt::FileBoxMax, at + D3DXVECTOR3(10, 10, 10));
    return e;
  }

  // The demo's shader files, made with pixel shaders 2.0 (the particle
  // shader path on).
  static void LoadDemoShaders() {
    namespace fs = std::filesystem;
    for (const char* folder : {"vshader", "pshaders"})
      fs::copy(fs::path(KAVEL_DEMO_DATA) / folder, folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    g_RenderVars.ps = 20;
    CreateShaders();
  }

  IDirect3DTexture9 *target_ = nullptr, *white_ = nullptr, *distortion_ = nullptr, *keptDistortion_ = nullptr;
  TestDir dir_;
};

DWORD State(D3DRENDERSTATETYPE s) {
  DWORD v = 0;
  RenderDevice->GetRenderState(s, &v);
  return v;
}

// Whether the device is back on the fixed-function pipeline.
bool NoShadersSet() {
  IDirect3DVertexShader9* v = nullptr;
  IDirect3DPixelShader9* p = nullptr;
  RenderDevice->GetVertexShader(&v);
  RenderDevice->GetPixelShader(&p);
  const bool none = !v && !p;
  SafeRelease(v);
  SafeRelease(p);
  return none;
}

// ---- Particles ------------------------------------------------------------------

TEST_F(EffectRenderFixture, ParticleTypesSelectTheirBlendFactors) {
  struct Case {
    uint8_t type;
    DWORD source, destination;
  };
  const Case cases[] = {{0, D3DBLEND_ONE, D3DBLEND_ONE},
                        {1, D3DBLEND_INVDESTCOLOR, D3DBLEND_ZERO},
                        {2, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                        {3, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO},
                        {4, D3DBLEND_ONE, D3DBLEND_INVSRCCOLOR},
                        {5, D3DBLEND_INVSRCALPHA, D3DBLEND_INVSRCCOLOR},
                        {6, D3DBLEND_INVDESTCOLOR, D3DBLEND_INVSRCCOLOR},
                        {7, D3DBLEND_INVSRCALPHA, D3DBLEND_INVSRCCOLOR},
                        {8, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR},
                        {9, D3DBLEND_SRCALPHA, D3DBLEND_ONE},
                        {10, D3DBLEND_INVSRCALPHA, D3DBLEND_ONE},
                        {11, D3DBLEND_ONE, D3DBLEND_SRCALPHA},
                        {12, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA},
                        // Above 12 the factors set before stay.
                        {13, D3DBLEND_BOTHSRCALPHA, D3DBLEND_SRCALPHASAT}};
  EmitterInstance& e = AddEmitter(D3DXVECTOR3(0, 0, 100));
  for (const Case& c : cases) {
    RenderDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
    RenderDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHASAT);
    e.setU8(emt::ParticleType, c.type);
    Frame([] { RenderParticles(0); });
    EXPECT_EQ(State(D3DRS_SRCBLEND), c.source) << "type " << int(c.type);
    EXPECT_EQ(State(D3DRS_DESTBLEND), c.destination) << "type " << int(c.type);
  }
  // The pass leaves the states it restores.
  EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 0u);
  EXPECT_EQ(State(D3DRS_ZWRITEENABLE), 1u);
  EXPECT_EQ(State(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
}

// Both paths: the fixed-function one and, with pixel shaders 2.0 and the
// particle vertex shader made, the shader path (96 bytes per particle).
TEST_F(EffectRenderFixture, AnEmitterColoursItsScreenAreaOnly) {
  for (bool shaded : {false, true}) {
    if (shaded) {
      std::filesystem::create_directories("vshader");
      std::filesystem::copy_file(std::string(KAVEL_DEMO_DATA) + "/vshader/particle.vsh", "vshader/particle.vsh");
      g_RenderVars.ps = 20;
      CreateShaders();
      ASSERT_NE(VertexShaderTable[66], nullptr) << "vshader/particle.vsh did not compile";
      ASSERT_EQ(g_RenderVars.hal_emt, 1);
    }
    FreeEmitterInstances();
    // Half size 30 at 100, turned a little: about 10 pixels around the
    // centre (at most 12 along an axis).
    EmitterInstance& e = AddEmitter(D3DXVECTOR3(0, 0, 100));
    e.particles[0].angle = 0.3f;
    e.particles[0].size = 30;
    e.setU32(emt::VertexBytes, shaded ? 96 : 64);
    DrawSmoke = 1;
    Frame([] { RenderParticles(0); });
    const Rgb centre = At(kSize / 2, kSize / 2);
    EXPECT_GT(centre.r, 200) << shaded;
    EXPECT_GT(centre.g, 200) << shaded;
    EXPECT_GT(At(kSize / 2 + 5, kSize / 2 + 5).r, 200) << shaded;
    EXPECT_TRUE(Dark(At(kSize / 2 + 16, kSize / 2))) << shaded;
    EXPECT_TRUE(Dark(At(4, 4))) << shaded;
    EXPECT_EQ(shaded ? ParticleRingShaded : ParticleRingFixed, 1u) << shaded;

    // "drawsmoke" off draws nothing.
    DrawSmoke = 0;
    Frame([] { RenderParticles(0); });
    EXPECT_TRUE(Dark(At(kSize / 2, kSize / 2))) << shaded;
  }
}

// The game's soft-sprite emitters (blood, dust, smoke, bubbles: their
// textures fade to nothing at the edge) blend by the sprite's alpha: over a
// bright wall the clear texels of a sprite leave the wall as it was, where a
// blend that keeps nothing of the wall drew an opaque dark square.
TEST_F(EffectRenderFixture, TheGamesSoftSpriteEmittersLeaveTheWallBehindTheirClearTexels) {
  IDirect3DTexture9* clear = Solid(0x00000000);
  TextureSlots[kTextureSlot].texture = clear;
  for (const char* file : {"emitters/blood/blood_shoot_01.emt", "emitters/hit_concrete.emt",
                           "emitters/explosion_dust.emt", "emitters/molotov_smoke.emt", "emitters/water_buble.emt"}) {
    SCOPED_TRACE(file);
    std::ifstream in(std::string(KAVEL_DEMO_DATA) + "/" + file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 4 + size_t(emt::ParticleType));
    FreeEmitterInstances();
    EmitterInstance& e = AddEmitter(D3DXVECTOR3(0, 0, 100));
    e.particles[0].size = 30;
    e.setU8(emt::ParticleType, bytes[4 + emt::ParticleType]);
    Frame([] { RenderParticles(0); }, 0xFFE0C0A0);
    const Rgb centre = At(kSize / 2, kSize / 2);
    EXPECT_GT(centre.r, 200);
    EXPECT_GT(centre.g, 170);
    EXPECT_GT(centre.b, 140);
  }
  TextureSlots[kTextureSlot].texture = white_;
  SafeRelease(clear);
}

// An emitter needing more bytes than a batch buffer is drawn in several calls:
// its last particle, alone at another place, still shows.
TEST_F(EffectRenderFixture, AnEmitterLargerThanTheBufferIsDrawnWhole) {
  const uint32_t count = 3 * PARTICLE_BATCH_BYTES / PARTICLE_QUAD_BYTES + 7;
  EmitterInstance& e = AddEmitter(D3DXVECTOR3(0, 0, 100), count);
  e.particles.back().position = D3DXVECTOR3(60, 60, 100);  // the upper right quarter
  e.setVec3(emt::FileBoxMax, D3DXVECTOR3(70, 70, 110));
  Frame([] { RenderParticles(0); });
  EXPECT_GT(At(kSize / 2, kSize / 2).r, 200);
  EXPECT_GT(At(51, 13).r, 200);
  EXPECT_TRUE(Dark(At(kSize / 4, kSize * 3 / 4)));
}

TEST_F(EffectRenderFixture, FinishedEmittersWithoutLiveParticlesAreDeactivated) {
  for (uint8_t pass : {0, 1}) {
    FreeEmitterInstances();
    EmitterInstance& e = AddEmitter(D3DXVECTOR3(0, 0, 100));
    e.setU8(emt::DistortionKind, pass ? 3 : 0);
    e.particles[0].life = 0;
    e.setU8(emt::Finished, 1);
    Frame([&] { RenderParticles(pass); });
    EXPECT_EQ(e.u8(emt::Active), 0) << "pass " << int(pass);
    EXPECT_EQ(e.u8(emt::Finished), 0) << "pass " << int(pass);
    // An unfinished one keeps running.
    EmitterInstance& f = AddEmitter(D3DXVECTOR3(0, 0, 100));
    f.setU8(emt::DistortionKind, pass ? 3 : 0);
    f.particles[0].life = 0;
    Frame([&] { RenderParticles(pass); });
    EXPECT_EQ(f.u8(emt::Active), 1) << "pass " << int(pass);
  }
}

TEST_F(EffectRenderFixture, LeavingTheViewIsRecordedOnceAndOwnedEmittersFollowTheirOwner) {
  EmitterInstance& behind = AddEmitter(D3DXVECTOR3(0, 0, -100));
  EmitterInstance& owned = AddEmitter(D3DXVECTOR3(0, 0, 100));
  owned.setU8(emt::LoadKind, 1);
  owned.setF32(emt::LeftViewTime, -1);

  RendererClock = 5;
  Frame([] { RenderParticles(0); });
  EXPECT_EQ(behind.u8(emt::OutOfView), 1);
  EXPECT_FLOAT_EQ(behind.f32(emt::LeftViewTime), 5);
  // The owner did not mark it visible: neither drawn nor marked, though in view.
  EXPECT_TRUE(Dark(At(kSize / 2, kSize / 2)));
  EXPECT_EQ(owned.u8(emt::OutOfView), 0);
  EXPECT_FLOAT_EQ(owned.f32(emt::LeftViewTime), -1);

  RendererClock = 9;
  Frame([] { RenderParticles(0); });
  EXPECT_FLOAT_EQ(behind.f32(emt::LeftViewTime), 5);

  // Back in view (and the owner's mark set): drawn, no longer out of view.
  behind.setVec3(emt::FileBoxMin, D3DXVECTOR3(-10, -10, 90));
  behind.setVec3(emt::FileBoxMax, D3DXVECTOR3(10, 10, 110));
  owned.setU8(emt::OwnerVisible, 1);
  Frame([] { RenderParticles(0); });
  EXPECT_EQ(behind.u8(emt::OutOfView), 0);
  EXPECT_GT(At(kSize / 2, kSize / 2).r, 200);
}

// The distortion pass draws only emitters that take part in it, with the
// distortion texture, into the neutral grey of the effect layer.
TEST_F(EffectRenderFixture, TheDistortionPassDrawsDistortingEmittersOnly) {
  AddEmitter(D3DXVECTOR3(0, -75, 100));  // raised by 75 in this pass
  Frame([] { RenderParticles(1); }, 0xFF808080);
  const Rgb plain = At(kSize / 2, kSize / 2);
  EXPECT_EQ(plain.r, 128);
  EXPECT_EQ(plain.g, 128);
  FreeEmitterInstances();
  AddEmitter(D3DXVECTOR3(0, -75, 100)).setU8(emt::DistortionKind, 1);
  Frame([] { RenderParticles(1); }, 0xFF808080);
  const Rgb moved = At(kSize / 2, kSize / 2);
  EXPECT_NE(moved.r * 65536 + moved.g * 256 + moved.b, 128 * 65793);
}

// The shader variants read the scene's linear depth: a particle in front of
// it shows, one behind it (depth 0 everywhere) is faded away. Soft particles
// are the deferred frame's shader path, depth sprites the fixed path's.
TEST_F(EffectRenderFixture, SoftParticlesAndDepthSpritesFadeBehindTheSceneDepth) {
  LoadDemoShaders();
  ASSERT_NE(VertexShaderTable[68], nullptr) << "vshader/soft_particle.vsh did not compile";
  ASSERT_NE(PixelShaderTable[71], nullptr) << "pshaders/soft_particles.psh did not compile";
  ASSERT_NE(VertexShaderTable[21], nullptr) << "vshader/depthsprite.vsh did not compile";
  ASSERT_NE(PixelShaderTable2[kDepthSpritePixelShader], nullptr) << "pshaders/depthsprite.psh did not compile";
  // The scene's linear depth target (the renderer makes it with post-processing on).
  IDirect3DTexture9* depth = nullptr;
  ASSERT_EQ(RenderDevice->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &depth,
                                        nullptr),
            D3D_OK);
  IDirect3DTexture9* const kept = SceneDepthTarget;
  SceneDepthTarget = depth;
  struct Case {
    bool depthSprite;
    D3DCOLOR sceneDepth;  // red: the depth over the far distance
    bool shows;
  };
  const Case cases[] = {{false, 0xFFFFFFFF, true}, {false, 0xFF000000, false},
                        {true, 0xFFFFFFFF, true},  {true, 0xFF000000, false}};
  for (const Case& c : cases) {
    GameConfig.deffered = c.depthSprite ? 0 : 1;
    g_RenderVars.hal_emt = c.depthSprite ? 0 : 1;
    g_RenderVars.vshaders = 1;
    ClearRenderTarget(SceneDepthTarget, c.sceneDepth);
    FreeEmitterInstances();
    EmitterInstance& e = AddEmitter(D3DXVECTOR3(0, 0, 100));
    e.setU32(emt::VertexBytes, c.depthSprite ? 64 : 96);
    e.setU8(emt::DepthSprite, c.depthSprite ? 1 : 0);
    Frame([] { RenderParticles(0); });
    const Rgb centre = At(kSize / 2, kSize / 2);
    if (c.shows)
      EXPECT_GT(centre.r, 200) << c.depthSprite;
    else
      EXPECT_TRUE(Dark(centre)) << c.depthSprite << " " << centre.r;
    EXPECT_TRUE(Dark(At(4, 4))) << c.depthSprite;
    EXPECT_TRUE(NoShadersSet()) << c.depthSprite;
  }
  SceneDepthTarget = kept;
  SafeRelease(depth);
}

// With shader model 2.0 the distortion pass writes the distortion texture's
// move, scaled by c0.w, into the effect layer: red and green leave the
// neutral grey in opposite directions for this texture, blue stays.
TEST_F(EffectRenderFixture, TheDistortionShaderMovesTheEffectLayerByTheTexture) {
  LoadDemoShaders();
  ASSERT_EQ(g_RenderVars.hal_emt, 1);
  ASSERT_NE(PixelShaderTable2[kParticleDistortionPixelShader], nullptr);
  EmitterInstance& e = AddEmitter(D3DXVECTOR3(0, -75, 100));
  e.setU32(emt::VertexBytes, 96);
  e.setU8(emt::DistortionKind, 1);
  Frame([] { RenderParticles(1); }, 0xFF808080);
  const Rgb centre = At(kSize / 2, kSize / 2), corner = At(2, 2);
  EXPECT_LT(centre.r, 126);  // 0x20 red: a move to the left
  EXPECT_GT(centre.g, 130);  // 0xE0 green: a move down
  EXPECT_NEAR(centre.b, 128, 1);
  EXPECT_NEAR(corner.r, 128, 1);
  EXPECT_NEAR(corner.g, 128, 1);
}

// ---- Flames ---------------------------------------------------------------------

TEST_F(EffectRenderFixture, FlamesTurnTheEffectLayerAwayFromGreyAndOffFlamesFallSilent) {
  SoundSlot slot;
  SoundSlotTable.push_back(&slot);
  const int32_t handle = int32_t(SoundSlotTable.size()) - 1;
  const int32_t i = AddFlameSource(D3DXVECTOR3(0, -50, 100), 2.0f, 0x808080, 150);
  ASSERT_GE(i, 0);
  FlameSources[size_t(i)].setSound(handle);

  CullFlameSources();
  EXPECT_TRUE(slot.active);
  EXPECT_EQ(FlameSources[size_t(i)].visible(), 1);
  Frame([] { RenderFlameSources(); }, 0xFF808080);
  const Rgb c = At(kSize / 2, kSize / 2);
  EXPECT_NE(c.r * 65536 + c.g * 256 + c.b, 128 * 65793);
  EXPECT_EQ(State(D3DRS_ZWRITEENABLE), 1u);

  FlameSources[size_t(i)].setOn(0);
  CullFlameSources();
  EXPECT_FALSE(slot.active);
  EXPECT_EQ(FlameSources[size_t(i)].visible(), 0);
  Frame([] { RenderFlameSources(); }, 0xFF808080);
  EXPECT_EQ(At(kSize / 2, kSize / 2).g, 128);
  SoundSlotTable.pop_back();
}

TEST_F(EffectRenderFixture, FlameQuadsBeyondOneDrawAreDrawnInFurtherCalls) {
  // 1024 flames of 8 quads each pass both the buffer and the quad index list;
  // the last flame alone lies in the upper right quarter.
  for (int k = 0; k < MAX_FLAME_SOURCES; ++k)
    ASSERT_GE(AddFlameSource(D3DXVECTOR3(-2000, -50, 100), 2.0f, 0x808080, 150), 0);
  EXPECT_EQ(AddFlameSource(D3DXVECTOR3(0, 0, 0), 2.0f, 0x808080, 150), -1);
  FlameSource& last = FlameSources[MAX_FLAME_SOURCES - 1];
  for (int k = 0; k < int(FlameSourceRecord::kTrailPoints); ++k) last.setTrailPoint(k, D3DXVECTOR3(50, 0, 100));
  CullFlameSources();
  Frame([] { RenderFlameSources(); }, 0xFF808080);
  EXPECT_NE(At(48, 16).g, 128);
  EXPECT_EQ(At(kSize / 4, kSize * 3 / 4).g, 128);
}

// ---- Streaks --------------------------------------------------------------------

TEST_F(EffectRenderFixture, TracerPointsAndJitterFollowTheirLength) {
  struct Case {
    float length, limit;
    uint32_t points;
    float jitterY;
  };
  const Case cases[] = {{500, 0, 16, 20},      {959, 0, 16, 20},    {3000, 0, 50, 20},
                        {3100, 0, 50, 20},     {15360, 0, 256, 20}, {40000, 0, 256, 20},
                        {1000, 4000, 16, 5},   {1000, 500, 16, 20}};
  for (const Case& c : cases) {
    ClearStreaks();
    SpawnTracer(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(c.length, 0, 0), 0xFFFFFFFF, 1, -1, 0, 4, 0, 0, 0, 0, 0, 20,
                c.limit, -1);
    ASSERT_EQ(StreakCount, 1u);
    EXPECT_EQ(Streaks[0].pointCount, c.points) << c.length;
    EXPECT_FLOAT_EQ(Streaks[0].jitter.y, c.jitterY) << c.length;
    EXPECT_FLOAT_EQ(Streaks[0].jitter.x, c.jitterY / 2) << c.length;
    EXPECT_FLOAT_EQ(Streaks[0].life, 1.0f);
  }
}

TEST_F(EffectRenderFixture, TracersStopAtHitsAndLifeZeroTestsNothing) {
  int rays = 0;
  PhysicsServices physics;
  physics.rayCastClosest = [&](const D3DXVECTOR3&, const D3DXVECTOR3&, uint32_t mask, D3DXVECTOR3* hit) {
    ++rays;
    EXPECT_EQ(mask, 3u);
    *hit = D3DXVECTOR3(300, 0, 0);
    return true;
  };
  ScopedServiceGroup installed(g_App.physics, physics);
  SpawnTracer(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 0, 0), 0xFFFFFFFF, 1, 0, 0, 4, 0, 0, 0, 0, 0, 20, 0, -1);
  EXPECT_EQ(rays, 0);
  EXPECT_LE(Streaks[0].life, 0.0f);
  Frame([] { RenderStreakParticles(); });
  EXPECT_TRUE(Dark(At(kSize / 2, kSize / 2)));

  SpawnTracer(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1000, 0, 0), 0xFFFFFFFF, 1, 5, 0, 4, 0, 0, 0, 0, 0, 20, 0, -1);
  EXPECT_EQ(rays, 1);
  EXPECT_EQ(Streaks[0].end, D3DXVECTOR3(300, 0, 0));
  EXPECT_EQ(Streaks[0].pointCount, 16u);  // from the full distance to the target
}

TEST_F(EffectRenderFixture, AFullPoolDropsFurtherStreaksAndTheCountShrinksFromTheEnd) {
  for (int k = 0; k < MAX_STREAKS; ++k)
    SpawnTracer(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 0, 0), 0xFF000000u | uint32_t(k), 1, 2, 0, 4, 0, 0, 0, 0, 0,
                0, 0, -1);
  ASSERT_EQ(StreakCount, uint32_t(MAX_STREAKS));
  SpawnTracer(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(100, 0, 0), 0xFFABCDEF, 1, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, -1);
  for (const StreakParticle& s : Streaks) EXPECT_NE(s.colour, 0xFFABCDEFu);
  // Aging by 1 leaves every life at 1; the second pass frees them, and the
  // count falls by one for the last record only.
  Frame([] { RenderStreakParticles(); });
  EXPECT_EQ(StreakCount, uint32_t(MAX_STREAKS));
  Frame([] { RenderStreakParticles(); });
  EXPECT_EQ(StreakCount, uint32_t(MAX_STREAKS - 1));
  EXPECT_EQ(State(D3DRS_ZWRITEENABLE), 1u);
  EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 0u);
}

TEST_F(EffectRenderFixture, AJaggedStreakKeepsItsBoltPathUntilTheLevelReleasesIt) {
  ReleaseLightningBolts();
  // 2000 long: 32 points, so 16 offsets out and back.
  SpawnTracer(D3DXVECTOR3(-1000, 0, 400), D3DXVECTOR3(1000, 0, 400), 0xFFFFFFFF, 1, -1, 1, 6, 0, 0, 0, 0, 0, 20, 0,
              -1);
  ASSERT_EQ(Streaks[0].pointCount, 32u);
  Frame([] { RenderStreakParticles(); });
  EXPECT_EQ(LightningBoltCount, 16u);
  ASSERT_GE(LightningBolts.size(), 16u);
  // The offsets are the jitter drawn for each outward point.
  bool moved = false;
  for (uint32_t k = 0; k < LightningBoltCount; ++k) {
    EXPECT_LE(std::fabs(LightningBolts[k].y), Streaks[0].jitter.y / 2 + 1e-3f);
    moved = moved || LightningBolts[k] != D3DXVECTOR3(0, 0, 0);
  }
  EXPECT_TRUE(moved);
  ReleaseLightningBolts();
  EXPECT_TRUE(LightningBolts.empty());
  EXPECT_EQ(LightningBoltCount, 0u);
  // A straight streak keeps no bolt.
  ClearStreaks();
  SpawnTracer(D3DXVECTOR3(-1000, 0, 400), D3DXVECTOR3(1000, 0, 400), 0xFFFFFFFF, 1, -1, 0, 6, 0, 0, 0, 0, 0, 20, 0,
              -1);
  Frame([] { RenderStreakParticles(); });
  EXPECT_TRUE(LightningBolts.empty());
}

TEST_F(EffectRenderFixture, ATracerSourceDrawsItsModelTwiceTheSecondGrownByItsScale) {
  std::vector<D3DXMATRIX> drawn;
  std::vector<DWORD> factors;
  EffectServices fx;
  fx.drawTracerSourceModel = [&](const D3DXMATRIX& world) {
    drawn.push_back(world);
    DWORD f = 0;
    RenderDevice->GetRenderState(D3DRS_TEXTUREFACTOR, &f);
    factors.push_back(f);
  };
  ScopedServiceGroup installed(g_App.effects, fx);
  ClearTracerSources();
  TracerSource& t = TracerSources[3];
  t.timer = 20;
  t.topHeight = 0;  // holding from the start: the colour scales by timer / 10, capped by the channel
  t.position = D3DXVECTOR3(10, 20, 300);
  t.scale = 3;
  t.colour[0] = 0.5f, t.colour[1] = 0.25f, t.colour[2] = 0, t.colour[3] = 1;
  t.spin[0] = 0.5f, t.spin[1] = 0.25f;
  FrameStep = 10.0f;  // the timer falls to 10: scale 1
  Frame([] { UpdateTracerSources(); });
  ASSERT_EQ(drawn.size(), 2u);
  D3DXMATRIX move, grow;
  D3DXMatrixTranslation(&move, 10, 20, 300);
  D3DXMatrixScaling(&grow, 3, 3, 3);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(drawn[0](r, c), move(r, c), 1e-4f);
      EXPECT_NEAR(drawn[1](r, c), (grow * move)(r, c), 1e-4f);
    }
  // The texture factor is the packed colour without alpha: red 128, green 64.
  EXPECT_EQ(factors[0], 0x00804000u);
  // The angles turn by their spins after the draw; the stage is given back.
  EXPECT_FLOAT_EQ(t.angles[0], 0.5f);
  EXPECT_FLOAT_EQ(t.angles[1], 0.25f);
  DWORD flags = 1;
  RenderDevice->GetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, &flags);
  EXPECT_EQ(flags, DWORD(D3DTTFF_DISABLE));
  ClearTracerSources();
}

TEST(TracerSourceStart, TakesTheFirstFreeRecordAndRefusesAFullTableOrNoHold) {
  ClearTracerSources();
  const float colour[4] = {0.5f, 0.75f, 1, 1};
  TracerSources[0].timer = 5;  // in use
  const int32_t slot = StartTracerSource(D3DXVECTOR3(10, 20, 30), 120, 3, 2, 4, colour);
  ASSERT_EQ(slot, 1);
  const TracerSource& t = TracerSources[1];
  EXPECT_FLOAT_EQ(t.timer, 60.0f);  // two seconds in thirtieths
  EXPECT_FLOAT_EQ(t.topHeight, 120.0f);
  EXPECT_FLOAT_EQ(t.riseSpeed, 3.0f);
  EXPECT_FLOAT_EQ(t.position.y, 20.0f);
  EXPECT_FLOAT_EQ(t.scale, 4.0f);
  EXPECT_FLOAT_EQ(t.colour[1], 0.75f);
  EXPECT_FLOAT_EQ(t.fadeIn, 0.0f);  // it fades in before it rises
  // A hold of nothing starts nothing; nor does a full table.
  EXPECT_EQ(StartTracerSource(D3DXVECTOR3(0, 0, 0), 100, 3, 0, 4, colour), -1);
  EXPECT_EQ(TracerSources[2].timer, 0.0f);
  for (TracerSource& s : TracerSources) s.timer = 1;
  EXPECT_EQ(StartTracerSource(D3DXVECTOR3(0, 0, 0), 100, 3, 2, 4, colour), -1);
  ClearTracerSources();
}

TEST_F(EffectRenderFixture, ATracerColoursItsScreenArea) {
  for (uint8_t shape : {0, 1}) {
    ClearStreaks();
    SpawnTracer(D3DXVECTOR3(-200, 0, 100), D3DXVECTOR3(200, 0, 100), 0xFFFFFFFF, 1, -1, shape, 6, 0, 0, 0, 0, 0, 0,
                0, -1);
    Frame([] { RenderStreakParticles(); });
    EXPECT_GT(At(kSize / 2, kSize / 2).g, 40) << int(shape);
    EXPECT_TRUE(Dark(At(kSize / 2, 4))) << int(shape);
  }
}

std::vector<uint8_t> SourceRecord(uint8_t motion, uint8_t continuous, uint32_t points) {
  StreakSource s;
  s.setU8(strk::InUse, 1);
  s.setVec3(strk::CornerA, D3DXVECTOR3(0, 0, 0));
  s.setVec3(strk::CornerB, D3DXVECTOR3(0, 100, 0));
  s.setU8(strk::Continuous, continuous);
  s.setF32(strk::OnBase, 2);
  s.setF32(strk::OffBase, 3);
  s.setU32(strk::PointCount, points);
  s.setU8(strk::MotionKind, motion);
  s.setVec3(strk::Limit, D3DXVECTOR3(10, 10, 10));
  s.setVec3(strk::Speed, D3DXVECTOR3(4, 0, 0));
  return std::vector<uint8_t>(s.bytes.begin(), s.bytes.end());
}

TEST_F(EffectRenderFixture, StreakSourcesMoveAndFire) {
  SetupStreakSources({SourceRecord(1, 1, 100000), SourceRecord(2, 1, 12), SourceRecord(0, 0, 12)});
  EXPECT_EQ(StreakSources[0].u32(strk::PointCount), MAX_STREAK_POINTS);
  // Three steps of 4: wrap jumps from 12 to -10; bounce stops at 10 and turns.
  for (int k = 0; k < 3; ++k) UpdateStreakSources();
  EXPECT_FLOAT_EQ(StreakSources[0].f32(strk::Displacement), -10);
  EXPECT_FLOAT_EQ(StreakSources[1].f32(strk::Displacement), 10);
  EXPECT_EQ(StreakSources[1].u8(strk::Direction), 1);
  UpdateStreakSources();
  EXPECT_FLOAT_EQ(StreakSources[1].f32(strk::Displacement), 6);
  // The continuous sources fired every step, each beam lasting one frame
  // step. The phased one switched on (timer 2) without firing, fired twice
  // and switched off (timer 3, one step gone).
  auto beams = [] {
    size_t n = 0;
    for (const StreakParticle& s : Streaks) n += s.life > 0;
    return n;
  };
  EXPECT_EQ(beams(), 10u);
  EXPECT_FLOAT_EQ(Streaks[0].life, 1.0f);
  EXPECT_EQ(StreakSources[2].u8(strk::Phase), 0);
  EXPECT_NEAR(StreakSources[2].f32(strk::Timer), 2, 1e-5);
  // Two more steps: the off phase ends and the source switches on silently.
  UpdateStreakSources();
  UpdateStreakSources();
  EXPECT_EQ(StreakSources[2].u8(strk::Phase), 1);
  EXPECT_EQ(beams(), 14u);
}

// ---- Projectors -----------------------------------------------------------------

std::vector<uint8_t> ProjectorRecord(float pitch, const char* texture = "textures/proj.bmp") {
  ProjectorVolume p;
  p.setU8(prj::Enabled, 1);
  p.setU8(prj::Active, 1);
  p.setU8(prj::OnParticles, 1);
  p.setVec3(prj::Position, D3DXVECTOR3(0, 500, 1000));
  p.setF32(prj::Pitch, pitch);
  p.setF32(prj::Fov, 60);
  p.setF32(prj::Range, 1000);
  p.setVec3(prj::RotationSpeed, D3DXVECTOR3(0, 0, 0.5f));
  std::strncpy(reinterpret_cast<char*>(p.bytes.data() + prj::TextureName), texture, prj::TextureNameSize);
  p.setU8(prj::BlendMode, 1);
  p.setU8(prj::HasShaft, 1);
  p.setF32(prj::ShaftLength, 400);
  p.setF32(prj::ShaftNearWidth, 50);
  p.setF32(prj::ShaftFarWidth, 200);
  p.setU32(prj::ShaftSlices, 1);
  return std::vector<uint8_t>(p.bytes.begin(), p.bytes.end());
}

TEST_F(EffectRenderFixture, ProjectorViewPlanesAndShaftFollowTheRecord) {
  TestDir::Write("textures/proj.bmp", toolfix::Bmp(8, 8, 255));
  struct Case {
    float pitch;
    D3DXVECTOR3 up, axis;
  };
  const Case cases[] = {{0, D3DXVECTOR3(0, 0, 1), D3DXVECTOR3(0, -1, 0)},
                        {180, D3DXVECTOR3(0, 0, -1), D3DXVECTOR3(0, 1, 0)},
                        {90, D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, -1)}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> r = ProjectorRecord(c.pitch);
    const int32_t i = AddProjector(r.data(), r.size(), {}, {});
    const ProjectorVolume& p = Projectors[size_t(i)];
    D3DXVECTOR3 target, up;
    ProjectorView(p, &target, &up);
    EXPECT_EQ(up, c.up) << c.pitch;
    // A point on the axis inside the range lies inside all five planes; one
    // past the far plane does not.
    const D3DXVECTOR3 pos = p.vec3(prj::Position);
    for (float along : {100.0f, 900.0f, 1100.0f}) {
      const D3DXVECTOR3 q = pos + c.axis * along;
      bool inside = true;
      for (const ClipPlane& plane : p.planes) inside &= D3DXVec3Dot(&plane.normal, &q) + plane.d >= -1e-2f;
      EXPECT_EQ(inside, along < 1000) << c.pitch << " at " << along;
    }
    EXPECT_TRUE(p.enabled());
    EXPECT_EQ(p.u32(prj::TextureWidth), 8u);
    EXPECT_EQ(p.u32(prj::ShaftVertexCount), 16u);
    EXPECT_EQ(p.u32(prj::ShaftTriangleCount), 8u);
    EXPECT_NE(p.shaftVB, nullptr);
  }
  // Too many slices are cut to what the quad index list holds; a missing
  // texture turns the projector off.
  std::vector<uint8_t> r = ProjectorRecord(0, "textures/none.bmp");
  std::memcpy(&r[prj::ShaftSlices], "\xFF\xFF\xFF\x00", 4);
  const int32_t i = AddProjector(r.data(), r.size(), {}, {});
  EXPECT_EQ(Projectors[size_t(i)].u32(prj::ShaftSlices), MaxShaftSlices());
  EXPECT_LE(2 * (MaxShaftSlices() + 1), uint32_t(kQuadIndexBufferQuads));
  EXPECT_FALSE(Projectors[size_t(i)].enabled());
}

TEST_F(EffectRenderFixture, ShadowsOffProjectsNothingButShaftsStillTurn) {
  TestDir::Write("textures/proj.bmp", toolfix::Bmp(8, 8, 255));
  // Straight down onto a floor quad at y = 0 in front of the camera, which
  // looks down at it from above.
  std::vector<uint8_t> r = ProjectorRecord(0);
  ProjectorVolume rec;
  std::memcpy(rec.bytes.data(), r.data(), r.size());
  rec.setVec3(prj::Position, D3DXVECTOR3(0, 300, 0));
  rec.setVec3(prj::MeshBoxMin, D3DXVECTOR3(-200, 0, -200));
  rec.setVec3(prj::MeshBoxMax, D3DXVECTOR3(200, 0, 200));
  rec.setF32(prj::ShaftStart, 0);
  rec.setF32(prj::ShaftLength, 300);
  const std::vector<float> floor = {-200, 0, -200, -200, 0, 200, 200, 0, -200, 200, 0, 200};
  const std::vector<uint16_t> tris = {0, 1, 2, 1, 3, 2, 0, 2, 1, 1, 2, 3};  // both windings
  AddProjector(rec.bytes.data(), rec.bytes.size(), floor, tris);
  const D3DXVECTOR3 eye(0, 600, -1), at(0, 0, 0), up(0, 1, 0);
  D3DXMATRIX view;
  D3DXMatrixLookAtLH(&view, &eye, &at, &up);
  g_Camera.eye = eye;
  g_Camera.SetView(view);
  RenderDevice->SetTransform(D3DTS_VIEW, &view);
  g_Frustum.Build(view * g_Camera.projection);

  GameConfig.shadows = 0;
  RenderDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
  Frame([] { RenderProjectorsOnLevel(); });
  EXPECT_EQ(Projectors[0].vec3(prj::Rotation), D3DXVECTOR3(0, 0, 0));
  EXPECT_TRUE(Dark(At(kSize / 2, kSize / 2)));
  EXPECT_EQ(State(D3DRS_SRCBLEND), DWORD(D3DBLEND_BOTHSRCALPHA));

  Frame([] { RenderProjectorShafts(); });
  EXPECT_FLOAT_EQ(Projectors[0].vec3(prj::Rotation).z, 0.5f);
  EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 0u);

  // Shadows on: the projected floor takes the texture (added to black), and
  // a disabled projector's image turns as well.
  GameConfig.shadows = 1;
  Frame([] { RenderProjectorsOnLevel(); });
  EXPECT_FLOAT_EQ(Projectors[0].vec3(prj::Rotation).z, 1.0f);
  EXPECT_GT(At(kSize / 2, kSize / 2).r, 100);
  Projectors[0].setU8(prj::Enabled, 0);
  Frame([] { RenderProjectorsOnLevel(); });
  EXPECT_FLOAT_EQ(Projectors[0].vec3(prj::Rotation).z, 1.5f);
  EXPECT_TRUE(Dark(At(kSize / 2, kSize / 2)));

  // With vertex shaders the projector shader draws the same floor.
  LoadDemoShaders();
  ASSERT_NE(VertexShaderTable[14], nullptr) << "vshader/projector1.vsh did not compile";
  g_RenderVars.vshaders = 1;
  Projectors[0].setU8(prj::Enabled, 1);
  Frame([] { RenderProjectorsOnLevel(); });
  EXPECT_GT(At(kSize / 2, kSize / 2).r, 100);
  EXPECT_TRUE(Dark(At(1, 1)));  // above the horizon of the floor
  EXPECT_TRUE(NoShadersSet());
}

// A projector holding an emitter projects its (red) texture onto the
// particles: on the shader path through the projected-particle shader, with
// the same result as the fixed path; with "on particles" clear they stay white.
TEST_F(EffectRenderFixture, AProjectorTintsTheParticlesInItsVolumeOnBothPaths) {
  TestDir::Write("textures/proj.bmp", toolfix::Bmp(8, 8, 255));
  LoadDemoShaders();
  ASSERT_NE(VertexShaderTable[67], nullptr) << "vshader/particle_proj.vsh did not compile";
  std::vector<uint8_t> r = ProjectorRecord(0);  // straight down onto the emitter
  r[prj::BlendMode] = 2;                         // modulate
  AddProjector(r.data(), r.size(), {}, {});
  Projectors[0].setVec3(prj::Position, D3DXVECTOR3(0, 300, 100));
  SetProjectorCamera(0);
  for (uint8_t onParticles : {1, 0}) {
    Projectors[0].setU8(prj::OnParticles, onParticles);
    Rgb seen[2];
    for (int shaded : {1, 0}) {
      g_RenderVars.hal_emt = shaded;
      FreeEmitterInstances();
      AddEmitter(D3DXVECTOR3(0, 0, 100)).setU32(emt::VertexBytes, shaded ? 96 : 64);
      Frame([] { RenderParticles(0); });
      seen[shaded] = At(kSize / 2, kSize / 2);
      EXPECT_GT(seen[shaded].r, 200) << shaded;
      if (onParticles)
        EXPECT_LT(seen[shaded].g, 100) << shaded;
      else
        EXPECT_GT(seen[shaded].g, 200) << shaded;
      EXPECT_TRUE(NoShadersSet()) << shaded;
    }
    EXPECT_NEAR(seen[1].g, seen[0].g, 3) << int(onParticles);
  }
}

TEST_F(EffectRenderFixture, BlendModeSevenKeepsThePriorBlending) {
  TestDir::Write("textures/proj.bmp", toolfix::Bmp(8, 8, 255));
  std::vector<uint8_t> r = ProjectorRecord(90);
  r[prj::BlendMode] = 7;
  AddProjector(r.data(), r.size(), {}, {});
  // A shaft straight ahead of the camera.
  Projectors[0].setVec3(prj::ShaftBoxMin, D3DXVECTOR3(-1e4f, -1e4f, -1e4f));
  Projectors[0].setVec3(prj::ShaftBoxMax, D3DXVECTOR3(1e4f, 1e4f, 1e4f));
  RenderDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BOTHSRCALPHA);
  RenderDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCALPHASAT);
  Frame([] { RenderProjectorShafts(); });
  EXPECT_FLOAT_EQ(Projectors[0].vec3(prj::Rotation).z, 0.5f);  // it was drawn
  EXPECT_EQ(State(D3DRS_SRCBLEND), DWORD(D3DBLEND_BOTHSRCALPHA));
  EXPECT_EQ(State(D3DRS_DESTBLEND), DWORD(D3DBLEND_SRCALPHASAT));
}

// ---- Fog volumes ----------------------------------------------------------------

LightObjectRecord FogRecord(uint8_t kind, const D3DXVECTOR3& centre, float radius) {
  LightObjectRecord r;
  r.setKind(kind);
  r.setCentre(centre);
  r.setRadius(radius);
  return r;
}

// A half float's value.
float Half(const uint8_t* p) {
  const uint16_t h = uint16_t(p[0] | (p[1] << 8));
  const int exponent = (h >> 10) & 31, mantissa = h & 1023;
  const float sign = (h & 0x8000) ? -1.0f : 1.0f;
  if (exponent == 0) return sign * std::ldexp(float(mantissa), -24);
  return sign * std::ldexp(float(mantissa + 1024), exponent - 25);
}

// Red (the summed depth in world units) and green (the sides counted) of a
// fog-depth target at (x, y).
std::pair<float, float> FogDepthAt(int target, int x, int y) {
  std::vector<uint8_t> texels;
  EXPECT_TRUE(FogDepthTarget[target]->ReadLevel(0, 0, texels));
  const size_t i = (size_t(y) * kSize + size_t(x)) * 8;
  if (texels.size() < i + 8) return {-1.0f, -1.0f};
  return {Half(&texels[i]) * 1024.0f, Half(&texels[i + 2])};
}

class FogVolumeFixture : public EffectRenderFixture {
 protected:
  void SetUp() override {
    EffectRenderFixture::SetUp();
    GameConfig.postProcessing = 1;
    InvalidateObjects();
    CreateRenderTargets();
    LoadDemoShaders();
    keptPortals_ = PortalsMode;
    keptFar_ = ViewFarDistance;
    PortalsMode = 0;
    ViewFarDistance = 5000;
    BuildFrustumPlanes();
  }
  void TearDown() override {
    LoadFogVolumes(nullptr, 0);
    PortalsMode = keptPortals_;
    ViewFarDistance = keptFar_;
    EffectRenderFixture::TearDown();
  }
  uint8_t keptPortals_ = 0;
  float keptFar_ = 0;
};

TEST_F(FogVolumeFixture, OnlyVolumetricFogRecordsBecomeVolumesAndTheCullKeepsThoseInView) {
  // Kind 2 (a volumetric light) and a fog record without a radius are left out.
  const LightObjectRecord records[] = {
      FogRecord(1, {0, 0, 500}, 50),     FogRecord(2, {0, 0, 500}, 50),    FogRecord(1, {0, 0, -500}, 50),
      FogRecord(1, {600, 0, 500}, 200),  FogRecord(1, {0, 0, 500}, 0),     FogRecord(1, {600, 0, 500}, 50),
      FogRecord(1, {0, 0, 300}, 40)};
  LoadFogVolumes(records, std::size(records));
  ASSERT_EQ(g_FogVolumes.count, 5);
  g_FogVolumes.volumes[4].enabled = 0;
  g_FogVolumes.volumes[4].visible = 1;
  CullFogVolumes();
  const struct {
    const char* what;
    uint8_t visible;
  } cases[] = {{"in front", 1}, {"behind the eye", 0}, {"partly in the view", 1}, {"beside the view", 0},
               {"disabled", 0}};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(g_FogVolumes.volumes[size_t(i)].visible, cases[i].visible) << cases[i].what;
  EXPECT_FLOAT_EQ(g_FogVolumes.volumes[2].radius, 200.0f);
  LoadFogVolumes(nullptr, 0);
  EXPECT_EQ(g_FogVolumes.count, 0);
  EXPECT_FALSE(FogVolumeOptionOn());
}

TEST(FogVolumeCull, SidesAndPassesPickTheWinding) {
  const struct {
    uint8_t side;
    int32_t pass;
    bool reflection;
    D3DCULL expected;
  } cases[] = {{0, 0, false, D3DCULL_CCW}, {1, 0, false, D3DCULL_CCW}, {0, 1, false, D3DCULL_CW},
               {0, 0, true, D3DCULL_CW},   {1, 1, true, D3DCULL_CCW},  {2, 0, false, D3DCULL_CW},
               {2, 1, false, D3DCULL_CCW}, {2, 0, true, D3DCULL_CCW},  {3, 0, false, D3DCULL_NONE}};
  for (const auto& c : cases)
    EXPECT_EQ(FogVolumeCullMode(c.side, c.pass, c.reflection, D3DCULL_NONE), c.expected)
        << int(c.side) << " " << c.pass << " " << c.reflection;
}

// A sphere of radius 100 at 500 along the view: target A holds its near side
// (depth 400) and B its far side (600) where it covers the view, both nothing
// elsewhere. The frame's composite entry then fogs the scene there and leaves
// it elsewhere, in place of the ordinary composite (which adds the glow) and
// of the depth of field; without volumes the ordinary composite runs.
TEST_F(FogVolumeFixture, NearAndFarSidesFillTheDepthTargetsAndTheCompositeFogsOnlyThere) {
  ScopedServices services;
  WireEffectServices();
  const LightObjectRecord record = FogRecord(1, {0, 0, 500}, 100);
  LoadFogVolumes(&record, 1);
  ASSERT_TRUE(FogVolumeOptionOn());
  CullFogVolumes();
  Frame([] { RenderFogVolumes(); });
  const auto nearSide = FogDepthAt(0, kSize / 2, kSize / 2), farSide = FogDepthAt(1, kSize / 2, kSize / 2);
  EXPECT_NEAR(nearSide.first, 400.0f, 8.0f);
  EXPECT_NEAR(farSide.first, 600.0f, 8.0f);
  EXPECT_FLOAT_EQ(nearSide.second, 1.0f);
  EXPECT_FLOAT_EQ(farSide.second, 1.0f);
  for (int target : {0, 1}) EXPECT_EQ(FogDepthAt(target, 2, 2).second, 0.0f) << target;
  // The world pass's states are back.
  EXPECT_EQ(State(D3DRS_ZWRITEENABLE), 1u);
  EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 0u);

  ClearRenderTarget(SceneCopyTarget, 0xFF2040C0);
  ClearRenderTarget(PostProcessTarget, 0x80808080);
  ClearRenderTarget(GlowTarget[0], 0xFF404040);
  ClearRenderTarget(GlowTarget[1], 0);
  GameConfig.dof = 1;
  Frame([] { g_App.effects.applyPostProcess(); });
  const Rgb fogged = At(kSize / 2, kSize / 2), clear = At(2, 2);
  EXPECT_GT(fogged.r, 0x20 + 30);
  EXPECT_GT(fogged.g, 0x40 + 20);
  EXPECT_NEAR(clear.r, 0x20, 1);
  EXPECT_NEAR(clear.g, 0x40, 1);
  EXPECT_NEAR(clear.b, 0xC0, 1);

  LoadFogVolumes(nullptr, 0);
  GameConfig.dof = 0;
  EXPECT_FALSE(ComposeEffectTargets());
  Frame([] { g_App.effects.applyPostProcess(); });
  const Rgb ordinary = At(kSize / 2, kSize / 2);
  EXPECT_NEAR(ordinary.r, 0x20 + 0x40, 2);
  EXPECT_NEAR(ordinary.b, 0xC0 + 0x40, 2);
}

// Once no volume is in view, the next frame's passes leave both depth targets
// empty; while they stay so and no volume is in view, the passes leave the
// targets alone (a mark put there directly stays), and a clear of a target
// by the effect targets' helper makes the next frame's passes run again.
TEST_F(FogVolumeFixture, WithoutAVisibleVolumeTheTargetsAreEmptiedOnceThenLeftAlone) {
  const LightObjectRecord record = FogRecord(1, {0, 0, 500}, 100);
  LoadFogVolumes(&record, 1);
  CullFogVolumes();
  Frame([] { RenderFogVolumes(); });
  ASSERT_NEAR(FogDepthAt(0, kSize / 2, kSize / 2).first, 400.0f, 8.0f);
  EXPECT_FALSE(FogDepthTargetsClear);

  g_FogVolumes.volumes[0].visible = 0;
  Frame([] { RenderFogVolumes(); });
  for (int target : {0, 1}) EXPECT_EQ(FogDepthAt(target, kSize / 2, kSize / 2).second, 0.0f) << target;
  EXPECT_TRUE(FogDepthTargetsClear);

  // A mark in target A, put there without the helper: the passes skip.
  auto mark = [] {
    IDirect3DSurface9* kept = nullptr;
    RenderDevice->GetRenderTarget(0, &kept);
    RenderDevice->SetRenderTarget(0, FogDepthTargetSurface[0]);
    RenderDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
    RenderDevice->SetRenderTarget(0, kept);
    SafeRelease(kept);
  };
  Frame(mark);
  Frame([] { RenderFogVolumes(); });
  EXPECT_EQ(FogDepthAt(0, kSize / 2, kSize / 2).second, 1.0f);

  // Filled through the helper: the next frame empties it again.
  FillRenderTarget(FogDepthTarget[0], 0, 1, 0, 1);
  EXPECT_FALSE(FogDepthTargetsClear);
  Frame([] { RenderFogVolumes(); });
  EXPECT_EQ(FogDepthAt(0, kSize / 2, kSize / 2).second, 0.0f);
  EXPECT_TRUE(FogDepthTargetsClear);
}

// The fog passes drawn only (the load's warm-up) draw every enabled volume,
// in view or not, and leave both fog-depth targets cleared, the volumes'
// visibility and the targets' clear state as they were; the frame's passes
// skip the same volumes out of view.
TEST_F(FogVolumeFixture, DrawnOnlyEveryVolumeIsDrawnAndTheTargetsAndTheirStateStayAsTheyWere) {
  const struct {
    const char* what;
    D3DXVECTOR3 centre;
    bool targetsClear;
  } cases[] = {{"in view, targets clear", {0, 0, 500}, true},
               {"out of view, targets clear", {0, 0, -500}, true},
               {"out of view, targets holding a volume", {0, 0, -500}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LightObjectRecord record = FogRecord(1, c.centre, 100);
    LoadFogVolumes(&record, 1);
    CullFogVolumes();
    const uint8_t visible = g_FogVolumes.volumes[0].visible;
    FogDepthTargetsClear = c.targetsClear;
    const auto draws = [] { return RenderDevice->GetProgramCacheStats().lookups; };
    uint64_t drawn = 0;
    Frame([&] {
      const uint64_t before = draws();
      DrawFogVolumesOnly();
      drawn = draws() - before;
    });
    EXPECT_GT(drawn, 0u);
    for (int target : {0, 1}) EXPECT_EQ(FogDepthAt(target, kSize / 2, kSize / 2).second, 0.0f) << target;
    EXPECT_EQ(FogDepthTargetsClear, c.targetsClear);
    EXPECT_EQ(g_FogVolumes.volumes[0].visible, visible);
    EXPECT_EQ(CurrentFogPass, 0);
    // The world pass's states are back.
    EXPECT_EQ(State(D3DRS_ZWRITEENABLE), 1u);
    EXPECT_EQ(State(D3DRS_ALPHABLENDENABLE), 0u);
    if (!visible && c.targetsClear) {
      Frame([&] {
        const uint64_t before = draws();
        RenderFogVolumes();
        drawn = draws() - before;
      });
      EXPECT_EQ(drawn, 0u);
    }
  }
}

// The glow's passes are left out while the frame's composite is the fog
// one and no volume is in the fog-depth targets: that composite then shows
// the scene texture as it is, whatever the glow targets hold. They run with a
// volume in the targets, with the models' HDR output on (the next frame's
// models read the eighth glow target) and with the fog option off.
TEST_F(FogVolumeFixture, TheGlowPassesRunOnlyWhenTheCompositeOrTheModelsReadTheGlow) {
  ScopedServices services;
  WireEffectServices();
  const LightObjectRecord record = FogRecord(1, {0, 0, 500}, 100);
  const struct {
    const char* what;
    bool fog, volumeInView, hdr, glowRuns;
  } cases[] = {{"fog composite, no volume in its targets", true, false, false, false},
               {"fog composite, a volume in its targets", true, true, false, true},
               {"fog composite, no volume, the models' HDR output on", true, false, true, true},
               {"ordinary composite", false, false, false, true}};
  for (const auto& c : cases) {
    LoadFogVolumes(&record, c.fog ? 1 : 0);
    CullFogVolumes();
    if (c.fog) g_FogVolumes.volumes[0].visible = c.volumeInView ? 1 : 0;
    RenderDevice->SetRenderState(D3DRS_ZENABLE, 0);
    Frame([] { RenderFogVolumes(); });
    GameConfig.hdr = g_RenderVars.hdr = c.hdr ? 1 : 0;
    ClearRenderTarget(PostProcessTarget, 0xFFFFFFFF);
    ClearRenderTarget(GlowTarget[0], 0);
    ClearRenderTarget(GlowTarget[1], 0);
    uint64_t draws = 0;
    Frame([&draws] {
      const uint64_t before = RenderDevice->drawCalls;
      g_App.effects.reduceEffectLayerToGlow(0x80808080u);
      g_App.effects.renderGlowChain();
      draws = RenderDevice->drawCalls - before;
    });
    EXPECT_EQ(draws > 0, c.glowRuns) << c.what << ": " << draws << " draws";
    std::vector<uint8_t> glow;
    ASSERT_TRUE(GlowTarget[1]->ReadLevel(0, 0, glow));
    const int brightest = glow.empty() ? 0 : int(*std::max_element(glow.begin(), glow.end()));
    EXPECT_EQ(brightest > 0x20, c.glowRuns) << c.what << ": the white layer's glow, " << brightest;
    if (c.glowRuns) continue;
    // The fog composite's picture is the scene's to the byte, with a dark or
    // a bright glow target.
    ClearRenderTarget(SceneCopyTarget, 0xFF2040C0);
    std::vector<uint8_t> scene, pictures[2];
    ASSERT_TRUE(SceneCopyTarget->ReadLevel(0, 0, scene));
    for (int bright = 0; bright < 2; ++bright) {
      ClearRenderTarget(GlowTarget[1], bright ? 0xFFFFFFFF : 0);
      Frame([] { g_App.effects.applyPostProcess(); });
      ASSERT_TRUE(target_->ReadLevel(0, 0, pictures[bright]));
    }
    EXPECT_EQ(pictures[0], pictures[1]) << c.what;
    EXPECT_EQ(pictures[0], scene) << c.what;
  }
  GameConfig.hdr = g_RenderVars.hdr = 0;
}

// With the fog-volume option on, the frame's composite entry draws the fog
// composite alone: neither the depth of field nor the distortion composite
// runs, before or after it. Off, "dof" 1 runs the depth of field and 0 the
// distortion composite. Each leaves its own mark on a scene of a black left
// and a white right half, seen through an effect layer that moves the
// distortion composite's lookup half the width right and a depth target that
// blurs everywhere: the distortion composite shows white deep in the left
// half, the depth of field mixes the halves at their border, the fog
// composite leaves the scene as it is outside the volume and fogs inside it.
TEST_F(FogVolumeFixture, WithTheFogOptionNeitherTheDepthOfFieldNorTheDistortionCompositeRuns) {
  ScopedServices services;
  WireEffectServices();
  GameConfig.dof = 1;
  // The targets again with the depth of field's, then the shaders.
  InvalidateObjects();
  CreateRenderTargets();
  LoadDemoShaders();
  ASSERT_TRUE(DofTargetReady());
  ASSERT_NE(DofEffectSet.effect[0], nullptr);
  g_Dof.maxCoC = 4;
  // In the left half, centred a quarter across the view (x 16).
  const LightObjectRecord record = FogRecord(1, {-250, 0, 500}, 100);
  enum Composite { FOG, DEPTH_OF_FIELD, DISTORTION };
  const struct {
    const char* what;
    bool fog;
    uint8_t dof;
    Composite expected;
  } cases[] = {{"fog, dof on", true, 1, FOG},
               {"fog, dof off", true, 0, FOG},
               {"no fog, dof on", false, 1, DEPTH_OF_FIELD},
               {"no fog, dof off", false, 0, DISTORTION}};
  for (const auto& c : cases) {
    LoadFogVolumes(&record, c.fog ? 1 : 0);
    ASSERT_EQ(FogVolumeOptionOn(), c.fog) << c.what;
    CullFogVolumes();
    // No world in this view: the volumes are drawn without the depth test (a
    // composite before turned it on).
    RenderDevice->SetRenderState(D3DRS_ZENABLE, 0);
    Frame([] { RenderFogVolumes(); });
    ClearRenderTarget(SceneCopyTarget, 0xFF000000);
    {
      IDirect3DSurface9 *kept = nullptr, *scene = nullptr;
      RenderDevice->GetRenderTarget(0, &kept);
      SceneCopyTarget->GetSurfaceLevel(0, &scene);
      RenderDevice->SetRenderTarget(0, scene);
      const RECT right{kSize / 2, 0, 4096, 4096};
      RenderDevice->Clear(1, &right, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0);
      RenderDevice->SetRenderTarget(0, kept);
      SafeRelease(scene);
      SafeRelease(kept);
    }
    ClearRenderTarget(PostProcessTarget, 0xFFC08080);
    ClearRenderTarget(DofDepthTarget, 0xFFFF0000);
    ClearRenderTarget(GlowTarget[0], 0);
    ClearRenderTarget(GlowTarget[1], 0);
    GameConfig.dof = c.dof;
    uint64_t draws = 0;
    Frame([&draws] {
      const uint64_t before = RenderDevice->drawCalls;
      g_App.effects.applyPostProcess();
      draws = RenderDevice->drawCalls - before;
    });
    EXPECT_EQ(draws, 1u) << c.what << ": one composite, nothing drawn under or over it";
    // Row 2 lies outside the volume; deep in the left half, and just left of the border.
    const Rgb deep = At(kSize / 4, 2), border = At(kSize / 2 - 1, 2), right = At(kSize * 3 / 4, 2);
    const Rgb inVolume = At(kSize / 4, kSize / 2);
    switch (c.expected) {
      case FOG:
        EXPECT_TRUE(Dark(deep)) << c.what << ": moved by the effect layer, " << deep.r;
        EXPECT_TRUE(Dark(border)) << c.what << ": blurred, " << border.r;
        EXPECT_GT(right.r, 0xF8) << c.what;
        EXPECT_GT(inVolume.r, 30) << c.what << ": no fog in the volume";
        break;
      case DEPTH_OF_FIELD:
        EXPECT_TRUE(Dark(deep)) << c.what << ": moved by the effect layer's full offset, " << deep.r;
        EXPECT_GT(border.r, 0x10) << c.what << ": not blurred";
        break;
      case DISTORTION:
        EXPECT_GT(deep.r, 0xF0) << c.what << ": not moved by the effect layer";
        break;
    }
  }
  GameConfig.dof = 0;
}

}  // namespace
