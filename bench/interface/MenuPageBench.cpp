// A main-menu frame (the background, the title and the highlight of the item
// under the cursor, drawn by the menus from their tables: the page's dispatch,
// the eight items' hit tests and every sprite's full state) against the same
// three quads, vertices made beforehand, through plain device calls with the
// states set once. Each frame ends with every command finished.
// The Tavek HUD's frame is measured beside it (HudFrameBench.cpp).
// Run headless with SDL_VIDEODRIVER=offscreen (the default here).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Interface/Menus.h"
#include "Misc/SharedState.h"
#include "Platform/Image/ImageCodec.h"
#include "Hero/HeroController.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "bench/BenchMain.h"
#include "bench/PlainSpriteStates.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

struct Vertex {
  float x, y, z, rhw, u, v;
};

struct World {
  IDirect3DDevice9* dev = nullptr;
  std::vector<Vertex> quads;  // background, title, highlight

  bool Open() {
    char folder[] = "/tmp/kavel_menubench_XXXXXX";
    if (!::mkdtemp(folder) || ::chdir(folder) != 0) return false;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = kWidth;
    pp.BackBufferHeight = kHeight;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.Windowed = 1;
    if (!d3d || FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
      return false;
    RenderDevice = dev;
    ScreenWidth = float(kWidth);
    ScreenHeight = float(kHeight);
    GameMode = 2;
    D3DXImage img;
    img.format = D3DFMT_A8R8G8B8;
    img.width = 1024;
    img.height = 2048;
    img.surfaces.emplace_back(size_t(1024) * 2048 * 4, uint8_t(0x80));
    std::vector<uint8_t> bytes;
    if (!D3DXEncodeImage(img, D3DXIFF_DDS, bytes)) return false;
    std::filesystem::create_directories("textures/Interface");
    if (FILE* f = std::fopen("textures/Interface/interface.dds", "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    MenuPageNumber = MENU_PAGE_MAIN;
    // The cursor on item 53.
    g_ViewAngles.cursorX = 600;
    g_ViewAngles.cursorY = 300;
    UpdateMenus();
    if (InterfaceTextures[MENU_SLOT_ATLAS] < 0) return false;
    // The same quads: texels of a 1024 x 2048 atlas, one pixel a texel.
    auto quad = [this](float x, float y, float l, float t, float w, float h) {
      const float u0 = l / 1024, v0 = t / 2048, u1 = (l + w) / 1024, v1 = (t + h) / 2048;
      const Vertex q[4] = {{x - 0.5f, y - 0.5f, 0, 1, u0, v0},
                           {x + w - 0.5f, y - 0.5f, 0, 1, u1, v0},
                           {x + w - 0.5f, y + h - 0.5f, 0, 1, u1, v1},
                           {x - 0.5f, y + h - 0.5f, 0, 1, u0, v1}};
      quads.insert(quads.end(), q, q + 4);
    };
    quad(0, 0, 0, 0, 1024, 768);
    quad(470, 120, 0, 768, 555, 430);
    quad(471, 281, 0, 1386, 540, 52);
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

void BM_MenuFrame(benchmark::State& state) {
  TheWorld();
  for (auto _ : state) {
    UpdateMenus();
    glFinish();
  }
}
BENCHMARK(BM_MenuFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainDeviceQuads(benchmark::State& state) {
  World& w = TheWorld();
  IDirect3DDevice9* d = w.dev;
  IDirect3DTexture9* tex = TextureSlots[InterfaceTextures[MENU_SLOT_ATLAS]].texture;
  for (auto _ : state) {
    SetPlainQuadStates(d);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetTexture(0, tex);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &w.quads[0], sizeof(Vertex));
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &w.quads[4], sizeof(Vertex));
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &w.quads[8], sizeof(Vertex));
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    glFinish();
  }
}
BENCHMARK(BM_PlainDeviceQuads)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("menu_page", "BM_MenuFrame", "BM_PlainDeviceQuads", 1.3);
    reporter.Print("hud_frame", "BM_TavekHudFrame", "BM_PlainHudQuads", 1.5);
  });
}
