// The radiosity pass's gathering on the demo level (the game folder's
// compiled map, loaded as the pass loads it, on a 64 x 64 headless device):
//
//   ratio radiosity_sampling ours/every_texel goal <= 0.5
//     the sampling order (a quarter of each block, its last row and column,
//     the rest interpolated where the neighbours agree) against rendering every
//     texel of the same blocks;
//   ratio radiosity_readback ours/raw goal <= 1.3
//     the view's read-back and average of a picture against a raw GL read of
//     the same target averaged in a plain loop.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <filesystem>
#include <vector>

#include "MapBuild/Radiosity.h"
#include "MapBuild/RadiosityView.h"
#include "bench/BenchLevel.h"
#include "bench/BenchMain.h"
#include "load3d/LevelObjects.h"

namespace {

using namespace mapbuild;

// The demo map in the main map with its blocks and a gathering view.
struct Gathering {
  BenchDevice device;
  std::vector<std::vector<FaceBlock>> blocks;
  std::unique_ptr<RadiosityView> view;
  bool ready = false;

  Gathering() {
    std::filesystem::current_path(KAVEL_GAME_DIR);
    if (!device.Create(kRadiosityViewSize, kRadiosityViewSize, true)) return;
    CurrentMapIndex = MapKindMain;
    if (!LoadMap(&MainMap, "maps/demo/demo.map", 1)) return;
    BuildLevelObjectVertices(MainMap);
    CompileContext ctx;
    uint64_t texels = 0;
    blocks = LayOutFaceBlocks(MainMap, 0, ctx, texels);
    view = std::make_unique<RadiosityView>(MainMap, MapBuildSettings(), 0x8090A0u, 0x202020u);
    ready = view->ok();
  }
  ~Gathering() {
    view.reset();
    ClearModelTable();
    device.ReleaseWithLevel();
  }

  // Every block of the level through `fill` (which samples one block).
  template <class Fill>
  void EachBlock(Fill fill) {
    std::vector<float> block;
    ProjectedWeights weights;
    uint32_t last = 0;
    for (size_t c = 0; c < MainMap.objects.size(); ++c)
      for (uint32_t p = 0; p < MainMap.objects[c].faceCount; ++p) {
        const FaceBlock& b = blocks[c][p];
        const MapFace& f = MainMap.objects[c].faces[p];
        if (!b.valid || (f.flags & 0x2200)) continue;
        view->SetReceiver(int(c), int(p));
        fill(b, FaceTexelSampler(*view, MainMap.objects[c], f, b, weights, last), block);
      }
  }
};

Gathering& Level() {
  static Gathering g;
  return g;
}

void BM_SamplingOrder(benchmark::State& state) {
  Gathering& g = Level();
  if (!g.ready) return state.SkipWithError("no device or no demo map");
  for (auto _ : state)
    g.EachBlock([](const FaceBlock& b, const TexelSampler& sample, std::vector<float>& block) {
      SampleBlock(b.w, b.h, sample, block);
    });
}
BENCHMARK(BM_SamplingOrder)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

void BM_EveryTexel(benchmark::State& state) {
  Gathering& g = Level();
  if (!g.ready) return state.SkipWithError("no device or no demo map");
  for (auto _ : state)
    g.EachBlock([](const FaceBlock& b, const TexelSampler& sample, std::vector<float>& block) {
      block.assign(size_t(b.w) * size_t(b.h) * 3, 0.0f);
      for (int j = 0; j < b.h; ++j)
        for (int i = 0; i < b.w; ++i) sample(i, j, &block[(size_t(j) * size_t(b.w) + size_t(i)) * 3]);
    });
}
BENCHMARK(BM_EveryTexel)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(1);

// One picture of the floor, then its read-back again and again.
void PictureOfTheFloor(Gathering& g) {
  g.view->SetReceiver(-1, -1);
  g.view->Render(D3DXVECTOR3(400, 1, 400), D3DXVECTOR3(0, 1, 0));
}

void BM_ReadRadiosityView(benchmark::State& state) {
  Gathering& g = Level();
  if (!g.ready) return state.SkipWithError("no device or no demo map");
  PictureOfTheFloor(g);
  float texel[3];
  for (auto _ : state) benchmark::DoNotOptimize(g.view->Read(texel));
}
BENCHMARK(BM_ReadRadiosityView)->Unit(benchmark::kMicrosecond)->Repetitions(3);

void BM_RawRead(benchmark::State& state) {
  Gathering& g = Level();
  if (!g.ready) return state.SkipWithError("no device or no demo map");
  PictureOfTheFloor(g);
  // The view leaves its target bound for drawing; read that framebuffer straight from GL.
  GLint target = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(target));
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<uint8_t> pixels(size_t(kRadiosityViewSize) * kRadiosityViewSize * 4);
  uint64_t sum[3] = {0, 0, 0};
  for (auto _ : state) {
    glReadPixels(0, 0, kRadiosityViewSize, kRadiosityViewSize, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
    sum[0] = sum[1] = sum[2] = 0;
    for (size_t i = 0; i < pixels.size(); i += 4) {
      sum[0] += pixels[i];
      sum[1] += pixels[i + 1];
      sum[2] += pixels[i + 2];
    }
    benchmark::DoNotOptimize(sum);
  }
  const uint32_t n = kRadiosityViewSize * kRadiosityViewSize;
  const uint32_t raw = uint32_t(sum[2] / n) << 16 | uint32_t(sum[1] / n) << 8 | uint32_t(sum[0] / n);
  if (raw != g.view->Read() || glGetError() != GL_NO_ERROR) state.SkipWithError("the raw read differs from the view's");
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMicrosecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("radiosity_sampling", "BM_SamplingOrder", "BM_EveryTexel", 0.5);
    reporter.Print("radiosity_readback", "BM_ReadRadiosityView", "BM_RawRead", 1.3);
  });
}
