// kavel_mpcheck's scenario "lobby": both machines start their session through
// the game's own input path only: the front end's cursor, the left button (the
// window's event and the mouse state the frame's input reads), typed characters
// as the window procedure hands them to the front end, frame by frame through
// the message dispatch and the game frame.
//   server: the main menu's multiplayer item, the Create game tab, the level
//           "demo_dm", the frag limit text (three backspaces, "5", Enter), Start.
//   client: the main menu's multiplayer item (the Join page searches), the
//           Player tab and its right arrow (the second colour), the Join tab,
//           the server's line once it is listed, Connect. The server checks
//           that the client's player wears the skin of that colour.
// Then the match (frag limit 5) in the arena, which shows none of the
// single-player demo's set-up (its run script's panel, hint and the rest):
// each side, waiting for its first spawn, reads
// back the respawn prompt and the same place with the exit box open over it
// (action 63 is Escape in the key map: the keyboard state the frame reads),
// closes the box and presses Fire. Alive, it presses Tab (the statistics key,
// action 31 in the demo's default settings), reads back the statistics panel
// with the objectives panel shut, and presses Tab again to hide it. After each spawn the server's player walks
// to the room's middle and the client's to the armour beside it, from where
// the client holds Fire at the server's player until it has its five frags;
// the server presses Fire to come back after each death (Fire, the steps and
// the aim as scenario "match" makes them, MpCheckPlay.h). Once the match has
// finished each side reads back the statistics panel and "MATCH FINISHED",
// opens the exit box, moves the mouse onto Yes (read back lit) and clicks it:
// the session ends and the lobby's Join page shows (read back). When to read
// back after the finish is decided by the session's clock and state, not by a
// number of frames, so that a slow machine reads the same screens. The last lines:
//   mpcheck server lobby log: SetMatchTimeLimit [1800.000000] found|missing
//   mpcheck server lobby: started by the lobby, players N, client frags F,
//     own deaths D, finish REASON, client colour C shown|not shown, screens K/6,
//     arena clean|not clean, ended|running
//   mpcheck client lobby: joined by the lobby, colour C picked, own frags F,
//     server deaths D, finish seen|not seen, screens K/6, arena clean|not clean, ended|running
// On stderr: a line every 5 s of the match, and one for each screen that did
// not read back as it should.
//
// Scenario "tdm" is the same match as a team deathmatch: the server also clicks
// the Create game page's team mode and picks the team arena "demo_tdm" (each
// team's spawn portals in its own room); the client also picks the Player
// page's second player type (its team, team 2; the server's player is of the
// first, team 1) before the colour. Every spawn of a side is at a portal of its
// team's room. The frag limit counts a team's frags; at the finish each side
// reads the team sums its statistics table shows. The last lines are those of
// "lobby" with "tdm" for "lobby" and, before the screens, "team sums S1/S2,
// spawns home yes|no (H/N)".
#include "tests/network/MpCheckLobby.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "App/Config.h"
#include "App/Input.h"
#include "App/MainLoop.h"
#include "Misc/FrameTime.h"
#include "Control/GameMgr.h"
#include "Interface/Menus.h"
#include "Interface/ObjectivesPanel.h"
#include "Misc/HeroRecords.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "Network/Client.h"
#include "Network/Session/Lobby.h"
#include "Network/Session/MPConfig.h"
#include "Network/Session/MPEntity.h"
#include "Network/Session/MPScreens.h"
#include "Network/Session/Multyplayer.h"
#include "Network/Session/NetworkObjectsManager.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIManager.h"
#include "file_system/file_system.h"
#include "persons/Persons.h"
#include "tests/TestDir.h"
#include "tests/app/DemoPictures.h"
#include "tests/network/MpCheckPlay.h"
#include "tests/TextCount.h"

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

// ---- read-back of the session's screens (back-buffer pixels) ----

struct Box {
  float left, top, right, bottom;  // screen fractions
};

template <class F>
void ForPixels(const Picture& p, const Box& b, F f) {
  for (int y = int(b.top * float(p.height)); y < int(b.bottom * float(p.height)); ++y)
    for (int x = int(b.left * float(p.width)); x < int(b.right * float(p.width)); ++x) {
      const size_t i = (size_t(y) * size_t(p.width) + size_t(x)) * 4;
      f(i);
    }
}

// Pixels of a box that are nearly white (the screens' texts).
int NearWhite(const Picture& p, const Box& b) {
  if (p.bytes.empty()) return 0;
  int n = 0;
  ForPixels(p, b, [&](size_t i) { n += p.bytes[i] > 190 && p.bytes[i + 1] > 190 && p.bytes[i + 2] > 190; });
  return n;
}

// The share of a box's pixels that show the opaque colour `rgb` (give or take 20).
float Shows(const Picture& p, const Box& b, uint32_t rgb) {
  if (p.bytes.empty()) return 0;
  int n = 0, match = 0;
  ForPixels(p, b, [&](size_t i) {
    bool ok = true;
    for (int c = 0; c < 3; ++c) ok = ok && std::abs(int(p.bytes[i + size_t(c)]) - int(rgb >> (8 * c) & 0xFF)) <= 20;
    ++n;
    match += ok;
  });
  return n ? float(match) / float(n) : 0;
}

// The share of a box's pixels of a warm, bright colour (amber, orange: red
// high, blue far below it), as a lit button's face.
float Warm(const Picture& p, const Box& b) {
  if (p.bytes.empty()) return 0;
  int n = 0, match = 0;
  ForPixels(p, b, [&](size_t i) {
    const int blue = p.bytes[i], red = p.bytes[i + 2];
    ++n;
    match += red >= 150 && red - blue >= 80;
  });
  return n ? float(match) / float(n) : 0;
}

// The share of a box's pixels darkened by a half-clear dark panel over the
// level (no channel above 140).
float Dark(const Picture& p, const Box& b) {
  if (p.bytes.empty()) return 0;
  int n = 0, match = 0;
  ForPixels(p, b, [&](size_t i) {
    ++n;
    match += std::max({p.bytes[i], p.bytes[i + 1], p.bytes[i + 2]}) <= 140;
  });
  return n ? float(match) / float(n) : 0;
}

// The share of places along one edge of a half-clear dark panel where its light
// frame shows: a pixel within two of the edge 20 levels brighter than the panel
// six pixels inside. `right` names the right
// edge at `b.left` from `b.top` to `b.bottom`, otherwise the bottom edge at
// `b.top` from `b.left` to `b.right`.
float Frame(const Picture& p, const Box& b, bool right) {
  if (p.bytes.empty()) return 0;
  const auto at = [&](int x, int y) { return (size_t(y) * size_t(p.width) + size_t(x)) * 4; };
  const auto light = [&](size_t i) { return (p.bytes[i] + p.bytes[i + 1] + p.bytes[i + 2]) / 3; };
  const int edge = right ? int(b.left * float(p.width)) : int(b.top * float(p.height));
  const int size = right ? p.width : p.height;
  const int from = right ? int(b.top * float(p.height)) : int(b.left * float(p.width));
  const int to = right ? int(b.bottom * float(p.height)) : int(b.right * float(p.width));
  int places = 0, match = 0;
  for (int k = from; k < to && edge >= 6; ++k, ++places) {
    const int inside = light(right ? at(edge - 6, k) : at(k, edge - 6));
    bool found = false;
    for (int e = edge - 3; e <= std::min(size - 1, edge + 1); ++e) {
      const size_t i = right ? at(e, k) : at(k, e);
      found = found || light(i) >= inside + 20;
    }
    match += found;
  }
  return places ? float(match) / float(places) : 0;
}

// A picture as a binary PPM file in the folder the check was started in (beside
// its logs), for a screen that did not read back.
void SavePicture(const Picture& p, const std::string& name) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) return;
  std::fprintf(f, "P6\n%d %d\n255\n", p.width, p.height);
  for (size_t i = 0; i + 3 < p.bytes.size(); i += 4) {
    const unsigned char rgb[3] = {p.bytes[i + 2], p.bytes[i + 1], p.bytes[i]};
    std::fwrite(rgb, 1, 3, f);
  }
  std::fclose(f);
}

// One screen's result: counted when it read back, reported on stderr when not.
struct Screens {
  int good = 0;
  static constexpr int ALL = 6;
  void Check(bool ok, const char* what, float value) {
    good += ok;
    if (!ok) std::fprintf(stderr, "kavel_mpcheck: the %s did not read back (%.2f)\n", what, double(value));
  }
};

// The mouse as the frame reads it: a move (the interface cursor adds it up),
// the left button.
void MouseMove(int dx, int dy) {
  MouseState.lX = dx;
  MouseState.lY = dy;
}

// Escape, which the key map gives to action 63, held in the keyboard state the
// frame reads.
constexpr uint8_t KEY_ESCAPE = 1;
void Escape(bool down) { KeyboardState[KEY_ESCAPE] = down ? 0x80 : 0; }

// Tab, the statistics key of the demo's default settings (action 31).
constexpr uint8_t KEY_TAB = 15;
void Tab(bool down) { KeyboardState[KEY_TAB] = down ? 0x80 : 0; }

// The statistics panel's light frame (its right and bottom edges) in a picture.
float StatisticsPanel(const Picture& p) {
  return std::min(Frame(p, Box{0.4f, 0.1f, 0.4f, 0.45f}, true), Frame(p, Box{0.05f, 0.5f, 0.35f, 0.5f}, false));
}

// The room's middle and the armour pick-up beside it (the demo arena).
const Vec3 kMiddle(250, 0, 300), kArmour(300, 6, 430);

struct MatchResult {
  size_t players = 0;
  int32_t ownFrags = 0, otherFrags = 0, ownDeaths = 0, otherDeaths = 0;
  bool finishSeen = false, yesClicked = false;
  // Server: the client's player wears the skin of the colour it picked.
  int32_t otherColour = -1;
  bool otherSkinShown = false;
  // The single-player demo's script interface panel was seen during the match.
  bool demoPanelSeen = false;
  Screens screens;
  // The team sums the statistics table showed after the finish (-1: none).
  int32_t teamSums[2] = {-1, -1};
  // Own spawns, and those at a portal of its own team's room (a team match:
  // the server's player, of the first team, in room A; the client's in room B).
  int spawns = 0, spawnsHome = 0;
  bool alive = false;
};

// The colour the client picks on the lobby's Player page (the right arrow
// once: the second colour of its player type).
constexpr int32_t kClientColour = 1;

// The match from the first spawn to the exit box's Yes (see the top).
void PlayMatch(LobbyPacer& pacer, bool server, MatchResult& m, int seconds, const std::string& outputDir) {
  mpcheck::FireButton fire;
  Picture shown, ring[3];
  int waitFrames = 0, finishedFrames = -1, readAt = -1, boxAt = -1, text = INT_MIN;
  float finishedSeconds = 0, readSeconds = 0, panel = 0;
  bool promptDone = false, promptOk = false;
  // The statistics key during the match: pressed once alive (frame `tabAt`),
  // read for up to half a second of the session's clock, pressed again.
  int aliveFrames = 0, tabAt = -1, hideAt = -1;
  float tabSeconds = 0, tabPanel = 0;
  bool objectivesOpened = false;
  const float W = ScreenWidth, H = ScreenHeight;
  // The respawn prompt's left part, outside the exit box; its row.
  const Box prompt{(W / 2 - 110) / W, (H / 2 - 10) / H, 0.3f, (H / 2 - 10) / H + 28.0f / 768};
  const Box finished{0.5f, (H / 2 - 20) / H, 0.75f, (H / 2 - 20) / H + 24.0f / 768};
  for (int frame = 0; frame < seconds * FPS; ++frame) {
    CMultyplayer* s = g_Game.multiplayer;
    if (!s) break;
    m.players = std::max(m.players, Players());
    const int32_t state = s->GetState();
    CMPEntity* own = s->GetLocalEntity();
    CMPEntity* other = mpcheck::OtherPlayer(*s);
    if (own) m.ownFrags = own->frags, m.ownDeaths = own->deaths;
    if (other) m.otherFrags = other->frags, m.otherDeaths = other->deaths;
    // Where the player respawned (the run has no hero mover: the player's
    // place, which the respawn sets, not the hero person's).
    if (own && own->IsAlive() && !m.alive) {
      ++m.spawns;
      const float homeX[2][2] = {{200, 400}, {1100, 1300}}, homeZ[2] = {250, 500};
      for (int k = 0; k < 2; ++k) {
        const float dx = own->position.x - homeX[server ? 0 : 1][k], dz = own->position.z - homeZ[k];
        if (std::sqrt(dx * dx + dz * dz) < 30) {
          ++m.spawnsHome;
          break;
        }
      }
    }
    m.alive = own && own->IsAlive();
    // The client's skin as the server shows it: its person wears the texture
    // of its type in the colour it picked.
    if (server && other && other->entity && s->GetConfig()) {
      const Person* person = GetPerson(other->entity->GetPersIndex());
      const int skin = s->GetConfig()->GetSkinTexture(other->configIndex, other->colourIndex);
      m.otherColour = other->colourIndex;
      m.otherSkinShown = m.otherSkinShown || (person && skin != -1 && person->texture == skin);
    }
    // A line every 5 s on stderr: what the match does on this side.
    if (frame % (5 * FPS) == 0)
      std::fprintf(stderr, "kavel_mpcheck: %d s, state %d, own %s frags %d deaths %d, other %s\n", frame / FPS,
                   int(state), own ? (own->IsAlive() ? "alive" : "dead") : "none", own ? int(own->frags) : 0,
                   own ? int(own->deaths) : 0, other ? (other->IsAlive() ? "alive" : "dead") : "none");
    fire.pressed = false;
    Escape(false);
    Tab(false);
    if (GetScriptInterface() && GetScriptInterface()->FindElement("demo_panel")) m.demoPanelSeen = true;
    // The statistics during the match (the Tab key), in whatever state the
    // match is once it was pressed.
    if (promptDone && own && own->IsAlive() && ++aliveFrames == 15 && tabAt < 0) {
      Tab(true);
      tabAt = frame;
    } else if (tabAt >= 0 && hideAt < 0 && frame >= tabAt + 4 && state != CMultyplayer::FINISHED) {
      const Picture now = ReadPicture();
      tabPanel = std::max(tabPanel, StatisticsPanel(now));
      objectivesOpened = objectivesOpened || g_ObjectivesPanel.open;
      tabSeconds += FrameTime;
      if (tabPanel >= 0.7f || tabSeconds > 0.5f) {
        if (tabPanel < 0.7f)
          SavePicture(now, outputDir + (server ? "/mpcheck_server_tab.ppm" : "/mpcheck_client_tab.ppm"));
        Tab(true);  // hidden again
        hideAt = frame;
      }
    } else if (hideAt >= 0 && frame == hideAt + 3) {
      const MPScreenState* screens = s->Screens();
      objectivesOpened = objectivesOpened || g_ObjectivesPanel.open;
      if (objectivesOpened) std::fprintf(stderr, "kavel_mpcheck: Tab opened the objectives panel\n");
      m.screens.Check(tabPanel >= 0.7f && !objectivesOpened && screens && !screens->statsShown,
                      "statistics panel during the match", tabPanel);
    }
    MouseState.rgbButtons[0] = 0;
    MouseMove(0, 0);
    if (state == CMultyplayer::DEAD_WAITING && !promptDone) {
      // The prompt, then the same place with the exit box open (the key opens
      // and closes the box at most once per 0.5 s of the session).
      ++waitFrames;
      const MPScreenState* screens = s->Screens();
      if (waitFrames == 30) {
        shown = ReadPicture();
        Escape(true);
      } else if (waitFrames == 36) {
        const Picture hidden = ReadPicture();
        const int before = NearWhite(shown, prompt), after = NearWhite(hidden, prompt);
        promptOk = screens && screens->exitOpen && before >= after + 4;
        if (!promptOk) std::fprintf(stderr, "kavel_mpcheck: prompt texts %d, under the box %d\n", before, after);
      } else if (waitFrames == 66) {
        Escape(true);  // closed again
      } else if (waitFrames == 70) {
        m.screens.Check(promptOk && screens && !screens->exitOpen, "respawn prompt", float(promptOk));
        promptDone = true;
      }
    } else if (state == CMultyplayer::DEAD_WAITING) {
      fire.Set((frame / 3) % 2 == 0);  // Fire to respawn
    } else if (state == CMultyplayer::FINISHED) {
      m.finishSeen = true;
      // The sums the table showed (the most: the server's table loses the
      // client's row once the client has left by its Yes).
      if (const MPScreenState* screens = s->Screens())
        for (int t = 0; t < 2; ++t) m.teamSums[t] = std::max(m.teamSums[t], screens->shownTeamSums[t]);
      fire.Set(false);
      if (++finishedFrames > 0) finishedSeconds += FrameTime;
      // When to read back, by the session's own clock (the frame time it
      // counts the finish's 5 s with), not by frames: the client once its
      // table shows its five frags (the server's counts come every second),
      // 0.5 s after the finish at the earliest and 2.5 s at the latest; the
      // server once the client has left by its Yes, or 3 s after the finish.
      // Either has 1.5 s left for its few frames to the Yes, however slow.
      if (readAt < 0 && (server ? Players() < 2 || finishedSeconds >= 3.0f
                                : (m.ownFrags >= 5 && finishedSeconds >= 0.5f) || finishedSeconds >= 2.5f))
        readAt = finishedFrames;
      // The statistics panel and "MATCH FINISHED" are read for up to half a
      // second of the session's clock from then: the first frame that shows
      // both counts (a flash or a body passing behind the half-clear panel can
      // hide its frame in one frame, not in all). Then the exit box opens.
      if (readAt >= 0 && boxAt < 0) {
        const Picture now = ReadPicture();
        panel = std::max(panel, StatisticsPanel(now));
        text = std::max(text, NearWhite(now, finished) - NearWhite(ring[0], finished));
        readSeconds += FrameTime;
        if ((panel >= 0.7f && text >= 4) || readSeconds > 0.5f) {
          m.screens.Check(panel >= 0.7f, "statistics panel", panel);
          m.screens.Check(text >= 4, "\"MATCH FINISHED\" text", float(text));
          if (panel < 0.7f || text < 4)
            SavePicture(now, outputDir + (server ? "/mpcheck_server_finish.ppm" : "/mpcheck_client_finish.ppm"));
          Escape(true);  // the exit box opens
          boxAt = finishedFrames;
        }
      }
      const int at = boxAt < 0 ? INT32_MAX - 8 : boxAt;
      if (finishedFrames == at + 1) {
        MouseMove(-100000, -100000);
      } else if (finishedFrames == at + 2) {
        MouseMove(int(0.57f * W), int(0.565f * H));
      } else if (finishedFrames == at + 5) {
        const Picture box = ReadPicture();
        const float back = Dark(box, Box{0.42f, 0.42f, 0.5f, 0.5f});
        // The lit Yes is a warm (amber) button with its word in dark ink.
        const float yes = Warm(box, Box{0.56f, 0.56f, 0.595f, 0.585f});
        m.screens.Check(back >= 0.8f && yes >= 0.5f, "exit box with Yes lit", std::min(back, yes));
        MouseState.rgbButtons[0] = 0x80;  // Yes clicked
        m.yesClicked = true;
      } else if (finishedFrames > at + 5) {
        break;
      }
    } else if (promptDone && own && own->IsAlive()) {
      // The server's player walks to the room's middle after each spawn; the
      // client's to the armour beside it, from where it holds Fire at the
      // server's player once that stands in the middle.
      Person* hero = GetPerson(MainHeroIndex);
      const Vec3 spot = server ? kMiddle : kArmour;
      const Vec3 d = hero ? spot - hero->position : Vec3(0, 0, 0);
      const Person* target =
          other && other->IsAlive() && other->entity ? GetPerson(other->entity->GetPersIndex()) : nullptr;
      fire.Set(false);
      if (hero && std::sqrt(d.x * d.x + d.z * d.z) > 10) {
        g_ViewAngles.yaw = std::atan2(d.x, d.z);
        mpcheck::Step(g_ViewAngles.yaw);
      } else if (hero && target && !server) {
        const Vec3 t = kMiddle - target->position;
        mpcheck::AimAt(*hero, *target);
        fire.Set(std::sqrt(t.x * t.x + t.z * t.z) < 60);
      }
    } else {
      fire.Set(false);
    }
    if (state != CMultyplayer::FINISHED) {
      ring[0] = std::move(ring[1]);
      ring[1] = std::move(ring[2]);
      ring[2] = ReadPicture();
    }
    pacer.Frame();
  }
  pacer.Frame();
  MouseState.rgbButtons[0] = 0;
  Escape(false);
  Tab(false);
}

}  // namespace

int RunLobbyCheck(bool server, const std::string& logPath, const std::string& outputDir, bool teams) {
  const char* const scenario = teams ? "tdm" : "lobby";
  const std::string level = teams ? "demo_tdm.txt" : "demo_dm.txt";
  LobbyPacer pacer;
  // The check's game reads no settings file: Tab is bound to action 31 as the
  // demo's default settings bind it.
  ActionKeyTable[31] = KEY_TAB;
  MenuPageNumber = MENU_PAGE_MAIN;
  pacer.Frames(5);
  Click(pacer, 600, 360);  // the main menu's multiplayer item
  const bool inLobby = MenuPageNumber == MENU_PAGE_LOBBY;
  if (!server) {
    // The Player page: the right arrow picks the next colour; then back to the
    // Join page, whose search starts again.
    Click(pacer, 440, 78);
    if (teams) Click(pacer, 512, 311);  // the second player type (its row 701)
    Click(pacer, 867, 600);
    Click(pacer, 733, 78);
  }
  const int32_t picked = g_MPLobbySettings.colourIndex;
  bool started = false;
  if (server) {
    Click(pacer, 146, 78);  // the Create game tab
    if (teams) Click(pacer, 512, 308);  // team deathmatch (item 410)
    int row = -1;
    for (uint32_t k = 0; k < FileTableCount; ++k)
      if (std::strstr(FileTable[k].name, level.c_str())) row = int(k);
    if (row >= 0) Click(pacer, 150, 210 + 20.8f * float(row) + 8);
    Click(pacer, 590, 355);  // the frag limit text
    for (uint8_t c : {uint8_t(8), uint8_t(8), uint8_t(8), uint8_t('5'), uint8_t(13)}) {
      Char(c);
      pacer.Frame();
    }
    pacer.Frames(2);
    Click(pacer, 560, 709);  // Start
    started = g_Game.multiplayer && g_Game.multiplayer->IsServer();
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
  }
  MatchResult m;
  if (started) PlayMatch(pacer, server, m, 200, outputDir);
  // The session's end leaves the lobby on its Join page.
  pacer.Frames(FPS);
  const Picture page = ReadPicture();
  const float back = Shows(page, Box{0.02f, 0.4f, 0.06f, 0.6f}, 0x0F2819);
  const float panel = Shows(page, Box{0.3f, 0.75f, 0.45f, 0.85f}, 0x1E462D);
  m.screens.Check(MenuPageNumber == MENU_PAGE_LOBBY && LobbyPage == 4 && back >= 0.9f && panel >= 0.9f, "Join page",
                  std::min(back, panel));
  const std::string log = TestDir::Read(logPath);
  const bool ended = m.yesClicked && Occurrences(log, "Multyplayer destroy End") >= 1 && MenuPageNumber == MENU_PAGE_LOBBY;
  // The arena: its run script said it is one, and none of the single-player
  // set-up was made (the handheld's hint, the script interface's panel).
  const bool clean = Occurrences(log, "run script: multiplayer arena [mplayer/" + level + "]") >= 1 &&
                     Occurrences(log, "demo handheld hint made") == 0 && !m.demoPanelSeen;
  const bool sumsShown = !teams || (m.teamSums[0] == 0 && m.teamSums[1] == 5 && m.spawns > 0 &&
                                     m.spawnsHome == m.spawns);
  const bool ok = ended && started && clean && m.screens.good == Screens::ALL && sumsShown &&
                  (server ? m.otherSkinShown && m.otherColour == kClientColour : picked == kClientColour);
  const std::string sums =
      teams ? "team sums " + std::to_string(m.teamSums[0]) + "/" + std::to_string(m.teamSums[1]) + ", spawns home " +
                  (m.spawns > 0 && m.spawnsHome == m.spawns ? "yes" : "no") + " (" + std::to_string(m.spawnsHome) +
                  "/" + std::to_string(m.spawns) + "), "
            : "";
  if (server) {
    const char* reason = Occurrences(log, "Team eFinishReason = FRAGS_OUT [5][5]")       ? "team FRAGS_OUT"
                         : Occurrences(log, "eFinishReason = FRAGS_OUT [5][5]") ? "FRAGS_OUT"
                         : Occurrences(log, "eFinishReason = TIME_OUT")      ? "TIME_OUT"
                                                                        : "none";
    std::printf("mpcheck server %s log: SetMatchTimeLimit [1800.000000] %s\n", scenario,
                Occurrences(log, "SetMatchTimeLimit [1800.000000]") ? "found" : "missing");
    std::printf("mpcheck server %s: %s, players %zu, client frags %d, own deaths %d, finish %s, client colour %d %s, "
                "%sscreens %d/%d, arena %s, %s\n",
                scenario, inLobby && started ? "started by the lobby" : "not started", m.players, int(m.otherFrags),
                int(m.ownDeaths), reason, int(m.otherColour), m.otherSkinShown ? "shown" : "not shown", sums.c_str(),
                m.screens.good, Screens::ALL, clean ? "clean" : "not clean", ended ? "ended" : "running");
  } else {
    std::printf("mpcheck client %s: %s, colour %d picked, own frags %d, server deaths %d, finish %s, "
                "%sscreens %d/%d, arena %s, %s\n",
                scenario, inLobby && started ? "joined by the lobby" : "not joined", int(picked), int(m.ownFrags),
                int(m.otherDeaths), m.finishSeen ? "seen" : "not seen", sums.c_str(), m.screens.good, Screens::ALL,
                clean ? "clean" : "not clean", ended ? "ended" : "running");
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}
