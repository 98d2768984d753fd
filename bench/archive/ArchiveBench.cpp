// Opens and reads a 1 MiB archived entry through ResFOpen and compares it with
// inflating the same bytes with zlib directly. Prints the ratio; the goal is
// under 1.5.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Platform/MsRand.h"
#include "file_system/file_system.h"
#include "tests/core/ResArchiveBuilder.h"

namespace {

constexpr size_t kEntrySize = 1024 * 1024;
std::string g_unpacked;
std::vector<uint8_t> g_packed;  // the zlib stream of the entry

// Texture-like bytes: short runs of random values.
std::string SampleBytes(size_t n) {
  ms_srand(12345);
  std::string s;
  s.reserve(n);
  while (s.size() < n) s.append(size_t(1 + ms_rand() % 8), char(ms_rand() % 64));
  s.resize(n);
  return s;
}

void BM_ResFOpenRead(benchmark::State& state) {
  std::vector<char> buf(kEntrySize);
  for (auto _ : state) {
    int size = 0;
    FILE* f = ResFOpen("textures/wall.dds", "rb", &size);
    if (!f) {
      state.SkipWithError("ResFOpen failed");
      break;
    }
    size_t n = std::fread(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}
BENCHMARK(BM_ResFOpenRead)->Unit(benchmark::kMicrosecond);

void BM_ZlibUncompress(benchmark::State& state) {
  std::vector<uint8_t> buf(kEntrySize);
  for (auto _ : state) {
    uLongf len = buf.size();
    int rc = uncompress(buf.data(), &len, g_packed.data(), uLong(g_packed.size()));
    benchmark::DoNotOptimize(rc);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMicrosecond);

// Keeps the mean real time of each benchmark for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        times[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/kavel_bench_XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  if (!dir || ::chdir(dir) != 0) return 1;
  std::filesystem::create_directories("textures");
  g_unpacked = SampleBytes(kEntrySize);
  const std::string archive = BuildResArchive({{"textures/wall.dds", g_unpacked}});
  g_packed.assign(archive.begin() + 4 + 136 + 4, archive.end());
  if (FILE* f = std::fopen("textures/wall.res", "wb")) {
    std::fwrite(archive.data(), 1, archive.size(), f);
    std::fclose(f);
  }
  std::printf("archive: %zu bytes packed for %zu unpacked\n", archive.size(), kEntrySize);

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  auto res = reporter.times.find("BM_ResFOpenRead");
  auto raw = reporter.times.find("BM_ZlibUncompress");
  if (res != reporter.times.end() && raw != reporter.times.end() && raw->second > 0) {
    const double ratio = res->second / raw->second;
    std::printf("ResFOpen + read / zlib uncompress: %.3fx (goal under 1.5x): %s\n", ratio,
                ratio < 1.5 ? "met" : "NOT met");
  }
  return 0;
}
