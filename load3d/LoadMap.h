#pragma once
// Map loading: reads a compiled ".map" file (and, for the main map, its camera
// paths) into a LevelMap and builds what the game derives from it: planes,
// floors and floor triangles, the slot table, lightmaps, materials with their
// textures, lights, flame sources, portals and the clip-plane table, the
// static-model instances, the cell grid, the render batches and the terrain
// ids. ReleaseLevelMap empties a map again.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "load3d/LevelMap.h"

// Load kinds (CurrentMapIndex while a map loads).
enum MapLoadKind : int32_t { MapKindMain = 0, MapKindEnvironment = 1, MapKindCollision = 2 };

// The steps of a load that other parts of the game own are services
// (Misc/Services.h: freeEmitters, clearTracers, releaseTriggers,
// releaseLightningBolts); unset ones are skipped. The level's own steps (the
// loading text, the static-model instances, the scene settings, the grass) are
// called directly, and so is the batches' light search (FindNearestLevelLight,
// load3d/LevelLights.h).

// Reads `path` into `map` (mode 1: the tools' mode with the tool arrays; mode 2:
// the game). The load kind is CurrentMapIndex. Returns false when the file is
// missing (the map stays without objects) or refused (damaged or beyond the
// tables: one error row, source "load3d", and the map is left released);
// `why`, when given, receives the cause then.
bool LoadMap(LevelMap* map, const char* path, uint8_t mode, std::string* why = nullptr);

// Releases every device object and array of the map; a map never loaded is
// left as it is.
void ReleaseLevelMap(LevelMap* map);

// Loads the textures of the map's terrain materials (dds, ddc and jpg
// variants) and, for the main map, the caustic animations.
void LoadMapTextures(LevelMap* map);
// Gives a collision map's terrain materials the terrain ids of the main map's
// materials of the same name.
void CopyWalkableMaterialFlags(LevelMap* collisionMap);
// The caustic animation frames (32 each), replaced at every main-map load.
extern std::array<IDirect3DTexture9*, 32> CausticTextures;
extern std::array<IDirect3DTexture9*, 32> Caustic1Textures;
void ReleaseCausticTextures();

// The resource map: every person, mesh and texture file name loaded this run.
void AddToResourceMap(const char* name);
void PrintResourceMap();
// The console command "copyres": walks the resource map; returns 0.
float CopyResourcesCommand(const char* name, const char* arg);
// The names in the map, in order (for tests and tools).
std::vector<std::string> ResourceMapNames();

// Per-load counters of the render batches (cleared by every LoadMap).
struct MapFaceCounters {
  std::array<uint32_t, MAX_RENDER_BATCHES> baseTriangles{}, baseQuads{}, layerTriangles{}, layerQuads{};
  uint16_t causticQuads = 0, causticTriangles = 0, caustic1Quads = 0, caustic1Triangles = 0;
  uint16_t reflectQuads = 0, reflectTriangles = 0;
};
extern MapFaceCounters g_MapFaceCounters;
// The largest per-slot quad and triangle counts of the last map (at least 4000).
extern uint32_t maxQuadCount, maxTriangleCount;
// The level's ambient colour (0xAARRGGBB) as the last map gave it, each byte
// multiplied by 4 (saturating); the device's ambient state is set to it.
extern uint32_t AmbientColor;
// Polygons of the maps read since the level loader last cleared it.
extern uint32_t LevelPolygonTotal;
// Light-stream floats per corner: 7 three-float slots, or 1 (three packed
// colours) with "deffered".
extern int LightStreamSlots;

// The material properties that count as terrain, with their ids.
extern std::array<uint8_t, 64> MaterialTerrainMark;
extern std::array<int32_t, 64> MaterialTerrainId;
// The file of terrain names the loader reads and appends to.
extern std::string TerrainListPath;  // "txt/total.txt"

// The render batches and lightmaps (building steps of LoadMap).
// Texel format for lightmaps of this version from the device's formats.
D3DFORMAT ChooseLightmapFormat(uint32_t version);
// Creates lightmap `index` of the map when the kind and "deffered" allow;
// returns the texture or null.
IDirect3DTexture9* CreateLightmapTexture(const MapFileLightmap& lm, uint32_t version, int kind, bool deferred);
// Converts float lightmap texels (blue, green, red) to 0x00RRGGBB words,
// each channel clamped to [0, 1].
uint32_t PackFloatTexel(float blue, float green, float red);
void BuildRenderBatches(LevelMap& map, int kind, bool deferred);
