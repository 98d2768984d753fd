// The gun brains and the blade brain on entities made from their descriptions:
// the turret's limits, turning, rate and range, the launcher's rate, its
// settings read again after a load and its fire period kept by a saved game, and the blade sweep's segments and hits
// against bodies in a real physics scene. The bullets, missiles, impacts and
// tool values go to recording services; the game clock is stepped by hand.
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Hero/HeroWiring.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Brain/MarkerBrain.h"
#include "Entity/Brain/Turret/TurretBrains.h"
#include "Entity/EntityManager.h"
#include "Entity/Save/EntitySave.h"
#include "Misc/ConfigNode.h"
#include "Misc/Services.h"
#include "PhysX/PhysX.h"
#include "Platform/MsRand.h"
#include "Hero/HeroMotionController.h"
#include "ragdoll/Ragdoll.h"
#include "tests/ScopedServices.h"
#include "tests/entity/AnimFigure.h"

namespace entitytest {
namespace {

constexpr float kDeg = 0.017453292f;

struct Shot {
  float time;
  Vec3 start, direction;
  float speed, damage;
  int32_t owner;
  uint8_t kind;
  int32_t tool;
  float value, factor;
};

struct Launch {
  float time;
  Vec3 target;
  std::string speed;  // the "speed" attribute of the missile settings handed over
  D3DXMATRIX matrix;
};

// The horizontal and vertical aim angles (degrees) of a turret.
void AimDegrees(const CSimpleTurretBrain& t, float* h, float* v) {
  ComputeAimAngles(Vec3(1, 0, 0), t.aimDirection, h, v);
  *h /= kDeg;
  *v /= kDeg;
}

// The direction at these aim angles (degrees) in the turret's frame.
Vec3 AimAt(float h, float v) {
  return Vec3(std::cos(v * kDeg) * std::cos(h * kDeg), std::sin(v * kDeg), -std::cos(v * kDeg) * std::sin(h * kDeg));
}

class GunBrainTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    ms_srand(5);
    g_App.combat.spawnBullet = [this](const D3DXVECTOR3& s, const D3DXVECTOR3& d, float speed, float damage,
                                      int32_t owner, uint8_t kind, int32_t tool, float value, float factor) {
      shots_.push_back({GetGameClock()->current, s, d, speed, damage, owner, kind, tool, value, factor});
    };
    g_App.combat.addMissile = [this](const D3DXVECTOR3& target, const ConfigNode* missile, const D3DXMATRIX& m) {
      const ConfigAttribute* a = missile ? missile->GetAttribute("speed") : nullptr;
      launches_.push_back({GetGameClock()->current, target, a ? a->value : "", m});
      return false;  // no object-behavior manager: the launcher restarts its timer all the same
    };
  }
  void TearDown() override {
    ModelDrawQueue().clear();
    FigureTest::TearDown();
  }

  // A gun entity (brain element `brain`) at the origin facing +x, and a target
  // whose person stands at `target` (its aim point 80 units higher); the
  // gun's entity watches it.
  CEntity* Make(const std::string& brain, const Vec3& target) {
    TestDir::Write("persons/gun.xml", "<entity group=\"1\"><BrainAb>" + brain + "</BrainAb></entity>");
    TestDir::Write("persons/goal.xml", "<entity group=\"2\"/>");
    const int32_t g = Add(FigurePerson("gun"));
    const int32_t t = Add(FigurePerson("goal"));
    for (int32_t i : {g, t}) D3DXMatrixIdentity(&table_.persons[size_t(i)]->personMatrix);
    table_.persons[size_t(t)]->position = target;
    EntityTest::Make(-1);
    GetGameClock()->current = 10.0f;
    GetGameClock()->frameDelta = 0.1f;
    CEntity* gun = manager_->GetEntity(g);
    gun->Ability<CPerceptionAb>(SLOT_PERCEPTION)->SetTarget(manager_->GetEntity(t));
    return gun;
  }
  template <class T>
  static T* BrainOf(const CEntity* e) {
    for (CBrain* b : e->Ability<CBrainAb>(SLOT_BRAIN)->Brains())
      if (auto* t = dynamic_cast<T*>(b)) return t;
    return nullptr;
  }
  // No entities, persons or shots: the next case makes its own.
  void Reset() {
    manager_.reset();
    g_Game.entityManager = nullptr;
    table_ = PersonTable();
    shots_.clear();
  }
  // Frames of 0.1 s of game time, the brain updated after each step.
  static void Run(CBrain& brain, int frames) {
    for (int i = 0; i < frames; ++i) {
      GetGameClock()->current += 0.1f;
      brain.Update();
    }
  }

  ScopedServices services_;
  std::vector<Shot> shots_;
  std::vector<Launch> launches_;
};

// The demo's turret settings, sitting 80 units up so a target's aim point on
// the floor's level lies straight ahead.
std::string Turret(const std::string& speed = "dps=\"90\"") {
  return "<SimpleTurret local_pos=\"0 80 0\" rof=\"2\" damage=\"5\" distance=\"30\" min_hor=\"-60\" max_hor=\"60\" "
         "min_vert=\"-30\" max_vert=\"30\" " + speed + "/>";
}

// A target at the horizontal angle (degrees) and distance on the gun's level.
Vec3 TargetAt(float degrees, float distance) {
  return Vec3(distance * std::cos(degrees * kDeg), 0, -distance * std::sin(degrees * kDeg));
}

TEST_F(GunBrainTest, ATargetOutsideTheLimitsSendsTheGunBackToRestWithoutFiring) {
  CEntity* gun = Make(Turret(), TargetAt(61, 1000));
  auto* t = BrainOf<CSimpleTurretBrain>(gun);
  ASSERT_NE(t, nullptr);
  t->aimDirection = AimAt(40, 0);
  Run(*t, 1);
  float h = 0, v = 0;
  AimDegrees(*t, &h, &v);
  EXPECT_NEAR(h, 31, 0.01f) << "90 degrees a second for 0.1 s toward rest";
  Run(*t, 10);
  AimDegrees(*t, &h, &v);
  EXPECT_NEAR(h, 0, 0.01f);
  EXPECT_TRUE(shots_.empty());
}

TEST_F(GunBrainTest, TheGunTurnsAtItsSpeedAndSnapsWhereAStepWouldPassTheGoal) {
  struct Case {
    float dps, startH, startV, targetH, targetHeight, h, v;
  } cases[] = {
      {90, 0, 0, 30, 0, 9, 0},        // 9 degrees a frame
      {90, 0, 0, -30, 0, -9, 0},      // the other way
      {90, 0, 0, 5, 0, 5, 0},         // the step passes 5: snapped
      {90, 25, 0, 30, 0, 30, 0},      // from 25 the step passes 30: snapped
      {1000, 0, 0, 45, 0, 45, 0},     // far too fast: snapped, never oscillating
      {90, 0, 0, 0, 363.97f, 0, 9},   // 20 degrees up: 9 degrees a frame
  };
  for (const Case& c : cases) {
    CEntity* gun = Make(Turret("dps=\"" + std::to_string(c.dps) + "\""),
                        TargetAt(c.targetH, 1000) + Vec3(0, c.targetHeight, 0));
    auto* t = BrainOf<CSimpleTurretBrain>(gun);
    t->aimDirection = AimAt(c.startH, c.startV);
    Run(*t, 1);
    float h = 0, v = 0;
    AimDegrees(*t, &h, &v);
    EXPECT_NEAR(h, c.h, 0.01f) << c.dps << " " << c.targetH;
    EXPECT_NEAR(v, c.v, 0.01f) << c.dps << " " << c.targetHeight;
    Run(*t, 1);
    float h2 = 0, v2 = 0;
    AimDegrees(*t, &h2, &v2);
    if (c.h == c.targetH && c.v == 0) {
      EXPECT_NEAR(h2, c.h, 0.01f) << "stays on the goal";
    }
    Reset();
  }
}

TEST_F(GunBrainTest, ShotsComeAtTheRateWithTheTurretsBullet) {
  CEntity* gun = Make(Turret(), TargetAt(0, 1000));
  auto* t = BrainOf<CSimpleTurretBrain>(gun);
  t->desc.meshModel = FIGURE_MODEL;
  Run(*t, 30);
  ASSERT_GE(shots_.size(), 4u);
  for (size_t i = 1; i < shots_.size(); ++i) EXPECT_GE(shots_[i].time - shots_[i - 1].time, 0.5f - 1e-4f);
  for (const Shot& s : shots_) {
    EXPECT_NEAR(s.start.y, 80, 1e-3f);
    EXPECT_NEAR(D3DXVec3Length(&s.direction), 1, 1e-4f);
    EXPECT_LE(std::acos(std::min(1.0f, s.direction.x)), 1.01f * kDeg) << "within the one-degree spread";
    EXPECT_EQ(s.speed, 300);
    EXPECT_EQ(s.damage, 5);
    EXPECT_EQ(s.owner, gun->GetPersIndex());
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.tool, 41);
    EXPECT_EQ(s.factor, 1.0f);
  }
  EXPECT_TRUE(t->lineOfFireClear);
  // The gun mesh is drawn each frame at the turret.
  ASSERT_FALSE(ModelDrawQueue().empty());
  EXPECT_EQ(ModelDrawQueue().back().modelIndex, FIGURE_MODEL);
  EXPECT_NEAR(ModelDrawQueue().back().world._42, 80, 1e-3f);
}

TEST_F(GunBrainTest, RateAndRangeSettings) {
  struct Case {
    const char* attributes;
    float distance;  // world units after loading
    float targetDistance;
    bool fires;
  } cases[] = {
      {"distance=\"30\"", 3000, 2500, true},
      {"", 2000, 2500, false},  // no "distance": 20 m
      {"", 2000, 1500, true},
      {"distance=\"far\"", 2000, 1500, true},  // text: 20 m as well
      {"rof=\"0\" distance=\"30\"", 3000, 1000, false},
      {"rof=\"often\" distance=\"30\"", 3000, 1000, false},
  };
  for (const Case& c : cases) {
    // Later attributes of the same name are not read: the case's own go first.
    const std::string brain = std::string("<SimpleTurret ") + c.attributes +
                              " local_pos=\"0 80 0\" dps=\"90\" min_hor=\"-60\" max_hor=\"60\"/>";
    CEntity* gun = Make(brain, TargetAt(0, c.targetDistance));
    auto* t = BrainOf<CSimpleTurretBrain>(gun);
    Run(*t, 10);
    EXPECT_EQ(t->desc.distance, c.distance) << c.attributes;
    EXPECT_EQ(!shots_.empty(), c.fires) << c.attributes << " at " << c.targetDistance;
    Reset();
  }
}

TEST_F(GunBrainTest, WithoutAnimationTheGunStaysAndFiresOnlyAlongItsRest) {
  for (float angle : {30.0f, 5.0f}) {
    CEntity* gun = Make(Turret(), TargetAt(angle, 1000));
    gun->DeleteAbility(SLOT_ANIMATION);
    auto* t = BrainOf<CSimpleTurretBrain>(gun);
    Run(*t, 5);
    float h = 0, v = 0;
    AimDegrees(*t, &h, &v);
    EXPECT_NEAR(h, 0, 1e-3f);
    EXPECT_EQ(!shots_.empty(), angle < 10) << "deviation 10 at " << angle;
    Reset();
  }
}

const char* kLauncher =
    "<MissileLauncher local_pos=\"0 80 0\" rof=\"1\" distance=\"50\"><Missile speed=\"7\"/></MissileLauncher>";

TEST_F(GunBrainTest, TheLauncherFiresOncePerPeriodFromTheLastLaunch) {
  CEntity* gun = Make(kLauncher, TargetAt(3, 1000));
  auto* l = BrainOf<CMissileLauncherBrain>(gun);
  ASSERT_NE(l, nullptr);
  Run(*l, 25);
  ASSERT_EQ(launches_.size(), 3u);
  for (size_t i = 1; i < launches_.size(); ++i) EXPECT_GE(launches_[i].time - launches_[i - 1].time, 1.0f - 1e-4f);
  const Launch& first = launches_[0];
  EXPECT_NEAR(first.time, 10.1f, 1e-4f) << "the period from the load ran out long ago";
  EXPECT_EQ(first.speed, "7");
  EXPECT_NEAR(first.target.y, 80, 1e-3f);
  EXPECT_NEAR(first.matrix._42, 80, 1e-3f) << "launched from the brain's position";
  EXPECT_NEAR(first.matrix._31, 1, 1e-4f) << "its z axis along the launcher's forward axis";
  // Outside the deviation nothing is launched.
  launches_.clear();
  manager_->GetEntity(1)->GetPers()->position = TargetAt(15, 1000);
  Run(*l, 25);
  EXPECT_TRUE(launches_.empty());
}

TEST_F(GunBrainTest, TheLauncherReadsItsElementAgainAfterALoad) {
  CEntity* gun = Make(kLauncher, TargetAt(0, 1000));
  auto* l = BrainOf<CMissileLauncherBrain>(gun);
  EXPECT_EQ(l->elementPath, "BrainAb/MissileLauncher");
  EXPECT_EQ(l->desc.distance, 5000);
  l->desc.rof = 4;
  delete l->missile;
  l->missile = nullptr;
  l->SetEntity(gun);
  EXPECT_EQ(l->owner, gun);
  EXPECT_EQ(l->desc.rof, 1);
  EXPECT_EQ(l->desc.distance, 5000) << "metres read again, not scaled twice";
  ASSERT_NE(l->missile, nullptr);
  EXPECT_EQ(l->missile->GetAttribute("speed")->value, "7");
  // Without its element the settings stay.
  TestDir::Write("persons/gun.xml", "<entity group=\"1\"/>");
  l->desc.rof = 4;
  l->SetEntity(gun);
  EXPECT_EQ(l->desc.rof, 4);
  EXPECT_NE(l->missile, nullptr);
}

// A saved game keeps the launcher's period where it stood: after the load (which
// reads its settings again from the description) the next missile leaves one
// period after the last launch before the save. Neither a timer started afresh
// at the load (11.5) nor the one running on since the save (12.1) gives 11.1.
TEST_F(GunBrainTest, TheLauncherKeepsItsFirePeriodThroughASavedGame) {
  CEntity* gun = Make(kLauncher, TargetAt(3, 1000));
  const int32_t gunIndex = gun->GetPersIndex();
  auto* l = BrainOf<CMissileLauncherBrain>(gun);
  ASSERT_NE(l, nullptr);
  Run(*l, 5);
  ASSERT_EQ(launches_.size(), 1u);
  ASSERT_NEAR(launches_[0].time, 10.1f, 1e-4f);
  const float savedAt = GetGameClock()->current;
  std::ostringstream saved;
  ASSERT_TRUE(SaveEntityManager(*manager_, saved));
  Run(*l, 10);  // the game runs on past the next launch before the load
  ASSERT_EQ(launches_.size(), 2u);
  launches_.clear();

  GetGameClock()->current = savedAt;  // the saved level state sets the clock back
  std::istringstream in(saved.str());
  ASSERT_TRUE(LoadEntityManager(*manager_, in));
  gun = manager_->GetEntity(gunIndex);
  ASSERT_NE(gun, nullptr);
  l = BrainOf<CMissileLauncherBrain>(gun);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->desc.rof, 1) << "the settings read again";
  ASSERT_NE(l->missile, nullptr);
  Run(*l, 15);
  ASSERT_FALSE(launches_.empty());
  EXPECT_NEAR(launches_[0].time, 11.1f, 1e-4f);
}

// ---- the blade ----------------------------------------------------------------------------

struct DamageSeen {
  CEntity* sender;
  CEntity* target;
  DamageDesc desc;
};

class MarkerBrainTest : public FigureTest {
 protected:
  void SetUp() override {
    FigureTest::SetUp();
    PhysicsOn = 1;
    PhysicsAvailable = 1;
    physics_ = new Physics();
    g_App.tools.toolHitValues = [](int32_t tool, float* v) {
      if (tool != 41) return false;
      v[0] = 10, v[1] = 2, v[2] = 30, v[3] = 400;
      return true;
    };
    g_App.combat.playImpactSound = [this](int32_t kind, int32_t material, const D3DXVECTOR3&) {
      sounds_.push_back(kind * 100 + material);
    };
    g_App.combat.restartImpactEmitter = [this](int32_t material, const D3DXVECTOR3&, const D3DXVECTOR3&,
                                               uint8_t blood) { emitters_.push_back(blood ? -1 : material); };
    g_App.combat.damageNakModelHit = [this](int32_t model, float damage, float second) {
      models_.push_back({model, damage, second});
    };
    savedController_ = MainHero_Controller.trackA;
    savedAction22_ = MainHero_Controller.actionTable[22];
  }
  void TearDown() override {
    MainHero_Controller.trackA = savedController_;
    MainHero_Controller.actionTable[22] = savedAction22_;
    CEventDispatcher::Get().DeleteAll();
    FigureTest::TearDown();
    delete physics_;
    PhysicsOn = 0;
  }

  // The attacker (index 0, holding tool 41) with a blade brain, two others and
  // the player; every damage event delivered is recorded.
  CMarkerBrain& Make() {
    for (const char* name : {"attacker", "victim", "other"}) {
      TestDir::Write(std::string("persons/") + name + ".xml",
                     "<entity group=\"1\"><BrainAb><Marker/></BrainAb></entity>");
      Add(FigurePerson(name));
    }
    TestDir::Write("persons/mhero.xml", "<entity group=\"0\"/>");
    const int32_t hero = Add(MakePerson("persons/hero.per", 0));
    table_.persons[0]->handSlots[2][0] = 41;
    table_.persons[0]->handSlots[2][1] = 1;
    // Far from the sweeps, whatever bodies their movers make.
    table_.persons[0]->position = Vec3(-50, 0, -3000);
    table_.persons[1]->position = Vec3(0, 0, 3000);
    table_.persons[2]->position = Vec3(3000, 0, 0);
    table_.persons[3]->position = Vec3(-3000, 0, 3000);
    EntityTest::Make(hero);
    for (int32_t i = 0; i <= hero; ++i) {
      auto* r = new RecordingBrain(100, false);
      manager_->GetEntity(i)->Ability<CBrainAb>(SLOT_BRAIN)->AddBrain(r);
      r->onEvent = [this](CEvent* e) {
        if (e->type == EVENT_DAMAGE)
          damage_.push_back({e->sender, e->target, static_cast<CDamageEvent*>(e)->desc});
        if (e->type == EVENT_SUFFER) suffers_.push_back(static_cast<CSufferEvent*>(e)->desc);
      };
    }
    CMarkerBrain* b = nullptr;
    for (CBrain* x : manager_->GetEntity(0)->Ability<CBrainAb>(SLOT_BRAIN)->Brains())
      if (auto* m = dynamic_cast<CMarkerBrain*>(x)) b = m;
    return *b;
  }
  // A kinematic box (centre, half size in world units) of an actor group.
  NxActor* Box(const Vec3& centre, float half, NxActorGroup group, NxCollisionGroup shapes, void* owner) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(half * 0.01f, half * 0.01f, half * 0.01f);
    box.group = shapes;
    NxBodyDesc body;
    body.flags |= NX_BF_KINEMATIC;
    NxActorDesc ad;
    ad.body = &body;
    ad.density = 10;
    ad.group = group;
    ad.shapes.push_back(&box);
    ad.globalPose.t = NxVec3(centre.x * 0.01f, centre.y * 0.01f, centre.z * 0.01f);
    NxActor* a = physics_->m_scene->createActor(ad);
    a->userData = owner;
    return a;
  }
  // A body part of a person (bone 3, damage factor, flesh).
  void BodyPart(const Vec3& centre, int32_t person, float factor, float half = 8) {
    auto link = std::make_unique<RagdollBodyLink>();
    link->header.kind = RAGDOLL_BODY_KIND;
    link->header.objectIndex = person;
    link->bodyIndex = 3;
    link->damageFactor = factor;
    link->material = 25;
    Box(centre, half, PAG_RAGDOLL, PSG_KINEMATIC_RAGDOLL, link.get());
    links_.push_back(std::move(link));
  }
  // One sweep of the blade along x from 0 to 100 moved by `move` along z.
  static void Sweep(CMarkerBrain& b, const AnimationMarker* marker, float move) {
    b.currentMarker = marker;
    b.segments.clear();
    LineSegment s0, s1;
    s0.Set(Vec3(0, 0, 0), Vec3(100, 0, 0));
    s1.Set(Vec3(0, 0, move), Vec3(100, 0, move));
    b.AddSegment(s0);
    b.AddSegment(s1);
    b.bladeDirection = Vec3(0, 0, 1);
    b.AddIntermediateSegments();
    if (b.CastSegments()) b.ApplyHits(marker->pushMultiplier);
    CEventDispatcher::Get().Dispatch();
  }

  ScopedServices services_;
  Physics* physics_ = nullptr;
  std::vector<std::unique_ptr<RagdollBodyLink>> links_;
  std::vector<DamageSeen> damage_;
  std::vector<SufferDesc> suffers_;
  std::vector<int32_t> sounds_, emitters_;
  struct ModelHit {
    int32_t model;
    float damage, second;
  };
  std::vector<ModelHit> models_;
  MotionTrack savedController_{};
  int32_t savedAction22_ = -1;
};

TEST_F(MarkerBrainTest, TipTravelAddsOneSegmentEveryFiveUnits) {
  CMarkerBrain& b = Make();
  struct Case {
    float move;
    size_t segments;
  } cases[] = {{0, 2}, {4.9f, 2}, {5, 2}, {12, 3}, {15, 4}};
  for (const Case& c : cases) {
    b.segments.clear();
    LineSegment s0, s1;
    s0.Set(Vec3(0, 0, 0), Vec3(100, 0, 0));
    s1.Set(Vec3(0, 0, c.move), Vec3(100, 0, c.move));
    b.AddSegment(s0);
    b.AddSegment(s1);
    b.AddIntermediateSegments();
    ASSERT_EQ(b.segments.size(), c.segments) << c.move;
    EXPECT_FLOAT_EQ(b.segments[0].length, 100);
    EXPECT_FLOAT_EQ(b.segments[0].direction.x, 100);
  }
  b.segments.resize(2);
  b.segments[1].Set(Vec3(0, 0, 12), Vec3(100, 0, 12));
  b.AddIntermediateSegments();
  EXPECT_FLOAT_EQ(b.segments[2].start.z, 6);
  EXPECT_FLOAT_EQ(b.segments[2].end.z, 6);
}

TEST_F(MarkerBrainTest, APersonIsDamagedOncePerMarkerAndNeverTheAttacker) {
  CMarkerBrain& b = Make();
  // Three parts of the victim, one on each of the sweep's three segments, and
  // one of the attacker itself off the blade's way.
  for (float z : {0.0f, 6.0f, 12.0f}) BodyPart(Vec3(50, 0, z), 1, 2.0f, 2);
  BodyPart(Vec3(50, 0, -30), 0, 1.0f);
  AnimationMarker blow, next;
  Sweep(b, &blow, 12);
  ASSERT_EQ(b.hits.size(), 3u) << "one hit per part";
  ASSERT_EQ(damage_.size(), 1u);
  const DamageSeen& d = damage_[0];
  EXPECT_EQ(d.sender, manager_->GetEntity(0));
  EXPECT_EQ(d.target, manager_->GetEntity(1));
  EXPECT_FLOAT_EQ(d.desc.amount, 20);
  EXPECT_FLOAT_EQ(d.desc.staminaAmount, 4);
  EXPECT_EQ(d.desc.kind, 4);
  EXPECT_EQ(d.desc.hitBone, 3);
  EXPECT_FLOAT_EQ(d.desc.impulse, 30);
  EXPECT_FLOAT_EQ(d.desc.direction.z, 1);
  EXPECT_FLOAT_EQ(d.desc.sourcePosition.x, -50);
  EXPECT_EQ(emitters_, std::vector<int32_t>{-1}) << "flesh: the blood emitters";
  // Later frames of the blow: nothing more; another blow hits again.
  Sweep(b, &blow, 12);
  EXPECT_EQ(damage_.size(), 1u);
  Sweep(b, &next, 12);
  EXPECT_EQ(damage_.size(), 2u);
  // The attacker's own part is swept through: never damaged.
  Sweep(b, &next, -40);
  for (const DamageSeen& s : damage_) EXPECT_NE(s.target, manager_->GetEntity(0));
}

TEST_F(MarkerBrainTest, ThePlayerParriesWithAction22OrTakesTheBlowAndThePush) {
  ScopedServiceGroup hero(g_App.hero);
  WireHeroControlServices();
  CMarkerBrain& b = Make();
  CEntity* player = manager_->GetPlayer();
  Box(Vec3(50, 0, 6), 8, PAG_CONTROLLER, PSG_PERSON, player);
  auto* mover = player->Ability<CMoverAb>(SLOT_MOVER);
  ASSERT_NE(mover, nullptr);
  AnimationMarker blow, next;
  blow.pushMultiplier = 2;
  next.pushMultiplier = 2;
  MainHero_Controller.actionTable[22] = 77;
  MainHero_Controller.trackA.motion = 77;
  Sweep(b, &blow, 12);
  ASSERT_EQ(suffers_.size(), 1u) << "the attacker learns of the parry at once";
  EXPECT_EQ(suffers_[0].kind, 3);
  EXPECT_EQ(suffers_[0].amount, 0);
  EXPECT_TRUE(damage_.empty());
  EXPECT_EQ(mover->pushVelocity.Length(), 0);
  EXPECT_EQ(sounds_, std::vector<int32_t>{125});
  Sweep(b, &blow, 12);
  EXPECT_EQ(suffers_.size(), 1u) << "once per marker";

  MainHero_Controller.trackA.motion = 78;
  Sweep(b, &next, 12);
  ASSERT_EQ(damage_.size(), 1u);
  EXPECT_EQ(damage_[0].target, player);
  EXPECT_FLOAT_EQ(damage_[0].desc.amount, 10);
  EXPECT_FLOAT_EQ(damage_[0].desc.staminaAmount, 2);
  EXPECT_EQ(damage_[0].desc.kind, 4);
  EXPECT_FLOAT_EQ(mover->pushVelocity.z, 2 * 400 * 0.01f);
  EXPECT_EQ(suffers_.size(), 1u);
}

TEST_F(MarkerBrainTest, PlacedModelsArePushedAndDamagedOnceAndTheLevelShowsImpacts) {
  CMarkerBrain& b = Make();
  PhysOwnerHeader model;
  model.kind = 1;
  model.objectIndex = 12;
  Box(Vec3(50, 0, 6), 8, PAG_DYNAMIC_BODY, PSG_DYNAMIC, &model);
  Box(Vec3(50, 0, -40), 8, PAG_TERRAIN, PSG_STATIC, nullptr);
  AnimationMarker blow;
  Sweep(b, &blow, 12);
  ASSERT_EQ(models_.size(), 1u);
  EXPECT_EQ(models_[0].model, 12);
  EXPECT_FLOAT_EQ(models_[0].damage, 10);
  EXPECT_FLOAT_EQ(models_[0].second, 2);
  Sweep(b, &blow, 12);
  EXPECT_EQ(models_.size(), 1u);
  // Static geometry: the impact every time, nothing remembered.
  const size_t before = sounds_.size();
  Sweep(b, &blow, -48);
  Sweep(b, &blow, -48);
  EXPECT_EQ(sounds_.size(), before + 2);
  EXPECT_EQ(models_.size(), 1u);
  EXPECT_TRUE(damage_.empty());
}

}  // namespace
}  // namespace entitytest
