// Mesh data between records and the physics layer's descriptors, cooking into
// memory and the memory byte streams.
#include <cstdlib>
#include <cstring>

#include "PhysX/Nx/NxCooking.h"
#include "SceneIO/ScnErrors.h"
#include "SceneIO/ScnSdk.h"

namespace SCN {

// ---------------------------------------------------------------------------
// Cooking
// ---------------------------------------------------------------------------
namespace {
// Counts cooking attempts, not successes: it goes up before the SDK call whose result is returned.
unsigned gCooked = 0;
}

bool initCooking() { return NxInitCooking(); }
void closeCooking() { NxCloseCooking(); }
bool cookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream) {
  ++gCooked;
  return NxCookConvexMesh(desc, stream);
}
bool cookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream) {
  ++gCooked;
  return NxCookTriangleMesh(desc, stream);
}
bool cookClothMesh(const NxClothMeshDesc&, NxStream&) { return false; }
bool cookSoftBodyMesh(const NxSoftBodyMeshDesc&, NxStream&) { return false; }
unsigned cookedMeshCount() { return gCooked; }

namespace {
// Size and bytes come from the same buffer, so the two agree, as CookedFits later demands. The
// bytes are copied because the callers' buffer is a local that ends with the call.
template <class Record>
void TakeCooked(const MemoryWriteBuffer& buffer, Record& record) {
  record.mCookedDataSize = buffer.currentSize;
  record.mCookedData.assign(buffer.data, buffer.data + buffer.currentSize);
}
}  // namespace

// Cooks between an init and a close of its own, so a caller needs no cooking session open. The
// record's cooked data is replaced whatever the outcome: the cooking result is not passed on, and
// the record gets what the buffer holds.
void cookIntoRecord(const NxConvexMeshDesc& desc, ScnConvexMeshDesc& record) {
  MemoryWriteBuffer buffer;
  if (initCooking()) {
    cookConvexMesh(desc, buffer);
    closeCooking();
  }
  TakeCooked(buffer, record);
}

void cookIntoRecord(const NxTriangleMeshDesc& desc, ScnTriangleMeshDesc& record) {
  MemoryWriteBuffer buffer;
  if (initCooking()) {
    cookTriangleMesh(desc, buffer);
    closeCooking();
  }
  TakeCooked(buffer, record);
}

namespace {
// Triangle corners must name existing points.
bool TrianglesFit(const ScnTriangleArray& tris, size_t points, const char* kind, const char* id) {
  // With 4 points, corners 0 to 3 pass and 4 fails. An empty triangle list fits any point count,
  // while any triangle fails when there are no points.
  for (size_t i = 0; i < tris.size(); ++i)
    for (uint32_t corner : tris[i].v)
      if (corner >= points) {
        // Only the first bad corner is reported. A null id is replaced by an empty text because %s
        // must not be given a null pointer.
        reportError("%s '%s': triangle %zu names point %u of %zu", kind, id ? id : "", i,
                    corner, points);
        return false;
      }
  return true;
}
}  // namespace

// True means that cooking was attempted and the record's cooked data rewritten, not that cooking
// succeeded. False means that nothing changed, either because the mesh already has cooked data or
// because a triangle names a missing point; only the second case is reported.
bool cookBeforeSave(ScnConvexMeshDesc& mesh) {
  if (mesh.mCookedDataSize != 0) return false;
  if (!TrianglesFit(mesh.mTriangles, mesh.mPoints.size(), "ConvexMesh", mesh.mId)) return false;
  NxConvexMeshDesc desc;
  desc.numVertices = NxU32(mesh.mPoints.size());
  desc.numTriangles = NxU32(mesh.mTriangles.size());
  // Both strides describe tightly packed 12-byte elements: three 4-byte coordinates per point and
  // three 32-bit corners per triangle.
  desc.pointStrideBytes = 12;
  desc.triangleStrideBytes = 12;
  desc.points = mesh.mPoints.empty() ? nullptr : mesh.mPoints.data();
  desc.triangles = mesh.mTriangles.empty() ? nullptr : mesh.mTriangles.data();
  // With no flags set, NX_CF_16_BIT_INDICES is clear, which matches the record's 32-bit corners.
  // The record's own flags play no part in this cooking.
  desc.flags = 0;
  // The descriptor points into the arrays of the same record that receives the result. This works
  // because TakeCooked writes only the cooked size and bytes and leaves points and triangles in
  // place.
  cookIntoRecord(desc, mesh);
  return true;
}

// Follows the same contract as the convex version, with the geometry taken from the nested simple
// mesh.
bool cookBeforeSave(ScnTriangleMeshDesc& mesh) {
  if (mesh.mCookedDataSize != 0) return false;
  const ScnSimpleTriangleMesh& m = mesh.mSimpleMesh;
  if (!TrianglesFit(m.mTriangles, m.mPoints.size(), "TriangleMesh", mesh.mId)) return false;
  NxTriangleMeshDesc desc;
  desc.numVertices = NxU32(m.mPoints.size());
  desc.numTriangles = NxU32(m.mTriangles.size());
  desc.pointStrideBytes = 12;
  desc.triangleStrideBytes = 12;
  desc.points = m.mPoints.empty() ? nullptr : m.mPoints.data();
  desc.triangles = m.mTriangles.empty() ? nullptr : m.mTriangles.data();
  desc.flags = 0;
  cookIntoRecord(desc, mesh);
  return true;
}

// ---------------------------------------------------------------------------
// Record to SDK
// ---------------------------------------------------------------------------
namespace {
// The descriptor borrows the record's arrays, so it is usable only while the record lives and its
// arrays are not resized. An empty array leaves the pointer in d as it was, so pass a freshly
// constructed descriptor.
template <class Desc>
void PointsAndTriangles(const ScnVec3Array& points, const ScnTriangleArray& tris, Desc& d) {
  d.numVertices = NxU32(points.size());
  d.numTriangles = NxU32(tris.size());
  d.pointStrideBytes = 12;
  d.triangleStrideBytes = 12;
  if (!points.empty()) d.points = points.data();
  if (!tris.empty()) d.triangles = tris.data();
}

// Per-vertex data is optional: zero values means that none was given. Otherwise there must be
// exactly one per vertex, since the SDK takes its count from the vertex count and would read past
// a shorter array.
bool PerVertex(size_t count, size_t points, const char* what, const char* id) {
  if (count == 0 || count == points) return true;
  reportError("%s of '%s': %zu values for %zu vertices", what, id ? id : "", count, points);
  return false;
}

// An uncooked mesh passes with 0 declared and no bytes held.
bool CookedFits(uint32_t declared, const ScnByteArray& bytes, const char* id) {
  if (declared == bytes.size()) return true;
  reportError("Mesh '%s': %u cooked bytes declared, %zu held", id ? id : "", declared,
              bytes.size());
  return false;
}
}  // namespace

// The simple mesh has no id of its own, so an error reported here carries an empty name. On
// failure d is untouched.
bool copyToSdk(const ScnSimpleTriangleMesh& r, NxSimpleTriangleMesh& d) {
  if (!TrianglesFit(r.mTriangles, r.mPoints.size(), "Mesh", nullptr)) return false;
  PointsAndTriangles(r.mPoints, r.mTriangles, d);
  d.flags = r.flags & ~NxU32(NX_MF_16_BIT_INDICES);  // the record's indices are 32-bit
  return true;
}

// Both checks run before the first write, so a false return leaves d as it was. The cooked bytes
// are checked here but not placed in the descriptor.
bool copyToSdk(const ScnConvexMeshDesc& r, NxConvexMeshDesc& d) {
  if (!CookedFits(r.mCookedDataSize, r.mCookedData, r.mId)) return false;
  if (!TrianglesFit(r.mTriangles, r.mPoints.size(), "ConvexMesh", r.mId)) return false;
  PointsAndTriangles(r.mPoints, r.mTriangles, d);
  d.flags = r.flags & ~NxU32(NX_CF_16_BIT_INDICES);
  return true;
}

// Unlike the convex version, this can fail after d has been partly filled, when the material
// indices do not match the triangles. Discard d on a false return.
bool copyToSdk(const ScnTriangleMeshDesc& r, NxTriangleMeshDesc& d) {
  if (!CookedFits(r.mCookedDataSize, r.mCookedData, r.mId)) return false;
  const ScnSimpleTriangleMesh& m = r.mSimpleMesh;
  if (!TrianglesFit(m.mTriangles, m.mPoints.size(), "TriangleMesh", r.mId)) return false;
  PointsAndTriangles(m.mPoints, m.mTriangles, d);
  d.flags = m.flags & ~NxU32(NX_MF_16_BIT_INDICES);
  d.heightFieldVerticalAxis = NxHeightFieldAxis(r.heightFieldVerticalAxis);
  d.heightFieldVerticalExtent = r.heightFieldVerticalExtent;
  d.convexEdgeThreshold = r.convexEdgeThreshold;
  // Material indices are handed over only for a mesh without cooked data. With cooked data present
  // their count is not even checked.
  if (r.mCookedDataSize == 0 && !r.mMaterialIndices.empty()) {
    // The layer reads one 16-bit material index per triangle with this stride from
    // the low half of each 32-bit word.
    if (r.mMaterialIndices.size() != m.mTriangles.size()) {
      reportError("TriangleMesh '%s': %zu material indices for %zu triangles",
                  r.mId ? r.mId : "", r.mMaterialIndices.size(), m.mTriangles.size());
      return false;
    }
    // Stepping 4 bytes and reading 2 picks the low half of each word on a little-endian machine,
    // so values up to 65535 arrive unchanged.
    d.materialIndexStride = 4;
    d.materialIndices = r.mMaterialIndices.data();
  }
  return true;
}

bool copyToSdk(const ScnHeightFieldDesc& r, NxHeightFieldDesc& d) {
  // The product is taken in 64 bits because 65536 rows by 65536 columns would wrap to 0 in 32 bits
  // and could not be compared with the real sample count. A field without samples is accepted
  // whatever its dimensions.
  const uint64_t cells = uint64_t(r.nbRows) * r.nbColumns;
  if (!r.mSamples.empty() && cells != r.mSamples.size()) {
    reportError("HeightField '%s': %zu samples for %u rows and %u columns", r.mId ? r.mId : "",
                r.mSamples.size(), r.nbRows, r.nbColumns);
    return false;
  }
  d.nbRows = r.nbRows;
  d.nbColumns = r.nbColumns;
  d.sampleStride = 4;
  // The descriptor's pointer is not const, hence the cast; the samples still belong to the record.
  d.samples = r.mSamples.empty() ? nullptr : const_cast<uint32_t*>(r.mSamples.data());
  d.verticalExtent = r.verticalExtent;
  d.convexEdgeThreshold = r.convexEdgeThreshold;
  d.flags = r.flags;
  return true;
}

bool copyToSdk(const ScnCCDSkeletonDesc& r, NxSimpleTriangleMesh& d) {
  return copyToSdk(r.mSimpleMesh, d);
}

// The per-vertex checks come before the mesh copy in the condition, and the copy itself checks
// before it writes, so d is unchanged whenever this returns false.
bool copyToSdk(const ScnClothMeshDesc& r, NxClothMeshDesc& d) {
  const size_t points = r.mSimpleMesh.mPoints.size();
  if (!PerVertex(r.mVertexMasses.size(), points, "Vertex masses", r.mId) ||
      !PerVertex(r.mVertexFlags.size(), points, "Vertex flags", r.mId) ||
      !copyToSdk(r.mSimpleMesh, d))
    return false;
  d.vertexMasses = r.mVertexMasses.empty() ? nullptr : r.mVertexMasses.data();
  d.vertexMassStrideBytes = r.mVertexMasses.empty() ? 0 : 4;
  d.vertexFlags = r.mVertexFlags.empty() ? nullptr : r.mVertexFlags.data();
  d.vertexFlagStrideBytes = r.mVertexFlags.empty() ? 0 : 4;
  // This must follow copyToSdk, which assigns d.flags and would wipe the bit. Only the tearable
  // bit is taken from mMeshFlags.
  d.flags |= r.mMeshFlags & NX_CLOTH_MESH_TEARABLE;
  return true;
}

// Validates everything before the first write, so a failed call leaves d alone. As with the other
// meshes, the filled descriptor borrows the record's arrays.
bool copyToSdk(const ScnSoftBodyMeshDesc& r, NxSoftBodyMeshDesc& d) {
  const size_t points = r.mVertices.size();
  for (size_t i = 0; i < r.mTetrahedra.size(); ++i)
    for (uint32_t corner : r.mTetrahedra[i].v)
      if (corner >= points) {
        reportError("SoftBodyMesh '%s': tetrahedron %zu names vertex %u of %zu",
                    r.mId ? r.mId : "", i, corner, points);
        return false;
      }
  if (!PerVertex(r.mVertexMasses.size(), points, "Vertex masses", r.mId) ||
      !PerVertex(r.mVertexFlags.size(), points, "Vertex flags", r.mId))
    return false;
  d.numVertices = NxU32(points);
  d.numTetrahedra = NxU32(r.mTetrahedra.size());
  d.vertexStrideBytes = 12;
  // Four 32-bit corners per tetrahedron.
  d.tetrahedronStrideBytes = 16;
  d.vertices = r.mVertices.empty() ? nullptr : r.mVertices.data();
  d.tetrahedra = r.mTetrahedra.empty() ? nullptr : r.mTetrahedra.data();
  d.flags = r.flags;
  d.vertexMasses = r.mVertexMasses.empty() ? nullptr : r.mVertexMasses.data();
  d.vertexMassStrideBytes = r.mVertexMasses.empty() ? 0 : 4;
  d.vertexFlags = r.mVertexFlags.empty() ? nullptr : r.mVertexFlags.data();
  d.vertexFlagStrideBytes = r.mVertexFlags.empty() ? 0 : 4;
  return true;
}

// ---------------------------------------------------------------------------
// SDK to record: arrays read with the descriptor's strides.
// ---------------------------------------------------------------------------
namespace {
// The stride may be larger than the element, as with interleaved vertices: stride 32 and i = 2
// give byte 64. A stride of 0 yields the first element for every i.
const uint8_t* At(const void* base, NxU32 stride, size_t i) {
  return static_cast<const uint8_t*>(base) + i * stride;
}
// A null base means the array is absent and leaves out empty, whatever the count says. Elements
// are copied with memcpy because a caller's stride need not keep them aligned. The other Copy
// helpers follow the same pattern.
void CopyVec3s(const void* base, NxU32 stride, NxU32 count, ScnVec3Array& out) {
  out.clear();
  if (!base) return;
  out.resize(count);
  for (NxU32 i = 0; i < count; ++i) std::memcpy(&out[i].x, At(base, stride, i), 12);
}
void CopyWords(const void* base, NxU32 stride, NxU32 count, ScnUintArray& out) {
  out.clear();
  if (!base) return;
  out.resize(count);
  for (NxU32 i = 0; i < count; ++i) std::memcpy(&out[i], At(base, stride, i), 4);
}
void CopyFloats(const void* base, NxU32 stride, NxU32 count, ScnFloatArray& out) {
  out.clear();
  if (!base) return;
  out.resize(count);
  for (NxU32 i = 0; i < count; ++i) std::memcpy(&out[i], At(base, stride, i), 4);
}
// Corners are widened to 32 bits, so records hold a single index form. They are read at byte
// offsets 0, 2 and 4 when sixteen is set, otherwise at 0, 4 and 8.
void CopyTriangles(const void* base, NxU32 stride, NxU32 count, bool sixteen,
                   ScnTriangleArray& out) {
  out.clear();
  if (!base) return;
  out.resize(count);
  for (NxU32 i = 0; i < count; ++i) {
    const uint8_t* p = At(base, stride, i);
    for (int c = 0; c < 3; ++c) {
      if (sixteen) {
        uint16_t w;
        std::memcpy(&w, p + 2 * c, 2);
        out[i].v[c] = w;
      } else {
        std::memcpy(&out[i].v[c], p + 4 * c, 4);
      }
    }
  }
}
}  // namespace

void copyFromSdk(const NxSimpleTriangleMesh& d, ScnSimpleTriangleMesh& r) {
  CopyVec3s(d.points, d.pointStrideBytes, d.numVertices, r.mPoints);
  CopyTriangles(d.triangles, d.triangleStrideBytes, d.numTriangles,
                (d.flags & NX_MF_16_BIT_INDICES) != 0, r.mTriangles);
  // The flags are kept as they came, so NX_MF_16_BIT_INDICES may stay set although the record's
  // corners are now 32-bit. copyToSdk masks it out on the way back.
  r.flags = d.flags;
}

// Cooking reads the SDK descriptor, not the record, so it does not depend on the copies below.
// With cookOnExport off, cooked data already in r stays as it is.
void copyFromSdk(const NxConvexMeshDesc& d, ScnConvexMeshDesc& r) {
  if (cookOnExport) cookIntoRecord(d, r);
  CopyVec3s(d.points, d.pointStrideBytes, d.numVertices, r.mPoints);
  CopyTriangles(d.triangles, d.triangleStrideBytes, d.numTriangles,
                (d.flags & NX_CF_16_BIT_INDICES) != 0, r.mTriangles);
  r.flags = d.flags;
}

void copyFromSdk(const NxTriangleMeshDesc& d, ScnTriangleMeshDesc& r) {
  if (cookOnExport) cookIntoRecord(d, r);
  copyFromSdk(static_cast<const NxSimpleTriangleMesh&>(d), r.mSimpleMesh);
  r.heightFieldVerticalAxis = uint32_t(d.heightFieldVerticalAxis);
  r.heightFieldVerticalExtent = d.heightFieldVerticalExtent;
  r.convexEdgeThreshold = d.convexEdgeThreshold;
  // Clearing first keeps indices from an earlier use of the record from surviving when the
  // descriptor has none.
  r.mMaterialIndices.clear();
  if (d.materialIndices) {
    r.mMaterialIndices.resize(d.numTriangles);
    for (NxU32 i = 0; i < d.numTriangles; ++i) {
      // The SDK side holds 16-bit indices at its own stride; each is widened to the 32-bit word
      // that copyToSdk later exposes with stride 4.
      uint16_t index;
      std::memcpy(&index, At(d.materialIndices, d.materialIndexStride, i), 2);
      r.mMaterialIndices[i] = index;
    }
  }
}

void copyFromSdk(const NxHeightFieldDesc& d, ScnHeightFieldDesc& r) {
  r.nbRows = d.nbRows;
  r.nbColumns = d.nbColumns;
  // Samples are copied as raw 32-bit words and end up packed, whatever the source stride was.
  CopyWords(d.samples, d.sampleStride, d.nbRows * d.nbColumns, r.mSamples);
  r.verticalExtent = d.verticalExtent;
  r.convexEdgeThreshold = d.convexEdgeThreshold;
  r.flags = d.flags;
}

void copyFromSdk(const NxSimpleTriangleMesh& d, ScnCCDSkeletonDesc& r) {
  copyFromSdk(d, r.mSimpleMesh);
}

void copyFromSdk(const NxClothMeshDesc& d, ScnClothMeshDesc& r) {
  copyFromSdk(static_cast<const NxSimpleTriangleMesh&>(d), r.mSimpleMesh);
  // The tearable bit moves from the mesh flags to mMeshFlags, so each flag is held in one place;
  // copyToSdk joins them again.
  r.mSimpleMesh.flags &= ~NxU32(NX_CLOTH_MESH_TEARABLE);
  r.mMeshFlags = d.flags & NX_CLOTH_MESH_TEARABLE;
  // The cloth record keeps masses as raw 32-bit words, where the soft body record uses floats. The
  // bits come through unchanged either way.
  CopyWords(d.vertexMasses, d.vertexMassStrideBytes, d.numVertices, r.mVertexMasses);
  CopyWords(d.vertexFlags, d.vertexFlagStrideBytes, d.numVertices, r.mVertexFlags);
}

void copyFromSdk(const NxSoftBodyMeshDesc& d, ScnSoftBodyMeshDesc& r) {
  CopyVec3s(d.vertices, d.vertexStrideBytes, d.numVertices, r.mVertices);
  // As in the Copy helpers, a null array leaves the list empty rather than filled with zeros.
  r.mTetrahedra.clear();
  if (d.tetrahedra) {
    r.mTetrahedra.resize(d.numTetrahedra);
    for (NxU32 i = 0; i < d.numTetrahedra; ++i)
      std::memcpy(r.mTetrahedra[i].v, At(d.tetrahedra, d.tetrahedronStrideBytes, i), 16);
  }
  r.flags = d.flags;
  CopyFloats(d.vertexMasses, d.vertexMassStrideBytes, d.numVertices, r.mVertexMasses);
  CopyWords(d.vertexFlags, d.vertexFlagStrideBytes, d.numVertices, r.mVertexFlags);
}

}  // namespace SCN
