// kavel_mpcheck's scenario "lobby": both machines start their session through
// the game's own input path only: the front end's cursor, the left button (the
// window's event and the mouse state the frame's input reads), typed characters
// as the window procedure hands them to the front end, frame by frame through
// the message dispatch and the game frame.
//   server: the main menu's multiplayer item, the Create game tab, the level
//           "demo_dm", the frag limit text (three backspaces, "5", Enter), Start.
//   client: the main menu's multiplayer item (the Join page searches), the
//           server's line once it is listed, Connect.
// Both run until their registry holds two players, play three more seconds and
// raise the game's end-session flag. The last line:
//   mpcheck server lobby: started by the lobby, players N, time limit S, ended|running
//   mpcheck client lobby: joined by the lobby, players N, ended|running
#include "tests/network/MpCheckLobby.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "App/Input.h"
#include "App/MainLoop.h"
#include "Control/GameMgr.h"
#include "Interface/Menus.h"
#include "Misc/HeroRecords.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Network/Client.h"
#include "Network/Session/Lobby.h"
#include "Network/Session/Multyplayer.h"
#include "Network/Session/NetworkObjectsManager.h"
#include "Render/RenderDevice.h"
#include "file_system/file_system.h"
#include "tests/TestDir.h"

namespace {

constexpr int FPS = 30;

class LobbyPacer {
 public:
  void Frame() {
    int code = 0;
    DispatchQueuedMessages(&code);
    RunGameFrame();
    ++frames_;
    std::this_thread::sleep_until(start_ + std::chrono::microseconds(int64_t(frames_) * 1000000 / FPS));
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) Frame();
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  int frames_ = 0;
};

void Push(SDL_Event e) { SDL_PushEvent(&e); }

// The left button as the window's event and as the mouse state the frame's
// input reads (a mouse that is not acquired, as in a window without focus,
// leaves that state as it was).
void Button(bool down) {
  MouseState.rgbButtons[0] = down ? 0x80 : 0;
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = g_ViewAngles.cursorX;
  e.button.y = g_ViewAngles.cursorY;
  Push(e);
}

// A typed character as the window procedure hands it to the front end (the
// check's display has no window procedure of its own).
void Char(uint8_t c) {
  if (g_App.menus.textEntryChar) g_App.menus.textEntryChar(c);
}

// The front end's cursor at a point of the 1024 x 768 layout.
void Cursor(float x, float y) {
  g_ViewAngles.cursorX = int(x * ScreenWidth / 1024);
  g_ViewAngles.cursorY = int(y * ScreenHeight / 768);
}

// A click at a layout point: the button goes down in one frame, up in the next.
void Click(LobbyPacer& pacer, float x, float y) {
  Cursor(x, y);
  pacer.Frame();
  Button(true);
  pacer.Frame();
  Button(false);
  pacer.Frames(2);
}

size_t Players() {
  CMultyplayer* s = g_Game.multiplayer;
  NetworkObjectsManager* r = s ? s->GetObjectsManager() : nullptr;
  return r ? r->Players().size() : 0;
}

// Runs until two players are registered, three seconds more, and then ends the
// session; false when the session is still there after `seconds`.
bool PlayAndEnd(LobbyPacer& pacer, size_t& players, int seconds) {
  int after = -1;
  for (int i = 0; i < seconds * FPS; ++i) {
    players = std::max(players, Players());
    if (!g_Game.multiplayer) return true;
    if (players >= 2 && after < 0) after = 3 * FPS;
    if (after > 0 && --after == 0) g_Game.restartRequest = 1;
    pacer.Frame();
  }
  return !g_Game.multiplayer;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

int RunLobbyCheck(bool server, const std::string& logPath) {
  LobbyPacer pacer;
  MenuPageNumber = MENU_PAGE_MAIN;
  pacer.Frames(5);
  Click(pacer, 600, 360);  // the main menu's multiplayer item
  const bool inLobby = MenuPageNumber == MENU_PAGE_LOBBY;
  size_t players = 0;
  bool started = false, ended = false;
  if (server) {
    Click(pacer, 146, 78);  // the Create game tab
    int level = -1;
    for (uint32_t k = 0; k < FileTableCount; ++k)
      if (std::strstr(FileTable[k].name, "demo_dm.txt")) level = int(k);
    if (level >= 0) Click(pacer, 150, 210 + 20.8f * float(level) + 8);
    Click(pacer, 590, 355);  // the frag limit text
    for (uint8_t c : {uint8_t(8), uint8_t(8), uint8_t(8), uint8_t('5'), uint8_t(13)}) {
      Char(c);
      pacer.Frame();
    }
    pacer.Frames(2);
    Click(pacer, 560, 709);  // Start
    started = g_Game.multiplayer && g_Game.multiplayer->IsServer();
    ended = started && PlayAndEnd(pacer, players, 90);
  } else {
    // The Join page searches; the server's line comes once it has started.
    for (int i = 0; i < 40 * FPS && !started; ++i) {
      CMultyplayer* s = g_Game.multiplayer;
      CClient* client = s && s->GetNetwork() && s->GetNetwork()->IsClient() ? static_cast<CClient*>(s->GetNetwork())
                                                                           : nullptr;
      if (client && !client->GetServers().empty()) {
        Click(pacer, 200, 218);  // the first server's line
        Click(pacer, 730, 709);  // Connect
        started = g_Game.multiplayer && g_Game.multiplayer->GetState() != CMultyplayer::STARTED;
      } else {
        pacer.Frame();
      }
    }
    ended = started && PlayAndEnd(pacer, players, 90);
  }
  pacer.Frames(FPS);
  const std::string log = TestDir::Read(logPath);
  ended = ended && Count(log, "Multyplayer destroy End") >= 1;
  if (server)
    std::printf("mpcheck server lobby: %s, players %zu, time limit %s, %s\n",
                inLobby && started ? "started by the lobby" : "not started",
                players, Count(log, "SetMatchTimeLimit [1800.000000]") ? "1800" : "other", ended ? "ended" : "running");
  else
    std::printf("mpcheck client lobby: %s, players %zu, %s\n", inLobby && started ? "joined by the lobby" : "not joined",
                players, ended ? "ended" : "running");
  std::fflush(stdout);
  return ended && started ? 0 : 1;
}
