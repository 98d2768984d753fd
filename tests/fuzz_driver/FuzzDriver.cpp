// Replays fuzz inputs without libFuzzer: every seed file named on the command line
// (or every file of a named folder), then deterministic mutations of them (bit
// flips, byte changes, truncations, random bytes). A crash or sanitizer report
// fails the test. A target whose every input runs a whole load (a level's
// assets, say) may define KavelFuzzMutationsPerSeed to replay fewer mutations
// of each seed than the 2000 of the others.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Platform/LittleEndian.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int KavelFuzzMutationsPerSeed() __attribute__((weak));

namespace {
uint32_t g_seed = 0x12345678u;
uint32_t Next() {
  g_seed = g_seed * 1664525u + 1013904223u;
  return g_seed >> 8;
}
void Run(const std::vector<uint8_t>& v) { LLVMFuzzerTestOneInput(v.data(), v.size()); }
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path p(argv[i]);
    std::vector<std::string> files;
    if (std::filesystem::is_directory(p)) {
      for (auto& e : std::filesystem::directory_iterator(p))
        if (e.is_regular_file()) files.push_back(e.path().string());
    } else {
      files.push_back(p.string());
    }
    for (auto& f : files) {
      std::vector<uint8_t> bytes;
      if (le::read_file(f, bytes)) seeds.push_back(bytes);
    }
  }
  seeds.push_back({});
  const int mutations = KavelFuzzMutationsPerSeed ? KavelFuzzMutationsPerSeed() : 2000;
  int runs = 0;
  for (const auto& s : seeds) {
    Run(s);
    ++runs;
    for (int k = 0; k < mutations; ++k) {
      std::vector<uint8_t> m = s;
      switch (Next() % 4) {
        case 0:  // flip bits
          for (int n = 1 + Next() % 4; n > 0 && !m.empty(); --n) m[Next() % m.size()] ^= uint8_t(1u << (Next() % 8));
          break;
        case 1:  // set bytes to interesting values
          for (int n = 1 + Next() % 4; n > 0 && !m.empty(); --n) {
            static const uint8_t vals[] = {0, 1, 0x7f, 0x80, 0xff};
            m[Next() % m.size()] = vals[Next() % 5];
          }
          break;
        case 2:  // truncate
          if (!m.empty()) m.resize(Next() % m.size());
          break;
        default:  // random bytes appended or a random short input
          if (m.empty() || Next() % 2) {
            m.resize(Next() % 64);
            for (auto& b : m) b = uint8_t(Next());
          } else {
            for (int n = Next() % 16; n > 0; --n) m.push_back(uint8_t(Next()));
          }
      }
      Run(m);
      ++runs;
    }
  }
  std::printf("%d inputs replayed\n", runs);
  return 0;
}
