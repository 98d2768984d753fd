// Finding a texture already in a level-sized texture table (1,000 entries):
// CreateMdlTexture asked again for every name, in another letter case, against
// the same existence check followed by the linear case-insensitive scan of the
// table that the lookup made before it had a name index.
// Run headless with SDL_VIDEODRIVER=offscreen (the default here).
#include <benchmark/benchmark.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Config.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"
#include "Render/RenderLink.h"
#include "Render/TextureTables.h"
#include "bench/BenchMain.h"
#include "file_system/file_system.h"

namespace {

constexpr int kTextures = 1000;
std::vector<std::string> g_asked;  // the names asked again, in upper case

std::string Upper(std::string s) {
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void BM_TableLookupIndexed(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& n : g_asked) benchmark::DoNotOptimize(CreateMdlTexture(n.c_str(), 0, 1.0f, 0,
                                                                                   D3DFMT_UNKNOWN, 0, 0, 0, 0));
}
BENCHMARK(BM_TableLookupIndexed)->Unit(benchmark::kMicrosecond);

// The former lookup: the same "ddc" twin check, then every slot's name
// compared until the name or the first free slot.
void BM_TableLookupLinearScan(benchmark::State& state) {
  for (auto _ : state)
    for (const std::string& n : g_asked) {
      std::string ddc = n.substr(0, n.find('.') + 1) + "ddc";
      const std::string key = ResFileExists(ddc.c_str()) ? ddc : n;
      int found = -1;
      for (int i = 0; i < TEXTURE_SLOTS; ++i) {
        const TextureSlot& s = TextureSlots[i];
        if (s.texture || s.onDemand) {
          if (s.kind == 0 && strcasecmp(s.name, key.c_str()) == 0) {
            found = i;
            break;
          }
        } else if (!s.loaded) {
          break;
        }
      }
      benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_TableLookupLinearScan)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  char tmpl[] = "/tmp/kavel_bench_XXXXXX";
  const char* dir = ::mkdtemp(tmpl);
  if (!dir || ::chdir(dir) != 0) return 1;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = pp.BackBufferHeight = 64;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  pp.Windowed = 1;
  IDirect3DDevice9* dev = nullptr;
  if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0, &pp, &dev))) return 1;
  RenderDevice = dev;
  GameConfig = GameConfigData{};
  // A level's worth of small textures in a few folders, all loaded.
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = img.height = 4;
  img.surfaces.emplace_back(64, 0x80);
  std::vector<uint8_t> bytes;
  if (!D3DXEncodeImage(img, D3DXIFF_DDS, bytes)) return 1;
  int loaded = 0;
  for (int i = 0; i < kTextures; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "textures/set%d/tex_%04d.dds", i % 8, i);
    std::filesystem::create_directories(std::filesystem::path(name).parent_path());
    if (FILE* f = std::fopen(name, "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    // Only the names in the table are asked again: a name that did not fit
    // (numbered names take their frames' slots too) fails anew at every ask
    // and logs it, which is not a look-up.
    if (CreateMdlTexture(name, 0, 1.0f, 0, D3DFMT_UNKNOWN, 0, 0, 0, 0) >= 0) {
      ++loaded;
      g_asked.push_back(Upper(name));
    }
  }
  std::printf("texture table: %d of %d textures loaded, each asked again\n", loaded, kTextures);

  // Both sides spend most of their time (about 85 % in perf) in the same
  // existence check of the "ddc" twin, folder look-ups in the kernel whose
  // cost follows the machine's load; six repetitions of each side are
  // interleaved so that both see the same load. What differs is the table
  // part: the name index and the slots up to the entry against a
  // case-insensitive compare of every slot up to it.
  RunBenchmarks(
      argc, argv,
      [&](RatioReporter& reporter) {
        reporter.Print("texture_table_lookup_1000", "BM_TableLookupIndexed", "BM_TableLookupLinearScan", 1.0);
      },
      {"--benchmark_repetitions=6", "--benchmark_enable_random_interleaving=true"});

  ReleaseLevelTextures();
  RenderDevice = nullptr;
  dev->Release();
  d3d->Release();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
