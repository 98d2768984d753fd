// Opens and reads a 1 MiB archived entry through ResFOpen and compares it with
// inflating the same bytes with zlib directly (checking zlib's result). The
// archive holds 200 entries and the entry is asked for by a name in another
// letter case than the stored one, so the directory lookup is measured too.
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
#include "bench/BenchMain.h"
#include "file_system/file_system.h"
#include "tests/core/ResArchiveBuilder.h"

namespace {

constexpr size_t kEntrySize = 1024 * 1024;
constexpr int kEntries = 200;
constexpr int kWanted = 150;  // the entry read, late in the directory
const char* kAskedName = "Textures/WALL_150.Dds";  // stored as "textures\\wall_150.dds"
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
    FILE* f = ResFOpen(kAskedName, "rb", &size);
    if (!f) {
      state.SkipWithError("ResFOpen failed");
      break;
    }
    size_t n = std::fread(buf.data(), 1, buf.size(), f);
    std::fclose(f);
    if (n != kEntrySize || size != int(kEntrySize)) {
      state.SkipWithError("short read");
      break;
    }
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
    if (rc != Z_OK || len != kEntrySize) {
      state.SkipWithError("zlib failed");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kEntrySize));
}
BENCHMARK(BM_ZlibUncompress)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/kavel_bench_XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  if (!dir || ::chdir(dir) != 0) return 1;
  std::filesystem::create_directories("textures");
  g_unpacked = SampleBytes(kEntrySize);
  // 199 small entries around the one read, all in one archive.
  std::vector<ResArchiveEntry> entries;
  for (int i = 0; i < kEntries; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "textures\\wall_%03d.dds", i);
    entries.push_back({name, i == kWanted ? g_unpacked : g_unpacked.substr(size_t(i) * 64, 2048)});
  }
  const std::string archive = BuildResArchive(entries);
  // The zlib stream of the entry read, as the reference inflates it.
  size_t at = 4 + size_t(kWanted) * 136 + 128;
  const uint32_t offset = le::load_u32(reinterpret_cast<const uint8_t*>(archive.data()) + at);
  const uint32_t packed = le::load_u32(reinterpret_cast<const uint8_t*>(archive.data()) + at + 4);
  g_packed.assign(archive.begin() + offset + 4, archive.begin() + offset + packed);
  if (FILE* f = std::fopen("textures/wall_150.res", "wb")) {
    std::fwrite(archive.data(), 1, archive.size(), f);
    std::fclose(f);
  }
  std::printf("archive: %d entries, %zu bytes; the entry read: %zu bytes packed for %zu unpacked\n", kEntries,
              archive.size(), g_packed.size(), kEntrySize);

  RunBenchmarks(argc, argv, [&](RatioReporter& reporter) {
    reporter.Print("archive_read_200_entries", "BM_ResFOpenRead", "BM_ZlibUncompress", 1.1);
  });

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
