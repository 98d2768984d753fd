// Turret persons: the idle sweep, the hold after a lost target, the level
// flamethrower, the rationed beam measure and the script functions' refusal
// (hand-made persons, a fake level ray and line of fire, a set clock).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "Combat/TurretPersons.h"
#include "Combat/WeaponMuzzle.h"
#include "Misc/AiSwitch.h"
#include "Misc/FrameTime.h"
#include "load3d/TriggerActions.h"
#include "persons/PersonCombatState.h"
#include "persons/Groups.h"
#include "persons/NakModel.h"
#include "persons/PersonImage.h"
#include "persons/Persons.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"

namespace {

constexpr int32_t kTurret = 1, kEnemy = 2, kEnemyGroup = 5;

class TurretPersonsTest : public ::testing::Test {
 protected:
  // The clock, the beam's ray and the line-of-fire test are the test's own.
  ScopedServices services;
  void SetUp() override {
    MainHeroIndex = -1;
    FrameStep = 1.0f;
    g_App.level.segmentLevelHit = [this](const D3DXVECTOR3& a, const D3DXVECTOR3& b, uint32_t, D3DXVECTOR3* hit) {
      if (wallX_ == 0 || a.x >= wallX_ || b.x < wallX_) return false;
      *hit = a + (b - a) * ((wallX_ - a.x) / (b.x - a.x));
      return true;
    };
    g_App.level.findFreePointNear = [](D3DXVECTOR3*, D3DXVECTOR3*, D3DXVECTOR3*, int32_t, int32_t, uint32_t*,
                                       uint8_t*) { return 2; };
    for (int32_t k : {KIND_TURRET, KIND_TURRET_B}) GroupRelationTable[k][kEnemyGroup] = -1;
  }
  void TearDown() override {
    FreeTurretFlamethrowers();
    for (TurretBones& b : TurretBonesOf) b = TurretBones{};
    g_NakModels.models.clear();
    FreePersons();
    g_Persons.count = 0;
    for (int32_t k : {KIND_TURRET, KIND_TURRET_B}) GroupRelationTable[k][kEnemyGroup] = 0;
  }
  Person& AddPerson(int32_t slot, int32_t kind, const D3DXVECTOR3& at) {
    AllocPerson(slot);
    g_Persons.count = std::max(g_Persons.count, slot + 1);
    Person& p = *GetPerson(slot);
    p.position = at;
    p.slotUsed = p.active = 1;
    p.group = kind;
    p.health = 100;
    p.modelIndex = -1;
    p.aiRange1 = 1000;
    p.viewCos = 0.5f;
    return p;
  }
  // A turret at the origin facing +x with its aim and tilt centred.
  TurretRecord& MakeTurret(int32_t kind) {
    AddPerson(kTurret, kind, D3DXVECTOR3(0, 0, 0));
    InitTurretFlamethrowers();
    TurretRecord& r = *TurretRecordOf(kTurret);
    r.aimYaw = r.aimPitch = r.tilt = 0;
    return r;
  }
  // One frame of the person pass for the turret.
  void Frame() {
    ClearTurretBeamFlags();
    UpdateTurretFlamethrowers(kTurret);
  }
  ScopedGameTime gameTime_{5.0f};
  float& now_ = g_FrameTiming.gameTime;
  float wallX_ = 0;
};

TEST_F(TurretPersonsTest, NeverTargetedSweepsAtOnceAndTurnsBackOnlyBeyondPi) {
  TurretRecord& r = MakeTurret(KIND_TURRET);
  Frame();
  EXPECT_FLOAT_EQ(r.aimYaw, TURRET_YAW_RATE);
  float highest = r.aimYaw, lowest = r.aimYaw;
  int reversals = 0;
  float rate = r.yawRate;
  for (int i = 0; i < 2000 && reversals < 2; ++i) {
    const float before = r.aimYaw;
    Frame();
    highest = std::max(highest, r.aimYaw);
    lowest = std::min(lowest, r.aimYaw);
    if (r.yawRate != rate) {
      ++reversals;
      rate = r.yawRate;
      // The turn comes only once the yaw has passed beyond +-pi.
      EXPECT_GT(std::fabs(r.aimYaw), D3DX_PI) << "reversed at " << r.aimYaw << " from " << before;
    }
  }
  EXPECT_EQ(reversals, 2);
  EXPECT_GT(highest, D3DX_PI);
  EXPECT_LT(lowest, -D3DX_PI);
  EXPECT_GT(r.yawRate, 0);
}

TEST_F(TurretPersonsTest, KeepsFiringThreeSecondsAfterLosingItsTarget) {
  TurretRecord& r = MakeTurret(KIND_TURRET);
  Person& enemy = AddPerson(kEnemy, kEnemyGroup, D3DXVECTOR3(300, 0, 100));
  now_ = 1.0f;
  Frame();
  ASSERT_EQ(r.chaseTarget, kEnemy);
  EXPECT_FLOAT_EQ(r.holdTime, TURRET_HOLD_TIME);
  const float aimed = r.aimYaw;
  EXPECT_NE(aimed, 0.0f);  // turned toward the enemy
  enemy.dead = 1;
  enemy.health = 0;
  for (int i = 0; i < 3; ++i) Frame();  // the next test of its turn drops the target
  ASSERT_EQ(r.chaseTarget, -1);
  EXPECT_FLOAT_EQ(r.lastTargetTime, 1.0f);
  const struct {
    float at;
    bool sweeps;
  } cases[] = {{2.0f, false}, {3.9f, false}, {4.1f, true}};
  for (const auto& c : cases) {
    now_ = c.at;
    const float before = r.aimYaw;
    Frame();
    EXPECT_EQ(r.aimYaw != before, c.sweeps) << "at " << c.at;
  }
}

TEST_F(TurretPersonsTest, FlamethrowerStaysLevelWhileAimingAtATargetAbove) {
  const struct {
    int32_t kind;
    bool level;
  } cases[] = {{KIND_TURRET, false}, {KIND_TURRET_B, true}};
  for (const auto& c : cases) {
    TurretRecord& r = MakeTurret(c.kind);
    AddPerson(kEnemy, kEnemyGroup, D3DXVECTOR3(300, 400, 0));
    Frame();
    ASSERT_EQ(r.chaseTarget, kEnemy) << c.kind;
    EXPECT_EQ(r.aimPitch == 0.0f, c.level) << "kind " << c.kind << " pitch " << r.aimPitch;
    TearDown();
    SetUp();
  }
}

TEST_F(TurretPersonsTest, BlockedBeamIsDrawnShortAndKeepsItsLengthUntilItsTurn) {
  FrameStep = 0;  // no sweep: the beam keeps its direction
  TurretRecord& r = MakeTurret(KIND_TURRET);
  wallX_ = 200;
  TurretBeamMeasured = 1;  // another turret measured this frame: the first draw still measures
  UpdateTurretFlamethrowers(kTurret);
  EXPECT_NEAR(r.beamLength, 200.0f, 0.01f);
  const D3DXVECTOR3 end = DrawTurretBeam(r.muzzle, r.muzzle + r.flameDir * 1000.0f, 1, 0, r);
  EXPECT_NEAR(end.x, 200.0f, 0.01f);
  wallX_ = 0;  // the wall goes
  Frame();      // measured in the frame before: not its turn
  EXPECT_NEAR(r.beamLength, 200.0f, 0.01f);
  Frame();  // nobody measured in the frame before: measured again
  EXPECT_NEAR(r.beamLength, 1000.0f, 0.01f);
}

// The AI switch, the level's turret switch (trigger action 68) and a sleeping
// or frozen turret each hold it still: no sweep, no target, no fire motion,
// no flame; switched back it acts in the next frame.
TEST_F(TurretPersonsTest, StandsStillWhileSwitchedOffAsleepOrFrozen) {
  const struct {
    const char* what;
    std::function<void(uint8_t)> set;
  } cases[] = {
      {"disable_ai", [](uint8_t on) { DisableAI = on; }},
      {"turrets off", [](uint8_t on) { g_TriggerActions.turretsOff = on; }},
      {"dormant", [](uint8_t on) { CombatState(kTurret).dormant = on; }},
      {"frozen", [](uint8_t on) { CombatState(kTurret).frozen = on; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TurretRecord& r = MakeTurret(KIND_TURRET_B);
    AddPerson(kEnemy, kEnemyGroup, D3DXVECTOR3(300, 0, 0));
    Person& turret = *GetPerson(kTurret);
    turret.trackA.motion = turret.trackB.motion = 7;
    c.set(1);
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(r.aimYaw, 0.0f);
    EXPECT_EQ(r.chaseTarget, -1);
    EXPECT_EQ(r.lastTargetTime, 0.0f);
    EXPECT_EQ(turret.trackA.motion, 7u);
    c.set(0);
    Frame();
    EXPECT_EQ(r.chaseTarget, kEnemy);
    EXPECT_EQ(r.holdTime, TURRET_HOLD_TIME);
    TearDown();
    SetUp();
  }
}

TEST_F(TurretPersonsTest, ScriptFunctionsRefuseOtherPersons) {
  AddPerson(3, 10, D3DXVECTOR3(0, 0, 0));
  AddPerson(4, KIND_FLOATING, D3DXVECTOR3(0, 0, 0));
  AddPerson(5, 10, D3DXVECTOR3(0, 0, 0));
  AddPerson(6, KIND_TURRET_B, D3DXVECTOR3(0, 0, 0));
  GetPerson(5)->turretFlag = 1;  // as its person file gives it
  InitTurretFlamethrowers();
  const struct {
    int32_t person;
    int expected;
  } cases[] = {{3, -1}, {4, -1}, {7, -1}, {-1, -1}, {PERSON_TABLE_SIZE, -1}, {5, 1}, {6, 1}};
  for (const auto& c : cases) {
    float pitch = 9, yaw = 9;
    EXPECT_EQ(SetTurretFire(c.person, 1), c.expected) << c.person;
    EXPECT_EQ(SetTurretAimAngles(c.person, 0.25f, -1.5f), c.expected) << c.person;
    EXPECT_EQ(GetTurretAimAngles(c.person, &pitch, &yaw), c.expected) << c.person;
    EXPECT_EQ(SetTurretAim(c.person, D3DXVECTOR3(100, 50, 100)), c.expected) << c.person;
    EXPECT_EQ(TurretFlameThrower(c.person, true), c.expected) << c.person;
    if (c.expected == 1) EXPECT_EQ(std::make_pair(pitch, yaw), std::make_pair(0.25f, -1.5f)) << c.person;
  }
}

// A placed model in reach engages the turret when no enemy stands nearer with
// a free line: chase target 0 with the aimed-model byte, held 3 s, the aim
// turned to the model. A nearer enemy, a blocked line or a model out
// of reach leaves the model alone.
TEST_F(TurretPersonsTest, TargetsAPlacedModelWithinReachWhenNoEnemyIsNearer) {
  const struct {
    const char* what;
    float modelX, enemyX;  // enemyX 0: no enemy
    bool lineToModel, aimsAtModel;
  } cases[] = {
      {"model alone", 400, 0, true, true},
      {"model nearer than the enemy", 300, 600, true, true},
      {"enemy nearer than the model", 600, 300, true, false},
      {"line to the model blocked", 400, 0, false, false},
      {"model beyond the engage radius", 1200, 0, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_App.level.findFreePointNear = [&c](D3DXVECTOR3*, D3DXVECTOR3*, D3DXVECTOR3*, int32_t, int32_t target,
                                         uint32_t*, uint8_t*) { return target == -1 && !c.lineToModel ? 0 : 2; };
    g_NakModels.models.assign(2, NewNakModel());
    NakModel& m = g_NakModels.models[1];
    m.active = 1;
    m.position = Vec3(0, 0, c.modelX);  // beside the turret, off its facing
    m.boundSize = Vec3(30, 30, 30);
    TurretRecord& r = MakeTurret(KIND_TURRET);
    if (c.enemyX > 0) AddPerson(kEnemy, kEnemyGroup, D3DXVECTOR3(c.enemyX, 0, 0));
    Person& turret = *GetPerson(kTurret);
    Frame();
    EXPECT_EQ(turret.aimAtModel != 0, c.aimsAtModel);
    if (c.aimsAtModel) {
      EXPECT_EQ(turret.aimModel, 1);
      EXPECT_EQ(r.chaseTarget, 0);
      EXPECT_FLOAT_EQ(r.holdTime, TURRET_HOLD_TIME);
      // Turned a quarter turn, toward the model beside it.
      EXPECT_NEAR(std::fabs(r.aimYaw), D3DX_PI / 2, 0.01f);
    } else {
      EXPECT_EQ(r.chaseTarget, c.enemyX > 0 ? kEnemy : -1);
    }
    TearDown();
    SetUp();
  }
}

// The turret flag comes with the person's data: a person of an ordinary
// group whose image carries it gets a turret record and sweeps.
TEST_F(TurretPersonsTest, ThePersonFilesTurretFlagMakesATurret) {
  const uint8_t flag[4] = {1, 0, 0, 0};
  Person& p = AddPerson(kTurret, 10, D3DXVECTOR3(0, 0, 0));
  DecodePersonImage(p, flag, sizeof flag, 564);
  InitTurretFlamethrowers();
  ASSERT_NE(TurretRecordOf(kTurret), nullptr);
  TurretRecordOf(kTurret)->aimYaw = 0;
  Frame();
  EXPECT_FLOAT_EQ(TurretRecordOf(kTurret)->aimYaw, TURRET_YAW_RATE);
}

}  // namespace
