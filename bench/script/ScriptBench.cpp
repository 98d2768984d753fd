// Calls registered engine functions from a script a million times, once through
// their binding-library registration and once through a plain C API wrapper of
// the same engine function, and prints the time ratio (goal: under 1.5). One
// of them takes and returns the vector3 value class, as level scripts do most.
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <map>
#include <string>

#include "LUA/ScriptControl.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptTypes.h"
#include "bench/BenchMain.h"

namespace {

// Runs each engine function from Lua by two routes in one shared state, so that the way of binding
// is what differs. State adds the plain wrappers under plain_ names, and RunLoop compiles a script
// loop around whichever call it is given. The benchmark names pair up by what follows BM_Binding_
// and BM_CApi_, which main uses to form the ratios. The state must stay open until the last run is
// over, because State keeps its pointer.
int PlainGetGlobalFlag(lua_State* L) {
  lua_pushinteger(L, getGlobalFlag(static_cast<int>(luaL_checkinteger(L, 1))));
  return 1;
}

// The result has to be pushed as a number, since the timed loop adds it to its sum.
int PlainSetGlobalFlag(lua_State* L) {
  int index = static_cast<int>(luaL_checkinteger(L, 1));
  int value = static_cast<int>(luaL_checkinteger(L, 2));
  lua_pushinteger(L, setGlobalFlag(index, value));
  return 1;
}

int PlainGetScriptOwnerType(lua_State* L) {
  lua_pushinteger(L, getScriptOwnerType());
  return 1;
}

// vector3 the plain C way: a full userdata with a metatable of its own.
constexpr const char* kPlainVector = "plain_vector3";

// Stores the vector by value in a new userdata and leaves it on top of the stack. The returned 1
// is the count of Lua results, so callers can return it directly.
int PushPlainVector(lua_State* L, const vector3& v) {
  *static_cast<vector3*>(lua_newuserdata(L, sizeof(vector3))) = v;
  // Without this metatable luaL_checkudata would refuse the value and reading .x would fail.
  luaL_setmetatable(L, kPlainVector);
  return 1;
}
int PlainVectorNew(lua_State* L) {
  return PushPlainVector(L, vector3(float(luaL_checknumber(L, 1)), float(luaL_checknumber(L, 2)),
                                    float(luaL_checknumber(L, 3))));
}
// Serves both as the __add metamethod and as the global plain_add; either operand of another type
// raises a Lua error.
int PlainVectorAdd(lua_State* L) {
  const vector3* a = static_cast<const vector3*>(luaL_checkudata(L, 1, kPlainVector));
  const vector3* b = static_cast<const vector3*>(luaL_checkudata(L, 2, kPlainVector));
  return PushPlainVector(L, *a + *b);
}
// Lua calls this for each field read, as a userdata has no fields of its own.
int PlainVectorIndex(lua_State* L) {
  const vector3* v = static_cast<const vector3*>(luaL_checkudata(L, 1, kPlainVector));
  const char* k = luaL_checkstring(L, 2);
  // Accepts exactly one letter from x to z. An empty key stops at the first test, and a key such
  // as "xy" fails the second and yields nil.
  if (k[0] && !k[1] && k[0] >= 'x' && k[0] <= 'z') {
    lua_pushnumber(L, k[0] == 'x' ? v->x : k[0] == 'y' ? v->y : v->z);
    return 1;
  }
  lua_pushnil(L);
  return 1;
}

lua_State* State() {
  // The initializer runs once, so the metatable and the globals are set up on the first call only.
  static lua_State* L = [] {
    lua_State* s = GetLuaState();
    luaL_newmetatable(s, kPlainVector);
    lua_pushcfunction(s, PlainVectorIndex);
    // The function is on top at -1, which puts the metatable at -2; setfield pops the function
    // again.
    lua_setfield(s, -2, "__index");
    lua_pushcfunction(s, PlainVectorAdd);
    lua_setfield(s, -2, "__add");
    // Drops only the stack's reference; the registry still holds the metatable under its name.
    lua_pop(s, 1);
    lua_register(s, "plain_vector3", PlainVectorNew);
    lua_register(s, "plain_add", PlainVectorAdd);
    lua_register(s, "plain_getGlobalFlag", PlainGetGlobalFlag);
    lua_register(s, "plain_setGlobalFlag", PlainSetGlobalFlag);
    lua_register(s, "plain_getScriptOwnerType", PlainGetScriptOwnerType);
    return s;
  }();
  return L;
}

// A loop of a million calls, compiled once.
void RunLoop(benchmark::State& state, const std::string& call, const std::string& setup = "") {
  lua_State* L = State();
  // Running this chunk returns the inner function without starting the loop. The setup sits inside
  // that function, where the call can use its locals, and runs once per million calls.
  std::string code = "return function() " + setup + " local s = 0 for i = 1, 1000000 do s = s + " + call +
                     " end return s end";
  if (luaL_dostring(L, code.c_str()) != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    return;
  }
  // Takes the function off the stack and keeps it in the registry, safe from garbage collection
  // between iterations.
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    // lua_pcall consumes the function, so it is pushed anew for each iteration.
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    // Removes the sum so that the stack does not grow with the iterations.
    lua_pop(L, 1);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void BM_Binding_getGlobalFlag(benchmark::State& s) { RunLoop(s, "getGlobalFlag(5)"); }
void BM_CApi_getGlobalFlag(benchmark::State& s) { RunLoop(s, "plain_getGlobalFlag(5)"); }
// Passing the loop variable i writes a new value on each call.
void BM_Binding_setGlobalFlag(benchmark::State& s) { RunLoop(s, "setGlobalFlag(5, i)"); }
void BM_CApi_setGlobalFlag(benchmark::State& s) { RunLoop(s, "plain_setGlobalFlag(5, i)"); }
void BM_Binding_getScriptOwnerType(benchmark::State& s) { RunLoop(s, "getScriptOwnerType()"); }
void BM_CApi_getScriptOwnerType(benchmark::State& s) { RunLoop(s, "plain_getScriptOwnerType()"); }

// vector3 in, vector3 out: the engine's addition of two vectors.
void BM_Binding_vector3Add(benchmark::State& s) {
  // Both vectors are made before the loop, so a turn costs one addition, with its new result, and
  // one field read. Each turn adds 1 + 4 = 5.
  RunLoop(s, "(a + b).x", "local a, b = vector3(1, 2, 3), vector3(4, 5, 6)");
}
void BM_CApi_vector3Add(benchmark::State& s) {
  // Adds through the named function rather than the + operator.
  RunLoop(s, "plain_add(a, b).x", "local a, b = plain_vector3(1, 2, 3), plain_vector3(4, 5, 6)");
}

BENCHMARK(BM_Binding_getGlobalFlag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CApi_getGlobalFlag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binding_setGlobalFlag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CApi_setGlobalFlag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binding_getScriptOwnerType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CApi_getScriptOwnerType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binding_vector3Add)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CApi_vector3Add)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RunBenchmarks(argc, argv, [&](RatioReporter& reporter) {
    // Binding against plain C API, a million calls each.
    for (const char* fn : {"getGlobalFlag", "setGlobalFlag", "getScriptOwnerType", "vector3Add"})
      reporter.Print((std::string("script_") + fn).c_str(), std::string("BM_Binding_") + fn, std::string("BM_CApi_") + fn,
                     1.5);
  });
  // Comes after all runs, as every RunLoop uses this state.
  CloseLuaState();
  return 0;
}
