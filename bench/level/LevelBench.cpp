// Loading a generated 200,000-triangle map: the file read alone (bytes to
// sections) beside the full LoadMap of a main map on the headless device
// (geometry, slots, cells, lightmaps, batches with their light streams), in
// the same run; the ratio of the two is printed at the end.
// Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "App/Config.h"
#include "Platform/D3D/D3D9.h"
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

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    const double read = reporter.Mean("BM_ReadMapFileOnly"), full = reporter.Mean("BM_LoadMapFullBuild");
    if (read > 0 && full > 0) std::printf("full build / file read alone: %.2f\n", full / read);
    reporter.Print("load_map_vs_file_read", "BM_LoadMapFullBuild", "BM_ReadMapFileOnly", 8.0);
  });
}
