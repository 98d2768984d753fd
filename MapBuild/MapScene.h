#pragma once
// The map compiler's scene in memory: the triangle list read from an ASE scene,
// the merged polygon list, the octree cells, and the tables of materials,
// lights, portals, fog volumes, flames and placed models that the compiled
// level files are written from.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Platform/D3DXMath.h"
#include "load3d/LevelFile.h"

namespace mapbuild {

// Capacities of one compile.
constexpr uint32_t kMaxSceneTriangles = 128000;   // triangles of the whole scene
constexpr uint32_t kMaxObjectVertices = 384000;   // vertices (and texture vertices) per object
constexpr uint32_t kMaxObjectFaces = 128000;      // faces (and texture faces) per object
constexpr uint32_t kMaxMaterials = 65536;         // the material count is 16-bit
constexpr uint32_t kMaterialMapSide = 256;        // ASE material and sub-material numbers
constexpr uint32_t kMaxFogVolumes = 256;
constexpr uint32_t kFlameSlots = 512;             // flame slots a compile may fill
constexpr uint16_t kFreeChannel = 0xFFFF;

// Polygon flag bits the compiler itself sets or tests.
constexpr uint32_t kPolyQuad = 0x1;
constexpr uint32_t kPolySmooth = 0x8000;
constexpr uint32_t kMaterialUnshared = 0x80000000u;  // WIRESIZE marker: never shared

// One texture coordinate entry: texture u, v, then the lightmap u, v.
struct MapTexCoord {
  float u = 0, v = 0, lu = 0, lv = 0;
};

// Per-vertex lightmap coordinates of the 8 light channels (u, v each).
using ChannelCoords = std::array<float, 16>;

struct MapPolygon {
  uint32_t firstVertex = 0;
  uint32_t flags = 0;
  uint16_t material = 0;
  uint16_t staticPage = 0;
  std::array<uint16_t, 8> channelPage{};   // page of each light channel
  std::array<uint16_t, 8> channelLight{};  // light index, kFreeChannel = slot free
  D3DXVECTOR3 normal{0, 0, 0};
  std::array<D3DXVECTOR3, 4> vertexNormals{};
  uint8_t enabled = 1;
  // Set by the lightmap pass: the plane distance (-(normal . first vertex)),
  // the lightmap's projection axes (1: x, y; 2: x, z; 4: z, y), the smallest
  // and largest lightmap u and v before normalisation, and whether the
  // vertex normals differ.
  float planeDistance = 0;
  uint8_t axis = 0;
  float lightmapMin[2] = {0, 0}, lightmapMax[2] = {0, 0};
  uint8_t distinctNormals = 1;

  MapPolygon() {
    channelPage.fill(kFreeChannel);
    channelLight.fill(kFreeChannel);
  }
  int CornerCount() const { return (flags & kPolyQuad) ? 4 : 3; }
  int ChannelCount() const {
    int n = 0;
    for (uint16_t l : channelLight) n += l != kFreeChannel;
    return n;
  }
};

// A list of polygons with its own vertex arrays: the triangle list (three
// corners per triangle), the merged polygon list and each octree cell.
struct MapGeometry {
  D3DXVECTOR3 min{0, 0, 0}, max{0, 0, 0};
  std::vector<D3DXVECTOR3> positions;
  std::vector<MapTexCoord> texCoords;
  std::vector<ChannelCoords> channelCoords;
  std::vector<MapPolygon> polygons;

  uint32_t VertexCount() const { return uint32_t(positions.size()); }
  uint32_t PolygonCount() const { return uint32_t(polygons.size()); }
};

// A flattened material. Blend modes: 0 opaque, 1 additive, 2 subtractive,
// 4 alpha blend, 5 water, 0xFF alpha test. Culling: 0x80 one-sided, 0 two-sided.
struct MapMaterial {
  std::string texture;  // relative to the game folder, "textures..."
  uint8_t culling = 0x80;
  uint8_t blend = 0;
  uint8_t used = 0;
  float scrollU = 0, scrollV = 0;
  uint32_t flags = 0;
  float selfIllum = 0;
  uint8_t specularMode = 0;  // 0 none, 1 glow, 2 shine map
  uint8_t specularLevel = 0;
  // The surface lines of the material (all optional): a layer over the base
  // (kind 1 cube map, 2 second texture, 3 animated normal map with a cube map,
  // 4 parallax height map, 5 detail texture) with its texture, the normal map,
  // the detail and environment-bump switches, the bump-cube alpha variant,
  // the lightmap kept still under a scrolling alpha-tested texture, the
  // parallax scale, the normal map's frame rate, the specular power and the
  // specular-mask override (-1 none).
  uint8_t layerKind = 0;
  std::string layerTexture, normalMap;
  uint8_t detail = 0, envBump = 0, bumpCubeAlpha = 0, lightmapScrollOff = 0;
  float parallaxScale = 0, normalMapRate = 0;
  uint8_t specularPower = 0;
  int specularMask = -1;
};

struct MapLight {
  uint8_t useLight = 0;
  uint8_t castShadows = 1;
  uint8_t type = 0;  // 0 omni, 1 directional, 2 target
  float colour[3] = {0, 0, 0};
  float intensity = 0;
  uint8_t attenuation = 0;  // 1: start and end given, 0: a target distance
  float attenStart = 0, attenEnd = 0;
  float hotspotCos = 0, falloffCos = 0;
  D3DXVECTOR3 position{0, 0, 0};
  D3DXVECTOR3 direction{0, 0, 0};  // from the target towards the light
  float targetDistance = 0;
  int8_t animationKind = -1;
  float randomPhase = 0;
  float animationSpeed = 0;
  float plane[4] = {0, 0, 0, 0};
  uint8_t noSpecular = 0;
};

// A portal or mirror quad: corners in order around it.
struct MapPortal {
  std::array<D3DXVECTOR3, 4> corners{};
  uint8_t kind = 0;  // 0 portal, 1 light portal (0 for mirrors)
};

struct FogVolume {
  uint8_t kind = 0;  // 1 volumetric fog, 2 volumetric light
  D3DXVECTOR3 centre{0, 0, 0};
  float radius = 0;
  uint32_t colour = 0;
  float density = 0;  // intensity * 255 / (2 * radius)
  uint8_t number = 0;
  float randomValue = 0;
  float factor = 0;
};

// The particle emitter a "smoke_" light makes (its instance record lives in
// the effects' emitter table).
struct SmokeEmitter {
  int32_t slot = -1;
  D3DXVECTOR3 position{0, 0, 0};
};

struct StaticModel {
  std::string path;  // "models\" + object name
  D3DXMATRIX world;
  uint8_t missing = 0;
  int32_t modelIndex = -1;
  uint32_t vertexCount = 0;
  std::vector<uint32_t> colours;  // one per mesh vertex
  std::array<int32_t, 8> channelLights{-1, -1, -1, -1, -1, -1, -1, -1};
  std::array<std::vector<uint32_t>, 8> channelColours;  // per light channel, one per vertex
  // World-space mesh (filled when the mesh's geometry could be had): the
  // lightmap pass lights these vertices and casts its rays against these
  // triangles.
  std::vector<D3DXVECTOR3> positions, normals;
  std::vector<uint32_t> triangles;  // 3 corners each
  D3DXVECTOR3 boundsMin{0, 0, 0}, boundsMax{0, 0, 0};
  D3DXVECTOR3 sphereCentre{0, 0, 0};
  float sphereRadius = 0;
};

struct DynamicModel {
  std::string path;
  D3DXMATRIX world;
};

// Everything one compile reads from the scene and writes to the level files.
struct MapScene {
  uint32_t objectCount = 0;  // *GEOMOBJECT blocks
  uint32_t lightBlocks = 0;  // *LIGHTOBJECT blocks
  int32_t frames = 0;
  uint32_t ambient = 0x20202020u;
  float ambientRgb[3] = {32 / 255.0f, 32 / 255.0f, 32 / 255.0f};  // the header's ambient colour

  MapGeometry triangles;  // three corners per triangle, as read
  MapGeometry polygons;   // after merging
  uint32_t quadCount = 0;
  D3DXVECTOR3 sceneMin{0, 0, 0}, sceneMax{0, 0, 0};  // widened by 100

  std::vector<MapMaterial> materials;
  std::vector<int32_t> materialMap;  // kMaterialMapSide^2 entries, -1 none
  bool materialOverflow = false;
  std::string reflectionMap;
  std::vector<MapLight> lights;      // only lights in use
  std::vector<FogVolume> fogVolumes;
  std::vector<FlameSourceRecord> flames;  // the filled slots among the first 512
  std::vector<SmokeEmitter> smoke;
  std::vector<MapPortal> portals, mirrors;
  std::vector<StaticModel> statics;
  std::vector<DynamicModel> dynamics;
  uint32_t dynamicLights = 0;

  // The lightmap pages (512 x 512 texels of blue, green, red floats each).
  uint16_t pageSize = 512;
  std::vector<std::vector<float>> lightmapPages;

  int32_t& MaterialEntry(uint32_t material, uint32_t sub) {
    return materialMap[material * kMaterialMapSide + sub];
  }
};

// ASE (Z up) to engine space: (X, Y, Z) -> (-X, Z, -Y).
inline D3DXVECTOR3 ConvertPoint(const D3DXVECTOR3& p) { return D3DXVECTOR3(-p.x, p.z, -p.y); }

}  // namespace mapbuild
