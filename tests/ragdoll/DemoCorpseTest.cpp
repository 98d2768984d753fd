// A soldier killed on the demo level, in this process as the game runs it (the
// persons' ragdolls built, as the game builds them): its ragdoll falls onto
// the floor where the soldier stood and comes to rest on it at the game's
// usual frame rate; at the slowest frames the physics step is given it never
// goes under the floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "App/MainLoop.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Misc/FrameTime.h"
#include "Misc/SharedState.h"
#include "Misc/Services.h"
#include "PhysX/Nx/NxPhysics.h"
#include "PhysX/PhysX.h"
#include "Platform/Window/ManualClock.h"
#include "load3d/LoadLevel.h"
#include "persons/Persons.h"
#include "persons/PersAnimController.h"
#include "ragdoll/Ragdoll.h"
#include "ToolsManager/ToolsManager.h"
#include "tests/DemoInProcess.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"

namespace {

class DemoCorpse : public ::testing::TestWithParam<float> {};

TEST_P(DemoCorpse, AKilledSoldiersRagdollComesToRestOnTheFloor) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  const float frameSeconds = GetParam();
  ScopedServices services;
  const uint8_t physicsWas = PhysicsOn;
  PhysicsOn = 1;  // as the game sets it: the persons get their ragdolls
  SetManualClock(true);
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_corpse_test.html", 320, 240));
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  auto frame = [&] {
    RunGameFrame();
    FrameTime = frameSeconds;
    AdvanceManualClock(1000.0 * frameSeconds);
  };

  CEntity* soldier = entitytest::ActiveEntityNamed("soldier_c");
  ASSERT_NE(soldier, nullptr);
  const int32_t person = soldier->GetPersIndex();
  for (int i = 0; i < 300 && GetPerson(person)->ragdollMode != 1; ++i) ASSERT_NO_FATAL_FAILURE(frame());
  ASSERT_EQ(GetPerson(person)->ragdollMode, 1) << "the soldier's ragdoll never followed its animation";
  // The soldier starts 40 above the floor: it is killed once it stands on it
  // (its height steady for five frames).
  int steady = 0;
  for (int i = 0; i < 300 && steady < 5; ++i) {
    const float was = GetPerson(person)->position.y;
    ASSERT_NO_FATAL_FAILURE(frame());
    steady = std::fabs(GetPerson(person)->position.y - was) < 0.5f ? steady + 1 : 0;
  }
  ASSERT_EQ(steady, 5) << "the soldier never stood on the floor";
  ASSERT_EQ(GetPerson(person)->ragdollMode, 1);
  // The bodies that follow the animation are where the soldier stands (its
  // bones are kept about its position; the bodies live in the world).
  const D3DXVECTOR3 stood = GetPerson(person)->position;
  auto across = [&](const NxVec3& metres) {
    return std::hypot(metres.x * 100 - stood.x, metres.z * 100 - stood.z);
  };
  for (const RagdollBody& b : g_PersonRagdolls[size_t(person)].bodies)
    if (b.actor) {
      EXPECT_LT(across(b.actor->getGlobalPosition()), 60.0f) << "bone " << b.boneIndex << " away from the soldier";
      EXPECT_GT(b.actor->getGlobalPosition().y * 100, stood.y - 10) << "bone " << b.boneIndex << " below its feet";
    }
  // The floor under the soldier: the level's surface below it.
  const D3DXVECTOR3 stands = GetPerson(person)->position;
  NxRaycastHit hit;
  ASSERT_TRUE(g_Physics && g_Physics->m_scene);
  ASSERT_NE(g_Physics->m_scene->raycastClosestShape(
                NxRay(NxVec3(stands.x, stands.y + 100, stands.z) * 0.01f, NxVec3(0, -1, 0)), NX_STATIC_SHAPES, hit),
            nullptr);
  const float floor = hit.worldImpact.y;
  CEntity* hero = GetEntityManager()->GetPlayer();
  ASSERT_NE(hero, nullptr);
  const D3DXVECTOR3 at = GetPerson(person)->position + D3DXVECTOR3(0, 120, 0);
  D3DXVECTOR3 along = at - GetPerson(hero->GetPersIndex())->position;
  along /= std::sqrt(along.x * along.x + along.y * along.y + along.z * along.z);
  g_App.entity.postDamageEvent(person, hero->GetPersIndex(), 1000.0f, 0.0f, 4, 0, at, along, 30.0f);
  for (int i = 0; i < 30 && GetPerson(person)->ragdollMode != 2; ++i) ASSERT_NO_FATAL_FAILURE(frame());
  ASSERT_EQ(GetPerson(person)->ragdollMode, 2) << "the soldier did not die into a falling ragdoll";

  // Four seconds of the fall: no body goes below the floor, and at the end
  // (at the usual frame rate) every body lies still. The legs give way: the
  // pelvis (the first body) is down to half its standing height within a
  // second and a half, not held up by knees and hips that hardly bend.
  float lowest = 1e9f, pelvisDown = -1;
  const int frames = int(std::ceil(4.0f / frameSeconds));
  const NxActor* pelvis = g_PersonRagdolls[size_t(person)].bodies.empty()
                              ? nullptr
                              : g_PersonRagdolls[size_t(person)].bodies[0].actor;
  ASSERT_NE(pelvis, nullptr);
  const float pelvisStood = pelvis->getGlobalPosition().y - floor;
  for (int i = 0; i < frames; ++i) {
    ASSERT_NO_FATAL_FAILURE(frame());
    for (const RagdollBody& b : g_PersonRagdolls[size_t(person)].bodies)
      if (b.actor) lowest = std::min(lowest, b.actor->getGlobalPosition().y);
    if (pelvisDown < 0 && pelvis->getGlobalPosition().y - floor < pelvisStood * 0.5f) pelvisDown = (i + 1) * frameSeconds;
  }
  EXPECT_GT(pelvisStood, 0.7f) << "the soldier did not stand when it was killed";
  EXPECT_GE(pelvisDown, 0.0f) << "the legs held the corpse up for four seconds";
  EXPECT_LT(pelvisDown, 1.5f) << "the legs held the corpse up";
  // The corpse lies where the soldier fell, not somewhere else on the level.
  float farthest = 0;
  for (const RagdollBody& b : g_PersonRagdolls[size_t(person)].bodies)
    if (b.actor) farthest = std::max(farthest, across(b.actor->getGlobalPosition()));
  EXPECT_LT(farthest, 250.0f) << "the corpse is far from where the soldier stood";
  float fastest = 0;
  int bodies = 0;
  for (const RagdollBody& b : g_PersonRagdolls[size_t(person)].bodies) {
    if (!b.actor) continue;
    ++bodies;
    EXPECT_TRUE(b.actor->isDynamic() && !b.actor->readBodyFlag(NX_BF_KINEMATIC));
    fastest = std::max(fastest, b.actor->getLinearVelocity().magnitude());
  }
  demo.Close();
  SetManualClock(false);
  PhysicsOn = physicsWas;
  ASSERT_GT(bodies, 0);
  EXPECT_GT(lowest, floor) << "a body of the corpse went under the floor (y " << floor << " m)";
  if (frameSeconds < 0.05f) EXPECT_LT(fastest, 0.2f) << "the corpse did not come to rest";
}

// Game mode 4's hero drops a soldier's body he carries: the body takes the
// first frame of its "drop_dead" clip turned as the hero looks, its ragdoll
// bodies stand on that pose's bones about the hero (still kinematic until the
// throw), and its pose flag says the pose is done.
TEST(DemoCarriedBody, ADroppedBodyLiesInItsDropDeadPoseAtTheHero) {
  if (!DemoInProcess::Available()) GTEST_SKIP() << "no compiled demo map";
  ScopedServices services;
  const uint8_t physicsWas = PhysicsOn;
  PhysicsOn = 1;
  SetManualClock(true);
  DemoInProcess demo;
  ASSERT_NO_FATAL_FAILURE(demo.Open("scripts/demo_carried_body_test.html", 320, 240));
  ASSERT_TRUE(LoadLevel("levels/demo.txt", 0));
  auto frame = [&] {
    RunGameFrame();
    FrameTime = 1.0f / 30.0f;
    AdvanceManualClock(1000.0 / 30.0);
  };
  CEntity* soldier = entitytest::ActiveEntityNamed("soldier_c");
  ASSERT_NE(soldier, nullptr);
  const int32_t person = soldier->GetPersIndex();
  for (int i = 0; i < 300 && GetPerson(person)->ragdollMode != 1; ++i) ASSERT_NO_FATAL_FAILURE(frame());
  for (int i = 0; i < 60; ++i) ASSERT_NO_FATAL_FAILURE(frame());
  CEntity* hero = GetEntityManager()->GetPlayer();
  ASSERT_NE(hero, nullptr);
  g_App.entity.postDamageEvent(person, hero->GetPersIndex(), 1000.0f, 0.0f, 4, 0,
                               GetPerson(person)->position + D3DXVECTOR3(0, 120, 0), D3DXVECTOR3(1, 0, 0), 30.0f);
  for (int i = 0; i < 90; ++i) ASSERT_NO_FATAL_FAILURE(frame());
  ASSERT_EQ(GetPerson(person)->ragdollMode, 2) << "the soldier did not die into its ragdoll";

  // Taken up (as the manager takes a body) and dropped with the use action.
  ToolsManager& m = *GetToolsManager();
  m.state = kCarryingBody;
  m.carriedPerson = person;
  SetPersonRagdollKinematic(person, true);
  DisablePersonRagdollCollision(person);
  GetPerson(person)->active = 0;
  GetPerson(person)->yaw = 0;
  const Person& heroPerson = *GetPerson(MainHeroIndex);
  const_cast<Person&>(heroPerson).yaw = 2.0f;
  auto pressed = g_App.app.actionPressed;
  g_App.app.actionPressed = [](int action) { return action == kUseAction; };
  m.Update();
  g_App.app.actionPressed = pressed;
  const Person& body = *GetPerson(person);
  EXPECT_EQ(m.state, kBareHands);
  EXPECT_EQ(body.poseFlag, 2);
  EXPECT_FLOAT_EQ(body.yaw, 2.0f) << "turned as the hero";
  const PersAnimController* c = body.animController;
  ASSERT_NE(c, nullptr);
  // Where each body goes: its bone of the pose about the hero (the kinematic
  // bodies reach it with the next physics step).
  const D3DXVECTOR3 at = heroPerson.position;
  std::vector<std::pair<const RagdollBody*, D3DXVECTOR3>> wanted;
  for (const RagdollBody& b : g_PersonRagdolls[size_t(person)].bodies) {
    if (!b.actor || b.boneIndex < 0 || size_t(b.boneIndex) >= c->worldMatrices.size()) continue;
    const D3DXMATRIX& bone = c->worldMatrices[size_t(b.boneIndex)];
    wanted.emplace_back(&b, D3DXVECTOR3(bone._41, bone._42, bone._43) + at);
  }
  ASSERT_GT(wanted.size(), 5u);
  ASSERT_NO_FATAL_FAILURE(frame());
  for (const auto& [b, w] : wanted) {
    const NxVec3 p = b->actor->getGlobalPosition() * 100.0f;
    EXPECT_NEAR(p.x, w.x, 0.5f) << "bone " << b->boneIndex;
    EXPECT_NEAR(p.y, w.y, 0.5f) << "bone " << b->boneIndex;
    EXPECT_NEAR(p.z, w.z, 0.5f) << "bone " << b->boneIndex;
    EXPECT_TRUE(b->actor->readBodyFlag(NX_BF_KINEMATIC)) << "held until the throw";
  }
  ResetToolsManager();
  demo.Close();
  SetManualClock(false);
  PhysicsOn = physicsWas;
}

// A frame of the game's usual rate, and one of the longest the physics step
// takes.
INSTANTIATE_TEST_SUITE_P(FrameLengths, DemoCorpse, ::testing::Values(1.0f / 30.0f, 0.1f));

}  // namespace
