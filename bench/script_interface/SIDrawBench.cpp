// Drawing the script interface against plain device calls: 200 images of one
// sprite, each a quad stretched into its own rectangle, drawn by the level's
// manager (which sets and resets the full state of every quad, computes
// every rectangle and sends quads that draw alike one after another as one
// draw) against the same 200 quads, vertices made beforehand, with
// the same states set once and one texture-factor change and one draw per
// quad. Each frame ends with every command finished.
// Run headless with SDL_VIDEODRIVER=offscreen (the default here).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Control/GameMgr.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "bench/BenchMain.h"
#include "bench/PlainSpriteStates.h"

namespace {

constexpr int kImages = 200;
constexpr int kSize = 512;

struct World {
  IDirect3DDevice9* dev = nullptr;
  ScripInterfaceManager* manager = nullptr;
  int32_t texture = -1;
  std::vector<SIQuadVertex> quads;

  bool Open() {
    char folder[] = "/tmp/kavel_sibench_XXXXXX";
    if (!::mkdtemp(folder) || ::chdir(folder) != 0) return false;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kSize;
    pp.BackBufferHeight = kSize;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = 1;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
      return false;
    RenderDevice = dev;
    ScreenWidth = ScreenHeight = float(kSize);
    D3DXImage img;
    img.format = D3DFMT_A8R8G8B8;
    img.width = img.height = 64;
    img.surfaces.emplace_back(64 * 64 * 4, uint8_t(0x80));
    std::vector<uint8_t> bytes;
    if (!D3DXEncodeImage(img, D3DXIFF_DDS, bytes)) return false;
    if (FILE* f = std::fopen("sheet.dds", "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    manager = new ScripInterfaceManager();
    g_Game.scriptInterface = manager;
    if (addScriptSprite("s", "sheet.dds", 0, 0, 32, 32) != 1) return false;
    texture = manager->FindSprite("s")->texture;
    for (int i = 0; i < kImages; ++i) {
      const std::string name = "image" + std::to_string(1000 + i);
      addStaticImage(name, "s", "");
      const float l = float(i % 20) / 20, t = float(i / 20) / 10;
      siElementSetPosition(name, l, t, l + 0.05f, t + 0.1f);
      siElementSetBlendType(name, 1);
      // The same quad for the plain side.
      SIQuadVertex q[4];
      SIQuadInRect(SISource{0, 0, 32, 32}, 64, 64, l * kSize, t * kSize, (l + 0.05f) * kSize, (t + 0.1f) * kSize, 0,
                   q);
      quads.insert(quads.end(), q, q + 4);
    }
    std::filesystem::remove_all(folder);
    return true;
  }
};

World& TheWorld() {
  static World w;
  static const bool open = w.Open();
  if (!open) std::abort();
  return w;
}

void BM_ManagerDraw(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    w.manager->Draw(1 / 30.0f);
    glFinish();
  }
}
BENCHMARK(BM_ManagerDraw)->Unit(benchmark::kMicrosecond);

void BM_PlainDeviceDraw(benchmark::State& state) {
  World& w = TheWorld();
  IDirect3DDevice9* d = w.dev;
  IDirect3DTexture9* tex = TextureSlots[w.texture].texture;
  for (auto _ : state) {
    SetPlainSpriteStates(d);
    d->SetTexture(0, tex);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (int i = 0; i < kImages; ++i) {
      d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
      d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &w.quads[size_t(i) * 4], sizeof(SIQuadVertex));
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    glFinish();
  }
}
BENCHMARK(BM_PlainDeviceDraw)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("si_draw", "BM_ManagerDraw", "BM_PlainDeviceDraw", 1.3);
  });
}
