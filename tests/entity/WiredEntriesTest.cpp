// The entity entries that the hero state and the bullets call, through the
// real wiring: the events they post (receivers, sender, payload), the hero's
// and other entities' parameters, groups, death and ammunition, the mutant
// description, and what each answers for a slot without an entity or without
// a manager.
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityWiring.h"
#include "Misc/Services.h"
#include "tests/ScopedServices.h"
#include "tests/entity/EntityFixture.h"

namespace entitytest {
namespace {

// What a receiver's brain got: the event type, its sender and one payload value
// (damage amount, radius, drain flag or speech word).
struct Seen {
  // The slot is captured when the recording callback is installed in SetUp, since the event itself
  // is not asked who receives it.
  int32_t receiver;
  int32_t type;
  const CEntity* sender;
  float value;
  // Senders match by pointer, so two entities with equal settings still differ. The float
  // comparison is exact, so a posted amount must reach the receiver unchanged.
  bool operator==(const Seen& o) const {
    return receiver == o.receiver && type == o.type && sender == o.sender && value == o.value;
  }
};
// Lets a failed EXPECT_EQ on the recorded lists print readable entries instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "{" << s.receiver << ", type " << s.type << ", sender " << s.sender << ", " << s.value << "}";
}

// The payload is untyped, so the event type alone picks the cast; a new event type needs its own
// case with the matching payload type. Types not listed give -1, so an unexpected event still
// lands in the list and fails the comparison.
float PayloadValue(CEvent* e) {
  switch (e->type) {
    case EVENT_SOUND:
    case EVENT_DANGEROUS: return static_cast<PointRadius*>(e->GetData())->radius;
    case EVENT_DAMAGE: return static_cast<DamageDesc*>(e->GetData())->amount;
    case EVENT_ASPHYXIATE: return *static_cast<bool*>(e->GetData()) ? 1.0f : 0.0f;
    case EVENT_SPEAKER: return float(*static_cast<int32_t*>(e->GetData()));
    default: return -1.0f;
  }
}

// The tests rely on the slots made here: 0 and 1 are the two soldiers, hero_ is the hero, and
// slots such as 5, 6, 7 and 9 stay empty for the "no entity" cases.
class WiredEntriesTest : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    // MainHeroIndex is a global that outlives the test, so its old value is kept for TearDown.
    savedHero_ = MainHeroIndex;
    TestDir::Write("persons/a.xml", "<e group=\"1\"><RpgAb HP=\"50\" Ammo=\"5\"/></e>");
    TestDir::Write("persons/b.xml", "<e group=\"2\"><RpgAb HP=\"60\"/></e>");
    TestDir::Write("persons/mhero.xml", "<e group=\"0\"><RpgAb HP=\"40\" maxHP=\"100\" PH_PushForce=\"7\"/></e>");
    Add(MakePerson("persons/a.per", 10));
    auto b = MakePerson("persons/b.per", 10);
    b->position = Vec3(300, 20, -50);
    Add(std::move(b));
    hero_ = Add(MakePerson("persons/hero.per", 0));
    MainHeroIndex = hero_;
    Make(hero_);
    // The bound includes hero_, so the hero's brain records too. That is how the sound and danger
    // cases prove that the hero does not receive his own events.
    for (int32_t i = 0; i <= hero_; ++i) {
      // The index is captured by value, as each callback outlives its loop turn. The payload is
      // reduced to a number during delivery, so no pointer to the event's data is kept.
      Brain(i)->onEvent = [this, i](CEvent* e) { seen_.push_back({i, e->type, e->sender, PayloadValue(e)}); };
    }
    WireEntityServices();
  }
  void TearDown() override {
    MainHeroIndex = savedHero_;
    EntityTest::TearDown();
  }
  CEntity* E(int32_t i) const { return manager_->GetEntity(i); }
  // There is no null check, so use this only for a slot that holds an entity with an RPG ability.
  CRpgAb* Rpg(int32_t i) const { return E(i)->Ability<CRpgAb>(SLOT_RPG); }

  ScopedServices services_;
  int32_t hero_ = -1, savedHero_ = -1;
  std::vector<Seen> seen_;
};

TEST_F(WiredEntriesTest, PostedEventsReachTheirReceivers) {
  const D3DXVECTOR3 at(10, 0, 20), dir(0, 0, 1);
  auto& e = g_App.entity;
  CEntity* player = manager_->GetPlayer();
  const struct {
    const char* what;
    std::function<void()> post;
    std::vector<Seen> seen;
  } cases[] = {
      {"hero's footsteps reach everyone else",
       [&] { CallService(e.postHeroSoundEvent, at, 300.0f); },
       {{0, EVENT_SOUND, player, 300}, {1, EVENT_SOUND, player, 300}}},
      {"the player's shot alarms everyone else",
       [&] { CallService(e.postDangerousEvent, at, 400.0f); },
       {{0, EVENT_DANGEROUS, player, 400}, {1, EVENT_DANGEROUS, player, 400}}},
      {"drain damage to the drained entity", [&] { CallService(e.postDrainDamage, 0, 4.5f); },
       {{0, EVENT_DAMAGE, player, 4.5f}}},
      {"drain damage to an empty slot goes nowhere", [&] { CallService(e.postDrainDamage, 7, 4.5f); }, {}},
      {"drain start", [&] { EXPECT_TRUE(CallService(e.postAsphyxiateEvent, 1, 1)); },
       {{1, EVENT_ASPHYXIATE, player, 1}}},
      {"drain cancel", [&] { EXPECT_TRUE(CallService(e.postAsphyxiateEvent, 0, 0)); },
       {{0, EVENT_ASPHYXIATE, player, 0}}},
      {"drain event for an empty slot", [&] { EXPECT_FALSE(CallService(e.postAsphyxiateEvent, 9, 1)); }, {}},
      {"the hero's bullet in a soldier's body: damage, then the soldier speaks",
       [&] { CallService(e.postDamageEvent, 0, hero_, 12.0f, 1.0f, 0, 3, at, dir, 2.0f); },
       {{0, EVENT_DAMAGE, player, 12}, {0, EVENT_SPEAKER, E(0), 13}}},
      {"a soldier's bullet in the hero",
       [&] { CallService(e.postDamageEvent, hero_, 1, 7.0f, 0.0f, 8, 0, at, dir, 0.0f); },
       {{hero_, EVENT_DAMAGE, E(1), 7}}},
      {"a stray bullet without a shooter", [&] { CallService(e.postDamageEvent, 1, -1, 3.0f, 0.0f, 0, 0, at, dir, 0.0f); },
       {{1, EVENT_DAMAGE, nullptr, 3}, {1, EVENT_SPEAKER, E(1), 13}}},
      {"a bullet in a person without an entity",
       [&] { CallService(e.postDamageEvent, 5, hero_, 3.0f, 0.0f, 0, 0, at, dir, 0.0f); }, {}},
  };
  // Posting only queues, so each case posts, delivers and then compares the whole list; a missing,
  // extra or reordered event fails. The list is cleared first, or the previous case's entries
  // would be counted again. For the hero's bullet, slot 0 must get damage 12 and then speech word
  // 13, while a hit on the hero gives damage alone.
  for (const auto& c : cases) {
    seen_.clear();
    c.post();
    CallService(e.deliverEvents);
    EXPECT_EQ(seen_, c.seen) << c.what;
  }

  // The damage description carries what the bullet gave.
  DamageDesc got;
  // The description is copied whole so its fields can be checked after delivery. The type test
  // matters because a hit soldier also gets a speaker event, whose payload is an int and not a
  // DamageDesc.
  Brain(1, 101)->onEvent = [&](CEvent* ev) {
    if (ev->type == EVENT_DAMAGE) got = *static_cast<DamageDesc*>(ev->GetData());
  };
  // The numbers all differ (9, 2, 5, 4, 1.5), so two swapped arguments would show up in the checks
  // below.
  CallService(e.postDamageEvent, 1, 0, 9.0f, 2.0f, 5, 4, at, dir, 1.5f);
  CallService(e.deliverEvents);
  EXPECT_EQ(got.amount, 9.0f);
  EXPECT_EQ(got.staminaAmount, 2.0f);
  EXPECT_EQ(got.kind, 5);
  EXPECT_EQ(got.hitBone, 4);
  EXPECT_EQ(got.hitPoint, Vec3(at));
  EXPECT_EQ(got.direction, Vec3(dir));
  EXPECT_EQ(got.impulse, 1.5f);
}

TEST_F(WiredEntriesTest, ParametersGroupsAndDeath) {
  auto& e = g_App.entity;
  float v = -1;
  const struct {
    const char* what;
    std::function<bool(float*)> read;
    bool found;
    float value;
  } reads[] = {
      {"hero HP", [&](float* out) { return CallService(e.heroEntityParam, std::string("HP"), out); }, true, 40},
      {"hero push force", [&](float* out) { return CallService(e.heroEntityParam, std::string("PH_PushForce"), out); },
       true, 7},
      {"hero unknown name", [&](float* out) { return CallService(e.heroEntityParam, std::string("hp"), out); }, false,
       -1},
      {"entity HP by index", [&](float* out) { return CallService(e.entityParamByIndex, 1, std::string("HP"), out); },
       true, 60},
      {"empty slot", [&](float* out) { return CallService(e.entityParamByIndex, 6, std::string("HP"), out); }, false,
       -1},
  };
  for (const auto& r : reads) {
    // Reset before each read, so a failed read must leave the output at -1. The name "hp" fails
    // where "HP" gives 40, which shows that names are case sensitive.
    v = -1;
    EXPECT_EQ(r.read(&v), r.found) << r.what;
    EXPECT_EQ(v, r.value) << r.what;
  }
  CallService(e.setHeroEntityParam, std::string("HP"), 75.0f);
  EXPECT_EQ(Rpg(hero_)->Param(RPG_HP).GetFloat(), 75.0f);
  CallService(e.setHeroEntityParam, std::string("noSuchParam"), 1.0f);  // ignored

  EXPECT_EQ(CallService(e.playerPersonIndex), hero_);
  // Groups 1, 2 and 0 come from the description files. Both an empty slot and the index -1 answer
  // -1, which cannot be confused with the hero's group 0.
  const std::pair<int32_t, int32_t> groups[] = {{0, 1}, {1, 2}, {hero_, 0}, {5, -1}, {-1, -1}};
  for (const auto& [person, group] : groups) EXPECT_EQ(CallService(e.personEntityGroup, person), group) << person;

  CallService(e.lowerPersonAmmo, 0);
  CallService(e.lowerPersonAmmo, 5);  // no entity: nothing
  // One call takes one round: 5 from the file becomes 4. The call for empty slot 5 must not change
  // this.
  EXPECT_EQ(Rpg(0)->Param(RPG_AMMO).GetFloat(), 4.0f);

  EXPECT_FALSE(CallService(e.personEntityDead, 0));
  // Zero health is enough to count as dead; no damage event is needed.
  Rpg(0)->SetParamFloat(RPG_HP, 0);
  EXPECT_TRUE(CallService(e.personEntityDead, 0));
  EXPECT_FALSE(CallService(e.personEntityDead, 5));

  D3DXVECTOR3 at(0, 0, 0);
  EXPECT_TRUE(CallService(e.entityPosition, 1, &at));
  EXPECT_EQ(Vec3(at), Vec3(300, 20, -50));
  EXPECT_FALSE(CallService(e.entityPosition, 5, &at));

  // The hero mover's state follows its water status.
  EXPECT_EQ(CallService(e.heroMoverState), 0);
  E(hero_)->Ability<CMoverAb>(SLOT_MOVER)->waterStatus = 2;
  EXPECT_EQ(CallService(e.heroMoverState), 2);
  // No physics scene: nothing under the crosshair.
  EXPECT_EQ(CallService(e.drainTargetUnderCrosshair, 1000.0f), -1);

  // Without a manager every entry answers "none".
  g_Game.entityManager = nullptr;
  // These checks stay at the end because everything above needs the manager.
  EXPECT_EQ(CallService(e.playerPersonIndex), -1);
  EXPECT_FALSE(CallService(e.heroEntityParam, std::string("HP"), &v));
  EXPECT_EQ(CallService(e.heroMoverState), 0);
  EXPECT_FALSE(CallService(e.postAsphyxiateEvent, 0, 1));
  EXPECT_EQ(CallService(e.personEntityGroup, 0), -1);
}

TEST_F(WiredEntriesTest, MutantDescriptionReplacesHeroSettings) {
  TestDir::Write("persons/mhero_mutant.xml", "<e><RpgAb maxHP=\"300\"/></e>");
  auto& reload = g_App.entity.reloadHeroEntitySettings;
  // A file that cannot be loaded must leave the hero untouched, so both the maximum of 100 and the
  // description path are checked afterwards.
  EXPECT_FALSE(CallService(reload, std::string("persons/missing.xml")));
  EXPECT_EQ(Rpg(hero_)->Param(RPG_MAX_HP).GetFloat(), 100.0f);
  EXPECT_EQ(manager_->GetPlayer()->xmlPath, PLAYER_DESCRIPTION);

  EXPECT_TRUE(CallService(reload, std::string("persons/mhero_mutant.xml")));
  EXPECT_EQ(Rpg(hero_)->Param(RPG_MAX_HP).GetFloat(), 300.0f);
  // The new description is laid over the current settings: maxHP goes from 100 to 300, while HP,
  // which it does not name, stays at 40.
  EXPECT_EQ(Rpg(hero_)->Param(RPG_HP).GetFloat(), 40.0f);  // not in the file: kept
  EXPECT_EQ(manager_->GetPlayer()->xmlPath, "persons/mhero_mutant.xml");
  EXPECT_EQ(manager_->GetPlayer()->name, "player");

  g_Game.entityManager = nullptr;
  EXPECT_FALSE(CallService(reload, std::string("persons/mhero_mutant.xml")));
}

}  // namespace
}  // namespace entitytest
