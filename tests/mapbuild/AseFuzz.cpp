// Fuzz target: a whole compile of arbitrary scene text, as "-mapbuild" runs it,
// and the level reader over what it wrote: every compile that succeeds must
// give files the loader reads.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "MapBuild/MapCompiler.h"
#include "load3d/LevelFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  mapbuild::CompileContext ctx;
  ctx.loadTwin = [](const std::string&, mapbuild::TwinImage& out) {
    out.width = 2, out.height = 1;
    out.texels = {0x00000000u, 0xFF000000u};
    return true;
  };
  ctx.loadMesh = [](const std::string& path, uint32_t& vertexCount) {
    vertexCount = 24;
    return path.size() % 2 ? 0 : -1;
  };
  // The mesh's geometry: 24 vertices on a box, 12 triangles, so that placed
  // models are lit and block light rays.
  ctx.meshGeometry = [](int32_t, mapbuild::MeshGeometry& out) {
    for (uint32_t v = 0; v < 24; ++v) {
      const float x = (v & 1) ? 30.0f : -30.0f, y = (v & 2) ? 30.0f : -30.0f, z = (v & 4) ? 30.0f : -30.0f;
      out.positions.insert(out.positions.end(), {x, y, z});
      out.normals.insert(out.normals.end(), {x / 52, y / 52, z / 52});
    }
    for (uint32_t t = 0; t < 12; ++t) out.triangles.insert(out.triangles.end(), {t, (t + 1) % 8, (t + 3) % 8});
    return true;
  };
  ctx.lightWorkers = 1;
  MapBuildSettings settings;
  // Most inputs take the occlusion map's path, whose pages are bytes; every
  // fourth lights HDR float pages (3 MB each, which dominates a compile).
  settings.ambientOcclusion = size % 4 != 0;
  std::vector<uint8_t> map, mapnak;
  if (!mapbuild::CompileSceneText(text, settings, ctx, map, mapnak)) return 0;
  MapFile read;
  MapNakFile nak;
  if (!ReadMapFile(map.data(), map.size(), read) || !ReadMapNakFile(mapnak.data(), mapnak.size(), nak)) std::abort();
  return 0;
}
