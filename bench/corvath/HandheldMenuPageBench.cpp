// One frame of the handheld's open file menu listing 40 items: the menu's
// update (keys read, rows scrolled, placed and coloured) and the script
// interface's draw of it (the panel, two arrows, the thumb and six rows),
// against the same four quads drawn by plain device calls and the same six
// texts by plain font calls. Each frame ends with every command finished.
// Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Control/GameMgr.h"
#include "Corvath/CorvathFileMenu.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "ScriptInterface/SIStaticText.h"
#include "bench/BenchMain.h"
#include "bench/corvath/PageBench.h"
#include "bench/PlainSpriteStates.h"

namespace {

constexpr int kSize = 800, kItems = 40;

// An item whose row is a static text of the item names' table.
class TextItem : public CorvathListItem {
 public:
  TextItem(std::string row, uint32_t line) : row_(std::move(row)) {
    addStaticTextFromUniFile(row_, "names.txt", line);
    siElementHide(row_);
  }
  const std::string& GetName() const override { return row_; }
  void SetFont(int32_t) override {}
  void Show(float, float, float, float) override {}
  void Hide() override {}

 private:
  std::string row_;
};

struct World {
  IDirect3DDevice9* dev = nullptr;
  ScripInterfaceManager* manager = nullptr;
  std::unique_ptr<CorvathFileMenu> menu;
  std::vector<std::unique_ptr<TextItem>> owned;
  CorvathItemList items;
  CGameFont* font = nullptr;
  IDirect3DTexture9* texture = nullptr;
  SIQuadVertex quads[4][4];
  std::vector<std::u16string> lines;
  std::vector<float> xs, ys;
  std::vector<uint32_t> colours;

  bool Open() {
    if (!OpenPageBench("/tmp/kavel_menubench_XXXXXX", kSize, &dev)) return false;
    font = GameFonts[0];
    if (!font || !WriteImage("TEXTURES/corvath/files_00.dds", 512)) return false;
    std::string bytes = "\xFF\xFE";
    for (int i = 1; i <= kItems; ++i) {
      const std::string n = std::to_string(i);
      const std::u16string row =
          std::u16string(n.begin(), n.end()) + u" Report_" + std::u16string(n.begin(), n.end()) + u"_north_wing\r\n";
      for (char16_t c : row) bytes.push_back(char(c & 0xFF)), bytes.push_back(char(c >> 8));
    }
    WriteFile("names.txt", bytes);
    manager = new ScripInterfaceManager();
    g_Game.scriptInterface = manager;
    for (int i = 0; i < kItems; ++i) {
      owned.push_back(std::make_unique<TextItem>("fileRow" + std::to_string(i), uint32_t(i + 1)));
      items.push_back(owned.back().get());
    }
    menu = std::make_unique<CorvathFileMenu>(0, 0);
    menu->SetItems(&items);
    menu->Open();
    menu->selected = 20;  // the list scrolled down to the middle
    menu->firstVisible = 14;
    int result = 0;
    menu->Update(1 / 30.0f, result);
    if (menu->firstVisible != 14) return false;
    // The plain side: the same quads and the same texts at the same places.
    texture = TextureSlots[manager->FindSprite("corvathFileMenuBackGroundSprite")->texture].texture;
    const float k = float(kSize);
    SIQuadInRect(SISource{0, 0, 329, 478}, 512, 512, 0, 0, 0.257f * k, 0.476f * k, 0, quads[0]);
    SIQuadInRect(SISource{382, 380, 18, -14}, 512, 512, 0.185f * k, 0.05f * k, 0.199f * k, 0.06367f * k, 0, quads[1]);
    SIQuadInRect(SISource{382, 366, 18, 14}, 512, 512, 0.185f * k, 0.35f * k, 0.199f * k, 0.36367f * k, 0, quads[2]);
    float l, t, r, b;
    siElementGetPosition("corvathFileMenuProcentCursor", l, t, r, b);
    SIQuadInRect(SISource{382, 366, 18, 14}, 512, 512, l * k, t * k, r * k, b * k, 0, quads[3]);
    for (int i = 14; i <= 19; ++i) {
      auto* text = manager->FindText("fileRow" + std::to_string(i));
      if (!text) return false;
      lines.push_back(text->text);
      xs.push_back(menu->info.fileNameStartPosition[0] * k);
      ys.push_back((menu->info.fileNameStartPosition[1] + float(i - 14) * menu->info.fileNameStepY) * k);
      colours.push_back(i + 1 == menu->selected ? 0xFFFF0000u : 0xFFFFFFFFu);
    }
    return true;
  }
};

World& TheWorld() {
  static World w;
  static const bool open = w.Open();
  if (!open) std::abort();
  return w;
}

void BM_HandheldMenuPage(benchmark::State& state) {
  World& w = TheWorld();
  int result = 0;
  for (auto _ : state) {
    w.menu->Update(1 / 30.0f, result);
    w.manager->Draw(1 / 30.0f);
    glFinish();
  }
}
BENCHMARK(BM_HandheldMenuPage)->Unit(benchmark::kMicrosecond);

void BM_PlainMenuPage(benchmark::State& state) {
  World& w = TheWorld();
  IDirect3DDevice9* d = w.dev;
  for (auto _ : state) {
    SetPlainSpriteStates(d);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetTexture(0, w.texture);
    for (auto& q : w.quads) d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q, sizeof(SIQuadVertex));
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    for (size_t i = 0; i < w.lines.size(); ++i)
      w.font->DrawTextW(w.xs[i], w.ys[i], w.colours[i], w.lines[i].c_str(), 128);
    glFinish();
  }
}
BENCHMARK(BM_PlainMenuPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("handheld_menu_page", "BM_HandheldMenuPage", "BM_PlainMenuPage", 1.5);
  });
}
