// The entity script functions "GetEntityPosition" and "EntityMove" called from
// a script loop a million times, once through their binding-library
// registration and once through plain C API wrappers doing the same work
// (resolve the entity reference, read the person's position or hand the
// entity a move behavior); prints the time ratio (goal: under 1.5).
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <string>

#include "Entity/Ability/BehaviorAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/WalkBehaviors.h"
#include "Control/GameMgr.h"
#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptTypes.h"
#include "bench/BenchMain.h"

CEntityManager* MakeBenchEntities();
void ReleaseBenchEntities();
// The entity's person's technical name ("" without a person) and position.
const char* BenchTechnicalName(const CEntity* e);
bool BenchPersonPosition(const CEntity* e, Vec3* at);

namespace {

// The plain entity reference: person index, player flag and serial, checked
// against the manager at each call as the bound reference is.
struct PlainRef {
  int32_t person;
  bool player;
  uint32_t serial;
};
constexpr const char* kPlainRef = "plain_entity";
constexpr const char* kPlainVector = "plain_vec3";

CEntity* PlainResolve(lua_State* L, int index) {
  if (lua_isnil(L, index)) return nullptr;
  const auto* ref = static_cast<const PlainRef*>(luaL_checkudata(L, index, kPlainRef));
  CEntityManager* manager = g_Game.entityManager;
  if (!manager) return nullptr;
  CEntity* e = ref->player ? manager->GetPlayer() : manager->GetEntity(ref->person);
  return e && e->serial == ref->serial ? e : nullptr;
}

int PlainVec3New(lua_State* L) {
  *static_cast<Vec3*>(lua_newuserdata(L, sizeof(Vec3))) =
      Vec3(float(luaL_checknumber(L, 1)), float(luaL_checknumber(L, 2)), float(luaL_checknumber(L, 3)));
  luaL_setmetatable(L, kPlainVector);
  return 1;
}
int PlainVec3Index(lua_State* L) {
  const auto* v = static_cast<const Vec3*>(luaL_checkudata(L, 1, kPlainVector));
  const char* k = luaL_checkstring(L, 2);
  if (k[0] && !k[1] && k[0] >= 'x' && k[0] <= 'z') {
    lua_pushnumber(L, k[0] == 'x' ? v->x : k[0] == 'y' ? v->y : v->z);
    return 1;
  }
  lua_pushnil(L);
  return 1;
}

int PlainEntityByTechName(lua_State* L) {
  const std::string name = luaL_checkstring(L, 1);
  CEntityManager* manager = g_Game.entityManager;
  for (int32_t index : manager ? manager->ActiveList() : std::vector<int32_t>()) {
    CEntity* e = manager->GetEntity(index);
    if (e && name == BenchTechnicalName(e)) {
      *static_cast<PlainRef*>(lua_newuserdata(L, sizeof(PlainRef))) = {e->GetPersIndex(), e->player, e->serial};
      luaL_setmetatable(L, kPlainRef);
      return 1;
    }
  }
  lua_pushnil(L);
  return 1;
}

int PlainGetEntityPosition(lua_State* L) {
  CEntity* e = PlainResolve(L, 1);
  Vec3 at(0, 0, 0);
  if (e) BenchPersonPosition(e, &at);
  *static_cast<Vec3*>(lua_newuserdata(L, sizeof(Vec3))) = at;
  luaL_setmetatable(L, kPlainVector);
  return 1;
}

int PlainEntityMove(lua_State* L) {
  CEntity* e = PlainResolve(L, 1);
  const Vec3 point = *static_cast<const Vec3*>(luaL_checkudata(L, 2, kPlainVector));
  luaL_checkany(L, 3);
  if (auto* behaviors = e ? e->Ability<CBehaviorAb>(SLOT_BEHAVIOR) : nullptr)
    behaviors->SetBehavior(new CMoveBehavior(point));
  return 0;
}

lua_State* State() {
  static lua_State* L = [] {
    lua_State* s = GetLuaState();
    luaL_newmetatable(s, kPlainVector);
    lua_pushcfunction(s, PlainVec3Index);
    lua_setfield(s, -2, "__index");
    lua_pop(s, 1);
    luaL_newmetatable(s, kPlainRef);
    lua_pop(s, 1);
    lua_register(s, "plain_Vec3", PlainVec3New);
    lua_register(s, "plain_GetEntityByTechName", PlainEntityByTechName);
    lua_register(s, "plain_GetEntityPosition", PlainGetEntityPosition);
    lua_register(s, "plain_EntityMove", PlainEntityMove);
    return s;
  }();
  return L;
}

// A loop of a million calls, compiled once; `sum` is added up each turn.
void RunLoop(benchmark::State& state, const std::string& setup, const std::string& body) {
  lua_State* L = State();
  const std::string code =
      "return function() " + setup + " local s = 0 for i = 1, 1000000 do " + body + " end return s end";
  if (luaL_dostring(L, code.c_str()) != 0) {
    state.SkipWithError(lua_tostring(L, -1));
    return;
  }
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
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

void BM_Binding_GetEntityPosition(benchmark::State& s) {
  RunLoop(s, "local g = GetEntityByTechName('bench_soldier')", "s = s + GetEntityPosition(g).y");
}
void BM_CApi_GetEntityPosition(benchmark::State& s) {
  RunLoop(s, "local g = plain_GetEntityByTechName('bench_soldier')", "s = s + plain_GetEntityPosition(g).y");
}
// Every call hands over a new move, which merges into the one pending.
void BM_Binding_EntityMove(benchmark::State& s) {
  RunLoop(s, "local g = GetEntityByTechName('bench_soldier') local v = Vec3(100, 0, 0)",
          "EntityMove(g, v, true) s = s + 1");
}
void BM_CApi_EntityMove(benchmark::State& s) {
  RunLoop(s, "local g = plain_GetEntityByTechName('bench_soldier') local v = plain_Vec3(100, 0, 0)",
          "plain_EntityMove(g, v, true) s = s + 1");
}

BENCHMARK(BM_Binding_GetEntityPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CApi_GetEntityPosition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Binding_EntityMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CApi_EntityMove)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  MakeBenchEntities();
  // Both sides find the soldier and read the same position.
  lua_State* L = State();
  if (luaL_dostring(L, "return GetEntityPosition(GetEntityByTechName('bench_soldier')).y + "
                       "plain_GetEntityPosition(plain_GetEntityByTechName('bench_soldier')).y") != 0) {
    std::printf("the soldier could not be read: %s\n", lua_tostring(L, -1));
    return 1;
  }
  std::printf("position y, both sides: %.0f\n", lua_tonumber(L, -1));
  lua_pop(L, 1);
  RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    // Each function on its own, then both together (a call of each).
    double ours = 0, reference = 0;
    for (const char* fn : {"GetEntityPosition", "EntityMove"}) {
      reporter.Print((std::string("script_entity_") + fn).c_str(), std::string("BM_Binding_") + fn,
                     std::string("BM_CApi_") + fn, 1.5);
      ours += reporter.Mean(std::string("BM_Binding_") + fn);
      reference += reporter.Mean(std::string("BM_CApi_") + fn);
    }
    if (ours > 0 && reference > 0)
      std::printf("ratio script_entity ours/reference %.2f goal <= 1.5\n", ours / reference);
    else
      std::printf("ratio script_entity ours/reference n/a goal <= 1.5 (a side did not run)\n");
  });
  ReleaseBenchEntities();
  CloseLuaState();
  return 0;
}
