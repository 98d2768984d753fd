// The demo person switched to its ragdoll on the compiled demo level: its
// bodies follow the standing pose while kinematic and, made dynamic, fall and
// come to lie on the floor of room A.
#include <algorithm>
#include <filesystem>
#include <memory>

#include "Misc/SharedState.h"
#include "PhysX/LevelMeshes.h"
#include "PhysicsLevel/LevelPhysicsBuild.h"
#include "PhysX/PhysX.h"
#include "load3d/Scene.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"
#include "tests/ScopedServices.h"
#include "tests/level/LevelTestUtil.h"
#include "generators/scenegen/SceneWriter.h"
#include "generators/meshgen/DemoPerson.h"

namespace {

TEST_F(LevelTest, DemoPersonFallsAsRagdollOntoTheFloor) {
  if (!CopyDemoMap()) GTEST_SKIP() << "no compiled demo map";
  ASSERT_TRUE(LoadMap(&MainMap, "maps/demo.map", 2)) << Log();
  ScopedServices services;
  for (const auto& [name, bytes] : demoperson::Files()) TestDir::Write(name, bytes);
  scenewriter::Scene s;
  const Vec3 place(400, 0, 400);  // room A, floor at y 0
  s.persons = {{demoperson::PERSON_FILE, {place.x, place.y, place.z}, 0, 0, "", 0}};
  ASSERT_TRUE(LoadSceneBytes(scenewriter::Write(s), "ragdoll"));
  ASSERT_EQ(g_Persons.count, 1);

  const uint8_t physicsWas = PhysicsOn;
  PhysicsOn = 1;
  auto physics = std::make_unique<Physics>();
  BuildLevelPhysics(*physics);
  InitPersonRagdolls();
  StartPersonRagdoll(0);
  const PersonRagdoll& r = g_PersonRagdolls[0];
  ASSERT_EQ(r.bodyCount, uint32_t(demoperson::RagdollBodies().size())) << Log();
  EXPECT_EQ(r.jointCount, r.bodyCount - 1);
  EXPECT_EQ(Log().find("not found ragdoll settings"), std::string::npos);

  // Standing 20 units above the floor: the kinematic bodies take the bones' places.
  const auto& skeleton = demoperson::Skeleton();
  std::vector<D3DXMATRIX> bones(skeleton.size());
  for (size_t b = 0; b < skeleton.size(); ++b)
    D3DXMatrixTranslation(&bones[b], place.x + skeleton[b].x, place.y + 20 + skeleton[b].y, place.z + skeleton[b].z);
  ASSERT_TRUE(SetPersonRagdollKinematic(0, true));
  for (int frame = 0; frame < 3; ++frame) {  // the animation holds the pose for a few frames
    ASSERT_TRUE(SyncRagdollToBones(0, bones.data(), bones.size(), true));
    physics->simulate(1.0f / 60);
    physics->getPhysicsResults();
  }
  const int head = demoperson::BoneIndex("Bip01 Head");
  D3DXMATRIX m;
  ASSERT_TRUE(GetRagdollBoneMatrix(0, head, m));
  EXPECT_NEAR(m._42, 178, 0.5f);

  // Dropped with a push at the head and chest: after 2 s every body lies on the
  // floor, the head among them.
  ASSERT_TRUE(SetPersonRagdollKinematic(0, false));
  GetPerson(0)->ragdollMode = 2;
  WakeUpPersonRagdoll(0);
  EXPECT_TRUE(AddRagdollBoneImpulse(0, head, 0, Vec3(1, 0, 0), 10));
  EXPECT_TRUE(AddRagdollBoneImpulse(0, demoperson::BoneIndex("Bip01 Spine1"), 0, Vec3(1, 0, 0), 10));
  for (int i = 0; i < 120; ++i) {
    physics->simulate(1.0f / 60);
    physics->getPhysicsResults();
  }
  float highest = -1e9f;
  for (const RagdollBody& b : r.bodies) {
    ASSERT_NE(b.actor, nullptr);
    const NxVec3 at = b.actor->getGlobalPosition() * 100.0f;
    EXPECT_GT(at.y, -1.0f) << "bone " << b.boneIndex;  // not through the floor
    // Where it stood, within its own height.
    EXPECT_NEAR(at.x, place.x, 250.0f);
    EXPECT_NEAR(at.z, place.z, 250.0f);
    highest = std::max(highest, at.y);
  }
  EXPECT_LT(highest, 60.0f);  // lying, not standing (the head stood at 178)
  ASSERT_TRUE(GetRagdollBoneMatrix(0, head, m));
  EXPECT_LT(m._42, 60.0f);

  ReleasePersonRagdolls();
  physics.reset();
  PhysicsOn = physicsWas;
  FreePersons();
}

}  // namespace
