// Cooking into our own stream format, and the SDK's mesh creation from it.
#include <cmath>
#include "PhysX/Nx/NxCooking.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <cstring>

#include "PhysX/Nx/NxBullet.h"

namespace {

// The letters run from the lowest byte up: 0x43 is C, 0x56 V, 0x58 X, 0x4D M. The tag is the first
// word of a cooked stream, which lets each create method refuse the other kind of mesh.
const NxU32 kConvexTag = 0x4D585643;  // "CVXM"
const NxU32 kMeshTag = 0x4853454D;    // "MESH"
const NxU32 kMaxConvexPoints = 65535;
const NxU32 kMaxMeshPoints = 1u << 22;
const NxU32 kMaxMeshTriangles = 1u << 23;

// Shared by all cooking calls and borrowed from the caller of NxInitCooking, so it has to outlive
// cooking or be cleared with NxCloseCooking. While it is null, the false return is the only sign
// of an error.
NxUserOutputStream* g_cookingOutput = nullptr;

void CookError(const char* message) {
  if (g_cookingOutput) g_cookingOutput->reportError(NXE_INVALID_PARAMETER, message, __FILE__, __LINE__);
}

// The stride counts bytes from one point to the next, so points may sit inside larger vertices:
// with stride 16, point 3 starts at byte 48. Widening to size_t before multiplying avoids 32-bit
// overflow on 64-bit builds.
NxVec3 PointAt(const void* base, NxU32 stride, NxU32 i) {
  const float* p = reinterpret_cast<const float*>(static_cast<const unsigned char*>(base) + (size_t)i * stride);
  return NxVec3(p[0], p[1], p[2]);
}

// The stride here spans a whole triangle, not one index. With packed 16-bit indices it is 6, so
// corner 1 of triangle 2 lies at byte 2 * 6 + 2 = 14. Both widths come back as 32 bits.
NxU32 IndexAt(const void* base, NxU32 stride, NxU32 tri, int corner, bool sixteen) {
  const unsigned char* p = static_cast<const unsigned char*>(base) + (size_t)tri * stride;
  if (sixteen) return reinterpret_cast<const NxU16*>(p)[corner];
  return reinterpret_cast<const NxU32*>(p)[corner];
}

// The count goes first, then three floats a point; ReadGeometry depends on this exact layout.
void StorePoints(NxStream& s, const std::vector<NxVec3>& pts) {
  s.storeDword((NxU32)pts.size());
  for (const NxVec3& p : pts) s.storeFloat(p.x).storeFloat(p.y).storeFloat(p.z);
}

// Stores the number of triangles, not of indices: 36 indices write 12 and then 36 dwords.
// ReadGeometry multiplies by 3 again.
void StoreTriangles(NxStream& s, const std::vector<NxU32>& tris) {
  s.storeDword((NxU32)(tris.size() / 3));
  for (NxU32 i : tris) s.storeDword(i);
}

// Reads points and triangles back, checking counts and indices. Elements are
// taken one by one, so a count larger than the data allocates no more than the
// data holds before the short read is seen.
bool ReadGeometry(const NxStream& s, NxU32 maxPoints, NxU32 maxTriangles, std::vector<NxVec3>& pts,
                  std::vector<NxU32>& tris) {
  // On a false return the vectors may hold part of the data, so callers discard the mesh they were
  // filling.
  NxU32 n = s.readDword();
  if (s.readFailed() || n > maxPoints) return false;
  pts.clear();
  for (NxU32 i = 0; i < n; ++i) {
    NxVec3 p;
    p.x = s.readFloat();
    p.y = s.readFloat();
    p.z = s.readFloat();
    if (s.readFailed()) return false;
    pts.push_back(p);
  }
  NxU32 t = s.readDword();
  if (s.readFailed() || t > maxTriangles) return false;
  tris.clear();
  for (size_t k = 0; k < (size_t)t * 3; ++k) {
    NxU32 i = s.readDword();
    // Checking against n here means later users of the mesh can index its points without a test of
    // their own. With no points, any triangle is refused.
    if (s.readFailed() || i >= n) return false;
    tris.push_back(i);
  }
  return true;
}

}  // namespace

// Only records where errors go; the allocator is ignored and the result is always true. A second
// call replaces the output.
bool NxInitCooking(NxUserAllocator*, NxUserOutputStream* output) {
  g_cookingOutput = output;
  return true;
}

void NxCloseCooking() { g_cookingOutput = nullptr; }

// Coordinates beyond this (in metres) are refused by the hull builder.
constexpr float kMaxCookCoordinate = 1.0e7f;

// Either builds a hull from the points or takes the caller's faces, depending on
// NX_CF_COMPUTE_CONVEX. All checks come before the first store, so a refused descriptor leaves the
// stream untouched.
bool NxCookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream) {
  if (!desc.isValid()) {
    CookError("NxCookConvexMesh: invalid descriptor");
    return false;
  }
  std::vector<NxVec3> pts;
  std::vector<NxU32> tris;
  if (desc.flags & NX_CF_COMPUTE_CONVEX) {
    std::vector<float> in;
    in.reserve((size_t)desc.numVertices * 3);
    for (NxU32 i = 0; i < desc.numVertices; ++i) {
      NxVec3 p = PointAt(desc.points, desc.pointStrideBytes, i);
      // The hull builder works in scaled integers: a point that is not a
      // number, or one so far out that the rest collapse onto one value,
      // can keep it searching for ever.
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z) || std::fabs(p.x) > kMaxCookCoordinate ||
          std::fabs(p.y) > kMaxCookCoordinate || std::fabs(p.z) > kMaxCookCoordinate) {
        CookError("NxCookConvexMesh: a point is not finite or lies too far out");
        return false;
      }
      in.insert(in.end(), {p.x, p.y, p.z});
    }
    btConvexHullComputer hull;
    // The two zeros ask for no shrinking of the hull. Fewer than four vertices cannot enclose a
    // volume, so a single point, a line or a triangle ends here.
    if (hull.compute(in.data(), 3 * sizeof(float), (int)desc.numVertices, 0, 0) < 0 || hull.vertices.size() < 4) {
      CookError("NxCookConvexMesh: the points span no volume");
      return false;
    }
    // The hull's vertices replace the input: interior points drop out, and the triangles below
    // index this new order, not the caller's.
    for (int i = 0; i < hull.vertices.size(); ++i) pts.push_back(toNx(hull.vertices[i]));
    // Hull faces can have more than three corners, so each is cut into a fan around its first
    // vertex. For a face 0,1,2,3 the edge 1-2 gives (0,1,2) and 2-3 gives (0,2,3); edge 3-0 leads
    // back to the start and ends the loop. A fan is valid because the faces are convex.
    for (int f = 0; f < hull.faces.size(); ++f) {
      const btConvexHullComputer::Edge* e = &hull.edges[hull.faces[f]];
      int v0 = e->getSourceVertex();
      const btConvexHullComputer::Edge* e2 = e->getNextEdgeOfFace();
      while (e2->getTargetVertex() != v0) {
        tris.insert(tris.end(), {(NxU32)v0, (NxU32)e2->getSourceVertex(), (NxU32)e2->getTargetVertex()});
        e2 = e2->getNextEdgeOfFace();
      }
    }
  } else {
    bool sixteen = (desc.flags & NX_CF_16_BIT_INDICES) != 0;
    for (NxU32 i = 0; i < desc.numVertices; ++i) pts.push_back(PointAt(desc.points, desc.pointStrideBytes, i));
    for (NxU32 t = 0; t < desc.numTriangles; ++t)
      for (int c = 0; c < 3; ++c) {
        NxU32 i = IndexAt(desc.triangles, desc.triangleStrideBytes, t, c, sixteen);
        // Checked while cooking, so that a bad face is reported here and not as damaged data when
        // the mesh is created.
        if (i >= desc.numVertices) {
          CookError("NxCookConvexMesh: a face index is out of range");
          return false;
        }
        tris.push_back(i);
      }
  }
  stream.storeDword(kConvexTag);
  StorePoints(stream, pts);
  StoreTriangles(stream, tris);
  return true;
}

bool NxCookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) {
  // The same limits that createTriangleMesh applies on reading, so a mesh cooked here is not
  // refused there for its counts.
  if (!desc.isValid() || desc.numVertices > kMaxMeshPoints || desc.numTriangles > kMaxMeshTriangles) {
    CookError("NxCookTriangleMesh: invalid descriptor");
    return false;
  }
  bool sixteen = (desc.flags & NX_MF_16_BIT_INDICES) != 0;
  std::vector<NxVec3> pts;
  std::vector<NxU32> tris;
  for (NxU32 i = 0; i < desc.numVertices; ++i) pts.push_back(PointAt(desc.points, desc.pointStrideBytes, i));
  for (NxU32 t = 0; t < desc.numTriangles; ++t) {
    NxU32 idx[3];
    for (int c = 0; c < 3; ++c) {
      idx[c] = IndexAt(desc.triangles, desc.triangleStrideBytes, t, c, sixteen);
      if (idx[c] >= desc.numVertices) {
        CookError("NxCookTriangleMesh: a triangle index is out of range");
        return false;
      }
    }
    // Exchanging two corners reverses the winding and with it the normal: (0,1,2) becomes (0,2,1).
    if (desc.flags & NX_MF_FLIPNORMALS) std::swap(idx[1], idx[2]);
    tris.insert(tris.end(), {idx[0], idx[1], idx[2]});
  }
  stream.storeDword(kMeshTag);
  StorePoints(stream, pts);
  StoreTriangles(stream, tris);
  // A stride too small to hold one index counts as having no materials. The dword stored next
  // tells the reader whether a word per triangle follows.
  bool hasMaterials = desc.materialIndices && desc.materialIndexStride >= sizeof(NxMaterialIndex);
  stream.storeDword(hasMaterials ? 1 : 0);
  if (hasMaterials)
    for (NxU32 t = 0; t < desc.numTriangles; ++t) {
      NxMaterialIndex m;
      // Copying bytes lets the material array have any stride and alignment.
      std::memcpy(&m, static_cast<const unsigned char*>(desc.materialIndices) + (size_t)t * desc.materialIndexStride,
                  sizeof m);
      stream.storeWord(m);
    }
  // The 16-bit flag described the caller's array; the stream holds 32-bit indices, so the bit is
  // dropped and the others are kept.
  stream.storeDword(desc.flags & ~NxU32(NX_MF_16_BIT_INDICES));
  return true;
}

NxConvexMesh* NxPhysicsSDK::createConvexMesh(const NxStream& stream) {
  if (stream.readDword() != kConvexTag) {
    report(NXE_INVALID_PARAMETER, "createConvexMesh: not a cooked convex mesh", __FILE__, __LINE__);
    return nullptr;
  }
  auto* m = new NxConvexMesh;
  // A closed triangulated hull of V points has at most 2V - 4 triangles, hence the limit of twice
  // the points. Only the points must be present; a mesh without triangles is accepted.
  if (!ReadGeometry(stream, kMaxConvexPoints, 2 * kMaxConvexPoints, m->points, m->triangles) || m->points.empty()) {
    delete m;
    report(NXE_INVALID_PARAMETER, "createConvexMesh: damaged cooked data", __FILE__, __LINE__);
    return nullptr;
  }
  convexMeshes_.push_back(m);
  return m;
}

void NxPhysicsSDK::releaseConvexMesh(NxConvexMesh& mesh) {
  auto it = std::find(convexMeshes_.begin(), convexMeshes_.end(), &mesh);
  // The call does nothing for a mesh this SDK does not list or one with references left, so shapes
  // must go first and the release be repeated afterwards.
  if (it == convexMeshes_.end() || mesh.refCount) return;  // still used by shapes
  convexMeshes_.erase(it);
  delete &mesh;
}

NxTriangleMesh* NxPhysicsSDK::createTriangleMesh(const NxStream& stream) {
  if (stream.readDword() != kMeshTag) {
    report(NXE_INVALID_PARAMETER, "createTriangleMesh: not a cooked triangle mesh", __FILE__, __LINE__);
    return nullptr;
  }
  auto* m = new NxTriangleMesh;
  // The reads follow the order of NxCookTriangleMesh: points, triangles, material marker, optional
  // words, flags. A change on one side needs the same change on the other.
  bool ok = ReadGeometry(stream, kMaxMeshPoints, kMaxMeshTriangles, m->points, m->triangles);
  if (ok && stream.readDword() == 1) {
    // Sized from triangles already read, so 36 indices give 12 materials. A short read in this
    // loop is caught by the readFailed test below.
    m->materials.resize(m->triangles.size() / 3);
    for (NxMaterialIndex& i : m->materials) i = stream.readWord();
  }
  if (ok) m->flags = stream.readDword();
  if (!ok || stream.readFailed() || m->triangles.empty()) {
    delete m;
    report(NXE_INVALID_PARAMETER, "createTriangleMesh: damaged cooked data", __FILE__, __LINE__);
    return nullptr;
  }
  triangleMeshes_.push_back(m);
  return m;
}

void NxPhysicsSDK::releaseTriangleMesh(NxTriangleMesh& mesh) {
  auto it = std::find(triangleMeshes_.begin(), triangleMeshes_.end(), &mesh);
  // As with convex meshes, an unlisted or still referenced mesh is left alone without a report.
  if (it == triangleMeshes_.end() || mesh.refCount) return;
  triangleMeshes_.erase(it);
  delete &mesh;
}

// Built straight from the descriptor with no cooked stream between. Points and indices are copied,
// so the caller's arrays are not needed after the return.
NxCCDSkeleton* NxPhysicsSDK::createCCDSkeleton(const NxSimpleTriangleMesh& desc) {
  if (!desc.isValid()) {
    report(NXE_INVALID_PARAMETER, "createCCDSkeleton: invalid mesh", __FILE__, __LINE__);
    return nullptr;
  }
  auto* s = new NxCCDSkeleton;
  bool sixteen = (desc.flags & NX_MF_16_BIT_INDICES) != 0;
  for (NxU32 i = 0; i < desc.numVertices; ++i) s->points.push_back(PointAt(desc.points, desc.pointStrideBytes, i));
  for (NxU32 t = 0; t < desc.numTriangles; ++t) {
    NxU32 idx[3];
    for (int c = 0; c < 3; ++c) {
      idx[c] = IndexAt(desc.triangles, desc.triangleStrideBytes, t, c, sixteen);
      if (idx[c] >= desc.numVertices) {
        // The skeleton joins ccdSkeletons_ only at the end, so on failure deleting it is all the
        // cleanup needed.
        delete s;
        report(NXE_INVALID_PARAMETER, "createCCDSkeleton: index out of range", __FILE__, __LINE__);
        return nullptr;
      }
    }
    if (desc.flags & NX_MF_FLIPNORMALS) std::swap(idx[1], idx[2]);
    s->triangles.insert(s->triangles.end(), {idx[0], idx[1], idx[2]});
  }
  s->flags = desc.flags & ~NxU32(NX_MF_16_BIT_INDICES);
  ccdSkeletons_.push_back(s);
  return s;
}

// Unlike the meshes, a skeleton in use is not kept: it is taken away from its shapes and then
// deleted.
void NxPhysicsSDK::releaseCCDSkeleton(NxCCDSkeleton& skeleton) {
  auto it = std::find(ccdSkeletons_.begin(), ccdSkeletons_.end(), &skeleton);
  if (it == ccdSkeletons_.end()) return;
  // Shapes that still name it lose it.
  for (NxScene* sc : scenes_)
    for (NxU32 a = 0; a < sc->getNbActors(); ++a) {
      NxActor* actor = sc->getActors()[a];
      for (NxU32 i = 0; i < actor->getNbShapes(); ++i)
        if (actor->getShapes()[i]->getCCDSkeleton() == &skeleton) actor->getShapes()[i]->setCCDSkeleton(nullptr);
    }
  ccdSkeletons_.erase(it);
  delete &skeleton;
}
