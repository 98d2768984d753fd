// The levels a player reaches from the main menu, played in this process as a
// player plays them: the game's own wiring and frame loop on the automated
// run's clock, the hero walked and turned through the key map along a route
// through room A, room B (its show by the sign and its meadow), the hinged
// door, room C (its gas by the doorway, the stairs, the turrets), the vehicle
// yard through room C's east doorway (its power-ups, its missile launcher and
// its armed persons), and back to room B. Each case plays one game:
//
// DemoLevelFromItsStartThroughTheGate: the demo level from its start; the
// plain hero throws his two molotovs and draws his close-up focus, and once
// room B's show has opened its gate, he walks into it and takes a few steps
// in the new game's level it leads to.
//
// NewGamesLevelFromTheMainMenu: Escape opens the main menu over the demo,
// New game and Start (clicked with the mouse) load the new game's level
// ("levels/glacier_tavek/glacier_tavek.txt") as a player starts it; the hero
// walks the same route there, then uses the mutant hero's four abilities and
// his life drain.
//
// Each requires that every behaviour of the table for its game (most are for
// both; the mutant hero's for the new game's, the plain hero's molotovs and
// close-up focus for the demo's) started at least once in it: the rows the
// game's behaviour log writes the first time a
// behaviour starts after a level load (Misc/BehaviourLog.h), gathered over
// the levels the game played.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "App/Config.h"
#include "App/WinMain.h"
#include "Entity/Ability/BrainAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/Brains.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Interface/Menus.h"
#include "LUA/ScriptSettings.h"
#include "Misc/BehaviourLog.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "load3d/LevelSettings.h"
#include "persons/Persons.h"
#include "tests/DemoPlayer.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tools/WeaponSlots.h"

#ifdef KAVEL_EXE
namespace {

using Started = std::set<std::pair<std::string, std::string>>;

// The behaviours every player's level starts on the route: the log's kind and
// name ("" for any name of that kind).
// The games that must start it: the demo's (its hero is the plain hero) and
// the new game's (the mutant hero's).
enum Games { kDemoGame = 1, kNewGame = 2, kBothGames = 3 };
struct Behaviour {
  const char* kind;
  const char* name;
  int games = kBothGames;
};
const Behaviour kEveryBehaviour[] = {
    // The brains' decisions and the brains that act by themselves.
    {"brain", "fear"},
    {"brain", "marker"},
    {"brain", "spine"},
    {"brain", "asphyxiate", kNewGame},  // held by the mutant hero's life drain
    {"brain", "launcher"},
    {"brain", "cover attack"},
    {"brain", "pursuit"},
    {"brain", "near"},
    {"brain", "team mate"},
    // The persons' weapons: the trace shot, the launcher grenades and the bow.
    {"fire type", "5"},
    {"fire type", "9"},
    {"fire type", "10"},
    {"fire type", "12"},
    // The timed-effect tools and the helicopter's boom.
    {"effect", "801"},
    {"effect", "806"},
    {"effect", "809"},
    {"effect", "811"},
    {"effect", "814"},
    {"effect", "818"},
    // The close-up focus, the plain hero's: the mutant hero's ability set
    // holds him to its weapon.
    {"effect", "124", kDemoGame},
    {"effect", "Helicopter_Boom"},
    {"emitter", ""},
    // A poison gas zone hurting the hero.
    {"zone", "0 hurt hero"},
    {"fireball", "1"},
    {"fireball", "2"},
    {"fireball", "3"},
    {"grass", "drawn"},
    // Set by the plain hero's molotovs.
    {"burning", "person", kDemoGame},
    {"burning", "level object", kDemoGame},
    {"flight", "helicopter attack"},
    {"missile", ""},
    {"mutant ability", "flash speed", kNewGame},
    {"mutant ability", "xray", kNewGame},
    {"mutant ability", "time up", kNewGame},
    {"mutant ability", "mad wave", kNewGame},
};

bool StartedOnce(const Started& started, const Behaviour& b) {
  for (const auto& [kind, name] : started)
    if (kind == b.kind && (!*b.name || name == b.name)) return true;
  return false;
}

std::string Listed(const Started& started) {
  std::string s;
  for (const auto& [kind, name] : started) s += "  " + kind + " [" + name + "]\n";
  return s;
}

void ExpectEveryBehaviourStarted(const Started& started, Games game) {
  bool all = true;
  for (const Behaviour& b : kEveryBehaviour) {
    if (!(b.games & game)) continue;
    const bool once = StartedOnce(started, b);
    EXPECT_TRUE(once) << "never started: " << b.kind << " [" << (*b.name ? b.name : "any") << "]";
    all = all && once;
  }
  if (!all) ADD_FAILURE() << "what started:\n" << Listed(started);
}

// A step of the route: walk to a floor point (the forward key held, the view
// turned towards it), use what stands at a point (turned to it, the use
// action's Enter), fire at a point for a while, press the mutant hero's four
// ability keys one after another, draw a weapon by its number key, wait, or
// wait by a person until his behaviour has started (at most a while).
struct Step {
  enum Kind { Walk, Use, Fire, ShootHelicopter, Drain, Select, Throw, Abilities, WeaponKey, Wait, Meet } kind;
  float x = 0, z = 0;
  int frames = 0;  // a walk's most frames before it goes on from where it got
  bool mayStop = false;  // a walk that may end short of its point (a closed gate)
  float y = -1;          // the height a throw or a shot aims at (-1: level)
  int32_t tool = 0;      // the weapon a selection steps to
  int part = 0;          // steps of one part (not 0) are left once one walk of it is held up
  SDL_Scancode key = SDL_SCANCODE_UNKNOWN;  // a weapon key's key
  const char* rowKind = "";                 // the behaviour a meeting waits for
  const char* rowName = "";
};
Step WalkTo(float x, float z, int frames = 150) { return {Step::Walk, x, z, frames}; }
Step UseAt(float x, float z) { return {Step::Use, x, z, 50}; }
Step FireAt(float x, float z, int frames, float y = -1) {
  Step s{Step::Fire, x, z, frames};
  s.y = y;
  return s;
}
// The next- and previous-weapon actions pressed until the hero holds the tool.
Step Select(int32_t tool) {
  Step s{Step::Select, 0, 0, 90};
  s.tool = tool;
  return s;
}
// A press of the fire action with the view on the point: a throw.
Step ThrowAt(float x, float y, float z) {
  Step s{Step::Throw, x, z, 45};
  s.y = y;
  return s;
}
// A weapon key pressed, then the tool it draws held in the hero's hand for a
// while (the tool's effect runs while he holds it).
Step DrawWithKey(SDL_Scancode key, int32_t handTool) {
  Step s{Step::WeaponKey, 0, 0, 120};
  s.key = key;
  s.tool = handTool;
  return s;
}
Step ShootTheHelicopter(int frames) { return {Step::ShootHelicopter, 0, 0, frames}; }
Step DrainASoldier(int frames) { return {Step::Drain, 0, 0, frames}; }
Step PressAbilities() { return {Step::Abilities, 0, 0, 250}; }
Step WaitFor(int frames) { return {Step::Wait, 0, 0, frames}; }
// A stop where a person meets the hero, until the person's behaviour has
// started: the person sees him, turns, closes in or strikes in his own time,
// which the route cannot foretell to a frame.
Step Meet(const char* kind, const char* name, int frames = 240) {
  Step s{Step::Meet, 0, 0, frames};
  s.rowKind = kind;
  s.rowName = name;
  return s;
}

// Room A: up between the pool and its wall towards the civilian in its
// north-west corner (60, 745) (a stop until it has fled in fear), then past
// the pillar and its fighting soldier (a stop in his sight until his aim
// follows the hero), into room B by the sliding door, a stop at the power-up
// south of the ramp, then north to room B's brawler (850, 560) (a stop until
// his blow has swept); room B's show (walking into its north side:
// a cylinder of radius 70 round (1150, 700)), reached east of the crate (1100,
// 650) and south of the sign (x 1100..1300 at z 700), the helicopter shot
// down, then the room's east side, the hinged door into room C, the gas cloud
// there (radius 80 round (1700, 530)), shots at the fuel drums either side of
// the stairs, round the stairs past the turrets to the vehicle yard through
// the east wall's doorway and back, south of the window's talk (a cylinder of radius 80 round
// (2000, 700)), then back to room B. Room A's floor: pool x 100..300 at z
// 500..700, its wall x 500..700 at z 600; room B's ramp and platform x
// 1000..1500 at z 300..500; room C's stairs x 1800..2100 at z 300..500.
constexpr int32_t kRifle = 9907, kMolotov = 9961;  // the hero's rifle and molotovs
constexpr int32_t kAtASoldier = -1;                  // a throw's mark: at the nearest soldier
constexpr int32_t kCloseUpFocus = 124;               // the close-up focus in the hero's hand (weapon key 8)

// The vehicle yard through room C's east doorway (z 350..450): over the
// power-ups' row (x 2550..3800 at z 700), into the missile launcher's sight
// (it stands at (4300, 250) facing west and sees 8 m within 40 degrees), then
// along the armed persons' row (x 2600..4200 at z -470, facing north, seeing
// 300 ahead) 250 in front of them, a stop before each, and back to the doorway.
// A walk of it held up leaves the rest of the yard.
std::vector<Step> YardSteps() {
  std::vector<Step> yard = {WalkTo(2450, 400), WalkTo(2550, 560), WalkTo(2550, 700), WalkTo(3800, 700),
                            WalkTo(3900, 250), WaitFor(60)};
  for (float x = 4200; x >= 2600; x -= 400) {
    yard.push_back(WalkTo(x, -220, 200));
    yard.push_back(WaitFor(45));
  }
  yard.push_back(WalkTo(2550, 400));
  yard.push_back(WalkTo(2350, 400));
  for (Step& s : yard) s.part = 1;
  return yard;
}

// The mutant hero's bare hands reach a fuel drum only from beside it: he
// walks up to each (room C's drums, Scene: (2000, 240) south of the stairs
// and (2120, 690) north of them) before he strikes it.
std::vector<Step> RoomsRoute(bool bareHands = false) {
  std::vector<Step> route = {
      // Room A.
      WalkTo(400, 150), WalkTo(420, 460), WalkTo(360, 690), Meet("brain", "fear"), WalkTo(420, 460),
      WalkTo(650, 300), Meet("brain", "spine"), WalkTo(740, 400),
      // Room B.
      WalkTo(930, 400), WalkTo(1100, 250), WaitFor(90), WalkTo(960, 330), WalkTo(960, 540), Meet("brain", "marker"),
      WalkTo(1040, 540),
      WalkTo(1170, 560), WalkTo(1170, 660), WaitFor(60), WalkTo(1170, 560), ShootTheHelicopter(240),
      WalkTo(1545, 540), WalkTo(1545, 220), FireAt(1465, 150, 45), UseAt(1605, 400),
      // Room C.
      WalkTo(1555, 400), WalkTo(1660, 400), WalkTo(1700, 520), WalkTo(1700, 300)};
  if (bareHands)
    route.insert(route.end(), {WalkTo(1910, 240), FireAt(2000, 240, 90, 32)});
  else
    route.push_back(FireAt(2050, 110, 90, 40));
  route.insert(route.end(), {WalkTo(1740, 200), WalkTo(2300, 200), WalkTo(2350, 400)});
  const std::vector<Step> yard = YardSteps();
  route.insert(route.end(), yard.begin(), yard.end());
  const std::vector<Step> back =
      bareHands ? std::vector<Step>{WalkTo(2300, 560), WalkTo(2120, 605), FireAt(2120, 690, 90, 32), WalkTo(1800, 620),
                                    WalkTo(1760, 560), WalkTo(1660, 400), WalkTo(1555, 400), WalkTo(1545, 540)}
                : std::vector<Step>{WalkTo(2300, 560), WalkTo(1800, 620), FireAt(2120, 690, 90, 40),
                                    WalkTo(1760, 560), WalkTo(1660, 400), WalkTo(1555, 400), WalkTo(1545, 540)};
  route.insert(route.end(), back.begin(), back.end());
  return route;
}
// The plain hero's molotovs (he holds two): one at the wooden crate in room
// B's north-west corner, one at the nearest soldier in room B (one behind a
// wall stops the bottle at the wall); then his close-up focus
// drawn (the weapon key 8) and held.
std::vector<Step> MolotovRoute() {
  Step atSoldier = ThrowAt(0, 60, 0);
  atSoldier.tool = kAtASoldier;
  return {WalkTo(840, 560), Select(kMolotov), ThrowAt(840, 0, 670), Select(kMolotov),
          atSoldier,        Select(kRifle),   DrawWithKey(SDL_SCANCODE_8, kCloseUpFocus)};
}
// Into room B's gate (x 1240..1360 at z 740..780), open once its show ended.
// Its approach passes east of the sign's end (x 1300 at z 700).
std::vector<Step> GateRoute() {
  Step into = WalkTo(1300, 790, 60);
  into.mayStop = true;
  return {WalkTo(1380, 650), WalkTo(1380, 720), into};
}
// A few steps in the level the gate leads to.
std::vector<Step> ArrivalRoute() { return {WalkTo(400, 150)}; }

// Room B's helicopter (persons/heli.per).
const CEntity* Helicopter() {
  const CEntityManager* m = GetEntityManager();
  if (!m) return nullptr;
  for (const CEntity* e : m->Entities())
    if (e && e->name == "heli") return e;
  return nullptr;
}

// The demo map's room (A 0, B 1, C 2, the yard 3) a point is in.
int RoomAt(float x) { return x < 805 ? 0 : x < 1605 ? 1 : x < 2410 ? 2 : 3; }

// The nearest living person within reach whose brains let the hero's life
// drain hold it (with `sameRoom`, one in the hero's room).
const Person* DrainablePersonNear(const Person& hero, float reach, bool sameRoom = false) {
  const CEntityManager* m = GetEntityManager();
  const Person* nearest = nullptr;
  float best = reach;
  if (!m) return nullptr;
  for (const CEntity* e : m->Entities()) {
    const Person* p = e && e->enabled ? e->GetPers() : nullptr;
    const auto* brains = p ? e->Ability<CBrainAb>(SLOT_BRAIN) : nullptr;
    const auto* rpg = p ? e->Ability<CRpgAb>(SLOT_RPG) : nullptr;
    if (!brains || !rpg || rpg->IsDead() || !brains->HasBrainOfType(BRAIN_ASPHYXIATE)) continue;
    if (sameRoom && RoomAt(p->position.x) != RoomAt(hero.position.x)) continue;
    const float d = std::hypot(p->position.x - hero.position.x, p->position.z - hero.position.z);
    if (d < best) best = d, nearest = p;
  }
  return nearest;
}

// The route driven a frame at a time through the key map.
class RouteDriver {
 public:
  explicit RouteDriver(std::vector<Step> steps) : steps_(std::move(steps)) {}
  bool Done() const { return next_ >= steps_.size(); }
  void Append(const std::vector<Step>& more) { steps_.insert(steps_.end(), more.begin(), more.end()); }
  // The steps left behind for others, from the next frame on.
  void Replace(const std::vector<Step>& steps) {
    Stop();
    steps_ = steps;
    next_ = 0;
    inStep_ = 0;
  }
  // Skipped walks: where the hero was held up.
  const std::vector<std::string>& HeldUp() const { return heldUp_; }

  void Frame(const Person& hero) {
    if (Done()) return;
    const Step& s = steps_[next_];
    const int at = inStep_++;
    const float yaw = std::atan2(s.x - hero.position.x, s.z - hero.position.z);
    switch (s.kind) {
      case Step::Walk:
        if (std::hypot(hero.position.x - s.x, hero.position.z - s.z) < 30.0f) return Next();
        if (at >= s.frames) {
          const int part = s.part;
          if (!s.mayStop)
            heldUp_.push_back("(" + std::to_string(int(s.x)) + ", " + std::to_string(int(s.z)) + ") from (" +
                            std::to_string(int(hero.position.x)) + ", " + std::to_string(int(hero.position.z)) + ")");
          Next();
          while (part != 0 && !Done() && steps_[next_].part == part) Next();
          return;
        }
        g_ViewAngles.yaw = yaw;
        g_ViewAngles.pitch = 0;
        if (!forward_) Hold(SDL_SCANCODE_UP, &forward_, true);
        return;
      case Step::Use:
        Hold(SDL_SCANCODE_UP, &forward_, false);
        g_ViewAngles.yaw = yaw;
        if (at == 10) Key(SDL_SCANCODE_RETURN, true);  // the use action's key
        if (at == 12) Key(SDL_SCANCODE_RETURN, false);
        if (at >= s.frames) Next();
        return;
      case Step::Fire:
        Hold(SDL_SCANCODE_UP, &forward_, false);
        if (s.y >= 0)
          LookAt(D3DXVECTOR3(s.x, s.y, s.z));
        else
          g_ViewAngles.yaw = yaw;
        Reloading(at);
        if (at >= s.frames) {
          Key(SDL_SCANCODE_SPACE, false);
          g_ViewAngles.pitch = 0;
          Next();
        }
        return;
      case Step::Select: {
        Hold(SDL_SCANCODE_UP, &forward_, false);
        const WeaponSlot* held = CurrentSlot();
        if ((held && held->toolId == s.tool && !g_WeaponSlots.changing) || at >= s.frames) return Next();
        // Next weapon (action 26, bound to N) three times, then previous
        // weapon (27, bound to B): the steps stop at the list's ends.
        const SDL_Scancode key = at < 45 ? SDL_SCANCODE_N : SDL_SCANCODE_B;
        if (at % 15 == 0) Key(key, true);
        if (at % 15 == 2) Key(key, false);
        return;
      }
      case Step::Throw: {
        Hold(SDL_SCANCODE_UP, &forward_, false);
        const Person* soldier = s.tool == kAtASoldier ? DrainablePersonNear(hero, 900.0f, true) : nullptr;
        if (soldier)
          LookAt(D3DXVECTOR3(soldier->position.x, soldier->position.y + s.y, soldier->position.z));
        else
          LookAt(D3DXVECTOR3(s.x, s.y, s.z));
        if (at == 5) Key(SDL_SCANCODE_SPACE, true);
        if (at == 8) Key(SDL_SCANCODE_SPACE, false);
        if (at >= s.frames) {
          g_ViewAngles.pitch = 0;
          Next();
        }
        return;
      }
      case Step::ShootHelicopter: {
        // Aimed at the helicopter's body (100 over its place) while it flies,
        // the fire key held until it is down.
        Hold(SDL_SCANCODE_UP, &forward_, false);
        const CEntity* heli = Helicopter();
        const Person* body = heli && heli->enabled ? heli->GetPers() : nullptr;
        if (body) LookAt(D3DXVECTOR3(body->position.x, body->position.y + 100.0f, body->position.z));
        Reloading(at);
        if (at >= s.frames || (at > 2 && !body)) {
          Key(SDL_SCANCODE_SPACE, false);
          g_ViewAngles.pitch = 0;
          Next();
        }
        return;
      }
      case Step::Drain: {
        // The mutant hero's life drain: the crosshair on the nearest living
        // person whose brains let a drain hold it (brain type 12) locks it,
        // the drain's button (the middle one, action 7) starts the drain.
        Hold(SDL_SCANCODE_UP, &forward_, false);
        if (const Person* target = DrainablePersonNear(hero, 600.0f))
          LookAt(D3DXVECTOR3(target->position.x, target->position.y + 110.0f, target->position.z));
        if (at % 20 == 5) MouseButton(SDL_BUTTON_MIDDLE, true);
        if (at % 20 == 7) MouseButton(SDL_BUTTON_MIDDLE, false);
        if (at >= s.frames) {
          g_ViewAngles.pitch = 0;
          Next();
        }
        return;
      }
      case Step::Abilities: {
        Hold(SDL_SCANCODE_UP, &forward_, false);
        // Keys 1 to 4 (actions 16 to 19): time up, flash speed, x-ray, each
        // switched on and, 20 frames later, off again, then the mad wave; a
        // key is held for two frames, the next ability 60 frames later.
        static const SDL_Scancode keys[] = {SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4};
        const int k = at / 60, t = at % 60;
        if (k < 4 && (t == 0 || (k < 3 && t == 20))) Key(keys[k], true);
        if (k < 4 && (t == 2 || (k < 3 && t == 22))) Key(keys[k], false);
        if (at >= s.frames) Next();
        return;
      }
      case Step::WeaponKey:
        // Held for 30 frames once it is in his hand.
        Hold(SDL_SCANCODE_UP, &forward_, false);
        if (at == 0) Key(s.key, true);
        if (at == 2) Key(s.key, false);
        if (hero.handSlots[2][0] == s.tool && !g_WeaponSlots.changing) ++held_;
        if (held_ >= 30 || at >= s.frames) {
          held_ = 0;
          Next();
        }
        return;
      case Step::Wait:
        Hold(SDL_SCANCODE_UP, &forward_, false);
        if (at >= s.frames) Next();
        return;
      case Step::Meet:
        Hold(SDL_SCANCODE_UP, &forward_, false);
        if (BehavioursStarted().count({s.rowKind, s.rowName}) || at >= s.frames) Next();
        return;
    }
  }

  void Stop() { Hold(SDL_SCANCODE_UP, &forward_, false); }

  // The fire key held, let go every 60 frames for the reload key (R, action
  // 15) and held again.
  static void Reloading(int at) {
    const int t = at % 60;
    if (t == 2) Key(SDL_SCANCODE_SPACE, true);
    if (t == 50) Key(SDL_SCANCODE_SPACE, false);
    if (t == 52) Key(SDL_SCANCODE_R, true);
    if (t == 54) Key(SDL_SCANCODE_R, false);
  }

 private:
  void Next() {
    ++next_;
    inStep_ = 0;
    if (Done()) Stop();
  }
  static void Hold(SDL_Scancode key, bool* held, bool down) {
    if (*held == down) return;
    Key(key, down);
    *held = down;
  }
  std::vector<Step> steps_;
  size_t next_ = 0;
  int inStep_ = 0;
  bool forward_ = false;
  int held_ = 0;  // frames a drawn tool has been in the hero's hand
  std::vector<std::string> heldUp_;
};

// The frame hook around both frame renderers: `step` once per played frame
// before it is drawn, then the frame's behaviour rows gathered (a level load
// starts the log's rows anew).
struct PlayedFrames {
  std::function<void()> step;
  Started started;
  std::function<void()> Wrap(std::function<void()> render) {
    return AroundDrawnFrames(
        render, [this] { if (step) step(); },
        [this] { for (const auto& row : BehavioursStarted()) started.insert(row); });
  }
};

const Person* Hero() { return MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr; }

// What keeps the hero alive on the route: the console's "god" switch (the
// soldiers, turrets and zones still aim, fire and start; his life stays), and
// the fire action on the space bar (its default is the mouse's button).
// The next and previous weapon actions are on the mouse wheel: bound to N and
// B for the route.
void PrepareTheHero() {
  GodMode = 1;
  ActionKeyTable[HERO_ACTION_FIRE] = 57;
  ActionKeyTable[26] = 49;
  ActionKeyTable[27] = 48;
}

constexpr const char* kNewGamesLevel = "glacier_tavek/glacier_tavek.txt";

// The player's options for the route: the depth of field on (without HDR),
// whose focus the close-up focus holds near while the hero holds it; without
// it the tool has nothing to act on.
void DepthOfFieldOn() {
  LoadConfig();
  GameConfig.dof = 1;
  GameConfig.hdr = 0;
  ASSERT_TRUE(SaveConfig(1));
}

TEST(PlayerLevelsStartEveryBehaviour, DemoLevelFromItsStartThroughTheGate) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  ASSERT_NO_FATAL_FAILURE(DepthOfFieldOn());

  constexpr int kFrames = 2950;
  RouteDriver route(RoomsRoute());
  DemoHintCloser hint;
  enum Stage { Start, Rooms, Gate, NewLevel, Done } stage = Start;
  int frame = 0, stageFrame = 0, gateAt = -1;
  PlayedFrames played;
  played.step = [&] {
    ++frame;
    hint.Step(frame);
    const Person* hero = Hero();
    if (!hero) return;
    switch (stage) {
      case Start:
        if (!hint.Closed()) break;
        PrepareTheHero();
        stage = Rooms;
        break;
      case Rooms:
        route.Frame(*hero);
        if (route.Done()) {
          route.Append(MolotovRoute());
          route.Append(GateRoute());
          stage = Gate;
        }
        break;
      case Gate:
        // Into the gate until its show has opened it.
        if (route.Done()) route.Append(GateRoute());
        route.Frame(*hero);
        if (std::string(g_Level.currentLevelName) == kNewGamesLevel) {
          gateAt = frame;
          route.Replace(ArrivalRoute());
          stage = NewLevel;
          stageFrame = frame;
        }
        break;
      case NewLevel:
        // The new level's hint first, as at the demo's start.
        if (frame < stageFrame + 20) break;
        PrepareTheHero();
        route.Frame(*hero);
        if (route.Done()) {
          stage = Done;
          EndDemoRunWithNextFrame();
        }
        break;
      case Done:
        break;
    }
  };
  ScopedService render(g_App.render.render, played.Wrap(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, played.Wrap(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  EXPECT_EQ(code, 0) << log;
  for (const std::string& h : route.HeldUp()) ADD_FAILURE() << "the hero was held up on his way to " << h;
  EXPECT_GT(gateAt, 0) << "room B's gate took the hero into the new game's level";
  EXPECT_EQ(stage, Done) << "the route ended at frame " << frame;
  ExpectEveryBehaviourStarted(played.started, kDemoGame);
  delete g_LogMgr;
  g_LogMgr = nullptr;
  GameConfig.dof = 0;
}

TEST(PlayerLevelsStartEveryBehaviour, NewGamesLevelFromTheMainMenu) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  constexpr int kFrames = 3400;
  RouteDriver route(RoomsRoute(true));
  // The mutant hero's abilities (the flash speed's first use waits 10 s after
  // the level's start), then his life drain.
  route.Append({PressAbilities(), WaitFor(60), DrainASoldier(120)});
  DemoHintCloser hint;
  enum Stage { Start, Menu, Play, Done } stage = Start;
  NewGameClicks clicks(0, 11);
  int frame = 0, staged = 0;
  std::string fault;
  PlayedFrames played;
  played.step = [&] {
    ++frame;
    ++staged;
    clicks.Frame();
    hint.Step(frame);
    switch (stage) {
      case Start:
        // The hint closed, Escape opens the main menu over the demo.
        if (!hint.Closed() || frame < hint.closedFrame + 3) break;
        if (frame == hint.closedFrame + 3) Key(SDL_SCANCODE_ESCAPE, true);
        if (frame == hint.closedFrame + 4) Key(SDL_SCANCODE_ESCAPE, false);
        if (MenuPageNumber == MENU_PAGE_MAIN) {
          stage = Menu;
          clicks.Go();
        } else if (frame > hint.closedFrame + 30) {
          fault = "Escape opened no main menu";
          stage = Done;
        }
        break;
      case Menu:
        if (clicks.OnNewGamePage() && MenuPageNumber == MENU_PAGE_GAME &&
            std::string(g_Level.currentLevelName) == kNewGamesLevel) {
          clicks.Started();
          stage = Play;
          staged = 0;
        } else if (clicks.Failed()) {
          fault = clicks.Fault();
          stage = Done;
        }
        break;
      case Play:
        // The new level's hint first, as at the demo's start.
        if (staged == 1) played.started.clear();  // the new game's level alone
        if (staged < 40 || !Hero()) break;
        PrepareTheHero();
        route.Frame(*Hero());
        if (route.Done()) {
          stage = Done;
          EndDemoRunWithNextFrame();
        }
        break;
      case Done:
        break;
    }
  };
  ScopedService render(g_App.render.render, played.Wrap(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, played.Wrap(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kFrames, &log);
  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(fault, "");
  for (const std::string& h : route.HeldUp()) ADD_FAILURE() << "the hero was held up on his way to " << h;
  EXPECT_EQ(stage, Done) << "the route ended at frame " << frame;
  ExpectEveryBehaviourStarted(played.started, kNewGame);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
