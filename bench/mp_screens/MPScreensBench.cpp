// The multiplayer screens' frames against the same work by plain calls, run
// headless (SDL_VIDEODRIVER=offscreen); each frame ends with every command
// finished. `ratio mp_screens` compares the two frames together:
// - a lobby Create game frame: the folder "levels/mplayer" (20 levels)
//   scanned and filtered, the level lines hit-tested, the page's ten sprites
//   (the front end's background, the page background, Start, Back, three tabs,
//   the cover and the two mode marks) drawn from the menu tables with every
//   sprite's full state; against the same ten quads, vertices made
//   beforehand, through plain device calls with the states set once;
// - a session frame: a server's clock, the statistics of eight players and ten
//   kill messages queued and drawn by the script interface; against the same
//   texts drawn straight by the font (8-bit path) and the statistics panel by
//   plain device calls. The queue draws its texts by the font's wide path,
//   which sends each text's quads alone (the used part of one glyph page's
//   vertex buffer); BM_SessionFrame beside BM_PlainSessionFrame shows what
//   the queue adds.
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
#include "Interface/Menus.h"
#include "Misc/HeroRecords.h"
#include "Network/Session/Lobby.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Network/Session/MPEntity.h"
#include "Network/Session/MPScreens.h"
#include "Network/Session/NetworkObjectsManager.h"
#include "Render/GameFont.h"
#include "ScriptInterface/SIManager.h"
#include "Sound/Video.h"
#include "bench/BenchMain.h"
#include "bench/PlainSpriteStates.h"
#include "tests/network/FakeSession.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

struct Vertex {
  float x, y, z, rhw, u, v;
};

struct Quad {
  int slot;
  float x, y, l, t, w, h, texW, texH;
  bool blend;
};

bool WriteTexture(const char* file, uint32_t w, uint32_t h) {
  D3DXImage img;
  img.format = D3DFMT_A8R8G8B8;
  img.width = w;
  img.height = h;
  img.surfaces.emplace_back(size_t(w) * h * 4, uint8_t(0x80));
  std::vector<uint8_t> bytes;
  if (!D3DXEncodeImage(img, D3DXIFF_DDS, bytes)) return false;
  FILE* f = std::fopen(file, "wb");
  if (!f) return false;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  return true;
}

struct World {
  IDirect3DDevice9* dev = nullptr;
  std::vector<Vertex> vertices;
  std::vector<Quad> quads;
  std::string folder;

  bool Open() {
    char made[] = "/tmp/kavel_lobbybench_XXXXXX";
    if (!::mkdtemp(made) || ::chdir(made) != 0) return false;
    folder = made;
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
    std::filesystem::create_directories("textures/Interface");
    std::filesystem::create_directories("levels/mplayer");
    if (!WriteTexture("textures/Interface/interface.dds", 1024, 2048) ||
        !WriteTexture("textures/Interface/multy_2.dds", 1024, 1024) ||
        !WriteTexture("textures/Interface/multy_3.dds", 1024, 1024))
      return false;
    for (int i = 0; i < 20; ++i)
      if (FILE* f = std::fopen(("levels/mplayer/arena" + std::to_string(i) + "_dm.txt").c_str(), "wb")) std::fclose(f);
    for (int32_t& t : InterfaceTextures) t = -1;
    InterfaceTextures[MENU_SLOT_ATLAS] =
        CreateMdlTexture("textures/Interface/interface.dds", 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1);
    SetMenuImage(400, MENU_SLOT_ATLAS, 0, 0, 1024, 768);
    InitMultiplayerMenu();
    LobbyPage = 2;
    LobbySelectedLevel = 3;
    MenuPageNumber = MENU_PAGE_LOBBY;
    g_ViewAngles.cursorX = 200;
    g_ViewAngles.cursorY = 400;
    // The lobby's two sheets (slots 12 and 13) load with its first frame.
    DrawMultiplayerLobby();
    if (InterfaceTextures[MENU_SLOT_ATLAS] < 0 || InterfaceTextures[12] < 0 || InterfaceTextures[13] < 0) return false;
    // The page's quads: slot, place, source rectangle, texture size, blended.
    quads = {{MENU_SLOT_ATLAS, 0, 0, 0, 0, 1024, 768, 1024, 2048, false},
             {12, 0, 0, 0, 0, 1024, 768, 1024, 1024, false},
             {13, 513, 695, 0, 770, 95, 25, 1024, 1024, true},
             {13, 855, 695, 540, 770, 100, 25, 1024, 1024, true},
             {13, 100, 65, 0, 813, 95, 25, 1024, 1024, true},
             {13, 390, 65, 115, 770, 95, 25, 1024, 1024, true},
             {13, 695, 65, 230, 770, 95, 25, 1024, 1024, true},
             {13, 679, 693, 0, 990, 104, 34, 1024, 1024, true},
             {MENU_SLOT_ATLAS, 500, 264, 33, 1901, 26, 26, 1024, 2048, true},
             {MENU_SLOT_ATLAS, 500, 296, 33, 1932, 24, 24, 1024, 2048, true}};
    for (const Quad& q : quads) {
      const float u0 = q.l / q.texW, v0 = q.t / q.texH, u1 = (q.l + q.w) / q.texW, v1 = (q.t + q.h) / q.texH;
      const Vertex v[4] = {{q.x - 0.5f, q.y - 0.5f, 0, 1, u0, v0},
                           {q.x + q.w - 0.5f, q.y - 0.5f, 0, 1, u1, v0},
                           {q.x + q.w - 0.5f, q.y + q.h - 0.5f, 0, 1, u1, v1},
                           {q.x - 0.5f, q.y + q.h - 0.5f, 0, 1, u0, v1}};
      vertices.insert(vertices.end(), v, v + 4);
    }
    return true;
  }
};

// A session frame: a server's screens with the clock, the statistics of eight
// players and ten kill messages, queued and drawn by the script interface;
// against the same texts drawn straight by the font and the statistics panel
// by plain device calls.
struct SessionWorld {
  ScripInterfaceManager* manager = nullptr;
  mptest::FakeSession* session = nullptr;
  std::vector<Vertex> panel;
  int32_t panelTexture = -1;
  std::vector<std::pair<std::pair<float, float>, std::string>> texts;
  int font = -1;

  bool Open(World&) {
    std::filesystem::create_directories("scripts/mplayer");
    if (FILE* f = std::fopen("scripts/mplayer/mpconfig.xml", "wb")) {
      std::fputs("<mpconfig><player local=\"a\" network=\"a.per\" bot=\"b\" defaultnetworkweapon=\"rifle\""
                 " weapon0=\"0 0 60\" activeweapon=\"0 0 60\"/><weapon localnum=\"9907\" networknum=\"1\""
                 " networkname=\"rifle\"/></mpconfig>", f);
      std::fclose(f);
    }
    if (!WriteTexture("textures/Interface/stats.dds", 512, 512)) return false;
    std::error_code ec;
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "metro1.ttf", ec);
    GuiEnabled = 1;
    VideoPlaying = 0;
    MenuPageNumber = 0;
    manager = new ScripInterfaceManager();
    g_Game.scriptInterface = manager;
    g_App.app.actionDown = [](int) { return false; };
    g_App.app.actionPressed = [](int) { return false; };
    g_MPLobbySettings.timeLimitMinutes = 30;
    g_MPLobbySettings.mapName = "levels/mplayer/arena0_dm.txt";
    session = new mptest::FakeSession();
    mptest::StartServer(*session);
    MenuPageNumber = 0;
    MPScreenState* screens = session->Screens();
    if (!screens || screens->fontB < 0 || screens->fontC < 0) return false;
    font = screens->fontC;
    for (int i = 0; i < 8; ++i) {
      auto* p = new CMPEntity(nullptr, session, "a", "a.per");
      p->name = "Player " + std::to_string(i);
      p->frags = 10 + i;
      p->deaths = i;
      session->GetObjectsManager()->AddEntity(p);
    }
    for (int i = 0; i < 10; ++i) session->AddMessage(" Player <Player 1> kill player <Player " + std::to_string(i) + ">");
    screens->statsShown = true;
    session->UpdateUI(0);
    // The reference's texts: the queue of one frame.
    for (const QueuedText& t : manager->queue)
      texts.push_back({{t.x, t.y}, std::string(t.text.begin(), t.text.end())});
    manager->queue.clear();
    if (texts.size() < 8 * 3 + 10 + 1) return false;
    panelTexture = manager->textures.empty() ? -1 : manager->textures.begin()->second;
    const float w = 0.4f * kWidth, h = 0.5f * kHeight;
    panel = {{-0.5f, -0.5f, 0, 1, 0, 0}, {w - 0.5f, -0.5f, 0, 1, 1, 0}, {w - 0.5f, h - 0.5f, 0, 1, 1, 1},
             {-0.5f, h - 0.5f, 0, 1, 0, 1}};
    return panelTexture >= 0;
  }
};

World& TheWorld() {
  static World w;
  static const bool open = w.Open();
  if (!open) std::abort();
  return w;
}

void BM_LobbyCreateFrame(benchmark::State& state) {
  TheWorld();
  for (auto _ : state) {
    DrawMultiplayerLobby();
    glFinish();
  }
}
BENCHMARK(BM_LobbyCreateFrame)->Unit(benchmark::kMicrosecond);

// The lobby page's quads by plain device calls.
void PlainLobbyQuads() {
  World& w = TheWorld();
  IDirect3DDevice9* d = w.dev;
  SetPlainQuadStates(d);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  for (size_t i = 0; i < w.quads.size(); ++i) {
    d->SetTexture(0, TextureSlots[InterfaceTextures[w.quads[i].slot]].texture);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, w.quads[i].blend ? 1 : 0);
    d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &w.vertices[i * 4], sizeof(Vertex));
  }
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
}

void BM_PlainDeviceQuads(benchmark::State& state) {
  TheWorld();
  for (auto _ : state) {
    PlainLobbyQuads();
    glFinish();
  }
}
BENCHMARK(BM_PlainDeviceQuads)->Unit(benchmark::kMicrosecond);

SessionWorld& TheSession() {
  static SessionWorld s;
  static const bool open = s.Open(TheWorld());
  if (!open) std::abort();
  return s;
}

void BM_SessionFrame(benchmark::State& state) {
  SessionWorld& s = TheSession();
  for (auto _ : state) {
    MenuPageNumber = 0;
    s.session->UpdateUI(1.0f / 30);
    s.manager->Draw(1.0f / 30);
    glFinish();
  }
}
BENCHMARK(BM_SessionFrame)->Unit(benchmark::kMicrosecond);

// The session's texts straight by the font, its panel by plain device calls.
void PlainSession() {
  SessionWorld& s = TheSession();
  IDirect3DDevice9* d = TheWorld().dev;
  CGameFont* font = GameFonts[s.font];
  SetPlainQuadStates(d);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  d->SetTexture(0, TextureSlots[s.panelTexture].texture);
  d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, s.panel.data(), sizeof(Vertex));
  d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  for (const auto& t : s.texts) font->DrawText(t.first.first, t.first.second, 0xFFFFFFFF, t.second.c_str(), 0);
}

void BM_PlainSessionFrame(benchmark::State& state) {
  TheSession();
  for (auto _ : state) {
    PlainSession();
    glFinish();
  }
}
BENCHMARK(BM_PlainSessionFrame)->Unit(benchmark::kMicrosecond);

// The two frames together, ours and the plain calls'.
void BM_ScreensFrames(benchmark::State& state) {
  SessionWorld& s = TheSession();
  for (auto _ : state) {
    DrawMultiplayerLobby();
    MenuPageNumber = 0;
    s.session->UpdateUI(1.0f / 30);
    s.manager->Draw(1.0f / 30);
    glFinish();
  }
}
BENCHMARK(BM_ScreensFrames)->Unit(benchmark::kMicrosecond);

void BM_PlainFrames(benchmark::State& state) {
  TheSession();
  for (auto _ : state) {
    PlainLobbyQuads();
    PlainSession();
    glFinish();
  }
}
BENCHMARK(BM_PlainFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const int result = RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("mp_screens", "BM_ScreensFrames", "BM_PlainFrames", 2);
  });
  std::error_code ec;
  std::filesystem::remove_all(TheWorld().folder, ec);
  return result;
}
