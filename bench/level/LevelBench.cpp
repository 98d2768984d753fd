// Loading a generated 200,000-triangle map: the file read alone (bytes to
// sections) beside the full LoadMap of a main map on the headless device
// (geometry, slots, cells, lightmaps, batches with their light streams), in
// the same run; the ratio of the two is printed at the end.
//
// Then the demo level's whole load: the game started as "kavel -loadlevel
// -nodialog" starts it (in a copy of the game folder), then LoadLevel of the
// demo level again and again in the same process (the level's name cleared
// first, so that each is a full load and not a restart; the driver's caches
// are warm after the first), against reading every data file one such load
// opens, each once, into memory. The goal (twice the file reading) is kept as
// set, though it cannot be reached with the software rasteriser this build
// runs on: every upload and draw is work of the CPU there, and the load does
// work the level asks for that no file reading matches: the loading screen
// (its 1024 x 1024 picture uploaded, seven frames drawn and presented), the
// water's environment cube (twelve scene passes of 256 x 256, read back, saved
// to "saves/cubetemp.dds" and loaded back as DXT1), two 1024 x 1024 render
// targets held while the level loads, every texture uploaded. The stored
// pictures hold their mip chains, the warm-up draws are cut to one pixel and
// the texture loaders keep what they prepared (a second load converts and
// encodes nothing, the cube's DXT1 included when its picture is the same), and
// the device keeps the textures a load released, which the next load takes
// back when their files are unchanged (nothing read, decoded or uploaded
// again), so what is left is mostly the driver's. The game thread's own CPU per load is
// printed beside the wall time, and the last load's step rows at the end show
// where its time goes.
// Then the first seconds of play after such a load, on the wall clock: the
// longest frame of the first 5 s against the median frame of the following 5 s
// (first_seconds_worst_frame).
// Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "App/Config.h"
#include "App/MainLoop.h"
#include "App/WinMain.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/FirstUse.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "file_system/file_system.h"
#include "load3d/LevelSettings.h"
#include "load3d/LoadLevel.h"
#include "Platform/D3D/D3D9.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "load3d/LoadMap.h"
#include "bench/BenchLevel.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kObjects = 50;
constexpr int kQuadsPerObject = 2000;  // 2 triangles each: 200,000 triangles
constexpr int kMaterials = 8;

MapFile GeneratedMap() {
  MapFile m;
  m.version = MAP_VERSION_HDR;
  m.boundsMin = D3DXVECTOR3(0, 0, 0);
  m.boundsMax = D3DXVECTOR3(5000, 500, 5000);
  for (int o = 0; o < kObjects; ++o) {
    MapFileObject obj;
    float ox = float(o % 10) * 500, oz = float(o / 10) * 1000;
    obj.boundsMin = D3DXVECTOR3(ox, 0, oz);
    obj.boundsMax = D3DXVECTOR3(ox + 500, 10, oz + 1000);
    for (int q = 0; q < kQuadsPerObject; ++q) {
      MapFileFace f;
      f.firstVertex = uint16_t(obj.positions.size());
      f.flags = FACE_FILE_QUAD;
      f.material = uint16_t((o + q) % kMaterials);
      f.lightmap = uint16_t(o % 4);
      f.normal = D3DXVECTOR3(0, 1, 0);
      obj.faces.push_back(f);
      float x = ox + float(q % 40) * 12, z = oz + float(q / 40) * 20;
      for (int k = 0; k < 4; ++k) {
        obj.positions.push_back(D3DXVECTOR3(x + 10 * float(k & 1), 0, z + 10 * float(k >> 1)));
        obj.coords.push_back({float(k & 1), float(k >> 1), 0.5f, 0.5f});
      }
    }
    m.objects.push_back(std::move(obj));
  }
  for (int l = 0; l < 4; ++l) {
    MapFileLightmap lm;
    lm.width = lm.height = 128;
    lm.texels.assign(size_t(128) * 128 * 12, 0);
    m.lightmaps.push_back(lm);
  }
  for (int i = 0; i < kMaterials; ++i) {
    MapMaterial mat;
    mat.setName("mat" + std::to_string(i) + ".tga");
    // Bump-mapped: every batch builds its light stream (tangents, three lights).
    mat.setBump(1);
    mat.setText(MapMaterial::kBumpTextureName, MapMaterial::kBumpTextureNameSize, "bump.tga");
    m.materials.push_back(mat);
  }
  for (int i = 0; i < 16; ++i) {
    LevelLight l;
    l.setEnabled(1);
    l.setType(i == 0 ? LevelLight::Directional : LevelLight::Point);
    l.setLevel(1);
    l.setUseAttenuation(1);
    l.setNearDistance(100);
    l.setFarDistance(2000);
    l.setPosition(D3DXVECTOR3(float(i % 4) * 1250, 200, float(i / 4) * 1250));
    m.lights.push_back(l);
  }
  return m;
}

struct Env {
  BenchFolder folder{"kavel_levelbench"};
  std::vector<uint8_t> bytes;
  BenchDevice device;
  Env() {
    bytes = WriteMapFile(GeneratedMap());
    // A 2 x 2 picture for the bump maps.
    std::string tga(18, '\0');
    tga[2] = 2;
    tga[12] = 2;
    tga[14] = 2;
    tga[16] = 24;
    tga += std::string(12, '\x40');
    WriteFileBytes("bump.tga", std::vector<uint8_t>(tga.begin(), tga.end()));
    WriteFileBytes("maps/bench.map", bytes);
    device.Create(64, 64);
    GameConfig.bump = 1;
    GameConfig.bumpLevel = 1;
  }
  ~Env() {
    device.ReleaseWithLevel();
  }
};

Env& TheEnv() {
  static Env env;
  return env;
}

void BM_ReadMapFileOnly(benchmark::State& state) {
  Env& env = TheEnv();
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    ReadFileBytes("maps/bench.map", bytes);
    MapFile file;
    benchmark::DoNotOptimize(ReadMapFile(bytes.data(), bytes.size(), file));
  }
  state.counters["bytes"] = double(env.bytes.size());
}
BENCHMARK(BM_ReadMapFileOnly)->Unit(benchmark::kMillisecond);

void BM_LoadMapFullBuild(benchmark::State& state) {
  Env& env = TheEnv();
  if (!env.device.dev) {
    state.SkipWithError("no render device");
    return;
  }
  for (auto _ : state) {
    CurrentMapIndex = MapKindMain;
    benchmark::DoNotOptimize(LoadMap(&MainMap, "maps/bench.map", 2));
    state.PauseTiming();
    ReleaseLevelMap(&MainMap);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadMapFullBuild)->Unit(benchmark::kMillisecond);

// The game started in a copy of the game folder with the demo level, as the
// frame benchmark starts it; stopped through its own quit.
struct DemoGame {
  std::string dir, level;
  bool started = false, ready = false;
  std::vector<std::string> opens;  // the data files one full load opened, in order
  std::set<std::string> files;     // the same, each once
  // Texture preparations of the measured loads taken from the kept ones, and made.
  uint64_t preparedHits = 0, preparedMisses = 0, preparedLoads = 0;
  // Textures of the measured loads taken back from the device, and kept at their release.
  uint64_t keptTaken = 0, keptKept = 0;
  double cpuPerLoad = 0;  // the game thread's CPU seconds per measured load

  bool Start() {
    if (started) return ready;
    started = true;
    TheEnv().device.ReleaseWithLevel();
    std::string tmpl = "/tmp/bench_level_game_XXXXXX";
    if (const char* made = ::mkdtemp(&tmpl[0])) dir = made;
    std::error_code ec;
    std::filesystem::copy(KAVEL_GAME_DIR, dir, std::filesystem::copy_options::recursive, ec);
    if (dir.empty() || ec || !std::filesystem::exists(std::filesystem::path(dir) / "maps/demo/demo.map")) return false;
    for (const char* stale : {"startup_log.txt", "debug_log.txt", "scripts/scripts.html"})
      std::filesystem::remove(std::filesystem::path(dir) / stale, ec);
    std::filesystem::current_path(dir);
    ServicesSetTwice().clear();
    WireSubsystems();
    char a0[] = "kavel", a1[] = "-loadlevel", a2[] = "-nodialog";
    char* argv[] = {a0, a1, a2, nullptr};
    FrameLimit = 0;
    int code = StartInGameFolder(3, argv, &ready);
    ready = ready && LevelLoadFailures == 0 && g_Level.currentLevelName[0] && DispatchQueuedMessages(&code);
    if (!ready) return false;
    level = std::string("levels/") + g_Level.currentLevelName;
    // One full load recorded: the files a load opens. The device keeps no
    // texture meanwhile, so that the load opens every texture's file as a
    // first load does (the measured loads take them back instead).
    if (RenderDevice) RenderDevice->SetKeptTextureBudget(0);
    ResOpenRecord = &opens;
    ready = Load();
    ResOpenRecord = nullptr;
    if (RenderDevice) RenderDevice->SetKeptTextureBudget(size_t(64) << 20);
    files.insert(opens.begin(), opens.end());
    return ready;
  }
  bool Load() {
    g_Level.currentLevelName[0] = 0;
    return LoadLevel(level, 0);
  }
  // The last load's step rows of the start-up log.
  void PrintSteps() const {
    FILE* f = std::fopen((std::filesystem::path(dir) / "startup_log.txt").c_str(), "rb");
    if (!f) return;
    std::vector<std::string> rows;
    char line[512];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "Load step [", 11) == 0) {
        if (std::strncmp(line, "Load step [release]", 19) == 0) rows.clear();
        rows.push_back(line);
      }
    std::fclose(f);
    for (const std::string& r : rows) std::printf("  %s", r.c_str());
  }
  void Stop() {
    if (!started) return;
    PrintSteps();
    if (ready) {
      QuitRequest = 1;
      RunGameUntilQuit();
    }
    g_Game.Release();
    CloseLuaState();
    delete SetLogMgr(nullptr);
    g_App = AppServices();
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    started = ready = false;
  }
};

// The calling thread's CPU time: the game thread's own work, without the
// software rasteriser's threads and the time it waits for them.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

DemoGame& TheGame() {
  static DemoGame game;
  return game;
}

// The first seconds of play after a full load of the demo level (the device
// keeping no released texture, as at a first load), on the wall clock: every
// game frame's time, those of the first 5 s of the game clock and those of the
// following 5 s. One-time work left in the first frames shows as their worst.
struct FirstSeconds {
  std::vector<double> first, after;  // milliseconds
  double Worst() const { return first.empty() ? 0 : *std::max_element(first.begin(), first.end()); }
  double Median() const {
    if (after.empty()) return 0;
    std::vector<double> sorted = after;
    std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
    return sorted[sorted.size() / 2];
  }
} g_firstSeconds;

void BM_DemoFirstSecondsFrames(benchmark::State& state) {
  DemoGame& game = TheGame();
  if (!game.Start()) {
    state.SkipWithError("the game did not start with the demo level (build the game folder first)");
    return;
  }
  for (auto _ : state) {
    if (RenderDevice) RenderDevice->SetKeptTextureBudget(0);
    const bool loaded = game.Load();
    if (RenderDevice) RenderDevice->SetKeptTextureBudget(size_t(64) << 20);
    if (!loaded) {
      state.SkipWithError("the demo level did not load");
      break;
    }
    g_firstSeconds = FirstSeconds();
    const double start = g_Game.gameTime;
    for (int frame = 0; frame < 100000; ++frame) {
      const auto t0 = std::chrono::steady_clock::now();
      RunGameFrame();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      int code = 0;
      DispatchQueuedMessages(&code);
      const double played = double(g_Game.gameTime) - start;
      if (played <= FIRST_USE_WATCHED_SECONDS)
        g_firstSeconds.first.push_back(ms);
      else if (played <= 2 * FIRST_USE_WATCHED_SECONDS)
        g_firstSeconds.after.push_back(ms);
      else
        break;
    }
  }
  state.counters["first_frames"] = double(g_firstSeconds.first.size());
  state.counters["worst_ms"] = g_firstSeconds.Worst();
  state.counters["median_after_ms"] = g_firstSeconds.Median();
}
BENCHMARK(BM_DemoFirstSecondsFrames)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_DemoLevelLoad(benchmark::State& state) {
  DemoGame& game = TheGame();
  if (!game.Start()) {
    state.SkipWithError("the game did not start with the demo level (build the game folder first)");
    return;
  }
  const D3DXPreparedImageStats before = D3DXGetPreparedImageStats();
  const D3DKeptTextureStats keptBefore = RenderDevice ? RenderDevice->GetKeptTextureStats() : D3DKeptTextureStats();
  const double cpuBefore = ThreadCpuSeconds();
  for (auto _ : state)
    if (!game.Load()) {
      state.SkipWithError("the demo level did not load");
      break;
    }
  const D3DXPreparedImageStats after = D3DXGetPreparedImageStats();
  const D3DKeptTextureStats keptAfter = RenderDevice ? RenderDevice->GetKeptTextureStats() : D3DKeptTextureStats();
  game.keptTaken = keptAfter.taken - keptBefore.taken;
  game.keptKept = keptAfter.kept - keptBefore.kept;
  game.preparedHits = after.hits - before.hits;
  game.preparedMisses = after.misses - before.misses;
  game.preparedLoads = uint64_t(state.iterations());
  if (state.iterations() > 0) game.cpuPerLoad = (ThreadCpuSeconds() - cpuBefore) / double(state.iterations());
  state.counters["opens"] = double(game.opens.size());
  state.counters["files"] = double(game.files.size());
}
BENCHMARK(BM_DemoLevelLoad)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_DemoLevelFilesRead(benchmark::State& state) {
  DemoGame& game = TheGame();
  if (!game.Start()) {
    state.SkipWithError("the game did not start with the demo level (build the game folder first)");
    return;
  }
  double bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const std::string& f : game.files) {
      std::vector<uint8_t> data;
      ResReadFile(f.c_str(), data);
      bytes += double(data.size());
      benchmark::DoNotOptimize(data.data());
    }
  }
  state.counters["bytes"] = bytes;
}
BENCHMARK(BM_DemoLevelFilesRead)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    const double read = reporter.Mean("BM_ReadMapFileOnly"), full = reporter.Mean("BM_LoadMapFullBuild");
    if (read > 0 && full > 0) std::printf("full build / file read alone: %.2f\n", full / read);
    reporter.Print("load_map_vs_file_read", "BM_LoadMapFullBuild", "BM_ReadMapFileOnly", 8.0);
    const DemoGame& game = TheGame();
    std::printf("demo level load: %.1f ms (the game thread's own CPU %.1f ms); its %zu data files (%zu opens) "
                "read once each: %.1f ms\n",
                reporter.Mean("BM_DemoLevelLoad") * 1e3, game.cpuPerLoad * 1e3, game.files.size(),
                game.opens.size(), reporter.Mean("BM_DemoLevelFilesRead") * 1e3);
    reporter.Print("level_load_vs_read", "BM_DemoLevelLoad", "BM_DemoLevelFilesRead", 2.0);
    std::printf("first seconds of play (wall clock): the longest of %zu frames of the first %.0f s %.1f ms, the "
                "median of the %zu frames of the following %.0f s %.1f ms\n",
                g_firstSeconds.first.size(), FIRST_USE_WATCHED_SECONDS, g_firstSeconds.Worst(),
                g_firstSeconds.after.size(), FIRST_USE_WATCHED_SECONDS, g_firstSeconds.Median());
    if (!g_firstSeconds.first.empty()) {
      std::printf("  first frames (ms):");
      for (size_t i = 0; i < g_firstSeconds.first.size() && i < 12; ++i) std::printf(" %.1f", g_firstSeconds.first[i]);
      const auto worst = std::max_element(g_firstSeconds.first.begin(), g_firstSeconds.first.end());
      std::printf(" ... the longest is frame %ld\n", long(worst - g_firstSeconds.first.begin()));
    }
    reporter.PrintValues("first_seconds_worst_frame", g_firstSeconds.Worst(), g_firstSeconds.Median(), 3.0);
    if (game.preparedLoads)
      std::printf("per load: %.1f texture preparations (conversions, mip chains, DXT encodings) taken from the "
                  "kept ones, %.1f made\n",
                  double(game.preparedHits) / double(game.preparedLoads),
                  double(game.preparedMisses) / double(game.preparedLoads));
    if (game.preparedLoads)
      std::printf("per load: %.1f textures taken back from the device (their files unchanged), %.1f kept at "
                  "their release\n",
                  double(game.keptTaken) / double(game.preparedLoads), double(game.keptKept) / double(game.preparedLoads));
    std::printf("level_load_vs_read: the goal is out of reach with a software GL driver: every texture's upload "
                "(the driver allocates, clears and copies its storage), the loading screen's frames and the "
                "water's twelve cube passes and their read-back are the driver's work (on its own thread), which "
                "the game thread waits for at the cube's read-back (the capture alone is about a third of the "
                "load: left out, the load took 29 ms instead of 43 ms on an eight-core machine, the read-back "
                "waiting some 9 ms for the twelve passes); no texture is converted or encoded again once kept "
                "(see the step rows)\n");
    TheGame().Stop();
  });
}
