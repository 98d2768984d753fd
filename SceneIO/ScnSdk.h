#pragma once
// The bridge between collection records and the physics layer: copies of every
// record type to and from its SDK descriptor, the lookups that connect record ids,
// records and SDK objects, the reference links, the mesh data conversions, cooking
// and the memory byte streams. Only sources that talk to the physics layer include
// this header; the record headers stay free of it.
//
// A reference (a text naming another record's mId) that names no record is
// reported and gives a null object; it is never followed further. Mesh arrays are
// checked against the sizes their records declare before an SDK descriptor points
// into them.
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "PhysX/CommonCode/Stream.h"
#include "PhysX/Nx/NxPhysics.h"
#include "SceneIO/ScnCollection.h"
#include "SceneIO/ScnNotify.h"

namespace SCN {

// ---------------------------------------------------------------------------
// Memory streams (the physics layer's NxStream) for cooking and for creating
// meshes from cooked bytes.
// ---------------------------------------------------------------------------

// The physics layer's growing byte buffer (reads answer 0) serves export and
// save; its bounded read buffer (a read past the end copies nothing, answers 0
// and marks the buffer failed) reads cooked bytes owned by someone else.
using MemoryWriteBuffer = ::MemoryWriteBuffer;

// The same, for instantiation.
class ImportMemoryWriteBuffer : public ::MemoryWriteBuffer {};

class ImportMemoryReadBuffer : public ::MemoryReadBuffer {
 public:
  ImportMemoryReadBuffer(const void* data, size_t length)
      : ::MemoryReadBuffer(static_cast<const NxU8*>(data),
                           data ? NxU32(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length) : 0) {}
  // A refused read also zeroes the destination, so a caller never sees stale bytes.
  void readBuffer(void* buffer, NxU32 size) const override {
    ::MemoryReadBuffer::readBuffer(buffer, size);
    if (buffer && failed()) std::memset(buffer, 0, size);
  }
};

// ---------------------------------------------------------------------------
// Cooking through the physics layer. Each call answers false when cooking is not
// available; cloth and soft-body meshes are not cooked by this layer.
// ---------------------------------------------------------------------------
bool initCooking();
void closeCooking();
bool cookConvexMesh(const NxConvexMeshDesc& desc, NxStream& stream);
bool cookTriangleMesh(const NxTriangleMeshDesc& desc, NxStream& stream);
bool cookClothMesh(const NxClothMeshDesc& desc, NxStream& stream);
bool cookSoftBodyMesh(const NxSoftBodyMeshDesc& desc, NxStream& stream);
// How many meshes were cooked in this process (convex and triangle).
unsigned cookedMeshCount();

// Cooks a descriptor into the record's mCookedDataSize and mCookedData (a failed
// cooking leaves size 0 and no bytes).
void cookIntoRecord(const NxConvexMeshDesc& desc, ScnConvexMeshDesc& record);
void cookIntoRecord(const NxTriangleMeshDesc& desc, ScnTriangleMeshDesc& record);

// ---------------------------------------------------------------------------
// Lookups. Texts compare exactly; the first match in list order wins; a null text,
// a null object or a missing scene record gives null. The scene-level lookups use
// the collection's current scene record.
// ---------------------------------------------------------------------------
NxActor* actorById(ScnPhysicsCollection* c, const char* id);
const char* actorIdByObject(ScnPhysicsCollection* c, const NxActor* actor);
NxCompartment* compartmentById(ScnPhysicsCollection* c, const char* id);
ScnSceneDesc* sceneRecordById(ScnPhysicsCollection* c, const char* id, size_t* index = nullptr);
ScnSceneInstanceDesc* sceneInstanceById(ScnPhysicsCollection* c, const char* id,
                                        size_t* index = nullptr);
// Warns "ConvexMesh %s was not successfully created." for a record without a mesh.
NxConvexMesh* convexMeshById(ScnPhysicsCollection* c, const char* id);
ScnConvexMeshDesc* convexMeshRecordById(ScnPhysicsCollection* c, const char* id);
const char* convexMeshIdByObject(ScnPhysicsCollection* c, const NxConvexMesh* mesh);
NxTriangleMesh* triangleMeshById(ScnPhysicsCollection* c, const char* id);
const char* triangleMeshIdByObject(ScnPhysicsCollection* c, const NxTriangleMesh* mesh);
ScnTriangleMeshDesc* triangleMeshRecordById(ScnPhysicsCollection* c, const char* id);
NxHeightField* heightFieldById(ScnPhysicsCollection* c, const char* id);
const char* heightFieldIdByObject(ScnPhysicsCollection* c, const NxHeightField* field);
NxCCDSkeleton* skeletonById(ScnPhysicsCollection* c, const char* id);
const char* skeletonIdByObject(ScnPhysicsCollection* c, const NxCCDSkeleton* skeleton);
NxClothMesh* clothMeshById(ScnPhysicsCollection* c, const char* id);
NxSoftBodyMesh* softBodyMeshById(ScnPhysicsCollection* c, const char* id);
ScnActorDesc* actorRecordById(ScnSceneDesc* scene, const char* id);
// The shape at `index` of the actor created for the record named `actorId`; null,
// reported, when the actor is unknown or the index is outside its shape list.
NxShape* shapeOfActor(ScnPhysicsCollection* c, const char* actorId, NxU32 index);

// Clears every instance link of the collection (first step of an instantiation);
// the current scene is null afterwards.
void clearInstanceLinks(ScnPhysicsCollection* c);
// Clears the links of one scene record's materials, actors, joints, effectors and
// compartments.
void clearInstanceLinks(ScnSceneDesc& scene);

// The id of the current scene's compartment record for `compartment`; when there is
// none, a record "Compartment_<n>" is made from the compartment's own settings
// (NxCompartment::saveToDesc) and appended. Null for a null compartment.
const char* exportCompartment(ScnPhysicsCollection* c, NxCompartment* compartment);

// ---------------------------------------------------------------------------
// Copies. copyToSdk fills an SDK descriptor from a record (references resolved
// through the collection's links); copyFromSdk fills a record from a descriptor
// (SDK objects turned into ids through the links). Texts are interned.
// ---------------------------------------------------------------------------
void copyToSdk(const ScnGroupsMask& r, NxGroupsMask& d);
void copyFromSdk(const NxGroupsMask& d, ScnGroupsMask& r);
void copyToSdk(const ScnSpringDesc& r, NxSpringDesc& d);
void copyFromSdk(const NxSpringDesc& d, ScnSpringDesc& r);
void copyToSdk(const ScnSceneLimits& r, NxSceneLimits& d);
void copyFromSdk(const NxSceneLimits& d, ScnSceneLimits& r);
// The bounds and limits pointers are set to `bounds` and `limits` (which receive the
// record's values) only when mHasMaxBounds and mHasLimits say so.
void copyToSdk(const ScnSceneDesc& r, NxSceneDesc& d, NxBounds3& bounds, NxSceneLimits& limits);
void copyFromSdk(const NxSceneDesc& d, ScnSceneDesc& r);
// The spring pointer is set to `spring` (holding the record's spring) only when
// mHasSpring is true. mMaterialIndex is not part of the descriptor.
void copyToSdk(const ScnMaterialDesc& r, NxMaterialDesc& d, NxSpringDesc& spring);
void copyFromSdk(const NxMaterialDesc& d, ScnMaterialDesc& r);
// A dominance pair's two values (the groups are the arguments of the scene call).
void copyToSdk(const ScnConstraintDominanceDesc& r, NxConstraintDominance& d);
void copyFromSdk(const NxConstraintDominance& d, ScnConstraintDominanceDesc& r);
void copyToSdk(const ScnCompartmentDesc& r, NxCompartmentDesc& d);
void copyFromSdk(const NxCompartmentDesc& d, ScnCompartmentDesc& r);
void copyToSdk(const ScnBodyDesc& r, NxBodyDesc& d);
void copyFromSdk(const NxBodyDesc& d, ScnBodyDesc& r);
// The body pointer and the shapes are left to the caller.
void copyToSdk(ScnPhysicsCollection* c, const ScnActorDesc& r, NxActorDesc& d);
// `body` is the actor's body (null for a static actor); the compartment id comes
// from exportCompartment.
void copyFromSdk(ScnPhysicsCollection* c, const NxActorDesc& d, const NxBodyDesc* body,
                 ScnActorDesc& r);
void copyToSdk(const ScnTireFunctionDesc& r, NxTireFunctionDesc& d);
void copyFromSdk(const NxTireFunctionDesc& d, ScnTireFunctionDesc& r);
// A new SDK shape descriptor of the record's kind; null for an unknown kind.
std::unique_ptr<NxShapeDesc> makeSdkShape(ScnPhysicsCollection* c, const ScnShapeRecord& r);
// A new shape record of the descriptor's type; null for a type without a record.
std::unique_ptr<ScnShapeRecord> makeShapeRecord(ScnPhysicsCollection* c, const NxShapeDesc& d);

// A new SDK joint descriptor of the record's kind; null for an unknown kind. The
// limit planes are not part of the descriptor.
std::unique_ptr<NxJointDesc> makeSdkJoint(ScnPhysicsCollection* c, const ScnJointRecord& r);
std::unique_ptr<ScnJointRecord> makeJointRecord(ScnPhysicsCollection* c, const NxJointDesc& d);
void copyToSdk(ScnPhysicsCollection* c, const ScnSpringAndDamperEffectorDesc& r,
               NxSpringAndDamperEffectorDesc& d);
void copyFromSdk(ScnPhysicsCollection* c, const NxSpringAndDamperEffectorDesc& d,
                 ScnSpringAndDamperEffectorDesc& r);

// The fluid descriptor's particle buffers point into the record's particle data
// (and its count at the record's mParticleCount), so the record is not const.
// Emitters are appended to the descriptor in list order.
void copyToSdk(ScnPhysicsCollection* c, ScnFluidDesc& r, NxFluidDesc& d);
void copyFromSdk(ScnPhysicsCollection* c, const NxFluidDesc& d, ScnFluidDesc& r);
void copyToSdk(ScnPhysicsCollection* c, const ScnFluidEmitterDesc& r, NxFluidEmitterDesc& d);
void copyFromSdk(const NxFluidEmitterDesc& d, ScnFluidEmitterDesc& r);
void copyToSdk(ScnPhysicsCollection* c, const ScnClothDesc& r, NxClothDesc& d);
void copyFromSdk(ScnPhysicsCollection* c, const NxClothDesc& d, ScnClothDesc& r);
void copyToSdk(ScnPhysicsCollection* c, const ScnSoftBodyDesc& r, NxSoftBodyDesc& d);
void copyFromSdk(ScnPhysicsCollection* c, const NxSoftBodyDesc& d, ScnSoftBodyDesc& r);
// The shapes are made into `shapes` (owned there) and listed in the descriptor.
void copyToSdk(ScnPhysicsCollection* c, const ScnForceFieldDesc& r, NxForceFieldDesc& d,
               std::vector<std::unique_ptr<NxForceFieldShapeDesc>>& shapes);
void copyFromSdk(ScnPhysicsCollection* c, const NxForceFieldDesc& d, ScnForceFieldDesc& r);
std::unique_ptr<NxForceFieldShapeDesc> makeSdkForceFieldShape(ScnPhysicsCollection* c,
                                                              const ScnForceFieldShapeRecord& r);
std::unique_ptr<ScnForceFieldShapeRecord> makeForceFieldShapeRecord(
    ScnPhysicsCollection* c, const NxForceFieldShapeDesc& d);

// Meshes. The SDK descriptors point into the record's arrays, which must outlive
// them. False, with the problem reported, when the arrays do not agree with the
// sizes the record declares (an index past the points, a sample count other than
// rows times columns, per-vertex arrays of another length, cooked bytes of another
// size than mCookedDataSize).
bool copyToSdk(const ScnSimpleTriangleMesh& r, NxSimpleTriangleMesh& d);
bool copyToSdk(const ScnConvexMeshDesc& r, NxConvexMeshDesc& d);
bool copyToSdk(const ScnTriangleMeshDesc& r, NxTriangleMeshDesc& d);
bool copyToSdk(const ScnHeightFieldDesc& r, NxHeightFieldDesc& d);
bool copyToSdk(const ScnCCDSkeletonDesc& r, NxSimpleTriangleMesh& d);
bool copyToSdk(const ScnClothMeshDesc& r, NxClothMeshDesc& d);
bool copyToSdk(const ScnSoftBodyMeshDesc& r, NxSoftBodyMeshDesc& d);
// From the SDK: arrays are read with the descriptor's strides (16-bit indices
// widened). Convex and triangle meshes are cooked as well while cookOnExport is on.
void copyFromSdk(const NxSimpleTriangleMesh& d, ScnSimpleTriangleMesh& r);
void copyFromSdk(const NxConvexMeshDesc& d, ScnConvexMeshDesc& r);
void copyFromSdk(const NxTriangleMeshDesc& d, ScnTriangleMeshDesc& r);
void copyFromSdk(const NxHeightFieldDesc& d, ScnHeightFieldDesc& r);
void copyFromSdk(const NxSimpleTriangleMesh& d, ScnCCDSkeletonDesc& r);
void copyFromSdk(const NxClothMeshDesc& d, ScnClothMeshDesc& r);
void copyFromSdk(const NxSoftBodyMeshDesc& d, ScnSoftBodyMeshDesc& r);

// ---------------------------------------------------------------------------
// Export of live objects into a collection (ScnSdkExport.cpp). Every record made
// keeps the live object in its instance link; ids are generated when none is
// given: "Scene_<n>", "Actor_<n>", "Joint_<n>", "TriangleMesh_<n>",
// "ConvexMesh_<n>", "HeightField_<n>", "CCD_skeleton<n>", numbered by the records
// already in the list the new one joins. Texts passed in are interned.
// ---------------------------------------------------------------------------
class CollectionExporter {
 public:
  explicit CollectionExporter(ScnPhysicsCollection* collection) : c_(collection) {}
  // The collection's current scene record, made on first use.
  ScnSceneDesc* currentScene();
  // One actor record with all its shapes (and the meshes, skeletons and the
  // compartment they use).
  bool exportActor(NxActor* actor, const char* userProperties, const char* id);
  // The actor with a generated id, unless the current scene already has it.
  bool exportActorOnce(NxActor* actor);
  // One joint record, its actors exported first; false for a broken joint or a
  // type outside the joint kinds.
  bool exportJoint(NxJoint* joint, const char* userProperties, const char* id);
  // False when the mesh (or height field) is already in the collection, or a
  // height field has no samples.
  bool exportTriangleMesh(NxTriangleMesh* mesh, const char* userProperties, const char* id);
  bool exportConvexMesh(NxConvexMesh* mesh, const char* userProperties, const char* id);
  bool exportHeightField(NxHeightField* field, const char* userProperties, const char* id);
  // The id of the skeleton's record: the existing one, else the generated one;
  // null when the caller gave the id.
  const char* exportCCDSkeleton(NxCCDSkeleton* skeleton, const char* userProperties,
                                const char* id);

 private:
  std::unique_ptr<ScnShapeRecord> exportShape(NxShape* shape);
  ScnPhysicsCollection* c_;
};

// ---------------------------------------------------------------------------
// Instantiation of a collection (ScnSdkInstantiate.cpp).
// ---------------------------------------------------------------------------
class ScnPhysicsInstantiator {
 public:
  explicit ScnPhysicsInstantiator(ScnPhysicsCollection* collection) : c_(collection) {}
  virtual ~ScnPhysicsInstantiator() = default;

  // The whole run; false when any object could not be created or a scene-instance
  // cycle was refused.
  bool instantiate(NxPhysicsSDK* sdk, SCN_userNotify* notify, NxScene* target,
                   const NxMat34* rootPose);
  void createTriangleMeshes(NxPhysicsSDK* sdk, SCN_userNotify* notify);
  void createConvexMeshes(NxPhysicsSDK* sdk, SCN_userNotify* notify);
  void createCCDSkeletons(NxPhysicsSDK* sdk, SCN_userNotify* notify);
  void createHeightFields(NxPhysicsSDK* sdk, SCN_userNotify* notify);
  void createClothMeshes(NxPhysicsSDK* sdk, SCN_userNotify* notify);
  void createSoftBodyMeshes(NxPhysicsSDK* sdk, SCN_userNotify* notify);
  NxScene* instantiateScene(const char* sceneId, bool ignorePlane, NxPhysicsSDK* sdk,
                            SCN_userNotify* notify, NxScene* target, const NxMat34* pose);
  NxScene* instantiateSceneInstance(ScnSceneInstanceDesc& instance, NxPhysicsSDK* sdk,
                                    SCN_userNotify* notify, const NxMat34* parentPose,
                                    unsigned depth);
  void createCompartments(NxPhysicsSDK* sdk, ScnSceneDesc& scene, SCN_userNotify* notify,
                          bool reuse);
  void instantiateSceneContents(const NxMat34& pose, NxScene* scene, ScnSceneDesc& record,
                                SCN_userNotify* notify, bool ignorePlane);

  // How many creations failed in the last run.
  unsigned failures() const { return failures_; }

 private:
  void createActors(const NxMat34& pose, NxScene* scene, ScnSceneDesc& record,
                    SCN_userNotify* notify, bool ignorePlane);
  void createJoints(const NxMat34& pose, NxScene* scene, ScnSceneDesc& record,
                    SCN_userNotify* notify);
  void createDeformables(NxScene* scene, ScnSceneDesc& record, SCN_userNotify* notify);
  ScnPhysicsCollection* c_;
  NxScene* target_ = nullptr;
  unsigned failures_ = 0;
  std::vector<const ScnSceneInstanceDesc*> expanding_;  // instances being placed
};

}  // namespace SCN
