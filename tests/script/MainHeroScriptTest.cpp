// The main-hero functions of the scripts run from Lua: the camera, crouching,
// the hero state's view and mover fields, the grenade kinds, knock-back,
// no-clip, the water test, the additional tool placement and
// mainHeroController.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Hero/HeroState.h"
#include "LUA/ScriptFactory.h"
#include "LUA/ScriptSettings.h"
#include "Misc/Services.h"
#include "persons/WayPoint.h"
#include "Render/Camera.h"
#include "Hero/HeroController.h"
#include "load3d/PropertyZone.h"
#include "persons/NakModel.h"
#include "tests/ScopedServices.h"
#include "tests/script/ScriptTestFixture.h"
#include "tests/script/WorldScriptPersons.h"
#include "tools/ToolTable.h"
#include "tools/WeaponSlots.h"

namespace {

// Runs the main-hero script functions from Lua and compares their answers with the engine globals
// behind them. SetUp places two persons, the main hero at (100, 0, 100) and another at (500, 0,
// 500), and gives every test a new hero state, mover state and control settings. A test then calls
// Run for its effects and Num or Bool to read values back through the script side. The globals are
// shared by the whole program, so TearDown clears persons, zones and models, and tests that touch
// other tables put those back themselves.
struct MainHeroScriptTest : ScriptFixture {
  void SetUp() override {
    ScriptFixture::SetUp();
    ClearWorldPersons();
    hero = AddWorldPerson(100, 0, 100, true);
    other = AddWorldPerson(500, 0, 500);
    g_HeroState = new HeroStateAbilities();
    g_Hero = HeroMoveState();
    g_HeroControl = HeroControlSettings();
  }
  void TearDown() override {
    // A test may already have deleted the state and set the pointer to null; deleting null does
    // nothing, so this holds in both cases.
    delete g_HeroState;
    g_HeroState = nullptr;
    ClearWorldPersons();
    PropertyZones.clear();
    g_NakModels.models.clear();
    ScriptFixture::TearDown();
  }
  // Makes a zone in use that reaches halfSize to either side of its centre, so a half size of 50
  // spans 100. The yaw is in radians.
  static PropertyZone Zone(int32_t kind, D3DXVECTOR3 centre, D3DXVECTOR3 half, float yaw = 0) {
    PropertyZone z;
    z.free = 0;
    z.active = 1;
    z.kind = kind;
    z.position = centre;
    z.halfSize = half;
    z.yaw = yaw;
    return z;
  }
  int32_t hero = -1, other = -1;
};

TEST_F(MainHeroScriptTest, CameraLookAtComesFirstAndTheCameraPositionIsTheEye) {
  // Target and eye get different values, so a swapped pair of results from getMainHeroAtFrom would
  // show.
  g_Camera.target = D3DXVECTOR3(1, 2, 3);
  g_Camera.eye = D3DXVECTOR3(4, 5, 6);
  ASSERT_EQ(Run("at, from = getMainHeroAtFrom() pos = getMainHeroCameraPos()"), "");
  EXPECT_TRUE(Bool("at == vector3(1, 2, 3) and from == vector3(4, 5, 6) and pos == from"));

  ASSERT_EQ(Run("setMainHeroCameraPos(vector3(7, 8, 9)) at, from = getMainHeroAtFrom()"), "");
  EXPECT_TRUE(Bool("from == vector3(7, 8, 9) and getMainHeroCameraPos() == from"));
  // The hero's person stays where it was; only the camera moved.
  EXPECT_TRUE(Bool("getPersonPosition(getMainHeroID()) == vector3(100, 0, 100)"));
}

TEST_F(MainHeroScriptTest, CrouchStoresTheLowByte) {
  // Only the low eight bits are kept: 256 is 0x100 and stores 0, 257 is 0x101 and stores 1.
  const std::pair<const char*, int> cases[] = {{"1", 1}, {"256", 0}, {"257", 1}, {"0", 0}};
  for (const auto& c : cases) {
    ASSERT_EQ(Run(std::string("setMainHeroCrouch(") + c.first + ")"), "");
    EXPECT_EQ(g_Hero.crouching, c.second) << c.first;
    EXPECT_EQ(Num("getMainHeroCrouch()"), c.second) << c.first;
  }
}

TEST_F(MainHeroScriptTest, HeroStateFieldsReadBackWhatScriptsSet) {
  ASSERT_EQ(Run("setMainHeroDontCrouch(true) setMainHeroDisableMove(true) setMainHeroRotLimits(0.5, 0.25) "
                "setMainHeroDisabledRots(1.5, -0.5) setMainHeroAttachOffset(vector3(1, 2, 3)) "
                "setMainHeroAttachRotX(0.75) setMainHeroAttachRotY(-0.75) yaw, pitch = getMainHeroDisabledRots()"),
            "");
  // This reference dies with the delete further down; after that only the script functions may be
  // asked.
  const HeroStateAbilities& h = *g_HeroState;
  EXPECT_EQ(h.dontCrouch, 1);
  EXPECT_EQ(h.moveDisabled, 1);
  EXPECT_FLOAT_EQ(h.yawLimit, 0.5f);
  EXPECT_FLOAT_EQ(h.pitchLimit, 0.25f);
  EXPECT_EQ(Num("yaw"), 1.5);
  EXPECT_EQ(Num("pitch"), -0.5);
  EXPECT_TRUE(Bool("getMainHeroAttachOffset() == vector3(1, 2, 3)"));
  EXPECT_EQ(Num("getMainHeroAttachRotX()"), 0.75);
  EXPECT_EQ(Num("getMainHeroAttachRotY()"), -0.75);
  ASSERT_EQ(Run("setMainHeroDontCrouch(false) setMainHeroDisableMove(false)"), "");
  EXPECT_EQ(h.dontCrouch, 0);
  EXPECT_EQ(h.moveDisabled, 0);

  // Without a hero state the setters change nothing and the readers give
  // their neutral values.
  delete g_HeroState;
  // The script functions can tell that there is no hero state only by the null pointer, so the
  // delete alone would not do.
  g_HeroState = nullptr;
  ASSERT_EQ(Run("setMainHeroDontCrouch(true) setMainHeroRotLimits(1, 1) setMainHeroAttachRotX(2) "
                "mainHeroDetachFromMover() yaw, pitch = getMainHeroDisabledRots()"),
            "");
  EXPECT_EQ(Num("yaw"), 0);
  EXPECT_EQ(Num("getMainHeroAttachedMoverID()"), -1);
  EXPECT_FALSE(Bool("mainHeroAttachToMover(0)"));
  EXPECT_FALSE(Bool("isMainHeroAttachedToMover()"));
  EXPECT_TRUE(Bool("getMainHeroAttachOffset() == vector3(0, 0, 0)"));
}

TEST_F(MainHeroScriptTest, AttachingToAMoverNeedsAMovablePlacedModel) {
  // Gives model 0 that cannot move and model 1 that can.
  for (uint8_t movable : {0, 1}) {
    NakModel m = NewNakModel();
    m.movable = movable;
    g_NakModels.models.push_back(m);
  }
  // Index 2 is just past the two models, 0 is not movable, and 4294967295 is -1 in 32 bits. The
  // one good index comes last because the earlier rows also check that a refused call leaves the
  // hero unattached, with mover id -1.
  const struct {
    const char* index;
    bool attaches;
  } cases[] = {{"2", false}, {"0", false}, {"4294967295", false}, {"1", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(Bool(std::string("mainHeroAttachToMover(") + c.index + ")"), c.attaches) << c.index;
    EXPECT_EQ(Bool("isMainHeroAttachedToMover()"), c.attaches) << c.index;
    EXPECT_EQ(Num("getMainHeroAttachedMoverID()"), c.attaches ? 1 : -1) << c.index;
  }
  ASSERT_EQ(Run("mainHeroDetachFromMover()"), "");
  EXPECT_FALSE(Bool("isMainHeroAttachedToMover()"));
  EXPECT_EQ(Num("getMainHeroAttachedMoverID()"), -1);
}

TEST_F(MainHeroScriptTest, GrenadeKindsAreStoredAndTheirToolsLoaded) {
  // The four tools have definitions that are not loaded yet (their files are
  // missing here, so a load marks them loaded without values).
  ToolRecords.assign(1, ToolDesc());
  // ToolIndex maps a tool id to its place in ToolRecords. All ids first point at the blank record
  // 0, then the four grenade ids get records 1 to 4 in the order they are listed.
  ToolIndex.fill(0);
  for (int32_t id : {71, 72, 9973, 9974}) {
    ToolIndex[size_t(id)] = int32_t(ToolRecords.size());
    ToolRecords.emplace_back();
  }
  // Lists the loaded tools in the same order as the calls below, so the result can be compared
  // with the front part of expected.
  auto loaded = [] {
    std::vector<int32_t> ids;
    for (int32_t id : {71, 72, 9973, 9974})
      if (FindTool(id)->loaded) ids.push_back(id);
    return ids;
  };
  const struct {
    const char* call;
    int32_t* field;
  } cases[] = {{"setGrenadeToolNum(71)", &PersonGrenadeToolId},
               {"setGrenadeToolNum2(72)", &PersonGrenadeToolId2},
               {"setMainHeroGrenadeToolNum(9973)", &HeroGrenadeToolId},
               {"setMainHeroGrenadeToolNum2(9974)", &HeroGrenadeToolId2}};
  const int32_t expected[] = {71, 72, 9973, 9974};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(Run(cases[i].call), "");
    EXPECT_EQ(*cases[i].field, expected[i]) << cases[i].call;
    // After call i exactly the first i + 1 tools are loaded: for i = 1 that is {71, 72}. A setter
    // that loaded a wrong tool, or more than its own, would fail here.
    EXPECT_EQ(loaded(), std::vector<int32_t>(expected, expected + i + 1)) << cases[i].call;
  }
  // The hero's two grenade tools are the ones the weapon slots treat as grenades.
  EXPECT_TRUE(IsGrenadeTool(9973));
  EXPECT_TRUE(IsGrenadeTool(9974));
  EXPECT_FALSE(IsGrenadeTool(71));
  EXPECT_FALSE(IsGrenadeTool(9960));
  // The tool ids and tables are globals which this fixture's TearDown does not touch, so the test
  // resets them itself.
  ASSERT_EQ(Run("setMainHeroGrenadeToolNum(9960) setMainHeroGrenadeToolNum2(0)"), "");
  ToolRecords.assign(1, ToolDesc());
  ToolIndex.fill(0);
}

TEST_F(MainHeroScriptTest, KnocksAddUpAndNoClipFollowsTheSwitch) {
  // Each knock adds direction times strength: (1, 0, 2) * 10 gives (10, 0, 20), and (0, 1, 0) * -3
  // then brings y to -3.
  ASSERT_EQ(Run("a = applyMainHeroKnock(vector3(1, 0, 2), 10) b = applyMainHeroKnock(vector3(0, 1, 0), -3)"), "");
  EXPECT_EQ(Num("a"), 1);
  EXPECT_EQ(Num("b"), 1);
  EXPECT_EQ(g_Hero.push, D3DXVECTOR3(10, -3, 20));
  // The person controllers' knock reaches the same vector.
  ScopedServiceGroup<HeroServices> heroServices(g_App.hero);
  WireHeroServices();
  // Added to the sum so far and not scaled: (10, -3, 20) + (1, 1, 1) = (11, -2, 21).
  g_App.hero.addHeroKnock(D3DXVECTOR3(1, 1, 1));
  EXPECT_EQ(g_Hero.push, D3DXVECTOR3(11, -2, 21));

  ASSERT_EQ(Run("setMainHeroNoClip(true)"), "");
  EXPECT_EQ(g_HeroControl.noclip, 1);
  ASSERT_EQ(Run("setMainHeroNoClip(false)"), "");
  EXPECT_EQ(g_HeroControl.noclip, 0);
}

TEST_F(MainHeroScriptTest, WaterTestOverlapsTheHeroBoxWithWaterZones) {
  // The hero stands at (100, 0, 100).
  const struct {
    const char* what;
    PropertyZone zone;
    const char* size;
    int expected;
  } cases[] = {
      {"containing water, size 0", Zone(ZoneWater, {100, 0, 100}, {50, 50, 50}), "0", 1},
      {"water 90 away, size 40 (box reaches 80)", Zone(ZoneWater, {100, 0, 240}, {50, 50, 50}), "40", 0},
      {"water 90 away, size 50 (box reaches 100)", Zone(ZoneWater, {100, 0, 240}, {50, 50, 50}), "50", 1},
      {"a solid zone around the hero", Zone(ZoneSolid, {100, 0, 100}, {50, 50, 50}), "10", 0},
      // A long thin zone beside the hero: turned by 90 degrees it reaches him.
      {"thin zone along x", Zone(ZoneWater, {100, 0, 200}, {200, 10, 5}), "1", 0},
      {"thin zone turned onto the hero", Zone(ZoneWater, {100, 0, 200}, {200, 10, 5}, 1.5707964f), "1", 1},
  };
  for (const auto& c : cases) {
    // The zone is the only one in the table. The water centred at z = 240 with half size 50 begins
    // at z = 190, 90 from the hero at z = 100; the hero's box reaches twice the given size, so 40
    // gives 80 and misses while 50 gives 100 and touches. The thin zone covers z 195 to 205;
    // turned by a quarter circle its half size of 200 lies along z and covers 0 to 400, the hero
    // included.
    PropertyZones.assign(1, c.zone);
    EXPECT_EQ(Num(std::string("isMainHeroInWater(") + c.size + ")"), c.expected) << c.what;
  }
  PropertyZones.clear();
  EXPECT_EQ(Num("isMainHeroInWater(1000)"), 0);
  // A free slot holds no zone.
  PropertyZones.assign(1, Zone(ZoneWater, {100, 0, 100}, {50, 50, 50}));
  // Everything else about the zone still fits, so the 0 below is due to the free mark alone.
  PropertyZones[0].free = 1;
  EXPECT_EQ(Num("isMainHeroInWater(10)"), 0);
  // The zone is put back in use first, so that the missing hero is the only reason left for the 0.
  PropertyZones[0].free = 0;
  ClearWorldPersons();
  EXPECT_EQ(Num("isMainHeroInWater(10)"), 0);  // no main hero
}

TEST_F(MainHeroScriptTest, AdditionalToolPlacementAndTheHeroController) {
  // Two persons were placed, with indices 0 and 1, so 2 names nobody and the call answers -1.
  EXPECT_EQ(Num("persSetAdditionToolParam(2, vector3(1, 2, 3), vector3(4, 5, 6))"), -1);
  EXPECT_EQ(Num("persSetAdditionToolParam(1, vector3(1, 2, 3), vector3(4, 5, 6))"), 1);
  float a[3] = {}, b[3] = {};
  ASSERT_TRUE(PersonAdditionTool(other, a, b));
  EXPECT_EQ(std::vector<float>(a, a + 3), (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(std::vector<float>(b, b + 3), (std::vector<float>{4, 5, 6}));
  // The placement belongs to one person: the hero was given none and reports false.
  EXPECT_FALSE(PersonAdditionTool(hero, a, b));

  // Unlike setMainHeroCameraPos, the controller moves the hero's person itself.
  ASSERT_EQ(Run("c = mainHeroController() before = c:getPosition() c:setPosition(vector3(7, 0, 9))"), "");
  EXPECT_TRUE(Bool("before == vector3(100, 0, 100)"));
  EXPECT_TRUE(Bool("getPersonPosition(getMainHeroID()) == vector3(7, 0, 9)"));
  ClearWorldPersons();
  // The Lua variable c outlives the persons. Without a main hero its setter does nothing and
  // raises no error, and its getter answers the zero vector.
  ASSERT_EQ(Run("c:setPosition(vector3(1, 1, 1))"), "");
  EXPECT_TRUE(Bool("c:getPosition() == vector3(0, 0, 0)"));
}

TEST_F(MainHeroScriptTest, AViewHeldAtAWayPointPutsTheEyeThereUntilLetGo) {
  WayPoint w;
  w.position = Vec3(10, 20, 30);
  w.enabled = 1;
  // Two way points at different places, so the eye position tells which index was used.
  g_WayPoints.assign(2, w);
  g_WayPoints[1].position = Vec3(-5, 50, 7);
  ScopedServices services;
  WireScriptServices();
  D3DXVECTOR3 eye;
  EXPECT_FALSE(CallService(g_App.script.scriptCameraNode, &eye)) << "nothing held at the start";
  ASSERT_EQ(Run("held = setCameraNodeView(1)"), "");
  EXPECT_TRUE(Bool("held"));
  ASSERT_TRUE(CallService(g_App.script.scriptCameraNode, &eye));
  EXPECT_EQ(eye, D3DXVECTOR3(-5, 50, 7));
  // A way point that is not there holds nothing; -1 lets the view go.
  ASSERT_EQ(Run("held = setCameraNodeView(9)"), "");
  // The failed call also ends the hold on way point 1: afterwards the service has no eye position
  // to give.
  EXPECT_FALSE(Bool("held"));
  EXPECT_FALSE(CallService(g_App.script.scriptCameraNode, &eye));
  ASSERT_EQ(Run("setCameraNodeView(0) setCameraNodeView(-1)"), "");
  EXPECT_FALSE(CallService(g_App.script.scriptCameraNode, &eye));
  // A held view does not outlive the level.
  ASSERT_EQ(Run("setCameraNodeView(0)"), "");
  // Running the level's scripts is the moment at which the held view is dropped.
  CallService(g_App.script.runLevelScripts);
  EXPECT_FALSE(CallService(g_App.script.scriptCameraNode, &eye));
  g_WayPoints.clear();
  CameraNodeView = CameraNodeViewState();
}

}  // namespace

namespace {

// getMultyPlayerSkinNum answers the multiplayer session's skin number: the
// lobby's colour choice; 0 when no session library answers.
TEST_F(MainHeroScriptTest, MultiplayerSkinNumberComesFromTheSession) {
  {
    // An empty service for this block only, which stands for a session that cannot answer.
    ScopedService none(g_App.network.multiplayerSkinNumber);
    ASSERT_EQ(Run("n = getMultyPlayerSkinNum()"), "");
    EXPECT_EQ(Num("n"), 0);
  }
  ScopedService skin(g_App.network.multiplayerSkinNumber, [] { return 2; });
  ASSERT_EQ(Run("n = getMultyPlayerSkinNum()"), "");
  EXPECT_EQ(Num("n"), 2);
}

}  // namespace

namespace {

// The multiplayer team settings and the hero's weapon clearing are known
// names that a level script may call: they take their arguments and the
// script goes on.
TEST_F(MainHeroScriptTest, TeamParamsAndWeaponClearingAreKnownNames) {
  // A name Lua does not know would be a call on nil and stop the chunk with an error, so after is
  // set only if all three calls return.
  ASSERT_EQ(Run("setMultyPlayerTeam1Params(1, 2, 3) setMultyPlayerTeam2Params(4, 5, 6) "
                "clearMainHeroAllWeapons() after = 1"),
            "");
  EXPECT_EQ(Num("after"), 1);
}

}  // namespace
