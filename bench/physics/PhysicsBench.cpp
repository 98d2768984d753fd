// 1,000 boxes falling onto a triangle-mesh floor, stepped through the physics
// layer and through Bullet directly with the same settings; prints the layer's
// overhead as a ratio of the two (goal: under 1.2).
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PhysX/CommonCode/Stream.h"
#include "PhysX/Nx/NxCooking.h"
#include "PhysX/Nx/NxPhysics.h"

namespace {

const int kGrid = 40;        // floor quads per side, 1 m each
const int kSteps = 240;      // four seconds at 60 Hz
const float kDt = 1.0f / 60.0f;
const float kHalf = 0.25f;   // box half extent
const float kDensity = 100;

struct Floor {
  std::vector<NxVec3> points;
  std::vector<NxU32> triangles;
  Floor() {
    for (int z = 0; z <= kGrid; ++z)
      for (int x = 0; x <= kGrid; ++x)
        points.emplace_back(x - kGrid / 2.0f, 0.05f * ((x * 7 + z * 3) % 5), z - kGrid / 2.0f);
    for (int z = 0; z < kGrid; ++z)
      for (int x = 0; x < kGrid; ++x) {
        NxU32 a = z * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
        triangles.insert(triangles.end(), {a, c, b, b, c, d});
      }
  }
};
const Floor& TheFloor() {
  static Floor f;
  return f;
}

NxVec3 BoxPosition(int i) {
  int x = i % 10, z = (i / 10) % 10, y = i / 100;
  return NxVec3((x - 5) * 1.5f, 2.0f + y * 1.2f, (z - 5) * 1.5f);
}

void LayerScene(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    NxPhysicsSDK* sdk = NxCreatePhysicsSDK(NX_PHYSICS_SDK_VERSION);
    NxSceneDesc sd;
    sd.gravity = NxVec3(0, -9.81f, 0);
    sd.timeStepMethod = NX_TIMESTEP_VARIABLE;
    NxScene* scene = sdk->createScene(sd);
    NxMaterial* m = scene->getMaterialFromIndex(0);
    m->setRestitution(0);
    m->setDynamicFriction(0.5f);
    m->setFrictionCombineMode(NX_CM_MULTIPLY);
    const Floor& f = TheFloor();
    NxTriangleMeshDesc md;
    md.numVertices = (NxU32)f.points.size();
    md.numTriangles = (NxU32)f.triangles.size() / 3;
    md.pointStrideBytes = sizeof(NxVec3);
    md.triangleStrideBytes = 3 * sizeof(NxU32);
    md.points = f.points.data();
    md.triangles = f.triangles.data();
    MemoryWriteBuffer buf;
    NxCookTriangleMesh(md, buf);
    MemoryReadBuffer read(buf.data, buf.currentSize);
    NxTriangleMeshShapeDesc floorShape;
    floorShape.meshData = sdk->createTriangleMesh(read);
    NxActorDesc floorActor;
    floorActor.shapes.push_back(&floorShape);
    scene->createActor(floorActor);
    for (int i = 0; i < 1000; ++i) {
      NxBoxShapeDesc box;
      box.dimensions = NxVec3(kHalf, kHalf, kHalf);
      NxBodyDesc body;
      NxActorDesc ad;
      ad.body = &body;
      ad.density = kDensity;
      ad.shapes.push_back(&box);
      ad.globalPose.t = BoxPosition(i);
      scene->createActor(ad);
    }
    scene->setTiming(kDt, 1, NX_TIMESTEP_VARIABLE);
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) {
      scene->simulate(kDt);
      scene->flushStream();
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    state.PauseTiming();
    sdk->release();
    state.ResumeTiming();
  }
}

void BulletScene(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    gDeactivationTime = 0.4f;  // as the layer sets it
    auto config = std::make_unique<btDefaultCollisionConfiguration>();
    auto dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    auto broadphase = std::make_unique<btDbvtBroadphase>();
    auto solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    auto world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    world->setGravity(btVector3(0, -9.81f, 0));
    const Floor& f = TheFloor();
    btIndexedMesh part;
    part.m_numTriangles = (int)f.triangles.size() / 3;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(f.triangles.data());
    part.m_triangleIndexStride = 3 * sizeof(NxU32);
    part.m_numVertices = (int)f.points.size();
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(f.points.data());
    part.m_vertexStride = sizeof(NxVec3);
    btTriangleIndexVertexArray array;
    array.addIndexedMesh(part, PHY_INTEGER);
    btBvhTriangleMeshShape floorShape(&array, true);
    btDefaultMotionState floorMotion;
    btRigidBody floor(btRigidBody::btRigidBodyConstructionInfo(0, &floorMotion, &floorShape));
    floor.setFriction(1.0f);
    floor.setRestitution(0);
    world->addRigidBody(&floor);
    btBoxShape boxShape(btVector3(kHalf, kHalf, kHalf));
    const float mass = kDensity * 8 * kHalf * kHalf * kHalf;
    btVector3 inertia;
    boxShape.calculateLocalInertia(mass, inertia);
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < 1000; ++i) {
      NxVec3 p = BoxPosition(i);
      motions.emplace_back(new btDefaultMotionState(btTransform(btMatrix3x3::getIdentity(), btVector3(p.x, p.y, p.z))));
      btRigidBody::btRigidBodyConstructionInfo ci(mass, motions.back().get(), &boxShape, inertia);
      ci.m_friction = 0.5f * 0.5f;
      ci.m_restitution = 0;
      ci.m_angularDamping = 0.05f;
      bodies.emplace_back(new btRigidBody(ci));
      bodies.back()->setSleepingThresholds(0.15f, 0.14f);
      world->addRigidBody(bodies.back().get());
    }
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) world->stepSimulation(kDt, 0, kDt);
    state.PauseTiming();
    for (auto& b : bodies) world->removeRigidBody(b.get());
    world->removeRigidBody(&floor);
    state.ResumeTiming();
  }
}

BENCHMARK(LayerScene)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BulletScene)->Unit(benchmark::kMillisecond)->Iterations(5);

// Keeps each benchmark's mean real time for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double layer = 0, bullet = 0;
  for (const auto& kv : reporter.times) {
    if (kv.first.rfind("LayerScene", 0) == 0) layer = kv.second;
    if (kv.first.rfind("BulletScene", 0) == 0) bullet = kv.second;
  }
  if (layer > 0 && bullet > 0)
    std::printf("layer overhead: %.3fx (1,000 boxes on a triangle-mesh floor, %d steps; goal under 1.2x)\n",
                layer / bullet, kSteps);
  return 0;
}
