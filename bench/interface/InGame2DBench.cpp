// One in-game 2D frame at 800 x 600: the overlay of game mode 2 (the letterbox
// bars, the open objectives panel with its tab and objective text), the three
// help lines and the dialog subtitle with its band, and the four edge flashes
// of the damage indicator, drawn by the 2D layer from its tables and state
// against the same nine quads, vertices made beforehand, through plain device
// calls with the states set once, and the same five texts through the same
// font calls. Each frame ends with every command finished.
// Run headless with SDL_VIDEODRIVER=offscreen (the default here).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Control/GameMgr.h"
#include "Interface/DamageIndicator.h"
#include "Interface/InGameTexts.h"
#include "Interface/Interface2D.h"
#include "Interface/Menus.h"
#include "Interface/ObjectivesPanel.h"
#include "Misc/SharedState.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/FrameTiming.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/TextTables.h"
#include "Render/TextureTables.h"
#include "bench/BenchMain.h"
#include "bench/PlainSpriteStates.h"
#include "load3d/LoadingScreen.h"
#include "load3d/Objectives.h"

namespace {

constexpr int kWidth = 800, kHeight = 600, kSheet = 2048;

struct Vertex {
  float x, y, z, rhw, u, v;
};

struct World {
  IDirect3DDevice9* dev = nullptr;
  std::vector<Vertex> quads;
  std::vector<uint32_t> colours;
  std::u16string objective;

  bool Open() {
    char folder[] = "/tmp/kavel_2dbench_XXXXXX";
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
    MenuPageNumber = 0;
    WideScreen = 1;
    std::filesystem::copy_file(KAVEL_FONT_FILE, "font.ttf");
    if (!InitStartupFonts()) return false;
    D3DXImage img;
    img.format = D3DFMT_A8R8G8B8;
    img.width = img.height = kSheet;
    img.surfaces.emplace_back(size_t(kSheet) * kSheet * 4, uint8_t(0xC0));
    std::vector<uint8_t> bytes;
    if (!D3DXEncodeImage(img, D3DXIFF_DDS, bytes)) return false;
    if (FILE* f = std::fopen("hud.dds", "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    InterfaceTextures[0] = CreateMdlTexture("hud.dds", 0, 0, 0, D3DFMT_UNKNOWN, 1, 0, 0, 1);
    if (InterfaceTextures[0] < 0) return false;
    SetMenuImage(43, 0, 799, 186, 81, 275);
    SetMenuImage(44, 0, 742, 8, 275, 81);
    SetMenuImage(45, 0, 880, 186, 81, 275);
    SetMenuImage(46, 0, 742, 89, 275, 81);
    SetMenuImage(63, 0, 693, 1, 300, 410);
    SetMenuImage(64, 0, 995, 1, 18, 410);
    // The texts: an objective, three help lines, a dialog line.
    std::string table = "\xFF\xFE";
    for (char16_t c : std::u16string(u"1 Reach the control room and open the gate.\r\n"))
      table += char(c & 0xFF), table += char(c >> 8);
    std::filesystem::create_directories("txt");
    if (FILE* f = std::fopen("txt/objectives.txt", "wb")) {
      std::fwrite(table.data(), 1, table.size(), f);
      std::fclose(f);
    }
    g_FrameTiming.gameTime = 100.0f;
    g_FrameTiming.frameFactor = g_FrameTiming.smoothFrameFactor = 1.0f;
    AddObjective(1, 0, 1);
    g_ObjectivesPanel.open = 1;
    g_ObjectivesPanel.slide = OBJECTIVES_PANEL_WIDTH;
    ShowPickUpText(u"Plasma gun");
    ShowPickUpText(u"Rifle ammunition");
    ShowPickUpText(u"Grenade");
    for (HelpLine& l : g_Help.line) l.duration = 1e9f;
    std::u16string line = u"The gate opens from the control room, upstairs.";
    std::copy(line.begin(), line.end(), g_DialogLine.text);
    g_DialogLine.active = 1;
    g_DialogLine.start = 100.0f;
    g_DialogLine.duration = 1e9f;
    for (int i = 0; i < 4; ++i) g_DamageFlashes[i] = {1, 99.0f, 0};
    // One frame by the layer: the panel's text is read, the subtitle's lines counted.
    DrawInterface2D();
    DrawSubtitles();
    objective = u"Reach the control room and open the gate.";

    // The same quads: bars, panel, tab, band, four flashes.
    auto quad = [this](float x, float y, float w, float h, float l, float t, float tw, float th, uint32_t c) {
      const float u0 = l / kSheet, v0 = t / kSheet, u1 = (l + tw) / kSheet, v1 = (t + th) / kSheet;
      const Vertex q[4] = {{x - 0.5f, y - 0.5f, 0, 1, u0, v0},
                           {x + w - 0.5f, y - 0.5f, 0, 1, u1, v0},
                           {x + w - 0.5f, y + h - 0.5f, 0, 1, u1, v1},
                           {x - 0.5f, y + h - 0.5f, 0, 1, u0, v1}};
      quads.insert(quads.end(), q, q + 4);
      colours.push_back(c);
    };
    const float sx = kWidth / 1024.0f, sy = kHeight / 768.0f;
    quad(0, 0, kWidth, 75, 0, 0, 1, 1, 0xFF000000u);
    quad(0, kHeight - 75, kWidth, 75, 0, 0, 1, 1, 0xFF000000u);
    quad(0, 64 * sy, 300 * sx, 410 * sy, 693, 1, 300, 410, 0xFFFFFFFFu);
    quad(300 * sx, 64 * sy, 18 * sx, 410 * sy, 995, 1, 18, 410, 0xFFFFFFFFu);
    quad(0, 0, kWidth, float(g_DialogLine.lineCount * TextLineHeight), 0, 0, 1, 1, 0x80000000u);
    const float v = 450, s = v / 275;
    quad(0, 75, 81 * s, 275 * s, 799, 186, 81, 275, 0xAAAAAAAAu);
    quad(0, 75, kWidth, 81 * kWidth / 275.0f, 742, 8, 275, 81, 0xAAAAAAAAu);
    quad(kWidth - 81 * s, 75, 81 * s, 275 * s, 880, 186, 81, 275, 0xAAAAAAAAu);
    quad(0, kHeight - 81 * kWidth / 275.0f - 75, kWidth, 81 * kWidth / 275.0f, 742, 89, 275, 81, 0xAAAAAAAAu);
    // The panel reads its text table every frame: the folder stays until exit.
    static std::string kept;
    kept = folder;
    std::atexit([] { std::filesystem::remove_all(kept); });
    return true;
  }
};

World& TheWorld() {
  static World w;
  static const bool open = w.Open();
  if (!open) std::abort();
  return w;
}

void BM_Interface2DFrame(benchmark::State& state) {
  TheWorld();
  for (auto _ : state) {
    DrawInterface2D();
    DrawSubtitles();
    DrawDamageDirection();
    glFinish();
  }
}
BENCHMARK(BM_Interface2DFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainDeviceFrame(benchmark::State& state) {
  World& w = TheWorld();
  IDirect3DDevice9* d = w.dev;
  IDirect3DTexture9* tex = TextureSlots[InterfaceTextures[0]].texture;
  const float sx = kWidth / 1024.0f, sy = kHeight / 768.0f;
  for (auto _ : state) {
    SetPlainQuadStates(d);
    d->SetTexture(0, tex);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (size_t q = 0; q < w.colours.size(); ++q) {
      if (q == 4) {
        // The texts between the panel and the flashes, as the layer draws them.
        GameFonts[0]->DrawTextWrapped(8, 64 * sy + 2, 0xFFFFFFFFu, w.objective.c_str(), 300 * sx, 24, 128);
        SystemFont->DrawTextWrapped(0, 0, 0xFFFFFFFFu, g_DialogLine.text, kWidth, float(TextLineHeight), 128);
        for (int i = 0; i < 3; ++i) {
          RECT r{int32_t(412 * sx), int32_t(660 * sy) + i * TextLineHeight, int32_t(653 * sx), kHeight};
          SystemFont->DrawTextCenteredW(0xFFFFFFFFu, g_Help.line[i].text, 128, 0, &r);
        }
        d->SetTexture(0, tex);
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
      }
      d->SetRenderState(D3DRS_TEXTUREFACTOR, w.colours[q]);
      d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &w.quads[q * 4], sizeof(Vertex));
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    glFinish();
  }
}
BENCHMARK(BM_PlainDeviceFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("interface_2d", "BM_Interface2DFrame", "BM_PlainDeviceFrame", 1.5);
  });
}
