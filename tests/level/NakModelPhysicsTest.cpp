// The placed models' physics step: the gates, the move along a key with what
// it carries, the body placement, and the hero turned with a spinning or
// path instance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Misc/FrameTime.h"
#include "Render/Camera.h"
#include "Misc/Services.h"
#include "load3d/NakModelPhysics.h"
#include "load3d/SweptMove.h"
#include "persons/NakModel.h"
#include "persons/Person.h"
#include "persons/Persons.h"
#include "Hero/HeroController.h"
#include "tests/ScopedServices.h"

namespace {

constexpr float kPi = 3.1415927f;

struct Placement {
  int instance;
  D3DXVECTOR3 position;
};

// Runs each test on two instances and clean person slots. The placement, lock and standing queries
// are answered by lambdas, so a test sees just what the step asks for and reports. SetUp saves the
// step length and the hero body, and TearDown puts them back, since both are globals that outlive
// a test.
class NakModelPhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearPersons();
    MainHeroIndex = -1;
    keepStep_ = FrameStep;
    // With a step of 1, a key speed of 0.1 over 100 units moves the instance exactly 10 per
    // update, the figure the tests below count in.
    FrameStep = 1.0f;
    keepHero_ = HeroBody;
    ResetInstances();
  }
  // Instance 0 runs from (0,0,0) towards its first key (100,0,0) at a tenth per step;
  // instance 1 rides on it.
  void ResetInstances() {
    // The whole list is replaced before a reference into it is taken; resizing it later would
    // leave such a reference dangling.
    g_NakModels.models.assign(2, NewNakModel());
    NakModel& lift = g_NakModels.models[0];
    lift.active = lift.enabled = 1;
    lift.kind = 1;
    lift.running = 1;
    lift.keyPositions[0] = Vec3(100, 0, 0);
    lift.keySpeeds[0] = 0.1f;
    // The carrier is an index into the same list, so instance 1 follows instance 0: from x = 5 it
    // reaches 25 after two steps of 10.
    g_NakModels.models[1].carrier = 0;
    g_NakModels.models[1].physicsPosition = Vec3(5, 5, 5);
  }
  void TearDown() override {
    g_NakModels.models.clear();
    FreePersons();
    ClearPersons();
    MainHeroIndex = -1;
    FrameStep = keepStep_;
    HeroBody = keepHero_;
  }
  Person& AddPerson(int32_t slot, const Vec3& at) {
    AllocPerson(slot);
    Person& p = *GetPerson(slot);
    p.slotUsed = p.active = 1;
    p.position = at;
    return p;
  }

  // These two stand before the services because the lambdas use them through this: members are
  // built in order and destroyed in reverse, so they outlive the lambdas.
  bool locked_ = false;
  std::vector<Placement> placed_;
  // The flag is read at each call, so a test can change it after the fixture is built.
  ScopedService<decltype(g_App.physicsLevel.nakModelPhysicsLocked)> lock_{g_App.physicsLevel.nakModelPhysicsLocked,
                                                                         [this](int) { return locked_; }};
  // Keeps the instance and position of each call in order and drops the matrix, which has its own
  // test.
  ScopedService<decltype(g_App.physicsLevel.placeNakModelBody)> place_{
      g_App.physicsLevel.placeNakModelBody,
      [this](int n, const D3DXVECTOR3& at, const D3DXMATRIX&) { placed_.push_back({n, at}); }};
  // Every person but slot 3 stands on instance 0.
  ScopedService<decltype(g_App.personsWorld.personStandNakModel)> stand_{
      g_App.personsWorld.personStandNakModel, [](int32_t p) { return p == 3 ? -1 : 0; }};
  float keepStep_ = 0;
  GroundProbeBody keepHero_;
};

// The first row passes every gate and each other row changes one thing. A held step must neither
// move the instance nor place its body, so both are checked.
TEST_F(NakModelPhysicsTest, OnlyMovingInstancesInTheMainViewStepAndPlaceTheirBodies) {
  struct Case {
    const char* name;
    bool mainView, locked;
    uint8_t kind;
    bool steps;
  } cases[] = {{"key instance", true, false, 1, true},
               {"kind 0", true, false, 0, false},
               {"main view off", false, false, 1, false},
               {"physics held", true, true, 1, false}};
  for (const Case& c : cases) {
    // A row that steps leaves the instance at x = 10, so each row needs a fresh one to start from
    // 0.
    ResetInstances();
    g_Camera.viewFlag = c.mainView ? 1 : 0;  // the sky and mirror passes are not the main view
    locked_ = c.locked;
    placed_.clear();
    g_NakModels.models[0].kind = c.kind;
    UpdateNakModelPhysics(0);
    const Vec3 at = g_NakModels.models[0].movePosition;
    EXPECT_EQ(!placed_.empty(), c.steps) << c.name;
    EXPECT_FLOAT_EQ(at.x, c.steps ? 10.0f : 0.0f) << c.name;
  }
}

TEST_F(NakModelPhysicsTest, AStepCarriesWhatRestsOnTheInstanceButNotTheMainHero) {
  AddPerson(0, Vec3(0, 0, 0));                 // the main hero: carried by its own mover
  AddPerson(1, Vec3(10, 0, 0));                // stands on it
  AddPerson(2, Vec3(20, 0, 0)).dead = 1;       // dead
  AddPerson(3, Vec3(30, 0, 0));                // stands elsewhere
  MainHeroIndex = 0;
  UpdateNakModelPhysics(0);
  UpdateNakModelPhysics(0);
  const NakModel& lift = g_NakModels.models[0];
  EXPECT_FLOAT_EQ(lift.movePosition.x, 20);
  EXPECT_FLOAT_EQ(lift.lastStep.x, 10);
  EXPECT_FLOAT_EQ(g_NakModels.models[1].physicsPosition.x, 25);
  // Two steps add 20 to what is carried: person 1 goes from 10 to 30. The hero, the dead person
  // and person 3 keep their starting x, so the last 30 means no movement.
  const float expected[] = {0, 30, 20, 30};
  for (int32_t p = 0; p < 4; ++p) EXPECT_FLOAT_EQ(GetPerson(p)->position.x, expected[p]) << "person " << p;
  // Stops the test here if a placement is missing, as the next lines index the second one.
  ASSERT_EQ(placed_.size(), 2u);
  EXPECT_EQ(placed_[1].instance, 0);
  EXPECT_FLOAT_EQ(placed_[1].position.x, 20);
}

TEST_F(NakModelPhysicsTest, BodyPlacementTurnsTheModelCentreByTheInstanceAngles) {
  // A quarter yaw turns the centre (10,0,0) to (0,0,-10) before the move to (100,0,0).
  const D3DXMATRIX m = NakModelBodyMatrix(Vec3(0, 0, 0), D3DXVECTOR3(10, 0, 0), Vec3(0, kPi / 2, 0), Vec3(100, 0, 0));
  // The fourth row of a D3DX matrix holds the translation: x = 0 + 100, z = -10 + 0.
  EXPECT_NEAR(m._41, 100, 1e-4);
  EXPECT_NEAR(m._42, 0, 1e-4);
  EXPECT_NEAR(m._43, -10, 1e-4);
}

// The hero starts 50 units along +x from the instance at x = 100. A quarter yaw turns that offset
// (50, 0, 0) into (0, 0, -50), giving (100, 0, -50), and adds the same angle to the person's yaw.
TEST_F(NakModelPhysicsTest, TheHeroOnASpinningOrPathInstanceTurnsWithIt) {
  struct Case {
    const char* name;
    uint8_t kind;
    int32_t standsOn;
    float turn;
    D3DXVECTOR3 expected;
    float yaw;
  } cases[] = {
      {"path instance, quarter turn", 4, 0, kPi / 2, D3DXVECTOR3(100, 0, -50), kPi / 2},
      {"path instance, no turn", 4, 0, 0, D3DXVECTOR3(150, 0, 0), 0},
      {"stands elsewhere", 4, 1, kPi / 2, D3DXVECTOR3(150, 0, 0), 0},
      {"key instance, no turn", 1, 0, 0, D3DXVECTOR3(150, 0, 0), 0},
  };
  for (const Case& c : cases) {
    AllocPerson(0);
    GetPerson(0)->yaw = 0;
    MainHeroIndex = 0;
    NakModel& m = g_NakModels.models[0];
    m.kind = c.kind;
    m.position = Vec3(100, 0, 0);
    HeroBody.position = D3DXVECTOR3(150, 0, 0);
    HeroBody.standNakModel = c.standsOn;
    // Both yaws start from 1 rather than 0, so the expected results hold only if the difference
    // between the angles is used, not the new angle itself.
    CarryHeroOnNakModel(0, Vec3(0, 1, 0), Vec3(0, 1 + c.turn, 0));
    EXPECT_NEAR(HeroBody.position.x, c.expected.x, 1e-3) << c.name;
    EXPECT_NEAR(HeroBody.position.z, c.expected.z, 1e-3) << c.name;
    EXPECT_NEAR(GetPerson(0)->yaw, c.yaw, 1e-6) << c.name;
    FreePersons();
  }
}

TEST_F(NakModelPhysicsTest, AMovingPlatformCarriesTheHeroAndHandsPersonsToTheirMovers) {
  AddPerson(0, Vec3(0, 0, 0));   // the main hero, standing on the platform
  AddPerson(1, Vec3(10, 0, 0));  // has an entity mover
  AddPerson(2, Vec3(20, 0, 0));  // has none
  MainHeroIndex = 0;
  // TearDown does not restore this state, so the test does so on its last line. An ASSERT failing
  // in between would return early and skip that; the checks here are EXPECTs, which carry on.
  const HeroMoveState keepHero = g_Hero;
  std::vector<std::pair<int32_t, D3DXVECTOR3>> carried;
  ScopedService<decltype(g_App.entity.carryPersonMover)> movers{
      g_App.entity.carryPersonMover, [&](int32_t p, const D3DXVECTOR3& d) {
        // False means no mover took the person, so the step must move the record itself: person 2
        // goes from 20 to 30.
        if (p == 2) return false;
        carried.emplace_back(p, d);
        return true;
      }};
  struct Case {
    const char* what;
    uint8_t platform;
    // The standing query names instance 0 for the hero in every row, so the second row shows that
    // the hero body's own field decides whether a platform carries him.
    int32_t heroStands;
    size_t heroCarried;
  } cases[] = {
      {"a platform under the hero", 1, 0, 1},
      {"a platform elsewhere", 1, 1, 0},
      {"a lift that is no platform", 0, 0, 0},
  };
  for (const Case& c : cases) {
    ResetInstances();
    carried.clear();
    // Resetting the instances leaves persons alone, so person 2 is put back by hand or the moves
    // would add up over the rows.
    GetPerson(2)->position = Vec3(20, 0, 0);
    g_NakModels.models[0].platform = c.platform;
    g_Hero.present = true;
    HeroBody.standNakModel = c.heroStands;
    UpdateNakModelPhysics(0);
    size_t hero = 0;
    for (const auto& [p, d] : carried) {
      EXPECT_FLOAT_EQ(d.x, 10) << c.what;
      hero += p == 0;
    }
    EXPECT_EQ(hero, c.heroCarried) << c.what;
    EXPECT_EQ(carried.size(), c.heroCarried + 1) << c.what << ": person 1 by its mover";
    EXPECT_FLOAT_EQ(GetPerson(2)->position.x, 30) << c.what << ": person 2 at once";
  }
  // Without an entity mover the hero's record itself moves.
  ResetInstances();
  g_NakModels.models[0].platform = 1;
  HeroBody.standNakModel = 0;
  g_Hero.position = D3DXVECTOR3(0, 0, 0);
  {
    // An empty handler covers the outer one within this block only, so the step has no mover to
    // call and the hero's position goes from 0 to 10.
    ScopedService<decltype(g_App.entity.carryPersonMover)> none{g_App.entity.carryPersonMover, nullptr};
    UpdateNakModelPhysics(0);
  }
  EXPECT_FLOAT_EQ(g_Hero.position.x, 10);
  g_Hero = keepHero;
}

}  // namespace
