// Drawing through the fixed-function stand-in: 10,000 textured quads a
// frame, one draw call each, and the cost of finding the program for the state.
// Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "Platform/D3D/D3D9.h"

namespace {

constexpr int kQuads = 10000;

struct Scene {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* tex = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;

  bool Open() {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 256;
    pp.BackBufferHeight = 256;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
      return false;
    dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
    D3DLOCKED_RECT lr;
    tex->LockRect(0, &lr, nullptr, 0);
    for (int i = 0; i < 16 * 16; i++) static_cast<uint32_t*>(lr.pBits)[i] = 0xFF000000u | uint32_t(i * 0x010203);
    tex->UnlockRect(0);
    // One 8x8-pixel quad per draw, spread over the target.
    struct V {
      float x, y, z, rhw;
      D3DCOLOR c;
      float u, v;
    };
    std::vector<V> verts;
    for (int q = 0; q < kQuads; q++) {
      float x = float((q * 7) % 248), y = float((q * 13) % 248);
      verts.push_back({x, y, 0.5f, 1, 0xFFFFFFFF, 0, 0});
      verts.push_back({x + 8, y, 0.5f, 1, 0xFFFFFFFF, 1, 0});
      verts.push_back({x, y + 8, 0.5f, 1, 0xFFFFFFFF, 0, 1});
      verts.push_back({x + 8, y + 8, 0.5f, 1, 0xFFFFFFFF, 1, 1});
    }
    dev->CreateVertexBuffer(UINT(verts.size() * sizeof(V)), D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, &vb, nullptr);
    void* p;
    vb->Lock(0, 0, &p, 0);
    std::memcpy(p, verts.data(), verts.size() * sizeof(V));
    vb->Unlock();
    dev->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    dev->SetStreamSource(0, vb, 0, sizeof(V));
    dev->SetTexture(0, tex);
    dev->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    return true;
  }
  void Finish() {
    // Reading one texel back waits for the frame to be drawn.
    IDirect3DSurface9* bb = nullptr;
    dev->GetBackBuffer(0, 0, 0, &bb);
    D3DLOCKED_RECT lr;
    bb->LockRect(&lr, nullptr, D3DLOCK_READONLY);
    benchmark::DoNotOptimize(lr.pBits);
    bb->UnlockRect();
    bb->Release();
  }
  ~Scene() {
    SafeRelease(vb);
    SafeRelease(tex);
    SafeRelease(dev);
    SafeRelease(d3d);
  }
};

// 10,000 quads with one state: every draw reuses the program it found last.
void BM_FixedFunctionQuads(benchmark::State& state) {
  Scene s;
  if (!s.Open()) {
    state.SkipWithError("no device");
    return;
  }
  s.dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  uint64_t draws = 0;
  for (auto _ : state) {
    s.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    for (int q = 0; q < kQuads; q++) s.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT(q * 4), 2);
    s.Finish();
    draws += kQuads;
  }
  state.counters["draw_calls_per_s"] = benchmark::Counter(double(draws), benchmark::Counter::kIsRate);
  state.counters["programs_compiled"] = double(s.dev->GetProgramCacheStats().compiles);
}
BENCHMARK(BM_FixedFunctionQuads)->Unit(benchmark::kMillisecond);

// 10,000 quads alternating between two stage set-ups: every draw builds the
// state key and finds its program in the cache. After the first frame nothing
// is compiled again.
void BM_StateToProgramCache(benchmark::State& state) {
  Scene s;
  if (!s.Open()) {
    state.SkipWithError("no device");
    return;
  }
  uint64_t draws = 0, compilesAfterWarmUp = 0;
  bool warm = false;
  for (auto _ : state) {
    s.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    for (int q = 0; q < kQuads; q++) {
      s.dev->SetTextureStageState(0, D3DTSS_COLOROP, (q & 1) ? D3DTOP_ADD : D3DTOP_MODULATE);
      s.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT(q * 4), 2);
    }
    s.Finish();
    draws += kQuads;
    if (!warm) {
      compilesAfterWarmUp = s.dev->GetProgramCacheStats().compiles;
      warm = true;
    }
  }
  D3DProgramCacheStats st = s.dev->GetProgramCacheStats();
  if (st.compiles != compilesAfterWarmUp) state.SkipWithError("a cache hit recompiled a program");
  state.counters["draw_calls_per_s"] = benchmark::Counter(double(draws), benchmark::Counter::kIsRate);
  state.counters["cache_lookups_per_s"] = benchmark::Counter(double(st.lookups), benchmark::Counter::kIsRate);
  state.counters["programs_compiled"] = double(st.compiles);
}
BENCHMARK(BM_StateToProgramCache)->Unit(benchmark::kMillisecond);

// The state-to-program lookup alone, without drawing: key building and the
// cache search for a state that alternates every call.
void BM_ProgramLookupOnly(benchmark::State& state) {
  Scene s;
  if (!s.Open()) {
    state.SkipWithError("no device");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    s.dev->SetTextureStageState(0, D3DTSS_COLOROP, (i++ & 1) ? D3DTOP_ADD : D3DTOP_MODULATE);
    // A draw of zero primitives is not a draw; one degenerate quad off screen costs little.
    s.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
  }
  state.counters["programs_compiled"] = double(s.dev->GetProgramCacheStats().compiles);
}
BENCHMARK(BM_ProgramLookupOnly);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
