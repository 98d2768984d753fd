#pragma once
// The front-end menus: an immediate-mode screen system. Every frame the frame
// renderer's 2D pass calls UpdateMenus, which looks at the menu page
// (MenuPageNumber, Control/GameMgr.h), draws that page from the shared tables
// (the interface textures, MenuImages and MenuItemRects of
// load3d/LoadingScreen.h) and runs the page's mouse input in the same call.
// Layouts are given on a 1024 x 768 design grid scaled to the back buffer.
// Main thread only; nothing is allocated per frame.
#include <cstdint>

#include "load3d/LoadingScreen.h"

// The menu pages.
enum MenuPage : int32_t {
  MENU_PAGE_GAME = 0,
  MENU_PAGE_MAIN = 1,
  MENU_PAGE_SAVE = 2,
  MENU_PAGE_LOAD = 3,
  MENU_PAGE_LOBBY = 4,
  MENU_PAGE_OPTIONS = 5,
  MENU_PAGE_CREDITS = 6,
  MENU_PAGE_NEW_GAME = 7,
};

// Interface texture slots of the front end.
constexpr int MENU_SLOT_SAVE_LOAD = 2;   // "textures/Interface/save_load.dds"
constexpr int MENU_SLOT_PAGE = 14;       // the background of the open page
constexpr int MENU_SLOT_ATLAS = 15;      // "textures/Interface/interface.dds"

// Menu sounds (indices into the menu sound list, Sound/Sound.h PlayMenuSound).
constexpr int MENU_SOUND_TICK = 4;   // "sounds/menu/galka_on.wav"
constexpr int MENU_SOUND_HOVER = 6;  // "sounds/menu/line1.wav"

// The design grid's scale: back-buffer pixels per design unit.
float DesignScaleX();
float DesignScaleY();

// The frame's cursor in back-buffer pixels and whether the left button went
// down this frame (the input's edge flag).
int32_t MenuCursorX();
int32_t MenuCursorY();
bool MenuClicked();

// The item the cursor was last on (0: none); a new one plays the hover sound.
extern int32_t MenuHoverItem;
// The full-screen layout shown over everything (0: none); set by the layouts.
extern int32_t FullScreenLayoutKind;
// Set by the main menu's multiplayer item: the lobby opens on its search.
extern uint8_t LobbyPageSwitched;

// The five text fields of the multiplayer lobby: while a field's flag is set,
// typed characters go to its buffer. Fields 3 and 4 hold the frag and time
// limits as digits, read into MenuFragLimit and MenuTimeLimit on Enter; field
// 0 is the player's name (GameConfig.playerName, 19 characters), field 1 the
// server's name (GameConfig.gameName, 31 characters, "|" refused).
constexpr int MENU_TEXT_FIELDS = 5;
extern uint8_t MenuTextFields[MENU_TEXT_FIELDS];
struct MenuTextBuffer {
  char* text;
  int capacity;  // bytes, the terminator included
};
MenuTextBuffer MenuTextFieldBuffer(int field);
extern int32_t MenuFragLimit;  // 50 at start
extern int32_t MenuTimeLimit;  // minutes, 30 at start

// The frame's menu work (the page's drawing and input).
void UpdateMenus();
// The menu backdrop video was drawn this frame (the main menu and the credits
// then leave their background picture out).
extern uint8_t MenuBackdropShown;
// Loads the menu atlases into slots 15 and 2 (when empty) and sets the menu
// images and the main menu's items; run whenever slot 15 is found empty.
void LoadMenuTextures();
// Queues the decoding of the sheets LoadMenuTextures makes on worker threads
// (Render/ImagesAhead.h), for a start to the main menu while its window and
// display device are made; the textures take the decoded images.
void DecodeMenuSheetsAhead();
// Releases the menu atlases (slots 15 and 2), the save preview and the
// multiplayer menu's textures.
void FreeSaveLoadScreen();
// Releases the page background (slot 14).
void FreeMenuPageTexture();
// Closes a full-screen page: the fire key is latched and slot 14 released.
void CloseMenuPage();

// One typed character applied to a zero-terminated text of `capacity` bytes:
// Backspace removes the last character, Enter ends every field's editing (and
// reads the limit fields), any other character is appended while it fits.
void MenuTextInputChar(char* text, int capacity, uint8_t ch);
// The window procedure's typed character: given to every field being edited;
// true when one was.
bool MenuTextEntryChar(uint8_t ch);

// An 8-bit text drawn with one menu image per character (code - 18), from the
// design point (x, y), stopping at the first character below 32 or above 127.
void DrawImageText(const char* text, float x, float y, float scaleX, float scaleY, uint32_t colour);
// A menu image drawn at screen (x, y) scaled by (sx, sy): nothing when its slot
// or texture is missing.
void DrawMenuImage(int id, float x, float y, uint8_t blend, uint32_t colour, float sx, float sy);

// What Escape does on a menu page (the window procedure has handled its own
// cases, the text fields and a full-screen layout before).
void MenuEscape(int page);
// Closes an open full-screen layout (true when one was open).
bool CloseMenuSubPage();
// The menus start over on a page (0: none, the game view) with no item under
// the cursor.
void ResetMenuState(int page);

// Reports once in the log that a menu item leads to a screen this build does
// not have yet (the item does nothing).
void ReportMenuItemMissing(int item, const char* what);

// The front end's services: updateMenus, menuEscape, clearTextEntry,
// textEntryChar, closeMenuSubPage and drawImageText.
void WireInterfaceServices();
// The in-game screens' part of the group (Interface/InGameWiring.cpp).
void WireInGameScreenServices();
