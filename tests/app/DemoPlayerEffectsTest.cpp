// The effects a player meets on the demo level, in this process: the game's own
// wiring and frame loop, keys pushed into the SDL queue and read through the
// key map, one thirtieth of a second a frame. Each case puts the hero where a
// player comes upon the thing, turns his view to it and does what sets it off
// (fire held, a molotov thrown, a walk over the power-ups, a step into room
// C, a look at room B's mist); the behaviour log must then hold its row.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Combat/Projectiles.h"
#include "Effects/Emitters.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "LUA/ScriptSettings.h"
#include "Misc/BehaviourLog.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "load3d/LevelMap.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoRouteWalk.h"
#include "tools/ToolEffects.h"
#include "tools/WeaponSlots.h"

#ifdef KAVEL_EXE
namespace {

constexpr uint8_t kFireKey = 57;  // space, bound to the fire action for the test
constexpr int kPlaceAt = 10;      // the frame the hero is put where the case starts
using Row = std::pair<std::string, std::string>;

// What the player does once he stands there.
enum class Act { kLook, kFire, kThrow, kWalk };

struct Leg {
  float x, z;  // where the hero is put
  std::vector<RouteWalk::Point> route;  // walked from there (kWalk)
};

struct EffectCase {
  const char* what;
  int group, entry;   // the weapon slot the hero starts with
  std::vector<Leg> legs;
  D3DXVECTOR3 lookAt;  // where the view turns (kLook, kFire, kThrow)
  Act act;
  int frames;
  std::vector<Row> rows;  // the behaviour log's rows the act must start
};

CMoverAb* PlayerMover() {
  CEntity* player = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr;
  return player ? player->Ability<CMoverAb>(SLOT_MOVER) : nullptr;
}

// The view is the hero's: the camera's eye stands over him.
bool ViewIsTheHeros(const Person& hero) {
  return std::hypot(g_Camera.eye.x - hero.position.x, g_Camera.eye.z - hero.position.z) < 50.0f &&
         g_Camera.eye.y > hero.position.y;
}

// The view turned from the hero's eye toward the point.
void TurnTo(const D3DXVECTOR3& at) {
  LookAt(at);
  g_ViewAngles.viewYaw = g_ViewAngles.yaw;
  g_ViewAngles.viewPitch = g_ViewAngles.pitch;
}

struct Outcome {
  int code = -1;
  std::set<Row> rows;
  std::vector<int32_t> currentTools;  // each tool effect that became current, in order
  std::set<int32_t> burning;          // persons seen burning
  int burningObjects = 0;
  D3DXVECTOR3 fireAt{0, 0, 0};  // where the first molotov fire burnt
  bool fire = false;
};

// Runs the demo level with the hero doing the case's act.
Outcome Play(const EffectCase& c) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  Outcome out;
  OpenDemoGame(dir);
  if (::testing::Test::HasFatalFailure()) return out;
  g_App.combat.loadCombatAssets = [inner = g_App.combat.loadCombatAssets, c] {
    g_WeaponSlots.currentGroup = g_WeaponSlots.pendingGroup = c.group;
    g_WeaponSlots.currentEntry = g_WeaponSlots.pendingEntry = c.entry;
    inner();
  };
  int frame = 0;
  size_t leg = 0;
  int legFrom = -1, fireFrom = -1;
  bool aimed = false, ended = false;
  RouteWalk walk;
  auto place = [&](const Leg& l) {
    if (CMoverAb* m = PlayerMover()) m->SetPosition(Vec3(l.x, 0, l.z));
    legFrom = frame;
    if (c.act == Act::kWalk) walk = RouteWalk{l.route};
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      // The persons' fire is not what this is about: the hero outlives it.
      if (frame == 1) GodMode = 1;
      if (frame == kPlaceAt) DisableAI = 1, place(c.legs[0]);
      Person* hero = GetPerson(MainHeroIndex);
      if (legFrom != -1 && hero) {
        if (c.act == Act::kWalk) {
          if (frame == legFrom + 5) StartRouteWalk(&walk);
          SteerRouteWalk(&walk, *hero);
          if (walk.stopped && leg + 1 < c.legs.size()) place(c.legs[++leg]);
        } else if (frame >= legFrom + 5 && (aimed || ViewIsTheHeros(*hero))) {
          aimed = true;
          TurnTo(c.lookAt);
          if (c.act != Act::kLook && fireFrom == -1) {
            fireFrom = frame;
            ActionKeyTable[HERO_ACTION_FIRE] = kFireKey;
            Key(SDL_SCANCODE_SPACE, true);
          }
          // A molotov is thrown by a press, the rifle fires while it is held.
          const int hold = c.act == Act::kThrow ? 3 : 90;
          if (fireFrom != -1 && frame == fireFrom + hold) Key(SDL_SCANCODE_SPACE, false);
        }
      }
      if (render) render();
      FixFrameTime();
      const int32_t tool = ToolEffectCurrentTool();
      if (tool != 0 && (out.currentTools.empty() || out.currentTools.back() != tool)) out.currentTools.push_back(tool);
      for (int32_t i = 0; i < g_Persons.count; ++i)
        if (const Person* p = GetPerson(i); p && p->burnState == 1) out.burning.insert(i);
      int objects = 0;
      for (const LevelObject& o : MainMap.levelObjects) objects += o.burnState == 1;
      out.burningObjects = std::max(out.burningObjects, objects);
      for (const auto& row : BehavioursStarted()) out.rows.insert(row);
      // Once every row is there (and the walk is over) the run ends with the next frame.
      const bool all = std::all_of(c.rows.begin(), c.rows.end(), [&](const Row& r) { return out.rows.count(r) > 0; });
      if (all && !ended && (c.act != Act::kWalk || walk.stopped)) {
        ended = true;
        EndDemoRunWithNextFrame();
      }
      for (const MolotovFire& f : g_MolotovFires)
        if (f.active && !out.fire)
          if (const EmitterInstance* e = GetEmitter(f.fireEmitter)) out.fireAt = e->vec3(emt::Position), out.fire = true;
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  out.code = RunDemoLevel(c.frames);
  GodMode = 0;
  DisableAI = 0;
  delete g_LogMgr;
  g_LogMgr = nullptr;
  return out;
}

void PrintTo(const EffectCase& c, std::ostream* os) { *os << c.what; }

class DemoEffects : public ::testing::TestWithParam<EffectCase> {};

TEST_P(DemoEffects, StartsWhenThePlayerSetsItOff) {
  const EffectCase& c = GetParam();
  const Outcome o = Play(c);
  EXPECT_EQ(o.code, 0) << c.what;
  for (const Row& row : c.rows)
    EXPECT_TRUE(o.rows.count(row)) << c.what << ": no row \"Behaviour started: " << row.first << " [" << row.second
                                   << "]\"";
  if (std::string(c.what) == "power-ups") {
    // Each one taken ran in its turn, in the order of the walk.
    const std::vector<int32_t> order = {801, 806, 809, 811, 814, 818};
    std::vector<int32_t> seen;
    for (int32_t t : o.currentTools)
      if (std::find(order.begin(), order.end(), t) != order.end()) seen.push_back(t);
    EXPECT_EQ(seen, order);
  }
  if (c.act == Act::kThrow)
    EXPECT_TRUE(o.fire) << c.what << ": the fire at " << o.fireAt.x << " " << o.fireAt.y << " " << o.fireAt.z;
  if (std::string(c.what) == "molotov on a soldier") EXPECT_FALSE(o.burning.empty());
  if (std::string(c.what) == "molotov on the wooden crate") EXPECT_EQ(o.burningObjects, 1);
}

// Room A's fighting soldier_c behind the pillar, room B's wooden crate in its
// north-west corner, room C's fuel drums either side of the stairs, the
// power-ups in a row in the vehicle yard, room B's mist in the fog.
const EffectCase kCases[] = {
    {"molotov on a soldier", 6, 1, {{700, 300, {}}}, {620, 0, 390}, Act::kThrow, 200, {{"burning", "person"}}},
    {"molotov on the wooden crate", 6, 1, {{840, 560, {}}}, {840, 0, 670}, Act::kThrow, 200,
     {{"burning", "level object"}}},
    {"shots at the middle drum", 0, 0, {{1700, 300, {}}}, {2000, 32, 240}, Act::kFire, 200, {{"fireball", "2"}}},
    {"shots at the big drum", 0, 0, {{1800, 620, {}}}, {2120, 32, 690}, Act::kFire, 200, {{"fireball", "3"}}},
    {"power-ups",
     0,
     0,
     {{2450, 700, {{2550, 700}, {2800, 700}, {3050, 700}, {3300, 700}, {3550, 700}, {3800, 700}}}},
     {0, 0, 0},
     Act::kWalk,
     400,
     {{"effect", "801"}, {"effect", "806"}, {"effect", "809"}, {"effect", "811"}, {"effect", "814"}, {"effect", "818"}}},
    {"a step into room C", 0, 0, {{1700, 250, {}}}, {2000, 60, 240}, Act::kLook, 60,
     {{"emitter", "demo_fuse_middle"},
      {"emitter", "demo_fuse_big"},
      {"emitter", "demo_fuse_sparks"},
      {"emitter", "demo_room_c_dust"}}},
    {"a look at room B's mist", 0, 0, {{1150, 260, {}}}, {1000, 120, 150}, Act::kLook, 40, {{"pass", "special"}}},
};

std::string CaseName(const ::testing::TestParamInfo<EffectCase>& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  return name;
}

INSTANTIATE_TEST_SUITE_P(PlayerLevel, DemoEffects, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
#endif
