#include "Interface/InGameTexts.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "Control/GameMgr.h"
#include "Interface/Interface2D.h"
#include "Interface/Menus.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/Sprites.h"
#include "Render/TextTables.h"
#include "Sound/Music.h"
#include "Sound/Sound.h"
#include "file_system/file_system.h"

CreditsState g_Credits;
HelpArea g_Help;
DialogLine g_DialogLine;

namespace {

constexpr const char* kCreditsFile = "txt/credits.txt";
constexpr const char* kHelpFile = "txt/levels_help.txt";
constexpr const char* kDialogFile = "txt/dialogs.txt";
constexpr const char* kVoiceName = "sounds/persons/dialogs/0000.wav";

float SceneNow() { return g_FrameTiming.gameTime; }
float ScrollStep() { return g_FrameTiming.smoothFrameFactor > 0 ? g_FrameTiming.smoothFrameFactor : 1.0f; }

size_t TextLength(const char16_t* t, size_t capacity) {
  size_t n = 0;
  while (n < capacity && t[n]) ++n;
  return n;
}

// Copies to capacity and terminates.
void CopyText(char16_t* out, size_t capacity, const char16_t* in) {
  size_t n = 0;
  if (in)
    for (; n + 1 < capacity && in[n]; ++n) out[n] = in[n];
  out[n] = 0;
}

// A text table line into a line buffer of HELP_LINE_CHARS (the table's own
// buffer is larger; the rest is cut).
void LoadLine(const char* table, int32_t id, char16_t* out) {
  static char16_t buffer[TEXT_BUFFER_CHARS];
  buffer[0] = 0;
  LoadTextById(table, id, buffer);
  CopyText(out, HELP_LINE_CHARS, buffer);
}

void StartLine(HelpLine& l) {
  const size_t n = TextLength(l.text, HELP_LINE_CHARS);
  if (n == 0) return;
  l.active = 1;
  l.start = SceneNow();
  l.duration = TextDisplaySeconds(n);
}

bool VoicePlaying(int32_t slot) {
  if (slot < 0 || size_t(slot) >= SoundSlotTable.size() || !SoundSlotTable[size_t(slot)]) return false;
  SoundSlot& s = *SoundSlotTable[size_t(slot)];
  if (!s.buffer) return false;
  DWORD status = 0;
  s.buffer->GetStatus(&status);
  return (status & DSBSTATUS_PLAYING) != 0;
}

void StopVoice() {
  DialogLine& d = g_DialogLine;
  if (d.voice < 0) return;
  if (CheckSoundIndex(d.voice) != -1) {
    StopSound(d.voice);
    if (size_t(d.voice) < SoundSlotTable.size() && SoundSlotTable[size_t(d.voice)])
      SoundSlotTable[size_t(d.voice)]->active = false;
  }
  d.voice = -1;
}

void EndDialogLine() {
  StopVoice();
  FireLatch = 1;
  g_DialogLine.active = 0;
  MusicFade.Start(true, 0.1f);
}

Vec3 ViewPosition() { return Vec3(g_Camera.eye.x, g_Camera.eye.y, g_Camera.eye.z); }

// The help lines' room at the bottom of the view: between the help panel's
// frame in the bottom left (its layout with the hero's abilities ends at
// 0.3640625 of the width, the other one further left) and the weapon plate in
// the bottom right (from 0.6648438 of the width), a margin inside each.
constexpr float kHelpRoomLeft = 0.37f, kHelpRoomRight = 0.66f;
// A row's dark box reaches this far past its text on each side.
constexpr float kHelpBoxPad = 4.0f;
constexpr uint32_t kHelpBox = 0x80000000u, kHelpOutline = 0xFF000000u;

// A help text cut into rows at its spaces, each row as wide as the room
// allows (a single word wider than the room keeps a row of its own). The rows
// of each of the three lines are kept while the text and the room stay.
struct HelpRows {
  std::u16string text;
  float room = -1;
  std::vector<std::u16string> rows;
};
HelpRows g_helpRows[3];

const std::vector<std::u16string>& RowsOf(const CGameFont& font, int line, const char16_t* text, float room) {
  HelpRows& r = g_helpRows[line];
  if (r.room == room && r.text == text) return r.rows;
  r.text = text;
  r.room = room;
  r.rows.clear();
  // The font draws a text up to its first control character.
  size_t length = 0;
  while (text[length] >= 32) ++length;
  const std::u16string_view t(text, length);
  std::u16string row;
  for (size_t at = 0; at < t.size();) {
    const size_t space = std::min(t.find(u' ', at), t.size());
    if (space > at) {
      const std::u16string word(t.substr(at, space - at));
      std::u16string longer = row.empty() ? word : row + u' ' + word;
      if (!row.empty() && font.TextWidthW(longer.c_str()) > room) {
        r.rows.push_back(row);
        longer = word;
      }
      row = longer;
    }
    at = space + 1;
  }
  if (!row.empty()) r.rows.push_back(row);
  return r.rows;
}

// Draws a help line from `top` down and returns the height it took. Each row
// is centred where the help lines are centred (design x 412 to 653), moved
// over as far as it must to stay in the room, on a half-dark box with a dark
// outline round its letters, so it reads on a light floor as on a dark wall.
float DrawHelpRows(CGameFont& font, int line, const char16_t* text, float top, uint32_t colour, float sx) {
  const float left = kHelpRoomLeft * ScreenWidth, right = kHelpRoomRight * ScreenWidth;
  const float centre = (412.0f + 653.0f) / 2.0f * sx;
  const float step = float(TextLineHeight);
  const std::vector<std::u16string>& rows = RowsOf(font, line, text, right - left);
  float y = top;
  for (const std::u16string& row : rows) {
    const float w = font.TextWidthW(row.c_str());
    float x = std::min(centre - w / 2.0f, right - w);
    x = std::floor(std::max(x, left));
    DrawScreenBand(x - kHelpBoxPad, y, w + 2.0f * kHelpBoxPad, step, kHelpBox);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx || dy) font.DrawTextW(x + float(dx), y + float(dy), kHelpOutline, row.c_str(), 128);
    font.DrawTextW(x, y, colour, row.c_str(), 128);
    y += step;
  }
  return y - top;
}

}  // namespace

float TextDisplaySeconds(size_t length) {
  const float seconds = float(length) / 10.0f;
  return seconds < 5.0f ? 4.0f : seconds;
}

std::string DialogVoiceName(int32_t id) {
  if (id < 0 || id > 9999) return std::string();
  char digits[16];
  std::snprintf(digits, sizeof digits, "%4.4d.wav", int(id));
  std::string name = kVoiceName;
  name.replace(name.size() - 8, 8, digits);
  return name;
}

// ---- credits ------------------------------------------------------------------------------

void ShowCredits() {
  CreditsState& c = g_Credits;
  c.rowCount = std::min<uint32_t>(uint32_t(ScreenHeight / 30.0f), CREDITS_ROWS_MAX);
  for (CreditsRow& r : c.rows) {
    r.active = 0;
    r.y = ScreenHeight;
  }
  c.nextRow = 0;
  c.distance = CREDITS_ROW_GAP;
  if (c.file) std::fclose(c.file);
  c.file = ResFOpen(kCreditsFile, "rb");
  if (c.file) std::fseek(c.file, 2, SEEK_SET);
  std::snprintf(currentMusicName, sizeof currentMusicName, "%s", "music//titres.ogg");
  LOG_MSG(1, std::string("Credits start") + (c.file ? "" : " without \"txt/credits.txt\""));
}

// One line of the credits file (UTF-16, CR LF), at most 255 characters kept.
// False at the end of the file.
bool ReadCreditsLine(std::FILE* f, char16_t* out) {
  size_t n = 0;
  bool any = false;
  for (;;) {
    uint8_t b[2];
    if (std::fread(b, 1, 2, f) != 2) break;
    any = true;
    const char16_t ch = char16_t(b[0] | (b[1] << 8));
    if (ch == u'\n') break;
    if (ch == u'\r') continue;
    if (n + 1 < CREDITS_ROW_CHARS) out[n++] = ch;
  }
  out[n] = 0;
  return any;
}

void DrawCreditsScreen() {
  CreditsState& c = g_Credits;
  const float sx = DesignScaleX(), sy = DesignScaleY();
  if (GameMode != 3 && !MenuBackdropShown) DrawMenuImage(400, 0, 0, SPRITE_BLEND_NONE, 0xFFFFFFFFu, sx, sy);
  DrawScreenMultiply(GameMode == 3 ? 0x80808080u : 0x40404040u);
  const float step = ScrollStep() * 1.5f;
  c.distance -= step;
  if (c.distance <= 0 && c.file && c.rowCount > 0) {
    if (std::feof(c.file)) {
      std::clearerr(c.file);
      std::fseek(c.file, 2, SEEK_SET);
    }
    CreditsRow& r = c.rows[c.nextRow];
    if (!ReadCreditsLine(c.file, r.text)) {
      std::clearerr(c.file);
      std::fseek(c.file, 2, SEEK_SET);
      ReadCreditsLine(c.file, r.text);
    }
    r.active = 1;
    r.y = ScreenHeight;
    c.nextRow = uint8_t((c.nextRow + 1) % c.rowCount);
    c.distance = CREDITS_ROW_GAP;
  }
  for (uint32_t i = 0; i < c.rowCount; ++i) {
    CreditsRow& r = c.rows[i];
    if (!r.active) continue;
    if (SystemFont && r.text[0]) {
      RECT rect{0, int32_t(r.y), int32_t(ScreenWidth), int32_t(ScreenHeight)};
      SystemFont->DrawTextCenteredW(0xFFC0C0C0u, r.text, 128, 0, &rect);
    }
    r.y -= step;
  }
}

void EndCredits() {
  if (g_Credits.file) std::fclose(g_Credits.file);
  g_Credits.file = nullptr;
  std::snprintf(currentMusicName, sizeof currentMusicName, "%s", "music//menu.ogg");
}

// ---- help lines ----------------------------------------------------------------------------

void ShowLevelHelp(int32_t id) {
  HelpLine& a = g_Help.line[0];
  a.active = 0;
  g_Help.textId = id;
  LoadLine(kHelpFile, id, a.text);
  StartLine(a);
  LOG_MSG(1, "Level help " + std::to_string(id) + (a.active ? " shown" : " has no text"));
}

void ShowHintText(const char16_t* text) {
  HelpLine& a = g_Help.line[0];
  a.active = 0;
  CopyText(a.text, HELP_LINE_CHARS, text);
  StartLine(a);
}

void ShowPickUpText(const char16_t* text) {
  if (!text || !text[0]) return;
  HelpLine* l = g_Help.line;
  if (l[0].active && l[1].active && l[2].active) UpdateHelpText();
  for (int i = 0; i < 3; ++i) {
    if (l[i].active) continue;
    CopyText(l[i].text, HELP_LINE_CHARS, text);
    StartLine(l[i]);
    return;
  }
}

void UpdateHelpText() {
  HelpLine* l = g_Help.line;
  const bool a = l[0].active != 0, b = l[1].active != 0, c = l[2].active != 0;
  if ((!a && (b || c)) || (a && b && c)) {
    l[0] = l[1];
    l[1] = l[2];
    l[2].active = 0;
  } else if (a && !b) {
    l[1] = l[2];
    l[2].active = 0;
  }
}

void DrawHelpText() {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  const uint32_t colour = GameMode == 1 ? 0xFFF1C059u : 0xFFFFFFFFu;
  const float now = SceneNow();
  float top = std::floor(660.0f * sy);
  for (int i = 0; i < 3; ++i) {
    HelpLine& l = g_Help.line[i];
    if (!l.active) continue;
    if (SystemFont) top += DrawHelpRows(*SystemFont, i, l.text, top, colour, sx);
    if (now - l.start > l.duration) {
      l.active = 0;
      if (i < 2) UpdateHelpText();
    }
  }
}

// ---- dialog line ---------------------------------------------------------------------------

void PlayDialogLine(int32_t id) {
  DialogLine& d = g_DialogLine;
  d.active = 0;
  LoadLine(kDialogFile, id, d.text);
  const size_t n = TextLength(d.text, HELP_LINE_CHARS);
  if (n > 0) {
    MusicFade.Start(false, 0.1f);
    d.active = 1;
    d.start = SceneNow();
    d.duration = TextDisplaySeconds(n);
  }
  StopVoice();
  LOG_MSG(1, "Dialog line " + std::to_string(id) + (d.active ? " shown" : " has no text"));
  const std::string voice = DialogVoiceName(id);
  if (voice.empty()) {
    LOG_MSG(2, "Dialog line " + std::to_string(id) + " has no voice (ids above 9999 have none)");
    return;
  }
  if (CheckSoundIndex(0) == -1) return;  // sound is off
  const Vec3 at = ViewPosition();
  const int slot = LoadSound(voice.c_str(), 80.0f, 5000.0f, 0, false, &at, 0, false, true);
  if (slot < 0 || CheckSoundIndex(slot) == -1) return;
  d.voice = slot;
  SoundSlot& s = *SoundSlotTable[size_t(slot)];
  s.velocity = Vec3(0, 0, 0);
  PlaySound3D(slot, 0, true, &at);
  // A voice plays without a subtitle when its line has no text.
  if (!d.active) {
    d.active = 1;
    d.start = SceneNow();
    d.duration = 0;
    d.text[0] = 0;
  }
}

void StopDialogLine() { EndDialogLine(); }

void DrawDialogSubtitle() {
  DialogLine& d = g_DialogLine;
  const float band = GameMode == 0 ? 2.0f * (float(TextLineHeight) * ScreenHeight / 768.0f)
                                   : float(d.lineCount * TextLineHeight);
  const float top = GameMode == 0 ? ScreenHeight - band : 0.0f;
  if (d.text[0]) {
    DrawScreenBand(0, top, ScreenWidth, band, 0x80000000u);
    CGameFont* font = SystemFont;
    if (GameMode == 3) {
      const int f = addGameFont("arial.ttf", 11, 0, 0);
      if (f >= 0 && GameFonts[f]) font = GameFonts[f];
    }
    if (font)
      d.lineCount = font->DrawTextWrapped(0, top, 0xFFFFFFFFu, d.text, ScreenWidth, float(TextLineHeight), 128);
  }
  // (The level countdown that would keep a line from being clicked away has
  // no action in this build.)
  const bool cut = HeroUsingObject && MenuClicked();
  if (d.voice >= 0) {
    if (!VoicePlaying(d.voice) || cut) {
      EndDialogLine();
      return;
    }
    SoundSlot& s = *SoundSlotTable[size_t(d.voice)];
    s.position = ViewPosition();
    return;
  }
  if (SceneNow() - d.start > d.duration || cut) EndDialogLine();
}

void DrawSubtitles() {
  if (MenuPageNumber != 0) return;
  if (g_DialogLine.active) DrawDialogSubtitle();
  if (g_Help.line[0].active || g_Help.line[1].active || g_Help.line[2].active) DrawHelpText();
}

void ClearInGameTexts() {
  StopVoice();
  g_DialogLine.active = 0;
  g_DialogLine.lineCount = 0;
  for (HelpLine& l : g_Help.line) l.active = 0;
}
