// A frame of the options screen's graphics page (the background, eight check
// boxes and two sliders with their labels, drawn by the screen from its tables:
// the page's dispatch, every control's hit tests and the full state of every
// sprite) against the same twelve quads, vertices made beforehand, through
// plain device calls with the states set once, and the same ten labels through
// plain font calls. Each frame ends with every command finished.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Hero/HeroController.h"
#include "Interface/Menus.h"
#include "Interface/OptionsScreen.h"
#include "Misc/GameConfig.h"
#include "Misc/SharedState.h"
#include "Render/FrameTiming.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "bench/BenchMain.h"
#include "bench/PlainSpriteStates.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

// The member order is the layout that D3DFVF_XYZRHW | D3DFVF_TEX1 describes: a screen position
// with rhw, then one texture coordinate pair. sizeof(Vertex) is the stride of the draw calls, so a
// field added here breaks both.
struct Vertex {
  float x, y, z, rhw, u, v;
};

// A centred label uses only `rect`, the others only `x` and `y`. `text` is the pointer OptionsText
// returned, kept without a copy.
struct Label {
  float x, y;
  bool centred;
  RECT rect;
  const char16_t* text;
};

struct World {
  IDirect3DDevice9* dev = nullptr;
  std::vector<Vertex> quads;  // background, boxes, bars and knobs
  std::vector<Label> labels;

  bool Open() {
    namespace fs = std::filesystem;
    // mkdtemp writes the final name over the X's, so this must be a writable array.
    char folder[] = "/tmp/kavel_optionsbench_XXXXXX";
    if (!::mkdtemp(folder)) return false;
    const fs::path game(KAVEL_GAME_DIR);
    std::error_code ec;
    for (const char* file : {"font.ttf", "txt/system.txt", "textures/Interface/options.dds",
                             "textures/Interface/interface.dds", "textures/Interface/save_load.dds"}) {
      // An error here needs no check of its own: without its directory the copy below fails and
      // sets `ec`.
      fs::create_directories(fs::path(folder) / fs::path(file).parent_path(), ec);
      fs::copy_file(game / file, fs::path(folder) / file, ec);
      if (ec) return false;
    }
    // Entered only after the copies, so that a relative game folder still resolves while they are
    // made.
    if (::chdir(folder) != 0) return false;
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
    if (!InitStartupFonts()) return false;
    GameMode = 2;
    g_FrameTiming.frameFactor = 1.0f;
    OptionsPage = 3;
    OpenOptions();
    MenuPageNumber = MENU_PAGE_OPTIONS;
    g_ViewAngles.cursorX = 10;
    g_ViewAngles.cursorY = 10;
    UpdateMenus();
    if (InterfaceTextures[MENU_SLOT_PAGE] < 0) return false;
    // `l` and `t` are texels of a 1024 x 1024 sheet: a box at l = 670, 24 wide, spans u 670/1024
    // to 694/1024. The half pixel taken off puts texel centres on Direct3D 9's pixel centres. The
    // corners run round the quad, as a triangle fan needs.
    auto quad = [this](float x, float y, float l, float t, float w, float h) {
      const float u0 = l / 1024, v0 = t / 1024, u1 = (l + w) / 1024, v1 = (t + h) / 1024;
      const Vertex q[4] = {{x - 0.5f, y - 0.5f, 0, 1, u0, v0},
                           {x + w - 0.5f, y - 0.5f, 0, 1, u1, v0},
                           {x + w - 0.5f, y + h - 0.5f, 0, 1, u1, v1},
                           {x - 0.5f, y + h - 0.5f, 0, 1, u0, v1}};
      quads.insert(quads.end(), q, q + 4);
    };
    quad(0, 0, 0, 0, 1024, 768);
    for (const OptionCheckbox& b : MenuCheckBoxes)
      if (b.active) {
        quad(b.x0, b.y0, b.checked ? 640 : 670, 994, 24, 24);
        labels.push_back({b.x0 + 32, b.y0 - 2, false, {}, OptionsText(b.id)});
      }
    for (const OptionSlider& s : OptionSliders)
      if (s.used) {
        quad(s.x, s.y, 392, 994, 242, 24);
        // The knob starts 23 pixels into the bar and travels 183: at half of `max` it stands at
        // s.x + 114.5. `max` must not be zero.
        quad(s.x + 23 + float(s.value) / float(s.max) * 183, s.y, 767, 994, 10, 24);
        labels.push_back({0, 0, true, RECT{int32_t(s.x), int32_t(s.y - 24), int32_t(s.x + 242), int32_t(s.y)},
                          OptionsText(s.text)});
      }
    // Relative file names stop resolving here, so whatever the frames need must be loaded by now.
    fs::remove_all(folder, ec);
    // One background, eight boxes, and a bar and a knob for each of two sliders make 13 quads of
    // four vertices; eight box labels and two slider labels make 10. Another count fails the
    // setup, so unequal work is not compared.
    return quads.size() == 4 * 13 && labels.size() == 10;
  }
};

World& TheWorld() {
  static World w;
  // The static runs Open once, for whichever benchmark comes first, outside its timed loop.
  static const bool open = w.Open();
  if (!open) std::abort();
  return w;
}

void BM_OptionsPageFrame(benchmark::State& state) {
  TheWorld();
  for (auto _ : state) {
    UpdateMenus();
    // Waits for the drawing itself, so that the time covers more than handing over the commands.
    glFinish();
  }
}
BENCHMARK(BM_OptionsPageFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainQuadsAndTexts(benchmark::State& state) {
  World& w = TheWorld();
  IDirect3DDevice9* d = w.dev;
  // Read after TheWorld(), whose setup fills this slot.
  IDirect3DTexture9* tex = TextureSlots[InterfaceTextures[MENU_SLOT_PAGE]].texture;
  for (auto _ : state) {
    SetPlainQuadStates(d);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetTexture(0, tex);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    // The background is drawn opaque; blending goes on only for the boxes, bars and knobs over it.
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &w.quads[0], sizeof(Vertex));
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Starts at vertex 4, past the background, and keeps the order of insertion, so that each knob
    // lands on its bar.
    for (size_t q = 4; q < w.quads.size(); q += 4)
      d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &w.quads[q], sizeof(Vertex));
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    for (const Label& l : w.labels) {
      if (l.centred)
        SystemFont->DrawTextCenteredW(0xFFFFFFFF, l.text, 128, 0, &l.rect);
      else
        SystemFont->DrawTextW(l.x, l.y, 0xFFFFFFFF, l.text, 128);
    }
    glFinish();
  }
}
BENCHMARK(BM_PlainQuadsAndTexts)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    // The names repeat the benchmark functions as strings: renaming one means changing it here
    // too.
    reporter.Print("options_page", "BM_OptionsPageFrame", "BM_PlainQuadsAndTexts", 1.3);
  });
}
