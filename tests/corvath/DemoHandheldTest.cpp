// The hero's handheld on the demo level, in this process: the game's own
// wiring and frame loop, the run script's device and items, keys pushed into
// the SDL queue and read through the key map, a thirtieth of a second a frame.
// Keypad Enter opens the device on its main menu (Escape no longer opens the
// game menu), Enter on Files lists the letter and the recording, Escape goes
// back and Escape again closes it after the hide animation, with the closed
// icon back and Escape given back to the game menu.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>

#include "Control/GameMgr.h"
#include "Corvath/Corvath.h"
#include "Hero/HeroScripts.h"
#include "Hero/HeroState.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "ScriptInterface/SIFunctions.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"

#ifdef KAVEL_EXE
namespace {

struct Seen {
  int state = -1, screen = -1;
  bool escapeDisabled = false;
};

TEST(DemoHandheld, KeypadEnterOpensTheDeviceFilesListsItsItemsAndEscapeClosesIt) {
  TestDir dir;
  DemoFrameClock clock;
  ASSERT_NO_FATAL_FAILURE(OpenDemoGame(dir));
  int frame = 0;
  Seen opened, files, back, closed;
  int lettersVisible = -1, inactiveIcon = -1, activeIcon = -1, itemsAtStart = -1;
  auto see = [](Seen& s) {
    CorvathInterface* device = GetCorvath();
    if (!device) return;
    s.state = device->state;
    s.screen = device->frame->screen;
    s.escapeDisabled = heroscript::MenuEscapeDisabled();
  };
  // A key held from a frame until the device's screen changes (at most 10 frames).
  int heldSince = -1, heldScreen = -1;
  SDL_Scancode held = SDL_SCANCODE_UNKNOWN;
  auto press = [&](SDL_Scancode key, int at) {
    CorvathInterface* device = GetCorvath();
    const int screen = device ? device->frame->screen : -1;
    if (frame == at) {
      Key(key, true);
      held = key;
      heldSince = frame;
      heldScreen = screen;
    } else if (held == key && heldSince >= 0 && (screen != heldScreen || frame >= heldSince + 10)) {
      Key(key, false);
      held = SDL_SCANCODE_UNKNOWN;
      heldSince = -1;
    }
  };
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 15)
        if (CorvathInterface* device = GetCorvath())
          itemsAtStart = int(device->Count(0) + device->Count(1) + device->Count(3) + device->Count(4));
      press(SDL_SCANCODE_KP_ENTER, 20);
      if (frame == 26) see(opened);
      press(SDL_SCANCODE_KP_ENTER, 130);  // the menu stands, Files highlighted
      if (frame == 140) {
        see(files);
        lettersVisible = (siElementIsVisible("demo_letterSprite") == 1 ? 1 : 0) +
                         (siElementIsVisible("demo_recordingSprite") == 1 ? 1 : 0);
      }
      press(SDL_SCANCODE_ESCAPE, 150);
      if (frame == 165) see(back);
      press(SDL_SCANCODE_ESCAPE, 175);
      if (frame == 280) {
        see(closed);
        inactiveIcon = siElementIsVisible(CorvathFrame::kInactiveIcon);
        activeIcon = siElementIsVisible(CorvathFrame::kActiveIcon);
      }
      if (render) render();
      FixFrameTime();
    };
  };
  {
    ScopedService render(g_App.render.render, observe(g_App.render.render));
    ScopedService renderDeferred(g_App.render.renderDeferred, observe(g_App.render.renderDeferred));
    std::string log;
    const int code = RunDemoLevel(290, &log);
    EXPECT_EQ(code, 0) << log;
  }
  EXPECT_EQ(itemsAtStart, 5);  // letter, recording, plant notes, plan, gate task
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

}  // namespace
#endif
