/*
 * Draws what a player sees over a running multiplayer session: the text for the current state, the
 * match clock, the frag table, the exit box and the kill messages. InitUI loads the fonts and
 * builds the message list into one MPScreenState, and UpdateUI then reads and changes that state
 * each frame. Most text is queued through the script interface, while the connecting and
 * server-full texts go directly to a font. A negative font slot makes either path draw nothing.
 * Sprites for the table and the exit box are created once, on first need, and afterwards only
 * shown, moved or hidden.
 */
#include "Network/Session/MPScreens.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstring>

#include "App/Input.h"
#include "Boxes/Profiler/profilerManager.h"
#include "Control/GameMgr.h"
#include "Hero/HeroScripts.h"
#include "Hero/HeroState.h"
#include "Interface/Menus.h"
#include "Misc/HeroActionBlock.h"
#include "Misc/HeroRecords.h"
#include "Misc/Services.h"
#include "Network/Peer.h"
#include "Network/Session/Lobby.h"
#include "Network/Session/MPConfig.h"
#include "Network/Session/MPEntity.h"
#include "Network/Session/Multyplayer.h"
#include "Network/Session/NetRules.h"
#include "Network/Session/NetworkObjectsManager.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "ScriptInterface/SIFunctions.h"
#include "ScriptInterface/SIManager.h"
#include "load3d/LoadingScreen.h"

namespace {

constexpr const char* SCREEN_FONT = "metro1.ttf";
constexpr uint32_t TEXT_COLOUR = 0xFFFFFFFFu;  // the queue's -1

// Layout numbers are written for a 1024 by 768 screen and multiplied by these factors: at a width
// of 2048, SX is 2 and a column at 50 lands on pixel 100.
float SX() { return ScreenWidth / 1024.0f; }
float SY() { return ScreenHeight / 768.0f; }

void Queue(int font, float x, float y, const std::string& text) {
  ScripInterfaceManager* si = GetScriptInterface();
  // The sign test must precede the cast below, which would turn -1 into font 255.
  if (!si || font < 0) return;
  si->QueueNarrowText(uint8_t(font), x, y, text, TEXT_COLOUR, 0);
}

// The connecting and server-full texts go straight to the font.
void DrawDirect(int font, float x, float y, const std::string& text) {
  if (font < 0 || font >= GAME_FONTS || !GameFonts[font]) return;
  // Each byte becomes one UTF-16 unit, which is right only for plain ASCII such as the literals
  // passed here.
  std::u16string w(text.begin(), text.end());
  GameFonts[font]->DrawTextW(x, y, TEXT_COLOUR, w.c_str(), 128);
}

}  // namespace

// ---- the kill messages ----

void MPMessageList::Add(const std::string& text) {
  Message m;
  m.text = text;
  m.timer.updateOnQuery = true;
  m.timer.Start(MESSAGE_SECONDS);
  m.timer.active = true;
  m_Messages.push_back(std::move(m));
}

// Removal keeps the remaining order, so the newest message stays at the back, where Visible
// expects it.
void MPMessageList::DropExpired() {
  m_Messages.erase(std::remove_if(m_Messages.begin(), m_Messages.end(), [](Message& m) { return m.timer.IsExpired(); }),
                   m_Messages.end());
}

std::vector<std::string> MPMessageList::Visible() {
  DropExpired();
  std::vector<std::string> out;
  // Walks from the newest backwards: with 12 live messages and m_Lines at 10 it returns indices 11
  // down to 2.
  for (int i = 0; i < m_Lines && size_t(i) < m_Messages.size(); ++i)
    out.push_back(m_Messages[m_Messages.size() - 1 - size_t(i)].text);
  return out;
}

void MPMessageList::Draw() {
  const std::vector<std::string> shown = Visible();
  // The newest line sits at m_Y and each older one 20 pixels higher.
  for (size_t i = 0; i < shown.size(); ++i) Queue(m_Font, m_X, m_Y - 20.0f * float(i), shown[i]);
}

// ---- helpers ----

int ConnectingDotCount(float dt) {
  // The counter lives in statics, so all callers share one animation. The timer is tested before
  // dt is taken off, so a call adds at most one dot however long the frame was. With dt at 0.06
  // the first two calls return 0 and the third returns 1; after 40 the count wraps to 0.
  static float timer = 0.1f;
  static int count = 0;
  if (timer < 0) {
    timer = 0.1f;
    if (++count > 40) count = 0;
  }
  timer -= dt;
  return count;
}

std::string MatchClockText(float timeLeft) {
  // A negative remainder shows as 00:00. Fractions are cut, not rounded: 125.7 gives 2 minutes and
  // 5 seconds, "02:05".
  const float t = std::max(0.0f, timeLeft);
  const int minutes = int(t / 60.0f);
  const int seconds = int(t - float(minutes) * 60.0f);
  char text[48];
  std::snprintf(text, sizeof text, "Time left %02i:%02i", minutes, seconds);
  return text;
}

// ---- the session's screens ----

void CMultyplayer::InitUI() {
  if (!m_pScreens) m_pScreens = std::make_unique<MPScreenState>();
  const float sx = SX(), sy = SY();
  // Rows are 32 layout units apart and 31 high, so neighbours never overlap: row 0 spans 264 to
  // 295 and row 1 starts at 296.
  if (m_pConfig)
    for (size_t i = 0; i < m_pConfig->Players().size(); ++i)
      SetMenuItemRect(700 + int(i), int32_t(500 * sx), int32_t((264 + 32 * float(i)) * sy), int32_t(524 * sx),
                      int32_t((295 + 32 * float(i)) * sy));
  MPScreenState& s = *m_pScreens;
  if (RenderDevice) {
    s.fontA = addGameFont(SCREEN_FONT, 28, 0, 0);
    s.fontB = addGameFont(SCREEN_FONT, 28, 0, 0);
    s.fontC = addGameFont(SCREEN_FONT, 14, 0, 0);
    s.fontD = addGameFont(SCREEN_FONT, 24, 0, 0);
  }
  // Built after the fonts because it is given fontC's slot. A repeated InitUI replaces the list
  // and drops the messages still in it.
  s.messages = std::make_unique<MPMessageList>(400 * sx, 700 * sy, 10, s.fontC);
}

// The sums are cleared here, so callers need not do it. Players with any other configIndex are
// left out, which also keeps the index within the two elements.
void SumTeamFrags(const NetworkObjectsManager& registry, int32_t sums[2]) {
  sums[0] = sums[1] = 0;
  for (const CMPEntity* p : registry.Players())
    if (p->configIndex == 0 || p->configIndex == 1) sums[p->configIndex] += p->frags;
}

bool CMultyplayer::IsTeamMatch() {
  // The server asks its rules; a client has only the map name to go by, compared in lower case so
  // that "_TDM" matches too.
  if (IsServer()) return m_pRules && m_pRules->GetGameMode() == 1;
  if (!GetNetwork()) return false;
  std::string map = GetNetwork()->GetInfo().GetMapName();
  std::transform(map.begin(), map.end(), map.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return map.find("_tdm") != std::string::npos;
}

void CMultyplayer::AddMessage(const std::string& text) {
  LOG_MSG(2, "Message: " + text);
  // Before the screens exist a message is only logged.
  if (m_pScreens && m_pScreens->messages) m_pScreens->messages->Add(text);
}

void CMultyplayer::DrawConnecting(float dt) {
  const int font = m_pScreens ? m_pScreens->fontD : -1;
  const float w = ScreenWidth, h = ScreenHeight;
  const float x = w / 2 - 80 * 1024 / w;
  DrawDirect(font, x, h / 2 - 20 * 768 / h, "Connecting to server");
  const int dots = ConnectingDotCount(dt);
  DrawDirect(font, x, h / 2, std::string(size_t(dots), '.'));
}

namespace {

// The players' rows; in a team match a row for each team's frag sum below them.
void DrawStatistics(MPScreenState& s, const NetworkObjectsManager* registry, bool teams) {
  if (s.fontC < 0 || !registry) return;
  siElementShow("netStatsBackground");
  const float sx = SX(), sy = SY();
  int i = 0;
  for (const CMPEntity* p : registry->Players()) {
    const float y = (40.0f + 16.0f * float(i++)) * sy;
    Queue(s.fontC, 50 * sx, y, p->name);
    Queue(s.fontC, 250 * sx, y, std::to_string(p->frags));
    Queue(s.fontC, 340 * sx, y, std::to_string(p->deaths));
  }
  if (!teams) return;
  int32_t sums[2] = {0, 0};
  SumTeamFrags(*registry, sums);
  for (int t = 0; t < 2; ++t) {
    // The pre-increment leaves one empty row above the teams: three players take offsets 40, 56
    // and 72, and the teams 104 and 120.
    const float y = (40.0f + 16.0f * float(++i)) * sy;
    Queue(s.fontC, 50 * sx, y, "Team " + std::to_string(t + 1));
    Queue(s.fontC, 250 * sx, y, std::to_string(sums[t]));
    s.shownTeamSums[t] = sums[t];
  }
}

// Called on every frame that shows the table; the flag makes the later calls return at once and
// also tells UpdateUI that there is an element to hide.
void CreateStatistics(MPScreenState& s) {
  if (s.statsCreated) return;
  s.statsCreated = true;
  addScriptSprite("netStatsBackgroundSprite", "TEXTURES/Interface/stats.dds", 0, 0, 512, 512);
  addStaticImage("netStatsBackground", "netStatsBackgroundSprite", "");
  siElementSetBlendType("netStatsBackground", 1);
  siElementSetPosition("netStatsBackground", 0, 0, 0.4f, 0.5f);
  siElementHide("netStatsBackground");
}

// HideExitMenu works from this list, so it must name the same elements as the rows in
// CreateExitMenu.
const char* const kExitElements[] = {"MainMenuExitBackground", "MainMenuExitCursor", "MainMenuYesExit",
                                     "MainMenuNoExit"};

void CreateExitMenu(MPScreenState& s) {
  if (s.exitCreated) return;
  s.exitCreated = true;
  struct Row {
    const char *element, *file;
    int l, t, r, b;
    // Screen fractions from 0 to 1, not pixels. The cursor row has none because UpdateUI places it
    // from the mouse.
    float pl, pt, pr, pb;
    bool positioned, onTop;
  } rows[] = {
      {"MainMenuExitBackground", "TEXTURES/Interface/multy_4.dds", 0, 0, 512, 210, 0.3f, 0.4f, 0.7f, 0.6f, true, false},
      {"MainMenuExitCursor", "TEXTURES/Interface/cursors/cursor_base.dds", 0, 0, 32, 32, 0, 0, 0, 0, false, true},
      {"MainMenuYesExit", "TEXTURES/Interface/multy_4.dds", 0, 211, 142, 251, 0.558f, 0.555f, 0.608f, 0.589f, true,
       false},
      {"MainMenuNoExit", "TEXTURES/Interface/multy_4.dds", 0, 251, 142, 291, 0.558f, 0.555f, 0.608f, 0.589f, true,
       false},
  };
  for (const Row& r : rows) {
    const std::string sprite = std::string(r.element) + "Sprite";
    addScriptSprite(sprite, r.file, r.l, r.t, r.r, r.b);
    addStaticImage(r.element, sprite, "");
    siElementSetBlendType(r.element, 1);
    if (r.positioned) siElementSetPosition(r.element, r.pl, r.pt, r.pr, r.pb);
    if (r.onTop) siElementSetOnTop(r.element, true);
    siElementHide(r.element);
  }
}

void HideExitMenu() {
  for (const char* e : kExitElements) siElementHide(e);
}

}  // namespace

void CMultyplayer::UpdateUI(float dt) {
  ProfileSample sample("CMultyplayer::UpdateUI");
  if (!m_pScreens) m_pScreens = std::make_unique<MPScreenState>();
  MPScreenState& s = *m_pScreens;
  const float w = ScreenWidth, h = ScreenHeight, sx = SX(), sy = SY();
  // Taken before the key handling below, so opening or closing the box affects the state texts
  // from the next frame.
  const bool exitOpen = s.exitOpen;
  switch (m_State) {
    case CONNECTING:
      DrawConnecting(dt);
      break;
    case DEAD_COUNTDOWN:
      if (!exitOpen) {
        char text[64];
        std::snprintf(text, sizeof text, "You are killed!!! Wait %d sec...", int(m_DeadCountdown));
        Queue(s.fontB, w / 2 - 110, h / 2 - 10, text);
      }
      break;
    case DEAD_WAITING:
      if (!exitOpen) Queue(s.fontA, w / 2 - 110, h / 2 - 10, "Click 'Fire' to respawn");
      break;
    case FINISHED:
      if (!exitOpen && m_pNetObjectsMgr) {
        Queue(s.fontD, w / 2, h / 2 - 20, "MATCH FINISHED");
        // Set again on each frame of this state while the box is closed, so the table key cannot
        // keep the final table hidden.
        s.statsShown = true;
        CreateStatistics(s);
        DrawStatistics(s, m_pNetObjectsMgr.get(), IsTeamMatch());
      }
      break;
    case CONNECTION_LOST:
      if (!exitOpen) Queue(s.fontD, w / 2, h / 2 - 20, "Connection to server lost");
      break;
    case SERVER_FULL:
      DrawDirect(s.fontD, w / 2 - 80 * 1024 / w, h / 2 - 20 * 768 / h, "Can't connect. Server full.");
      break;
    default:
      break;
  }
  // The match clock.
  if (GetScriptInterface() && s.fontB >= 0 && (!IsServer() || m_pRules)) {
    const float t = IsServer() ? m_pRules->GetTimeLeft() : m_TimeLeft;
    Queue(s.fontB, 750 * sx, 10 * sy, MatchClockText(t));
  }
  if (s.statsShown && m_pNetObjectsMgr) {
    CreateStatistics(s);
    DrawStatistics(s, m_pNetObjectsMgr.get(), IsTeamMatch());
  } else if (s.statsCreated) {
    siElementHide("netStatsBackground");
  }
  // Repeated each frame while the session draws; the Yes button and ReturnToLobbySearch turn the
  // menu's escape back on.
  heroscript::DisableMenuEscape(true);
  // Time since the box last opened or closed. The key works only after half a second, otherwise
  // holding it would flip the box on successive frames.
  s.exitKeyTimer += dt;
  const bool keyHeld = CallService(g_App.app.actionDown, 63);
  // Puts back the view saved on opening and clears the pending mouse movement, so moving the
  // pointer in the box does not turn the hero.
  const auto closeMenu = [&] {
    s.exitOpen = false;
    s.exitKeyTimer = 0;
    MainHeroRotationDisabled = 0;
    g_ViewAngles.yaw = s.savedYaw;
    g_ViewAngles.pitch = s.savedPitch;
    MouseState.lX = MouseState.lY = 0;
  };
  if (s.exitOpen && m_pNetObjectsMgr) {
    CreateExitMenu(s);
    // The hero neither strikes nor turns while the box is open.
    HeroActionBlockCounter = 1;
    MainHeroRotationDisabled = 1;
    if (keyHeld && s.exitKeyTimer > 0.5f) {
      closeMenu();
      HideExitMenu();
    } else {
      float x = w > 0 ? InterfaceMouseState.posX / w : 0, y = h > 0 ? InterfaceMouseState.posY / h : 0;
      // The cursor is 0.05 wide and 0.0625 high, so these limits (1 - 0.025 and 1 - 0.03125) keep
      // at least half of it on screen.
      x = std::min(x, 0.975f);
      y = std::min(y, 0.96875f);
      const bool click = MenuClicked() || InterfaceMouseState.button[0].click;
      // Both highlights are hidden first, then the hovered one is shown, so at most one is
      // visible. Both use the same rectangle.
      for (const char* e : {"MainMenuYesExit", "MainMenuNoExit"}) {
        siElementHide(e);
        siElementSetPosition(e, 0.55f, 0.552f, 0.66f, 0.591f);
      }
      // On a 1024 by 768 screen a pointer at 580, 430 gives about 0.566 and 0.560, which is inside
      // Yes. The gap from 0.6 to 0.62 belongs to neither button.
      if (x > 0.54f && x < 0.6f && y > 0.55f && y < 0.58f) {
        siElementShow("MainMenuYesExit");
        if (click) {
          HideExitMenu();
          closeMenu();
          RequestEnd();
          heroscript::DisableMenuEscape(false);
          LobbyPage = 4;
          LobbyPageSwitched = 1;
          // Leaves at once, so nothing below uses the screen state after RequestEnd.
          return;
        }
      } else if (x > 0.62f && x < 0.66f && y > 0.55f && y < 0.58f) {
        siElementShow("MainMenuNoExit");
        if (click) {
          HideExitMenu();
          closeMenu();
          return;
        }
      } else {
        siElementSetPosition("MainMenuExitCursor", x, y, x + 0.05f, y + 0.0625f);
        siElementShow("MainMenuExitCursor");
        siElementShow("MainMenuExitBackground");
      }
    }
  } else {
    // The elements exist only once the box has been created, hence the test.
    if (s.exitCreated) HideExitMenu();
    if (keyHeld && s.exitKeyTimer > 0.5f) {
      s.exitOpen = true;
      s.exitKeyTimer = 0;
      // Must be saved here, before the pointer is used in the box, because closeMenu restores
      // these angles.
      s.savedYaw = g_ViewAngles.yaw;
      s.savedPitch = g_ViewAngles.pitch;
      MouseState.lX = MouseState.lY = 0;
    }
  }
  // Comes after the table is drawn, so a toggle shows on the next frame.
  if (CallService(g_App.app.actionPressed, 31)) s.statsShown = !s.statsShown;
  if (s.messages) s.messages->Draw();
}

// Selects the same lobby page as the Yes button and also sets the menu page, without ending the
// session itself.
void CMultyplayer::ReturnToLobbySearch() {
  heroscript::DisableMenuEscape(false);
  LobbyPage = 4;
  LobbyPageSwitched = 1;
  MenuPageNumber = 4;
}
