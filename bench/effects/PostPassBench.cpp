// Each named post pass built last (night vision, overlay, ambient occlusion,
// Gauss blur, antialiasing, radial blur) through RenderPostEffects, with only
// that pass switched on, against one plain full-screen draw of the same
// program on the same device (the pixel shader, or the technique of
// "pshaders/postprocess.psh", on a quad into the target, with the textures
// the pass binds). Both sides draw over a 512 x 512 scene texture and end with
// the target read back, so that each counts the drawing itself. The pass also
// copies its result back into the scene texture, as every pass does for the
// next one; the plain draw does not.
//
// The two sides alternate frame by frame and the ratio is of their median
// frame times: the software rasteriser's threads share the machine, and a
// frame they lose time on would otherwise move one side only.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "Effects/PostEffects.h"
#include "Misc/GameConfig.h"
#include "Render/DeviceObjects.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kSize = 512;

// A pass: its name, how it is switched on (the mailbox for the passes that
// last one frame, the renderer's fields for the console-variable ones), its
// plain program (a pixel shader slot, or a technique of
// "pshaders/postprocess.psh"), whether it samples the night-vision noise on
// stage 1 and whether its quad's texture coordinates are centred on 0.
struct Pass {
  const char* name;
  void (*on)(PostEffectRendererState&);
  int slot;
  const char* technique;
  bool noise = false, radial = false;
};
const Pass kPasses[] = {
    {"NightVis", [](PostEffectRendererState&) { PostEffectParamMap["NightVis"] = 1; }, 73, nullptr, true},
    {"Overlay", [](PostEffectRendererState& r) { r.overlay = 1; }, 79, nullptr},
    {"AmbientOcclusion", [](PostEffectRendererState& r) { r.ambientOcclusion = 1; }, -1, "AmbientOcclusion"},
    {"GaussBlur", [](PostEffectRendererState& r) { r.blur = 1; }, -1, "GaussBlur"},
    {"AntiAliasing", [](PostEffectRendererState& r) { r.antiAliasing = 1; }, -1, "AntiAliasing"},
    {"RadialBlur", [](PostEffectRendererState&) { PostEffectParamMap["RadialBlur"] = 1; }, 61, nullptr, false,
     true},
};

struct QuadVertex {
  float x, y, z, rhw, u, v;
};

// The device with the effect targets, the game's shaders (copied from the
// source tree's data into a scratch folder), the night-vision noise texture
// (from the built game folder) and a readback surface.
struct Env {
  IDirect3DSurface9 *target = nullptr, *readback = nullptr;
  IDirect3DQuery9* done = nullptr;
  bool ok = false;
  Env() {
    namespace fs = std::filesystem;
    const fs::path scratch = fs::temp_directory_path() / "kavel_bench_post_pass";
    std::error_code ec;
    fs::create_directories(scratch / "textures" / "eff", ec);
    for (const char* folder : {"vshader", "pshaders"})
      fs::copy(fs::path(KAVEL_DEMO_DATA) / folder, scratch / folder,
               fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    fs::copy_file(fs::path(KAVEL_GAME_FOLDER) / "textures/eff/night1.bmp", scratch / "textures/eff/night1.bmp",
                  fs::copy_options::overwrite_existing, ec);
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
    InitPostEffectRenderer();  // the night-vision texture, as at scene start
    IDirect3DDevice9* d = RenderDevice;
    d->GetRenderTarget(0, &target);
    d->CreateOffscreenPlainSurface(kSize, kSize, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &readback, nullptr);
    d->CreateQuery(D3DQUERYTYPE_EVENT, &done);
    ClearRenderTarget(SceneCopyTarget, 0xFF6080A0);
    ok = target && readback && done && SceneCopyTarget;
  }
  ~Env() {
    SafeRelease(done);
    SafeRelease(readback);
    SafeRelease(target);
    ReleaseDisplayDevice();
  }
  // A frame ends with the target read back and every command sent finished
  // (the pass's copy into the scene texture too), so that no work of one
  // frame is left to the next.
  template <typename Draw>
  void Frame(Draw&& draw) {
    IDirect3DDevice9* d = RenderDevice;
    d->BeginScene();
    draw();
    d->EndScene();
    d->GetRenderTargetData(target, readback);
    done->Issue(D3DISSUE_END);
    while (done->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE) {
    }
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

// One frame of the pass through the renderer, its state as a fresh scene
// leaves it (the loaded night-vision texture kept) with only this pass on.
__attribute__((noinline)) void PassFrame(Env& env, const Pass& pass) {
  const int32_t noise = PostEffectRenderer.nightVisTexture;
  PostEffectRenderer = PostEffectRendererState{};
  PostEffectRenderer.nightVisTexture = noise;
  pass.on(PostEffectRenderer);
  env.Frame([] { RenderPostEffects(); });
}

// One frame of the same program on one quad over the target, with what the
// pass binds: the scene texture on stage 0, the night vision's noise on stage 1,
// the deferred geometry targets on stages 1 and 2 for the effect-file passes;
// and the pass's render states (no depth test or write, no blending, no
// culling), put back afterwards as the pass puts them back. The constants,
// effect parameters and sampler states are those the pass frames leave on the
// device (the two kinds of frame alternate).
__attribute__((noinline)) void PlainFrame(Env& env, const Pass& pass) {
  IDirect3DDevice9* d = RenderDevice;
  auto passStates = [d] {
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetVertexShader(nullptr);
  };
  auto restStates = [d] {
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  };
  const float w = kSize;
  // The radial blur's quad is shifted as the pass shifts it (centre to 0).
  const float du = pass.radial ? 0.5f / w - 0.5f : 0.0f;
  const QuadVertex quad[4] = {{-0.5f, -0.5f, 0.5f, 1, du, du},
                              {w - 0.5f, -0.5f, 0.5f, 1, 1 + du, du},
                              {w - 0.5f, w - 0.5f, 0.5f, 1, 1 + du, 1 + du},
                              {-0.5f, w - 0.5f, 0.5f, 1, du, 1 + du}};
  auto draw = [&] {
    d->SetTexture(0, SceneCopyTarget);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex));
  };
  env.Frame([&] {
    passStates();
    if (!pass.technique) {
      const int32_t noise = PostEffectRenderer.nightVisTexture;
      if (pass.noise && noise >= 0) d->SetTexture(1, TextureSlots[noise].texture);
      d->SetPixelShader(PixelShaderTable[pass.slot]);
      draw();
      d->SetPixelShader(nullptr);
      d->SetTexture(1, nullptr);
      restStates();
      return;
    }
    ID3DXEffect* e = PostProcessEffectSet.effect[0];
    e->SetTechnique(e->GetTechniqueByName(pass.technique));
    d->SetTexture(1, SceneColorTarget);
    d->SetTexture(2, SceneDepthTarget);
    UINT passes = 0;
    if (SUCCEEDED(e->Begin(&passes, 0))) {
      e->BeginPass(0);
      draw();
      e->EndPass();
      e->End();
    }
    d->SetTexture(1, nullptr);
    d->SetTexture(2, nullptr);
    restStates();
  });
  d->SetTexture(0, nullptr);
}

__attribute__((noinline)) double Seconds(void (*frame)(Env&, const Pass&), Env& env, const Pass& pass) {
  const auto start = std::chrono::steady_clock::now();
  frame(env, pass);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// Every frame time of both sides, per pass, over all the runs.
struct Samples {
  std::vector<double> ours, plain;
};
Samples PassSamples[std::size(kPasses)];

constexpr int kWarmUpFrames = 16;

// Each iteration draws one frame of the pass and one plain frame, in turn
// first, each timed on its own; the ratio compares the median frame times, so
// that a frame slowed by the machine's other work weighs on neither side.
void BM_PostPass(benchmark::State& state) {
  Env& env = TheEnv();
  const Pass& pass = kPasses[state.range(0)];
  if (!env.ok || !ProgramLoaded(pass)) {
    state.SkipWithError("no device or no program");
    return;
  }
  // Programs linked, shaders compiled by the driver, the texture loaded.
  for (int i = 0; i < kWarmUpFrames; ++i) {
    PassFrame(env, pass);
    PlainFrame(env, pass);
  }
  Samples& s = PassSamples[state.range(0)];
  bool passFirst = true;
  for (auto _ : state) {
    if (passFirst) {
      s.ours.push_back(Seconds(PassFrame, env, pass));
      s.plain.push_back(Seconds(PlainFrame, env, pass));
    } else {
      s.plain.push_back(Seconds(PlainFrame, env, pass));
      s.ours.push_back(Seconds(PassFrame, env, pass));
    }
    passFirst = !passFirst;
  }
  state.counters["ours_us"] = Median(s.ours) * 1e6;
  state.counters["plain_us"] = Median(s.plain) * 1e6;
  PostEffectRenderer = PostEffectRendererState{};
  RenderPostEffects();  // the night vision's "hdr" back
}
BENCHMARK(BM_PostPass)->DenseRange(0, int(std::size(kPasses)) - 1)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    for (size_t i = 0; i < std::size(kPasses); ++i)
      reporter.PrintValues((std::string("post_pass_") + kPasses[i].name).c_str(), Median(PassSamples[i].ours),
                           Median(PassSamples[i].plain), 1.3);
  });
}
