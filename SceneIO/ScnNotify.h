#pragma once
// The caller's side of exporting a live physics scene and of instantiating a
// collection: one notification interface with three operations for each of the
// fifteen kinds of object that instantiation creates, the name asked for every
// exported actor, and the question asked before a scene instance is placed.
//
// Slot order (the order of the virtual operations below): onCreated for kinds
// 0..14, onExportActorName, onBeforeCreate for kinds 0..14, onBeforeSceneInstance,
// onCreateFailed for kinds 0..14. Kinds: 0 scene, 1 compartment, 2 joint,
// 3 spring-and-damper effector, 4 force field, 5 actor, 6 cloth, 7 soft body,
// 8 fluid, 9 triangle mesh, 10 convex mesh, 11 cloth mesh, 12 soft-body mesh,
// 13 CCD skeleton, 14 height field.
//
// Every operation has a default: the notifications do nothing, onBeforeCreate
// lets the object be created (and supplies no scene), onBeforeSceneInstance
// places the instance, onExportActorName gives no name (so the actor is not
// exported). A caller that passes no notify object gets the same answers, except
// that then every actor is checked with NxActorDesc::isValid before creation.
//
// This header names the physics layer's types only; it does not include it.

class NxActor;
class NxCCDSkeleton;
class NxCloth;
class NxClothMesh;
class NxCompartment;
class NxConvexMesh;
class NxFluid;
class NxForceField;
class NxHeightField;
class NxJoint;
class NxMat34;
class NxScene;
class NxSoftBody;
class NxSoftBodyMesh;
class NxSpringAndDamperEffector;
class NxTriangleMesh;
class NxJointDesc;
struct NxActorDesc;
struct NxClothDesc;
struct NxClothMeshDesc;
struct NxCompartmentDesc;
struct NxConvexMeshDesc;
struct NxFluidDesc;
struct NxForceFieldDesc;
struct NxHeightFieldDesc;
struct NxSceneDesc;
struct NxSimpleTriangleMesh;
struct NxSoftBodyDesc;
struct NxSoftBodyMeshDesc;
struct NxSpringAndDamperEffectorDesc;
struct NxTriangleMeshDesc;

class SCN_userNotify {
 public:
  // Kinds 0..14: the object was created. `sceneNumber` is the SDK's scene count
  // before the scene was created. A triangle mesh gets null user properties.
  virtual void onCreated(unsigned sceneNumber, NxScene* scene, const char* userProperties) {}
  virtual void onCreated(NxCompartment* compartment) {}
  virtual void onCreated(NxJoint* joint, const char* userProperties) {}
  virtual void onCreated(NxSpringAndDamperEffector* effector, const char* userProperties) {}
  virtual void onCreated(NxForceField* field, const char* userProperties) {}
  virtual void onCreated(NxActor* actor, const char* userProperties) {}
  virtual void onCreated(NxCloth* cloth, const char* userProperties) {}
  virtual void onCreated(NxSoftBody* softBody, const char* userProperties) {}
  virtual void onCreated(NxFluid* fluid, const char* userProperties) {}
  virtual void onCreated(NxTriangleMesh* mesh, const char* userProperties) {}
  virtual void onCreated(NxConvexMesh* mesh, const char* userProperties) {}
  virtual void onCreated(NxClothMesh* mesh, const char* userProperties) {}
  virtual void onCreated(NxSoftBodyMesh* mesh, const char* userProperties) {}
  virtual void onCreated(NxCCDSkeleton* skeleton, const char* userProperties) {}
  virtual void onCreated(NxHeightField* field, const char* userProperties) {}

  // Asked for every actor of a scene being exported: the text set in `name`
  // becomes the exported record's user properties and must stay valid until the
  // collection is saved; no text (null or empty) leaves the actor out.
  virtual void onExportActorName(NxActor* actor, const char*& name) { name = nullptr; }

  // Kinds 0..14: asked before the object is created. A scene returned by the
  // scene operation is used instead of a new one; false skips the object.
  virtual NxScene* onBeforeCreate(unsigned sceneNumber, NxSceneDesc& desc,
                                  const char* userProperties) {
    return nullptr;
  }
  virtual bool onBeforeCreate(NxCompartmentDesc& desc) { return true; }
  virtual bool onBeforeCreate(NxJointDesc& desc, const char* userProperties) { return true; }
  virtual bool onBeforeCreate(NxSpringAndDamperEffectorDesc& desc, const char* userProperties) {
    return true;
  }
  virtual bool onBeforeCreate(NxForceFieldDesc& desc, const char* userProperties) { return true; }
  virtual bool onBeforeCreate(NxActorDesc& desc, const char* userProperties) { return true; }
  virtual bool onBeforeCreate(NxClothDesc& desc, const char* userProperties) { return true; }
  virtual bool onBeforeCreate(NxSoftBodyDesc& desc, const char* userProperties) { return true; }
  virtual bool onBeforeCreate(NxFluidDesc& desc, const char* userProperties) { return true; }
  virtual bool onBeforeCreate(NxTriangleMeshDesc& desc, const char* userProperties) {
    return true;
  }
  virtual bool onBeforeCreate(NxConvexMeshDesc& desc, const char* userProperties) { return true; }
  virtual bool onBeforeCreate(NxClothMeshDesc& desc, const char* userProperties) { return true; }
  virtual bool onBeforeCreate(NxSoftBodyMeshDesc& desc, const char* userProperties) {
    return true;
  }
  virtual bool onBeforeCreate(NxSimpleTriangleMesh& skeleton, const char* userProperties) {
    return true;
  }
  virtual bool onBeforeCreate(NxHeightFieldDesc& desc, const char* userProperties) { return true; }

  // Asked before a scene instance is placed at `pose`; `depth` is 0 for a
  // top-level instance. False skips the instance and everything below it.
  virtual bool onBeforeSceneInstance(const char* instanceId, const char* sceneName,
                                     const char* userProperties, const NxMat34& pose,
                                     unsigned depth) {
    return true;
  }

  // Kinds 0..14: creation failed (for a CCD skeleton, a veto counts as a failure).
  virtual void onCreateFailed(unsigned sceneNumber, NxSceneDesc& desc,
                              const char* userProperties) {}
  virtual void onCreateFailed(NxCompartmentDesc& desc) {}
  virtual void onCreateFailed(NxJointDesc& desc, const char* userProperties) {}
  virtual void onCreateFailed(NxSpringAndDamperEffectorDesc& desc, const char* userProperties) {}
  virtual void onCreateFailed(NxForceFieldDesc& desc, const char* userProperties) {}
  virtual void onCreateFailed(NxActorDesc& desc, const char* userProperties) {}
  virtual void onCreateFailed(NxClothDesc& desc, const char* userProperties) {}
  virtual void onCreateFailed(NxSoftBodyDesc& desc, const char* userProperties) {}
  virtual void onCreateFailed(NxFluidDesc& desc, const char* userProperties) {}
  virtual void onCreateFailed(NxTriangleMeshDesc& desc, const char* userProperties) {}
  virtual void onCreateFailed(NxConvexMeshDesc& desc, const char* userProperties) {}
  virtual void onCreateFailed(NxClothMeshDesc& desc, const char* userProperties) {}
  virtual void onCreateFailed(NxSoftBodyMeshDesc& desc, const char* userProperties) {}
  virtual void onCreateFailed(NxSimpleTriangleMesh& skeleton, const char* userProperties) {}
  virtual void onCreateFailed(NxHeightFieldDesc& desc, const char* userProperties) {}

 protected:
  // Not deleted through this interface.
  ~SCN_userNotify() = default;
};
