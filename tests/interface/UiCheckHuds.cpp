// The HUDs in the real game, run in this process on the demo level at a fixed
// frame time of 1/30 s on a 1024 x 768 device:
//   kavel_uicheck GAME_FOLDER huds [mode]
// Game mode 2 (the default): the hero gets his ability set and the help
// panel's first line; the Tavek HUD's life background shows bottom-left with
// the life bar over 0.28-0.81 of it ("uicheck/tavek_full.bmp"), the ability
// icons bottom-right and the help frame; a hit that halves the health shortens
// the bar ("uicheck/tavek_hit.bmp"); a lethal hit fades the dead screen in
// (mid-grey at 3 s, "uicheck/tavek_dead.bmp") and then opens the main menu.
// The help panel's text is read back too: white pixels over the dark frame.
// Before it, modes 0, 3 and 4 (each on a fresh load of the level) show the classic HUD's left panel (the
// bottom-left corner differs from the same frame with "hudenable" 0), the Quillorn life panel and the
// bars' gauges (each step's own colour read back, "uicheck/mode4_bars.bmp") and
// the bars' one-frame message.
// Each item prints a line when it is not shown; the last line is
// "huds: K/N shown".
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <lauxlib.h>

#include "App/MainLoop.h"
#include "Control/GameMgr.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityManager.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Interface/GameHud.h"
#include "Interface/HeroHuds.h"
#include "LUA/ScriptRuntime.h"
#include "Misc/FrameTime.h"
#include "Misc/SharedState.h"
#include "Platform/Image/ImageCodec.h"
#include "Platform/Window/ManualClock.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Render/Screenshots.h"
#include "ScriptInterface/SIImageSet.h"
#include "ScriptInterface/SIManager.h"
#include "tools/ToolEffects.h"
#include "load3d/LoadLevel.h"
#include "tests/DemoSession.h"
#include "tests/ScopedServices.h"
#include "tests/PrivateGameFolder.h"

namespace fs = std::filesystem;

namespace {

constexpr int W = 1024, H = 768;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Frames of the main loop at the fixed step of automated runs.
void Frames(int n) {
  for (int i = 0; i < n; ++i) RunGameFrame();
}

// The frame on the screen, written as "<out>/<name>.bmp" and decoded.
struct Shot {
  D3DXImage image;
  bool ok = false;
  Rgb At(int x, int y) const {
    Rgb c;
    if (!ok || x < 0 || y < 0 || uint32_t(x) >= image.width || uint32_t(y) >= image.height) return c;
    const uint8_t* p = image.surfaces[0].data() + (size_t(y) * image.width + size_t(x)) * 4;
    c.r = p[2], c.g = p[1], c.b = p[0];
    return c;
  }
};

Shot TakeShot(const fs::path& out, const std::string& name) {
  Shot shot;
  fs::remove_all("sshoots");
  TakeScreenshot();
  const fs::path taken = "sshoots/shot000000.bmp";
  std::error_code ec;
  if (!fs::exists(taken)) {
    for (const auto& e : fs::directory_iterator("sshoots", ec)) {
      fs::copy_file(e.path(), out / (name + ".bmp"), fs::copy_options::overwrite_existing, ec);
      break;
    }
  } else {
    fs::copy_file(taken, out / (name + ".bmp"), fs::copy_options::overwrite_existing, ec);
  }
  std::ifstream in(out / (name + ".bmp"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  D3DXImage decoded;
  if (bytes.empty() || !D3DXDecodeImage(bytes.data(), bytes.size(), decoded)) return shot;
  std::vector<uint8_t> argb;
  if (decoded.format != D3DFMT_A8R8G8B8 &&
      !D3DXConvertSurface(decoded.surfaces[0].data(), decoded.format, decoded.width, decoded.height, D3DFMT_A8R8G8B8,
                          argb))
    return shot;
  shot.image.width = decoded.width;
  shot.image.height = decoded.height;
  shot.image.format = D3DFMT_A8R8G8B8;
  shot.image.surfaces.push_back(decoded.format == D3DFMT_A8R8G8B8 ? decoded.surfaces[0] : argb);
  shot.ok = true;
  return shot;
}

bool Near(const Rgb& c, int r, int g, int b, int tolerance = 12) {
  return std::abs(c.r - r) <= tolerance && std::abs(c.g - g) <= tolerance && std::abs(c.b - b) <= tolerance;
}

CRpgAb* HeroRpg() {
  CEntityManager* m = GetEntityManager();
  CEntity* player = m ? m->GetPlayer() : nullptr;
  return player ? player->Ability<CRpgAb>(SLOT_RPG) : nullptr;
}

bool Visible(const std::string& element) {
  ScripInterfaceManager* m = GetScriptInterface();
  SIInterfaceElement* e = m ? m->FindElement(element) : nullptr;
  return e && e->visible;
}

struct Tally {
  int shown = 0, total = 0;
  void Item(const char* what, bool ok) {
    ++total;
    if (ok)
      ++shown;
    else
      std::printf("huds: %s not shown\n", what);
  }
};

// The demo level loaded afresh in game mode `mode`, in the game view.
// The level keeps its state when it is left and comes back with it, the
// script interface's elements too: those another mode's HUD made are hidden
// (each HUD shows its own every frame).
bool LoadInMode(int mode) {
  GameMode = mode;
  if (!LoadLevel("levels/demo.txt", 0)) return false;
  if (ScripInterfaceManager* m = GetScriptInterface())
    for (auto& [name, element] : m->elements) element->visible = false;
  MenuPageNumber = 0;
  return true;
}

int32_t CurrentStep(const std::string& set) {
  ScripInterfaceManager* m = GetScriptInterface();
  const auto* e = m ? dynamic_cast<const SIImageSet*>(m->FindElement(set)) : nullptr;
  return e ? e->Current() : -1;
}

// Game mode 4's gauges read back from the screen: each step of a gauge is a
// colour of its own in "hud.dds" (life n: 240, 20 + 10 n, 140; light n: 200,
// 160, 20 + 10 n; stamina n: 20 + 10 n, 200, 240; the light background's ring
// 120, 60, 200). Half the hero's health shows life step 9, stamina 4.9 step
// 0, light 0.3 step 13. The points lie where those sprites' texels are not
// covered by the sheet's other images.
bool CheckBars(Tally& t, const fs::path& out) {
  CRpgAb* rpg = HeroRpg();
  if (!rpg) return false;
  const float maxHp = rpg->Param(RPG_MAX_HP).GetFloat();
  rpg->SetParamFloat(RPG_HP, maxHp / 2);
  g_ToolEffects.heroStamina = 4.9f;
  // The hero's surroundings at 0.3 of full light (the demo's start place is
  // fully lit): light step trunc(19 - 0.3 x 19) = 13.
  auto store = g_App.entity.setHeroLightLevel;
  Shot shot;
  {
    ScopedService dim(g_App.entity.setHeroLightLevel, [store](float) { store(0.3f); });
    Frames(2);  // the HUD reads the level the previous frame's hero update stored
    shot = TakeShot(out, "mode4_bars");
  }
  t.Item("the bars' life step 9", CurrentStep("TC_hud_life_bar") == 9 && Near(shot.At(220, 726), 240, 110, 140, 4));
  t.Item("the bars' stamina step 0", CurrentStep("TC_hud_stamina") == 0 && Near(shot.At(17, 600), 20, 200, 240, 4));
  t.Item("the bars' light step 13", CurrentStep("TC_hud_light") == 13 && Near(shot.At(50, 745), 200, 160, 150, 4));
  t.Item("the light background's ring", Near(shot.At(3, 722), 120, 60, 200, 4));
  // A message set through the game's entry shows from the screen centre for
  // one frame (white glyphs in their cells, font 18) and is gone in the next:
  // the area right of the centre differs between the two frames.
  CallService(g_App.menus.showHudMessage, std::wstring(L"Press E to use the terminal"));
  Frames(1);
  const Shot with = TakeShot(out, "mode4_message");
  Frames(1);
  const Shot without = TakeShot(out, "mode4_no_message");
  int changed = 0;
  for (int y = H / 2; y < H / 2 + 24; ++y)
    for (int x = W / 2; x < W / 2 + 300; ++x) {
      const Rgb a = with.At(x, y), b = without.At(x, y);
      changed += !Near(a, b.r, b.g, b.b, 40);
    }
  t.Item("the bars' one-frame message", with.ok && without.ok && changed > 500 &&
                                             GetHeroHudBars()->message.empty());
  return Visible("TC_hud_life_bar");
}

// The white pixels in the help panel's text area (the mutant hero's layout
// on 1024 x 768: x 68-365, two lines from y 589).
int HelpText(const Shot& shot) {
  int n = 0;
  for (int y = 589; y < 589 + 2 * TextLineHeight; ++y)
    for (int x = 68; x < 365; ++x) n += Near(shot.At(x, y), 255, 255, 255, 40);
  return n;
}

void CheckModeTwo(Tally& t, const fs::path& out) {
  if (!LoadInMode(2) || !g_HeroState) return t.Item("the demo level in game mode 2", false);
  g_HeroState->CreateMutantAbilities(true);
  MutantAbilities& set = *g_HeroState->abilities;
  set.AddFlashSpeed();
  set.AddXRay();
  set.AddTimeUp();
  set.AddMadWave();
  // The panel the level's load built keeps the box of a hero without the set;
  // built again now, it takes the mutant hero's.
  DeleteHelpPanel();
  if (luaL_dostring(GetLuaState(), "setHelpString(0)") != 0) t.Item("setHelpString", false);
  CRpgAb* rpg = HeroRpg();
  if (!rpg) return t.Item("the hero's life", false);
  const float maxHp = rpg->Param(RPG_MAX_HP).GetFloat();
  rpg->SetParamFloat(RPG_HP, maxHp);
  // 4 s in: the help panel fully faded in (the hero's health put back before
  // the picture, whatever the soldiers did meanwhile).
  Frames(119);
  rpg->SetParamFloat(RPG_HP, maxHp);
  Frames(1);
  const Shot full = TakeShot(out, "tavek_full");
  // The life background spans x 0-261, y 615-768; the bar y 717-733 from x 73
  // to 211 at full health.
  t.Item("the Tavek life background bottom-left", Near(full.At(20, 760), 20, 30, 120));
  t.Item("the full life bar", Near(full.At(100, 725), 230, 20, 20) && Near(full.At(205, 725), 230, 20, 20));
  t.Item("the life bar's end at 0.81", Near(full.At(225, 725), 20, 30, 120));
  t.Item("the ability icons bottom-right", Visible("tavekHudMadWaveIcon") && Visible("tavekHudXRayIcon") &&
                                               !Near(full.At(1010, 760), 0, 0, 0, 5));
  // The frame's sprite is the one the level's interface holds first (either
  // of the picture's two frames).
  t.Item("the help frame", Visible("QV_HUD_help_background") &&
                               (Near(full.At(70, 590), 30, 60, 90) || Near(full.At(70, 590), 60, 40, 90)));
  // The line's text, white at full level, from (68, 589) with its right bound
  // at 365; the frame under it is dark and flat.
  t.Item("the help text", HelpText(full) > 40);
  rpg->SetParamFloat(RPG_HP, maxHp / 2);
  Frames(2);
  const Shot hit = TakeShot(out, "tavek_hit");
  t.Item("the halved life bar", Near(hit.At(100, 725), 230, 20, 20) && Near(hit.At(200, 725), 20, 30, 120));
  // The lethal hit: the dead screen at 3 s, then the main menu.
  rpg->SetParamFloat(RPG_HP, 0);
  Frames(91);
  const Shot dead = TakeShot(out, "tavek_dead");
  const Rgb c = dead.At(W / 2, H / 2);
  t.Item("the dead screen at mid-grey", MenuPageNumber == 0 && c.r >= 100 && c.r <= 200 &&
                                             std::abs(c.r - c.g) < 40 && std::abs(c.r - c.b) < 40);
  Frames(100);
  t.Item("the main menu after the dead screen", MenuPageNumber == 1);
}

}  // namespace

int RunUiCheckHuds(const std::string& gameFolder, int argc, char** argv) {
  const int only = argc > 0 ? std::atoi(argv[0]) : -1;
  const fs::path out = fs::absolute("uicheck");
  fs::create_directories(out);
  PrivateGameFolder folder(fs::absolute(gameFolder));
  if (!folder.ok()) {
    std::printf("huds: no private game folder\n");
    return 1;
  }
  SetManualClock(true);
  FixedFrameStep = 1;
  MovieFramePath.clear();
  DemoSession session;
  if (!session.Open(folder.path(), "uicheck_log.html", W, H)) {
    std::printf("huds: no display device\n");
    return 1;
  }
  Tally t;
  const std::pair<int, const char*> others[] = {{0, "the classic HUD's left panel"},
                                                {3, "the Quillorn life panel"},
                                                {4, "the bars' life gauge"}};
  for (const auto& [mode, what] : others) {
    if (only != -1 && only != mode) continue;
    if (!LoadInMode(mode)) {
      t.Item(what, false);
      continue;
    }
    Frames(3);
    const Shot shot = TakeShot(out, "mode" + std::to_string(mode));
    bool ok = false;
    if (mode == 0) {
      // The left panel and the life picture over the bottom-left corner: the
      // same frame with the HUD switched off ("hudenable" 0) differs there.
      HudEnabled = 0;
      Frames(1);
      const Shot bare = TakeShot(out, "mode0_no_hud");
      HudEnabled = 1;
      for (const auto& [x, y] : {std::pair{40, 740}, std::pair{120, 740}}) {
        const Rgb c = bare.At(x, y);
        ok = ok || (shot.ok && bare.ok && !Near(shot.At(x, y), c.r, c.g, c.b, 20));
      }
    }
    if (mode == 3) ok = Visible("QuillorrnHudLifeBackground") && Near(shot.At(20, 560), 30, 40, 30);
    if (mode == 4) ok = CheckBars(t, out);
    t.Item(what, ok);
  }
  // Game mode 2 last: its hero dies, and the level's state keeps him dead.
  if (only == -1 || only == 2) CheckModeTwo(t, out);
  GameMode = 2;
  session.Close();
  FixedFrameStep = 0;
  SetManualClock(false);
  std::printf("huds: %d/%d shown\n", t.shown, t.total);
  return t.shown == t.total && t.total > 0 ? 0 : 1;
}
