// "rayGetContact" called from a script loop against the same casts through
// RayCastHitInfo from C++: 300 rays over the demo level's room A (down onto
// the floor, along +x and along -z toward the walls), 100 rounds of them per
// iteration; prints the time ratio (goal: under 1.5).
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "LUA/ScriptRuntime.h"
#include "LUA/ScriptTypes.h"
#include "Misc/ContactElement.h"
#include "PhysX/PhysX.h"
#include "PhysX/RayCast.h"
#include "bench/BenchDemoPhysics.h"
#include "bench/BenchMain.h"

namespace {

constexpr uint32_t kGroups = 0xFFFFFFFFu;
constexpr float kReach = 2000;
constexpr int kRounds = 100;

struct Ray {
  Vec3 origin, direction;
};

// A grid of 10 x 10 points 150 above room A's floor, each cast three ways.
std::vector<Ray> Rays() {
  std::vector<Ray> rays;
  const Vec3 directions[] = {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}};
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j)
      for (const Vec3& d : directions) rays.push_back({Vec3(120.0f + 55 * i, 150, 120.0f + 55 * j), d});
  return rays;
}
const std::vector<Ray> g_rays = Rays();
std::unique_ptr<Physics> g_physics;

double CastOurs() {
  double sum = 0;
  for (int round = 0; round < kRounds; ++round)
    for (const Ray& r : g_rays) {
      ContactElement c;
      if (RayCastHitInfo(r.origin, r.direction, kReach, c, kGroups, NX_ALL_SHAPES)) sum += c.depth;
    }
  return sum;
}

// The script's loop over the same rays, held in tables made once.
int g_scriptLoop = LUA_NOREF;

bool PrepareScript() {
  lua_State* L = GetLuaState();
  std::string rays = "local rays = {";
  char item[160];
  for (const Ray& r : g_rays) {
    std::snprintf(item, sizeof item, "{vector3(%g, %g, %g), vector3(%g, %g, %g)},", r.origin.x, r.origin.y,
                  r.origin.z, r.direction.x, r.direction.y, r.direction.z);
    rays += item;
  }
  rays += "}";
  const std::string code = rays + " return function() local s = 0 for round = 1, " + std::to_string(kRounds) +
                           " do for k = 1, #rays do local r = rays[k] local hit, c = rayGetContact(" +
                           std::to_string(kGroups) + ", r[1], r[2], " + std::to_string(int(kReach)) +
                           ") if hit then s = s + c.depth end end end return s end";
  if (luaL_dostring(L, code.c_str()) != 0) {
    std::printf("the script loop does not compile: %s\n", lua_tostring(L, -1));
    return false;
  }
  g_scriptLoop = luaL_ref(L, LUA_REGISTRYINDEX);
  return true;
}

double CastScript() {
  lua_State* L = GetLuaState();
  lua_rawgeti(L, LUA_REGISTRYINDEX, g_scriptLoop);
  if (lua_pcall(L, 0, 1, 0) != 0) {
    std::printf("the script loop failed: %s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
    return -1;
  }
  const double sum = lua_tonumber(L, -1);
  lua_pop(L, 1);
  return sum;
}

void BM_Script_rayGetContact(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CastScript());
}
void BM_Cpp_RayCastHitInfo(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(CastOurs());
}
BENCHMARK(BM_Script_rayGetContact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cpp_RayCastHitInfo)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!OpenDemoMapPhysics(KAVEL_GAME_DIR, g_physics)) return 1;
  if (!PrepareScript()) return 1;
  // Both sides hit the same walls and floor.
  const double script = CastScript(), ours = CastOurs();
  std::printf("hit distances summed: script %.0f, C++ %.0f\n", script, ours);
  if (script != ours || ours <= 0) {
    std::printf("the two sides do not cast the same rays\n");
    return 1;
  }
  RunBenchmarks(argc, argv, [](RatioReporter& reporter) {
    reporter.Print("script_ray_contact", "BM_Script_rayGetContact", "BM_Cpp_RayCastHitInfo", 1.5);
  });
  luaL_unref(GetLuaState(), LUA_REGISTRYINDEX, g_scriptLoop);
  CloseLuaState();
  CloseDemoMapPhysics(g_physics);
  return 0;
}
