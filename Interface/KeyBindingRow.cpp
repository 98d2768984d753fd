/*
 * Runs a table of rows, each editing one byte of a key table, together with the text cache they
 * draw from. Rows are cleared, then added in design units that are scaled to pixels at that
 * moment, then run once per frame. A row's `waitTimer` is its whole state: 0 is idle, above 1 is
 * counting down, and exactly 1 is listening for a key. Texts load on first use and stay until the
 * read flags are reset.
 */
#include "Interface/KeyBindingRow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "App/Input.h"
#include "Interface/Menus.h"
#include "Misc/Services.h"
#include "Render/FrameTiming.h"
#include "Render/GameFont.h"
#include "Render/TextTables.h"

KeyBindingRow KeyBindingRows[KEY_BINDING_ROWS];
uint8_t WorkingKeyTable[128];

namespace {

constexpr int kSystemLines = 400;
constexpr int kTextChars = 96;
constexpr int kKeyCodes = 256;
constexpr int kKeyChars = 40;
char16_t g_systemTexts[kSystemLines][kTextChars];
uint8_t g_systemRead[kSystemLines];
char16_t g_keyNames[kKeyCodes][kKeyChars];
uint8_t g_keyRead[kKeyCodes];
char16_t g_lineBuffer[TEXT_BUFFER_CHARS];
const char16_t kEmpty[1] = {0};

// Goes through the shared line buffer, then cuts the text to `capacity` - 1 characters plus the
// terminator. The buffer is emptied first, so a load that writes nothing gives an empty string,
// not the previous line.
void ReadLine(const char* table, int32_t id, char16_t* out, int capacity) {
  g_lineBuffer[0] = 0;
  LoadTextById(table, id, g_lineBuffer);
  int n = 0;
  for (; n < capacity - 1 && g_lineBuffer[n]; ++n) out[n] = g_lineBuffer[n];
  out[n] = 0;
}

bool Inside(float x, float y, float left, float top, float right, float bottom) {
  return left <= x && x <= right && top <= y && y <= bottom;
}

RECT RectOf(float left, float top, float right, float bottom) {
  return RECT{int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
}

}  // namespace

float MenuFrameScale() {
  const float s = g_FrameTiming.frameFactor;
  // The negated test also catches NaN, which `s <= 0` would let through.
  if (!(s > 0)) return 1.0f;
  return s < 0.0001f ? 0.0001f : s > 2.0f ? 2.0f : s;
}

const char16_t* OptionsText(int32_t id) {
  if (id < 0 || id >= kSystemLines) return kEmpty;
  if (!g_systemRead[id]) {
    ReadLine("txt/system.txt", id, g_systemTexts[id], kTextChars);
    // Set even when the line came back empty, so a missing line is not looked up again every
    // frame.
    g_systemRead[id] = 1;
  }
  return g_systemTexts[id];
}

const char16_t* KeyName(int code) {
  if (code < 0 || code >= kKeyCodes) return kEmpty;
  if (!g_keyRead[code]) {
    ReadLine("txt/key_tokens.txt", code, g_keyNames[code], kKeyChars);
    g_keyRead[code] = 1;
  }
  return g_keyNames[code];
}

void ResetOptionsTexts() {
  std::memset(g_systemRead, 0, sizeof g_systemRead);
  std::memset(g_keyRead, 0, sizeof g_keyRead);
}

CGameFont* OptionsFont() { return SystemFont; }

void ClearKeyBindingRows() {
  for (KeyBindingRow& r : KeyBindingRows) r.used = 0;
}

void AddKeyBindingRow(float left, float top, float right, uint8_t* key, uint8_t, int32_t text, uint8_t centred,
                      uint8_t twoLine, float lineHeight) {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  for (KeyBindingRow& r : KeyBindingRows) {
    if (r.used) continue;
    // Clearing rows only drops `used`, so the full reset here keeps an old wait from carrying over
    // into the new row.
    r = KeyBindingRow();
    r.used = 1;
    r.key = key;
    r.left = left * sx;
    r.top = top * sy;
    r.right = right * sx;
    r.text = text;
    r.centred = centred;
    r.twoLine = twoLine;
    r.lineHeight = lineHeight * sy;
    return;
  }
}

KeyRowLayout LayOutKeyRow(const KeyBindingRow& row, float fontRowHeight) {
  KeyRowLayout l{};
  // With a line height of 20, a font height of 16 stacks the key name 20 below the label. A height
  // of 30 puts them side by side with a text height of 30, and 50 is capped at 40.
  const bool stacked = row.twoLine && fontRowHeight <= row.lineHeight;
  l.textHeight = std::max(row.lineHeight, std::min(fontRowHeight, 2 * row.lineHeight));
  l.labelTop = row.top;
  if (!row.twoLine || stacked) {
    l.labelLeft = row.left, l.labelRight = row.right;
    l.keyLeft = row.left, l.keyRight = row.right;
    l.keyTop = row.twoLine ? row.top + row.lineHeight : row.top;
    l.textHeight = row.lineHeight;
    l.hitBottom = row.top + row.lineHeight;
  } else {
    const float middle = std::floor((row.left + row.right) / 2);
    l.labelLeft = row.left, l.labelRight = middle;
    l.keyLeft = middle, l.keyRight = row.right;
    l.keyTop = row.top;
    l.hitBottom = row.top + l.textHeight;
  }
  return l;
}

void RunKeyBindingRow(KeyBindingRow& row) {
  const float cx = float(MenuCursorX()), cy = float(MenuCursorY());
  CGameFont* font = OptionsFont();
  const KeyRowLayout layout = LayOutKeyRow(row, font ? font->RowHeight() : row.lineHeight);
  const bool inside = Inside(cx, cy, row.left, row.top, row.right, layout.hitBottom);
  uint32_t colour = 0xFFFFFFFF;
  if (row.waitTimer != 0)
    colour = row.waitingColour;
  else if (inside)
    colour = KEY_ROW_HOVER;
  if (inside && MenuClicked()) {
    // At most one row waits: a second row's click ends the first one's wait.
    for (KeyBindingRow& r : KeyBindingRows) r.waitTimer = 0;
    row.waitingColour = KEY_ROW_WAITING;
    // At scale 1 the count goes from 30 to 1 in 29 calls, the first in the clicking frame itself,
    // and the next call listens.
    row.waitTimer = 30.0f * MenuFrameScale();
  }
  if (font) {
    const char16_t* label = OptionsText(row.text);
    if (row.centred) {
      const RECT r = RectOf(layout.labelLeft, layout.labelTop, layout.labelRight, layout.labelTop + layout.textHeight);
      font->DrawTextCenteredW(colour, label, 128, 0, &r);
    } else {
      font->DrawTextW(row.left, row.top, colour, label, 128);
    }
  }
  const char16_t* keyText;
  if (row.waitTimer == 0) {
    keyText = KeyName(row.key ? *row.key : 0);
  } else if (row.waitTimer > 1) {
    row.waitTimer -= MenuFrameScale();
    // Held at 1 because 0 would mean idle: at scale 2 the step from 2 would otherwise end the wait
    // without a key.
    if (row.waitTimer < 1) row.waitTimer = 1;
    keyText = OptionsText(KEY_PROMPT_TEXT);
  } else {
    const uint8_t k = GetAnyPressedKey();
    if (k != 0) {
      CallService(g_App.sound.playMenuSound, MENU_SOUND_BIND);
      row.waitTimer = 0;
      // The key leaves whichever action held it, shown on these pages or not.
      for (uint8_t& b : WorkingKeyTable)
        if (b == k) b = 0;
      // Must follow the clearing loop, which would otherwise wipe the new binding too.
      if (row.key) *row.key = k;
    }
    keyText = OptionsText(KEY_PROMPT_TEXT);
  }
  if (font) {
    const RECT r = RectOf(layout.keyLeft, layout.keyTop, layout.keyRight, layout.keyTop + layout.textHeight);
    font->DrawTextCenteredW(KEY_ROW_KEY_COLOUR, keyText, 128, 0, &r);
  }
}
