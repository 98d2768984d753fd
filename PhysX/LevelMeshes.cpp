/*
 * Gathers collision triangles in growable arrays, describes them to the PhysX cooking library and
 * turns the cooked bytes into a mesh. Points come first, three for each triangle, then the
 * triangle itself; fillTriangleDesc then aims the descriptor at the arrays, and
 * CookTriangleMeshBuffer reads only that descriptor. Growing an array afterwards may move it, so
 * the descriptor has to be filled last. LevelPhysics deletes the buffers handed to it.
 */
#include "PhysX/LevelMeshes.h"

#include "PhysX/CommonCode/Stream.h"
#include "PhysX/Nx/NxCooking.h"

void MeshCookingBuffer::allocate(uint32_t pointSlots, uint32_t triangleSlots, uint32_t materialSlots) {
  points.assign(size_t(pointSlots) * 3, 0.0f);
  triangles.assign(size_t(triangleSlots) * 3, 0u);
  materials.assign(materialSlots, NxMaterialIndex(0));
  colours.assign(triangleSlots, 0u);
  triangleCount = pointCount = indexCount = materialCount = 0;
}

void MeshCookingBuffer::addPoint(float x, float y, float z) {
  size_t at = size_t(pointCount) * 3;
  if (at + 3 > points.size()) points.resize(at + 3);
  points[at] = x;
  points[at + 1] = y;
  points[at + 2] = z;
  ++pointCount;
}

void MeshCookingBuffer::addTriangle(NxMaterialIndex material, uint32_t colour) {
  size_t at = size_t(triangleCount) * 3;
  if (at + 3 > triangles.size()) triangles.resize(at + 3);
  uint32_t k = triangleCount;
  // Triangle k always uses points 3k to 3k + 2 (triangle 2 uses 6, 7 and 8), so vertices are not
  // shared and three points must be added per triangle.
  triangles[at] = 3 * k;
  triangles[at + 1] = 3 * k + 1;
  triangles[at + 2] = 3 * k + 2;
  indexCount += 3;
  if (materialCount >= materials.size()) materials.resize(materialCount + 1);
  materials[materialCount++] = material;
  if (triangleCount >= colours.size()) colours.resize(triangleCount + 1);
  colours[triangleCount] = colour;
  ++triangleCount;
}

void MeshCookingBuffer::release() {
  // Swapping with an empty vector gives the memory back, which clear() need not do.
  std::vector<float>().swap(points);
  std::vector<uint32_t>().swap(triangles);
  std::vector<NxMaterialIndex>().swap(materials);
  std::vector<uint32_t>().swap(colours);
  triangleDesc.points = triangleDesc.triangles = triangleDesc.materialIndices = nullptr;
  convexDesc.points = convexDesc.triangles = nullptr;
}

void MeshCookingBuffer::fillTriangleDesc(NxU32 flags) {
  triangleDesc.setToDefault();
  triangleDesc.numVertices = pointCount;
  triangleDesc.numTriangles = triangleCount;
  triangleDesc.pointStrideBytes = 12;
  triangleDesc.triangleStrideBytes = 12;
  triangleDesc.points = points.empty() ? nullptr : points.data();
  triangleDesc.triangles = triangles.empty() ? nullptr : triangles.data();
  triangleDesc.flags = flags;
  triangleDesc.materialIndexStride = sizeof(NxMaterialIndex);
  triangleDesc.materialIndices = materials.empty() ? nullptr : materials.data();
}

LevelPhysics::~LevelPhysics() {
  for (MeshCookingBuffer* b : m_cookingBuffers) delete b;  // each buffer frees its arrays
  m_cookingBuffers.clear();
  m_terrainActors.clear();
}

void LevelPhysics::addCookingBuffer(MeshCookingBuffer* buffer) {
  if (buffer) m_cookingBuffers.push_back(buffer);
}

NxTriangleMesh* CookTriangleMeshBuffer(NxPhysicsSDK& sdk, MeshCookingBuffer& buffer, bool* cookFailed) {
  if (cookFailed) *cookFailed = false;
  // Null with cookFailed still false means there was nothing valid to cook, or that
  // createTriangleMesh returned null.
  if (!buffer.triangleDesc.isValid() || buffer.triangleDesc.numTriangles == 0) return nullptr;
  MemoryWriteBuffer out;
  if (!NxCookTriangleMesh(buffer.triangleDesc, out)) {
    if (cookFailed) *cookFailed = true;
    return nullptr;
  }
  MemoryReadBuffer in(out.data, out.currentSize);
  return sdk.createTriangleMesh(in);
}
