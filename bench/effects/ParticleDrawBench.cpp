// RenderParticles over 20 emitters of 1,000 particles (the fixed-function
// path: the quads built on the CPU, one lock and one draw per emitter; the
// shader path: each particle written once per corner and placed by the
// particle vertex shader) against
// the same 20,000 quads in one instanced draw on the same device (the corners
// in one stream, the particles in a per-instance stream, a vertex shader
// placing them). Each iteration ends with the target read back, so that both
// sides count the drawing itself.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Effects/Emitters.h"
#include "Effects/ParticleRender.h"
#include "Misc/GameConfig.h"
#include "Render/Camera.h"
#include "Render/DeviceObjects.h"
#include "Render/Frustum.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kEmitters = 20;
constexpr uint32_t kParticles = 1000;
constexpr int kSize = 256;

// A grid of 40 by 25 cells, 4 units apart, gives each of an emitter's 1,000 particles its own
// cell, with x from -80 to 76 and y from -48 to 48. Emitters lie 5 units behind one another, from
// z = 200 to 295. Particle 500 of emitter 0 lands on (0, 0, 200), straight ahead of the camera,
// which is what CentreLit relies on.
D3DXVECTOR3 ParticleAt(int e, uint32_t k) {
  return D3DXVECTOR3(float(int(k % 40) - 20) * 4, float(int(k / 40 % 25) - 12) * 4, 200 + float(e) * 5);
}

// The device, a white texture in slot 1, a camera along +z and the emitters.
struct Env {
  IDirect3DTexture9 *target = nullptr, *white = nullptr;
  IDirect3DSurface9 *surface = nullptr, *readback = nullptr;
  bool ok = false;
  Env() {
    GameConfig = GameConfigData{};
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = s.clientHeight = kSize;
    // Leaving here keeps ok false, which each benchmark tests before it draws.
    if (FAILED(InitDisplayDevice(nullptr, s))) return;
    CreateShaders();
    IDirect3DDevice9* d = RenderDevice;
    d->CreateTexture(kSize, kSize, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target, nullptr);
    d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &white, nullptr);
    // 4 x 4 texels of 4 bytes, all opaque white, so that modulating by the texture leaves the
    // particle colours as they are.
    std::vector<uint8_t> texels(64, 0xFF);
    white->WriteLevel(0, 0, texels.data(), texels.size());
    // Both sides reach the texture through this slot: the emitters by their handle of 1, the
    // instanced draw by SetTextureSlot.
    TextureSlots[1] = TextureSlot{};
    TextureSlots[1].texture = white;
    TextureSlots[1].loaded = 1;
    target->GetSurfaceLevel(0, &surface);
    d->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr);
    const D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
    D3DXMATRIX view, projection, identity;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // A right angle of view on a square target: at z = 200 it spans -200 to 200 both ways, so the
    // whole grid is in view.
    D3DXMatrixPerspectiveFovLH(&projection, 1.5707964f, 1.0f, 1.0f, 5000.0f);
    D3DXMatrixIdentity(&identity);
    // The camera is set twice on purpose: the instanced draw takes its matrices from g_Camera,
    // while fixed-function drawing uses the device's transforms.
    g_Camera.eye = eye;
    g_Camera.SetView(view);
    g_Camera.projection = projection;
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);
    d->SetTransform(D3DTS_WORLD, &identity);
    // Without a depth test no quad hides another, so every layer is blended; Frame can then clear
    // the colour alone.
    d->SetRenderState(D3DRS_ZENABLE, 0);
    g_Frustum.Build(view * projection);
    FreeEmitterInstances();
    for (int i = 0; i < kEmitters; ++i) {
      auto e = std::make_unique<EmitterInstance>();
      e->setU8(emt::Active, 1);
      e->setI32(emt::TextureHandle, 1);
      e->setU8(emt::AlwaysDraw, 1);
      for (uint32_t k = 0; k < kParticles; ++k) {
        EmitterParticle p;
        p.life = 100;
        p.size = 2;
        p.angle = float(k) * 0.1f;
        // Set directly, since nothing here runs the simulation that would work positions out from
        // start and velocity.
        p.position = ParticleAt(i, k);
        // A quarter of the 16-bit range, to match the 0x40 per channel of the instanced particles.
        for (uint16_t& c : p.colour) c = 0x4000;
        e->particles.push_back(p);
      }
      // The count and the vertex bytes are filled in by hand and must agree with the 1,000
      // particles pushed above.
      e->setU32(emt::ToDraw, kParticles);
      e->setU32(emt::VertexBytes, kParticles * PARTICLE_QUAD_BYTES);
      EmitterInstances[size_t(i)] = std::move(e);
    }
    EmitterCount = kEmitters;
    DrawSmoke = 1;
    ok = target && white && surface && readback;
  }
  // Runs at program exit, as the object is a function's static. The slot forgets the texture
  // before it is released, and the device goes last because the surfaces and textures were made
  // from it.
  ~Env() {
    FreeEmitterInstances();
    TextureSlots[1] = TextureSlot{};
    SafeRelease(readback);
    SafeRelease(surface);
    SafeRelease(white);
    SafeRelease(target);
    ReleaseDisplayDevice();
  }
  // Whether the last frame lit the centre of the target.
  bool CentreLit() {
    D3DLOCKED_RECT lr{};
    if (FAILED(readback->LockRect(&lr, nullptr, D3DLOCK_READONLY))) return false;
    // Rows are Pitch bytes apart, which may be more than kSize * 4, so the row is found in bytes
    // and only then read as 32-bit pixels. The mask drops alpha, so only colour counts as lit.
    const auto* row = static_cast<const uint8_t*>(lr.pBits) + size_t(kSize / 2) * size_t(lr.Pitch);
    const bool lit = (reinterpret_cast<const uint32_t*>(row)[kSize / 2] & 0xFFFFFF) != 0;
    readback->UnlockRect();
    return lit;
  }
  // One frame into the target, then the target read back.
  template <typename Draw>
  void Frame(Draw&& draw) {
    IDirect3DDevice9* d = RenderDevice;
    d->SetRenderTarget(0, surface);
    // Cleared to 0 in each frame, so a lit centre can only come from that frame's own drawing.
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    d->BeginScene();
    draw();
    d->EndScene();
    // The copy needs both surfaces to have the same size and format, as the constructor makes
    // them.
    d->GetRenderTargetData(surface, readback);
  }
};

// Built on the first call and shared by the three benchmarks, so the device is set up once and
// outside the timed loops.
Env& TheEnv() {
  static Env env;
  return env;
}

void BM_RenderParticles(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.ok) {
    state.SkipWithError("no render device");
    return;
  }
  for (auto _ : state) env.Frame([] { RenderParticles(0); });
  // Looked at once, after the timing: a run whose last frame left the centre black is reported as
  // an error, not as a very fast draw.
  if (!env.CentreLit()) state.SkipWithError("the particles drew nothing");
}
BENCHMARK(BM_RenderParticles)->Unit(benchmark::kMicrosecond);

void BM_RenderParticlesShaded(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.ok) {
    state.SkipWithError("no render device");
    return;
  }
  g_RenderVars.hal_emt = 1;  // the shader path ("hal_emt")
  for (auto _ : state) env.Frame([] { RenderParticles(0); });
  // The switch is global, so it is put back for any later run of the fixed-function benchmark.
  g_RenderVars.hal_emt = 0;
  if (!env.CentreLit()) state.SkipWithError("the particles drew nothing");
}
BENCHMARK(BM_RenderParticlesShaded)->Unit(benchmark::kMicrosecond);

// The corners of a quad per vertex, the particle per instance: position,
// colour and size, placed in the camera plane by the vertex shader (c0..c3 the
// transposed view-projection, c4 and c5 the camera's right and up).
constexpr char kInstancedShader[] = R"(
in vec2 texcoord0;
in vec3 position0;
in vec4 color0;
in vec2 texcoord1;
void main() {
  vec2 k = texcoord0 * 2.0 - 1.0;
  vec4 p = vec4(position0 + (c[4].xyz * k.x + c[5].xyz * k.y) * texcoord1.x, 1.0);
  gl_Position = vec4(dot(p, c[0]), dot(p, c[1]), dot(p, c[2]), dot(p, c[3]));
  vColor0 = color0;
  vTex0 = vec4(texcoord0, 0.0, 1.0);
}
)";

// 24 bytes, laid out as the stream 1 elements below say: position at 0, colour at 12, size at 16.
// The last float only fills up the two-float texture coordinate, of which the shader reads x.
struct Instance {
  D3DXVECTOR3 position;
  D3DCOLOR colour;
  float size, unused;
};

void BM_InstancedQuads(benchmark::State& state) {
  Env& env = TheEnv();
  IDirect3DDevice9* d = RenderDevice;
  IDirect3DVertexShader9* shader = nullptr;
  IDirect3DVertexDeclaration9* decl = nullptr;
  IDirect3DVertexBuffer9* instances = nullptr;
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      {1, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {1, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
      {1, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
      D3DDECL_END()};
  const uint32_t count = kEmitters * kParticles;
  // The tests stop at the first failure, so nothing is created without a device. The instance
  // buffer comes last, which leaves only the shader and the declaration to release on failure.
  if (!env.ok || FAILED(d->CreateVertexShader(reinterpret_cast<const DWORD*>(kInstancedShader), &shader)) ||
      FAILED(d->CreateVertexDeclaration(elements, &decl)) ||
      FAILED(d->CreateVertexBuffer(count * sizeof(Instance), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &instances,
                                   nullptr))) {
    SafeRelease(shader);
    SafeRelease(decl);
    state.SkipWithError("no instanced drawing");
    return;
  }
  void* p = nullptr;
  if (SUCCEEDED(instances->Lock(0, 0, &p, 0))) {
    auto* out = static_cast<Instance*>(p);
    // The same positions, size and quarter-strength colour as the emitters' particles, so both
    // sides cover the same area.
    for (int e = 0; e < kEmitters; ++e)
      for (uint32_t k = 0; k < kParticles; ++k) *out++ = {ParticleAt(e, k), 0x40404040, 2, 0};
    instances->Unlock();
  }
  D3DXMATRIX vp, t;
  vp = g_Camera.view * g_Camera.projection;
  // D3DX matrices multiply row vectors; transposed, each register holds one column, and the
  // shader's dot(p, c[n]) gives one clip coordinate.
  D3DXMatrixTranspose(&t, &vp);
  // Right is x and up is y because the camera looks along +z unturned; another view in Env would
  // need other axes here.
  const float axes[8] = {1, 0, 0, 0, 0, 1, 0, 0};
  for (auto _ : state)
    env.Frame([&] {
      d->SetVertexShader(shader);
      d->SetVertexShaderConstantF(0, &t._11, 4);
      d->SetVertexShaderConstantF(4, axes, 2);
      d->SetVertexDeclaration(decl);
      d->SetStreamSource(0, ParticleCornerVB, 0, 8);
      d->SetStreamSource(1, instances, 0, sizeof(Instance));
      // Stream 0 repeats its four corners for each of the 20,000 instances, while stream 1 moves
      // on by one particle per instance.
      d->SetStreamSourceFreq(0, D3DSTREAMSOURCE_INDEXEDDATA | count);
      d->SetStreamSourceFreq(1, D3DSTREAMSOURCE_INSTANCEDATA | 1);
      d->SetIndices(QuadIndexBuffer[0]);
      SetTextureSlot(0, 1);
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
      // Adding source to target gives the same sum in any order, so the quads need no sorting.
      d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
      d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
      // The counts are for one instance: 4 corners and 2 triangles, which makes 40,000 triangles
      // in the one call.
      d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 4, 0, 2);
      // Stream frequencies and the shader stay set on the device, so they are reset here, or the
      // next ordinary draw would still be treated as instanced.
      d->SetStreamSourceFreq(0, 1);
      d->SetStreamSourceFreq(1, 1);
      d->SetVertexShader(nullptr);
      d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    });
  if (!env.CentreLit()) state.SkipWithError("the instanced quads drew nothing");
  SafeRelease(instances);
  SafeRelease(decl);
  SafeRelease(shader);
}
BENCHMARK(BM_InstancedQuads)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    // Both rows use the instanced draw as their second side, so the two particle paths can be
    // compared with each other as well.
    reporter.Print("particle_draw", "BM_RenderParticles", "BM_InstancedQuads", 2.5);
    reporter.Print("particle_draw_shader", "BM_RenderParticlesShaded", "BM_InstancedQuads", 2.5);
  });
}
