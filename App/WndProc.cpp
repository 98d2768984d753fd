#include "App/WndProc.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

#include "App/AppState.h"
#include "App/Config.h"
#include "App/MainLoop.h"
#include "Misc/Console.h"
#include "Misc/StartupWork.h"
#include "Control/GameMgr.h"

namespace {

bool ConsoleIsOpen() { return ConsoleOpen != 0; }

// Up (+1, older) and Down (-1, newer) recall a line of the console's history.
void StepConsoleHistory(int delta) {
  ConsoleHistoryIndex += delta;
  RecallConsoleHistory();
}

// Esc walks back through the trigger skip, the map screen, a benchmark run, a
// video and the menu pages; the first that applies wins. Returns true when the
// message is fully handled (no default processing).
bool EscapeWalk() {
  if (!ConsoleIsOpen() && CallService(g_App.level.triggerSkip)) return false;
  if (MapScreenOpen) {
    MapScreenOpen = 0;
    CallService(g_App.menus.freeMapScreenTextures);
    return false;
  }
  if (CallService(g_App.render.benchmarkRunning)) {
    QuitRequest = 1;
    return false;
  }
  if (VideoPlaying) {
    if (g_App.sound.stopVideo)
      g_App.sound.stopVideo();
    else
      VideoPlaying = 0;
    return false;
  }
  CallService(g_App.menus.clearTextEntry);
  if (CallService(g_App.menus.closeMenuSubPage)) return false;
  if (!CallService(g_App.script.menuEscapeBarred)) {
    if (g_App.menus.menuEscape) {
      // The menus tell a session that Escape opened them.
      g_App.menus.menuEscape(MenuPageNumber);
    } else {
      // A session's menu shows the player types' skins and avatars.
      if (MenuPageNumber == 0) CallService(g_App.network.multiplayerMenuOpened);
      // Without the menus, Esc toggles between playing and the main menu page.
      MenuPageNumber = MenuPageNumber == 0 ? 1 : (MenuPageNumber == 1 ? 0 : 1);
    }
  }
  return true;
}

// The two status lines of a tool mode. The window has no text drawing of its
// own, so they go to its title (and to standard output when they change).
void PaintToolStatus(HWND hwnd) {
  static std::string last;
  std::string text = GetToolStatusText(0) + " - " + GetToolStatusText(1);
  if (text == last) return;
  last = text;
  if (SDL_Window* w = GetSdlWindow(hwnd)) SDL_SetWindowTitle(w, text.c_str());
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace

bool IsTextEntryChar(uint8_t c) {
  return (c >= 32 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 128) || c == 13 ||
         c == 8 || c == 95;
}

bool IsConsoleChar(uint8_t c) { return IsTextEntryChar(c) || c == 58 || c == 92; }

LRESULT WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETCURSOR:
      return 1;  // the system cursor is never shown over the window

    case WM_ACTIVATE:
      WindowActive = (wParam == WA_ACTIVE || wParam == WA_CLICKACTIVE) ? 1 : 0;
      return 0;

    case WM_PAINT:
      if (InToolMode()) PaintToolStatus(hwnd);
      break;

    case WM_DESTROY:
      QuitRequest = 1;
      DropDeferredStartupWork();
      CallService(g_App.level.releaseLevel);
      CallService(g_App.render.removeFonts);
      CallService(g_App.sound.releaseSound);
      CallService(g_App.render.releaseDisplay);
      CallService(g_App.app.releaseInput);
      PostQuitMessage(0);
      if (!MapBuildFlag) SaveConfig(1);
      return 0;

    case WM_KEYDOWN:
      LastKey = uint32_t(wParam);
      switch (wParam) {
        case VK_RETURN:
          if (!ConsoleIsOpen() && SlowMo) SlowMoMult = 0;
          break;
        case VK_ESCAPE:
          if (EscapeWalk()) return 0;
          break;
        case VK_UP:
          if (ConsoleIsOpen()) StepConsoleHistory(1);
          break;
        case VK_DOWN:
          if (ConsoleIsOpen()) StepConsoleHistory(-1);
          break;
        case VK_ADD:
          if (SlowMo) SlowMoMult += 0.01f;
          break;
        case VK_SUBTRACT:
          if (SlowMo) {
            SlowMoMult -= 0.01f;
            if (SlowMoMult <= 0) SlowMoMult = 0;
          }
          break;
        case VK_F6:
          HdrCoeff += 0.01f;
          break;
        case VK_F7:
          HdrCoeff -= 0.01f;
          break;
        default:
          break;
      }
      break;

    case WM_CHAR: {
      uint8_t c = uint8_t(wParam);
      if (LaserEdit && g_App.tools.laserEditChar) g_App.tools.laserEditChar(c);
      if (IsTextEntryChar(c) && g_App.menus.textEntryChar) g_App.menus.textEntryChar(c);
      if (ConsoleIsOpen() && IsConsoleChar(c)) ConsoleCharInput(c);
      break;
    }

    default:
      break;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}
