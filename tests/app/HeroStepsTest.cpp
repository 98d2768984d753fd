// The hero's steps on the demo level do not depend on the frame rate, in this
// process: the game's own wiring and frame loop, the keys pushed into the SDL
// queue and read through the key map, the hand-driven clock moved by each
// frame's length. A second of the forward key carries the hero as far at 5,
// 20, 60 and 200 frames a second and right after a one-second stall; he never
// ends inside the level's geometry or outside room A, and after running into
// each of room A's walls he walks on along it and away from it. Played as a
// player would (the automated run's clock, the soldiers fighting), a wander
// about room A with jumps never leaps, sticks or sinks.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "App/Config.h"
#include "Misc/GameConfig.h"
#include "App/WinMain.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityManager.h"
#include "LUA/ScriptSettings.h"
#include "Misc/AiSwitch.h"
#include "Misc/Console.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Platform/Window/ManualClock.h"
#include "Hero/HeroController.h"
#include "persons/PersAnimController.h"
#include "persons/Persons.h"
#include "persons/ProcessPersons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "Misc/FrameTime.h"
#include "generators/levelgen/DemoLayout.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

constexpr float kWalkSpeed = 3.0f;  // "PL_FwdSpeed" for the test: a second's walk stays in room A
constexpr double kPi = 3.14159265358979;

CEntity* Player() { return GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr; }
CMoverAb* PlayerMover() { return Player() ? Player()->Ability<CMoverAb>(SLOT_MOVER) : nullptr; }

// The capsule's centre in world units.
D3DXVECTOR3 Centre() {
  const NxExtendedVec3& c = PlayerMover()->controller->getPosition();
  return D3DXVECTOR3(float(c.x * 100.0), float(c.y * 100.0), float(c.z * 100.0));
}

double Across(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::hypot(b.x - a.x, b.z - a.z); }

// The height of the floor under (x, z): 0, or over room A's pool the pit's
// floor, which slopes from 0 at the pool's south edge down to its bottom at
// the north wall.
float FloorUnder(float x, float z) {
  using demolayout::kPool;
  if (x <= kPool.x0 || x >= kPool.x1 || z <= kPool.z0 || z >= kPool.z1) return 0.0f;
  return demolayout::kPoolBottom * (z - kPool.z0) / (kPool.z1 - kPool.z0);
}
// How far a point stands over the floor under it.
float OverTheFloor(const D3DXVECTOR3& p) { return p.y - FloorUnder(p.x, p.z); }

// The capsule (less a centimetre, without its skin) overlaps the level's
// static shapes, or the feet are under the floor where they stand (room A's
// floor, or the pool's pit).
bool InsideTheLevel() {
  CMoverAb* m = PlayerMover();
  const NxCapsuleController* c = m->Capsule();
  const NxExtendedVec3& at = c->getPosition();
  Vec3 feet;
  m->Feet(&feet);
  return feet.y < FloorUnder(feet.x, feet.z) - 1.0f ||
         m->IsCapsuleBlocked(NxVec3(float(at.x), float(at.y), float(at.z)), c->getHeight(), c->getRadius() - 0.01f);
}

// The frames of the run: what happens before a frame, and how far the clock
// moves after it (1/30 s unless said).
struct Timeline {
  std::map<int, std::vector<std::function<void()>>> before;
  std::map<int, double> advanceMs;
  int next = 20;  // the first frame free for the next part

  void At(int frame, std::function<void()> f) { before[frame].push_back(std::move(f)); }
  double Advance(int frame) const {
    const auto it = advanceMs.find(frame);
    return it == advanceMs.end() ? 1000.0 / 30.0 : it->second;
  }
  // The hero put at (x, z) looking along `yaw` (+z turned towards +x), then
  // a few thirtieths to settle on the floor.
  void Place(float x, float z, double yaw, float y = 0) {
    At(next, [=] {
      PlayerMover()->SetPosition(Vec3(x, y, z));
      g_ViewAngles.yaw = float(yaw);
      g_ViewAngles.pitch = 0;
    });
    next += 8;
  }
  // The jump key pressed (`press` pushes its going down and up), then
  // `seconds` in frames of `stepMs`: the highest the capsule's centre rose
  // over where it stood, and where it ends; with `eye`, the same of the
  // view's eye.
  void Jump(double seconds, double stepMs, double* peak, double* end,
            std::function<void(bool)> press = [](bool down) { Key(SDL_SCANCODE_SPACE, down); },
            double (*height)() = [] { return double(Centre().y); }) {
    const int frames = int(std::lround(seconds * 1000.0 / stepMs));
    auto from = std::make_shared<double>();
    At(next, [=] {
      *from = height();
      *peak = 0;
      press(true);
    });
    for (int i = 0; i < frames; ++i) {
      advanceMs[next - 1 + i] = stepMs;
      At(next + i + 1, [=] { *peak = std::max(*peak, height() - *from); });
    }
    At(next + 1, [=] { press(false); });
    next += frames;
    At(next, [=] { *end = height() - *from; });
    next += 2;
  }
  // The forward key held for `seconds` in frames of `stepMs`, after a stall
  // of `stallMs` in the frame before (0: none); the distance walked across
  // goes into `*walked`.
  void Walk(double seconds, double stepMs, double* walked, double stallMs = 0, double yaw = -100) {
    const int frames = int(std::lround(seconds * 1000.0 / stepMs));
    auto from = std::make_shared<D3DXVECTOR3>();
    if (stallMs > 0) {
      advanceMs[next - 1] = stallMs;  // the frame before the walk lasts the stall
      ++next;
    }
    At(next, [=] {
      if (yaw > -100) g_ViewAngles.yaw = float(yaw);
      *from = Centre();
      Key(SDL_SCANCODE_UP, true);
    });
    for (int i = 0; i < frames; ++i) advanceMs[next - 1 + i] = stepMs;
    next += frames;
    At(next, [=] {
      *walked = Across(*from, Centre());
      Key(SDL_SCANCODE_UP, false);
    });
    next += 2;
  }
};

// What the hero did over a run of the timeline: frames he spent inside the
// level's geometry, his capsule centre lowest over the floor under it and
// the point farthest from room A's middle.
struct RunResult {
  int code = -1, frames = 0, insideFrames = 0, firstInside = -1;
  D3DXVECTOR3 lowest{0, 1e9f, 0}, farthest{400, 0, 400};
  // The longest way across the capsule's centre went from one frame to the next.
  double longestStep = 0;
  int longestStepFrame = -1;
  std::string log;
};

// Runs the demo level through the timeline: from frame 10 the soldiers hold
// their fire and their AI, the hero walks "PL_FwdSpeed" kWalkSpeed. With
// `asPlayed` the soldiers fight (the hero cannot die) and the automated run's
// fixed clock steps every frame, the timeline's lengths unused.
RunResult RunTimeline(Timeline& t, bool asPlayed = false) {
  t.At(10, [asPlayed] {
    GodMode = 1;  // the soldiers' fire is not what these tests are about
    DisableAI = asPlayed ? 0 : 1;
    CRpgAb* rpg = Player()->Ability<CRpgAb>(SLOT_RPG);
    rpg->SetParamFloat(RpgParamMap().at("PL_FwdSpeed"), kWalkSpeed);
  });
  const int last = t.next + 2;
  RunResult r;
  int& frame = r.frames;
  std::vector<D3DXVECTOR3> centres;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      // A frame's further game steps (no picture) are not frames of the timeline.
      if (UndrawnGameStep) {
        if (render) render();
        return;
      }
      ++frame;
      // The timeline gives each frame its own length: the automated run's
      // fixed step is off from the first frame on.
      if (!asPlayed) FixedFrameStep = 0;
      const bool ready = frame >= 10 && Player() && PlayerMover() && PlayerMover()->controller;
      if (ready) {
        const D3DXVECTOR3 was = Centre();
        if (frame > 20 && !centres.empty() && Across(centres.back(), was) > r.longestStep) {
          r.longestStep = Across(centres.back(), was);
          r.longestStepFrame = frame;
        }
        centres.push_back(was);
        for (auto& f : t.before[frame]) f();
        if (frame > 20 && InsideTheLevel()) {
          ++r.insideFrames;
          if (r.firstInside < 0) r.firstInside = frame;
        }
        const D3DXVECTOR3 c = Centre();
        if (OverTheFloor(c) < OverTheFloor(r.lowest)) r.lowest = c;
        auto off = [](const D3DXVECTOR3& p) { return std::max(std::fabs(p.x - 400), std::fabs(p.z - 400)); };
        if (off(c) > off(r.farthest)) r.farthest = c;
      }
      if (render) render();
      if (!asPlayed) AdvanceManualClock(t.Advance(frame));
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
  r.code = RunDemoLevel(last, &r.log);
  GodMode = 0;
  DisableAI = 0;
  EXPECT_EQ(r.frames, last);
  return r;
}

// Never inside the level's geometry or under its floor; with `roomA` never
// out of room A.
void ExpectNeverInside(const RunResult& r, bool roomA) {
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_EQ(r.insideFrames, 0) << "first at frame " << r.firstInside;
  EXPECT_GT(OverTheFloor(r.lowest), 0.0f) << "the capsule's centre at (" << r.lowest.x << ", " << r.lowest.y << ", "
                              << r.lowest.z << ")";
  if (roomA) {
    // Room A's inside, the capsule's radius off its walls.
    EXPECT_GT(r.farthest.x, 20.0f);
    EXPECT_LT(r.farthest.x, 780.0f);
    EXPECT_GT(r.farthest.z, 20.0f);
    EXPECT_LT(r.farthest.z, 780.0f);
  }
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// "PL_FwdSpeed" metres a second, times the start-up script's speed factor, in
// world units.
double Expected(double seconds) { return kWalkSpeed * GameSpeedPercent * 0.01 * 100.0 * seconds; }

TEST(HeroSteps, ASecondsWalkGoesAsFarAtEveryFrameRateAndAfterAStall) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  // Along +x over the vehicle yard's free middle (room A has no free stretch
  // of a second's walk).
  struct Row {
    const char* name;
    double stepMs, stallMs;
    double walked = -1;
  };
  std::vector<Row> rows = {{"5 a second", 200, 0},
                           {"20 a second", 50, 0},
                           {"60 a second", 1000.0 / 60.0, 0},
                           {"200 a second", 5, 0},
                           {"30 a second after a 1 s stall", 1000.0 / 30.0, 1000}};
  Timeline t;
  for (Row& r : rows) {
    t.Place(2600, 800, kPi / 2);
    t.Walk(1.0, r.stepMs, &r.walked, r.stallMs);
  }
  const RunResult result = RunTimeline(t);

  // As far at every rate, within 5 %.
  const double expected = Expected(1.0);
  for (const Row& r : rows) EXPECT_NEAR(r.walked, expected, 0.05 * expected) << r.name;
  ExpectNeverInside(result, false);
}

// Room C's stairs (five steps of 30, each as high as the capsule's step
// offset, 60 deep, from x 1800 up to the landing at 150 between x 2040 and
// 2100) are climbed at 5, 20, 60 and 200 frames a second: a second's walk from
// the foot of the stairs ends on the landing, however short each frame's move.
TEST(HeroSteps, RoomCsStairsAreClimbedAtEveryFrameRate) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  struct Row {
    const char* name;
    double stepMs;
    double walked = -1, rise = -1;
    float endX = 0;
  };
  std::vector<Row> rows = {
      {"5 a second", 200}, {"20 a second", 50}, {"60 a second", 1000.0 / 60.0}, {"200 a second", 5}};
  // The capsule's edge stays off the first step at the start; a second's
  // walk carries its centre onto the landing.
  const float startX = 1680.0f;
  Timeline t;
  for (Row& r : rows) {
    t.Place(startX, 400, kPi / 2);
    auto from = std::make_shared<float>();
    t.At(t.next, [from] { *from = Centre().y; });
    t.Walk(1.0, r.stepMs, &r.walked);
    t.At(t.next - 2, [&r, from] {
      r.rise = Centre().y - *from;
      r.endX = Centre().x;
    });
  }
  const RunResult result = RunTimeline(t);

  ASSERT_NEAR(startX + Expected(1.0), 2070.0, 1.0) << "the walk's length on the flat";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_NEAR(r.rise, 150.0, 2.0) << "up on the landing, ended at x " << r.endX;
    EXPECT_GT(r.endX, 2040.0f);
    EXPECT_LT(r.endX, 2100.0f);
  }
  ExpectNeverInside(result, false);
}

// The jump (the jump key bound to Space) rises as high and comes down onto
// the floor again at 5, 20 and 60 frames a second: its height is its speed
// integrated over each frame, however long.
TEST(HeroSteps, AJumpRisesAsHighAtEveryFrameRate) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  struct Row {
    double stepMs;
    double peak = -1, end = -1;
  };
  std::vector<Row> rows = {{200}, {50}, {1000.0 / 60.0}};
  Timeline t;
  double v = 0, g = 0;
  t.At(11, [&] {
    ActionKeyTable[5] = 57;
    v = RpgValue(PlayerMover()->Rpg(), "PL_JumpVelocity");
    g = RpgValue(PlayerMover()->Rpg(), "PL_JumpGravity");
  });
  for (Row& r : rows) {
    t.Place(2600, 800, kPi / 2);
    t.Jump(1.0, r.stepMs, &r.peak, &r.end);
  }
  const RunResult result = RunTimeline(t);

  // "PL_JumpVelocity" v and "PL_JumpGravity" g: the speed (v + g t) t rises
  // for -v / g seconds, to v^3 / (6 g^2) metres.
  ASSERT_LT(g, 0.0);
  const double height = v * v * v / (6.0 * g * g) * 100.0;
  for (const Row& r : rows) {
    EXPECT_NEAR(r.peak, height, 0.1 * height) << r.stepMs << " ms frames";
    EXPECT_NEAR(r.end, 0.0, 0.5) << r.stepMs << " ms frames: back on the floor";
  }
  ExpectNeverInside(result, false);
}

// The right mouse button pushed into the SDL queue.
void RightButton(bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.button = SDL_BUTTON_RIGHT;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// The jump on its default key (the demo's default settings: the right mouse
// button, read through the key map) raises the hero's eye and brings it down
// again: standing in room A, halfway up room B's ramp and on the third of room
// C's stairs, at 30 and at 5 frames a second.
TEST(HeroSteps, JumpRaisesTheHeroOnItsDefaultKeyInTheOpenAndFromTheRampAndStairs) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  struct Row {
    const char* name;
    float x, y, z;
    double stepMs;
    double peak = -1, end = -1;
  };
  std::vector<Row> rows = {{"room A", 620, 0, 640, 1000.0 / 30.0},
                           {"room A at 5 a second", 620, 0, 640, 200},
                           {"the ramp", 1150, 75, 400, 1000.0 / 30.0},
                           {"the stairs", 1950, 90, 400, 1000.0 / 30.0}};
  Timeline t;
  uint8_t key = 0;
  t.At(11, [&] { key = ActionKeyTable[5]; });
  for (Row& r : rows) {
    t.Place(r.x, r.z, kPi / 2, r.y);
    t.Jump(2.0, r.stepMs, &r.peak, &r.end, RightButton, [] { return double(g_Camera.eye.y); });
  }
  const RunResult result = RunTimeline(t);

  EXPECT_EQ(key, 241) << "the jump's default key is the right mouse button";
  for (const Row& r : rows) {
    EXPECT_GE(r.peak, 20.0) << r.name << ": the eye rises";
    EXPECT_NEAR(r.end, 0.0, 2.0) << r.name << ": and comes back down";
  }
  ExpectNeverInside(result, false);
}

TEST(HeroSteps, TheHeroWalksOnAlongAndAwayFromEachWallOfRoomAHeRanInto) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  // Each wall of room A at a rate of its own: run into it (0.6 s from 100
  // away), then walk along it and away from it (the ways clear of the room's
  // crates, persons and pool).
  struct Wall {
    const char* name;
    float x, z;
    double yaw, alongYaw, stepMs, alongSeconds, awaySeconds;
    double into = -1, along = -1, away = -1;
  };
  std::vector<Wall> walls = {{"west", 100, 180, -kPi / 2, 0, 200, 0.4, 0.2},
                             {"south", 450, 100, kPi, -kPi / 2, 50, 0.4, 0.2},
                             {"north", 520, 700, 0, kPi / 2, 1000.0 / 30.0, 0.4, 0.2},
                             {"east", 700, 220, kPi / 2, 0, 1000.0 / 60.0, 0.3, 0.3}};
  Timeline t;
  for (Wall& w : walls) {
    t.Place(w.x, w.z, w.yaw);
    t.Walk(0.6, w.stepMs, &w.into);
    t.Walk(w.alongSeconds, w.stepMs, &w.along, 0, w.alongYaw);
    t.Walk(w.awaySeconds, w.stepMs, &w.away, 0, w.yaw + kPi);
  }
  const RunResult result = RunTimeline(t);

  for (const Wall& w : walls) {
    // The wall stops him his capsule's width (35) short of it.
    EXPECT_NEAR(w.into, 65.0, 3.0) << w.name << ": he runs into the wall";
    EXPECT_NEAR(w.along, Expected(w.alongSeconds), 0.05 * Expected(w.alongSeconds))
        << w.name << ": along the wall after touching it";
    EXPECT_NEAR(w.away, Expected(w.awaySeconds), 0.05 * Expected(w.awaySeconds))
        << w.name << ": away from the wall";
  }
  ExpectNeverInside(result, true);
}

// The player wanders about room A as played: the automated run's fixed clock,
// the soldiers fighting (the hero cannot die), only the keys, in the ordinary
// frame ("deffered" 0) and the deferred one ("deffered" 4). From where the
// level starts him he runs into its walls, corners and what stands in it,
// eight ways in turn, jumping on the way and against what stops him, and
// each time walks back a little. No frame carries him farther than a
// frame's walk, he never ends inside the level or under its floor, and he
// always gets away again.
void WanderAboutRoomA(uint8_t deferred) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  LoadConfig();
  GameConfig.deffered = deferred;
  ASSERT_TRUE(SaveConfig(GameConfig.dialogShown));

  struct Leg {
    double yaw;
    double into = -1, back = -1, rise = 0;
    D3DXVECTOR3 end{0, 0, 0};
  };
  std::vector<Leg> legs = {{0},           {kPi / 2},      {kPi},           {-kPi / 2},
                           {kPi / 4},     {3 * kPi / 4},  {-3 * kPi / 4},  {-kPi / 4}};
  Timeline t;
  double v = 0, g = 0;
  t.At(11, [&] {
    ActionKeyTable[5] = 57;  // the jump on Space
    v = RpgValue(PlayerMover()->Rpg(), "PL_JumpVelocity");
    g = RpgValue(PlayerMover()->Rpg(), "PL_JumpGravity");
  });
  for (Leg& l : legs) {
    const int from = t.next;
    t.Walk(1.6, 1000.0 / 30.0, &l.into, 0, l.yaw);
    for (int at : {from + 15, from + 40}) {
      t.At(at, [] { Key(SDL_SCANCODE_SPACE, true); });
      t.At(at + 2, [] { Key(SDL_SCANCODE_SPACE, false); });
    }
    // How high the capsule rose over the lowest it stood before in the leg (a
    // leg may begin on top of a crate and run off it).
    auto ground = std::make_shared<float>();
    t.At(from, [ground] { *ground = Centre().y; });
    for (int f = from + 1; f < t.next; ++f)
      t.At(f, [&l, ground] {
        *ground = std::min(*ground, Centre().y);
        l.rise = std::max(l.rise, double(Centre().y - *ground));
      });
    t.At(t.next - 1, [&l] { l.end = Centre(); });
    t.Walk(0.4, 1000.0 / 30.0, &l.back, 0, l.yaw + kPi);
    t.next += 20;  // landed and standing
  }
  const RunResult result = RunTimeline(t, true);

  // The jump's height (as in AJumpRisesAsHighAtEveryFrameRate).
  ASSERT_LT(g, 0.0);
  const double height = v * v * v / (6.0 * g * g) * 100.0;
  for (const Leg& l : legs) {
    SCOPED_TRACE("the way " + std::to_string(l.yaw));
    EXPECT_GT(l.into, Expected(0.5)) << "he ran a way before something stopped him";
    EXPECT_GT(l.rise, 0.8 * height) << "he jumped";
    EXPECT_GT(l.back, 0.5 * Expected(0.4)) << "he gets away from where he ran to (" << l.end.x << ", " << l.end.z << ")";
  }
  EXPECT_LT(result.longestStep, 1.5 * Expected(1.0 / 30.0)) << "at frame " << result.longestStepFrame;
  ExpectNeverInside(result, false);
}

TEST(HeroSteps, AWanderAboutRoomAWithJumpsNeverLeapsSticksOrSinks) { WanderAboutRoomA(0); }
TEST(HeroSteps, AWanderAboutRoomAInTheDeferredFrameNeverLeapsSticksOrSinks) { WanderAboutRoomA(4); }

// A person the hero's eye stands in is not drawn (its body would fill the
// view); stepped back from and looked at, it is drawn.
TEST(HeroSteps, NoPersonFillsTheEye) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  // The idle soldier on the start view's line (426, 0, 476).
  const D3DXVECTOR3 soldier(426, 0, 476);
  constexpr int kInto = 20, kInside = 24, kBack = 26, kLookBack = 32, kLast = 34;
  int frame = 0, standing = -1;
  bool eyeInside = false;
  std::vector<int> drawnInside, drawnLookingBack;
  ScopedService draw(g_App.personsWorld.drawPersonController,
                     [&, inner = g_App.personsWorld.drawPersonController](PersAnimController& c, int pass) {
                       if (frame == kInside) drawnInside.push_back(c.personIndex);
                       if (frame == kLookBack) drawnLookingBack.push_back(c.personIndex);
                       if (inner) inner(c, pass);
                     });
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == kInto) {
        GodMode = 1;
        DisableAI = 1;
        for (int32_t i = 0; i < g_Persons.count && standing < 0; ++i)
          if (const Person* p = GetPerson(i); p && i != MainHeroIndex && Vec3(p->position).DistanceXZ(soldier) < 5)
            standing = i;
        // The hero's capsule goes without collision, his eye into the soldier's head.
        PlayerMover()->controller->setCollision(false);
        PlayerMover()->SetPosition(Vec3(soldier.x, 0, soldier.z));
        g_ViewAngles.yaw = 1.5707963f;
        g_ViewAngles.pitch = 0;
      }
      if (frame == kInside && standing >= 0) eyeInside = EyeInsidePerson(*GetPerson(standing), g_Camera.eye);
      if (frame == kBack) {
        PlayerMover()->SetPosition(Vec3(soldier.x - 250, 0, soldier.z));
        PlayerMover()->controller->setCollision(true);
      }
      if (frame == kLookBack) LookAt(soldier + D3DXVECTOR3(0, 100, 0));
      if (render) render();
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  GodMode = 0;
  DisableAI = 0;

  EXPECT_EQ(code, 0) << log;
  ASSERT_GE(standing, 0) << "the idle soldier";
  EXPECT_TRUE(eyeInside);
  EXPECT_EQ(std::count(drawnInside.begin(), drawnInside.end(), standing), 0);
  EXPECT_GT(std::count(drawnLookingBack.begin(), drawnLookingBack.end(), standing), 0);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// F5 tapped within one frame (pressed and let go before the frame reads the
// keys) quick-saves once; F5 held half a second saves once, F9 held half a
// second loads once; the load brings back where the hero stood and where he
// looked.
TEST(HeroSteps, QuickSaveAndLoadActOncePerPressAndBringBackTheView) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  constexpr int kLook = 20, kTap = 24, kHoldSave = 40, kTurn = 70, kHoldLoad = 80, kAfter = 105, kLast = 110;
  int frame = 0, saves = 0, loads = 0;
  std::vector<int> savedAt, loadedAt;
  ScopedService save(g_App.saves.saveGame, [&, inner = g_App.saves.saveGame](int slot, int into) {
    ++saves;
    savedAt.push_back(frame);
    return inner && inner(slot, into);
  });
  ScopedService load(g_App.saves.loadLastSave, [&, inner = g_App.saves.loadLastSave](int slot) {
    ++loads;
    loadedAt.push_back(frame);
    if (inner) inner(slot);
  });
  const float kYaw = 2.2f, kPitch = 0.3f;
  D3DXVECTOR3 savedFeet(0, 0, 0), loadedFeet(0, 0, 0), movedFeet(0, 0, 0);
  float loadedYaw = 0, loadedPitch = 0;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == kLook) {
        GodMode = 1;
        g_ViewAngles.yaw = kYaw;
        g_ViewAngles.pitch = kPitch;
      }
      if (frame == kTap) {
        Key(SDL_SCANCODE_F5, true);
        Key(SDL_SCANCODE_F5, false);
      }
      if (frame == kTap + 2) savedFeet = g_Hero.position;
      if (frame == kHoldSave) Key(SDL_SCANCODE_F5, true);
      if (frame == kHoldSave + 15) Key(SDL_SCANCODE_F5, false);
      if (frame == kTurn) {
        g_ViewAngles.yaw = kYaw + 1.5f;
        g_ViewAngles.pitch = -0.4f;
        if (CMoverAb* m = PlayerMover()) m->SetPosition(Vec3(400, 0, 250));
      }
      if (frame == kTurn + 5) movedFeet = g_Hero.position;
      if (frame == kHoldLoad) Key(SDL_SCANCODE_F9, true);
      if (frame == kHoldLoad + 15) Key(SDL_SCANCODE_F9, false);
      if (render) render();
      FixFrameTime();
      if (frame == kAfter) {
        loadedFeet = g_Hero.position;
        loadedYaw = g_ViewAngles.viewYaw;
        loadedPitch = g_ViewAngles.viewPitch;
      }
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  GodMode = 0;

  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kLast);
  // The tap saved in its frame; the held keys acted in their first frame only.
  ASSERT_EQ(saves, 2);
  EXPECT_EQ(savedAt[0], kTap);
  EXPECT_EQ(savedAt[1], kHoldSave);
  ASSERT_EQ(loads, 1);
  EXPECT_EQ(loadedAt[0], kHoldLoad);
  // The load puts the hero back where the last save found him, looking the
  // way he looked.
  EXPECT_GT(Across(savedFeet, movedFeet), 100.0);
  EXPECT_LT(Across(savedFeet, loadedFeet), 5.0);
  EXPECT_NEAR(loadedYaw, kYaw, 0.02f);
  EXPECT_NEAR(loadedPitch, kPitch, 0.02f);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
