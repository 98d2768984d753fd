/*
 * Converts the map-build settings between a packed 36-byte record on disk and the shared
 * g_MapBuildSettings. Loading reads the bytes, parses them into a local copy, range-checks that
 * copy and only then replaces the shared settings, so half-checked values are not seen there.
 * Saving serializes the shared settings in the same field order. MapBuildConfigDamage carries the
 * cause of a rejected file from a load until the next load or save clears it.
 */
#include "App/MapBuildConfig.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/DataPath.h"
#include "Platform/LittleEndian.h"
#include "Platform/NewFile.h"

MapBuildSettings g_MapBuildSettings;
std::string MapBuildConfigDamage;

// Fields the data does not reach keep the value the caller put in `s`. A four-byte field cut short
// moves the reader to the end, so its leftover bytes are not taken for a later one-byte field:
// with 6 bytes, `fov` is read, `dist` finds 2 left, and the rest stays unchanged.
void ParseMapBuildConfig(const uint8_t* data, uint32_t size, MapBuildSettings& s) {
  le::Reader r(data, size);
  // Each field is taken only when the file holds it in full.
  auto f32 = [&](float& v) { if (r.remaining() >= 4) v = r.f32(); else r.seek(r.size()); };
  auto i32 = [&](int32_t& v) { if (r.remaining() >= 4) v = r.i32(); else r.seek(r.size()); };
  auto u8 = [&](uint8_t& v) { if (r.remaining() >= 1) v = r.u8(); };
  f32(s.fov);
  f32(s.dist);
  i32(s.radiosityPasses);
  u8(s.portals);
  i32(s.warnings);
  u8(s.softShadows);
  i32(s.ambientPreset);
  u8(s.antialiasing);
  u8(s.lightmapQuality);
  i32(s.ambientOcclusion);
  i32(s.minAoColour);
  i32(s.fogStart);
}

void SerializeMapBuildConfig(const MapBuildSettings& s, uint8_t out[kMapBuildConfigSize]) {
  // The order and widths must match ParseMapBuildConfig, as the record has no tags or version.
  // Seven 32-bit and four...
  le::Writer w;
  w.f32(s.fov);
  w.f32(s.dist);
  w.i32(s.radiosityPasses);
  w.u8(s.portals);
  w.i32(s.warnings);
  w.u8(s.softShadows);
  w.i32(s.ambientPreset);
  w.u8(s.antialiasing);
  w.u8(s.lightmapQuality);
  w.i32(s.ambientOcclusion);
  w.i32(s.minAoColour);
  w.i32(s.fogStart);
  for (uint32_t i = 0; i < kMapBuildConfigSize; ++i) out[i] = w.data()[i];
}

std::vector<std::string> MapBuildConfigRangeCheck(MapBuildSettings& s) {
  const MapBuildSettings defaults;
  std::vector<std::string> bad;
  // The lower bound is excluded and the upper one allowed: a `fov` of 0 is replaced, 179 stays.
  // NaN and infinity fail the finite test.
  auto real = [&](const char* name, float& v, float low, float high, float fallback) {
    if (std::isfinite(v) && v > low && v <= high) return;
    bad.push_back(std::string(name) + " " + std::to_string(v));
    v = fallback;
  };
  // Both bounds are allowed here.
  auto whole = [&](const char* name, int32_t& v, int32_t low, int32_t high, int32_t fallback) {
    if (v >= low && v <= high) return;
    bad.push_back(std::string(name) + " " + std::to_string(v));
    v = fallback;
  };
  auto byte = [&](const char* name, uint8_t& v, uint8_t high, uint8_t fallback) {
    if (v <= high) return;
    bad.push_back(std::string(name) + " " + std::to_string(v));
    v = fallback;
  };
  real("fov", s.fov, 0.0f, 179.0f, defaults.fov);
  real("dist", s.dist, 0.0f, 1.0e6f, defaults.dist);
  whole("radiosityPasses", s.radiosityPasses, 0, 16, defaults.radiosityPasses);
  byte("portals", s.portals, 1, defaults.portals);
  // "warnings" and "ambientOcclusion" are switches: any value other than 0 is on.
  byte("softShadows", s.softShadows, 1, defaults.softShadows);
  whole("ambientPreset", s.ambientPreset, 0, 255, defaults.ambientPreset);
  byte("antialiasing", s.antialiasing, 3, defaults.antialiasing);
  byte("lightmapQuality", s.lightmapQuality, 2, defaults.lightmapQuality);
  whole("minAoColour", s.minAoColour, 0, 255, defaults.minAoColour);
  whole("fogStart", s.fogStart, 0, 1000000, defaults.fogStart);
  return bad;
}

bool LoadMapBuildConfig(std::string* damage) {
  const std::string file = ResolveDataPath(kMapBuildConfigFile);
  std::vector<uint8_t> bytes;
  // Cleared first, so that a missing file does not leave the cause of an earlier load standing.
  MapBuildConfigDamage.clear();
  // The second test does not follow links, so a link whose target is gone still counts as present.
  if (!le::read_file(file, bytes)) {
    // A name that is there but is no readable file of settings (a folder, a
    // pipe, a device): the defaults, and said.
    if (::access(file.c_str(), F_OK) == 0 || ::faccessat(AT_FDCWD, file.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0) {
      MapBuildConfigDamage = "it is no readable file of settings";
      g_MapBuildSettings = MapBuildSettings();
      if (damage)
        *damage = std::string("The settings file \"") + kMapBuildConfigFile + "\" cannot be used: " +
                  MapBuildConfigDamage + "; the default settings are taken";
    }
    return false;
  }
  std::string why;
  // Starts from the current settings because `cameraPathMode` is not in the record and would
  // otherwise be lost by a good load.
  MapBuildSettings read = g_MapBuildSettings;
  // A longer file passes; only its first 36 bytes are parsed.
  if (bytes.size() < kMapBuildConfigSize) {
    why = std::to_string(bytes.size()) + " of " + std::to_string(kMapBuildConfigSize) + " bytes";
  } else {
    ParseMapBuildConfig(bytes.data(), kMapBuildConfigSize, read);
    const std::vector<std::string> bad = MapBuildConfigRangeCheck(read);
    // Joins the entries into one row, such as "out of range: portals 2, fogStart -1".
    for (const std::string& b : bad) why += (why.empty() ? "out of range: " : ", ") + b;
  }
  if (!why.empty()) {
    // Kept beside for a look. None of the damaged record's fields is taken,
    // not even those in range: which of its bytes still mean what they say
    // cannot be told.
    read = MapBuildSettings();
    WriteFileAnew(file + ".bad", bytes);
    MapBuildConfigDamage = why;
    if (damage)
      *damage = std::string("The settings file \"") + kMapBuildConfigFile + "\" is damaged: " + why + "; kept as \"" +
                kMapBuildConfigFile + ".bad\", the default settings are taken";
  }
  g_MapBuildSettings = read;
  // Also true for a damaged record replaced by defaults, so callers must look at the damage text
  // to tell the two apart.
  return true;
}

bool SaveMapBuildConfig() {
  // The settings saved are the ones the user chose, whatever the file held.
  MapBuildConfigDamage.clear();
  uint8_t data[kMapBuildConfigSize];
  SerializeMapBuildConfig(g_MapBuildSettings, data);
  return WriteFileAnew(ResolveDataPath(kMapBuildConfigFile), std::vector<uint8_t>(data, data + sizeof data));
}
