// The spine and robot brains, the robot's behaviors and the attack from cover
// on the test figure: the upper-body aim point, the robot's head, its frozen
// wait for the hero's orders behind a fake lock and command screen, its fight,
// and the cover points the attack from cover takes, frees and leaves.
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Entity/Ability/AnimationAb.h"
#include "Entity/Ability/PerceptionAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/BattleBehaviors.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Brain/BrainSupport.h"
#include "Entity/Brain/HelicopterDieBrain.h"
#include "Entity/Brain/MarkerBrain.h"
#include "Entity/Brain/SpineRobotBrains.h"
#include "Entity/Brain/Turret/TurretBrains.h"
#include "Entity/CoverAttackBehavior.h"
#include "Entity/Factories.h"
#include "Entity/MPBehavior.h"
#include "Entity/Misc/AIObjInteractive.h"
#include "Entity/PlayerBehaviors.h"
#include "Entity/Save/EntitySave.h"
#include "Entity/TeamMateBehavior.h"
#include "Entity/Misc/AnimationHelper/AnimationHelper.h"
#include "Entity/Misc/SpecAIObject.h"
#include "Entity/RobotBehaviors.h"
#include "Entity/WalkBehaviors.h"
#include "Misc/HandheldLinks.h"
#include "Misc/Services.h"
#include "Platform/MsRand.h"
#include "persons/PersAnimController.h"
#include "persons/WayPoint.h"
#include "tests/ScopedServices.h"
#include "tests/entity/AnimFigure.h"

namespace entitytest {
namespace {

// Degrees to radians (pi / 180), for the tables that give angles in degrees: 45 * kDeg is about
// 0.785.
constexpr float kDeg = 0.017453292f;

// Stay clip 3; cover type "wall": attack clip 4 ahead (15 m, 30 degrees each
// side), idle clip 5; "far" reaches 150 m; "exitwall" is "wall" with an attack
// clip that leaves cover.
constexpr const char* kUnitXml = R"(<entity group="1">
  <RpgAb WayPointGroup="0" SPINE_Factor="500" SPINE_Optimal="500" Robot_LookAtAngle="20"/>
  <AnimationAb><mapping>
    <nowpn><stay><s id="3"/></stay></nowpn>
    <avtomat>
      <stay><s id="3"/></stay>
      <cover_attack>
        <wall><attack><front angle="30" distance_far="15"><a id="4"/></front></attack><stay><i id="5"/></stay></wall>
        <far><attack><front angle="30" distance_far="150"><a id="4"/></front></attack></far>
        <exitwall><attack><front angle="30" distance_far="15"><a id="4" exit="1"/></front></attack><stay><i id="5"/></stay></exitwall>
      </cover_attack>
    </avtomat>
  </mapping></AnimationAb></entity>)";

// Stands in for the lock's mini-game. Show() moves it to WAITING, and Update() reports the lock as
// done only once a test has set `state` to UNLOCKED by hand, so the test decides in which step the
// lock is solved.
class FakeLock : public CodeLock {
 public:
  int32_t GetState() const override { return state; }
  void Show() override { ++shown, state = WAITING; }
  void Hide() override { ++hidden; }
  bool Update(float) override { return state == UNLOCKED; }
  int32_t state = CLOSED;
  int shown = 0, hidden = 0;
};

// A command screen whose next command is chosen by the test through `command`. The switches are
// plain storage: a test can read what the behavior put there on opening and change a switch before
// it sends a command.
class FakeScreen : public CRobotInterface {
 public:
  void Close() override { ++closed; }
  // `c` is written on each call, also with 0, which the behavior takes as no command yet.
  void Update(float, int32_t& c) override {
    ++updates;
    c = command;
  }
  void SetSwitch1(bool on) override { s1 = on; }
  void SetSwitch2(bool on) override { s2 = on; }
  void SetSwitch3(bool on) override { s3 = on; }
  bool GetSwitch1() const override { return s1; }
  bool GetSwitch2() const override { return s2; }
  bool GetSwitch3() const override { return s3; }
  int32_t command = 0;
  int closed = 0, updates = 0;
  bool s1 = false, s2 = false, s3 = false;
};

// Common ground of the tests below. Cast() fills the manager with units and the hero and must come
// first, Cover() adds the level's cover points on demand, and Step() runs a single behavior by
// hand. Tests that loop over a table call Recast() at the end of a round, so that the next Cast()
// starts from an empty person table.
class SpecialUnitsTest : public FigureTest {
 protected:
  // Waiting events go first, then the global pointer to the markers is cleared before the markers
  // themselves are freed, so that nothing can reach them through g_Game in between.
  void TearDown() override {
    CEventDispatcher::Get().DeleteAll();
    g_Game.aiObjects = nullptr;
    markers_.reset();
    FigureTest::TearDown();
  }
  // `count` units of group 1 at z 0 facing +z, 100 apart along x, without movers,
  // and the player (group 0) at `heroAt`.
  std::vector<CEntity*> Cast(int count, const Vec3& heroAt = Vec3(0, 0, 600)) {
    // The units are added before the hero, so unit i has entity index i. The saved game tests
    // count on this when they fetch the units again with GetEntity(0) and GetEntity(1) after a
    // load.
    std::vector<int32_t> index;
    for (int i = 0; i < count; ++i) {
      const std::string name = "unit" + std::to_string(i);
      TestDir::Write("persons/" + name + ".xml", kUnitXml);
      index.push_back(Add(FigurePerson(name)));
    }
    TestDir::Write("persons/mhero.xml", "<entity group=\"0\"><RpgAb/></entity>");
    const int32_t hero = Add(MakePerson("persons/hero.per", 0));
    Make(hero);
    // No way points are left over, which the robot battle test needs: a robot that has lost its
    // enemy must find nowhere to attack from.
    g_WayPoints.clear();
    // Set after Make(), because a clock set earlier would be replaced. The 0.1 s frame is the base
    // of the expected numbers below: a speed of 500 a second gives a step of 50.
    GetGameClock()->current = 10.0f;
    GetGameClock()->frameDelta = 0.1f;  // a new manager makes a new clock
    std::vector<CEntity*> out;
    for (int32_t i : index) {
      CEntity* e = manager_->GetEntity(i);
      e->DeleteAbility(SLOT_MOVER);
      Place(e, Vec3(float(i) * 100.0f, 0, 0));
      // A yaw of -pi/2 faces +z in this engine, so +pi/2 faces -z. The hero's yaw in the frozen
      // robot tests is built on the same rule.
      e->GetPers()->yaw = -HALF_PI_F;
      e->GetPers()->trackA.endState = 1;
      out.push_back(e);
    }
    Place(Hero(), heroAt);
    return out;
  }
  // A table case's cast and cover points go before the next are made.
  void Recast() {
    // The global pointers are cleared before their objects are freed. Attacks held on the stack in
    // the table loops outlive this call, so their destructors run with g_Game.aiObjects null and
    // not pointing at freed markers. The new person table makes the next cast start at index 0
    // again.
    g_Game.aiObjects = nullptr;
    markers_.reset();
    g_Game.entityManager = nullptr;
    manager_.reset();
    table_ = PersonTable();
  }
  CEntity* Hero() const { return manager_->GetPlayer(); }
  // Moves the key bones together with the person, as a straight column with bone k 20 * k above
  // the ground: bone 4 stands at 80, bone 10 at 200. Setting the position alone would leave the
  // bones at the old place.
  static void Place(CEntity* e, const Vec3& at) {
    Person* p = e->GetPers();
    p->position = at;
    for (int k = 0; k < 11; ++k) p->keyBonePositions[k] = at + Vec3(0, 20.0f * float(k), 0);
  }
  static CRpgAb* Rpg(const CEntity* e) { return e->Ability<CRpgAb>(SLOT_RPG); }
  // Sets the flag and the weapon group together. "avtomat" is the mapping of kUnitXml that holds
  // the cover attack clips.
  static void Arm(CEntity* e) {
    Rpg(e)->armed = true;
    Rpg(e)->SetWeaponGroup("avtomat");
  }
  // Writes the list of visible entities directly, so a test can grant or take away sight without
  // building a view frustum. A null target leaves the list empty: the entity sees nobody.
  static void Sees(CEntity* e, CEntity* target) {
    auto& visible = e->Ability<CPerceptionAb>(SLOT_PERCEPTION)->visible;
    visible.clear();
    if (target) visible.push_back(target);
  }
  // Looks a parameter up by the name used in the XML and returns a reference, so a Set call on the
  // result changes this entity's own value.
  static CVar& Param(CEntity* e, const char* name) { return Rpg(e)->Param(RpgParamMap().at(name)); }
  AIObjCoverPoint* Cover(const Vec3& at, const std::string& name = "wall") {
    // The marker manager is made with the first cover point, so a test that places none runs with
    // g_Game.aiObjects null. Tests that need markers but no usable cover call Cover() with a point
    // far away just to get the manager.
    if (!markers_) {
      markers_ = std::make_unique<SpecAIObjectsManager>();
      g_Game.aiObjects = markers_.get();
    }
    // Handed over to markers_ below; the tests keep the raw pointer to read `occupied` and `id`
    // and don't delete it.
    auto* c = new AIObjCoverPoint();
    c->position = at;
    c->angles = Vec3(0, -HALF_PI_F, 0);  // its attack sector faces +z
    c->name = name;
    markers_->Add(c);
    return c;
  }
  // One step of the behavior 0.1 s later, its events delivered.
  static bool Step(CBehavior& b) {
    // The clock moves before the update, so timers in the behavior see the new time. Events are
    // dispatched after it, so whatever the behavior sent has arrived when the test checks. The
    // result is the behavior's own: true means it has finished.
    GetGameClock()->current += 0.1f;
    const bool done = b.Update();
    CEventDispatcher::Get().Dispatch();
    return done;
  }

  // Owns the level's markers; g_Game.aiObjects is a plain pointer to the same object and has to be
  // cleared before this is reset.
  std::unique_ptr<SpecAIObjectsManager> markers_;
};

// ---- spine ------------------------------------------------------------------------

TEST_F(SpecialUnitsTest, TheSpineFollowsATargetInFrontAtASpeedSetByItsDistance) {
  struct Case {
    const char* what;
    float degrees, distance, factor;
    bool armed;
    bool aiming;
    // Speed times 0.1 s. At the optimal distance of 500 the speed is the factor: 500 * 0.1 = 50.
    // At 1000 it is scaled by 1000 / 500 to 1000 a second, so 100. A factor of 50 is raised to 100
    // a second, so 10. The unarmed unit is also 1000 away but gets 50: without a weapon the
    // distance does not scale the speed.
    float step;  // of the aim point in the 0.1 s frame
  } cases[] = {
      {"45 degrees off: follows at the factor", 45, 500, 500, true, true, 50},
      {"46 degrees off: rests", 46, 500, 500, true, false, 0},
      {"twice the optimal distance: twice the speed", 30, 1000, 500, true, true, 100},
      {"a slow factor: at least 100 a second", 30, 500, 50, true, true, 10},
      {"unarmed: follows at the factor without aiming", 30, 1000, 500, false, false, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CEntity*> cast = Cast(2);
    CEntity* unit = cast[0];
    CEntity* enemy = cast[1];
    enemy->hostilityGroup = 2;
    // The unit faces +z, so the sine goes to x and the cosine to z: 45 degrees at 500 puts the
    // enemy at about (353.6, 0, 353.6).
    const float a = c.degrees * kDeg;
    Place(enemy, Vec3(c.distance * std::sin(a), 0, c.distance * std::cos(a)));
    Rpg(unit)->armed = c.armed;
    Param(unit, "SPINE_Factor").SetFloat(c.factor);
    auto* eyes = unit->Ability<CPerceptionAb>(SLOT_PERCEPTION);
    eyes->SetTarget(enemy);
    // Has to follow Place() and SetTarget(), since the check below uses the positions of this
    // case. The assertion makes sure the enemy is in view in each row, so the aim point that rests
    // at 46 degrees does so because of the angle and not because the target is unseen.
    eyes->BuildViewFrustum();
    ASSERT_TRUE(eyes->CheckVisibility(enemy));
    auto* anim = unit->Ability<CAnimationAb>(SLOT_ANIMATION);
    anim->PlayAnimationDesc(SoldierChooser()->PickStayAnim(unit), true);

    CSpineBrain spine;
    spine.Attach(unit);
    spine.Update();
    const Vec3 rest(0, 80, 500);  // 500 ahead of the unit at the origin, 80 up
    // The aim point starts at rest, so after a single update its distance from rest is exactly the
    // length of that step.
    EXPECT_NEAR((spine.currentAim - rest).Length(), c.step, 0.01f);
    EXPECT_EQ(spine.aiming, c.aiming);
    const Person* p = unit->GetPers();
    // What the brain worked out is passed on through the person: the aim point in both cases, but
    // the target's person index only while aiming and -1 otherwise. An unarmed unit therefore
    // moves its aim point and still reports no target.
    EXPECT_EQ(Vec3(p->spineAimPoint), spine.currentAim);
    EXPECT_EQ(p->spineAim, c.aiming ? 1 : 0);
    EXPECT_EQ(p->spineTarget, c.aiming ? enemy->GetPersIndex() : -1);
    // The point goes back to rest when the target moves behind the unit.
    Place(enemy, Vec3(0, 0, -500));
    // The point is at most 100 from rest here, so 40 updates bring it home at any speed of 2.5 a
    // frame or more. Further updates must leave it there and not overshoot.
    for (int i = 0; i < 40; ++i) spine.Update();
    EXPECT_NEAR((spine.currentAim - rest).Length(), 0.0f, 0.01f);
    EXPECT_TRUE(spine.localMode);
    EXPECT_FALSE(spine.aiming);
    EXPECT_EQ(p->spineTarget, -1);
    Recast();
  }
}

// ---- robot brain ---------------------------------------------------------------------

constexpr int32_t HEAD_MODEL = FIGURE_MODEL + 1;

// The robot's figure with a head bone (index 2, a child of the hip) and a
// controller whose bones all stand at the identity; the head target at
// `degrees` off the head's forward axis (the head frame turned a quarter about z).
class RobotHead {
 public:
  // Builds a three-bone model in its own slot beside the figure's model and points the person at
  // it. Without a head the third bone is still there under another name, so the skeleton differs
  // in nothing but the name by which the head is looked up.
  RobotHead(CEntity* robot, bool withHead) : person_(robot->GetPers()) {
    auto m = std::make_unique<Model>();
    m->loaded = 1;
    m->bones.resize(3);
    m->bones[0].name = "Bip01";
    m->bones[1].name = "tag_origin";
    m->bones[2].name = withHead ? "Bip01 Head" : "Bip01 Neck";
    m->bones[2].parentIndex = 0;
    m->boneCount = 3;
    m->boneOrder = {0, 1, 2};
    // Taken before the move, since `m` is empty afterwards and the controller needs the address.
    // g_Models owns the model from the next line on.
    model_ = m.get();
    g_Models.models[HEAD_MODEL] = std::move(m);
    controller_.model = model_;
    controller_.person = person_;
    controller_.boneCapacity = 3;
    // Identity matrices mean that whatever the brain writes to the head bone shows up as a pure
    // rotation, which the test can compare with a sine and a cosine.
    controller_.worldMatrices.assign(3, Identity());
    controller_.localMatrices.assign(3, Identity());
    controller_.skinMatrices.Allocate(3);
    person_->modelIndex = HEAD_MODEL;
    person_->animController = &controller_;
  }
  // The person is detached from the controller and given its old model back before the model is
  // freed. It writes to the person, so this object has to go before the cast does.
  ~RobotHead() {
    person_->animController = nullptr;
    person_->modelIndex = FIGURE_MODEL;
    g_Models.models[HEAD_MODEL].reset();
  }
  static D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
  }
  // Where a target must stand (its person position) to be `degrees` off.
  static Vec3 TargetAt(const Vec3& robot, float degrees) {
    // In the head's frame the angle a = pi/2 - atan2(dz, 80): the target 80
    // above the robot's person height and dz along z.
    const float a = degrees * kDeg;
    // The inverse of the angle formula above. For 60 degrees dz = 80 * tan(30) = 46.2, in front of
    // the robot; for 101 degrees dz = 80 * tan(-11) = -15.6, slightly behind it; 90 degrees would
    // be straight above.
    return robot + Vec3(0, 0, 80.0f * std::tan(HALF_PI_F - a));
  }
  PersAnimController controller_;

 private:
  Person* person_;
  Model* model_ = nullptr;
};

TEST_F(SpecialUnitsTest, TheRobotHeadEasesTowardItsTargetAndBackToRestBeyond100Degrees) {
  struct Case {
    const char* what;
    bool head, controller;
    float degrees, start, expected;
    bool handled;  // the ping goes on to others (false) in every case but a missing watched entity
  } cases[] = {
      {"60 degrees: a tenth of the way in a 0.1 s frame", true, true, 60, 0, 0.1f * 60 * kDeg, false},
      {"101 degrees: back toward 0", true, true, 101, 0.5f, 0.45f, false},
      {"no head bone: the head stays", false, true, 60, 0.5f, 0.5f, false},
      {"no controller: the head stays", true, false, 60, 0.5f, 0.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CEntity*> cast = Cast(2);
    CEntity* robot = cast[0];
    CEntity* enemy = cast[1];
    auto head = std::make_unique<RobotHead>(robot, c.head);
    // Taken away after RobotHead has installed it, so this row differs from the first in the
    // missing controller; the destructor's own reset to null does no harm.
    if (!c.controller) robot->GetPers()->animController = nullptr;
    Place(enemy, RobotHead::TargetAt(Vec3(0, 0, 0), c.degrees));
    robot->Ability<CPerceptionAb>(SLOT_PERCEPTION)->SetTarget(enemy);
    CRobotBrain brain;
    brain.Attach(robot);
    brain.headAngle = c.start;
    CPingEvent ping;
    // The head is moved by the ping event; the brain's Update() is not called in this test at all.
    EXPECT_EQ(brain.OnEvent(&ping), c.handled);
    EXPECT_NEAR(brain.headAngle, c.expected, 1e-4f);
    if (c.head && c.controller) {
      // The head's animated bone turned about x by the new angle.
      const D3DXMATRIX& bone = head->controller_.localMatrices[2];
      // The bone started as the identity, so these are the entries of the turn itself.
      // D3DXMatrixRotationX(a) has +sin(a) in _23, so the minus sign here means a turn by the
      // negative of headAngle in that convention.
      EXPECT_NEAR(bone._22, std::cos(brain.headAngle), 1e-5f);
      EXPECT_NEAR(bone._23, -std::sin(brain.headAngle), 1e-5f);
    }
    // With nothing to watch the ping counts as handled and goes no further, while an event of
    // another type is passed on.
    robot->Ability<CPerceptionAb>(SLOT_PERCEPTION)->SetTarget(nullptr);
    EXPECT_TRUE(brain.OnEvent(&ping)) << "nothing watched";
    CSpeakerEvent other;
    EXPECT_FALSE(brain.OnEvent(&other));
    // Before Recast(), because the destructor still writes to the robot's person.
    head.reset();
    Recast();
  }
}

// A stamina of -1 is the exhausted state. Brain, behaviors and dispatcher run in the order of a
// frame, and the brain meets the same condition again in each of them, so the test shows that it
// does not ask for a second behavior while the first is running.
TEST_F(SpecialUnitsTest, AnExhaustedRobotFreezesOnceAndASeenEnemyStartsOneFight) {
  std::vector<CEntity*> cast = Cast(2);
  CEntity* robot = cast[0];
  CEntity* enemy = cast[1];
  enemy->hostilityGroup = 2;
  std::vector<int32_t> said;
  // A second brain on the robot that notes the words of speaker events, so the test can tell how
  // often the robot spoke and that it kept silent while frozen.
  RecordingBrain* ears = Brain(robot->GetPersIndex());
  ears->onEvent = [&](CEvent* e) {
    if (e->type == EVENT_SPEAKER) said.push_back(static_cast<CSpeakerEvent*>(e)->desc);
  };
  CRobotBrain brain;
  brain.Attach(robot);
  CBehaviorAb* behaviors = BehaviorsOf(robot);
  FakeScreen* screen = nullptr;
  // The frozen behavior asks this service for its screen. The lambda keeps the address of the last
  // one made, which proves below that the behavior did ask.
  ScopedService<decltype(g_App.handheld.makeRoboTankScreen)> screens(g_App.handheld.makeRoboTankScreen, [&] {
    screen = new FakeScreen();
    return static_cast<CRobotInterface*>(screen);
  });

  Rpg(robot)->Param(RPG_STAMINA).SetInt(-1);
  Sees(robot, enemy);
  const CBehavior* frozen = nullptr;
  for (int frame = 0; frame < 5; ++frame) {
    brain.Update();
    behaviors->Update();
    CEventDispatcher::Get().Dispatch();
    // Remembers the first behavior that became current; the comparison by address then shows that
    // later frames did not swap it for another one of the same class.
    if (!frozen) frozen = behaviors->GetCurrent();
    EXPECT_EQ(behaviors->GetCurrent(), frozen) << "frame " << frame;
  }
  ASSERT_NE(frozen, nullptr);
  EXPECT_EQ(frozen->type, BEHAVIOR_ROBOT_FROZEN);
  EXPECT_FALSE(frozen->interruptible);
  EXPECT_TRUE(said.empty());
  // The address check alone would miss a start that was logged and dropped, so the log is counted
  // as well. Each search resumes one character after the last hit.
  const std::string log = LogText();
  size_t rows = 0;
  for (size_t at = log.find("behavior CRobotFrozenBehavior"); at != std::string::npos;
       at = log.find("behavior CRobotFrozenBehavior", at + 1))
    ++rows;
  EXPECT_EQ(rows, 1u);
  EXPECT_NE(screen, nullptr);

  // Out of the frozen state, an enemy in view starts one fight, with "foundtarget".
  behaviors->ClearCurrent();
  // The frozen behavior cannot be interrupted, so it had to be cleared by hand, and the stamina
  // has to be restored too or the brain would freeze the robot again instead of starting a fight.
  Rpg(robot)->Param(RPG_STAMINA).SetInt(100);
  for (int frame = 0; frame < 3; ++frame) {
    brain.Update();
    behaviors->Update();
    CEventDispatcher::Get().Dispatch();
  }
  auto* fight = dynamic_cast<CRobotBattleBehavior*>(behaviors->GetCurrent());
  ASSERT_NE(fight, nullptr);
  EXPECT_EQ(fight->target.Resolve(), enemy);
  // One word after three frames with the same enemy in view: the sighting is announced when the
  // fight starts and not repeated while it goes on.
  EXPECT_EQ(said, std::vector<int32_t>{brainword::FOUND_TARGET});
}

// ---- frozen robot ----------------------------------------------------------------------

class FrozenRobotTest : public SpecialUnitsTest {
 protected:
  void SetUp() override {
    SpecialUnitsTest::SetUp();
    robot = Cast(1, Vec3(0, 0, 300))[0];
    // The hero stands 300 along +z, so he has to look toward -z. Near him means both close and
    // facing the robot, and with this start both hold until a test moves or turns him.
    Hero()->GetPers()->yaw = HALF_PI_F;  // facing -z, toward the robot
    Rpg(robot)->Param(RPG_STAMINA).SetInt(-1);
  }
  // The frozen behavior with recording makers of its screen and lock.
  std::unique_ptr<CRobotFrozenBehavior> Freeze() {
    // The test owns the behavior and steps it itself; it is not given to the robot's behavior
    // ability. The entity is set before Activate(), which gets no other link to the robot.
    auto b = std::make_unique<CRobotFrozenBehavior>();
    b->SetEntity(robot);
    b->Activate();
    return b;
  }
  CEntity* robot = nullptr;
  // The last screen and lock handed out by the makers below. The behavior works with the same
  // objects; the test just looks at them and sets their next answer.
  FakeScreen* screen = nullptr;
  FakeLock* lock = nullptr;
  // One entry for each lock requested, so its size tells how many locks were made, and an empty
  // list that none was.
  std::vector<uint32_t> lockCodes;
  // The makers are declared after the fields they write through `this`, so they are destroyed
  // before them.
  ScopedService<decltype(g_App.handheld.makeRoboTankScreen)> screenMaker{g_App.handheld.makeRoboTankScreen, [this] {
                                                     screen = new FakeScreen();
                                                     return static_cast<CRobotInterface*>(screen);
                                                   }};
  ScopedService<decltype(g_App.handheld.makeRobotLock)> lockMaker{
      g_App.handheld.makeRobotLock, [this](float a, float b, uint32_t code) {
        // Checked inside the maker, so these two arguments are verified for each lock of each
        // test. EXPECT_EQ compares floats exactly, with no tolerance.
        EXPECT_EQ(a, 0.2f);
        EXPECT_EQ(b, 1.0f);
        lockCodes.push_back(code);
        lock = new FakeLock();
        return static_cast<CodeLock*>(lock);
      }};
};

// Both limits belong to the near side: 450 and 30 degrees still count, 451 or 31 do not, and
// either one failing is enough. The angle is measured from the hero's view direction to the robot
// at the origin; the robot's own yaw plays no part in the table.
TEST_F(FrozenRobotTest, TheHeroIsNearWithin450AndFacingWithin30Degrees) {
  auto frozen = Freeze();
  struct Case {
    const char* what;
    float distance, degrees;
    bool near;
  } cases[] = {
      {"exactly 450 and 30 degrees", 450, 30, true},
      {"close, facing it", 100, 0, true},
      {"451 away", 451, 0, false},
      {"31 degrees off", 300, 31, false},
      {"30 degrees off the other way", 300, -30, true},
  };
  for (const Case& c : cases) {
    Place(Hero(), Vec3(0, 0, c.distance));
    // HALF_PI_F looks straight at the robot, and the row's angle is added to that, so 30 and -30
    // turn him the same amount to either side.
    Hero()->GetPers()->yaw = HALF_PI_F + c.degrees * kDeg;
    EXPECT_EQ(frozen->IsHeroNear(), c.near) << c.what;
  }
}

// A menu code of -1 stands for no code. The first step makes the screen, the second runs it, and
// commands 1 to 3 each end the behavior with the stamina back at 100. Command 1 sends a death
// request on top, and command 3 also writes the switches back to the robot.
TEST_F(FrozenRobotTest, WithoutACodeTheScreenOpensAtOnceAndCommandsEndTheWait) {
  struct Case {
    const char* what;
    int32_t command;
    bool finished, death;
    int32_t group;  // the robot's hostility group afterwards
  } cases[] = {
      {"no command yet", 0, false, false, 1},
      {"command 1: restored, then dead", 1, true, true, 1},
      {"command 2: restored", 2, true, false, 1},
      {"command 3: restored, the switches applied", 3, true, false, 2},
  };
  std::vector<int32_t> seen;
  RecordingBrain* ears = Brain(robot->GetPersIndex());
  ears->onEvent = [&](CEvent* e) { seen.push_back(e->type); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The rounds share one robot, and the commands change its default state, hostility group and
    // stamina, so these are set back before each round. Otherwise the round after command 3 would
    // start in group 2.
    Param(robot, "Robot_MenuCode").SetInt(-1);
    Param(robot, "Robot_DefaultState").SetInt(0);
    robot->hostilityGroup = 1;
    Rpg(robot)->Param(RPG_STAMINA).SetInt(-1);
    seen.clear();
    auto frozen = Freeze();
    EXPECT_FALSE(Step(*frozen));  // the screen is made
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(lockCodes.empty());
    EXPECT_TRUE(screen->s1 && screen->s2 && screen->s3);  // default state 0, warnings, other group than the hero
    // Switch 1 came up on for default state 0; turned off, command 3 must store default state 1.
    // The other two switches stay on. The rows without command 3 change the switch too, but keep
    // the robot's group.
    screen->s1 = false;
    screen->command = c.command;
    EXPECT_EQ(Step(*frozen), c.finished);  // the hero is near: the screen runs in the same update
    EXPECT_EQ(screen->updates, 1);
    // The stamina is restored exactly when the wait ends. Without a command it stays at -1 and the
    // robot remains exhausted.
    EXPECT_EQ(Rpg(robot)->Param(RPG_STAMINA).GetInt(), c.finished ? 100 : -1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), int32_t(EVENT_DEATH_REQUEST)), c.death ? 1 : 0);
    EXPECT_EQ(robot->hostilityGroup, c.group);
    if (c.command == 3) {
      EXPECT_EQ(Param(robot, "Robot_DefaultState").GetInt(), 1);
    }
    // The round without a command also checks the way back: with the hero out of range the screen
    // is closed, yet the behavior goes on. He is then put back at 300, because the next rounds
    // share him and expect him to be near.
    if (!c.finished) {
      // The hero walks away: the screen closes and the robot waits again.
      Place(Hero(), Vec3(0, 0, 2000));
      EXPECT_FALSE(Step(*frozen));
      EXPECT_EQ(frozen->state, CRobotFrozenBehavior::WAITING);
      EXPECT_EQ(screen->closed, 1);
      Place(Hero(), Vec3(0, 0, 300));
    } else {
      EXPECT_EQ(screen->closed, 1);
    }
  }
}

// The lock goes through one stage a step: made with the code 592, shown, running, solved. In the
// step that solves it the behavior drops the lock and already runs the screen once, so the hero
// does not have to come near a second time.
TEST_F(FrozenRobotTest, ASolvedLockClearsTheCodeSoLaterScreensOpenWithoutIt) {
  Param(robot, "Robot_MenuCode").SetInt(592);
  auto frozen = Freeze();
  EXPECT_FALSE(Step(*frozen));
  EXPECT_EQ(lockCodes, std::vector<uint32_t>{592});
  EXPECT_FALSE(Step(*frozen));
  EXPECT_EQ(frozen->state, CRobotFrozenBehavior::LOCK_SHOWN);
  EXPECT_EQ(lock->shown, 1);
  EXPECT_FALSE(Step(*frozen));  // the mini-game runs
  EXPECT_EQ(frozen->state, CRobotFrozenBehavior::LOCK_SHOWN);
  // Stands for the player winning the mini-game; the fake's Update() reports it in the next step.
  // The test does not touch `lock` after that step, in which the behavior lets go of it.
  lock->state = CodeLock::UNLOCKED;
  EXPECT_FALSE(Step(*frozen));
  EXPECT_EQ(frozen->state, CRobotFrozenBehavior::SCREEN);
  EXPECT_EQ(frozen->lock, nullptr);
  EXPECT_EQ(screen->updates, 1);
  // Clearing the code has to change the parameter in each of its forms, since other readers may
  // ask for the text or the float. As a bool it is still true, because -1 is not zero: the bool
  // form cannot tell whether a code is set.
  const CVar& code = Param(robot, "Robot_MenuCode");
  EXPECT_EQ(code.GetInt(), -1);
  EXPECT_EQ(code.GetString(), "-1");
  EXPECT_EQ(code.GetFloat(), -1.0f);
  EXPECT_TRUE(code.GetBool());

  // A new behavior on the same robot. The cleared code lives in the robot's parameters and not in
  // the first behavior, so this one reaches the screen in two steps and asks for no second lock.
  auto again = Freeze();
  EXPECT_FALSE(Step(*again));
  EXPECT_FALSE(Step(*again));
  EXPECT_EQ(again->state, CRobotFrozenBehavior::SCREEN);
  EXPECT_EQ(lockCodes.size(), 1u);
}

TEST_F(SpecialUnitsTest, WithoutAScreenTheFrozenRobotWaitsAndSaysSoOnce) {
  CEntity* robot = Cast(1, Vec3(0, 0, 300))[0];
  Hero()->GetPers()->yaw = HALF_PI_F;
  Param(robot, "Robot_MenuCode").SetInt(-1);
  // An empty maker stands for a game without this screen. The behavior must keep waiting and
  // report the missing service instead of calling it.
  ScopedService<decltype(g_App.handheld.makeRoboTankScreen)> none(g_App.handheld.makeRoboTankScreen, nullptr);
  // Two separate behaviors of four steps each, so the single log line below is proven to hold
  // across behaviors and not just within one.
  for (int round = 0; round < 2; ++round) {
    CRobotFrozenBehavior frozen;
    frozen.SetEntity(robot);
    frozen.Activate();
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(Step(frozen));
  }
  const std::string log = LogText();
  const size_t first = log.find("Not wired yet: handheld.makeRoboTankScreen");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("Not wired yet: handheld.makeRoboTankScreen", first + 1), std::string::npos);
}

// ---- robot battle ---------------------------------------------------------------------

TEST_F(SpecialUnitsTest, TheRobotFiresAtAVisibleEnemyTurnsWhenItIsOffAndPlansWhenItIsLost) {
  // Made by the factory without parameters, the fight has no target, and its first update must
  // report it as finished.
  std::unique_ptr<CBehavior> made(CBehaviorFactory::Get().Create("RobotBattle", nullptr));
  std::vector<CEntity*> cast = Cast(2);
  CEntity* robot = cast[0];
  CEntity* enemy = cast[1];
  enemy->hostilityGroup = 2;
  ASSERT_NE(made, nullptr);
  made->SetEntity(robot);
  EXPECT_TRUE(made->Update()) << "no target";

  Place(enemy, Vec3(0, 0, 800));
  Sees(robot, enemy);
  Arm(robot);
  auto fight = std::make_unique<CRobotBattleBehavior>(enemy);
  fight->SetEntity(robot);
  fight->Activate();
  robot->GetPers()->trackA.endState = 0;
  EXPECT_FALSE(Step(*fight));
  EXPECT_EQ(fight->state, CRobotBattleBehavior::ATTACK);
  // Clip 3 is the stay clip of both weapon mappings in kUnitXml: the robot fires from its standing
  // pose.
  EXPECT_EQ(CurrentClip(robot), 3);
  EXPECT_EQ(robot->Ability<CPerceptionAb>(SLOT_PERCEPTION)->target, enemy);

  // 40 degrees off, more than its look-at angle of 20: it turns.
  Place(enemy, Vec3(800 * std::sin(40 * kDeg), 0, 800 * std::cos(40 * kDeg)));
  // The enemy is still in the visible list, so the angle alone sends the robot from firing to
  // turning. The turn is done by a look-at behavior that the fight owns.
  EXPECT_FALSE(Step(*fight));
  EXPECT_EQ(fight->state, CRobotBattleBehavior::LOOKAT);
  ASSERT_NE(fight->lookAt, nullptr);
  EXPECT_EQ(fight->lookAt->target, enemy);

  // Lost from view while firing: back to planning, and without a way point
  // to attack from, the fight is over.
  Place(enemy, Vec3(0, 0, 800));
  // Forced back to firing, so the loss of sight is tested from that state without first playing
  // the turn to its end.
  fight->state = CRobotBattleBehavior::ATTACK;
  Sees(robot, nullptr);
  // It takes two steps: the first drops to NOTHING and is not finished yet, the second plans,
  // finds no way point because Cast() cleared them, and ends the fight.
  EXPECT_FALSE(Step(*fight));
  EXPECT_EQ(fight->state, CRobotBattleBehavior::NOTHING);
  EXPECT_TRUE(Step(*fight));
  // Ending the fight must also clear the target it gave to the perception ability, or the robot
  // would go on watching an enemy it no longer fights.
  fight.reset();
  EXPECT_EQ(robot->Ability<CPerceptionAb>(SLOT_PERCEPTION)->target, nullptr);

  // A dead target ends it at once.
  CRobotBattleBehavior late(enemy);
  late.SetEntity(robot);
  // The enemy dies after the behavior was made, so this has to be noticed in the step and cannot
  // be caught in the constructor.
  Rpg(enemy)->SetParamFloat(RPG_HP, 0);
  EXPECT_TRUE(Step(late));
}

// ---- cover attack ------------------------------------------------------------------------

TEST_F(SpecialUnitsTest, TheZeroSearchPointSearches50000AroundThePersonAnyOther500AroundIt) {
  // The radius depends on the search point: (0, 0, 0) stands for no point given and searches 50000
  // around the person, while another point searches 500 around itself. The last row shows that the
  // person's own place does not count then: the cover is 10 from him but about 5000 from the
  // point.
  struct Case {
    const char* what;
    Vec3 search, cover;
    bool found;
  } cases[] = {
      {"zero point, cover 40000 away", Vec3(0, 0, 0), Vec3(0, 0, 40000), true},
      {"zero point, cover 60000 away", Vec3(0, 0, 0), Vec3(0, 0, 60000), false},
      {"a point with cover 400 from it", Vec3(5000, 0, 0), Vec3(5400, 0, 0), true},
      {"a point with cover 600 from it", Vec3(5000, 0, 0), Vec3(5600, 0, 0), false},
      {"a point, cover beside the person only", Vec3(5000, 0, 0), Vec3(0, 0, 10), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CEntity* unit = Cast(1)[0];
    AIObjCoverPoint* point = Cover(c.cover);
    CCoverAttackBehavior attack(c.search);
    attack.SetEntity(unit);
    EXPECT_EQ(attack.FindCover(), c.found);
    // A successful search takes the point in the same call; a failed one leaves it free for
    // others.
    EXPECT_EQ(point->occupied, c.found ? 1 : 0);
    if (c.found) {
      // The search point is replaced by the place of the cover that was found, and the attack
      // sectors are laid out from the cover's position and heading, not from the person's.
      EXPECT_EQ(attack.searchPoint, c.cover);
      ASSERT_NE(attack.coverSectors, nullptr);
      EXPECT_EQ(attack.coverSectors->origin, c.cover);
      EXPECT_EQ(attack.coverSectors->heading, -HALF_PI_F);
      EXPECT_EQ(attack.coverName, "wall");
    }
    Recast();
  }
}

TEST_F(SpecialUnitsTest, TwoAttackersTakeTwoPointsAndEachFreesExactlyItsOwn) {
  std::vector<CEntity*> cast = Cast(2);
  // Two points at one place: the nearest to a search point cannot tell them apart.
  AIObjCoverPoint* a = Cover(Vec3(0, 0, 200));
  AIObjCoverPoint* b = Cover(Vec3(0, 0, 200));
  // Closer to both attackers than the two usable points, but kUnitXml has no attack clips for its
  // type, so it must be passed over and stay free.
  AIObjCoverPoint* withoutClips = Cover(Vec3(0, 0, 100), "no_such_type");
  auto first = std::make_unique<CCoverAttackBehavior>();
  first->SetEntity(cast[0]);
  auto second = std::make_unique<CCoverAttackBehavior>();
  second->SetEntity(cast[1]);
  ASSERT_TRUE(first->FindCover());
  ASSERT_TRUE(second->FindCover());
  EXPECT_NE(first->coverId, second->coverId);
  EXPECT_EQ(a->occupied + b->occupied, 2);
  EXPECT_EQ(withoutClips->occupied, 0);
  AIObjCoverPoint* nearest = nullptr;
  // With an out-pointer the call only reports: it takes nothing, as the counts further down
  // confirm, and a point that is already occupied is a valid answer.
  EXPECT_TRUE(first->FindCover(&nearest)) << "the report counts taken points too";
  EXPECT_TRUE(nearest == a || nearest == b);

  // Which attacker got which point is left open, so the owner is worked out from the id. The
  // position could not tell them apart.
  auto* secondPoint = second->coverId == a->id ? a : b;
  auto* firstPoint = secondPoint == a ? b : a;
  // The destructor frees the point by its id. Freeing the nearest point instead could release the
  // one the first attacker still holds, which is why the other count is checked too.
  second.reset();
  EXPECT_EQ(secondPoint->occupied, 0);
  EXPECT_EQ(firstPoint->occupied, 1);
  first.reset();
  EXPECT_EQ(firstPoint->occupied, 0);
}

TEST_F(SpecialUnitsTest, APersonAttackingFromCoverIsBusy) {
  CEntity* unit = Cast(1)[0];
  EXPECT_FALSE(IsBusy(unit));
  // The ability takes over the raw pointer. Nothing is stepped here: being the current behavior is
  // enough for the person to count as busy.
  BehaviorsOf(unit)->SetCurrentBehavior(new CCoverAttackBehavior());
  EXPECT_TRUE(IsBusy(unit));
  CQuestionEvent other;
  other.desc.question = 2;
  // The event is handled although the answer is 0, so the reply has to be read from `desc.answer`;
  // the return value says nothing about it.
  EXPECT_TRUE(unit->OnEvent(&other));
  EXPECT_EQ(other.desc.answer, 0);
}

TEST_F(SpecialUnitsTest, OnlyEnemiesWithin10000InTheAttackSectorsAreAttacked) {
  struct Case {
    const char* what;
    int32_t group;
    float distance;
    bool attacked;
  } cases[] = {
      {"an enemy 9000 ahead", 2, 9000, true},
      {"an enemy 10001 ahead", 2, 10001, false},
      {"a friend 600 ahead", 1, 600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CEntity*> cast = Cast(2, Vec3(0, 0, -600));  // the hero behind the cover
    // Unit 0 belongs to group 1, so a row with group 1 makes a friend and group 2 an enemy.
    cast[1]->hostilityGroup = c.group;
    Place(cast[1], Vec3(0, 0, c.distance));
    // The "far" type is used because its sector still holds an enemy at 9000. With it, the row at
    // 10001 tests the distance limit of the search and not the reach of a clip.
    Cover(Vec3(0, 0, 0), "far");
    CCoverAttackBehavior attack;
    attack.SetEntity(cast[0]);
    ASSERT_TRUE(attack.FindCover());
    EXPECT_EQ(attack.FindEnemy(), c.attacked ? cast[1] : nullptr);
    Recast();
  }
}

// The unit walks to the point 50 ahead, lines up, attacks the enemy 600
// ahead, and either keeps its cover or, after an exit clip, fights on.
TEST_F(SpecialUnitsTest, AnAttackFromCoverReturnsToCoverOrAfterAnExitClipHandsOverToBattle) {
  // Both rounds differ just in the cover type, and so in the exit mark on the attack clip: the
  // same walk, line-up and enemy must end in two different ways.
  for (const bool exits : {false, true}) {
    SCOPED_TRACE(exits ? "exit clip" : "plain clip");
    std::vector<CEntity*> cast = Cast(2, Vec3(0, 0, -600));
    CEntity* unit = cast[0];
    CEntity* enemy = cast[1];
    enemy->hostilityGroup = 2;
    Place(enemy, Vec3(0, 0, 600));
    Arm(unit);
    Cover(Vec3(0, 0, 50), exits ? "exitwall" : "wall");
    auto attack = std::make_unique<CCoverAttackBehavior>();
    attack->SetEntity(unit);
    attack->Activate();
    std::vector<int32_t> states;
    bool finished = false;
    // Twelve steps are more than the way to the attack needs. The loop stops early when the
    // behavior finishes, since a finished behavior is not updated again.
    for (int i = 0; i < 12 && !finished; ++i) {
      finished = Step(*attack);
      // Notes a state when it differs from the last one, so a short stage such as LINE_UP is kept
      // in the list even though the attack has moved on by the end.
      if (states.empty() || states.back() != attack->state) states.push_back(attack->state);
    }
    EXPECT_EQ(Vec3(unit->GetPers()->position), Vec3(0, 0, 50));
    EXPECT_EQ(attack->inCover, 1);
    EXPECT_NE(std::find(states.begin(), states.end(), int32_t(CCoverAttackBehavior::LINE_UP)), states.end());
    if (exits) {
      EXPECT_TRUE(finished);
      // The battle is found as the pending behavior: the attack asks the unit's behavior ability
      // for it, and the test steps the attack alone, so nothing makes it current.
      auto* battle = dynamic_cast<CBattleBehavior*>(BehaviorsOf(unit)->GetPending());
      ASSERT_NE(battle, nullptr);
      EXPECT_EQ(battle->enemy, enemy);
    } else {
      EXPECT_FALSE(finished);
      EXPECT_EQ(CurrentClip(unit), 4);  // attacks again and again
      EXPECT_EQ(BehaviorsOf(unit)->GetPending(), nullptr);
    }
    // Destroyed before the cast, because it still refers to the unit and holds the cover point.
    attack.reset();
    Recast();
  }
}

// ---- saved games -----------------------------------------------------------------------

std::string SaveEntities(CEntityManager& m) {
  std::ostringstream out;
  // A failed save is recorded without ending the helper, so the caller still gets the bytes
  // written so far and its own checks run on them.
  EXPECT_TRUE(SaveEntityManager(m, out));
  return out.str();
}

bool LoadEntities(CEntityManager& m, const std::string& bytes) {
  std::istringstream in(bytes);
  return LoadEntityManager(m, in);
}

template <class T>
T* Running(const CEntity* e) {
  // Null both when nothing is running and when the current behavior is of another class, so one
  // ASSERT_NE in the caller covers the two cases.
  return dynamic_cast<T*>(e->Ability<CBehaviorAb>(SLOT_BEHAVIOR)->GetCurrent());
}

// Each class that came with the special units is saved, read back and saved
// again to the same bytes (the stale values a load mends excepted), and comes
// back linked to its entity, its targets and the level's markers.
TEST_F(SpecialUnitsTest, TheSpecialUnitsRecordsComeBackLinked) {
  using Cast2 = std::vector<CEntity*>;
  // `set` gives the fresh cast its behaviors before the first save, and `check` looks at the
  // entities after the load. `sameBytes` is false where the load has to mend a value, so that a
  // second save cannot match the first.
  struct Case {
    const char* what;
    bool sameBytes;
    std::function<void(Cast2&)> set;
    std::function<void(Cast2&)> check;
  };
  const Vec3 seen(30, 0, 40);
  const Case cases[] = {
      {"team mate following the player, a target and a walk", true,
       [&](Cast2& c) {
         auto* mate = new CTeamMateBehavior(Hero());
         mate->leaderIsPlayer = true;
         mate->target = c[1];
         mate->targetIndex = c[1]->GetPersIndex();
         mate->seenPoint = seen;
         mate->move = std::make_unique<CMoveBehavior>(Vec3(0, 0, 500));
         mate->stay = std::make_unique<CStayBehavior>();
         BehaviorsOf(c[0])->SetCurrentBehavior(mate);
         // Set after the behavior was made current, so nothing that happens on the way can change
         // the state meant for the file. The cases below keep the same order.
         mate->state = CTeamMateBehavior::MOVE;
       },
       [&](Cast2& c) {
         auto* mate = Running<CTeamMateBehavior>(c[0]);
         ASSERT_NE(mate, nullptr);
         EXPECT_EQ(mate->leader, Hero());
         EXPECT_EQ(mate->target, c[1]);
         EXPECT_EQ(mate->seenPoint, seen);
         EXPECT_EQ(mate->state, CTeamMateBehavior::MOVE);
         ASSERT_NE(mate->move, nullptr);
         EXPECT_EQ(mate->move->owner, c[0]);
         ASSERT_NE(mate->stay, nullptr);
         // Sub-behaviors that were not set before the save must come back null and not as empty
         // objects.
         EXPECT_EQ(mate->toStay, nullptr);
         EXPECT_EQ(mate->reserved, nullptr);
       }},
      {"robot battle turning toward its target", true,
       [&](Cast2& c) {
         auto* fight = new CRobotBattleBehavior(c[1]);
         fight->hold = 1;
         fight->lookAt = std::make_unique<CLookAtBehavior>(seen);
         BehaviorsOf(c[0])->SetCurrentBehavior(fight);
         fight->state = CRobotBattleBehavior::LOOKAT;
       },
       [&](Cast2& c) {
         auto* fight = Running<CRobotBattleBehavior>(c[0]);
         ASSERT_NE(fight, nullptr);
         EXPECT_EQ(fight->hold, 1);
         EXPECT_EQ(fight->target.Resolve(), c[1]);
         EXPECT_EQ(fight->state, CRobotBattleBehavior::LOOKAT);
         ASSERT_NE(fight->lookAt, nullptr);
         EXPECT_EQ(fight->lookAt->owner, c[0]);
         EXPECT_EQ(fight->move, nullptr);
       }},
      {"attack from a cover point it holds", true,
       [&](Cast2& c) {
         Cover(Vec3(0, 0, 300));
         auto* attack = new CCoverAttackBehavior();
         BehaviorsOf(c[0])->SetCurrentBehavior(attack);
         // The search needs the person, so it has to follow SetCurrentBehavior(), which links the
         // behavior to its entity.
         ASSERT_TRUE(attack->FindCover());
         attack->inCover = 1;
         attack->target = EntityLink(Hero());
         attack->state = CCoverAttackBehavior::IDLE;
       },
       [&](Cast2& c) {
         auto* attack = Running<CCoverAttackBehavior>(c[0]);
         ASSERT_NE(attack, nullptr);
         const SpecAIObject* point = markers_->FindById(attack->coverId);
         ASSERT_NE(point, nullptr);
         // The markers are not rebuilt by the load, so the point is the same object as before. It
         // must read 1 again: 0 would let someone else take it, 2 would keep it taken after this
         // attack ends.
         EXPECT_EQ(static_cast<const AIObjCoverPoint*>(point)->occupied, 1);
         ASSERT_NE(attack->coverSectors, nullptr);
         EXPECT_EQ(attack->coverSectors->origin, Vec3(0, 0, 300));
         EXPECT_EQ(attack->coverName, "wall");
         EXPECT_EQ(attack->inCover, 1);
         EXPECT_EQ(attack->target.Resolve(), Hero());
         EXPECT_EQ(attack->state, CCoverAttackBehavior::IDLE);
       }},
      {"attack from a cover point the level no longer has", false,
       [&](Cast2& c) {
         auto* attack = new CCoverAttackBehavior();
         attack->coverId = 77;
         BehaviorsOf(c[0])->SetCurrentBehavior(attack);
       },
       [&](Cast2& c) {
         auto* attack = Running<CCoverAttackBehavior>(c[0]);
         ASSERT_NE(attack, nullptr);
         // No marker has the id 77, so the load turns it into -1, the value for no cover. The
         // second save then writes -1 where the first had 77, which is why this case expects
         // different bytes.
         EXPECT_EQ(attack->coverId, -1);
         EXPECT_EQ(attack->coverSectors, nullptr);
       }},
      {"player using an object: the use behavior is his and moves him again", true,
       [&](Cast2&) {
         auto* lever = new AIObjInteractive();
         lever->modelInstance = 7;
         lever->script = "OpenGate()";
         lever->useTextId = 12;
         lever->useText = L"Pull the lever";
         // Called just to create markers_ for the lever. At 90000 the point is beyond the widest
         // cover search of 50000.
         Cover(Vec3(0, 0, 90000));  // the level's markers
         markers_->Add(lever);
         auto* player = new CTC_PlayerBehavior();
         player->use = new CInteractiveObjectBehavior();
         player->use->state = CInteractiveObjectBehavior::Approaching;
         player->use->turned = 1;
         // The event names the lever by its model instance. The text itself is not set here, so
         // the one found after the load can only come from the object.
         player->use->event.desc.modelInstance = 7;
         player->use->event.desc.script = "OpenGate()";
         player->use->event.desc.textId = 12;
         BehaviorsOf(Hero())->SetCurrentBehavior(player);
         player->state = CTC_PlayerBehavior::Using;
       },
       [&](Cast2&) {
         auto* player = Running<CTC_PlayerBehavior>(Hero());
         ASSERT_NE(player, nullptr);
         EXPECT_EQ(player->state, CTC_PlayerBehavior::Using);
         ASSERT_NE(player->use, nullptr);
         EXPECT_EQ(player->use->owner, Hero());
         EXPECT_EQ(player->use->state, CInteractiveObjectBehavior::Approaching);
         EXPECT_EQ(player->use->turned, 1);
         EXPECT_EQ(player->use->event.desc.useText, L"Pull the lever");
         auto* mover = Hero()->Ability<CMoverAb>(SLOT_MOVER);
         ASSERT_NE(mover, nullptr);
         // The link between the mover and the use behavior has to be set up again by the load, or
         // the hero would stop on his way to the lever. He still has a mover because Cast()
         // removes it from the units alone.
         EXPECT_EQ(mover->moveCallback, &InteractiveObjectMoveHook);
       }},
      {"a network avatar's slot is left empty", true,
       [&](Cast2& c) { BehaviorsOf(c[1])->SetCurrentBehavior(new CMPBehavior()); },
       [&](Cast2& c) {
         // This behavior has no record, so the unit comes back without a current one, while the
         // entity saved before it is still read properly.
         EXPECT_EQ(BehaviorsOf(c[1])->GetCurrent(), nullptr);
         EXPECT_NE(BehaviorsOf(c[0]), nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cast2 cast = Cast(2);
    c.set(cast);
    const std::string first = SaveEntities(*manager_);
    ASSERT_TRUE(LoadEntities(*manager_, first));
    // The load makes the old pointers useless, so the units are fetched again by index. Hero()
    // asks the manager on each call and needs no such care.
    cast = {manager_->GetEntity(0), manager_->GetEntity(1)};
    // The strings are compared first and the results as bools, so a failure does not print both
    // files.
    EXPECT_EQ(SaveEntities(*manager_) == first, c.sameBytes);
    c.check(cast);
    Recast();
  }
}

// The brains that came with the special units: their records in order, the
// marker in force never written as a pointer, and the gun mesh found again by
// its name, not by the index the file holds.
TEST_F(SpecialUnitsTest, TheSpecialBrainsComeBackInOrderWithTheirState) {
  CEntity* unit = Cast(1)[0];
  CBrainAb* brains = unit->Ability<CBrainAb>(SLOT_BRAIN);
  ASSERT_NE(brains, nullptr);
  brains->AddBrain(new CHelicopterDieBrain());
  auto* marker = new CMarkerBrain();
  marker->markerBone = "blade";
  static const int kSomewhere = 0;
  // Just a pointer that is not null; its target is no real marker and must not be read. It shows
  // that the save writes 0 for this field whatever it holds: the same save with null must give the
  // same bytes.
  marker->currentMarker = reinterpret_cast<const AnimationMarker*>(&kSomewhere);
  brains->AddBrain(marker);
  auto* robot = new CRobotBrain();
  robot->headAngle = 0.75f;
  brains->AddBrain(robot);
  auto* spine = new CSpineBrain();
  spine->localMode = false;
  spine->currentAim = Vec3(1, 2, 3);
  spine->restOffset = Vec3(0, 90, 400);
  brains->AddBrain(spine);
  auto* launcher = new CMissileLauncherBrain();
  launcher->elementPath = "BrainAb/Launcher";
  launcher->fireTimer.Start(3.5f);
  brains->AddBrain(launcher);
  auto* turret = new CSimpleTurretBrain();
  // A mesh that is not loaded, with an index that looks valid. The load must search by name, find
  // nothing and give -1, because trusting the 5 could show some other model as the gun.
  turret->desc.mesh = "meshes/gone_gun.msh";
  turret->desc.meshModel = 5;  // a slot of another session's model table
  turret->desc.maxHor = 35;
  turret->desc.originBone = "Bip01";
  turret->aimDirection = Vec3(0, 0, 1);
  brains->AddBrain(turret);

  const std::string first = SaveEntities(*manager_);
  marker->currentMarker = nullptr;
  EXPECT_TRUE(SaveEntities(*manager_) == first) << "the marker in force is written as 0";
  ASSERT_TRUE(LoadEntities(*manager_, first));

  unit = manager_->GetEntity(0);
  const std::vector<CBrain*>& back = unit->Ability<CBrainAb>(SLOT_BRAIN)->Brains();
  // Six and not twelve: the load replaces the brains the entity had and does not add to them. The
  // checks below go by position, so they prove the order as well.
  ASSERT_EQ(back.size(), 6u);
  for (CBrain* b : back) EXPECT_EQ(b->owner, unit);
  EXPECT_NE(dynamic_cast<CHelicopterDieBrain*>(back[0]), nullptr);
  auto* markerBack = dynamic_cast<CMarkerBrain*>(back[1]);
  ASSERT_NE(markerBack, nullptr);
  EXPECT_EQ(markerBack->markerBone, "blade");
  EXPECT_EQ(markerBack->currentMarker, nullptr);
  auto* robotBack = dynamic_cast<CRobotBrain*>(back[2]);
  ASSERT_NE(robotBack, nullptr);
  EXPECT_FLOAT_EQ(robotBack->headAngle, 0.75f);
  auto* spineBack = dynamic_cast<CSpineBrain*>(back[3]);
  ASSERT_NE(spineBack, nullptr);
  EXPECT_FALSE(spineBack->localMode);
  EXPECT_EQ(spineBack->currentAim, Vec3(1, 2, 3));
  EXPECT_EQ(spineBack->restOffset, Vec3(0, 90, 400));
  auto* launcherBack = dynamic_cast<CMissileLauncherBrain*>(back[4]);
  ASSERT_NE(launcherBack, nullptr);
  EXPECT_EQ(launcherBack->elementPath, "BrainAb/Launcher");
  EXPECT_FLOAT_EQ(launcherBack->fireTimer.duration, 3.5f);
  auto* turretBack = dynamic_cast<CSimpleTurretBrain*>(back[5]);
  ASSERT_NE(turretBack, nullptr);
  EXPECT_EQ(turretBack->desc.mesh, "meshes/gone_gun.msh");
  EXPECT_EQ(turretBack->desc.meshModel, -1) << "no mesh of that name in this session";
  EXPECT_FLOAT_EQ(turretBack->desc.maxHor, 35);
  EXPECT_EQ(turretBack->desc.originBone, "Bip01");
  EXPECT_EQ(turretBack->aimDirection, Vec3(0, 0, 1));
  // Runs one game update over the loaded entities. Nothing is checked afterwards; the brains just
  // have to get through it with what the load gave them, including a turret without a mesh.
  manager_->Update(UPDATE_MASK_GAME);
}

// A definitions script, not the file's: a saved use event with another script
// runs the object's own one after the load (none without the object).
TEST_F(SpecialUnitsTest, AUseEventRunsTheObjectsScriptNotTheSavedOne) {
  struct Case {
    const char* what;
    bool objectThere;
    std::string script;
  } cases[] = {{"the object is there", true, "OpenGate()"}, {"the object is gone", false, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Cast(1);
    // Creates the marker manager in both rounds, so in the second one the lookup fails because the
    // lever is missing and not because there are no markers at all.
    Cover(Vec3(0, 0, 90000));
    if (c.objectThere) {
      auto* lever = new AIObjInteractive();
      lever->modelInstance = 7;
      lever->script = "OpenGate()";
      markers_->Add(lever);
    }
    auto* use = new CInteractiveObjectBehavior();
    use->state = CInteractiveObjectBehavior::Using;
    use->event.desc.modelInstance = 7;
    // Differs on purpose from the lever's script, so the value after the load shows where it came
    // from: the object with model instance 7, or nothing when that object is gone.
    use->event.desc.script = "os.exit()";
    use->event.desc.textId = 40;
    BehaviorsOf(Hero())->SetCurrentBehavior(use);
    // The inner call saves first, then the same manager loads those bytes, so whatever is found
    // afterwards comes from the file and the markers.
    ASSERT_TRUE(LoadEntities(*manager_, SaveEntities(*manager_)));
    auto* back = Running<CInteractiveObjectBehavior>(Hero());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->event.desc.script, c.script);
    EXPECT_EQ(back->event.desc.textId, 0u) << "a text id the object does not name";
    EXPECT_TRUE(back->event.desc.useText.empty());
    Recast();
  }
}

// Every class the factories make has a record but the network avatar's
// behavior: each comes back as the class it was.
TEST_F(SpecialUnitsTest, EveryBehaviorAndBrainTheFactoriesMakeIsSaved) {
  for (const std::string& name : CBehaviorFactory::Get().Names()) {
    // This behavior comes back as an empty slot, so the check for a loaded behavior below could
    // not hold for it.
    if (name == "MP_Behavior") continue;
    SCOPED_TRACE(name);
    Cast(1);
    CBehavior* made = CBehaviorFactory::Get().Create(name, nullptr);
    ASSERT_NE(made, nullptr);
    // Copied before the load, because the load replaces the behavior and `made` must not be used
    // after it.
    const std::string kind = made->name;
    BehaviorsOf(manager_->GetEntity(0))->SetCurrentBehavior(made);
    ASSERT_TRUE(LoadEntities(*manager_, SaveEntities(*manager_)));
    const CBehavior* back = BehaviorsOf(manager_->GetEntity(0))->GetCurrent();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, kind);
    Recast();
  }
  Cast(1);
  CBrainAb* brains = manager_->GetEntity(0)->Ability<CBrainAb>(SLOT_BRAIN);
  std::vector<std::string> kinds;
  for (const std::string& name : CBrainFactory::Get().Names()) {
    // All brains go onto one entity, unlike the behaviors, of which one is current at a time. One
    // save therefore tests their classes and their order together.
    brains->AddBrain(CBrainFactory::Get().Create(name, nullptr));
    kinds.push_back(brains->Brains().back()->name);
  }
  ASSERT_TRUE(LoadEntities(*manager_, SaveEntities(*manager_)));
  std::vector<std::string> back;
  // The brain ability is fetched again, since the pointer from before the load no longer stands
  // for the loaded entity.
  for (const CBrain* b : manager_->GetEntity(0)->Ability<CBrainAb>(SLOT_BRAIN)->Brains()) back.push_back(b->name);
  EXPECT_EQ(back, kinds);
}

}  // namespace
}  // namespace entitytest
