// A new game after the hero's death, and the demo panel's counter through a
// quick save and load, played in this process as a player plays them: the
// game's own wiring and frame loop on the automated run's clock, the mouse's
// moves and left button and the keys pushed into the SDL queue and read by the
// game through its input devices, its menus and its key map.
//
// NewGameAfterDeath: the hero dies on the demo level (a damage event at his
// entity, the path of the scripts' personKill), the dead screen fades in and
// gives way to the main menu; New game and Start are clicked with the mouse.
// The first level starts over: the panel's counter at 0, the hero alive at
// full health where a new game puts him, the soldiers where they stood when the
// level first started, no dead screen. A second death and new game do the same
// (the first new game loads "glacier_tavek", the second loads that level again).
//
// CounterSurvivesALoad: F5 half way through the panel's fifth second, F9 three
// seconds later: the counter reads again what it read at the save and goes on
// from there; nothing is drawn beside its three digits.
//
// NewGameStart: the first seconds of each level a player starts (the demo
// level and the new game's), on the fixed and on an uneven clock: the hero
// walks in from his start into the soldiers' fire and lives; no explosive
// stands within a blast's shrapnel reach of his start.
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "App/WinMain.h"
#include "Combat/PersonFire.h"
#include "Control/GameMgr.h"
#include "Effects/PostEffects.h"
#include "Effects/ScreenEffects.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/DeathBehaviors.h"
#include "Entity/EntityManager.h"
#include "Interface/HeroHuds.h"
#include "Interface/Menus.h"
#include "LUA/ScriptControl.h"
#include "LUA/ScriptSettings.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIManager.h"
#include "ScriptInterface/other/SIDigitCounter.h"
#include "load3d/LevelSettings.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/DemoPlayer.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoPictures.h"
#include "tools/ToolEffects.h"

#ifdef KAVEL_EXE
namespace {

CEntity* Player() { return GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr; }
CRpgAb* PlayerRpg() { return Player() ? Player()->Ability<CRpgAb>(SLOT_RPG) : nullptr; }

// The demo panel's counter "demo_seconds" as its three digit images show it:
// -1 without the counter or before its first value.
int CounterShows() {
  ScripInterfaceManager* m = GetScriptInterface();
  if (!m) return -1;
  const auto it = m->elements.find("demo_seconds");
  if (it == m->elements.end() || !it->second || it->second->Kind() != SIKind::DigitCounter) return -1;
  const auto* counter = static_cast<const SIDigitCounter*>(it->second);
  int value = 0;
  for (const SIStaticImage* image : counter->digitImages) {
    if (!image || !image->sprite) return -1;
    const auto d = std::find(counter->digitSprites.begin(), counter->digitSprites.end(), image->sprite);
    if (d == counter->digitSprites.end()) return -1;
    value = value * 10 + int(d - counter->digitSprites.begin());
  }
  return value;
}

// What a game shows a third of a second after its level started.
struct GameStart {
  std::string level;
  int counter = -2;
  float hp = -1, maxHp = -1, heroHealth = -1;
  bool heroDead = true, rpgDead = true;
  D3DXVECTOR3 hero{0, 0, 0};
  std::vector<D3DXVECTOR3> others;  // every person but the hero's bodies, by index
  int menu = -1;
  int sceneView = -1;               // action 37's display toggle
  float motionBlur = -1;            // the scripts' motion blur switch
};

D3DXVECTOR3 At(const Person* p) { return D3DXVECTOR3(p->position.x, p->position.y, p->position.z); }

GameStart Observe() {
  GameStart s;
  s.level = g_Level.currentLevelName;
  s.counter = CounterShows();
  if (CRpgAb* rpg = PlayerRpg()) {
    s.hp = rpg->Param(RPG_HP).GetFloat();
    s.maxHp = rpg->Param(RPG_MAX_HP).GetFloat();
    s.rpgDead = rpg->IsDead();
  }
  s.heroHealth = g_ToolEffects.heroHealth;
  s.heroDead = HeroDead;
  if (const Person* hero = GetPerson(MainHeroIndex)) s.hero = At(hero);
  for (int32_t i = 0; i < g_Persons.count; ++i) {
    const Person* p = GetPerson(i);
    // The hero's weapon persons are his bodies, not others: which of them he
    // starts in is the level's (the mutant hero's ability set takes his own).
    if (i != MainHeroIndex && !(p && p->heroBody))
      s.others.push_back(p ? At(p) : D3DXVECTOR3(-1e6f, -1e6f, -1e6f));
  }
  s.menu = MenuPageNumber;
  s.sceneView = SceneViewMode;
  const auto blur = PostEffectParamMap.find("MotionBlur");
  s.motionBlur = blur == PostEffectParamMap.end() ? 0.0f : blur->second;
  return s;
}

float Apart(const D3DXVECTOR3& a, const D3DXVECTOR3& b) {
  const D3DXVECTOR3 d = a - b;
  return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}
float Across(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return std::hypot(a.x - b.x, a.z - b.z); }

TEST(NewGame, NewGameAfterDeathStartsTheFirstLevelOverTwice) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  // Each game: observed at kObserve frames, watched for a dead screen up to
  // kDeath, where the hero is killed; then the dead screen's six seconds, the
  // main menu, New game and Start.
  constexpr int kObserve = 3, kDeath = 90, kGames = 3, kLast = 3 * kDeath + 2 * 240;
  enum Stage { Play, WaitMenu, Clicking, Done } stage = Play;
  int frame = 0, game = 0, inGame = 0, staged = 0;
  std::vector<GameStart> starts;
  std::vector<std::string> faults;
  std::vector<int> deadScreenFrames(kGames, 0), menuAfter(kGames, -1);
  NewGameClicks clicks(0, 6);

  auto step = [&] {
    ++frame;
    ++staged;
    clicks.Frame();
    switch (stage) {
      case Play:
        ++inGame;
        if (inGame == kObserve) starts.push_back(Observe());
        if (inGame > 1 && inGame < kDeath) {
          // No dead screen: the hero lives, the HUD's dead-screen fade stays
          // at 0 (the plain hero's HUD or the new game's mutant's), and the
          // game stays on the screen.
          const VoskelHud* hud = GetVoskelHud();
          const TavekHud* mutantHud = BuiltTavekHud();
          if (HeroDead || (PlayerRpg() && PlayerRpg()->IsDead()) || MenuPageNumber != MENU_PAGE_GAME ||
              (hud && hud->deadTimer > 0) || (mutantHud && mutantHud->deadTimer > 0))
            ++deadScreenFrames[size_t(game)];
        }
        if (inGame == kDeath) {
          if (game == kGames - 1) {
            stage = Done;
            break;
          }
          CallService(g_App.entity.killPersonEntity, MainHeroIndex, 10000.0f);
          stage = WaitMenu;
          staged = 0;
        }
        break;
      case WaitMenu:
        if (MenuPageNumber == MENU_PAGE_MAIN) {
          menuAfter[size_t(game)] = staged;
          stage = Clicking;
          staged = 0;
          clicks.Go();
        } else if (staged > 300) {
          faults.push_back("game " + std::to_string(game) + ": no main menu 10 s after the death");
          stage = Done;
        }
        break;
      case Clicking:
        // The game before had the scene view (action 37) and a script's
        // motion blur on: neither stays for the next game.
        if (clicks.OnMainMenu() && clicks.Staged() == 1) {
          if (!SceneViewMode) CallService(g_App.effects.toggleSceneView);
          PostEffectParamMap["MotionBlur"] = 1;
        }
        if (clicks.Failed()) {
          faults.push_back("game " + std::to_string(game) + ": " + clicks.Fault());
          stage = Done;
        }
        break;
      case Done:
        break;
    }
  };
  auto started = [&] {
    // Start was clicked in this frame: the new game's level is loaded.
    if (stage == Clicking && clicks.OnNewGamePage() && MenuPageNumber == MENU_PAGE_GAME) {
      clicks.Started();
      ++game;
      inGame = 0;
      stage = Play;
    }
  };
  ScopedService render(g_App.render.render, AroundDrawnFrames(g_App.render.render, step, started));
  ScopedService renderDeferred(g_App.render.renderDeferred,
                               AroundDrawnFrames(g_App.render.renderDeferred, step, started));

  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  EXPECT_EQ(code, 0) << log;
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_EQ(int(starts.size()), kGames) << log;

  const GameStart& first = starts[0];
  // The first level: the demo level as it starts (the counter's first second,
  // the hero at full health).
  EXPECT_EQ(first.counter, 0);
  EXPECT_GT(first.maxHp, 0.0f);
  EXPECT_EQ(first.hp, first.maxHp);
  for (int g = 1; g < kGames; ++g) {
    SCOPED_TRACE("new game " + std::to_string(g));
    const GameStart& s = starts[size_t(g)];
    EXPECT_EQ(s.level, "glacier_tavek/glacier_tavek.txt");
    EXPECT_EQ(s.counter, 0) << "the panel's counter starts at 0";
    EXPECT_FALSE(s.heroDead);
    EXPECT_FALSE(s.rpgDead);
    EXPECT_EQ(s.hp, s.maxHp) << "the hero's life at its maximum";
    // The new game's hero is the mutant hero (his own life), the same each time.
    EXPECT_EQ(s.maxHp, 150.0f);
    EXPECT_EQ(s.heroHealth, 100.0f);
    EXPECT_EQ(s.menu, MENU_PAGE_GAME);
    EXPECT_EQ(s.sceneView, 0) << "the scene view of the game before";
    EXPECT_EQ(s.motionBlur, 0.0f) << "the motion blur of the game before";
    EXPECT_EQ(deadScreenFrames[size_t(g)], 0) << "frames of a dead hero or a dead screen in the new game";
    // Where a new game puts the hero: the same both times.
    EXPECT_LT(Apart(s.hero, starts[1].hero), 1.0f) << s.hero.x << " " << s.hero.y << " " << s.hero.z;
    // The soldiers where they stood when the level first started (across the
    // floor: its start from the command line steps its first frames a little
    // apart from a new game's), and where the first new game had them.
    ASSERT_EQ(s.others.size(), first.others.size());
    for (size_t i = 0; i < s.others.size(); ++i) {
      EXPECT_LT(Across(s.others[i], first.others[i]), 15.0f)
          << "person " << i << " at " << s.others[i].x << " " << s.others[i].z << ", first at " << first.others[i].x
          << " " << first.others[i].z;
      EXPECT_LT(Apart(s.others[i], starts[1].others[i]), 1.0f) << "person " << i;
    }
  }
  // The deaths ended in the dead screen and the main menu (its six seconds).
  for (int g = 0; g + 1 < kGames; ++g) EXPECT_GT(menuAfter[size_t(g)], 150) << "game " << g;
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// The pixels of a screen box (fractions of the screen) in a picture that the
// rule picks (red, green, blue).
template <class Pick>
int PixelsIn(const Picture& p, float l, float t, float r, float b, Pick pick) {
  int n = 0;
  if (p.bytes.empty()) return 0;
  for (int y = int(t * float(p.height)); y < int(b * float(p.height)); ++y)
    for (int x = int(l * float(p.width)); x < int(r * float(p.width)); ++x) {
      const uint8_t* q = &p.bytes[(size_t(y) * size_t(p.width) + size_t(x)) * 4];
      n += pick(int(q[2]), int(q[1]), int(q[0])) ? 1 : 0;
    }
  return n;
}
// A digit cell's pixels: its dark blue ground or its yellow figure.
bool DigitCellPixel(int r, int g, int b) {
  return (std::abs(r - 20) < 14 && std::abs(g - 20) < 14 && std::abs(b - 60) < 20) || (r > 200 && g > 160 && b < 100);
}

TEST(NewGame, CounterSurvivesALoadAndDrawsNothingBesideItsDigits) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  // F5 half way through the counter's fifth second, F9 three seconds later.
  constexpr int kSave = 135, kLoad = 225, kLater = kLoad + 90, kLast = kLater + 2;
  int frame = 0;
  int shownAtSave = -1, shownBeforeLoad = -1, shownAfterLoad = -1, shownLater = -1;
  float secondsAtSave = -1, secondsAfterLoad = -1;
  int besideFrames = 0, cellFrames = 0, watched = 0;
  auto step = [&] {
    ++frame;
    if (frame == 20) GodMode = 1;  // the soldiers' fire is not what this test is about
    if (frame == kSave) {
      Key(SDL_SCANCODE_F5, true);
      Key(SDL_SCANCODE_F5, false);
    }
    if (frame == kLoad) {
      shownBeforeLoad = CounterShows();
      Key(SDL_SCANCODE_F9, true);
      Key(SDL_SCANCODE_F9, false);
    }
  };
  auto look = [&] {
    if (frame == kSave) {
      shownAtSave = CounterShows();
      secondsAtSave = getVarGlobal("demo_si_seconds");
    }
    if (frame == kLoad + 1) {
      shownAfterLoad = CounterShows();
      secondsAfterLoad = getVarGlobal("demo_si_seconds");
    }
    if (frame == kLater) shownLater = CounterShows();
    // Over a second and a half after the load (the blinking light's three
    // periods): the counter's three cells show, nothing beside them.
    if (frame > kLoad + 5 && frame <= kLoad + 50) {
      const Picture p = ReadPicture();
      ++watched;
      if (PixelsIn(p, 0.578f, 0.145f, 0.65f, 0.19f, DigitCellPixel) > 0) ++besideFrames;
      if (PixelsIn(p, 0.515f, 0.145f, 0.575f, 0.19f, DigitCellPixel) > 30) ++cellFrames;
    }
  };
  ScopedService render(g_App.render.render, AroundDrawnFrames(g_App.render.render, step, look));
  ScopedService renderDeferred(g_App.render.renderDeferred,
                               AroundDrawnFrames(g_App.render.renderDeferred, step, look));

  std::string log;
  const int code = RunDemoLevel(kLast, &log);
  GodMode = 0;
  EXPECT_EQ(code, 0) << log;
  EXPECT_EQ(frame, kLast);
  // The counter counts the level's seconds.
  EXPECT_EQ(shownAtSave, 4);
  EXPECT_EQ(shownBeforeLoad, 7);
  // The load brings back what it read at the save, and it goes on from there.
  EXPECT_NEAR(secondsAfterLoad, secondsAtSave, 0.1f);
  EXPECT_EQ(shownAfterLoad, shownAtSave);
  EXPECT_EQ(shownLater, shownAtSave + 3);
  // Its cells are drawn, and nothing right of them.
  EXPECT_EQ(cellFrames, watched);
  EXPECT_EQ(besideFrames, 0) << "frames with a digit cell right of the counter's three";
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

// The first seconds of each level a player starts, played as he plays them:
// the hint at the start closed with Escape, then the forward key held for a
// second and a half (towards the crates ahead and across room A, into the
// soldiers' sight, who fire at him), then standing there. Ten seconds into the
// level the hero lives. And no explosive placed model stands within 300 units
// of his start: 32 shrapnel pieces of 100 damage each fly in all directions
// from a blast, and a hero standing within 300 units of it is hit by one in a
// blast of three or more (95 of 100 at 112 units, where the stacked crate
// ahead of the start stood explosive and the soldiers' shots at him set it
// off); the blast's own damage reaches 220 units. Each level on the automated
// run's fixed clock and on a seeded uneven clock (the keys timed by game time).
struct StartCase {
  const char* name;
  const char* level;
  const char* unevenSeed;  // null: the fixed clock
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class NewGameStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(NewGameStart, TheHeroWalkingInUnderTheSoldiersFireLivesAndNoExplosiveStandsByHisStart) {
  const StartCase& c = GetParam();
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  constexpr float kWalk = 1.5f, kLast = 10.0f, kHintLatest = 4.0f;  // seconds of game time
  constexpr float kShrapnelReach = 300.0f;
  int frame = 0;
  DemoHintCloser hint;
  float walkFrom = -1, walkedTo = -1, hpAtEnd = -1, lowestHp = 1e9f;
  bool walking = false, deadOnce = false;
  D3DXVECTOR3 start(0, 0, 0), walkEnd(0, 0, 0);
  std::vector<std::string> nearExplosives, blownUp;
  std::vector<uint8_t> wasDestroyed;
  auto after = [&] {
    ++frame;
    const float now = g_Game.gameTime;
    const Person* hero = GetPerson(MainHeroIndex);
    if (!hero) return;
    if (frame == 1) {
      start = At(hero);
      for (const NakModel& m : g_NakModels.models) {
        const D3DXVECTOR3 at(m.position.x, m.position.y, m.position.z);
        if (m.active && m.explosive && Apart(at, start) < kShrapnelReach)
          nearExplosives.push_back(std::string(m.meshName) + " at " + std::to_string(int(at.x)) + " " +
                                   std::to_string(int(at.y)) + " " + std::to_string(int(at.z)));
      }
    }
    hint.Step(frame);
    if (walkFrom < 0 && (hint.Closed() || now >= kHintLatest)) {
      walkFrom = now;
      walking = true;
      Key(SDL_SCANCODE_UP, true);
    }
    if (walking && now - walkFrom >= kWalk) {
      walking = false;
      Key(SDL_SCANCODE_UP, false);
      walkedTo = now;
      walkEnd = At(hero);
    }
    // Which explosives went off (their first destroyed frame).
    wasDestroyed.resize(g_NakModels.models.size(), 0);
    for (size_t i = 0; i < g_NakModels.models.size(); ++i) {
      const NakModel& m = g_NakModels.models[i];
      if (m.explosive && m.destroyed && !wasDestroyed[i])
        blownUp.push_back("placed model " + std::to_string(i) + " at " + std::to_string(int(m.position.x)) + " " +
                          std::to_string(int(m.position.z)) + " at " + std::to_string(now) + " s");
      wasDestroyed[i] = m.destroyed;
    }
    if (CRpgAb* rpg = PlayerRpg()) {
      const float hp = rpg->Param(RPG_HP).GetFloat();
      lowestHp = std::min(lowestHp, hp);
      hpAtEnd = hp;
      deadOnce = deadOnce || rpg->IsDead() || HeroDead;
    }
  };
  auto around = [after](std::function<void()> render) {
    return [render, after] {
      if (render) render();
      if (!UndrawnGameStep) after();
    };
  };
  ScopedService render(g_App.render.render, around(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, around(g_App.render.renderDeferred));
  // The shots room A's persons fire (the hero's aside).
  int roomAShots = 0;
  ScopedService fire(g_App.combat.persFireWeapon, [&roomAShots, inner = g_App.combat.persFireWeapon](
                                                      int32_t person, int32_t tool, uint8_t secondary) {
    const uint8_t shot = inner(person, tool, secondary);
    const Person* p = GetPerson(person);
    if (shot != SHOT_NOTHING && person != MainHeroIndex && p && p->position.x < 800 && p->position.z < 800) ++roomAShots;
    return shot;
  });

  if (c.unevenSeed) setenv(UNEVEN_CLOCK_VARIABLE, c.unevenSeed, 1);
  std::string log;
  const int code = RunDemoLevel(int(kLast * 30), &log, c.level);
  unsetenv(UNEVEN_CLOCK_VARIABLE);
  EXPECT_EQ(code, 0) << log;
  if (c.unevenSeed) EXPECT_NE(log.find("Uneven clock, seed"), std::string::npos) << log;

  // The start the walk begins from, where the scene puts the hero.
  EXPECT_LT(std::hypot(start.x - 200, start.z - 250), 1.0f) << start.x << " " << start.z;
  for (const std::string& e : nearExplosives)
    ADD_FAILURE() << "an explosive within " << kShrapnelReach << " of the hero's start: " << e;
  ASSERT_GE(walkFrom, 0.0f) << "the walk never started";
  ASSERT_GE(walkedTo, 0.0f) << "the walk never ended";
  // He walked in, out of the start's cover into the soldiers' sight, and they
  // fired.
  EXPECT_GT(Across(walkEnd, start), 40.0f) << walkEnd.x << " " << walkEnd.z;
  EXPECT_GT(roomAShots, 0) << "no one in room A fired";
  std::string blasts;
  for (const std::string& b : blownUp) blasts += "\n  blown up: " + b;
  EXPECT_FALSE(deadOnce) << "the hero died; lowest life " << lowestHp << blasts;
  EXPECT_GT(hpAtEnd, 0.0f) << blasts;
  EXPECT_GE(g_Game.gameTime, kLast - 0.1f);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

constexpr const char* kNewGamesLevel = "levels/glacier_tavek/glacier_tavek.txt";
INSTANTIATE_TEST_SUITE_P(PlayerLevels, NewGameStart,
                         ::testing::Values(StartCase{"DemoFixedClock", kDemoLevel, nullptr},
                                           StartCase{"DemoUnevenClock", kDemoLevel, "20261218"},
                                           StartCase{"NewGamesLevelFixedClock", kNewGamesLevel, nullptr},
                                           StartCase{"NewGamesLevelUnevenClock", kNewGamesLevel, "20261218"}),
                         [](const ::testing::TestParamInfo<StartCase>& i) { return std::string(i.param.name); });

}  // namespace
#endif
