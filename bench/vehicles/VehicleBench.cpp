// 20 buggies driven on flat ground for four seconds: through the vehicle
// simulation on the physics layer (swept capsule wheels, contact reports to
// the vehicles), and the same chassis on Bullet's raycast vehicle in plain
// Bullet with the same wheels, springs and engine force.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "bench/BenchMain.h"

#include "PhysX/CommonCode/Vehicles/Vehicle.h"
#include "tests/vehicles/VehicleTestUtil.h"

namespace {

const int kVehicles = 20;
// 240 steps of 1/60 s make the four seconds of driving. Both runs switch the drive on after step
// 30, so 209 of the steps are driven.
const int kSteps = 240;
const float kDt = 1.0f / 60.0f;

// Start places on a grid of five columns, 6 apart, shared by both runs so they begin alike. The
// row comes from integer division before the cast: i = 7 is column 2, row 1, which gives (0, 1,
// -6).
NxVec3 Place(int i) { return NxVec3(float(i % 5) * 6.0f - 12, 1, float(i / 5) * 6.0f - 12); }

// Hands a contact to the vehicle in the pair, with its index there so it can tell its own side.
// The cast needs userData of every actor in group 6 to be its Vehicle, so nothing else may be put
// in that group.
struct WheelContacts : NxUserContactReport {
  void onContactNotify(NxContactPair& pair, NxU32) override {
    for (int i = 0; i < 2; ++i)
      if (pair.actors[i] && pair.actors[i]->getGroup() == 6)
        static_cast<Vehicle*>(pair.actors[i]->userData)->handleContactPair(pair, i);
  }
};

// Each iteration builds its own SDK, scene and buggies with the timer paused, so no state carries
// over and setup stays out of the measured steps.
void LayerRun(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxSceneDesc sd;
    sd.gravity = NxVec3(0, -9.81f, 0);
    NxScene* scene = sdk->createScene(sd);
    WheelContacts contacts;
    scene->setUserContactReport(&contacts);
    // Contacts are reported just for group pairs flagged here. The numbers must match the group
    // given to the bodies and the ground below, or the wheels get no contact reports.
    scene->setActorGroupPairFlags(6, 1, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH);
    NxBoxShapeDesc ground;
    ground.dimensions = NxVec3(200, 1, 200);
    NxActorDesc gd;
    gd.shapes.push_back(&ground);
    // Box dimensions are half sizes, so a centre at -1 puts the top of the ground at height 0.
    gd.globalPose.t = NxVec3(0, -1, 0);
    gd.group = 1;
    scene->createActor(gd);
    std::vector<Vehicle*> vehicles;
    for (int i = 0; i < kVehicles; ++i) {
      VehicleTestBuggy buggy(Place(i));
      Vehicle* v = NxAllVehicles::createVehicle(scene, buggy.desc);
      v->body->setGroup(6);
      v->active = true;
      vehicles.push_back(v);
    }
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) {
      // Controls are set before the vehicle update, which comes before the physics step, so each
      // step runs with that step's input.
      for (Vehicle* v : vehicles) v->control(0, false, s > 30 ? 1.0f : 0.0f, false, false);
      NxAllVehicles::updateAllVehicles(kDt);
      scene->simulate(kDt);
      // Waits for the step to finish, so its whole cost is timed and the next update sees its
      // results.
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    state.PauseTiming();
    benchmark::DoNotOptimize(vehicles[0]->getDriveSpeed());
    NxAllVehicles::releaseAllVehicles(scene);
    sdk->release();
    // The timer must be running when the loop body ends, because the library stops it itself after
    // the last iteration.
    state.ResumeTiming();
  }
}

void BulletRun(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher(&config);
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
    world.setGravity(btVector3(0, -9.81f, 0));
    btBoxShape groundShape(btVector3(200, 1, 200));
    btRigidBody ground(0, nullptr, &groundShape);
    ground.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -1, 0)));
    world.addRigidBody(&ground);
    btBoxShape chassisShape(btVector3(1.0f, 0.3f, 0.6f));
    btVector3 inertia;
    chassisShape.calculateLocalInertia(800, inertia);
    btDefaultVehicleRaycaster raycaster(&world);
    btRaycastVehicle::btVehicleTuning tuning;
    // 7500 * 0.65 / 0.3 is 16250; over 800 and times 4 that is 81.25. Bullet multiplies stiffness
    // by the chassis mass itself, hence the division by 800.
    tuning.m_suspensionStiffness = 7500.0f * (0.3f + 0.35f) / 0.3f / 800 * 4;  // per unit of mass share
    tuning.m_suspensionDamping = 2.3f;
    tuning.m_suspensionCompression = 4.4f;
    tuning.m_frictionSlip = 1.0f;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    // The world and the vehicles keep plain pointers to these objects, so each is allocated on its
    // own and stays put when a vector grows.
    std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
    for (int i = 0; i < kVehicles; ++i) {
      const NxVec3 p = Place(i);
      motions.emplace_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z))));
      bodies.emplace_back(new btRigidBody(800, motions.back().get(), &chassisShape, inertia));
      bodies.back()->setActivationState(DISABLE_DEACTIVATION);
      world.addRigidBody(bodies.back().get());
      vehicles.emplace_back(new btRaycastVehicle(tuning, bodies.back().get(), &raycaster));
      btRaycastVehicle& v = *vehicles.back();
      v.setCoordinateSystem(2, 1, 0);  // right z, up y, forward x
      // The rear pair comes first, so w >= 2 marks the front wheels.
      const float x[4] = {-1.0f, -1.0f, 1.0f, 1.0f}, z[4] = {-0.7f, 0.7f, -0.7f, 0.7f};
      for (int w = 0; w < 4; ++w)
        v.addWheel(btVector3(x[w], -0.2f, z[w]), btVector3(0, -1, 0), btVector3(0, 0, 1), 0.3f, 0.35f, tuning, w >= 2);
      world.addAction(&v);
    }
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) {
      // All four wheels are driven, each with 8000 / 4 / 0.35 / 4, about 1429.
      for (auto& v : vehicles)
        for (int w = 0; w < 4; ++w) v->applyEngineForce(s > 30 ? 8000.0f / 4 / 0.35f / 4 : 0.0f, w);
      // Zero substeps makes Bullet advance by exactly the time given, one step a call, as the
      // other run does.
      world.stepSimulation(kDt, 0, kDt);
    }
    state.PauseTiming();
    benchmark::DoNotOptimize(vehicles[0]->getCurrentSpeedKmHour());
    // The bodies are declared after the world and so destroyed before it; they must be taken out
    // first, or the world's destructor would reach freed bodies.
    for (auto& v : vehicles) world.removeAction(v.get());
    for (auto& b : bodies) world.removeRigidBody(b.get());
    world.removeRigidBody(&ground);
    state.ResumeTiming();
  }
}

BENCHMARK(LayerRun)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BulletRun)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [&](RatioReporter& reporter) {
    std::printf("%d buggies driven on flat ground, %d steps each\n", kVehicles, kSteps);
    // These strings repeat the function names that BENCHMARK registers; rename them together.
    reporter.Print("vehicles", "LayerRun", "BulletRun", 1.5);
  });
}
