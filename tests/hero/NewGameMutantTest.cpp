// The new game's level ("glacier_tavek/glacier_tavek.txt") as a player gets
// it: the demo level started, its hint closed and the main menu opened with
// Escape, New game and Start clicked with the mouse; then played in this
// process on the automated run's clock, the keys and mouse buttons pushed into
// the SDL queue and read by the game through its key map.
//
// TheHeroIsTheMutantWithHisHud...: the level makes the hero the mutant hero
// (his ability set with its four abilities, the mutant's HUD instead of the
// plain hero's); "1" slows time and "1" again lets it run, "4" sets off the
// mad wave, "3" switches the night vision on and off, and "2", once the speed
// may be used again, fades the speed in to three times the walk.
//
// TheLifeDrain...: with room A's fighting soldier (the asphyxiate brain) under
// the crosshair the secondary attack starts the drain: the soldier loses life,
// the hero's energy goes, the soldier is marked red. The drain's 45 a second
// go three quarters to his armour while it lasts, so his life falls by 11.25
// a second in the drain's first seconds.
//
// TheFluidLiesInThePool...: the level's fluid lies in room A's pool and its
// rope hangs in room A, both drawn by the physics debug view ("nx_vis 1").
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Combat/ExplosionObjects.h"
#include "Effects/PostEffects.h"
#include "Effects/ScreenEffects.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityManager.h"
#include "Hero/Abilities.h"
#include "Hero/HeroState.h"
#include "Hero/MutantAbilities.h"
#include "Interface/HeroHuds.h"
#include "Interface/Menus.h"
#include "Misc/Console.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Misc/UpwardCall.h"
#include "PhysX/CommonCode/Fluids/Fluid.h"
#include "PhysX/PhysX.h"
#include "PhysX/PhysXEffects/PhysXRope.h"
#include "LUA/ScriptSettings.h"
#include "Render/Camera.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "load3d/LevelSettings.h"
#include "persons/PersonHighlight.h"
#include "ragdoll/Ragdoll.h"
#include "persons/Persons.h"
#include "tests/DemoPlayer.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

constexpr const char* kNewGameLevel = "glacier_tavek/glacier_tavek.txt";

CEntity* Player() { return GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr; }
CMoverAb* PlayerMover() { return Player() ? Player()->Ability<CMoverAb>(SLOT_MOVER) : nullptr; }

MutantAbilities* Set() { return g_HeroState ? g_HeroState->abilities : nullptr; }
BaseAbility* Ability(int id) { return Set() ? Set()->GetAbility(id) : nullptr; }
bool Active(int id) { return Ability(id) && Ability(id)->IsActive(); }

// The log rows the game wrote so far (its HTML log).
std::string LogSoFar() { return TestDir::Read("scripts/scripts.html"); }
bool Logged(const std::string& log, const std::string& row) { return log.find(row) != std::string::npos; }

// The demo level started as "-loadlevel" starts it; once its hint is closed,
// Escape opens the main menu, and New game and Start are clicked. From the
// frame the new game's level is in, `play` runs before each frame is drawn
// and `look` after it, with the new game's frame number (1 the first). The
// run's exit code; `faults` says where the way to the new game stopped.
int PlayNewGame(int framesInGame, const std::function<void(int)>& play, const std::function<void(int)>& look,
                std::vector<std::string>* faults) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  if (::testing::Test::HasFatalFailure()) return -1;
  enum Stage { Hint, Menu, Playing, Done } stage = Hint;
  DemoHintCloser hint;
  NewGameClicks clicks(2, 8);
  int frame = 0, inGame = 0;
  auto step = [&] {
    ++frame;
    clicks.Frame();
    switch (stage) {
      case Hint:
        hint.Step(frame);
        if (hint.Closed() && frame == hint.closedFrame + 3) Key(SDL_SCANCODE_ESCAPE, true);
        if (hint.Closed() && frame == hint.closedFrame + 4) {
          Key(SDL_SCANCODE_ESCAPE, false);
          stage = Menu;
          clicks.Go();
        }
        if (frame > 150 && stage == Hint) faults->push_back("the demo's hint never closed"), stage = Done;
        break;
      case Menu:
        // Escape opened the main menu; New game and Start.
        if (clicks.Failed()) faults->push_back(clicks.Fault()), stage = Done;
        break;
      case Playing:
        ++inGame;
        if (inGame == 1) GodMode = 1;  // the soldiers' rounds are not what these checks are about
        play(inGame);
        break;
      case Done:
        break;
    }
  };
  auto after = [&] {
    if (stage == Menu && clicks.OnNewGamePage() && MenuPageNumber == MENU_PAGE_GAME) {
      clicks.Started();
      if (std::string(g_Level.currentLevelName) != kNewGameLevel)
        faults->push_back(std::string("the new game loaded ") + g_Level.currentLevelName), stage = Done;
      else
        stage = Playing;
    } else if (stage == Playing) {
      look(inGame);
      if (inGame == framesInGame) stage = Done, EndDemoRunWithNextFrame();
    }
  };
  g_App.render.render = AroundDrawnFrames(g_App.render.render, step, after);
  g_App.render.renderDeferred = AroundDrawnFrames(g_App.render.renderDeferred, step, after);
  const int code = RunDemoLevel(framesInGame + 400, nullptr);
  GodMode = 0;
  if (stage != Done || inGame < framesInGame) faults->push_back("the new game played " + std::to_string(inGame) + " frames");
  delete g_LogMgr;
  g_LogMgr = nullptr;
  return code;
}

// A key pressed in one frame and let go in the next, by the frame's number.
struct Press {
  SDL_Scancode key;
  int at = -1;
  void Down(int frame) {
    at = frame;
    Key(key, true);
  }
  void Step(int frame) {
    if (at >= 0 && frame == at + 1) Key(key, false);
  }
};

TEST(NewGameMutant, TheHeroIsTheMutantWithHisHudAndEachAbilityRunsFromItsKey) {
  // What each key did: read in the frames after it.
  int madeAt = -1, abilities = 0;
  float maxHp = 0;
  bool tavekShown = false, voskelShown = true;
  Press one{SDL_SCANCODE_1}, two{SDL_SCANCODE_2}, three{SDL_SCANCODE_3}, four{SDL_SCANCODE_4};
  int oneAgainAt = -1;
  bool slowOn = false, slowOffAgain = false;
  float slowScale = 0;
  float energyBeforeWave = -1, energyAfterWave = -1;
  bool waveExplosion = false, screenWave = false;
  bool nightOn = false, nightOff = false;
  int threeAgainAt = -1;
  int32_t flashPhase = -1;
  float flashFactor = 0;
  std::string rows;
  constexpr int kFrames = 420;
  std::vector<std::string> faults;
  const int code = PlayNewGame(
      kFrames,
      [&](int f) {
        for (Press* p : {&one, &two, &three, &four}) p->Step(f);
        if (madeAt < 0) return;
        const int t = f - madeAt;
        // Slowed time on "1", then off again on "1" half a second of the
        // hero's own time later.
        if (t == 5) one.Down(f);
        if (t == 20) oneAgainAt = f, one.Down(f);
        // The mad wave on "4" once its icon says it may (its two seconds and
        // its energy).
        if (t > 40 && four.at < 0 && Ability(ABILITY_MAD_WAVE) && Ability(ABILITY_MAD_WAVE)->CanActivate(true)) {
          energyBeforeWave = Set()->energy;
          four.Down(f);
        }
        // The night vision on "3" and off again.
        if (four.at >= 0 && f == four.at + 10) three.Down(f);
        if (four.at >= 0 && f == four.at + 30) threeAgainAt = f, three.Down(f);
        // The speed on "2" once it may be used again (ten seconds).
        if (four.at >= 0 && f > four.at + 35 && two.at < 0 && Ability(ABILITY_FLASH_SPEED) &&
            Ability(ABILITY_FLASH_SPEED)->CanActivate(true))
          two.Down(f);
      },
      [&](int f) {
        if (madeAt < 0 && Set()) {
          madeAt = f;
          abilities = int(Set()->abilityMap.size());
        }
        if (madeAt < 0) return;
        const int t = f - madeAt;
        if (t == 3) {
          if (CEntity* player = GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr)
            if (CRpgAb* rpg = player->Ability<CRpgAb>(SLOT_RPG)) maxHp = rpg->Param(RPG_MAX_HP).GetFloat();
          tavekShown = siElementIsVisible("TavekHudAbilitiesBackground") == 1 &&
                       siElementIsVisible("TavekHudLifeBackground") == 1;
          voskelShown = siElementIsVisible("QV_HUD_weapons") == 1 || siElementIsVisible("QV_HUD_life_background") == 1;
        }
        if (one.at >= 0 && f == one.at + 2 && oneAgainAt < 0)
          slowOn = Active(ABILITY_TIME_UP) && SlowMo == 1, slowScale = SlowMoMult;
        if (oneAgainAt >= 0 && f == oneAgainAt + 2) slowOffAgain = !Active(ABILITY_TIME_UP) && SlowMo == 0;
        if (four.at >= 0 && f == four.at + 2) {
          energyAfterWave = Set()->energy;
          screenWave = g_MadWave.active;
          if (ExplosionManager* m = GetExplosionManager())
            for (const auto& e : m->Explosions()) waveExplosion = waveExplosion || e->name == "MadWave";
        }
        // The frame's post effects took the night vision's switch.
        if (three.at >= 0 && f == three.at + 2 && threeAgainAt < 0)
          nightOn = Active(ABILITY_XRAY) && PostEffectRenderer.nightVis;
        if (threeAgainAt >= 0 && f == threeAgainAt + 2) nightOff = !Active(ABILITY_XRAY) && !PostEffectRenderer.nightVis;
        if (two.at >= 0 && f == two.at + 40) {
          auto* flash = static_cast<FlashSpeedAbility*>(Ability(ABILITY_FLASH_SPEED));
          flashPhase = flash->phase, flashFactor = flash->speedFactor;
        }
        if (f == kFrames) rows = LogSoFar();
      },
      &faults);
  EXPECT_EQ(code, 0);
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_GE(madeAt, 0) << "the new game's hero has no ability set";
  EXPECT_EQ(abilities, 4);
  EXPECT_EQ(maxHp, 150.0f) << "the mutant hero's life";
  EXPECT_TRUE(tavekShown) << "the mutant's HUD";
  EXPECT_FALSE(voskelShown) << "the plain hero's HUD stays hidden";
  EXPECT_TRUE(slowOn) << "\"1\" slows time";
  EXPECT_FLOAT_EQ(slowScale, 0.2f);
  EXPECT_TRUE(slowOffAgain) << "\"1\" again lets time run";
  ASSERT_GE(four.at, 0) << "the mad wave never came ready";
  EXPECT_TRUE(waveExplosion) << "\"4\" sets off the mad wave's explosion";
  EXPECT_TRUE(screenWave) << "and the screen's wave";
  EXPECT_LE(energyAfterWave, energyBeforeWave - 80.0f);
  EXPECT_TRUE(nightOn) << "\"3\" switches the night vision on";
  EXPECT_TRUE(nightOff) << "and off";
  ASSERT_GE(two.at, 0) << "the speed never came ready";
  EXPECT_EQ(flashPhase, 2) << "\"2\" fades the speed in within a second";
  EXPECT_FLOAT_EQ(flashFactor, 3.0f);
  for (const char* name : {"time up", "mad wave", "xray", "flash speed"})
    EXPECT_TRUE(Logged(rows, std::string("Behaviour started: mutant ability [") + name + "]")) << name;
}

// Room A's fighting soldier (the asphyxiate brain), by his file.
int32_t SoldierC() {
  for (int32_t i = 0; i < g_Persons.count; ++i)
    if (const Person* p = GetPerson(i); p && std::string(p->fileName) == "persons/soldier_c.per") return i;
  return -1;
}

TEST(NewGameMutant, TheLifeDrainHoldsTheSoldierUnderTheCrosshairAndMarksHimRed) {
  constexpr int kFrames = 120, kPlace = 10, kDrain = 30, kRead = 45;
  int32_t soldier = -1, locked = -1;
  float hpBefore = -1, hpAfter = -1, energyBefore = -1, energyAfter = -1;
  float armourBefore = -1, armourAfter = -1, drainedFor = 0;
  bool draining = false;
  PersonHighlight mark;
  std::string rows;
  std::vector<std::string> faults;
  auto soldierParam = [&](const char* name) {
    float value = -1;
    CallUpwardOnce(g_App.entity.entityParamByIndex, soldier, name, &value);
    return value;
  };
  auto soldierHp = [&] { return soldierParam("HP"); };
  const int code = PlayNewGame(
      kFrames,
      [&](int f) {
        if (f == kPlace) {
          soldier = SoldierC();
          // Room A, 150 units west of the soldier on his line.
          if (const Person* s = GetPerson(soldier))
            PlayerMover()->SetPosition(Vec3(s->position.x - 150, s->position.y, s->position.z));
        }
        if (const Person* s = f >= kPlace ? GetPerson(soldier) : nullptr)
          LookAt(D3DXVECTOR3(s->position.x, s->position.y + 130, s->position.z));  // his chest
        if (f == kDrain) {
          locked = Set() ? Set()->lockedTarget : -2;
          hpBefore = soldierHp();
          armourBefore = soldierParam("Armor");
          energyBefore = Set() ? Set()->energy : -1;
          MouseButton(SDL_BUTTON_MIDDLE, true);  // action 7, the secondary attack
        }
        if (f == kDrain + 1) MouseButton(SDL_BUTTON_MIDDLE, false);
      },
      [&](int f) {
        if (f == kRead) {
          draining = Set() && Set()->draining && Set()->drainTarget == soldier;
          hpAfter = soldierHp();
          armourAfter = soldierParam("Armor");
          drainedFor = Set() ? Set()->drainTime : 0;
          energyAfter = Set() ? Set()->energy : -1;
          if (const PersonHighlight* h = HighlightOf(soldier)) mark = *h;
        }
        if (f == kFrames) rows = LogSoFar();
      },
      &faults);
  EXPECT_EQ(code, 0);
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_GE(soldier, 0);
  EXPECT_EQ(locked, soldier) << "the soldier under the crosshair is the drain's target";
  EXPECT_TRUE(draining) << "the secondary attack starts the drain";
  EXPECT_LT(hpAfter, hpBefore - 2.0f) << "the drained soldier loses life";
  // The drain takes 45 a second of the default damage kind, which his armour
  // (100) takes three quarters of while it lasts: 11.25 of life and 33.75 of
  // armour a second for its first three seconds (a frame's damage settles in
  // the next frame).
  ASSERT_GT(drainedFor, 0.3f);
  EXPECT_EQ(armourBefore, 100.0f);
  EXPECT_NEAR(hpBefore - hpAfter, 0.25f * 45.0f * drainedFor, 0.25f * 45.0f / 30.0f + 0.01f);
  EXPECT_NEAR(armourBefore - armourAfter, 0.75f * 45.0f * drainedFor, 0.75f * 45.0f / 30.0f + 0.01f);
  // The drain costs 20 energy a second: its half second (less the frame that
  // reads the button) takes about 9.
  EXPECT_GT(energyBefore - energyAfter, 6.0f);
  EXPECT_LT(energyBefore - energyAfter, 11.0f);
  EXPECT_EQ(mark.on, 1);
  EXPECT_EQ(mark.colour & 0x0000FFFFu, 0u) << std::hex << mark.colour << ": red only";
  EXPECT_GT((mark.colour >> 16) & 0xFFu, 50u);
  EXPECT_TRUE(Logged(rows, "Behaviour started: mutant ability [life drain]"));
}

// The fluid's particles inside room A's pool (x 100..300, z 500..700, under
// its rim at y 5), of all its particles.
int FluidInThePool(const Fluid& fluid, int* all) {
  *all = int(fluid.particleCount());
  int in = 0;
  for (uint32_t i = 0; i < fluid.particleCount(); ++i) {
    const NxVec3 p = fluid.positions()[i] * 100.0f;
    in += p.x > 100 && p.x < 300 && p.z > 500 && p.z < 700 && p.y < 5 && p.y > -115;
  }
  return in;
}

void TypeConsoleLine(const char* line) {
  for (const char* c = line; *c; ++c) ConsoleCharInput(static_cast<unsigned char>(*c));
  ConsoleCharInput(13);
}

TEST(NewGameMutant, TheFluidLiesInThePoolAndTheRopeHangsInRoomADrawnByTheDebugView) {
  constexpr int kFrames = 80, kVisOn = 70, kRead = 72;
  int inPool = 0, particles = 0, ropeSegments = 0, fluidLines = 0, shapeLines = 0;
  float ropeTop = 0, ropeX = 0, ropeZ = 0;
  std::string rows;
  std::vector<std::string> faults;
  const int code = PlayNewGame(
      kFrames, [&](int f) { if (f == kVisOn) TypeConsoleLine("nx_vis 1"); },
      [&](int f) {
        if (f != kRead) return;
        rows = LogSoFar();
        if (const Fluid* fluid = TestFluid()) inPool = FluidInThePool(*fluid, &particles);
        if (PhysXRope* rope = g_Physics ? g_Physics->getRope(0) : nullptr) {
          ropeSegments = int(rope->segments().size());
          if (!rope->segments().empty() && rope->segments().back()) {
            const NxVec3 top = rope->segments().back()->getGlobalPosition() * 100.0f;
            ropeTop = top.y, ropeX = top.x, ropeZ = top.z;
          }
        }
        // What the debug view drew this frame: each particle a cross of three
        // lines in the fluid's blue, the shapes (the rope's capsules among
        // them) in lines of their own.
        if (g_Physics && g_Physics->m_scene)
          if (const NxDebugRenderable* r = g_Physics->m_scene->getDebugRenderable())
            for (const NxDebugLine& line : r->lines) (line.color == 0xFF4080FFu ? fluidLines : shapeLines) += 1;
      },
      &faults);
  EXPECT_EQ(code, 0);
  for (const std::string& f : faults) ADD_FAILURE() << f;
  ASSERT_GT(particles, 400) << "no fluid in the new game's level";
  // Poured in two seconds before: it came down into the pit and stays in it;
  // the particles pushed along its walls stay on the pool's side of them.
  EXPECT_GE(inPool, particles * 99 / 100) << "the fluid lies in room A's pool";
  EXPECT_EQ(ropeSegments, 10);
  EXPECT_NEAR(ropeX, 450, 30);
  EXPECT_NEAR(ropeZ, 720, 30);
  EXPECT_GT(ropeTop, 250) << "the rope hangs from the ceiling";
  EXPECT_EQ(fluidLines, 3 * particles) << "the debug view draws each particle";
  EXPECT_GT(shapeLines, 0);
  for (const char* name : {"fluid", "rope"})
    EXPECT_TRUE(Logged(rows, std::string("Behaviour started: physics [") + name + "]")) << name;
}

}  // namespace
#endif
