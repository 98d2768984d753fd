#pragma once
// The in-process demo played as a player plays it: the mouse moved and its
// buttons pressed through the SDL queue (read by the game through its input
// devices and its menus), New game and Start clicked on the main menu, and a
// test's own steps run around each frame the game draws.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>

#include "Interface/Menus.h"
#include "Misc/FrameTime.h"
#include "Misc/HeroRecords.h"
#include "Render/RenderDevice.h"
#include "tests/app/DemoKeys.h"

// The mouse moved by what takes the menu's cursor to the design point (the
// menus' 1024 x 768 grid).
inline void MouseTo(int designX, int designY) {
  const int x = designX * int(ScreenWidth) / 1024, y = designY * int(ScreenHeight) / 768;
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.xrel = x - g_ViewAngles.cursorX;
  e.motion.yrel = y - g_ViewAngles.cursorY;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

inline void MouseButton(uint8_t button, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// A frame function of the game (its render or deferred render) with a test's
// steps around it: in a frame the game draws, `before` runs before the frame
// is drawn and `after` once it is, the frame's time fixed in between; a game
// step that draws nothing passes straight through.
inline std::function<void()> AroundDrawnFrames(std::function<void()> render, std::function<void()> before,
                                               std::function<void()> after = {}) {
  return [render, before, after] {
    if (UndrawnGameStep) {
      if (render) render();
      return;
    }
    if (before) before();
    if (render) render();
    FixFrameTime();
    if (after) after();
  };
}

// New game, then Start, clicked on the main menu with the mouse, counted in
// frames. Go in the frame the main menu stands (or is on its way): `pointAt`
// frames later (0: in that frame) the mouse goes to New game, two frames later
// it clicks, two after that New game's page must stand and the mouse goes to
// Start, which it clicks two frames later; `giveUpAt` frames after the mouse
// went to Start, Start has failed. Frame at the start of every frame of the run
// (a button goes up in the frame after it went down); Started once the new
// game's level is in. A fault stops the clicks.
class NewGameClicks {
 public:
  NewGameClicks(int pointAt, int giveUpAt) : pointAt_(pointAt), giveUpAt_(giveUpAt) {}

  void Go() {
    stage_ = kMainMenu;
    staged_ = 0;
    fault_.clear();
    Act();
  }
  void Frame() {
    if (buttonDown_) {
      MouseButton(SDL_BUTTON_LEFT, false);
      buttonDown_ = false;
    }
    if (stage_ == kIdle || Failed()) return;
    ++staged_;
    Act();
  }
  void Started() { stage_ = kIdle; }

  bool OnMainMenu() const { return stage_ == kMainMenu; }
  bool OnNewGamePage() const { return stage_ == kNewGamePage; }
  // Frames since Go on the main menu, since the mouse went to Start on the page.
  int Staged() const { return staged_; }
  bool Failed() const { return !fault_.empty(); }
  const std::string& Fault() const { return fault_; }

 private:
  enum Stage { kIdle, kMainMenu, kNewGamePage };

  void Click() {
    MouseButton(SDL_BUTTON_LEFT, true);
    buttonDown_ = true;
  }
  void Act() {
    if (stage_ == kMainMenu) {
      if (staged_ == pointAt_) {
        if (MenuPageNumber != MENU_PAGE_MAIN) {
          fault_ = "the main menu is not open";
          return;
        }
        MouseTo(600, 143);  // New game
      }
      if (staged_ == pointAt_ + 2) Click();
      if (staged_ == pointAt_ + 4) {
        if (MenuPageNumber != MENU_PAGE_NEW_GAME) {
          fault_ = "New game did not open its page";
          return;
        }
        MouseTo(660, 539);  // Start
        stage_ = kNewGamePage;
        staged_ = 0;
      }
    } else if (stage_ == kNewGamePage) {
      if (staged_ == 2) Click();
      if (staged_ == giveUpAt_) fault_ = "Start did not start a game";
    }
  }

  int pointAt_, giveUpAt_;
  Stage stage_ = kIdle;
  int staged_ = 0;
  bool buttonDown_ = false;
  std::string fault_;
};
