#pragma once
// The physics collection: an in-memory tree of descriptor records, and the entry
// points that create, load, save and release it.
//
// The game saves the physics scene of a saved game as an XML stream file and reads
// it back with the same format. Every message of this layer goes to the HTML log
// and to the sink installed with SCN::setErrorReport (ScnErrors.h).
#include <cstddef>
#include <cstdint>

#include "SceneIO/ScnErrors.h"
#include "SceneIO/ScnMeshRecords.h"
#include "SceneIO/ScnNotify.h"
#include "SceneIO/ScnSceneRecords.h"
#include "SceneIO/ScnSchema.h"

class NxPhysicsSDK;

namespace SCN {

// The physics SDK's own settings (embedded in the collection as "mSDK").
class ScnPhysicsSDKDesc : public ScnRecordType<ScnPhysicsSDKDesc> {
 public:
  ScnPhysicsSDKDesc() : ScnRecordType(SC_NxPhysicsSDKDesc) {}
  uint32_t hwPageSize = 65536;
  uint32_t hwPageMax = 256;
  uint32_t hwConvexMax = 2048;
  void visitFields(ScnFieldVisitor& v) override;
};

// One parameter set on the physics SDK: `param` is an NxParameter value (the name
// table kNxParameter).
class ScnParameterDesc : public ScnRecordType<ScnParameterDesc> {
 public:
  ScnParameterDesc() : ScnRecordType(SC_NxParameterDesc) {}
  uint32_t param = 0;  // NX_PENALTY_FORCE
  float value = 0.0f;
  void visitFields(ScnFieldVisitor& v) override;
};

// The root record. Its lists own their records: after the parameters come the
// convex meshes, triangle meshes, height fields, CCD skeletons, cloth meshes,
// soft-body meshes, scenes and scene instances.
class ScnPhysicsCollection : public ScnRecordType<ScnPhysicsCollection> {
 public:
  ScnPhysicsCollection() : ScnRecordType(SC_ScnPhysicsCollection) {}
  const char* mId = nullptr;              // interned
  const char* mUserProperties = nullptr;  // interned
  uint32_t mSdkVersion = 0;
  uint32_t mScnVersion = 0;
  ScnPhysicsSDKDesc mSDK;
  ScnRecordList<ScnParameterDesc> mParameters{SC_NxParameterDesc};
  ScnRecordList<ScnConvexMeshDesc> mConvexMeshes{SC_NxConvexMeshDesc};
  ScnRecordList<ScnTriangleMeshDesc> mTriangleMeshes{SC_NxTriangleMeshDesc};
  ScnRecordList<ScnHeightFieldDesc> mHeightFields{SC_NxHeightFieldDesc};
  ScnRecordList<ScnCCDSkeletonDesc> mSkeletons{SC_NxCCDSkeletonDesc};
  ScnRecordList<ScnClothMeshDesc> mClothMeshes{SC_NxClothMeshDesc};
  ScnRecordList<ScnSoftBodyMeshDesc> mSoftBodyMeshes{SC_NxSoftBodyMeshDesc};
  ScnRecordList<ScnSceneDesc> mScenes{SC_NxSceneDesc};
  ScnRecordList<ScnSceneInstanceDesc> mSceneInstances{SC_NxSceneInstanceDesc};
  // Runtime state of export and instantiation (never written): the scene record
  // being worked on.
  ScnSceneDesc* mCurrentScene = nullptr;
  void visitFields(ScnFieldVisitor& v) override;
};

// The file encodings of load and save; any other value is taken as Xml.
enum CollectionFormat : int32_t { Binary = 0, Xml = 1, Collada = 2 };

// The versions a collection is written with.
constexpr uint32_t kScnSdkVersion = 272;
constexpr uint32_t kScnStreamVersion = 103;

// Further process-wide switches (the save switches are in ScnSchema.h).
extern bool cookOnExport;        // on
extern bool autoGenerateCCD;     // off
extern float ccdShrinkFactor;    // 0.9
extern int ccdHullVertexLimit;   // 16

// A new empty collection; both texts are interned (null and empty stay null).
ScnPhysicsCollection* createCollection(const char* id, const char* userProperties);
// Destroys the collection and every record it owns; null does nothing.
void releaseCollection(ScnPhysicsCollection* collection);
// Reads a collection from the file, or from `memory`/`length` when given. Null when
// the file cannot be opened or read; the messages say why.
ScnPhysicsCollection* loadCollection(const char* fileName, int format, void* memory = nullptr,
                                     size_t length = 0);
// Writes the collection; false for a null collection, an unopenable file or any
// write failure. A collection without an id takes the file name as its id.
bool saveCollection(ScnPhysicsCollection* collection, const char* fileName, int format,
                    bool writeDefaults, bool writeCooked);

// Creates the collection's contents in the SDK (ScnSdkInstantiate.cpp). `scene`, when
// given, receives every scene's contents instead of new scenes; `rootPose` (may be
// null) places what is attached to the world; `notify` may be null. False for a
// null collection or SDK, or when any object could not be created (a veto is no
// failure); the messages say which.
bool instantiateCollection(ScnPhysicsCollection* collection, NxPhysicsSDK* sdk, NxScene* scene,
                           const NxMat34* rootPose, SCN_userNotify* notify);
// Exports every actor of the scene that the notify object names (ScnSdkExport.cpp);
// with no notify nothing is exported. The count of actors exported.
unsigned addSceneActors(ScnPhysicsCollection* collection, NxScene* scene, SCN_userNotify* notify);
// Exports the scene's joints, last to first, leaving out joints on an actor of
// group 3 and broken joints. The count of joints exported.
unsigned addSceneJoints(ScnPhysicsCollection* collection, NxScene* scene);
// Export one live actor or joint; a null id makes one ("Actor_<n>", "Joint_<n>").
bool addActor(ScnPhysicsCollection* collection, NxActor* actor, const char* userProperties,
              const char* id);
bool addJoint(ScnPhysicsCollection* collection, NxJoint* joint, const char* userProperties,
              const char* id);
// Gives every box, sphere, capsule and convex shape of every actor with a body that
// names no CCD skeleton a generated one ("AutoCCD_<n>"), shrunk by `shrinkFactor`
// towards the shape's centre; hull-based skeletons keep at most `hullVertexLimit`
// vertices. Shapes of equal size share a skeleton. Returns how many were made.
// Load and save run it while `autoGenerateCCD` is on.
int autoGenerateCCDSkeletons(ScnPhysicsCollection* collection, float shrinkFactor,
                             int hullVertexLimit);

}  // namespace SCN
