// Explosion objects (settings, falloff, manager life) and the shot tables
// (flight under gravity, fuses, launches refused, molotov fires), with physics
// off and an empty level, so that nothing is hit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "Combat/CombatUpdate.h"
#include "Combat/ExplosionObjects.h"
#include "Combat/Explosions.h"
#include "Combat/Projectiles.h"
#include "Control/GameMgr.h"
#include "Effects/Emitters.h"
#include "Misc/FrameTime.h"
#include "PersonControllers/PersonControllers.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "Platform/MsRand.h"
#include "load3d/LevelMap.h"
#include "Misc/LevelFlags.h"
#include "persons/Model.h"
#include "persons/PersonCombatState.h"
#include "persons/PersonSlide.h"
#include "persons/Persons.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"
#include "generators/itemgen/EmitterWriter.h"

namespace {

namespace fs = std::filesystem;

class ShotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kavel_shots_" + std::to_string(::getpid()));
    fs::create_directories(dir_ / "scripts/Explosions");
    old_ = fs::current_path();
    fs::current_path(dir_);
    std::ofstream(dir_ / "scripts/Explosions/settings.xml") <<
        "<root>\n"
        " <Grenade maxHpDamage=\"100\" maxImpulse=\"50\" scaleSpeed=\"100\" lifeTime=\"2\" frontSize=\"30\"\n"
        "   sound1=\"a.wav\" sound2=\"b.wav\" soundemitter=\"c.wav\" emitter1=\"e.emt\" physXParticles1=\"p\"/>\n"
        " <Zero maxHpDamage=\"100\" scaleSpeed=\"0\" lifeTime=\"2\"/>\n"
        " <Short lifeTime=\"0\" scaleSpeed=\"10\"/>\n"
        " <Grenade maxHpDamage=\"200\" maxImpulse=\"50\" scaleSpeed=\"100\" lifeTime=\"2\" frontSize=\"30\"/>\n"
        "</root>\n";
    DestroyExplosionManager();
    savedPhysics_ = PhysicsAvailable;
    PhysicsAvailable = 0;
    FrameStep = 1.0f;
    MainMap.boundsMin = D3DXVECTOR3(-1e6f, -1e6f, -1e6f);
    MainMap.boundsMax = D3DXVECTOR3(1e6f, 1e6f, 1e6f);
    ClearProjectiles();
    g_PlasmaShots.Clear();
    g_NeedleShots.Clear();
  }
  void TearDown() override {
    DestroyExplosionManager();
    ClearProjectiles();
    PhysicsAvailable = savedPhysics_;
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path dir_, old_;
  uint8_t savedPhysics_ = 0;
};

TEST_F(ShotsTest, SettingsAttributesAndTheLaterElementWin) {
  const ExplosionSettings* g = GetExplosionManager()->FindSettings("Grenade");
  ASSERT_NE(g, nullptr);
  EXPECT_FLOAT_EQ(g->maxHpDamage, 200);  // the second "Grenade" replaced the first
  EXPECT_TRUE(g->sounds.empty());
  EXPECT_EQ(GetExplosionManager()->FindSettings("grenade"), nullptr);  // case-sensitive
  DestroyExplosionManager();
  // A name holding both "sound" and "emitter" is a sound.
  std::ofstream("scripts/Explosions/settings.xml")
      << "<r><T sound1=\"a.wav\" sound2=\"b.wav\" soundemitter=\"c.wav\" emitter1=\"e.emt\" physXParticles1=\"p\"/></r>";
  const ExplosionSettings* t = GetExplosionManager()->FindSettings("T");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->sounds, (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
  EXPECT_EQ(t->emitters, std::vector<std::string>{"e.emt"});
  EXPECT_EQ(t->physXParticles, std::vector<std::string>{"p"});
}

TEST_F(ShotsTest, FalloffByTypeAndDistance) {
  struct Case {
    const char* type;
    float distance, damage;
  } cases[] = {
      {"Grenade", 0, 200},     // full rate at the centre
      {"Grenade", 100, 100},   // half way to the final radius 200
      {"Grenade", 300, 100},   // beyond it the falloff's absolute value grows again
      {"Zero", 50, 0},         // a final radius of 0 does no damage
      {"Unknown", 10, 0},      // an unknown type is all zero
  };
  for (const Case& c : cases) {
    CSphericalExplosion e(D3DXVECTOR3(0, 0, 0), c.type, -1);
    EXPECT_NEAR(e.DamageAt(D3DXVECTOR3(c.distance, 0, 0), 1.0f), c.damage, 1e-3) << c.type << " " << c.distance;
    EXPECT_TRUE(std::isfinite(e.ImpulseAt(D3DXVECTOR3(c.distance, 0, 0), 0.5f)));
  }
}

TEST_F(ShotsTest, ManagerGrowsAndDeletesInTheStepOfTheLastUpdate) {
  ScopedService rigid(g_App.effects.startRigidEmitter, [](const std::string&, const D3DXVECTOR3&, const D3DXVECTOR3&) {});
  GetGameClock()->frameDelta = 0.5f;
  CSphericalExplosion* g = CreateExplosion("Grenade", D3DXVECTOR3(0, 0, 0), -1, EXPLOSION_SPHERICAL);
  CreateExplosion("Short", D3DXVECTOR3(0, 0, 0), -1, EXPLOSION_SPHERICAL);
  EXPECT_EQ(CreateExplosion("Grenade", D3DXVECTOR3(NAN, 0, 0), -1, 0), nullptr);
  CSphericalExplosion* z = CreateExplosion("ZombieGrenade", D3DXVECTOR3(0, 0, 0), -1, EXPLOSION_SPHERICAL);
  EXPECT_EQ(z->affectsRagdollPersons, 0);
  EXPECT_EQ(z->affectsPlayer, 1);
  ASSERT_EQ(GetExplosionManager()->Explosions().size(), 3u);
  GetExplosionManager()->Update();
  // "Short" (life 0) ran once and went; "ZombieGrenade" is unknown here (life 0) too.
  ASSERT_EQ(GetExplosionManager()->Explosions().size(), 1u);
  EXPECT_FLOAT_EQ(g->radius, 51.0f);
  EXPECT_FLOAT_EQ(g->timeLeft, 1.5f);
  EXPECT_EQ(g->effectsStarted, 1);
  for (int i = 0; i < 3; ++i) GetExplosionManager()->Update();
  EXPECT_TRUE(GetExplosionManager()->Explosions().empty());
}

// An explosion's emitter that asks for the level's light (its byte 586) has
// its tint set before its burst, so the particles it spawns carry the tint;
// one that does not ask spawns untinted particles.
TEST_F(ShotsTest, AnExplosionsBurstSpawnsTintedParticles) {
  ScopedService rigid(g_App.effects.startRigidEmitter, [](const std::string&, const D3DXVECTOR3&, const D3DXVECTOR3&) {});
  for (bool lit : {true, false}) {
    SCOPED_TRACE(lit ? "lit" : "plain");
    emitterwriter::Record r =
        emitterwriter::Burst("t.dds", 10, 10, 0xFFFFFFFF, 0, D3DXVECTOR3(0, 1, 0), 1, 1);
    r.setU8(586, lit ? 1 : 0);
    const std::vector<uint8_t> file = emitterwriter::Write(r);
    std::ofstream("e.emt", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    std::ofstream(dir_ / "scripts/Explosions/settings.xml")
        << "<root><Lit maxHpDamage=\"100\" scaleSpeed=\"100\" lifeTime=\"2\" emitter1=\"e.emt\"/></root>\n";
    DestroyExplosionManager();
    const uint32_t before = EmitterCount;
    ASSERT_NE(CreateExplosion("Lit", D3DXVECTOR3(0, 0, 0), -1, EXPLOSION_SPHERICAL), nullptr);
    GetExplosionManager()->Update();
    int live = 0, tinted = 0;
    for (uint32_t i = before; i < EmitterCount; ++i)
      if (const EmitterInstance* e = GetEmitter(int32_t(i)))
        for (const EmitterParticle& p : e->particles)
          if (p.life > 0) {
            ++live;
            if (p.tinted && p.tint1 == 0xFFFFFFFFu) ++tinted;
          }
    EXPECT_GT(live, 0);
    EXPECT_EQ(tinted, lit ? live : 0);
  }
}

TEST_F(ShotsTest, FlyingKindsSinkByTheirGravityScale) {
  struct Case {
    uint8_t kind;
    float drop;  // after two steps: (1 + 2) x 1.5 x scale
  } cases[] = {{PK_LAUNCHER_GRENADE, 4.5f}, {PK_ROCKET, 0.045f}, {PK_BOW_BOLT, 0.45f}};
  for (const Case& c : cases) {
    ClearProjectiles();
    ShotHandle h;
    const int32_t slot = LaunchProjectile(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1, 0, 0), 10, 5, -1, c.kind, &h);
    ASSERT_EQ(slot, 0);
    UpdateProjectiles();
    UpdateProjectiles();
    const D3DXVECTOR3* p = g_Projectiles.PositionOf(h);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(100 - p->y, c.drop, 1e-4) << int(c.kind);
    EXPECT_NEAR(p->x, 20, 1e-3);
  }
}

// A bolt that meets a person (not the hero) hands it back to its own AI (a
// script's control byte cleared) and raises its alarm flag.
TEST_F(ShotsTest, ABoltsVictimIsHandedBackToItsAiAndAlarmed) {
  auto model = std::make_unique<Model>();
  model->loaded = 1;
  model->colliders.resize(1);
  model->colliders[0].enabled = 1;
  g_Models.models[0] = std::move(model);
  g_Models.count = 1;
  AllocPerson(0);
  g_Persons.count = 1;
  Person& p = *GetPerson(0);
  p.slotUsed = p.active = 1;
  p.position = Vec3(40, 0, 0);
  p.boxMin = Vec3(-20, 0, -20);
  p.boxMax = Vec3(20, 180, 20);
  p.colliderCount = 1;
  p.colliderCorners = new Vec3[8];
  for (int k = 0; k < 8; ++k)
    p.colliderCorners[k] = Vec3(k & 1 ? 60.0f : 20.0f, k & 2 ? 180.0f : 0.0f, k & 4 ? 20.0f : -20.0f);
  p.aiTarget = -1;
  MainHeroIndex = -1;
  ScriptStateOf(0).scriptControl[0] = 1;
  CombatState(0).alarmFlag = 88;
  LevelFlags[88] = 0;
  ShotHandle h;
  ASSERT_EQ(LaunchProjectile(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1, 0, 0), 10, 5, -1, PK_BOW_BOLT, &h), 0);
  for (int i = 0; i < 5; ++i) UpdateProjectiles();
  EXPECT_EQ(ReadDeathHit(p).strength, 1000.0f) << "the bolt struck the person";
  EXPECT_EQ(ScriptStateOf(0).scriptControl[0], 0);
  EXPECT_EQ(LevelFlags[88], 1);
  LevelFlags[88] = 0;
  FreePersons();
  g_Persons.count = 0;
  ClearModelTable();
}

TEST_F(ShotsTest, ThrownFuseFollowsTheOwnersGrenadeTime) {
  ScopedGameTime clock(10);
  float& now = g_FrameTiming.gameTime;
  // The level's person controllers: person 3's grenade time is 2 s.
  ClearPersons();
  g_Persons.count = 4;
  PersonControllersManager controllers;
  PersonControllersManager* const savedControllers = g_Game.personControllers;
  g_Game.personControllers = &controllers;
  controllers.Find(3)->grenadeTime = 2;
  const int32_t a = LaunchProjectile(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 0, 0, 3, PK_THROWN_GRENADE, nullptr);
  const int32_t b = LaunchProjectile(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 1, 0), 0, 0, -1, PK_THROWN_MOLOTOV, nullptr);
  EXPECT_FLOAT_EQ(g_Projectiles.slots[size_t(a)].fuse, 6);
  EXPECT_FLOAT_EQ(g_Projectiles.slots[size_t(b)].fuse, 4);
  now = 15.9f;
  UpdateProjectiles();
  EXPECT_TRUE(g_Projectiles.slots[size_t(a)].inUse);
  now = 16.1f;
  UpdateProjectiles();
  EXPECT_FALSE(g_Projectiles.slots[size_t(a)].inUse);
  EXPECT_FALSE(g_Projectiles.slots[size_t(b)].inUse);
  EXPECT_EQ(g_Projectiles.count, 2);  // a fuse's end leaves the count
  g_Game.personControllers = savedControllers;
  ClearPersons();
}

TEST_F(ShotsTest, LaunchesRefuseBadValuesAndAFullTable) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(LaunchProjectile(D3DXVECTOR3(NAN, 0, 0), D3DXVECTOR3(1, 0, 0), 1, 1, -1, PK_ROCKET, nullptr), -1);
  EXPECT_EQ(LaunchPlasmaShot(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(inf, 0, 0), 1, 1, -1, 0, nullptr), -1);
  EXPECT_EQ(LaunchNeedleShot(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), NAN, 1, -1, 0, nullptr), -1);
  ShotHandle first;
  for (int i = 0; i < SHOT_TABLE_SLOTS; ++i)
    ASSERT_EQ(LaunchNeedleShot(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 1, 1, -1, 0, i == 0 ? &first : nullptr), i);
  EXPECT_EQ(LaunchNeedleShot(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 1, 1, -1, 0, nullptr), -1);
  EXPECT_NE(g_NeedleShots.PositionOf(first), nullptr);
  // A freed and reused slot no longer answers the old handle.
  g_NeedleShots.FreeInFlight(0);
  ASSERT_EQ(LaunchNeedleShot(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 1, 1, -1, 0, nullptr), 0);
  EXPECT_EQ(g_NeedleShots.PositionOf(first), nullptr);
}

TEST_F(ShotsTest, SeventeenthMolotovGivesNothing) {
  ScopedGameTime clock(0);
  float& now = g_FrameTiming.gameTime;
  std::vector<std::string> bursts;
  ScopedService rigid(g_App.effects.startRigidEmitter,
                      [&](const std::string& n, const D3DXVECTOR3&, const D3DXVECTOR3&) { bursts.push_back(n); });
  for (MolotovFire& f : g_MolotovFires) f = MolotovFire(), f.fireEmitter = 4000;  // a handle without a record
  for (int i = 0; i < 17; ++i) StartMolotovFire(D3DXVECTOR3(0, 0, 0), 200);
  EXPECT_EQ(bursts, std::vector<std::string>(16, "molotov_explosion"));
  now = 10;
  UpdateMolotovFires();
  for (const MolotovFire& f : g_MolotovFires) EXPECT_FALSE(f.active);
  for (MolotovFire& f : g_MolotovFires) f = MolotovFire();
}

// A level of one plane for the shot tables' contacts: the rays of the physics
// scene meet it with the given material.
struct PlaneLevel {
  D3DXVECTOR3 normal{-1, 0, 0};
  float offset = 50;  // the plane: dot(p, -normal) = offset
  uint8_t material = 1;
  bool Cast(const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float len, D3DXVECTOR3* point, D3DXVECTOR3* n,
            uint8_t* m, float* distance) const {
    const float a = -D3DXVec3Dot(&from, &normal) - offset, b = -D3DXVec3Dot(&dir, &normal);
    if (a >= 0 || b <= 0 || -a / b > len) return false;
    *point = from + dir * (-a / b);
    *n = normal;
    *m = material;
    if (distance) *distance = -a / b;
    return true;
  }
};

// A rocket that meets water (material 7) or another liquid (8) splashes: the
// explosion object and the surface burst as on any surface, but no boom of
// the flying kinds' emitter; on a wall (material 1) the boom starts where the
// rocket struck.
TEST_F(ShotsTest, ARocketIntoWaterMakesItsBlastWithoutTheBoom) {
  {
    const std::vector<uint8_t> file = emitterwriter::Write(
        emitterwriter::Burst("t.dds", 10, 10, 0xFFFFFFFF, 0, D3DXVECTOR3(0, 1, 0), 1, 1));
    std::ofstream("boom.emt", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  PlaneLevel level;
  ScopedService ray(g_App.physics.rayCastHitInfo,
                    [&](const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float len, uint32_t, D3DXVECTOR3* point,
                        D3DXVECTOR3* normal, uint8_t* material, float* distance) {
                      return level.Cast(from, dir, len, point, normal, material, distance);
                    });
  ScopedService rigid(g_App.effects.startRigidEmitter, [](const std::string&, const D3DXVECTOR3&, const D3DXVECTOR3&) {});
  struct Case {
    uint8_t material;
    bool boom;
  } cases[] = {{1, true}, {7, false}, {8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.material));
    DestroyExplosionManager();
    ClearProjectiles();
    ProjectileAssets.kindEmitter = LoadEmitter("boom.emt", 1);
    ASSERT_NE(ProjectileAssets.kindEmitter, -1);
    GetEmitter(ProjectileAssets.kindEmitter)->setVec3(emt::Position, D3DXVECTOR3(0, 0, 0));
    level.material = c.material;
    ASSERT_EQ(LaunchProjectile(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1, 0, 0), 30, 50, -1, PK_ROCKET, nullptr), 0);
    UpdateProjectiles();
    UpdateProjectiles();
    EXPECT_FALSE(g_Projectiles.slots[0].inUse) << "the rocket flies on through the plane";
    const auto& blasts = GetExplosionManager()->Explosions();
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_NEAR(blasts.front()->center.x, 50.0f, 1e-3f);
    const D3DXVECTOR3 boom = GetEmitter(ProjectileAssets.kindEmitter)->vec3(emt::Position);
    EXPECT_NEAR(boom.x, c.boom ? 49.0f : 0.0f, 0.05f) << "the boom's emitter";
  }
  ProjectileAssets.kindEmitter = -1;
}

// A needle meeting a surface of material 3 stops only about one time in ten
// (the game's seeded sequence), else it flies on through; one that stops in a
// wall rests there, drawn, for 30 s of effect time and then goes.
TEST_F(ShotsTest, ANeedlePassesMaterialThreeNineTimesInTenAndRestsThirtySecondsInAWall) {
  ScopedGameTime clock(100);
  float& now = g_FrameTiming.gameTime;
  PlaneLevel level;
  level.material = 3;
  ScopedService ray(g_App.physics.rayCastHitInfo,
                    [&](const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float len, uint32_t, D3DXVECTOR3* point,
                        D3DXVECTOR3* normal, uint8_t* material, float* distance) {
                      return level.Cast(from, dir, len, point, normal, material, distance);
                    });
  ms_srand(1);
  int stopped = 0;
  for (int i = 0; i < 400; ++i) {
    g_NeedleShots.Clear();
    ASSERT_EQ(LaunchNeedleShot(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1, 0, 0), 80, 5, -1, 0, nullptr), 0);
    UpdateNeedleShots();
    const NeedleShot& n = g_NeedleShots.slots[0];
    if (n.resting) {
      ++stopped;
      EXPECT_NEAR(n.position.x, 50.0f, 1e-3f);
    } else {
      EXPECT_GT(n.position.x, 50.0f) << "a needle that did not stop flies on through";
    }
  }
  EXPECT_GT(stopped, 20);
  EXPECT_LT(stopped, 60);
  // Material 1 always stops it; it rests 30 s.
  level.material = 1;
  g_NeedleShots.Clear();
  ASSERT_EQ(LaunchNeedleShot(D3DXVECTOR3(0, 100, 0), D3DXVECTOR3(1, 0, 0), 80, 5, -1, 0, nullptr), 0);
  UpdateNeedleShots();
  ASSERT_EQ(g_NeedleShots.slots[0].resting, 1);
  const D3DXVECTOR3 at = g_NeedleShots.slots[0].position;
  now = 129.9f;
  UpdateNeedleShots();
  EXPECT_TRUE(g_NeedleShots.slots[0].inUse);
  EXPECT_EQ(g_NeedleShots.slots[0].position, at) << "a resting needle does not move";
  now = 130.1f;
  UpdateNeedleShots();
  EXPECT_FALSE(g_NeedleShots.slots[0].inUse);
}

// A plasma ball of damage 25 falling onto the floor bursts into one explosion
// event of radius 100 and damage 25, one unit above the floor where it struck.
TEST_F(ShotsTest, APlasmaBallBurstsIntoAnEventOneUnitAboveTheFloor) {
  ScopedGameTime clock(100);
  PlaneLevel level;
  level.normal = D3DXVECTOR3(0, 1, 0);
  level.offset = 0;
  ScopedService ray(g_App.physics.rayCastHitInfo,
                    [&](const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float len, uint32_t, D3DXVECTOR3* point,
                        D3DXVECTOR3* normal, uint8_t* material, float* distance) {
                      return level.Cast(from, dir, len, point, normal, material, distance);
                    });
  ClearExplosionEvents();
  ASSERT_EQ(LaunchPlasmaShot(D3DXVECTOR3(20, 100, 30), D3DXVECTOR3(0, -1, 0), 40, 25, -1, 0xFF9F05ADu, nullptr), 0);
  for (int i = 0; i < 5 && g_PlasmaShots.slots[0].inUse; ++i) UpdatePlasmaShots();
  EXPECT_FALSE(g_PlasmaShots.slots[0].inUse);
  std::vector<ExplosionEvent> events;
  for (const ExplosionEvent& e : ExplosionEvents)
    if (e.inUse) events.push_back(e);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].damage, 25);
  EXPECT_FLOAT_EQ(events[0].radius, 100.0f);
  EXPECT_NEAR(events[0].position.x, 20.0f, 1e-3f);
  EXPECT_NEAR(events[0].position.y, 1.0f, 1e-3f);
  EXPECT_NEAR(events[0].position.z, 30.0f, 1e-3f);
  ClearExplosionEvents();
}

// The combat step moves the flying shots before it processes the blasts: a
// ball that bursts in a frame has its blast's first-frame work (the level
// models pushed) done in that same frame.
TEST_F(ShotsTest, ABurstIsProcessedInTheFrameOfTheBurst) {
  ScopedGameTime clock(100);
  PlaneLevel level;
  level.normal = D3DXVECTOR3(0, 1, 0);
  level.offset = 0;
  ScopedService ray(g_App.physics.rayCastHitInfo,
                    [&](const D3DXVECTOR3& from, const D3DXVECTOR3& dir, float len, uint32_t, D3DXVECTOR3* point,
                        D3DXVECTOR3* normal, uint8_t* material, float* distance) {
                      return level.Cast(from, dir, len, point, normal, material, distance);
                    });
  const int32_t viewFlag = g_Camera.viewFlag;
  g_Camera.viewFlag = 1;  // the main view's pass
  ClearExplosionEvents();
  ASSERT_EQ(LaunchPlasmaShot(D3DXVECTOR3(20, 30, 30), D3DXVECTOR3(0, -1, 0), 40, 25, -1, 0xFF9F05ADu, nullptr), 0);
  UpdateCombat();
  g_Camera.viewFlag = viewFlag;
  EXPECT_FALSE(g_PlasmaShots.slots[0].inUse) << "the ball burst on the floor";
  int processed = 0, waiting = 0;
  for (const ExplosionEvent& e : ExplosionEvents) {
    if (!e.inUse) continue;
    (e.processed ? processed : waiting) += 1;
  }
  EXPECT_EQ(processed, 1);
  EXPECT_EQ(waiting, 0);
  ClearExplosionEvents();
}

// A step's elevation is its angle above the horizontal: the rise over the
// run, negative downward, a right angle for a step with no horizontal part.
TEST(ShotElevation, IsTheRiseOverTheRunSignedByTheRise) {
  const float quarter = 1.5707964f;
  EXPECT_NEAR(shots::StepElevation(D3DXVECTOR3(3, 4, 0)), std::atan(4.0f / 3.0f), 1e-6f);
  EXPECT_NEAR(shots::StepElevation(D3DXVECTOR3(0, -2, 2)), -quarter / 2, 1e-6f);
  EXPECT_NEAR(shots::StepElevation(D3DXVECTOR3(-3, 0.5f, 4)), std::atan(0.1f), 1e-6f);
  EXPECT_EQ(shots::StepElevation(D3DXVECTOR3(40, 0, -7)), 0.0f);
  EXPECT_EQ(shots::StepElevation(D3DXVECTOR3(0, 9, 0)), quarter);
  EXPECT_EQ(shots::StepElevation(D3DXVECTOR3(0, -9, 0)), -quarter);
  // A tiny angle keeps its precision (an arc cosine of a dot product near one lost it).
  EXPECT_NEAR(shots::StepElevation(D3DXVECTOR3(1000, 0.01f, 0)), 1e-5f, 1e-9f);
}

}  // namespace
