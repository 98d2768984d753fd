// 1,000 boxes falling onto a triangle-mesh floor, stepped through the physics
// layer and through Bullet directly with the same settings, in two scenes:
// plain, and with the layer's reporting on (contact reports on every pair, a
// trigger volume the boxes fall through, a contact-modify callback) against
// Bullet with a contact-added callback, a ghost object and the same
// bookkeeping of touching pairs and overlaps done by hand.
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bench/BenchMain.h"

#include "PhysX/CommonCode/Stream.h"
#include "PhysX/Nx/NxCooking.h"
#include "PhysX/Nx/NxPhysics.h"

namespace {

const int kGrid = 40;        // floor quads per side, 1 m each
const int kSteps = 240;      // four seconds at 60 Hz
const float kDt = 1.0f / 60.0f;
const float kHalf = 0.25f;   // box half extent
const float kDensity = 100;

// A 40 m square centred on the origin, with 41 x 41 points and 3,200 triangles. Heights follow a
// repeating pattern from 0 to 0.2 m, so the floor is not flat.
struct Floor {
  std::vector<NxVec3> points;
  std::vector<NxU32> triangles;
  Floor() {
    for (int z = 0; z <= kGrid; ++z)
      for (int x = 0; x <= kGrid; ++x)
        points.emplace_back(x - kGrid / 2.0f, 0.05f * ((x * 7 + z * 3) % 5), z - kGrid / 2.0f);
    for (int z = 0; z < kGrid; ++z)
      for (int x = 0; x < kGrid; ++x) {
        // Rows are 41 points long, so the quad at x 2, z 1 has a = 43, b = 44, c = 84 and d = 85.
        // Both triangles are wound so that their normals point up.
        NxU32 a = z * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
        triangles.insert(triangles.end(), {a, c, b, b, c, d});
      }
  }
};
// Built on first use and kept until the program ends. Both engines read the same arrays, and
// Bullet's mesh only points into them, so they must not change or move during a run.
const Floor& TheFloor() {
  static Floor f;
  return f;
}

// Ten layers of 10 x 10 boxes. Box 234 has x 4, z 3 and layer 2, so it starts at (-1.5, 4.4, -3).
// The spacing is wider than the 0.5 m boxes, so none touch at the start.
NxVec3 BoxPosition(int i) {
  int x = i % 10, z = (i / 10) % 10, y = i / 100;
  return NxVec3((x - 5) * 1.5f, 2.0f + y * 1.2f, (z - 5) * 1.5f);
}

// The trigger slab the boxes fall through, between the lowest boxes and the floor.
const NxVec3 kTriggerCentre(0, 1.2f, 0);
// The slab spans heights 1.0 to 1.4. The lowest boxes start with their undersides at 1.75 and the
// floor peaks at 0.2, so every box begins outside it.
const NxVec3 kTriggerHalf(9, 0.2f, 9);

// What both sides do with the reports: count the events and read every point.
struct Bookkeeping {
  uint64_t starts = 0, touches = 0, ends = 0, points = 0, enters = 0, leaves = 0, stays = 0, modified = 0;
  double separation = 0;
};

struct LayerReports : NxUserContactReport, NxUserTriggerReport, NxUserContactModify {
  Bookkeeping book;
  // One call can carry several events, so each bit is tested separately. The iterator has to be
  // advanced in pair, patch, point order, and separation is read only after goNextPoint succeeds.
  void onContactNotify(NxContactPair& pair, NxU32 events) override {
    if (events & NX_NOTIFY_ON_START_TOUCH) ++book.starts;
    if (events & NX_NOTIFY_ON_TOUCH) ++book.touches;
    if (events & NX_NOTIFY_ON_END_TOUCH) ++book.ends;
    NxContactStreamIterator it(pair.stream);
    while (it.goNextPair())
      while (it.goNextPatch())
        while (it.goNextPoint()) {
          ++book.points;
          book.separation += it.getSeparation();
        }
  }
  void onTrigger(NxShape&, NxShape&, NxTriggerFlag status) override {
    if (status & NX_TRIGGER_ON_ENTER) ++book.enters;
    if (status & NX_TRIGGER_ON_LEAVE) ++book.leaves;
    if (status & NX_TRIGGER_ON_STAY) ++book.stays;
  }
  bool onContactConstraint(NxU32&, const NxShape*, const NxShape*, const NxU32, const NxU32,
                           NxContactCallbackData&) override {
    // Only counts; the callback data is left as it came.
    ++book.modified;
    return true;
  }
};

// Builds a new SDK and scene for each iteration, so all start from the same state. The reports
// object lives outside the loop, so its totals cover all iterations and are divided by their
// number at the end.
void LayerRun(benchmark::State& state, bool reporting) {
  LayerReports reports;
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
    // Multiplying makes the sliding friction of any pair 0.5 x 0.5 = 0.25, the value the Bullet
    // side writes directly.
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
    // The mesh is cooked into memory and read straight back to create it, all while the clock is
    // stopped.
    NxCookTriangleMesh(md, buf);
    MemoryReadBuffer read(buf.data, buf.currentSize);
    NxTriangleMeshShapeDesc floorShape;
    floorShape.meshData = sdk->createTriangleMesh(read);
    NxActorDesc floorActor;
    floorActor.shapes.push_back(&floorShape);
    scene->createActor(floorActor);
    if (reporting) {
      scene->setUserContactReport(&reports);
      scene->setUserTriggerReport(&reports);
      scene->setUserContactModify(&reports);
      // No actor here is given a group, so the pair 0, 0 covers boxes against boxes and boxes
      // against the floor.
      scene->setActorGroupPairFlags(0, 0,
                                    NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_ON_END_TOUCH |
                                        NX_NOTIFY_CONTACT_MODIFICATION);
      NxBoxShapeDesc slab;
      slab.dimensions = kTriggerHalf;
      slab.shapeFlags |= NX_TRIGGER_ENABLE;
      NxActorDesc trigger;
      trigger.shapes.push_back(&slab);
      trigger.globalPose.t = kTriggerCentre;
      scene->createActor(trigger);
    }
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
    // In variable mode each simulate call is a single step of the time passed in, which matches
    // Bullet's call without substeps.
    scene->setTiming(kDt, 1, NX_TIMESTEP_VARIABLE);
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) {
      scene->simulate(kDt);
      scene->flushStream();
      // Passing true waits for the step to finish, so its whole cost and the reports fall inside
      // the measured time.
      scene->fetchResults(NX_RIGID_BODY_FINISHED, true);
    }
    state.PauseTiming();
    sdk->release();
    state.ResumeTiming();
  }
  if (reporting) {
    state.counters["contact_points"] = double(reports.book.points) / double(state.iterations());
    state.counters["trigger_enters"] = double(reports.book.enters) / double(state.iterations());
  }
}

// Bullet's own way to the same reports: a contact-added callback, a ghost
// object for the trigger, and the touching pairs and overlaps of each step
// compared with the step before.
Bookkeeping g_bulletBook;
// Bullet multiplies the friction of the two bodies, which for two boxes would give 0.25 x 0.25 =
// 0.0625; writing 0.25 here gives the layer's combined value. It is called only for contacts with
// a body that carries the custom material flag.
bool BulletContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*,
                        int, int) {
  ++g_bulletBook.modified;
  cp.m_combinedFriction = 0.25f;
  return true;
}

struct PairKeyHash {
  // Order matters: (a, b) and (b, a) are different keys, so whoever builds a key must put the same
  // object first each time.
  size_t operator()(const std::pair<const void*, const void*>& p) const {
    size_t h = reinterpret_cast<uintptr_t>(p.first) * 0x9E3779B97F4A7C15ull;
    return h ^ (reinterpret_cast<uintptr_t>(p.second) + 0x7F4A7C15ull + (h << 6) + (h >> 2));
  }
};
using PairSet = std::unordered_set<std::pair<const void*, const void*>, PairKeyHash>;

// Keeps the pairs of the last step beside those of the current one. An instance belongs to one
// world and starts empty with it, while the counts go to g_bulletBook and last across iterations.
struct BulletReports {
  struct Point {
    btVector3 pos;
    btScalar separation, force;
  };
  PairSet touching, touchingNow, overlaps, overlapsNow;
  std::unordered_map<std::pair<const void*, const void*>, std::vector<Point>, PairKeyHash> points;
  btAlignedObjectArray<btPersistentManifold*> manifolds;

  // Has to run once after each step, since starts, ends, enters and leaves are differences between
  // neighbouring calls. A pair touching for three steps gives 1 start, 3 touches and 1 end.
  void AfterStep(btDiscreteDynamicsWorld& world, btPairCachingGhostObject& ghost, btScalar dt) {
    Bookkeeping& book = g_bulletBook;
    btDispatcher* dispatcher = world.getDispatcher();
    touchingNow.clear();
    points.clear();
    for (int i = 0, n = dispatcher->getNumManifolds(); i < n; ++i) {
      btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
      // A manifold can exist while the bounding boxes overlap and nothing touches yet, so empty
      // ones are no contact.
      if (m->getNumContacts() == 0) continue;
      // The trigger is handled further down; without this, boxes passing through it would count as
      // touching pairs.
      if (m->getBody0() == &ghost || m->getBody1() == &ghost) continue;
      const std::pair<const void*, const void*> key(m->getBody0(), m->getBody1());
      touchingNow.insert(key);
      // Points from several manifolds of the same two bodies gather under one key, so a pair
      // counts as one touch per step.
      std::vector<Point>& pts = points[key];
      for (int p = 0; p < m->getNumContacts(); ++p) {
        const btManifoldPoint& cp = m->getContactPoint(p);
        // The solver gives an impulse over the step; dividing by dt turns it into a force.
        pts.push_back({cp.getPositionWorldOnB(), cp.getDistance(), cp.getAppliedImpulse() / dt});
      }
    }
    for (const auto& kv : points) {
      // touching still holds the previous step here, so the swap must wait until both starts and
      // ends are counted.
      if (!touching.count(kv.first)) ++book.starts;
      ++book.touches;
      for (const Point& p : kv.second) {
        ++book.points;
        book.separation += p.separation;
      }
    }
    for (const auto& k : touching)
      if (!touchingNow.count(k)) ++book.ends;
    touching.swap(touchingNow);

    overlapsNow.clear();
    // The ghost's own cache lists objects whose bounding boxes overlap it, which is only a first
    // guess at a real overlap.
    btBroadphasePairArray& pairs = ghost.getOverlappingPairCache()->getOverlappingPairArray();
    for (int i = 0; i < pairs.size(); ++i) {
      // The world's narrow phase of the pair tells whether the shapes overlap.
      const btBroadphasePair* pair = world.getPairCache()->findPair(pairs[i].m_pProxy0, pairs[i].m_pProxy1);
      if (!pair || !pair->m_algorithm) continue;
      // getAllContactManifolds appends to the array, so it is emptied for each pair; resizing to
      // zero keeps its memory.
      manifolds.resize(0);
      pair->m_algorithm->getAllContactManifolds(manifolds);
      for (int j = 0; j < manifolds.size(); ++j) {
        btPersistentManifold* m = manifolds[j];
        const void* other = m->getBody0() == &ghost ? m->getBody1() : m->getBody0();
        for (int p = 0; p < m->getNumContacts(); ++p)
          if (m->getContactPoint(p).getDistance() <= 0) {
            overlapsNow.insert({&ghost, other});
            break;
          }
      }
    }
    // An enter and a stay exclude each other, unlike starts and touches: a box inside for three
    // steps gives 1 enter, 2 stays and then 1 leave.
    for (const auto& o : overlapsNow) {
      if (overlaps.count(o))
        ++book.stays;
      else
        ++book.enters;
    }
    for (const auto& o : overlaps)
      if (!overlapsNow.count(o)) ++book.leaves;
    overlaps.swap(overlapsNow);
  }
};

void BulletRun(benchmark::State& state, bool reporting) {
  // Cleared once per run and not per iteration, because the counters below divide the totals by
  // the number of iterations.
  g_bulletBook = Bookkeeping{};
  for (auto _ : state) {
    state.PauseTiming();
    gDeactivationTime = 0.4f;  // as the layer sets it
    auto config = std::make_unique<btDefaultCollisionConfiguration>();
    auto dispatcher = std::make_unique<btCollisionDispatcher>(config.get());
    auto broadphase = std::make_unique<btDbvtBroadphase>();
    auto solver = std::make_unique<btSequentialImpulseConstraintSolver>();
    // The world keeps plain pointers to the four objects above. They are declared first so that
    // they are destroyed after it.
    auto world = std::make_unique<btDiscreteDynamicsWorld>(dispatcher.get(), broadphase.get(), solver.get(), config.get());
    world->setGravity(btVector3(0, -9.81f, 0));
    btGhostPairCallback ghostPairs;
    btBoxShape ghostShape(btVector3(kTriggerHalf.x, kTriggerHalf.y, kTriggerHalf.z));
    btPairCachingGhostObject ghost;
    BulletReports reports;
    // The callback is global to the process, so the plain scene must clear it rather than rely on
    // its state.
    gContactAddedCallback = nullptr;
    if (reporting) {
      // Without this callback the ghost's own pair cache stays empty, so it has to be in place
      // before the ghost joins the world.
      broadphase->getOverlappingPairCache()->setInternalGhostPairCallback(&ghostPairs);
      ghost.setCollisionShape(&ghostShape);
      ghost.setWorldTransform(
          btTransform(btMatrix3x3::getIdentity(), btVector3(kTriggerCentre.x, kTriggerCentre.y, kTriggerCentre.z)));
      // Contacts are still computed for the ghost but not solved, so the boxes fall through it.
      ghost.setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE);
      world->addCollisionObject(&ghost, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
      gContactAddedCallback = BulletContactAdded;
    }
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
    // A mass of zero makes the floor a static body.
    btRigidBody floor(btRigidBody::btRigidBodyConstructionInfo(0, &floorMotion, &floorShape));
    floor.setFriction(1.0f);
    floor.setRestitution(0);
    world->addRigidBody(&floor);
    btBoxShape boxShape(btVector3(kHalf, kHalf, kHalf));
    // Volume 8 x 0.25 cubed is 0.125, so each box weighs 12.5 kg, the same as the layer gets from
    // the density.
    const float mass = kDensity * 8 * kHalf * kHalf * kHalf;
    btVector3 inertia;
    boxShape.calculateLocalInertia(mass, inertia);
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btRigidBody>> bodies;
    for (int i = 0; i < 1000; ++i) {
      NxVec3 p = BoxPosition(i);
      motions.emplace_back(new btDefaultMotionState(btTransform(btMatrix3x3::getIdentity(), btVector3(p.x, p.y, p.z))));
      btRigidBody::btRigidBodyConstructionInfo ci(mass, motions.back().get(), &boxShape, inertia);
      // Bullet multiplies this by the floor's friction of 1.0, so box against floor ends at 0.25.
      ci.m_friction = 0.5f * 0.5f;
      ci.m_restitution = 0;
      ci.m_angularDamping = 0.05f;
      bodies.emplace_back(new btRigidBody(ci));
      bodies.back()->setSleepingThresholds(0.15f, 0.14f);
      if (reporting)
        bodies.back()->setCollisionFlags(bodies.back()->getCollisionFlags() |
                                         btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
      world->addRigidBody(bodies.back().get());
    }
    state.ResumeTiming();
    for (int s = 0; s < kSteps; ++s) {
      // Zero substeps makes Bullet take exactly one step of kDt, with no leftover time carried
      // over and no interpolation.
      world->stepSimulation(kDt, 0, kDt);
      // Runs inside the measured time, because the layer's own reporting is measured too.
      if (reporting) reports.AfterStep(*world, ghost, kDt);
    }
    state.PauseTiming();
    // The bodies, floor and ghost are declared after the world and so are destroyed before it.
    // They have to be taken out first, or the world's destructor would reach objects that are
    // gone.
    for (auto& b : bodies) world->removeRigidBody(b.get());
    world->removeRigidBody(&floor);
    if (reporting) world->removeCollisionObject(&ghost);
    gContactAddedCallback = nullptr;
    state.ResumeTiming();
  }
  if (reporting) {
    state.counters["contact_points"] = double(g_bulletBook.points) / double(state.iterations());
    state.counters["trigger_enters"] = double(g_bulletBook.enters) / double(state.iterations());
  }
}

void LayerScene(benchmark::State& state) { LayerRun(state, false); }
void BulletScene(benchmark::State& state) { BulletRun(state, false); }
void LayerSceneReporting(benchmark::State& state) { LayerRun(state, true); }
void BulletSceneReporting(benchmark::State& state) { BulletRun(state, true); }

// A fixed count gives all four scenes the same work: 5 iterations of 240 steps.
BENCHMARK(LayerScene)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BulletScene)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LayerSceneReporting)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BulletSceneReporting)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [&](RatioReporter& reporter) {
    std::printf("1,000 boxes on a triangle-mesh floor, %d steps each\n", kSteps);
    // These strings repeat the registered function names, so renaming a benchmark means changing
    // them here as well.
    reporter.Print("physics_plain", "LayerScene", "BulletScene", 1.1);
    reporter.Print("physics_reporting", "LayerSceneReporting", "BulletSceneReporting", 1.1);
  });
}
