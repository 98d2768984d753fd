/*
 * Runs the front-end menus: UpdateMenus picks the open page each frame, draws it and lets it
 * handle its input, with a full-screen layout going before any page. Pictures are found in two
 * steps, from image id to interface slot and from slot to texture handle, where -1 marks an empty
 * slot. An empty atlas slot makes UpdateMenus load both sheets again when it reaches a menu page.
 * Typed characters go to the fields whose flags are set, and WireInterfaceServices offers these
 * functions to other code through g_App.menus.
 */
#include "Interface/Menus.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "App/Input.h"
#include "Combat/Bullets.h"
#include "Control/GameMgr.h"
#include "Interface/ApplyOptions.h"
#include "Interface/InGameTexts.h"
#include "Interface/MainMenu.h"
#include "Interface/MapScreen.h"
#include "Interface/OptionsScreen.h"
#include "Interface/SaveLoadScreen.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "Render/RenderDevice.h"
#include "Render/Sprites.h"
#include "Render/ImagesAhead.h"
#include "Render/TextureTables.h"
#include "Sound/Video.h"
#include "tools/WeaponSlots.h"

int32_t MenuHoverItem = 0;
int32_t FullScreenLayoutKind = 0;
uint8_t LobbyPageSwitched = 0;
uint8_t MenuBackdropShown = 0;
uint8_t MenuTextFields[MENU_TEXT_FIELDS] = {};
int32_t MenuFragLimit = 50;
int32_t MenuTimeLimit = 30;

namespace {

char g_field2[256] = {};
// Four bytes hold three digits and the terminator, so a typed limit ends at 999.
char g_fragText[4] = {};
char g_timeText[4] = {};

// The menu images the save and load screens and the layouts share.
struct ImageRow {
  int id, slot, left, top, width, height;
};
// Layout pages and the map screen point some of these ids at other textures. LoadMenuTextures
// applies the whole table again, which brings the menus' own cuts back.
constexpr ImageRow kMenuImages[] = {
    {400, MENU_SLOT_ATLAS, 0, 0, 1024, 768},  {200, MENU_SLOT_SAVE_LOAD, 0, 0, 1024, 768},
    {201, MENU_SLOT_SAVE_LOAD, 0, 788, 1024, 48}, {202, MENU_SLOT_SAVE_LOAD, 0, 840, 1024, 48},
    {203, MENU_SLOT_SAVE_LOAD, 0, 892, 192, 31},  {204, MENU_SLOT_SAVE_LOAD, 0, 928, 192, 31},
    {205, MENU_SLOT_SAVE_LOAD, 0, 964, 192, 31},  {402, 3, 0, 0, 512, 384},
    {403, MENU_SLOT_SAVE_LOAD, 0, 961, 346, 63},  {404, 3, 878, 962, 146, 62},
    {405, 3, 0, 960, 24, 24},                     {406, MENU_SLOT_SAVE_LOAD, 454, 624, 180, 63},
    {407, MENU_SLOT_SAVE_LOAD, 634, 624, 168, 63}};

// Each index is checked before it is used, so an unknown id, an empty slot or a bad handle gives
// null and DrawMenuImage draws nothing.
IDirect3DTexture9* ImageTexture(int id) {
  if (id < 0 || id >= MENU_IMAGE_COUNT) return nullptr;
  const int32_t slot = MenuImages[id].textureSlot;
  if (slot < 0 || slot >= INTERFACE_TEXTURE_SLOTS) return nullptr;
  const int32_t handle = InterfaceTextures[slot];
  if (handle < 0 || handle >= TEXTURE_SLOTS) return nullptr;
  return TextureSlots[handle].texture;
}

void ReleaseInterfaceSlot(int slot) {
  if (InterfaceTextures[slot] >= 0) ReleaseTextureSlot(InterfaceTextures[slot]);
  InterfaceTextures[slot] = -1;
}

int LoadInterfaceTexture(const char* file) {
  if (!RenderDevice) return -1;
  return CreateMdlTexture(file, 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 1);
}

// A limit field's text as a number (its leading digits), 0 stored as 1.
int32_t LimitFromText(const char* text) {
  // Parsing stops at the first non-digit, so "12a" gives 12, while an empty text gives 0 and is
  // stored as 1.
  const long v = std::strtol(text, nullptr, 10);
  return v == 0 ? 1 : int32_t(v);
}

}  // namespace

float DesignScaleX() { return ScreenWidth / 1024.0f; }
float DesignScaleY() { return ScreenHeight / 768.0f; }

int32_t MenuCursorX() { return g_ViewAngles.cursorX; }
int32_t MenuCursorY() { return g_ViewAngles.cursorY; }
bool MenuClicked() { return MouseButtonEdge[0] != 0; }

MenuTextBuffer MenuTextFieldBuffer(int field) {
  switch (field) {
    case 0: return {GameConfig.playerName, int(PLAYER_NAME_MAX)};
    case 1: return {GameConfig.gameName, int(sizeof GameConfig.gameName)};
    case 2: return {g_field2, int(sizeof g_field2)};
    case 3: return {g_fragText, int(sizeof g_fragText)};
    case 4: return {g_timeText, int(sizeof g_timeText)};
    // An unknown field gets a null buffer, which MenuTextInputChar refuses.
    default: return {nullptr, 0};
  }
}

void ReportMenuItemMissing(int item, const char* what) {
  // The set lives for the whole run, so an item reported once stays silent even if it is chosen
  // with another text.
  static std::set<int> reported;
  if (!reported.insert(item).second) return;
  LOG_MSG(2, "Menu item " + std::to_string(item) + ": " + what + " is not part of this build; the item does nothing");
}

void DrawMenuImage(int id, float x, float y, uint8_t blend, uint32_t colour, float sx, float sy) {
  IDirect3DTexture9* t = ImageTexture(id);
  if (!t) return;
  DrawSprite(t, x, y, &MenuImages[id].rect, blend, 0, colour, sx, sy, 0, 0, 0);
}

void DrawImageText(const char* text, float x, float y, float scaleX, float scaleY, uint32_t colour) {
  if (!text) return;
  const float sx = DesignScaleX(), sy = DesignScaleY();
  // Only the starting point is rounded down to a pixel. The pen then advances by unrounded glyph
  // widths, so the spacing error does not add up along the text.
  float penX = std::floor(x * sx);
  const float penY = std::floor(y * sy);
  for (const char* c = text; *c; ++c) {
    const int code = uint8_t(*c);
    if (code < 32 || code > 127) break;
    // "A" is code 65 and uses image 47; the range test above keeps ids within 14 to 109.
    const int id = code - 18;
    DrawMenuImage(id, penX, penY, SPRITE_BLEND_ALPHA, colour, sx * scaleX, sy * scaleY);
    penX += float(MenuImages[id].rect.width) * sx * scaleX;
  }
}

void MenuTextInputChar(char* text, int capacity, uint8_t ch) {
  if (!text || capacity <= 0) return;
  // The search for the terminator is bounded by the capacity, so an unterminated buffer is not
  // read past its end.
  const size_t length = strnlen(text, size_t(capacity));
  if (ch == 8) {
    if (length > 0) text[length - 1] = 0;
    return;
  }
  if (ch == 13) {
    // The two flags are noted before the loop clears them all; otherwise Enter could not tell
    // which limits were being edited. The text passed in is left unchanged.
    const bool frag = MenuTextFields[3] != 0, time = MenuTextFields[4] != 0;
    for (uint8_t& f : MenuTextFields) f = 0;
    if (frag) MenuFragLimit = LimitFromText(g_fragText);
    if (time) MenuTimeLimit = LimitFromText(g_timeText);
    return;
  }
  // One byte stays reserved for the terminator: a buffer of 4 takes three characters and drops the
  // fourth.
  if (length + 1 < size_t(capacity)) {
    text[length] = char(ch);
    text[length + 1] = 0;
  }
}

bool MenuTextEntryChar(uint8_t ch) {
  // Enter ends the editing of every field at once (and reads both limits), so
  // the fields after the first see their flags cleared.
  bool taken = false;
  for (int f = 0; f < MENU_TEXT_FIELDS; ++f) {
    if (!MenuTextFields[f]) continue;
    // A "|" in the server's name would split its discovery answer.
    if (f == 1 && ch == '|') {
      // The character still counts as taken although it is not stored, so the caller sees it as
      // handled.
      taken = true;
      continue;
    }
    const MenuTextBuffer b = MenuTextFieldBuffer(f);
    MenuTextInputChar(b.text, b.capacity, ch);
    taken = true;
  }
  return taken;
}

void FreeMenuPageTexture() { ReleaseInterfaceSlot(MENU_SLOT_PAGE); }

void CloseMenuPage() {
  FireLatch = 1;
  FreeMenuPageTexture();
}

bool CloseMenuSubPage() {
  if (FullScreenLayoutKind == 0) return false;
  // The kind must be cleared as well as the texture, or UpdateMenus would go on drawing the layout
  // instead of the menu page.
  FullScreenLayoutKind = 0;
  CloseMenuPage();
  return true;
}

void FreeSaveLoadScreen() {
  ReleaseInterfaceSlot(MENU_SLOT_ATLAS);
  ReleaseInterfaceSlot(MENU_SLOT_SAVE_LOAD);
  ReleaseSlotPreview();
  CallService(g_App.network.deleteNetMenu);
}

namespace {
// The menu's two sheets, in the order LoadMenuTextures makes them.
constexpr const char* kMenuAtlasFile = "textures/Interface/interface.dds";
constexpr const char* kSaveLoadFile = "textures/Interface/save_load.dds";
}  // namespace

// Uses the same two path constants as LoadMenuTextures, so the names queued here agree with the
// names loaded later.
void DecodeMenuSheetsAhead() { DecodeTexturesAhead({kMenuAtlasFile, kSaveLoadFile}); }

void LoadMenuTextures() {
  StopAllBulletSounds();
  // Releasing both sheets first means a load triggered by an empty atlas slot does not overwrite a
  // handle still held in the save and load slot.
  FreeSaveLoadScreen();
  if (InterfaceTextures[MENU_SLOT_ATLAS] == -1) InterfaceTextures[MENU_SLOT_ATLAS] = LoadInterfaceTexture(kMenuAtlasFile);
  if (InterfaceTextures[MENU_SLOT_SAVE_LOAD] == -1)
    InterfaceTextures[MENU_SLOT_SAVE_LOAD] = LoadInterfaceTexture(kSaveLoadFile);
  for (const ImageRow& r : kMenuImages) SetMenuImage(r.id, r.slot, r.left, r.top, r.width, r.height);
  CallService(g_App.network.initMultiplayerMenu);
  if (GameMode == 2) SetMainMenuItems();
}

void UpdateMenus() {
  RunPendingApplyOptions();
  // Cleared before the early returns, so a frame that draws no menu page does not keep the
  // previous frame's value.
  MenuBackdropShown = 0;
  // Tested before the game mode and the page, so a layout shows in every mode and hides the menu
  // beneath it.
  if (FullScreenLayoutKind != 0) {
    DrawFullScreenLayout();
    if (RenderDevice) SpriteStatesAfter(RenderDevice);
    return;
  }
  if (GameMode == 1 || GameMode == 3 || GameMode == 4) return;
  const int32_t page = MenuPageNumber;
  if (page == MENU_PAGE_GAME) {
    if (!VideoPlaying) UpdateMenuVideo(page);
    return;
  }
  if (VideoPlaying) return;
  // The backdrop video runs behind the main menu and the credits: started,
  // drawn and looped there, stopped on every other page. Once its frames are
  // drawn it stands in the place of the menu's background picture.
  const bool shown = MenuVideoShown();
  UpdateMenuVideo(page);
  // The video must be shown both before and after its update. On the frame where it starts or
  // stops, the background picture is drawn instead.
  MenuBackdropShown = shown && MenuVideoShown() ? 1 : 0;
  if (InterfaceTextures[MENU_SLOT_ATLAS] == -1) LoadMenuTextures();
  switch (page) {
    case MENU_PAGE_SAVE:
    case MENU_PAGE_LOAD:
      DrawSaveLoadScreen();
      return;
    case MENU_PAGE_LOBBY:
      if (g_App.network.drawMultiplayerLobby)
        g_App.network.drawMultiplayerLobby();
      else
        MenuPageNumber = MENU_PAGE_MAIN;  // no lobby in this build: back to the main menu
      return;
    case MENU_PAGE_OPTIONS:
      UpdateOptions();
      if (RenderDevice) SpriteStatesAfter(RenderDevice);
      return;
    case MENU_PAGE_CREDITS:
      DrawCreditsScreen();
      if (RenderDevice) SpriteStatesAfter(RenderDevice);
      return;
    default:
      break;
  }
  const float sx = DesignScaleX(), sy = DesignScaleY();
  // Only the main menu, the new game page and unlisted page numbers get here; the other pages have
  // returned after their own drawing.
  if (!MenuBackdropShown) DrawMenuImage(400, 0, 0, SPRITE_BLEND_NONE, 0xFFFFFFFF, sx, sy);
  if (GameMode == 2) DrawMenuImage(510, 470 * sx, 120 * sy, SPRITE_BLEND_NONE, 0xFFFFFFFF, sx, sy);
  if (page == MENU_PAGE_NEW_GAME)
    DrawNewGameScreen();
  else
    RunMainMenu();
  if (RenderDevice) SpriteStatesAfter(RenderDevice);
}

void MenuEscape(int page) {
  switch (page) {
    case MENU_PAGE_GAME:
      OpenMenuFromGame();
      break;
    case MENU_PAGE_MAIN:
      // With no game to go back to, Escape on the main menu does nothing.
      if (GameToReturnTo()) ResumeGameFromMenu();
      break;
    case MENU_PAGE_NEW_GAME:
      FreeMenuPageTexture();
      MenuPageNumber = MENU_PAGE_MAIN;
      break;
    case MENU_PAGE_OPTIONS:
      EscapeOptions();
      break;
    case MENU_PAGE_CREDITS:
      EndCredits();
      MenuPageNumber = MENU_PAGE_MAIN;
      break;
    // Save, load and lobby have no case of their own and simply go back to the main menu.
    default:
      MenuPageNumber = MENU_PAGE_MAIN;
      break;
  }
}

void ResetMenuState(int page) {
  MenuPageNumber = page;
  MenuHoverItem = 0;
}

void WireInterfaceServices() {
  SetService(g_App.menus.updateMenus, UpdateMenus);
  SetService(g_App.menus.decodeMenuSheetsAhead, DecodeMenuSheetsAhead);
  SetService(g_App.menus.menuEscape, MenuEscape);
  // Clearing the flags this way ends editing without reading the limit fields, unlike Enter.
  SetService(g_App.menus.clearTextEntry, [] {
    for (uint8_t& f : MenuTextFields) f = 0;
  });
  SetService(g_App.menus.textEntryChar, MenuTextEntryChar);
  SetService(g_App.menus.closeMenuSubPage, CloseMenuSubPage);
  SetService(g_App.menus.drawImageText, DrawImageText);
  WireInGameScreenServices();
}
