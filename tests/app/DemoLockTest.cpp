// Room C's code-locked door and the window's dialog, in this process: the
// game's own wiring and frame loop, keys pushed into the SDL queue and read
// through the key map, one thirtieth of a second a frame. Once Escape has
// closed the hint at the hero's start, the hero is put before the door: the
// lock panel grows out of the top-left corner and waits;
// keypad Enter starts the lock-code game; a wrong keypad digit costs 10 HP;
// a quick save at the third cell comes back at the third cell from the quick
// load; the code unlocks the door and the use action opens it. Then the hero
// is put at the window, whose zone starts the demo dialog: down and Enter
// choose the second reply, whose end command logs "demo dialog answer [2]".
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Control/GameMgr.h"
#include "Corvath/Lock.h"
#include "Corvath/notepad/notepad.h"
#include "Corvath/quillornDialogs.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/Brain/DamageBrains.h"
#include "Entity/Entity.h"
#include "Entity/EntityManager.h"
#include "Entity/Misc/AIObjDoor.h"
#include "Hero/HeroController.h"
#include "Misc/AiSwitch.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/RenderTargetTexels.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

constexpr float kDoorX = 2370, kDoorZ = 560;
constexpr float kQuarterTurn = 1.57079633f;  // yaw looking along +x

int32_t LockDoorInstance() {
  for (size_t i = 0; i < g_NakModels.models.size(); ++i)
    if (std::strcmp(g_NakModels.models[i].instanceName, "scripts/objects/demo_lock.xml") == 0) return int32_t(i);
  return -1;
}

AIObjDoor* LockDoor() {
  AIObjDoor* found = nullptr;
  const int32_t instance = LockDoorInstance();
  if (instance >= 0) ForEachDoorOfInstance(uint32_t(instance), [&](AIObjDoor& d) { found = &d; });
  return found;
}

Lock* DoorLock() {
  AIObjDoor* d = LockDoor();
  return d && d->lock ? dynamic_cast<Lock*>(d->lock.get()) : nullptr;
}

float HeroHp() {
  CEntityManager* m = GetEntityManager();
  CEntity* player = m ? m->GetPlayer() : nullptr;
  CRpgAb* rpg = player ? player->Ability<CRpgAb>(SLOT_RPG) : nullptr;
  return rpg ? rpg->Param(RPG_HP).GetFloat() : -1;
}

// Puts the hero (his person's mover, his movement record and his person) at
// a point of the floor.
void PutHero(const D3DXVECTOR3& at) {
  Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
  if (!hero) return;
  const D3DXVECTOR3 offset = at - D3DXVECTOR3(hero->position);
  CallService(g_App.entity.carryPersonMover, MainHeroIndex, offset);
  g_Hero.position += offset;
  hero->position = Vec3(at);
}

TEST(DemoLock, TheLockDoorOpensWithItsCodeKeepsItsCellThroughAQuickLoadAndTheWindowTalks) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));

  enum Phase { Wait, Shown, Enter, Playing, Wrong, Code, Saved, Loaded, Last, Use, Opening, Window, Talk, Done };
  Phase phase = Wait;
  int frame = 0, phaseFrame = 0;
  DemoHintCloser hint;
  bool panelGrew = false, panelWaited = false, playing = false, unlocked = false, sawDialog = false;
  float panelRight = 0, hpBefore = -1, hpAfter = -1;
  int32_t cellAfterWrong = -1, cellSaved = -1, cellLoaded = -1, doorAfterUse = -1;
  const Lock* savedLock = nullptr;
  bool lockReplaced = false, heroStill = true;
  int panelPixels = -1;  // of the panel's corner of the screen, those of its green
  D3DXVECTOR3 talkAt{0, 0, 0};
  auto setPhase = [&](Phase p) {
    phase = p;
    phaseFrame = frame;
  };
  auto tap = [&](SDL_Scancode key) {
    Key(key, true);
    Key(key, false);
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      const Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
      Lock* lock = DoorLock();
      // The hint at the hero's start covers the corner the panel grows in: closed first.
      hint.Step(frame);
      if (phase == Wait && hint.Closed()) {
        DisableAI = 1;  // nobody shoots: the hero's health is the lock's alone
        DifficultyLevel = 2;  // damage to the player as it is posted
        PutHero(D3DXVECTOR3(kDoorX - 120, 0, kDoorZ));
        setPhase(Shown);
      }
      if (phase <= Use) {
        g_ViewAngles.yaw = kQuarterTurn;
        g_ViewAngles.pitch = 0;
      }
      if (lock && phase == Shown) {
        float l, t, r, b;
        if (lock->GetState() == CodeLock::OPENING && siElementGetPosition("LockGameBackground", l, t, r, b) == 1 &&
            r > 0 && r < 0.2f)
          panelGrew = true;
        if (lock->GetState() == CodeLock::WAITING) {
          siElementGetPosition("LockGameBackground", l, t, r, b);
          panelRight = r;
          panelWaited = siElementIsVisible("LockGameTitle") == 1;
          Key(SDL_SCANCODE_KP_ENTER, true);
          setPhase(Enter);
        }
      }
      if (phase == Enter && frame == phaseFrame + 2) {
        Key(SDL_SCANCODE_KP_ENTER, false);
        setPhase(Playing);
      }
      if (lock && phase == Playing && frame == phaseFrame + 5) {
        playing = lock->GetState() == CodeLock::PLAYING && lock->game->phase == UnlockGame::Playing;
        hpBefore = HeroHp();
        // 1 is no digit of 305: a wrong key whatever the cell shows.
        tap(SDL_SCANCODE_KP_1);
        setPhase(Wrong);
      }
      if (lock && phase == Wrong && frame == phaseFrame + 10) {
        hpAfter = HeroHp();
        cellAfterWrong = lock->game->position;
        setPhase(Code);
      }
      // The code's digits: the cell is given the digit the draw would show
      // one time in ten, and the keypad enters it.
      auto enter = [&](Lock& l) {
        UnlockGame& g = *l.game;
        const size_t p = size_t(g.position - 1);
        g.shownDigits[p] = g.codeDigits[p];
        g.timer = 0;
        tap(KeypadDigit(g.codeDigits[p]));
      };
      if (lock && phase == Code && (frame - phaseFrame) % 5 == 1) {
        if (lock->game->position == 3) {
          cellSaved = 3;
          savedLock = lock;
          tap(SDL_SCANCODE_F5);  // the quick save
          setPhase(Saved);
        } else {
          enter(*lock);
        }
      }
      if (phase == Saved && frame == phaseFrame + 10) {
        tap(SDL_SCANCODE_F9);  // the quick load
        setPhase(Loaded);
      }
      if (lock && phase == Loaded && frame == phaseFrame + 10) {
        cellLoaded = lock->game->position;
        lockReplaced = lock != savedLock && lock->GetState() == CodeLock::PLAYING;
        PutHero(D3DXVECTOR3(kDoorX - 120, 0, kDoorZ));
        setPhase(Last);
      }
      if (lock && phase == Last && frame == phaseFrame + 3) enter(*lock);
      if (phase == Last && frame == phaseFrame + 10) {
        AIObjDoor* door = LockDoor();
        unlocked = door && door->state == AIObjDoor::Closed && lock && !lock->IsLocked();
        // The use ray starts 150 ahead of the eye: the hero steps back.
        PutHero(D3DXVECTOR3(kDoorX - 230, 0, kDoorZ));
      }
      if (phase == Last && frame == phaseFrame + 20) {
        Key(SDL_SCANCODE_RETURN, true);  // the use action (8) on the door
        setPhase(Use);
      }
      if (phase == Use && frame == phaseFrame + 2) {
        Key(SDL_SCANCODE_RETURN, false);
        setPhase(Opening);
      }
      if (phase == Opening && frame == phaseFrame + 45) {
        const int32_t instance = LockDoorInstance();
        doorAfterUse = instance >= 0 ? g_NakModels.models[size_t(instance)].motion : -1;
        PutHero(D3DXVECTOR3(2000, 0, 700));
        setPhase(Window);
      }
      if (phase == Window && isMainHeroInDialog()) {
        sawDialog = true;
        if (hero) talkAt = hero->position;
        tap(SDL_SCANCODE_DOWN);  // action 1: the second reply
        setPhase(Talk);
      }
      if (phase == Talk) {
        if (hero && std::hypot(hero->position.x - talkAt.x, hero->position.z - talkAt.z) > 1) heroStill = false;
        if (frame == phaseFrame + 3) tap(SDL_SCANCODE_RETURN);  // chosen
        if (frame == phaseFrame + 12) tap(SDL_SCANCODE_RETURN);  // its voice cut short
        if (frame == phaseFrame + 20) tap(SDL_SCANCODE_RETURN);  // the last phrase ends it
        if (frame == phaseFrame + 30) {
          setPhase(Done);
          EndDemoRunWithNextFrame();  // the 780 frames are the most it may take
        }
      }
      if (render) render();
      // The frame in which the panel stands open: its colour fills the
      // top-left corner (0, 0)-(0.2, 0.139) of the screen (sampled along its
      // left and top edges, clear of the title and of the demo's own
      // interface panel, which lies over its lower right), and not beyond.
      if (phase == Enter && frame == phaseFrame && panelPixels < 0) {
        UINT w = 0, h = 0;
        const std::vector<uint32_t> shot = ReadTarget(&w, &h);
        panelPixels = 0;
        // Probed inside the panel away from the screen's edges: the wrong key's
        // hit lights the damage flashes along them, drawn over the 2D layer.
        const float points[][2] = {{0.05f, 0.05f}, {0.05f, 0.1f}, {0.05f, 0.125f}, {0.15f, 0.05f}, {0.185f, 0.05f},
                                   {0.25f, 0.05f}, {0.05f, 0.2f}};
        for (const auto& [fx, fy] : points) {
          if (shot.empty()) break;
          const uint32_t c = shot[size_t(fy * float(h)) * w + size_t(fx * float(w))];
          const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
          const bool panel = std::abs(r - 60) < 30 && std::abs(g - 160) < 30 && std::abs(b - 60) < 30;
          const bool inside = fx < 0.2f && fy < 0.139f;
          if (panel == inside) ++panelPixels;
        }
      }
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));

  std::string log;
  const int code = RunDemoLevel(780, &log);
  DisableAI = 0;
  const std::string html = TestDir::Read("scripts/scripts.html");

  EXPECT_EQ(code, 0) << log;
  EXPECT_TRUE(panelGrew);
  EXPECT_TRUE(panelWaited);
  EXPECT_FLOAT_EQ(panelRight, 0.2f);
  EXPECT_EQ(panelPixels, 7);  // the panel's colour inside its corner, not outside
  EXPECT_TRUE(playing);
  EXPECT_FLOAT_EQ(hpBefore - hpAfter, 10) << hpBefore << " " << hpAfter;
  EXPECT_EQ(cellAfterWrong, 1);
  EXPECT_EQ(cellSaved, 3);
  EXPECT_EQ(cellLoaded, 3);
  EXPECT_TRUE(lockReplaced);
  EXPECT_TRUE(unlocked);
  EXPECT_TRUE(doorAfterUse == 1 || doorAfterUse == 3 || doorAfterUse == 5 || doorAfterUse == 6)
      << "animation " << doorAfterUse;
  EXPECT_TRUE(sawDialog);
  EXPECT_TRUE(heroStill);
  EXPECT_EQ(phase, Done) << "phase " << int(phase);
  EXPECT_NE(html.find("demo dialog answer [2]"), std::string::npos);
  EXPECT_EQ(html.find("demo dialog answer [1]"), std::string::npos);
  delete g_LogMgr;
  g_LogMgr = nullptr;
}


// Game mode 4: the level is made with its notebook, the run script adds the
// sixty notes, the key bound to action 84 opens it (the hero holds still on
// his move keys) and closes it again; 60 lines at 25 a page reach the second
// spread with the next-page key (action 85).
TEST(DemoLock, InGameModeFourTheNotebookOpensWithItsNotesAndHoldsTheHero) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  GameMode = 4;
  int frame = 0;
  size_t notes = 0;
  uint32_t spread = 9;
  int32_t openState = -1, closedState = -1;
  bool held = false, givenBack = false, stood = true;
  D3DXVECTOR3 at(0, 0, 0);
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      Notepad* n = GetNotepad();
      const Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
      if (frame == 10) {
        DisableAI = 1;
        ActionKeyTable[84] = 0x31;  // N
        ActionKeyTable[85] = 0x33;  // the comma key
        Key(SDL_SCANCODE_N, true);
        Key(SDL_SCANCODE_N, false);
      }
      if (n && frame == 15) {
        notes = n->textPageLines.size();
        openState = n->state;
        held = g_HeroControl.movementDisabled == 1;
        if (hero) at = hero->position;
        Key(SDL_SCANCODE_UP, true);  // the move key does nothing now
        Key(SDL_SCANCODE_COMMA, true);
        Key(SDL_SCANCODE_COMMA, false);
      }
      if (n && frame > 15 && frame < 30 && hero && std::hypot(hero->position.x - at.x, hero->position.z - at.z) > 1)
        stood = false;
      if (n && frame == 30) {
        Key(SDL_SCANCODE_UP, false);
        spread = n->textSpread;
        Key(SDL_SCANCODE_N, true);
        Key(SDL_SCANCODE_N, false);
      }
      if (n && frame == 35) {
        closedState = n->state;
        givenBack = g_HeroControl.movementDisabled == 0;
      }
      if (render) render();
      FixFrameTime();
    };
  };
  ScopedService render(g_App.render.render, observe(g_App.render.render));
  ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
  std::string log;
  const int code = RunDemoLevel(40, &log);
  DisableAI = 0;
  GameMode = 2;
  EXPECT_EQ(code, 0) << log;
  EXPECT_GE(notes, 60u);
  EXPECT_EQ(openState, Notepad::TextPage);
  EXPECT_TRUE(held);
  EXPECT_TRUE(stood);
  EXPECT_EQ(spread, 1u);
  EXPECT_EQ(closedState, Notepad::Closed);
  EXPECT_TRUE(givenBack);
  EXPECT_EQ(GetNotepad(), nullptr);  // released with the level
  delete g_LogMgr;
  g_LogMgr = nullptr;
}

}  // namespace
#endif
