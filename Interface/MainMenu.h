#pragma once
// The main menu (page 1): eight stacked items, each a rectangle showing a
// highlight image while the cursor is on it; and the new-game page (page 7):
// three difficulty boxes and a start button over the dimmed main menu, whose
// start resets the per-game state and loads the first level.
#include <cstdint>

// The main menu's items.
enum MainMenuItem : int32_t {
  ITEM_NEW_GAME = 50,
  ITEM_LOAD = 51,
  ITEM_SAVE = 52,
  ITEM_OPTIONS = 53,
  ITEM_MULTIPLAYER = 54,
  ITEM_BACK_TO_GAME = 55,
  ITEM_CREDITS = 56,
  ITEM_QUIT = 57,
};

// The first level of a new game ("levels/glacier_tavek/glacier_tavek.txt" in
// game mode 2).
const char* NewGameLevel();

// Sets the eight items' rectangles and highlight images and the title image
// (510) for the back buffer's size.
void SetMainMenuItems();
// The items' step: hover, highlight, sound and the clicked item's action.
void RunMainMenu();
// Whether the save item is offered this frame (no multiplayer game, saving not
// blocked).
bool SaveItemOffered();
// A game to return to or save: a level is loaded and the hero lives.
bool GameToReturnTo();

// The check boxes of the new-game page (shared with the options screens): a
// box's checked flag is written to its bound variable every frame.
constexpr int MENU_CHECK_BOXES = 16;
struct MenuCheckBox {
  uint8_t active = 0, enabled = 0, checked = 0;
  int32_t* bound = nullptr;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // screen pixels
  int32_t id = 0;
};
extern MenuCheckBox MenuCheckBoxes[MENU_CHECK_BOXES];

void SetupNewGameScreen();
void DrawNewGameScreen();
// The new game itself: the per-game state reset, the working slot emptied, the
// calendar and clocks started and the first level loaded.
void StartNewGame();

// Resumes the game from the menu (Escape on the main menu, item 55): the
// remembered sounds restart, the game clock goes on from where the menu
// opened, the menu textures go.
void ResumeGameFromMenu();
// Escape in the game: the frame is kept for a save, the sounds are silenced and
// the main menu opens.
void OpenMenuFromGame();
