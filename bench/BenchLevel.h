#pragma once
// The set-up the level benchmarks share: a game folder of their own under
// /tmp and a render device on the headless display.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "Misc/GameConfig.h"
#include "Platform/D3D/D3D9.h"
#include "bench/BenchRatio.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextureTables.h"
#include "load3d/Grass.h"
#include "load3d/LevelSurfaces.h"
#include "load3d/LoadMap.h"
#include "persons/Model.h"

// A fresh folder under /tmp (with "maps" and "txt") made the current one;
// removed again, with all written into it, when the folder is dropped.
struct BenchFolder {
  std::string dir;
  explicit BenchFolder(const char* name) {
    std::string tmpl = std::string("/tmp/") + name + "_XXXXXX";
    if (const char* made = ::mkdtemp(&tmpl[0])) dir = made;
    if (dir.empty()) return;
    std::filesystem::current_path(dir);
    std::filesystem::create_directories("maps");
    std::filesystem::create_directories("txt");
  }
  ~BenchFolder() {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(dir, ec);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
};

// A render device set as the engine's RenderDevice until released.

struct BenchDevice {
  IDirect3D9* d3d = nullptr;
  IDirect3DDevice9* dev = nullptr;

  // A windowed A8R8G8B8 back buffer of `width` x `height`, with a D24S8
  // depth-stencil buffer when `depth`, on a card with hardware transform and
  // X8R8G8B8 textures. False when no device could be made.
  bool Create(UINT width, UINT height, bool depth = false) {
    d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = 1;
    if (depth) {
      pp.EnableAutoDepthStencil = 1;
      pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    }
    if (d3d) d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
    RenderDevice = dev;
    g_HardwareTransform = 1;
    g_FormatFlags.x8r8g8b8 = 1;
    return dev != nullptr;
  }
  // Frees the main map and the level textures made on the device, then the device.
  void ReleaseWithLevel() {
    ReleaseLevelMap(&MainMap);
    ReleaseLevelTextures();
    Release();
  }
  void Release() {
    if (RenderDevice == dev) RenderDevice = nullptr;
    SafeRelease(dev);
    SafeRelease(d3d);
  }
};

// Loads the game folder's demo level as the main map for one render mode
// (0 forward, 1 deferred: the batches differ between the two), with the
// shaders of a pixel shader 2.0 card.
inline bool LoadDemoLevel(int deferred) {
  GameConfig.deffered = uint8_t(deferred);
  g_RenderVars.ps = g_RenderVars.psCompanion = 20;
  g_RenderVars.vshaders = 1;
  CreateShaders();
  CurrentMapIndex = MapKindMain;
  return LoadMap(&MainMap, "maps/demo/demo.map", 2);
}

// Frees what LoadDemoLevel made and what the level's passes keep for the run
// (made on the device, so that another device can load the level again).
inline void ReleaseDemoLevel() {
  ReleaseLevelMap(&MainMap);
  ClearModelTable();
  ReleaseCausticTextures();
  ReleaseWhiteAlphaTexture();
  ReleaseGrassShaders();
  ReleaseLevelTextures();
  ReleaseShaderTables();
}

// The demo level, loaded for one render mode at a time.
struct DemoLevel {
  int mode = -1;  // the mode loaded, -1 for none

  // Loads it for `deferred` unless it is loaded that way already; `reloaded`
  // tells whether it was loaded now.
  bool Use(int deferred, bool* reloaded = nullptr) {
    if (reloaded) *reloaded = false;
    if (mode == deferred) return true;
    Release();
    if (!LoadDemoLevel(deferred)) return false;
    mode = deferred;
    if (reloaded) *reloaded = true;
    return true;
  }
  void Release() {
    if (mode < 0) return;
    ReleaseDemoLevel();
    mode = -1;
  }
};

// What a frame benchmark skips with when LoadDemoLevel failed.
constexpr const char* kNoDemoLevel = "no device or no demo level (build the game folder first)";

// Starts counting the level's draw calls for ReportFrameStats.
inline void StartFrameStats() { g_LevelPassStats = LevelPassStats(); }

// Frames per second and level draw calls per frame, counted since
// StartFrameStats.
inline void ReportFrameStats(benchmark::State& state) {
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draws"] = double(g_LevelPassStats.draws) / double(state.iterations());
}

// The closing lines of a frame benchmark run forward (argument 0) and deferred
// (argument 1): the frames per second of each and the ratio of the two.
inline void PrintForwardDeferred(const RatioReporter& reporter, const std::string& bench, const char* forwardLabel,
                                 const char* deferredLabel) {
  const double forward = reporter.Mean(bench + "/0"), deferred = reporter.Mean(bench + "/1");
  if (forward > 0) std::printf("%s: %.1f frames per second\n", forwardLabel, 1.0 / forward);
  if (deferred > 0) std::printf("%s: %.1f frames per second\n", deferredLabel, 1.0 / deferred);
  if (forward > 0 && deferred > 0) std::printf("deferred / forward (frames per second): %.2f\n", forward / deferred);
}
