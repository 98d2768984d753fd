// 40 demo persons' kinematic ragdolls moved to their animated bones and
// stepped, through the ragdoll code and the physics layer, against the same
// bodies moved as kinematic objects in plain Bullet.
#include <btBulletDynamicsCommon.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "bench/BenchMain.h"

#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "persons/MeshFile.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"
#include "generators/meshgen/DemoPerson.h"
#include "tests/ragdoll/DemoFigureModel.h"

namespace {

constexpr int kPersons = 40;
constexpr float kDt = 1.0f / 60.0f;

// Person i's bone b: its rest place from the figure, the person 150 units
// from the next, swaying with the frame.
void AnimatedBones(int person, int frame, std::vector<D3DXMATRIX>& out) {
  const auto& skeleton = demoperson::Skeleton();
  out.resize(skeleton.size());
  const float sway = 10.0f * std::sin(0.1f * float(frame) + float(person));
  for (size_t b = 0; b < skeleton.size(); ++b)
    D3DXMatrixTranslation(&out[b], float(person % 8) * 150.0f + sway + skeleton[b].x, skeleton[b].y + 100.0f,
                          float(person / 8) * 150.0f + skeleton[b].z);
}

// The demo figure and its ragdoll settings in a scratch folder, 40 persons on
// it and the game's physics object; every ragdoll started and kinematic.
struct World {
  Physics* physics = nullptr;
  World() {
    char folder[] = "/tmp/kavel_ragdoll_bench_XXXXXX";
    if (::mkdtemp(folder)) std::filesystem::current_path(folder);
    std::filesystem::create_directories("models/persons/demo");
    const std::vector<uint8_t> rgd = demoperson::RagdollSettingsFile();
    if (FILE* f = std::fopen(demoperson::RAGDOLL, "wb")) {
      std::fwrite(rgd.data(), 1, rgd.size(), f);
      std::fclose(f);
    }
    PhysicsOn = 1;
    PhysicsAvailable = 1;
    LoadDemoFigureModel();
    for (int i = 0; i < kPersons; ++i) {
      AllocPerson(i);
      GetPerson(i)->modelIndex = 0;
      GetPerson(i)->slotUsed = 1;
    }
    g_Persons.count = kPersons;
    physics = new Physics();
    std::vector<D3DXMATRIX> bones;
    for (int i = 0; i < kPersons; ++i) {
      StartPersonRagdoll(i);
      SetPersonRagdollKinematic(i, true);
      AnimatedBones(i, 0, bones);
      SyncRagdollToBones(i, bones.data(), bones.size(), true);
    }
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// One frame each side (own symbols, for instruction counts).
[[gnu::noinline]] void OurFrame(World& w, std::vector<D3DXMATRIX>& bones, int frame) {
  for (int i = 0; i < kPersons; ++i) {
    AnimatedBones(i, frame, bones);
    SyncRagdollToBones(i, bones.data(), bones.size(), true);
  }
  w.physics->simulate(kDt);
  w.physics->getPhysicsResults();
}

void BM_OurKinematicRagdolls(benchmark::State& state) {
  World& w = TheWorld();
  std::vector<D3DXMATRIX> bones;
  int frame = 0;
  for (auto _ : state) OurFrame(w, bones, ++frame);
}
BENCHMARK(BM_OurKinematicRagdolls)->Unit(benchmark::kMicrosecond);

// The same bodies in plain Bullet: one compound of one shape per body (the
// bone's shape at its offset), kinematic, moved to the bone each frame the way
// Bullet moves kinematic bodies: through their motion states, so that the step
// gives them the velocity of the move, as the layer's kinematic targets do.
struct PlainWorld {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  std::vector<std::unique_ptr<btCollisionShape>> shapes;
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::pair<int, int>> bodyBone;  // person, bone

  PlainWorld() {
    world.setGravity(btVector3(0, -9.81f, 0));
    const Model& model = *GetModel(0);
    for (int i = 0; i < kPersons; ++i)
      for (size_t b = 0; b < model.ragdollBones.size(); ++b) {
        const RagdollBone& bone = model.ragdollBones[b];
        if (!bone.hasBody) continue;
        std::unique_ptr<btCollisionShape> child;
        if (bone.shapeKind == 3)
          child = std::make_unique<btSphereShape>(std::max(bone.radius * 0.01f, 0.05f));
        else
          child = std::make_unique<btBoxShape>(btVector3(std::max(bone.boxSize.x * 0.01f, 0.1f),
                                                         std::max(bone.boxSize.y * 0.01f, 0.1f),
                                                         std::max(bone.boxSize.z * 0.01f, 0.1f)));
        auto compound = std::make_unique<btCompoundShape>();
        compound->addChildShape(btTransform(btQuaternion::getIdentity(),
                                            btVector3(bone.position.x, bone.position.y, bone.position.z) * 0.01f),
                                child.get());
        motions.push_back(std::make_unique<btDefaultMotionState>());
        btRigidBody::btRigidBodyConstructionInfo info(0, motions.back().get(), compound.get());
        auto body = std::make_unique<btRigidBody>(info);
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        body->setActivationState(DISABLE_DEACTIVATION);
        world.addRigidBody(body.get());
        bodyBone.emplace_back(i, int(b));
        shapes.push_back(std::move(child));
        shapes.push_back(std::move(compound));
        bodies.push_back(std::move(body));
      }
  }
  ~PlainWorld() {
    for (auto& b : bodies) world.removeRigidBody(b.get());
  }
};

[[gnu::noinline]] void PlainFrame(PlainWorld& plain, std::vector<std::vector<D3DXMATRIX>>& bones, int frame) {
  for (int i = 0; i < kPersons; ++i) AnimatedBones(i, frame, bones[size_t(i)]);
  for (size_t k = 0; k < plain.bodies.size(); ++k) {
    const D3DXMATRIX& m = bones[size_t(plain.bodyBone[k].first)][size_t(plain.bodyBone[k].second)];
    btMatrix3x3 basis(m._11, m._21, m._31, m._12, m._22, m._32, m._13, m._23, m._33);
    plain.motions[k]->setWorldTransform(btTransform(basis, btVector3(m._41, m._42, m._43) * 0.01f));
  }
  plain.world.stepSimulation(kDt, 0);
}

void BM_PlainBulletKinematicBodies(benchmark::State& state) {
  TheWorld();
  PlainWorld plain;
  std::vector<std::vector<D3DXMATRIX>> bones(kPersons);
  int frame = 0;
  for (auto _ : state) PlainFrame(plain, bones, ++frame);
}
BENCHMARK(BM_PlainBulletKinematicBodies)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return RunBenchmarks(argc, argv, [](RatioReporter& r) {
    r.Print("kinematic_ragdolls", "BM_OurKinematicRagdolls", "BM_PlainBulletKinematicBodies", 1.3);
  });
}
