#pragma once
// Meshes for the physics tests, cooked and made by the physics layer as the
// level's loads make theirs.
#include <vector>

#include "PhysX/CommonCode/Stream.h"
#include "PhysX/Nx/NxCooking.h"
#include "PhysX/Nx/NxPhysics.h"

// A triangle mesh of the corners and triangles (three corner numbers each),
// with a material per triangle when given; null when it does not cook.
inline NxTriangleMesh* CookTriangleMesh(NxPhysicsSDK& sdk, const NxVec3* points, NxU32 numPoints,
                                        const NxU32* triangles, NxU32 numTriangles,
                                        const NxMaterialIndex* materials = nullptr) {
  NxTriangleMeshDesc d;
  d.numVertices = numPoints;
  d.numTriangles = numTriangles;
  d.pointStrideBytes = sizeof(NxVec3);
  d.triangleStrideBytes = 3 * sizeof(NxU32);
  d.points = points;
  d.triangles = triangles;
  if (materials) {
    d.materialIndices = materials;
    d.materialIndexStride = sizeof(NxMaterialIndex);
  }
  MemoryWriteBuffer buf;
  if (!NxCookTriangleMesh(d, buf)) return nullptr;
  MemoryReadBuffer read(buf.data, buf.currentSize);
  return sdk.createTriangleMesh(read);
}

inline NxTriangleMesh* CookTriangleMesh(NxPhysicsSDK& sdk, const std::vector<NxVec3>& points,
                                        const std::vector<NxU32>& triangles) {
  return CookTriangleMesh(sdk, points.data(), NxU32(points.size()), triangles.data(), NxU32(triangles.size() / 3));
}

// The convex hull of the points; null when it does not cook.
inline NxConvexMesh* CookConvexHull(NxPhysicsSDK& sdk, const std::vector<NxVec3>& points) {
  NxConvexMeshDesc d;
  d.numVertices = NxU32(points.size());
  d.pointStrideBytes = sizeof(NxVec3);
  d.points = points.data();
  d.flags = NX_CF_COMPUTE_CONVEX;
  MemoryWriteBuffer buf;
  if (!NxCookConvexMesh(d, buf)) return nullptr;
  MemoryReadBuffer read(buf.data, buf.currentSize);
  return sdk.createConvexMesh(read);
}
