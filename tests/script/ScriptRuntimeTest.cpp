// The script runtime: turns of bound scripts, error reporting, result codes,
// binding, the chunk cache and the start-up configuration script.
extern "C" {
#include <lualib.h>
}

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "LUA/ScriptMemory.h"
#include "Misc/Console.h"
#include "tests/script/ScriptTestFixture.h"
#include "Misc/Services.h"

// EntityScriptPersons.cpp: the owner person of a person's script.
void SetScriptOwnerPerson(int32_t id, bool spawned, bool placed, uint8_t burnState);
void ClearScriptOwnerPersons();

namespace {

using RuntimeTest = ScriptFixture;

TEST_F(RuntimeTest, FrameDividerAndUpdateSwitchDecideWhichFramesRun) {
  Bind("nakScript0", "scripts/every3.script", "runs = (runs or 0) + 1\nsetScriptUpdateFreq(3)\n");
  Bind("nakScript1", "scripts/every.script", "each = (each or 0) + 1\nsetScriptUpdateFreq(0)\n");
  Frames(9);
  EXPECT_EQ(Num("runs"), 3);  // frames 1, 4 and 7
  EXPECT_EQ(Num("each"), 9);

  // With "scripts_update" off nothing runs and no frame counter moves.
  ScriptsUpdate = 0;
  Frames(5);
  EXPECT_EQ(Num("runs"), 3);
  EXPECT_EQ(Num("each"), 9);
  EXPECT_EQ(factory().FindScript("nakScript0")->frameCounter, 2);
  ScriptsUpdate = 1;
  Frames(1);
  EXPECT_EQ(Num("runs"), 4);  // frame 10 of its own count
}

TEST_F(RuntimeTest, GameManagerUpdateGivesScriptsTheirTurn) {
  Bind("Scripts/Run/run0", "Scripts/Run/run.script", "ticks = (ticks or 0) + 1", RunScriptOwnerType);
  g_Game.update(0.02f);
  g_Game.update(0.02f);
  EXPECT_EQ(Num("ticks"), 2);
}

TEST_F(RuntimeTest, EachDistinctErrorIsLoggedOnceAndTheScriptKeepsRunning) {
  GameScript* s = Bind("nakScript5", "scripts/bad.script", "x = = 1", NakModelType, 5);
  ASSERT_NE(s, nullptr);
  Frames(4);
  std::string log = Log();
  EXPECT_EQ(Count(log, "LUA_ERRSYNTAX in [scripts/bad.script] with ownerType [NakModelType] ownerID [5]"), 1);
  // The chunk is named after its file and its lines are the file's.
  EXPECT_EQ(Count(log, "LUA ERROR DESRIPTION : scripts/bad.script:1:"), 1) << log;

  // A different error (a run error after the file is mended badly) is logged again.
  TestDir::Write("scripts/bad.script", "undefinedFunction()");
  ScriptsReload = 1;
  Frames(3);
  EXPECT_EQ(ScriptsReload, 0);
  log = Log();
  EXPECT_EQ(Count(log, "LUA_ERRSYNTAX in"), 1);
  EXPECT_EQ(Count(log, "LUA_ERRRUN in [scripts/bad.script]"), 1);
  EXPECT_NE(factory().FindScript("nakScript5"), nullptr);

  // Once mended, the script runs again; nothing was left on the stack.
  TestDir::Write("scripts/bad.script", "mended = 1");
  ScriptsReload = 1;
  Frames(1);
  EXPECT_EQ(Num("mended"), 1);
  EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(RuntimeTest, AChunkRunsAsIfLoadedAfreshEachTurn) {
  // The chunk is compiled once, yet each turn starts with fresh locals and the
  // globals as its environment, even after a turn replaced its _ENV.
  Bind("nakScript0", "scripts/keep.script",
       "local mine\nmine = (mine or 0) + 1\nlastLocal = mine\nturns = (turns or 0) + 1\n"
       "if turns == 2 then _ENV = {} end\n");
  Frames(4);
  EXPECT_EQ(Num("turns"), 4);
  EXPECT_EQ(Num("lastLocal"), 1);
  EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(RuntimeTest, RunErrorsAreDrawnOnlyInDebugMode3) {
  FlushDebugTexts(false, nullptr);
  Bind("nakScript0", "scripts/err.script", "error('boom')");
  Frames(2);
  EXPECT_TRUE(DebugTextQueue().empty());
  g_ScriptDebugMode = 3;
  Frames(2);
  // Every failing turn draws the message; the report lines came on the first turn only.
  EXPECT_EQ(Count(Log(), "LUA_ERRRUN in"), 1);
  ASSERT_EQ(DebugTextQueue().size(), 2u);
  for (const DebugQueuedText& t : DebugTextQueue()) {
    EXPECT_NE(t.text.find("boom"), std::string::npos);
    EXPECT_EQ(t.colour, 0xFFFF0000u);
    EXPECT_EQ(t.position.y, 50.0f);
  }
  FlushDebugTexts(false, nullptr);
}

TEST_F(RuntimeTest, ResultCodesStopDeleteAndSuspend) {
  Bind("a_stop", "scripts/stop.script", "stops = (stops or 0) + 1\nsetScriptExecResult(scriptExecResult.ResSTOP)");
  Bind("b_del", "scripts/del.script", "dels = (dels or 0) + 1\nsetScriptExecResult(3)");
  Bind("c_wait", "scripts/wait.script", "waits = (waits or 0) + 1\nsetScriptExecResult(scriptExecResult.ResWait, 0.1)");
  Bind("d_odd", "scripts/odd.script", "odds = (odds or 0) + 1\nsetScriptExecResult(7)");
  Frames(1, 0.04f);
  EXPECT_FALSE(factory().FindScript("a_stop")->active);
  EXPECT_TRUE(factory().FindScript("b_del")->deletePending);
  EXPECT_TRUE(factory().FindScript("c_wait")->waiting);
  EXPECT_EQ(ScriptResultCode, 0);
  EXPECT_EQ(ScriptCurrentOwnerType, -1);
  Frames(1, 0.04f);
  EXPECT_EQ(factory().FindScript("b_del"), nullptr);  // deleted at its next turn
  // 0.1 s of waiting at 0.04 s per frame: frames 2, 3 and 4 are skipped.
  Frames(2, 0.04f);
  EXPECT_EQ(Num("waits"), 1);
  Frames(1, 0.04f);
  EXPECT_EQ(Num("waits"), 2);
  EXPECT_EQ(Num("stops"), 1);
  EXPECT_EQ(Num("dels"), 1);
  EXPECT_EQ(Num("odds"), 5);  // an unknown code does nothing
}

TEST_F(RuntimeTest, OwnerRegistersDuringARun) {
  Bind("personrScript7", "scripts/owner.script", "t = getScriptOwnerType()\nid = getScriptOwnerID()", PersonType, 7);
  Frames(1);
  EXPECT_EQ(Num("t"), PersonType);
  EXPECT_EQ(Num("id"), 7);
  EXPECT_EQ(Num("getScriptOwnerType()"), -1);  // outside a run
  EXPECT_EQ(Num("getScriptOwnerID()"), 7);     // not reset
}

// A person's script waits while its person is out of play, runs once it is
// spawned and placed, and goes once the person has burnt.
TEST_F(RuntimeTest, PersonGateSkipsAndDeletes) {
  SetScriptOwnerPerson(1, false, true, 0);  // not yet in play
  Bind("personrScript1", "scripts/p.script", "p = (p or 0) + 1", PersonType, 1);
  Bind("nakScript1", "scripts/n.script", "n = (n or 0) + 1", NakModelType, 1);
  Frames(2);
  EXPECT_TRUE(std::isnan(Num("p")));
  EXPECT_EQ(Num("n"), 2);  // only person scripts ask the gate
  SetScriptOwnerPerson(1, true, true, 0);
  Frames(1);
  EXPECT_EQ(Num("p"), 1);
  SetScriptOwnerPerson(1, true, true, 1);  // burning: it waits
  Frames(1);
  EXPECT_EQ(Num("p"), 1);
  EXPECT_NE(factory().FindScript("personrScript1"), nullptr);
  SetScriptOwnerPerson(1, true, true, 2);  // burnt
  Frames(2);
  EXPECT_EQ(factory().FindScript("personrScript1"), nullptr);
  EXPECT_EQ(Num("p"), 1);
  ClearScriptOwnerPersons();
}

TEST_F(RuntimeTest, BindingRefusesMarkersDuplicatesAndEmptyFiles) {
  struct Case {
    std::string key, file, text;
    bool bound;
  };
  const std::vector<Case> cases = {
      {"triggerScript0", "scripts/trig.xml", "x=1", false},
      {"triggerScript1", "scripts/cover_left.script", "x=1", false},
      {"triggerScript2", "scripts/lockcode.script", "x=1", false},
      {"triggerScript3", "scripts/navigation group 1", "x=1", false},
      {"triggerScript4", "scripts/empty.script", "", false},
      {"", "scripts/ok.script", "x=1", false},
      {"triggerScript5", "", "", false},
      {"triggerScript6", "../outside.script", "x=1", false},
      {"triggerScript7", "scripts/ok.script", "x=1", true},
  };
  for (const Case& c : cases) {
    if (!c.file.empty() && c.file[0] != '.') TestDir::Write(c.file, c.text);
    factory().BindScript(c.key, c.file, TriggerType, 0);
    EXPECT_EQ(factory().FindScript(c.key) != nullptr, c.bound) << c.file;
  }
  // The first binding under a key wins.
  TestDir::Write("scripts/second.script", "y=1");
  factory().BindScript("triggerScript7", "scripts/second.script", TriggerType, 0);
  EXPECT_EQ(factory().FindScript("triggerScript7")->name, "scripts/ok.script");
  // Bound trigger scripts wait for their trigger to enable them.
  Frames(1);
  EXPECT_TRUE(std::isnan(Num("x")));
}

TEST_F(RuntimeTest, ChunkTextEndsEveryLineAndFindsFilesInAnyCase) {
  TestDir::Write("Levels/Town/A.script", "a\r\nb\nc");
  EXPECT_EQ(ScriptChunkCache::ReadChunkText("levels\\town\\a.script"), "a\r\nb\nc\n");
  EXPECT_EQ(ScriptChunkCache::ReadChunkText("/etc/hostname"), "");
  ScriptChunkCache cache;
  EXPECT_TRUE(cache.LoadChunk("levels/town/a.script"));
  EXPECT_FALSE(cache.LoadChunk("scripts/missing.script"));
  // Reload stops at the first file that now gives nothing.
  TestDir::Write("scripts/z.script", "z");
  EXPECT_TRUE(cache.LoadChunk("scripts/z.script"));
  TestDir::Write("Levels/Town/A.script", "");
  TestDir::Write("scripts/z.script", "zz");
  cache.Reload();
  EXPECT_EQ(cache.GetChunk("levels/town/a.script"), "a\r\nb\nc\n");
  EXPECT_EQ(cache.GetChunk("scripts/z.script"), "z\n");
}

// An error row names the script's file and the line the error is on.
TEST_F(RuntimeTest, ErrorRowsNameTheFileAndItsLine) {
  Bind("nakScript2", "scripts/third.script", "a = 1\nb = 2\nerror('on three')\n");
  Frames(1);
  EXPECT_EQ(Count(Log(), "LUA ERROR DESRIPTION : scripts/third.script:3: on three"), 1) << Log();
}

// A script that runs past the time limit in one call is stopped with an error
// row naming it and switched off; the other scripts and the game go on.
TEST_F(RuntimeTest, ARunawayScriptIsStoppedAndSwitchedOff) {
  const float limit = ScriptTimeLimit;
  // The limit is the console variable "script_time_limit".
  RegisterScriptConsoleVars();
  for (char c : std::string("script_time_limit 0.05")) ConsoleCharInput(static_cast<unsigned char>(c));
  ConsoleCharInput(13);
  ASSERT_FLOAT_EQ(ScriptTimeLimit, 0.05f);
  Bind("nakScript0", "scripts/forever.script", "while true do end\n");
  Bind("nakScript1", "scripts/fine.script", "fine = (fine or 0) + 1\n");
  Frames(3);
  ScriptTimeLimit = limit;
  const std::string log = Log();
  EXPECT_EQ(Count(log, "LUA_ERRRUN in [scripts/forever.script]"), 1) << log;
  EXPECT_EQ(Count(log, "scripts/forever.script:1: the script ran past its time limit"), 1) << log;
  EXPECT_FALSE(factory().FindScript("nakScript0")->active);
  EXPECT_EQ(Num("fine"), 3);
  EXPECT_EQ(lua_gettop(L()), 0);
}

// The limit holds where the count hook alone cannot see the script: a message
// handler of xpcall (run with the hooks off for the limit's own error), a
// finalizer (the collector runs them with the hooks off, and takes the "__gc"
// the metatable holds at collection, so one put there after setmetatable
// counts too; one that errs or allocates without bound gets a row naming the
// script that gave it), and one long library
// call that runs only a few instructions (string.rep to 200 MB, a string
// doubled over and over, table.concat, load of a huge chunk). Each ends with
// an error row naming its script and is switched off; the game and the other
// scripts go on, and the state stays within its memory bound.
TEST_F(RuntimeTest, ScriptLimitHoldsAgainstHandlersFinalizersAndLongLibraryCalls) {
  enum Outcome {
    TimeLimit,     // stopped by the clock and switched off
    TimeOrMemory,  // stopped by the clock or the memory bound, whichever comes first, and switched off
    FinalizerRow,  // the finalizer fails with a row naming the script; an error alone does not switch it off
  };
  struct Case {
    const char* name;
    const char* text;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"xpcall", "xpcall(function() while true do end end, function(e) while true do end end)\n", TimeLimit},
      {"xpcall_caught", "while true do xpcall(function() while true do end end, function(e) return e end) end\n",
       TimeLimit},
      {"finalizer", "setmetatable({}, {__gc = function() while true do end end})\ncollectgarbage()\n", TimeLimit},
      // "__gc" replaced after setmetatable: the one found at collection runs.
      {"finalizer_replaced",
       "local mt = {__gc = function() end}\nsetmetatable({}, mt)\nmt.__gc = function() while true do end end\n"
       "collectgarbage()\n",
       TimeLimit},
      {"finalizer_given_later",
       "local mt = {__gc = true}\nsetmetatable({}, mt)\nrawset(mt, '__gc', function() while true do end end)\n"
       "collectgarbage()\n",
       TimeLimit},
      {"finalizer_errs", "setmetatable({}, {__gc = function() error('finalizer broke') end})\ncollectgarbage()\n",
       FinalizerRow},
      {"finalizer_allocates",
       "setmetatable({}, {__gc = function() local s = 'x' while true do s = s .. s end end})\ncollectgarbage()\n",
       FinalizerRow},
      {"rep", "local s = string.rep('x', 200 * 1024 * 1024)\nkept = #s\n", TimeOrMemory},
      {"doubling", "local s = 'x'\nwhile true do s = s .. s end\n", TimeOrMemory},
      {"concat",
       "local t = {}\nfor i = 1, 64 do t[i] = string.rep('y', 1024 * 1024) end\n"
       "while true do t = {table.concat(t), table.concat(t)} end\n",
       TimeOrMemory},
      {"load",
       "local t = {}\nfor i = 1, 200000 do t[i] = 'a = 1 + 2 * 3 ' end\n"
       "local chunk = table.concat(t)\nwhile true do load(chunk) end\n",
       TimeOrMemory},
  };
  const float limit = ScriptTimeLimit;
  ScriptTimeLimit = 0.2f;
  Bind("nakScript0", "scripts/fine.script", "fine = (fine or 0) + 1\n");
  int frames = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = std::string("limit_") + c.name, file = std::string("scripts/limit_") + c.name + ".script";
    Bind(key.c_str(), file.c_str(), c.text);
    const auto start = std::chrono::steady_clock::now();
    Frames(2);
    frames += 2;
    // Far beyond what the limit allows, and far below forever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    const std::string log = Log();
    const int stopped = Count(log, "LUA_ERRRUN in [" + file + "]");
    const int outOfMemory = Count(log, "LUA_ERRMEM in [" + file + "]");
    const int switchedOff = Count(log, "Script [" + file + "] switched off");
    ASSERT_NE(factory().FindScript(key), nullptr);
    if (c.outcome == FinalizerRow) {
      EXPECT_GE(Count(log, "A finalizer given by the script [" + file + "] failed: "), 1) << log;
      // A finalizer's error is not the script's; one that ran past the limit switches it off.
      EXPECT_EQ(outOfMemory, 0) << log;
      EXPECT_EQ(stopped, switchedOff) << log;
      EXPECT_EQ(factory().FindScript(key)->active, switchedOff == 0);
    } else {
      EXPECT_EQ(stopped + outOfMemory, 1) << log;
      if (c.outcome == TimeLimit) EXPECT_EQ(stopped, 1) << log;
      EXPECT_EQ(switchedOff, 1) << log;
      EXPECT_FALSE(factory().FindScript(key)->active);
    }
    factory().SetScriptEnabled(key, false);  // the next case runs beside "fine" alone
    EXPECT_EQ(Num("fine"), frames);
    EXPECT_EQ(lua_gettop(L()), 0);
    EXPECT_LE(lua_gc(L(), LUA_GCCOUNT, 0), int(ScriptMemoryLimit / 1024));
  }
  ScriptTimeLimit = limit;
  // With everything switched off, the state still runs scripts and collects.
  lua_gc(L(), LUA_GCCOLLECT, 0);
  Frames(1);
  EXPECT_EQ(Num("fine"), frames + 1);
}

// Test-only script functions that act on the factory from inside a run.
int DeleteKey(lua_State* L) {
  g_Game.scripts->DeleteScript(luaL_checkstring(L, 1));
  return 0;
}
int BindKey(lua_State* L) {
  g_Game.scripts->BindScript(luaL_checkstring(L, 1), luaL_checkstring(L, 2), 1, 0);
  g_Game.scripts->SetScriptEnabled(luaL_checkstring(L, 1), true);
  return 0;
}
int ChangeLevel(lua_State* L) {
  RequestLevelChange(luaL_checkstring(L, 1));
  return 0;
}

TEST_F(RuntimeTest, AScriptMayReplaceItselfAndOthersDuringItsTurn) {
  lua_register(L(), "testDelete", DeleteKey);
  lua_register(L(), "testBind", BindKey);
  TestDir::Write("scripts/new.script", "fresh = (fresh or 0) + 1");
  Bind("k1", "scripts/self.script",
       "testDelete('k1')\ntestDelete('k2')\ntestBind('k1', 'scripts/new.script')\n"
       "setVar('after', 1)\nselfRuns = (selfRuns or 0) + 1");
  Bind("k2", "scripts/other.script", "other = 1");
  Frames(1);
  EXPECT_EQ(Num("selfRuns"), 1);
  EXPECT_TRUE(std::isnan(Num("other")));
  ASSERT_NE(factory().FindScript("k1"), nullptr);
  EXPECT_EQ(factory().FindScript("k1")->name, "scripts/new.script");
  Frames(1);
  EXPECT_EQ(Num("fresh"), 1);
  EXPECT_EQ(Num("selfRuns"), 1);
}

TEST_F(RuntimeTest, LevelChangeAskedByAScriptWaitsForTheFrameLoop) {
  lua_register(L(), "testChangeLevel", ChangeLevel);
  Bind("k", "scripts/portal.script", "testChangeLevel('levels/next.lvl')\nafter = 1");
  std::string name;
  EXPECT_FALSE(TakePendingLevelChange(&name));
  g_Game.update(0.02f);
  EXPECT_EQ(Num("after"), 1);  // the script finished its turn
  EXPECT_NE(g_Game.scripts, nullptr);
  EXPECT_TRUE(TakePendingLevelChange(&name));
  EXPECT_EQ(name, "levels/next.lvl");
  EXPECT_FALSE(TakePendingLevelChange(&name));
}

struct StartupFixture : ScriptFixture {
  void SetUp() override {
    ScriptFixture::SetUp();
    GodMode = 0;
    DisableAI = 0;
    ShowFps = 0;
    WideScreen = 0;
    SpeedFactor = 1.3f;
    GameSpeedPercent = 100;
    HeroGrenadeToolId = 9940;
    PersonGrenadeToolId = 40;
  }
};

TEST_F(StartupFixture, OnlySpeedChangesOnlySpeed) {
  TestDir::Write(STARTUP_CONFIG_SCRIPT, "speed = 1.5\n");
  RunStartupConfigScript(STARTUP_CONFIG_SCRIPT);
  EXPECT_FLOAT_EQ(SpeedFactor, 1.5f);
  EXPECT_EQ(GameSpeedPercent, 150);
  EXPECT_EQ(GodMode, 0);
  EXPECT_EQ(g_ScriptDebugMode, 0);
  EXPECT_EQ(HeroGrenadeToolId, 9940);
}

TEST_F(StartupFixture, NumbersAreTruncatedAndOtherTypesIgnored) {
  TestDir::Write(STARTUP_CONFIG_SCRIPT,
                 "god = 1.9\ndisable_ai = -2.7\ndebug = '3'\nfps = true\nwide = 1\n"
                 "MainHeroGrenadeToolNum = 9960\nGrenadeToolNum = 60\n");
  RunStartupConfigScript(STARTUP_CONFIG_SCRIPT);
  EXPECT_EQ(GodMode, 1);
  EXPECT_EQ(DisableAI, -2);
  EXPECT_EQ(g_ScriptDebugMode, 0);  // a string is not a number
  EXPECT_EQ(ShowFps, 0);
  EXPECT_EQ(WideScreen, 1);
  EXPECT_EQ(HeroGrenadeToolId, 9960);
  EXPECT_EQ(PersonGrenadeToolId, 60);
}

TEST_F(StartupFixture, AFailingScriptIsReportedAndChangesNothing) {
  TestDir::Write(STARTUP_CONFIG_SCRIPT, "god = 1\nerror('stop here')\n");
  RunStartupConfigScript(STARTUP_CONFIG_SCRIPT);
  EXPECT_EQ(GodMode, 0);
  std::string log = Log();
  EXPECT_EQ(Count(log, "LUA_ERRRUN in [scripts/startup/startup.script] with ownerType [undefID] ownerID [-1]"), 1);
  RunStartupConfigScript("scripts/startup/missing.script");
  EXPECT_EQ(Count(Log(), "LUA_ERRFILE in [scripts/startup/missing.script]"), 1);
  EXPECT_EQ(lua_gettop(L()), 0);
}

TEST_F(StartupFixture, ARunawayStartupScriptIsStoppedAndNamed) {
  const float limit = ScriptTimeLimit;
  ScriptTimeLimit = 0.05f;
  TestDir::Write(STARTUP_CONFIG_SCRIPT, "god = 1\nwhile true do end\n");
  RunStartupConfigScript(STARTUP_CONFIG_SCRIPT);
  ScriptTimeLimit = limit;
  EXPECT_EQ(GodMode, 0);
  const std::string log = Log();
  EXPECT_EQ(Count(log, "LUA_ERRRUN in [scripts/startup/startup.script]"), 1) << log;
  EXPECT_NE(log.find("startup.script:2: the script ran past its time limit"), std::string::npos) << log;
  EXPECT_EQ(lua_gettop(L()), 0);
  // The next call has its own time again.
  TestDir::Write(STARTUP_CONFIG_SCRIPT, "wide = 1\n");
  RunStartupConfigScript(STARTUP_CONFIG_SCRIPT);
  EXPECT_EQ(WideScreen, 1);
}

// A script cannot get round the limit: catching its error in a loop, in a
// coroutine, or spending the time inside one long pattern call.
TEST_F(StartupFixture, TheTimeLimitCannotBeCaughtOrSpentInsideOnePatternCall) {
  struct Escape {
    const char* name;
    const char* text;
    const char* says;
  };
  const std::vector<Escape> escapes = {
      {"pcall in a loop", "while true do pcall(function() while true do end end) end\n",
       "startup.script:1: the script ran past its time limit"},
      {"xpcall with a handler", "while true do xpcall(function() while true do end end, function(e) return e end) end\n",
       "the script ran past its time limit"},
      {"coroutines resumed in a loop",
       "while true do coroutine.resume(coroutine.create(function() while true do end end)) end\n",
       "the script ran past its time limit"},
      {"a backtracking find", "local s = string.rep('a', 40000)\nreturn s:find('.-.-.-.-b')\n",
       "startup.script:2: the pattern match ran past the script's time limit"},
      {"a backtracking find caught in a loop",
       "local s = string.rep('a', 40000)\nwhile true do pcall(string.find, s, '.-.-.-.-b') end\n",
       "the script ran past its time limit"},
      {"a backtracking gsub", "local s = string.rep('a', 40000)\nreturn (s:gsub('.-.-.-.-b', 'x'))\n",
       "the pattern match ran past the script's time limit"},
      {"a backtracking gsub with a function replacement",
       "local s = string.rep('a', 40000)\nreturn (s:gsub('.-.-.-.-b', function(m) return m end))\n",
       "the pattern match ran past the script's time limit"},
      {"a gsub whose function replacement loops",
       "return (('abc'):gsub('%w', function(m) while true do end end))\n",
       "the script ran past its time limit"},
      {"a backtracking gmatch", "local s = string.rep('a', 40000)\nfor w in s:gmatch('.-.-.-.-b') do end\n",
       "the pattern match ran past the script's time limit"},
  };
  const float limit = ScriptTimeLimit;
  for (const Escape& e : escapes) {
    SCOPED_TRACE(e.name);
    ScriptTimeLimit = 0.05f;
    const int before = Count(Log(), "LUA_ERRRUN in [scripts/startup/startup.script]");
    TestDir::Write(STARTUP_CONFIG_SCRIPT, e.text);
    RunStartupConfigScript(STARTUP_CONFIG_SCRIPT);
    ScriptTimeLimit = limit;
    const std::string log = Log();
    EXPECT_EQ(Count(log, "LUA_ERRRUN in [scripts/startup/startup.script]"), before + 1);
    EXPECT_NE(log.find(e.says), std::string::npos) << log;
    EXPECT_EQ(lua_gettop(L()), 0);
  }
  // The next call has its own time again, and the pattern functions work.
  TestDir::Write(STARTUP_CONFIG_SCRIPT, "wide = select(2, ('abc'):find('b'))\n");
  RunStartupConfigScript(STARTUP_CONFIG_SCRIPT);
  EXPECT_EQ(WideScreen, 2);
}

// Under the limit the pattern functions match in a state of their own: they
// answer as the library does, errors and all.
TEST_F(StartupFixture, GuardedPatternFunctionsAnswerAsTheLibrary) {
  const char* calls =
      "local out = {}\n"
      "local function put(...) local t = table.pack(...) for i = 1, t.n do out[#out + 1] = tostring(t[i]) end "
      "out[#out + 1] = '|' end\n"
      "put(('hello world'):find('o w'))\n"
      "put(('hello world'):find('(o)(r)'))\n"
      "put(('hello world'):find('l+', 5))\n"
      "put(('hello'):find('x'))\n"
      "put(('a.b'):find('.', 1, true))\n"
      "put(('hello'):find('', 10))\n"
      "put(('key = value'):match('^(%w+)%s*=%s*(%w+)$'))\n"
      "put(('  x'):match('()x()'))\n"
      "put(('THE (quick) fox'):match('%((%a+)%)'))\n"
      "put(('hello world from lua'):gsub('(%w+)', '<%1>'))\n"
      "put(('abc'):gsub('', '-'))\n"
      "put(('abc'):gsub('%w', '%0%0', 2))\n"
      "put(('hello'):gsub('l', {l = 'L'}))\n"
      "put(('hello'):gsub('(h)(e)', function(a, b) return b .. a end))\n"
      "put(('hello world'):gsub('o', function(c) return nil end))\n"
      "put(('abc'):gsub('', function() return '-' end))\n"
      "put(('abc de'):gsub('%w*', function(w) return '<' .. w .. '>' end))\n"
      "put(('a1b22c'):gsub('()(%d+)', function(p, d) return p * 10 end))\n"
      "put(('one two three'):gsub('(%w+)', {one = 1, two = false}, 2))\n"
      "put(('^^x'):gsub('^%^', {['^'] = 'caret'}))\n"
      "put(('abc'):gsub('^', function() return 'S' end))\n"
      "put(('xyz'):gsub('.', {}, 0))\n"
      "put(('hello'):gsub('l', function(l) return (('L'):gsub('L', function(x) return x .. '!' end)) end))\n"
      "put(('a.b.c'):gsub('%.', function() return ('x.y'):match('%.') end))\n"
      "put(pcall(string.gsub, 'abc', 'b', function() return {} end))\n"
      "put(pcall(string.gsub, 'abc', '(', function() end))\n"
      "for k, v in ('a=1, b=2, c=3'):gmatch('(%w+)=(%w+)') do put(k, v) end\n"
      "for w in ('one two  three'):gmatch('%a*') do put(w) end\n"
      "for w in ('^a^b'):gmatch('^.') do put(w) end\n"
      "for a, b in ('xyz'):gmatch('()(.)') do put(a, b) end\n"
      "put(pcall(string.find, 'abc', '[a'))\n"
      "put(pcall(string.gsub, 'abc', 'b', '%2'))\n"
      "put(pcall(string.rep))\n"
      "Answer = table.concat(out, ' ')\n";
  lua_State* plain = luaL_newstate();
  luaL_openlibs(plain);
  ASSERT_EQ(luaL_dostring(plain, calls), 0) << lua_tostring(plain, -1);
  lua_getglobal(plain, "Answer");
  const std::string expected = lua_tostring(plain, -1);
  lua_close(plain);

  TestDir::Write(STARTUP_CONFIG_SCRIPT, calls);
  RunStartupConfigScript(STARTUP_CONFIG_SCRIPT);
  EXPECT_EQ(Count(Log(), "LUA_ERR"), 0) << Log();
  EXPECT_EQ(Str("Answer"), expected);
}

TEST_F(StartupFixture, ConsoleRequestRunsTheStartupScript) {
  TestDir::Write(STARTUP_CONFIG_SCRIPT, "wide = 1\n");
  ScriptsReload = 2;
  Frames(1);
  EXPECT_EQ(WideScreen, 1);
  EXPECT_EQ(ScriptsReload, 0);
}

TEST_F(StartupFixture, DemoFolderStartupScriptSetsTheSwitches) {
  std::string text = TestDir::Read(std::string(KAVEL_DATA_DIR) + "/" + STARTUP_CONFIG_SCRIPT);
  ASSERT_FALSE(text.empty());
  TestDir::Write(STARTUP_CONFIG_SCRIPT, text);
  RunStartupConfigScript(STARTUP_CONFIG_SCRIPT);
  EXPECT_EQ(Count(Log(), "LUA_ERR"), 0);
  for (const char* name : {"god", "disable_ai", "debug", "speed", "fps", "wide",
                           "MainHeroGrenadeToolNum", "GrenadeToolNum"})
    EXPECT_EQ(Str("type(" + std::string(name) + ")"), "number") << name;
  EXPECT_EQ(GameSpeedPercent, static_cast<int32_t>(Num("speed") * 100.0f + 1e-4));
  EXPECT_EQ(HeroGrenadeToolId, Num("MainHeroGrenadeToolNum"));
}

TEST_F(RuntimeTest, EntityCommandChunksRunAndReportTheirErrors) {
  const int top = lua_gettop(L());
  CallService(g_App.script.runScriptChunk, "ChunkRan = (ChunkRan or 0) + 7 return 1, 2");
  CallService(g_App.script.runScriptChunk, "ChunkRan = ChunkRan + 1");
  EXPECT_EQ(Num("ChunkRan"), 8);
  CallService(g_App.script.runScriptChunk, "x = = 1");
  CallService(g_App.script.runScriptChunk, "NoSuchFunction()");
  const std::string log = Log();
  EXPECT_EQ(Count(log, "LUA_ERRSYNTAX in [x = = 1]"), 1) << log;
  EXPECT_EQ(Count(log, "LUA_ERRRUN in [NoSuchFunction()]"), 1) << log;
  EXPECT_EQ(lua_gettop(L()), top);  // results and errors leave nothing behind
}

}  // namespace
