// Explosion objects in a physics scene: the ragdoll persons, crack pieces and
// walls are real actors, the persons' entities are fakes that record the
// damage events. Every blast here grows to radius 401 in its first (one
// second) update, so its front is the shell from 301 to 401 around the origin
// (from 0 when the front is thicker than the radius).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Combat/ExplosionObjects.h"
#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "Misc/SharedState.h"
#include "PhysicsLevel/DynamicBody.h"
#include "PhysX/PhysX.h"
#include "Render/Camera.h"
#include "persons/Persons.h"
#include "ragdoll/Ragdoll.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"

namespace {

constexpr float kPi = 3.14159265f;
// Damage and impulse per second at 350 units from the centre: the rate falls
// from 100 (1000) at the centre to 0 at the final radius 800.
constexpr float kDamageAt350 = 56.25f;
constexpr float kImpulseAt350 = 562.5f;

struct DamageSeen {
  int32_t target, sender;
  float amount;
  int kind, part;
  float force;
};

class ExplosionScene : public ::testing::Test {
 protected:
  ScopedServices services;
  TestDir dir;
  LogMgr* log = nullptr;
  Physics* physics = nullptr;
  std::vector<DamageSeen> damage;
  std::map<int32_t, int32_t> groups;  // person -> entity group
  std::vector<std::unique_ptr<GameObject>> objects;
  int entity = 0;

  void SetUp() override {
    TestDir::Write("scripts/Explosions/settings.xml",
                   "<root>\n"
                   " <Blast maxHpDamage=\"100\" maxImpulse=\"1000\" scaleSpeed=\"400\" lifeTime=\"2\" frontSize=\"100\"/>\n"
                   " <ZombieGrenade maxHpDamage=\"100\" maxImpulse=\"1000\" scaleSpeed=\"400\" lifeTime=\"2\""
                   " frontSize=\"100\"/>\n"
                   " <Thick maxHpDamage=\"100\" maxImpulse=\"1000\" scaleSpeed=\"400\" lifeTime=\"2\" frontSize=\"1000\"/>\n"
                   "</root>\n");
    log = SetLogMgr(new LogMgr(LOG_FILE_NAME));
    PhysicsOn = 1;
    PhysicsAvailable = 1;
    g_App.entity.postDamageEvent = [this](int32_t target, int32_t sender, float amount, float, int kind, int part,
                                          const D3DXVECTOR3&, const D3DXVECTOR3&, float force) {
      damage.push_back({target, sender, amount, kind, part, force});
    };
    g_App.entity.entityOfPerson = [this](int32_t p) -> void* { return groups.count(p) ? &entity : nullptr; };
    g_App.entity.personEntityGroup = [this](int32_t p) { return groups.count(p) ? groups[p] : -1; };
    g_App.entity.personEntityDead = [](int32_t) { return false; };
    GetGameClock()->frameDelta = 1.0f;
    DestroyExplosionManager();
    Reset();
  }
  void TearDown() override {
    DestroyExplosionManager();
    ClearScene();
    PhysicsOn = 0;
    PhysicsAvailable = 0;
    g_Camera.eye = D3DXVECTOR3(0, 0, 0);
    g_Camera.target = D3DXVECTOR3(0, 0, 1);
    delete log;
  }
  void ClearScene() {
    for (PersonRagdoll& r : g_PersonRagdolls) r.bodies.clear();
    FreePersons();
    g_Persons.count = 0;
    delete physics;
    physics = nullptr;
    objects.clear();
    groups.clear();
    damage.clear();
  }
  // An empty scene and no persons, explosions or recorded damage.
  void Reset() {
    DestroyExplosionManager();
    ClearScene();
    physics = new Physics();
  }

  // A box actor (centre and half sizes in world units); dynamic ones take
  // forces and stay in place until the scene steps.
  NxActor* Box(const D3DXVECTOR3& centre, const D3DXVECTOR3& half, NxActorGroup group, NxCollisionGroup shapeGroup,
               void* owner, bool dynamic) {
    NxBoxShapeDesc box;
    box.dimensions = NxVec3(half.x * 0.01f, half.y * 0.01f, half.z * 0.01f);
    box.group = shapeGroup;
    NxBodyDesc body;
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
  // A ragdolled person: one small dynamic bone per (position, damage
  // multiplier), body part = the bone's order.
  void AddPerson(int32_t slot, int32_t group, const std::vector<std::pair<D3DXVECTOR3, float>>& bones) {
    AllocPerson(slot);
    g_Persons.count = std::max(g_Persons.count, slot + 1);
    GetPerson(slot)->active = 1;
    groups[slot] = group;
    PersonRagdoll& r = g_PersonRagdolls[size_t(slot)];
    for (size_t i = 0; i < bones.size(); ++i) {
      RagdollBody b;
      b.link = std::make_unique<RagdollBodyLink>();
      b.link->header.kind = RAGDOLL_BODY_KIND;
      b.link->header.objectIndex = slot;
      b.link->bodyIndex = int32_t(i);
      b.link->damageFactor = bones[i].second;
      b.actor = Box(bones[i].first, D3DXVECTOR3(5, 5, 5), PAG_RAGDOLL, PSG_DYNAMIC_RAGDOLL, b.link.get(), true);
      r.bodies.push_back(std::move(b));
    }
    r.bodyCount = uint32_t(r.bodies.size());
  }
  // A person of two bones (multipliers 1 and 2) around a point.
  void AddPersonAt(int32_t slot, int32_t group, const D3DXVECTOR3& at) {
    AddPerson(slot, group, {{at + D3DXVECTOR3(0, -10, 0), 1.0f}, {at + D3DXVECTOR3(0, 10, 0), 2.0f}});
  }
  NxActor* AddCrackPiece(const D3DXVECTOR3& at) {
    objects.push_back(std::make_unique<GameObject>());
    objects.back()->header.kind = GOK_MODEL;
    return Box(at, D3DXVECTOR3(5, 5, 5), PAG_DYNAMIC_BODY, PSG_DYNAMIC, objects.back().get(), true);
  }
  static D3DXVECTOR3 OnCircle(float degrees, float r = 350) {
    return D3DXVECTOR3(r * std::cos(degrees * kPi / 180), 0, r * std::sin(degrees * kPi / 180));
  }
  static float Speed(const NxActor* a) { return a->getLinearVelocity().magnitude(); }
  bool Moving(int32_t person) const {
    for (const RagdollBody& b : g_PersonRagdolls[size_t(person)].bodies)
      if (Speed(b.actor) > 0) return true;
    return false;
  }
  std::vector<DamageSeen> DamageOf(int32_t person) const {
    std::vector<DamageSeen> out;
    for (const DamageSeen& d : damage)
      if (d.target == person) out.push_back(d);
    return out;
  }
  // One manager step of one second.
  void Blow(const std::string& type, int32_t owner = -1, int kind = EXPLOSION_SPHERICAL) {
    ASSERT_NE(CreateExplosion(type, D3DXVECTOR3(0, 0, 0), owner, kind), nullptr);
    GetExplosionManager()->Update();
  }
};

// Four bones on the circle of radius 350 with multipliers 1 to 4; a wall
// between the centre and the two on the +z side hides them. Each seen bone
// takes the damage at its point times its multiplier over the sum of all
// four; the force of each event is the impulse over the number seen, and each
// seen bone is pushed.
TEST_F(ExplosionScene, AHalfHiddenRagdollTakesItsVisibleMultipliersOverTheTotal) {
  struct Case {
    bool wall;
    std::vector<float> seen;  // the multipliers of the bones that take damage, in bone order
  } cases[] = {{false, {1, 2, 3, 4}}, {true, {1, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wall ? "wall" : "open");
    Reset();
    AddPerson(0, 5, {{OnCircle(-30), 1.0f}, {OnCircle(-10), 2.0f}, {OnCircle(10), 3.0f}, {OnCircle(30), 4.0f}});
    if (c.wall) Box(D3DXVECTOR3(150, 0, 105), D3DXVECTOR3(10, 100, 95), PAG_STATIC_MODEL, PSG_STATIC, nullptr, false);
    Blow("Blast");
    const std::vector<DamageSeen> got = DamageOf(0);
    ASSERT_EQ(got.size(), c.seen.size());
    float sum = 0;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].amount, kDamageAt350 * c.seen[i] / 10.0f, 1e-3f) << i;
      EXPECT_EQ(got[i].part, int(i));
      EXPECT_EQ(got[i].kind, 3);
      EXPECT_EQ(got[i].sender, -1);
      EXPECT_NEAR(got[i].force, kImpulseAt350 / float(c.seen.size()), 1e-2f) << i;
      sum += got[i].amount;
    }
    EXPECT_NEAR(sum, c.wall ? kDamageAt350 * 0.3f : kDamageAt350, 1e-3f);
    const auto& bodies = g_PersonRagdolls[0].bodies;
    for (size_t i = 0; i < bodies.size(); ++i)
      EXPECT_EQ(Speed(bodies[i].actor) > 0, i < c.seen.size()) << "bone " << i << " pushed";
  }
}

// The person in slot 0 (group 5) in the front; the owner in slot 1, far off.
// A same-group owner pushes and does not hurt, also when both groups are -1;
// the owner never shields itself.
TEST_F(ExplosionScene, ASameGroupOwnerPushesAndDoesNotHurt) {
  struct Case {
    const char* name;
    int32_t owner, targetGroup, ownerGroup;
    bool hurt;
  } cases[] = {
      {"no owner", -1, 5, 5, true},
      {"other group", 1, 5, 6, true},
      {"same group", 1, 5, 5, false},
      {"both -1", 1, -1, -1, false},
      {"owner itself", 0, 5, 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    AddPersonAt(0, c.targetGroup, OnCircle(0));
    AddPerson(1, c.ownerGroup, {{D3DXVECTOR3(5000, 0, 0), 1.0f}});
    Blow("Blast", c.owner);
    EXPECT_TRUE(Moving(0));
    EXPECT_FALSE(Moving(1));
    const std::vector<DamageSeen> got = DamageOf(0);
    ASSERT_EQ(got.size(), c.hurt ? 2u : 0u);
    for (const DamageSeen& d : got) EXPECT_EQ(d.sender, c.owner);
    EXPECT_TRUE(DamageOf(1).empty());
  }
}

// "ZombieGrenade" leaves ragdoll persons alone, neither pushed nor hurt, and
// still pushes the crack piece beside them.
TEST_F(ExplosionScene, ZombieGrenadeSparesRagdollPersons) {
  struct Case {
    const char* type;
    bool persons;
  } cases[] = {{"Blast", true}, {"ZombieGrenade", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Reset();
    AddPersonAt(0, 5, OnCircle(0));
    NxActor* piece = AddCrackPiece(OnCircle(90));
    Blow(c.type);
    EXPECT_EQ(Moving(0), c.persons);
    EXPECT_EQ(DamageOf(0).size(), c.persons ? 2u : 0u);
    EXPECT_GT(Speed(piece), 0);
  }
}

// A person 350 from the centre is in the front either way; one 100 from it
// lies inside the inner sphere of a 100-thick front, but a front thicker than
// the radius has no inner sphere, so it reaches everything the sphere touches.
TEST_F(ExplosionScene, AFrontThickerThanTheRadiusHasNoInnerSphere) {
  struct Case {
    const char* type;
    bool nearHurt;
  } cases[] = {{"Blast", false}, {"Thick", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Reset();
    AddPersonAt(0, 5, OnCircle(0));
    AddPersonAt(1, 5, OnCircle(180, 100));
    NxActor* nearPiece = AddCrackPiece(OnCircle(90, 100));
    Blow(c.type);
    EXPECT_EQ(DamageOf(0).size(), 2u);
    EXPECT_EQ(DamageOf(1).size(), c.nearHurt ? 2u : 0u);
    EXPECT_EQ(Moving(1), c.nearHurt);
    EXPECT_EQ(Speed(nearPiece) > 0, c.nearHurt);
  }
}

// The camera stands at x = -50 looking along +x. A mad wave reaches only the
// persons inside the view pyramid of its first update (35 degrees to each
// side of the view axis): the one ahead, not the one behind the eye nor the
// one off to the side; a spherical explosion of the same type reaches all
// three. Once built, the pyramid stays when the camera turns.
TEST_F(ExplosionScene, MadWaveHurtsOnlyInsideItsViewPyramid) {
  struct Case {
    int kind;
    bool ahead, behind, side;
  } cases[] = {{EXPLOSION_SPHERICAL, true, true, true}, {EXPLOSION_MAD_WAVE, true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Reset();
    g_Camera.eye = D3DXVECTOR3(-50, 0, 0);
    g_Camera.target = D3DXVECTOR3(1000, 0, 0);
    AddPersonAt(0, 5, OnCircle(20));  // 20 degrees off the axis seen from the centre, less from the eye
    AddPersonAt(1, 5, OnCircle(180));
    AddPersonAt(2, 5, OnCircle(90));
    NxActor* piece = AddCrackPiece(OnCircle(-20));
    Blow("Blast", -1, c.kind);
    EXPECT_EQ(DamageOf(0).size(), c.ahead ? 2u : 0u);
    EXPECT_EQ(DamageOf(1).size(), c.behind ? 2u : 0u);
    EXPECT_EQ(DamageOf(2).size(), c.side ? 2u : 0u);
    EXPECT_EQ(Moving(1), c.behind);
    // Only ragdoll persons: a crack piece inside the pyramid is left alone.
    EXPECT_EQ(Speed(piece) > 0, c.kind == EXPLOSION_SPHERICAL);
  }
  // A mad wave whose camera turns toward the person behind after the first
  // update keeps its first pyramid: the person behind, met by the front in
  // the second update, is not hurt, the one ahead is.
  Reset();
  g_Camera.eye = D3DXVECTOR3(-50, 0, 0);
  g_Camera.target = D3DXVECTOR3(1000, 0, 0);
  AddPersonAt(0, 5, OnCircle(0, 750));
  AddPersonAt(1, 5, OnCircle(180, 750));
  Blow("Blast", -1, EXPLOSION_MAD_WAVE);
  EXPECT_TRUE(damage.empty()) << "the front has not reached them yet";
  g_Camera.target = D3DXVECTOR3(-1000, 0, 0);
  GetExplosionManager()->Update();
  EXPECT_EQ(DamageOf(0).size(), 2u);
  EXPECT_TRUE(DamageOf(1).empty());
}

}  // namespace
