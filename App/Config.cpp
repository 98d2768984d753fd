#include "App/Config.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "LUA/LogMgr.h"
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
  if (!(c.mouseSensitivity > 0.0f && c.mouseSensitivity <= 10.0f)) c.mouseSensitivity = 0.005f;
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
  bool fallback = false;
  FILE* f = std::fopen(CONFIG_FILE, "rb");
  if (!f) {
    fallback = true;
    f = std::fopen(CONFIG_DEFAULT_FILE, "rb");
  }
  bool keysRead = false;
  if (f) {
    // Only the record's bytes are taken; anything after them is ignored.
    uint8_t bytes[CONFIG_RECORD_SIZE];
    size_t n = std::fread(bytes, 1, sizeof bytes, f);
    std::fclose(f);
    FieldReader in(bytes, n);
    keysRead = ReadRecord(in);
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
  // failed save never leaves a cut file behind.
  const std::string temp = std::string(CONFIG_FILE) + ".tmp";
  const char* failedStep = nullptr;
  int error = 0;
  FILE* f = std::fopen(temp.c_str(), "wb");
  if (!f) {
    failedStep = "create";
    error = errno;
  } else {
    const bool written = std::fwrite(record.data(), 1, record.size(), f) == record.size();
    if (!written) error = errno;
    if (std::fclose(f) != 0 && written) error = errno;
    if (!written || error) {
      failedStep = "write";
    } else if (std::rename(temp.c_str(), CONFIG_FILE) != 0) {
      failedStep = "replace";
      error = errno;
    }
    if (failedStep) std::remove(temp.c_str());
  }
  if (!failedStep) return true;
  LogMessage(3,
             std::string("The settings were not saved: can't ") + failedStep + " \"" +
                 (std::strcmp(failedStep, "replace") == 0 ? CONFIG_FILE : temp.c_str()) + "\" (" +
                 std::strerror(error) + ")",
             __FILE__, __LINE__);
  return false;
}
