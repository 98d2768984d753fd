#include "App/MapBuildConfig.h"

#include <cstdio>
#include <vector>

#include "Platform/DataPath.h"
#include "Platform/LittleEndian.h"

MapBuildSettings g_MapBuildSettings;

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

bool LoadMapBuildConfig() {
  FILE* f = OpenDataFile(kMapBuildConfigFile, "rb");
  if (!f) return false;
  uint8_t data[kMapBuildConfigSize];
  const size_t n = std::fread(data, 1, sizeof data, f);
  std::fclose(f);
  ParseMapBuildConfig(data, uint32_t(n), g_MapBuildSettings);
  return true;
}

void SaveMapBuildConfig() {
  FILE* f = OpenDataFile(kMapBuildConfigFile, "wb");
  if (!f) return;
  uint8_t data[kMapBuildConfigSize];
  SerializeMapBuildConfig(g_MapBuildSettings, data);
  std::fwrite(data, 1, sizeof data, f);
  std::fclose(f);
}
