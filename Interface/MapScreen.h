#pragma once
// Full-screen pages over the running game: the map screen (action 42), the
// level's map picture over a dimmed frame with a pulsing marker where the
// player stands, and the pages level triggers open: the four-way choice page
// (kind 1) and the keypad pages (kinds 2 to 4) on which the player clicks
// picture tiles to enter a code; a right code sets a global level flag.
#include <cstdint>

constexpr int MAP_SLOT_PICTURE = 10, MAP_SLOT_FRAME = 11;

struct MapScreenState {
  float pulse = 0;
  uint8_t rising = 1;
};
extern MapScreenState g_MapScreen;

struct LayoutState {
  uint8_t entered = 0;
  int16_t tiles[5] = {};
  uint8_t answer = 0, choosing = 1, blink = 0;
  float blinkTime = 0, promptY = 0;
  int32_t answerFlag = 102;
};
extern LayoutState g_Layout;

// The marker's design point for a view position (x, z) with the level's
// corners; false when the world corners span nothing.
bool MapMarkerPoint(float x, float z, float* u, float* v);

void ToggleMapScreen();
void LoadMapTextures();
void FreeMapScreenTextures();
void DrawMapScreen();

// A trigger opens (on) or closes a page of kind 1..4.
void SetFullScreenLayout(int kind, int on);
void SetupFullScreenLayout();
void DrawFullScreenLayout();
void DrawKeypadLayout2();
void DrawKeypadLayout3();
void DrawKeypadLayout4();
// One click at (x, y) on the open keypad page (the page's input of a frame).
void KeypadClick(int32_t x, int32_t y);
