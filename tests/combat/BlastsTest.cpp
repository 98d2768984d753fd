// Damage to placed models, their destruction and blasts, and explosion events
// (hand-made models and persons; physics off, so every sight line is clear).
#include <gtest/gtest.h>

#include "EffectsWorld/HitParticles.h"

#include <cmath>
#include <memory>
#include <vector>

#include "Combat/BulletHits.h"
#include "Combat/Bullets.h"
#include "Combat/Explosions.h"
#include "Combat/ImpactModels.h"
#include "Combat/LevelModelDamage.h"
#include "Effects/CameraShake.h"
#include "Misc/HeroRecords.h"
#include "Misc/SharedState.h"
#include "Platform/MsRand.h"
#include "Render/Lights.h"
#include "load3d/LevelLights.h"
#include "load3d/LevelFile.h"
#include "load3d/LevelMap.h"
#include "Misc/LevelFlags.h"
#include "load3d/TriggerActions.h"
#include "persons/NakModel.h"
#include "persons/PersonCombatState.h"
#include "persons/Persons.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"

namespace {

class BlastsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearBullets();
    ClearExplosionEvents();
    ClearHitParticles();
    g_CameraShake = CameraShake();
    MainHeroIndex = -1;
    saved_ = PhysicsOn;
    PhysicsOn = 0;
  }
  void TearDown() override {
    g_NakModels.models.clear();
    MainMap.lights.clear();
    FreePersons();
    g_Persons.count = 0;
    PhysicsOn = saved_;
    ClearHitParticles();
    ClearBullets();
    ClearExplosionEvents();
  }
  // A placed model at `at`, its box `half` each way, health 100.
  static int32_t AddModel(const D3DXVECTOR3& at, float half = 50) {
    NakModel m = NewNakModel();
    m.active = m.enabled = 1;
    m.position = at;
    m.boundsMin = Vec3(-half, -half, -half);
    m.boundsMax = Vec3(half, half, half);
    g_NakModels.models.push_back(m);
    return int32_t(g_NakModels.models.size() - 1);
  }
  static const ExplosionEvent* FirstEvent() {
    for (const ExplosionEvent& e : ExplosionEvents)
      if (e.inUse) return &e;
    return nullptr;
  }
  uint8_t saved_ = 0;
};

TEST_F(BlastsTest, HealthReachingZeroDestroysOnce) {
  const int32_t i = AddModel(D3DXVECTOR3(0, 0, 0));
  std::vector<int32_t> triggers;
  ScopedService fire(g_App.level.fireTrigger, [&](int32_t t) { triggers.push_back(t); });
  g_NakModels.models[0].hasTriggerB = 1;
  g_NakModels.models[0].triggerB = 5;
  DamageNakModel(i, 40, 0, 3);
  EXPECT_FALSE(g_NakModels.models[0].destroyed);
  EXPECT_FLOAT_EQ(g_NakModels.models[0].secondHealth, -3);
  DamageNakModel(i, 60, 0, 0);  // exactly 0
  EXPECT_TRUE(g_NakModels.models[0].destroyed);
  DamageNakModel(i, 10, 0, 0);
  EXPECT_FLOAT_EQ(g_NakModels.models[0].hitPoints, -10);
  EXPECT_EQ(FirstEvent(), nullptr);  // no explosion kind: no blast
}

TEST_F(BlastsTest, DestroyedModelsOfAnExplosionKindStartTheirBlast) {
  struct Case {
    uint8_t kind, kind2;
    float radius;
    int32_t damage;
  } cases[] = {{1, 0, 450, 150}, {0, 2, 550, 200}, {3, 1, 650, 250}};
  for (const Case& c : cases) {
    g_NakModels.models.clear();
    ClearExplosionEvents();
    const int32_t i = AddModel(D3DXVECTOR3(10, 20, 30));
    g_NakModels.models[0].explosionKind = c.kind;
    g_NakModels.models[0].explosionKind2 = c.kind2;
    DamageNakModel(i, 1000, 0, 0);
    const ExplosionEvent* e = FirstEvent();
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->radius, c.radius);
    EXPECT_EQ(e->damage, c.damage);
    EXPECT_EQ(e->shrapnel, 1);
    EXPECT_EQ(e->spareExplosives, 0);
    EXPECT_EQ(e->owner, -1);
    EXPECT_FLOAT_EQ(e->position.y, 20);
  }
}

TEST_F(BlastsTest, KindThreeThrowsThirtyTwoShrapnelBullets) {
  const int32_t i = AddModel(D3DXVECTOR3(0, 0, 0));
  g_NakModels.models[0].explosionKind = 3;
  DamageNakModel(i, 1000, 0, 0);
  UpdateExplosionEvents(0);
  int bullets = 0;
  for (const Bullet& b : g_Bullets.bullets)
    if (b.inUse) {
      ++bullets;
      EXPECT_FLOAT_EQ(b.speed, 400);
      EXPECT_FLOAT_EQ(b.damage, 100);
    }
  EXPECT_EQ(bullets, EXPLOSION_SHRAPNEL);
}

// A blast that throws shrapnel throws glowing embers too: from its centre,
// upward and out, owned by its owner, lit and falling; one without shrapnel
// throws none. A full table takes no more.
TEST_F(BlastsTest, AShrapnelBlastThrowsGlowingEmbers) {
  const struct {
    uint8_t shrapnel;
    int embers;
  } cases[] = {{1, EXPLOSION_EMBERS}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.shrapnel));
    ClearHitParticles();
    ClearExplosionEvents();
    AddExplosion(D3DXVECTOR3(100, 50, -20), 300, 50, 0.25f, 7, 0xFF802010u, 0, c.shrapnel, 0);
    UpdateExplosionEvents(0);
    int embers = 0;
    for (const HitParticle& h : HitParticles) {
      if (h.timer <= 0) continue;
      ++embers;
      EXPECT_EQ(D3DXVECTOR3(h.position), D3DXVECTOR3(100, 50, -20));
      EXPECT_EQ(h.owner, 7);
      EXPECT_GT(h.velocity.y, 0);
      EXPECT_LT(h.acceleration.y, 0);
      EXPECT_TRUE(h.light);
      EXPECT_NE(h.colour, 0u);
    }
    EXPECT_EQ(embers, c.embers);
  }
  for (HitParticle& h : HitParticles) h.timer = 1;
  EXPECT_EQ(SpawnHitParticle(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), -1), -1);
}

TEST_F(BlastsTest, ExplosiveModelBlowsUpThroughItsOwnSparingEvent) {
  const int32_t i = AddModel(D3DXVECTOR3(0, 0, 0));
  NakModel& m = g_NakModels.models[0];
  m.explosive = 1;
  m.blastSize = 120;
  DamageNakModel(i, 1000, 0, 0);
  EXPECT_EQ(g_NakModels.models[0].active, 0);  // no destroyed variant: removed
  const ExplosionEvent* e = FirstEvent();
  ASSERT_NE(e, nullptr);
  EXPECT_FLOAT_EQ(e->radius, 480);
  EXPECT_EQ(e->damage, 120);
  EXPECT_FLOAT_EQ(e->duration, 0.25f);
  EXPECT_EQ(e->spareExplosives, 1);

  // A destroyed variant keeps the instance.
  g_NakModels.models.clear();
  AddModel(D3DXVECTOR3(0, 0, 0));
  g_NakModels.models[0].alternativeModel = 4;
  ExplodeNakModel(0);
  EXPECT_EQ(g_NakModels.models[0].active, 1);
  EXPECT_EQ(g_NakModels.models[0].destroyed, 1);
}

// A destroyed model comes down with an impact due at its place; one with a
// destroyed variant fades into it over its fade time (lighting its fading
// light), or shows it at once without one; one without a variant stays as it is.
TEST_F(BlastsTest, ADestroyedModelFadesIntoItsVariantWithItsImpactDue) {
  struct Case {
    int32_t variant;
    float fadeTime;
    uint8_t fadeState;
  } cases[] = {{4, 2.0f, 1}, {4, 0.0f, 3}, {-1, 2.0f, 0}};
  ScopedGameTime clock(7.5f);
  for (const Case& c : cases) {
    g_NakModels.models.clear();
    AddModel(D3DXVECTOR3(10, 20, 30));
    NakModel& m = g_NakModels.models[0];
    m.alternativeModel = c.variant;
    m.fadeTime = c.fadeTime;
    DamageNakModel(0, 50, 0, 0);
    EXPECT_EQ(m.fadeState, 0) << "not destroyed yet";
    EXPECT_EQ(m.impactPending, 0);
    DamageNakModel(0, 50, 0, 0);
    EXPECT_EQ(m.fadeState, c.fadeState) << c.variant << " " << c.fadeTime;
    if (c.fadeState == 1) EXPECT_FLOAT_EQ(m.fadeStart, 7.5f);
    EXPECT_EQ(m.impactPending, 1);
    EXPECT_FLOAT_EQ(m.impactPosition.z, 30);
  }
}

TEST_F(BlastsTest, BlastDamageFallsOffWithDistance) {
  struct Case {
    float distance, health;
    uint8_t hitState;
  } cases[] = {{100, 100 - (1 - 100.0f / 550) * 300, 2}, {600, 100, 2}};
  for (const Case& c : cases) {
    g_NakModels.models.clear();
    ClearExplosionEvents();
    AddModel(D3DXVECTOR3(c.distance, 0, 0), 200);  // the grown box holds the blast
    AddExplosion(D3DXVECTOR3(0, 0, 0), 450, 150, 0.5f, -1, 0, 0, 0, 0);
    UpdateExplosionEvents(0);
    const NakModel& m = g_NakModels.models[0];
    EXPECT_NEAR(m.hitPoints, c.health, 0.05f) << c.distance;
    EXPECT_EQ(m.damageState, c.hitState);
  }
}

TEST_F(BlastsTest, SparingEventsLeaveExplosivesAndAFullTableIgnoresEvents) {
  AddModel(D3DXVECTOR3(50, 0, 0));
  g_NakModels.models[0].explosive = 1;
  AddExplosion(D3DXVECTOR3(0, 0, 0), 450, 150, 0.5f, -1, 0, 1, 0, 0);
  UpdateExplosionEvents(0);
  EXPECT_FLOAT_EQ(g_NakModels.models[0].hitPoints, 100);
  EXPECT_EQ(g_NakModels.models[0].damageState, 0);

  ClearExplosionEvents();
  for (int i = 0; i < EXPLOSION_EVENT_SLOTS; ++i) AddExplosion(D3DXVECTOR3(0, 0, 0), float(i), 0, 1, -1, 0, 0, 0, 0);
  AddExplosion(D3DXVECTOR3(0, 0, 0), 9999, 0, 1, -1, 0, 0, 0, 0);
  for (const ExplosionEvent& e : ExplosionEvents) EXPECT_NE(e.radius, 9999);
  ExplosionEvents[7].inUse = 0;
  AddExplosion(D3DXVECTOR3(0, 0, 0), 9999, 0, 1, -1, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(ExplosionEvents[7].radius, 9999);
}

TEST_F(BlastsTest, LinkedLightsRiseSaturating) {
  for (uint8_t delta : {uint8_t(200), uint8_t(0)}) {
    g_NakModels.models.clear();
    MainMap.lights.clear();
    MainMap.lights.push_back(std::make_unique<LevelLight>());
    MainMap.lights[0]->setFixedIntensity(100);
    const int32_t i = AddModel(D3DXVECTOR3(0, 0, 0));
    NakModel& m = g_NakModels.models[0];
    m.lightLinkOn[0] = 1;
    m.lightLinks[0] = 0;
    m.lightLinkDelta[0] = delta;
    m.lightLinkOn[1] = 1;
    m.lightLinks[1] = 5;  // beyond the level's lights: skipped
    m.lightLinkDelta[1] = 1;
    DamageNakModel(i, 1000, 0, 0);
    if (delta) {
      EXPECT_EQ(MainMap.lights[0]->fixedIntensity(), 255);
      EXPECT_EQ(MainMap.lights[0]->animationState(), 11);
    } else {
      EXPECT_EQ(MainMap.lights[0]->animationState(), 8);
    }
  }
}

TEST_F(BlastsTest, HeroNearABlastShakesTheCamera) {
  AllocPerson(0);
  g_Persons.count = 1;
  Person& hero = *GetPerson(0);
  hero.slotUsed = hero.active = 1;
  hero.position = D3DXVECTOR3(1500, 0, 0);
  hero.boxMax = D3DXVECTOR3(10, 10, 10);
  hero.boxMin = D3DXVECTOR3(-10, -10, -10);
  MainHeroIndex = 0;
  AddExplosion(D3DXVECTOR3(0, 0, 0), 450, 150, 0.5f, -1, 0, 0, 0, 0);
  UpdateExplosionEvents(3);
  EXPECT_EQ(g_CameraShake.active, 1);
  EXPECT_FLOAT_EQ(g_CameraShake.amplitude, 25);
  EXPECT_FLOAT_EQ(g_CameraShake.duration, 0.25f);
  EXPECT_FLOAT_EQ(g_CameraShake.start, 3);
}

// A grenade bursting beside the hero knocks him away from it (his movement
// takes the knock-back; his person's push is rewritten every frame); a bullet
// that hits him knocks him back along its flight; a burnable level object in
// the blast's reach burns out, one out of reach is left.
TEST_F(BlastsTest, BlastPushesTheHero) {
  AllocPerson(0);
  g_Persons.count = 1;
  Person& hero = *GetPerson(0);
  hero.slotUsed = hero.active = 1;
  hero.position = D3DXVECTOR3(150, 0, 0);
  hero.boxMin = D3DXVECTOR3(-20, 0, -20);
  hero.boxMax = D3DXVECTOR3(20, 180, 20);
  hero.aiTarget = -1;
  MainHeroIndex = 0;
  MainMap.levelObjects.resize(2);
  for (int i = 0; i < 2; ++i) {
    LevelObject& o = MainMap.levelObjects[size_t(i)];
    o.burning = 1;
    o.burnState = 0;
    const float x = i == 0 ? -200.0f : -900.0f;  // the first within the blast's 450, the second beyond
    o.boundsMin = D3DXVECTOR3(x - 30, 0, -30);
    o.boundsMax = D3DXVECTOR3(x + 30, 60, 30);
  }
  CollisionCell& cell = MainMap.cells[0];
  cell.levelObjectIndices = {0, 1};
  cell.boundsMin = D3DXVECTOR3(-1000, -100, -100);
  cell.boundsMax = D3DXVECTOR3(100, 100, 100);
  g_Hero.push = D3DXVECTOR3(0, 0, 0);
  AddExplosion(D3DXVECTOR3(0, 40, 0), 450, 150, 0.5f, -1, 0, 0, 0, 0);
  UpdateExplosionEvents(0);
  EXPECT_GT(g_Hero.push.x, 5.0f) << "away from the blast";
  EXPECT_NEAR(g_Hero.push.z, 0.0f, 1e-4f);
  EXPECT_EQ(MainMap.levelObjects[0].burnState, 3);
  EXPECT_EQ(MainMap.levelObjects[1].burnState, 0);
  MainMap.levelObjects.clear();
  cell = CollisionCell();

  // A soldier's bullet flying along +z into the hero's capsule.
  AllocPerson(1);
  g_Persons.count = 2;
  GetPerson(1)->slotUsed = GetPerson(1)->active = 1;
  g_Hero.push = D3DXVECTOR3(0, 0, 0);
  ScopedService groups(g_App.entity.personEntityGroup, [](int32_t person) { return person == 1 ? 2 : 1; });
  ms_srand(5);
  SpawnBullet(D3DXVECTOR3(150, 100, -300), D3DXVECTOR3(0, 0, 1), 100, 10, 1, 0, nullptr, -1, 0, 1);
  char capsule = 0;  // stands for the controller's actor: only its presence is asked
  EXPECT_FALSE(BulletHitHero(0, D3DXVECTOR3(1.5f, 1, -0.2f), reinterpret_cast<NxActor*>(&capsule)));
  EXPECT_FALSE(g_Bullets.bullets[0].inUse);
  EXPECT_GT(g_Hero.push.z, 0.0f);
  EXPECT_LE(g_Hero.push.z, 0.2f);
  EXPECT_EQ(g_Hero.push.x, 0.0f);
  g_Hero.push = D3DXVECTOR3(0, 0, 0);
}

// A blast raises the alarm flag of each person it reaches; while a level's
// trigger has the hero ignored it passes the hero by (no push), and a bullet
// passes his capsule while the player's entity is missing or switched off.
TEST_F(BlastsTest, AnIgnoredHeroIsPassedByAndTheOthersAreAlarmed) {
  for (int i = 0; i < 2; ++i) {
    AllocPerson(i);
    Person& p = *GetPerson(i);
    p.slotUsed = p.active = 1;
    p.position = D3DXVECTOR3(150, 0, i == 0 ? 0.0f : 100.0f);
    p.boxMin = D3DXVECTOR3(-20, 0, -20);
    p.boxMax = D3DXVECTOR3(20, 180, 20);
    p.aiTarget = -1;
  }
  g_Persons.count = 2;
  MainHeroIndex = 0;
  CombatState(1).alarmFlag = 77;
  for (uint8_t ignored : {1, 0}) {
    SCOPED_TRACE(int(ignored));
    g_TriggerActions.heroIgnored = ignored;
    PersonDeathHit before;
    before.bone = 5;  // a bullet's bone before
    WriteDeathHit(*GetPerson(1), before);
    LevelFlags[77] = 0;
    g_Hero.push = D3DXVECTOR3(0, 0, 0);
    ClearExplosionEvents();
    AddExplosion(D3DXVECTOR3(0, 40, 0), 450, 150, 0.5f, -1, 0, 0, 0, 0);
    UpdateExplosionEvents(0);
    if (ignored)
      EXPECT_EQ(g_Hero.push, D3DXVECTOR3(0, 0, 0));
    else
      EXPECT_GT(g_Hero.push.x, 5.0f);
    EXPECT_EQ(LevelFlags[77], 1) << "the soldier's alarm flag";
    EXPECT_EQ(ReadDeathHit(*GetPerson(1)).bone, 0) << "a blast hits the first bone (no model: 0)";
  }
  g_TriggerActions.heroIgnored = 0;
  LevelFlags[77] = 0;
  g_Hero.push = D3DXVECTOR3(0, 0, 0);

  ScopedService groups(g_App.entity.personEntityGroup, [](int32_t person) { return person == 1 ? 2 : 1; });
  for (bool inactive : {true, false}) {
    SCOPED_TRACE(inactive ? "no active player entity" : "the player entity active");
    ScopedService entity(g_App.entity.playerEntityInactive, [inactive] { return inactive; });
    SpawnBullet(D3DXVECTOR3(150, 100, -300), D3DXVECTOR3(0, 0, 1), 100, 10, 1, 0, nullptr, -1, 0, 1);
    char capsule = 0;
    EXPECT_EQ(BulletHitHero(0, D3DXVECTOR3(1.5f, 1, -0.2f), reinterpret_cast<NxActor*>(&capsule)), inactive);
    if (inactive) {
      EXPECT_TRUE(g_Bullets.bullets[0].inUse);
      EXPECT_NEAR(g_Bullets.bullets[0].position.z, -10.0f, 1e-3f) << "10 on behind the hit";
      g_Bullets.bullets[0].inUse = 0;
    }
  }
  g_Hero.push = D3DXVECTOR3(0, 0, 0);
}

TEST_F(BlastsTest, FuseArmsTheModel) {
  const int32_t i = AddModel(D3DXVECTOR3(0, 0, 0));
  ScopedGameTime clock(12.5f);
  StartNakModelFuse(i);
  const NakModel& m = g_NakModels.models[0];
  EXPECT_EQ(m.fuseArmed, 1);
  EXPECT_FLOAT_EQ(m.fuseStart, 12.5f);
  EXPECT_EQ(m.damageState, 1);
  EXPECT_FLOAT_EQ(m.hitForce, 1200);
  EXPECT_LE(std::fabs(m.hitPoint.x), 2.5f);
}

// Impact models take the level's light where they appear and are drawn in it:
// one beside a red light glows red, one far off gets the ambient grey; both
// opaque (an unlit spot is black, not "no colour").
std::vector<uint32_t> g_DrawnImpactColours;
TEST_F(BlastsTest, ImpactModelsAreDrawnInTheLevelLightWhereTheyAppear) {
  const uint32_t ambient = LevelAmbientColour;
  LevelAmbientColour = 0x00202020;
  SetLevelLightList(&MainMap.lights);
  auto light = std::make_unique<LevelLight>();
  light->setEnabled(1);
  light->setType(LevelLight::Point);
  light->setColour(D3DXVECTOR3(1, 0, 0));
  light->setLevel(1);
  light->setNearDistance(50);
  light->setFarDistance(200);
  light->setPosition(D3DXVECTOR3(0, 0, 0));
  light->setAnimationKind(0xFF);
  MainMap.lights.push_back(std::move(light));
  ClearImpactModels();
  SpawnImpactModel(3, D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 0));
  SpawnImpactModel(3, D3DXVECTOR3(5000, 0, 0), D3DXVECTOR3(0, 0, 0));
  g_DrawnImpactColours.clear();
  StepImpactModels(ImpactModels[0].startTime, [](const ImpactModel& e) { g_DrawnImpactColours.push_back(e.lightColour); });
  LevelAmbientColour = ambient;
  ClearImpactModels();
  ASSERT_EQ(g_DrawnImpactColours.size(), 2u);
  EXPECT_EQ(g_DrawnImpactColours[0], 0xFFFF2020u);
  EXPECT_EQ(g_DrawnImpactColours[1], 0xFF202020u);
}

}  // namespace
