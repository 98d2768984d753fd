// Fuzz target: a map file of arbitrary bytes through the whole map load of a
// main map (reader, geometry, slots, lightmaps, materials, lights, portals,
// level objects, cells, batches, terrain list), a view of it (portal volumes,
// level visibility, light animation, the light colour at a point) and its
// release. It runs without a render device, so that thousands of inputs stay
// quick.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Render/Camera.h"
#include "Render/Portals.h"
#include "load3d/LevelLights.h"
#include "load3d/LevelVisibility.h"
#include "load3d/LoadMap.h"

namespace {

struct Folder {
  Folder() {
    char tmpl[] = "/tmp/kavel_mapfuzz_XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    path = made ? made : "/tmp";
    std::filesystem::current_path(path);
    std::filesystem::create_directories("maps");
    std::filesystem::create_directories("txt");
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Folder folder;
  FILE* f = std::fopen("maps/fuzz.map", "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  // The terrain list starts empty each time (the loader appends to it).
  if (FILE* t = std::fopen("txt/total.txt", "wb")) std::fclose(t);
  CurrentMapIndex = MapKindMain;
  if (LoadMap(&MainMap, "maps/fuzz.map", 2)) {
    // One view from the middle of the map, looking along +z.
    const D3DXVECTOR3 centre = (MainMap.boundsMin + MainMap.boundsMax) * 0.5f;
    g_Camera.eye = centre;
    g_Camera.target = centre + D3DXVECTOR3(0, 0, 1);
    D3DXMatrixLookAtLH(&g_Camera.view, &g_Camera.eye, &g_Camera.target, &g_Camera.up);
    D3DXMatrixPerspectiveFovLH(&g_Camera.projection, 1.0f, 1.33f, 1, 10000);
    ViewMoved = 1;
    BuildFrustumPlanes();
    ResetLevelViewCounts(MainMap, true);
    DetermineLevelVisibility(MainMap);
    UnlockLevelViewBuffers(MainMap);
    AnimateLevelLights(MainMap);
    GetLightColorAtPoint(centre, 0, 1, 0, 0);
  }
  ReleaseLevelMap(&MainMap);
  return 0;
}
