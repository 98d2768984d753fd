/*
 * Loads one line of a text table, turns its written line breaks into real ones and draws the
 * leading part of it. Loading sets shownChars to the full length, and code that types the text out
 * lowers that count afterwards. Each draw steps the flash first, then the colour fade, and then
 * prints with the resulting colour.
 */
#include "ScriptInterface/SIStaticText.h"

#include <vector>

#include "Misc/LogMgr.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/TextTables.h"

CGameFont* SIGameFont(int32_t index) {
  if (index >= 0 && index < GAME_FONTS) return GameFonts[index];
  if (index == 17) return SystemFont;
  return nullptr;
}

SIStaticText::SIStaticText(const std::string& n, const std::string& file, int32_t l) : fileName(file), line(l), name(n) {
  LoadText();
  fontIndex = 0;
  font = GameFonts[0] ? GameFonts[0] : SystemFont;
}

void SIStaticText::LoadText() {
  std::vector<char16_t> buffer(TEXT_BUFFER_CHARS, 0);
  LoadTextById(fileName.c_str(), line, buffer.data());
  std::u16string raw(buffer.data());
  text.clear();
  if (raw.empty()) {
    LOG_MSG(3, "addStaticTextFromUniFile(...) file[" + fileName + "] or line [" + std::to_string(line) + "] not found");
    shownChars = 0;
    return;
  }
  for (size_t i = 0; i < raw.size(); ++i) {
    // The pair is two characters in the table and becomes one here, so shownChars counts it once.
    // A backslash at the very end is kept as it is.
    if (raw[i] == u'\\' && i + 1 < raw.size() && raw[i + 1] == u'n') {
      text.push_back(u'\n');
      ++i;
    } else {
      text.push_back(raw[i]);
    }
  }
  shownChars = int32_t(text.size());
}

void SIStaticText::SetFont(int32_t index) {
  fontIndex = index;
  // Index 17 is outside the table and so also ends at SystemFont, through the fallback below.
  CGameFont* f = index >= 0 && index < GAME_FONTS ? GameFonts[index] : nullptr;
  font = f ? f : SystemFont;
}

void SIStaticText::StartColorFade(const ARGBColor& end, float speed) {
  fadeStart = colour;
  fadeEnd = end;
  fadeSpeed = speed;
  fadeProgress = 0;
  fading = true;
}

void SIStaticText::Draw(float dt) {
  if (shownChars <= 0 || !font) return;
  FlushSIQuadBatch();  // the images before it draw first
  if (size_t(shownChars) > text.size()) shownChars = int32_t(text.size());
  // A frame hidden by the flash returns before the fade step, so the fade stands still meanwhile.
  if (!SIFlashStep(flashing, flashHalfPeriod, flashTimer, dt)) return;
  SIFadeStep(fading, fadeStart, fadeEnd, fadeSpeed, fadeProgress, colour, dt);
  const uint32_t packed = PackARGB(colour);
  const std::u16string shown = text.substr(0, size_t(shownChars));
  const float px = ScreenWidth * x, py = ScreenHeight * y;
  if (rowWidth != -1)
    font->DrawTextWrapped(px, py, packed, shown.c_str(), ScreenWidth * rowWidth, ScreenHeight * rowHeight, 128);
  else
    font->DrawTextW(px, py, packed, shown.c_str(), 128);
}
