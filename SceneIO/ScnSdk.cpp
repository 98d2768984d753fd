// Record <-> physics layer descriptor copies, lookups and reference links.
#include "SceneIO/ScnSdk.h"

#include <cstdio>
#include <cstring>

#include "SceneIO/ScnErrors.h"
#include "SceneIO/ScnStringPool.h"

namespace SCN {

namespace {

bool Same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

NxVec3 ToNx(const ScnVec3& v) { return NxVec3(v.x, v.y, v.z); }
ScnVec3 FromNx(const NxVec3& v) { return ScnVec3{v.x, v.y, v.z}; }
NxQuat ToNx(const ScnQuat& q) { return NxQuat(q.x, q.y, q.z, q.w); }
ScnQuat FromNx(const NxQuat& q) { return ScnQuat{q.x, q.y, q.z, q.w}; }
NxMat33 ToNx(const ScnMat33& m) {
  NxMat33 r;
  r.setRowMajor(m.m);
  return r;
}
ScnMat33 FromNx(const NxMat33& m) {
  ScnMat33 r;
  m.getRowMajor(r.m);
  return r;
}
NxMat34 ToNx(const ScnMat34& m) { return NxMat34(ToNx(m.M), ToNx(m.t)); }
ScnMat34 FromNx(const NxMat34& m) {
  ScnMat34 r;
  r.M = FromNx(m.M);
  r.t = FromNx(m.t);
  return r;
}
NxBounds3 ToNx(const ScnBounds3& b) {
  NxBounds3 r;
  r.min = ToNx(b.min);
  r.max = ToNx(b.max);
  return r;
}
ScnBounds3 FromNx(const NxBounds3& b) { return ScnBounds3{FromNx(b.min), FromNx(b.max)}; }

const char* Text(const char* s) { return s ? s : ""; }

// A reference that names no record: reported, never followed.
void Dangling(const char* what, const char* id) {
  reportWarning("%s '%s' referenced but not found", what, id);
}

template <class List, class Object>
const char* IdOfLink(List& list, const Object* object) {
  if (!object) return nullptr;
  for (auto& r : list.items)
    if (r->mInstance == object) return r->mId;
  return nullptr;
}

template <class Record, class List>
Record* RecordById(List& list, const char* id) {
  if (!id) return nullptr;
  for (auto& r : list.items)
    if (Same(r->mId, id)) return r.get();
  return nullptr;
}

// The instance link of the record named `id`; a dangling id is reported.
template <class Object, class List>
Object* LinkById(List& list, const char* id, const char* what) {
  if (!id) return nullptr;
  for (auto& r : list.items)
    if (Same(r->mId, id)) return static_cast<Object*>(r->mInstance);
  Dangling(what, id);
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------
NxActor* actorById(ScnPhysicsCollection* c, const char* id) {
  if (!c || !c->mCurrentScene) return nullptr;
  return LinkById<NxActor>(c->mCurrentScene->mActors, id, "Actor");
}
const char* actorIdByObject(ScnPhysicsCollection* c, const NxActor* actor) {
  if (!c || !c->mCurrentScene) return nullptr;
  return IdOfLink(c->mCurrentScene->mActors, actor);
}
NxCompartment* compartmentById(ScnPhysicsCollection* c, const char* id) {
  if (!c || !c->mCurrentScene) return nullptr;
  return LinkById<NxCompartment>(c->mCurrentScene->mCompartments, id, "Compartment");
}
ScnSceneDesc* sceneRecordById(ScnPhysicsCollection* c, const char* id, size_t* index) {
  if (!c || !id) return nullptr;
  for (size_t i = 0; i < c->mScenes.items.size(); ++i)
    if (Same(c->mScenes.items[i]->mId, id)) {
      if (index) *index = i;
      return c->mScenes.items[i].get();
    }
  return nullptr;
}
ScnSceneInstanceDesc* sceneInstanceById(ScnPhysicsCollection* c, const char* id, size_t* index) {
  if (!c || !id) return nullptr;
  for (size_t i = 0; i < c->mSceneInstances.items.size(); ++i)
    if (Same(c->mSceneInstances.items[i]->mId, id)) {
      if (index) *index = i;
      return c->mSceneInstances.items[i].get();
    }
  return nullptr;
}
NxConvexMesh* convexMeshById(ScnPhysicsCollection* c, const char* id) {
  ScnConvexMeshDesc* r = convexMeshRecordById(c, id);
  if (!r) {
    if (c && id) Dangling("ConvexMesh", id);
    return nullptr;
  }
  if (!r->mInstance) reportWarning("ConvexMesh %s was not successfully created.", id);
  return static_cast<NxConvexMesh*>(r->mInstance);
}
ScnConvexMeshDesc* convexMeshRecordById(ScnPhysicsCollection* c, const char* id) {
  return c ? RecordById<ScnConvexMeshDesc>(c->mConvexMeshes, id) : nullptr;
}
const char* convexMeshIdByObject(ScnPhysicsCollection* c, const NxConvexMesh* mesh) {
  return c ? IdOfLink(c->mConvexMeshes, mesh) : nullptr;
}
NxTriangleMesh* triangleMeshById(ScnPhysicsCollection* c, const char* id) {
  return c ? LinkById<NxTriangleMesh>(c->mTriangleMeshes, id, "TriangleMesh") : nullptr;
}
const char* triangleMeshIdByObject(ScnPhysicsCollection* c, const NxTriangleMesh* mesh) {
  return c ? IdOfLink(c->mTriangleMeshes, mesh) : nullptr;
}
ScnTriangleMeshDesc* triangleMeshRecordById(ScnPhysicsCollection* c, const char* id) {
  return c ? RecordById<ScnTriangleMeshDesc>(c->mTriangleMeshes, id) : nullptr;
}
NxHeightField* heightFieldById(ScnPhysicsCollection* c, const char* id) {
  return c ? LinkById<NxHeightField>(c->mHeightFields, id, "HeightField") : nullptr;
}
const char* heightFieldIdByObject(ScnPhysicsCollection* c, const NxHeightField* field) {
  return c ? IdOfLink(c->mHeightFields, field) : nullptr;
}
NxCCDSkeleton* skeletonById(ScnPhysicsCollection* c, const char* id) {
  return c ? LinkById<NxCCDSkeleton>(c->mSkeletons, id, "CCDSkeleton") : nullptr;
}
const char* skeletonIdByObject(ScnPhysicsCollection* c, const NxCCDSkeleton* skeleton) {
  return c ? IdOfLink(c->mSkeletons, skeleton) : nullptr;
}
NxClothMesh* clothMeshById(ScnPhysicsCollection* c, const char* id) {
  return c ? LinkById<NxClothMesh>(c->mClothMeshes, id, "ClothMesh") : nullptr;
}
NxSoftBodyMesh* softBodyMeshById(ScnPhysicsCollection* c, const char* id) {
  return c ? LinkById<NxSoftBodyMesh>(c->mSoftBodyMeshes, id, "SoftBodyMesh") : nullptr;
}
ScnActorDesc* actorRecordById(ScnSceneDesc* scene, const char* id) {
  return scene ? RecordById<ScnActorDesc>(scene->mActors, id) : nullptr;
}

NxShape* shapeOfActor(ScnPhysicsCollection* c, const char* actorId, NxU32 index) {
  NxActor* actor = actorById(c, actorId);
  if (!actor) return nullptr;
  if (index >= actor->getNbShapes()) {
    reportWarning("Actor '%s' has %u shapes; shape %u referenced", actorId, actor->getNbShapes(),
                  index);
    return nullptr;
  }
  return actor->getShapes()[index];
}

void clearInstanceLinks(ScnSceneDesc& scene) {
  scene.mInstance = nullptr;
  for (auto& r : scene.mMaterials.items) r->mInstance = nullptr;
  for (auto& r : scene.mActors.items) r->mInstance = nullptr;
  for (auto& r : scene.mJoints.items) r->mInstance = nullptr;
  for (auto& r : scene.mEffectors.items) r->mInstance = nullptr;
  for (auto& r : scene.mCompartments.items) r->mInstance = nullptr;
}

void clearInstanceLinks(ScnPhysicsCollection* c) {
  if (!c) return;
  c->mCurrentScene = nullptr;
  for (auto& r : c->mConvexMeshes.items) r->mInstance = nullptr;
  for (auto& r : c->mTriangleMeshes.items) r->mInstance = nullptr;
  for (auto& r : c->mHeightFields.items) r->mInstance = nullptr;
  for (auto& r : c->mSkeletons.items) r->mInstance = nullptr;
  for (auto& r : c->mClothMeshes.items) r->mInstance = nullptr;
  for (auto& r : c->mSoftBodyMeshes.items) r->mInstance = nullptr;
  for (auto& s : c->mScenes.items) clearInstanceLinks(*s);
}

const char* exportCompartment(ScnPhysicsCollection* c, NxCompartment* compartment,
                              const NxCompartmentDesc& values) {
  if (!c || !c->mCurrentScene || !compartment) return nullptr;
  ScnSceneDesc& scene = *c->mCurrentScene;
  for (auto& r : scene.mCompartments.items)
    if (r->mInstance == compartment && r->mId) return r->mId;
  char id[64];
  std::snprintf(id, sizeof id, "Compartment_%zu", scene.mCompartments.items.size());
  ScnCompartmentDesc& r = scene.mCompartments.add();
  r.mInstance = compartment;
  r.mId = internString(id);
  copyFromSdk(values, r);
  return r.mId;
}

// ---------------------------------------------------------------------------
// Scene-level records
// ---------------------------------------------------------------------------
void copyToSdk(const ScnGroupsMask& r, NxGroupsMask& d) {
  d.bits0 = r.bits0, d.bits1 = r.bits1, d.bits2 = r.bits2, d.bits3 = r.bits3;
}
void copyFromSdk(const NxGroupsMask& d, ScnGroupsMask& r) {
  r.bits0 = d.bits0, r.bits1 = d.bits1, r.bits2 = d.bits2, r.bits3 = d.bits3;
}
void copyToSdk(const ScnSpringDesc& r, NxSpringDesc& d) {
  d.spring = r.spring, d.damper = r.damper, d.targetValue = r.targetValue;
}
void copyFromSdk(const NxSpringDesc& d, ScnSpringDesc& r) {
  r.spring = d.spring, r.damper = d.damper, r.targetValue = d.targetValue;
}
void copyToSdk(const ScnSceneLimits& r, NxSceneLimits& d) {
  d.maxNbActors = r.maxNbActors, d.maxNbBodies = r.maxNbBodies;
  d.maxNbStaticShapes = r.maxNbStaticShapes, d.maxNbDynamicShapes = r.maxNbDynamicShapes;
  d.maxNbJoints = r.maxNbJoints;
}
void copyFromSdk(const NxSceneLimits& d, ScnSceneLimits& r) {
  r.maxNbActors = d.maxNbActors, r.maxNbBodies = d.maxNbBodies;
  r.maxNbStaticShapes = d.maxNbStaticShapes, r.maxNbDynamicShapes = d.maxNbDynamicShapes;
  r.maxNbJoints = d.maxNbJoints;
}

void copyToSdk(const ScnSceneDesc& r, NxSceneDesc& d, NxBounds3& bounds, NxSceneLimits& limits) {
  d.gravity = ToNx(r.gravity);
  d.maxTimestep = r.maxTimestep;
  d.maxIter = r.maxIter;
  d.timeStepMethod = NxTimeStepMethod(r.timeStepMethod);
  d.simType = NxSimulationType(r.simType);
  d.groundPlane = r.groundPlane;
  d.boundsPlanes = r.boundsPlanes;
  d.flags = r.flags;
  d.internalThreadCount = r.internalThreadCount;
  d.backgroundThreadCount = r.backgroundThreadCount;
  d.threadMask = r.threadMask;
  d.backgroundThreadMask = r.backgroundThreadMask;
  d.simThreadStackSize = r.simThreadStackSize;
  d.simThreadPriority = NxThreadPriority(r.simThreadPriority);
  d.workerThreadStackSize = r.workerThreadStackSize;
  d.workerThreadPriority = NxThreadPriority(r.workerThreadPriority);
  d.upAxis = r.upAxis;
  d.subdivisionLevel = r.subdivisionLevel;
  d.staticStructure = NxPruningStructure(r.staticStructure);
  d.dynamicStructure = NxPruningStructure(r.dynamicStructure);
  bounds = ToNx(r.mMaxBounds);
  copyToSdk(r.mLimits, limits);
  d.maxBounds = r.mHasMaxBounds ? &bounds : nullptr;
  d.limits = r.mHasLimits ? &limits : nullptr;
}

void copyFromSdk(const NxSceneDesc& d, ScnSceneDesc& r) {
  r.gravity = FromNx(d.gravity);
  r.maxTimestep = d.maxTimestep;
  r.maxIter = d.maxIter;
  r.timeStepMethod = d.timeStepMethod;
  r.simType = d.simType;
  r.groundPlane = d.groundPlane != 0;
  r.boundsPlanes = d.boundsPlanes != 0;
  r.flags = d.flags;
  r.internalThreadCount = d.internalThreadCount;
  r.backgroundThreadCount = d.backgroundThreadCount;
  r.threadMask = d.threadMask;
  r.backgroundThreadMask = d.backgroundThreadMask;
  r.simThreadStackSize = d.simThreadStackSize;
  r.simThreadPriority = d.simThreadPriority;
  r.workerThreadStackSize = d.workerThreadStackSize;
  r.workerThreadPriority = d.workerThreadPriority;
  r.upAxis = d.upAxis;
  r.subdivisionLevel = d.subdivisionLevel;
  r.staticStructure = d.staticStructure;
  r.dynamicStructure = d.dynamicStructure;
  r.mHasMaxBounds = d.maxBounds != nullptr;
  if (d.maxBounds) r.mMaxBounds = FromNx(*d.maxBounds);
  r.mHasLimits = d.limits != nullptr;
  if (d.limits) copyFromSdk(*d.limits, r.mLimits);
}

void copyToSdk(const ScnMaterialDesc& r, NxMaterialDesc& d, NxSpringDesc& spring) {
  d.dynamicFriction = r.dynamicFriction;
  d.staticFriction = r.staticFriction;
  d.restitution = r.restitution;
  d.dynamicFrictionV = r.dynamicFrictionV;
  d.staticFrictionV = r.staticFrictionV;
  d.frictionCombineMode = NxCombineMode(r.frictionCombineMode);
  d.restitutionCombineMode = NxCombineMode(r.restitutionCombineMode);
  d.dirOfAnisotropy = ToNx(r.dirOfAnisotropy);
  d.flags = r.flags;
  copyToSdk(r.mSpring, spring);
  d.spring = r.mHasSpring ? &spring : nullptr;
}

void copyFromSdk(const NxMaterialDesc& d, ScnMaterialDesc& r) {
  r.dynamicFriction = d.dynamicFriction;
  r.staticFriction = d.staticFriction;
  r.restitution = d.restitution;
  r.dynamicFrictionV = d.dynamicFrictionV;
  r.staticFrictionV = d.staticFrictionV;
  r.frictionCombineMode = d.frictionCombineMode;
  r.restitutionCombineMode = d.restitutionCombineMode;
  r.dirOfAnisotropy = FromNx(d.dirOfAnisotropy);
  r.flags = d.flags;
  r.mHasSpring = d.spring != nullptr;
  if (d.spring) copyFromSdk(*d.spring, r.mSpring);
}

void copyToSdk(const ScnConstraintDominanceDesc& r, NxConstraintDominance& d) {
  d.dominance0 = r.mDominance0, d.dominance1 = r.mDominance1;
}
void copyFromSdk(const NxConstraintDominance& d, ScnConstraintDominanceDesc& r) {
  r.mDominance0 = d.dominance0, r.mDominance1 = d.dominance1;
}

void copyToSdk(const ScnCompartmentDesc& r, NxCompartmentDesc& d) {
  d.type = NxCompartmentType(r.type);
  d.deviceCode = r.deviceCode;
  d.gridHashCellSize = r.gridHashCellSize;
  d.gridHashTablePower = r.gridHashTablePower;
  d.flags = r.flags;
  d.timeScale = r.timeScale;
}
void copyFromSdk(const NxCompartmentDesc& d, ScnCompartmentDesc& r) {
  r.type = d.type;
  r.deviceCode = d.deviceCode;
  r.gridHashCellSize = d.gridHashCellSize;
  r.gridHashTablePower = d.gridHashTablePower;
  r.flags = d.flags;
  r.timeScale = d.timeScale;
}

// ---------------------------------------------------------------------------
// Actors, bodies, shapes
// ---------------------------------------------------------------------------
void copyToSdk(const ScnBodyDesc& r, NxBodyDesc& d) {
  d.massLocalPose = ToNx(r.massLocalPose);
  d.massSpaceInertia = ToNx(r.massSpaceInertia);
  d.mass = r.mass;
  d.linearVelocity = ToNx(r.linearVelocity);
  d.angularVelocity = ToNx(r.angularVelocity);
  d.wakeUpCounter = r.wakeUpCounter;
  d.linearDamping = r.linearDamping;
  d.angularDamping = r.angularDamping;
  d.maxAngularVelocity = r.maxAngularVelocity;
  d.CCDMotionThreshold = r.CCDMotionThreshold;
  d.flags = r.flags;
  d.sleepLinearVelocity = r.sleepLinearVelocity;
  d.sleepAngularVelocity = r.sleepAngularVelocity;
  d.solverIterationCount = r.solverIterationCount;
  d.sleepEnergyThreshold = r.sleepEnergyThreshold;
  d.sleepDamping = r.sleepDamping;
}
void copyFromSdk(const NxBodyDesc& d, ScnBodyDesc& r) {
  r.massLocalPose = FromNx(d.massLocalPose);
  r.massSpaceInertia = FromNx(d.massSpaceInertia);
  r.mass = d.mass;
  r.linearVelocity = FromNx(d.linearVelocity);
  r.angularVelocity = FromNx(d.angularVelocity);
  r.wakeUpCounter = d.wakeUpCounter;
  r.linearDamping = d.linearDamping;
  r.angularDamping = d.angularDamping;
  r.maxAngularVelocity = d.maxAngularVelocity;
  r.CCDMotionThreshold = d.CCDMotionThreshold;
  r.flags = d.flags;
  r.sleepLinearVelocity = d.sleepLinearVelocity;
  r.sleepAngularVelocity = d.sleepAngularVelocity;
  r.solverIterationCount = d.solverIterationCount;
  r.sleepEnergyThreshold = d.sleepEnergyThreshold;
  r.sleepDamping = d.sleepDamping;
}

void copyToSdk(ScnPhysicsCollection* c, const ScnActorDesc& r, NxActorDesc& d) {
  d.name = r.name;
  d.globalPose = ToNx(r.globalPose);
  d.density = r.density;
  d.flags = r.flags;
  d.group = r.group;
  d.dominanceGroup = r.dominanceGroup;
  d.compartment = compartmentById(c, r.mCompartment);
}

void copyFromSdk(ScnPhysicsCollection* c, const NxActorDesc& d, const NxBodyDesc* body,
                 ScnActorDesc& r, const NxCompartmentDesc* compartmentValues) {
  r.name = internString(d.name);
  r.globalPose = FromNx(d.globalPose);
  r.density = d.density;
  r.flags = d.flags;
  r.group = d.group;
  r.dominanceGroup = d.dominanceGroup;
  r.mHasBody = body != nullptr;
  if (body) copyFromSdk(*body, r.mBody);
  NxCompartmentDesc defaults;
  r.mCompartment =
      exportCompartment(c, d.compartment, compartmentValues ? *compartmentValues : defaults);
}

void copyToSdk(const ScnTireFunctionDesc& r, NxTireFunctionDesc& d) {
  d.extremumSlip = r.extremumSlip, d.extremumValue = r.extremumValue;
  d.asymptoteSlip = r.asymptoteSlip, d.asymptoteValue = r.asymptoteValue;
  d.stiffnessFactor = r.stiffnessFactor;
}
void copyFromSdk(const NxTireFunctionDesc& d, ScnTireFunctionDesc& r) {
  r.extremumSlip = d.extremumSlip, r.extremumValue = d.extremumValue;
  r.asymptoteSlip = d.asymptoteSlip, r.asymptoteValue = d.asymptoteValue;
  r.stiffnessFactor = d.stiffnessFactor;
}

namespace {
void ShapeToSdk(ScnPhysicsCollection* c, const ScnShapeDesc& r, NxShapeDesc& d) {
  d.name = r.name;
  d.localPose = ToNx(r.localPose);
  d.shapeFlags = r.shapeFlags;
  d.group = r.group;
  d.materialIndex = r.materialIndex;
  d.skinWidth = r.skinWidth;
  copyToSdk(r.groupsMask, d.groupsMask);
  d.density = r.mShapeDensity;
  d.mass = r.mShapeMass;
  d.ccdSkeleton = skeletonById(c, r.mCCDSkeleton);
}
void ShapeFromSdk(ScnPhysicsCollection* c, const NxShapeDesc& d, ScnShapeDesc& r) {
  r.name = internString(d.name);
  r.localPose = FromNx(d.localPose);
  r.shapeFlags = d.shapeFlags;
  r.group = d.group;
  r.materialIndex = d.materialIndex;
  r.skinWidth = d.skinWidth;
  copyFromSdk(d.groupsMask, r.groupsMask);
  r.mShapeDensity = d.density;
  r.mShapeMass = d.mass;
  r.mCCDSkeleton = skeletonIdByObject(c, d.ccdSkeleton);
}
}  // namespace

std::unique_ptr<NxShapeDesc> makeSdkShape(ScnPhysicsCollection* c, const ScnShapeRecord& r) {
  std::unique_ptr<NxShapeDesc> out;
  switch (r.kind()) {
    case SC_NxBoxShapeDesc: {
      auto& s = static_cast<const ScnBoxShapeDesc&>(r);
      auto d = std::make_unique<NxBoxShapeDesc>();
      d->dimensions = ToNx(s.dimensions);
      out = std::move(d);
      break;
    }
    case SC_NxPlaneShapeDesc: {
      auto& s = static_cast<const ScnPlaneShapeDesc&>(r);
      auto d = std::make_unique<NxPlaneShapeDesc>();
      d->normal = ToNx(s.normal);
      d->d = s.d;
      out = std::move(d);
      break;
    }
    case SC_NxSphereShapeDesc: {
      auto d = std::make_unique<NxSphereShapeDesc>();
      d->radius = static_cast<const ScnSphereShapeDesc&>(r).radius;
      out = std::move(d);
      break;
    }
    case SC_NxCapsuleShapeDesc: {
      auto& s = static_cast<const ScnCapsuleShapeDesc&>(r);
      auto d = std::make_unique<NxCapsuleShapeDesc>();
      d->radius = s.radius;
      d->height = s.height;
      d->flags = s.flags;
      out = std::move(d);
      break;
    }
    case SC_NxConvexShapeDesc: {
      auto& s = static_cast<const ScnConvexShapeDesc&>(r);
      auto d = std::make_unique<NxConvexShapeDesc>();
      d->meshData = convexMeshById(c, s.mMeshData);
      d->meshFlags = s.meshFlags;
      out = std::move(d);
      break;
    }
    case SC_NxTriangleMeshShapeDesc: {
      auto& s = static_cast<const ScnTriangleMeshShapeDesc&>(r);
      auto d = std::make_unique<NxTriangleMeshShapeDesc>();
      d->meshData = triangleMeshById(c, s.mMeshData);
      d->meshFlags = s.meshFlags;
      d->meshPagingMode = NxMeshPagingMode(s.meshPagingMode);
      out = std::move(d);
      break;
    }
    case SC_NxWheelShapeDesc: {
      auto& s = static_cast<const ScnWheelShapeDesc&>(r);
      auto d = std::make_unique<NxWheelShapeDesc>();
      d->radius = s.radius;
      d->suspensionTravel = s.suspensionTravel;
      copyToSdk(s.suspension, d->suspension);
      copyToSdk(s.longitudalTireForceFunction, d->longitudalTireForceFunction);
      copyToSdk(s.lateralTireForceFunction, d->lateralTireForceFunction);
      d->inverseWheelMass = s.inverseWheelMass;
      d->wheelFlags = s.wheelFlags;
      d->motorTorque = s.motorTorque;
      d->brakeTorque = s.brakeTorque;
      d->steerAngle = s.steerAngle;
      out = std::move(d);
      break;
    }
    case SC_NxHeightFieldShapeDesc: {
      auto& s = static_cast<const ScnHeightFieldShapeDesc&>(r);
      auto d = std::make_unique<NxHeightFieldShapeDesc>();
      d->heightField = heightFieldById(c, s.mHeightField);
      d->heightScale = s.heightScale;
      d->rowScale = s.rowScale;
      d->columnScale = s.columnScale;
      d->materialIndexHighBits = s.materialIndexHighBits;
      d->holeMaterial = s.holeMaterial;
      d->meshFlags = s.meshFlags;
      out = std::move(d);
      break;
    }
    default: return nullptr;
  }
  ShapeToSdk(c, r.shape, *out);
  return out;
}

std::unique_ptr<ScnShapeRecord> makeShapeRecord(ScnPhysicsCollection* c, const NxShapeDesc& d) {
  std::unique_ptr<ScnShapeRecord> out;
  switch (d.getType()) {
    case NX_SHAPE_BOX: {
      auto r = std::make_unique<ScnBoxShapeDesc>();
      r->dimensions = FromNx(static_cast<const NxBoxShapeDesc&>(d).dimensions);
      out = std::move(r);
      break;
    }
    case NX_SHAPE_PLANE: {
      auto& s = static_cast<const NxPlaneShapeDesc&>(d);
      auto r = std::make_unique<ScnPlaneShapeDesc>();
      r->normal = FromNx(s.normal);
      r->d = s.d;
      out = std::move(r);
      break;
    }
    case NX_SHAPE_SPHERE: {
      auto r = std::make_unique<ScnSphereShapeDesc>();
      r->radius = static_cast<const NxSphereShapeDesc&>(d).radius;
      out = std::move(r);
      break;
    }
    case NX_SHAPE_CAPSULE: {
      auto& s = static_cast<const NxCapsuleShapeDesc&>(d);
      auto r = std::make_unique<ScnCapsuleShapeDesc>();
      r->radius = s.radius;
      r->height = s.height;
      r->flags = s.flags;
      out = std::move(r);
      break;
    }
    case NX_SHAPE_CONVEX: {
      auto& s = static_cast<const NxConvexShapeDesc&>(d);
      auto r = std::make_unique<ScnConvexShapeDesc>();
      r->mMeshData = convexMeshIdByObject(c, s.meshData);
      r->meshFlags = s.meshFlags;
      out = std::move(r);
      break;
    }
    case NX_SHAPE_MESH: {
      auto& s = static_cast<const NxTriangleMeshShapeDesc&>(d);
      auto r = std::make_unique<ScnTriangleMeshShapeDesc>();
      r->mMeshData = triangleMeshIdByObject(c, s.meshData);
      r->meshFlags = s.meshFlags;
      r->meshPagingMode = s.meshPagingMode;
      out = std::move(r);
      break;
    }
    case NX_SHAPE_WHEEL: {
      auto& s = static_cast<const NxWheelShapeDesc&>(d);
      auto r = std::make_unique<ScnWheelShapeDesc>();
      r->radius = s.radius;
      r->suspensionTravel = s.suspensionTravel;
      copyFromSdk(s.suspension, r->suspension);
      copyFromSdk(s.longitudalTireForceFunction, r->longitudalTireForceFunction);
      copyFromSdk(s.lateralTireForceFunction, r->lateralTireForceFunction);
      r->inverseWheelMass = s.inverseWheelMass;
      r->wheelFlags = s.wheelFlags;
      r->motorTorque = s.motorTorque;
      r->brakeTorque = s.brakeTorque;
      r->steerAngle = s.steerAngle;
      out = std::move(r);
      break;
    }
    case NX_SHAPE_HEIGHTFIELD: {
      auto& s = static_cast<const NxHeightFieldShapeDesc&>(d);
      auto r = std::make_unique<ScnHeightFieldShapeDesc>();
      r->mHeightField = heightFieldIdByObject(c, s.heightField);
      r->heightScale = s.heightScale;
      r->rowScale = s.rowScale;
      r->columnScale = s.columnScale;
      r->materialIndexHighBits = s.materialIndexHighBits;
      r->holeMaterial = s.holeMaterial;
      r->meshFlags = s.meshFlags;
      out = std::move(r);
      break;
    }
    default: return nullptr;
  }
  ShapeFromSdk(c, d, out->shape);
  return out;
}

// ---------------------------------------------------------------------------
// Joints and effectors
// ---------------------------------------------------------------------------
namespace {
void LimitToSdk(const ScnJointLimitDesc& r, NxJointLimitDesc& d) {
  d.value = r.value, d.restitution = r.restitution, d.hardness = r.hardness;
}
void LimitFromSdk(const NxJointLimitDesc& d, ScnJointLimitDesc& r) {
  r.value = d.value, r.restitution = d.restitution, r.hardness = d.hardness;
}
void LimitPairToSdk(const ScnJointLimitPairDesc& r, NxJointLimitPairDesc& d) {
  LimitToSdk(r.low, d.low), LimitToSdk(r.high, d.high);
}
void LimitPairFromSdk(const NxJointLimitPairDesc& d, ScnJointLimitPairDesc& r) {
  LimitFromSdk(d.low, r.low), LimitFromSdk(d.high, r.high);
}
void SoftToSdk(const ScnJointLimitSoftDesc& r, NxJointLimitSoftDesc& d) {
  d.value = r.value, d.restitution = r.restitution, d.spring = r.spring, d.damping = r.damping;
}
void SoftFromSdk(const NxJointLimitSoftDesc& d, ScnJointLimitSoftDesc& r) {
  r.value = d.value, r.restitution = d.restitution, r.spring = d.spring, r.damping = d.damping;
}
void DriveToSdk(const ScnJointDriveDesc& r, NxJointDriveDesc& d) {
  d.driveType = r.driveType, d.spring = r.spring, d.damping = r.damping;
  d.forceLimit = r.forceLimit;
}
void DriveFromSdk(const NxJointDriveDesc& d, ScnJointDriveDesc& r) {
  r.driveType = d.driveType, r.spring = d.spring, r.damping = d.damping;
  r.forceLimit = d.forceLimit;
}
void MotorToSdk(const ScnMotorDesc& r, NxMotorDesc& d) {
  d.velTarget = r.velTarget, d.maxForce = r.maxForce, d.freeSpin = r.freeSpin;
}
void MotorFromSdk(const NxMotorDesc& d, ScnMotorDesc& r) {
  r.velTarget = d.velTarget, r.maxForce = d.maxForce, r.freeSpin = d.freeSpin;
}

void JointToSdk(ScnPhysicsCollection* c, const ScnJointDesc& r, NxJointDesc& d) {
  d.name = r.name;
  d.actor[0] = actorById(c, r.mActor0);
  d.actor[1] = actorById(c, r.mActor1);
  d.localNormal[0] = ToNx(r.localNormal0), d.localNormal[1] = ToNx(r.localNormal1);
  d.localAxis[0] = ToNx(r.localAxis0), d.localAxis[1] = ToNx(r.localAxis1);
  d.localAnchor[0] = ToNx(r.localAnchor0), d.localAnchor[1] = ToNx(r.localAnchor1);
  d.maxForce = r.maxForce;
  d.maxTorque = r.maxTorque;
  d.jointFlags = r.jointFlags;
}
void JointFromSdk(ScnPhysicsCollection* c, const NxJointDesc& d, ScnJointDesc& r) {
  r.name = internString(d.name);
  r.mActor0 = actorIdByObject(c, d.actor[0]);
  r.mActor1 = actorIdByObject(c, d.actor[1]);
  r.localNormal0 = FromNx(d.localNormal[0]), r.localNormal1 = FromNx(d.localNormal[1]);
  r.localAxis0 = FromNx(d.localAxis[0]), r.localAxis1 = FromNx(d.localAxis[1]);
  r.localAnchor0 = FromNx(d.localAnchor[0]), r.localAnchor1 = FromNx(d.localAnchor[1]);
  r.maxForce = d.maxForce;
  r.maxTorque = d.maxTorque;
  r.jointFlags = d.jointFlags;
}
}  // namespace

std::unique_ptr<NxJointDesc> makeSdkJoint(ScnPhysicsCollection* c, const ScnJointRecord& r) {
  std::unique_ptr<NxJointDesc> out;
  switch (r.kind()) {
    case SC_NxCylindricalJointDesc: out = std::make_unique<NxCylindricalJointDesc>(); break;
    case SC_NxFixedJointDesc: out = std::make_unique<NxFixedJointDesc>(); break;
    case SC_NxPointInPlaneJointDesc: out = std::make_unique<NxPointInPlaneJointDesc>(); break;
    case SC_NxPointOnLineJointDesc: out = std::make_unique<NxPointOnLineJointDesc>(); break;
    case SC_NxPrismaticJointDesc: out = std::make_unique<NxPrismaticJointDesc>(); break;
    case SC_NxD6JointDesc: {
      auto& s = static_cast<const ScnD6JointDesc&>(r);
      auto d = std::make_unique<NxD6JointDesc>();
      d->xMotion = NxD6JointMotion(s.xMotion), d->yMotion = NxD6JointMotion(s.yMotion);
      d->zMotion = NxD6JointMotion(s.zMotion);
      d->swing1Motion = NxD6JointMotion(s.swing1Motion);
      d->swing2Motion = NxD6JointMotion(s.swing2Motion);
      d->twistMotion = NxD6JointMotion(s.twistMotion);
      SoftToSdk(s.linearLimit, d->linearLimit);
      SoftToSdk(s.swing1Limit, d->swing1Limit);
      SoftToSdk(s.swing2Limit, d->swing2Limit);
      SoftToSdk(s.twistLimit.low, d->twistLimit.low);
      SoftToSdk(s.twistLimit.high, d->twistLimit.high);
      DriveToSdk(s.xDrive, d->xDrive), DriveToSdk(s.yDrive, d->yDrive);
      DriveToSdk(s.zDrive, d->zDrive), DriveToSdk(s.swingDrive, d->swingDrive);
      DriveToSdk(s.twistDrive, d->twistDrive), DriveToSdk(s.slerpDrive, d->slerpDrive);
      d->drivePosition = ToNx(s.drivePosition);
      d->driveOrientation = ToNx(s.driveOrientation);
      d->driveLinearVelocity = ToNx(s.driveLinearVelocity);
      d->driveAngularVelocity = ToNx(s.driveAngularVelocity);
      d->projectionMode = NxJointProjectionMode(s.projectionMode);
      d->projectionDistance = s.projectionDistance;
      d->projectionAngle = s.projectionAngle;
      d->gearRatio = s.gearRatio;
      d->flags = s.flags;
      out = std::move(d);
      break;
    }
    case SC_NxDistanceJointDesc: {
      auto& s = static_cast<const ScnDistanceJointDesc&>(r);
      auto d = std::make_unique<NxDistanceJointDesc>();
      d->maxDistance = s.maxDistance;
      d->minDistance = s.minDistance;
      copyToSdk(s.spring, d->spring);
      d->flags = s.flags;
      out = std::move(d);
      break;
    }
    case SC_NxRevoluteJointDesc: {
      auto& s = static_cast<const ScnRevoluteJointDesc&>(r);
      auto d = std::make_unique<NxRevoluteJointDesc>();
      LimitPairToSdk(s.limit, d->limit);
      MotorToSdk(s.motor, d->motor);
      copyToSdk(s.spring, d->spring);
      d->projectionDistance = s.projectionDistance;
      d->projectionAngle = s.projectionAngle;
      d->flags = s.flags;
      d->projectionMode = NxJointProjectionMode(s.projectionMode);
      out = std::move(d);
      break;
    }
    case SC_NxSphericalJointDesc: {
      auto& s = static_cast<const ScnSphericalJointDesc&>(r);
      auto d = std::make_unique<NxSphericalJointDesc>();
      d->swingAxis = ToNx(s.swingAxis);
      d->projectionDistance = s.projectionDistance;
      LimitPairToSdk(s.twistLimit, d->twistLimit);
      LimitToSdk(s.swingLimit, d->swingLimit);
      copyToSdk(s.twistSpring, d->twistSpring);
      copyToSdk(s.swingSpring, d->swingSpring);
      copyToSdk(s.jointSpring, d->jointSpring);
      d->flags = s.flags;
      d->projectionMode = NxJointProjectionMode(s.projectionMode);
      out = std::move(d);
      break;
    }
    case SC_NxPulleyJointDesc: {
      auto& s = static_cast<const ScnPulleyJointDesc&>(r);
      auto d = std::make_unique<NxPulleyJointDesc>();
      d->pulley[0] = ToNx(s.pulley0);
      d->pulley[1] = ToNx(s.pulley1);
      d->distance = s.distance;
      d->stiffness = s.stiffness;
      d->ratio = s.ratio;
      d->flags = s.flags;
      MotorToSdk(s.motor, d->motor);
      out = std::move(d);
      break;
    }
    default: return nullptr;
  }
  JointToSdk(c, r.joint, *out);
  return out;
}

std::unique_ptr<ScnJointRecord> makeJointRecord(ScnPhysicsCollection* c, const NxJointDesc& d) {
  std::unique_ptr<ScnJointRecord> out;
  switch (d.getType()) {
    case NX_JOINT_CYLINDRICAL: out = std::make_unique<ScnCylindricalJointDesc>(); break;
    case NX_JOINT_FIXED: out = std::make_unique<ScnFixedJointDesc>(); break;
    case NX_JOINT_POINT_IN_PLANE: out = std::make_unique<ScnPointInPlaneJointDesc>(); break;
    case NX_JOINT_POINT_ON_LINE: out = std::make_unique<ScnPointOnLineJointDesc>(); break;
    case NX_JOINT_PRISMATIC: out = std::make_unique<ScnPrismaticJointDesc>(); break;
    case NX_JOINT_D6: {
      auto& s = static_cast<const NxD6JointDesc&>(d);
      auto r = std::make_unique<ScnD6JointDesc>();
      r->xMotion = s.xMotion, r->yMotion = s.yMotion, r->zMotion = s.zMotion;
      r->swing1Motion = s.swing1Motion, r->swing2Motion = s.swing2Motion;
      r->twistMotion = s.twistMotion;
      SoftFromSdk(s.linearLimit, r->linearLimit);
      SoftFromSdk(s.swing1Limit, r->swing1Limit);
      SoftFromSdk(s.swing2Limit, r->swing2Limit);
      SoftFromSdk(s.twistLimit.low, r->twistLimit.low);
      SoftFromSdk(s.twistLimit.high, r->twistLimit.high);
      DriveFromSdk(s.xDrive, r->xDrive), DriveFromSdk(s.yDrive, r->yDrive);
      DriveFromSdk(s.zDrive, r->zDrive), DriveFromSdk(s.swingDrive, r->swingDrive);
      DriveFromSdk(s.twistDrive, r->twistDrive), DriveFromSdk(s.slerpDrive, r->slerpDrive);
      r->drivePosition = FromNx(s.drivePosition);
      r->driveOrientation = FromNx(s.driveOrientation);
      r->driveLinearVelocity = FromNx(s.driveLinearVelocity);
      r->driveAngularVelocity = FromNx(s.driveAngularVelocity);
      r->projectionMode = s.projectionMode;
      r->projectionDistance = s.projectionDistance;
      r->projectionAngle = s.projectionAngle;
      r->gearRatio = s.gearRatio;
      r->flags = s.flags;
      out = std::move(r);
      break;
    }
    case NX_JOINT_DISTANCE: {
      auto& s = static_cast<const NxDistanceJointDesc&>(d);
      auto r = std::make_unique<ScnDistanceJointDesc>();
      r->maxDistance = s.maxDistance;
      r->minDistance = s.minDistance;
      copyFromSdk(s.spring, r->spring);
      r->flags = s.flags;
      out = std::move(r);
      break;
    }
    case NX_JOINT_REVOLUTE: {
      auto& s = static_cast<const NxRevoluteJointDesc&>(d);
      auto r = std::make_unique<ScnRevoluteJointDesc>();
      LimitPairFromSdk(s.limit, r->limit);
      MotorFromSdk(s.motor, r->motor);
      copyFromSdk(s.spring, r->spring);
      r->projectionDistance = s.projectionDistance;
      r->projectionAngle = s.projectionAngle;
      r->flags = s.flags;
      r->projectionMode = s.projectionMode;
      out = std::move(r);
      break;
    }
    case NX_JOINT_SPHERICAL: {
      auto& s = static_cast<const NxSphericalJointDesc&>(d);
      auto r = std::make_unique<ScnSphericalJointDesc>();
      r->swingAxis = FromNx(s.swingAxis);
      r->projectionDistance = s.projectionDistance;
      LimitPairFromSdk(s.twistLimit, r->twistLimit);
      LimitFromSdk(s.swingLimit, r->swingLimit);
      copyFromSdk(s.twistSpring, r->twistSpring);
      copyFromSdk(s.swingSpring, r->swingSpring);
      copyFromSdk(s.jointSpring, r->jointSpring);
      r->flags = s.flags;
      r->projectionMode = s.projectionMode;
      out = std::move(r);
      break;
    }
    case NX_JOINT_PULLEY: {
      auto& s = static_cast<const NxPulleyJointDesc&>(d);
      auto r = std::make_unique<ScnPulleyJointDesc>();
      r->pulley0 = FromNx(s.pulley[0]);
      r->pulley1 = FromNx(s.pulley[1]);
      r->distance = s.distance;
      r->stiffness = s.stiffness;
      r->ratio = s.ratio;
      r->flags = s.flags;
      MotorFromSdk(s.motor, r->motor);
      out = std::move(r);
      break;
    }
    default: return nullptr;
  }
  JointFromSdk(c, d, out->joint);
  return out;
}

void copyToSdk(ScnPhysicsCollection* c, const ScnSpringAndDamperEffectorDesc& r,
               NxSpringAndDamperEffectorDesc& d) {
  d.name = r.name;
  d.body1 = actorById(c, r.mBody1);
  d.body2 = actorById(c, r.mBody2);
  d.pos1 = ToNx(r.pos1);
  d.pos2 = ToNx(r.pos2);
  d.springDistCompressSaturate = r.springDistCompressSaturate;
  d.springDistRelaxed = r.springDistRelaxed;
  d.springDistStretchSaturate = r.springDistStretchSaturate;
  d.springMaxCompressForce = r.springMaxCompressForce;
  d.springMaxStretchForce = r.springMaxStretchForce;
  d.damperVelCompressSaturate = r.damperVelCompressSaturate;
  d.damperVelStretchSaturate = r.damperVelStretchSaturate;
  d.damperMaxCompressForce = r.damperMaxCompressForce;
  d.damperMaxStretchForce = r.damperMaxStretchForce;
}

void copyFromSdk(ScnPhysicsCollection* c, const NxSpringAndDamperEffectorDesc& d,
                 ScnSpringAndDamperEffectorDesc& r) {
  r.name = internString(d.name);
  r.mBody1 = actorIdByObject(c, d.body1);
  r.mBody2 = actorIdByObject(c, d.body2);
  r.pos1 = FromNx(d.pos1);
  r.pos2 = FromNx(d.pos2);
  r.springDistCompressSaturate = d.springDistCompressSaturate;
  r.springDistRelaxed = d.springDistRelaxed;
  r.springDistStretchSaturate = d.springDistStretchSaturate;
  r.springMaxCompressForce = d.springMaxCompressForce;
  r.springMaxStretchForce = d.springMaxStretchForce;
  r.damperVelCompressSaturate = d.damperVelCompressSaturate;
  r.damperVelStretchSaturate = d.damperVelStretchSaturate;
  r.damperMaxCompressForce = d.damperMaxCompressForce;
  r.damperMaxStretchForce = d.damperMaxStretchForce;
}

// ---------------------------------------------------------------------------
// Fluids, cloths, soft bodies, force fields
// ---------------------------------------------------------------------------
namespace {
const char* CompartmentIdOf(ScnPhysicsCollection* c, const NxCompartment* compartment) {
  if (!c || !c->mCurrentScene) return nullptr;
  return IdOfLink(c->mCurrentScene->mCompartments, compartment);
}
}  // namespace

void copyToSdk(ScnPhysicsCollection* c, const ScnFluidEmitterDesc& r, NxFluidEmitterDesc& d) {
  d.name = r.name;
  d.relPose = ToNx(r.relPose);
  d.frameShape = r.mFrameActor ? shapeOfActor(c, r.mFrameActor, r.mFrameShape) : nullptr;
  d.type = r.type;
  d.maxParticles = r.maxParticles;
  d.shape = r.shape;
  d.dimensionX = r.dimensionX;
  d.dimensionY = r.dimensionY;
  d.randomPos = ToNx(r.randomPos);
  d.randomAngle = r.randomAngle;
  d.fluidVelocityMagnitude = r.fluidVelocityMagnitude;
  d.rate = r.rate;
  d.particleLifetime = r.particleLifetime;
  d.repulsionCoefficient = r.repulsionCoefficient;
  d.flags = r.flags;
}

void copyFromSdk(const NxFluidEmitterDesc& d, ScnFluidEmitterDesc& r) {
  r.name = internString(d.name);
  r.relPose = FromNx(d.relPose);
  r.type = d.type;
  r.maxParticles = d.maxParticles;
  r.shape = d.shape;
  r.dimensionX = d.dimensionX;
  r.dimensionY = d.dimensionY;
  r.randomPos = FromNx(d.randomPos);
  r.randomAngle = d.randomAngle;
  r.fluidVelocityMagnitude = d.fluidVelocityMagnitude;
  r.rate = d.rate;
  r.particleLifetime = d.particleLifetime;
  r.repulsionCoefficient = d.repulsionCoefficient;
  r.flags = d.flags;
}

void copyToSdk(ScnPhysicsCollection* c, ScnFluidDesc& r, NxFluidDesc& d) {
  d.name = r.name;
  d.maxParticles = r.mMaxFluidParticles;
  d.restDensity = r.restDensity;
  d.restParticlesPerMeter = r.restParticlesPerMeter;
  d.kernelRadiusMultiplier = r.kernelRadiusMultiplier;
  d.motionLimitMultiplier = r.motionLimitMultiplier;
  d.collisionDistanceMultiplier = r.collisionDistanceMultiplier;
  d.packetSizeMultiplier = r.packetSizeMultiplier;
  d.stiffness = r.stiffness;
  d.viscosity = r.viscosity;
  d.damping = r.damping;
  d.fadeInTime = r.fadeInTime;
  d.externalAcceleration = ToNx(r.externalAcceleration);
  d.staticCollisionRestitution = r.staticCollisionRestitution;
  d.staticCollisionAdhesion = r.staticCollisionAdhesion;
  d.dynamicCollisionRestitution = r.dynamicCollisionRestitution;
  d.dynamicCollisionAdhesion = r.dynamicCollisionAdhesion;
  d.collisionResponseCoefficient = r.collisionResponseCoefficient;
  d.simulationMethod = r.simulationMethod;
  d.collisionMethod = r.collisionMethod;
  d.collisionGroup = r.collisionGroup;
  copyToSdk(r.groupsMask, d.groupsMask);
  d.flags = r.flags;
  d.compartment = compartmentById(c, r.mCompartment);

  // The initial particles: positions always, every other buffer only when it holds
  // one value per position.
  ScnParticleData& p = r.mInitialParticleData;
  NxParticleData& out = d.initialParticleData;
  out = NxParticleData();
  out.name = p.name;
  if (!p.mBufferPos.empty()) {
    const size_t n = p.mBufferPos.size();
    p.mParticleCount = uint32_t(n);
    out.maxParticles = uint32_t(n);
    out.numParticlesPtr = &p.mParticleCount;
    out.bufferPos = &p.mBufferPos[0].x;
    out.bufferPosByteStride = 12;
    if (p.mBufferVel.size() == n) out.bufferVel = &p.mBufferVel[0].x, out.bufferVelByteStride = 12;
    if (p.mBufferLife.size() == n) out.bufferLife = p.mBufferLife.data(), out.bufferLifeByteStride = 4;
    if (p.mBufferDensity.size() == n)
      out.bufferDensity = p.mBufferDensity.data(), out.bufferDensityByteStride = 4;
    if (p.mBufferId.size() == n) out.bufferId = p.mBufferId.data(), out.bufferIdByteStride = 4;
    if (p.mBufferFlag.size() == n) out.bufferFlag = p.mBufferFlag.data(), out.bufferFlagByteStride = 4;
  }

  d.emitters.clear();
  for (auto& e : r.mEmitters.items) {
    NxFluidEmitterDesc emitter;
    copyToSdk(c, *e, emitter);
    d.emitters.push_back(emitter);
  }
}

void copyFromSdk(ScnPhysicsCollection* c, const NxFluidDesc& d, ScnFluidDesc& r) {
  r.name = internString(d.name);
  r.mMaxFluidParticles = d.maxParticles;
  r.restDensity = d.restDensity;
  r.restParticlesPerMeter = d.restParticlesPerMeter;
  r.kernelRadiusMultiplier = d.kernelRadiusMultiplier;
  r.motionLimitMultiplier = d.motionLimitMultiplier;
  r.collisionDistanceMultiplier = d.collisionDistanceMultiplier;
  r.packetSizeMultiplier = d.packetSizeMultiplier;
  r.stiffness = d.stiffness;
  r.viscosity = d.viscosity;
  r.damping = d.damping;
  r.fadeInTime = d.fadeInTime;
  r.externalAcceleration = FromNx(d.externalAcceleration);
  r.staticCollisionRestitution = d.staticCollisionRestitution;
  r.staticCollisionAdhesion = d.staticCollisionAdhesion;
  r.dynamicCollisionRestitution = d.dynamicCollisionRestitution;
  r.dynamicCollisionAdhesion = d.dynamicCollisionAdhesion;
  r.collisionResponseCoefficient = d.collisionResponseCoefficient;
  r.simulationMethod = d.simulationMethod;
  r.collisionMethod = d.collisionMethod;
  r.collisionGroup = d.collisionGroup;
  copyFromSdk(d.groupsMask, r.groupsMask);
  r.flags = d.flags;
  r.mCompartment = CompartmentIdOf(c, d.compartment);
  r.mEmitters.items.clear();
  for (const NxFluidEmitterDesc& e : d.emitters) copyFromSdk(e, r.mEmitters.add());
}

void copyToSdk(ScnPhysicsCollection* c, const ScnClothDesc& r, NxClothDesc& d) {
  d.name = r.name;
  d.clothMesh = clothMeshById(c, r.mClothMesh);
  d.globalPose = ToNx(r.globalPose);
  d.thickness = r.thickness;
  d.density = r.density;
  d.bendingStiffness = r.bendingStiffness;
  d.stretchingStiffness = r.stretchingStiffness;
  d.dampingCoefficient = r.dampingCoefficient;
  d.friction = r.friction;
  d.pressure = r.pressure;
  d.tearFactor = r.tearFactor;
  d.collisionResponseCoefficient = r.collisionResponseCoefficient;
  d.attachmentResponseCoefficient = r.attachmentResponseCoefficient;
  d.attachmentTearFactor = r.attachmentTearFactor;
  d.toFluidResponseCoefficient = r.toFluidResponseCoefficient;
  d.fromFluidResponseCoefficient = r.fromFluidResponseCoefficient;
  d.solverIterations = r.solverIterations;
  d.externalAcceleration = ToNx(r.externalAcceleration);
  d.wakeUpCounter = r.wakeUpCounter;
  d.sleepLinearVelocity = r.sleepLinearVelocity;
  d.collisionGroup = r.collisionGroup;
  copyToSdk(r.groupsMask, d.groupsMask);
  d.flags = r.flags;
  d.validBounds = ToNx(r.validBounds);
  d.relativeGridSpacing = r.relativeGridSpacing;
  d.compartment = compartmentById(c, r.mCompartment);
}

void copyFromSdk(ScnPhysicsCollection* c, const NxClothDesc& d, ScnClothDesc& r) {
  r.name = internString(d.name);
  r.globalPose = FromNx(d.globalPose);
  r.thickness = d.thickness;
  r.density = d.density;
  r.bendingStiffness = d.bendingStiffness;
  r.stretchingStiffness = d.stretchingStiffness;
  r.dampingCoefficient = d.dampingCoefficient;
  r.friction = d.friction;
  r.pressure = d.pressure;
  r.tearFactor = d.tearFactor;
  r.collisionResponseCoefficient = d.collisionResponseCoefficient;
  r.attachmentResponseCoefficient = d.attachmentResponseCoefficient;
  r.attachmentTearFactor = d.attachmentTearFactor;
  r.toFluidResponseCoefficient = d.toFluidResponseCoefficient;
  r.fromFluidResponseCoefficient = d.fromFluidResponseCoefficient;
  r.solverIterations = d.solverIterations;
  r.externalAcceleration = FromNx(d.externalAcceleration);
  r.wakeUpCounter = d.wakeUpCounter;
  r.sleepLinearVelocity = d.sleepLinearVelocity;
  r.collisionGroup = d.collisionGroup;
  copyFromSdk(d.groupsMask, r.groupsMask);
  r.flags = d.flags;
  r.validBounds = FromNx(d.validBounds);
  r.relativeGridSpacing = d.relativeGridSpacing;
  r.mCompartment = CompartmentIdOf(c, d.compartment);
  if (c && d.clothMesh)
    for (auto& m : c->mClothMeshes.items)
      if (m->mInstance == d.clothMesh) r.mClothMesh = m->mId;
}

void copyToSdk(ScnPhysicsCollection* c, const ScnSoftBodyDesc& r, NxSoftBodyDesc& d) {
  d.name = r.name;
  d.softBodyMesh = softBodyMeshById(c, r.mSoftBodyMesh);
  d.globalPose = ToNx(r.globalPose);
  d.particleRadius = r.particleRadius;
  d.density = r.density;
  d.volumeStiffness = r.volumeStiffness;
  d.stretchingStiffness = r.stretchingStiffness;
  d.dampingCoefficient = r.dampingCoefficient;
  d.friction = r.friction;
  d.tearFactor = r.tearFactor;
  d.collisionResponseCoefficient = r.collisionResponseCoefficient;
  d.attachmentResponseCoefficient = r.attachmentResponseCoefficient;
  d.attachmentTearFactor = r.attachmentTearFactor;
  d.toFluidResponseCoefficient = r.toFluidResponseCoefficient;
  d.fromFluidResponseCoefficient = r.fromFluidResponseCoefficient;
  d.solverIterations = r.solverIterations;
  d.externalAcceleration = ToNx(r.externalAcceleration);
  d.wakeUpCounter = r.wakeUpCounter;
  d.sleepLinearVelocity = r.sleepLinearVelocity;
  d.collisionGroup = r.collisionGroup;
  copyToSdk(r.groupsMask, d.groupsMask);
  d.validBounds = ToNx(r.validBounds);
  d.flags = r.flags;
  d.relativeGridSpacing = r.relativeGridSpacing;
  d.compartment = compartmentById(c, r.mCompartment);
}

void copyFromSdk(ScnPhysicsCollection* c, const NxSoftBodyDesc& d, ScnSoftBodyDesc& r) {
  r.name = internString(d.name);
  r.globalPose = FromNx(d.globalPose);
  r.particleRadius = d.particleRadius;
  r.density = d.density;
  r.volumeStiffness = d.volumeStiffness;
  r.stretchingStiffness = d.stretchingStiffness;
  r.dampingCoefficient = d.dampingCoefficient;
  r.friction = d.friction;
  r.tearFactor = d.tearFactor;
  r.collisionResponseCoefficient = d.collisionResponseCoefficient;
  r.attachmentResponseCoefficient = d.attachmentResponseCoefficient;
  r.attachmentTearFactor = d.attachmentTearFactor;
  r.toFluidResponseCoefficient = d.toFluidResponseCoefficient;
  r.fromFluidResponseCoefficient = d.fromFluidResponseCoefficient;
  r.solverIterations = d.solverIterations;
  r.externalAcceleration = FromNx(d.externalAcceleration);
  r.wakeUpCounter = d.wakeUpCounter;
  r.sleepLinearVelocity = d.sleepLinearVelocity;
  r.collisionGroup = d.collisionGroup;
  copyFromSdk(d.groupsMask, r.groupsMask);
  r.validBounds = FromNx(d.validBounds);
  r.flags = d.flags;
  r.relativeGridSpacing = d.relativeGridSpacing;
  r.mCompartment = CompartmentIdOf(c, d.compartment);
  if (c && d.softBodyMesh)
    for (auto& m : c->mSoftBodyMeshes.items)
      if (m->mInstance == d.softBodyMesh) r.mSoftBodyMesh = m->mId;
}

std::unique_ptr<NxForceFieldShapeDesc> makeSdkForceFieldShape(ScnPhysicsCollection* c,
                                                              const ScnForceFieldShapeRecord& r) {
  std::unique_ptr<NxForceFieldShapeDesc> out;
  switch (r.kind()) {
    case SC_NxBoxForceFieldShapeDesc: {
      auto d = std::make_unique<NxBoxForceFieldShapeDesc>();
      d->dimensions = ToNx(static_cast<const ScnBoxForceFieldShapeDesc&>(r).dimensions);
      out = std::move(d);
      break;
    }
    case SC_NxSphereForceFieldShapeDesc: {
      auto d = std::make_unique<NxSphereForceFieldShapeDesc>();
      d->radius = static_cast<const ScnSphereForceFieldShapeDesc&>(r).radius;
      out = std::move(d);
      break;
    }
    case SC_NxCapsuleForceFieldShapeDesc: {
      auto& s = static_cast<const ScnCapsuleForceFieldShapeDesc&>(r);
      auto d = std::make_unique<NxCapsuleForceFieldShapeDesc>();
      d->radius = s.radius;
      d->height = s.height;
      out = std::move(d);
      break;
    }
    case SC_NxConvexForceFieldShapeDesc: {
      auto d = std::make_unique<NxConvexForceFieldShapeDesc>();
      d->meshData =
          convexMeshById(c, static_cast<const ScnConvexForceFieldShapeDesc&>(r).mMeshData);
      out = std::move(d);
      break;
    }
    default: return nullptr;
  }
  out->name = r.shape.name;
  out->pose = ToNx(r.shape.pose);
  out->flags = r.shape.flags;
  return out;
}

std::unique_ptr<ScnForceFieldShapeRecord> makeForceFieldShapeRecord(
    ScnPhysicsCollection* c, const NxForceFieldShapeDesc& d) {
  std::unique_ptr<ScnForceFieldShapeRecord> out;
  switch (d.getType()) {
    case NX_SHAPE_BOX: {
      auto r = std::make_unique<ScnBoxForceFieldShapeDesc>();
      r->dimensions = FromNx(static_cast<const NxBoxForceFieldShapeDesc&>(d).dimensions);
      out = std::move(r);
      break;
    }
    case NX_SHAPE_SPHERE: {
      auto r = std::make_unique<ScnSphereForceFieldShapeDesc>();
      r->radius = static_cast<const NxSphereForceFieldShapeDesc&>(d).radius;
      out = std::move(r);
      break;
    }
    case NX_SHAPE_CAPSULE: {
      auto& s = static_cast<const NxCapsuleForceFieldShapeDesc&>(d);
      auto r = std::make_unique<ScnCapsuleForceFieldShapeDesc>();
      r->radius = s.radius;
      r->height = s.height;
      out = std::move(r);
      break;
    }
    case NX_SHAPE_CONVEX: {
      auto r = std::make_unique<ScnConvexForceFieldShapeDesc>();
      r->mMeshData =
          convexMeshIdByObject(c, static_cast<const NxConvexForceFieldShapeDesc&>(d).meshData);
      out = std::move(r);
      break;
    }
    default: return nullptr;
  }
  out->shape.name = internString(d.name);
  out->shape.pose = FromNx(d.pose);
  out->shape.flags = d.flags;
  return out;
}

void copyToSdk(ScnPhysicsCollection* c, const ScnForceFieldDesc& r, NxForceFieldDesc& d,
               std::vector<std::unique_ptr<NxForceFieldShapeDesc>>& shapes) {
  d.name = r.name;
  d.actor = actorById(c, r.mActor);
  d.pose = ToNx(r.pose);
  d.coordinates = NxForceFieldCoordinates(r.coordinates);
  d.constant = ToNx(r.constant);
  d.positionMultiplier = ToNx(r.positionMultiplier);
  d.velocityMultiplier = ToNx(r.velocityMultiplier);
  d.torusRadius = r.torusRadius;
  d.positionTarget = ToNx(r.positionTarget);
  d.velocityTarget = ToNx(r.velocityTarget);
  d.noise = ToNx(r.noise);
  d.group = r.group;
  copyToSdk(r.groupsMask, d.groupsMask);
  d.falloffLinear = ToNx(r.falloffLinear);
  d.falloffQuadratic = ToNx(r.falloffQuadratic);
  d.fluidScale = r.fluidScale;
  d.clothScale = r.clothScale;
  d.softBodyScale = r.softBodyScale;
  d.rigidBodyScale = r.rigidBodyScale;
  d.flags = r.flags;
  d.shapes.clear();
  for (auto& s : r.mShapes.items) {
    auto made = makeSdkForceFieldShape(c, *s);
    if (!made) continue;
    d.shapes.push_back(made.get());
    shapes.push_back(std::move(made));
  }
}

void copyFromSdk(ScnPhysicsCollection* c, const NxForceFieldDesc& d, ScnForceFieldDesc& r) {
  r.name = internString(d.name);
  r.mActor = actorIdByObject(c, d.actor);
  r.pose = FromNx(d.pose);
  r.coordinates = d.coordinates;
  r.constant = FromNx(d.constant);
  r.positionMultiplier = FromNx(d.positionMultiplier);
  r.velocityMultiplier = FromNx(d.velocityMultiplier);
  r.torusRadius = d.torusRadius;
  r.positionTarget = FromNx(d.positionTarget);
  r.velocityTarget = FromNx(d.velocityTarget);
  r.noise = FromNx(d.noise);
  r.group = d.group;
  copyFromSdk(d.groupsMask, r.groupsMask);
  r.falloffLinear = FromNx(d.falloffLinear);
  r.falloffQuadratic = FromNx(d.falloffQuadratic);
  r.fluidScale = d.fluidScale;
  r.clothScale = d.clothScale;
  r.softBodyScale = d.softBodyScale;
  r.rigidBodyScale = d.rigidBodyScale;
  r.flags = d.flags;
  r.mShapes.items.clear();
  for (const NxForceFieldShapeDesc* s : d.shapes) {
    if (!s) continue;
    auto made = makeForceFieldShapeRecord(c, *s);
    if (made) r.mShapes.items.push_back(std::move(made));
  }
}

}  // namespace SCN
