// The level world's script functions run from Lua against a small level: four
// placed models (0 a dynamic box, 1 a static box, 2 without a body, 3 a
// second dynamic box), persons, a trigger, a property zone, way points and
// zone portals.
#include "Combat/Bullets.h"
#include "Combat/Explosions.h"
#include "Control/GameMgr.h"
#include "Effects/CameraShake.h"
#include "Effects/EffectChain.h"
#include "Effects/PostEffects.h"
#include "ScriptInterface/SIManager.h"
#include "ScriptInterface/other/SIDigitCounter.h"
#include <cmath>
#include <string>
#include <vector>

#include "LUA/ScriptSettings.h"
#include "LUA/WorldScripts.h"
#include "PhysX/PhysX.h"
#include "load3d/LevelSettings.h"
#include "load3d/PropertyZone.h"
#include "load3d/Triggers.h"
#include "load3d/ZonePortals.h"
#include "Misc/LevelFlags.h"
#include "persons/NakModel.h"
#include "persons/WayPoint.h"
#include "tests/GameTime.h"
#include "tests/ScopedServices.h"
#include "tests/script/WorldScriptPersons.h"
#include "tests/script/ScriptTestBoxes.h"
#include "tests/script/ScriptTestFixture.h"
#include "tools/ToolTable.h"

namespace {

constexpr int kModels = 4;

struct WorldScriptTest : ScriptFixture {
  void SetUp() override {
    GamePhysicsSetup().nakModelCount = kModels;
    ScriptFixture::SetUp();
    physics = g_Physics;
    ASSERT_NE(physics, nullptr);
    for (int i = 0; i < kModels; ++i) {
      NakModel m = NewNakModel();
      m.active = m.visible = 1;
      m.maxHitPoints = 100;
      std::snprintf(m.meshName, sizeof m.meshName, "Models\\Crates\\Box%d.X", i);
      m.world[3][0] = float(i) * 100.0f;
      m.position = Vec3(float(i) * 100.0f, 0, 0);
      g_NakModels.models.push_back(m);
    }
    physics->m_modelBodies[0].actor = Box(NxVec3(0, 10, 0), true);
    physics->m_modelBodies[1].actor = Box(NxVec3(5, 0, 0), false);
    physics->m_modelBodies[3].actor = Box(NxVec3(-5, 10, 0), true);
    ClearWorldPersons();
  }
  void TearDown() override {
    ScriptFixture::TearDown();
    GamePhysicsSetup().nakModelCount = 0;
    ClearKnockableModels();
    g_NakModels.models.clear();
    ClearWorldPersons();
    g_Triggers.clear();
    PropertyZones.clear();
    g_WayPoints.clear();
    g_ZonePortals.clear();
  }
  NxActor* Box(const NxVec3& pos, bool dynamic) { return AddTestBox(*physics, pos, dynamic); }
  NxActor* Actor(int i) { return physics->m_modelBodies[size_t(i)].actor; }
  static int32_t AddPerson(const Vec3& at, bool hero = false) { return AddWorldPerson(at.x, at.y, at.z, hero); }
  struct Case {
    std::string expr;
    double expected;
  };
  void ExpectNumbers(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_NEAR(Num(c.expr), c.expected, 1e-3) << c.expr;
  }
  Physics* physics = nullptr;
};

TEST_F(WorldScriptTest, EveryPlacedModelFunctionRefusesTheIndexPastTheLast) {
  ExpectNumbers({{"getNakModelType(4)", 255},
                 {"getNakMotion(4)", 4294967295.0},
                 {"getNakModelMotion(4)", -1},
                 {"getNakExtendedID(4)", -1},
                 {"setNakHealthRelMax(4, 50)", -1},
                 {"isNakDead(4)", -1},
                 {"nakKill(4)", -1},
                 {"isNakDraw(4)", -1},
                 {"setNakDraw(4, true)", -1},
                 {"getNakModelRadius(4)", -1},
                 {"getNakHealth(4)", 0},
                 {"getNakOrientationYXZ(2)", -1},
                 {"setNakPosition(2, vector3(1, 2, 3))", 0},
                 {"setNakPosition(4, vector3(1, 2, 3))", -1},
                 {"getNakModelType(-1)", 255}});
  EXPECT_FALSE(Bool("setNakModelType(4, 1)"));
  EXPECT_FALSE(Bool("isNakKnocked(4)"));
  EXPECT_EQ(Str("getNakMeshFileName(4)"), "");
  EXPECT_EQ(Str("getNakMeshFileName(1)"), "Box1.X");
  EXPECT_TRUE(Bool("getNakModelBoundSize(4) == vector3(0, 0, 0)"));
}

TEST_F(WorldScriptTest, HealthDamageKnockShieldAndTypes) {
  ASSERT_EQ(Run("a = setNakHealth(1, 0) dead = isNakDead(1) alive = isNakDead(0)"), "");
  EXPECT_EQ(Num("a"), 1);
  EXPECT_EQ(Num("dead"), 1);
  EXPECT_EQ(Num("alive"), 0);
  // The combat's damage destroyed the model with the full damage, once.
  EXPECT_EQ(g_NakModels.models[1].destroyed, 1);
  EXPECT_FLOAT_EQ(g_NakModels.models[1].hitPoints, -1000000.0f);
  EXPECT_EQ(g_NakModels.models[0].destroyed, 0);
  ASSERT_EQ(Run("setNakHealthRelMax(0, 40)"), "");
  EXPECT_FLOAT_EQ(g_NakModels.models[0].hitPoints, 40.0f);
  ASSERT_EQ(Run("setNakHealthRelMax(0, 0)"), "");
  EXPECT_EQ(g_NakModels.models[0].destroyed, 0);  // no destruction check there
  ASSERT_EQ(Run("setNakHealthRelMax(0, 40)"), "");

  // A knock reads back before the physics applies it.
  ASSERT_EQ(Run("applyNakModelKnock(0, vector3(0, 0, 1), vector3(1, 2, 3), 50) "
                "ok, point, dir = getNakKnockParam(0) none = getNakKnockParam(3)"),
            "");
  EXPECT_TRUE(Bool("ok and point == vector3(1, 2, 3) and dir == vector3(0, 0, 1)"));
  EXPECT_FALSE(Bool("none"));

  // The shield colour packs A, R, G, B from the high byte down.
  ASSERT_EQ(Run("setNakModelDrawShield(2, 1, ARGBColor(255, 255, 0, 0), 0.5)"), "");
  EXPECT_EQ(g_NakModels.models[2].shieldColor, 0xFFFF0000u);

  // Types by mesh file: forward slashes in any case match; backslashes match nothing.
  EXPECT_EQ(Num("setAnyNakModelType('Models\\\\Crates\\\\Box3.X', 7)"), 0);
  EXPECT_EQ(Num("setAnyNakModelType('MODELS/crates/box3.x', 7)"), 1);
  EXPECT_EQ(Num("getNakModelType(3)"), 7);
  EXPECT_EQ(Num("getNakModelType(2)"), 0);
}

// A knock waits for the frame: it reads back, with its point and direction,
// until the physics has stepped and the game manager has drawn the model's
// body, which takes it as an impulse along its direction and clears it.
TEST_F(WorldScriptTest, AKnockReadsBackUntilTheFrameHasAppliedItToTheBody) {
  ASSERT_TRUE(AddKnockableModelBody(2, 10));
  NxActor* body = Actor(2);
  ASSERT_NE(body, nullptr);
  auto frame = [&] {
    physics->simulate(1.0f / 30.0f);
    physics->getPhysicsResults();
    g_Game.Draw(1.0f / 30.0f);
  };
  ASSERT_EQ(Run("applyNakModelKnock(2, vector3(0, 0, 3), vector3(200, 0, 0), 20)"), "");
  EXPECT_TRUE(Bool("isNakKnocked(2)"));
  EXPECT_TRUE(Bool("select(2, getNakKnockParam(2)) == vector3(200, 0, 0)"));
  EXPECT_NEAR(body->getLinearVelocity().z, 0.0f, 1e-4f);
  frame();
  EXPECT_FALSE(Bool("isNakKnocked(2)"));
  EXPECT_FALSE(Bool("getNakKnockParam(2)"));
  // 20 N s on 10 kg along the normalised direction, once.
  EXPECT_NEAR(body->getLinearVelocity().z, 2.0f, 0.05f);
  frame();
  EXPECT_NEAR(body->getLinearVelocity().z, 2.0f, 0.05f);
}

TEST_F(WorldScriptTest, HidingAModelWithoutBodyClearsOnlyItsDrawSwitch) {
  ASSERT_EQ(Run("r = setNakDraw(2, false)"), "");
  EXPECT_EQ(Num("r"), 1);
  EXPECT_EQ(Num("isNakDraw(2)"), 0);
  EXPECT_EQ(g_NakModels.models[2].visible, 1);
}

TEST_F(WorldScriptTest, PersonAndModelZones) {
  AddPerson(Vec3(0, 0, 0), true);      // 0 the main hero
  AddPerson(Vec3(50, 100, 0));          // 1
  AddPerson(Vec3(80, 80, 0));           // 2
  HideAndKillPerson(AddPerson(Vec3(10, 0, 0)));  // 3 hidden, dead
  ExpectNumbers({{"isPersonInPersonZone(0, 1, 200)", 0},  // heights 100 apart
                 {"isPersonInPersonZone(0, 2, 100)", 1},
                 {"isPersonInPersonZone(0, 9, 100)", -1},
                 {"isMainHeroInZone(vector3(0, 0, 0), 1)", 1},
                 {"isMainHeroInPersonZone(2, 79)", 0},
                 {"isPersonInZone(3, vector3(10, 0, 0), 5)", 0},  // not drawn
                 {"isPersonInNakModelZone(1, 2, 80)", 1},          // model 1 at (100, 0, 0)
                 {"isAnyNakModelInNakModelZone(0, 1)", 1},         // the model itself counts
                 {"isNakModelInNakModelZone(0, 1, 99)", 0},
                 {"isNakModelInNakModelZone(0, 1, 100)", 1},
                 {"sphereZone(vector3(500, 0, 0), 10):isPartyPersonInZone()", -1},
                 {"sphereZone(vector3(0, 0, 0), 1):isPartyPersonInZone()", 0},
                 {"sphereZone(vector3(80, 80, 0), 1):isAnyPersonInZone()", 2},
                 {"sphereZone(vector3(0, 0, 0), 1):isMainHeroInZone()", 1}});
  ASSERT_EQ(Run("r, id = isAnyPersonInNakModelZone(0, 90)"), "");
  EXPECT_EQ(Num("r"), 1);
  EXPECT_EQ(Num("id"), 0);
  ASSERT_EQ(Run("r, id = isAnyPersonInPersonZone(0, 90)"), "");
  EXPECT_EQ(Num("r"), 1);
  EXPECT_EQ(Num("id"), 2);

  // Killing in a zone spares the main hero while god mode is on.
  GodMode = 1;
  ASSERT_EQ(Run("killAnyPersonInNakModelZone(0, 90)"), "");
  GodMode = 0;
  EXPECT_GT(PersonHealth(0), 0);
  EXPECT_EQ(PersonHealth(2), -1.0f);
}

TEST_F(WorldScriptTest, TargetSectorsGiveSideAndAngle) {
  AddPerson(Vec3(0, 0, 0));  // yaw 0 looks along +x
  struct SectorCase {
    std::string call;
    int side;
    float angle;
  };
  const std::vector<SectorCase> cases = {
      {"getPersonTargetSector(0, vector3(100, 50, 0))", 1, 0},
      {"getPersonTargetSector(0, vector3(0, 0, 100))", 1, 90},
      {"getPersonTargetSector(0, vector3(0, 0, -100))", -1, 90},
      {"getPersonTargetSector(0, vector3(-100, 0, 0))", 1, 180},
      {"getNakModelTargetSector(0, vector3(1, 0, 0), vector3(100, 0, 0))", 1, 0},
      {"getPersonTargetSector(7, vector3(1, 0, 0))", 0, 0},
  };
  g_NakModels.models[0].world[0][0] = g_NakModels.models[0].world[1][1] = g_NakModels.models[0].world[2][2] = 1;
  for (const SectorCase& c : cases) {
    ASSERT_EQ(Run("side, angle = " + c.call), "") << c.call;
    EXPECT_EQ(Num("side"), c.side) << c.call;
    if (c.side != 0) EXPECT_NEAR(Num("angle"), c.angle, 0.01) << c.call;
  }
}

TEST_F(WorldScriptTest, TriggersAndPropertyZones) {
  AddPerson(Vec3(0, 0, 0), true);
  Trigger t;
  t.shape = TriggerSphere;
  t.centre = D3DXVECTOR3(0, 0, 0);
  t.radiusSq = 50 * 50;
  t.boundsMin = D3DXVECTOR3(-50, -50, -50);
  t.boundsMax = D3DXVECTOR3(50, 50, 50);
  g_Triggers.push_back(t);
  PropertyZone z;
  z.free = 0;
  z.active = 1;
  z.position = D3DXVECTOR3(1000, 0, 0);
  z.halfSize = D3DXVECTOR3(10, 10, 10);
  PropertyZones.push_back(z);
  UpdatePropertyZoneMatrix(0);
  ExpectNumbers({{"isMainHeroInTrigger(0)", 1},
                 {"isPointInTrigger(0, vector3(60, 0, 0))", 0},
                 {"isPointInTrigger(1, vector3(0, 0, 0))", -1},
                 {"isNakModelInTrigger(0, 0)", 1},
                 {"isPointInZoneProp(0, vector3(1005, 0, 0))", 1},
                 {"isMainHeroInZoneProp(0)", 0},
                 {"isPointInZoneProp(1, vector3(0, 0, 0))", -1}});
  // The segment test uses the trigger's own box: a segment passing 60 off
  // the centre misses it.
  EXPECT_TRUE(Bool("segmentTriggerIntersect(vector3(-100, 0, 0), vector3(100, 0, 0), 0)"));
  EXPECT_FALSE(Bool("segmentTriggerIntersect(vector3(-100, 60, 0), vector3(100, 60, 0), 0)"));
  EXPECT_FALSE(Bool("segmentTriggerIntersect(vector3(-100, 0, 0), vector3(100, 0, 0), 1)"));
  // Moving a zone moves its test.
  ASSERT_EQ(Run("propertyZoneSetPosition(0, vector3(0, 0, 0))"), "");
  EXPECT_EQ(Num("isMainHeroInZoneProp(0)"), 1);
  EXPECT_EQ(Num("propertyZoneDisable(0)"), 1);
  EXPECT_EQ(PropertyZones[0].active, 0);
}

TEST_F(WorldScriptTest, ListsAreHandedOverAsGlobalTables) {
  AddPerson(Vec3(0, 0, 0), true);   // 0 the hero
  AddPerson(Vec3(80, 80, 0));       // 1
  AddPerson(Vec3(30, 0, 0));        // 2
  SetPersonFileName(2, "persons\\guard.per");
  ExpectNumbers({{"getAllPersonInZone(vector3(0, 0, 0), 100)", 3},
                 {"personsTable.n", 3},
                 {"getAllPersonInZoneRadius(vector3(0, 0, 0), 100)", 2},  // (80, 80, 0) is outside the sphere
                 {"personsTable[2]", 2},
                 {"getAllPersonInLevel()", 2},
                 {"getAllPersons()", 3},
                 {"getAllPersonInTrigger(0)", -1},
                 {"getAllPersonInNakModelZone(9, 10)", 0},
                 {"getPersonIDByName('guard.per')", 2},
                 {"getPersonIDByName('GUARD.per')", -1},
                 {"getAllNakModelInZone(vector3(0, 0, 0), 150)", 2},
                 {"nakModelsTable[2]", 1}});
  // A query that finds nothing keeps the table of the last one.
  ASSERT_EQ(Run("first = personsTable r = getAllPersonInZone(vector3(5000, 0, 0), 1)"), "");
  EXPECT_EQ(Num("r"), 0);
  EXPECT_TRUE(Bool("personsTable == first"));

  // Way points 0 and 1 linked directly give a route of two.
  for (const Vec3& at : {Vec3(0, 0, 0), Vec3(500, 0, 0)}) {
    WayPoint w;
    w.position = at;
    w.enabled = 1;
    g_WayPoints.push_back(w);
  }
  g_WayPoints[0].links = {1};
  g_WayPoints[0].linkCount = 1;
  g_WayPoints[1].links = {0};
  g_WayPoints[1].linkCount = 1;
  EXPECT_EQ(Num("getPathPointsChain(vector3(10, 0, 0), vector3(490, 0, 0), 100)"), 2);
  EXPECT_EQ(Num("pathTable[1] * 10 + pathTable[2]"), 1);
}

TEST_F(WorldScriptTest, BodiesFramesAndRays) {
  Actor(0)->setGlobalOrientation([] {
    NxMat33 r;
    r.setRow(0, NxVec3(0, 0, 1));
    r.setRow(1, NxVec3(0, 1, 0));
    r.setRow(2, NxVec3(-1, 0, 0));
    return r;
  }());
  EXPECT_TRUE(Bool("LocalToWorldPos(0, WorldToLocalPos(0, vector3(1, 2, 3))):distSq(vector3(1, 2, 3)) < 1e-8"));
  EXPECT_TRUE(Bool("LocalToWorldVec(0, WorldToLocalVec(0, vector3(4, 5, 6))):distSq(vector3(4, 5, 6)) < 1e-8"));
  EXPECT_TRUE(Bool("vec3TransformCoordByBodyRotation(vector3(0, 0, 1), 3) == vector3(0, 0, 100)"));
  EXPECT_TRUE(Bool("WorldToLocalPos(2, vector3(1, 2, 3)) == vector3(0, 0, 0)"));
  g_NakModels.models[1].model = 0;
  ExpectNumbers({{"MeshAttachToActorShape(0, 1, 1, Vec3(), Vec3(), Vec3())", -1},  // one shape
                 {"MeshAttachToActorShape(0, 1, 0, Vec3(), Vec3(), Vec3())", 1},   // a shape without bone
                 {"MeshAttachToActorShape(2, 1, 0, Vec3(), Vec3(), Vec3())", -1},  // no body
                 {"MeshAttachToActorShape(0, 2, 0, Vec3(), Vec3(), Vec3())", -1},  // model 2 has no mesh
                 {"dynBodyEnable(2)", -1},
                 {"isDynBodyEnabled(0)", 1},
                 {"dynBodySetVelocity(1, vector3(1, 0, 0))", 1}});
  EXPECT_EQ(g_NakModels.models[2].dynamic, 1);
  EXPECT_FALSE(Bool("isIncorrectNumber(0)"));
  EXPECT_TRUE(Bool("isIncorrectNumber(1/0) and isIncorrectNumber(0/0)"));

  // A push at a relative point unfreezes a frozen body; a push at a world point does not.
  Actor(0)->raiseBodyFlag(NX_BF_FROZEN);
  Actor(3)->raiseBodyFlag(NX_BF_FROZEN);
  ASSERT_EQ(Run("dynBodyAddForceAtRelPos(0, vector3(0, 0, 1), vector3(0, 0, 0)) "
                "dynBodyAddForceAtPos(3, vector3(0, 0, 1), vector3(-5, 10, 0))"),
            "");
  EXPECT_FALSE(Actor(0)->readBodyFlag(NX_BF_FROZEN));
  EXPECT_TRUE(Actor(3)->readBodyFlag(NX_BF_FROZEN));

  // A ray down onto the static box (its top at 50 world units).
  ASSERT_EQ(Run("hit, dist, pos, norm = rayDetectDistPosNorm(4294967295, vector3(500, 300, 0), vector3(0, -1, 0), 1000) "
                "any = rayDetect(4294967295, vector3(500, 300, 0), vector3(0, -1, 0), 1000) "
                "miss = rayDetect(4294967295, vector3(500, 300, 0), vector3(0, 1, 0), 1000) "
                "ok, c = rayGetContact(4294967295, vector3(500, 300, 0), vector3(0, -1, 0), 1000)"),
            "");
  EXPECT_TRUE(Bool("hit and any and not miss and ok"));
  EXPECT_NEAR(Num("dist"), 250, 0.5);
  EXPECT_NEAR(Num("pos.y"), 50, 0.5);
  EXPECT_NEAR(Num("norm.y"), 1, 1e-3);
  EXPECT_NEAR(Num("c.depth"), 250, 0.5);
}

// "rayGetContact" answers through a direct path for plain arguments; every
// form gives what the binding library's own conversions give.
TEST_F(WorldScriptTest, RayContactDirectPathMatchesTheBindingLibrary) {
  ASSERT_EQ(Run("hit, dist, pos, norm = rayDetectDistPosNorm(4294967295, vector3(500, 300, 0), vector3(0, -1, 0), 1000) "
                "o = vector3(400, 300, 0) + vector3(100, 0, 0) "  // a vector made by the direct arithmetic
                "ok, c = rayGetContact(-1, o, vector3(0, -1, 0), 1000) "
                "co = coroutine.wrap(function() local a, b = rayGetContact(4294967295, o, vector3(0, -1, 0), 1000) "
                "  return b.depth end) "
                "missOk, missC = rayGetContact(4294967295, o, vector3(0, 1, 0), 1000)"),
            "");
  EXPECT_TRUE(Bool("ok and not missOk"));
  // The numbers read directly, the points through the binding library.
  EXPECT_NEAR(Num("c.depth"), 250, 0.5);
  EXPECT_EQ(Num("c.depth"), Num("dist"));
  EXPECT_TRUE(Bool("c.pos == pos and c.normal == norm"));
  EXPECT_NEAR(Num("co()"), 250, 0.5);
  EXPECT_EQ(Num("missC.depth"), 0);
  EXPECT_EQ(Num("missC.colID + missC.material"), 0);
  EXPECT_TRUE(Bool("c.nothing == nil"));
  // Arguments of other kinds go to the binding library, with its errors.
  for (const char* call : {"rayGetContact('x', o, o, 1000)", "rayGetContact(1, o, {}, 1000)",
                           "rayGetContact(1, o, o)", "rayGetContact(1, Vec3(0, 0, 0), o, 1000)"}) {
    const std::string error = Run(call);
    EXPECT_NE(error.find("No matching overload"), std::string::npos) << call << ": " << error;
  }
}

TEST_F(WorldScriptTest, WayPointLookups) {
  for (const Vec3& at : {Vec3(0, 0, 0), Vec3(100, 0, 0), Vec3(300, 0, 0)}) {
    WayPoint w;
    w.position = at;
    w.enabled = 1;
    g_WayPoints.push_back(w);
  }
  g_WayPoints[0].links = {2, 1, 40};  // 40 names no way point
  g_WayPoints[2].enabled = 0;
  ExpectNumbers({{"getPathPointNeighbour(0)", 1},
                 {"getPathPointNeighbour(1)", -1},  // no links
                 {"getPathPointNeighbour(2)", -1},  // not enabled
                 {"getNearestPathPoint(vector3(90, 0, 0), -1)", 1},
                 {"getNearestPathPoint(vector3(90, 0, 0), 1)", 0},
                 {"getNearestPathPoint(vector3(290, 0, 0), 7)", 2}});
  ASSERT_EQ(Run("r, p = getPathPointPosition(1) bad = getPathPointPosition(2)"), "");
  EXPECT_EQ(Num("r"), 1);
  EXPECT_EQ(Num("p.x"), 100);
  EXPECT_EQ(Num("bad"), -1);
}

// The script interface's functions answer a failure with their own values, and
// the digit counter's rectangle is taken as left, bottom, right, top.
TEST_F(WorldScriptTest, ScriptInterfaceFunctionsAnswerWithTheirValues) {
  ScripInterfaceManager si;
  g_Game.scriptInterface = &si;
  ASSERT_EQ(Run("c = siElementGetColor('none') "
                "r, a, b, c2, d = digitCounterGetRect('none') "
                "font = staticTextSetFont('none', 16) "
                "same = siElementSetParent('x', 'x') "
                "made = addDigitCounter('n', 3, '', 0, 0, 1, 1) "
                "digitCounterSetRect('n', 0.1, 0.2, 0.3, 0.05) "
                "ok, l, bottom, right, top = digitCounterGetRect('n') "
                "set = addImageSet('set', '') "
                "name = imageSetGetCurrentName('set') "
                "noText = addStaticTextFromUniFile('t', '', 1) "
                "vis = siElementIsVisible('set') "
                "ok2, cx, cy = siElementGetCenterPos('set')"),
            "");
  EXPECT_EQ(Num("c.a + c.r + c.g + c.b"), 0);
  EXPECT_EQ(Num("r"), 1);
  EXPECT_EQ(Num("font"), -1);
  EXPECT_EQ(Count(Log(), "wrong font number"), 1);
  EXPECT_EQ(Num("same"), 0);
  EXPECT_EQ(Count(Log(), "ARE YOU CRETIN???"), 1);
  EXPECT_EQ(Num("made"), 1);
  const SIRect rect = static_cast<SIDigitCounter*>(si.FindElement("n"))->counterRect;
  EXPECT_FLOAT_EQ(rect.left, 0.1f);
  EXPECT_FLOAT_EQ(rect.top, 0.05f);
  EXPECT_FLOAT_EQ(rect.right, 0.3f);
  EXPECT_FLOAT_EQ(rect.bottom, 0.2f);
  EXPECT_EQ(Num("ok * 1000 + math.floor(l * 100 + 0.5) * 100 + math.floor(bottom * 100 + 0.5)"), 1000 + 1000 + 20);
  EXPECT_NEAR(Num("right"), 0.3, 1e-6);
  EXPECT_NEAR(Num("top"), 0.05, 1e-6);
  EXPECT_EQ(Num("set"), 1);
  EXPECT_EQ(Str("name"), "wrong_name");
  EXPECT_EQ(Num("noText"), -1);
  EXPECT_EQ(Num("vis"), 1);
  EXPECT_EQ(Num("ok2"), 1);
  g_Game.scriptInterface = nullptr;
}

// setMotionBlur blends with the script's amount, frame after frame (the post
// effects clear the frame's flag and the mouse moves), until the script sets 0.
TEST_F(WorldScriptTest, SetMotionBlurBlendsWithTheScriptsAmountUntilItSetsZero) {
  g_MotionBlur = MotionBlurState{};
  MotionBlurVar = 0;
  struct Case {
    const char* call;
    int blend;
  } cases[] = {{"setMotionBlur(90)", 90}, {"setMotionBlur(240)", 240}, {"setMotionBlur(400)", 255},
               {"setMotionBlur(0)", 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(Run(c.call), "") << c.call;
    for (int frame = 0; frame < 3; ++frame) {
      InitPostEffectParams();
      EXPECT_EQ(MotionBlurFactor(frame * 20, 0), c.blend) << c.call << " frame " << frame;
      g_MotionBlur.flag = false;  // as the frame's blur pass leaves it
    }
  }
  g_MotionBlur = MotionBlurState{};
}

TEST_F(WorldScriptTest, ScreenDigitCountersAndPortals) {
  // The quakes start the camera shake at the frame's game time.
  ScopedGameTime clock(40.0f);
  g_CameraShake = CameraShake{};
  ASSERT_EQ(Run("screenQuakeOnAutoOff(2, 5)"), "");
  EXPECT_TRUE(g_CameraShake.active);
  EXPECT_EQ(g_CameraShake.start, 40.0f);
  EXPECT_EQ(g_CameraShake.duration, 2.0f);
  EXPECT_EQ(g_CameraShake.amplitude, 5.0f);
  ASSERT_EQ(Run("screenQuakeOn(3)"), "");
  EXPECT_TRUE(g_CameraShake.active);
  EXPECT_EQ(g_CameraShake.amplitude, 3.0f);
  EXPECT_GT(g_CameraShake.duration, 1e9f);
  ASSERT_EQ(Run("screenQuakeOff()"), "");
  EXPECT_FALSE(g_CameraShake.active);
  g_CameraShake = CameraShake{};

  // The rectangle goes to the level's script interface and comes back in the script's order.
  ScripInterfaceManager si;
  g_Game.scriptInterface = &si;
  ASSERT_EQ(Run("addDigitCounter('ammo', 2, '', 0, 0, 1, 1) digitCounterSetRect('ammo', 1, 2, 3, 4) "
                "r, a, b, c, d = digitCounterGetRect('ammo')"),
            "");
  g_Game.scriptInterface = nullptr;
  EXPECT_EQ(Num("r * 10000 + a * 1000 + b * 100 + c * 10 + d"), 11234);
  EXPECT_EQ(Num("getCursorType()"), 1);

  // Portal 0 leads to portal 1 of this level (stored as "levels/<name>", the
  // level's own name bare); portal 2 to "far" of another level.
  std::snprintf(g_Level.currentLevelName, sizeof g_Level.currentLevelName, "demo.txt");
  ZonePortal here, target, away;
  here.levelFile = "levels/demo.txt";
  here.entryFlag = 90;
  here.targetPortal = "gate";
  target.isDestination = 1;
  target.name = "gate";
  target.position = D3DXVECTOR3(700, 0, 0);
  away.levelFile = "other.txt";
  away.targetPortal = "far";
  g_ZonePortals = {here, target, away};
  AddPerson(Vec3(0, 0, 0), true);
  std::string next;
  LevelFlags[90] = 0;
  for (const char* stored : {"levels/demo.txt", "Levels\\Demo.txt", "demo.txt"}) {
    g_ZonePortals[0].levelFile = stored;
    SetPersonX(0, 0);
    ASSERT_EQ(Run("processZonePortal(0)"), "");
    EXPECT_EQ(PersonX(0), 700) << stored;
    EXPECT_FALSE(TakePendingLevelChange(&next)) << stored << ": the level restarts";
  }
  EXPECT_EQ(LevelFlags[90], 0) << "a portal of this level counts no entry";

  ASSERT_EQ(Run("processZonePortal(2) setZonePortalEnable(2)"), "");
  EXPECT_EQ(g_ZonePortals[2].open, 1);
  ASSERT_TRUE(TakePendingLevelChange(&next));  // loaded after the script's turn
  EXPECT_EQ(next, "levels/other.txt");
  // The new level's portal table; the teleport follows the load.
  std::snprintf(g_Level.currentLevelName, sizeof g_Level.currentLevelName, "other.txt");
  ZonePortal far;
  far.isDestination = 1;
  far.name = "far";
  far.position = D3DXVECTOR3(-300, 0, 0);
  g_ZonePortals = {far};
  EXPECT_TRUE(RunPendingPortalTeleport());
  EXPECT_EQ(PersonX(0), -300);
  EXPECT_FALSE(RunPendingPortalTeleport());
  ASSERT_EQ(Run("processZonePortal(5)"), "");
  EXPECT_EQ(Count(Log(), "You trying to process zone portal with ID=5"), 1);
}

TEST_F(WorldScriptTest, EffectsGoThroughTheirEntriesShotsAndBlastsReachTheCombat) {
  // Unset: the entry is named once in the log and the failure value returned.
  ASSERT_EQ(Run("a = isPEActive('smoke') b = activatePE('smoke', true) c = getPSize('smoke') "
                "d = createPEmitter('smoke', 'x.emt')"),
            "");
  EXPECT_FALSE(Bool("a or b or d"));
  EXPECT_EQ(Num("c"), 0);
  EXPECT_EQ(Count(Log(), "Not wired yet: effects.scriptEmitterFlag"), 1);

  float size = 0;
  ScopedService floats(g_App.effects.scriptEmitterFloat, [&](const std::string& name, int field, float* v, bool set) {
    if (name != "smoke" || field != 1) return false;
    if (set) size = *v; else *v = size;
    return true;
  });
  ASSERT_EQ(Run("setPSize('smoke', -1) s1 = getPSize('smoke') setPSize('smoke', 4) s2 = getPSize('smoke')"), "");
  EXPECT_EQ(Num("s1"), 0);
  EXPECT_EQ(Num("s2"), 4);

  // A blast is the combat's explosion event, its damage cut to a whole number.
  ClearExplosionEvents();
  EXPECT_EQ(Num("createBoom(vector3(0, 0, 0), 100, 1, 12.9)"), 1);
  EXPECT_EQ(Num("createBoomNoFrag(vector3(10, 0, 0), 50, 1, 3)"), 1);
  EXPECT_EQ(ExplosionEvents[0].inUse, 1);
  EXPECT_EQ(ExplosionEvents[0].damage, 12);
  EXPECT_FLOAT_EQ(ExplosionEvents[0].radius, 100.0f);
  EXPECT_EQ(ExplosionEvents[0].shrapnel, 1);
  EXPECT_EQ(ExplosionEvents[1].shrapnel, 0);
  ClearExplosionEvents();

  // A shot takes the tool's bullet values from its definition and puts a
  // bullet in flight; an unknown tool or a model without a body fires nothing.
  ToolRecords.assign(1, ToolDesc());
  ToolIndex.fill(0);
  ToolDesc gun;
  gun.toolId = 3;
  gun.loaded = true;
  gun.setI32(tool::PrimaryShot + tool::ShotSpeed, 400);
  gun.setI32(tool::PrimaryShot + tool::ShotDamage, 10);
  gun.setI32(tool::PrimaryShot + tool::ShotSpread, 50);
  ToolRecords.push_back(gun);
  ToolIndex[3] = 1;
  ClearBullets();
  ExpectNumbers({{"addShoot(2, 3, vector3(1, 0, 0), 10, 0)", 0},    // no body
                 {"addShoot(0, 99, vector3(1, 0, 0), 10, 0)", 0},   // unknown tool
                 {"addShoot(0, 3, vector3(0, 0, 2), 10, 0)", 1}});  // no spread: along the direction
  EXPECT_EQ(g_Bullets.count, 1);
  const Bullet& shot = g_Bullets.bullets[0];
  EXPECT_EQ(shot.inUse, 1);
  EXPECT_NEAR(shot.direction.z, 1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(shot.speed, 400.0f);
  EXPECT_FLOAT_EQ(shot.damage, 10.0f);
  // The third form names the shooter.
  EXPECT_EQ(Num("addShoot3(0, 3, 7, vector3(0, 0, 0), vector3(1, 0, 0), 0)"), 1);
  EXPECT_EQ(g_Bullets.count, 2);
  EXPECT_EQ(g_Bullets.bullets[1].owner, 7);
  EXPECT_NEAR(g_Bullets.bullets[1].direction.x, 1.0f, 1e-6f);
  ClearBullets();
  ToolRecords.assign(1, ToolDesc());
  ToolIndex.fill(0);
  EXPECT_EQ(Num("burnPerson(0)"), -1);
}

}  // namespace
