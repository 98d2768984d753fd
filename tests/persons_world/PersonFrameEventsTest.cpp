// The frame events of persons' motions: the hand-hit test's reach and facing,
// the push and the answer of the hit person, and the gates that keep an event
// from acting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "Misc/FrameTime.h"
#include "Misc/Services.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "Hero/HeroViewControls.h"
#include "persons/AnimationSet.h"
#include "persons/Persons.h"
#include "PersonsWorld/PersonFrameEvents.h"
#include "tests/ScopedServices.h"

void WirePersonsWorld();

namespace {

TEST(HandHitTest, ReachAndFacingDecide) {
  const D3DXVECTOR3 origin(0, 0, 0), facing(1, 0, 0);
  struct Case {
    const char* name;
    D3DXVECTOR3 target;
    HandHitResult expected;
  } cases[] = {
      {"at the reach", D3DXVECTOR3(100, 0, 0), HandHitResult::Lands},
      {"height does not count", D3DXVECTOR3(100, 80, 0), HandHitResult::Lands},
      {"past the reach", D3DXVECTOR3(100.5f, 0, 0), HandHitResult::Misses},
      {"dot 0.5", D3DXVECTOR3(50, 0, 86.6025f), HandHitResult::Lands},
      {"dot 0.49", D3DXVECTOR3(49, 0, 87.1722f), HandHitResult::Misses},
      {"to the side", D3DXVECTOR3(0, 0, 50), HandHitResult::Misses},
      {"behind", D3DXVECTOR3(-50, 0, 10), HandHitResult::Behind},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TestHandHit(origin, facing, c.target, 100), c.expected);
  }
}

class PersonFrameEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearPersons();
    MainHeroIndex = SecondHeroIndex = -1;
    hitter_ = Add(D3DXVECTOR3(0, 0, 0));
    target_ = Add(D3DXVECTOR3(80, 0, 0));
    Person& h = *GetPerson(hitter_);
    h.yaw = 0;  // facing +x
    h.weaponRange = 100;
    h.aiTarget = target_;
    h.emitterSlots[2] = -1;
  }
  void TearDown() override {
    FreePersons();
    ClearPersons();
    MainHeroIndex = SecondHeroIndex = -1;
  }
  int32_t Add(const D3DXVECTOR3& at) {
    const int32_t slot = g_Persons.count;
    AllocPerson(slot);
    g_Persons.count = slot + 1;
    Person& p = *GetPerson(slot);
    p.slotUsed = p.placed = p.spawned = 1;
    p.position = at;
    p.aiTarget = -1;
    p.routePointIndex = -1;
    p.trackA.motion = p.trackB.motion = NO_MOTION;
    return slot;
  }
  void Fire(uint8_t code, int32_t role = 0, int32_t weapon = 0) {
    CallService(g_App.personsWorld.personFrameEvents, hitter_, GetPerson(hitter_)->trackA, set_, weapon, -1, role, code);
  }

  ScopedServices services;
  AnimationSet set_;
  int32_t hitter_ = -1, target_ = -1;
};

TEST_F(PersonFrameEventsTest, AHandHitPushesTheTargetWhichTurnsOnTheHitter) {
  WirePersonsWorld();
  Fire(4);
  const Person& t = *GetPerson(target_);
  EXPECT_NEAR(t.pushVelocity.x, 9.95f, 0.01f);
  EXPECT_NEAR(t.pushVelocity.y, 0.995f, 0.01f);
  EXPECT_NEAR(t.pushVelocity.z, 0.0f, 0.01f);
  EXPECT_EQ(t.aiTarget, hitter_);
  EXPECT_EQ(GetPerson(hitter_)->lastEventCode, 4);
  // Codes 6, 7, 8 and 10 push upward too.
  Fire(6);
  EXPECT_NEAR(t.pushVelocity.y, 2 * 0.995f + 10, 0.01f);
}

TEST_F(PersonFrameEventsTest, EventsThatDoNotHit) {
  WirePersonsWorld();
  struct Case {
    const char* name;
    uint8_t code;
    int32_t role, weapon;
    void (*set)(Person& hitter);
  } cases[] = {
      {"group 44", 4, 0, 0, [](Person& h) { h.group = 44; }},
      {"a fade track", 4, 2, 0, [](Person&) {}},
      {"a dead hitter", 4, 0, 0, [](Person& h) { h.dead = 1; }},
      {"a gunshot", 1, 0, 1, [](Person&) {}},
      {"the reload code", 2, 0, 0, [](Person&) {}},
      {"an emitter switch", 12, 0, 0, [](Person&) {}},
      {"out of reach", 4, 0, 0, [](Person& h) { h.weaponRange = 50; }},
      {"no target", 4, 0, 0, [](Person& h) { h.aiTarget = -1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Person& h = *GetPerson(hitter_);
    Person& t = *GetPerson(target_);
    c.set(h);
    Fire(c.code, c.role, c.weapon);
    EXPECT_EQ(t.pushVelocity, D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(t.aiTarget, -1);
    h.group = 0;
    h.dead = 0;
    h.weaponRange = 100;
    h.aiTarget = target_;
  }
  // A hand hit without a weapon is code 1 too.
  Fire(1);
  EXPECT_GT(GetPerson(target_)->pushVelocity.x, 9.0f);
}

TEST_F(PersonFrameEventsTest, TheMainHerosGunshotFiresTheHeldToolOnce) {
  WirePersonsWorld();
  struct Call {
    std::string what;
    int32_t tool;
    bool secondary;
  };
  std::vector<Call> calls;
  g_App.tools.consumeHeroShotAmmo = [&](bool secondary) { calls.push_back({"ammo", 0, secondary}); };
  g_App.combat.persFireWeapon = [&](int32_t person, int32_t tool, uint8_t secondary) {
    EXPECT_EQ(person, hitter_);
    calls.push_back({"shot", tool, secondary != 0});
    return uint8_t(3);
  };
  g_App.combat.startMuzzleFlash = [&](int32_t, bool secondary, int32_t tool) {
    calls.push_back({"flash", tool, secondary});
  };
  struct Case {
    uint32_t motion;
    bool secondary;
  } cases[] = {{98, false}, {101, true}, {102, true}};
  MainHeroIndex = hitter_;
  for (const Case& c : cases) {
    calls.clear();
    GetPerson(hitter_)->trackA.motion = c.motion;
    Fire(1, 0, 9907);
    ASSERT_EQ(calls.size(), 3u) << c.motion;
    EXPECT_EQ(calls[0].what, "ammo");
    EXPECT_EQ(calls[1].what, "shot");
    EXPECT_EQ(calls[1].tool, 9907);
    EXPECT_EQ(calls[2].what, "flash");
    for (const Call& call : calls) EXPECT_EQ(call.secondary, c.secondary) << c.motion << " " << call.what;
    EXPECT_EQ(GetPerson(target_)->pushVelocity, D3DXVECTOR3(0, 0, 0)) << "a gunshot is no hand hit";
  }
  // Anyone else's gunshot does not go through the hero's instant shot.
  MainHeroIndex = target_;
  calls.clear();
  Fire(1, 0, 9907);
  EXPECT_TRUE(calls.empty());
}

// Another person's shot frame: the magazine test first (an empty magazine
// fires nothing), then the shot waits for the combat with the part of the
// motion; hand hits skip the magazine test and the heroes ask for nothing.
TEST_F(PersonFrameEventsTest, AnotherPersonsShotFrameLeavesOneShotToTheCombat) {
  WirePersonsWorld();
  std::vector<std::string> tests;
  int32_t magazine = 0;
  g_App.tools.startPersReload = [&](int32_t person, bool secondary) {
    tests.push_back(std::to_string(person) + (secondary ? " 2" : " 1"));
    return magazine;
  };
  struct Case {
    const char* name;
    uint8_t code;
    uint32_t motion;
    int32_t magazine;
    bool secondHero;
    int32_t tool;     // the request
    uint8_t secondary;
    size_t magazineTests;
    bool pushed;
    bool heroBody = false;  // one of the hero's bodies for his other weapon slots
  } cases[] = {
      {"primary fire motion", 1, 98, 5, false, 1, 0, 1, false},
      {"secondary on 101", 1, 101, 5, false, 1, 1, 1, false},
      {"secondary on 102", 1, 102, 5, false, 1, 1, 1, false},
      {"an empty magazine fires nothing", 1, 98, 0, false, 0, 0, 1, false},
      {"the second hero", 1, 98, 5, true, 0, 0, 0, false},
      {"a hand hit skips the magazine test", 4, 98, 0, false, 0, 0, 0, true},
      {"a waiting body of the hero's shoots nothing", 1, 98, 5, false, 0, 0, 1, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tests.clear();
    magazine = c.magazine;
    SecondHeroIndex = c.secondHero ? hitter_ : -1;
    Person& h = *GetPerson(hitter_);
    Person& t = *GetPerson(target_);
    h.trackA.motion = c.motion;
    h.heroBody = c.heroBody ? 1 : 0;
    t.pushVelocity = D3DXVECTOR3(0, 0, 0);
    PendingGunshots.clear();
    Fire(c.code, 0, 1);
    h.heroBody = 0;
    ASSERT_EQ(PendingGunshots.size(), c.tool ? 1u : 0u);
    if (c.tool) {
      EXPECT_EQ(PendingGunshots[0].person, hitter_);
      EXPECT_EQ(PendingGunshots[0].tool, c.tool);
      EXPECT_EQ(PendingGunshots[0].secondary, c.secondary);
    }
    EXPECT_EQ(tests.size(), c.magazineTests);
    if (c.magazineTests) EXPECT_EQ(tests[0], std::to_string(hitter_) + (c.secondary ? " 2" : " 1"));
    EXPECT_EQ(t.pushVelocity.x > 0, c.pushed) << "a shot frame with a weapon is no hand hit";
  }
  SecondHeroIndex = -1;
  PendingGunshots.clear();
}

// Code 2 refills the magazine of the motion's part: the hero's slot through
// the tools, any other person its own.
TEST_F(PersonFrameEventsTest, TheReloadCodeRefillsThePartOfTheMotion) {
  WirePersonsWorld();
  std::vector<std::string> calls;
  g_App.tools.reloadHeroWeapon = [&](bool secondary) { calls.push_back(secondary ? "hero 2" : "hero 1"); };
  g_App.tools.reloadPersWeapon = [&](int32_t person, bool secondary) {
    calls.push_back(std::to_string(person) + (secondary ? " 2" : " 1"));
  };
  struct Case {
    bool hero;
    uint32_t motion;
    const char* call;
  } cases[] = {{true, 124, "hero 1"}, {true, 126, "hero 2"}, {false, 124, "0 1"},
               {false, 100, "0 2"},   {false, 101, "0 2"},   {false, 126, "0 1"}};
  for (const Case& c : cases) {
    calls.clear();
    MainHeroIndex = c.hero ? hitter_ : target_;
    GetPerson(hitter_)->trackA.motion = c.motion;
    Fire(2);
    EXPECT_EQ(calls, std::vector<std::string>{c.call}) << c.motion;
    EXPECT_EQ(GetPerson(target_)->pushVelocity, D3DXVECTOR3(0, 0, 0)) << "a reload is no hand hit";
  }
}

TEST_F(PersonFrameEventsTest, TheMainHeroIsPushedThroughItsOwnRecord) {
  WirePersonsWorld();
  MainHeroIndex = target_;
  g_Hero.push = D3DXVECTOR3(0, 0, 0);
  Fire(4);
  EXPECT_NEAR(g_Hero.push.x, 9.95f, 0.01f);
  g_Hero.push = D3DXVECTOR3(0, 0, 0);
  EXPECT_EQ(GetPerson(target_)->pushVelocity, D3DXVECTOR3(0, 0, 0));
  EXPECT_EQ(GetPerson(target_)->aiTarget, -1);
}

// A blow on the main hero: bare-handed it hurts his entity by the hitter's own
// damage values (a melee hit, kind 4) and flashes from the hitter's side; a
// held tool, no own damage, a miss or a hitter its entity drives (whose brains
// deal its blows) hurts nothing.
TEST_F(PersonFrameEventsTest, ABareHandedBlowHurtsTheMainHeroByTheHittersOwnDamage) {
  WirePersonsWorld();
  MainHeroIndex = target_;
  struct Case {
    const char* name;
    int32_t weapon, ownDamage;
    float targetX;
    uint8_t entityDriven;
    bool hurts;
  } cases[] = {{"bare hands", 0, 10, 80, 0, true},
               {"a tool in hand", 9907, 10, 80, 0, false},
               {"no own damage", 0, 0, 80, 0, false},
               {"out of reach", 0, 10, 120, 0, false},
               {"driven by its entity", 0, 10, 80, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<float, int>> damage;
    std::vector<int32_t> flashes;
    g_App.entity.postHeroDamage = [&](float amount, int kind) { damage.push_back({amount, kind}); };
    g_App.menus.showDamageDirection = [&](int32_t person, const D3DXVECTOR3* source) {
      EXPECT_EQ(source, nullptr);
      flashes.push_back(person);
    };
    Person& h = *GetPerson(hitter_);
    h.ownDamageBase = c.ownDamage;
    h.ownDamageSpread = 2;
    h.entityDriven = c.entityDriven;
    GetPerson(target_)->position = D3DXVECTOR3(c.targetX, 0, 0);
    Fire(4, 0, c.weapon);
    g_Hero.push = D3DXVECTOR3(0, 0, 0);
    if (!c.hurts) {
      EXPECT_TRUE(damage.empty());
      EXPECT_TRUE(flashes.empty());
      continue;
    }
    ASSERT_EQ(damage.size(), 1u);
    EXPECT_GE(damage[0].first, 8.0f);
    EXPECT_LE(damage[0].first, 12.0f);
    EXPECT_EQ(damage[0].second, 4);
    EXPECT_EQ(flashes, std::vector<int32_t>{hitter_});
  }
}

// What a launch was asked for.
struct Launch {
  D3DXVECTOR3 from, direction;
  float speed;
  int32_t owner;
  uint8_t kind;
};

// Records the launches; each returns `slot`.
void RecordLaunches(std::vector<Launch>& launches, int32_t slot) {
  g_App.combat.launchProjectile = [&launches, slot](const D3DXVECTOR3& from, const D3DXVECTOR3& direction,
                                                    float speed, float, int32_t owner, uint8_t kind) {
    launches.push_back({from, direction, speed, owner, kind});
    return slot;
  };
}

float Gap(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return D3DXVec3Length(&d);
}

D3DXVECTOR3 UnitOf(const D3DXVECTOR3& v) {
  D3DXVECTOR3 u;
  D3DXVec3Normalize(&u, &v);
  return u;
}

TEST(PersonThrowTest, SpeedFollowsTheTargetsDistance) {
  Person thrower{}, target{};
  thrower.position = D3DXVECTOR3(0, 0, 0);
  struct Case {
    float distance, speed;
  } cases[] = {{100, 150}, {600, 150}, {1100, 150}, {1500, 250}, {2500, 500}, {3000, 500}};
  EXPECT_FLOAT_EQ(PersonThrowSpeed(thrower, nullptr), 350.0f);
  for (const Case& c : cases) {
    target.position = D3DXVECTOR3(0, 0, c.distance);
    EXPECT_FLOAT_EQ(PersonThrowSpeed(thrower, &target), c.speed) << c.distance;
  }
  // Raised by 0.6, by 0.8 at a target more than 100 above.
  const D3DXVECTOR3 look(1, 0, 0);
  target.position = D3DXVECTOR3(500, 100, 0);
  EXPECT_LT(Gap(PersonThrowDirection(thrower, look, &target), UnitOf(D3DXVECTOR3(1, 0.6f, 0))), 1e-5f);
  target.position.y = 101;
  EXPECT_LT(Gap(PersonThrowDirection(thrower, look, &target), UnitOf(D3DXVECTOR3(1, 0.8f, 0))), 1e-5f);
}

// A person's throw motion (offset 125) releases its grenade (throw state 1)
// or molotov (2) from the left hand toward its target; the slot is kept and
// marks the person as having thrown unless the launch failed.
TEST_F(PersonFrameEventsTest, AThrowMotionReleasesTheGrenadeOrMolotov) {
  WirePersonsWorld();
  FrameStep = 1.0f;
  struct Case {
    uint8_t throwState;
    int32_t slot;
    uint8_t kind, thrownFlag;
  } cases[] = {{1, 7, 4, 1}, {2, 8, 5, 1}, {1, -1, 4, 0}};
  for (const Case& c : cases) {
    std::vector<Launch> launches;
    RecordLaunches(launches, c.slot);
    Person& h = *GetPerson(hitter_);
    h.trackA.motion = h.motionBase + 125;
    h.throwState = c.throwState;
    h.thrownFlag = 0;
    h.keyBonePositions[1] = Vec3(5, 120, 7);
    Fire(4);
    ASSERT_EQ(launches.size(), 1u) << int(c.throwState);
    EXPECT_EQ(launches[0].kind, c.kind);
    EXPECT_EQ(launches[0].owner, hitter_);
    EXPECT_EQ(launches[0].from, D3DXVECTOR3(5, 120, 7));
    // The target stands 80 away on the same floor: the least speed, along +x raised by 0.6.
    EXPECT_FLOAT_EQ(launches[0].speed, 150.0f);
    EXPECT_LT(Gap(launches[0].direction, UnitOf(D3DXVECTOR3(1, 0.6f, 0))), 1e-4f);
    EXPECT_EQ(h.throwState, 0);
    EXPECT_EQ(h.thrownProjectile, c.slot);
    EXPECT_EQ(h.thrownFlag, c.thrownFlag);
    EXPECT_EQ(GetPerson(target_)->pushVelocity, D3DXVECTOR3(0, 0, 0)) << "a throw is no hand hit";
  }
}

// The main hero holding its grenade throws it on the fire motion's event
// instead of firing: from the right hand lowered by 10 along the eye's view
// raised by 0.1 (level in the low throw 103), at the charged throw power,
// taking the grenade from the magazine; the throw power starts again.
TEST_F(PersonFrameEventsTest, TheMainHerosGrenadeIsThrownNotFired) {
  WirePersonsWorld();
  FrameStep = 1.0f;
  std::vector<std::string> calls;
  std::vector<Launch> launches;
  RecordLaunches(launches, 3);
  g_App.personsWorld.heroViewState = [](HeroViewState* s) {
    *s = HeroViewState();
    s->grenadeTool1 = 9960;
    s->grenadeTool2 = 9999;
    return true;
  };
  g_App.tools.consumeHeroShotAmmo = [&](bool) { calls.push_back("ammo"); };
  g_App.combat.persFireWeapon = [&](int32_t, int32_t, uint8_t) {
    calls.push_back("shot");
    return uint8_t(0);
  };
  g_App.combat.startMuzzleFlash = [&](int32_t, bool, int32_t) { calls.push_back("flash"); };
  g_Camera.eye = D3DXVECTOR3(0, 170, 0);
  g_Camera.target = D3DXVECTOR3(100, 70, 0);  // 45 degrees down along +x
  struct Case {
    int32_t tool;
    uint32_t motion;
    uint8_t kind;
    D3DXVECTOR3 direction;
  } cases[] = {
      {9960, 98, 4, UnitOf(UnitOf(D3DXVECTOR3(707.1068f, -697.1068f, 0)) + D3DXVECTOR3(0, 0.1f, 0))},
      {9999, 98, 5, UnitOf(UnitOf(D3DXVECTOR3(707.1068f, -697.1068f, 0)) + D3DXVECTOR3(0, 0.1f, 0))},
      {9960, 103, 4, UnitOf(D3DXVECTOR3(1000.0f, 10, 0))},
  };
  MainHeroIndex = hitter_;
  Person& h = *GetPerson(hitter_);
  h.aiTarget = -1;
  h.keyBonePositions[0] = Vec3(10, 140, 20);
  for (const Case& c : cases) {
    calls.clear();
    launches.clear();
    h.trackA.motion = c.motion;
    GrenadeCharge = 250;
    Fire(1, 0, c.tool);
    EXPECT_EQ(calls, std::vector<std::string>{"ammo"}) << c.tool;
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].kind, c.kind);
    EXPECT_EQ(launches[0].owner, hitter_);
    EXPECT_EQ(launches[0].from, D3DXVECTOR3(10, 130, 20));
    EXPECT_FLOAT_EQ(launches[0].speed, 250.0f);
    EXPECT_LT(Gap(launches[0].direction, c.direction), 1e-4f) << c.tool << " " << c.motion;
    EXPECT_EQ(h.thrownProjectile, 3);
    EXPECT_FLOAT_EQ(GrenadeCharge, GRENADE_CHARGE_BASE);
  }
  // The rifle still fires.
  calls.clear();
  launches.clear();
  h.trackA.motion = 98;
  Fire(1, 0, 9907);
  EXPECT_EQ(calls, (std::vector<std::string>{"ammo", "shot", "flash"}));
  EXPECT_TRUE(launches.empty());
}

// A person dying with its grenade or molotov in hand lets it fall: thrown at
// speed 0 from the left hand along its look raised by 0.65, owned by nobody.
TEST_F(PersonFrameEventsTest, ADyingPersonDropsItsHeldGrenade) {
  std::vector<Launch> launches;
  RecordLaunches(launches, 0);
  Person& h = *GetPerson(hitter_);
  h.keyBonePositions[1] = Vec3(1, 100, 2);
  struct Case {
    uint8_t throwState;
    size_t launches;
    uint8_t kind;
  } cases[] = {{0, 0, 0}, {1, 1, 4}, {2, 1, 5}};
  for (const Case& c : cases) {
    launches.clear();
    h.throwState = c.throwState;
    ThrowHeldGrenadeAtDeath(hitter_, h);
    ASSERT_EQ(launches.size(), c.launches) << int(c.throwState);
    EXPECT_EQ(h.throwState, 0);
    if (launches.empty()) continue;
    EXPECT_EQ(launches[0].kind, c.kind);
    EXPECT_EQ(launches[0].owner, -1);
    EXPECT_EQ(launches[0].speed, 0.0f);
    EXPECT_EQ(launches[0].from, D3DXVECTOR3(1, 100, 2));
    EXPECT_LT(Gap(launches[0].direction, UnitOf(D3DXVECTOR3(1, 0.65f, 0))), 1e-4f);
  }
}

}  // namespace
