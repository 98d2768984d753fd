// The person and person-controller functions as scripts call them.
#include "LUA/Control/GameMgr.h"
#include "LUA/PersonControllers/PersonControllers.h"
#include "tests/ScopedServices.h"
#include "tests/script/ScriptTestFixture.h"

// The script types and the person record both name a PersonType: the level is
// made and released in PersonControlTest.cpp.
namespace perscontroltest {
void BuildScriptLevel(int persons, int wayPoints, int hero);
void ReleaseScriptLevel();
}  // namespace perscontroltest

namespace {

// Three persons, their controllers made by the game manager with the level.
class PersonScriptTest : public ScriptFixture {
 protected:
  ScopedServices services;
  void SetUp() override {
    perscontroltest::BuildScriptLevel(3, 2, 0);
    WirePersonControlServices();
    ScriptFixture::SetUp();
  }
  void TearDown() override {
    ScriptFixture::TearDown();
    perscontroltest::ReleaseScriptLevel();
  }
};

TEST_F(PersonScriptTest, TheGameManagerMakesOneControllerPerPersonSlot) {
  ASSERT_NE(g_Game.personControllers, nullptr);
  EXPECT_EQ(g_Game.personControllers->controllers.size(), 3u);
  EXPECT_EQ(Num("persCtrlGetStatesNum(2)"), 0);
  EXPECT_EQ(Num("persCtrlGetStatesNum(3)"), -1);  // beyond the person count
}

TEST_F(PersonScriptTest, QueuingFunctionsCheckTheirArguments) {
  struct Case {
    const char* call;
    double result;
    double queued;  // states on person 1 afterwards (cleared before each)
  };
  const Case cases[] = {
      {"persCtrlWait(1, 0)", -1, 0},
      {"persCtrlWait(1, 2)", 1, 1},
      {"persCtrlStartMotion(1, 12, 0)", 1, 1},
      {"persCtrlStartMotion(1, 12, 1.5)", 1, 2},
      {"persCtrlStartMotion(1, 12)", 1, 1},
      {"persCtrlStartMoveMotion(1, 9)", 1, 1},
      {"persCtrlJump(1, 5, 0, 2)", -1, 0},
      {"persCtrlSetVarGlobal(1, '', 1)", -1, 0},
      {"persCtrlSliding(1, 2, 9, 0, 1)", -1, 0},
      {"persCtrlKillPers(1, 3)", -1, 0},
      {"persCtrlWaitBase(1, -1)", -1, 0},
      {"personKill(160)", -1, 0},
      {"personKill(-1)", -1, 0},
      {"persCtrlStartMotion(5, 12, 1)", -1, 0},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Run("persCtrlClearAllStates(1)"), "");
    EXPECT_EQ(Num(c.call), c.result) << c.call;
    EXPECT_EQ(Num("persCtrlGetStatesNum(1)"), c.queued) << c.call;
  }
  EXPECT_EQ(Num("persCtrlGetCurrentState(1)"), 0);  // empty queue
}

TEST_F(PersonScriptTest, TurnCodesOfChainsAndTheLaserFan) {
  SimpleStateMachine& m = *g_Game.personControllers->Find(1)->stateMachine;
  const struct {
    int code, stored;
  } codes[] = {{6, 2}, {4, 4}, {5, 1}};  // codes above 4 lose 4
  for (const auto& c : codes) {
    m.Clear();
    ASSERT_EQ(Num("persCtrlSlideByPathChain(1, vector3(1, 2, 3), 9, 0, " + std::to_string(c.code) + ")"), 1);
    EXPECT_EQ(m.CurrentState().p[8].x, c.stored) << c.code;
    EXPECT_EQ(m.CurrentState().kind, 20);
  }
  LaserAimQueue().clear();
  EXPECT_EQ(Num("drawLaserAimSector(vector3(), 100, 0.5, 0.25, vector3(), 0, 1, ARGBColor(), 0)"), 0);
  EXPECT_EQ(Num("drawLaserAim(vector3(), vector3(1, 0, 0), 50, 1, 2, ARGBColor(255, 255, 0, 300), 7)"), 0);
  ASSERT_EQ(LaserAimQueue().size(), 1u);
  EXPECT_EQ(LaserAimQueue()[0].colour, 0xFFFF002Cu);  // 300 keeps its low byte
  LaserAimQueue().clear();
}

TEST_F(PersonScriptTest, PersonFunctionsAndThePersonControllerClass) {
  EXPECT_EQ(Run("c = personController(1) c:kill()"), "");
  EXPECT_EQ(Num("c:isDead()"), 1);
  EXPECT_EQ(Num("personController(200):isDead()"), -1);
  EXPECT_EQ(Num("getPersonRotX(1)"), -1000);
  EXPECT_EQ(Num("getMainHeroID()"), 0);
  EXPECT_EQ(Num("PersSetTraccer(2, 1)"), 2);
  EXPECT_EQ(Run("setPersonPosition(2, vector3(5, 6, 7))"), "");
  EXPECT_EQ(Num("getPersonPosition(2).z"), 7);
  EXPECT_EQ(Num("getPersonPosition(170).z"), 0);
}

}  // namespace
