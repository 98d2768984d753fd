// The movers of 50 AI persons standing on a floor, each update walking the
// root motion of the frame (0.01 m, to and fro) with gravity, against 50 bare
// capsule controllers moved by the same displacements with the same groups.
#include "bench/entity/MoverBench.h"

#include <cmath>
#include <memory>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Entity.h"
#include "Control/GameMgr.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXActors.h"
#include "persons/Person.h"

namespace {

constexpr int MOVERS = 50;
constexpr float DT = 1.0f / 30.0f;

// Physics is declared first and so destroyed last, after the entities and controllers that live in
// its scene.
struct Movers {
  std::unique_ptr<Physics> physics;
  std::vector<std::unique_ptr<Person>> persons;
  std::vector<std::unique_ptr<CEntity>> entities;
  std::vector<NxController*> bare;
  float sign = 1;

  Movers() {
    PhysicsAvailable = 1;
    physics = std::make_unique<Physics>();
    NxBoxShapeDesc floor;
    // Box dimensions are half extents: the floor is 200 by 1 by 200 m, and with its centre at -0.5
    // its top lies at height 0.
    floor.dimensions = NxVec3(100, 0.5f, 100);
    floor.group = NxCollisionGroup(PSG_STATIC);
    NxActorDesc desc;
    desc.shapes.push_back(&floor);
    desc.globalPose.t = NxVec3(0, -0.5f, 0);
    desc.group = NxActorGroup(PAG_TERRAIN);
    physics->m_scene->createActor(desc);
    GetGameClock()->frameDelta = DT;
    for (int i = 0; i < MOVERS; ++i) {
      auto p = std::make_unique<Person>();
      p->active = 1;
      // Ten to a row, 150 units (1.5 m) apart: person 23 stands at x = 450, z = 300.
      p->position = Vec3(float(i % 10) * 150.0f, 0, float(i / 10) * 150.0f);
      auto e = std::make_unique<CEntity>(p.get(), i);
      CMoverAb* m = e->Ability<CMoverAb>(SLOT_MOVER);
      // The mover must be enabled and updated once before its capsule is read for the twin.
      m->Enable();
      m->Update();  // armed
      // The bare twin: the same capsule 40 m aside.
      NxCapsuleControllerDesc c;
      const NxCapsuleController* own = m->Capsule();
      c.position = own->getPosition();
      // The movers' rows span 6 m in z, so the twins stand clear of them and still on the floor,
      // which reaches 100 m.
      c.position.z += 40;
      c.radius = own->getRadius();
      c.height = own->getHeight();
      c.skinWidth = RpgValue(m->Rpg(), "CC_SkinWidth");
      c.stepOffset = own->getStepOffset();
      // The controller takes the slope limit as a cosine, so the value in degrees is converted
      // first: 45 would give about 0.707.
      c.slopeLimit = std::cos(RpgValue(m->Rpg(), "CC_SlopeLimit") * 0.017453292f);
      bare.push_back(physics->m_controllers.manager->createController(physics->m_scene, c));
      persons.push_back(std::move(p));
      entities.push_back(std::move(e));
    }
  }
  // The bare controllers are raw pointers and must be released by hand while the manager still
  // exists.
  ~Movers() {
    entities.clear();
    for (NxController* c : bare) physics->m_controllers.manager->releaseController(*c);
  }
};

Movers& TheMovers() {
  static Movers movers;
  return movers;
}

void BM_MoverUpdate(benchmark::State& state) {
  Movers& w = TheMovers();
  for (auto _ : state) {
    // The sign flips on every pass, so the movers step to and fro and do not drift across the
    // floor however many iterations run.
    w.sign = -w.sign;
    for (auto& e : w.entities) {
      e->Ability<CAnimationAb>(SLOT_ANIMATION)->rootMotion = Vec3(w.sign, 0, 0);
      e->Ability<CMoverAb>(SLOT_MOVER)->Update();
    }
  }
}
BENCHMARK(BM_MoverUpdate)->Unit(benchmark::kMicrosecond);

void BM_BareControllerMove(benchmark::State& state) {
  Movers& w = TheMovers();
  // A fixed drop per move, with no falling speed built up; it uses the same DT as the game clock
  // set above.
  const float gravity = w.physics->m_gravity.y * DT;
  for (auto _ : state) {
    w.sign = -w.sign;
    for (NxController* c : w.bare) {
      NxU32 flags = 0;
      // One unit of root motion is 0.01 m, which keeps this step equal to the movers' own.
      c->move(NxVec3(w.sign * 0.01f, gravity, 0), kMoverActiveGroups, 0.000001f, flags, 1.0f);
    }
  }
}
BENCHMARK(BM_BareControllerMove)->Unit(benchmark::kMicrosecond);

}  // namespace

// The goal is a ratio of 1.3 to the bare moves.
void PrintMoverRatios(RatioReporter& r) { r.Print("mover_update", "BM_MoverUpdate", "BM_BareControllerMove", 1.3); }
