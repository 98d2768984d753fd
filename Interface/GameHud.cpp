#include "Interface/GameHud.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string>

#include "Control/GameMgr.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/DeathBehaviors.h"
#include "Entity/EntityManager.h"
#include "Hero/HeroState.h"
#include "Interface/HeroHuds.h"
#include "Interface/InGameTexts.h"
#include "Interface/Menus.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/Sprites.h"
#include "Render/TextureTables.h"
#include "ScriptInterface/SIManager.h"
#include "tools/ToolEffects.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

uint8_t HudEnabled = 1;

namespace {

struct DeadScreenPicture {
  const char* file;
  int32_t width, height;     // image 401's rectangle
  float designW, designH;    // the grid it is scaled from
};
// The mode-2 pictures are 786 texels high on a 768 grid: the last rows fall
// below the screen.
constexpr DeadScreenPicture kDeadScreens[] = {
    {"textures/Interface/dead_screen_tavek.dds", 1024, 786, 1024, 768},
    {"textures/Interface/dead_screen_voskel.dds", 1024, 786, 1024, 768},
    {"textures/Interface/deadScreen.dds", 512, 512, 512, 512},
};

uint32_t FadeOf(DeadScreenKind kind) {
  switch (kind) {
    case DEAD_SCREEN_TAVEK:
      if (TavekHud* h = GetTavekHud()) return h->DeadScreenFade();
      break;
    case DEAD_SCREEN_VOSKEL:
      if (VoskelHud* h = GetVoskelHud()) return h->DeadScreenFade();
      break;
    case DEAD_SCREEN_QUILLORN:
      if (QuillornHud* h = GetQuillornHud()) return h->DeadScreenFade();
      break;
  }
  return 0;
}

void DrawImageAt(int id, float x, float y, float sx, float sy) {
  DrawMenuImage(id, x, y, SPRITE_BLEND_ALPHA, 0xFFFFFFFFu, sx, sy);
}

bool HasAbilitySet() { return g_HeroState && g_HeroState->abilities; }

// Loads "textures/Interface/hud.dds" into slot 0 and defines game mode 0's
// images when the slot is found empty (a HUD drawn without the start-up).
void DefineClassicImages() {
  if (InterfaceTextures[0] != -1 || !RenderDevice) return;
  InterfaceTextures[0] = CreateMdlTexture("textures/Interface/hud.dds", 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1);
  if (InterfaceTextures[0] != -1) SetClassicHudImages();
}

}  // namespace

void SetClassicHudImages() {
  SetMenuImage(24, 0, 36, 403, 280, 92);
  SetMenuImage(25, 0, 784, 9, 215, 151);
  SetMenuImage(100, 0, 200, 46, 77, 87);
  SetMenuImage(101, 0, 36, 313, 77, 87);
  SetMenuImage(102, 0, 36, 224, 77, 87);
  SetMenuImage(103, 0, 36, 135, 77, 87);
  SetMenuImage(104, 0, 36, 46, 7, 87);
  for (int k = 0; k < 12; ++k) SetMenuImage(k, 0, 830, 164 + 51 * k, 169, 49);
  static const int kDigitLeft[10] = {197, 210, 222, 236, 249, 263, 276, 290, 302, 316};
  for (int d = 0; d < 10; ++d) SetMenuImage(30 + d, 0, kDigitLeft[d], 175, 10, 16);
}

HeroHudView ReadHeroHud() {
  HeroHudView v;
  CEntityManager* manager = GetEntityManager();
  v.player = manager ? manager->GetPlayer() : nullptr;
  if (v.player) {
    v.rpg = v.player->Ability<CRpgAb>(SLOT_RPG);
    v.carry = v.player->Ability<CPlayerCarryAb>(SLOT_CARRY);
  }
  if (v.rpg) {
    v.hp = v.rpg->Param(RPG_HP).GetFloat();
    v.maxHp = v.rpg->Param(RPG_MAX_HP).GetFloat();
    v.armor = v.rpg->Param(RPG_ARMOR).GetFloat();
    v.maxArmor = v.rpg->Param(RPG_MAX_ARMOR).GetFloat();
    v.dead = v.rpg->IsDead();
  }
  v.abilities = g_HeroState ? g_HeroState->abilities : nullptr;
  return v;
}

float HudFrameTime() {
  const GameClock* clock = GetGameClock();
  return clock ? clock->frameDelta : 0.0f;
}

uint8_t HudFont(const char* file, int32_t size) {
  const int font = addGameFont(file, size, 0, 0);
  if (font >= 0) return uint8_t(font);
  // Without the HUD's own font file the numbers are written in the game's
  // font, half as large again and no smaller than 14 units of the 1024-wide
  // grid, so that they can be read at 640 x 480 (9 pixels high there).
  return uint8_t(addGameFont("font.ttf", std::max<int32_t>(size * 3 / 2, 14), 0, 0));
}

// 17 is the start-up font.
uint8_t HudTextFont(uint8_t font) { return font == 255 ? uint8_t(17) : font; }

uint32_t HudGrey(float level) {
  const uint32_t b = uint32_t(std::max(0.0f, std::min(255.0f, level)));
  return b << 24 | b << 16 | b << 8 | b;
}

void DrawDeadScreen(DeadScreenKind kind) {
  const HeroHudView hero = ReadHeroHud();
  if (!hero.rpg || !hero.dead) return;
  const DeadScreenPicture& p = kDeadScreens[kind];
  if (InterfaceTextures[MENU_SLOT_PAGE] == -1) {
    static bool reported[3] = {};
    const int32_t handle =
        RenderDevice ? CreateMdlTexture(p.file, 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1) : -1;
    if (handle >= 0) {
      InterfaceTextures[MENU_SLOT_PAGE] = handle;
      SetMenuImage(HUD_DEAD_SCREEN_IMAGE, MENU_SLOT_PAGE, 0, 0, p.width, p.height);
    } else if (!reported[kind]) {
      // The fade still runs and opens the menu; it only has nothing to show.
      reported[kind] = true;
      LOG_MSG(3, std::string("The dead screen picture cannot be loaded: ") + p.file);
    }
  }
  const float sx = ScreenWidth / p.designW, sy = ScreenHeight / p.designH;
  const uint32_t colour = FadeOf(kind);
  if (InterfaceTextures[MENU_SLOT_PAGE] != -1)
    DrawMenuImage(HUD_DEAD_SCREEN_IMAGE, 0, 0, SPRITE_BLEND_ALPHA, colour, sx, sy);
}

void DrawGameHud() {
  // Without the level's script interface there are no elements to drive.
  switch (GameMode) {
    case 0:
      DrawClassicHud();
      return;
    case 2: {
      if (!GetScriptInterface()) return;
      if (g_Game.multiplayer && CallService(g_App.network.multiplayerState) != 10) {
        if (VoskelHud* v = GetVoskelHud()) v->Hide();
        if (TavekHud* t = GetTavekHud()) t->Hide();
        return;
      }
      const bool tavek = HasAbilitySet();
      // The hero's set comes and goes during play (a level script makes the
      // hero a mutant, a load brings the plain hero back): the other HUD's
      // elements, when it was built, go first (the two share the throw
      // gauge, which the one drawn then shows again).
      if (tavek) {
        if (!g_Game.multiplayer)
          if (VoskelHud* v = BuiltVoskelHud()) v->Hide();
        if (TavekHud* t = GetTavekHud()) t->Update();
      } else {
        if (!g_Game.multiplayer)
          if (TavekHud* t = BuiltTavekHud()) t->Hide();
        if (VoskelHud* v = GetVoskelHud()) v->Update();
      }
      if (g_Game.multiplayer && tavek)
        if (VoskelHud* v = GetVoskelHud()) v->Hide();
      if (!g_Game.multiplayer) DrawDeadScreen(tavek ? DEAD_SCREEN_TAVEK : DEAD_SCREEN_VOSKEL);
      return;
    }
    case 3:
      if (!GetScriptInterface()) return;
      if (QuillornHud* q = GetQuillornHud()) q->Update();
      DrawDeadScreen(DEAD_SCREEN_QUILLORN);
      return;
    case 4:
      if (!GetScriptInterface()) return;
      if (HeroHudBars* b = GetHeroHudBars()) b->Update();
      return;
    default:
      return;
  }
}

void LoadHudSheets() {
  if (!RenderDevice) return;
  struct Sheet {
    int slot;
    const char* file;
  };
  static const Sheet sheets[] = {{0, "textures/Interface/hud.dds"},
                                 {7, "textures/Interface/protivogaz.dds"},
                                 {5, "textures/Interface/pricel.dds"}};
  for (const Sheet& s : sheets)
    if (InterfaceTextures[s.slot] == -1)
      InterfaceTextures[s.slot] = CreateMdlTexture(s.file, 0, 0, 0, D3DFMT_UNKNOWN, 1, 0, 0, 1);
}

void PrepareGameHud() {
  switch (GameMode) {
    case 2:
      if (!GetScriptInterface()) return;
      // A multiplayer game shows either, by the player's abilities.
      if (g_Game.multiplayer || HasAbilitySet()) GetTavekHud();
      if (g_Game.multiplayer || !HasAbilitySet()) GetVoskelHud();
      PrepareHelpPanel();
      return;
    case 3:
      if (GetScriptInterface()) GetQuillornHud();
      return;
    case 4:
      if (GetScriptInterface()) GetHeroHudBars();
      return;
    default:
      return;
  }
}

void DrawClassicHud() {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  if (HeroDead || !HudEnabled || VideoPlaying) return;
  DefineClassicImages();
  DrawImageAt(24, 0, ScreenHeight - float(MenuImages[24].rect.height) * sy, sx, sy);
  float& health = g_ToolEffects.heroHealth;
  if (health < 0) health = 0;
  health = std::floor(health);
  const int32_t n = int32_t(health / 15);
  if (n >= 1 && n <= 106) DrawImageAt(106 - n, 0, 675 * sy, sx, sy);
  char text[32];
  const int32_t shown = int32_t(health);
  std::snprintf(text, sizeof text, "%3.3d", shown);
  uint32_t colour = 0xFFFFFFFFu;
  if (health < 100) {
    const uint32_t v = uint32_t(int32_t(health / 100 * 255)) & 0xFF;
    colour = 0xFFFF0000u | v << 8 | v;
  }
  DrawImageText(text, 28, 718, 0.75f, 0.75f, colour);
  std::snprintf(text, sizeof text, "%3.3d", int32_t(g_ToolEffects.heroSecondHealth));
  DrawImageText(text, 92, 738, 0.9f, 0.9f, 0xFFFFFFFFu);
  const float rightX = ScreenWidth - float(MenuImages[25].rect.width) * sx;
  const float rightY = ScreenHeight - float(MenuImages[25].rect.height) * sy;
  DrawImageAt(25, rightX, rightY, sx, sy);
  WeaponSlot* e = CurrentSlot();
  if (!e || !e->available) return;
  // The icon sits where the right panel does; an id of 250 or more is none.
  if (e->icon < 250) DrawImageAt(e->icon, rightX, rightY, sx, sy);
  const ToolDesc* tool = FindTool(e->toolId);
  if (!tool || !tool->u8(tool::PrimaryUsesAmmo)) return;
  const int32_t type = tool->i32(tool::PrimaryAmmoType);
  if (type >= 0 && type < AMMO_TYPES) {
    const uint32_t capacity = uint32_t(g_WeaponSlots.capacity[size_t(type)]);
    if (uint32_t(e->primaryReserve) > capacity) e->primaryReserve = int32_t(capacity);
  }
  std::snprintf(text, sizeof text, "%2.2d", e->primaryMagazine);
  DrawImageText(text, 996, 710, 1, 1, 0xFFFFFFFFu);
  std::snprintf(text, sizeof text, "%2.2d", e->primaryReserve);
  DrawImageText(text, 854, 752, 1, 1, 0xFFFFFFFFu);
}

void RegisterHudConsoleVars() { RegisterConsoleVar("hudenable", &HudEnabled); }

void WireHudServices() {
  SetService(g_App.menus.quillornLowHealth, [](float dt) {
    if (QuillornHud* q = GetQuillornHud()) q->UpdateLowHealth(dt);
  });
  SetService(g_App.menus.deleteQuillornHud, DeleteQuillornHud);
  SetService(g_App.menus.prepareGameHud, PrepareGameHud);
  SetService(g_App.menus.saveHelpPanel, [](std::ostream& out) {
    if (HelpPanel* p = GetHelpPanel()) p->Save(out);
  });
  SetService(g_App.menus.loadHelpPanel, [](std::istream& in) {
    DeleteHelpPanel();
    if (HelpPanel* p = GetHelpPanel()) p->Load(in);
  });
  SetService(g_App.menus.releaseHuds, [] {
    switch (GameMode) {
      case 2:
        DeleteTavekHud();
        DeleteVoskelHud();
        DeleteHelpPanel();
        break;
      case 3: DeleteQuillornHud(); break;
      default: break;  // the bars HUD lives on and builds again in the next level's interface
    }
  });
  SetService(g_App.menus.setHelpString, [](int32_t line) {
    if (HelpPanel* p = GetHelpPanel()) p->ShowLine(line);
  });
  SetService(g_App.menus.setQuillornHudVisible, [](int32_t flag) {
    if (QuillornHud* q = GetQuillornHud()) q->visible = uint8_t(flag & 0xFF);
  });
  // A message goes where the game mode shows its messages: game mode 4's bars
  // HUD has its line at the screen centre (set again every frame it is to
  // stay); the other modes put it into the help area's first line for a few
  // seconds. Only mode 4 builds the bars HUD: its elements in another mode's
  // interface would draw its light gauge over that HUD's corner and go into
  // the saved game with it.
  SetService(g_App.menus.showHudMessage, [](const std::wstring& text) {
    const std::u16string line(text.begin(), text.end());
    if (GameMode != 4) {
      ShowHintText(line.c_str());
      return;
    }
    if (HeroHudBars* b = GetHeroHudBars()) b->SetMessage(line);
  });
}
