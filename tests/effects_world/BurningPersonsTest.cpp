// Burning persons and the blast count, and the hit particles' step and
// culling walk (hand-made persons; physics off, so every sight line is clear).
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Effects/Streaks.h"
#include "EffectsWorld/BurningPersons.h"
#include "EffectsWorld/EffectsWorldWiring.h"
#include "EffectsWorld/HitParticles.h"
#include "Misc/Services.h"
#include "Misc/WorldTrace.h"
#include "Misc/SharedState.h"
#include "Misc/LevelFlags.h"
#include "Platform/MsRand.h"
#include "persons/Groups.h"
#include "persons/PersonCombatState.h"
#include "persons/PersonMotion.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"

namespace {

class BurningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MainHeroIndex = -1;
    saved_ = PhysicsOn;
    PhysicsOn = 0;
  }
  void TearDown() override {
    FreePersons();
    g_Persons.count = 0;
    PhysicsOn = saved_;
    ClearHitParticles();
  }
  static Person& Add(int32_t slot, const D3DXVECTOR3& at) {
    AllocPerson(slot);
    g_Persons.count = std::max(g_Persons.count, slot + 1);
    Person& p = *GetPerson(slot);
    p.slotUsed = p.active = 1;
    p.position = at;
    p.boxMin = D3DXVECTOR3(-20, 0, -20);
    p.boxMax = D3DXVECTOR3(20, 180, 20);
    p.health = 100;
    for (int32_t& e : p.emitterSlots) e = -1;
    for (int32_t& e : p.emitterSlots2) e = -1;
    return p;
  }
  uint8_t saved_ = 0;
};

TEST_F(BurningTest, BurningEndsOnlyForStateOneOnceItsTimeIsUp) {
  struct Case {
    uint8_t state;
    float now;
    uint8_t after;
    float health;
  } cases[] = {{1, 4.0f, 1, 100}, {1, 5.0f, 2, 0}, {0, 50, 0, 100}, {2, 50, 2, 100}};
  for (const Case& c : cases) {
    Person& p = Add(0, D3DXVECTOR3(0, 0, 0));
    p.burnState = c.state;
    p.burnStart = 2;
    p.burnDuration = 3;
    PersonFireOwners[0] = c.state == 1 ? 0 : -1;
    EndPersonBurning(0, c.now);
    EXPECT_EQ(p.burnState, c.after);
    EXPECT_FLOAT_EQ(p.health, c.health);
    if (c.after == 2 && c.state == 1) EXPECT_EQ(PersonFireOwners[0], -1);
    FreePersons();
  }
}

TEST_F(BurningTest, BlastCountSkipsTheHeroBurningAndOutOfReach) {
  Add(0, D3DXVECTOR3(0, 0, 0));     // the hero
  Add(1, D3DXVECTOR3(100, 0, 0));   // within reach
  Add(2, D3DXVECTOR3(120, 0, 0)).burnState = 1;
  Add(3, D3DXVECTOR3(1000, 0, 0));  // too far
  Add(4, D3DXVECTOR3(10, 0, 0)).hidden = 1;
  MainHeroIndex = 0;
  EXPECT_EQ(CountPersonsInBlast(D3DXVECTOR3(0, 90, 0), 200), 1);
  // A radius of 0 still reaches a person whose box holds the point.
  EXPECT_EQ(CountPersonsInBlast(D3DXVECTOR3(100, 90, 0), 0), 1);
  EXPECT_EQ(CountPersonsInBlast(D3DXVECTOR3(500, 90, 0), 0), 0);
}

// The scripts' blast count (with the effects wired as in the game): the hero and
// persons out of reach are never counted, and nobody is set burning.
TEST_F(BurningTest, TheScriptsBlastCountLeavesOutTheHeroAndPersonsOutOfReach) {
  ScopedServices services;
  WireEffectsWorldServices();
  Add(0, D3DXVECTOR3(0, 0, 0));  // the hero
  Add(1, D3DXVECTOR3(100, 0, 0));
  Add(2, D3DXVECTOR3(-100, 0, 0));
  MainHeroIndex = 0;
  const struct {
    D3DXVECTOR3 centre;
    float radius;
    int expected;
  } cases[] = {{{0, 90, 0}, 200, 2}, {{0, 90, 0}, 50, 0}, {{100, 90, 0}, 0, 1}, {{0, 90, 5000}, 1000, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(CountPersonsInBlast(c.centre, c.radius), c.expected) << c.centre.x << "," << c.radius;
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(GetPerson(i)->burnState, 0) << i;
}

TEST_F(BurningTest, BurnRecordTurnsBurningIntoBurntAndRefusesDamage) {
  Add(0, D3DXVECTOR3(0, 0, 0)).burnState = 1;
  Add(1, D3DXVECTOR3(0, 0, 0)).burnState = 0;
  GetPerson(0)->burnStart = 3;
  GetPerson(0)->burnDuration = 4;
  std::stringstream out;
  ASSERT_TRUE(WriteBurnStates(out));
  const std::string bytes = out.str();
  GetPerson(0)->burnState = 0;
  std::stringstream in(bytes);
  ASSERT_TRUE(ReadBurnStates(in));
  EXPECT_EQ(GetPerson(0)->burnState, 2);
  EXPECT_FLOAT_EQ(GetPerson(0)->health, 0);
  EXPECT_FLOAT_EQ(GetPerson(0)->burnDuration, 4);
  EXPECT_EQ(GetPerson(1)->burnState, 0);
  std::stringstream cut(bytes.substr(0, bytes.size() - 3));
  GetPerson(1)->burnState = 2;
  EXPECT_FALSE(ReadBurnStates(cut));
  EXPECT_EQ(GetPerson(1)->burnState, 2);
}

TEST_F(BurningTest, HitParticlesFlyFadeAndStopTheCullAtAZeroTimer) {
  ScopedService world(g_App.combat.traceWorld, [](const WorldTrace& q) {
    WorldTraceHit nothing;  // the particle flies free
    nothing.end = q.end;
    return nothing;
  });
  HitParticle& h = HitParticles[0];
  h.timer = 60;
  h.velocity = Vec3(10, 0, 0);
  h.acceleration = Vec3(0, -1, 0);
  h.speedFactor = 1;
  h.colour = 0x80402001u;
  StepHitParticles(1);
  EXPECT_FLOAT_EQ(h.position.x, 10);
  EXPECT_FLOAT_EQ(h.position.y, -1);
  EXPECT_EQ(h.colour, 0x80402001u);  // no fading above 50 left
  h.timer = 40;
  StepHitParticles(1);
  EXPECT_EQ(h.colour, 0x7F3F1F00u);
  for (const HitParticle::TrailPoint& t : h.trail) EXPECT_GT(t.life, 0);
  // A negative timer is not moved.
  HitParticles[1].timer = -1;
  StepHitParticles(1);
  EXPECT_FLOAT_EQ(HitParticles[1].position.x, 0);
}

// A beam of the hero's that meets a person stops there and turns the person
// against him (its attitude and its squad's drop step by step to -3); nobody's
// beam leaves the attitude alone. A holding tracer source throws its lightning
// at a hostile person within 1000 units. A glowing round (a hit particle) that
// meets a person pushes it along its flight, and the person takes the round's
// owner as its enemy and turns to face it.
TEST_F(BurningTest, TracerTurnsItsVictim) {
  int32_t struck = -1;
  ScopedService world(g_App.combat.traceWorld, [&](const WorldTrace& q) {
    WorldTraceHit hit;
    hit.end = q.end;
    if (struck >= 0) {
      hit.person.hit = true;
      hit.person.index = struck;
      hit.end = D3DXVECTOR3(280, 100, 0);
    }
    return hit;
  });
  ScopedService reaction(g_App.persons.tracerHitPerson, TracerHitPerson);
  ScopedService targets(g_App.persons.tracerSourceTargets, HostilePersonsNear);
  Add(0, D3DXVECTOR3(0, 0, 0));
  Person& victim = Add(1, D3DXVECTOR3(300, 0, 0));
  Person& mate = Add(2, D3DXVECTOR3(300, 0, 300));
  victim.squad = mate.squad = 4;
  MainHeroIndex = 0;
  struck = 1;
  ClearStreaks();
  SpawnTracer(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), 0xFFFFFFFF, 1, 1, 1, 8, 0, 0, 0, 0, 0, 20, 0, -1);
  EXPECT_EQ(victim.attitude, 0) << "nobody's beam";
  const int expected[] = {-1, -2, -3, -3};
  for (int want : expected) {
    SpawnTracer(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), 0xFFFFFFFF, 1, 1, 1, 8, 0, 0, 0, 0, 0, 20, 0, 0);
    EXPECT_EQ(victim.attitude, want);
    EXPECT_EQ(mate.attitude, want) << "the squad turns with it";
  }
  EXPECT_FLOAT_EQ(Streaks[0].end.x, 280) << "the beam stops in the person";

  // A holding tracer source strikes the hostile victim (in reach), not the
  // friendly hero.
  struck = -1;
  ClearStreaks();
  ClearTracerSources();
  TracerSource& source = TracerSources[0];
  source.timer = 100;
  source.position = D3DXVECTOR3(300, 200, 900);
  source.topHeight = 200;
  source.scale = 2;
  mate.attitude = 0;
  UpdateTracerSources();
  int atVictim = 0, elsewhere = 0;
  for (uint32_t i = 0; i < StreakCount; ++i) {
    const StreakParticle& b = Streaks[i];
    if (b.life <= 0 || b.width != 8) continue;
    const D3DXVECTOR3 off = D3DXVECTOR3(b.end) - D3DXVECTOR3(300, 150, 0);
    (D3DXVec3Length(&off) < 1e-3f ? atVictim : elsewhere) += 1;
  }
  EXPECT_EQ(atVictim, 1);
  EXPECT_EQ(elsewhere, 0);
  ClearTracerSources();
  ClearStreaks();

  // The hero's glowing round.
  struck = 1;
  victim.aiTarget = -1;
  victim.yaw = victim.spotTurnEndYaw = DirToYaw(D3DXVECTOR3(0, 0, 1));
  victim.pushVelocity = Vec3(0, 0, 0);
  HitParticle& h = HitParticles[0];
  h.timer = 60;
  h.position = Vec3(0, 100, 0);
  h.velocity = Vec3(20, 0, 0);
  h.speedFactor = 1;
  h.owner = 0;
  StepHitParticles(1);
  EXPECT_EQ(h.timer, 0) << "the round ends in the person";
  EXPECT_EQ(victim.aiTarget, 0);
  EXPECT_NEAR(std::cos(victim.spotTurnEndYaw - DirToYaw(D3DXVECTOR3(-1, 0, 0))), 1.0f, 1e-4f) << "facing the hero";
  EXPECT_GT(victim.pushVelocity.x, 0);
  EXPECT_EQ(victim.pushVelocity.y, 0);
  EXPECT_EQ(victim.pushVelocity.z, 0);
}

// A tracer's victim (not the hero) loses its hit-reaction byte and raises its
// alarm flag. A holding tracer source's lightning takes a unit random
// truncated from each struck person's health: one hit point on the draw of
// the generator's top value, nothing otherwise.
TEST_F(BurningTest, ATracersVictimIsAlarmedAndTheSourcesLightningBurns) {
  int32_t struck = -1;
  ScopedService world(g_App.combat.traceWorld, [&](const WorldTrace& q) {
    WorldTraceHit hit;
    hit.end = q.end;
    if (struck >= 0) hit.person.hit = true, hit.person.index = struck, hit.end = D3DXVECTOR3(280, 100, 0);
    return hit;
  });
  ScopedService reaction(g_App.persons.tracerHitPerson, TracerHitPerson);
  ScopedService targets(g_App.persons.tracerSourceTargets, HostilePersonsNear);
  Person& hero = Add(0, D3DXVECTOR3(0, 0, 0));
  Person& victim = Add(1, D3DXVECTOR3(300, 0, 0));
  MainHeroIndex = 0;
  CombatState(0).alarmFlag = 66;
  CombatState(1).alarmFlag = 65;
  for (int32_t who : {0, 1}) {
    SCOPED_TRACE(who);
    Person& p = who == 0 ? hero : victim;
    p.hitReaction = 1;
    LevelFlags[65] = LevelFlags[66] = 0;
    struck = who;
    ClearStreaks();
    SpawnTracer(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1000, 100, 0), 0xFFFFFFFF, 1, 1, 1, 8, 0, 0, 0, 0, 0, 20, 0, -1);
    EXPECT_EQ(p.hitReaction, who == 0 ? 1 : 0);
    EXPECT_EQ(LevelFlags[66], 0) << "the hero shows no reaction";
    EXPECT_EQ(LevelFlags[65], who == 1 ? 1 : 0);
  }
  LevelFlags[65] = 0;

  // The source's lightning at the hostile victim.
  struck = -1;
  victim.attitude = -1;
  uint32_t top = 1;  // a seed whose first draw is the generator's top value
  for (;; ++top) {
    ms_srand(top);
    if (ms_rand() == 32767) break;
  }
  for (uint32_t seed : {top, top + 1}) {
    SCOPED_TRACE(seed);
    ms_srand(seed);
    const bool burns = ms_rand() == 32767;
    ms_srand(seed);
    ClearStreaks();
    ClearTracerSources();
    TracerSource& source = TracerSources[0];
    source.timer = 100;
    source.position = D3DXVECTOR3(300, 200, 900);
    source.topHeight = 200;
    source.scale = 2;
    victim.health = 100;
    UpdateTracerSources();
    EXPECT_FLOAT_EQ(victim.health, burns ? 99.0f : 100.0f);
  }
  EXPECT_EQ(hero.health, 100.0f) << "the friendly hero is no target";
  ClearTracerSources();
  ClearStreaks();
}

}  // namespace
