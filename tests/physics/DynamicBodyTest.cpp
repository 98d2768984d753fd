// Game dynamic bodies of placed models and crack pieces, their contacts,
// breaking into crack pieces and the level joints between placed models.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "PhysicsLevel/BodySave.h"
#include "PhysX/BodyServices.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "PhysicsSave/PhysicsSave.h"
#include "SceneIO/ScnCollection.h"
#include "load3d/LevelMap.h"
#include "load3d/Scene.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

constexpr int kCrate = 5, kPiece = 6, kBroken = 7;
constexpr int kInstances = 4;

class Bodies : public ::testing::Test {
 protected:
  ScopedServices services;
  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    PhysicsAvailable = 1;
    ClearModelTable();
    g_NakModels.models.assign(kInstances, NewNakModel());
    g_Scene.nakPhysics.assign(kInstances, std::vector<uint8_t>(SCENE_NAK_PHYSICS_SIZE, 0));
    MainMap.boundsMin = D3DXVECTOR3(-10000, -10000, -10000);
    PhysicsSetup setup;
    setup.nakModelCount = kInstances;
    physics = new Physics(setup);
    WireDynamicBodies();
  }
  void TearDown() override {
    delete physics;
    g_NakModels.models.clear();
    g_Scene.nakPhysics.clear();
    MainMap = LevelMap();
    ClearModelTable();
    delete log;
  }

  // A model of one 1 m box collider.
  Model& BoxModel(int slot, float mass, uint32_t kind = 2) {
    auto m = std::make_unique<Model>();
    m->loaded = 1;
    m->name = "box" + std::to_string(slot);
    m->mass = mass;
    m->modelKind = kind;
    CollisionBox& c = m->collisionBoxes[0];
    c.used = 1;
    c.halfSize = D3DXVECTOR3(50, 50, 50);
    c.index = 0;
    m->collisionBoxCount = 1;
    Model& ref = *m;
    g_Models.models[size_t(slot)] = std::move(m);
    g_Models.count = std::max(g_Models.count, slot + 1);
    return ref;
  }
  NakModel& Place(int n, int model, const Vec3& position) {
    NakModel& m = g_NakModels.models[size_t(n)];
    m.active = 1;
    m.visible = 1;
    m.model = model;
    m.position = position;
    m.scale = Vec3(1, 1, 1);
    m.dynamic = 1;
    return m;
  }
  GameDynamicBody* ModelBody(int n, bool isStatic = false) {
    auto* b = new GameDynamicBody;
    NxActorDesc desc;
    if (!b->createNakModelBody(n, 0, isStatic, desc, false, true)) {
      delete b;
      return nullptr;
    }
    return b;
  }
  GameDynamicBody* PieceBody(int model, const D3DXVECTOR3& position, NxCollisionGroup group) {
    auto* b = new GameDynamicBody;
    D3DXMATRIX rotation;
    D3DXMatrixIdentity(&rotation);
    EXPECT_TRUE(b->createModelBody(model, D3DXVECTOR3(1, 1, 1), position, rotation, group, 0));
    physics->m_levelDynBodies.push_back(b);
    return b;
  }
  static NxCollisionGroup ShapeGroup(GameDynamicBody* b) { return b->actor()->getShapes()[0]->getGroup(); }

  LogMgr* log = nullptr;
  Physics* physics = nullptr;
};

TEST_F(Bodies, LifetimeGroupSwitchAndFallingOutOfTheLevel) {
  BoxModel(kPiece, 0);
  // A piece of 30 s finishes in the first frame after 30 s.
  GameDynamicBody* piece = PieceBody(kPiece, D3DXVECTOR3(0, 500, 0), PSG_DYNAMIC);
  piece->permanent = 0;
  piece->lifetime = piece->startLifetime = 30;
  for (int frame = 0; frame < 30; ++frame) {
    piece->Draw(1.0f);
    EXPECT_FALSE(piece->IsFinished()) << frame;
  }
  piece->Draw(1.0f);
  EXPECT_TRUE(piece->IsFinished());

  // Its shapes move to group 18 once, in the first frame after more than 1 s.
  GameDynamicBody* other = PieceBody(kPiece, D3DXVECTOR3(500, 500, 0), PSG_DYNAMIC);
  other->lifetime = other->startLifetime = 30;
  other->Draw(1.0f);
  EXPECT_EQ(ShapeGroup(other), PSG_DYNAMIC);
  other->Draw(0.5f);
  EXPECT_EQ(ShapeGroup(other), PSG_DEBRIS);
  other->setShapesGroup(PSG_DYNAMIC);
  other->Draw(0.5f);
  EXPECT_EQ(ShapeGroup(other), PSG_DYNAMIC);

  // A body below the level's minimum finishes in that frame; a permanent one
  // above it does not.
  MainMap.boundsMin = D3DXVECTOR3(-10000, 0, -10000);
  GameDynamicBody* fallen = PieceBody(kPiece, D3DXVECTOR3(0, -80, 0), PSG_DYNAMIC);
  fallen->Draw(0.016f);
  EXPECT_TRUE(fallen->IsFinished());
  other->Draw(0.016f);
  EXPECT_FALSE(other->IsFinished());
}

// A mesh thrown from a hand (the animation's throw command): a debris body of the mesh at the hand, upright, moving and spinning
// as given, in the game body list, gone 30 s later; a mesh without collision
// shapes makes nothing.
TEST_F(Bodies, AThrownMeshIsAShortLivedSpinningDebrisBody) {
  BoxModel(kPiece, 2);
  g_Models.models[size_t(kBroken)] = std::make_unique<Model>();
  g_Models.models[size_t(kBroken)]->loaded = 1;
  const size_t before = physics->m_gameDynBodies.size();
  EXPECT_FALSE(ThrowMeshBody(kBroken, D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(0, 1, 5),
                                                D3DXVECTOR3(1, 2, 3)));
  ASSERT_EQ(physics->m_gameDynBodies.size(), before);
  ASSERT_TRUE(ThrowMeshBody(kPiece, D3DXVECTOR3(0, 100, 300), D3DXVECTOR3(0, 1, 5),
                                               D3DXVECTOR3(-3, 2, 14)));
  ASSERT_EQ(physics->m_gameDynBodies.size(), before + 1);
  GameDynamicBody* b = physics->m_gameDynBodies.back();
  NxActor* a = b->actor();
  EXPECT_EQ(ShapeGroup(b), PSG_DEBRIS);
  EXPECT_EQ(b->gameObject()->modelIndex(), kPiece);
  const NxVec3 at = a->getGlobalPosition(), v = a->getLinearVelocity(), w = a->getAngularVelocity();
  EXPECT_NEAR(at.x, 0, 1e-5f);
  EXPECT_NEAR(at.y, 1, 1e-5f);
  EXPECT_NEAR(at.z, 3, 1e-5f);
  EXPECT_NEAR(v.y, 1, 1e-5f);
  EXPECT_NEAR(v.z, 5, 1e-5f);
  EXPECT_NEAR(w.x, -3, 1e-5f);
  EXPECT_NEAR(w.z, 14, 1e-5f);
  EXPECT_EQ(a->getSolverIterationCount(), 20u);
  EXPECT_EQ(b->permanent, 0);
  b->Draw(29.5f);
  EXPECT_FALSE(b->IsFinished());
  b->Draw(1.0f);
  EXPECT_TRUE(b->IsFinished());
}

TEST_F(Bodies, PlacedModelBodiesTakeDominanceByMassAndSyncTheirModel) {
  struct Case {
    float mass;
    int dominance;
  };
  for (const Case& c : {Case{150, 3}, Case{100, 3}, Case{99.9f, 2}}) {
    BoxModel(kCrate, c.mass);
    Place(0, kCrate, Vec3(100, 300, 200));
    GameDynamicBody* b = ModelBody(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->actor()->getDominanceGroup(), c.dominance) << c.mass;
    EXPECT_NEAR(b->actor()->getMass(), c.mass, 1e-3f);
    EXPECT_EQ(physics->m_modelBodies[0].actor, b->actor());
    EXPECT_EQ(FindModelBody(0), b);
    b->Draw(0.016f);
    EXPECT_NEAR(g_NakModels.models[0].physicsPosition.y, 300, 0.5f);
    EXPECT_NEAR(g_NakModels.models[0].boundSize.x, 50, 0.5f);
    delete b;
    EXPECT_EQ(physics->m_modelBodies[0].actor, nullptr);
    EXPECT_EQ(g_NakModels.models[0].visible, 0);
  }
  // A static placed model's body is hidden and in group 1.
  BoxModel(kCrate, 10, 0);
  Place(1, kCrate, Vec3(0, 50, 0));
  GameDynamicBody* s = ModelBody(1, true);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(s->actor()->isDynamic());
  EXPECT_EQ(s->hidden, 1);
  EXPECT_EQ(ShapeGroup(s), PSG_STATIC);
  // Without a body the root collider position is the origin.
  const D3DXVECTOR3 root = GetDynamicBodyRootColliderPos(2);
  EXPECT_EQ(root, D3DXVECTOR3(0, 0, 0));
}

TEST_F(Bodies, ContactsDamageFromAKineticEnergyOf500) {
  std::vector<std::pair<int32_t, float>> damage;
  g_App.combat.damageNakModel = [&](int32_t n, float d) { damage.push_back({n, d}); };
  BoxModel(kCrate, 10);
  Place(1, kCrate, Vec3(0, 300, 0));
  GameDynamicBody* b = ModelBody(1);
  ASSERT_NE(b, nullptr);
  NxContactPair pair;
  b->actor()->setLinearVelocity(NxVec3(std::sqrt(99.8f), 0, 0));  // 499
  b->onContactNotify(nullptr, pair, NX_NOTIFY_ON_START_TOUCH);
  EXPECT_TRUE(damage.empty());
  EXPECT_EQ(g_NakModels.models[1].firstTouch, 1);  // the first touch is recorded
  b->actor()->setLinearVelocity(NxVec3(10, 0, 0));  // 500
  b->onContactNotify(nullptr, pair, NX_NOTIFY_ON_END_TOUCH);
  EXPECT_TRUE(damage.empty());  // only start and touch events
  b->onContactNotify(nullptr, pair, NX_NOTIFY_ON_TOUCH);
  ASSERT_EQ(damage.size(), 1u);
  EXPECT_EQ(damage[0].first, 1);
  EXPECT_NEAR(damage[0].second, 5.0f, 1e-4f);
  SetDynamicCanDamage(1, false);
  b->onContactNotify(nullptr, pair, NX_NOTIFY_ON_TOUCH);
  EXPECT_EQ(damage.size(), 1u);
}

// A body closing on a person's controller actor: nothing at 0.1 m/s, a damage
// event of its kinetic energy x 0.05 at 0.11 m/s.
TEST_F(Bodies, BodiesHittingPersonsPostDamageAboveAClosingSpeedOf01) {
  std::vector<float> posted;
  int target = 7;
  g_App.entity.postBodyDamage = [&](void* entity, float amount, int kind) {
    EXPECT_EQ(entity, &target);
    EXPECT_EQ(kind, 1);
    posted.push_back(amount);
  };
  physics->m_scene->setGravity(NxVec3(0, 0, 0));
  struct Case {
    float speed, mass;
    size_t posts;
  };
  for (const Case& c : {Case{0.1f, 10000, 0}, Case{0.11f, 20.0f / (0.5f * 0.11f * 0.11f) * 1.0001f, 1}}) {
    posted.clear();
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    box.group = PSG_PERSON;
    NxActorDesc person;
    person.shapes.push_back(&box);
    person.group = PAG_CONTROLLER;
    person.globalPose.t = NxVec3(1.02f, 0, 0);
    NxActor* controller = physics->m_scene->createActor(person);
    controller->raiseActorFlag(NX_AF_DISABLE_RESPONSE);
    controller->userData = &target;
    NxBodyDesc body;
    NxActorDesc bd;
    bd.body = &body;
    bd.density = 1;
    NxSphereShapeDesc ball;  // touches the person on the line between their centres
    ball.radius = 0.5f;
    ball.group = PSG_DYNAMIC;
    bd.shapes.push_back(&ball);
    bd.group = PAG_DYNAMIC_BODY;
    NxActor* a = physics->m_scene->createActor(bd);
    a->updateMassFromShapes(0, c.mass);
    a->setLinearVelocity(NxVec3(c.speed, 0, 0));
    for (int i = 0; i < 30 && posted.empty(); ++i) {
      physics->simulate(1.0f / 60.0f);
      physics->getPhysicsResults();
    }
    EXPECT_EQ(posted.size(), c.posts) << c.speed;
    if (!posted.empty()) EXPECT_NEAR(posted[0], 1.0f, 1e-3f);
    physics->m_scene->releaseActor(*a);
    physics->m_scene->releaseActor(*controller);
  }
}

class Breaking : public Bodies {
 protected:
  // A crate whose attachment slots hold crack pieces (slots 0..pieces-1, all at
  // the crate's centre) and, with `broken`, a broken-state model in slot 31.
  void BreakableCrate(int pieces, bool broken, float pieceMass = 0) {
    Model& crate = BoxModel(kCrate, 20);
    BoxModel(kPiece, pieceMass);
    BoxModel(kBroken, 5);
    for (int s = 0; s < pieces; ++s) {
      crate.attachments[size_t(s)].used = 1;
      crate.attachments[size_t(s)].modelIndex = kPiece;
    }
    if (broken) {
      crate.attachments[31].used = 1;
      crate.attachments[31].modelIndex = kBroken;
    }
    Place(0, kCrate, Vec3(0, 300, 0));
    ASSERT_NE(ModelBody(0), nullptr);
  }
};

TEST_F(Breaking, TwelvePiecesSpawnFiveFiveAndTwoThrownWithTheHit) {
  BreakableCrate(12, false);
  NakModel& m = g_NakModels.models[0];
  m.breakState = 1;
  m.knockDirection = Vec3(1, 0, 0);  // hit from -x
  const size_t expected[3] = {5, 10, 12};
  for (size_t update = 0; update < 3; ++update) {
    physics->update(1.0f / 60.0f);
    EXPECT_EQ(physics->m_levelDynBodies.size(), expected[update]) << update;
  }
  EXPECT_TRUE(physics->m_pendingCrackGroups.empty());
  EXPECT_EQ(m.breakState, 10);
  EXPECT_EQ(FindModelBody(0), nullptr);
  EXPECT_EQ(m.visible, 0);
  for (GameDynamicBody* piece : physics->m_levelDynBodies) {
    EXPECT_NEAR(piece->actor()->getMass(), 1.0f, 1e-4f);  // a model of mass 0
    EXPECT_GT(piece->actor()->getLinearVelocity().x, 0.5f);
    EXPECT_EQ(ShapeGroup(piece), PSG_DEBRIS);
    piece->Draw(29.9f);
    EXPECT_FALSE(piece->IsFinished());
    piece->Draw(0.2f);
    EXPECT_TRUE(piece->IsFinished());
  }
}

TEST_F(Breaking, OnlyABrokenModelOrASyncOffModelDoNotBreak) {
  // Slot 31 alone: the items drop, nothing else happens, the break is done.
  BreakableCrate(0, true);
  EXPECT_TRUE(BreakNakModel(0, false, NxVec3(0, 0, 0)));
  EXPECT_EQ(g_NakModels.models[0].breakState, 10);
  EXPECT_NE(FindModelBody(0), nullptr);
  EXPECT_TRUE(physics->m_pendingCrackGroups.empty());
  EXPECT_EQ(g_NakModels.models[0].model, kCrate);
}

TEST_F(Breaking, SyncOffWithABrokenModelRefusesAndChangesNothing) {
  BreakableCrate(3, true);
  NakModel& m = g_NakModels.models[0];
  m.syncOff = 1;
  m.breakState = 1;
  EXPECT_FALSE(BreakNakModel(0, false, NxVec3(0, 0, 0)));
  EXPECT_EQ(m.breakState, 1);
  EXPECT_NE(FindModelBody(0), nullptr);
  EXPECT_TRUE(physics->m_pendingCrackGroups.empty());

  // Without sync-off the broken model takes the object's place.
  m.syncOff = 0;
  EXPECT_TRUE(BreakNakModel(0, false, NxVec3(0, 0, 0)));
  GameDynamicBody* replaced = FindModelBody(0);
  ASSERT_NE(replaced, nullptr);
  EXPECT_EQ(m.model, kBroken);
  EXPECT_EQ(m.firstModel, kCrate);
  EXPECT_EQ(m.visible, 1);
  EXPECT_EQ(physics->m_modelBodies[0].actor, replaced->actor());
  ASSERT_EQ(physics->m_pendingCrackGroups.size(), 1u);
  EXPECT_EQ(physics->m_pendingCrackGroups[0].pieces.size(), 3u);
}

// A queued body group: one thrown body per description, at most the group's
// limit a physics update, each starting with its own velocity; the caller's
// group is copied.
TEST_F(Bodies, AQueuedBodyGroupMakesItsLimitPerUpdateWithTheirStartVelocity) {
  BoxModel(kPiece, 2);
  BodyGroup group;
  group.budget = 5;
  for (int i = 0; i < 7; ++i) {
    CrackPiece d;
    d.modelIndex = kPiece;
    d.velocity = NxVec3(0, float(i), 0);
    D3DXMatrixTranslation(&d.world, 300.0f * float(i), 500, 0);
    group.pieces.push_back(d);
  }
  physics->queueBodyGroup(group);
  EXPECT_EQ(group.pieces.size(), 7u);
  EXPECT_FALSE(group.startVelocity);
  const size_t expected[3] = {5, 7, 7};
  for (size_t update = 0; update < 3; ++update) {
    physics->update(1.0f / 60.0f);
    EXPECT_EQ(physics->m_levelDynBodies.size(), expected[update]) << update;
  }
  EXPECT_TRUE(physics->m_pendingCrackGroups.empty());
  for (GameDynamicBody* b : physics->m_levelDynBodies) {
    const float x = b->actor()->getGlobalPosition().x;  // metres: 3 per description
    EXPECT_NEAR(b->actor()->getLinearVelocity().y, std::round(x / 3.0f), 1e-3f);
    EXPECT_EQ(ShapeGroup(b), PSG_DEBRIS);
    EXPECT_FALSE(b->IsFinished());
  }
  // Taken from the end of the list: the first update made descriptions 6 to 2.
  EXPECT_NEAR(physics->m_levelDynBodies[0]->actor()->getGlobalPosition().x, 18.0f, 1e-3f);
}

// A description of a model that cannot make a body is skipped and uses up
// its share of the limit.
TEST_F(Bodies, AQueuedBodyWithoutAModelIsSkipped) {
  BoxModel(kPiece, 2);
  BodyGroup group;
  group.budget = 5;
  CrackPiece none, box;
  none.modelIndex = -1;
  box.modelIndex = kPiece;
  D3DXMatrixTranslation(&box.world, 0, 500, 0);
  group.pieces = {box, none};
  physics->queueBodyGroup(group);
  physics->update(1.0f / 60.0f);
  EXPECT_EQ(physics->m_levelDynBodies.size(), 1u);
  EXPECT_TRUE(physics->m_pendingCrackGroups.empty());
}

class Joints : public Bodies {
 protected:
  void Slot(int n, int s, JointSlot j) {
    j.used = 1;
    WriteJointSlot(g_Scene.nakPhysics[size_t(n)].data(), s, j);
  }
  static JointSlot Revolute(int linked, float low, float high, uint8_t world = 0) {
    JointSlot j;
    j.linked = linked;
    j.kind = 2;
    j.limits[0] = low;
    j.limits[1] = high;
    j.world = world;
    return j;
  }
};

TEST_F(Joints, LevelJointsFollowTheirSlots) {
  BoxModel(kCrate, 10);
  BoxModel(kBroken, 10, 0);  // a static kind
  Place(0, kCrate, Vec3(0, 300, 0));
  Place(1, kCrate, Vec3(200, 300, 0));
  Place(2, kBroken, Vec3(400, 300, 0));
  // 3 is a placed model without a body.
  Slot(0, 0, Revolute(1, -180, 180));        // free hinge between 0 and 1
  JointSlot toWorld = Revolute(3, -90, 90, 1);  // a door on the world, breakable
  toWorld.breakable = 1;
  toWorld.breakForce = 1000;
  toWorld.breakTorque = 500;
  Slot(1, 0, toWorld);
  Slot(2, 0, Revolute(3, -90, 90));  // static first actor, partner without body: none
  Slot(1, 1, Revolute(3, -90, 90));  // partner without body: a joint to the world
  JointSlot wheel = Revolute(0, 0, 0);
  wheel.kind = 17;  // a vehicle's wheel joint is not made here
  Slot(1, 2, wheel);
  MarkJointedLevelObjects();
  EXPECT_EQ(g_NakModels.models[0].jointedMark, 255);
  EXPECT_EQ(g_NakModels.models[1].jointedMark, 255);
  EXPECT_EQ(g_NakModels.models[2].jointedMark, 255);  // its slot to model 3 is not a world joint
  EXPECT_EQ(g_NakModels.models[3].jointedMark, 255);

  CreateLevelDynamicBodies(*physics);
  CreateLevelJoints(*physics);
  NxActor* a0 = physics->m_modelBodies[0].actor;
  NxActor* a1 = physics->m_modelBodies[1].actor;
  NxActor* a2 = physics->m_modelBodies[2].actor;
  ASSERT_TRUE(a0 && a1 && a2);
  EXPECT_FALSE(a2->isDynamic());
  EXPECT_EQ(physics->countActorJoints(a0), 1);
  EXPECT_EQ(physics->countActorJoints(a1), 3);
  EXPECT_EQ(physics->countActorJoints(a2), 0);

  std::vector<NxJoint*> joints;
  physics->getActorJoints(a1, joints);
  int worldJoints = 0;
  for (NxJoint* j : joints) {
    NxActor *x, *y;
    j->getActors(&x, &y);
    NxRevoluteJointDesc d;
    ASSERT_TRUE(j->saveToDesc(d));
    NxReal force, torque;
    j->getBreakable(force, torque);
    if (x == a0 || y == a0) {
      EXPECT_EQ(d.flags & NX_RJF_LIMIT_ENABLED, 0u);  // -180/180: no limit
      continue;
    }
    ++worldJoints;
    EXPECT_NE(d.flags & NX_RJF_LIMIT_ENABLED, 0u);
    EXPECT_NEAR(d.limit.high.value, 1.5707964f, 1e-4f);
    if (force < NX_MAX_REAL) {
      EXPECT_NEAR(force, 10.0f, 1e-4f);
      EXPECT_NEAR(torque, 5.0f, 1e-4f);
    }
  }
  EXPECT_EQ(worldJoints, 2);
}

TEST_F(Joints, WorldJointsMarkNeitherModel) {
  BoxModel(kCrate, 10);
  Place(0, kCrate, Vec3(0, 300, 0));
  Slot(0, 0, Revolute(1, -90, 90, 1));
  MarkJointedLevelObjects();
  EXPECT_EQ(g_NakModels.models[0].jointedMark, 0);
  EXPECT_EQ(g_NakModels.models[1].jointedMark, 0);
}

// A kinematic placed model whose first collider was skipped (a cylinder) moves
// each bone-driven shape with the bone of its own collider.
TEST_F(Bodies, BoneDrivenShapesFollowTheirOwnColliders) {
  Model& m = BoxModel(kCrate, 10);
  m.collisionBoxes[0].radiusFlag = 1;  // a cylinder: no shape
  m.collisionBoxes[0].halfSize = D3DXVECTOR3(10, 10, 10);
  for (int slot : {1, 2}) {
    CollisionBox& c = m.collisionBoxes[size_t(slot)];
    c.used = 1;
    c.halfSize = D3DXVECTOR3(10, 10, 10);
    c.index = slot;
    c.reserved[1] = 1;                      // bone-attached
    c.reserved[4] = uint8_t(slot == 1 ? 1 : 0);  // bone index 1 or 0
  }
  m.collisionBoxCount = 3;
  m.boneMatrices.resize(2);
  D3DXMatrixTranslation(&m.boneMatrices[0], 100, 0, 0);
  D3DXMatrixTranslation(&m.boneMatrices[1], 0, 0, 300);
  NakModel& n = Place(0, kCrate, Vec3(0, 0, 0));
  n.kinematic = 1;
  auto* b = new GameDynamicBody;
  NxActorDesc desc;
  ASSERT_TRUE(b->createNakModelBody(0, 0, false, desc, true, true));
  ASSERT_EQ(b->actor()->getNbShapes(), 2u);
  EXPECT_EQ(b->boneDriven, 1);
  UpdateBoneDrivenShapes(0);
  const NxVec3 s0 = b->actor()->getShapes()[0]->getGlobalPosition();
  const NxVec3 s1 = b->actor()->getShapes()[1]->getGlobalPosition();
  EXPECT_NEAR(s0.z, 3.0f, 1e-3f);  // collider 1 on bone 1
  EXPECT_NEAR(s1.x, 1.0f, 1e-3f);  // collider 2 on bone 0
  EXPECT_NEAR(GetDynamicBodyRootColliderPos(0).z, 300.0f, 0.1f);
}

}  // namespace

namespace {

// A mesh attached by a script to a bone-driven shape of a placed model's body
// is drawn at that shape; after a saved game is loaded (the level's body and
// its shape records made anew, as a load does) it is drawn there again and the
// physics object keeps that one attachment. An attachment naming a shape past
// the body's refuses and is not kept.
TEST_F(Bodies, AttachedMeshSurvivesALoad) {
  Model& m = BoxModel(kCrate, 10);
  CollisionBox& c = m.collisionBoxes[1];
  c.used = 1;
  c.halfSize = D3DXVECTOR3(10, 10, 10);
  c.index = 1;
  c.reserved[1] = 1;  // bone-attached, bone 0
  m.collisionBoxCount = 2;
  m.boneMatrices.resize(1);
  D3DXMatrixTranslation(&m.boneMatrices[0], 0, 200, 0);
  BoxModel(kPiece, 1);
  Place(0, kCrate, Vec3(0, 0, 0)).kinematic = 1;
  Place(1, kPiece, Vec3(0, -500, 0));
  auto body = [&] {
    auto* b = new GameDynamicBody;
    NxActorDesc desc;
    EXPECT_TRUE(b->createNakModelBody(0, 0, false, desc, true, true));
    return b;
  };
  body();
  ASSERT_NE(physics->m_modelBodies[0].actor, nullptr);
  const uint32_t shapes = physics->m_modelBodies[0].actor->getNbShapes();
  ASSERT_GE(shapes, 1u);
  const int boneShape = int(shapes) - 1;
  AttachedMesh attached;
  attached.hostModel = 0;
  attached.attachedModel = 1;
  attached.shapeIndex = boneShape;
  attached.offset = Vec3(0, 10, 0);
  attached.scale = Vec3(2, 2, 2);
  EXPECT_EQ(AttachMeshToActorShape(*physics, attached), 1);
  AttachedMesh past = attached;
  past.shapeIndex = int(shapes);
  EXPECT_EQ(AttachMeshToActorShape(*physics, past), -1);
  ASSERT_EQ(physics->m_attachedMeshes.size(), 1u);
  auto drawnPieces = [&] {
    ModelDrawQueue().clear();
    UpdateBoneDrivenShapes(0);
    int n = 0;
    for (const ModelDrawRequest& r : ModelDrawQueue())
      if (r.modelIndex == kPiece) {
        ++n;
        EXPECT_NEAR(r.world._42, 210.0f, 0.01f) << "at the bone, lifted by the offset";
        EXPECT_NEAR(r.world._11, 2.0f, 1e-4f);
      }
    return n;
  };
  EXPECT_EQ(drawnPieces(), 1);

  std::stringstream archive;
  ASSERT_TRUE(SavePhysics(*physics, archive, "game.xml"));
  // The running level goes on with a body of its own, without the attachment.
  for (GameDynamicBody* b : std::vector<GameDynamicBody*>(physics->m_gameDynBodies)) delete b;
  physics->m_attachedMeshes.clear();
  body();
  ASSERT_EQ(drawnPieces(), 0);
  archive.seekg(0);
  ASSERT_TRUE(LoadPhysics(*physics, archive, "game.xml"));
  EXPECT_EQ(drawnPieces(), 1);
  ASSERT_EQ(physics->m_attachedMeshes.size(), 1u);
  EXPECT_EQ(physics->m_attachedMeshes[0].shapeIndex, boneShape);
  EXPECT_FLOAT_EQ(physics->m_attachedMeshes[0].scale.y, 2.0f);
  ModelDrawQueue().clear();
}

// Bodies go into a save archive as values and come back, without actors, into
// the same lists; a damaged archive or a body naming no placed model of the
// level is refused and adds nothing.
TEST_F(Bodies, BodiesComeBackFromTheSaveArchive) {
  BoxModel(kCrate, 10);
  Place(1, kCrate, Vec3(0, 300, 0));
  GameDynamicBody* crate = ModelBody(1);
  ASSERT_NE(crate, nullptr);
  crate->canDamage = 0;
  GameDynamicBody* piece = PieceBody(kCrate, D3DXVECTOR3(0, 500, 0), PSG_DEBRIS);
  piece->permanent = 0;
  piece->lifetime = piece->startLifetime = 12.5f;
  std::stringstream saved;
  SaveGameBodies(*physics, saved);
  const std::string bytes = saved.str();

  Physics other;
  g_NakModels.models[1].visible = 0;
  std::stringstream in(bytes);
  ASSERT_TRUE(LoadGameBodies(other, in));
  ASSERT_EQ(other.m_gameDynBodies.size(), 1u);
  ASSERT_EQ(other.m_levelDynBodies.size(), 1u);
  const GameDynamicBody& c = *other.m_gameDynBodies[0];
  EXPECT_EQ(c.gameObject()->kind(), GOK_NAK_MODEL);
  EXPECT_EQ(c.gameObject()->objIndex(), 1);
  EXPECT_EQ(c.gameObject()->name, crate->gameObject()->name);
  EXPECT_EQ(c.canDamage, 0);
  EXPECT_EQ(c.actor(), nullptr);
  EXPECT_EQ(g_NakModels.models[1].visible, 1);  // a placed model's body marks it present
  EXPECT_FLOAT_EQ(other.m_levelDynBodies[0]->lifetime, 12.5f);
  EXPECT_EQ(other.m_levelDynBodies[0]->gameObject()->kind(), GOK_MODEL);

  // Cut short, or naming placed model 1 of a level that has one placed model.
  std::stringstream cut(bytes.substr(0, bytes.size() - 7));
  EXPECT_FALSE(LoadGameBodies(other, cut));
  g_NakModels.models.resize(1);
  std::stringstream past(bytes);
  EXPECT_FALSE(LoadGameBodies(other, past));
  EXPECT_EQ(other.m_gameDynBodies.size(), 1u);
  EXPECT_EQ(other.m_levelDynBodies.size(), 1u);
  g_NakModels.models.resize(kInstances, NewNakModel());
}

// The physics of a saved game over a level of three placed models: a crate
// (dynamic), a static crate and a crate hung on the world by a level joint,
// beside a crack piece and two ragdoll bones on a joint. The scene file names
// the dynamic placed models' actors and holds the level joint only; the load
// binds each saved actor to its placed model's body where it was saved,
// builds the static crate's actor again as the level build made it, and the
// next step only re-arms the scene.
TEST_F(Bodies, APhysicsSaveBringsBackDynamicActorsStaticBodiesAndLevelJointsOnly) {
  BoxModel(kCrate, 10);
  BoxModel(kBroken, 10, 1);  // a static kind
  Place(0, kCrate, Vec3(0, 300, 0));
  Place(1, kBroken, Vec3(500, 50, 0));
  Place(2, kCrate, Vec3(-400, 300, 0));
  CreateLevelDynamicBodies(*physics);
  NxActor* crate = physics->m_modelBodies[0].actor;
  NxActor* hung = physics->m_modelBodies[2].actor;
  ASSERT_NE(crate, nullptr);
  ASSERT_NE(hung, nullptr);
  ASSERT_NE(FindModelBody(1), nullptr);
  ASSERT_FALSE(FindModelBody(1)->actor()->isDynamic());
  NxRevoluteJointDesc hinge;
  hinge.actor[0] = hung;
  hinge.setGlobalAnchor(NxVec3(-4, 3.5f, 0));
  hinge.setGlobalAxis(NxVec3(0, 0, 1));
  ASSERT_NE(physics->m_scene->createJoint(hinge), nullptr);
  PieceBody(kCrate, D3DXVECTOR3(0, 800, 0), PSG_DEBRIS);
  NxActor* bones[2];
  for (int i = 0; i < 2; ++i) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.1f, 0.1f, 0.1f);
    NxBodyDesc body;
    NxActorDesc ad;
    ad.body = &body;
    ad.density = 1;
    ad.group = PAG_RAGDOLL;
    ad.shapes.push_back(&box);
    ad.globalPose.t = NxVec3(10, 1 + 0.3f * float(i), 0);
    bones[i] = physics->m_scene->createActor(ad);
  }
  NxSphericalJointDesc neck;
  neck.actor[0] = bones[0];
  neck.actor[1] = bones[1];
  neck.setGlobalAnchor(NxVec3(10, 1.15f, 0));
  ASSERT_NE(physics->m_scene->createJoint(neck), nullptr);

  crate->setGlobalPosition(NxVec3(1, 2, 3));
  std::stringstream archive;
  ASSERT_TRUE(SavePhysics(*physics, archive, "game.xml"));
  SCN::ScnPhysicsCollection* file = SCN::loadCollection("game.xml", SCN::Xml);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(file->mScenes.size(), 1u);
  std::vector<std::string> names;
  for (size_t i = 0; i < file->mScenes.items[0]->mActors.size(); ++i)
    names.push_back(file->mScenes.items[0]->mActors.items[i]->mUserProperties);
  EXPECT_EQ(names, (std::vector<std::string>{"_castType_2_objType_1_objIndex_0", "_castType_2_objType_1_objIndex_2"}))
      << "no static, crack-piece or ragdoll actor";
  EXPECT_EQ(file->mScenes.items[0]->mJoints.size(), 1u) << "the level joint, not the ragdoll's";
  SCN::releaseCollection(file);

  crate->setGlobalPosition(NxVec3(7, 7, 7));
  archive.seekg(0);
  ASSERT_TRUE(LoadPhysics(*physics, archive, "game.xml"));
  EXPECT_FALSE(physics->m_runArmed);
  GameDynamicBody* crateBody = FindModelBody(0);
  ASSERT_NE(crateBody, nullptr);
  ASSERT_NE(crateBody->actor(), nullptr);
  EXPECT_EQ(crateBody->actor()->userData, crateBody->gameObject());
  EXPECT_EQ(physics->m_modelBodies[0].actor, crateBody->actor());
  const NxVec3 at = crateBody->actor()->getGlobalPosition();
  EXPECT_NEAR(at.x, 1, 1e-4f);
  EXPECT_NEAR(at.y, 2, 1e-4f);
  EXPECT_NEAR(at.z, 3, 1e-4f);
  GameDynamicBody* staticBody = FindModelBody(1);
  ASSERT_NE(staticBody, nullptr) << "the static crate keeps a body";
  ASSERT_NE(staticBody->actor(), nullptr);
  EXPECT_FALSE(staticBody->actor()->isDynamic());
  EXPECT_NEAR(staticBody->actor()->getGlobalPosition().x, 5, 1e-4f);
  GameDynamicBody* hungBody = FindModelBody(2);
  ASSERT_NE(hungBody, nullptr);
  ASSERT_NE(hungBody->actor(), nullptr);
  std::vector<NxJoint*> joints;
  physics->getActorJoints(hungBody->actor(), joints);
  EXPECT_EQ(joints.size(), 1u) << "the level joint hangs the loaded crate again";
  size_t modelBodies = 0;
  for (GameDynamicBody* b : physics->m_gameDynBodies) modelBodies += b->gameObject()->kind() == GOK_NAK_MODEL;
  EXPECT_EQ(modelBodies, 3u) << "the level's own bodies were replaced, not doubled";
}

}  // namespace
