#pragma once
// The level description file ("levels/<name>.txt"): keyword lines that name the
// level's maps and scene and set its display values. The scanner reads each
// keyword afresh from the start of the file; the first line that carries the
// keyword as a whole word with values that convert wins.
#include <cstdint>
#include <string>
#include <vector>

constexpr int LEVEL_PATH_SIZE = 256;
constexpr int LEVEL_NAME_SIZE_MAX = 512;
constexpr int HELP_TEXT_CHARS = 4097;

// The values a level description file sets (process-wide, one level at a time).
struct LevelSettings {
  char currentLevelName[LEVEL_NAME_SIZE_MAX] = {};  // relative to "levels", normalised
  char viewMapTexture[LEVEL_PATH_SIZE] = {};
  float parallaxAmbient = 0.5f;
  char loadingScreenTexture[LEVEL_PATH_SIZE] = {};
  uint8_t hasLoadingScreen = 0;
  char waterTexturePath[LEVEL_PATH_SIZE] = "textures/water/water000.dds";
  float waterTexAnimSpeed = 0.75f / 100.0f;
  int32_t waterTextureFlag = 1;
  uint8_t hasHelpText = 0;
  char16_t helpText[HELP_TEXT_CHARS] = {};
  float mapWorldLeftTop[2] = {0, 0}, mapWorldRightBottom[2] = {0, 0};
  float mapPictureLeftTop[2] = {0, 0}, mapPictureRightBottom[2] = {0, 0};
  int32_t grassDensity = 5;
  float lightMultiplier = 2.0f;
  int32_t isDay = 1;
  uint8_t hasEnvironmentMap = 0;
  uint32_t ambientColor = 0x20202020;
  char musicFile[LEVEL_PATH_SIZE] = {};
  char ambientMusicFile[LEVEL_PATH_SIZE] = {};
  int32_t levelNameId = 0;
  char sceneFile[LEVEL_PATH_SIZE] = {};

  // The display values the level writes (the renderer's HDR and overlay
  // settings read them; "hdr" and "grass" are written to their console
  // variables too, and the glows and the specular amount go straight to the
  // renderer's "hdr_glow", "hdr_env_glow" and "hdr_spec").
  int32_t hdr = 0;
  float hdrCoeff = 1.0f, hdrMdlGlow = 1.5f;
  float hdrGlowDef = 1.5f;  // "hdr_glow_def": the level's glow as its description gave it
  int32_t overlay = 0;
  float overlayColour[3] = {0, 0, 0};
  int32_t grass = 1;

  // What a scene file may set again after the map load resets it: six switch
  // bytes (1 after the reset) and the third-person camera's largest distance.
  uint8_t sceneSwitches[6] = {1, 1, 1, 1, 1, 1};
  float cameraMaxDistance = 350.0f;
};
extern LevelSettings g_Level;

// One value a keyword line gives.
struct KeywordValue {
  int32_t i = 0;
  float f = 0;
  std::string s;
};

// The lines of a description file and the keyword search over them.
class LevelDescription {
 public:
  // Splits the text into lines of at most 1023 characters (CR LF or LF).
  explicit LevelDescription(const std::string& text);

  // Searches from the start of the file. `types` holds one letter per value:
  // 'd' decimal, 'x' hexadecimal, 'f' float, 's' a word. A line matches when
  // it starts with the keyword followed by a blank or its end, and at least
  // its first value converts. Returns the number of values converted (0: no
  // line matches); `line` receives the matching line's index.
  int Find(const char* keyword, const char* types, KeywordValue* out, size_t* line = nullptr) const;
  // The same search over the lines from `first` on.
  int FindFrom(size_t first, const char* keyword, const char* types, KeywordValue* out,
               size_t* line = nullptr) const;
  size_t LineCount() const { return lines_.size(); }
  const std::string& Line(size_t i) const { return lines_[i]; }

 private:
  std::vector<std::string> lines_;
};

// A path value as the file writes it: the word is cut three characters after
// its first "." and its opening quote, when it has one, is dropped. False
// (the value is refused) when the word has no "." or the result does not fit
// in LEVEL_PATH_SIZE characters.
bool CutLevelPath(const std::string& word, std::string& path);

// The keyword groups of the description file, in reading order. Each reads its
// keywords into g_Level (and the console variables they stand for); a refused
// value is logged and skipped.
// VIEWMAP .. LIGTH_MULT: display values, HDR (the configuration's HDR option is
// the most the level can ask for), overlay, map-screen corners, grass.
void ReadDisplayKeywords(const LevelDescription& d, int32_t hdrOption);
// "AMBIENT" lines after the "SCENED" line (sceneLine; none without one): the
// last one wins.
void ReadAmbientKeywords(const LevelDescription& d, bool hasScene, size_t sceneLine);
// MUSIC, MUSIC2, LEVELNAME.
void ReadMusicKeywords(const LevelDescription& d);
// The music player takes the level's music and ambient music names (its next
// updates open and play them) and the music fades in towards full volume.
void StartLevelMusic();
// The map load's reset of what the scene file sets afterwards: fog off (start
// 0, end -1, colour 0), the six switch bytes 1, the level's music name empty,
// the third-person camera's largest distance 350 (a longer camera distance is
// brought down to it).
void ResetSceneSettings();

// The weapon-slot entries a "WEAPONS" list gives: group, slot and reserves.
struct WeaponListEntry {
  int32_t group, slot, primary, secondary;
};
// The lines after "WEAPONS": "code primary secondary" with 9900 <= code < 9999
// (group (code - 9900) / 10, slot (code - 9900) % 10). Lines without all three
// values are skipped. `found` tells whether the keyword was there.
std::vector<WeaponListEntry> ReadWeaponList(const LevelDescription& d, bool* found);
