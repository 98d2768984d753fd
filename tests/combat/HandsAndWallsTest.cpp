// Game mode 4's hand strikes and the wall mine's spot: the sweep of segments
// between the hand's two poses, one hit per target and strike, a blocking
// target, and the spot's reach, flatness, edges and free path, against bodies
// made in a real physics scene.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Combat/HandHitTracer.h"
#include "Combat/WallMineSpot.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "persons/AnimationSets.h"
#include "persons/Model.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tools/ToolTable.h"

namespace {

struct DamageSeen {
  int32_t target, striker;
  float amount, second;
  int kind, part;
  D3DXVECTOR3 point, direction;
  float force;
};

class HandsAndWalls : public ::testing::Test {
 protected:
  ScopedServices services;
  TestDir dir;
  LogMgr* log = nullptr;
  Physics* physics = nullptr;
  std::vector<DamageSeen> damage;
  std::vector<std::unique_ptr<RagdollBodyLink>> links;
  float block = 0;

  void SetUp() override {
    TestDir::Write("scripts/.keep", "");
    log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    PhysicsOn = 1;
    PhysicsAvailable = 1;
    physics = new Physics();
    MainHeroIndex = 0;
    g_App.entity.postDamageEvent = [this](int32_t target, int32_t striker, float amount, float second, int kind,
                                          int part, const D3DXVECTOR3& p, const D3DXVECTOR3& d, float force) {
      damage.push_back({target, striker, amount, second, kind, part, p, d, force});
    };
    g_App.entity.entityParamByIndex = [this](int32_t, const std::string& name, float* v) {
      if (name != "block") return false;
      *v = block;
      return true;
    };
    GetHandHitTracer()->Clear();
  }
  void TearDown() override {
    GetHandHitTracer()->Clear();
    delete physics;
    PhysicsOn = 0;
    MainHeroIndex = -1;
    delete log;
  }

  // A box (centre and half sizes in world units) of an actor group; dynamic
  // ones are kinematic so they stay where they are put.
  NxActor* Box(const D3DXVECTOR3& centre, const D3DXVECTOR3& half, NxActorGroup group, NxCollisionGroup shapeGroup,
               void* owner = nullptr, bool dynamic = false) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(half.x * 0.01f, half.y * 0.01f, half.z * 0.01f);
    box.group = shapeGroup;
    NxBodyDesc body;
    body.flags |= NX_BF_KINEMATIC;
    NxActorDesc ad;
    if (dynamic) ad.body = &body;
    ad.density = 10;
    ad.group = group;
    ad.shapes.push_back(&box);
    ad.globalPose.t = NxVec3(centre.x * 0.01f, centre.y * 0.01f, centre.z * 0.01f);
    NxActor* a = physics->m_scene->createActor(ad);
    a->userData = owner;
    return a;
  }
  // A person's body part (the person's entity id, damage factor, material).
  NxActor* PersonBody(const D3DXVECTOR3& centre, int32_t person, float factor, uint8_t material) {
    auto link = std::make_unique<RagdollBodyLink>();
    link->header.kind = RAGDOLL_BODY_KIND;
    link->header.objectIndex = person;
    link->bodyIndex = 3;
    link->damageFactor = factor;
    link->material = material;
    NxActor* a = Box(centre, D3DXVECTOR3(10, 10, 10), PAG_RAGDOLL, PSG_KINEMATIC_RAGDOLL, link.get(), true);
    links.push_back(std::move(link));
    return a;
  }
  static D3DXMATRIX At(float x, float y, float z) {
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
  }
};

// The bone runs along x from -30 to 70; the poses differ by a move along z.
TEST_F(HandsAndWalls, SweepHasASegmentEveryFiveUnitsAtTheTip) {
  struct Case {
    float move;
    size_t rays;
  } cases[] = {{0, 2}, {4.9f, 2}, {5, 2}, {12, 3}, {20, 5}};
  HandHitTracer& t = *GetHandHitTracer();
  for (const Case& c : cases) {
    t.BuildRays(At(0, 0, 0), At(0, 0, c.move), -30, 70);
    t.FillSweep();
    ASSERT_EQ(t.rays.size(), c.rays) << c.move;
    EXPECT_FLOAT_EQ(t.rays[0].start.x, -30) << c.move;
    EXPECT_FLOAT_EQ(t.rays[0].end.x, 70) << c.move;
    EXPECT_FLOAT_EQ(t.rays[1].end.z, c.move) << c.move;
    EXPECT_FLOAT_EQ(t.rays[0].length, 100) << c.move;
  }
  // 12 units: the one middle segment lies half-way.
  t.BuildRays(At(0, 0, 0), At(0, 0, 12), -30, 70);
  t.FillSweep();
  EXPECT_FLOAT_EQ(t.rays[2].start.z, 6);
  EXPECT_FLOAT_EQ(t.rays[2].end.z, 6);
  EXPECT_FLOAT_EQ(t.swingDirection.z, 1);
}

// The hand's two poses carry the attachment of what the hand holds, as it is
// drawn: the bone track's offset, angles and scale, with the model's hold
// adjustments when the hand is the bone the person holds its item with; while
// the held item is drawn as a model of its own, its sub-mesh of the hand's name.
TEST_F(HandsAndWalls, TheHandAttachmentComesFromTheBoneTrackAndTheHoldBone) {
  constexpr int32_t kModel = 5;
  auto model = std::make_unique<Model>();
  Model& m = *model;
  m.loaded = 1;
  m.personIndex = 0;
  m.bones.resize(2);
  m.bones[0].name = "Bip01 Spine";
  m.bones[1].name = "Bip01 R Hand";
  m.rightHandBone = 1;
  m.leftHandBone = 0;
  m.ownAnimSet.tracks.resize(2);
  m.ownAnimSet.tracks[1].referenceA = D3DXVECTOR3(0, 0, 7);     // offset
  m.ownAnimSet.tracks[1].referenceB = D3DXVECTOR3(0, 0, 90);    // angles, degrees
  m.ownAnimSet.tracks[1].referenceC = D3DXVECTOR3(200, 0, 0);   // scale, percent
  m.holdAdjust[4] = 3;  // the hold bone's offset up
  g_Models.models[kModel] = std::move(model);
  AnimationSet shared;
  shared.tracks.resize(1);
  shared.tracks[0].boneName = "bip01 r hand";
  shared.tracks[0].referenceA = D3DXVECTOR3(11, 0, 0);
  g_AnimationSets.sets.push_back(std::make_unique<AnimationSet>(shared));
  const int32_t sharedSet = int32_t(g_AnimationSets.sets.size()) - 1;
  AllocPerson(0);
  Person& hero = *GetPerson(0);
  hero.modelIndex = kModel;

  struct Case {
    const char* what;
    int32_t holdMode;
    bool sharedItem;
    const char* bone;
    bool found;
    D3DXVECTOR3 origin, xAxis;  // where the bone's origin and (1, 0, 0) land
  } cases[] = {
      {"the left hand holds: the track alone", 1, false, "Bip01 R Hand", true, {0, 0, 7}, {0, 2, 7}},
      {"the right hand holds: plus the hold offset", 0, false, "Bip01 R Hand", true, {0, 3, 7}, {0, 5, 7}},
      {"the item drawn on its own: its sub-mesh", 1, true, "Bip01 R Hand", true, {11, 0, 0}, {12, 0, 0}},
      {"a bone the model lacks", 1, false, "Bip01 L Toe", false, {0, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hero.holdMode = uint8_t(c.holdMode);
    m.useSharedAnimSet = c.sharedItem ? 1 : 0;
    m.sharedAnimSet = c.sharedItem ? sharedSet : -1;
    D3DXMATRIX x;
    ASSERT_EQ(HandAttachmentTransform(hero, c.bone, &x), c.found);
    if (!c.found) continue;
    const D3DXVECTOR3 zero(0, 0, 0), unit(1, 0, 0);
    D3DXVECTOR3 o, u;
    D3DXVec3TransformCoord(&o, &zero, &x);
    D3DXVec3TransformCoord(&u, &unit, &x);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(o[k], c.origin[k], 1e-4f) << k;
      EXPECT_NEAR(u[k], c.xAxis[k], 1e-4f) << k;
    }
  }
  FreePersons();
  ClearPersons();
  g_Models.models[kModel].reset();
  g_AnimationSets.sets.pop_back();
}

TEST_F(HandsAndWalls, ATargetIsHitOncePerStrike) {
  PersonBody(D3DXVECTOR3(50, 0, 6), 7, 2.0f, 25);
  HandHitTracer& t = *GetHandHitTracer();
  t.FireBetween(At(0, 0, 0), At(0, 0, 12), 10.0f, 300.0f);
  // Every segment crossing the body met the same actor: one hit.
  ASSERT_EQ(t.hits.size(), 1u);
  ASSERT_EQ(damage.size(), 1u);
  const DamageSeen& d = damage[0];
  EXPECT_EQ(d.target, 7);
  EXPECT_EQ(d.striker, 0);
  EXPECT_FLOAT_EQ(d.amount, 20.0f);
  EXPECT_FLOAT_EQ(d.second, 2.0f);
  EXPECT_EQ(d.kind, 4);
  EXPECT_EQ(d.part, 3);
  EXPECT_FLOAT_EQ(d.direction.z, 1.0f);
  EXPECT_FLOAT_EQ(d.force, 300.0f);
  EXPECT_NEAR(d.point.x, 40.0f, 0.5f);  // the body's near face
  // Later frames of the same strike do not hit it again; a new strike does.
  t.FireBetween(At(0, 0, 0), At(0, 0, 12), 10.0f, 300.0f);
  EXPECT_EQ(damage.size(), 1u);
  t.Clear();
  t.FireBetween(At(0, 0, 0), At(0, 0, 12), 10.0f, 300.0f);
  EXPECT_EQ(damage.size(), 2u);
}

TEST_F(HandsAndWalls, ABlockingTargetGetsNoDamage) {
  PersonBody(D3DXVECTOR3(50, 0, 6), 7, 1.0f, 25);
  block = 1;
  HandHitTracer& t = *GetHandHitTracer();
  t.blockedHit = 0;
  t.FireBetween(At(0, 0, 0), At(0, 0, 12), 10.0f, 300.0f);
  EXPECT_TRUE(damage.empty());
  EXPECT_EQ(t.blockedHit, 1);
  // It counts as hit for the strike all the same.
  ASSERT_EQ(t.doneList.size(), 1u);
  EXPECT_EQ(t.doneList[0].index, 7);
}

TEST_F(HandsAndWalls, LevelSurfacesAreNotRemembered) {
  Box(D3DXVECTOR3(60, 0, 0), D3DXVECTOR3(5, 50, 50), PAG_TERRAIN, PSG_STATIC);
  HandHitTracer& t = *GetHandHitTracer();
  t.FireBetween(At(0, 0, 0), At(0, 0, 12), 10.0f, 300.0f);
  EXPECT_EQ(t.hits.size(), 1u);
  EXPECT_TRUE(t.doneList.empty());
  EXPECT_TRUE(damage.empty());
}

// Walls face the camera at the origin looking along +x; the wall's face is at
// the distance given, 400 units wide and high unless narrowed.
TEST_F(HandsAndWalls, WallSpotNeedsReachFlatnessAndAWholeWall) {
  struct Case {
    const char* what;
    float distance;
    D3DXVECTOR3 half;
    bool floor;
    bool found;
  } cases[] = {
      {"a wall at 150", 150, {5, 200, 200}, false, true},
      {"a wall at 201", 201, {5, 200, 200}, false, false},
      {"a narrow post", 150, {5, 200, 8}, false, false},
      {"a slope", 150, {5, 200, 200}, true, false},
  };
  for (const Case& c : cases) {
    NxActor* wall = Box(D3DXVECTOR3(c.distance + c.half.x, 0, 0), c.half, PAG_TERRAIN, PSG_STATIC);
    if (c.floor) {
      // Tilted 45 degrees about z: its normal's y is far above 0.2.
      NxMat33 r;
      r.rotZ(0.7853982f);
      wall->setGlobalOrientation(r);
    }
    const D3DXVECTOR3 eye(0, 0, 0), target(1, 0, 0);
    D3DXVECTOR3 spot(-1, -1, -1), normal(0, 0, 0);
    EXPECT_EQ(FindWallSpot(&eye, &target, &spot, &normal), c.found) << c.what;
    if (c.found) {
      EXPECT_NEAR(spot.x, c.distance, 0.1f) << c.what;
      EXPECT_NEAR(normal.x, -1.0f, 1e-4f) << c.what;
    }
    if (c.floor) {
      // The normal is written; the position is not.
      EXPECT_GT(std::fabs(normal.y), 0.2f) << c.what;
      EXPECT_FLOAT_EQ(spot.x, -1) << c.what;
    }
    physics->m_scene->releaseActor(*wall);
  }
}

TEST_F(HandsAndWalls, ABodyNearTheLineBlocksTheSpot) {
  Box(D3DXVECTOR3(155, 0, 0), D3DXVECTOR3(5, 200, 200), PAG_TERRAIN, PSG_STATIC);
  g_Camera.eye = D3DXVECTOR3(0, 0, 0);
  g_Camera.target = D3DXVECTOR3(1, 0, 0);
  D3DXVECTOR3 spot, normal;
  EXPECT_TRUE(FindWallMineSpot(&spot, &normal));
  // A small body 12 units beside the line: the thin ray misses it, the swept
  // sphere does not.
  NxActor* body = Box(D3DXVECTOR3(80, 0, 14), D3DXVECTOR3(2, 2, 2), PAG_DYNAMIC_BODY, PSG_DYNAMIC, nullptr, true);
  const D3DXVECTOR3 eye(0, 0, 0), target(1, 0, 0);
  EXPECT_TRUE(FindWallSpot(&eye, &target, &spot, &normal));
  EXPECT_TRUE(IsPathToWallBlocked(&eye, &spot));
  EXPECT_FALSE(FindWallMineSpot(&spot, &normal));
  // Moved 30 units aside it is clear of the sphere.
  body->setGlobalPosition(NxVec3(0.8f, 0, 0.3f));
  EXPECT_FALSE(IsPathToWallBlocked(&eye, &spot));
}

// A strike's damage and damage value are the whole numbers of the held tool's
// shot block (primary or secondary) and definition; an unknown tool strikes
// for nothing.
TEST_F(HandsAndWalls, StrikeDamageIsTheToolsWholeNumbers) {
  const auto savedRecords = ToolRecords;
  const auto savedIndex = ToolIndex;
  ToolRecords.assign(1, ToolDesc());
  ToolIndex.fill(0);
  ToolDesc knife;
  knife.toolId = 7;
  knife.loaded = true;
  knife.setI32(tool::PrimaryShot + tool::ShotDamage, 40);
  knife.setI32(tool::SecondaryShot + tool::ShotDamage, 15);
  knife.setI32(tool::DamageValue, 6);
  ToolRecords.push_back(knife);
  ToolIndex[7] = 1;
  struct Case {
    int32_t tool;
    bool secondary;
    float damage, value;
  } cases[] = {{7, false, 40, 6}, {7, true, 15, 6}, {8, false, 0, 0}};
  for (const Case& c : cases) {
    float damage = -1, value = -1;
    HandHitDamage(c.tool, c.secondary, &damage, &value);
    EXPECT_FLOAT_EQ(damage, c.damage) << c.tool << " " << c.secondary;
    EXPECT_FLOAT_EQ(value, c.value) << c.tool << " " << c.secondary;
  }
  ToolRecords = savedRecords;
  ToolIndex = savedIndex;
}

}  // namespace
