// What scripts see of the engine: value classes, enumerations, conversions,
// the script variables and engine control functions, and the older-language
// names scripts rely on.
#include <cmath>
#include <string>
#include <vector>

#include "App/AppState.h"
#include "Corvath/Corvath.h"
#include "Corvath/InterfaceData.h"
#include "Hero/HeroState.h"
#include "LUA/ScriptApi.h"
#include "LUA/ScriptControl.h"
#include "Platform/MsRand.h"
#include "load3d/LevelObjects.h"
#include "load3d/Scene.h"
#include "load3d/Triggers.h"
#include "persons/NakModel.h"
#include "tests/ScopedServices.h"
#include "tests/script/ScriptTestFixture.h"

namespace {

using ApiTest = ScriptFixture;

// Compares each registration with the one before it. Equal modules may follow each other, but a
// module may not come back after a later one has begun.
TEST_F(ApiTest, RegistrationsRunInModuleOrder) {
  int n = 0;
  const ScriptRegistration* r = ScriptRegistrations(&n);
  ASSERT_GT(n, 0);
  EXPECT_EQ(r[0].module, ScriptModule::Engine1);
  for (int i = 1; i < n; ++i) EXPECT_LE(int(r[i - 1].module), int(r[i].module)) << r[i].what;
}

TEST_F(ApiTest, UserdataBlocksAre16ByteAligned) {
  // The binding library's objects inside userdata need 16-byte alignment.
  for (size_t size : {1u, 8u, 24u, 40u, 100u}) {
    void* p = lua_newuserdata(L(), size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
    lua_pop(L(), 1);
  }
}

TEST_F(ApiTest, Vector3ArithmeticAndMethods) {
  // Each entry is a Lua expression that has to be true. The sums are small enough to check by
  // hand: distSq is 1 + 4 + 9 = 14, dot is 4 + 10 + 18 = 32, and comparison is by value, not by
  // object.
  const std::vector<std::string> truths = {
      "vector3(1,2,3) * vector3(2,2,2) == vector3(2,4,6)",
      "2 * vector3(1,2,3) == vector3(2,4,6)",
      "vector3(1,2,3) * 2 == vector3(2,4,6)",
      "vector3(2,4,6) / 2 == vector3(1,2,3)",
      "vector3(1,2,3) + vector3(1,1,1) == vector3(2,3,4)",
      "vector3(1,2,3) - vector3(1,1,1) == vector3(0,1,2)",
      "not (vector3(1,2,3) == vector3(1,2,3.5))",
      "vector3(3,4,0):len() == 5 and vector3(3,4,0):lenSq() == 25",
      "vector3(1,1,1):distSq(vector3(2,3,4)) == 14",
      "vector3(0,0,0):dist(vector3(0,3,4)) == 5",
      "vector3(1,2,3):dot(vector3(4,5,6)) == 32",
      "vector3().x == 0 and vector3().z == 0",
  };
  for (const std::string& t : truths) EXPECT_TRUE(Bool(t)) << t;
  // (0, 3, 4) has length 5, so z becomes 4 / 5 = 0.8. The zero vector has no direction; norm
  // leaves it at zero instead of producing values that are not numbers.
  EXPECT_EQ(Run("v = vector3(0,3,4) v:norm() z = vector3() z:norm() w = vector3(1,2,3) w.y = 7"), "");
  EXPECT_FLOAT_EQ(Num("v.z"), 0.8f);
  EXPECT_EQ(Num("z.x + z.y + z.z"), 0);
  EXPECT_EQ(Num("w.y"), 7);
}

TEST_F(ApiTest, Vector3ResultsAreOwnValuesAndOperandsAreChecked) {
  // Results are new values: changing one leaves the operands as they were.
  EXPECT_EQ(Run("a = vector3(1,2,3) b = a + vector3() b.x = 9 c = a * 1 c.y = 9 d = 2 * a d.z = 9 "
                "e = a / 1 e.x = 7 f = a - vector3() f.y = 7"),
            "");
  EXPECT_TRUE(Bool("a == vector3(1,2,3) and b == vector3(9,2,3) and c == vector3(1,9,3) and "
                   "d == vector3(2,4,9) and e == vector3(7,2,3) and f == vector3(1,7,3)"));
  // They show as the class, go into engine functions, and the engine's vectors
  // go into the operators.
  EXPECT_TRUE(Bool("tostring(vector3(1,2,3)):find('vector3') == 1 and tostring(a + a):find('vector3') == 1"));
  EXPECT_EQ(Num("sphereZone(vector3(4,0,0) + vector3(6,0,0), 2):getPosition().x"), 10);
  EXPECT_TRUE(Bool("sphereZone(vector3(1,2,3), 1):getPosition() * 2 == vector3(2,4,6)"));
  EXPECT_TRUE(Bool("vector3(1,2,3) - contact().pos == vector3(1,2,3)"));
  // A class derived in the script keeps its own fields and the base's.
  EXPECT_EQ(Run("class 'tagged' (vector3) "
                "function tagged:__init(x, y, z) vector3.__init(self, x, y, z) self.tag = 't' end "
                "t = tagged(1, 2, 3) t.y = 5"),
            "");
  EXPECT_EQ(Str("t.tag"), "t");
  // 1 + 5 + 3: the base's x and z from the constructor and the y written through the derived
  // object.
  EXPECT_EQ(Num("t.x + t.y + t.z"), 9);
  // Operands and fields of the wrong kind give a script error.
  for (const char* bad : {"return vector3() + 1", "return 1 - vector3()", "return vector3() / vector3()",
                          "return vector3() * {}", "return vector3() * 'x'", "return vector3(1, 2)",
                          "return vector3(1, 2, 'x')", "v = vector3() v.x = 'x'"})
    EXPECT_NE(Run(bad), "") << bad;
}

TEST_F(ApiTest, EnumerationValues) {
  // Scripts see these as plain numbers. The CollisionID values are single bits and can be added
  // into a mask: DOOR is 2^4 and VEHICLE is 2^15.
  const std::vector<std::pair<std::string, double>> values = {
      {"CollisionID.TERRAIN", 1}, {"CollisionID.STATIC", 2}, {"CollisionID.DYNAMIC", 4},
      {"CollisionID.DOOR", 16}, {"CollisionID.MOVER", 128}, {"CollisionID.PERSON", 256},
      {"CollisionID.VEHICLE", 32768}, {"persCtrlCommands.AIM", 6},
      {"persCtrlCommands.SLIDE_TO_PATH", 9}, {"persCtrlCommands.OCCUPY_DEF_POS", 11},
      {"persCtrlCommands.JUMP_TO_ANGLE", 27}, {"persCtrlCommands.SET_MOVE_MOTION", 4},
      {"errorCode.ErrorResult", -1}, {"errorCode.UndefID", -1},
      {"scriptExecResult.ResOK", 0}, {"scriptExecResult.ResWait", 4},
      {"scriptOwnerType.PersonType", 3}, {"scriptOwnerType.TriggerType", 0},
      {"SizeMode.KeepOriginalSpriteSize", 2}, {"MetricsMode.ClipByParent", 3},
      {"personSpecialActionState.Cure", 1}, {"personUpDownStates.Lie", 2},
      {"AnimType.OrientIndepend", 2},
  };
  for (const auto& v : values) EXPECT_EQ(Num(v.first), v.second) << v.first;
  // No state kind has the values 3 and 10.
  EXPECT_EQ(Num("(function() local n = 0 for k, v in pairs({'NULL_STATE','SET_BASE_MOTION','SET_MOTION',"
                "'WAIT_ANY_STATE','WAIT','STOP','FIRE_TO'}) do n = n + 1 end return n end)()"),
            7);
}

TEST_F(ApiTest, ValueClassDefaultsAndFields) {
  EXPECT_TRUE(Bool("ARGBColor().a == 255 and ARGBColor().r == 255 and ARGBColor().g == 255 and ARGBColor().b == 255"));
  // Alpha is the first constructor argument and blue the last.
  EXPECT_TRUE(Bool("ARGBColor(1,2,3,4).a == 1 and ARGBColor(1,2,3,4).b == 4"));
  EXPECT_TRUE(Bool("RopeConfig().numsegs == 10 and RopeConfig().height == 10 and RopeConfig().damper == 0.5"));
  EXPECT_TRUE(Bool("contact().depth == 0 and contact().pos == vector3()"));
  EXPECT_TRUE(Bool("MouseEvent().b2Click == false and TargetSector().angle == 0"));
  EXPECT_EQ(Run("v = Vec3(1,2,3) v.y = 5"), "");
  EXPECT_EQ(Num("v.x + v.y + v.z"), 9);
  // Read-only fields refuse writes with a script error.
  EXPECT_NE(Run("c = contact() c.depth = 3"), "");
}

TEST_F(ApiTest, SphereZoneIsACube) {
  struct Case {
    const char* point;
    int in, up, down;
  };
  // The default zone is centred on the origin with radius 1. The point (1,1,1) is about 1.73 away
  // and still inside, because each coordinate is compared with the radius by itself and the border
  // counts as inside. Up and down split the cube by height, and a point at the centre's own height
  // belongs to both halves.
  const std::vector<Case> cases = {
      {"vector3(1,1,1)", 1, 1, 0},       // farther than 1 from the centre, still inside
      {"vector3(0,-0.5,0)", 1, 0, 1},
      {"vector3(0,0,0)", 1, 1, 1},
      {"vector3(1.01,0,0)", 0, 0, 0},
  };
  ASSERT_EQ(Run("z = sphereZone()"), "");
  for (const Case& c : cases) {
    std::string p = c.point;
    EXPECT_EQ(Num("z:isInZone(" + p + ")"), c.in) << p;
    EXPECT_EQ(Num("z:isInZoneUp(" + p + ")"), c.up) << p;
    EXPECT_EQ(Num("z:isInZoneDown(" + p + ")"), c.down) << p;
  }
  EXPECT_EQ(Run("z2 = sphereZone(vector3(10,0,0), 2) z2:setRadius(3) p = z2:getPosition()"), "");
  EXPECT_EQ(Num("z2:getRadius()"), 3);
  EXPECT_EQ(Num("p.x"), 10);
  // Centre (10, 0, 0) with the new radius 3 has (13, 3, -3) as an exact corner; with the old
  // radius 2 the point would lie outside.
  EXPECT_EQ(Num("z2:isInZone(vector3(13,3,-3))"), 1);
}

TEST_F(ApiTest, CallsMatchingNoSignatureRaiseAScriptError) {
  EXPECT_NE(Run("regVarGlobal(vector3(), 1)"), "");
  EXPECT_NE(Run("setScriptExecResult()"), "");
  // The result code and the wait time go into globals, which can be read here although no script
  // is having its turn.
  EXPECT_EQ(Run("setScriptExecResult(2, 1.5)"), "");
  EXPECT_EQ(ScriptResultCode, 2);
  EXPECT_FLOAT_EQ(ScriptWaitSeconds, 1.5f);
}

TEST_F(ApiTest, GlobalVariables) {
  EXPECT_TRUE(Bool("regVarGlobal('a', 5)"));
  // A second registration is refused and does not overwrite, so the value below is still 5. This
  // lets a script register on every turn without losing its count.
  EXPECT_FALSE(Bool("regVarGlobal('a', 7)"));
  EXPECT_EQ(Num("getVarGlobal('a')"), 5);
  // Setting does not create: an unregistered name gives false and the table stays without it.
  EXPECT_FALSE(Bool("setVarGlobal('absent', 1)"));
  EXPECT_EQ(factory().globalVars.count("absent"), 0u);
  EXPECT_FALSE(Bool("regVarGlobal('', 1)"));
  EXPECT_TRUE(Bool("incVarGlobal('a', 2.5)"));
  EXPECT_TRUE(Bool("incVarGlobal('a')"));
  // 5 + 2.5 + 1, as an increment without an amount adds 1.
  EXPECT_EQ(Num("getVarGlobal('a')"), 8.5);
  // Without a value the variable is set to 0, and registration without one starts at 0 too.
  EXPECT_TRUE(Bool("setVarGlobal('a')"));
  EXPECT_EQ(Num("getVarGlobal('a')"), 0);
  EXPECT_TRUE(Bool("regVarGlobal('b')"));
  EXPECT_EQ(Num("getVarGlobal('b')"), 0);
  // Reading an unknown name also gives 0, so the value alone cannot tell it from a registered
  // variable holding 0.
  EXPECT_EQ(Num("getVarGlobal('nothing')"), 0);
}

TEST_F(ApiTest, LocalVariablesNeedARunningScript) {
  // Outside a turn the per-script functions refuse.
  EXPECT_FALSE(Bool("regVar('x', 1)"));
  EXPECT_EQ(Num("getVar('x')"), 0);
  EXPECT_EQ(Run("setScriptUpdateFreq(4)"), "");
  // On the first turn regVar succeeds and stores 1. On later turns it fails and incVar adds 1, so
  // three frames give 3. The plain assignments write Lua globals, which the test can read after
  // the turn is over.
  GameScript* s = Bind("k", "scripts/locals.script",
                       "if not regVar('n', 1) then incVar('n') end\n"
                       "n = getVar('n')\nabsentInc = incVar('absent')\n");
  ASSERT_NE(s, nullptr);
  Frames(3);
  EXPECT_EQ(Num("n"), 3);
  EXPECT_FALSE(Bool("absentInc"));
  // The failed increment of 'absent' created nothing, and n was stored with the script rather than
  // in the factory's shared table.
  EXPECT_EQ(s->localVars.size(), 1u);
  EXPECT_EQ(factory().globalVars.count("n"), 0u);
}

TEST_F(ApiTest, FlagsLevelNameStringsAndFrameTime) {
  // Flags are numbered 0 to 2047. Either function answers -1 outside that range, so 2047 below is
  // the last one that works.
  EXPECT_EQ(Num("getGlobalFlag(2048)"), -1);
  EXPECT_EQ(Num("setGlobalFlag(-1, 5)"), -1);
  EXPECT_EQ(Num("setGlobalFlag(2047, 5)"), 1);
  EXPECT_EQ(Num("getGlobalFlag(2047)"), 5);

  EXPECT_EQ(Run("setLevelName(string.rep('x', 600))"), "");
  // The 600 characters are cut to 511 without a script error.
  EXPECT_EQ(Num("string.len(getLevelName())"), 511);
  // A shorter name after a long one must not keep the tail of the old text.
  EXPECT_EQ(Run("setLevelName('ab')"), "");
  EXPECT_EQ(Str("getLevelName()"), "ab");

  // The C++ and the Lua escapes each halve the backslashes, so the script compares
  // Levels\Town\A.MAP with the forward-slash form. Letter case and slash direction do not count.
  EXPECT_TRUE(Bool("isStrEqual('Levels\\\\Town\\\\A.MAP', 'levels/town/a.map')"));
  EXPECT_TRUE(Bool("isStrEqual('a', 'A', true, false)"));
  EXPECT_FALSE(Bool("isStrEqual('a', 'b', true)"));

  // Scripts get a frame time kept between 0.0001 and 0.1 whatever the engine measured; a script
  // that divides by it never meets zero.
  FrameTime = 0.5f;
  EXPECT_FLOAT_EQ(Num("getFrameTime()"), 0.1f);
  FrameTime = 0.0f;
  EXPECT_FLOAT_EQ(Num("getFrameTime()"), 0.0001f);
  FrameTime = 0.02f;
  HeroSlowTimeActive = 1;
  EXPECT_FLOAT_EQ(GetHeroFrameTime(), 0.1f);  // 0.02 / 0.1 = 0.2, clamped
  HeroSlowTimeActive = 0;
  // With slow time off the hero's frame time is the ordinary one again.
  EXPECT_FLOAT_EQ(GetHeroFrameTime(), 0.02f);

  EXPECT_EQ(Run("setGameFOV(55) setCursorOffsets(3, -4)"), "");
  EXPECT_EQ(Num("getGameFOV()"), 55);
  EXPECT_EQ(CursorOffsets[1], -4);
  EXPECT_EQ(Num("getForceCheckKey(5000)"), 0);
}

TEST_F(ApiTest, LogFunctionsWriteTheirLevels) {
  EXPECT_EQ(Num("logCritical('crit <text>') + logError('err-text') + logWarning('warn-text')"), 3);
  std::string log = Log();
  // The text is escaped on its way into the log, so the search has to use the escaped form.
  EXPECT_NE(log.find("crit &lt;text&gt;"), std::string::npos);
  EXPECT_NE(log.find("err-text"), std::string::npos);
  EXPECT_NE(log.find("warn-text"), std::string::npos);
}

TEST_F(ApiTest, OlderLanguageNamesKeepWorking) {
  EXPECT_EQ(Num("table.getn({1,2,3})"), 3);
  // An n field wins over the counted length: the table has one element and still reports 7.
  // table.setn below works with the same idea, giving an empty table the size 4.
  EXPECT_EQ(Num("table.getn({n = 7, 1})"), 7);
  EXPECT_EQ(Run("t = {} table.setn(t, 4)"), "");
  EXPECT_EQ(Num("table.getn(t)"), 4);
  EXPECT_EQ(Num("math.mod(7, 3)"), 1);
  EXPECT_EQ(Num("select('#', unpack({1, 2, 3}))"), 3);
  EXPECT_EQ(Str("(function() local s = '' for w in string.gfind('a b', '%a') do s = s .. w end return s end)()"), "ab");
  EXPECT_EQ(Num("loadstring('return 4')()"), 4);
}

TEST_F(ApiTest, MathRandomUsesTheGamesGenerator) {
  // Both sides start from seed 77, so the expected values are drawn here first and the script must
  // repeat them. The remainder keeps the quotient below 1, so the result runs from 1 to 10: a
  // remainder of 0 gives 1, and 11 cannot come up.
  ms_srand(77);
  std::vector<double> expected;
  for (int i = 0; i < 3; ++i) expected.push_back(std::floor(double(ms_rand() % MS_RAND_MAX) / MS_RAND_MAX * 10) + 1);
  ASSERT_EQ(Run("math.randomseed(77) r1 = math.random(10) r2 = math.random(10) r3 = math.random(10)"), "");
  EXPECT_EQ(Num("r1"), expected[0]);
  EXPECT_EQ(Num("r2"), expected[1]);
  EXPECT_EQ(Num("r3"), expected[2]);
  // The two-argument form includes both ends. The loop checks only that 200 draws stay in range,
  // not that each value occurs.
  EXPECT_TRUE(Bool("(function() for i = 1, 200 do local r = math.random(3, 5) if r < 3 or r > 5 then return false end end return true end)()"));
}

TEST_F(ApiTest, ScriptsStayInsideTheGameFolder) {
  EXPECT_TRUE(Bool("io == nil and os == nil"));
  // Only part of the debug library is left: traceback for error messages, but no hooks.
  EXPECT_TRUE(Bool("debug.traceback ~= nil and debug.sethook == nil"));
  EXPECT_NE(Run("dofile('/etc/hostname')"), "");
  EXPECT_NE(Run("dofile('../../x.lua')"), "");
  TestDir::Write("scripts/inc.lua", "included = 1");
  // The file was written as scripts/inc.lua; the path given by the script finds it despite the
  // different letter case.
  EXPECT_EQ(Run("dofile('Scripts/INC.lua')"), "");
  EXPECT_EQ(Num("included"), 1);
  // Precompiled chunks are refused.
  EXPECT_TRUE(Bool("load(string.dump(function() return 1 end)) == nil"));
  // The refusal above is for the binary form only: load still compiles source text.
  EXPECT_TRUE(Bool("load('return 1')() == 1"));
  // An explicit environment still reaches the chunk.
  EXPECT_TRUE(Bool("load('return q', 'c', 't', {q = 9})() == 9"));
}

// The debugging help scripts keep cannot hand out the functions on the call
// stack: the raw loader behind load would accept a precompiled chunk.
TEST_F(ApiTest, DebugInfoHandsOutNoFunctions) {
  // The reader function runs while load is working, so it is level 1 and level 2 is the function
  // that called it. The test holds if getinfo gives no function there, or if the one it gives
  // turns down the dumped chunk.
  EXPECT_TRUE(Bool("(function() local raw; load(function() raw = debug.getinfo(2, 'f').func; return nil end); "
                   "return raw == nil or raw(string.dump(function() return 1 end)) == nil end)()"));
  EXPECT_TRUE(Bool("debug.getinfo(1).func == nil and debug.getinfo(print, 'f').func == nil"));
  // Levels still count from the caller.
  EXPECT_TRUE(Bool("debug.getinfo(1, 'Sl').currentline == 1 and debug.getinfo(1, 'S').what == 'main'"));
  // The inner function is level 1 and the main chunk that calls it is level 2.
  EXPECT_TRUE(Bool("(function() return debug.getinfo(2, 'S').what end)() == 'main'"));
  EXPECT_TRUE(Bool("debug.getinfo(50) == nil"));
  // None of the calls above may leave a value on the Lua stack.
  EXPECT_EQ(lua_gettop(L()), 0);
}

// A failing dofile raises its error through the caller's pcall and leaves
// nothing behind (the sanitizer build checks for leaks on the error path).
TEST_F(ApiTest, DofileErrorsReachTheCaller) {
  TestDir::Write("scripts/a_rather_long_failing_include.lua", "error('boom from include')");
  TestDir::Write("scripts/a_rather_long_broken_include.lua", "x = = 1");
  // Three rounds over the three ways to fail: an error while running, a syntax error and a missing
  // file. Something left behind by one round would add up and show in the stack check at the end.
  for (int i = 0; i < 3; ++i) {
    // pcall answers false and then the message; select(2, ...) picks the message, which must still
    // hold the text raised inside the included file.
    EXPECT_NE(Str("select(2, pcall(dofile, 'scripts/a_rather_long_failing_include.lua'))").find("boom from include"),
              std::string::npos);
    EXPECT_FALSE(Bool("pcall(dofile, 'scripts/a_rather_long_broken_include.lua')"));
    EXPECT_FALSE(Bool("pcall(dofile, 'scripts/a_rather_long_missing_include.lua')"));
  }
  EXPECT_EQ(lua_gettop(L()), 0);
}

// Scripts switch the main map's level objects on and off by index.
TEST_F(ApiTest, StaticMeshEnableSwitchesMainMapObjects) {
  MainMap.levelObjects.assign(2, LevelObject());
  // Both objects start enabled, so switching one off is visible and the other can be seen to stay
  // on.
  for (LevelObject& o : MainMap.levelObjects) o.setEnabled(1);
  EXPECT_EQ(Num("StaticMeshEnable(1, 0)"), 1);
  EXPECT_EQ(MainMap.levelObjects[1].enabled(), 0);
  EXPECT_EQ(MainMap.levelObjects[0].enabled(), 1);
  EXPECT_EQ(Num("StaticMeshEnable(2, 0)"), -1) << "an index not below the count";
  EXPECT_EQ(Num("StaticMeshEnable(-1, 0)"), -1);
  EXPECT_EQ(MainMap.levelObjects[0].enabled(), 1);
  MainMap.levelObjects.clear();
}

// Scripts start and stop level triggers: an index past the table (or a
// negative one) is -1, failed conditions or a spent count 0; starting resets
// the step list, and the count form spends one start.
TEST_F(ApiTest, ScriptsStartAndStopTriggersUnderTheirConditionsAndCounts) {
  g_Triggers.assign(2, Trigger());
  // Trigger 0 has one start left. Trigger 1 starts at step 7, so that the return to step 0 can be
  // seen, and waits for a condition on a global flag.
  g_Triggers[0].repeatCount = 1;
  g_Triggers[1].step = 7;
  g_Triggers[1].conditionsAlone = 1;
  g_Triggers[1].conditions[0].kind = 1;  // global flag 40 must be 3
  g_Triggers[1].conditions[0].flagIndex = 40;
  g_Triggers[1].conditions[0].value = 3;
  EXPECT_EQ(Num("setTriggerActive(2)"), -1);
  EXPECT_EQ(Num("setTriggerActive(-1, 1)"), -1);
  EXPECT_EQ(Num("setTriggerActiveCheckCount(0, 1)"), 1);
  EXPECT_EQ(g_Triggers[0].running, 1);
  EXPECT_EQ(g_Triggers[0].repeatCount, 0);
  // The first start used up the count, so the second is refused with 0, not with the -1 kept for a
  // bad index.
  EXPECT_EQ(Num("setTriggerActiveCheckCount(0, 1)"), 0) << "no start left";
  // A second argument of 0 stops the trigger. The spent count does not stand in the way, since
  // this function does not ask for it.
  EXPECT_EQ(Num("setTriggerActive(0, 0)"), 1);
  EXPECT_EQ(g_Triggers[0].running, 0);
  EXPECT_EQ(Num("setTriggerActive(1)"), 0) << "its condition does not hold";
  EXPECT_EQ(g_Triggers[1].running, 0);
  // Flag 40 now has the value the condition asks for, and the same call that was refused before
  // goes through.
  EXPECT_EQ(Num("setGlobalFlag(40, 3)"), 1);
  EXPECT_EQ(Num("setTriggerActive(1)"), 1);
  EXPECT_EQ(g_Triggers[1].running, 1);
  EXPECT_EQ(g_Triggers[1].step, 0u);
  g_Triggers.clear();
}

// A script is bound to every placed model whose mesh file is the object name,
// whatever the letter case and slash direction of the model's own path; only
// owner type 1 binds, and a name written with backslashes matches nothing.
TEST_F(ApiTest, AScriptIsBoundToEveryPlacedModelOfAMesh) {
  TestDir::Write("scripts/crate.script", "crateTurns = (crateTurns or 0) + 1\n");
  g_NakModels.models.assign(4, NakModel{});
  // The first three paths name one mesh in different spellings, and the last names another mesh
  // that must not be matched.
  const char* meshes[4] = {"models\\Crate.msh", "MODELS/crate.msh", "models/crate.msh", "models/barrel.msh"};
  for (int i = 0; i < 4; ++i) {
    NakModel& m = g_NakModels.models[size_t(i)];
    m.active = m.enabled = 1;
    std::snprintf(m.meshName, sizeof m.meshName, "%s", meshes[i]);
    // The script's name is stored inside the model's byte image, so the image must be long enough
    // for the block at NAK_SCRIPT_OFFSET. Filled with zeros it reads as an empty name.
    m.image.assign(NAK_SCRIPT_OFFSET + OWNER_SCRIPT_SIZE, 0);
  }
  // Copies the 18 characters without a terminator, which the zeros already there provide. Model 2
  // thus has a script before the call, and the new name has to replace it.
  std::memcpy(g_NakModels.models[2].image.data() + NAK_SCRIPT_OFFSET, "scripts/old.script", 18);
  EXPECT_EQ(Num("bindScriptToAnyGameObject(0, 'models/crate.msh', 'scripts/crate.script')"), 0);
  EXPECT_EQ(Num("bindScriptToAnyGameObject(1, 'models\\\\crate.msh', 'scripts/crate.script')"), 0);
  // The answer is the number of models bound; 0 above means that nothing matched.
  EXPECT_EQ(Num("bindScriptToAnyGameObject(1, 'Models/Crate.msh', 'scripts/crate.script')"), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(reinterpret_cast<const char*>(g_NakModels.models[size_t(i)].image.data() + NAK_SCRIPT_OFFSET),
                 "scripts/crate.script");
  }
  // A first byte of 0 is an empty name: the barrel was left alone.
  EXPECT_EQ(g_NakModels.models[3].image[NAK_SCRIPT_OFFSET], 0);
  Frames(1);
  // Each bound script has one turn in the frame and adds 1 to the shared Lua global, so it counts
  // the scripts that ran.
  EXPECT_EQ(Num("crateTurns"), 3) << "three bound scripts, each enabled";
  EXPECT_EQ(Count(Log(), "Script [scripts/crate.script] binded to 3 object [Models/Crate.msh]"), 1) << Log();
  g_NakModels.models.clear();
}

// The per-script sounds need a running script and a known name.
TEST_F(ApiTest, ScriptSoundsNeedARunningScriptAndAKnownName) {
  EXPECT_FALSE(Bool("addScriptSound('a', 'sounds/a.wav', 1, 10, vector3(0, 0, 0))"));
  EXPECT_FALSE(Bool("playScriptSound('a', 0, 1, nil)"));
  EXPECT_FALSE(Bool("stopScriptSound('a')"));
  // The same functions are called again during a script's turn, where only the name can be the
  // reason for a refusal. The answers go into Lua globals to be read after the frame.
  GameScript* s = Bind("k", "scripts/sounds.script",
                       "emptyName = addScriptSound('', 'sounds/a.wav', 1, 10, vector3(0, 0, 0))\n"
                       "unknown = playScriptSound('nothing', 0, 1, vector3(1, 2, 3))\n"
                       "unknownStop = stopScriptSound('nothing')\n");
  ASSERT_NE(s, nullptr);
  Frames(1);
  EXPECT_FALSE(Bool("emptyName"));
  EXPECT_FALSE(Bool("unknown"));
  EXPECT_FALSE(Bool("unknownStop"));
  // The refused empty name must not leave an entry in the script's own sound table.
  EXPECT_TRUE(s->sounds.empty());
}

}  // namespace

// The handheld's script functions while the hero has no device: each gives its
// fixed answer and changes nothing.
TEST_F(ApiTest, HandheldFunctionsWithoutADeviceGiveTheirFixedAnswers) {
  ASSERT_EQ(Run("activateCorvath(true)"), "");  // no hero state: nothing is made
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
      {"addTextData('t', 'a.txt', 1, 0, false)", "false"},
      {"addImageData('p', 'a.dds', 1, 3, true)", "false"},
      {"addSoundData('s', 'a.wav', 1, 0, false)", "false"},
      {"addInfoData('i', 'a.txt', 'a.dds', 1, 1, false)", "false"},
      {"addTaskData('k', 'a.txt', 1, 4, true, vector3(1, 2, 3))", "false"},
      {"addTextDataToContainer('c', 't', 'a.txt', 1, 0, false)", "false"},
      {"addImageDataToContainer('c', 'p', 'a.dds', 1, 3, false)", "false"},
      {"addSoundDataToContainer('c', 's', 'a.wav', 1, 0, false)", "false"},
      {"addInfoDataToContainer('c', 'i', 'a.txt', 'a.dds', 1, 1, false)", "false"},
      {"addTaskDataToContainer('c', 'k', 'a.txt', 1, 4, false, vector3(1, 2, 3))", "false"},
      {"findDataContainer('none')", "false"},
      {"isDataContainerLocked('none')", "true"},
      {"setTaskExecuted('k', true)", "false"},
      {"getAlarmLock()", ""},
      {"isCorvathHaveNotViewinData()", "false"},
      {"isMHDoPhoto()", "false"},
  };
  // Raises no error without a device, but adds nothing either: the calls below that name container
  // 'c' still answer false.
  ASSERT_EQ(Run("addDataContainer('c', vector3(0, 0, 0), 42)"), "");
  for (const auto& c : cases) {
    // Going through tostring keeps false, nil and an empty string apart, which a plain truth test
    // would not do for false and nil.
    ASSERT_EQ(Run(std::string("handheld_result = tostring(") + c.call + ")"), "") << c.call;
    lua_getglobal(L(), "handheld_result");
    // The pointer belongs to the Lua string on the stack, so it is compared before lua_pop lets
    // the string go.
    const char* got = lua_tostring(L(), -1);
    EXPECT_STREQ(got ? got : "(nil)", c.result) << c.call;
    lua_pop(L(), 1);
  }
}

// The same functions with the hero's device: a task added with its background
// is the ordinary task, a container no one added reads as locked, the alarm's
// lock name is there only until the next device update (the frame after the
// alarm reads it empty), and so is the photo flag.
TEST_F(ApiTest, HandheldFunctionsReachTheHerosDevice) {
  // Supplies the maker that activateCorvath uses, for the length of this test. With a hero state
  // present as well, the call now creates a device.
  ScopedService make(g_App.handheld.makeHandheldDevice, []() -> HandheldDevice* { return new CorvathInterface(); });
  g_HeroState = new HeroStateAbilities();
  ASSERT_EQ(Run("activateCorvath(true)"), "");
  CorvathInterface* device = GetCorvath();
  ASSERT_NE(device, nullptr);
  const struct {
    const char* call;
    const char* result;
  } cases[] = {
      {"addTaskData('k', 'a.txt', 1, 4, true, vector3(1, 2, 3))", "true"},
      {"addHelper(vector3(0, 0, 0), 'hint.txt')", "false"},  // made, and still false
      {"isDataContainerLocked('none')", "true"},
      {"findDataContainer('none')", "false"},
      {"setTaskExecuted('k', true)", "true"},
      {"addTextDataToContainer('none', 't', 'a.txt', 1, 0, false)", "false"},
      {"getAlarmLock()", ""},
      {"isMHDoPhoto()", "false"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Run(std::string("handheld_result = tostring(") + c.call + ")"), "") << c.call;
    EXPECT_EQ(Str("handheld_result"), c.result) << c.call;
  }
  ASSERT_EQ(device->Count(4), 1u);
  const InterfaceData* task = device->Item(4, 0);
  // The type is asserted before the casts below, because static_cast does not check it; a wrong
  // type ends the test here.
  ASSERT_EQ(task->GetType(), InterfaceData::Task);
  EXPECT_TRUE(static_cast<const TaskData*>(task)->executed);
  EXPECT_EQ(static_cast<const TaskData*>(task)->target.z, 3.0f);
  EXPECT_TRUE(device->newTask);

  // A lock's alarm and a photo during a frame; the next frame's device update clears both.
  g_HeroState->handheld->SetAlarmLock("scripts/objects/demo_lock.xml");
  g_HeroState->handheld->SetPhotoTaken(true);
  EXPECT_EQ(Str("getAlarmLock()"), "scripts/objects/demo_lock.xml");
  EXPECT_TRUE(Bool("isMHDoPhoto()"));
  // Asked twice on purpose: reading the photo flag does not clear it, so several scripts can see
  // it within one frame.
  EXPECT_TRUE(Bool("isMHDoPhoto()"));
  // Only the device update ends both signals. The exact frame length does not matter to the checks
  // that follow.
  g_HeroState->UpdateHandheld(1.0f / 30.0f);
  EXPECT_EQ(Str("getAlarmLock()"), "");
  EXPECT_FALSE(Bool("isMHDoPhoto()"));
  // The state was made by this test, so it is deleted here and the pointer set to null, or later
  // tests would find a hero state that no longer exists.
  delete g_HeroState;
  g_HeroState = nullptr;
}
