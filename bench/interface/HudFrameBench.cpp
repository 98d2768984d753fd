// One frame of the Tavek HUD (its update over the hero's values, the help
// panel's fade, and the level's script interface drawing the HUD's elements
// and queued texts) against the same nine quads, vertices made beforehand,
// through plain device calls with the states set once and one texture-factor
// change and one draw per quad. Each frame ends with every command finished.
// Shares the menu benchmark's device when it made one first.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Control/GameMgr.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityManager.h"
#include "Entity/Factories.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Interface/GameHud.h"
#include "Interface/HeroHuds.h"
#include "Misc/SharedState.h"
#include "Platform/Image/ImageCodec.h"
#include "Render/RenderDevice.h"
#include "Render/TextureTables.h"
#include "ScriptInterface/SIManager.h"
#include "persons/Persons.h"
#include "bench/PlainSpriteStates.h"

namespace {

constexpr int kWidth = 1024, kHeight = 768;

struct HudWorld {
  IDirect3DDevice9* dev = nullptr;
  std::vector<SIQuadVertex> quads;
  int32_t texture = -1;
  PersonTable table;
  std::unique_ptr<CEntityManager> entities;

  bool Open() {
    char folder[] = "/tmp/kavel_hudbench_XXXXXX";
    if (!::mkdtemp(folder) || ::chdir(folder) != 0) return false;
    if (RenderDevice) {
      dev = RenderDevice;
    } else {
      IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
      D3DPRESENT_PARAMETERS pp{};
      pp.BackBufferWidth = kWidth;
      pp.BackBufferHeight = kHeight;
      pp.BackBufferFormat = D3DFMT_A8R8G8B8;
      pp.Windowed = 1;
      if (!d3d ||
          FAILED(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev)))
        return false;
      RenderDevice = dev;
    }
    ScreenWidth = float(kWidth);
    ScreenHeight = float(kHeight);
    GameMode = 2;
    D3DXImage img;
    img.format = D3DFMT_A8R8G8B8;
    img.width = img.height = 512;
    img.surfaces.emplace_back(size_t(512) * 512 * 4, uint8_t(0x80));
    std::vector<uint8_t> bytes;
    if (!D3DXEncodeImage(img, D3DXIFF_DDS, bytes)) return false;
    std::filesystem::create_directories("textures/Interface");
    std::filesystem::create_directories("persons");
    std::filesystem::create_directories("txt");
    for (const char* name : {"textures/Interface/tavek_hud.dds", "textures/Interface/helper.dds"})
      if (FILE* f = std::fopen(name, "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
      }
    if (FILE* f = std::fopen("persons/mhero.xml", "wb")) {
      std::fputs("<e group=\"0\"><RpgAb HP=\"70\" maxHP=\"100\"/></e>", f);
      std::fclose(f);
    }
    // The hero entity, his ability set and the level's interface.
    RegisterAiFactories();
    auto hero = std::make_unique<Person>();
    std::snprintf(hero->fileName, sizeof hero->fileName, "%s", "persons/hero.per");
    PersonType(*hero) = 0;
    hero->active = 0;
    table.persons[0] = std::move(hero);
    table.count = 1;
    entities = std::make_unique<CEntityManager>(1);
    g_Game.entityManager = entities.get();
    entities->CreateEntities(table, 0, "scenes/level.scn");
    if (!entities->GetPlayer()) return false;
    g_Game.scriptInterface = new ScripInterfaceManager();
    g_HeroState = new HeroStateAbilities();
    g_HeroState->abilities = new MutantAbilities();
    g_HeroState->abilities->AddFlashSpeed();
    g_HeroState->abilities->AddXRay();
    g_HeroState->abilities->AddTimeUp();
    g_HeroState->abilities->AddMadWave();
    GetGameClock()->frameDelta = 0;  // the help panel stays at its level
    MenuPageNumber = 0;
    GetHelpPanel()->text = u"Keep to the wall.";
    GetHelpPanel()->line = 0;
    GetHelpPanel()->timer = 4;
    DrawGameHud();
    // The HUD shows: the hero is alive and has his abilities.
    for (const char* shown : {"TavekHudLifeBackground", "tavekHudLifeBar", "tavekHudMadWaveIcon", "QV_HUD_help_background"}) {
      SIInterfaceElement* e = g_Game.scriptInterface->FindElement(shown);
      if (!e || !e->visible) return false;
    }
    texture = g_Game.scriptInterface->FindSprite("TavekHudLifeBackgroundSprite")->texture;
    // The same nine quads, where the interface places them.
    const char* const elements[] = {"TavekHudLifeBackground",  "tavekHudLifeBar",        "tavekHudEnergyBar",
                                    "TavekHudAbilitiesBackground", "tavekHudFlashSpeedIcon", "tavekHudXRayIcon",
                                    "tavekHudTimeUpIcon",      "tavekHudMadWaveIcon",    "QV_HUD_help_background"};
    g_Game.scriptInterface->Draw(0);
    for (const char* name : elements) {
      SIInterfaceElement* e = g_Game.scriptInterface->FindElement(name);
      if (!e) return false;
      const SIRect r = e->PixelRect();
      SIQuadVertex q[4];
      SIQuadInRect(SISource{0, 0, 64, 64}, 512, 512, r.left, r.top, r.right, r.bottom, 0, q);
      quads.insert(quads.end(), q, q + 4);
    }
    std::filesystem::remove_all(folder);
    return true;
  }
};

HudWorld& TheHudWorld() {
  static HudWorld w;
  static const bool open = w.Open();
  if (!open) std::abort();
  return w;
}

void BM_TavekHudFrame(benchmark::State& state) {
  TheHudWorld();
  // The game view: the interface draws nothing under a menu page.
  const int32_t page = MenuPageNumber;
  MenuPageNumber = 0;
  for (auto _ : state) {
    DrawGameHud();
    g_Game.scriptInterface->Draw(0);
    glFinish();
  }
  MenuPageNumber = page;
}
BENCHMARK(BM_TavekHudFrame)->Unit(benchmark::kMicrosecond);

void BM_PlainHudQuads(benchmark::State& state) {
  HudWorld& w = TheHudWorld();
  IDirect3DDevice9* d = w.dev;
  IDirect3DTexture9* tex = TextureSlots[w.texture].texture;
  const size_t n = w.quads.size() / 4;
  for (auto _ : state) {
    SetPlainSpriteStates(d);
    d->SetTexture(0, tex);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (size_t i = 0; i < n; ++i) {
      d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
      d->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, &w.quads[i * 4], sizeof(SIQuadVertex));
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    glFinish();
  }
}
BENCHMARK(BM_PlainHudQuads)->Unit(benchmark::kMicrosecond);

}  // namespace
