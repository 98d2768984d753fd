// The physics module of the script API acting on bodies of the physics layer.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "LUA/PhysXScripts.h"
#include "PhysX/PhysXEffects/PhysXRope.h"
#include "PhysX/PhysX.h"
#include "PhysicsSave/PhysicsSave.h"
#include "tests/ScopedServices.h"
#include "tests/script/ScriptTestBoxes.h"
#include "tests/script/ScriptTestFixture.h"

namespace {

// Drives bodies of the physics layer through the script functions and reads the result from the
// actors themselves. The four model bodies are set so that each script index stands for one case:
// 0 and 3 are dynamic boxes, 1 is static and 2 has no body. A test issues its script calls,
// advances the simulation with Step where motion matters, and then checks velocity, position or
// flags. The rope tests build on the same scene and tie their ropes to these models.
struct PhysicsScriptTest : ScriptFixture {
  // The game manager's own physics object, made with four placed models.
  void SetUp() override {
    // Set before the base SetUp, which makes the physics object from this setup; the indices 0 to
    // 3 used below depend on it.
    GamePhysicsSetup().nakModelCount = 4;
    ScriptFixture::SetUp();
    physics = g_Game.physics;
    ASSERT_NE(physics, nullptr);
    ASSERT_EQ(g_Physics, physics);
    ASSERT_NE(physics->m_scene, nullptr);
    // Model 0 a dynamic box in the air, 1 a static box, 2 without a body, 3 a second dynamic box.
    physics->m_modelBodies[0].actor = Box(NxVec3(0, 10, 0), true);
    physics->m_modelBodies[1].actor = Box(NxVec3(5, 0, 0), false);
    physics->m_modelBodies[3].actor = Box(NxVec3(-5, 10, 0), true);
  }
  void TearDown() override {
    ScriptFixture::TearDown();
    // The setup is shared by the whole program, so the count goes back to 0 for tests that expect
    // no models.
    GamePhysicsSetup().nakModelCount = 0;
  }
  NxActor* Box(const NxVec3& pos, bool dynamic) { return AddTestBox(*physics, pos, dynamic); }
  // One frame of a sixtieth of a second. Results are fetched straight after the step, so the
  // actors can be read and changed again when it returns.
  void Step() {
    physics->simulate(1.0f / 60.0f);
    physics->getPhysicsResults();
  }
  NxActor* Actor(int i) { return physics->m_modelBodies[i].actor; }
  Physics* physics = nullptr;
};

TEST_F(PhysicsScriptTest, AnImpulseFromAScriptMovesTheBody) {
  const float mass = Actor(0)->getMass();
  ASSERT_GT(mass, 0.0f);
  // An impulse changes velocity by impulse / mass, so mass * 4 has to give 4 along z whatever the
  // box weighs.
  ASSERT_EQ(Run("r = nxActorAddForce(0, vector3(0, 0, " + std::to_string(mass * 4) + "), NxFMode.NX_IMPULSE)"), "");
  EXPECT_EQ(Num("r"), 1);
  Step();
  EXPECT_NEAR(Actor(0)->getLinearVelocity().z, 4.0f, 0.05f);
  EXPECT_NEAR(Actor(0)->getLinearVelocity().x, 0.0f, 1e-4f);
  EXPECT_GT(Actor(0)->getGlobalPosition().z, 0.0f);

  // A velocity change ignores the mass; the untouched body only falls.
  ASSERT_EQ(Run("nxActorAddForce(3, vector3(2, 0, 0), NxFMode.NX_VELOCITY_CHANGE)"), "");
  Step();
  EXPECT_NEAR(Actor(3)->getLinearVelocity().x, 2.0f, 0.05f);
  // The push on model 3 must not reach model 0, whose x velocity stays at zero.
  EXPECT_NEAR(Actor(0)->getLinearVelocity().x, 0.0f, 1e-4f);
}

TEST_F(PhysicsScriptTest, PositionComesBeforeForceInTheAtPosFunctions) {
  // A push at a point off the centre also turns the body.
  ASSERT_EQ(Run("nxActorAddForceAtPos(0, vector3(0, 10.5, 0), vector3(3, 0, 0), NxFMode.NX_VELOCITY_CHANGE)"), "");
  Step();
  EXPECT_NEAR(Actor(0)->getLinearVelocity().x, 3.0f, 0.1f);
  // The point lies 0.5 above the centre at y = 10. A push of 3 along x there gives a turning
  // moment of -1.5 about z, hence the absolute value. With the two vectors swapped the body would
  // not gain 3 along x.
  EXPECT_GT(std::fabs(Actor(0)->getAngularVelocity().z), 0.1f);
}

TEST_F(PhysicsScriptTest, BadNumbersBodilessModelsAndBadModesAnswerMinusOne) {
  // Model 2 has no body, 4, 9 and -1 are outside the four models, a static body cannot be made
  // kinematic, and the force modes 6 and -1 lie outside the range 0 to 5.
  const std::vector<std::string> calls = {
      "nxActorIsSleeping(2)", "nxActorIsSleeping(4)", "nxActorIsSleeping(-1)",
      "nxActorSetKinematic(1, true)", "nxActorAddForce(0, vector3(1,0,0), 6)",
      "nxActorAddForce(0, vector3(1,0,0), -1)", "nxActorAddForceAtPos(2, vector3(), vector3(), 0)",
      "nxActorSetCollision(9, false)",
  };
  for (const std::string& c : calls) EXPECT_EQ(Num(c), -1) << c;
  // A force that was taken in spite of the -1 would show only after a step.
  Step();
  EXPECT_NEAR(Actor(0)->getLinearVelocity().x, 0.0f, 1e-4f);
}

TEST_F(PhysicsScriptTest, FlagsQueriesAndSwitches) {
  struct Case {
    std::string expr;
    double value;
  };
  // The rows run in order and build on each other: a query reads what the setter before it left.
  // nxActorIsCollision answers 1 once the body's collision is off, as after nxActorShow(0, false).
  const std::vector<Case> cases = {
      {"nxActorIsDynamic(0)", 1},    {"nxActorIsStatic(0)", 0},      {"nxActorIsStatic(1)", 1},
      {"nxActorGetKinematic(1)", 0}, {"nxActorGetFrozen(1)", 1},     {"nxActorGetFrozen(0)", 0},
      {"nxActorSetFrozen(0, true)", 1}, {"nxActorGetFrozen(0)", 1},  {"nxActorSetFrozen(0, false)", 1},
      {"nxActorSetKinematic(0, true)", 1}, {"nxActorGetKinematic(0)", 1},
      {"nxActorSetKinematic(0, false)", 1}, {"nxActorGetKinematic(0)", 0},
      {"nxActorSetCollision(0, true)", 1}, {"nxActorIsCollision(0)", 0},
      {"nxActorShow(0, false)", 1},  {"nxActorIsCollision(0)", 1},
      {"nxActorSetSleep(3, true)", 1}, {"nxActorIsSleeping(3)", 1},
      {"nxActorSetSleep(3, false)", 1}, {"nxActorIsSleeping(3)", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Num(c.expr), c.value) << c.expr;
  // Hidden: no collision, no contact response, no ray casts on any shape.
  EXPECT_TRUE(Actor(0)->readActorFlag(NX_AF_DISABLE_RESPONSE));
  EXPECT_TRUE(Actor(0)->getShapes()[0]->getFlag(NX_SF_DISABLE_RAYCASTING));
  EXPECT_EQ(Num("nxActorShow(0, true)"), 1);
  EXPECT_FALSE(Actor(0)->getShapes()[0]->getFlag(NX_SF_DISABLE_RAYCASTING));
  // The modes are visible to scripts as plain numbers, 4 + 5 here.
  EXPECT_EQ(Num("NxFMode.NX_SMOOTH_VELOCITY_CHANGE + NxFMode.NX_ACCELERATION"), 9);
}

TEST_F(PhysicsScriptTest, MaterialsReplaceTableEntriesWithinRange) {
  // 63 is the last valid entry. The calls with 64 and -1 must each log a message and leave this
  // neighbour as it was.
  uint16_t before = physics->m_materialIndex[63];
  ASSERT_EQ(Run("setMaterialToScene(64, 0.1, 0.2, 0.3) setMaterialToScene(-1, 0.1, 0.2, 0.3)"), "");
  EXPECT_EQ(Count(Log(), "trying add material with number out of GAME_MATERIAL_NUM"), 2);
  EXPECT_EQ(physics->m_materialIndex[63], before);
  ASSERT_EQ(Run("setMaterialToScene(63, 0.1, 0.2, 0.3)"), "");
  EXPECT_NE(physics->m_materialIndex[63], before);
  EXPECT_EQ(Run("printNxStats()"), "");
}

// Uses no fixture, because the fixture would make a physics object and the case needs g_Physics to
// be null. The folder and the log are therefore set up by hand.
TEST(PhysicsScriptNoScene, MaterialWithoutASceneIsLogged) {
  TestDir dir;
  std::filesystem::create_directories("scripts");
  SetLogMgr(new LogMgr(LOG_FILE_NAME));
  ASSERT_EQ(g_Physics, nullptr);
  setMaterialToScene(1, 0, 0, 0);
  EXPECT_EQ(nxActorIsDynamic(0), -1);
  // The log manager is deleted before its file is read, so that everything it wrote is on disk.
  delete g_LogMgr;
  EXPECT_NE(TestDir::Read(LOG_FILE_NAME).find("trying add material to not initialized scene"), std::string::npos);
}

// Ropes made, tied and untied by scripts. The physics teardown deletes them
// through the rope service, set here as the game's wiring sets it.
struct RopeScriptTest : PhysicsScriptTest {
  // As a member it outlives TearDown, since GoogleTest destroys the fixture object afterwards. The
  // ropes deleted while the physics is torn down still find the service.
  ScopedService<std::function<void(PhysXRope*)>> deleteRope{g_App.ragdoll.deleteRope,
                                                            [](PhysXRope* rope) { delete rope; }};
  PhysXRope& Rope(int i) {
    PhysXRope* r = physics->getRope(i);
    EXPECT_NE(r, nullptr) << i;
    return *r;
  }
  bool Logged(const std::string& text) { return Log().find(text) != std::string::npos; }
};

TEST_F(RopeScriptTest, RopesAreChainsOfCapsulesInMetres) {
  // Scripts give lengths in hundredths of a metre: the position (200, 100, 0) becomes (2, 1, 0),
  // the height 10 becomes 0.1 and the radius 4 becomes 0.04. The next argument is the number of
  // segments, and a last argument of 0 makes the segments static.
  ASSERT_EQ(Run("createRope(vector3(200, 100, 0), 10, 4, 3, 2000)\n"
                "local c = RopeConfig()\n"
                "c.pos = vector3(0, 50, 300) c.numsegs = 1 c.spring = 80 c.damper = 2\n"
                "createRope(c)\n"
                "createRope(vector3(0, 0, 0), 10, 4, 2, 0)\n"
                "createRope(vector3(0, 0, 0), 10, 4, 0, 2000)"),
            "");
  PhysXRope& chain = Rope(0);
  // Joints link neighbouring segments, so there is one fewer than segments: 2 for 3, and none for
  // the single segment below.
  ASSERT_EQ(chain.count(), 3u);
  ASSERT_EQ(chain.joints().size(), 2u);
  for (int i = 0; i < 3; ++i) {
    NxActor* s = chain.segments()[size_t(i)];
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isDynamic());
    // Segment i stands on (2, 1 + i x (2 x 0.04 + 0.1), 0).
    EXPECT_NEAR(s->getGlobalPosition().y, 1.0f + i * 0.18f, 1e-4f) << i;
    EXPECT_NEAR(s->getGlobalPosition().x, 2.0f, 1e-4f);
    EXPECT_EQ(s->getShapes()[0]->getGroup(), PSG_ROPE);
  }
  for (NxJoint* j : chain.joints()) EXPECT_NE(j, nullptr);

  PhysXRope& single = Rope(1);
  EXPECT_EQ(single.count(), 1u);
  EXPECT_TRUE(single.joints().empty());
  EXPECT_FLOAT_EQ(single.params().spring, 80.0f);
  EXPECT_FLOAT_EQ(single.params().damper, 2.0f);
  // Height and radius were not set on this RopeConfig, so these are its defaults, converted to
  // metres like given values.
  EXPECT_FLOAT_EQ(single.params().height, 0.1f);
  EXPECT_FLOAT_EQ(single.params().radius, 0.04f);
  EXPECT_FLOAT_EQ(chain.params().spring, 500.0f);

  PhysXRope& still = Rope(2);
  for (NxActor* s : still.segments()) {
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->isDynamic());
  }

  // The refused rope still takes up index 3, so the numbers of ropes created later count it too.
  EXPECT_FALSE(Rope(3).isBuilt());
  EXPECT_TRUE(Logged("Rope of 0 segments refused"));
}

TEST_F(RopeScriptTest, SegmentsAreTiedToModelsAndUntied) {
  ASSERT_EQ(Run("createRope(vector3(500, 100, 0), 10, 4, 5, 2000)"), "");
  PhysXRope& rope = Rope(0);
  // The top segment tied to the static box: to the world frame.
  ASSERT_EQ(Run("attachRopeToNak(0, 1, 4)"), "");
  // The arguments are rope, model and segment. Segments count from the bottom, so 4 is the top one
  // of five.
  ASSERT_EQ(rope.attachments().size(), 1u);
  NxActor *a0 = nullptr, *a1 = nullptr;
  rope.attachments()[0]->getActors(&a0, &a1);
  // In a PhysX joint a null actor stands for the world, which is how a tie to a static body is
  // held.
  EXPECT_EQ(a0, nullptr);
  EXPECT_EQ(a1, rope.segments()[4]);
  // The lowest segment tied to the dynamic box 0; a model without a body and an
  // unknown rope do nothing.
  ASSERT_EQ(Run("attachRopeToNak(0, 0, 0) attachRopeToNak(0, 2, 1) attachRopeToNak(7, 0, 1)"), "");
  ASSERT_EQ(rope.attachments().size(), 2u);
  rope.attachments()[1]->getActors(&a0, &a1);
  EXPECT_EQ(a0, Actor(0));
  EXPECT_EQ(a1, rope.segments()[0]);
  // Segment 1 was offered to model 2, which has no body, so it stays free.
  EXPECT_FALSE(rope.isAttached(1));

  // Each refused call must log its reason and leave both ties in place. Segment 3 exists but is
  // not tied, while 5 is the first number past the end of a five-segment rope.
  struct Case {
    const char* call;
    const char* message;
  } cases[] = {
      {"attachRopeToNak(0, 1, 4)", "You trying to attach already attached segment"},
      {"deattachRopeSegment(0, 3)", "Seg with ID = 3 is not attached"},
      {"deattachRopeSegment(0, 5)", "Seg with ID = 5 is not exist"},
      {"attachRopeToNak(0, 1, 9)", "Seg with ID = 9 is not exist"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.call), "");
    EXPECT_TRUE(Logged(c.message)) << c.call;
    EXPECT_EQ(rope.attachments().size(), 2u) << c.call;
  }

  ASSERT_EQ(Run("deattachRopeSegment(0, 0)"), "");
  // Only the named segment is let go; the tie of segment 4 stays until deattachRope removes all
  // that remain.
  ASSERT_EQ(rope.attachments().size(), 1u);
  EXPECT_FALSE(rope.isAttached(0));
  EXPECT_TRUE(rope.isAttached(4));
  ASSERT_EQ(Run("deattachRope(0) deattachRope(7)"), "");
  EXPECT_TRUE(rope.attachments().empty());
  EXPECT_FALSE(rope.isAttached(4));
}

TEST_F(RopeScriptTest, TiedRopeHangsWhileAFreeOneFalls) {
  ASSERT_EQ(Run("createRope(vector3(500, 100, 0), 10, 4, 5, 2000) attachRopeToNak(0, 1, 4)\n"
                "createRope(vector3(-500, 100, 0), 10, 4, 5, 2000)"),
            "");
  const float tiedTop = Rope(0).segments()[4]->getGlobalPosition().y;
  const float freeTop = Rope(1).segments()[4]->getGlobalPosition().y;
  // Sixty steps of 1/60 make one second. The tied top may give by 0.1 at most, while the free rope
  // has to drop by more than 1.
  for (int i = 0; i < 60; ++i) Step();
  EXPECT_NEAR(Rope(0).segments()[4]->getGlobalPosition().y, tiedTop, 0.1f);
  EXPECT_LT(Rope(1).segments()[4]->getGlobalPosition().y, freeTop - 1.0f);
}

// A saved game keeps the ropes: the physics load replaces the running rope by
// the saved one, its segments where they were, its joints and its tie to the
// static model (the world frame) as they were, and the script's rope 0 can be
// untied as before.
TEST_F(RopeScriptTest, ASavedRopeComesBackWithItsJointsAndItsTie) {
  ASSERT_EQ(Run("createRope(vector3(500, 100, 0), 10, 4, 5, 2000) attachRopeToNak(0, 1, 4)"), "");
  // Lets the rope move first, so the saved positions differ from those createRope would give and a
  // rope merely built anew would not pass.
  for (int i = 0; i < 10; ++i) Step();
  std::stringstream archive;
  ASSERT_TRUE(SavePhysics(*physics, archive, "rope.xml"));
  std::vector<NxVec3> saved;
  for (NxActor* a : Rope(0).segments()) saved.push_back(a->getGlobalPosition());
  // After the save the running rope is untied and falls on, so the load has to bring back both the
  // tie and the positions.
  ASSERT_EQ(Run("deattachRope(0)"), "");
  for (int i = 0; i < 20; ++i) Step();
  ASSERT_TRUE(LoadPhysics(*physics, archive, "rope.xml"));
  ASSERT_EQ(physics->m_ropes.size(), 1u);
  // Fetched again after the load, which replaces the rope object; a reference taken earlier would
  // no longer be valid.
  PhysXRope& rope = Rope(0);
  ASSERT_EQ(rope.count(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_NE(rope.segments()[i], nullptr) << i;
    EXPECT_LT((rope.segments()[i]->getGlobalPosition() - saved[i]).magnitude(), 1e-4f) << i;
  }
  for (NxJoint* j : rope.joints()) EXPECT_NE(j, nullptr);
  ASSERT_EQ(rope.attachments().size(), 1u);
  EXPECT_TRUE(rope.isAttached(4));
  // Four joints between five segments and one for the tie. A higher number would mean that joints
  // of the replaced rope were left in the scene. Untying below brings it to 4.
  EXPECT_EQ(physics->m_scene->getNbJoints(), 5u);
  EXPECT_FALSE(Logged("Failed to create"));
  // Still tied: the top hangs where it was.
  for (int i = 0; i < 30; ++i) Step();
  EXPECT_NEAR(rope.segments()[4]->getGlobalPosition().y, saved[4].y, 0.1f);
  ASSERT_EQ(Run("deattachRope(0)"), "");
  EXPECT_TRUE(rope.attachments().empty());
  EXPECT_EQ(physics->m_scene->getNbJoints(), 4u);
}

}  // namespace
