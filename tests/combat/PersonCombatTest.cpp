// The combat decisions of persons without an AI entity, with the line-of-fire
// test and the moves and motions they start replaced by recorders (seeded
// random draws): the startle on first sight, the rationing of the tests by
// the done mark and the test-taken flag, the heard hero as a candidate, the
// range branches at the fire distance, the unarmed strike and a dead last
// target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Combat/PersonCombat.h"
#include "Misc/AiSwitch.h"
#include "Misc/Services.h"
#include "load3d/Triggers.h"
#include "Platform/MsRand.h"
#include "persons/Groups.h"
#include "persons/PersonCombatState.h"
#include "persons/Persons.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"

namespace {

constexpr int32_t kHero = 0, kShooter = 1, kOther = 2;
constexpr int32_t kHeroGroup = 0, kShooterGroup = 1, kUnarmedGroup = 29, kTurretGroup = 43;

class PersonCombatTest : public ::testing::Test {
 protected:
  ScopedServices services;
  ScopedGameTime gameTime_{10.0f};
  float& now = g_FrameTiming.gameTime;
  int lineResult = 2;
  std::vector<int32_t> tested;
  std::vector<uint32_t> motions;
  std::vector<std::string> moves;

  void SetUp() override {
    ms_srand(7);
    for (int g : {kShooterGroup, kUnarmedGroup, kTurretGroup}) {
      saved_.push_back({g, GroupRelationTable[g][kHeroGroup], GroupRelationTable[kHeroGroup][g]});
      GroupRelationTable[g][kHeroGroup] = GroupRelationTable[kHeroGroup][g] = -1;
    }
    g_App.persons.startPersonMotion = [this](int32_t, uint32_t m, uint8_t, float, uint8_t, uint8_t) {
      motions.push_back(m);
      return true;
    };
    auto recorder = [this](const char* name) {
      return [this, name](int32_t) {
        moves.push_back(name);
        return true;
      };
    };
    g_App.level.personAdvance = recorder("advance");
    g_App.level.personSideMove = recorder("side");
    g_App.level.personSideMoveRandom = recorder("random");
    g_App.level.personSideMoveA = recorder("A");
    g_App.level.personSideMoveB = recorder("B");
    g_App.level.personMove39 = recorder("39");
    g_App.level.personMove40 = recorder("40");
    g_App.level.personMove41 = recorder("41");
    g_App.level.findFreePointNear = [this](D3DXVECTOR3* eye, D3DXVECTOR3* high, D3DXVECTOR3* low, int32_t,
                                           int32_t target, uint32_t*, uint8_t*) {
      tested.push_back(target);
      if (lineResult != 0) *eye = (*high + *low) * 0.5f;
      return lineResult;
    };
    LineOfFireTestTaken = 0;
    MainHeroIndex = kHero;
    Add(kHero, kHeroGroup, 800);
    Add(kShooter, kShooterGroup, 0);
  }
  void TearDown() override {
    for (const Saved& s : saved_) {
      GroupRelationTable[s.group][kHeroGroup] = s.toHero;
      GroupRelationTable[kHeroGroup][s.group] = s.fromHero;
    }
    LineOfFireTestTaken = 0;
    FreePersons();
    g_Persons.count = 0;
    MainHeroIndex = -1;
  }
  // A person on the x axis facing +x: engage 4000, view 3000, hearing 2000,
  // a 120-degree view cone.
  Person& Add(int32_t slot, int32_t group, float x) {
    AllocPerson(slot);
    g_Persons.count = std::max(g_Persons.count, slot + 1);
    Person& p = *GetPerson(slot);
    p.slotUsed = p.spawned = p.placed = p.active = 1;
    p.group = group;
    p.position = Vec3(x, 0, 0);
    p.health = p.maxHealth = 100;
    p.eyeHeight = 150;
    p.aiRange1 = 4000, p.aiRange2 = 3000, p.aiRange3 = 2000;
    p.viewCos = 0.5f;
    p.aiTarget = -1;
    return p;
  }
  Person& P(int32_t slot) { return *GetPerson(slot); }
  bool Moved(const char* name) const { return std::find(moves.begin(), moves.end(), name) != moves.end(); }
  // Two frame starts: the first clears the flag, the second the done marks.
  void NewCycle() {
    StartLineOfFireCycle();
    StartLineOfFireCycle();
  }

 private:
  struct Saved {
    int group, toHero, fromHero;
  };
  std::vector<Saved> saved_;
};

TEST_F(PersonCombatTest, FirstSightOnlyStartlesForATenthOfASecondThenFires) {
  UpdatePersArmedCombat(kShooter);
  EXPECT_EQ(tested, std::vector<int32_t>{kHero});
  EXPECT_EQ(CombatState(kShooter).startled, 1);
  EXPECT_EQ(P(kShooter).aiTarget, kHero);
  EXPECT_TRUE(motions.empty() && moves.empty());

  // Still startled at 0.05 s, free after 0.1 s (that update does nothing else).
  for (float step : {0.05f, 0.1f}) {
    now += step;
    NewCycle();
    UpdatePersArmedCombat(kShooter);
    EXPECT_TRUE(motions.empty() && moves.empty()) << step;
  }
  EXPECT_EQ(CombatState(kShooter).startled, 0);

  NewCycle();
  UpdatePersArmedCombat(kShooter);
  EXPECT_EQ(CombatState(kShooter).lastTarget, kHero);
  EXPECT_FLOAT_EQ(CombatState(kShooter).lastSeenTime, now);
  // Alert stance (128) and its aim-and-fire motion (offset 98).
  EXPECT_EQ(P(kShooter).motionBase, 128u);
  EXPECT_NE(std::find(motions.begin(), motions.end(), 226u), motions.end());
}

TEST_F(PersonCombatTest, TheDoneMarkAndTheTestTakenFlagRationTheLineOfFireTests) {
  struct Case {
    const char* what;
    uint8_t doneMark, taken;
    float heroX;
    int32_t chaseBefore, chaseAfter;
    size_t tests;
  } cases[] = {
      {"done mark, enemy in view: no target", 1, 0, 800, -1, -1, 0},
      {"taken by another, enemy in view: the chase target kept", 0, 1, 800, kHero, kHero, 0},
      {"done mark, nobody in view: the chase target dropped", 1, 0, -800, kHero, -1, 0},
      {"free: tested", 0, 0, 800, -1, kHero, 1},
  };
  for (const Case& c : cases) {
    tested.clear();
    P(kHero).position = Vec3(c.heroX, 0, 0);
    Person& s = P(kShooter);
    CombatState(kShooter).doneMark = c.doneMark;
    LineOfFireTestTaken = c.taken;
    s.aiTarget = c.chaseBefore;
    CombatState(kShooter).startled = 0;
    s.aiState = 3;  // busy: a dropped chase target is not walked to
    UpdatePersArmedCombat(kShooter);
    EXPECT_EQ(tested.size(), c.tests) << c.what;
    EXPECT_EQ(s.aiTarget, c.chaseAfter) << c.what;
  }
  // A frame in which somebody tested keeps the marks; the next clears them.
  CombatState(kShooter).doneMark = 1;
  LineOfFireTestTaken = 1;
  StartLineOfFireCycle();
  EXPECT_EQ(LineOfFireTestTaken, 0);
  EXPECT_EQ(CombatState(kShooter).doneMark, 1);
  StartLineOfFireCycle();
  EXPECT_EQ(CombatState(kShooter).doneMark, 0);
}

TEST_F(PersonCombatTest, TheHeardHeroIsACandidateAtTheHeardDistance) {
  struct Case {
    const char* what;
    float heroX, otherX;
    std::vector<int32_t> order;
  } cases[] = {
      {"heard at 900, seen enemy at 1000", -900, 1000, {kHero, kOther}},
      {"heard at 900, seen enemy at 800", -900, 800, {kOther, kHero}},
      {"beyond the hearing radius", -2500, 800, {kOther}},
  };
  lineResult = 0;  // no free line: every candidate is tested, none becomes the target
  for (const Case& c : cases) {
    tested.clear();
    P(kHero).position = Vec3(c.heroX, 0, 0);
    P(kHero).aiState = 1;  // walking: heard
    Add(kOther, kHeroGroup, c.otherX);
    Add(kShooter, kShooterGroup, 0);  // facing +x afresh (the last case turned it toward the hero)
    LineOfFireTestTaken = 0;
    UpdatePersArmedCombat(kShooter);
    EXPECT_EQ(tested, c.order) << c.what;
    EXPECT_EQ(P(kShooter).aiTarget, -1) << c.what;
  }
}

TEST_F(PersonCombatTest, ATargetAtExactlyTheFireDistanceTakesTheMidRangeBranch) {
  // No tool in hand: fire distance 1500.
  struct Case {
    float distance;
    bool advances;
  } cases[] = {{1500, false}, {1501, true}};
  for (const Case& c : cases) {
    moves.clear();
    P(kHero).position = Vec3(c.distance, 0, 0);
    Person& s = P(kShooter);
    s.aiTarget = CombatState(kShooter).lastTarget = kHero;  // chasing already: no startle
    CombatState(kShooter).doneMark = 0;
    s.aiState = 0;
    LineOfFireTestTaken = 0;
    UpdatePersArmedCombat(kShooter);
    EXPECT_EQ(Moved("advance"), c.advances) << c.distance << " moves " << moves.size();
  }
}

TEST_F(PersonCombatTest, UnarmedStrikesWithinReachAndAdvancesBeyondIt) {
  struct Case {
    float distance;
    bool strikes;
  } cases[] = {{15, true}, {60, true}, {200, false}};
  for (const Case& c : cases) {
    motions.clear();
    moves.clear();
    Person& s = Add(kShooter, kUnarmedGroup, 0);
    s.weaponRange = 80;
    s.aiState = 1;  // walking toward it
    P(kHero).position = Vec3(c.distance, 0, 0);
    LineOfFireTestTaken = 0;
    UpdatePersUnarmedCombat(kShooter);
    const bool struck = std::any_of(motions.begin(), motions.end(), [](uint32_t m) { return m == 226 || m == 227; });
    EXPECT_EQ(struck, c.strikes) << c.distance;
    EXPECT_EQ(Moved("advance"), !c.strikes) << c.distance;
    if (c.strikes) {
      EXPECT_EQ(s.aiState, 0) << c.distance;  // the walk stopped
    }
    EXPECT_EQ(s.aiTarget, kHero) << c.distance;
  }
}

TEST_F(PersonCombatTest, ADeadLastTargetIsNeitherACandidateNorFollowed) {
  lineResult = 0;
  for (const bool dead : {false, true}) {
    tested.clear();
    Person& s = Add(kShooter, kUnarmedGroup, 0);
    s.weaponRange = 80;
    CombatState(kShooter).lastTarget = kHero;
    s.timeStamp = now - 5;  // the last move long ago
    Person& hero = P(kHero);
    hero.position = Vec3(-900, 0, 0);  // behind: not seen
    hero.dead = dead;
    LineOfFireTestTaken = 0;
    UpdatePersUnarmedCombat(kShooter);
    EXPECT_EQ(tested.size(), dead ? 0u : 1u) << dead;
    // A living one is walked to (its point becomes the walk target).
    EXPECT_EQ(s.walkTarget.x == -900.0f, !dead) << dead;
  }
}

TEST_F(PersonCombatTest, TheDispatchSkipsWhomItMustAndChoosesArmedOrUnarmed) {
  struct Case {
    const char* what;
    std::function<void(Person&)> set;
    int32_t group;
    bool runs;
  } cases[] = {
      {"ordinary armed kind", [](Person&) {}, kShooterGroup, true},
      {"unarmed kind", [](Person&) {}, kUnarmedGroup, true},
      {"dead", [](Person& p) { p.dead = 1; }, kShooterGroup, false},
      {"dormant", [](Person& p) { CombatState(kShooter).dormant = 1; }, kShooterGroup, false},
      {"frozen", [](Person& p) { CombatState(kShooter).frozen = 1; }, kShooterGroup, false},
      {"held", [](Person& p) { p.holdA = 1; }, kShooterGroup, false},
      {"driven by an entity", [](Person& p) { p.entityDriven = 1; }, kShooterGroup, false},
      {"turret kind", [](Person&) {}, kTurretGroup, false},
      {"in a grenade throw", [](Person& p) { p.trackA.motion = 125; }, kShooterGroup, false},
      {"\"disable_ai\" on", [](Person&) { DisableAI = 1; }, kShooterGroup, false},
  };
  for (const Case& c : cases) {
    tested.clear();
    Person& s = Add(kShooter, c.group, 0);
    c.set(s);
    LineOfFireTestTaken = 0;
    UpdatePersonAi(kShooter);
    DisableAI = 0;
    EXPECT_EQ(!tested.empty(), c.runs) << c.what;
  }
  tested.clear();
  MainHeroIndex = kShooter;
  Add(kShooter, kShooterGroup, 0);
  UpdatePersonAi(kShooter);
  EXPECT_TRUE(tested.empty()) << "the main hero";
}

// In a frame whose line-of-fire tests another person took there is no target:
// a person fighting the hero keeps its head, and so the direction its fire
// motion shoots along, on the hero even with a bystander seen nearer; one
// fighting nobody watches the nearest person it sees.
TEST_F(PersonCombatTest, WithoutATargetTheHeadStaysOnTheChaseTargetNotOnANearerBystander) {
  constexpr int32_t kBystanderGroup = 20;
  P(kHero).position = Vec3(800, 0, 300);
  Add(kOther, kBystanderGroup, 400).position = Vec3(400, 0, -150);
  P(kShooter).aiRange3 = 500;  // the hero is seen, not heard (a heard hero is watched anyway)
  const D3DXVECTOR3 toHero(800, 0, 300), toBystander(400, 0, -150);
  struct Case {
    const char* what;
    int32_t chase;
    D3DXVECTOR3 watched;
  } cases[] = {
      {"fighting the hero", kHero, toHero},
      {"fighting nobody", -1, toBystander},
  };
  for (const Case& c : cases) {
    Person& s = P(kShooter);
    s.aiTarget = c.chase;
    s.yaw = 0;
    CombatState(kShooter).lastTarget = -1;  // nobody to turn the body toward
    CombatState(kShooter).startled = 0;
    CombatState(kShooter).doneMark = 0;
    LineOfFireTestTaken = 1;
    UpdatePersArmedCombat(kShooter);
    D3DXVECTOR3 look(0, 0, 0);
    GetPersonLookDir(look, kShooter);
    const float expected = std::atan2(-c.watched.z, c.watched.x), got = std::atan2(-look.z, look.x);
    EXPECT_NEAR(got, expected, 1e-3f) << c.what << ": head yaw " << s.headYaw;
  }
}

}  // namespace

// The armed scan's candidates over random crowds against the rules written
// out plainly: every live enemy within the engage radius, the view radius and
// the view cone, nearest first and in table order among equal distances (the
// crowd stands on a coarse grid, so many are equally far). With no free line
// of fire anywhere the line-of-fire test is asked of each candidate in turn.
TEST_F(PersonCombatTest, TheArmedScanPicksTheSameCandidatesAsThePlainRulesOverRandomCrowds) {
  constexpr int32_t kCrowd = 40;
  constexpr int kGroups[] = {0, 1, 2, 5, 70};  // 70 lies outside the table
  struct RowRestore {
    int row[GROUP_COUNT];
    RowRestore() { std::copy(GroupRelationTable[kShooterGroup], GroupRelationTable[kShooterGroup] + GROUP_COUNT, row); }
    ~RowRestore() { std::copy(row, row + GROUP_COUNT, GroupRelationTable[kShooterGroup]); }
  } restore;
  MainHeroIndex = -1;
  lineResult = 0;
  std::mt19937 random(11);
  auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
  auto pick = [&](int n) { return int(random() % unsigned(n)); };
  for (int32_t i = 2; i < kCrowd; ++i) Add(i, 1, 0);
  size_t nonEmpty = 0;
  for (int trial = 0; trial < 300; ++trial) {
    // Its own group's entry may read hostile too: a group is never its own enemy.
    for (int g : {0, 1, 2, 5}) GroupRelationTable[kShooterGroup][g] = pick(4) - 2;
    Person& p = P(kShooter);
    p.position = Vec3(float(pick(5) * 100), 0, float(pick(5) * 100));
    p.yaw = uniform(-3.1f, 3.1f);
    p.aimYaw = 0;
    const float cosines[] = {-0.3f, 0.0f, 0.5f, 0.9f, uniform(-1, 1)};
    p.viewCos = cosines[pick(5)];
    p.aiRange1 = uint32_t(1000 + pick(3) * 500), p.aiRange2 = uint32_t(800 + pick(3) * 500);
    p.aiTarget = -1;
    CombatState(kShooter) = PersonCombatState{};
    for (int32_t i = 0; i < kCrowd; ++i) {
      if (i == kShooter) continue;
      Person& q = P(i);
      q.group = kGroups[pick(5)];
      q.position = Vec3(float(pick(31) - 15) * 100, float(pick(3) - 1) * 50, float(pick(31) - 15) * 100);
      q.dead = pick(10) == 0;
      q.hidden = pick(10) == 0;
      q.aiState = uint8_t(pick(3) == 0 ? 3 : 0);
    }
    // The rules, a pair at a time.
    struct Expected {
      int32_t index;
      float distance;
    };
    std::vector<Expected> expected;
    float lastProduct = 0;
    bool faced = false;
    const float a = p.yaw + p.aimYaw, fx = std::cos(a), fz = -std::sin(a);
    for (int32_t i = 0; i < kCrowd; ++i) {
      const Person& q = P(i);
      if (i == kShooter || q.dead || q.hidden) continue;
      const float dx = q.position.x - p.position.x, dy = q.position.y - p.position.y,
                  dz = q.position.z - p.position.z;
      const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
      if (!(d <= float(p.aiRange1))) continue;
      const float product = d > 0 ? (fx * dx + fz * dz) / d : 1.0f;
      faced = true;
      lastProduct = product;
      if (product < 0 || product < p.viewCos || !(d < float(p.aiRange2))) continue;
      if (GetGroupRelation(kShooter, i) < 0) expected.push_back({i, d});
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Expected& x, const Expected& y) { return x.distance < y.distance; });
    std::vector<int32_t> order;
    for (const Expected& e : expected) order.push_back(e.index);

    tested.clear();
    LineOfFireTestTaken = 0;
    UpdatePersArmedCombat(kShooter);
    ASSERT_EQ(tested, order) << "trial " << trial;
    if (faced) {
      ASSERT_EQ(CombatState(kShooter).facingProduct, lastProduct) << "trial " << trial;
    }
    nonEmpty += !order.empty();
  }
  // The crowds are not all empty of candidates (the comparison means something).
  EXPECT_GT(nonEmpty, 100u);
}

namespace {

// A person's near trigger (trigger action 91) starts from its first step once
// its target comes closer than the distance, whatever the trigger's own
// conditions and uses say; the far trigger (92) waits for the target beyond
// its distance. Each starts once.
TEST_F(PersonCombatTest, NearAndFarTriggersStartWhateverTheirConditions) {
  ReleaseTriggers();
  Trigger t;
  t.conditions[0] = {1, 40, 1};  // global flag 40 == 1: not met
  t.repeatCount = 0;             // no uses left
  t.step = 7;
  g_Triggers.assign(2, t);
  Person& s = P(kShooter);
  s.nearTrigger = 0, s.nearDistance = 1000.0f, s.nearTriggerArmed = 1;
  s.farTrigger = 1, s.farDistance = 2000.0f, s.farTriggerArmed = 1;
  UpdatePersArmedCombat(kShooter);  // the first sight startles, a tenth of a second
  for (int i = 0; i < 3; ++i) {
    now += 0.1f;
    NewCycle();
    UpdatePersArmedCombat(kShooter);
  }
  EXPECT_EQ(g_Triggers[0].running, 1);
  EXPECT_EQ(g_Triggers[0].step, 0u);
  EXPECT_EQ(s.nearTriggerArmed, 0);
  EXPECT_EQ(g_Triggers[1].running, 0) << "the hero stands within the far distance";
  EXPECT_EQ(s.farTriggerArmed, 1);
  ReleaseTriggers();
}

}  // namespace
