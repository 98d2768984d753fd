// The record families whose blocks are more than a plain field list: the scene's
// optional list wrapper, counted child instances, and meshes written cooked.
#include <memory>

#include "SceneIO/ScnCollection.h"
#include "SceneIO/ScnErrors.h"
#include "SceneIO/ScnRecordStream.h"

namespace SCN {

// The caller owns the record returned. An id other than these eight gives null, so a new shape
// kind needs its case here before blocks of it can become records.
ScnShapeRecord* makeShapeRecord(int schemaId) {
  switch (schemaId) {
    case SC_NxBoxShapeDesc: return new ScnBoxShapeDesc();
    case SC_NxPlaneShapeDesc: return new ScnPlaneShapeDesc();
    case SC_NxSphereShapeDesc: return new ScnSphereShapeDesc();
    case SC_NxCapsuleShapeDesc: return new ScnCapsuleShapeDesc();
    case SC_NxConvexShapeDesc: return new ScnConvexShapeDesc();
    case SC_NxTriangleMeshShapeDesc: return new ScnTriangleMeshShapeDesc();
    case SC_NxWheelShapeDesc: return new ScnWheelShapeDesc();
    case SC_NxHeightFieldShapeDesc: return new ScnHeightFieldShapeDesc();
    default: return nullptr;
  }
}

// ScnSceneDesc gives this function to mJoints beside a list of the same ten ids, and the two must
// stay in step: the list decides which blocks are recognised, this switch which record each
// becomes. An id present only in the list gives null here. The stream's peek looks at 11 ids at
// most, which limits how far the list can grow.
ScnJointRecord* makeJointRecord(int schemaId) {
  switch (schemaId) {
    case SC_NxCylindricalJointDesc: return new ScnCylindricalJointDesc();
    case SC_NxD6JointDesc: return new ScnD6JointDesc();
    case SC_NxDistanceJointDesc: return new ScnDistanceJointDesc();
    case SC_NxFixedJointDesc: return new ScnFixedJointDesc();
    case SC_NxPointInPlaneJointDesc: return new ScnPointInPlaneJointDesc();
    case SC_NxPointOnLineJointDesc: return new ScnPointOnLineJointDesc();
    case SC_NxPrismaticJointDesc: return new ScnPrismaticJointDesc();
    case SC_NxRevoluteJointDesc: return new ScnRevoluteJointDesc();
    case SC_NxSphericalJointDesc: return new ScnSphericalJointDesc();
    case SC_NxPulleyJointDesc: return new ScnPulleyJointDesc();
    default: return nullptr;
  }
}

// Ownership and the null result are as in makeShapeRecord. Force field shapes have ids and record
// types of their own, so an ordinary shape id finds no case here.
ScnForceFieldShapeRecord* makeForceFieldShapeRecord(int schemaId) {
  switch (schemaId) {
    case SC_NxBoxForceFieldShapeDesc: return new ScnBoxForceFieldShapeDesc();
    case SC_NxSphereForceFieldShapeDesc: return new ScnSphereForceFieldShapeDesc();
    case SC_NxCapsuleForceFieldShapeDesc: return new ScnCapsuleForceFieldShapeDesc();
    case SC_NxConvexForceFieldShapeDesc: return new ScnConvexForceFieldShapeDesc();
    default: return nullptr;
  }
}

namespace {
// A cooked save cooks the mesh first and then writes the cooked bytes in place of
// its arrays. A mesh that gave no cooked bytes (its triangles name missing points,
// or cooking failed) keeps its arrays, so that the save does not lose it.
template <class Mesh>
bool WrittenCooked(ScnFieldVisitor& v, Mesh& mesh) {
  // A visitor that is not writing leaves here, so reading never cooks and always fills the mesh's
  // own arrays.
  if (!v.writing() || !saveCooked) return false;
  // Has to run before the caller visits its first field: the size it leaves behind decides which
  // arrays are replaced, and the same size is written to the file further down.
  cookBeforeSave(mesh);
  if (mesh.mCookedDataSize != 0) return true;
  reportWarning("Mesh '%s' could not be cooked; its arrays are saved instead",
                mesh.mId ? mesh.mId : "");
  return false;
}
}  // namespace

// The order of these calls is the order of the fields in the file, for writing and reading alike.
// Moving, adding or removing a call changes the binary layout, so files saved before would no
// longer read correctly.
void ScnSceneDesc::visitFields(ScnFieldVisitor& v) {
  v.field("mId", mId, XmlAttribute);
  v.field("mUserProperties", mUserProperties, XmlAttribute);
  v.field("mHasMaxBounds", mHasMaxBounds, XmlAttribute);
  v.field("mHasLimits", mHasLimits, XmlAttribute);
  v.field("mHasFilter", mHasFilter, XmlAttribute);
  v.field("mFilterBool", mFilterBool, XmlElement);
  v.enumeration("mFilterOp0", mFilterOp0, kNxFilterOp, XmlElement);
  v.enumeration("mFilterOp1", mFilterOp1, kNxFilterOp, XmlElement);
  v.enumeration("mFilterOp2", mFilterOp2, kNxFilterOp, XmlElement);
  // Both masks are blocks of the same kind, so in XML the name tells them apart: it is written as
  // the block's id, "mGroupMask0" becoming "groupMask0".
  v.subRecord("mGroupMask0", mGroupMask0);
  v.subRecord("mGroupMask1", mGroupMask1);
  v.field("gravity", gravity, XmlElement);
  v.field("maxTimestep", maxTimestep, XmlElement);
  v.field("maxIter", maxIter, XmlElement);
  v.enumeration("timeStepMethod", timeStepMethod, kNxTimeStepMethod, XmlElement);
  v.field("mMaxBounds", mMaxBounds);
  v.subRecord("mLimits", mLimits);
  v.enumeration("simType", simType, kNxSimulationType, XmlElement);
  v.field("groundPlane", groundPlane, XmlElement);
  v.field("boundsPlanes", boundsPlanes, XmlElement);
  v.flags("flags", flags, SC_NxSceneFlags);
  v.field("internalThreadCount", internalThreadCount, XmlElement);
  v.field("backgroundThreadCount", backgroundThreadCount, XmlElement);
  v.field("threadMask", threadMask, XmlElement);
  v.field("backgroundThreadMask", backgroundThreadMask, XmlElement);
  v.field("simThreadStackSize", simThreadStackSize, XmlElement);
  v.enumeration("simThreadPriority", simThreadPriority, kNxThreadPriority, XmlElement);
  v.field("workerThreadStackSize", workerThreadStackSize, XmlElement);
  v.enumeration("workerThreadPriority", workerThreadPriority, kNxThreadPriority, XmlElement);
  v.field("upAxis", upAxis, XmlElement);
  v.field("subdivisionLevel", subdivisionLevel, XmlElement);
  v.enumeration("staticStructure", staticStructure, kNxPruningStructure, XmlElement);
  v.enumeration("dynamicStructure", dynamicStructure, kNxPruningStructure, XmlElement);

  // Files may wrap the lists in an NxScene block; both forms read the same.
  ScnRecordStream* in = v.readingStream();
  // Set only by a successful beginBlock, so that the endBlock after the lists closes a block that
  // was really entered. Peeking consumes nothing, so a file without the wrapper goes straight on
  // to the lists.
  bool wrapped = false;
  if (in) {
    static const int kWrapper[] = {SC_NxScene, -1};
    int found = -1;
    if (in->peek(kWrapper, &found)) wrapped = in->beginBlock(SC_NxScene, nullptr);
  }
  // Each list takes blocks for as long as the next one has an id of its own, then leaves the rest
  // to the list after it. With two materials followed by three actors, mMaterials stops at the
  // first actor and mActors takes over there. The order must therefore match the one used for
  // writing.
  v.list(mMaterials);
  v.list(mActors);
  v.list(mJoints);
  v.list(mPairFlags);
  v.list(mEffectors);
  v.list(mForceFields);
  v.list(mCollisionGroups);
  v.list(mActorGroupPairs);
  v.list(mCompartments);
  v.list(mFluids);
  v.list(mCloths);
  v.list(mSoftBodies);
  v.list(mDominancePairs);
  if (wrapped) in->endBlock();
}

void ScnSceneInstanceDesc::visitFields(ScnFieldVisitor& v) {
  v.field("mId", mId, XmlAttribute);
  v.field("mUserProperties", mUserProperties, XmlAttribute);
  v.field("mSceneName", mSceneName, XmlAttribute);
  v.field("mRootNode", mRootNode);
  v.field("mIgnorePlane", mIgnorePlane, XmlAttribute);
  // Brought up to date before the field is visited, because the reader relies on this number to
  // know how many children follow.
  if (v.writing()) mNumSceneInstances = uint32_t(mChildren.size());
  v.field("mNumSceneInstances", mNumSceneInstances, XmlAttribute);
  ScnRecordStream* in = v.readingStream();
  // Taken by the writer and by the pass that collects defaults, so both make the same calls and
  // their field positions agree.
  if (!in) {
    v.list(mChildren);
    return;
  }
  // Exactly the declared number of children follow. The count comes from the file:
  // children are made only as their blocks are found, so a count larger than what
  // the file holds is reported and cut to the children present.
  mChildren.items.clear();
  // Kept apart from the member, which is corrected after the loop, so the warning can still name
  // the number found in the file.
  const uint32_t declared = mNumSceneInstances;
  static const int kChild[] = {SC_NxSceneInstanceDesc, -1};
  for (uint32_t i = 0; i < declared && in->ok(); ++i) {
    int found = -1;
    auto child = std::make_unique<ScnSceneInstanceDesc>();
    // The end of the block is tested first: the next sibling of this instance has the same id as a
    // child, and peek alone could not tell them apart. On a break the unique_ptr frees the unused
    // child.
    if (in->atBlockEnd() || !in->peek(kChild, &found) || !child->readRecord(*in, nullptr)) {
      // The index equals the number of children already stored: with 5 declared and 2 present, the
      // third pass stops at i = 2 and reports 5 against 2.
      reportWarning("Scene instance '%s' declares %u child instances but holds %u",
                    mId ? mId : "", declared, i);
      break;
    }
    mChildren.items.push_back(std::move(child));
  }
  // Also covers a loop that ended because the stream failed, which gives no warning here.
  mNumSceneInstances = uint32_t(mChildren.items.size());
}

void ScnConvexMeshDesc::visitFields(ScnFieldVisitor& v) {
  const bool cooked = WrittenCooked(v, *this);
  v.field("mId", mId, XmlAttribute);
  v.field("mUserProperties", mUserProperties, XmlAttribute);
  // Written in place of the real arrays when cooked. Only the file goes without them; the mesh in
  // memory keeps its points and triangles.
  ScnVec3Array noPoints;
  ScnTriangleArray noTriangles;
  v.field("mPoints", cooked ? noPoints : mPoints);
  v.field("mTriangles", cooked ? noTriangles : mTriangles);
  v.flags("flags", flags, SC_NxConvexFlags);
  if (v.writing() && !saveCooked) {
    // Without cooked saving the size is written as 0 even where defaults are left out.
    uint32_t zero = 0;
    // The member is left alone, so a mesh that already holds cooked bytes still has them after a
    // save without cooking. The two calls here match the two in the other branch, which keeps the
    // writer in step with the collected defaults.
    ScnByteArray noBytes;
    v.fieldAlways("mCookedDataSize", zero, XmlElement);
    v.field("mCookedData", noBytes);
  } else {
    v.field("mCookedDataSize", mCookedDataSize, XmlElement);
    v.field("mCookedData", mCookedData);
  }
}

void ScnTriangleMeshDesc::visitFields(ScnFieldVisitor& v) {
  const bool cooked = WrittenCooked(v, *this);
  v.field("mId", mId, XmlAttribute);
  v.field("mUserProperties", mUserProperties, XmlAttribute);
  ScnUintArray noIndices;
  v.field("mMaterialIndices", cooked ? noIndices : mMaterialIndices);
  v.enumeration("heightFieldVerticalAxis", heightFieldVerticalAxis, kNxHeightFieldAxis,
                XmlElement);
  v.field("heightFieldVerticalExtent", heightFieldVerticalExtent, XmlElement);
  v.field("mPmapSize", mPmapSize, XmlElement);
  v.field("mPmapDensity", mPmapDensity, XmlElement);
  v.field("mPmapData", mPmapData);
  v.field("convexEdgeThreshold", convexEdgeThreshold, XmlElement);
  if (v.writing() && !saveCooked) {
    uint32_t zero = 0;
    ScnByteArray noBytes;
    v.fieldAlways("mCookedDataSize", zero, XmlElement);
    v.field("mCookedData", noBytes);
  } else {
    v.field("mCookedDataSize", mCookedDataSize, XmlElement);
    v.field("mCookedData", mCookedData);
  }
  if (cooked) {
    // The nested block is written even when cooked, since the reader visits it in both cases.
    // Apart from the flags it holds only what its constructor sets.
    ScnSimpleTriangleMesh empty;
    empty.flags = mSimpleMesh.flags;
    v.subRecord(nullptr, empty);
  } else {
    v.subRecord(nullptr, mSimpleMesh);
  }
}

}  // namespace SCN
