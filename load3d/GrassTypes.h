#pragma once
// Grass types: up to 32 small meshes that the grass placement copies onto the
// level's floors, with a sway weight and a height fraction per vertex.
#include <array>
#include <cstdint>
#include <vector>

#include "Platform/D3DXMath.h"

constexpr int GRASS_TYPE_COUNT = 32;

// One vertex of a grass type: position, then texture u, v (20 bytes).
struct GrassVertex {
  D3DXVECTOR3 position;
  float u = 0, v = 0;
};

// The placed-model fields a grass type uses.
struct GrassType {
  int32_t modelIndex = -1;
  int32_t texture = -1;  // the model's main texture slot
  uint8_t loaded = 0;
  D3DXMATRIX world;
};

struct GrassTypeTable {
  std::array<GrassType, GRASS_TYPE_COUNT> types;
  std::array<std::vector<GrassVertex>, GRASS_TYPE_COUNT> vertices;
  std::array<std::vector<uint16_t>, GRASS_TYPE_COUNT> indices;  // 3 per face
  std::array<std::vector<float>, GRASS_TYPE_COUNT> sway;        // per vertex
  std::array<std::vector<float>, GRASS_TYPE_COUNT> heightFraction;  // per vertex, 0 at the foot
};
extern GrassTypeTable g_GrassTypes;

// Loads the mesh of a grass type and prepares its arrays. `unused` is not read.
// Returns true when the type is loaded.
bool LoadGrassType(const char* meshFile, int typeIndex, float swayFactor, float unused);
