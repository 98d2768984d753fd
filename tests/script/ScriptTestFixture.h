/*
 * Lets a test run scripts through the factory and then look at what they left behind. SetUp builds
 * the log, the services and the game manager; Bind and Frames then drive the factory, while Num,
 * Bool, Str and Log read results from the Lua state and the log file. Most of this state is global
 * to the process, so only one test at a time can use it.
 */
#pragma once
// A fresh game folder with the HTML log, a game manager holding a script
// factory, and a fresh script state, for each test.
#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <filesystem>
#include <string>

#include "Control/GameMgr.h"
#include "Misc/LogMgr.h"
#include "LUA/ScriptFactory.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptSettings.h"
#include "LUA/ScriptTypes.h"
#include "PhysX/DebugQueues.h"
#include "tests/TestDir.h"

struct ScriptFixture : ::testing::Test {
  void SetUp() override {
    std::filesystem::create_directories("scripts");
    SetLogMgr(new LogMgr(LOG_FILE_NAME));
    // These switches outlive a test, so values left by an earlier one are undone here.
    // ScriptTimeLimit is not among them: a test that changes it has to restore it.
    ScriptsUpdate = 1;
    ScriptsReload = 0;
    g_ScriptDebugMode = 0;
    ScriptResultCode = 0;
    ScriptCurrentOwnerType = -1;
    WireScriptServices();
    g_Game.Init();
    ASSERT_NE(GetLuaState(), nullptr);
  }
  void TearDown() override {
    // The game manager goes first, while the Lua state and the log still exist.
    g_Game.Release();
    CloseLuaState();
    delete g_LogMgr;
  }

  ScriptFactory& factory() { return *g_Game.scripts; }
  lua_State* L() { return g_LuaState; }

  // Runs Lua text; returns the error text or "".
  std::string Run(const std::string& code) {
    int top = lua_gettop(L());
    std::string err;
    // An error value with no text, as from error({}), comes back as "?", so a failure is not
    // mistaken for success.
    if (luaL_loadstring(L(), code.c_str()) || lua_pcall(L(), 0, 0, 0))
      err = lua_tostring(L(), -1) ? lua_tostring(L(), -1) : "?";
    lua_settop(L(), top);
    return err;
  }
  // Evaluates a Lua expression to a number (NaN on error).
  double Num(const std::string& expr) {
    int top = lua_gettop(L());
    double v = std::nan("");
    // The type is checked because lua_tonumber alone would also turn the string '3' into 3.
    if (luaL_loadstring(L(), ("return " + expr).c_str()) == 0 && lua_pcall(L(), 0, 1, 0) == 0 &&
        lua_type(L(), -1) == LUA_TNUMBER)
      v = lua_tonumber(L(), -1);
    lua_settop(L(), top);
    return v;
  }
  bool Bool(const std::string& expr) {
    int top = lua_gettop(L());
    bool v = false;
    if (luaL_loadstring(L(), ("return " + expr).c_str()) == 0 && lua_pcall(L(), 0, 1, 0) == 0)
      v = lua_toboolean(L(), -1) != 0;
    lua_settop(L(), top);
    return v;
  }
  std::string Str(const std::string& expr) {
    int top = lua_gettop(L());
    std::string v = "<error>";
    if (luaL_loadstring(L(), ("return " + expr).c_str()) == 0 && lua_pcall(L(), 0, 1, 0) == 0 &&
        lua_isstring(L(), -1))
      v = lua_tostring(L(), -1);
    lua_settop(L(), top);
    return v;
  }

  static std::string Log() { return TestDir::Read(LOG_FILE_NAME); }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // Moves on by one character, so overlapping matches count: "aa" is found twice in "aaa".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  // Binds a script file written into the folder and enables it.
  GameScript* Bind(const std::string& key, const std::string& file, const std::string& text,
                   int32_t ownerType = 1, int32_t ownerId = 0) {
    TestDir::Write(file, text);
    factory().BindScript(key, file, ownerType, ownerId);
    factory().SetScriptEnabled(key, true);
    return factory().FindScript(key);
  }
  void Frames(int n, float dt = 0.02f) {
    for (int i = 0; i < n; ++i) factory().Update(dt);
  }

  // As a member it is built before SetUp and destroyed after TearDown, so it outlives the log
  // manager.
  TestDir dir;
};
