// The frame events of persons' motions: the hand-hit test's reach and facing,
// the push and the answer of the hit person, and the gates that keep an event
// from acting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Misc/Services.h"
#include "Render/HeroController.h"
#include "persons/AnimationSet.h"
#include "persons/Persons.h"
#include "persons/World/PersonFrameEvents.h"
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
    Fire(1, 0, 9901);
    ASSERT_EQ(calls.size(), 3u) << c.motion;
    EXPECT_EQ(calls[0].what, "ammo");
    EXPECT_EQ(calls[1].what, "shot");
    EXPECT_EQ(calls[1].tool, 9901);
    EXPECT_EQ(calls[2].what, "flash");
    for (const Call& call : calls) EXPECT_EQ(call.secondary, c.secondary) << c.motion << " " << call.what;
    EXPECT_EQ(GetPerson(target_)->pushVelocity, D3DXVECTOR3(0, 0, 0)) << "a gunshot is no hand hit";
  }
  // Anyone else's gunshot does not go through the hero's instant shot.
  MainHeroIndex = target_;
  calls.clear();
  Fire(1, 0, 9901);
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
  } cases[] = {
      {"primary fire motion", 1, 98, 5, false, 1, 0, 1, false},
      {"secondary on 101", 1, 101, 5, false, 1, 1, 1, false},
      {"secondary on 102", 1, 102, 5, false, 1, 1, 1, false},
      {"an empty magazine fires nothing", 1, 98, 0, false, 0, 0, 1, false},
      {"the second hero", 1, 98, 5, true, 0, 0, 0, false},
      {"a hand hit skips the magazine test", 4, 98, 0, false, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tests.clear();
    magazine = c.magazine;
    SecondHeroIndex = c.secondHero ? hitter_ : -1;
    Person& h = *GetPerson(hitter_);
    Person& t = *GetPerson(target_);
    h.trackA.motion = c.motion;
    t.pushVelocity = D3DXVECTOR3(0, 0, 0);
    PendingGunshots.clear();
    Fire(c.code, 0, 1);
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

}  // namespace
