// The segment traces against persons' collider boxes and placed models' boxes,
// on hand-made persons and models (no level, no device, physics off).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "Combat/Projectiles.h"
#include "Combat/Traces.h"
#include "Misc/FrameTime.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "load3d/LevelMap.h"
#include "load3d/TriggerActions.h"
#include "persons/Groups.h"
#include "persons/Model.h"
#include "persons/NakModel.h"
#include "persons/PersonMotion.h"
#include "persons/PersonSlots.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

// The eight corners of an axis-aligned box, corner i at (x: bit 0, y: bit 1,
// z: bit 2) of min/max, the order the face table expects.
void BoxCorners(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, D3DXVECTOR3* out) {
  for (int i = 0; i < 8; ++i)
    out[i] = D3DXVECTOR3(i & 1 ? mx.x : mn.x, i & 2 ? mx.y : mn.y, i & 4 ? mx.z : mn.z);
}

class TracesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearModelTable();
    MakeModel();
    MainHeroIndex = -1;
    ClearNearShotFlags();
    saved_ = PhysicsOn;
    PhysicsOn = 0;
  }
  void TearDown() override {
    FreePersons();
    g_Persons.count = 0;
    g_NakModels.models.clear();
    ClearModelTable();
    PhysicsOn = saved_;
    GroupRelationTable[1][2] = GroupRelationTable[2][1] = 0;
  }
  // Model 0: one enabled collider, surface material 12.
  static void MakeModel() {
    auto m = std::make_unique<Model>();
    m->loaded = 1;
    m->materialId = 12;
    m->colliders.resize(1);
    m->colliders[0].enabled = 1;
    g_Models.models[0] = std::move(m);
    g_Models.count = 1;
  }
  // Frees the persons (and with them the model table) for the next case.
  static void NextCase() {
    FreePersons();
    MakeModel();
  }
  // A person standing at `at` with one collider box 40 wide and 180 high.
  int32_t AddPerson(int32_t slot, const D3DXVECTOR3& at, int32_t group) {
    AllocPerson(slot);
    g_Persons.count = std::max(g_Persons.count, slot + 1);
    Person& p = *GetPerson(slot);
    p.slotUsed = p.active = 1;
    p.group = group;
    p.position = at;
    p.modelIndex = 0;
    p.boxMin = D3DXVECTOR3(-20, 0, -20);
    p.boxMax = D3DXVECTOR3(20, 180, 20);
    p.colliderCount = 1;
    p.colliderCorners = new Vec3[8];
    D3DXVECTOR3 c[8];
    BoxCorners(at + p.boxMin, at + p.boxMax, c);
    for (int k = 0; k < 8; ++k) p.colliderCorners[k] = c[k];
    p.aiTarget = -1;
    p.eyeHeight = 160;
    return slot;
  }
  static int32_t Shoot(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int32_t shooter, D3DXVECTOR3* hit,
                       D3DXVECTOR3* normal = nullptr, uint8_t nearShots = 0, uint8_t* material = nullptr) {
    D3DXVECTOR3 d = to - from;
    D3DXVec3Normalize(&d, &d);
    return TraceRayVsPersons(from, d, to, hit, material, shooter, normal, nearShots);
  }

  ScopedServices services;
  uint8_t saved_ = 0;
};

TEST_F(TracesTest, TheNearerOfTwoPersonsIsHitWhateverTheSlotOrder) {
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst ? "near person in slot 0" : "far person in slot 0");
    const int32_t nearSlot = nearFirst ? 0 : 1, farSlot = nearFirst ? 1 : 0;
    AddPerson(nearSlot, D3DXVECTOR3(300, 0, 0), 2);
    AddPerson(farSlot, D3DXVECTOR3(600, 0, 0), 2);
    D3DXVECTOR3 hit, normal;
    uint8_t material = 0;
    EXPECT_EQ(Shoot(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), -1, &hit, &normal, 0, &material), nearSlot);
    EXPECT_NEAR(hit.x, 280, 1e-3);  // the near box's face toward the shot
    EXPECT_NEAR(normal.x, -1, 1e-5);
    EXPECT_EQ(material, 12);
    EXPECT_EQ(PersonLastHitBone[size_t(nearSlot)], 0);
    NextCase();
  }
}

// A needle pins the person it strikes (it ends in him) but deals no damage.
TEST_F(TracesTest, ANeedleEndsInThePersonItPinsWithoutDamagingHim) {
  AddPerson(0, D3DXVECTOR3(300, 0, 0), 2);
  int damageEvents = 0;
  ScopedService damage(g_App.entity.postDamageEvent,
                       [&](int32_t, int32_t, float, float, int, int, const D3DXVECTOR3&, const D3DXVECTOR3&, float) {
                         ++damageEvents;
                       });
  const float step = FrameStep;
  FrameStep = 1.0f;
  ASSERT_EQ(LaunchNeedleShot(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1, 0, 0), 400, 25, -1, 0, nullptr), 0);
  UpdateNeedleShots();
  FrameStep = step;
  EXPECT_FALSE(g_NeedleShots.slots[0].inUse) << "the needle ends in the person";
  EXPECT_EQ(damageEvents, 0);
  g_NeedleShots.Clear();
}

// A needle that pins a person makes its shooter the person's enemy and turns
// the person toward it, unless the person is already set on another enemy;
// a needle pinning the hero knocks him back along its flight. No needle
// whistles: it flies without a fly-by voice.
TEST_F(TracesTest, NeedleTurnsItsVictim) {
  struct Case {
    const char* what;
    int32_t enemyBefore;
    uint32_t motionBase;
    int32_t enemyAfter;
    bool turns;
  } cases[] = {
      {"no enemy yet", -1, 0, 0, true},
      {"an enemy, motion base 0", 5, 0, 0, true},
      {"set on another enemy", 5, 256, 5, false},
  };
  const float step = FrameStep;
  FrameStep = 1.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AddPerson(0, D3DXVECTOR3(0, 0, 0), 1);  // the shooter
    AddPerson(1, D3DXVECTOR3(300, 0, 0), 2);
    Person& victim = *GetPerson(1);
    victim.aiTarget = c.enemyBefore;
    victim.motionBase = c.motionBase;
    victim.yaw = victim.spotTurnEndYaw = DirToYaw(D3DXVECTOR3(0, 0, 1));
    ASSERT_EQ(LaunchNeedleShot(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1, 0, 0), 400, 25, 0, 0, nullptr), 0);
    EXPECT_EQ(g_NeedleShots.slots[0].flyBySound, -1) << "a needle takes no fly-by voice";
    UpdateNeedleShots();
    EXPECT_FALSE(g_NeedleShots.slots[0].inUse) << "the needle ends in the person";
    EXPECT_EQ(victim.aiTarget, c.enemyAfter);
    // Facing the shooter (-x) or still facing +z.
    const float want = DirToYaw(c.turns ? D3DXVECTOR3(-1, 0, 0) : D3DXVECTOR3(0, 0, 1));
    EXPECT_NEAR(std::cos(victim.spotTurnEndYaw - want), 1.0f, 1e-4f);
    g_NeedleShots.Clear();
    NextCase();
  }
  // The hero pinned: pushed along the needle's flight.
  AddPerson(0, D3DXVECTOR3(0, 0, 0), 1);
  AddPerson(1, D3DXVECTOR3(300, 0, 0), 2);
  MainHeroIndex = 1;
  g_Hero.push = D3DXVECTOR3(0, 0, 0);
  ASSERT_EQ(LaunchNeedleShot(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1, 0, 0), 400, 25, 0, 0, nullptr), 0);
  UpdateNeedleShots();
  EXPECT_GT(g_Hero.push.x, 0.0f);
  EXPECT_NEAR(g_Hero.push.y, 0.0f, 0.01f);  // the needle sinks a little
  EXPECT_EQ(g_Hero.push.z, 0.0f);
  g_Hero.push = D3DXVECTOR3(0, 0, 0);
  MainHeroIndex = -1;
  g_NeedleShots.Clear();
  FrameStep = step;
}

TEST_F(TracesTest, ACollidersBackFacesAreNeverHit) {
  AddPerson(0, D3DXVECTOR3(300, 0, 0), 2);
  D3DXVECTOR3 hit;
  // From inside the box outward: every face is seen from behind.
  EXPECT_EQ(Shoot(D3DXVECTOR3(300, 100, 0), D3DXVECTOR3(1000, 100, 0), -1, &hit), -1);
  EXPECT_EQ(FindPersOnSegment(D3DXVECTOR3(300, 100, 0), D3DXVECTOR3(1000, 100, 0), 1, -1, -1), -1);
  // From outside toward it: found, precisely and by its box alone.
  EXPECT_EQ(FindPersOnSegment(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), 1, -1, -1), 0);
  EXPECT_EQ(FindPersOnSegment(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), 0, -1, -1), 0);
  EXPECT_EQ(FindPersOnSegment(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), 1, 0, -1), -1);
}

TEST_F(TracesTest, TheShootersGroupIsSkippedUnlessEitherCarriesTheHeroMark) {
  const struct {
    int32_t targetGroup;
    uint8_t targetMark, shooterMark;
    int32_t expected;
  } cases[] = {{1, 0, 0, -1}, {1, 1, 0, 1}, {1, 0, 1, 1}, {2, 0, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << c.targetGroup << " marks " << int(c.targetMark) << "/"
                                    << int(c.shooterMark));
    AddPerson(0, D3DXVECTOR3(0, 0, 0), 1);
    AddPerson(1, D3DXVECTOR3(300, 0, 0), c.targetGroup);
    GetPerson(0)->heroBody = c.shooterMark;
    GetPerson(1)->heroBody = c.targetMark;
    D3DXVECTOR3 hit;
    EXPECT_EQ(Shoot(D3DXVECTOR3(30, 100, 0), D3DXVECTOR3(1000, 100, 0), 0, &hit), c.expected);
    NextCase();
  }
}

// In a multiplayer game the main hero stands outside the person trace; the
// person behind him is hit. Outside one, he is hit.
TEST_F(TracesTest, InAMultiplayerGameThePersonTraceSkipsTheMainHero) {
  for (bool multiplayer : {false, true}) {
    SCOPED_TRACE(multiplayer ? "multiplayer" : "single player");
    g_App.network.multiplayerRunning = [multiplayer] { return multiplayer; };
    AddPerson(0, D3DXVECTOR3(300, 0, 0), 2);
    AddPerson(1, D3DXVECTOR3(600, 0, 0), 2);
    MainHeroIndex = 0;
    D3DXVECTOR3 hit;
    EXPECT_EQ(Shoot(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), -1, &hit), multiplayer ? 1 : 0);
    MainHeroIndex = -1;
    NextCase();
  }
}

// While a level's trigger has the hero ignored, person traces pass him by
// and meet whoever stands behind him.
TEST_F(TracesTest, WhileTheHeroIsIgnoredThePersonTracePassesHimBy) {
  for (uint8_t ignored : {0, 1}) {
    SCOPED_TRACE(int(ignored));
    g_TriggerActions.heroIgnored = ignored;
    AddPerson(0, D3DXVECTOR3(300, 0, 0), 2);
    AddPerson(1, D3DXVECTOR3(600, 0, 0), 2);
    MainHeroIndex = 0;
    D3DXVECTOR3 hit;
    EXPECT_EQ(Shoot(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), -1, &hit), ignored ? 1 : 0);
    MainHeroIndex = 1;  // another hero: the one at 300 is hit again
    EXPECT_EQ(Shoot(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), -1, &hit), 0);
    MainHeroIndex = -1;
    NextCase();
  }
  g_TriggerActions.heroIgnored = 0;
}

TEST_F(TracesTest, AHostilePersonAimingAtTheShooterNoticesANearShot) {
  const struct {
    float shooterX;
    int32_t enemy;
    int relation;
    uint8_t expected;
  } cases[] = {{100, 0, -1, 1}, {-200, 0, -1, 0}, {100, -1, -1, 0}, {100, 0, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "shooter at x " << c.shooterX << ", enemy " << c.enemy);
    AddPerson(0, D3DXVECTOR3(c.shooterX, 0, 0), 1);
    AddPerson(1, D3DXVECTOR3(300, 0, 0), 2);
    GetPerson(1)->aiTarget = c.enemy;
    SetGroupRelation(0, 1, c.relation);
    SetGroupRelation(1, 0, c.relation);
    ClearNearShotFlags();
    D3DXVECTOR3 hit;
    // The shot passes beside the person (it is not hit), starting at the shooter's eye.
    Shoot(D3DXVECTOR3(c.shooterX, 160, 0), D3DXVECTOR3(c.shooterX, 160, 1000), 0, &hit, nullptr, 1);
    EXPECT_EQ(PersonNearShot[1], c.expected);
    NextCase();
  }
}

TEST_F(TracesTest, APlacedModelIsTracedByItsBoxesWithPhysicsOff) {
  NakModel m = NewNakModel();
  m.active = m.enabled = m.visible = m.drawFlag = m.hasModel = 1;
  m.model = 0;
  m.centre = D3DXVECTOR3(500, 50, 0);
  m.boundSize = D3DXVECTOR3(50, 50, 50);
  Model& model = *GetModel(0);
  model.collisionBoxes[0].used = 1;
  m.boxCornersWorld.resize(8);
  D3DXVECTOR3 c[8];
  BoxCorners(D3DXVECTOR3(450, 0, -50), D3DXVECTOR3(550, 100, 50), c);
  for (int k = 0; k < 8; ++k) m.boxCornersWorld[size_t(k)] = c[k];
  g_NakModels.models.push_back(m);
  const D3DXVECTOR3 dir(1, 0, 0);
  D3DXVECTOR3 hit, normal;
  uint8_t material = 0;
  // Outside in, and from inside out: placed models are hit from both sides.
  EXPECT_EQ(TraceRayVsWorld(D3DXVECTOR3(0, 50, 0), dir, D3DXVECTOR3(1000, 50, 0), &hit, &material, &normal, nullptr, -1), 0);
  EXPECT_NEAR(hit.x, 450, 1e-3);
  EXPECT_EQ(TraceRayVsWorld(D3DXVECTOR3(500, 50, 0), dir, D3DXVECTOR3(1000, 50, 0), &hit, &material, &normal, nullptr, -1), 0);
  EXPECT_NEAR(hit.x, 550, 1e-3);
  // Short of it, another model asked for, or a box of the ignored material: no hit.
  EXPECT_EQ(TraceRayVsWorld(D3DXVECTOR3(0, 50, 0), dir, D3DXVECTOR3(440, 50, 0), &hit, &material, &normal, nullptr, -1), -1);
  EXPECT_EQ(TraceRayVsWorld(D3DXVECTOR3(0, 50, 0), dir, D3DXVECTOR3(1000, 50, 0), &hit, &material, &normal, nullptr, 3), -1);
  model.collisionBoxes[0].hasMaterial = 1;
  model.collisionBoxes[0].material = TRACE_IGNORED_MATERIAL;
  EXPECT_EQ(TraceRayVsWorld(D3DXVECTOR3(0, 50, 0), dir, D3DXVECTOR3(1000, 50, 0), &hit, &material, &normal, nullptr, -1), -1);
}

// Without physics, a placed model without colliders of its own is traced by
// its model's collision boxes only from collider mode 2 on, and not at all
// while its model's hit flag is set; one with animated colliders of its own
// is traced by them (front faces) and keeps the collider hit.
TEST_F(TracesTest, WithoutPhysicsTheModelsModeAndHitFlagChooseWhatIsTraced) {
  Model& model = *GetModel(0);
  model.collisionBoxes[0].used = 1;
  model.colliders.resize(2);
  model.colliders[1].enabled = 1;
  struct Case {
    const char* name;
    int32_t mode;
    uint8_t hitFlag;
    bool animated;
    int32_t expected;
  } cases[] = {{"boxes, mode 2", 2, 0, false, 0}, {"boxes, mode 1", 1, 0, false, -1},
               {"hit flag", 2, 1, false, -1},     {"animated colliders, mode 0", 0, 0, true, 0},
               {"animated, hit flag", 0, 1, true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_NakModels.models.clear();
    NakModel m = NewNakModel();
    m.active = m.enabled = m.visible = m.drawFlag = m.hasModel = 1;
    m.model = 0;
    m.centre = D3DXVECTOR3(500, 50, 0);
    m.boundSize = D3DXVECTOR3(50, 50, 50);
    m.hitCollider = 0xFFFF;
    D3DXVECTOR3 corners[8];
    BoxCorners(D3DXVECTOR3(450, 0, -50), D3DXVECTOR3(550, 100, 50), corners);
    m.boxCornersWorld.assign(corners, corners + 8);
    if (c.animated) {
      // Collider 1 is the one in the line; collider 0 lies aside.
      D3DXVECTOR3 aside[8];
      BoxCorners(D3DXVECTOR3(450, 0, 300), D3DXVECTOR3(550, 100, 400), aside);
      m.colliderCorners.assign(aside, aside + 8);
      m.colliderCorners.insert(m.colliderCorners.end(), corners, corners + 8);
    }
    g_NakModels.models.push_back(m);
    model.colliderMode = c.mode;
    model.hitFlag = c.hitFlag;
    D3DXVECTOR3 hit, normal;
    uint8_t material = 0;
    EXPECT_EQ(TraceRayVsWorld(D3DXVECTOR3(0, 50, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(1000, 50, 0), &hit, &material,
                              &normal, nullptr, -1),
              c.expected);
    if (c.expected == 0) EXPECT_NEAR(hit.x, 450, 1e-3);
    EXPECT_EQ(g_NakModels.models[0].hitCollider, c.animated && c.expected == 0 ? 1 : 0xFFFF);
  }
  model.colliderMode = 2;
  model.hitFlag = 0;
}

// The lights' occlusion without physics also meets the level map's static
// objects: a ray through a level object's collider box is blocked (from
// either side), one past it is not.
TEST_F(TracesTest, WithoutPhysicsALevelObjectBlocksALightRay) {
  WireCombatServices();
  MainMap.levelObjects.resize(1);
  LevelObject& o = MainMap.levelObjects[0];
  o.setEnabled(1);
  o.setModelIndex(0);
  o.boundsMin = D3DXVECTOR3(450, 0, -50);
  o.boundsMax = D3DXVECTOR3(550, 100, 50);
  o.colliderCount = 1;
  D3DXVECTOR3 c[8];
  BoxCorners(o.boundsMin, o.boundsMax, c);
  o.colliderCorners.assign(c, c + 8);
  CollisionCell& cell = MainMap.cells[0];
  cell.levelObjectIndices = {0};
  cell.boundsMin = D3DXVECTOR3(-1000, -100, -1000);
  cell.boundsMax = D3DXVECTOR3(1000, 200, 1000);
  auto blocked = [](const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
    return g_App.combat.traceRayVsDynamicObjects(a, b);
  };
  EXPECT_TRUE(blocked(D3DXVECTOR3(0, 50, 0), D3DXVECTOR3(1000, 50, 0)));
  EXPECT_TRUE(blocked(D3DXVECTOR3(1000, 50, 0), D3DXVECTOR3(0, 50, 0)));
  EXPECT_EQ(TraceRayVsLevelObjects(D3DXVECTOR3(0, 50, 0), D3DXVECTOR3(1000, 50, 0)), 0);
  EXPECT_FALSE(blocked(D3DXVECTOR3(0, 50, 200), D3DXVECTOR3(1000, 50, 200))) << "past it";
  EXPECT_FALSE(blocked(D3DXVECTOR3(0, 50, 0), D3DXVECTOR3(400, 50, 0))) << "short of it";
  MainMap.levelObjects.clear();
  cell = CollisionCell();
}

TEST_F(TracesTest, WithPhysicsOnAShotThroughAMineTrapSetsItOffAndBodiesAnswerByTheirOwner) {
  TestDir dir;
  TestDir::Write("scripts/.keep", "");
  std::unique_ptr<LogMgr> log(SetLogMgr(new LogMgr(LOG_FILE_NAME)));
  PhysicsAvailable = 1;
  auto physics = std::make_unique<Physics>();
  auto body = [&](float x, NxActorGroup group, NxCollisionGroup shapeGroup, PhysOwnerHeader* owner) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(0.5f, 0.5f, 0.5f);
    box.group = shapeGroup;
    NxActorDesc ad;
    ad.group = group;
    ad.shapes.push_back(&box);
    ad.globalPose.t = NxVec3(x, 0.5f, 0);
    NxActor* a = physics->m_scene->createActor(ad);
    a->userData = owner;
  };
  PhysOwnerHeader mine, crate;
  mine.objectIndex = 3;
  crate.kind = 1;
  crate.objectIndex = 42;
  crate.colour = 0xFF00FF00u;
  body(3, PAG_MINE, PSG_DYNAMIC, &mine);
  body(-3, PAG_DYNAMIC_BODY, PSG_DYNAMIC, &crate);
  std::vector<std::pair<int32_t, float>> detonated;
  ScopedService trap(g_App.entity.detonateMineTrap, [&](int32_t i, float s) { detonated.emplace_back(i, s); });
  PhysicsOn = 1;
  const D3DXVECTOR3 down(0, -1, 0);
  D3DXVECTOR3 hit, normal;
  uint8_t material = 0;
  uint32_t colour = 0;
  EXPECT_EQ(TraceRayVsWorld(D3DXVECTOR3(300, 500, 0), down, D3DXVECTOR3(300, -500, 0), &hit, &material, &normal, &colour, -1), -1);
  ASSERT_EQ(detonated.size(), 1u);
  EXPECT_EQ(detonated[0], std::make_pair(3, 100.0f));
  EXPECT_EQ(TraceRayVsWorld(D3DXVECTOR3(-300, 500, 0), down, D3DXVECTOR3(-300, -500, 0), &hit, &material, &normal, &colour, -1), 42);
  EXPECT_NEAR(hit.y, 100, 0.5f);
  EXPECT_EQ(colour, 0xFF00FF00u);
  // A body of another owner kind is not a world hit.
  crate.kind = 2;
  EXPECT_EQ(TraceRayVsWorld(D3DXVECTOR3(-300, 500, 0), down, D3DXVECTOR3(-300, -500, 0), &hit, &material, &normal, &colour, -1), -1);
  physics.reset();
}

TEST_F(TracesTest, TheServicesAnswerThroughTheTraces) {
  WireCombatServices();
  AddPerson(0, D3DXVECTOR3(300, 0, 0), 2);
  WorldTrace trace;
  trace.start = D3DXVECTOR3(0, 100, 0);
  trace.dir = D3DXVECTOR3(1, 0, 0);
  trace.end = D3DXVECTOR3(1000, 100, 0);
  trace.levelGroups = 0;
  const WorldTraceHit hit = g_App.combat.traceWorld(trace);
  EXPECT_EQ(hit.person.index, 0);
  EXPECT_EQ(hit.end, hit.person.point) << "the trace ends at the person";
  trace.persons = false;
  const WorldTraceHit none = g_App.combat.traceWorld(trace);
  EXPECT_FALSE(none.person.hit);
  EXPECT_EQ(none.end, trace.end) << "nothing asked is hit: the trace runs to its end";
  EXPECT_EQ(g_App.combat.findPersOnSegment(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), -1, -1), 0);
  EXPECT_FALSE(g_App.combat.traceRayVsDynamicObjects(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0)));
}

// The traces visit only the slots that can hold a record, yet find a person
// however its slot was filled: by the table (the count left where it was, as
// for records made beyond it), by a caller that raised the count, or by one
// that only noted the fill; a level's teardown keeps what it leaves in place.
TEST_F(TracesTest, APersonIsTracedHoweverItsSlotWasFilled) {
  constexpr int32_t kSlot = 150;
  enum Fill { kTableOnly, kCountRaised, kNotedOnly };
  for (Fill fill : {kTableOnly, kCountRaised, kNotedOnly}) {
    SCOPED_TRACE(int(fill));
    AddPerson(kSlot, D3DXVECTOR3(300, 0, 0), 2);
    if (fill != kCountRaised) g_Persons.count = 0;
    if (fill == kNotedOnly) {
      // A record put into the slot directly, the table's own mark cleared first.
      std::unique_ptr<Person> record = std::move(g_Persons.persons[size_t(kSlot)]);
      ClearPersons();
      MakeModel();
      g_Persons.persons[size_t(kSlot)] = std::move(record);
      NotePersonFilled(kSlot);
    }
    EXPECT_EQ(PersonScanEnd(), kSlot + 1);
    D3DXVECTOR3 hit;
    EXPECT_EQ(Shoot(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), -1, &hit), kSlot);
    EXPECT_EQ(FindPersOnSegment(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), 1, -1, -1), kSlot);
    // The teardown frees the slots below the count only; a record beyond it stays traced.
    FreePersons();
    MakeModel();
    EXPECT_EQ(PersonScanEnd(), fill == kCountRaised ? 0 : kSlot + 1);
    ClearPersons();
    MakeModel();
    EXPECT_EQ(PersonScanEnd(), 0);
  }
}

}  // namespace

// One world trace asks the level, the placed models and the persons in turn:
// the level (here a wall at x 800 of the physics entry) ends what lies behind
// it, a model hides a person behind it unless the caller says it does not,
// and a level material the caller refuses is passed through.
TEST_F(TracesTest, OneWorldTraceAsksTheLevelTheModelsAndThePersonsInTurn) {
  NakModel m = NewNakModel();
  m.active = m.enabled = m.visible = m.drawFlag = m.hasModel = 1;
  m.model = 0;
  m.centre = D3DXVECTOR3(500, 50, 0);
  m.boundSize = D3DXVECTOR3(50, 50, 50);
  GetModel(0)->collisionBoxes[0].used = 1;
  m.boxCornersWorld.resize(8);
  D3DXVECTOR3 c[8];
  BoxCorners(D3DXVECTOR3(450, 0, -50), D3DXVECTOR3(550, 100, 50), c);
  for (int k = 0; k < 8; ++k) m.boxCornersWorld[size_t(k)] = c[k];
  g_NakModels.models.push_back(m);
  uint8_t wallMaterial = 3;
  ScopedService wall(g_App.physics.rayCastHitInfo,
                     [&](const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float length, uint32_t, D3DXVECTOR3* point,
                         D3DXVECTOR3* normal, uint8_t* material, float* distance) {
                       if (dir.x <= 0 || from.x + dir.x * length < 800) return false;
                       const float t = (800 - from.x) / dir.x;
                       *point = from + dir * t, *normal = D3DXVECTOR3(-1, 0, 0), *material = wallMaterial;
                       *distance = t;
                       return true;
                     });
  struct Case {
    const char* name;
    float personX, end;
    bool modelHides, wallStops;
    int32_t model, person;
    bool level;
    float personEnd;
  } cases[] = {
      {"the model hides the person behind it", 650, 1000, true, true, 0, -1, true, 450},
      {"a person behind the model is met when it does not hide", 650, 1000, false, true, 0, 1, true, 800},
      {"a person before the model is met first", 300, 1000, true, true, 0, 1, true, 450},
      {"behind the wall nothing is met", 900, 1000, false, true, 0, -1, true, 800},
      {"a refused wall material is passed through", 900, 1000, false, false, 0, 1, false, 1000},
      {"short of everything", 300, 200, true, true, -1, -1, false, 200},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    AddPerson(1, D3DXVECTOR3(k.personX, 0, 0), 2);
    WorldTrace q;
    q.start = D3DXVECTOR3(0, 50, 0), q.dir = D3DXVECTOR3(1, 0, 0), q.end = D3DXVECTOR3(k.end, 50, 0);
    if (!k.modelHides) q.modelHides = [](int32_t, uint8_t) { return false; };
    q.levelStops = [&](uint8_t material) { return k.wallStops || material != wallMaterial; };
    const WorldTraceHit r = TraceWorld(q);
    EXPECT_EQ(r.level.hit, k.level);
    EXPECT_EQ(r.model.index, k.model);
    EXPECT_EQ(r.person.index, k.person);
    EXPECT_NEAR(r.personEnd.x, k.personEnd, 1e-3);
    if (k.model >= 0) EXPECT_NEAR(r.model.point.x, 450, 1e-3);
    if (k.person >= 0) {
      EXPECT_NEAR(r.person.point.x, k.personX - 20, 1e-3);
      EXPECT_EQ(r.person.material, 12);
    }
    NextCase();
    GetModel(0)->collisionBoxes[0].used = 1;
  }
}
