// The trigger actions on persons, run by the trigger interpreter on a fake
// clock: walks and runs that wait for arrival, the waiting actions, the
// person switches and the actions' index checks.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Effects/Emitters.h"
#include "Misc/FrameTime.h"
#include "Misc/LevelFlags.h"
#include "load3d/TriggerActions.h"
#include "load3d/TriggerPersonActions.h"
#include "PersonsWorld/PersonMovement.h"
#include "load3d/Triggers.h"
#include "persons/Persons.h"
#include "persons/WayPoint.h"
#include "Platform/Window/ManualClock.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"
#include "generators/itemgen/EmitterWriter.h"
#include "generators/scenegen/SceneWriter.h"
#include "tests/level/TestPersons.h"

namespace {

using scenewriter::AddStep;

constexpr int32_t kDoneFlag = 9;  // the step after the action under test sets this global flag

class TriggerPersonTest : public ::testing::Test {
 protected:
  // The owners above the level library are unset unless a test fakes one.
  ScopedServices services;
  ScopedGameTime gameTime_{42.0f};
  void SetUp() override {
    for (int32_t& f : LevelFlags) f = 0;
    ReleaseTriggers();
    ClearPersons();
    g_WayPoints.clear();
    // A still real-time clock and world time.
    SetManualClock(true);
    MainHeroIndex = 0;
    WirePersonMovementServices();  // the walks and moves the triggers start
    for (int i = 0; i < 3; ++i) AddPerson(D3DXVECTOR3(float(i) * 1000, 0, 0));
    WayPoint w;
    w.position = Vec3(0, 0, 0);
    w.enabled = 1;
    g_WayPoints.push_back(w);
  }
  void TearDown() override {
    ReleaseTriggers();
    FreePersons();
    ClearPersons();
    g_WayPoints.clear();
    SetManualClock(false);
    MainHeroIndex = -1;
  }
  static Person& AddPerson(const D3DXVECTOR3& at) {
    Person& p = AddTestPerson(at);
    p.motionBase = 0;
    p.aiTarget = -1;
    p.health = p.maxHealth = 80;
    return p;
  }
  static Person& P(int32_t i) { return *GetPerson(i); }
  // Runs one action (then a step setting the done flag) for one frame; true
  // when the action completed within the frame.
  static bool RunOnce(int32_t code, int32_t a, int32_t b = 0, int32_t c = 0, int32_t d = 0) {
    ReleaseTriggers();
    LevelFlags[kDoneFlag] = 0;
    Trigger t = scenewriter::TriggerDef(TriggerBox, Vec3(0, -5000, 0), Vec3(1, 1, 1));
    t.volumeArmed = 0;
    AddStep(t, code, a, b, c);
    t.paramD[0] = d;
    AddStep(t, 22, kDoneFlag, 1);
    g_Triggers.push_back(t);
    g_Triggers[0].running = 1;
    g_Triggers[0].step = 0;
    return Frame();
  }
  static bool Frame() {
    RunTriggerAction();
    return LevelFlags[kDoneFlag] == 1;
  }
};

TEST_F(TriggerPersonTest, WalksAndRunsCompleteOnlyCloserThanFifty) {
  struct Case {
    int32_t code;
    float distance;
    uint8_t moveBlock;
    bool done, walking;
  };
  const Case cases[] = {
      {26, 49.0f, 0, true, false},  {26, 50.0f, 0, false, true}, {26, 500.0f, 1, true, false},
      {88, 49.0f, 0, true, false},  {88, 50.0f, 0, false, true}, {88, 500.0f, 1, true, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "action " << k.code << " at " << k.distance << " block " << int(k.moveBlock));
    Person& p = P(1);
    p.position = Vec3(k.distance, 0, 0);
    p.walkTarget = Vec3(-1, -1, -1);
    p.trackB.motion = 0;  // standing at its base
    p.moveBlock = k.moveBlock;
    p.aiState = k.done ? 3 : 0;  // a busy person would not start walking
    p.wayTraceOff = 1;
    EXPECT_EQ(RunOnce(k.code, 1, 0), k.done);
    EXPECT_EQ(p.walkTarget == D3DXVECTOR3(0, 0, 0), k.walking);
    if (k.walking) {
      EXPECT_EQ(p.wayTraceOff, 0);
      EXPECT_FALSE(Frame());  // still walking next frame
      p.position = Vec3(10, 0, 0);
      EXPECT_TRUE(Frame());  // arrived: the step completes
    }
    if (k.done && !k.moveBlock) {
      EXPECT_EQ(p.aiState, 0);
    }
    p.moveBlock = 0;
  }
  // A walk of a dead person waits without moving; a hidden or unknown person is skipped.
  P(1).position = Vec3(500, 0, 0);
  P(1).walkTarget = Vec3(-1, -1, -1);
  P(1).dead = 1;
  EXPECT_FALSE(RunOnce(26, 1, 0));
  EXPECT_EQ(P(1).walkTarget, D3DXVECTOR3(-1, -1, -1));
  P(1).hidden = 1;
  EXPECT_TRUE(RunOnce(26, 1, 0));
  EXPECT_TRUE(RunOnce(26, 7, 0));
  EXPECT_TRUE(RunOnce(26, 2, 5));  // way point 5 does not exist
}

TEST_F(TriggerPersonTest, WaitingActionsHoldTheirStep) {
  struct Case {
    const char* what;
    int32_t code, a, b;
    std::function<void()> before;  // the state the first frame sees
    std::function<void()> release;  // what lets the step go on
  };
  const Case cases[] = {
      {"28 hero waits for the exact motion", 28, -1, 5, [] { P(0).trackA.motion = 128; },
       [] { P(0).trackA.motion = 5; }},
      {"28 other person goes on at a base motion", 28, 1, 5, [] { P(1).trackA.motion = 7; },
       [] { P(1).trackA.motion = 256; }},
      {"31 waits for a base motion on trackB", 31, 1, 0, [] { P(1).trackB.motion = 12; },
       [] { P(1).trackB.motion = 128; }},
      {"40 waits for the hero's trackB at 0 or 64", 40, 0, 0, [] { P(0).trackB.motion = 3; },
       [] { P(0).trackB.motion = 64; }},
      {"61 waits for a frame on either track", 61, 1, 20,
       [] { P(1).trackA.frame = 19.5f, P(1).trackB.frame = 3; }, [] { P(1).trackB.frame = 20; }},
      {"126 waits while the person gets up", 126, 1, 3, [] { P(1).trackA.motion = 128 + 124, P(1).motionBase = 128; },
       [] { P(1).trackA.motion = 0; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    k.before();
    EXPECT_FALSE(RunOnce(k.code, k.a, k.b));
    EXPECT_FALSE(Frame());
    k.release();
    EXPECT_TRUE(Frame());
  }
  EXPECT_EQ(P(1).wayTraceOff, 1);  // 126 hands the person to its motion
  EXPECT_EQ(P(1).lookTarget, D3DXVECTOR3(0, 100000000.0f, 0));
}

TEST_F(TriggerPersonTest, OwnerActionsCallTheirOwnerOrCompleteWhenNoneIsSet) {
  // Unset owners: the steps complete and change nothing.
  EXPECT_TRUE(RunOnce(137, -1, 33));
  EXPECT_TRUE(RunOnce(125, 1, 0));
  EXPECT_TRUE(RunOnce(124, 1, 0, 25, 3));

  float slideValue = 0;
  uint8_t slideTurn = 0;
  g_App.personControl.startTriggerSlide = [&](int32_t, int32_t, float value, uint8_t turn, float, float) {
    slideValue = value, slideTurn = turn;
    return 1;
  };
  EXPECT_TRUE(RunOnce(124, 1, 0, 25, 3));
  EXPECT_FLOAT_EQ(slideValue, 2.5f);
  EXPECT_EQ(slideTurn, 3);

  int slideEnded = 0;
  g_App.personControl.triggerSlideEnded = [&](int32_t, uint8_t) { return slideEnded; };
  P(1).slideActive = 1;
  EXPECT_FALSE(RunOnce(125, 1, 0));
  slideEnded = 1;
  EXPECT_TRUE(Frame());
  EXPECT_EQ(P(1).slideActive, 0);

  // 137 with A -1 (or an unknown person) waits until the hero holds the tool.
  int32_t heroSlot = -1, asked = -2;
  g_App.tools.findPersToolSlot = [&](int32_t person, int32_t tool) {
    asked = person;
    return tool == 33 ? heroSlot : -1;
  };
  EXPECT_FALSE(RunOnce(137, -1, 33));
  EXPECT_EQ(asked, 0);
  heroSlot = 4;
  EXPECT_TRUE(Frame());
  EXPECT_FALSE(RunOnce(137, 99, 34));
  EXPECT_EQ(asked, 0);

  // 35 kills: both held tools dropped, the entity asked to die, the death hit
  // 100 above the person with strength 500; B 1 revives to full health.
  std::vector<int32_t> dropped;
  int32_t deathOf = -1;
  g_App.tools.dropPersTool = [&](int32_t person, int32_t entry) { dropped.push_back(person * 10 + entry); };
  g_App.entity.requestEntityDeath = [&](int32_t person) { return deathOf = person, true; };
  P(2).position = Vec3(30, 40, 50);
  EXPECT_TRUE(RunOnce(35, 2, 0));
  EXPECT_EQ(P(2).dead, 1);
  EXPECT_EQ(P(2).health, 0.0f);
  EXPECT_EQ(dropped, (std::vector<int32_t>{22, 24}));
  EXPECT_EQ(deathOf, 2);
  const PersonDeathHit hit = ReadDeathHit(P(2));
  EXPECT_EQ(hit.point, D3DXVECTOR3(30, 140, 50));
  EXPECT_EQ(hit.strength, 500.0f);
  EXPECT_EQ(hit.direction.y, 0.0f);
  EXPECT_LE(std::fabs(hit.direction.x), 1.0f);
  EXPECT_TRUE(RunOnce(35, 2, 1));
  EXPECT_EQ(P(2).dead, 0);
  EXPECT_EQ(P(2).health, 80.0f);
  EXPECT_TRUE(RunOnce(35, -1, 0));  // the empty hook
}

TEST_F(TriggerPersonTest, SwitchActionsSetThePersonAndCheckTheirIndices) {
  struct Case {
    const char* what;
    int32_t code, a, b, c;
    std::function<bool()> holds;
  };
  const Case cases[] = {
      {"24 attitude clamped", 24, 1, 9, 0, [] { return P(1).attitude == 3; }},
      {"30 base 3 stores only the kind", 30, 1, 3, 7, [] { return P(1).baseKind == 7 && P(1).motionBase == 0; }},
      {"30 base 2 stores the kind too", 30, 1, 2, 1, [] { return P(1).baseKind == 1; }},
      {"37 saves the position", 37, 2, 0, 0, [] { return P(2).savedPosition == D3DXVECTOR3(2000, 0, 0); }},
      {"48 AI off", 48, 1, 0, 0, [] { return P(1).aiOffB == 1; }},
      {"49 swaps the placed person", 49, 1, 2, 0,
       [] { return P(1).placed == 0 && P(2).placed == 1 && P(2).health == P(1).health; }},
      {"78 acts on slot 1 whatever A is", 78, 2, 0, 0,
       [] { return P(1).weaponAmmo == 10000 && P(1).motionBase == 128 && P(2).weaponAmmo == 0; }},
      {"83 timed switch", 83, 1, 6, 0,
       [] { return P(1).timedFlag == 1 && P(1).timedStart == 42.0f && P(1).timedDuration == 6.0f; }},
      {"89 show flag", 89, 1, 0x105, 0, [] { return P(1).showFlag == 5; }},
      {"91 near trigger in hundreds", 91, 1, 4, 3,
       [] { return P(1).nearTriggerArmed == 1 && P(1).nearTrigger == 4 && P(1).nearDistance == 300.0f; }},
      {"92 far trigger in hundreds", 92, 1, 5, 2,
       [] { return P(1).farTriggerArmed == 1 && P(1).farTrigger == 5 && P(1).farDistance == 200.0f; }},
      {"93 both AI switches", 93, 1, 0, 0, [] { return P(1).aiOffA == 1 && P(1).aiOffB == 1; }},
      {"116 disables and flags", 116, 1, 2, 0, [] { return P(1).disabled == 1 && P(1).showFlag == 1; }},
      {"117 partner", 117, 1, 2, 1, [] { return P(1).partnerPerson == 2 && P(2).showFlag == 1; }},
      {"117 partner cleared", 117, 1, 2, 0, [] { return P(1).partnerPerson == -1; }},
      {"119 teleports to the way point", 119, 2, 0, 0, [] { return P(2).position == D3DXVECTOR3(0, 0, 0); }},
      {"122 aims at a person", 122, 1, 2, 0, [] { return P(1).aimAtPerson == 1 && P(1).aimPerson == 2; }},
      {"122 -1 stops aiming", 122, 1, -1, 0, [] { return P(1).aimAtPerson == 0; }},
      {"123 unknown instance ignored", 123, 1, 3, 0, [] { return P(1).aimAtModel == 0; }},
      {"127 way trace", 127, 1, 0, 0, [] { return P(1).wayTraceOff == 1; }},
      {"132 health and view", 132, 1, 15, 4, [] { return P(1).health == 15.0f && P(1).viewValue == 4; }},
      {"135 low byte", 135, 1, 0x1FF, 0, [] { return P(1).collideValueB == 0xFF; }},
      {"136 locked base", 136, 1, 128, 0, [] { return P(1).baseLocked == 1 && P(1).motionBase == 128; }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_TRUE(RunOnce(k.code, k.a, k.b, k.c));
    EXPECT_TRUE(k.holds());
  }

  // A hidden person is out of play for the in-play actions but still valid
  // for the others; an unknown index changes nothing.
  Person& hidden = P(2);
  hidden.hidden = 1;
  hidden.showFlag = 0;
  hidden.position = Vec3(5, 6, 7);
  EXPECT_TRUE(RunOnce(89, 2, 1));
  EXPECT_EQ(hidden.showFlag, 0);
  EXPECT_TRUE(RunOnce(37, 2));
  EXPECT_EQ(hidden.savedPosition, D3DXVECTOR3(5, 6, 7));
  EXPECT_TRUE(RunOnce(89, 3, 1));
  EXPECT_TRUE(RunOnce(132, -4, 1));
  // 39 does not move a dead person back.
  hidden.position = Vec3(0, 0, 0);
  hidden.dead = 1;
  EXPECT_TRUE(RunOnce(39, 2));
  EXPECT_EQ(hidden.position, D3DXVECTOR3(0, 0, 0));
}

}  // namespace

// Action 33: the hero's held items, then his carried ones, move into the
// model's list in order; empty entries stay behind, and the list takes at most
// 32, the rest staying with the hero.
TEST_F(TriggerPersonTest, TheHerosItemsMoveIntoAModelUpToItsList) {
  g_NakModels.models.assign(1, NewNakModel());
  Person& hero = P(0);
  hero.handSlots[2][0] = 9901, hero.handSlots[2][1] = 1;
  hero.handSlots[4][0] = 55, hero.handSlots[4][1] = 0;  // no count: stays
  for (int k = 0; k < 40; ++k) hero.inventory[k / 4][k % 4][0] = 100 + k, hero.inventory[k / 4][k % 4][1] = 2;
  EXPECT_TRUE(RunOnce(33, 0));
  const NakModel& m = g_NakModels.models[0];
  EXPECT_EQ(m.hasTools, 1);
  EXPECT_EQ(m.items[0][0], 9901);
  EXPECT_EQ(m.items[1][0], 100);
  EXPECT_EQ(m.items[31][0], 130);
  EXPECT_EQ(m.items[31][1], 2);
  EXPECT_EQ(hero.handSlots[2][0], 0);
  EXPECT_EQ(hero.handSlots[4][0], 55);
  EXPECT_EQ(hero.inventory[7][2][0], 0);    // item 130 moved
  EXPECT_EQ(hero.inventory[7][3][0], 131);  // the list was full
  EXPECT_TRUE(RunOnce(33, 3));              // no such model: nothing happens
  g_NakModels.models.clear();
}

// Action 85 pauses one of a person's emitters: while paused it spawns nothing
// and its particles in flight stay; cleared, it spawns again. Entries outside
// the person's 128, an empty entry and an unknown person change nothing.
TEST_F(TriggerPersonTest, TheEmitterPauseStopsAndResumesAPersonsEmission) {
  FreeEmitterInstances();
  const float keepStep = FrameStep;
  FrameStep = 1.0f;
  const emitterwriter::Record r =
      emitterwriter::Sprite("", 64, 1000, 0xFFFFFFFF, 0xFF808080, D3DXVECTOR3(0, 1, 0), 2);
  SetupLevelEmitters({std::vector<uint8_t>(r.bytes.begin(), r.bytes.end())});
  EmitterInstance& e = *GetEmitter(0);
  e.setU8(emt::Active, 1);
  e.setU8(emt::AlwaysDraw, 1);
  e.setI32(emt::TextureHandle, 0);
  P(1).emitterSlots[5] = 0;
  auto live = [&e] {
    uint32_t n = 0;
    for (const EmitterParticle& p : e.particles) n += p.life > 0;
    return n;
  };
  auto emit = [](int frames) {
    for (int k = 0; k < frames; ++k) EmitParticles();
  };
  emit(8);
  const uint32_t running = live();
  ASSERT_GT(running, 0u) << "the emitter spawns before the pause";

  EXPECT_TRUE(RunOnce(85, 1, 5, 0x101));  // the low byte of C
  EXPECT_EQ(e.u8(emt::NoAutoEmission), 1);
  emit(8);
  EXPECT_EQ(live(), running) << "nothing spawned while paused, nothing taken away";

  for (const auto& bad : {std::make_pair(1, 128), std::make_pair(1, -1), std::make_pair(1, 6), std::make_pair(7, 5)}) {
    EXPECT_TRUE(RunOnce(85, bad.first, bad.second, 0)) << bad.first << " " << bad.second;
    EXPECT_EQ(e.u8(emt::NoAutoEmission), 1) << bad.first << " " << bad.second;
  }

  EXPECT_TRUE(RunOnce(85, 1, 5, 0));
  emit(8);
  EXPECT_GT(live(), running) << "resumed";
  FreeEmitterInstances();
  FrameStep = keepStep;
}
