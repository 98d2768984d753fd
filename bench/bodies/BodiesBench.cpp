// 500 placed crates falling onto a floor: the game's bodies (built by the level
// start, one frame = the scene step, its results, and every body's Draw, which
// syncs its placed model's pose and bounds) against the same boxes in a plain
// btDiscreteDynamicsWorld whose poses are read through their motion states.
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/BenchMain.h"

#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "load3d/LevelMap.h"
#include "load3d/Scene.h"
#include "persons/Model.h"
#include "persons/NakModel.h"

namespace {

const int kBoxes = 500;
const int kFrames = 120;  // two seconds at 60 Hz
const float kDt = 1.0f / 60.0f;
const float kHalf = 25.0f;  // world units
const int kCrateModel = 1;

D3DXVECTOR3 BoxPosition(int i) {
  const int x = i % 10, z = (i / 10) % 10, y = i / 100;
  return D3DXVECTOR3((x - 5) * 75.0f, 100.0f + y * 60.0f, (z - 5) * 75.0f);
}

// The game's side: a crate model, 500 placed crates, the floor, the bodies.
struct GameWorld {
  std::unique_ptr<Physics> physics;
  GameWorld() {
    ClearModelTable();
    auto crate = std::make_unique<Model>();
    crate->loaded = 1;
    crate->name = "crate";
    crate->modelKind = 2;
    crate->mass = 10;
    crate->collisionBoxes[0].used = 1;
    crate->collisionBoxes[0].halfSize = D3DXVECTOR3(kHalf, kHalf, kHalf);
    crate->collisionBoxes[0].index = 0;
    crate->collisionBoxCount = 1;
    g_Models.models[kCrateModel] = std::move(crate);
    g_Models.count = kCrateModel + 1;
    g_NakModels.models.assign(kBoxes, NewNakModel());
    g_Scene.nakPhysics.assign(kBoxes, std::vector<uint8_t>(SCENE_NAK_PHYSICS_SIZE, 0));
    MainMap.boundsMin = D3DXVECTOR3(-100000, -100000, -100000);
    for (int i = 0; i < kBoxes; ++i) {
      NakModel& m = g_NakModels.models[size_t(i)];
      m.active = m.visible = m.dynamic = 1;
      m.model = kCrateModel;
      m.position = Vec3(BoxPosition(i).x, BoxPosition(i).y, BoxPosition(i).z);
      m.scale = Vec3(1, 1, 1);
    }
    PhysicsSetup setup;
    setup.nakModelCount = kBoxes;
    physics = std::make_unique<Physics>(setup);
    NxBoxShapeDesc floor;
    floor.dimensions = NxVec3(50, 1, 50);
    NxActorDesc fd;
    fd.shapes.push_back(&floor);
    fd.globalPose.t = NxVec3(0, -1, 0);
    physics->m_scene->createActor(fd)->setGroup(PAG_TERRAIN);
    CreateLevelDynamicBodies(*physics);
  }
  ~GameWorld() {
    physics.reset();
    g_NakModels.models.clear();
    g_Scene.nakPhysics.clear();
    ClearModelTable();
  }
  [[gnu::noinline]] void Frame() {  // one symbol each, for instruction counts
    physics->simulate(kDt);
    physics->getPhysicsResults();
    for (GameDynamicBody* b : physics->m_gameDynBodies) b->Draw(kDt);
  }
};

// Bullet's side: the same boxes and floor, poses read through motion states.
struct BulletWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btBoxShape box{btVector3(kHalf, kHalf, kHalf) * 0.01f};
  btBoxShape floor{btVector3(50, 1, 50)};
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<btTransform> poses;
  BulletWorld() {
    world.setGravity(btVector3(0, -9.81f, 0));
    // The layer's solver settings: friction in both directions of a contact,
    // kept with the point, and no bounce below 2 m/s (the SDK's bounce threshold).
    world.getSolverInfo().m_solverMode |= SOLVER_USE_2_FRICTION_DIRECTIONS | SOLVER_ENABLE_FRICTION_DIRECTION_CACHING;
    world.getSolverInfo().m_restitutionVelocityThreshold = 2.0f;
    auto add = [&](btCollisionShape* shape, const btVector3& at, btScalar mass) {
      btVector3 inertia(0, 0, 0);
      if (mass > 0) shape->calculateLocalInertia(mass, inertia);
      motions.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), at)));
      bodies.push_back(std::make_unique<btRigidBody>(mass, motions.back().get(), shape, inertia));
      // The game's default material: restitution 0.5 and friction 0.7, multiplied.
      bodies.back()->setRestitution(0.5f);
      bodies.back()->setFriction(0.7f);
      // A game body's defaults: it sleeps below 0.15 m/s and 0.14 rad/s, and
      // its spin decays at the rate 0.05 (as the layer converts it).
      if (mass > 0) {
        bodies.back()->setSleepingThresholds(0.15f, 0.14f);
        bodies.back()->setDamping(0, 1 - std::exp(-0.05f));
      }
      world.addRigidBody(bodies.back().get());
    };
    add(&floor, btVector3(0, -1, 0), 0);
    for (int i = 0; i < kBoxes; ++i) {
      const D3DXVECTOR3 p = BoxPosition(i) * 0.01f;
      add(&box, btVector3(p.x, p.y, p.z), 10);
    }
    poses.resize(motions.size());
  }
  ~BulletWorld() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
  [[gnu::noinline]] void Frame() {  // one symbol each, for instruction counts
    // The layer's rest time before a body sleeps (0.4 s, set around its own
    // steps only), so both sides simulate the same awake bodies.
    const btScalar before = gDeactivationTime;
    gDeactivationTime = 0.4f;
    world.stepSimulation(kDt, 0, kDt);
    gDeactivationTime = before;
    for (size_t i = 0; i < motions.size(); ++i) motions[i]->getWorldTransform(poses[i]);
  }
};

void GameBodies(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<GameWorld>();
    state.ResumeTiming();
    for (int f = 0; f < kFrames; ++f) w->Frame();
    state.PauseTiming();
    state.counters["bodies"] = double(w->physics->m_gameDynBodies.size());
    w.reset();
    state.ResumeTiming();
  }
}

void BulletBodies(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<BulletWorld>();
    state.ResumeTiming();
    for (int f = 0; f < kFrames; ++f) w->Frame();
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
}

}  // namespace

// Five repetitions of each side in random order, so that both sides see the
// same load of the machine (run as two blocks one after the other, they did not).
BENCHMARK(GameBodies)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);
BENCHMARK(BulletBodies)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

int main(int argc, char** argv) {
  return RunBenchmarks(
      argc, argv, [&](RatioReporter& reporter) { reporter.Print("bodies", "GameBodies", "BulletBodies", 1.3); },
      {"--benchmark_enable_random_interleaving=true"});
}
