// The person and person-controller functions as scripts call them.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Control/GameMgr.h"
#include "PersonControllers/PersonControllers.h"
#include "tests/ScopedServices.h"
#include "tests/perscontrol/ScriptLevel.h"
#include "tests/script/ScriptTestFixture.h"

namespace {

// Three persons, their controllers made by the game manager with the level.
class PersonScriptTest : public ScriptFixture {
 protected:
  // As a member it is constructed before SetUp wires the services and destroyed after TearDown has
  // run.
  ScopedServices services;
  void SetUp() override {
    // Persons 0 to 2, two default way points and person 0 as the hero. The level comes first, so
    // the persons are in place when the script fixture starts.
    perscontroltest::BuildScriptLevel(3, 2, 0);
    WirePersonControlServices();
    ScriptFixture::SetUp();
  }
  void TearDown() override {
    // Reverse order of SetUp: the script side ends while the persons still exist, because the
    // release frees them and sets the hero index back to -1.
    ScriptFixture::TearDown();
    perscontroltest::ReleaseScriptLevel();
  }
};

TEST_F(PersonScriptTest, TheGameManagerMakesOneControllerPerPersonSlot) {
  ASSERT_NE(g_Game.personControllers, nullptr);
  EXPECT_EQ(g_Game.personControllers->controllers.size(), 3u);
  // 2 is the last valid index, and an empty queue gives 0, which keeps it apart from the -1 of a
  // bad index.
  EXPECT_EQ(Num("persCtrlGetStatesNum(2)"), 0);
  EXPECT_EQ(Num("persCtrlGetStatesNum(3)"), -1);  // beyond the person count
}

TEST_F(PersonScriptTest, QueuingFunctionsCheckTheirArguments) {
  struct Case {
    const char* call;
    double result;
    double queued;  // states on person 1 afterwards (cleared before each)
  };
  // A refused call gives -1 and must leave the queue empty. A motion with a time above zero queues
  // two states, the motion and then a wait, so 1.5 gives 2, while a time of 0 or none gives 1.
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
    // Without the clear, states queued by earlier cases would add to this case's count.
    ASSERT_EQ(Run("persCtrlClearAllStates(1)"), "");
    EXPECT_EQ(Num(c.call), c.result) << c.call;
    EXPECT_EQ(Num("persCtrlGetStatesNum(1)"), c.queued) << c.call;
  }
  EXPECT_EQ(Num("persCtrlGetCurrentState(1)"), 0);  // empty queue
}

TEST_F(PersonScriptTest, TurnCodesOfChainsAndTheLaserFan) {
  // The queue the script calls append to, held directly so that the stored parameters can be read.
  SimpleStateMachine& m = *g_Game.personControllers->Find(1)->stateMachine;
  const struct {
    int code, stored;
  } codes[] = {{6, 2}, {4, 4}, {5, 1}};  // codes above 4 lose 4
  for (const auto& c : codes) {
    // CurrentState must be the chain queued by this pass, not the one left by the previous code.
    m.Clear();
    ASSERT_EQ(Num("persCtrlSlideByPathChain(1, vector3(1, 2, 3), 9, 0, " + std::to_string(c.code) + ")"), 1);
    EXPECT_EQ(m.CurrentState().p[8].x, c.stored) << c.code;
    EXPECT_EQ(m.CurrentState().kind, 20);
  }
  LaserAimQueue().clear();
  EXPECT_EQ(Num("drawLaserAimSector(vector3(), 100, 0.5, 0.25, vector3(), 0, 1, ARGBColor(), 0)"), 0);
  // The result is 0 although a beam is queued, so the queue's size is what shows the effect.
  EXPECT_EQ(Num("drawLaserAim(vector3(), vector3(1, 0, 0), 50, 1, 2, ARGBColor(255, 255, 0, 300), 7)"), 0);
  ASSERT_EQ(LaserAimQueue().size(), 1u);
  // The arguments fill the colour from the top byte down: 255, 255, 0 give FF FF 00, and 300 is
  // 0x12C, which leaves 2C.
  EXPECT_EQ(LaserAimQueue()[0].colour, 0xFFFF002Cu);  // 300 keeps its low byte
  LaserAimQueue().clear();
}

TEST_F(PersonScriptTest, PersonFunctionsAndThePersonControllerClass) {
  // c is a script global, so the next call can still use it.
  EXPECT_EQ(Run("c = personController(1) c:kill()"), "");
  EXPECT_EQ(Num("c:isDead()"), 1);
  EXPECT_EQ(Num("personController(200):isDead()"), -1);
  EXPECT_EQ(Num("getPersonRotX(1)"), -1000);
  EXPECT_EQ(Num("getMainHeroID()"), 0);
  // Success gives back the person's id, not 1.
  EXPECT_EQ(Num("PersSetTraccer(2, 1)"), 2);
  EXPECT_EQ(Run("setPersonPosition(2, vector3(5, 6, 7))"), "");
  EXPECT_EQ(Num("getPersonPosition(2).z"), 7);
  // An id beyond the table gives a zero vector rather than a script error.
  EXPECT_EQ(Num("getPersonPosition(170).z"), 0);
}

// Health over the entities' role-playing "HP", the head, reloading, the
// script-held frame and the tools, with the entity and tool entries faked.
TEST_F(PersonScriptTest, EntityHealthHeadReloadFrameAndTools) {
  std::map<int32_t, float> hp = {{1, 40}};  // person 2 has no entity with "HP"
  float heroHp = 75;
  bool heroEntity = true;
  // The fakes below capture this test's locals by reference, so they may be called only while its
  // body runs.
  EntityServices& e = g_App.entity;
  e.entityParamByIndex = [&](int32_t i, const std::string& name, float* v) {
    auto it = hp.find(i);
    if (name != "HP" || it == hp.end()) return false;
    // The comma operator stores the value first and then returns true; on the refusal path above,
    // the output stays untouched.
    return *v = it->second, true;
  };
  e.setEntityParamByIndex = [&](int32_t i, const std::string& name, float v) {
    auto it = hp.find(i);
    if (name != "HP" || it == hp.end()) return false;
    return it->second = v, true;
  };
  // The short circuit writes the output only if the entity exists and the name matches.
  e.heroEntityParam = [&](const std::string& name, float* v) { return heroEntity && name == "HP" && (*v = heroHp, true); };
  // This entry reports no result, so a refusal for the hero has to come from the read entry above.
  e.setHeroEntityParam = [&](const std::string& name, float v) {
    if (name == "HP") heroHp = v;
  };
  std::vector<std::pair<int32_t, int32_t>> drops;
  g_App.tools.findPersToolSlot = [](int32_t person, int32_t tool) { return person == 1 && tool == 20 ? 7 : -1; };
  g_App.tools.dropPersTool = [&](int32_t person, int32_t entry) { drops.push_back({person, entry}); };
  g_App.tools.toolMagazineSize = [](int32_t tool) { return tool == 1 ? 30 : -1; };
  perscontroltest::SetHeldToolAndHead(1, 1, 170, 0);
  perscontroltest::SetHeldToolAndHead(2, 100, 150, 0);
  // The hero holds nothing and has a head bone at 0. The helper puts his feet at y 20, so the eye
  // height of 160 gives the 180 expected below.
  perscontroltest::SetHeldToolAndHead(0, -1, 0, 160);

  // The order matters: the health of person 1 reads 40 before the write and 12.5 after it.
  const struct {
    const char* call;
    double result;
  } cases[] = {
      {"getPersonHealth(1)", 40},         {"getPersonHealth(2)", -1},        {"getPersonHealth(-1)", -1},
      {"setPersonHealth(1, 12.5)", 1},    {"getPersonHealth(1)", 12.5},      {"setPersonHealth(2, 5)", -1},
      {"setPersonHealth(0, 33)", 1},      {"getPersonHeadPosition(1).y", 170}, {"getPersonHeadPosition(160).y", 0},
      {"getPersonHeadPosition(0).y", 180},  // the hero without a controller: its eye above its feet
      {"isPersHaveTool(1, 20)", 1},       {"isPersHaveTool(1, 21)", 0},      {"isPersHaveTool(3, 20)", -1},
      {"dropPersonTool(1, 2)", 1},        {"dropPersonTool(1, 128)", -1},    {"dropPersonTool(1, -1)", -1},
      {"dropPersonTool(160, 0)", -1},     {"getPersonWeaponAmmoMax(1)", 30}, {"getPersonWeaponAmmoMax(2)", -1},
      {"getPersonWeaponAmmoMax(0)", -1},  {"setPersonCanReload(3, true)", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Num(c.call), c.result) << c.call;
  EXPECT_EQ(heroHp, 33);
  // One drop got through, with the script's 2 arriving as entry 4; the calls with 128, -1 and
  // person 160 stopped before the service.
  EXPECT_EQ(drops, (std::vector<std::pair<int32_t, int32_t>>{{1, 4}}));

  // The hero's head is high in its entity's controller when there is one; a
  // hero without an entity refuses its health.
  e.heroControllerPosition = [](D3DXVECTOR3* out) { return *out = D3DXVECTOR3(0, 140, 0), true; };
  EXPECT_EQ(Num("getPersonHeadPosition(0).y"), 140);
  heroEntity = false;
  EXPECT_EQ(Num("setPersonHealth(0, 1)"), -1);

  // The flag is the inverse of the argument: forbidding the reload sets holdReload to 1, and
  // allowing it clears the flag.
  EXPECT_EQ(Num("setPersonCanReload(1, false)"), 1);
  EXPECT_EQ(perscontroltest::Flags(1).holdReload, 1);
  EXPECT_EQ(Num("setPersonCanReload(1, true)"), 1);
  EXPECT_EQ(perscontroltest::Flags(1).holdReload, 0);
  EXPECT_EQ(Num("persSetScriptControlledFrame(2, 1)"), 1);
  EXPECT_EQ(perscontroltest::Flags(2).animationPaused, 1);
  EXPECT_EQ(Num("persSetScriptControlledFrame(2, 0)"), 1);
  EXPECT_EQ(perscontroltest::Flags(2).animationPaused, 0);
}

}  // namespace
