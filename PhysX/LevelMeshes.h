#pragma once
// The cooked meshes of a level: every triangle-mesh buffer (terrain parts and
// the collision meshes of models) is owned here until the physics object goes,
// together with the level's terrain actors.
#include <cstdint>
#include <memory>
#include <vector>

#include "PhysX/Nx/NxPhysics.h"

// One mesh on its way to the SDK: the points (three floats each, metres), the
// triangles (three 32-bit indices each), one material per triangle and, for
// terrain parts, one packed colour per triangle; then the two descriptors that
// point into those arrays.
struct MeshCookingBuffer {
  uint32_t triangleCount = 0;  // triangles filled so far
  uint32_t pointCount = 0;     // points filled so far
  uint32_t indexCount = 0;     // indices filled so far
  uint32_t materialCount = 0;  // materials filled so far
  std::vector<float> points;
  std::vector<uint32_t> triangles;
  std::vector<NxMaterialIndex> materials;
  std::vector<uint32_t> colours;
  NxTriangleMeshDesc triangleDesc;
  NxConvexMeshDesc convexDesc;

  // Sizes the arrays for the given numbers of points, triangles and materials
  // (and as many colours as triangles).
  void allocate(uint32_t points, uint32_t triangles, uint32_t materials);
  void addPoint(float x, float y, float z);
  // Appends the triangle over the last three points with its material and colour.
  void addTriangle(NxMaterialIndex material, uint32_t colour);
  // Frees the four arrays; the buffer holds nothing afterwards.
  void release();
  // Fills the triangle-mesh description from the arrays with the given flags.
  void fillTriangleDesc(NxU32 flags);
  // The colour of a triangle, or all bits set for a number past the triangles.
  uint32_t colourOf(uint32_t triangle) const {
    return triangle < triangleCount && triangle < colours.size() ? colours[triangle] : 0xFFFFFFFFu;
  }
};

class LevelPhysics {
 public:
  LevelPhysics() = default;
  ~LevelPhysics();
  LevelPhysics(const LevelPhysics&) = delete;
  LevelPhysics& operator=(const LevelPhysics&) = delete;

  // Takes ownership of a buffer; it is freed with the level physics.
  void addCookingBuffer(MeshCookingBuffer* buffer);

  std::vector<MeshCookingBuffer*> m_cookingBuffers;  // owned
  std::vector<NxActor*> m_terrainActors;             // the scene's
};

// Cooks a buffer's triangle-mesh description and creates the mesh; null when
// the description fails the SDK's rules or cooking fails (nothing is logged).
NxTriangleMesh* CookTriangleMeshBuffer(NxPhysicsSDK& sdk, MeshCookingBuffer& buffer, bool* cookFailed = nullptr);
