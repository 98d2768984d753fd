#pragma once
// Decals: marks laid onto the level (bullet holes, blood, scorch marks). A
// decal is projected once, when it is laid, onto the level polygons and level
// object faces around its centre and clipped to a square; its ready vertices
// are copied every rendering into one dynamic vertex buffer per texture set.
#include <array>
#include <cstdint>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3DXMath.h"

constexpr int MAX_DECALS = 1024;
constexpr int DECAL_SETS = 64;
constexpr int DECAL_LOADED_SETS = 5;  // sets 0..4 have textures; others are refused
constexpr uint32_t DECAL_VERTICES = 128;
constexpr uint32_t DECAL_PLACEMENT_LIMIT = 110;  // placement stops adding polygons here
constexpr uint32_t DECAL_SET_VERTICES = 32768;   // one set's buffer

// The vertex of the 60-byte buffers; the 20-byte layout is its first 20 bytes.
struct DecalVertex {
  D3DXVECTOR3 position;  // lifted 0.25 along the surface normal
  float u, v;            // atlas coordinates
  D3DXVECTOR3 normal, tangent, binormal;
  uint32_t tint;  // packed ARGB
};
static_assert(sizeof(DecalVertex) == 60, "a decal vertex is 60 bytes");

struct Decal {
  uint8_t active = 0;
  uint8_t set = 0;
  D3DXVECTOR3 centre;  // zeros; no constructor call, so the table needs no start-up code
  float size = 0;  // half the side of the projected square; the visibility radius
  float sizeSq = 0;
  float birthTime = 0;
  float lifetime = 0;        // seconds
  uint32_t vertexCount = 0;  // a multiple of 4 (quads)
  uint32_t tint = 0;
  std::array<DecalVertex, DECAL_VERTICES> vertices{};
};

struct DecalTable {
  std::array<Decal, MAX_DECALS> decals;
  int32_t count = 0;  // one past the highest slot filled since the last clear
};
extern DecalTable g_Decals;

struct DecalTextureSet {
  uint8_t index = 0;
  int32_t colourTexture = -1, parallaxTexture = -1, spareTexture = -1;
  uint32_t cellsAcross = 1, cellsDown = 1;
  IDirect3DVertexBuffer9* buffer = nullptr;
  uint32_t vertexSize = 20;  // 60 with pixel shaders 2.0 and a parallax or spare texture
  uint32_t triangleCount = 0, vertexCount = 0;
  uint8_t* write20 = nullptr;
  uint8_t* write60 = nullptr;
};
extern std::array<DecalTextureSet, DECAL_SETS> DecalTextureSets;

// The time decals age by (seconds).
float DecalClock();

// Lays a decal of half side `size` (made 1.5 times larger) around *centre and
// returns the set it used, or 0 when nothing was laid (a laid set-0 decal
// returns 0 too). Set 1 (blood) casts from the centre along *dir to find its
// surface and moves *centre there; `dir` may be null for other sets. Kind
// picks set 0's atlas cell; column and row pick the cell of sets beyond 4.
uint8_t AddDecal(D3DXVECTOR3* centre, const D3DXVECTOR3* dir, float size, uint8_t set, uint8_t kind, uint8_t column,
                 uint8_t row);
void ClearDecals();
void InitDecalTextures();
void LoadDecalTextures();
void LoadDecalTextureSet(uint8_t set, const char* colour, const char* spare, const char* parallax, uint32_t across,
                         uint32_t down);
void ReleaseDecalBuffers();
// Draws the visible decals (every rendering of the world).
void RenderDecals();
// Sets the relief-mapping effect up for the decals of the current pass (view,
// eye, the given bump scale, ambient and fog) and begins its first pass.
void SetDecalEffectMatrices(float bumpScale);

// Projects one polygon (3 or 4 corners; quads in strip order) onto the square
// of half side `size` around `centre`, clips it and writes its quads to `out`
// (room for 12 vertices); returns the vertices written (0, 4, 8 or 12).
uint32_t ProjectDecalOnPolygon(const D3DXVECTOR3* corners, int cornerCount, const D3DXVECTOR3& normal,
                               const D3DXVECTOR3& centre, float size, DecalVertex* out);
