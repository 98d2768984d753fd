// Each named post pass built last (night vision, overlay, ambient occlusion,
// Gauss blur, antialiasing, radial blur) through RenderPostEffects, with only
// that pass switched on, against one plain full-screen draw of the same
// program on the same device (the pixel shader, or the technique of
// "pshaders/postprocess.psh", on a quad into the target). Both sides draw over
// a 512 x 512 scene texture and end with the target read back, so that each
// counts the drawing itself.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "Effects/PostEffects.h"
#include "Misc/GameConfig.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kSize = 512;

// A pass: its name, how it is switched on (the mailbox for the passes that
// last one frame, the renderer's fields for the console-variable ones), and its plain program (a pixel
// shader slot, or a technique of "pshaders/postprocess.psh").
struct Pass {
  const char* name;
  void (*on)(PostEffectRendererState&);
  int slot;
  const char* technique;
};
const Pass kPasses[] = {
    {"NightVis", [](PostEffectRendererState&) { PostEffectParamMap["NightVis"] = 1; }, 73, nullptr},
    {"Overlay", [](PostEffectRendererState& r) { r.overlay = 1; }, 79, nullptr},
    {"AmbientOcclusion", [](PostEffectRendererState& r) { r.ambientOcclusion = 1; }, -1, "AmbientOcclusion"},
    {"GaussBlur", [](PostEffectRendererState& r) { r.blur = 1; }, -1, "GaussBlur"},
    {"AntiAliasing", [](PostEffectRendererState& r) { r.antiAliasing = 1; }, -1, "AntiAliasing"},
    {"RadialBlur", [](PostEffectRendererState&) { PostEffectParamMap["RadialBlur"] = 1; }, 61, nullptr},
};

struct QuadVertex {
  float x, y, z, rhw, u, v;
};

// The device with the effect targets, the game's shaders (copied from the
// source tree's data into a scratch folder) and a readback surface.
struct Env {
  IDirect3DSurface9 *target = nullptr, *readback = nullptr;
  bool ok = false;
  Env() {
    namespace fs = std::filesystem;
    const fs::path scratch = fs::temp_directory_path() / "kavel_bench_post_pass";
    std::error_code ec;
    fs::create_directories(scratch, ec);
    for (const char* folder : {"vshader", "pshaders"})
      fs::copy(fs::path(KAVEL_DEMO_DATA) / folder, scratch / folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    fs::current_path(scratch, ec);
    GameConfig = GameConfigData{};
    GameConfig.postProcessing = 1;
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = s.clientHeight = kSize;
    if (FAILED(InitDisplayDevice(nullptr, s))) return;
    g_RenderVars.ps = 20;
    InvalidateObjects();
    CreateRenderTargets();
    CreateShaders();
    IDirect3DDevice9* d = RenderDevice;
    d->GetRenderTarget(0, &target);
    d->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr);
    ClearRenderTarget(SceneCopyTarget, 0xFF6080A0);
    ok = target && readback && SceneCopyTarget;
  }
  ~Env() {
    SafeRelease(readback);
    SafeRelease(target);
    ReleaseDisplayDevice();
  }
  template <typename Draw>
  void Frame(Draw&& draw) {
    IDirect3DDevice9* d = RenderDevice;
    d->BeginScene();
    draw();
    d->EndScene();
    d->GetRenderTargetData(target, readback);
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

// Whether the pass's plain program exists in this build.
bool ProgramLoaded(const Pass& p) {
  if (p.technique) {
    ID3DXEffect* e = PostProcessEffectSet.effect[0];
    return e && e->GetTechniqueByName(p.technique);
  }
  return PixelShaderTable[p.slot] != nullptr;
}

// The benchmark's pass, or null (the run skipped) without the device or program.
const Pass* ReadyPass(benchmark::State& state) {
  const Pass& pass = kPasses[state.range(0)];
  if (TheEnv().ok && ProgramLoaded(pass)) return &pass;
  state.SkipWithError("no device or no program");
  return nullptr;
}

void BM_PostPass(benchmark::State& state) {
  Env& env = TheEnv();
  const Pass* ready = ReadyPass(state);
  if (!ready) return;
  const Pass& pass = *ready;
  for (auto _ : state) {
    PostEffectRenderer = PostEffectRendererState{};
    pass.on(PostEffectRenderer);
    env.Frame([] { RenderPostEffects(); });
  }
  PostEffectRenderer = PostEffectRendererState{};
  RenderPostEffects();  // the night vision's "hdr" back
}
BENCHMARK(BM_PostPass)->DenseRange(0, int(std::size(kPasses)) - 1)->Unit(benchmark::kMicrosecond);

// The same program on one quad over the target, the scene texture on stage 0.
void BM_PlainDraw(benchmark::State& state) {
  Env& env = TheEnv();
  const Pass* ready = ReadyPass(state);
  if (!ready) return;
  const Pass& pass = *ready;
  IDirect3DDevice9* d = RenderDevice;
  const float w = kSize;
  const QuadVertex quad[4] = {
      {-0.5f, -0.5f, 0.5f, 1, 0, 0}, {w - 0.5f, -0.5f, 0.5f, 1, 1, 0},
      {w - 0.5f, w - 0.5f, 0.5f, 1, 1, 1}, {-0.5f, w - 0.5f, 0.5f, 1, 0, 1}};
  auto draw = [&] {
    d->SetTexture(0, SceneCopyTarget);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex));
  };
  for (auto _ : state)
    env.Frame([&] {
      if (!pass.technique) {
        d->SetPixelShader(PixelShaderTable[pass.slot]);
        draw();
        d->SetPixelShader(nullptr);
        return;
      }
      ID3DXEffect* e = PostProcessEffectSet.effect[0];
      e->SetTechnique(e->GetTechniqueByName(pass.technique));
      UINT passes = 0;
      if (SUCCEEDED(e->Begin(&passes, 0))) {
        e->BeginPass(0);
        draw();
        e->EndPass();
        e->End();
      }
    });
  d->SetTexture(0, nullptr);
}
BENCHMARK(BM_PlainDraw)->DenseRange(0, int(std::size(kPasses)) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    for (size_t i = 0; i < std::size(kPasses); ++i) {
      const std::string arg = "/" + std::to_string(i);
      reporter.Print((std::string("post_pass_") + kPasses[i].name).c_str(), "BM_PostPass" + arg,
                     "BM_PlainDraw" + arg, 1.3);
    }
  });
}
