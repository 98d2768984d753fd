// One view of the compiled demo level (RenderScene: visibility, the level
// surface passes, the final states) drawn forward and through the deferred
// G-buffer pass, in the same run, each frame waited for on the device; the
// frames per second of both and their ratio are printed at the end.
// Run from any folder after a build (the demo level is read from the game
// folder), headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Misc/GameConfig.h"
#include "Platform/D3D/D3D9.h"
#include "Render/Camera.h"
#include "Render/Frustum.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/LoadMap.h"
#include "load3d/WorldView.h"
#include "persons/Model.h"
#include "bench/BenchLevel.h"
#include "bench/BenchMain.h"

namespace {

constexpr UINT kWidth = 640, kHeight = 480;

struct Env {
  BenchDevice device;
  IDirect3DDevice9* dev = nullptr;
  IDirect3DQuery9* fence = nullptr;
  IDirect3DTexture9* targets[3] = {};
  IDirect3DSurface9* surfaces[3] = {};
  DemoLevel level;
  Env() {
    std::filesystem::current_path(KAVEL_GAME_DIR);
    if (!device.Create(kWidth, kHeight, true)) return;
    dev = device.dev;
    dev->CreateQuery(D3DQUERYTYPE_EVENT, &fence);
    for (int t = 0; t < 3; ++t)
      if (SUCCEEDED(dev->CreateTexture(kWidth, kHeight, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                       D3DPOOL_DEFAULT, &targets[t], nullptr)))
        targets[t]->GetSurfaceLevel(0, &surfaces[t]);
    g_FormatFlags.a8r8g8b8 = 1;
    ScreenWidth = float(kWidth);
    ScreenHeight = float(kHeight);
    ViewFarDistance = 5000;
    g_WorldViewVars.aspect = float(kWidth) / float(kHeight);
  }
  // Loads the level for one mode (the batches differ between the two).
  bool Mode(int deferred) { return dev && level.Use(deferred); }
  void Release() { level.Release(); }
  ~Env() {
    Release();
    for (int t = 0; t < 3; ++t) {
      SafeRelease(surfaces[t]);
      SafeRelease(targets[t]);
    }
    SafeRelease(fence);
    dev = nullptr;
    device.Release();
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

// One frame: the camera turns a little each frame, so the visibility is rebuilt.
void Frame(Env& env, bool deferred, int frame) {
  IDirect3DDevice9* d = env.dev;
  g_Camera = CameraState();
  g_Camera.eye = D3DXVECTOR3(100, 150, 100);
  const float yaw = 0.6f + 0.3f * std::sin(float(frame) * 0.05f);
  g_Camera.target = g_Camera.eye + D3DXVECTOR3(std::sin(yaw), -0.1f, std::cos(yaw));
  D3DXMATRIX v;
  D3DXMatrixLookAtLH(&v, &g_Camera.eye, &g_Camera.target, &g_Camera.up);
  g_Camera.SetView(v);
  d->BeginScene();
  if (deferred)
    for (DWORD t = 0; t < 3; ++t) d->SetRenderTarget(t, env.surfaces[t]);
  d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
  d->SetTransform(D3DTS_VIEW, &g_Camera.view);
  RenderScene(MainMap);
  if (deferred) {
    IDirect3DSurface9* back = nullptr;
    d->GetBackBuffer(0, 0, 0, &back);
    d->SetRenderTarget(0, back);
    SafeRelease(back);
  }
  d->EndScene();
  if (env.fence) {
    env.fence->Issue(D3DISSUE_END);
    BOOL done = 0;
    while (env.fence->GetData(&done, sizeof done, D3DGETDATA_FLUSH) == S_FALSE) {
    }
  }
}

void BM_RenderScene(benchmark::State& state) {
  Env& env = TheEnv();
  const bool deferred = state.range(0) != 0;
  if (!env.Mode(deferred ? 1 : 0)) {
    state.SkipWithError(kNoDemoLevel);
    return;
  }
  int frame = 0;
  StartFrameStats();
  for (auto _ : state) Frame(env, deferred, frame++);
  ReportFrameStats(state);
}
BENCHMARK(BM_RenderScene)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    PrintForwardDeferred(reporter, "BM_RenderScene", "forward", "deferred");
    reporter.Print("deferred_view_vs_forward_view", "BM_RenderScene/1", "BM_RenderScene/0", 2.0);
    TheEnv().Release();
  });
}
