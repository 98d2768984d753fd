// Calls registered engine functions from a script a million times, once through
// their binding-library registration and once through a plain C API wrapper of
// the same engine function, and prints the time ratio (goal: under 1.5).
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

namespace {

int PlainGetGlobalFlag(lua_State* L) {
  lua_pushinteger(L, getGlobalFlag(static_cast<int>(luaL_checkinteger(L, 1))));
  return 1;
}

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

lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = GetLuaState();
    lua_register(s, "plain_getGlobalFlag", PlainGetGlobalFlag);
    lua_register(s, "plain_setGlobalFlag", PlainSetGlobalFlag);
    lua_register(s, "plain_getScriptOwnerType", PlainGetScriptOwnerType);
    return s;
  }();
  return L;
}

// A loop of a million calls, compiled once.
void RunLoop(benchmark::State& state, const std::string& call) {
  lua_State* L = State();
  std::string code = "return function() local s = 0 for i = 1, 1000000 do s = s + " + call + " end return s end";
  if (luaL_dostring(L, code.c_str()) != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    return;
  }
  int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  for (auto _ : state) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, ref);
    if (lua_pcall(L, 0, 1, 0) != 0) {
      state.SkipWithError(lua_tostring(L, -1));
      break;
    }
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_pop(L, 1);
  }
  luaL_unref(L, LUA_REGISTRYINDEX, ref);
}

void BM_Binding_getGlobalFlag(benchmark::State& s) { RunLoop(s, "getGlobalFlag(5)"); }
void BM_CApi_getGlobalFlag(benchmark::State& s) { RunLoop(s, "plain_getGlobalFlag(5)"); }
void BM_Binding_setGlobalFlag(benchmark::State& s) { RunLoop(s, "setGlobalFlag(5, i)"); }
void BM_CApi_setGlobalFlag(benchmark::State& s) { RunLoop(s, "plain_setGlobalFlag(5, i)"); }
void BM_Binding_getScriptOwnerType(benchmark::State& s) { RunLoop(s, "getScriptOwnerType()"); }
void BM_CApi_getScriptOwnerType(benchmark::State& s) { RunLoop(s, "plain_getScriptOwnerType()"); }

BENCHMARK(BM_Binding_getGlobalFlag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CApi_getGlobalFlag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binding_setGlobalFlag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CApi_setGlobalFlag)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binding_getScriptOwnerType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CApi_getScriptOwnerType)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nbinding / plain C API, a million calls each (goal: under 1.5):\n");
  for (const char* fn : {"getGlobalFlag", "setGlobalFlag", "getScriptOwnerType"}) {
    auto b = reporter.times.find(std::string("BM_Binding_") + fn);
    auto c = reporter.times.find(std::string("BM_CApi_") + fn);
    if (b == reporter.times.end() || c == reporter.times.end() || c->second <= 0) continue;
    std::printf("  %-20s %.2fx (%.1f ms against %.1f ms)\n", fn, b->second / c->second, b->second,
                c->second);
  }
  benchmark::Shutdown();
  CloseLuaState();
  return 0;
}
