#pragma once
// A line of a UTF-16 text table shown on the screen by the level's interface:
// placed in screen fractions, wrapped at a row width or not, flashing, fading
// and typed out by its count of shown characters.
#include <cstdint>
#include <string>

#include "ScriptInterface/SIElement.h"

class CGameFont;

// The font of a game-font table index: 0..15 the numbered fonts, 17 the start-up
// (system) font; null for an empty entry or another index.
CGameFont* SIGameFont(int32_t index);

class SIStaticText {
 public:
  SIStaticText() = default;  // for loading
  // Loads the text; font 0, or the start-up font when there is no font 0.
  SIStaticText(const std::string& name, const std::string& file, int32_t line);

  // Reads the line (a backslash and n become a line break); shown characters =
  // its length. A missing line is logged and leaves the text empty.
  void LoadText();
  // The font of the index when it is 0..15 and exists, else the start-up font.
  void SetFont(int32_t index);
  void Draw(float dt);
  void StartColorFade(const ARGBColor& end, float speed);

  std::string fileName;
  int32_t line = 0;
  std::u16string text;
  std::string name;
  ARGBColor colour;
  bool visible = true;
  float x = 0, y = 0;
  float rowWidth = -1, rowHeight = 1;
  bool flashing = false;
  float flashHalfPeriod = 0, flashTimer = 0;
  bool fading = false;
  ARGBColor fadeStart, fadeEnd;
  float fadeSpeed = 0, fadeProgress = 0;
  int32_t shownChars = 0;
  int32_t fontIndex = 0;
  CGameFont* font = nullptr;
};
