#pragma once
// The rest of the game's road after a physics scene file was read: the collection
// is instantiated into a running scene with the game's answers (actors only with
// user properties, no cloths, soft bodies or fluids) and the scene takes a step.
#include "PhysX/Nx/NxPhysics.h"
#include "SceneIO/ScnCollection.h"

namespace fuzz_scene {

class GameAnswers : public SCN_userNotify {
 public:
  using SCN_userNotify::onBeforeCreate;
  bool onBeforeCreate(NxActorDesc&, const char* props) override { return props && *props; }
  bool onBeforeCreate(NxClothDesc&, const char*) override { return false; }
  bool onBeforeCreate(NxSoftBodyDesc&, const char*) override { return false; }
  bool onBeforeCreate(NxFluidDesc&, const char*) override { return false; }
};

inline void InstantiateAndStep(SCN::ScnPhysicsCollection* c) {
  if (!c) return;
  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
  if (!sdk) return;
  NxSceneDesc desc;
  desc.gravity = NxVec3(0, -9.81f, 0);
  NxScene* scene = sdk->createScene(desc);
  GameAnswers game;
  SCN::instantiateCollection(c, sdk, scene, nullptr, &game);
  scene->simulate(1.0f / 60.0f);
  scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
  sdk->release();
}

}  // namespace fuzz_scene
