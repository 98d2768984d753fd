#pragma once
// The settings of the map compiler and its lighting passes, kept in
// "saves/config_map_build.cfg" (a 36-byte record, little-endian, fields packed).
#include <cstdint>
#include <string>
#include <vector>

struct MapBuildSettings {
  float fov = 120.0f;             // field of view of the radiosity renders (degrees)
  float dist = 1500.0f;           // view distance
  int32_t radiosityPasses = 2;
  uint8_t portals = 1;            // also the console variable "portals"
  int32_t warnings = 1;           // problems also shown to the user, not only reported
  uint8_t softShadows = 1;
  int32_t ambientPreset = 0;      // index into "txt/radiosity.txt"
  uint8_t antialiasing = 0;       // 0 none, 1 2x2, 2 3x3, 3 4x4
  uint8_t lightmapQuality = 0;    // 0 normal, 1 high, 2 low
  int32_t ambientOcclusion = 0;   // build an ambient-occlusion lightmap
  int32_t minAoColour = 64;
  int32_t fogStart = 20;
  // Not in the file: writes the scene's camera path (".cam") instead of a
  // level. Only tests turn it on.
  uint8_t cameraPathMode = 0;
};
extern MapBuildSettings g_MapBuildSettings;

constexpr uint32_t kMapBuildConfigSize = 36;
constexpr const char* kMapBuildConfigFile = "saves/config_map_build.cfg";

// Reads the file into g_MapBuildSettings; false when it is missing (the
// settings unchanged) or no readable file (the defaults). A file shorter than
// the record or with a field out of range is kept beside as "<file>.bad" and
// the defaults of every field are taken; `damage` then receives the row to
// log (the caller logs it) and MapBuildConfigDamage the cause.
bool LoadMapBuildConfig(std::string* damage = nullptr);
// Why the settings last read could not be taken from their file ("20 of 36
// bytes", "out of range: fov nan", ...); empty when the file was read whole
// or is missing, and once the settings are saved (chosen by the user). A map
// build refuses to compile while it is set.
extern std::string MapBuildConfigDamage;
// LoadMapBuildConfig with its row in the game's log (App/Config.cpp).
bool LoadMapBuildSettingsLogged();
// Puts every field out of its range back to its default; the names and values
// that were out of range.
std::vector<std::string> MapBuildConfigRangeCheck(MapBuildSettings& s);
// Writes g_MapBuildSettings (as a new file put in place of the old one);
// false when it cannot be written.
bool SaveMapBuildConfig();

// The record's bytes and back (the file layer's halves, for tests).
void ParseMapBuildConfig(const uint8_t* data, uint32_t size, MapBuildSettings& s);
void SerializeMapBuildConfig(const MapBuildSettings& s, uint8_t out[kMapBuildConfigSize]);
