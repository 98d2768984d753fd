// Whole frames of the compiled demo level, forward (App_Render) and deferred
// (App_RenderDeferred), in one run: device-lost check, the hero's controller,
// the sky and main views, the 2D step, Present and the timing. The frames per
// second of both and their ratio are printed at the end. Run headless with
// SDL_VIDEODRIVER=offscreen from any folder after a build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "Misc/GameConfig.h"
#include "Misc/Services.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Render/HeroController.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/FrameLevelLink.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/LoadMap.h"
#include "load3d/WorldView.h"
#include "persons/Model.h"
#include "bench/BenchLevel.h"
#include "bench/BenchMain.h"

namespace {

struct Env {
  DemoLevel level;
  bool device = false;
  Env() {
    std::filesystem::current_path(KAVEL_GAME_DIR);
    DisplaySettings s;
    s.windowed = 1;
    s.clientWidth = 640;
    s.clientHeight = 480;
    device = SUCCEEDED(InitDisplayDevice(nullptr, s));
    WireWorldView();
    WireFrameLevelLink();
    g_App.persons.heroStartPosition = [](D3DXVECTOR3* p, float* yaw) {
      *p = D3DXVECTOR3(100, 0, 100);
      *yaw = 0.7f;
      return true;
    };
  }
  bool Mode(int deferred) {
    bool reloaded = false;
    if (!device || !level.Use(deferred, &reloaded)) return false;
    if (reloaded) {
      g_Hero = HeroMoveState();
      ResetFrameTiming();
    }
    return true;
  }
  void Release() { level.Release(); }
  ~Env() {
    Release();
    if (device) ReleaseDisplayDevice();
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

void BM_Frame(benchmark::State& state) {
  Env& env = TheEnv();
  const bool deferred = state.range(0) != 0;
  if (!env.Mode(deferred ? 1 : 0)) {
    state.SkipWithError(kNoDemoLevel);
    return;
  }
  StartFrameStats();
  for (auto _ : state) {
    // The view turns a little each frame, so the visibility is rebuilt.
    g_ViewAngles.yaw += 0.01f;
    if (deferred)
      App_RenderDeferred();
    else
      App_Render();
  }
  ReportFrameStats(state);
}
BENCHMARK(BM_Frame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    PrintForwardDeferred(reporter, "BM_Frame", "forward frame", "deferred frame");
    TheEnv().Release();
  });
}
