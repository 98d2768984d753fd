#pragma once
// Mesh "cooking": convex hulls and triangle meshes are written to a byte stream,
// from which the SDK creates its mesh objects (NxPhysicsSDK::createConvexMesh,
// createTriangleMesh).
#include "PhysX/Nx/NxPhysics.h"

bool NxInitCooking(NxUserAllocator* allocator = nullptr, NxUserOutputStream* outputStream = nullptr);
void NxCloseCooking();
// With NX_CF_COMPUTE_CONVEX the hull of the points is computed (at most 65,535
// points in); otherwise the given points and faces are kept.
bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream);
// Points, 32- or 16-bit triangles and the per-triangle material indices.
bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream);
