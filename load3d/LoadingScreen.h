#pragma once
// The loading screen that the level loader draws while it works (no frame of
// the main loop runs then): a full-screen picture, a progress bar and the
// level's help text, laid out for 1024 x 768 and scaled to the screen.
#include <cstdint>

#include "Render/Sprites.h"

// The interface texture table and the menu images cut from its textures (the
// least the menus need of them here: slot 15 holds the loading picture, images
// 510, 511 and 512 the empty bar, the background and the full bar).
constexpr int INTERFACE_TEXTURE_SLOTS = 64;
constexpr int LOADING_TEXTURE_SLOT = 15;
constexpr int MENU_IMAGE_COUNT = 1024;
struct MenuImage {
  int32_t textureSlot = -1;
  SpriteRect rect{0, 0, 0, 0};
};
extern int32_t InterfaceTextures[INTERFACE_TEXTURE_SLOTS];  // texture slots, -1 empty
extern MenuImage MenuImages[MENU_IMAGE_COUNT];
void SetMenuImage(int index, int32_t textureSlot, int32_t x, int32_t y, int32_t w, int32_t h);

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
