#pragma once
// Water surfaces: every water zone (kind 5) of the level becomes an animated,
// blended surface over the top face of its box. Grid surfaces are a
// tessellated mesh, textured surfaces a quad with a texture of their own,
// plain surfaces a quad with the level's animated water texture. Shots test
// their paths against the surfaces (IntersectWater).
#include <array>
#include <cstdint>
#include <vector>

#include "Platform/D3D/D3D9.h"
#include "Platform/D3DXMath.h"

// Grid meshes use 16-bit indices: 4 M^2 vertices must stay below 65,536.
constexpr uint32_t WATER_GRID_LIMIT = 127;
constexpr uint8_t WATER_HIT_MATERIAL = 7;
constexpr uint32_t WATER_HIT_COLOUR = 0x80808080u;

struct WaterGridVertex {
  D3DXVECTOR3 position, normal;
  float u, v;
};
static_assert(sizeof(WaterGridVertex) == 32, "a grid vertex is 32 bytes");

struct WaterQuadVertex {
  D3DXVECTOR3 position, normal;
  uint32_t colour;
  float u0, v0, u1, v1;
  D3DXVECTOR3 tangent, binormal;
};
static_assert(sizeof(WaterQuadVertex) == 68, "a quad vertex is 68 bytes");

struct WaterSurface {
  uint8_t inUse = 0;
  int32_t envMap = -1;        // cube texture, -1 none
  int32_t waterTexture = -1;  // first slot of the level's animated water texture
  float waterFrame = 0, waterSpeed = 0;
  int32_t secondTexture = -1;
  float secondFrame = 0, secondSpeed = 0;
  IDirect3DVertexBuffer9* vertexBuffer = nullptr;
  IDirect3DIndexBuffer9* indexBuffer = nullptr;
  int32_t vertexCount = 0, triangleCount = 0;
  D3DXVECTOR3 surfaceCentre{0, 0, 0}, zonePosition{0, 0, 0};
  D3DXVECTOR3 boxMax{0, 0, 0}, boxMin{0, 0, 0}, boxCentre{0, 0, 0}, boxHalfExtent{0, 0, 0};
  float scroll[2] = {0, 0}, scrollSpeed[2] = {0, 0};
  std::array<D3DXVECTOR3, 4> corners{};
  std::array<uint16_t, 6> triangles{{2, 1, 0, 2, 0, 3}};
  std::array<uint8_t, 4> colour{};
  uint8_t alphaOverride = 0, alpha = 0, blendMode = 0;
  int32_t zone = -1;
  uint8_t grid = 0;
  std::array<uint32_t, 17> waterValues{};
  uint8_t refreshEnvMap = 0;
  uint8_t hasOwnTexture = 0;
  int32_t ownTexture = -1;
};

extern std::vector<WaterSurface> WaterSurfaces;
extern int32_t WavesTexture;

// The grid's division count of a zone's first water value: 0 gives 1, more
// than WATER_GRID_LIMIT is cut to it.
uint32_t WaterGridDivisions(uint32_t value);
// The mesh of a grid surface (local frame: y = sy, centred on the zone):
// 4 M^2 vertices and 6 M^2 indices.
void BuildWaterGrid(uint32_t divisions, float sx, float sy, float sz, std::vector<WaterGridVertex>* vertices,
                    std::vector<uint16_t>* indices);

// An animated texture's frame step: advances `frame` by FrameStep x speed
// (wrapping at `frames`) and gives the frame shown, its successor and the
// cross-fade fraction. A texture of fewer than 2 frames stays still (0, 0, 0).
struct WaterFrame {
  int32_t frame = 0, next = 0;
  float fade = 0;
};
WaterFrame AdvanceWaterFrame(float* frame, float speed, int32_t frames);

void LoadWater();
void ReleaseWater();
// The water of the main view, each visible surface's animation moved on by
// the frame's step.
void RenderWaterInScene();
// The same draws for every surface, whether in view or not, with each one's
// animation frame and scroll as they are: nothing of the water moves (the
// load's warm-up, so that the driver makes its code for the water's draws
// before the first frame).
void DrawWaterInSceneOnly();
void RenderWater();
void UpdateWaterEnvMaps();
// A segment (start, unit direction, end) against the surfaces: on a hit the
// point, material 7, the surface normal and colour 0x80808080 are written.
bool IntersectWater(const D3DXVECTOR3& start, const D3DXVECTOR3& dir, const D3DXVECTOR3& end, D3DXVECTOR3* hit,
                    uint8_t* material, D3DXVECTOR3* normal, uint32_t* colour);
