/*
 * Gives each derived test its own SDK and scene, so actors do not carry over. The helpers build
 * descriptors on the stack and hand them to the scene, and Run then advances it. TearDown releases
 * the SDK alone, after which the scene and actor pointers must not be used.
 */
#pragma once
// A physics SDK and one scene with gravity, with helpers for ground, boxes and
// stepping at 60 Hz.
#include <gtest/gtest.h>

#include "PhysX/Nx/NxPhysics.h"

class NxFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    ASSERT_NE(sdk, nullptr);
    NxSceneDesc sd;
    sd.gravity = NxVec3(0, -9.81f, 0);
    scene = sdk->createScene(sd);
    ASSERT_NE(scene, nullptr);
  }
  void TearDown() override {
    if (sdk) sdk->release();
  }

  NxActor* Ground(NxCollisionGroup group = 0, NxActorGroup actorGroup = 1) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(50, 1, 50);
    box.group = group;
    NxActorDesc ad;
    ad.shapes.push_back(&box);
    // The slab has a half height of 1, so a centre at y = -1 puts its top at y = 0.
    ad.globalPose.t = NxVec3(0, -1, 0);
    ad.group = actorGroup;
    return scene->createActor(ad);
  }
  // A static box of half extents `half`.
  NxActor* StaticBox(const NxVec3& pos, const NxVec3& half, NxCollisionGroup group = 0) {
    NxBoxShapeDesc b;
    b.dimensions = half;
    b.group = group;
    NxActorDesc ad;
    ad.shapes.push_back(&b);
    ad.globalPose.t = pos;
    return scene->createActor(ad);
  }
  NxActor* Box(const NxVec3& pos, NxReal half = 0.5f, NxCollisionGroup group = 0, NxActorGroup actorGroup = 2) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(half, half, half);
    box.group = group;
    NxBodyDesc body;
    NxActorDesc ad;
    ad.body = &body;
    ad.density = 10;
    ad.shapes.push_back(&box);
    ad.globalPose.t = pos;
    ad.group = actorGroup;
    return scene->createActor(ad);
  }
  // Takes whole steps until the time is reached, so 0.01 seconds still runs one full step and zero
  // runs none. Waiting in fetchResults finishes each step before the next begins.
  void Run(NxReal seconds, NxReal dt = 1.0f / 60.0f) {
    for (NxReal t = 0; t < seconds; t += dt) {
      scene->simulate(dt);
      scene->flushStream();
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
  }

  NxPhysicsSDK* sdk = nullptr;
  NxScene* scene = nullptr;
};
