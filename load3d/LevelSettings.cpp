/*
 * Turns the text of a level description into the process-wide level settings and the renderer,
 * console and music variables that mirror them. The text is split into lines once; each reader
 * then searches those lines for its keywords, converts the values scanf-style and stores them or a
 * default. The settings outlive a level, so a field without a default keeps its earlier value when
 * its keyword is missing. Music names are only stored while reading; starting the music is a
 * separate, later step that copies them to the player's variables.
 */
#include "load3d/LevelSettings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Effects/PostEffects.h"
#include "Misc/LogMgr.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "Render/ShaderTables.h"
#include "Render/TextTables.h"
#include "Sound/Music.h"
#include "load3d/WorldView.h"

LevelSettings g_Level;

namespace {

constexpr size_t MAX_LINE = 1023;

// Tests the characters directly, so the result does not depend on the locale and negative char
// values are harmless.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

void SkipBlanks(const std::string& s, size_t& p) {
  while (p < s.size() && IsBlank(s[p])) ++p;
}

// One conversion of a formatted scan at `p`; false when it does not convert.
bool Convert(const std::string& s, size_t& p, char type, KeywordValue& v) {
  // On failure p has moved past the blanks only, so the text that did not convert is still ahead
  // of it.
  SkipBlanks(s, p);
  if (p >= s.size()) return false;
  const char* start = s.c_str() + p;
  char* end = nullptr;
  switch (std::tolower(static_cast<unsigned char>(type))) {
    case 'd': {
      long value = std::strtol(start, &end, 10);
      if (end == start) return false;
      v.i = int32_t(value);
      break;
    }
    case 'x': {
      unsigned long value = std::strtoul(start, &end, 16);
      if (end == start) return false;
      // Going through uint32_t keeps all 32 bits: FF202020 becomes a negative int32 that callers
      // cast back to the same colour.
      v.i = int32_t(uint32_t(value));
      break;
    }
    case 'f': {
      float value = std::strtof(start, &end);
      if (end == start) return false;
      v.f = value;
      break;
    }
    // A word ends at the next blank even inside quotes, and its quotes stay part of it. It can't
    // be empty, since p stands on a non-blank here.
    default: {  // a word
      size_t e = p;
      while (e < s.size() && !IsBlank(s[e])) ++e;
      v.s = s.substr(p, e - p);
      p = e;
      return true;
    }
  }
  p += size_t(end - start);
  return true;
}

// strncpy leaves no terminator when the value fills the field, so the last byte is set by hand.
// Longer values are cut; size must be at least 1.
void CopyText(char* field, size_t size, const std::string& value) {
  std::strncpy(field, value.c_str(), size - 1);
  field[size - 1] = 0;
}

void LogRefused(const char* keyword, const std::string& value) {
  LOG_MSG(3, std::string("Level file: ") + keyword + " value refused [" + value + "]");
}

// A path keyword: the cut value, or false (logged) when refused.
bool ReadPath(const LevelDescription& d, const char* keyword, std::string& path) {
  // A missing keyword returns false silently; only a value that is present but unusable is logged.
  // In both cases path should be treated as unset.
  KeywordValue v;
  if (!d.Find(keyword, "s", &v)) return false;
  if (CutLevelPath(v.s, path)) return true;
  LogRefused(keyword, v.s);
  return false;
}

// A word taken as it stands, refused when it does not fit the field.
bool ReadWord(const LevelDescription& d, const char* keyword, std::string& word) {
  KeywordValue v;
  if (!d.Find(keyword, "s", &v)) return false;
  // A length equal to the field size is refused too, because the terminator needs the last byte.
  if (v.s.size() >= LEVEL_PATH_SIZE) {
    LogRefused(keyword, v.s);
    return false;
  }
  word = v.s;
  return true;
}

}  // namespace

LevelDescription::LevelDescription(const std::string& text) {
  size_t p = 0;
  while (p < text.size()) {
    size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::string line = text.substr(p, e - p);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Longer lines are read in pieces of the line buffer's size.
    for (size_t q = 0; q < line.size() || q == 0; q += MAX_LINE) {
      lines_.push_back(line.substr(q, MAX_LINE));
      if (line.size() <= q + MAX_LINE) break;
    }
    p = e + 1;
  }
}

int LevelDescription::Find(const char* keyword, const char* types, KeywordValue* out, size_t* line) const {
  return FindFrom(0, keyword, types, out, line);
}

int LevelDescription::FindFrom(size_t first, const char* keyword, const char* types, KeywordValue* out,
                               size_t* line) const {
  const size_t klen = std::strlen(keyword);
  for (size_t i = first; i < lines_.size(); ++i) {
    const std::string& s = lines_[i];
    // The keyword must stand in the first column, in the same case; an indented line does not
    // match.
    if (s.compare(0, klen, keyword) != 0) continue;
    // The keyword is a prefix and the blank after it is optional, as in a
    // formatted scan: "MUSIC" reads a "MUSIC2 wind.ogg" line as "2"; a line
    // whose value does not convert ("GRASS" on "GRASS_DENSITY 5") does not match.
    size_t p = klen;
    int converted = 0;
    // Conversion stops at the first value that fails, and only the converted ones are written to
    // out, which needs room for one entry per type letter. Callers that need every value compare
    // the returned count.
    for (const char* t = types; *t; ++t) {
      KeywordValue v;
      if (!Convert(s, p, *t, v)) break;
      out[converted++] = v;
    }
    if (converted == 0) continue;
    if (line) *line = i;
    return converted;
  }
  return 0;
}

bool CutLevelPath(const std::string& word, std::string& path) {
  const size_t dot = word.find('.');
  if (dot == std::string::npos || word.size() < 2) return false;
  // Keeps the dot and three characters, which also drops the closing quote: "textures/a.dds" in
  // quotes has its dot at index 11, so the cut falls at 15, just before that quote.
  const size_t end = std::min(word.size(), dot + 4);
  // The value stands in quotes: the opening one is dropped (a value written
  // without them keeps its first character).
  const size_t start = word[0] == '"' ? 1 : 0;
  path = word.substr(start, end - start);
  return !path.empty() && path.size() < LEVEL_PATH_SIZE;
}

void ReadDisplayKeywords(const LevelDescription& d, int32_t hdrOption) {
  LevelSettings& L = g_Level;
  KeywordValue v[2];
  std::string path;

  // Cleared first, so a missing or refused value leaves no map picture from the previous level.
  L.viewMapTexture[0] = 0;
  if (ReadPath(d, "VIEWMAP", path)) CopyText(L.viewMapTexture, sizeof L.viewMapTexture, path);
  L.parallaxAmbient = d.Find("PARALLAX_AMBIENT", "f", v) ? v[0].f : 0.5f;
  L.hasLoadingScreen = 0;
  if (ReadPath(d, "SCREEN", path)) {
    CopyText(L.loadingScreenTexture, sizeof L.loadingScreenTexture, path);
    L.hasLoadingScreen = 1;
  }
  // Has no default here: without a usable value the path already in g_Level stays.
  if (ReadWord(d, "WATER_TEX_PATH", path)) CopyText(L.waterTexturePath, sizeof L.waterTexturePath, path);
  // The file gives hundredths: 0.75 is stored as 0.0075.
  L.waterTexAnimSpeed = (d.Find("WATER_TEX_ANIM_SPD", "f", v) ? v[0].f : 0.75f) / 100.0f;
  // The flag is the inverse of the keyword: 0 in the file stores 1, any other number stores 0, and
  // a missing keyword stores 1.
  L.waterTextureFlag = d.Find("WATER_TEX_NORMALMAP", "d", v) ? (v[0].i == 0 ? 1 : 0) : 1;
  L.hasHelpText = 0;
  if (d.Find("HELPTXT", "d", v)) {
    LoadTextById("txt/system.txt", v[0].i, L.helpText);
    L.hasHelpText = 1;
  }
  // The level may switch HDR off, never on beyond what the configuration allows.
  L.hdr = d.Find("HDR", "d", v) ? (v[0].i == 0 ? 0 : hdrOption) : hdrOption;
  g_RenderVars.hdr = L.hdr;
  L.hdrCoeff = d.Find("HDR_COEFF", "f", v) ? v[0].f : 1.0f;
  PassContext& pass = g_PassContext;
  pass.hdr_glow = L.hdrGlowDef = d.Find("HDR_GLOW", "f", v) ? v[0].f : 1.5f;
  // Falls back to the glow set on the line before, so the two must stay in this order: HDR_GLOW 2
  // alone makes both glows 2.
  pass.hdr_mdl_glow = L.hdrMdlGlow = d.Find("HDR_MDL_GLOW", "f", v) ? v[0].f : pass.hdr_glow;
  pass.hdr_env_glow = d.Find("HDR_ENV_GLOW", "f", v) ? v[0].f : 1.35f;
  pass.hdr_spec = d.Find("HDR_SPEC", "f", v) ? v[0].f : 0.3f;
  // "hdr_coeff" (F6 and F7 move it in play) starts at the level's value.
  pass.hdr_coeff = HdrCoeff = L.hdrCoeff;

  const int32_t overlayRequest = d.Find("OVERLAY", "d", v) ? v[0].i : 0;
  // Read as RRGGBB: FF8000 gives red 1, green about 0.5 and blue 0. A requested overlay without a
  // colour is black.
  const uint32_t overlayColour = d.Find("OVERLAY_COLOR", "x", v) ? uint32_t(v[0].i) : 0;
  // Without a request an overlay switched on by an earlier level stays on.
  if (overlayRequest != 0) {
    L.overlay = 1;
    L.overlayColour[0] = float((overlayColour >> 16) & 0xFF) / 255.0f;
    L.overlayColour[1] = float((overlayColour >> 8) & 0xFF) / 255.0f;
    L.overlayColour[2] = float(overlayColour & 0xFF) / 255.0f;
    // The console variables "overlay" and "overlay_r/g/b": the overlay pass
    // runs with the level's colour from the next frame on.
    PostEffectRenderer.overlay = 1;
    PostEffectRenderer.overlayR = L.overlayColour[0];
    PostEffectRenderer.overlayG = L.overlayColour[1];
    PostEffectRenderer.overlayB = L.overlayColour[2];
  }

  // Both numbers must convert, otherwise the corner keeps its earlier value. World coordinates are
  // stored negated, so "100 -50" becomes -100 and 50; the picture coordinates below keep their
  // sign.
  if (d.Find("MAP3DCOORDLEFTTOP", "ff", v) == 2) {
    L.mapWorldLeftTop[0] = -v[0].f;
    L.mapWorldLeftTop[1] = -v[1].f;
  }
  if (d.Find("MAP2DCOORDLEFTTOP", "ff", v) == 2) {
    L.mapPictureLeftTop[0] = v[0].f;
    L.mapPictureLeftTop[1] = v[1].f;
  }
  if (d.Find("MAP3DCOORDRIGHTBOTTOM", "ff", v) == 2) {
    L.mapWorldRightBottom[0] = -v[0].f;
    L.mapWorldRightBottom[1] = -v[1].f;
  }
  if (d.Find("MAP2DCOORDRIGHTBOTTOM", "ff", v) == 2) {
    L.mapPictureRightBottom[0] = v[0].f;
    L.mapPictureRightBottom[1] = v[1].f;
  }
  L.grass = d.Find("GRASS", "d", v) ? v[0].i : 1;
  GameConfig.grass = L.grass;
  L.grassDensity = d.Find("GRASS_DENSITY", "d", v) ? v[0].i : 5;
  // The keyword is matched in exactly this spelling, so changing the string would stop existing
  // level files from setting the value.
  L.lightMultiplier = d.Find("LIGTH_MULT", "f", v) ? v[0].f : 2.0f;
}

void ReadAmbientKeywords(const LevelDescription& d, bool hasScene, size_t sceneLine) {
  if (!hasScene) return;
  KeywordValue v;
  // Each hit moves at to its own line and the next search starts one below it, which is what ends
  // the loop. Without any hit the ambient colour stays as it was.
  size_t at = sceneLine;
  while (d.FindFrom(at + 1, "AMBIENT", "x", &v, &at)) g_Level.ambientColor = uint32_t(v.i);
}

void ReadMusicKeywords(const LevelDescription& d) {
  std::string word;
  // Both names are emptied before reading, so a level without music does not inherit the last
  // one's. The level name id has no such reset.
  g_Level.musicFile[0] = 0;
  if (ReadWord(d, "MUSIC", word)) CopyText(g_Level.musicFile, sizeof g_Level.musicFile, word);
  g_Level.ambientMusicFile[0] = 0;
  if (ReadWord(d, "MUSIC2", word)) CopyText(g_Level.ambientMusicFile, sizeof g_Level.ambientMusicFile, word);
  KeywordValue v;
  if (d.Find("LEVELNAME", "d", &v)) g_Level.levelNameId = v.i;
}

void ResetSceneSettings() {
  g_RenderVars.fog = 0;
  LevelHasFog = 0;
  LevelFogStart = 0;
  LevelFogEnd = -1;
  LevelFogColour = 0;
  for (uint8_t& s : g_Level.sceneSwitches) s = 1;
  // Only the main music name is cleared, not the ambient one, so a reset between ReadMusicKeywords
  // and StartLevelMusic would drop the MUSIC value.
  g_Level.musicFile[0] = 0;
  g_Level.cameraMaxDistance = 350.0f;
  g_HeroCamera.maxDistance = g_Level.cameraMaxDistance;
  // The current distance has to follow the limit down at once; a shorter distance is left as it
  // is.
  g_HeroCamera.distance = std::min(g_HeroCamera.distance, g_HeroCamera.maxDistance);
}

void StartLevelMusic() {
  // Empty names are copied as well, which removes the previous level's names from the player's
  // variables.
  std::snprintf(LevelMusicName, sizeof LevelMusicName, "%s", g_Level.musicFile);
  std::snprintf(LevelAmbientMusicName, sizeof LevelAmbientMusicName, "%s", g_Level.ambientMusicFile);
  if (LevelMusicName[0]) LOG_MSG(2, std::string("Level music [") + LevelMusicName + "]");
  if (LevelAmbientMusicName[0])
    LOG_MSG(2, std::string("Level ambient music [") + LevelAmbientMusicName + "]");
  MusicFade.factor = 1.0f;
  MusicFade.Start(true, 0.1f);
}

std::vector<WeaponListEntry> ReadWeaponList(const LevelDescription& d, bool* found) {
  std::vector<WeaponListEntry> out;
  KeywordValue v[3];
  size_t at = 0;
  *found = d.Find("WEAPONS", "d", v, &at) != 0;
  if (!*found) return out;
  // The list has no end mark: every later line is tried, and those that don't begin with a number,
  // such as other keywords, are passed over silently.
  for (size_t i = at + 1; i < d.LineCount(); ++i) {
    const std::string& s = d.Line(i);
    size_t p = 0;
    int n = 0;
    for (; n < 3; ++n)
      if (!Convert(s, p, 'd', v[n])) break;
    if (n == 0) continue;
    // One or two numbers look like a damaged entry, so this case is logged before it is skipped.
    if (n < 3) {
      LOG_MSG(3, "Level file: weapon line without its reserves [" + s + "]");
      continue;
    }
    const int32_t code = v[0].i;
    if (code < 9900 || code >= 9999) continue;
    // Code 9923 gives group 2, slot 3; the highest accepted code, 9998, gives group 9, slot 8.
    out.push_back({(code - 9900) / 10, (code - 9900) % 10, v[1].i, v[2].i});
  }
  return out;
}
