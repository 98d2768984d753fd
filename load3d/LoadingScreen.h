#pragma once
// The loading screen that the level loader draws while it works (no frame of
// the main loop runs then): a full-screen picture, a progress bar and the
// level's help text, laid out for 1024 x 768 and scaled to the screen.
#include <cstdint>

#include "Render/Sprites.h"

// The interface texture table and the menu images cut from its textures,
// shared by the loading screen, the HUDs, the menus and the lobby. Slot 15
// holds the loading picture while a level loads (images 510, 511 and 512 the
// empty bar, the background and the full bar) and the main menu's atlas
// otherwise: the loading screen empties the slot when it ends, and the menus
// load their atlas and set their images again whenever they find it empty.
constexpr int INTERFACE_TEXTURE_SLOTS = 64;
constexpr int LOADING_TEXTURE_SLOT = 15;
constexpr int MENU_IMAGE_COUNT = 1024;
struct MenuImage {
  int32_t textureSlot = -1;
  SpriteRect rect{0, 0, 0, 0};
  int32_t x = 0, y = 0;  // a draw position some layouts keep with the image
};
extern int32_t InterfaceTextures[INTERFACE_TEXTURE_SLOTS];  // texture slots, -1 empty
extern MenuImage MenuImages[MENU_IMAGE_COUNT];
// Stores the image's slot and source rectangle (the draw position stays).
void SetMenuImage(int index, int32_t textureSlot, int32_t x, int32_t y, int32_t w, int32_t h);

// The clickable rectangles of the menus and screens by item id, in screen
// pixels; a point is inside when left <= x <= right and top <= y <= bottom.
constexpr int MENU_ITEM_RECT_COUNT = 1024;
struct MenuItemRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool Contains(int32_t x, int32_t y) const { return left <= x && x <= right && top <= y && y <= bottom; }
};
extern MenuItemRect MenuItemRects[MENU_ITEM_RECT_COUNT];
// Stores the rectangle unchanged (an id outside the table does nothing).
void SetMenuItemRect(int id, int32_t left, int32_t top, int32_t right, int32_t bottom);

// The loading screen is active from the first InitLoading on.
extern uint8_t LoadingScreenActive;
// Frames the loading screen has drawn (progress frames and final frames).
extern int32_t LoadingFramesDrawn;
// Set by DeleteLoading: the menus look at it after a level load.
extern uint8_t LevelJustLoaded;
// The text lines of "txt/system.txt" the loaders report their progress with.
extern char16_t LoadingText[4097];
// Puts line `line` of "txt/system.txt" into LoadingText (a map load's progress;
// a missing file or line leaves it as it is).
void ShowMapLoadingText(int line);

void InitLoading();
void ShowLoadingProgress(int total, int step);
void DeleteLoading();
// A load that stops half-way gives the loading picture back without the last
// frame.
void CloseLoadingScreen();

// The part of the full bar (image 512) a progress step shows: the source
// rectangle drawn over the empty bar.
SpriteRect LoadingBarRect(int total, int step);
