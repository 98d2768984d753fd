#pragma once
// Mesh records, held by the collection and named by shapes, cloths and soft bodies.
// Convex and triangle meshes are written with cooked bytes in place of their
// arrays while `saveCooked` is on; CCD skeletons, cloth meshes and soft-body
// meshes always carry their geometry.
#include "SceneIO/ScnSchema.h"

namespace SCN {

class ScnCCDSkeletonDesc;

// The point-and-triangle part of triangle meshes, CCD skeletons and cloth meshes.
class ScnSimpleTriangleMesh : public ScnRecordType<ScnSimpleTriangleMesh> {
 public:
  ScnSimpleTriangleMesh() : ScnRecordType(SC_NxSimpleTriangleMesh) {}
  ScnVec3Array mPoints;
  ScnTriangleArray mTriangles;
  uint32_t flags = 0;  // NxMeshFlags
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mPoints", mPoints);
    v.field("mTriangles", mTriangles);
    v.flags("flags", flags, SC_NxMeshFlags);
  }
};

class ScnConvexMeshDesc : public ScnRecordType<ScnConvexMeshDesc> {
 public:
  ScnConvexMeshDesc() : ScnRecordType(SC_NxConvexMeshDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  ScnVec3Array mPoints;
  ScnTriangleArray mTriangles;
  uint32_t flags = 0;  // NxConvexFlags
  uint32_t mCookedDataSize = 0;
  ScnByteArray mCookedData;
  void* mInstance = nullptr;  // runtime only
  // The skeleton the automatic CCD generation made for this mesh (runtime only).
  ScnCCDSkeletonDesc* mAutoSkeleton = nullptr;
  void visitFields(ScnFieldVisitor& v) override;
};

class ScnTriangleMeshDesc : public ScnRecordType<ScnTriangleMeshDesc> {
 public:
  ScnTriangleMeshDesc() : ScnRecordType(SC_NxTriangleMeshDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  ScnUintArray mMaterialIndices;
  uint32_t heightFieldVerticalAxis = 255;  // not a height field (255 has no name)
  float heightFieldVerticalExtent = 0;
  uint32_t mPmapSize = 0;
  uint32_t mPmapDensity = 0;
  ScnByteArray mPmapData;
  float convexEdgeThreshold = 0.001f;
  uint32_t mCookedDataSize = 0;
  ScnByteArray mCookedData;
  ScnSimpleTriangleMesh mSimpleMesh;
  void* mInstance = nullptr;  // runtime only
  void visitFields(ScnFieldVisitor& v) override;
};

class ScnHeightFieldDesc : public ScnRecordType<ScnHeightFieldDesc> {
 public:
  ScnHeightFieldDesc() : ScnRecordType(SC_NxHeightFieldDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  uint32_t nbRows = 0;
  uint32_t nbColumns = 0;
  ScnUintArray mSamples;  // one packed sample word per row and column
  float verticalExtent = 0;
  float convexEdgeThreshold = 0;
  uint32_t flags = 0;  // NxHeightFieldFlags
  void* mInstance = nullptr;  // runtime only
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("nbRows", nbRows, XmlElement);
    v.field("nbColumns", nbColumns, XmlElement);
    v.field("mSamples", mSamples);
    v.field("verticalExtent", verticalExtent, XmlElement);
    v.field("convexEdgeThreshold", convexEdgeThreshold, XmlElement);
    v.flags("flags", flags, SC_NxHeightFieldFlags);
  }
};

class ScnCCDSkeletonDesc : public ScnRecordType<ScnCCDSkeletonDesc> {
 public:
  ScnCCDSkeletonDesc() : ScnRecordType(SC_NxCCDSkeletonDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  ScnSimpleTriangleMesh mSimpleMesh;
  void* mInstance = nullptr;  // runtime only
  // Set by the automatic CCD generation (runtime only): the kind tag of the shape
  // the skeleton was made for (SC_LAST for none) and its key sizes (a box's three
  // dimensions, a sphere's radius, a capsule's radius and height).
  int mAutoKind = SC_LAST;
  float mAutoSize[3] = {0, 0, 0};
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.subRecord(nullptr, mSimpleMesh);
  }
};

class ScnClothMeshDesc : public ScnRecordType<ScnClothMeshDesc> {
 public:
  ScnClothMeshDesc() : ScnRecordType(SC_NxClothMeshDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  ScnUintArray mVertexMasses;  // the 32-bit patterns of the float masses
  ScnUintArray mVertexFlags;
  uint32_t mMeshFlags = 0;  // NxClothMeshFlags
  ScnSimpleTriangleMesh mSimpleMesh;
  void* mInstance = nullptr;  // runtime only
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("mVertexMasses", mVertexMasses);
    v.field("mVertexFlags", mVertexFlags);
    v.flags("mMeshFlags", mMeshFlags, SC_NxClothMeshFlags);
    v.subRecord(nullptr, mSimpleMesh);
  }
};

class ScnSoftBodyMeshDesc : public ScnRecordType<ScnSoftBodyMeshDesc> {
 public:
  ScnSoftBodyMeshDesc() : ScnRecordType(SC_NxSoftBodyMeshDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  ScnVec3Array mVertices;
  ScnTetrahedronArray mTetrahedra;
  uint32_t flags = 0;  // a plain number
  ScnFloatArray mVertexMasses;
  ScnUintArray mVertexFlags;
  void* mInstance = nullptr;  // runtime only
  void visitFields(ScnFieldVisitor& v) override {
    v.field("mId", mId, XmlAttribute);
    v.field("mUserProperties", mUserProperties, XmlAttribute);
    v.field("mVertices", mVertices);
    v.field("mTetrahedra", mTetrahedra);
    v.field("flags", flags, XmlElement);
    v.field("mVertexMasses", mVertexMasses);
    v.field("mVertexFlags", mVertexFlags);
  }
};

// Cooks a convex or triangle mesh record that holds no cooked data yet into its
// mCookedDataSize and mCookedData (through the physics layer's cooking). False,
// and nothing changed, when the record already holds cooked data or cooking is
// not possible. The mesh writers call these while `saveCooked` is on.
bool cookBeforeSave(ScnConvexMeshDesc& mesh);
bool cookBeforeSave(ScnTriangleMeshDesc& mesh);

}  // namespace SCN
