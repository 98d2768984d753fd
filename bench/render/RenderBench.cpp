// Drawing through the fixed-function device layer against plain GL: the same
// 10,000 textured, alpha-blended quads a frame, one draw call each, drawn once
// through the layer and once with one GL program, one vertex array and the
// same texture and blend state. A second pair changes one render state and one
// texture on every draw, as the level passes do; a third compares the layer's
// state-block cache with forcing every state on every draw.
// Run headless with SDL_VIDEODRIVER=offscreen (the default here).
#include <benchmark/benchmark.h>
#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "bench/BenchMain.h"
#include "bench/PlainGL.h"

namespace {

constexpr int kQuads = 10000;
constexpr int kSize = 256;

// One 8x8-pixel quad per draw, spread over the target, in pre-transformed
// vertices (both sides draw these bytes).
struct V {
  float x, y, z, rhw;
  uint32_t c;
  float u, v;
};
std::vector<V> QuadVertices() {
  std::vector<V> verts;
  for (int q = 0; q < kQuads; q++) {
    float x = float((q * 7) % 248), y = float((q * 13) % 248);
    verts.push_back({x, y, 0.5f, 1, 0xC0FFFFFF, 0, 0});
    verts.push_back({x + 8, y, 0.5f, 1, 0xC0FFFFFF, 1, 0});
    verts.push_back({x, y + 8, 0.5f, 1, 0xC0FFFFFF, 0, 1});
    verts.push_back({x + 8, y + 8, 0.5f, 1, 0xC0FFFFFF, 1, 1});
  }
  return verts;
}
// 16x16 texels, A8R8G8B8 (as bytes: B, G, R, A).
std::vector<uint32_t> Texels(uint32_t seed) {
  std::vector<uint32_t> t(16 * 16);
  for (int i = 0; i < 16 * 16; i++) t[size_t(i)] = 0x80000000u | (uint32_t(i) * seed & 0xFFFFFF);
  return t;
}

struct Scene {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DTexture9* tex = nullptr;
  IDirect3DTexture9* tex2 = nullptr;
  IDirect3DVertexBuffer9* vb = nullptr;

  bool Open() {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return false;
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kSize;
    pp.BackBufferHeight = kSize;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = 1;
    pp.EnableAutoDepthStencil = 1;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    if (FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
      return false;
    tex = MakeTexture(Texels(0x010203));
    tex2 = MakeTexture(Texels(0x030201));
    if (!tex || !tex2) return false;
    std::vector<V> verts = QuadVertices();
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
    dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    dev->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    return true;
  }
  IDirect3DTexture9* MakeTexture(const std::vector<uint32_t>& texels) {
    IDirect3DTexture9* t = nullptr;
    if (FAILED(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
    D3DLOCKED_RECT lr;
    t->LockRect(0, &lr, nullptr, 0);
    std::memcpy(lr.pBits, texels.data(), texels.size() * 4);
    t->UnlockRect(0);
    return t;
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
    SafeRelease(tex2);
    SafeRelease(dev);
    SafeRelease(d3d);
  }
};

// 10,000 quads with one state: every draw reuses the program it found last
// and binds nothing again.
void BM_LayerSteady(benchmark::State& state) {
  Scene s;
  if (!s.Open()) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    s.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    for (int q = 0; q < kQuads; q++) s.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT(q * 4), 2);
    s.Finish();
  }
  state.counters["programs_compiled"] = double(s.dev->GetProgramCacheStats().compiles);
}
BENCHMARK(BM_LayerSteady)->Unit(benchmark::kMillisecond);

// Every draw changes one render state (the destination blend) and the texture.
void LayerChanging(benchmark::State& state, bool forceAll) {
  Scene s;
  if (!s.Open()) {
    state.SkipWithError("no device");
    return;
  }
  g_D3DForceAllStates = forceAll ? 1 : 0;
  for (auto _ : state) {
    s.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    for (int q = 0; q < kQuads; q++) {
      s.dev->SetRenderState(D3DRS_DESTBLEND, (q & 1) ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
      s.dev->SetTexture(0, (q & 1) ? s.tex2 : s.tex);
      s.dev->DrawPrimitive(D3DPT_TRIANGLESTRIP, UINT(q * 4), 2);
    }
    s.Finish();
  }
  g_D3DForceAllStates = 0;
  const D3DBindingStats b = s.dev->GetBindingStats();
  state.counters["state_blocks"] = benchmark::Counter(double(b.stateBlocks), benchmark::Counter::kAvgIterations);
}
void BM_LayerPerDrawChanges(benchmark::State& state) { LayerChanging(state, false); }
void BM_LayerPerDrawChangesForced(benchmark::State& state) { LayerChanging(state, true); }
BENCHMARK(BM_LayerPerDrawChanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerPerDrawChangesForced)->Unit(benchmark::kMillisecond);

// ---- Plain GL: the reference -------------------------------------------------------

const char* kPlainVertex = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aColour;
layout(location = 2) in vec2 aUv;
uniform vec2 uScale;
out vec4 vColour;
out vec2 vUv;
void main() {
  gl_Position = vec4(aPos.x * uScale.x - 1.0, 1.0 - aPos.y * uScale.y, aPos.z, 1.0);
  vColour = aColour;
  vUv = aUv;
}
)";
const char* kPlainFragment = R"(#version 330 core
in vec4 vColour;
in vec2 vUv;
uniform sampler2D uTex;
out vec4 oColour;
void main() { oColour = texture(uTex, vUv) * vColour; }
)";

// Its own hidden window and context, one program, one vertex array, the same
// vertices and texels, drawn into a texture of the same size.
struct PlainGL {
  SDL_Window* window = nullptr;
  SDL_GLContext context = nullptr;
  GLuint program = 0, vao = 0, vbo = 0, fbo = 0, target = 0, tex[2] = {};
  std::vector<uint8_t> readBack = std::vector<uint8_t>(size_t(kSize) * kSize * 4);

  bool Open() {
    if (!(SDL_WasInit(SDL_INIT_VIDEO) & SDL_INIT_VIDEO) && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window = SDL_CreateWindow("plain", 0, 0, kSize, kSize, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    context = SDL_GL_CreateContext(window);
    if (!context) return false;
    SDL_GL_MakeCurrent(window, context);
    program = LinkPlainProgram(kPlainVertex, kPlainFragment);
    if (!program) return false;
    glUseProgram(program);
    glUniform2f(glGetUniformLocation(program, "uScale"), 2.0f / kSize, 2.0f / kSize);
    glUniform1i(glGetUniformLocation(program, "uTex"), 0);
    std::vector<V> verts = QuadVertices();
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &vbo);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(verts.size() * sizeof(V)), verts.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(offsetof(V, x)));
    glVertexAttribPointer(1, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(V), reinterpret_cast<void*>(offsetof(V, c)));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(V), reinterpret_cast<void*>(offsetof(V, u)));
    for (GLuint i = 0; i < 3; i++) glEnableVertexAttribArray(i);
    glGenTextures(2, tex);
    for (int i = 0; i < 2; i++) {
      std::vector<uint32_t> t = Texels(i ? 0x030201 : 0x010203);
      glBindTexture(GL_TEXTURE_2D, tex[i]);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_BGRA, GL_UNSIGNED_BYTE, t.data());
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    glBindTexture(GL_TEXTURE_2D, tex[0]);
    glGenTextures(1, &target);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, target);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kSize, kSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glActiveTexture(GL_TEXTURE0);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    glViewport(0, 0, kSize, kSize);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  }
  // Reading the target back waits for the frame to be drawn.
  void Finish() {
    glReadPixels(0, 0, kSize, kSize, GL_BGRA, GL_UNSIGNED_BYTE, readBack.data());
    benchmark::DoNotOptimize(readBack.data());
  }
  ~PlainGL() {
    if (context) {
      glDeleteFramebuffers(1, &fbo);
      glDeleteTextures(1, &target);
      glDeleteTextures(2, tex);
      glDeleteBuffers(1, &vbo);
      glDeleteVertexArrays(1, &vao);
      glDeleteProgram(program);
      SDL_GL_MakeCurrent(window, nullptr);
      SDL_GL_DeleteContext(context);
    }
    if (window) SDL_DestroyWindow(window);
  }
};

void BM_PlainGLSteady(benchmark::State& state) {
  PlainGL g;
  if (!g.Open()) {
    state.SkipWithError("no GL 3.3 context");
    return;
  }
  for (auto _ : state) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int q = 0; q < kQuads; q++) glDrawArrays(GL_TRIANGLE_STRIP, q * 4, 4);
    g.Finish();
  }
}
BENCHMARK(BM_PlainGLSteady)->Unit(benchmark::kMillisecond);

void BM_PlainGLPerDrawChanges(benchmark::State& state) {
  PlainGL g;
  if (!g.Open()) {
    state.SkipWithError("no GL 3.3 context");
    return;
  }
  for (auto _ : state) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int q = 0; q < kQuads; q++) {
      glBlendFunc(GL_SRC_ALPHA, (q & 1) ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
      glBindTexture(GL_TEXTURE_2D, g.tex[q & 1]);
      glDrawArrays(GL_TRIANGLE_STRIP, q * 4, 4);
    }
    g.Finish();
  }
}
BENCHMARK(BM_PlainGLPerDrawChanges)->Unit(benchmark::kMillisecond);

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
  // Both sides' frames are mostly the driver's drawing on its rasteriser
  // threads, which the shared machine's load moves by a quarter from one run
  // to the next; three repetitions of each benchmark are interleaved so that
  // the sides of each pair see the same load.
  return RunBenchmarks(
      argc, argv,
      [&](RatioReporter& reporter) {
        reporter.Print("render_steady", "BM_LayerSteady", "BM_PlainGLSteady", 1.2);
        reporter.Print("render_per_draw_changes", "BM_LayerPerDrawChanges", "BM_PlainGLPerDrawChanges", 2.0);
        reporter.Print("render_state_cache_vs_forced", "BM_LayerPerDrawChanges", "BM_LayerPerDrawChangesForced",
                       1.0);
      },
      {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true"});
}
