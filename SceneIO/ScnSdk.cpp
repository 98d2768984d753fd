// Record <-> physics layer descriptor copies, lookups and reference links.
#include "SceneIO/ScnSdk.h"

#include <cstdio>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "SceneIO/ScnErrors.h"
#include "SceneIO/ScnStringPool.h"

namespace SCN {

namespace {

// Carries scene records to and from physics SDK descriptors, and turns record ids into live SDK
// objects and back. A copy wraps the collection in a direction object and runs it over the
// `Fields` overload for that pair of types; nested records recurse, and polymorphic shapes and
// joints first pick their concrete type from a table of kinds. References go through the
// `mInstance` links held in the records, and actor and compartment references search
// `mCurrentScene`. The current scene and the links of referenced objects therefore have to be set
// before anything that refers to them is copied.
bool Same(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

NxVec3 ToNx(const ScnVec3& v) { return NxVec3(v.x, v.y, v.z); }
ScnVec3 FromNx(const NxVec3& v) { return ScnVec3{v.x, v.y, v.z}; }
// Components are passed by position, with w last in both directions. Changing the order on one
// side would silently turn every rotation into a different one, because all four values are plain
// numbers and the compiler cannot tell them apart.
NxQuat ToNx(const ScnQuat& q) { return NxQuat(q.x, q.y, q.z, q.w); }
ScnQuat FromNx(const NxQuat& q) { return ScnQuat{q.x, q.y, q.z, q.w}; }
// Both matrix directions use the row-major accessors, so the element order of `m.m` survives a
// round trip. Pairing a row-major write with a column-major read would transpose the matrix, which
// for a rotation means its inverse.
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

// A reference that names no record: reported, never followed.
void Dangling(const char* what, const char* id) {
  reportWarning("%s '%s' referenced but not found", what, id);
}

// Walks the list for the record linked to `object` and returns that record's own id pointer, not a
// copy. The null test comes first because records without an SDK object also hold a null
// `mInstance`; without it, a null object would match the first unlinked record and yield its id.
// An object no record is linked to gives null, without a warning.
template <class List, class Object>
const char* IdOfLink(List& list, const Object* object) {
  if (!object) return nullptr;
  for (auto& r : list.items)
    if (r->mInstance == object) return r->mId;
  return nullptr;
}

// Linear search by text, not by pointer, so ids need not come from the string pool to match.
// Records without an id never match, and when two records share an id the first in list order
// wins. Nothing is reported on a miss, which leaves the message to the caller.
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
  // A null id means that the record refers to nothing, so it passes without a warning. Null also
  // comes back when the record exists but has no SDK object yet; that case is not reported here,
  // since the warning below is for ids that name no record at all.
  if (!id) return nullptr;
  // The cast trusts the list to fit `Object`: the link's own type is not checked, so each caller
  // has to pair a list with the SDK type its records are linked to.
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
  // Actor ids are looked up within one scene, so the same id may occur in several scenes and
  // resolve to different actors depending on `mCurrentScene`. With no current scene the result is
  // null and nothing is reported.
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
// Searches the records themselves, so it works before any scene has been created. `index` is
// optional and is written only on success; a caller that passes it must check the returned pointer
// before using the value.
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
// Tells apart three ways of having no mesh: a null id is silent, an id without a record is
// reported as dangling, and a record whose `mInstance` is null is reported as not created. The
// last case still returns that null link, so callers need one null test for all of them.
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
// Meshes, height fields and skeletons are listed on the collection and not on a scene, so these
// lookups work without a current scene. A null collection gives null quietly; an unknown id is
// reported by `LinkById`.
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
// Takes the scene explicitly and returns the record instead of the SDK actor, so it depends
// neither on `mCurrentScene` nor on the actor having been created.
ScnActorDesc* actorRecordById(ScnSceneDesc* scene, const char* id) {
  return scene ? RecordById<ScnActorDesc>(scene->mActors, id) : nullptr;
}

// Resolves a shape by its position in the live actor's shape list. That makes the index meaningful
// only once the actor exists with its shapes, in the order the reference was made against. Valid
// indices run from 0 to the count minus 1: with 2 shapes, index 1 is returned, while index 2 is
// reported and gives null.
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

// Forgets the SDK objects without releasing them. The links are bare pointers that both lookup
// directions rely on: a stale one would be handed out by `LinkById` as if live, or could match in
// `IdOfLink` if a new object were allocated at the same address.
void clearInstanceLinks(ScnSceneDesc& scene) {
  scene.mInstance = nullptr;
  for (auto& r : scene.mMaterials.items) r->mInstance = nullptr;
  for (auto& r : scene.mActors.items) r->mInstance = nullptr;
  for (auto& r : scene.mJoints.items) r->mInstance = nullptr;
  for (auto& r : scene.mEffectors.items) r->mInstance = nullptr;
  for (auto& r : scene.mCompartments.items) r->mInstance = nullptr;
}

// Also drops `mCurrentScene`, so actor and compartment lookups give null until a caller selects a
// scene again. The collection-level lists are cleared here, and the per-scene ones through the
// overload above.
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

// Returns the id of the compartment's record in the current scene, creating the record on first
// sight. Later calls with the same object find it through `mInstance`, so actors that share a
// compartment share one record and one id. Null comes back without a collection, a current scene
// or a compartment.
const char* exportCompartment(ScnPhysicsCollection* c, NxCompartment* compartment) {
  if (!c || !c->mCurrentScene || !compartment) return nullptr;
  ScnSceneDesc& scene = *c->mCurrentScene;
  for (auto& r : scene.mCompartments.items)
    if (r->mInstance == compartment && r->mId) return r->mId;
  char id[64];
  // The number is the list size before the new record is added, so an empty list gives
  // "Compartment_0" and a list of two gives "Compartment_2". The buffer is ample: 12 characters of
  // prefix, at most 20 digits of a 64-bit size and the terminator.
  std::snprintf(id, sizeof id, "Compartment_%zu", scene.mCompartments.items.size());
  NxCompartmentDesc values;
  compartment->saveToDesc(values);
  ScnCompartmentDesc& r = scene.mCompartments.add();
  r.mInstance = compartment;
  // The id has to be interned because `id` is a local buffer that ends with this call, while the
  // record and the returned pointer live on.
  r.mId = internString(id);
  copyFromSdk(values, r);
  return r.mId;
}

// ---------------------------------------------------------------------------
// Field lists. Each record type has one list that pairs its fields with the SDK
// descriptor's; the same list drives both directions, so the two copies cannot
// drift apart. The direction is chosen by the operator the list is run with:
// ToSdk writes the descriptor from the record, FromSdk the record from the
// descriptor (texts interned, SDK objects turned into record ids).
// ---------------------------------------------------------------------------
namespace {

void Assign(NxVec3& a, const ScnVec3& b) { a = ToNx(b); }
void Assign(ScnVec3& a, const NxVec3& b) { a = FromNx(b); }
void Assign(NxQuat& a, const ScnQuat& b) { a = ToNx(b); }
void Assign(ScnQuat& a, const NxQuat& b) { a = FromNx(b); }
void Assign(NxMat33& a, const ScnMat33& b) { a = ToNx(b); }
void Assign(ScnMat33& a, const NxMat33& b) { a = FromNx(b); }
void Assign(NxMat34& a, const ScnMat34& b) { a = ToNx(b); }
void Assign(ScnMat34& a, const NxMat34& b) { a = FromNx(b); }
void Assign(NxBounds3& a, const ScnBounds3& b) { a = ToNx(b); }
void Assign(ScnBounds3& a, const NxBounds3& b) { a = FromNx(b); }
// Numbers, flags, switches and enumerations.
template <class A, class B>
void Assign(A& a, const B& b) {
  // Vectors, matrices and bounds have exact overloads above, which win over this template. A type
  // pair that lacks one lands here and stops the build, as long as its target is not a number or
  // an enumeration, instead of being copied wrongly.
  static_assert(std::is_arithmetic<A>::value || std::is_enum<A>::value, "no conversion");
  // The cast lets a uint32 record field feed an SDK enumeration and the reverse, but it checks no
  // range. A value too wide for its target is cut down: 70000 stored in an unsigned 16-bit field
  // becomes 4464.
  a = static_cast<A>(b);
}

// Record to descriptor.
struct ToSdk {
  // Read by `Rec` and `Sdk` to decide which side of a field list is const. A wrong value here
  // would make the assignments fail to compile, not run backwards.
  static constexpr bool kToSdk = true;
  // May be null for lists that contain no references. The id lookups accept a null collection and
  // return null, so running a list with references that way would lose them without a message.
  ScnPhysicsCollection* c = nullptr;
  template <class R, class D>
  void operator()(const R& r, D& d) const { Assign(d, r); }
  // A nested record with its own field list.
  template <class R, class D>
  void sub(const R& r, D& d) { Fields(*this, r, d); }
  // Lends the record's text pointer to the descriptor without copying it, so the text must stay
  // alive for as long as the descriptor is used.
  void text(const char* r, const char*& d) const { d = r; }
  // A reference: the record's id names an SDK object.
  template <class Object, class ByObject>
  void ref(const char* r, Object*& d, Object* (*byId)(ScnPhysicsCollection*, const char*),
           ByObject) const {
    // The outcome of a failed lookup is stored as well, so a dangling id overwrites the
    // descriptor's default with null.
    d = byId(c, r);
  }
};

// Descriptor to record.
struct FromSdk {
  static constexpr bool kToSdk = false;
  ScnPhysicsCollection* c = nullptr;
  template <class R, class D>
  void operator()(R& r, const D& d) const { Assign(r, d); }
  // `Fields` is declared further down. The call still compiles because the lookup is repeated at
  // instantiation through the namespace of `*this`, so the direction types and the field lists
  // must stay in the same namespace.
  template <class R, class D>
  void sub(R& r, const D& d) { Fields(*this, r, d); }
  // Interning gives the record a text of its own pool, so it does not depend on how long the SDK
  // object or its descriptor keeps the name.
  void text(const char*& r, const char* d) const { r = internString(d); }
  template <class Object, class ById>
  void ref(const char*& r, Object* d, ById,
           const char* (*byObject)(ScnPhysicsCollection*, const Object*)) const {
    // Stores the id pointer of the linked record, or null when the object has no linked record.
    // Referenced objects must therefore be recorded and linked before the objects that point at
    // them, or the reference is lost from the record.
    r = byObject(c, d);
  }
};

// The record side is const when writing the descriptor, the descriptor side when
// writing the record.
template <class T, class M>
using Rec = std::conditional_t<M::kToSdk, const T, T>;
// `M` is deduced from the first argument alone, because a type inside `conditional_t` takes no
// part in deduction. The overload is then chosen by the concrete record and descriptor types
// spelled out in each list.
template <class T, class M>
using Sdk = std::conditional_t<M::kToSdk, T, const T>;

template <class M>
void Fields(M& m, Rec<ScnGroupsMask, M>& r, Sdk<NxGroupsMask, M>& d) {
  // The record's field always comes first and the descriptor's second, whichever way the copy
  // runs; the direction object swaps them for `Assign`. The commas are comma operators, so the
  // calls run from left to right.
  m(r.bits0, d.bits0), m(r.bits1, d.bits1), m(r.bits2, d.bits2), m(r.bits3, d.bits3);
}
template <class M>
void Fields(M& m, Rec<ScnSpringDesc, M>& r, Sdk<NxSpringDesc, M>& d) {
  m(r.spring, d.spring), m(r.damper, d.damper), m(r.targetValue, d.targetValue);
}
template <class M>
void Fields(M& m, Rec<ScnSceneLimits, M>& r, Sdk<NxSceneLimits, M>& d) {
  m(r.maxNbActors, d.maxNbActors), m(r.maxNbBodies, d.maxNbBodies);
  m(r.maxNbStaticShapes, d.maxNbStaticShapes), m(r.maxNbDynamicShapes, d.maxNbDynamicShapes);
  m(r.maxNbJoints, d.maxNbJoints);
}
// The bounds and limits pointers are set by the callers.
template <class M>
void Fields(M& m, Rec<ScnSceneDesc, M>& r, Sdk<NxSceneDesc, M>& d) {
  // A field added to the record has to be added to its list as well. One that is left out still
  // compiles and simply keeps its default on whichever side is being written.
  m(r.gravity, d.gravity), m(r.maxTimestep, d.maxTimestep), m(r.maxIter, d.maxIter);
  m(r.timeStepMethod, d.timeStepMethod), m(r.simType, d.simType);
  m(r.groundPlane, d.groundPlane), m(r.boundsPlanes, d.boundsPlanes), m(r.flags, d.flags);
  m(r.internalThreadCount, d.internalThreadCount);
  m(r.backgroundThreadCount, d.backgroundThreadCount);
  m(r.threadMask, d.threadMask), m(r.backgroundThreadMask, d.backgroundThreadMask);
  m(r.simThreadStackSize, d.simThreadStackSize), m(r.simThreadPriority, d.simThreadPriority);
  m(r.workerThreadStackSize, d.workerThreadStackSize);
  m(r.workerThreadPriority, d.workerThreadPriority);
  m(r.upAxis, d.upAxis), m(r.subdivisionLevel, d.subdivisionLevel);
  m(r.staticStructure, d.staticStructure), m(r.dynamicStructure, d.dynamicStructure);
}
// The spring pointer is set by the callers.
template <class M>
void Fields(M& m, Rec<ScnMaterialDesc, M>& r, Sdk<NxMaterialDesc, M>& d) {
  m(r.dynamicFriction, d.dynamicFriction), m(r.staticFriction, d.staticFriction);
  m(r.restitution, d.restitution);
  m(r.dynamicFrictionV, d.dynamicFrictionV), m(r.staticFrictionV, d.staticFrictionV);
  m(r.frictionCombineMode, d.frictionCombineMode);
  m(r.restitutionCombineMode, d.restitutionCombineMode);
  m(r.dirOfAnisotropy, d.dirOfAnisotropy), m(r.flags, d.flags);
}
template <class M>
void Fields(M& m, Rec<ScnConstraintDominanceDesc, M>& r, Sdk<NxConstraintDominance, M>& d) {
  m(r.mDominance0, d.dominance0), m(r.mDominance1, d.dominance1);
}
template <class M>
void Fields(M& m, Rec<ScnCompartmentDesc, M>& r, Sdk<NxCompartmentDesc, M>& d) {
  m(r.type, d.type), m(r.deviceCode, d.deviceCode), m(r.gridHashCellSize, d.gridHashCellSize);
  m(r.gridHashTablePower, d.gridHashTablePower), m(r.flags, d.flags);
  m(r.timeScale, d.timeScale);
}
template <class M>
void Fields(M& m, Rec<ScnBodyDesc, M>& r, Sdk<NxBodyDesc, M>& d) {
  m(r.massLocalPose, d.massLocalPose), m(r.massSpaceInertia, d.massSpaceInertia);
  m(r.mass, d.mass), m(r.linearVelocity, d.linearVelocity);
  m(r.angularVelocity, d.angularVelocity), m(r.wakeUpCounter, d.wakeUpCounter);
  m(r.linearDamping, d.linearDamping), m(r.angularDamping, d.angularDamping);
  m(r.maxAngularVelocity, d.maxAngularVelocity), m(r.CCDMotionThreshold, d.CCDMotionThreshold);
  m(r.flags, d.flags), m(r.sleepLinearVelocity, d.sleepLinearVelocity);
  m(r.sleepAngularVelocity, d.sleepAngularVelocity);
  m(r.solverIterationCount, d.solverIterationCount);
  m(r.sleepEnergyThreshold, d.sleepEnergyThreshold), m(r.sleepDamping, d.sleepDamping);
}
// The body and the compartment are the callers'.
template <class M>
void Fields(M& m, Rec<ScnActorDesc, M>& r, Sdk<NxActorDesc, M>& d) {
  // Names go through `text` and not through `m(...)`, since the two directions differ in who keeps
  // the characters: the descriptor borrows the pointer, the record interns it.
  m.text(r.name, d.name);
  m(r.globalPose, d.globalPose), m(r.density, d.density), m(r.flags, d.flags);
  m(r.group, d.group), m(r.dominanceGroup, d.dominanceGroup);
}
template <class M>
void Fields(M& m, Rec<ScnTireFunctionDesc, M>& r, Sdk<NxTireFunctionDesc, M>& d) {
  m(r.extremumSlip, d.extremumSlip), m(r.extremumValue, d.extremumValue);
  m(r.asymptoteSlip, d.asymptoteSlip), m(r.asymptoteValue, d.asymptoteValue);
  m(r.stiffnessFactor, d.stiffnessFactor);
}

// Shapes: the common part, then one list per kind.
template <class M>
void Fields(M& m, Rec<ScnShapeDesc, M>& r, Sdk<NxShapeDesc, M>& d) {
  m.text(r.name, d.name);
  m(r.localPose, d.localPose), m(r.shapeFlags, d.shapeFlags), m(r.group, d.group);
  m(r.materialIndex, d.materialIndex), m(r.skinWidth, d.skinWidth);
  // A nested record has to use `sub`, which finds its own field list. Passing it to `m(...)` would
  // end at the static assertion in `Assign`.
  m.sub(r.groupsMask, d.groupsMask);
  m(r.mShapeDensity, d.density), m(r.mShapeMass, d.mass);
  // Both lookup functions are named here, and each direction calls one and ignores the other.
  // Keeping the pair in one place stops an export from searching a different list than the import.
  m.ref(r.mCCDSkeleton, d.ccdSkeleton, skeletonById, skeletonIdByObject);
}
template <class M>
void Fields(M& m, Rec<ScnBoxShapeDesc, M>& r, Sdk<NxBoxShapeDesc, M>& d) {
  m(r.dimensions, d.dimensions);
}
template <class M>
void Fields(M& m, Rec<ScnPlaneShapeDesc, M>& r, Sdk<NxPlaneShapeDesc, M>& d) {
  m(r.normal, d.normal), m(r.d, d.d);
}
template <class M>
void Fields(M& m, Rec<ScnSphereShapeDesc, M>& r, Sdk<NxSphereShapeDesc, M>& d) {
  m(r.radius, d.radius);
}
template <class M>
void Fields(M& m, Rec<ScnCapsuleShapeDesc, M>& r, Sdk<NxCapsuleShapeDesc, M>& d) {
  m(r.radius, d.radius), m(r.height, d.height), m(r.flags, d.flags);
}
template <class M>
void Fields(M& m, Rec<ScnConvexShapeDesc, M>& r, Sdk<NxConvexShapeDesc, M>& d) {
  // The mesh has to be created or linked before the shape is converted. Convex meshes use the
  // lookup that also warns when the record exists but its mesh was not created; triangle meshes
  // and height fields give a quiet null in that case.
  m.ref(r.mMeshData, d.meshData, convexMeshById, convexMeshIdByObject);
  m(r.meshFlags, d.meshFlags);
}
template <class M>
void Fields(M& m, Rec<ScnTriangleMeshShapeDesc, M>& r, Sdk<NxTriangleMeshShapeDesc, M>& d) {
  m.ref(r.mMeshData, d.meshData, triangleMeshById, triangleMeshIdByObject);
  m(r.meshFlags, d.meshFlags), m(r.meshPagingMode, d.meshPagingMode);
}
template <class M>
void Fields(M& m, Rec<ScnWheelShapeDesc, M>& r, Sdk<NxWheelShapeDesc, M>& d) {
  m(r.radius, d.radius), m(r.suspensionTravel, d.suspensionTravel);
  m.sub(r.suspension, d.suspension);
  m.sub(r.longitudalTireForceFunction, d.longitudalTireForceFunction);
  m.sub(r.lateralTireForceFunction, d.lateralTireForceFunction);
  m(r.inverseWheelMass, d.inverseWheelMass), m(r.wheelFlags, d.wheelFlags);
  m(r.motorTorque, d.motorTorque), m(r.brakeTorque, d.brakeTorque);
  m(r.steerAngle, d.steerAngle);
}
template <class M>
void Fields(M& m, Rec<ScnHeightFieldShapeDesc, M>& r, Sdk<NxHeightFieldShapeDesc, M>& d) {
  m.ref(r.mHeightField, d.heightField, heightFieldById, heightFieldIdByObject);
  m(r.heightScale, d.heightScale), m(r.rowScale, d.rowScale), m(r.columnScale, d.columnScale);
  m(r.materialIndexHighBits, d.materialIndexHighBits), m(r.holeMaterial, d.holeMaterial);
  m(r.meshFlags, d.meshFlags);
}

// Joints: the common part, the sub-records, then one list per kind.
template <class M>
void Fields(M& m, Rec<ScnJointLimitDesc, M>& r, Sdk<NxJointLimitDesc, M>& d) {
  m(r.value, d.value), m(r.restitution, d.restitution), m(r.hardness, d.hardness);
}
// Has a list of its own so that joints can pass the whole pair to `sub`, which then recurses once
// for the low limit and once for the high one.
template <class M>
void Fields(M& m, Rec<ScnJointLimitPairDesc, M>& r, Sdk<NxJointLimitPairDesc, M>& d) {
  m.sub(r.low, d.low), m.sub(r.high, d.high);
}
template <class M>
void Fields(M& m, Rec<ScnJointLimitSoftDesc, M>& r, Sdk<NxJointLimitSoftDesc, M>& d) {
  m(r.value, d.value), m(r.restitution, d.restitution), m(r.spring, d.spring);
  m(r.damping, d.damping);
}
template <class M>
void Fields(M& m, Rec<ScnJointDriveDesc, M>& r, Sdk<NxJointDriveDesc, M>& d) {
  m(r.driveType, d.driveType), m(r.spring, d.spring), m(r.damping, d.damping);
  m(r.forceLimit, d.forceLimit);
}
template <class M>
void Fields(M& m, Rec<ScnMotorDesc, M>& r, Sdk<NxMotorDesc, M>& d) {
  m(r.velTarget, d.velTarget), m(r.maxForce, d.maxForce), m(r.freeSpin, d.freeSpin);
}
template <class M>
void Fields(M& m, Rec<ScnJointDesc, M>& r, Sdk<NxJointDesc, M>& d) {
  m.text(r.name, d.name);
  // The descriptor keeps its two ends in arrays while the record has separately numbered fields.
  // Index 0 must stay with the fields ending in 0 throughout, otherwise an actor would be combined
  // with the other end's normal, axis or anchor.
  m.ref(r.mActor0, d.actor[0], actorById, actorIdByObject);
  m.ref(r.mActor1, d.actor[1], actorById, actorIdByObject);
  m(r.localNormal0, d.localNormal[0]), m(r.localNormal1, d.localNormal[1]);
  m(r.localAxis0, d.localAxis[0]), m(r.localAxis1, d.localAxis[1]);
  m(r.localAnchor0, d.localAnchor[0]), m(r.localAnchor1, d.localAnchor[1]);
  m(r.maxForce, d.maxForce), m(r.maxTorque, d.maxTorque), m(r.jointFlags, d.jointFlags);
}
// These joint kinds add nothing to the common part, yet they need an empty list: the code that
// picks a kind is instantiated for each entry in `JointKinds`, and a kind without an overload
// would not compile.
template <class M>
void Fields(M&, Rec<ScnCylindricalJointDesc, M>&, Sdk<NxCylindricalJointDesc, M>&) {}
template <class M>
void Fields(M&, Rec<ScnFixedJointDesc, M>&, Sdk<NxFixedJointDesc, M>&) {}
template <class M>
void Fields(M&, Rec<ScnPointInPlaneJointDesc, M>&, Sdk<NxPointInPlaneJointDesc, M>&) {}
template <class M>
void Fields(M&, Rec<ScnPointOnLineJointDesc, M>&, Sdk<NxPointOnLineJointDesc, M>&) {}
template <class M>
void Fields(M&, Rec<ScnPrismaticJointDesc, M>&, Sdk<NxPrismaticJointDesc, M>&) {}
template <class M>
void Fields(M& m, Rec<ScnD6JointDesc, M>& r, Sdk<NxD6JointDesc, M>& d) {
  m(r.xMotion, d.xMotion), m(r.yMotion, d.yMotion), m(r.zMotion, d.zMotion);
  m(r.swing1Motion, d.swing1Motion), m(r.swing2Motion, d.swing2Motion);
  m(r.twistMotion, d.twistMotion);
  m.sub(r.linearLimit, d.linearLimit);
  m.sub(r.swing1Limit, d.swing1Limit), m.sub(r.swing2Limit, d.swing2Limit);
  // The twist limit is taken apart here because its halves are soft limits, for which a list
  // exists, while the one list for a pair is declared for the ordinary `ScnJointLimitPairDesc`.
  m.sub(r.twistLimit.low, d.twistLimit.low), m.sub(r.twistLimit.high, d.twistLimit.high);
  m.sub(r.xDrive, d.xDrive), m.sub(r.yDrive, d.yDrive), m.sub(r.zDrive, d.zDrive);
  m.sub(r.swingDrive, d.swingDrive), m.sub(r.twistDrive, d.twistDrive);
  m.sub(r.slerpDrive, d.slerpDrive);
  m(r.drivePosition, d.drivePosition), m(r.driveOrientation, d.driveOrientation);
  m(r.driveLinearVelocity, d.driveLinearVelocity);
  m(r.driveAngularVelocity, d.driveAngularVelocity);
  m(r.projectionMode, d.projectionMode), m(r.projectionDistance, d.projectionDistance);
  m(r.projectionAngle, d.projectionAngle), m(r.gearRatio, d.gearRatio), m(r.flags, d.flags);
}
template <class M>
void Fields(M& m, Rec<ScnDistanceJointDesc, M>& r, Sdk<NxDistanceJointDesc, M>& d) {
  m(r.maxDistance, d.maxDistance), m(r.minDistance, d.minDistance);
  m.sub(r.spring, d.spring), m(r.flags, d.flags);
}
template <class M>
void Fields(M& m, Rec<ScnRevoluteJointDesc, M>& r, Sdk<NxRevoluteJointDesc, M>& d) {
  m.sub(r.limit, d.limit), m.sub(r.motor, d.motor), m.sub(r.spring, d.spring);
  m(r.projectionDistance, d.projectionDistance), m(r.projectionAngle, d.projectionAngle);
  m(r.flags, d.flags), m(r.projectionMode, d.projectionMode);
}
template <class M>
void Fields(M& m, Rec<ScnSphericalJointDesc, M>& r, Sdk<NxSphericalJointDesc, M>& d) {
  m(r.swingAxis, d.swingAxis), m(r.projectionDistance, d.projectionDistance);
  m.sub(r.twistLimit, d.twistLimit), m.sub(r.swingLimit, d.swingLimit);
  m.sub(r.twistSpring, d.twistSpring), m.sub(r.swingSpring, d.swingSpring);
  m.sub(r.jointSpring, d.jointSpring);
  m(r.flags, d.flags), m(r.projectionMode, d.projectionMode);
}
template <class M>
void Fields(M& m, Rec<ScnPulleyJointDesc, M>& r, Sdk<NxPulleyJointDesc, M>& d) {
  m(r.pulley0, d.pulley[0]), m(r.pulley1, d.pulley[1]);
  m(r.distance, d.distance), m(r.stiffness, d.stiffness), m(r.ratio, d.ratio);
  m(r.flags, d.flags), m.sub(r.motor, d.motor);
}
template <class M>
void Fields(M& m, Rec<ScnSpringAndDamperEffectorDesc, M>& r,
            Sdk<NxSpringAndDamperEffectorDesc, M>& d) {
  m.text(r.name, d.name);
  // Both bodies are looked up in the current scene, so the effector can be converted only after
  // the actors it connects have their links.
  m.ref(r.mBody1, d.body1, actorById, actorIdByObject);
  m.ref(r.mBody2, d.body2, actorById, actorIdByObject);
  m(r.pos1, d.pos1), m(r.pos2, d.pos2);
  m(r.springDistCompressSaturate, d.springDistCompressSaturate);
  m(r.springDistRelaxed, d.springDistRelaxed);
  m(r.springDistStretchSaturate, d.springDistStretchSaturate);
  m(r.springMaxCompressForce, d.springMaxCompressForce);
  m(r.springMaxStretchForce, d.springMaxStretchForce);
  m(r.damperVelCompressSaturate, d.damperVelCompressSaturate);
  m(r.damperVelStretchSaturate, d.damperVelStretchSaturate);
  m(r.damperMaxCompressForce, d.damperMaxCompressForce);
  m(r.damperMaxStretchForce, d.damperMaxStretchForce);
}

// Fluids, cloths, soft bodies, force fields.
NxCompartment* CompartmentByIdLink(ScnPhysicsCollection* c, const char* id) {
  return compartmentById(c, id);
}
// Only searches, unlike `exportCompartment`, which adds a record when it finds none. A fluid,
// cloth or soft body therefore gets a compartment id only if that compartment was recorded before
// it.
const char* CompartmentIdOf(ScnPhysicsCollection* c, const NxCompartment* compartment) {
  if (!c || !c->mCurrentScene) return nullptr;
  return IdOfLink(c->mCurrentScene->mCompartments, compartment);
}
const char* ClothMeshIdOf(ScnPhysicsCollection* c, const NxClothMesh* mesh) {
  return c ? IdOfLink(c->mClothMeshes, mesh) : nullptr;
}
const char* SoftBodyMeshIdOf(ScnPhysicsCollection* c, const NxSoftBodyMesh* mesh) {
  return c ? IdOfLink(c->mSoftBodyMeshes, mesh) : nullptr;
}

// The frame shape is the caller's (it needs the actor's shape list).
template <class M>
void Fields(M& m, Rec<ScnFluidEmitterDesc, M>& r, Sdk<NxFluidEmitterDesc, M>& d) {
  m.text(r.name, d.name);
  m(r.relPose, d.relPose), m(r.type, d.type), m(r.maxParticles, d.maxParticles);
  m(r.shape, d.shape), m(r.dimensionX, d.dimensionX), m(r.dimensionY, d.dimensionY);
  m(r.randomPos, d.randomPos), m(r.randomAngle, d.randomAngle);
  m(r.fluidVelocityMagnitude, d.fluidVelocityMagnitude), m(r.rate, d.rate);
  m(r.particleLifetime, d.particleLifetime);
  m(r.repulsionCoefficient, d.repulsionCoefficient), m(r.flags, d.flags);
}
// The particles and emitters are the callers'.
template <class M>
void Fields(M& m, Rec<ScnFluidDesc, M>& r, Sdk<NxFluidDesc, M>& d) {
  m.text(r.name, d.name);
  // This is the fluid's own capacity. The descriptor's particle data has a separate
  // `maxParticles`, which `copyToSdk` sets from the number of initial positions.
  m(r.mMaxFluidParticles, d.maxParticles), m(r.restDensity, d.restDensity);
  m(r.restParticlesPerMeter, d.restParticlesPerMeter);
  m(r.kernelRadiusMultiplier, d.kernelRadiusMultiplier);
  m(r.motionLimitMultiplier, d.motionLimitMultiplier);
  m(r.collisionDistanceMultiplier, d.collisionDistanceMultiplier);
  m(r.packetSizeMultiplier, d.packetSizeMultiplier);
  m(r.stiffness, d.stiffness), m(r.viscosity, d.viscosity), m(r.damping, d.damping);
  m(r.fadeInTime, d.fadeInTime), m(r.externalAcceleration, d.externalAcceleration);
  m(r.staticCollisionRestitution, d.staticCollisionRestitution);
  m(r.staticCollisionAdhesion, d.staticCollisionAdhesion);
  m(r.dynamicCollisionRestitution, d.dynamicCollisionRestitution);
  m(r.dynamicCollisionAdhesion, d.dynamicCollisionAdhesion);
  m(r.collisionResponseCoefficient, d.collisionResponseCoefficient);
  m(r.simulationMethod, d.simulationMethod), m(r.collisionMethod, d.collisionMethod);
  m(r.collisionGroup, d.collisionGroup), m.sub(r.groupsMask, d.groupsMask);
  m(r.flags, d.flags);
  m.ref(r.mCompartment, d.compartment, CompartmentByIdLink, CompartmentIdOf);
}
// What cloths and soft bodies share.
template <class M, class R, class D>
void DeformableFields(M& m, R& r, D& d) {
  m.text(r.name, d.name);
  m(r.globalPose, d.globalPose), m(r.density, d.density);
  m(r.stretchingStiffness, d.stretchingStiffness);
  m(r.dampingCoefficient, d.dampingCoefficient), m(r.friction, d.friction);
  m(r.tearFactor, d.tearFactor);
  m(r.collisionResponseCoefficient, d.collisionResponseCoefficient);
  m(r.attachmentResponseCoefficient, d.attachmentResponseCoefficient);
  m(r.attachmentTearFactor, d.attachmentTearFactor);
  m(r.toFluidResponseCoefficient, d.toFluidResponseCoefficient);
  m(r.fromFluidResponseCoefficient, d.fromFluidResponseCoefficient);
  m(r.solverIterations, d.solverIterations);
  m(r.externalAcceleration, d.externalAcceleration), m(r.wakeUpCounter, d.wakeUpCounter);
  m(r.sleepLinearVelocity, d.sleepLinearVelocity), m(r.collisionGroup, d.collisionGroup);
  m.sub(r.groupsMask, d.groupsMask), m(r.flags, d.flags), m(r.validBounds, d.validBounds);
  m(r.relativeGridSpacing, d.relativeGridSpacing);
  m.ref(r.mCompartment, d.compartment, CompartmentByIdLink, CompartmentIdOf);
}
template <class M>
void Fields(M& m, Rec<ScnClothDesc, M>& r, Sdk<NxClothDesc, M>& d) {
  DeformableFields(m, r, d);
  // The mesh link differs in type between cloths and soft bodies, so it stays out of the shared
  // list. A missing mesh leaves the pointer null and does not stop the remaining fields from being
  // copied.
  m.ref(r.mClothMesh, d.clothMesh, clothMeshById, ClothMeshIdOf);
  m(r.thickness, d.thickness), m(r.bendingStiffness, d.bendingStiffness);
  m(r.pressure, d.pressure);
}
template <class M>
void Fields(M& m, Rec<ScnSoftBodyDesc, M>& r, Sdk<NxSoftBodyDesc, M>& d) {
  DeformableFields(m, r, d);
  m.ref(r.mSoftBodyMesh, d.softBodyMesh, softBodyMeshById, SoftBodyMeshIdOf);
  m(r.particleRadius, d.particleRadius), m(r.volumeStiffness, d.volumeStiffness);
}
template <class M>
void Fields(M& m, Rec<ScnForceFieldShapeDesc, M>& r, Sdk<NxForceFieldShapeDesc, M>& d) {
  m.text(r.name, d.name);
  m(r.pose, d.pose), m(r.flags, d.flags);
}
template <class M>
void Fields(M& m, Rec<ScnBoxForceFieldShapeDesc, M>& r, Sdk<NxBoxForceFieldShapeDesc, M>& d) {
  m(r.dimensions, d.dimensions);
}
template <class M>
void Fields(M& m, Rec<ScnSphereForceFieldShapeDesc, M>& r,
            Sdk<NxSphereForceFieldShapeDesc, M>& d) {
  m(r.radius, d.radius);
}
template <class M>
void Fields(M& m, Rec<ScnCapsuleForceFieldShapeDesc, M>& r,
            Sdk<NxCapsuleForceFieldShapeDesc, M>& d) {
  m(r.radius, d.radius), m(r.height, d.height);
}
template <class M>
void Fields(M& m, Rec<ScnConvexForceFieldShapeDesc, M>& r,
            Sdk<NxConvexForceFieldShapeDesc, M>& d) {
  m.ref(r.mMeshData, d.meshData, convexMeshById, convexMeshIdByObject);
}
// The shapes are the callers'.
template <class M>
void Fields(M& m, Rec<ScnForceFieldDesc, M>& r, Sdk<NxForceFieldDesc, M>& d) {
  m.text(r.name, d.name);
  // The actor comes from the current scene, so the scene's actors must be linked first. The force
  // field's own shapes are converted separately, because they need storage that outlives this
  // call.
  m.ref(r.mActor, d.actor, actorById, actorIdByObject);
  m(r.pose, d.pose), m(r.coordinates, d.coordinates), m(r.constant, d.constant);
  m(r.positionMultiplier, d.positionMultiplier), m(r.velocityMultiplier, d.velocityMultiplier);
  m(r.torusRadius, d.torusRadius), m(r.positionTarget, d.positionTarget);
  m(r.velocityTarget, d.velocityTarget), m(r.noise, d.noise), m(r.group, d.group);
  m.sub(r.groupsMask, d.groupsMask);
  m(r.falloffLinear, d.falloffLinear), m(r.falloffQuadratic, d.falloffQuadratic);
  m(r.fluidScale, d.fluidScale), m(r.clothScale, d.clothScale);
  m(r.softBodyScale, d.softBodyScale), m(r.rigidBodyScale, d.rigidBodyScale);
  m(r.flags, d.flags);
}

// The static types of `r` and `d` select the list, not the dynamic ones. Passing a shape through
// its base descriptor thus copies the common part alone, which is what the shape and joint makers
// below rely on.
template <class R, class D>
void ToSdkFields(ScnPhysicsCollection* c, const R& r, D& d) {
  ToSdk m{c};
  Fields(m, r, d);
}
template <class R, class D>
void FromSdkFields(ScnPhysicsCollection* c, const D& d, R& r) {
  FromSdk m{c};
  Fields(m, r, d);
}

// One kind of a polymorphic record family (shapes, joints, force-field shapes):
// its schema id, its SDK type value, the record type and the descriptor type.
template <int kKind, int kSdkType, class R, class D>
struct Kind {
  // The two numbers serve the two directions: `kind` is compared with a record's schema id,
  // `sdkType` with a descriptor's `getType()`. An entry that pairs them with the wrong types would
  // make the casts in `MakeDesc` or `MakeRecord` invalid without a compile error.
  static constexpr int kind = kKind;
  static constexpr int sdkType = kSdkType;
  using Record = R;
  using Desc = D;
};

// Declared without a body so that anything other than a tuple of kinds fails to compile.
template <class Tuple>
struct Kinds;
template <class... K>
struct Kinds<std::tuple<K...>> {
  // Runs `f` with the first kind for which `match` is true; false when none.
  template <class Match, class F>
  static bool find(Match match, F&& f) {
    // The fold over `||` stops at the first match, so `f` runs at most once. It is nevertheless
    // compiled for each kind in the tuple, which is why each needs a field list. `K{}` is an empty
    // tag that carries the kind's types and constants into the generic lambdas.
    return ((match(K{}) ? (f(K{}), true) : false) || ...);
  }
};

// A record of one of the family's kinds to its descriptor (the common part is the
// caller's); null for a kind outside the family.
template <class DescBase, class Family, class RecBase>
std::unique_ptr<DescBase> MakeDesc(ScnPhysicsCollection* c, const RecBase& r) {
  std::unique_ptr<DescBase> out;
  Kinds<Family>::find([&](auto k) { return decltype(k)::kind == r.kind(); },
                      [&](auto k) {
                        using K = decltype(k);
                        // The matched schema id is what justifies the downcast on the next line: a
                        // record's `kind()` must name its real type. Fields outside the kind's
                        // list keep the defaults of the fresh descriptor.
                        auto d = std::make_unique<typename K::Desc>();
                        ToSdkFields(c, static_cast<const typename K::Record&>(r), *d);
                        out = std::move(d);
                      });
  return out;
}
// A descriptor of one of the family's types to its record.
template <class RecBase, class Family, class DescBase>
std::unique_ptr<RecBase> MakeRecord(ScnPhysicsCollection* c, const DescBase& d) {
  // The family must be the right one for the base type, as SDK type values are shared:
  // `NX_SHAPE_BOX` stands for a box shape in `ShapeKinds` and for a box force-field shape in
  // `ForceFieldShapeKinds`. A type missing from the family leaves the result null.
  std::unique_ptr<RecBase> out;
  Kinds<Family>::find([&](auto k) { return decltype(k)::sdkType == int(d.getType()); },
                      [&](auto k) {
                        using K = decltype(k);
                        auto r = std::make_unique<typename K::Record>();
                        FromSdkFields(c, static_cast<const typename K::Desc&>(d), *r);
                        out = std::move(r);
                      });
  return out;
}

using ShapeKinds = std::tuple<
    Kind<SC_NxBoxShapeDesc, NX_SHAPE_BOX, ScnBoxShapeDesc, NxBoxShapeDesc>,
    Kind<SC_NxPlaneShapeDesc, NX_SHAPE_PLANE, ScnPlaneShapeDesc, NxPlaneShapeDesc>,
    Kind<SC_NxSphereShapeDesc, NX_SHAPE_SPHERE, ScnSphereShapeDesc, NxSphereShapeDesc>,
    Kind<SC_NxCapsuleShapeDesc, NX_SHAPE_CAPSULE, ScnCapsuleShapeDesc, NxCapsuleShapeDesc>,
    Kind<SC_NxConvexShapeDesc, NX_SHAPE_CONVEX, ScnConvexShapeDesc, NxConvexShapeDesc>,
    Kind<SC_NxTriangleMeshShapeDesc, NX_SHAPE_MESH, ScnTriangleMeshShapeDesc,
         NxTriangleMeshShapeDesc>,
    Kind<SC_NxWheelShapeDesc, NX_SHAPE_WHEEL, ScnWheelShapeDesc, NxWheelShapeDesc>,
    Kind<SC_NxHeightFieldShapeDesc, NX_SHAPE_HEIGHTFIELD, ScnHeightFieldShapeDesc,
         NxHeightFieldShapeDesc>>;

using JointKinds = std::tuple<
    Kind<SC_NxPrismaticJointDesc, NX_JOINT_PRISMATIC, ScnPrismaticJointDesc,
         NxPrismaticJointDesc>,
    Kind<SC_NxRevoluteJointDesc, NX_JOINT_REVOLUTE, ScnRevoluteJointDesc, NxRevoluteJointDesc>,
    Kind<SC_NxCylindricalJointDesc, NX_JOINT_CYLINDRICAL, ScnCylindricalJointDesc,
         NxCylindricalJointDesc>,
    Kind<SC_NxSphericalJointDesc, NX_JOINT_SPHERICAL, ScnSphericalJointDesc,
         NxSphericalJointDesc>,
    Kind<SC_NxPointOnLineJointDesc, NX_JOINT_POINT_ON_LINE, ScnPointOnLineJointDesc,
         NxPointOnLineJointDesc>,
    Kind<SC_NxPointInPlaneJointDesc, NX_JOINT_POINT_IN_PLANE, ScnPointInPlaneJointDesc,
         NxPointInPlaneJointDesc>,
    Kind<SC_NxDistanceJointDesc, NX_JOINT_DISTANCE, ScnDistanceJointDesc, NxDistanceJointDesc>,
    Kind<SC_NxPulleyJointDesc, NX_JOINT_PULLEY, ScnPulleyJointDesc, NxPulleyJointDesc>,
    Kind<SC_NxFixedJointDesc, NX_JOINT_FIXED, ScnFixedJointDesc, NxFixedJointDesc>,
    Kind<SC_NxD6JointDesc, NX_JOINT_D6, ScnD6JointDesc, NxD6JointDesc>>;

using ForceFieldShapeKinds = std::tuple<
    Kind<SC_NxBoxForceFieldShapeDesc, NX_SHAPE_BOX, ScnBoxForceFieldShapeDesc,
         NxBoxForceFieldShapeDesc>,
    Kind<SC_NxSphereForceFieldShapeDesc, NX_SHAPE_SPHERE, ScnSphereForceFieldShapeDesc,
         NxSphereForceFieldShapeDesc>,
    Kind<SC_NxCapsuleForceFieldShapeDesc, NX_SHAPE_CAPSULE, ScnCapsuleForceFieldShapeDesc,
         NxCapsuleForceFieldShapeDesc>,
    Kind<SC_NxConvexForceFieldShapeDesc, NX_SHAPE_CONVEX, ScnConvexForceFieldShapeDesc,
         NxConvexForceFieldShapeDesc>>;

}  // namespace

// ---------------------------------------------------------------------------
// The copies, each over its record's field list.
// ---------------------------------------------------------------------------
void copyToSdk(const ScnGroupsMask& r, NxGroupsMask& d) { ToSdkFields(nullptr, r, d); }
// The copies that pass a null collection run lists without references, so nothing needs looking
// up. Adding a `ref` to one of those lists means passing the collection here too.
void copyFromSdk(const NxGroupsMask& d, ScnGroupsMask& r) { FromSdkFields(nullptr, d, r); }
void copyToSdk(const ScnSpringDesc& r, NxSpringDesc& d) { ToSdkFields(nullptr, r, d); }
void copyFromSdk(const NxSpringDesc& d, ScnSpringDesc& r) { FromSdkFields(nullptr, d, r); }
void copyToSdk(const ScnSceneLimits& r, NxSceneLimits& d) { ToSdkFields(nullptr, r, d); }
void copyFromSdk(const NxSceneLimits& d, ScnSceneLimits& r) { FromSdkFields(nullptr, d, r); }

// The descriptor refers to bounds and limits by pointer, so the caller lends the storage and must
// keep both objects alive while `d` is in use. Both are filled in either case; the two flags
// decide whether the descriptor points at them or holds null for absent.
void copyToSdk(const ScnSceneDesc& r, NxSceneDesc& d, NxBounds3& bounds, NxSceneLimits& limits) {
  ToSdkFields(nullptr, r, d);
  bounds = ToNx(r.mMaxBounds);
  copyToSdk(r.mLimits, limits);
  d.maxBounds = r.mHasMaxBounds ? &bounds : nullptr;
  d.limits = r.mHasLimits ? &limits : nullptr;
}
void copyFromSdk(const NxSceneDesc& d, ScnSceneDesc& r) {
  FromSdkFields(nullptr, d, r);
  // Presence is kept as a flag because the record embeds its values and has no pointer to test.
  // When the descriptor has none, the flag goes off and the embedded values stay as they were.
  r.mHasMaxBounds = d.maxBounds != nullptr;
  if (d.maxBounds) r.mMaxBounds = FromNx(*d.maxBounds);
  r.mHasLimits = d.limits != nullptr;
  if (d.limits) copyFromSdk(*d.limits, r.mLimits);
}

// Works like the scene's bounds: `spring` belongs to the caller and has to outlive the use of `d`,
// whose pointer is null when the material has no spring.
void copyToSdk(const ScnMaterialDesc& r, NxMaterialDesc& d, NxSpringDesc& spring) {
  ToSdkFields(nullptr, r, d);
  copyToSdk(r.mSpring, spring);
  d.spring = r.mHasSpring ? &spring : nullptr;
}
void copyFromSdk(const NxMaterialDesc& d, ScnMaterialDesc& r) {
  FromSdkFields(nullptr, d, r);
  r.mHasSpring = d.spring != nullptr;
  if (d.spring) copyFromSdk(*d.spring, r.mSpring);
}

void copyToSdk(const ScnConstraintDominanceDesc& r, NxConstraintDominance& d) {
  ToSdkFields(nullptr, r, d);
}
void copyFromSdk(const NxConstraintDominance& d, ScnConstraintDominanceDesc& r) {
  FromSdkFields(nullptr, d, r);
}
void copyToSdk(const ScnCompartmentDesc& r, NxCompartmentDesc& d) { ToSdkFields(nullptr, r, d); }
void copyFromSdk(const NxCompartmentDesc& d, ScnCompartmentDesc& r) {
  FromSdkFields(nullptr, d, r);
}
void copyToSdk(const ScnBodyDesc& r, NxBodyDesc& d) { ToSdkFields(nullptr, r, d); }
void copyFromSdk(const NxBodyDesc& d, ScnBodyDesc& r) { FromSdkFields(nullptr, d, r); }

// Leaves the body out even when `mHasBody` is on, since this signature offers no storage for a
// body descriptor to point to. The compartment id is resolved in the current scene, so
// compartments have to exist before their actors.
void copyToSdk(ScnPhysicsCollection* c, const ScnActorDesc& r, NxActorDesc& d) {
  ToSdkFields(c, r, d);
  d.compartment = compartmentById(c, r.mCompartment);
}
void copyFromSdk(ScnPhysicsCollection* c, const NxActorDesc& d, const NxBodyDesc* body,
                 ScnActorDesc& r) {
  FromSdkFields(c, d, r);
  // A null `body` marks an actor without one. The body comes as a separate argument, and whatever
  // `d` itself says about a body is not consulted.
  r.mHasBody = body != nullptr;
  if (body) copyFromSdk(*body, r.mBody);
  // May add a compartment record to the current scene as a side effect, so exporting actors is
  // also what records the compartments they use.
  r.mCompartment = exportCompartment(c, d.compartment);
}

void copyToSdk(const ScnTireFunctionDesc& r, NxTireFunctionDesc& d) {
  ToSdkFields(nullptr, r, d);
}
void copyFromSdk(const NxTireFunctionDesc& d, ScnTireFunctionDesc& r) {
  FromSdkFields(nullptr, d, r);
}

// Two passes fill one descriptor: `MakeDesc` creates the concrete type and copies what is specific
// to it, then the common part is copied from the embedded `shape`. `*out` has the base type, so
// the second call picks the common list. A kind outside `ShapeKinds` gives null, which callers
// must expect.
std::unique_ptr<NxShapeDesc> makeSdkShape(ScnPhysicsCollection* c, const ScnShapeRecord& r) {
  auto out = MakeDesc<NxShapeDesc, ShapeKinds>(c, r);
  if (out) ToSdkFields(c, r.shape, *out);
  return out;
}
std::unique_ptr<ScnShapeRecord> makeShapeRecord(ScnPhysicsCollection* c, const NxShapeDesc& d) {
  auto out = MakeRecord<ScnShapeRecord, ShapeKinds>(c, d);
  if (out) FromSdkFields(c, d, out->shape);
  return out;
}

// Follows the same two passes as shapes. The common part holds the actor references, so the joined
// actors must be linked in the current scene before this is called.
std::unique_ptr<NxJointDesc> makeSdkJoint(ScnPhysicsCollection* c, const ScnJointRecord& r) {
  auto out = MakeDesc<NxJointDesc, JointKinds>(c, r);
  if (out) ToSdkFields(c, r.joint, *out);
  return out;
}
std::unique_ptr<ScnJointRecord> makeJointRecord(ScnPhysicsCollection* c, const NxJointDesc& d) {
  auto out = MakeRecord<ScnJointRecord, JointKinds>(c, d);
  if (out) FromSdkFields(c, d, out->joint);
  return out;
}

void copyToSdk(ScnPhysicsCollection* c, const ScnSpringAndDamperEffectorDesc& r,
               NxSpringAndDamperEffectorDesc& d) {
  ToSdkFields(c, r, d);
}
void copyFromSdk(ScnPhysicsCollection* c, const NxSpringAndDamperEffectorDesc& d,
                 ScnSpringAndDamperEffectorDesc& r) {
  FromSdkFields(c, d, r);
}

void copyToSdk(ScnPhysicsCollection* c, const ScnFluidEmitterDesc& r, NxFluidEmitterDesc& d) {
  ToSdkFields(c, r, d);
  // The frame shape is stored as an actor id and a shape index, because shapes are found by
  // position in their actor. Without an actor id the index is ignored; with one, an unknown actor
  // or an index out of range is reported and leaves null.
  d.frameShape = r.mFrameActor ? shapeOfActor(c, r.mFrameActor, r.mFrameShape) : nullptr;
}
void copyFromSdk(const NxFluidEmitterDesc& d, ScnFluidEmitterDesc& r) {
  // No collection is needed, as the emitter's list has no references. The record's frame actor and
  // frame shape are not touched here.
  FromSdkFields(nullptr, d, r);
}

// The record is not const because its particle count is updated and the descriptor receives
// pointers into its buffers. It must outlive the use of `d`, and its particle vectors must not be
// resized meanwhile, since growing one could move the data.
void copyToSdk(ScnPhysicsCollection* c, ScnFluidDesc& r, NxFluidDesc& d) {
  ToSdkFields(c, r, d);

  // The initial particles: positions always, every other buffer only when it holds
  // one value per position.
  ScnParticleData& p = r.mInitialParticleData;
  NxParticleData& out = d.initialParticleData;
  // Resetting first removes buffer pointers left from an earlier use of `d`. With no positions the
  // block below is skipped, and the data stays at its defaults apart from the name.
  out = NxParticleData();
  out.name = p.name;
  if (!p.mBufferPos.empty()) {
    const size_t n = p.mBufferPos.size();
    // The count is stored in the record because the descriptor takes its address; a local would be
    // gone on return. For example, 100 positions, 100 velocities and 60 lifetimes give a count of
    // 100 with velocities attached and lifetimes left out, so the SDK is not pointed at a lifetime
    // buffer that ends too early.
    p.mParticleCount = uint32_t(n);
    out.maxParticles = uint32_t(n);
    out.numParticlesPtr = &p.mParticleCount;
    out.bufferPos = &p.mBufferPos[0].x;
    // A position is three 4-byte floats, so consecutive ones lie 12 bytes apart, which requires
    // `ScnVec3` to have no padding. The single-value buffers use a stride of 4.
    out.bufferPosByteStride = 12;
    if (p.mBufferVel.size() == n) out.bufferVel = &p.mBufferVel[0].x, out.bufferVelByteStride = 12;
    if (p.mBufferLife.size() == n) out.bufferLife = p.mBufferLife.data(), out.bufferLifeByteStride = 4;
    if (p.mBufferDensity.size() == n)
      out.bufferDensity = p.mBufferDensity.data(), out.bufferDensityByteStride = 4;
    if (p.mBufferId.size() == n) out.bufferId = p.mBufferId.data(), out.bufferIdByteStride = 4;
    if (p.mBufferFlag.size() == n) out.bufferFlag = p.mBufferFlag.data(), out.bufferFlagByteStride = 4;
  }

  // Cleared first so that a reused descriptor does not gather emitters from earlier copies.
  // Emitters are stored by value, but their names still point at the record's texts.
  d.emitters.clear();
  for (auto& e : r.mEmitters.items) {
    NxFluidEmitterDesc emitter;
    copyToSdk(c, *e, emitter);
    d.emitters.push_back(emitter);
  }
}
void copyFromSdk(ScnPhysicsCollection* c, const NxFluidDesc& d, ScnFluidDesc& r) {
  FromSdkFields(c, d, r);
  // Replaces the record's emitters instead of adding to them, so repeating an export does not
  // duplicate any. The initial particle data of the record is not filled here.
  r.mEmitters.items.clear();
  for (const NxFluidEmitterDesc& e : d.emitters) copyFromSdk(e, r.mEmitters.add());
}

void copyToSdk(ScnPhysicsCollection* c, const ScnClothDesc& r, NxClothDesc& d) {
  ToSdkFields(c, r, d);
}
void copyFromSdk(ScnPhysicsCollection* c, const NxClothDesc& d, ScnClothDesc& r) {
  FromSdkFields(c, d, r);
}
void copyToSdk(ScnPhysicsCollection* c, const ScnSoftBodyDesc& r, NxSoftBodyDesc& d) {
  ToSdkFields(c, r, d);
}
void copyFromSdk(ScnPhysicsCollection* c, const NxSoftBodyDesc& d, ScnSoftBodyDesc& r) {
  FromSdkFields(c, d, r);
}

std::unique_ptr<NxForceFieldShapeDesc> makeSdkForceFieldShape(ScnPhysicsCollection* c,
                                                              const ScnForceFieldShapeRecord& r) {
  auto out = MakeDesc<NxForceFieldShapeDesc, ForceFieldShapeKinds>(c, r);
  if (out) ToSdkFields(c, r.shape, *out);
  return out;
}
std::unique_ptr<ScnForceFieldShapeRecord> makeForceFieldShapeRecord(
    ScnPhysicsCollection* c, const NxForceFieldShapeDesc& d) {
  auto out = MakeRecord<ScnForceFieldShapeRecord, ForceFieldShapeKinds>(c, d);
  if (out) FromSdkFields(c, d, out->shape);
  return out;
}

// `shapes` owns the created descriptors while `d.shapes` holds bare pointers to them, so the
// vector must live as long as `d` is used. It is appended to and not cleared, which lets one
// vector serve several force fields.
void copyToSdk(ScnPhysicsCollection* c, const ScnForceFieldDesc& r, NxForceFieldDesc& d,
               std::vector<std::unique_ptr<NxForceFieldShapeDesc>>& shapes) {
  ToSdkFields(c, r, d);
  d.shapes.clear();
  for (auto& s : r.mShapes.items) {
    auto made = makeSdkForceFieldShape(c, *s);
    if (!made) continue;
    // The raw pointer is taken before the move, after which `made` is null. It stays valid when
    // `shapes` grows, because the vector relocates its owning pointers and not the descriptors
    // they point to.
    d.shapes.push_back(made.get());
    shapes.push_back(std::move(made));
  }
}
void copyFromSdk(ScnPhysicsCollection* c, const NxForceFieldDesc& d, ScnForceFieldDesc& r) {
  FromSdkFields(c, d, r);
  r.mShapes.items.clear();
  for (const NxForceFieldShapeDesc* s : d.shapes) {
    // Null entries and types outside the family are skipped, so the record may end up with fewer
    // shapes than the descriptor, and positions in the two lists need not agree.
    if (!s) continue;
    auto made = makeForceFieldShapeRecord(c, *s);
    if (made) r.mShapes.items.push_back(std::move(made));
  }
}

}  // namespace SCN
