// Fuzz target: a map file of arbitrary bytes through the whole map load of a
// main map (reader, geometry, slots, lightmaps, materials, lights, portals,
// level objects with their set-up, cells, batches, terrain list, grass), a
// view of it (portal volumes, level visibility, light animation, the light
// colour at a point), the level queries a game asks of it (ground under
// points, segments, the level objects' visibility), its physics (terrain and
// static actors, a ray onto them) and its release. It runs
// without a render device, so that thousands of inputs stay quick.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Misc/Services.h"
#include "Misc/GameConfig.h"
#include "load3d/Grass.h"
#include "load3d/GrassTypes.h"
#include "load3d/LevelCollision.h"
#include "load3d/LevelObjects.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "Render/Camera.h"
#include "Render/Portals.h"
#include "load3d/LevelLights.h"
#include "load3d/LevelVisibility.h"
#include "load3d/LoadMap.h"
#include "persons/Model.h"
#include "generators/meshgen/MeshWriter.h"

namespace {

struct Folder {
  Folder() {
    // In memory where it can be: every input writes the map.
    char shm[] = "/dev/shm/kavel_mapfuzz_XXXXXX";
    char tmpl[] = "/tmp/kavel_mapfuzz_XXXXXX";
    const char* made = ::mkdtemp(shm);
    if (!made) made = ::mkdtemp(tmpl);
    path = made ? made : "/tmp";
    std::filesystem::current_path(path);
    std::filesystem::create_directories("maps");
    std::filesystem::create_directories("txt");
    std::filesystem::create_directories("models");
    // The crate the object seed places, with a collider box, and a grass type.
    meshwriter::Mesh crate = meshwriter::Cube(20.0f);
    WriteBytes("models/crate.msh", meshwriter::Write(crate));
    WriteBytes("models/tuft.msh", meshwriter::Write(meshwriter::Cube(1.0f)));
    const std::string list = "type 0 0 11\nmeadow.tga\nGRASS1\nfloor.tga ogorod\n";
    WriteBytes("txt/grass.txt", std::vector<uint8_t>(list.begin(), list.end()));
    GameConfig.grass = 1;
    GrassDensity = 60;
  }
  static void WriteBytes(const char* name, const std::vector<uint8_t>& bytes) {
    if (FILE* f = std::fopen(name, "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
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
  // Files are made anew rather than replaced: replacing one makes the file
  // system flush it to disk, which would take most of the run.
  std::remove("maps/fuzz.map");
  std::remove("txt/total.txt");
  FILE* f = std::fopen("maps/fuzz.map", "wb");
  if (!f) return 0;
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  // The terrain list starts empty each time (the loader appends to it).
  if (FILE* t = std::fopen("txt/total.txt", "wb")) std::fclose(t);
  CurrentMapIndex = MapKindMain;
  LoadGrassType("models/tuft.msh", 0, 1.0f, 0);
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
    // What a game asks of the level in its first frames.
    const D3DXVECTOR3 mn = MainMap.boundsMin, mx = MainMap.boundsMax, mid = (mn + mx) * 0.5f;
    D3DXVECTOR3 p = mid, out;
    PlaceOnTerrain(&p, &out);
    IntersectSegmentLevel(&mn, &mx, 0);
    IntersectSegmentLevel(&mx, &mid, 1);
    IntersectSegmentLevelForMapBuild(&mid, &mn);
    UpdateLevelObjectVisibility(MainMap);
    StaticMeshEnable(0, 0);
    // The level start of the physics, a ray down through the middle, teardown.
    {
      Physics physics;
      BuildLevelPhysics(physics);
      ContactElement hit;
      RayCastHitInfo(Vec3(centre.x, MainMap.boundsMax.y + 100.0f, centre.z), Vec3(0, -1, 0), 1e5f, hit, 0xFFFFFFFFu,
                     NX_ALL_SHAPES);
    }
  }
  ReleaseLevelMap(&MainMap);
  FreeModelTable();
  g_GrassTypes = GrassTypeTable();
  return 0;
}
