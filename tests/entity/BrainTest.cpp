// The brains on entities made from their descriptions: damage settled by
// armour, difficulty and kind into one death request, a critical hit or a
// suffer event; the hit reaction's overlay; the network messages; seeing,
// hearing, speech, allies' reports, corpses, death requests and alarms. The
// behaviors the brains start are recorded by makers the test registers, the
// game clock is stepped by hand.
#include <memory>
#include <list>
#include <string>
#include <utility>
#include <vector>

#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Brain/Brains.h"
#include "Entity/Brain/DamageBrains.h"
#include "Entity/Misc/AudioHelper/AudioHelper.h"
#include "Entity/Misc/EntitySound.h"
#include "Entity/PersonEntities.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "persons/PersAnimController.h"
#include "tests/ScopedServices.h"
#include "tests/entity/AnimFigure.h"

namespace entitytest {
namespace {

// A behavior a maker made: its name and the arguments it was given.
struct Made {
  std::string name;
  CEntity* entity;
  Vec3 point;
  // Length of the death request's hit list, and 0 when the maker was given no request at all, so a
  // null request and an empty one look the same here.
  size_t requestItems;
  // Amount of the damage description passed to the maker, or 0 when there was none. The
  // critical-hit test reads 30 here for a hit of 30.
  float damage;
};
// Filled in making order by the makers. It is global because a maker is registered as a plain
// function and cannot carry a pointer to the fixture. Tests that loop over cases clear it
// themselves.
std::vector<Made> g_made;

// A behavior of a chosen type that may refuse interruption and answer the busy question.
class FakeBehavior : public CBehavior {
 public:
  // The base constructor takes only the type and the name, so interruptibility is set in the body.
  // The type matters most: brains compare it to see whether the entity is already fighting,
  // searching or dying.
  explicit FakeBehavior(int32_t type, bool interruptible = true, bool busy = false)
      : CBehavior(type, "FakeBehavior"), busy(busy) {
    this->interruptible = interruptible;
  }
  // False means "not finished", so a fake stays in place until a test or a brain replaces it.
  bool Update() override { return false; }
  // Stands in for a behavior that says it is busy: it writes 1 into the question's answer and
  // reports the event as handled. Any other event, or a fake that is not busy, is passed on with
  // false.
  bool OnEvent(CEvent* e) override {
    if (e->type != EVENT_QUESTION || !busy) return false;
    static_cast<CQuestionEvent*>(e)->desc.answer = 1;
    return true;
  }
  bool busy;
};

// One behavior that the brains can ask for: the name its maker is registered under, and the type
// its fake reports.
struct FakeKind {
  const char* name;
  int32_t type;
};
// A row's position is the template argument of its maker. The table has eight rows, and SetUp and
// TearDown spell out that 8, so a new row needs both changed or it is never registered.
constexpr FakeKind kFakes[] = {{"Battle", 7},   {"Search", 8},         {"Check", 14},          {"Die", 17},
                               {"Fear", 18},    {"FoundCorpse", 31},   {"CriticalDamage", 30}, {"Asphyxiate", 29}};

// One function is instantiated per table row, since the row number has to be part of the function
// itself. The request and damage pointers may be null, depending on which brain asks, and are
// checked before they are read.
template <int I>
CBehavior* FakeMaker(const BehaviorArgs& a) {
  g_made.push_back({kFakes[I].name, a.entity, a.point, a.request ? a.request->desc.size() : 0,
                    a.damage ? a.damage->amount : 0});
  // A die behavior is never interrupted, as the real one.
  return new FakeBehavior(kFakes[I].type, kFakes[I].type != 17);
}
// The fold over the comma operator registers the rows from first to last. With `on` false each
// name gets a null maker instead, so no fake stays registered when the test ends.
template <int... I>
void RegisterFakes(std::integer_sequence<int, I...>, bool on) {
  ((RegisterBehaviorMaker(kFakes[I].name, on ? FakeMaker<I> : nullptr)), ...);
}

// The files the entities' sounds played.
std::vector<std::string> g_played;
// Keeps the file name only; the position and both numbers are ignored. Returning true tells the
// caller that the sound was played.
bool RecordSound(const std::string& file, const Vec3&, float, float) {
  g_played.push_back(file);
  return true;
}

// `brains` is pasted in as elements and `rpg` as attributes, so the caller writes valid XML for
// each. The mapping holds one clip, id 5 under "suffer_frame", and the suffer-kind test searches
// for that very tag to insert another clip before it. The three sounds are the ones the speech
// tests expect to hear.
std::string SoldierXml(int group, const std::string& brains, const std::string& rpg = "") {
  return "<entity group=\"" + std::to_string(group) + "\"><RpgAb " + rpg + "/><BrainAb>" + brains +
         "</BrainAb><AnimationAb><mapping><nowpn><suffer_frame><a id=\"5\"/></suffer_frame></nowpn></mapping>"
         "</AnimationAb><Sound><foundtarget><a name=\"target.wav\"/></foundtarget><death><a name=\"death.wav\"/>"
         "</death><dangerous><a name=\"danger.wav\"/></dangerous></Sound></entity>";
}

class BrainTest : public FigureTest {
 protected:
  // The base fixture comes first, then the makers and empty records. The fixed seed makes random
  // draws repeat from run to run, and the difficulty is a global that the damage test changes.
  void SetUp() override {
    FigureTest::SetUp();
    RegisterFakes(std::make_integer_sequence<int, 8>(), true);
    g_made.clear();
    g_played.clear();
    // Held by pointer, not as a plain member, so that TearDown can end the replacement at a chosen
    // point, before the base fixture is torn down.
    oldPlayer_ = std::make_unique<ScopedService<decltype(g_App.sound.playSoundAt)>>(g_App.sound.playSoundAt, RecordSound);
    ms_srand(3);
    DifficultyLevel = 1;
  }
  // Events go first, because a test may leave some queued without dispatching them, and they point
  // at entities of this test. The audio helper is destroyed because its timer would otherwise run
  // on into the next test and could silence its first word.
  void TearDown() override {
    CEventDispatcher::Get().DeleteAll();
    RegisterFakes(std::make_integer_sequence<int, 8>(), false);
    oldPlayer_.reset();
    AudioHelper::Destroy();
    DifficultyLevel = 1;
    FigureTest::TearDown();
  }
  // Soldiers with these descriptions (and the player's, when given), made by
  // one manager; the game clock at 10 s.
  std::vector<CEntity*> Make(const std::vector<std::string>& xmls, const std::string& heroXml = "") {
    // Entities exist only after the manager is made, so the persons' indices are kept here and
    // turned into entities afterwards. The result follows the order of `xmls`, with the player
    // last: one soldier and a player give [0] and [1].
    std::vector<int32_t> index;
    for (size_t i = 0; i < xmls.size(); ++i) {
      const std::string name = "s" + std::to_string(i);
      TestDir::Write("persons/" + name + ".xml", xmls[i]);
      index.push_back(Add(FigurePerson(name)));
    }
    // -1 stands for "no player" and is passed on to the base fixture's Make as it is.
    int32_t hero = -1;
    if (!heroXml.empty()) {
      TestDir::Write("persons/mhero.xml", heroXml);
      hero = Add(MakePerson("persons/hero.per", 0));
    }
    EntityTest::Make(hero);
    GetGameClock()->current = 10.0f;
    std::vector<CEntity*> out;
    for (int32_t i : index) out.push_back(manager_->GetEntity(i));
    if (hero >= 0) out.push_back(manager_->GetPlayer());
    return out;
  }
  template <class T>
  static T* BrainOf(const CEntity* e) {
    // Takes the first brain of the wanted class in the order of the description. Null comes back
    // if there is none, and callers use the result unchecked, so the description has to name that
    // brain.
    for (CBrain* b : e->Ability<CBrainAb>(SLOT_BRAIN)->Brains())
      if (auto* t = dynamic_cast<T*>(b)) return t;
    return nullptr;
  }
  static CRpgAb& Rpg(const CEntity* e) { return *e->Ability<CRpgAb>(SLOT_RPG); }
  static float P(const CEntity* e, int index) { return Rpg(e).Param(index).GetFloat(); }
  // The bone number is the amount cut to an integer, which marks the hit: hits of 30 and 45 can
  // later be recognised as bones 30 and 45. The event goes through the entity, so all its brains
  // may see it, but the damage brain only collects it in `received`; nothing is settled until its
  // Update.
  static void Hit(CEntity* e, float amount, int kind = 0, float stamina = 0, CEntity* from = nullptr) {
    CDamageEvent d;
    d.desc.amount = amount;
    d.desc.kind = kind;
    d.desc.staminaAmount = stamina;
    d.desc.hitBone = int32_t(amount);
    d.sender = from;
    d.target = e;
    e->OnEvent(&d);
  }
  static CBehaviorAb* Behaviors(const CEntity* e) { return e->Ability<CBehaviorAb>(SLOT_BEHAVIOR); }
  static std::vector<std::string> MadeNames() {
    std::vector<std::string> n;
    for (const Made& m : g_made) n.push_back(m.name);
    return n;
  }
  // The events that reached a recording brain added last, with their payloads.
  RecordingBrain* Recorder(CEntity* e) {
    auto* r = new RecordingBrain(100, false);
    e->Ability<CBrainAb>(SLOT_BRAIN)->AddBrain(r);
    // Payloads are copied out, as the event may be gone by the time the test looks. Recorders on
    // several entities write to the same vectors, which lets a test count words or requests over
    // all of them.
    r->onEvent = [this](CEvent* ev) {
      if (ev->type == EVENT_SPEAKER) words_.push_back(*static_cast<int32_t*>(ev->GetData()));
      if (ev->type == EVENT_DEATH_REQUEST) deaths_.push_back(static_cast<CDeathRequestEvent*>(ev)->desc);
      if (ev->type == EVENT_SUFFER) suffers_.push_back(static_cast<CSufferEvent*>(ev)->desc);
      if (ev->type == EVENT_WANDER) wanders_.push_back(*static_cast<float*>(ev->GetData()));
    };
    return r;
  }
  std::vector<int32_t> words_;
  // One list for each death request, holding the hits that request carried.
  std::vector<std::list<DeathDamageDesc>> deaths_;
  std::vector<SufferDesc> suffers_;
  std::vector<float> wanders_;
  std::unique_ptr<ScopedService<decltype(g_App.sound.playSoundAt)>> oldPlayer_;
};

const char* kAllBrains =
    "<Speaker/><FireOnSeen/><EnemySpotted/><UnDangerousSound/><DangerousSound/><Wander/><FoundCorpse/><Damage/>"
    "<Suffer/><Die/><Fear/><Asphyxiate/><Attached/><Marker/>";

// The expected types run 1, 0, 4, 2 and so on, so the brains keep the order of the description and
// are not sorted by type. That order matters, as an event is offered to the earlier brains first.
TEST_F(BrainTest, DescriptionNamesMakeTheBrainsInTheirOrder) {
  CEntity* e = Make({SoldierXml(1, kAllBrains)})[0];
  std::vector<std::string> names;
  std::vector<int32_t> types;
  for (const CBrain* b : e->Ability<CBrainAb>(SLOT_BRAIN)->Brains()) names.push_back(b->name), types.push_back(b->type);
  EXPECT_EQ(names, (std::vector<std::string>{"CSpeakerBrain", "CFireOnSeenBrain", "CEnemySpottedBrain",
                                             "CUnDangerousSoundBrain", "CDangerousSoundBrain", "CWanderBrain",
                                             "CFoundCorpseBrain", "CDamageBrain", "CSufferBrain", "CDieBrain",
                                             "CFearBrain", "CAsphyxiateBrain", "CAttachedBrain", "CMarkerBrain"}));
  EXPECT_EQ(types, (std::vector<int32_t>{1, 0, 4, 2, 3, 14, 16, 11, 8, 5, 7, 12, 15, 18}));
}

// Armour takes three quarters of a hit as far as it lasts, and health takes the rest. A hit of 40
// on armour 100 splits into 30 and 10, leaving 70 and 90. A hit of 100 on armour 30 could put 75
// on it, but only 30 fit, so 70 reach health. A value that is used up is stored as -1, not 0. For
// the player, 40 costs 30, 40 and 34 health at difficulties 0, 2 and 5, which is a factor of 0.75,
// 1 and 0.85.
TEST_F(BrainTest, DamageSettlesByArmourDifficultyAndKind) {
  // Health and stamina start at 100 in each case. The last four numbers are the values expected
  // afterwards; `stamina` is the stamina damage the hit carries.
  const struct {
    const char* what;
    bool player;
    float armour, amount;
    int kind;
    int difficulty;
    bool god;
    float hp, armourAfter, stamina, staminaAfter;
  } cases[] = {
      {"armour 30, hit 100", false, 30, 100, 0, 1, false, 30, -1, 0, 100},
      {"armour 100, hit 40", false, 100, 40, 0, 1, false, 90, 70, 0, 100},
      {"kind 6 skips armour", false, 100, 40, 6, 1, false, 60, 100, 0, 100},
      {"stamina to 0 stored -1", false, 0, 10, 0, 1, false, 90, -1, 100, -1},
      {"player, difficulty 0", true, 0, 40, 0, 0, false, 70, -1, 0, 100},
      {"player, difficulty 2", true, 0, 40, 0, 2, false, 60, -1, 0, 100},
      {"player, difficulty 5", true, 0, 40, 0, 5, false, 66, -1, 0, 100},
      {"player ignores kind 1 with its stamina", true, 0, 40, 1, 1, false, 100, 0, 50, 100},
      {"player with god", true, 0, 40, 0, 1, true, 100, 0, 0, 100},
  };
  bool god = false;
  // The lambda reads `god` by reference, so each case can switch the mode without replacing the
  // service again.
  ScopedService godMode(g_App.script.scriptGodMode, [&god] { return god; });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    god = c.god;
    const std::string rpg = "HP=\"100\" Stamina=\"100\" Armor=\"" + std::to_string(int(c.armour)) + "\"";
    const std::string brains = "<Damage/>";
    auto all = Make({SoldierXml(1, brains, rpg)}, SoldierXml(0, brains, rpg));
    CEntity* e = c.player ? all[1] : all[0];
    // Set after the entities are made and before the hit, so it holds both when the damage arrives
    // and when it is settled.
    DifficultyLevel = c.difficulty;
    Hit(e, c.amount, c.kind, c.stamina);
    BrainOf<CDamageBrain>(e)->Update();
    EXPECT_NEAR(P(e, RPG_HP), c.hp, 1e-3);
    EXPECT_NEAR(P(e, RPG_ARMOR), c.armourAfter, 1e-3);
    EXPECT_NEAR(P(e, RPG_STAMINA), c.staminaAfter, 1e-3);
    // The frame's hits are used up even in the cases where the player takes no damage; otherwise
    // they would be counted again in the next frame.
    EXPECT_TRUE(BrainOf<CDamageBrain>(e)->received.empty());
    // The global pointer is cleared before the manager it points to is destroyed. The fresh person
    // table lets the next case's indices start over.
    g_Game.entityManager = nullptr;
    manager_.reset();
    table_ = PersonTable();
  }
}

// Health runs 100, then 70 after the first hit of 30. The 25 is dropped, and 30 + 45 = 75 in one
// frame exceeds the 70 left, so the total kills although neither hit would do it alone.
TEST_F(BrainTest, KillingAndCriticalHitsOfOneFrame) {
  const std::string rpg = "HP=\"100\" Armor=\"0\" ShootCriticalDamage=\"20\" AnimSufferDamage=\"50\"";
  CEntity* e = Make({SoldierXml(1, "<Damage/>", rpg)})[0];
  Recorder(e);
  // A critical hit that the entity survives: one critical-damage behavior, no suffer event.
  Hit(e, 30);
  BrainOf<CDamageBrain>(e)->Update();
  ASSERT_EQ(MadeNames(), std::vector<std::string>{"CriticalDamage"});
  EXPECT_EQ(g_made[0].damage, 30);
  EXPECT_TRUE(suffers_.empty());
  // While it is pending the frame's damage is dropped and no second one starts.
  Hit(e, 25);
  BrainOf<CDamageBrain>(e)->Update();
  EXPECT_EQ(g_made.size(), 1u);
  EXPECT_NEAR(P(e, RPG_HP), 70, 1e-3);
  // Without this the critical-damage behavior would still be pending, and the next hits would be
  // dropped like the 25.
  Behaviors(e)->ClearPending();
  // A critical hit and a killing one: one death request with both hits, in order.
  Hit(e, 30);
  Hit(e, 45);
  BrainOf<CDamageBrain>(e)->Update();
  // Both hits are above the critical limit of 20, yet no second critical-damage behavior is made:
  // death takes precedence over the reaction.
  EXPECT_EQ(g_made.size(), 1u);
  EXPECT_TRUE(suffers_.empty());
  // The death cry and the death request are queued and arrive only here. A suffer event reaches
  // the recorder during Update itself, so the check for none just above is already meaningful.
  CEventDispatcher::Get().Dispatch();
  EXPECT_EQ(words_, std::vector<int32_t>{brainword::DEATH});
  ASSERT_EQ(deaths_.size(), 1u);
  std::vector<int32_t> bones;
  for (const DeathDamageDesc& d : deaths_[0]) bones.push_back(d.hitBone);
  EXPECT_EQ(bones, (std::vector<int32_t>{30, 45}));
  // 70 - 30 - 45 would be -5, but death is stored as -1 whatever the overshoot.
  EXPECT_EQ(P(e, RPG_HP), -1);
  // Dead: later damage is dropped unapplied.
  Hit(e, 10);
  BrainOf<CDamageBrain>(e)->Update();
  EXPECT_EQ(P(e, RPG_HP), -1);
  EXPECT_TRUE(BrainOf<CDamageBrain>(e)->received.empty());
}

// The hits of one frame are added up before they are compared with the threshold of 40: 20 + 20 is
// not above it, 20 + 21 is. The heavy kind also needs a "suffer_anim" clip in the mapping, or the
// event falls back to the light one.
TEST_F(BrainTest, SufferKindFromTheFramesTotal) {
  const struct {
    const char* what;
    std::vector<float> hits;
    bool sufferAnim;
    int32_t kind;  // 0: no suffer event
  } cases[] = {
      {"total equal to the threshold is light", {20, 20}, true, 1},
      {"above the threshold with a clip is heavy", {20, 21}, true, 2},
      {"above the threshold without a clip is light", {41}, false, 1},
      {"no damage, no event", {0}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string xml = SoldierXml(1, "<Damage/>", "HP=\"1000\" Armor=\"0\" AnimSufferDamage=\"40\"");
    // Inserted in front of "suffer_frame", so the clip lands in the same weapon group's mapping.
    if (c.sufferAnim) xml.replace(xml.find("<suffer_frame>"), 0, "<suffer_anim><a id=\"4\"/></suffer_anim>");
    CEntity* e = Make({xml})[0];
    Recorder(e);
    // The fixture's vectors live through the whole loop, so the previous case's event has to be
    // removed.
    suffers_.clear();
    for (float h : c.hits) Hit(e, h);
    BrainOf<CDamageBrain>(e)->Update();
    ASSERT_EQ(suffers_.size(), c.kind ? 1u : 0u);
    if (c.kind) {
      EXPECT_EQ(suffers_[0].kind, c.kind);
      // The event carries the last hit, not the total: for hits of 20 and 21 the amount is 21.
      EXPECT_EQ(suffers_[0].amount, c.hits.back());
    }
    g_Game.entityManager = nullptr;
    manager_.reset();
    table_ = PersonTable();
  }
}

// The angle picks one of four frames: below 45 degrees to either side gives 3, from 45 up to and
// including 135 gives 1, -90 gives 0, and the rear angles 136 and -170 give 2.
TEST_F(BrainTest, SufferOverlayFacesTheAttackerAndFades) {
  const struct {
    float degrees;
    int32_t variant;
  } variants[] = {{0, 3}, {44, 3}, {-44, 3}, {45, 1}, {90, 1}, {-90, 0}, {135, 1}, {136, 2}, {-170, 2}};
  for (const auto& v : variants) EXPECT_EQ(SufferVariant(v.degrees), v.variant) << v.degrees;

  CEntity* e = Make({SoldierXml(1, "<Suffer/>")})[0];
  PersAnimController controller;
  // The controller is a local that the person only points to, so the pointer is taken back at the
  // end of the test, before the controller goes out of scope.
  e->GetPers()->animController = &controller;
  e->GetPers()->position = Vec3(0, 0, 0);
  e->GetPers()->yaw = -HALF_PI_F;  // facing +z
  CSufferEvent suffer;
  suffer.desc.kind = 1;
  suffer.desc.sourcePosition = Vec3(0, 0, -500);  // behind
  // The brain starts its overlay but answers false, leaving the event open to other brains.
  EXPECT_FALSE(e->OnEvent(&suffer));
  EXPECT_EQ(controller.overlayActive, 1);
  EXPECT_EQ(controller.overlayFrame, 2.0f);  // clip 5 starts at frame 0; variant 2
  EXPECT_EQ(controller.overlayWeight, 0.3f);
  auto* brain = BrainOf<CSufferBrain>(e);
  // The weight drops from 0.3 to 0.25 after 0.1 s. After 0.25 s in all, the overlay is switched
  // off and the brain stops running.
  GetGameClock()->current += 0.1f;
  brain->Update();
  EXPECT_NEAR(controller.overlayWeight, 0.25f, 1e-3);
  GetGameClock()->current += 0.15f;
  brain->Update();
  EXPECT_EQ(controller.overlayActive, 0);
  EXPECT_FALSE(brain->running);
  // A heavy suffer event is not this brain's.
  suffer.desc.kind = 2;
  controller.overlayActive = 0;
  e->OnEvent(&suffer);
  EXPECT_EQ(controller.overlayActive, 0);
  e->GetPers()->animController = nullptr;
}

// In multiplayer the hits are sent instead of applied, so the entity's own health stays at 100.
// Each hit gets its own message, in order, with the losses as negative numbers for armour, health
// and stamina: 40 becomes -30 and -10, and 8 becomes -6 and -2.
TEST_F(BrainTest, MultiplayerSendsEveryHitOfTheFrame) {
  ScopedService running(g_App.network.multiplayerRunning, [] { return true; });
  std::vector<std::vector<float>> sent;
  std::vector<Vec3> pushes;
  ScopedService damage(g_App.network.mpSendDamage, [&](int32_t, float a, float h, float s) {
    sent.push_back({a, h, s});
  });
  ScopedService kinetic(g_App.network.mpSendKineticDamage,
                        [&](int32_t, const D3DXVECTOR3& p) { pushes.push_back(Vec3(p.x, p.y, p.z)); });
  // The player needs no brains of its own here; it serves as the sender that makes a hit count as
  // local.
  auto all = Make({SoldierXml(1, "<Damage/>", "HP=\"100\" Armor=\"100\"")}, "<entity group=\"0\"/>");
  CEntity* e = all[0];
  CEntity* player = all[1];
  Hit(e, 40, 0, 5, player);
  // This hit also has a direction and an impulse, so it causes the one kinetic message: (0, 0, 1)
  // times 3 gives z = 3. The plain hit before it causes none.
  CDamageEvent push;
  push.desc.amount = 8;
  push.desc.kind = 2;
  push.desc.direction = Vec3(0, 0, 1);
  push.desc.impulse = 3;
  push.sender = player;
  e->OnEvent(&push);
  Hit(e, 99, 0, 0, e);  // not the local player's: ignored
  BrainOf<CDamageBrain>(e)->Update();
  EXPECT_EQ(sent, (std::vector<std::vector<float>>{{-30, -10, -5}, {-6, -2, 0}}));
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].z, 3);
  EXPECT_EQ(P(e, RPG_HP), 100);
}

// Groups decide who is an enemy: the brain's owner and all[2] are in group 1, while all[1] and
// all[3] are in others. What is seen is written straight into the perception ability, which never
// updates here.
TEST_F(BrainTest, FireOnSeenStartsBattleUnlessBusyOrFighting) {
  auto all = Make({SoldierXml(1, "<FireOnSeen/>"), SoldierXml(2, ""), SoldierXml(1, ""), SoldierXml(3, "")});
  CEntity* me = all[0];
  Recorder(me);
  auto* seen = me->Ability<CPerceptionAb>(SLOT_PERCEPTION);
  Rpg(all[3]).SetParamInt(RPG_HP, -1);  // dead
  seen->visible = {all[2], all[3]};     // an ally and a dead enemy
  BrainOf<CFireOnSeenBrain>(me)->Update();
  EXPECT_TRUE(g_made.empty());
  seen->visible = {all[2], all[1], all[3]};
  // The same behavior type is used busy and then not busy, so the answer to the question is the
  // one thing that can make the difference.
  Behaviors(me)->SetCurrentBehavior(new FakeBehavior(BEHAVIOR_MOVE, true, true));
  BrainOf<CFireOnSeenBrain>(me)->Update();
  EXPECT_TRUE(g_made.empty()) << "the busy question was answered";
  Behaviors(me)->SetCurrentBehavior(new FakeBehavior(BEHAVIOR_MOVE));
  BrainOf<CFireOnSeenBrain>(me)->Update();
  ASSERT_EQ(MadeNames(), std::vector<std::string>{"Battle"});
  // The living enemy stands between the ally and the dead one in the list, so the brain has to
  // skip entries and not simply take the first or last.
  EXPECT_EQ(g_made[0].entity, all[1]);
  CEventDispatcher::Get().Dispatch();
  EXPECT_EQ(words_, std::vector<int32_t>{brainword::FOUND_TARGET});
  // Fighting already: nothing more.
  Behaviors(me)->SetCurrentBehavior(new FakeBehavior(BEHAVIOR_BATTLE));
  BrainOf<CFireOnSeenBrain>(me)->Update();
  EXPECT_EQ(g_made.size(), 1u);
}

// Hearing is in metres and positions in hundredths of one: 100 + 5 x 100 = 600, with the edge
// included. The answer and the reaction are separate things: a foreign sound out of range is
// answered true and starts nothing, while the own group's sounds, and sounds during a fight, are
// answered false.
TEST_F(BrainTest, SoundsAreHeardUpToTheirRadiusPlusTheHearingRange) {
  // Hearing 5 m: a sound of radius 100 is heard up to 600 away.
  const struct {
    const char* what;
    int senderGroup;
    float distance;
    bool dangerous;
    int currentType;
    bool answer;
    std::vector<std::string> made;
  } cases[] = {
      {"at exactly R + hear x 100", 2, 600, false, BEHAVIOR_MOVE, true, {"Check"}},
      {"just beyond", 2, 601, false, BEHAVIOR_MOVE, true, {}},
      {"own group's sound", 1, 100, false, BEHAVIOR_MOVE, false, {}},
      {"while searching", 2, 100, false, BEHAVIOR_SEARCH, true, {"Search"}},
      {"while fighting", 2, 100, false, BEHAVIOR_BATTLE, false, {}},
      {"danger at the edge", 2, 600, true, BEHAVIOR_MOVE, true, {"Search"}},
      {"danger beyond", 2, 601, true, BEHAVIOR_MOVE, true, {}},
  };
  auto all = Make({SoldierXml(1, "<UnDangerousSound/><DangerousSound/>"), SoldierXml(1, ""), SoldierXml(2, "")});
  CEntity* me = all[0];
  me->Ability<CPerceptionAb>(SLOT_PERCEPTION)->defaults.hear = 5;
  me->GetPers()->position = Vec3(0, 0, 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_made.clear();
    // Each case starts from a fresh current behavior, so what an earlier case started cannot
    // decide this one.
    Behaviors(me)->SetCurrentBehavior(new FakeBehavior(c.currentType));
    PointRadius payload{Vec3(c.distance, 0, 0), 100};
    CSoundEvent sound;
    CDangerousEvent danger;
    sound.desc = danger.desc = payload;
    // One branch is cast to the base class because the two event types do not convert to each
    // other, and the conditional needs a common type.
    CEvent* event = c.dangerous ? static_cast<CEvent*>(&danger) : &sound;
    event->sender = c.senderGroup == 1 ? all[1] : all[2];
    EXPECT_EQ(me->OnEvent(event), c.answer);
    EXPECT_EQ(MadeNames(), c.made);
    if (!c.made.empty()) {
      // The behavior is sent to where the sound was, not to where the listener stands.
      EXPECT_EQ(g_made[0].point.x, c.distance);
    }
  }
}

// The word at 10.0 closes the window until 12.0, so 11.0 is dropped. Death at 11.5 ignores the
// window and opens a new one until 13.5, which drops 13.0 and lets 13.6 through.
TEST_F(BrainTest, SpeakerSaysOneWordEveryTwoSecondsButDeathAlways) {
  CEntity* me = Make({SoldierXml(1, "<Speaker/>")})[0];
  auto say = [&](float at, int32_t word) {
    GetGameClock()->current = at;
    CSpeakerEvent e;
    e.SetDesc(word);
    // A dropped word is still answered true, so the caller cannot tell from the answer whether
    // anything was heard.
    EXPECT_TRUE(me->OnEvent(&e));
  };
  say(10.0f, brainword::FOUND_TARGET);
  say(11.0f, brainword::DANGEROUS);  // dropped
  say(11.5f, brainword::DEATH);      // always, and a new window
  say(13.0f, brainword::FOUND_TARGET);  // dropped: 1.5 s after the death cry
  say(13.6f, brainword::DANGEROUS);
  EXPECT_EQ(g_played, (std::vector<std::string>{"target.wav", "death.wav", "danger.wav"}));
}

// The reach is the report's radius plus hearing: 200 + 5 x 100 = 700 just covers the enemy's
// distance of 700. Each report is answered true, whether or not it starts a battle.
TEST_F(BrainTest, AllysReportStartsBattleWithinHearing) {
  auto all = Make({SoldierXml(1, "<EnemySpotted/>"), SoldierXml(1, ""), SoldierXml(2, "")});
  CEntity* me = all[0];
  me->Ability<CPerceptionAb>(SLOT_PERCEPTION)->defaults.hear = 5;
  all[2]->GetPers()->position = Vec3(0, 0, 700);
  CEnemySpotedEvent report;
  report.SetDesc(all[2], 200);
  report.sender = all[2];  // the enemy's own report
  // The radius of 200 would reach, so it is the sender's group alone that keeps this report from
  // starting a battle.
  EXPECT_TRUE(me->OnEvent(&report));
  report.sender = all[1];
  report.desc.radius = 199;  // 699 short of 700
  EXPECT_TRUE(me->OnEvent(&report));
  EXPECT_TRUE(g_made.empty());
  report.desc.radius = 200;
  EXPECT_TRUE(me->OnEvent(&report));
  ASSERT_EQ(MadeNames(), std::vector<std::string>{"Battle"});
  EXPECT_EQ(g_made[0].entity, all[2]);
}

// The mark is kept on the corpse, not in the finder: the first brain sets it and starts its
// behavior, and the second sees the same corpse, finds the mark and stays quiet.
TEST_F(BrainTest, ACorpseIsReportedOnce) {
  auto all = Make({SoldierXml(1, "<FoundCorpse/>"), SoldierXml(1, "<FoundCorpse/>"), SoldierXml(1, "")});
  CEntity* corpse = all[2];
  Rpg(corpse).SetParamInt(RPG_HP, -1);
  // The point given to the behavior comes from the body's position, which is set apart from the
  // person's own; z = 7 shows that it was used.
  corpse->GetPers()->bodyPosition = Vec3(5, 6, 7);
  for (CEntity* e : {all[0], all[1]}) {
    Recorder(e);
    e->Ability<CPerceptionAb>(SLOT_PERCEPTION)->visible = {corpse};
    BrainOf<CFoundCorpseBrain>(e)->Update();
  }
  ASSERT_EQ(MadeNames(), std::vector<std::string>{"FoundCorpse"});
  EXPECT_EQ(g_made[0].point.z, 7);
  EXPECT_TRUE(Rpg(corpse).Param(RPG_FOUND_CORPSE).GetBool());
  CEventDispatcher::Get().Dispatch();
  // Both finders have recorders that share this vector, so a single word proves that only one of
  // them spoke.
  EXPECT_EQ(words_, std::vector<int32_t>{brainword::FOUND_CORPSE});
}

TEST_F(BrainTest, DeathRequestReplacesAnUninterruptibleBehaviorOnce) {
  CEntity* me = Make({SoldierXml(1, "<Die/>")})[0];
  Behaviors(me)->SetCurrentBehavior(new FakeBehavior(BEHAVIOR_MOVE, false));
  CDeathRequestEvent request;
  // The hits are left blank, as only their number is followed through to the maker.
  request.desc.resize(3);
  EXPECT_TRUE(me->OnEvent(&request));
  ASSERT_EQ(MadeNames(), std::vector<std::string>{"Die"});
  EXPECT_EQ(g_made[0].requestItems, 3u);
  // The old behavior is gone at once although it refuses interruption, but the new one is only
  // pending; it becomes current at the next update of the behavior ability.
  ASSERT_NE(Behaviors(me)->GetPending(), nullptr);
  EXPECT_EQ(Behaviors(me)->GetPending()->type, BEHAVIOR_DIE);
  EXPECT_EQ(Behaviors(me)->GetCurrent(), nullptr);
  // With these abilities off, a dying entity no longer moves, sees or thinks. The behavior ability
  // is not among them, since it has to run the death.
  for (int slot : {SLOT_MOVER_POST_UPDATE, SLOT_MOVER, SLOT_PERCEPTION, SLOT_BRAIN})
    EXPECT_FALSE(me->GetAbility(slot)->enabled) << slot;
  // Dying already: a second request adds nothing (its brain is asked directly,
  // as the ability is off).
  Behaviors(me)->Update();
  EXPECT_TRUE(BrainOf<CDieBrain>(me)->OnEvent(&request));
  EXPECT_EQ(g_made.size(), 1u);
}

// A hit makes the owner search and warns others; an alarm from another group makes it search too.
// Range works as for sounds: 800 + 1 x 100 = 900 covers the 850 between them, and 1 + 100 does
// not.
TEST_F(BrainTest, WanderAlarmsOnDamageAndHearsOtherGroups) {
  auto all = Make({SoldierXml(1, "<Wander/><Damage/>"), SoldierXml(1, ""), SoldierXml(2, "")});
  CEntity* me = all[0];
  me->GetPers()->position = Vec3(10, 0, 20);
  me->Ability<CPerceptionAb>(SLOT_PERCEPTION)->defaults.hear = 1;
  Recorder(all[1]);
  // Damage: a search where it stands, an alarm to all; the damage brain still counts it.
  Hit(me, 10);
  // The wander brain comes first in the description, so this count shows that it passes the damage
  // event on instead of keeping it.
  EXPECT_EQ(BrainOf<CDamageBrain>(me)->received.size(), 1u);
  ASSERT_EQ(MadeNames(), std::vector<std::string>{"Search"});
  EXPECT_EQ(g_made[0].point.z, 20);
  CEventDispatcher::Get().Dispatch();
  // The recorder sits on another entity, so the alarm went out to others and not just to the one
  // that was hit; 800 is the radius it carries.
  EXPECT_EQ(wanders_, std::vector<float>{800.0f});
  const struct {
    const char* what;
    CEntity* sender;
    float radius;
    bool answer;
    size_t made;
  } cases[] = {
      {"no sender: nothing to hear", nullptr, 800, true, 0},
      {"own group", all[1], 800, false, 0},
      {"other group out of range", all[2], 1, true, 0},
      {"other group in range", all[2], 800, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    g_made.clear();
    Behaviors(me)->SetCurrentBehavior(new FakeBehavior(BEHAVIOR_MOVE));
    all[2]->GetPers()->position = Vec3(10, 0, 20 + 850);
    CWanderEvent alarm;
    alarm.SetDesc(c.radius);
    alarm.sender = c.sender;
    EXPECT_EQ(me->OnEvent(&alarm), c.answer);
    EXPECT_EQ(g_made.size(), c.made);
  }
}

TEST_F(BrainTest, DeathFromOneDescriptionSpeaksAndCarriesTheHit) {
  CEntity* me = Make({SoldierXml(1, "")})[0];
  Recorder(me);
  DamageDesc hit;
  hit.hitBone = 4;
  hit.direction = Vec3(0, 1, 0);
  hit.impulse = 12;
  RequestEntityDeathFromDesc(me, hit);
  // A null entity is accepted and queues nothing; the counts of one word and one request below
  // cover this call as well.
  RequestEntityDeathFromDesc(nullptr, hit);
  CEventDispatcher::Get().Dispatch();
  EXPECT_EQ(words_, std::vector<int32_t>{brainword::DEATH});
  ASSERT_EQ(deaths_.size(), 1u);
  ASSERT_EQ(deaths_[0].size(), 1u);
  EXPECT_EQ(deaths_[0].front().hitBone, 4);
  EXPECT_EQ(deaths_[0].front().impulse, 12);
}

// A level trigger's kill (and a crushing platform's, a brain's whose model is
// gone) asks for the death of the person's entity: the person cries its death
// cry, and its death request carries the last hit the person took.
TEST_F(BrainTest, ScriptedKillCries) {
  // The speaker brain is needed here: the death word is only an event, and this brain turns it
  // into the sound file checked below.
  CEntity* me = Make({SoldierXml(1, "<Speaker/>")})[0];
  Recorder(me);
  PersonDeathHit last;
  last.bone = 3;
  last.point = Vec3(10, 100, 0);
  last.direction = Vec3(0, 0, 1);
  last.strength = 500;
  // The hit is stored on the person, and the request that follows is given nothing but the
  // person's index, so this is its one source for bone, direction and strength. The strength comes
  // out as the impulse, 500.
  WriteDeathHit(*me->GetPers(), last);
  EXPECT_TRUE(RequestEntityDeath(me->GetPersIndex()));
  EXPECT_FALSE(RequestEntityDeath(me->GetPersIndex() + 50)) << "no entity there";
  CEventDispatcher::Get().Dispatch();
  EXPECT_EQ(g_played, std::vector<std::string>{"death.wav"});
  ASSERT_EQ(deaths_.size(), 1u);
  ASSERT_EQ(deaths_[0].size(), 1u);
  EXPECT_EQ(deaths_[0].front().hitBone, 3);
  EXPECT_EQ(deaths_[0].front().direction.z, 1);
  EXPECT_EQ(deaths_[0].front().impulse, 500);
}

}  // namespace
}  // namespace entitytest
