// One frame of the notebook's text page: the notebook's step (the background
// shown, the cursor read and placed, 50 lines queued) and the script
// interface's draw of it, against the same two quads drawn by plain device
// calls and the same 50 lines by plain font calls. Each frame ends with every
// command finished. Run headless with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Corvath/notepad/notepad.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "bench/BenchMain.h"
#include "bench/corvath/PageBench.h"
#include "bench/PlainSpriteStates.h"

namespace {

// Prepares one notebook page and a plain copy of it, then times a frame of each. World::Open
// writes the textures, notes and config, creates the interface manager and the notepad, and steps
// the notepad to its text page. Only then does it take over the textures, lines and layout for the
// plain side, so both benchmarks draw the same content. They share that World through TheWorld,
// which ends the process if the setup fails.
constexpr int kSize = 800, kLines = 50;

struct World {
  IDirect3DDevice9* dev = nullptr;
  ScripInterfaceManager* manager = nullptr;
  Notepad* notepad = nullptr;
  CGameFont* font = nullptr;
  IDirect3DTexture9* background = nullptr;
  IDirect3DTexture9* cursor = nullptr;
  SIQuadVertex backgroundQuad[4], cursorQuad[4];
  std::vector<std::u16string> lines;
  std::vector<float> xs, ys;

  bool Open() {
    if (!OpenPageBench("/tmp/kavel_notebookbench_XXXXXX", kSize, &dev)) return false;
    font = GameFonts[0];
    if (!font || !WriteImage("page.dds", 256) || !WriteImage("textures/interface/cursors/cursor_base.dds", 32) ||
        !WriteImage("hand.dds", 64))
      return false;
    // These two bytes are the UTF-16 little-endian mark, which is why the loop below writes the
    // low byte of each character first: '1' becomes 31 00 in hex.
    std::string bytes = "\xFF\xFE";
    // One row more than the page's 50 is written. The longest, number 51, has 44 characters and so
    // stays within the symbolsInString of 45 set below.
    for (int i = 1; i <= kLines + 1; ++i) {
      const std::string n = std::to_string(i);
      const std::u16string row = std::u16string(n.begin(), n.end()) + u" Note" + std::u16string(n.begin(), n.end()) +
                                 u" the_code_of_room_C_is_three_digits\r\n";
      for (char16_t c : row) bytes.push_back(char(c & 0xFF)), bytes.push_back(char(c >> 8));
    }
    WriteFile("notes.txt", bytes);
    WriteFile(NOTEPAD_CONFIG,
              "[notebook]\ntexture = page.dds\nlefthand = hand.dds\nrighthand = hand.dds\ntextData = notes.txt\n"
              "textLeft = 0.06\ntextTop = 0.12\nstringShift = 0.03\nsymbolsInString = 45\nstringOnPage = 25\n");
    manager = new ScripInterfaceManager();
    g_Game.scriptInterface = manager;
    CreateNotepad();
    notepad = GetNotepad();
    for (int i = 1; i <= kLines + 1; ++i) addNotepadDataToTextPage(i);
    if (notepad->textPageLines.size() < size_t(kLines)) return false;
    // Open it on its text page, the mouse at the middle of the screen.
    InterfaceMouseState.posX = InterfaceMouseState.posY = kSize / 2.0f;
    // The action is down for a single update and released before the next, so the timed updates do
    // not run with it still pressed.
    ActionPressed[84] = 1;
    notepad->Update(1 / 30.0f);
    ActionPressed[84] = 0;
    notepad->Update(1 / 30.0f);
    if (notepad->state != Notepad::TextPage) return false;
    // The plain side: the same quads and the same lines at the same places.
    background = TextureSlots[manager->FindSprite("tinCretsNotepadBackgroundSprite")->texture].texture;
    cursor = TextureSlots[manager->FindSprite("tinCrestNotepadMouseSprite1")->texture].texture;
    SIQuadInRect(SISource{0, 0, 800, 600}, 256, 256, 0, 0, kSize, kSize, 0, backgroundQuad);
    // The cursor's corner is at the mouse position set above. On the 800 pixel screen the quad
    // covers 400 to 440 across and 400 to 450 down.
    SIQuadInRect(SISource{0, 0, 32, 32}, 32, 32, 0.5f * kSize, 0.5f * kSize, 0.55f * kSize, 0.5625f * kSize, 0,
                 cursorQuad);
    for (size_t i = 0; i < size_t(kLines); ++i) {
      lines.push_back(notepad->textPageLines[i]);
      xs.push_back((notepad->textLeft + (i < 25 ? 0.0f : 0.5f)) * kSize);
      ys.push_back((notepad->textTop + float(i % 25) * notepad->lineSpacing) * kSize);
    }
    return true;
  }
};

World& TheWorld() {
  static World w;
  // The second static makes Open run once, on the first call, and before any timed loop since the
  // benchmarks call this first.
  static const bool open = w.Open();
  if (!open) std::abort();
  return w;
}

void BM_NotebookPage(benchmark::State& state) {
  World& w = TheWorld();
  for (auto _ : state) {
    w.notepad->Update(1 / 30.0f);
    w.manager->Draw(1 / 30.0f);
    // Without this wait the time could cover just the issuing of commands, and their drawing could
    // spill into later iterations.
    glFinish();
  }
}
BENCHMARK(BM_NotebookPage)->Unit(benchmark::kMicrosecond);

void BM_PlainPage(benchmark::State& state) {
  World& w = TheWorld();
  IDirect3DDevice9* d = w.dev;
  for (auto _ : state) {
    // The states are set anew in each frame because the text part below switches blending off and
    // changes the depth test.
    SetPlainSpriteStates(d);
    // XYZRHW vertices are already in screen pixels, so no transform is set and the quads were
    // scaled by kSize beforehand.
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    d->SetTexture(0, w.background);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, w.backgroundQuad, sizeof(SIQuadVertex));
    d->SetTexture(0, w.cursor);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, w.cursorQuad, sizeof(SIQuadVertex));
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    for (size_t i = 0; i < w.lines.size(); ++i) w.font->DrawTextW(w.xs[i], w.ys[i], 0xFF000000u, w.lines[i].c_str(), 128);
    glFinish();
  }
}
BENCHMARK(BM_PlainPage)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("notebook_page", "BM_NotebookPage", "BM_PlainPage", 1.5);
  });
}
