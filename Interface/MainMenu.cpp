#include "Interface/MainMenu.h"

#include <cmath>
#include <cstdio>

#include "Control/GameMgr.h"
#include "Entity/Brain/DamageBrains.h"
#include "Entity/DeathBehaviors.h"
#include "Interface/InGameTexts.h"
#include "Interface/Menus.h"
#include "Interface/OptionsScreen.h"
#include "Interface/SaveLoadScreen.h"
#include "Effects/EffectChain.h"
#include "Effects/PostEffects.h"
#include "Effects/ScreenEffects.h"
#include "Misc/HeroRecords.h"
#include "Misc/LevelFlags.h"
#include "Misc/LogMgr.h"
#include "Misc/Logs.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Platform/MsRand.h"
#include "Platform/Window/Window.h"
#include "Render/FrameRender.h"
#include "Render/FrameTiming.h"
#include "Hero/HeroViewControls.h"
#include "Render/RenderDevice.h"
#include "Render/Screenshots.h"
#include "Render/Sprites.h"
#include "Render/TextureTables.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "load3d/LoadLevel.h"
#include "load3d/Triggers.h"
#include "load3d/ZonePortals.h"
#include "persons/Persons.h"
#include "saveload/SaveSlots.h"
#include "tools/ToolEffects.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

MenuCheckBox MenuCheckBoxes[MENU_CHECK_BOXES];

namespace {

// The eight items: design top and bottom, and the top of the highlight in the
// atlas (left 0, 540 x 52); every item runs from design x 472 to 1020.
struct ItemRow {
  int id, top, bottom, source;
};
constexpr ItemRow kItems[] = {{ITEM_NEW_GAME, 121, 165, 1224},     {ITEM_LOAD, 175, 220, 1278},
                              {ITEM_SAVE, 229, 275, 1332},         {ITEM_OPTIONS, 283, 330, 1386},
                              {ITEM_MULTIPLAYER, 337, 382, 1440},  {ITEM_BACK_TO_GAME, 391, 439, 1494},
                              {ITEM_CREDITS, 445, 494, 1548},      {ITEM_QUIT, 498, 545, 1602}};

// The new-game page's images (slot 14).
struct PageImage {
  int id, left, top, width, height;
};
constexpr PageImage kNewGameImages[] = {
    {500, 0, 0, 512, 316}, {501, 6, 358, 26, 36}, {502, 4, 317, 200, 37}, {503, 0, 972, 227, 16}, {504, 40, 1008, 13, 16}};

int32_t g_difficultyScratch = 0;
// The game time when Escape opened the menu: the game goes on from it.
float g_menuGameTime = 0;
bool g_menuClockKept = false;

bool MultiplayerGame() { return CallService(g_App.network.multiplayerRunning); }

void ResetWeaponsForNewGame() {
  WeaponSlotTable& t = g_WeaponSlots;
  for (WeaponSet* set : {&t.current, &t.storedMain, &t.storedAlternate})
    for (int g = 0; g < WEAPON_USED; ++g)
      for (int e = 0; e < WEAPON_USED; ++e) {
        WeaponSlot& s = set->slots[g][e];
        s.available = 0;
        s.primaryReserve = 0;
        s.secondaryMagazine = 0;
        s.secondaryReserve = 0;
      }
  for (int g = 0; g < WEAPON_USED; ++g)
    for (int e = 0; e < WEAPON_USED; ++e)
      if (Person* p = GetPerson(t.current.persons[g][e])) p->health = 100.0f;
  // The starting weapon: (1, 1) in use with a reserve of 200.
  t.currentGroup = t.currentEntry = 1;
  WeaponSlot& start = t.current.slots[1][1];
  start.available = 1;
  start.primaryReserve = 200;
  if (t.current.persons[1][1] >= 0) {
    if (const ToolDesc* d = FindTool(start.toolId)) start.secondaryMagazine = d->i32(tool::MagazineSize);
    start.secondaryReserve = 500;
  }
}

void ResetPerGameState() {
  HeroDead = false;
  HeroUsingObject = 0;
  // The hero's life and the second value the HUD shows (both regenerate).
  g_ToolEffects.heroHealth = 100.0f;
  g_ToolEffects.heroSecondHealth = 0.0f;
  if (Person* hero = GetPerson(MainHeroIndex)) hero->health = 100.0f;
  ResetWeaponsForNewGame();
  for (int32_t& f : LevelFlags) f = 0;
  for (int32_t& f : LocalLevelFlags) f = 0;
  StopToolEffect();
  for (ToolEffectSlot& s : g_ToolEffects.slots) s.inUse = 0;
  // The triggers' timers of the previous game fire nothing in this one.
  ClearTriggerTimers();
  // Nor do its display switches: the scene view of action 37 and the motion
  // blur a script or the low-health view switched on.
  SceneViewMode = 0;
  g_MotionBlur.flag = false;
  PostEffectParamMap["MotionBlur"] = 0;
  // The scripts' globals (what the level scripts set up once, their counters
  // and switches) go with the previous game: the new game's scripts start as
  // in a new run.
  CallService(g_App.script.resetScriptGlobals);
  // The game's random generator starts where a new run starts it: the draws
  // of the game before (its patrols' choices, hits, shots) do not carry over,
  // so every new game's persons choose as the first new game's did.
  ms_srand(1);
}

}  // namespace

const char* NewGameLevel() {
  return GameMode == 0 ? "levels/l00/l00_00.txt" : "levels/glacier_tavek/glacier_tavek.txt";
}

bool GameToReturnTo() { return GameInProgress != 0 && !HeroDead; }

bool SaveItemOffered() { return !MultiplayerGame() && !QuickSaveBlock; }

void SetMainMenuItems() {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  SetMenuImage(510, MENU_SLOT_ATLAS, 0, 768, 555, 430);
  for (const ItemRow& r : kItems) {
    SetMenuItemRect(r.id, int32_t(472 * sx), int32_t(float(r.top) * sy), int32_t(1020 * sx),
                    int32_t(float(r.bottom) * sy));
    SetMenuImage(r.id, MENU_SLOT_ATLAS, 0, r.source, 540, 52);
  }
}

void RunMainMenu() {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  const int32_t x = MenuCursorX(), y = MenuCursorY();
  const bool click = MenuClicked();
  int clicked = 0;
  bool hovered = false;
  for (const ItemRow& r : kItems) {
    const int n = r.id;
    if (n == ITEM_SAVE && !SaveItemOffered()) continue;
    const MenuItemRect& rect = MenuItemRects[n];
    if (!rect.Contains(x, y)) continue;
    if (click) clicked = n;
    if (n != MenuHoverItem) {
      MenuHoverItem = n;
      CallService(g_App.sound.playMenuSound, MENU_SOUND_HOVER);
    }
    hovered = true;
    const bool needsGame = n == ITEM_SAVE || n == ITEM_BACK_TO_GAME;
    if (needsGame && !GameToReturnTo()) continue;
    if (GameMode == 2)
      DrawMenuImage(n, float(rect.left - 1), float(rect.top - 2), SPRITE_BLEND_ALPHA, 0xFFFFFFFF, sx, sy);
    else
      DrawMenuImage(n, float(MenuImages[n].x), float(MenuImages[n].y), SPRITE_BLEND_ALPHA, 0xFFFFFFFF, sx, sy);
  }
  if (!hovered) MenuHoverItem = 0;
  switch (clicked) {
    case ITEM_NEW_GAME:
      MenuPageNumber = MENU_PAGE_NEW_GAME;
      SetupNewGameScreen();
      break;
    case ITEM_LOAD:
      LoadSlotPreview(SelectedSaveSlot);
      MenuPageNumber = MENU_PAGE_LOAD;
      break;
    case ITEM_SAVE:
      if (!GameToReturnTo()) break;
      LoadSlotPreview(SelectedSaveSlot);
      MenuPageNumber = MENU_PAGE_SAVE;
      break;
    case ITEM_OPTIONS:
      OpenOptions();
      MenuPageNumber = MENU_PAGE_OPTIONS;
      break;
    case ITEM_MULTIPLAYER:
      if (!g_App.network.drawMultiplayerLobby) {
        ReportMenuItemMissing(ITEM_MULTIPLAYER, "the multiplayer lobby");
        break;
      }
      LobbyPageSwitched = 1;
      MenuPageNumber = MENU_PAGE_LOBBY;
      break;
    case ITEM_BACK_TO_GAME:
      if (!GameToReturnTo()) break;
      FireLatch = 1;
      ResumeGameFromMenu();
      StopMusic();
      StopAmbientMusic();
      break;
    case ITEM_CREDITS:
      ShowCredits();
      MenuPageNumber = MENU_PAGE_CREDITS;
      break;
    case ITEM_QUIT:
      QuitRequest = 1;
      break;
    default:
      break;
  }
}

void SetupNewGameScreen() {
  FreeMenuPageTexture();
  if (RenderDevice)
    InterfaceTextures[MENU_SLOT_PAGE] =
        CreateMdlTexture("textures/Interface/new_game.dds", 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 0);
  for (const PageImage& i : kNewGameImages) SetMenuImage(i.id, MENU_SLOT_PAGE, i.left, i.top, i.width, i.height);
  for (MenuCheckBox& b : MenuCheckBoxes) b = MenuCheckBox();
  const float sx = DesignScaleX(), sy = DesignScaleY();
  for (int i = 0; i < 3; ++i) {
    MenuCheckBox& b = MenuCheckBoxes[i];
    const float top = 382.0f + 33.0f * float(i);
    b.active = b.enabled = 1;
    b.bound = &g_difficultyScratch;
    b.x0 = 420 * sx;
    b.y0 = top * sy;
    b.x1 = (420 + 28) * sx;
    b.y1 = (top + 31) * sy;
    b.id = ITEM_NEW_GAME + i;
  }
  MenuCheckBoxes[1].checked = 1;
}

void DrawNewGameScreen() {
  IDirect3DDevice9* d = RenderDevice;
  const float sx = DesignScaleX(), sy = DesignScaleY();
  // The main menu behind the page darkens to 160/255.
  if (d) {
    if (GameMode == 2) d->SetRenderState(D3DRS_TEXTUREFACTOR, 0xA0A0A0A0);
    d->SetTexture(0, nullptr);
    d->SetPixelShader(nullptr);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    DrawFullScreenQuad(0, 0, 1, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  }
  DrawMenuImage(500, 256 * sx, 256 * sy, SPRITE_BLEND_ALPHA, 0xFFFFFFFF, sx, sy);
  const MenuItemRect start{int32_t(564 * sx), int32_t(522 * sy), int32_t(756 * sx), int32_t(556 * sy)};
  const int32_t x = MenuCursorX(), y = MenuCursorY();
  const bool click = MenuClicked();
  if (start.Contains(x, y)) {
    DrawMenuImage(502, 556 * sx, 524.5f * sy, SPRITE_BLEND_ALPHA, 0xFFFFFFFF, sx, sy);
    if (click) {
      StartNewGame();
      return;
    }
    if (MenuHoverItem != ITEM_NEW_GAME) {
      MenuHoverItem = ITEM_NEW_GAME;
      CallService(g_App.sound.playMenuSound, MENU_SOUND_HOVER);
    }
  } else {
    MenuHoverItem = 0;
  }
  for (int i = 0; i < MENU_CHECK_BOXES; ++i) {
    MenuCheckBox& b = MenuCheckBoxes[i];
    if (!b.active) continue;
    const float fx = float(x), fy = float(y);
    if (click && b.enabled && fx >= b.x0 && fx <= b.x1 && fy >= b.y0 && fy <= b.y1) {
      DifficultyLevel = i;
      if (i < 3)
        for (int j = 0; j < 3; ++j) MenuCheckBoxes[j].checked = 0;
      b.checked = 1;
      CallService(g_App.sound.playMenuSound, MENU_SOUND_TICK);
    }
    if (b.bound) *b.bound = b.checked;
    if (b.checked) DrawMenuImage(501, b.x0, b.y0, SPRITE_BLEND_ALPHA, 0xFFFFFFFF, sx, sy);
  }
}

void StartNewGame() {
  StartupLog("New game Start");
  StopMusic();
  StopAmbientMusic();
  ResetPerGameState();
  ClearInGameTexts();
  // The working slot starts empty: nothing of the previous game stays in it.
  CurrentSaveSlot = WORKING_SAVE_SLOT;
  DeleteSaveSlot(WORKING_SAVE_SLOT);
  MenuPageNumber = MENU_PAGE_GAME;
  FreeSaveLoadScreen();
  FreeMenuPageTexture();
  ReleaseSavePreviewSource();
  g_menuClockKept = false;
  g_GameCalendar = GameCalendar();
  g_GameCalendar.year = 2002, g_GameCalendar.month = 9, g_GameCalendar.day = 29;
  g_GameCalendar.hour = 10, g_GameCalendar.minute = 0, g_GameCalendar.second = 0;
  MusicFade.Start(true, 0.1f);
  if (GameMode == 2) g_Game.DestroyMultyplayer();
  // The first level is read from its files even when it is the level that is
  // loaded (a death on it, then New game): nothing of the game before stays.
  NewGameLoad = 1;
  const bool loaded = LoadLevel(NewGameLevel(), 0);
  PortalCursor = 0;
  if (loaded) TeleportToNextPortal();
  // The frame timing starts again: the play time from 0.
  const uint32_t now = timeGetTime();
  g_FrameTiming.lastRealMinutes = float(double(now) * 0.001 / 60.0);
  g_FrameTiming.lastTickMs = float(now);
  g_FrameTiming.gameTime = g_FrameTiming.previousGameTime = 0;
  StartupLog(loaded ? "New game Ok" : "New game Error");
}

void OpenMenuFromGame() {
  g_menuGameTime = g_FrameTiming.gameTime;
  g_menuClockKept = true;
  CaptureSavePreviewSource();
  SaveSoundStates();
  SetSoundsVolume(-10000);
  ApplyMenuSoundVolumes();
  std::snprintf(currentMusicName, sizeof currentMusicName, "%s", "music//menu.ogg");
  MenuPageNumber = MENU_PAGE_MAIN;
  if (MultiplayerGame()) {
    CallService(g_App.network.multiplayerMenuOpened);
    if (MenuPageNumber == MENU_PAGE_GAME) FreeSaveLoadScreen();
  }
}

void ResumeGameFromMenu() {
  StopMusicStreams();
  if (g_menuClockKept) {
    // The time the menu was open does not pass in the game.
    g_FrameTiming.gameTime = g_FrameTiming.previousGameTime = g_menuGameTime;
    g_menuClockKept = false;
  }
  RestoreSoundStates();
  MenuPageNumber = MENU_PAGE_GAME;
  FreeSaveLoadScreen();
  ReleaseSavePreviewSource();
}
