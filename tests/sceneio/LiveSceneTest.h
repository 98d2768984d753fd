#pragma once
// Helpers of the live-scene tests: an SDK with a scene, builders of live objects,
// and a notify object that records the calls it gets.
#include <cstdio>
#include <string>
#include <vector>

#include "PhysX/CommonCode/Stream.h"
#include "PhysX/Nx/NxCooking.h"
#include "PhysX/Nx/NxPhysics.h"
#include "SceneIO/ScnCollection.h"
#include "SceneIO/ScnSdk.h"

// The one SDK of the process, for one test.
struct LiveSdk {
  LiveSdk() : sdk(NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION)) {}
  ~LiveSdk() {
    if (sdk) sdk->release();
  }
  NxScene* scene() {
    NxSceneDesc d;
    d.gravity = NxVec3(0, -9.81f, 0);
    return sdk->createScene(d);
  }
  NxPhysicsSDK* sdk;
};

inline NxMat34 At(float x, float y, float z) {
  NxMat34 m;
  m.id();
  m.t = NxVec3(x, y, z);
  return m;
}

// One actor with the given shapes; dynamic ones get density 1.
inline NxActor* MakeActor(NxScene* scene, const NxMat34& pose, std::vector<NxShapeDesc*> shapes,
                          bool dynamic) {
  NxActorDesc a;
  NxBodyDesc body;
  a.globalPose = pose;
  a.shapes = shapes;
  if (dynamic) {
    a.body = &body;
    a.density = 1;
  }
  return scene->createActor(a);
}

inline NxActor* MakeBox(NxScene* scene, const NxMat34& pose, float half, bool dynamic,
                        NxMaterialIndex material = 0) {
  NxBoxShapeDesc box;
  box.dimensions = NxVec3(half, half, half);
  box.materialIndex = material;
  return MakeActor(scene, pose, {&box}, dynamic);
}

// A cooked triangle mesh: a ramp of two triangles rising along +x.
inline NxTriangleMesh* MakeRamp(NxPhysicsSDK* sdk) {
  static const NxVec3 points[] = {{-2, 0, -2}, {2, 1, -2}, {2, 1, 2}, {-2, 0, 2}};
  static const NxU32 tris[] = {0, 2, 1, 0, 3, 2};
  NxTriangleMeshDesc d;
  d.numVertices = 4;
  d.numTriangles = 2;
  d.pointStrideBytes = sizeof(NxVec3);
  d.triangleStrideBytes = 3 * sizeof(NxU32);
  d.points = points;
  d.triangles = tris;
  NxInitCooking();
  MemoryWriteBuffer out;
  NxCookTriangleMesh(d, out);
  NxCloseCooking();
  MemoryReadBuffer in(out.data, out.currentSize);
  return sdk->createTriangleMesh(in);
}

// A cooked convex rock (the hull of a few points).
inline NxConvexMesh* MakeRock(NxPhysicsSDK* sdk) {
  static const NxVec3 points[] = {{0.3f, 0, 0}, {-0.3f, 0, 0.1f}, {0, 0.35f, 0}, {0, -0.3f, 0},
                                  {0.1f, 0, 0.3f}, {0, 0.1f, -0.3f}, {0.2f, 0.2f, 0.2f}};
  NxConvexMeshDesc d;
  d.numVertices = 7;
  d.pointStrideBytes = sizeof(NxVec3);
  d.points = points;
  d.flags = NX_CF_COMPUTE_CONVEX;
  NxInitCooking();
  MemoryWriteBuffer out;
  NxCookConvexMesh(d, out);
  NxCloseCooking();
  MemoryReadBuffer in(out.data, out.currentSize);
  return sdk->createConvexMesh(in);
}

// Answers as the game does (the saved-game physics scene) and records every call
// as "<slot>" or "<slot>:<user properties>".
class GameNotify : public SCN_userNotify {
 public:
  using SCN_userNotify::onBeforeCreate;
  using SCN_userNotify::onCreated;
  using SCN_userNotify::onCreateFailed;
  std::vector<std::string> calls;
  std::vector<std::string> names;  // kept until the collection is saved
  bool allowSkeletons = true;
  bool allowHeightFields = true;

  bool called(const std::string& call) const {
    for (auto& c : calls)
      if (c == call) return true;
    return false;
  }
  int count(const std::string& call) const {
    int n = 0;
    for (auto& c : calls) n += c == call;
    return n;
  }
  void log(int slot, const char* props = nullptr) {
    calls.push_back(props ? std::to_string(slot) + ":" + props : std::to_string(slot));
  }

  void onCreated(unsigned, NxScene*, const char*) override { log(0); }
  void onCreated(NxCompartment*) override { log(1); }
  void onCreated(NxJoint*, const char* p) override { log(2, p); }
  void onCreated(NxActor* actor, const char* p) override {
    log(5, p);
    created.push_back(actor);
  }
  void onCreated(NxTriangleMesh*, const char*) override { log(9); }
  void onCreated(NxConvexMesh*, const char*) override { log(10); }
  void onCreated(NxCCDSkeleton*, const char*) override { log(13); }
  void onExportActorName(NxActor* actor, const char*& name) override {
    // Named actors are the ones the game knows: here every actor with user data.
    name = nullptr;
    if (!actor->userData) return;
    char text[96];
    std::snprintf(text, sizeof text, "_castType_%d_objType_%d_objIndex_%zu", 1, 2, names.size());
    names.push_back(text);
    name = names.back().c_str();
  }
  NxScene* onBeforeCreate(unsigned, NxSceneDesc&, const char*) override {
    log(16);
    return nullptr;
  }
  bool onBeforeCreate(NxCompartmentDesc&) override {
    log(17);
    return true;
  }
  bool onBeforeCreate(NxActorDesc&, const char* p) override {
    log(21, p);
    return p && *p;
  }
  bool onBeforeCreate(NxClothDesc&, const char*) override { return false; }
  bool onBeforeCreate(NxSoftBodyDesc&, const char*) override { return false; }
  bool onBeforeCreate(NxFluidDesc&, const char*) override { return false; }
  bool onBeforeCreate(NxSimpleTriangleMesh&, const char*) override {
    log(29);
    return allowSkeletons;
  }
  bool onBeforeCreate(NxHeightFieldDesc&, const char*) override {
    log(30);
    return allowHeightFields;
  }
  void onCreateFailed(unsigned, NxSceneDesc&, const char*) override { log(32); }
  void onCreateFailed(NxJointDesc&, const char* p) override { log(34, p); }
  void onCreateFailed(NxActorDesc&, const char* p) override { log(37, p); }
  void onCreateFailed(NxSimpleTriangleMesh&, const char*) override { log(45); }
  void onCreateFailed(NxHeightFieldDesc&, const char*) override { log(46); }

  std::vector<NxActor*> created;
};
