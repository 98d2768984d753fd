// Events and the dispatcher: who receives a posted event, events posted during
// a dispatch, the "unvisible" player, clearing, entities removed by a receiver.
#include "Misc/Console.h"
#include "tests/entity/EntityFixture.h"

namespace entitytest {
namespace {

// The fixture fills the manager with four entities, three persons and then the hero, each with a
// recording brain that keeps the types of the events it receives. A test posts events through Post
// or the dispatcher itself, runs one Dispatch, and compares what the brains recorded.
class DispatcherTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    for (int i = 0; i < 3; ++i) Add(MakePerson("persons/s" + std::to_string(i) + ".per", 10));
    hero_ = Add(MakePerson("persons/hero.per", 0));
    Make(hero_);
    // Brains are stored in entity order, so brains_[i] belongs to E(i) and brains_[hero_] to the
    // hero. The tests index both with the same number, and Seen() returns its counts in this
    // order.
    for (int i = 0; i <= hero_; ++i) brains_.push_back(Brain(i));
  }
  void TearDown() override {
    // Unvisible is a global, and the last row of the receivers table leaves it at 1; without this
    // reset it would carry over into the next test.
    Unvisible = 0;
    EntityTest::TearDown();
  }
  CEntity* E(int i) { return manager_->GetEntity(i); }
  template <class T>
  T* Post(CEntity* sender, CEntity* target) {
    auto* e = new T();
    e->sender = sender;
    e->target = target;
    CEventDispatcher::Get().PostEvent(e);
    return e;
  }
  // How many events each entity's brain saw.
  std::vector<size_t> Seen() const {
    std::vector<size_t> n;
    for (const RecordingBrain* b : brains_) n.push_back(b->seen.size());
    return n;
  }
  int32_t hero_ = -1;
  std::vector<RecordingBrain*> brains_;
};

TEST_F(DispatcherTest, ReceiversOfPostedEvents) {
  const struct {
    const char* what;
    int sender, target;  // -1 none
    int type;
    uint8_t unvisible;
    // Expected counts for entities 0, 1, 2 and the hero (3). A sound broadcast by entity 1 gives
    // {1, 0, 1, 1}.
    std::vector<size_t> seen;
  } cases[] = {
      {"broadcast skips its sender", 1, -1, EVENT_SOUND, 0, {1, 0, 1, 1}},
      {"broadcast without a sender", -1, -1, EVENT_DANGEROUS, 0, {1, 1, 1, 1}},
      {"self-target reaches it", 2, 2, EVENT_SPEAKER, 0, {0, 0, 1, 0}},
      {"target only", 0, 1, EVENT_DAMAGE, 0, {0, 1, 0, 0}},
      {"unvisible player's sound", 3, -1, EVENT_SOUND, 1, {0, 0, 0, 0}},
      {"unvisible player's danger", 3, -1, EVENT_DANGEROUS, 1, {0, 0, 0, 0}},
      {"unvisible player's damage", 3, 0, EVENT_DAMAGE, 1, {1, 0, 0, 0}},
      {"unvisible: another's sound", 0, -1, EVENT_SOUND, 1, {0, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    // Emptied for each row, so the counts cover that row's single event.
    for (RecordingBrain* b : brains_) b->seen.clear();
    Unvisible = c.unvisible;
    // Any type not named here falls through to a damage event, so a row with a new type needs its
    // own branch.
    CEvent* e = c.type == EVENT_SOUND      ? static_cast<CEvent*>(new CSoundEvent())
                : c.type == EVENT_DANGEROUS ? static_cast<CEvent*>(new CDangerousEvent())
                : c.type == EVENT_SPEAKER   ? static_cast<CEvent*>(new CSpeakerEvent())
                                            : static_cast<CEvent*>(new CDamageEvent());
    e->sender = c.sender < 0 ? nullptr : E(c.sender);
    e->target = c.target < 0 ? nullptr : E(c.target);
    CEventDispatcher::Get().PostEvent(e);
    CEventDispatcher::Get().Dispatch();
    EXPECT_EQ(Seen(), c.seen) << c.what;
    // An event withheld from everyone, such as the unvisible hero's sound, must still leave the
    // queue.
    EXPECT_EQ(CEventDispatcher::Get().PendingCount(), 0u) << c.what;
  }
}

TEST_F(DispatcherTest, EventPostedDuringADispatchIsDeliveredInIt) {
  // Entity 0 answers the sound with a new event while Dispatch is still running; the single
  // Dispatch call below must deliver that one too.
  brains_[0]->onEvent = [this](CEvent* e) {
    if (e->type == EVENT_SOUND) Post<CWanderEvent>(E(0), E(1));
  };
  Post<CSoundEvent>(E(2), E(0));
  CEventDispatcher::Get().Dispatch();
  EXPECT_EQ(brains_[1]->seen, (std::vector<int32_t>{EVENT_WANDER}));
}

TEST_F(DispatcherTest, ClearTakesOutTheEntitysEventsAndKeepsTheOrder) {
  Post<CSoundEvent>(E(0), nullptr);
  Post<CDamageEvent>(E(2), E(1));
  Post<CDangerousEvent>(E(1), E(2));
  Post<CWanderEvent>(E(2), E(0));
  Post<CSpeakerEvent>(E(0), E(0));
  // Two of the five events go: the damage sent to entity 1 and the danger it sent. The sound from
  // entity 0 names entity 1 as neither sender nor target, so it stays and still reaches it.
  CEventDispatcher::Get().Clear(E(1));
  EXPECT_EQ(CEventDispatcher::Get().PendingCount(), 3u);
  CEventDispatcher::Get().Dispatch();
  EXPECT_EQ(brains_[0]->seen, (std::vector<int32_t>{EVENT_WANDER, EVENT_SPEAKER}));
  EXPECT_EQ(brains_[2]->seen, (std::vector<int32_t>{EVENT_SOUND}));
  EXPECT_EQ(brains_[1]->seen, (std::vector<int32_t>{EVENT_SOUND}));  // a broadcast it did not send
}

TEST_F(DispatcherTest, ReceiverRemovingAnotherEntityMidBroadcastSkipsNobody) {
  // Entity 0 removes entity 1 when the broadcast reaches it; every other
  // receiver still gets the broadcast, and the later events sent by or to
  // entity 1 go undelivered.
  brains_[0]->onEvent = [this](CEvent* e) {
    // Entity 1 is removed while the broadcast is between receivers 0 and 2. A loop by position
    // over a list that closes the gap would find entity 2 in the place just passed and skip it.
    if (e->type == EVENT_DANGEROUS) manager_->RemoveEntity(E(1));
  };
  Post<CDangerousEvent>(nullptr, nullptr);
  Post<CDamageEvent>(E(2), E(1));
  Post<CSoundEvent>(E(1), E(2));
  CEventDispatcher::Get().Dispatch();
  EXPECT_EQ(brains_[0]->seen, (std::vector<int32_t>{EVENT_DANGEROUS}));
  EXPECT_EQ(brains_[2]->seen, (std::vector<int32_t>{EVENT_DANGEROUS}));
  EXPECT_EQ(brains_[3]->seen, (std::vector<int32_t>{EVENT_DANGEROUS}));
  // The remaining entities keep their indices after the removal; 2 and 3 do not move down.
  EXPECT_EQ(manager_->ActiveList(), (std::vector<int32_t>{0, 2, 3}));
}

TEST_F(DispatcherTest, WithoutAManagerEventsGoUndelivered) {
  Post<CSoundEvent>(nullptr, nullptr);
  g_Game.entityManager = nullptr;
  CEventDispatcher::Get().Dispatch();
  // Put back before the checks and TearDown. manager_ owned the manager throughout, so the
  // entities and their brains are still there to be read by Seen().
  g_Game.entityManager = manager_.get();
  EXPECT_EQ(CEventDispatcher::Get().PendingCount(), 0u);
  EXPECT_EQ(Seen(), (std::vector<size_t>{0, 0, 0, 0}));
}

// Runs without the fixture, so it registers the factories itself before creating events by name.
TEST(EventTest, NewPayloadsAndHearingRange) {
  const CDamageEvent::TDesc d;
  EXPECT_EQ(d.amount, 0.0f);
  EXPECT_EQ(d.kind, 8);
  EXPECT_EQ(d.hitBone, -1);
  EXPECT_EQ(d.direction.LengthSq(), 0.0f);
  // Every event class from its factory name, with its type id.
  RegisterAiFactories();
  const std::pair<const char*, int32_t> names[] = {
      {"Sound", 0},  {"Dangerous", 1}, {"EnemySpoted", 2}, {"Speaker", 3}, {"DeathRequest", 4},
      {"Damage", 5}, {"Suffer", 6},    {"Asphyxiate", 7},  {"InteractiveObject", 8}, {"Wander", 9},
      {"Ping", 10},  {"MP", 11},       {"Question", 12},   {"PositionIO", 13}};
  for (const auto& n : names) {
    std::unique_ptr<CEvent> e(CEventFactory::Get().Create(n.first));
    // Stops the test on an unknown name, since the next checks dereference the event.
    ASSERT_NE(e, nullptr) << n.first;
    EXPECT_EQ(e->type, n.second) << n.first;
    EXPECT_NE(e->GetData(), nullptr) << n.first;
  }
  EXPECT_EQ(CEventFactory::Get().Create("EnemySpotted"), nullptr);  // the brain's spelling, not the event's
  // First alphabetically among the names above although its id is 7, so the list does not follow
  // the ids.
  EXPECT_EQ(CEventFactory::Get().Names().front(), "Asphyxiate");
  // The limit is inclusive: with these arguments a distance of 250 is in range and 251 is not.
  EXPECT_TRUE(IsInRange(Vec3(0, 0, 0), 50, Vec3(250, 0, 0), 2));
  EXPECT_FALSE(IsInRange(Vec3(0, 0, 0), 50, Vec3(251, 0, 0), 2));
}

}  // namespace
}  // namespace entitytest
