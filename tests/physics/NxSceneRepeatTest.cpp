// A scene made after other scenes of the process were made, stepped and
// released steps exactly as the same scene made first: nothing of a released
// scene (its collision library's pair cache, solver, pools, id counters, the
// rest time before sleep) reaches the next one, so a level played after
// another moves its bodies as when it is the first level of the run.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "PhysX/CommonCode/Stream.h"
#include "PhysX/Nx/NxController.h"
#include "PhysX/Nx/NxCooking.h"
#include "PhysX/Nx/NxPhysics.h"
#include "tests/physics/CookedMeshes.h"

namespace {

using Trace = std::vector<unsigned char>;

struct NoReports : NxUserContactReport {
  int calls = 0;
  void onContactNotify(NxContactPair&, NxU32) override { ++calls; }
};

class SceneBuilder {
 public:
  explicit SceneBuilder(NxScene* s) : scene(s) {}

  NxActor* Ground() {
    NxPlaneShapeDesc plane;
    NxActorDesc ad;
    ad.shapes.push_back(&plane);
    return scene->createActor(ad);
  }
  // A bumpy field of triangles (a cooked mesh) beside the plane, 1 cm above it.
  NxActor* Terrain(const NxVec3& at, int cells) {
    std::vector<NxVec3> pts;
    std::vector<NxU32> tris;
    for (int z = 0; z <= cells; ++z)
      for (int x = 0; x <= cells; ++x)
        pts.emplace_back(0.5f * x, 0.01f + 0.08f * ((x * 7 + z * 3) % 5) / 4.0f, 0.5f * z);
    for (int z = 0; z < cells; ++z)
      for (int x = 0; x < cells; ++x) {
        const NxU32 i = NxU32(z * (cells + 1) + x), j = i + NxU32(cells + 1);
        for (NxU32 k : {i, j, i + 1, i + 1, j, j + 1}) tris.push_back(k);
      }
    NxTriangleMeshShapeDesc md;
    md.meshData = CookTriangleMesh(scene->getPhysicsSDK(), pts, tris);
    EXPECT_NE(md.meshData, nullptr);
    NxActorDesc ad;
    ad.shapes.push_back(&md);
    ad.globalPose.t = at;
    return scene->createActor(ad);
  }
  // A rock: the convex hull of a few points.
  NxActor* Rock(const NxVec3& pos, const NxVec3& velocity) {
    std::vector<NxVec3> pts = {NxVec3(-0.3f, 0, -0.2f), NxVec3(0.35f, 0.05f, -0.25f), NxVec3(0, 0.4f, 0),
                               NxVec3(0.1f, -0.1f, 0.3f), NxVec3(-0.2f, 0.2f, 0.25f), NxVec3(0.3f, 0.3f, 0.2f)};
    NxConvexShapeDesc shape;
    shape.meshData = CookConvexHull(scene->getPhysicsSDK(), pts);
    EXPECT_NE(shape.meshData, nullptr);
    NxBodyDesc body;
    body.linearVelocity = velocity;
    NxActorDesc ad;
    ad.body = &body;
    ad.density = 8;
    ad.shapes.push_back(&shape);
    ad.globalPose.t = pos;
    ad.group = 2;
    return scene->createActor(ad);
  }
  NxActor* Box(const NxVec3& pos, const NxVec3& half, const NxVec3& velocity, NxReal turn,
               NxMaterialIndex material = 0) {
    NxBoxShapeDesc box;
    box.dimensions = half;
    box.materialIndex = material;
    NxBodyDesc body;
    body.linearVelocity = velocity;
    body.angularVelocity = NxVec3(0, turn, turn * 0.5f);
    NxActorDesc ad;
    ad.body = &body;
    ad.density = 10;
    ad.shapes.push_back(&box);
    ad.globalPose.t = pos;
    ad.group = 2;
    return scene->createActor(ad);
  }
  NxActor* Ball(const NxVec3& pos, NxReal radius, const NxVec3& velocity) {
    NxSphereShapeDesc sphere;
    sphere.radius = radius;
    NxBodyDesc body;
    body.linearVelocity = velocity;
    NxActorDesc ad;
    ad.body = &body;
    ad.density = 5;
    ad.shapes.push_back(&sphere);
    ad.globalPose.t = pos;
    ad.group = 2;
    return scene->createActor(ad);
  }
  NxActor* Link(const NxVec3& pos) {
    NxCapsuleShapeDesc capsule;
    capsule.radius = 0.08f;
    capsule.height = 0.3f;
    capsule.localPose.M.rotX(1.5707963f);  // lying along z, the chain's direction
    NxBodyDesc body;
    NxActorDesc ad;
    ad.body = &body;
    ad.density = 20;
    ad.shapes.push_back(&capsule);
    ad.globalPose.t = pos;
    ad.group = 3;
    return scene->createActor(ad);
  }
  // A chain of `links` capsules along +z from `start`, hung at its first end
  // on the world: it swings down and lashes what stands below.
  void Chain(const NxVec3& start, int links, bool spherical) {
    NxActor* before = nullptr;
    for (int i = 0; i < links; ++i) {
      NxActor* link = Link(start + NxVec3(0, 0, 0.5f * i + 0.25f));
      const NxVec3 anchor = start + NxVec3(0, 0, 0.5f * i);
      if (spherical) {
        NxSphericalJointDesc j;
        j.actor[0] = link;
        j.actor[1] = before;
        NxJointDesc_SetGlobalAnchor(j, anchor);
        EXPECT_NE(scene->createJoint(j), nullptr);
      } else {
        NxRevoluteJointDesc j;
        j.actor[0] = link;
        j.actor[1] = before;
        NxJointDesc_SetGlobalAnchor(j, anchor);
        j.setGlobalAxis(NxVec3(1, 0, 0));
        EXPECT_NE(scene->createJoint(j), nullptr);
      }
      before = link;
    }
  }

  // A walker: a character controller pushed along x each step.
  void Walker(const NxVec3& at, const NxVec3& stepMove) {
    if (!controllers) controllers = NxCreateControllerManager(nullptr);
    NxCapsuleControllerDesc d;
    d.position.set(at.x, at.y, at.z);
    d.radius = 0.3f;
    d.height = 1.0f;
    NxController* c = controllers->createController(scene, d);
    EXPECT_NE(c, nullptr);
    everyStep.push_back([c, stepMove] {
      NxU32 flags = 0;
      c->move(stepMove, 0xFFFFFFFFu, 0.0001f, flags);
    });
  }

  NxScene* scene;
  NxControllerManager* controllers = nullptr;
  std::vector<std::function<void()>> everyStep;
};

// Makes an SDK and a scene with a sliding material and contact reports
// between the bodies, lets `build` fill it, steps it `steps` times (steps of
// 1/60 s, or the game's frames of 1/30 s as the game's physics steps them)
// and returns the bytes of every dynamic actor's pose and velocities after
// each step. The SDK goes with the run.
Trace RunScene(const std::function<void(SceneBuilder&)>& build, int steps, bool gameFrames) {
  NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
  EXPECT_NE(sdk, nullptr);
  if (!sdk) return {};
  NoReports reports;
  NxSceneDesc sd;
  sd.gravity = NxVec3(0, -9.81f, 0);
  sd.userContactReport = &reports;
  NxScene* scene = sdk->createScene(sd);
  scene->setTiming(1.0f / 60.0f, 8, NX_TIMESTEP_FIXED);
  NxMaterialDesc slippery;
  slippery.dynamicFriction = 0.15f;
  slippery.staticFriction = 0.2f;
  slippery.restitution = 0.3f;
  scene->createMaterial(slippery);
  for (NxActorGroup a : {0, 2, 3})
    for (NxActorGroup b : {0, 2, 3}) scene->setActorGroupPairFlags(a, b, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH);
  SceneBuilder builder(scene);
  build(builder);
  Trace trace;
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    trace.insert(trace.end(), b, b + n);
  };
  for (int i = 0; i < steps; ++i) {
    for (auto& f : builder.everyStep) f();
    if (gameFrames) {
      scene->setTiming(1.0f / 30.0f, 1, NX_TIMESTEP_VARIABLE);
      scene->simulate(1.0f / 30.0f);
    } else {
      scene->simulate(1.0f / 60.0f);
    }
    scene->flushStream();
    scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    for (NxU32 a = 0; a < scene->getNbActors(); ++a) {
      NxActor* actor = scene->getActors()[a];
      if (!actor->isDynamic()) continue;
      const NxMat34 pose = actor->getGlobalPose();
      const NxVec3 v = actor->getLinearVelocity(), w = actor->getAngularVelocity();
      put(&pose, sizeof pose);
      put(&v, sizeof v);
      put(&w, sizeof w);
    }
  }
  EXPECT_GT(reports.calls, 0);
  if (builder.controllers) NxReleaseControllerManager(builder.controllers);
  sdk->release();
  return trace;
}

// Boxes dropped turning onto the ground, sliding on two materials into each
// other, and a jointed chain that swings down onto them.
void BoxesAndChain(SceneBuilder& s) {
  s.Ground();
  s.Box(NxVec3(0, 1.0f, 0), NxVec3(0.5f, 0.5f, 0.5f), NxVec3(2, 0, 0), 1.5f);
  s.Box(NxVec3(3, 0.6f, 0.2f), NxVec3(0.4f, 0.3f, 0.6f), NxVec3(-3, 0, 0), -0.5f, 1);
  s.Box(NxVec3(1.5f, 2.5f, 0.1f), NxVec3(0.3f, 0.3f, 0.3f), NxVec3(0, -1, 0.5f), 3);
  s.Box(NxVec3(-1, 0.3f, 1.5f), NxVec3(0.3f, 0.3f, 0.3f), NxVec3(1, 0, -1), 0, 1);
  s.Chain(NxVec3(1, 2.2f, -1.5f), 6, true);
  s.Terrain(NxVec3(-3, 0, -3), 6);
  s.Rock(NxVec3(-2, 1.5f, -2), NxVec3(0.5f, 0, 0.3f));
  s.Rock(NxVec3(-1.5f, 0.5f, -1), NxVec3(1, 0, 0));
  s.Walker(NxVec3(-2.5f, 1.0f, 0.5f), NxVec3(0.03f, -0.05f, 0));
}

// What ran before in the process: a different scene, made, stepped and released.
const struct {
  const char* name;
  std::function<void(SceneBuilder&)> build;
} kBefore[] = {
    {"a crowd of balls", [](SceneBuilder& s) {
       s.Ground();
       for (int i = 0; i < 40; ++i)
         s.Ball(NxVec3(0.3f * (i % 7), 0.5f + 0.4f * (i / 7), 0.25f * (i % 5)), 0.1f + 0.01f * (i % 4),
                NxVec3(i % 3 - 1.0f, 0, (i % 5) * 0.3f));
     }},
    {"a hinged chain on boxes", [](SceneBuilder& s) {
       s.Ground();
       for (int i = 0; i < 12; ++i) s.Box(NxVec3(0.7f * i, 0.4f, 0), NxVec3(0.2f, 0.4f, 0.2f), NxVec3(), 0.2f * i);
       s.Chain(NxVec3(-0.5f, 1.5f, -2), 9, false);
     }},
    {"the same boxes and chain", BoxesAndChain},
    {"rocks on a field", [](SceneBuilder& s) {
       s.Ground();
       s.Terrain(NxVec3(-1, 0, -1), 10);
       for (int i = 0; i < 10; ++i) s.Rock(NxVec3(0.4f * i, 1 + 0.3f * i, 0.5f * (i % 3)), NxVec3(0.2f * i, 0, 0));
       s.Walker(NxVec3(0, 1, 2), NxVec3(0.05f, -0.05f, 0));
     }},
};

// The step at which two runs of `steps` steps part (-1: they never do).
int PartingStep(const Trace& a, const Trace& b, int steps) {
  if (a.size() != b.size() || a.empty()) return 0;
  size_t at = 0;
  while (at < a.size() && a[at] == b[at]) ++at;
  return at == a.size() ? -1 : int(at / (a.size() / size_t(steps)));
}

TEST(NxSceneRepeat, AStepRunAfterAnotherSceneIsBitIdenticalToTheFirstRun) {
  const int kSteps = 240;
  // Fixed steps of 1/60 s, and the game's frames of 1/30 s (each cut into
  // two steps of the collision library).
  for (const bool gameFrames : {false, true}) {
    SCOPED_TRACE(gameFrames ? "game frames" : "fixed steps");
    const Trace first = RunScene(BoxesAndChain, kSteps, gameFrames);
    ASSERT_FALSE(first.empty());
    for (const auto& before : kBefore) {
      SCOPED_TRACE(before.name);
      RunScene(before.build, 120, gameFrames);
      EXPECT_EQ(PartingStep(first, RunScene(BoxesAndChain, kSteps, gameFrames), kSteps), -1);
    }
  }
}

}  // namespace
