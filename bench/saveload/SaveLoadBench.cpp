// Saves a level's state into a slot folder (the state image, its family of
// per-manager files, the packing) and reads it back (unpacking, the checks,
// the restore; no level load), against writing and reading the same unpacked
// bytes with plain stdio. The level is the saved-game tests' small level with
// its tables grown to a demo level's size (24 placed models, 12 triggers, 8
// persons, 16 portals).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchLevel.h"
#include "bench/BenchMain.h"
#include "saveload/LevelState.h"
#include "saveload/SaveSlots.h"
#include "tests/saveload/SaveFixture.h"

namespace {

const std::string kFolder = "saves/save005/";

void MakeBenchLevel() {
  savefixture::MakeLevel();
  g_ZonePortals.resize(16);
  g_Triggers.resize(12);
  g_NakModels.models.resize(24, NewNakModel());
  for (int32_t slot = 2; slot < 8; ++slot) {
    AllocPerson(slot);
    std::snprintf(GetPerson(slot)->fileName, 128, "persons/soldier.per");
    GetPerson(slot)->slotUsed = 1;
  }
  g_Persons.count = 8;
}

void BM_SaveAndLoadState(benchmark::State& state) {
  const std::string path = StateFilePath(kFolder, g_Level.currentLevelName);
  for (auto _ : state) {
    if (!SaveSerializedEntities(kFolder)) {
      state.SkipWithError("save failed");
      break;
    }
    std::vector<uint8_t> image;
    std::string error;
    if (!RleFileUnpack(path, image) || !ReadLevelState(image.data(), image.size(), true, error)) {
      state.SkipWithError("load failed");
      break;
    }
  }
}
BENCHMARK(BM_SaveAndLoadState)->Unit(benchmark::kMicrosecond);

void BM_StdioSameBytes(benchmark::State& state) {
  const std::vector<uint8_t> bytes = WriteLevelState();
  std::vector<uint8_t> back(bytes.size());
  for (auto _ : state) {
    FILE* f = std::fopen("plain.bin", "wb");
    if (!f) {
      state.SkipWithError("stdio write failed");
      break;
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    f = std::fopen("plain.bin", "rb");
    if (!f || std::fread(back.data(), 1, back.size(), f) != back.size()) {
      if (f) std::fclose(f);
      state.SkipWithError("stdio read failed");
      break;
    }
    std::fclose(f);
    benchmark::DoNotOptimize(back.data());
  }
}
BENCHMARK(BM_StdioSameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  BenchFolder folder("kavel_bench_saveload");
  MakeBenchLevel();
  std::printf("level state: %zu bytes unpacked\n", WriteLevelState().size());
  RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("save_state_round_trip", "BM_SaveAndLoadState", "BM_StdioSameBytes", 3.0);
  });
  savefixture::ClearLevel();
  return 0;
}
