// The hero's handheld on the demo level, in this process: the game's own
// wiring and frame loop, the run script's device, items, store and hint, keys
// pushed into the SDL queue and read through the key map, a thirtieth of a
// second a frame. The hint at the hero's start grows in the top left corner
// and holds the device (keypad Enter does not open it) until Escape closes it.
// Then keypad Enter opens the device on its main menu (Escape no longer opens
// the game menu), Enter on Files lists the letter and the recording, Escape
// goes back and Escape again closes it after the hide animation, with the
// closed icon back and Escape given back to the game menu. And the hero walks
// into room B to the data store, plays its lock game with its code 42, holds
// keypad Enter for the 3-s download, and Files lists the store's notes.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "Control/GameMgr.h"
#include "Corvath/Corvath.h"
#include "Corvath/DataContainer.h"
#include "Corvath/Lock.h"
#include "Hero/HeroScripts.h"
#include "Hero/HeroState.h"
#include "Interface/Menus.h"
#include "LUA/ScriptSettings.h"
#include "Misc/AiSwitch.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "ScriptInterface/SIFunctions.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tests/app/DemoRouteWalk.h"

#ifdef KAVEL_EXE
namespace {

struct Seen {
  int state = -1, screen = -1;
  bool escapeDisabled = false;
};

void See(Seen& s) {
  CorvathInterface* device = GetCorvath();
  if (!device) return;
  s.state = device->state;
  s.screen = device->frame->screen;
  s.escapeDisabled = heroscript::MenuEscapeDisabled();
}

// A key held from a frame until the device's screen changes (at most 10 frames).
struct HeldKey {
  int since = -1, screen = -1;
  SDL_Scancode key = SDL_SCANCODE_UNKNOWN;
  void Press(SDL_Scancode k, int frame, int at) {
    CorvathInterface* device = GetCorvath();
    const int now = device ? device->frame->screen : -1;
    if (frame == at) {
      Key(k, true);
      key = k;
      since = frame;
      screen = now;
    } else if (key == k && since >= 0 && (now != screen || frame >= since + 10)) {
      Key(k, false);
      key = SDL_SCANCODE_UNKNOWN;
      since = -1;
    }
  }
};

TEST(DemoHandheld, KeypadEnterOpensTheDeviceFilesListsItsItemsAndEscapeClosesIt) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;  // each case wires the game afresh
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  int frame = 0;
  DemoHintCloser hint;
  Seen whileHint, opened, files, back, closed;
  int lettersVisible = -1, inactiveIcon = -1, activeIcon = -1, itemsAtStart = -1;
  bool hintText = false;
  HeldKey held;
  int base = -1;  // the frames of the device's checks count from here
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 15)
        if (CorvathInterface* device = GetCorvath())
          itemsAtStart = int(device->Count(0) + device->Count(1) + device->Count(3) + device->Count(4));
      // Keypad Enter while the hint stands: the device stays closed.
      if (hint.shownFrame < 0) {
        hint.Step(frame);
        if (hint.shownFrame == frame) {
          hintText = siElementIsVisible("scripts/corvath/hint_handheld.txt") == 1;
          Key(SDL_SCANCODE_KP_ENTER, true);
        }
      } else {
        if (frame == hint.shownFrame + 2) {
          Key(SDL_SCANCODE_KP_ENTER, false);
          See(whileHint);
        }
        hint.Step(frame);
      }
      if (hint.Closed() && base < 0) base = frame + 5;
      if (base > 0) {
        const int f = frame - base;
        held.Press(SDL_SCANCODE_KP_ENTER, f, 0);
        if (f == 6) See(opened);
        held.Press(SDL_SCANCODE_KP_ENTER, f, 110);  // the menu stands, Files highlighted
        if (f == 120) {
          See(files);
          lettersVisible = (siElementIsVisible("demo_letterSprite") == 1 ? 1 : 0) +
                           (siElementIsVisible("demo_recordingSprite") == 1 ? 1 : 0);
        }
        held.Press(SDL_SCANCODE_ESCAPE, f, 130);
        if (f == 145) See(back);
        held.Press(SDL_SCANCODE_ESCAPE, f, 155);
        if (f == 260) {
          See(closed);
          inactiveIcon = siElementIsVisible(CorvathFrame::kInactiveIcon);
          activeIcon = siElementIsVisible(CorvathFrame::kActiveIcon);
          EndDemoRunWithNextFrame();  // the last look: the 400 frames are the most it may take
        }
      }
      if (render) render();
      FixFrameTime();
    };
  };
  {
    ScopedService render(g_App.render.render, observe(g_App.render.render));
    ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
    std::string log;
    const int code = RunDemoLevel(400, &log);
    EXPECT_EQ(code, 0) << log;
  }
  EXPECT_EQ(itemsAtStart, 5);  // letter, recording, plant notes, plan, gate task
  ASSERT_GT(hint.shownFrame, 0) << "the hint at the hero's start never stood shown";
  EXPECT_LE(hint.shownFrame, 60);
  EXPECT_TRUE(hintText);
  EXPECT_EQ(whileHint.state, CorvathInterface::Closed);
  ASSERT_TRUE(hint.Closed());
  EXPECT_GE(hint.closedFrame - hint.shownFrame, 30);  // a second of shrinking
  EXPECT_LE(base + 260, 400);
  EXPECT_EQ(opened.state, CorvathInterface::Open);
  EXPECT_EQ(opened.screen, CorvathFrame::MainMenu);
  EXPECT_TRUE(opened.escapeDisabled);
  EXPECT_EQ(files.screen, CorvathFrame::FilesMenu);
  EXPECT_EQ(lettersVisible, 2);
  EXPECT_EQ(back.screen, CorvathFrame::MainMenu);
  EXPECT_EQ(back.state, CorvathInterface::Open);
  EXPECT_EQ(closed.state, CorvathInterface::Closed);
  EXPECT_EQ(closed.screen, CorvathFrame::Closed);
  EXPECT_FALSE(closed.escapeDisabled);
  // The gate task was shown by no tasks menu: one of the two icons shows, in turn.
  EXPECT_EQ(inactiveIcon + activeIcon, 1);
  delete g_LogMgr;
}

TEST(DemoHandheld, TheHeroOpensTheStoreInRoomBWithItsCodeAndFilesListsItsNotes) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;  // each case wires the game afresh
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  // Through the sliding door (805, 400) into room B, to a stop 130 units from
  // the store at (1300, 700).
  RouteWalk walk{{{650, 300}, {740, 400}, {930, 400}, {950, 600}, {1200, 640}}};
  enum Phase { Hint, Walk, Panel, Game, Code, Link, Download, Taken, Menu, Files, Done };
  Phase phase = Hint;
  int frame = 0, phaseFrame = 0;
  DemoHintCloser hint;
  bool reached = false, gameStarted = false, unlocked = false, requested = false;
  int downloadFrames = -1, notesVisible = -1, filesScreen = -1;
  size_t filesCount = 0;
  bool notesInFiles = false, taskTaken = false, storeGone = false;
  auto setPhase = [&](Phase p) {
    phase = p;
    phaseFrame = frame;
  };
  auto tap = [](SDL_Scancode key) {
    Key(key, true);
    Key(key, false);
  };
  int downloadStart = -1;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      Person* hero = MainHeroIndex >= 0 ? GetPerson(MainHeroIndex) : nullptr;
      CorvathInterface* device = GetCorvath();
      DataContainer* store = device ? device->FindDataContainer("demo_store") : nullptr;
      hint.Step(frame);
      if (phase == Hint && hint.Closed() && hero) {
        DisableAI = 1;  // nobody in room B shoots at the hero
        GodMode = 1;
        StartRouteWalk(&walk);
        setPhase(Walk);
      }
      if (hero) SteerRouteWalk(&walk, *hero);
      if (phase == Walk && device && device->state == CorvathInterface::AtContainer) {
        reached = store && device->containerIndex < device->containers.size() &&
                  device->containers[device->containerIndex] == store;
        setPhase(Panel);
      }
      // The panel stands with its lock caption: keypad Enter held starts the game.
      if (phase == Panel && device && device->containerShown && walk.stopped) {
        Key(SDL_SCANCODE_KP_ENTER, true);
        setPhase(Game);
      }
      if (phase == Game && frame == phaseFrame + 2) Key(SDL_SCANCODE_KP_ENTER, false);
      if (phase == Game && store && store->unlockGame && store->unlockGame->phase == UnlockGame::Playing) {
        gameStarted = store->IsUnlocking();
        setPhase(Code);
      }
      // The code's digits: the cell is given the digit the draw would show
      // one time in ten, and the keypad enters it.
      if (phase == Code && store && store->unlockGame && (frame - phaseFrame) % 5 == 1) {
        UnlockGame& g = *store->unlockGame;
        const size_t p = size_t(g.position - 1);
        if (p < g.codeDigits.size()) {
          g.shownDigits[p] = g.codeDigits[p];
          g.timer = 0;
          tap(KeypadDigit(g.codeDigits[p]));
        }
      }
      if (phase == Code && store && !store->IsLocked()) {
        unlocked = true;
        setPhase(Link);
      }
      // The panel opens again with the link caption: keypad Enter held asks for the download.
      if (phase == Link && store && siElementIsVisible(store->linkTextElement) == 1) {
        Key(SDL_SCANCODE_KP_ENTER, true);
        setPhase(Download);
      }
      if (phase == Download && device) {
        if (frame == phaseFrame + 2) Key(SDL_SCANCODE_KP_ENTER, false);
        if (device->downloadRequested && downloadStart < 0) downloadStart = frame;
        if (device->downloadDone && downloadFrames < 0) downloadFrames = frame - downloadStart;
        if (device->state == CorvathInterface::Closed) {
          requested = downloadStart > 0;
          storeGone = device->FindDataContainer("demo_store") == nullptr;
          for (size_t k = 0; k < device->Count(0); ++k)
            notesInFiles = notesInFiles || device->Item(0, k)->dataName == "demo_store_notes";
          for (size_t k = 0; k < device->Count(4); ++k)
            taskTaken = taskTaken || device->Item(4, k)->dataName == "demo_robot_task";
          setPhase(Taken);
        }
      }
      // Keypad Enter opens the device; once its menu stands, Enter on Files.
      if (phase == Taken && frame == phaseFrame + 5) {
        Key(SDL_SCANCODE_KP_ENTER, true);
        setPhase(Menu);
      }
      if (phase == Menu && frame == phaseFrame + 3) Key(SDL_SCANCODE_KP_ENTER, false);
      if (phase == Menu && frame == phaseFrame + 110) Key(SDL_SCANCODE_KP_ENTER, true);
      if (phase == Menu && device && device->frame->screen == CorvathFrame::FilesMenu) {
        Key(SDL_SCANCODE_KP_ENTER, false);
        setPhase(Files);
      }
      if (phase == Files && frame == phaseFrame + 10 && device) {
        filesScreen = device->frame->screen;
        filesCount = device->Count(0);
        notesVisible = siElementIsVisible("demo_store_notesSprite");
        setPhase(Done);
        EndDemoRunWithNextFrame();  // all is seen: the 1000 frames are the most it may take
      }
      if (render) render();
      FixFrameTime();
    };
  };
  {
    ScopedService render(g_App.render.render, observe(g_App.render.render));
    ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
    std::string log;
    const int code = RunDemoLevel(1000, &log);
    EXPECT_EQ(code, 0) << log;
  }
  DisableAI = 0;
  GodMode = 0;
  EXPECT_TRUE(hint.Closed());
  EXPECT_TRUE(reached) << "the hero never came to the store";
  EXPECT_TRUE(gameStarted);
  EXPECT_TRUE(unlocked);
  EXPECT_TRUE(requested);
  EXPECT_GE(downloadFrames, 89);  // three seconds
  EXPECT_LE(downloadFrames, 92);
  EXPECT_TRUE(storeGone);
  EXPECT_TRUE(notesInFiles);
  EXPECT_TRUE(taskTaken);
  EXPECT_EQ(filesScreen, CorvathFrame::FilesMenu);
  EXPECT_EQ(filesCount, 3u);  // the letter, the recording and the store's notes
  EXPECT_EQ(notesVisible, 1);
  EXPECT_EQ(phase, Done);
  delete g_LogMgr;
}

// The quick save (F5) and the quick load (F9) with the demo's hint on screen.
// Hints are not in a saved game: whatever hint panel the loaded interface
// shows has no hint behind it, so the load puts it away and Escape, which the
// shown hint held, opens the game menu again.
struct HintLoadSeen {
  int shownFrame = -1, savedFrame = -1, loadedFrame = -1, newHintFrame = -1;
  bool barredAtLoad = false, panelAfter = true, textAfter = true, barredAfter = true, menuOpened = false;
  float panelRight = -1;
};

// `closeFirst`: the start's hint is closed with Escape before the save, and a
// second hint, made at the hero's feet after it, stands shown at the load.
HintLoadSeen QuickLoadWithTheHintUp(bool closeFirst) {
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;  // each case wires the game afresh
  HintLoadSeen seen;
  EXPECT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  const std::string& panel = TextDataBackground::backgroundElement;
  const std::string hintText = "scripts/corvath/hint_handheld.txt";
  auto standsShown = [&] {
    float l = 0, t = 0, r = 0, b = 0;
    return siElementGetPosition(panel, l, t, r, b) == 1 && siElementIsVisible(panel) == 1 && r >= 0.4f &&
           CallService(g_App.script.menuEscapeBarred);
  };
  auto tap = [](int frame, int at, SDL_Scancode key) {
    if (frame == at) Key(key, true);
    if (frame == at + 1) Key(key, false);
  };
  int frame = 0, escapeAt = -1;
  DemoHintCloser closer;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (seen.shownFrame < 0 && standsShown()) seen.shownFrame = frame;
      int saveAt = -1;
      if (seen.shownFrame > 0 && !closeFirst) saveAt = seen.shownFrame + 2;
      if (closeFirst) {
        closer.Step(frame);
        if (closer.Closed()) saveAt = closer.closedFrame + 5;
      }
      if (saveAt > 0) {
        tap(frame, saveAt, SDL_SCANCODE_F5);
        if (frame == saveAt) seen.savedFrame = frame;
        if (closeFirst && frame == saveAt + 5) {
          Person* hero = GetPerson(MainHeroIndex);
          if (hero && AddHelper(Vec3(hero->position.x, hero->position.y, hero->position.z), hintText))
            seen.newHintFrame = frame;
        }
        // The load once the second hint stands shown too.
        const bool ready = !closeFirst || (seen.newHintFrame > 0 && frame > seen.newHintFrame + 40);
        if (seen.loadedFrame < 0 && frame >= saveAt + 10 && ready) {
          seen.barredAtLoad = CallService(g_App.script.menuEscapeBarred) && standsShown();
          seen.loadedFrame = frame;
        }
        if (seen.loadedFrame > 0) {
          tap(frame, seen.loadedFrame, SDL_SCANCODE_F9);
          if (frame == seen.loadedFrame + 10) {
            float l = 0, t = 0, b = 0;
            seen.panelRight = 0;
            siElementGetPosition(panel, l, t, seen.panelRight, b);
            seen.panelAfter = siElementIsVisible(panel) == 1;
            seen.textAfter = siElementIsVisible(hintText) == 1;
            seen.barredAfter = CallService(g_App.script.menuEscapeBarred);
            escapeAt = frame + 5;
          }
        }
      }
      if (escapeAt > 0) {
        tap(frame, escapeAt, SDL_SCANCODE_ESCAPE);
        if (frame > escapeAt && MenuPageNumber != MENU_PAGE_GAME) seen.menuOpened = true;
      }
      if (render) render();
      FixFrameTime();
    };
  };
  {
    ScopedService render(g_App.render.render, observe(g_App.render.render));
    ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
    std::string log;
    const int code = RunDemoLevel(260, &log);
    EXPECT_EQ(code, 0) << log;
  }
  if (MenuPageNumber != MENU_PAGE_GAME) seen.menuOpened = true;
  EXPECT_TRUE(std::filesystem::exists("saves/save014/demo.sisav"));
  delete g_LogMgr;
  g_LogMgr = nullptr;
  return seen;
}

void ExpectNoHintLeftAfterTheLoad(const HintLoadSeen& seen) {
  EXPECT_TRUE(seen.barredAtLoad) << "a hint stood shown, holding Escape, when the game was loaded";
  ASSERT_GT(seen.loadedFrame, 0) << "the quick load never came";
  EXPECT_FALSE(seen.panelAfter);
  EXPECT_EQ(seen.panelRight, 0.0f);
  EXPECT_FALSE(seen.textAfter);
  EXPECT_FALSE(seen.barredAfter);
  EXPECT_TRUE(seen.menuOpened) << "Escape did not open the game menu after the load";
}

TEST(DemoHandheld, AQuickLoadOfAGameSavedUnderTheHintLeavesNoPanelAndEscapeOpensTheMenu) {
  const HintLoadSeen seen = QuickLoadWithTheHintUp(false);
  ASSERT_GT(seen.shownFrame, 0) << "the hint at the hero's start never stood shown";
  EXPECT_EQ(seen.savedFrame, seen.shownFrame + 2);
  ExpectNoHintLeftAfterTheLoad(seen);
}

TEST(DemoHandheld, AQuickLoadWhileANewHintShowsLeavesNeitherItsPanelNorItsEscapeHold) {
  const HintLoadSeen seen = QuickLoadWithTheHintUp(true);
  ASSERT_GT(seen.savedFrame, 0) << "the start's hint never closed";
  EXPECT_GT(seen.newHintFrame, seen.savedFrame);
  ExpectNoHintLeftAfterTheLoad(seen);
}

}  // namespace
#endif
