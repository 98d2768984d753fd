#include "App/Config.h"

#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "App/MapBuildConfig.h"
#include "Misc/LogMgr.h"
#include "Platform/DataPath.h"
#include "Platform/NewFile.h"
#include "Platform/LittleEndian.h"

bool MapBuildMode = false;

namespace {

// The built-in key of each of the first 28 actions.
constexpr uint8_t kDefaultKeys[28] = {
    200, 208, 203, 205, 157, 241, 240, 242, 28, 26, 27, 22, 210, 46,
    47,  19,  2,   3,   4,   5,   6,   7,   8,  9,  63, 67, 239, 238};

// Reads the record's fields in order from the bytes the file held. A field the
// file does not hold in full is left as it is, and so is every later one.
class FieldReader {
 public:
  FieldReader(const uint8_t* data, size_t size) : r_(data, size) {}
  void i32(int32_t& v) { if (have(4)) v = r_.i32(); }
  void f32(float& v) { if (have(4)) v = r_.f32(); }
  void u8(uint8_t& v) { if (have(1)) v = r_.u8(); }
  bool bytes(void* p, size_t n) {
    if (!have(n)) return false;
    r_.bytes(p, n);
    return true;
  }

 private:
  bool have(size_t n) {
    if (r_.remaining() >= n) return true;
    r_.seek(r_.size());
    return false;
  }
  le::Reader r_;
};

// Terminates a fixed-size name read from the file and bounds its length.
void TerminateName(char* name, size_t maxChars) {
  name[CONFIG_NAME_SIZE - 1] = 0;
  if (std::strlen(name) > maxChars) std::memset(name + maxChars, 0, CONFIG_NAME_SIZE - maxChars);
}

// A mouse sensitivity the record held outside (0, 10], for the damage row.
float g_refusedMouseSensitivity = 0.0f;
bool g_mouseSensitivityRefused = false;

// True when the file held the whole key table.
bool ReadRecord(FieldReader& in) {
  GameConfigData& c = GameConfig;
  in.i32(c.color32);
  c.color32 = 1;
  in.i32(c.tripleBuffering);
  in.i32(c.shadows);
  in.i32(c.displayOption);
  in.i32(c.textureCompression);
  in.i32(c.reflections);
  in.i32(c.postProcessing);
  c.postProcessing = 1;
  in.i32(c.hardwareVertexProcessing);
  in.i32(c.pureDevice);
  in.i32(c.viewDistance);
  in.i32(c.resolution);
  in.i32(c.anisotropy);
  in.i32(c.textureFilter);
  in.i32(c.textureQuality);
  in.i32(c.lightmapFormat);
  in.i32(c.bumpQuality);
  in.i32(c.sky);
  in.i32(c.pixelShader11);
  in.i32(c.bump);
  in.i32(c.antialiasing);
  in.i32(c.gamma);
  in.i32(c.textureDetail);
  in.i32(c.grass);
  in.f32(c.mapSetting);
  in.i32(c.grassRange);
  in.i32(c.soundOn);
  in.i32(c.eaxOn);
  in.i32(c.speakerConfig);
  in.i32(c.soundVirtualization);
  in.i32(c.hardwareSound);
  in.i32(c.musicOn);
  in.i32(c.musicVolume);
  in.u8(c.nPatches);
  in.i32(c.modelRenderLevel);
  in.i32(c.shadingQuality);
  in.i32(c.saveSlot);
  in.u8(c.characterClass);
  in.i32(c.refreshRate);
  in.i32(c.selfShade);
  in.i32(c.vegetationAnimation);
  in.i32(c.occlude);
  in.i32(c.pixelShaderLevel);
  in.i32(c.vertexShaderLevel);
  in.i32(c.smoothShadows);
  in.i32(c.effectsVolume);
  in.i32(c.soundVolume);
  in.i32(c.objShadows);
  const bool keysRead = in.bytes(ActionKeyTable, sizeof ActionKeyTable);
  in.u8(c.dialogShown);
  c.mouseSensitivity = 0.005f;
  c.mouseSetting2 = 0.0f;
  in.f32(c.mouseSensitivity);
  in.f32(c.mouseSetting2);
  if (!(c.mouseSensitivity > 0.0f && c.mouseSensitivity <= 10.0f)) {
    g_refusedMouseSensitivity = c.mouseSensitivity;
    g_mouseSensitivityRefused = true;
    c.mouseSensitivity = 0.005f;
  }
  std::memset(c.playerName, 0, sizeof c.playerName);
  in.bytes(c.playerName, sizeof c.playerName);
  TerminateName(c.playerName, PLAYER_NAME_MAX);
  if (!c.playerName[0]) std::strcpy(c.playerName, "Player");
  in.bytes(c.gameName, sizeof c.gameName);
  TerminateName(c.gameName, CONFIG_NAME_SIZE - 1);
  in.i32(c.bumpLevel);
  in.i32(c.parallax);
  in.u8(c.hdr);
  in.u8(c.reserved);
  in.u8(c.windowed);
  in.u8(c.physics);
  c.physics = 1;  // the physics system is always in use
  in.u8(c.dof);
  in.u8(c.video);
  in.u8(c.deffered);
  in.i32(c.hdrQuality);

  if (c.hdrQuality != 0 && c.hdr != 0) c.hdr = 2;
  c.mapSetting = 0.0f;
  c.grassRange = 25;
  c.grass = 1;
  c.hardwareVertexProcessing = 1;
  c.vegetationAnimation = 1;
  c.occlude = 0;
  return keysRead;
}

// The range each field of the record may hold: what the options dialog, the
// menus and the console can give it (the sliders 0 to 100, the lists their
// entries, the switches 0 or 1). A value outside is not the player's: the field
// takes its default and its name is returned.
struct FieldRange {
  const char* name;
  int32_t GameConfigData::*field;
  int32_t low, high;
};

constexpr FieldRange kRanges[] = {
    {"tripleBuffering", &GameConfigData::tripleBuffering, 0, 1},
    {"shadows", &GameConfigData::shadows, 0, 1},
    {"displayOption", &GameConfigData::displayOption, 0, 1},
    {"textureCompression", &GameConfigData::textureCompression, 0, 1},
    {"reflections", &GameConfigData::reflections, 0, 1},
    {"pureDevice", &GameConfigData::pureDevice, 0, 1},
    {"viewDistance", &GameConfigData::viewDistance, 0, 2},
    {"resolution", &GameConfigData::resolution, 0, 6},
    {"anisotropy", &GameConfigData::anisotropy, 0, 8},
    {"textureFilter", &GameConfigData::textureFilter, 0, 4},
    {"textureQuality", &GameConfigData::textureQuality, 0, 3},
    {"lightmapFormat", &GameConfigData::lightmapFormat, 0, 2},
    {"bumpQuality", &GameConfigData::bumpQuality, 0, 2},
    {"sky", &GameConfigData::sky, 0, 1},
    {"pixelShader11", &GameConfigData::pixelShader11, 0, 1},
    {"bump", &GameConfigData::bump, 0, 1},
    {"antialiasing", &GameConfigData::antialiasing, 0, 16},
    {"gamma", &GameConfigData::gamma, 0, 100},
    {"textureDetail", &GameConfigData::textureDetail, 0, 1},
    {"soundOn", &GameConfigData::soundOn, 0, 1},
    {"eaxOn", &GameConfigData::eaxOn, 0, 1},
    {"speakerConfig", &GameConfigData::speakerConfig, 0, 7},
    {"soundVirtualization", &GameConfigData::soundVirtualization, 0, 3},
    {"hardwareSound", &GameConfigData::hardwareSound, 0, 1},
    {"musicOn", &GameConfigData::musicOn, 0, 1},
    {"musicVolume", &GameConfigData::musicVolume, 0, 100},
    {"modelRenderLevel", &GameConfigData::modelRenderLevel, 0, 3},
    {"shadingQuality", &GameConfigData::shadingQuality, 0, 3},
    {"saveSlot", &GameConfigData::saveSlot, 0, 7},
    {"refreshRate", &GameConfigData::refreshRate, 0, 6},
    {"selfShade", &GameConfigData::selfShade, 0, 1},
    {"pixelShaderLevel", &GameConfigData::pixelShaderLevel, 0, 3},
    {"vertexShaderLevel", &GameConfigData::vertexShaderLevel, 0, 1},
    {"smoothShadows", &GameConfigData::smoothShadows, 0, 1},
    {"effectsVolume", &GameConfigData::effectsVolume, 0, 100},
    {"soundVolume", &GameConfigData::soundVolume, 0, 100},
    {"objShadows", &GameConfigData::objShadows, 0, 1},
    {"bumpLevel", &GameConfigData::bumpLevel, 0, 1},
    {"parallax", &GameConfigData::parallax, 0, 1},
    {"hdrQuality", &GameConfigData::hdrQuality, 0, 1},
};

std::vector<std::string> RangeCheck(GameConfigData& c) {
  const GameConfigData defaults;
  std::vector<std::string> bad;
  for (const FieldRange& r : kRanges)
    if (c.*r.field < r.low || c.*r.field > r.high) {
      bad.push_back(std::string(r.name) + " " + std::to_string(c.*r.field));
      c.*r.field = defaults.*r.field;
    }
  auto byte = [&](const char* name, uint8_t& v, uint8_t high, uint8_t fallback) {
    if (v <= high) return;
    bad.push_back(std::string(name) + " " + std::to_string(v));
    v = fallback;
  };
  byte("nPatches", c.nPatches, 1, defaults.nPatches);
  byte("characterClass", c.characterClass, 2, defaults.characterClass);
  byte("hdr", c.hdr, 2, defaults.hdr);
  byte("windowed", c.windowed, 1, defaults.windowed);
  byte("dof", c.dof, 1, defaults.dof);
  byte("video", c.video, 1, defaults.video);
  if (g_mouseSensitivityRefused) {
    bad.push_back("mouseSensitivity " + std::to_string(g_refusedMouseSensitivity));
    g_mouseSensitivityRefused = false;
  }
  if (!std::isfinite(c.mouseSetting2) || std::fabs(c.mouseSetting2) > 1000.0f) {
    bad.push_back("mouseSetting2");
    c.mouseSetting2 = defaults.mouseSetting2;
  }
  for (uint8_t& key : ActionKeyTable)
    if (key > 242) {
      bad.push_back("a key of the key map (" + std::to_string(key) + ")");
      key = 0;
    }
  return bad;
}

// Keeps a damaged configuration file beside as "<file>.bad", so that what the
// player had can still be looked at.
void KeepDamagedFile(const char* file) {
  const std::string bad = std::string(file) + ".bad";
  std::vector<uint8_t> bytes;
  if (!le::read_file(file, bytes)) return;
  NewFileFailure failure;
  if (!WriteFileAnew(bad, bytes, &failure))
    LOG_MSG(3, "The damaged settings could not be kept as \"" + bad + "\" (" + std::strerror(failure.error) + ")");
}

}  // namespace

void SetStartupActionKeys() {
  static const int kActions[] = {0, 1, 2, 3, 4, 8, 9, 10, 11, 12, 13, 14, 15,
                                 16, 17, 18, 19, 20, 21, 22, 26, 27};
  for (int a : kActions) ActionKeyTable[a] = kDefaultKeys[a];
}

void ApplyDefaultActionKeys() {
  for (int a = 0; a < 28; ++a)
    if (ActionKeyTable[a] == 0) ActionKeyTable[a] = kDefaultKeys[a];
}

uint8_t LoadConfig() {
  // A regular file only, and of a bounded size: a pipe or a device in its
  // place is refused (and said), never waited on.
  bool fallback = false;
  std::vector<uint8_t> whole;
  bool found = le::read_file(CONFIG_FILE, whole, 1u << 20);
  if (!found && ::access(CONFIG_FILE, F_OK) == 0)
    LOG_MSG(3, std::string("The settings file \"") + CONFIG_FILE + "\" cannot be used: it is no readable file of settings");
  if (!found) {
    fallback = true;
    found = le::read_file(CONFIG_DEFAULT_FILE, whole, 1u << 20);
    if (!found && ::access(CONFIG_DEFAULT_FILE, F_OK) == 0)
      LOG_MSG(3, std::string("The settings file \"") + CONFIG_DEFAULT_FILE +
                     "\" cannot be used: it is no readable file of settings");
  }
  bool keysRead = false;
  if (found) {
    // Only the record's bytes are taken; anything after them is ignored.
    uint8_t bytes[CONFIG_RECORD_SIZE] = {};
    const size_t n = std::min(whole.size(), sizeof bytes);
    if (n) std::memcpy(bytes, whole.data(), n);
    const char* file = fallback ? CONFIG_DEFAULT_FILE : CONFIG_FILE;
    if (n < CONFIG_RECORD_SIZE) {
      // A short file (a crash during a save, a full disk) is not the player's
      // settings: it is kept beside and the defaults are taken.
      LOG_MSG(3, std::string("The settings file \"") + file + "\" is damaged: " + std::to_string(n) + " of " +
                     std::to_string(CONFIG_RECORD_SIZE) + " bytes; kept as \"" + file +
                     ".bad\", the default settings are taken");
      KeepDamagedFile(file);
      const GameConfigData defaults;
      GameConfig = defaults;
      FieldReader none(bytes, 0);
      ReadRecord(none);  // the values forced at every load
    } else {
      FieldReader in(bytes, n);
      keysRead = ReadRecord(in);
      const std::vector<std::string> bad = RangeCheck(GameConfig);
      if (!bad.empty()) {
        std::string names;
        for (const std::string& b : bad) names += (names.empty() ? "" : ", ") + b;
        LOG_MSG(3, std::string("The settings file \"") + file + "\" is damaged: out of range: " + names +
                       "; kept as \"" + file + ".bad\", these settings take their defaults");
        KeepDamagedFile(file);
      }
    }
  }
  // Key defaults: for a record whose first three keys are unbound, on a first
  // run without any configuration file, and for a file too short to hold the
  // key table (as a crash during a save could leave one), every unbound action
  // of the default table gets its default key (so that the player can jump and
  // fire, although start-up has already bound the first actions).
  if ((ActionKeyTable[0] == 0 && ActionKeyTable[1] == 0 && ActionKeyTable[2] == 0) || !keysRead)
    ApplyDefaultActionKeys();
  if (fallback) GameConfig.dialogShown = 0;
  return 0;
}

std::vector<uint8_t> ConfigRecordBytes(uint8_t shown) {
  const GameConfigData& c = GameConfig;
  le::Writer w;
  w.i32(c.color32);
  w.i32(c.tripleBuffering);
  w.i32(c.shadows);
  w.i32(c.displayOption);
  w.i32(c.textureCompression);
  w.i32(c.reflections);
  w.i32(c.postProcessing);
  w.i32(c.hardwareVertexProcessing);
  w.i32(c.pureDevice);
  w.i32(c.viewDistance);
  w.i32(c.resolution);
  w.i32(c.anisotropy);
  w.i32(c.textureFilter);
  w.i32(c.textureQuality);
  w.i32(c.lightmapFormat);
  w.i32(c.bumpQuality);
  w.i32(c.sky);
  w.i32(c.pixelShader11);
  w.i32(c.bump);
  w.i32(c.antialiasing);
  w.i32(c.gamma);
  w.i32(c.textureDetail);
  w.i32(c.grass);
  w.f32(c.mapSetting);
  w.i32(c.grassRange);
  w.i32(c.soundOn);
  w.i32(c.eaxOn);
  w.i32(c.speakerConfig);
  w.i32(c.soundVirtualization);
  w.i32(c.hardwareSound);
  w.i32(c.musicOn);
  w.i32(c.musicVolume);
  w.u8(c.nPatches);
  w.i32(c.modelRenderLevel);
  w.i32(c.shadingQuality);
  w.i32(c.saveSlot);
  w.u8(c.characterClass);
  w.i32(c.refreshRate);
  w.i32(c.selfShade);
  w.i32(c.vegetationAnimation);
  w.i32(c.occlude);
  w.i32(c.pixelShaderLevel);
  w.i32(c.vertexShaderLevel);
  w.i32(c.smoothShadows);
  w.i32(c.effectsVolume);
  w.i32(c.soundVolume);
  w.i32(c.objShadows);
  w.raw(ActionKeyTable, sizeof ActionKeyTable);
  w.u8(shown);
  w.f32(c.mouseSensitivity);
  w.f32(c.mouseSetting2);
  w.raw(c.playerName, sizeof c.playerName);
  w.raw(c.gameName, sizeof c.gameName);
  w.i32(c.bumpLevel);
  w.i32(c.parallax);
  w.u8(c.hdr);
  w.u8(c.reserved);
  w.u8(c.windowed);
  w.u8(c.physics);
  w.u8(c.dof);
  w.u8(c.video);
  w.u8(c.deffered);
  w.i32(c.hdrQuality);
  return std::vector<uint8_t>(w.data().begin(), w.data().end());
}

bool SaveConfig(uint8_t shown) {
  if (MapBuildMode) return true;
  const std::vector<uint8_t> record = ConfigRecordBytes(shown);

  // The record goes to a temporary file that then replaces the old one, so a
  // failed save never leaves a cut file behind. Made anew: a link or a pipe
  // planted under the temporary name is removed, never written through or
  // waited on.
  const std::string temp = std::string(CONFIG_FILE) + ".tmp";
  NewFileFailure failure;
  WriteFileAnewThrough(CONFIG_FILE, temp, record.data(), record.size(), &failure);
  const char* failedStep = failure.step;
  const int error = failure.error;
  if (!failedStep) return true;
  LOG_MSG(3,
          std::string("The settings were not saved: can't ") + failedStep + " \"" +
              (std::strcmp(failedStep, "replace") == 0 ? CONFIG_FILE : temp.c_str()) + "\" (" +
              std::strerror(error) + ")");
  return false;
}

bool LoadMapBuildSettingsLogged() {
  std::string damage;
  const bool read = LoadMapBuildConfig(&damage);
  if (!damage.empty()) LOG_MSG(3, damage);
  return read;
}
