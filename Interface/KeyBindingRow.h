#pragma once
// The key-binding rows of the options screens: a row shows an action's label
// and the name of the key bound to it; clicked, it waits about 30 frames (so
// the click itself is not taken) and then binds the first key, mouse button or
// wheel turn the input reports. The rows edit `WorkingKeyTable`, which OK
// copies into `ActionKeyTable`. Also the options screens' text cache: the
// lines of "txt/system.txt" and the key names of "txt/key_tokens.txt" (line k
// names key code k), read once per opening, not every frame.
#include <cstdint>

class CGameFont;

struct KeyBindingRow {
  uint8_t used = 0;
  uint8_t* key = nullptr;            // the action's byte in WorkingKeyTable
  float left = 0, top = 0, right = 0;  // screen pixels
  float waitTimer = 0;               // 0: not waiting for a key
  int32_t text = 0;                  // label: line of "txt/system.txt"
  uint32_t waitingColour = 0;        // the label's colour while waiting
  uint8_t centred = 0, twoLine = 0;
  float lineHeight = 0;  // screen pixels
};
constexpr int KEY_BINDING_ROWS = 64;
extern KeyBindingRow KeyBindingRows[KEY_BINDING_ROWS];

// The key map being edited while the options screen is open.
extern uint8_t WorkingKeyTable[128];

// The options screens' menu sounds (besides MENU_SOUND_TICK, 4, and
// MENU_SOUND_HOVER, 6, of Interface/Menus.h).
constexpr int MENU_SOUND_CANCEL = 0;  // "sounds/menu/cancel2.wav"
constexpr int MENU_SOUND_BIND = 1;    // "sounds/menu/Bott1.wav"
constexpr int MENU_SOUND_UNTICK = 5;  // "sounds/menu/galka_off.wav"
constexpr int MENU_SOUND_OK = 8;      // "sounds/menu/click1.wav"

// The line of "txt/system.txt" with the prompt to press a key.
constexpr int32_t KEY_PROMPT_TEXT = 324;
constexpr uint32_t KEY_ROW_WAITING = 0xFFFF0000;
constexpr uint32_t KEY_ROW_HOVER = 0xFF00FF00;
constexpr uint32_t KEY_ROW_KEY_COLOUR = 0xFFC0C0C0;

// Fills the first free row (left, top, right and the line height in design
// units); nothing when all 64 are used. `enabled` is not consulted.
void AddKeyBindingRow(float left, float top, float right, uint8_t* key, uint8_t enabled, int32_t text, uint8_t centred,
                      uint8_t twoLine, float lineHeight);
void ClearKeyBindingRows();
// One frame of a row: its click, its wait and binding, its drawing.
void RunKeyBindingRow(KeyBindingRow& row);

// Where a row's label and key name go, in screen pixels, for a font whose text
// line is `fontRowHeight` high. The key name goes under the label (two-line rows)
// when a line of the font fits the row's line height; otherwise both share one
// line, the label in the left half and the key name in the right half, so that
// at small screen sizes the key name does not run into its label nor the next
// row. `hitBottom` is the bottom of the area that takes the row's click.
struct KeyRowLayout {
  float labelLeft, labelRight, labelTop;
  float keyLeft, keyRight, keyTop;
  float textHeight, hitBottom;
};
KeyRowLayout LayOutKeyRow(const KeyBindingRow& row, float fontRowHeight);

// The frame's step factor of the menus: 30 / the frame rate, in 0.0001..2
// (1 on a fixed 1/30 s step and before any frame was measured).
float MenuFrameScale();

// The texts of the options screens, empty for a line the table lacks.
const char16_t* OptionsText(int32_t id);
const char16_t* KeyName(int code);
// Forgets the texts read, so that the next opening reads the tables again.
void ResetOptionsTexts();
// The font of the options screens (game font 17, the start-up font).
CGameFont* OptionsFont();
