// "disable_ai" for the entities: while it is on, an entity other than the
// player's neither perceives nor decides (the brains that decide and the
// behavior under way wait, the entity stands) while its body goes on (the
// brains of hits, hit reactions and death, and the behaviors of dying and
// falling); switched back, the entity goes on from what it finds.
#include "Entity/Behaviors.h"
#include "Misc/AiSwitch.h"
#include "tests/entity/EntityFixture.h"

namespace entitytest {
namespace {

class AiSwitchTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    Add(MakePerson("persons/s.per", 10));
    hero_ = Add(MakePerson("persons/hero.per", 0));
    Make(hero_);
    soldier_ = manager_->GetEntity(0);
    behaviors_ = soldier_->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
    ASSERT_NE(behaviors_, nullptr);
    thinking_ = Brain(0, 100);
    body_ = Brain(0, 101);
    body_->body = true;
    manager_->Update(UPDATE_MASK_GAME);  // arms the brains, makes the default behavior
  }
  void TearDown() override {
    DisableAI = 0;
    EntityTest::TearDown();
  }
  // A behavior handed over to the soldier (current after the next update).
  TestBehavior* HandOver(BehaviorLog& log, int32_t type = BEHAVIOR_MOVE, bool interruptible = true) {
    auto* b = new TestBehavior(log, type, interruptible);
    behaviors_->SetBehavior(b);
    return b;
  }
  bool Offer(int32_t type) {
    CEvent e(type);
    e.sender = e.target = soldier_;
    return soldier_->OnEvent(&e);
  }

  int32_t hero_ = -1;
  CEntity* soldier_ = nullptr;
  CBehaviorAb* behaviors_ = nullptr;
  RecordingBrain *thinking_ = nullptr, *body_ = nullptr;
};

TEST_F(AiSwitchTest, WithoutTheAiOnlyTheBodyGoesOnAndTheSoldierStands) {
  BehaviorLog& log = NewLog();
  TestBehavior* underWay = HandOver(log);
  manager_->Update(UPDATE_MASK_GAME);
  ASSERT_EQ(behaviors_->GetCurrent(), underWay);
  const int updatesBefore = log.updates, thinkingBefore = thinking_->updates, bodyBefore = body_->updates;
  RecordingBrain* heroBrain = Brain(hero_, 102);

  DisableAI = 1;
  for (int frame = 0; frame < 3; ++frame) manager_->Update(UPDATE_MASK_GAME);
  EXPECT_EQ(log.updates, updatesBefore) << "the behavior under way waits";
  EXPECT_EQ(log.deleted, 0);
  EXPECT_EQ(behaviors_->GetCurrent(), underWay);
  EXPECT_TRUE(behaviors_->IsStandingWithoutAi());
  EXPECT_EQ(thinking_->updates, thinkingBefore);
  EXPECT_EQ(body_->updates, bodyBefore + 3);
  EXPECT_GT(heroBrain->updates, 0) << "the player's entity is not switched off";
  EXPECT_NE(LogText().find("Entity [0] s stands: the AI is off"), std::string::npos);

  // Events reach the body's brains alone, and not the behavior that waits.
  for (int32_t type : {EVENT_DAMAGE, EVENT_ENEMY_SPOTED, EVENT_SOUND, EVENT_DEATH_REQUEST}) EXPECT_FALSE(Offer(type));
  EXPECT_TRUE(thinking_->seen.empty());
  EXPECT_EQ(body_->seen, (std::vector<int32_t>{EVENT_DAMAGE, EVENT_ENEMY_SPOTED, EVENT_SOUND, EVENT_DEATH_REQUEST}));
  EXPECT_EQ(underWay->events, 0);

  DisableAI = 0;
  manager_->Update(UPDATE_MASK_GAME);
  EXPECT_EQ(thinking_->updates, thinkingBefore + 1);
  Offer(EVENT_SOUND);
  EXPECT_EQ(thinking_->seen, std::vector<int32_t>{EVENT_SOUND});
}

// A behavior handed over while the AI is off runs at once when it is the
// body's own course; any other waits as pending.
TEST_F(AiSwitchTest, TheBodysOwnCourseRunsWithoutTheAiAndOtherBehaviorsWait) {
  const struct {
    const char* what;
    int32_t type;
    bool interruptible;
    bool runs;
  } cases[] = {{"dying", BEHAVIOR_DIE, false, true},
               {"knocked down", BEHAVIOR_CRITICAL_DAMAGE, false, true},
               {"choking", BEHAVIOR_ASPHYXIATE, false, true},
               {"a helicopter's crash", BEHAVIOR_HELICOPTER_DIE, false, true},
               {"a network player", BEHAVIOR_MP, false, true},
               {"a battle", BEHAVIOR_BATTLE, true, false},
               {"a search", BEHAVIOR_SEARCH, true, false},
               {"a frozen robot", BEHAVIOR_ROBOT_FROZEN, false, false}};
  DisableAI = 1;
  for (const auto& c : cases) {
    behaviors_->ClearCurrent();
    behaviors_->ClearPending();
    manager_->Update(UPDATE_MASK_GAME);
    ASSERT_TRUE(behaviors_->IsStandingWithoutAi()) << c.what;
    BehaviorLog& log = NewLog();
    TestBehavior* handed = HandOver(log, c.type, c.interruptible);
    for (int frame = 0; frame < 2; ++frame) manager_->Update(UPDATE_MASK_GAME);
    EXPECT_EQ(log.updates, c.runs ? 2 : 0) << c.what;
    EXPECT_EQ(behaviors_->GetCurrent() == handed, c.runs) << c.what;
    EXPECT_EQ(behaviors_->GetPending() == handed, !c.runs) << c.what;
    EXPECT_EQ(behaviors_->IsStandingWithoutAi(), !c.runs) << c.what;
    // The body's course hears the events addressed to it.
    Offer(EVENT_POSITION_IO);
    EXPECT_EQ(handed->events, c.runs ? 1 : 0) << c.what;
  }
}

// Switched back: the behavior the switch interrupted ends; one handed over
// meanwhile starts, else the default starts again.
TEST_F(AiSwitchTest, BackOnTheInterruptedBehaviorEndsAndTheNextOrTheDefaultStarts) {
  for (bool handedMeanwhile : {true, false}) {
    BehaviorLog &defaultLog = NewLog(), &interruptedLog = NewLog(), &nextLog = NewLog();
    HandOver(defaultLog, BEHAVIOR_PATROL);
    behaviors_->MakePendingDefault();
    HandOver(interruptedLog);
    manager_->Update(UPDATE_MASK_GAME);
    DisableAI = 1;
    manager_->Update(UPDATE_MASK_GAME);
    TestBehavior* next = handedMeanwhile ? HandOver(nextLog, BEHAVIOR_SEARCH) : nullptr;
    manager_->Update(UPDATE_MASK_GAME);
    const int defaultActivations = defaultLog.activations, defaultUpdates = defaultLog.updates;
    DisableAI = 0;
    manager_->Update(UPDATE_MASK_GAME);
    EXPECT_FALSE(behaviors_->IsStandingWithoutAi());
    EXPECT_EQ(interruptedLog.deleted, 1) << handedMeanwhile;
    EXPECT_EQ(behaviors_->GetCurrent(), next) << handedMeanwhile;
    EXPECT_EQ(nextLog.updates, handedMeanwhile ? 1 : 0);
    EXPECT_EQ(defaultLog.activations, defaultActivations + (handedMeanwhile ? 0 : 1)) << handedMeanwhile;
    EXPECT_EQ(defaultLog.updates, defaultUpdates + (handedMeanwhile ? 0 : 1)) << handedMeanwhile;
    EXPECT_NE(LogText().find("Entity [0] s goes on: the AI is back"), std::string::npos);
    behaviors_->ClearCurrent();
  }
}

}  // namespace
}  // namespace entitytest
