#pragma once
// The scene record, which owns everything that lives in one physics scene, and the
// scene-instance record, which places a scene with a pose and may nest further
// instances.
#include <cfloat>

#include "SceneIO/ScnActorRecords.h"
#include "SceneIO/ScnBasicRecords.h"
#include "SceneIO/ScnFluidRecords.h"
#include "SceneIO/ScnJointRecords.h"

namespace SCN {

class ScnSceneDesc : public ScnRecordType<ScnSceneDesc> {
 public:
  ScnSceneDesc() : ScnRecordType(SC_NxSceneDesc) {
    mMaxBounds.min = {FLT_MIN, FLT_MIN, FLT_MIN};  // the smallest positive normal float
    mMaxBounds.max = {FLT_MAX, FLT_MAX, FLT_MAX};
  }
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  bool mHasMaxBounds = false;  // mMaxBounds applies to the SDK scene
  bool mHasLimits = false;     // mLimits applies to the SDK scene
  bool mHasFilter = false;     // carried, not consulted
  bool mFilterBool = false;
  uint32_t mFilterOp0 = 0, mFilterOp1 = 0, mFilterOp2 = 0;  // NxFilterOp
  ScnGroupsMask mGroupMask0, mGroupMask1;
  ScnVec3 gravity;
  float maxTimestep = ScnFloatBits(0x3C888885);  // just below 1/60
  uint32_t maxIter = 8;
  uint32_t timeStepMethod = 0;  // NX_TIMESTEP_FIXED
  ScnBounds3 mMaxBounds;
  ScnSceneLimits mLimits;
  uint32_t simType = 0;  // NX_SIMULATION_SW
  bool groundPlane = false;
  bool boundsPlanes = false;
  uint32_t flags = 0x44;  // NX_SF_SIMULATE_SEPARATE_THREAD | NX_SF_DISABLE_SCENE_MUTEX
  uint32_t internalThreadCount = 0;
  uint32_t backgroundThreadCount = 0;
  uint32_t threadMask = 0x55555554;
  uint32_t backgroundThreadMask = 0x55555554;
  uint32_t simThreadStackSize = 0;
  uint32_t simThreadPriority = 1;  // NX_TP_NORMAL
  uint32_t workerThreadStackSize = 0;
  uint32_t workerThreadPriority = 0;  // NX_TP_HIGH
  uint32_t upAxis = 0;
  uint32_t subdivisionLevel = 5;
  uint32_t staticStructure = 4;   // NX_PRUNING_STATIC_AABB_TREE
  uint32_t dynamicStructure = 0;  // NX_PRUNING_NONE

  ScnRecordList<ScnMaterialDesc> mMaterials{SC_NxMaterialDesc};
  ScnRecordList<ScnActorDesc> mActors{SC_NxActorDesc};
  ScnRecordList<ScnJointRecord> mJoints{
      {SC_NxCylindricalJointDesc, SC_NxD6JointDesc, SC_NxDistanceJointDesc, SC_NxFixedJointDesc,
       SC_NxPointInPlaneJointDesc, SC_NxPointOnLineJointDesc, SC_NxPrismaticJointDesc,
       SC_NxRevoluteJointDesc, SC_NxSphericalJointDesc, SC_NxPulleyJointDesc},
      makeJointRecord};
  ScnRecordList<ScnPairFlagDesc> mPairFlags{SC_NxPairFlagDesc};
  ScnRecordList<ScnSpringAndDamperEffectorDesc> mEffectors{SC_NxSpringAndDamperEffectorDesc};
  ScnRecordList<ScnForceFieldDesc> mForceFields{SC_NxForceFieldDesc};
  ScnRecordList<ScnCollisionGroupDesc> mCollisionGroups{SC_NxCollisionGroupDesc};
  ScnRecordList<ScnActorGroupPair> mActorGroupPairs{SC_NxActorGroupPair};
  ScnRecordList<ScnCompartmentDesc> mCompartments{SC_NxCompartmentDesc};
  ScnRecordList<ScnFluidDesc> mFluids{SC_NxFluidDesc};
  ScnRecordList<ScnClothDesc> mCloths{SC_NxClothDesc};
  ScnRecordList<ScnSoftBodyDesc> mSoftBodies{SC_NxSoftBodyDesc};
  ScnRecordList<ScnConstraintDominanceDesc> mDominancePairs{SC_NxConstraintDominanceDesc};

  void* mInstance = nullptr;  // the SDK scene created for this record (runtime only)
  void visitFields(ScnFieldVisitor& v) override;
};

class ScnSceneInstanceDesc : public ScnRecordType<ScnSceneInstanceDesc> {
 public:
  ScnSceneInstanceDesc() : ScnRecordType(SC_NxSceneInstanceDesc) {}
  const char* mId = nullptr;
  const char* mUserProperties = nullptr;
  const char* mSceneName = nullptr;  // a scene's mId
  ScnMat34 mRootNode;
  bool mIgnorePlane = false;
  uint32_t mNumSceneInstances = 0;  // set to the number of children when written
  ScnRecordList<ScnSceneInstanceDesc> mChildren{SC_NxSceneInstanceDesc};
  void visitFields(ScnFieldVisitor& v) override;
};

}  // namespace SCN
