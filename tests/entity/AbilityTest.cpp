// The behavior and brain abilities, the factories and the alarm timer.
#include "Entity/Behaviors.h"
#include "Entity/Misc/AlarmTimer.h"
#include "Misc/ConfigNode.h"
#include "tests/entity/EntityFixture.h"

namespace entitytest {
namespace {

// Drives an entity's behavior ability and brain ability through updates and events, and the alarm
// timer through the game clock. A behavior handed to SetBehavior waits as pending, an update makes
// it current, and the default one is active while there is no current one. Events go to the brains
// first and reach the behavior only if no brain handles them. The test behaviors report to logs
// that outlive them, so a deletion can still be read afterwards.
class AbilityTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    Add(MakePerson("persons/s.per", 10));
    Make(-1);
    entity_ = manager_->GetEntity(0);
    ab_ = entity_->Ability<CBehaviorAb>(SLOT_BEHAVIOR);
    ASSERT_NE(ab_, nullptr);
  }
  CEntity* entity_ = nullptr;
  CBehaviorAb* ab_ = nullptr;
};

TEST_F(AbilityTest, StayIsTheDefaultAtTheFirstUpdate) {
  // There is no default yet; the first update creates it, because the entity's description named
  // none.
  EXPECT_EQ(ab_->GetDefault(), nullptr);
  entity_->Update(UPDATE_MASK_GAME);
  ASSERT_NE(ab_->GetDefault(), nullptr);
  EXPECT_EQ(ab_->GetDefault()->type, BEHAVIOR_STAY);
  EXPECT_EQ(ab_->GetDefault()->owner, entity_);
  EXPECT_EQ(ab_->GetCurrent(), nullptr);
  // The stay behavior never finishes.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(ab_->GetDefault()->Update());
}

TEST_F(AbilityTest, HandingOverBehaviors) {
  struct Step {
    int32_t type;
    bool interruptible;
    bool finishes;
  };
  // The focus placeholder made by the ability itself, not one of those handed over.
  constexpr int DUMMY = -2;
  const struct {
    const char* what;
    std::vector<Step> handed;  // handed over in order, with an update after the first
    int current;               // index of the handed behavior current at the end, -1 none, DUMMY
    int pending;               // index of the pending one, -1 none
    std::vector<int> merges;   // merges counted by each handed behavior
    std::vector<int> deleted;
    bool focused = false;      // the ability is focused before the first hand-over
  } cases[] = {
      {"same type merges into the current", {{2, true, false}, {2, true, false}}, 0, -1, {1, 0}, {0, 1}},
      {"non-interruptible current refuses", {{17, false, false}, {2, true, false}}, 0, -1, {0, 0}, {0, 1}},
      {"other type waits as pending", {{2, true, false}, {7, true, false}}, 0, 1, {0, 0}, {0, 0}},
      {"finished current hands over at once", {{2, true, true}}, -1, -1, {0}, {1}},
      {"Dummy under focus", {{2, true, true}}, DUMMY, -1, {0}, {1}, true},
      {"Dummy under focus, a later one waits behind it", {{2, true, true}, {3, true, false}}, DUMMY, 1, {0, 0}, {1, 0},
       true},
  };
  for (const auto& c : cases) {
    // The rows share one ability, so each sets the focus and empties both places before handing
    // anything over.
    ab_->SetFocus(c.focused);
    ab_->ClearCurrent();
    ab_->ClearPending();
    std::vector<BehaviorLog*> logs;
    std::vector<TestBehavior*> made;
    for (size_t i = 0; i < c.handed.size(); ++i) {
      logs.push_back(&NewLog());
      auto* b = new TestBehavior(*logs[i], c.handed[i].type, c.handed[i].interruptible, c.handed[i].finishes);
      // These pointers serve only for comparison. Some of the objects are deleted along the way,
      // so they must not be dereferenced.
      made.push_back(b);
      // Ownership passes to the ability, which also deletes a behavior that it merges or refuses.
      ab_->SetBehavior(b);
      // The update makes the first behavior current, so the second meets a running one. In the
      // first row both have type 2: the running one counts a merge and the newcomer is deleted.
      if (i == 0) entity_->Update(UPDATE_MASK_GAME);
    }
    if (c.current == DUMMY) {
      ASSERT_NE(ab_->GetCurrent(), nullptr) << c.what;
      EXPECT_EQ(ab_->GetCurrent()->type, BEHAVIOR_DUMMY) << c.what;
      EXPECT_EQ(ab_->GetCurrent()->owner, entity_) << c.what;
    } else {
      EXPECT_EQ(ab_->GetCurrent(), c.current < 0 ? nullptr : made[size_t(c.current)]) << c.what;
    }
    EXPECT_EQ(ab_->GetPending(), c.pending < 0 ? nullptr : made[size_t(c.pending)]) << c.what;
    for (size_t i = 0; i < c.handed.size(); ++i) {
      EXPECT_EQ(logs[i]->merges, c.merges[i]) << c.what << " " << i;
      EXPECT_EQ(logs[i]->deleted, c.deleted[i]) << c.what << " " << i;
    }
  }
}

TEST_F(AbilityTest, PendingIsActivatedEarlyAndReplacedOnlyWhenInterruptible) {
  BehaviorLog &first = NewLog(), &second = NewLog(), &third = NewLog();
  ab_->SetBehavior(new TestBehavior(first, BEHAVIOR_DIE, false));
  EXPECT_EQ(first.activations, 1);  // activated while pending
  EXPECT_EQ(first.updates, 0);
  ab_->SetBehavior(new TestBehavior(second, BEHAVIOR_MOVE));
  EXPECT_EQ(second.deleted, 1);  // a non-interruptible pending one refuses
  entity_->Update(UPDATE_MASK_GAME);
  EXPECT_EQ(first.activations, 1);  // not again when it becomes current
  EXPECT_EQ(first.updates, 1);

  // The running behavior is not interruptible and would refuse the next ones, so it is removed
  // first.
  ab_->ClearCurrent();
  BehaviorLog &a = NewLog(), &b = NewLog();
  ab_->SetBehavior(new TestBehavior(a, BEHAVIOR_MOVE));
  ab_->SetBehavior(new TestBehavior(b, BEHAVIOR_BATTLE));
  EXPECT_EQ(a.deleted, 1);  // an interruptible pending one is replaced
  EXPECT_EQ(b.deleted, 0);
  // The pending behavior moves over into the default's place, which leaves the pending place
  // empty.
  ab_->MakePendingDefault();
  EXPECT_EQ(ab_->GetPending(), nullptr);
  EXPECT_EQ(ab_->GetDefault()->type, BEHAVIOR_BATTLE);
  // Nothing is current at this point, so the default is the active one.
  EXPECT_EQ(ab_->GetActive()->type, BEHAVIOR_BATTLE);
  ab_->SetBehavior(new TestBehavior(third, BEHAVIOR_BATTLE));
  EXPECT_EQ(third.merges, 0);  // the default behavior is never merged into
  EXPECT_EQ(ab_->GetPending()->type, BEHAVIOR_BATTLE);
}

TEST_F(AbilityTest, FocusPutsADummyInPlaceAndHidesEvents) {
  BehaviorLog &log = NewLog(), &later = NewLog();
  // The last argument makes the behavior finish at its update, which opens the place for the
  // placeholder.
  ab_->SetBehavior(new TestBehavior(log, BEHAVIOR_MOVE, true, true));
  ab_->SetFocus(true);
  CSoundEvent sound;
  // While focused, the ability reports the sound as not handled.
  EXPECT_FALSE(entity_->OnEvent(&sound));
  entity_->Update(UPDATE_MASK_GAME);
  ASSERT_NE(ab_->GetCurrent(), nullptr);
  EXPECT_EQ(ab_->GetCurrent()->type, BEHAVIOR_DUMMY);
  // A behavior handed over replaces the placeholder at the next update.
  ab_->SetBehavior(new TestBehavior(later, BEHAVIOR_LOOK_AT));
  entity_->Update(UPDATE_MASK_GAME);
  EXPECT_EQ(ab_->GetCurrent()->type, BEHAVIOR_LOOK_AT);
  // Clearing the focus over a placeholder with nothing pending leaves the default running.
  ab_->SetCurrentBehavior(new CDummyBehavior());
  EXPECT_EQ(later.deleted, 1);
  ab_->SetFocus(false);
  EXPECT_EQ(ab_->GetCurrent(), nullptr);
  EXPECT_EQ(ab_->GetActive()->type, BEHAVIOR_STAY);
}

TEST_F(AbilityTest, DefaultBehaviorFromTheDescription) {
  // A default counts only if its type can be built and it has a behavior child: "Cover" yields
  // none, and neither does "Stay" without the child. Of several defaults the last one wins, and
  // elements with another name are passed over.
  const struct {
    const char* xml;
    int32_t type;  // of the default behavior, -1 none
  } cases[] = {
      {"<e><BehaviorAb><default type=\"Dummy\"><behavior/></default></BehaviorAb></e>", BEHAVIOR_DUMMY},
      {"<e><BehaviorAb><default type=\"Cover\"><behavior/></default></BehaviorAb></e>", -1},
      {"<e><BehaviorAb><default type=\"Stay\"/></BehaviorAb></e>", -1},
      {"<e><BehaviorAb><default type=\"Dummy\"><behavior/></default>"
       "<default type=\"ToStay\"><behavior/></default><other type=\"Stay\"><behavior/></other></BehaviorAb></e>",
       BEHAVIOR_TO_STAY},
  };
  for (const auto& c : cases) {
    TestDir::Write("d.xml", c.xml);
    std::unique_ptr<ConfigNode> root(LoadXmlConfig("d.xml"));
    ASSERT_NE(root, nullptr) << c.xml;
    // A fresh ability for each row, so a default from the row before cannot hide a missing one.
    CBehaviorAb ab;
    ab.SetEntity(entity_);
    ab.Load(root.get());
    EXPECT_EQ(ab.GetDefault() ? ab.GetDefault()->type : -1, c.type) << c.xml;
  }
}

TEST_F(AbilityTest, BrainsArmFirstRefuseDuplicatesAndHideHandledEvents) {
  CBrainAb* brains = entity_->Ability<CBrainAb>(SLOT_BRAIN);
  auto* first = new RecordingBrain(1, true);
  auto* second = new RecordingBrain(2, false);
  brains->AddBrain(first);
  brains->AddBrain(second);
  // The first argument identifies a brain: this one repeats 1, so it is refused and the count
  // stays at two.
  brains->AddBrain(new RecordingBrain(1));
  EXPECT_EQ(brains->Brains().size(), 2u);
  // The text must match the log message letter for letter, including its spelling.
  EXPECT_NE(LogText().find("duplaicate brain loaded"), std::string::npos);
  EXPECT_EQ(first->owner, entity_);

  entity_->Update(UPDATE_MASK_GAME);
  EXPECT_EQ(first->updates, 0);  // the first update only arms the ability
  entity_->Update(UPDATE_MASK_GAME);
  EXPECT_EQ(first->updates, 1);

  // Made current directly, so that there is a behavior to receive the events without another
  // update.
  ab_->SetCurrentBehavior(new TestBehavior(NewLog()));
  auto* behavior = static_cast<TestBehavior*>(ab_->GetCurrent());
  CSoundEvent sound;
  // The first brain handles the sound, which ends the chain: neither the second brain nor the
  // behavior sees it.
  EXPECT_TRUE(entity_->OnEvent(&sound));
  EXPECT_EQ(first->seen.size(), 1u);
  EXPECT_TRUE(second->seen.empty());
  EXPECT_EQ(behavior->events, 0);
  // Now the event passes both brains and arrives at the behavior.
  first->handles = false;
  EXPECT_TRUE(entity_->OnEvent(&sound));  // the behavior answers
  EXPECT_EQ(second->seen.size(), 1u);
  EXPECT_EQ(behavior->events, 1);

  // Disabled brains get neither updates nor events. The first brain stays at one update and two
  // events, while the behavior still receives its second.
  brains->Disable();
  entity_->Update(UPDATE_MASK_GAME);
  EXPECT_EQ(first->updates, 1);
  entity_->OnEvent(&sound);
  EXPECT_EQ(first->seen.size(), 2u);
  EXPECT_EQ(behavior->events, 2);
}

TEST(AlarmTimerTest, GameClockPeriods) {
  GameClock* clock = GetGameClock();
  // The tests set the clock by hand, so each period has an exact length.
  clock->current = 10;
  CAlarmTimer zero;
  // A period of 0 has expired at the first update, and its progress is 1 rather than the result of
  // dividing by zero.
  zero.Start(0);
  EXPECT_TRUE(zero.Update());
  EXPECT_EQ(zero.Progress(), 1.0f);

  CAlarmTimer t;
  t.Start(2);
  clock->current = 11;
  EXPECT_FALSE(t.Update());
  // Started at 10 with a length of 2, so at 11 half of the period is over.
  EXPECT_FLOAT_EQ(t.Progress(), 0.5f);
  clock->current = 12;
  EXPECT_TRUE(t.Update());
  EXPECT_TRUE(t.IsExpired());

  CAlarmTimer restart;
  // Started at 12 with a length of 1, the timer has expired by 20. The time up to 25 is not
  // counted against the new period, so that update reports no second expiry.
  restart.autoRestart = true;
  restart.Start(1);
  clock->current = 20;
  EXPECT_TRUE(restart.Update());
  clock->current = 25;  // long after: the new period starts now
  EXPECT_FALSE(restart.Update());
  EXPECT_EQ(restart.elapsed, 0.0f);

  CAlarmTimer idle;
  // An inactive timer hides even an expired flag that is already set.
  idle.active = false;
  idle.expired = true;
  EXPECT_FALSE(idle.Update());
  EXPECT_FALSE(idle.IsExpired());

  CAlarmTimer query;
  // With this flag the query itself brings the timer up to date, so no call of Update is needed
  // between 25 and 26.
  query.updateOnQuery = true;
  query.Start(1);
  EXPECT_FALSE(query.IsExpired());
  clock->current = 26;
  EXPECT_TRUE(query.IsExpired());
  // Gives up the clock that was set by hand, so its time does not carry over into other tests.
  ReleaseGameClock();
}

}  // namespace
}  // namespace entitytest
