// kavel_uicheck GAME_FOLDER screens: the in-game screens on the demo game.
//
// The demo level: the entry trigger's flag adds objective 1, whose text shows
// in the help line, and plays dialog line 1 (the subtitle band), weapon key 2 makes the plasma gun's
// person the hero (the change completes at once, so the strip closes in the
// frame that chose), the objectives
// tab shows the trigger's objective and the key bound to action 31 slides the
// panel out, the key bound to action 42 opens the map with its marker.
// levels/test/screens.txt: the pain zone lights the four edges at half
// strength, the blast of the crate on the hero's left lights the left edge
// and starts the red splat, the keypad page opens and five clicked tiles and
// the closing tile set flag 100, and the end of the run scrolls the credits.
// Each checked frame is kept as uicheck/NAME.bmp; the last line is
//   in-game screens: K/N shown
#include <SDL.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Entity/Ability/RpgAb.h"
#include "Entity/EntityManager.h"
#include "Interface/DamageIndicator.h"
#include "Interface/InGameTexts.h"
#include "Interface/Interface2D.h"
#include "Interface/MapScreen.h"
#include "Interface/Menus.h"
#include "Interface/ObjectivesPanel.h"
#include "LUA/ScriptSettings.h"
#include "Misc/GameConfig.h"
#include "Misc/HeroRecords.h"
#include "Misc/LevelFlags.h"
#include "Misc/SharedState.h"
#include "Platform/Input/DirectInput.h"
#include "Render/Camera.h"
#include "Render/FrameTiming.h"
#include "Render/RenderDevice.h"
#include "load3d/LoadingScreen.h"
#include "load3d/Objectives.h"
#include "persons/Persons.h"
#include "tests/interface/UiCheck.h"
#include "tools/WeaponSlots.h"

namespace {

constexpr int kObjectivesKey = SDL_SCANCODE_O, kMapKey = SDL_SCANCODE_M;

// The first frame a condition holds is recorded and kept; a check never seen
// is recorded as missing at the end.
// When the frame is kept it is read back and `picture`, when given, must find
// the screen where the layer puts it.
using PictureTest = std::function<bool(const UiPicture&)>;
struct Once {
  std::string name;
  PictureTest picture;
  bool done = false, due = false;
  std::string seenDetail;
  // What the frame's update changed (a trigger, a zone) is drawn by the next
  // frame: the frame after the one the state was seen in is kept.
  void Check(bool shown, const std::string& detail = std::string()) {
    if (done) return;
    if (!due) {
      if (shown) due = true, seenDetail = detail;
      return;
    }
    done = true;
    const std::string& d = seenDetail;
    UiKeepFrame(name);
    const UiPicture frame = UiReadFrame(name);
    const bool seen = !picture || (frame.width > 0 && picture(frame));
    UiRecord(name, seen, d + (picture ? (seen ? " (in the picture)" : " (not in the picture)") : ""));
  }
  void Finish() {
    if (!done) UiRecord(name, false);
  }
};

// Binds the actions as the options screen would: the objectives panel and the
// map to keys of their own.
void BindKeys() {
  ActionKeyTable[31] = DikFromSdlScancode(kObjectivesKey);
  ActionKeyTable[42] = DikFromSdlScancode(kMapKey);
}

// A key held for one frame at `frame`.
void Tap(int frame, int at, int scancode) {
  if (frame == at) UiKey(scancode, true);
  if (frame == at + 1) UiKey(scancode, false);
}

int R(uint32_t c) { return int(c >> 16 & 0xFF); }
int G(uint32_t c) { return int(c >> 8 & 0xFF); }
int B(uint32_t c) { return int(c & 0xFF); }
bool Light(uint32_t c) { return R(c) > 170 && G(c) > 170 && B(c) > 170; }
bool Red(uint32_t c, int by) { return R(c) > G(c) + by && R(c) > B(c) + by; }

std::string Num(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.1f", v);
  return b;
}

void DemoLevelChecks(std::vector<UiCheckResult>* results, const std::string& gameDir) {
  // The picture's own design scale (the game sets the screen size in the run).
  auto scale = [](const UiPicture& p) { return std::make_pair(p.width / 1024.0f, p.height / 768.0f); };
  // The help row between design x 412 and 653 from design y 660; the band at
  // the top; the panel (blue-grey) and the tab (blue) at design y 64; the red marker at its map point.
  Once help{"help", [&](const UiPicture& p) {
              const auto [sx, sy] = scale(p);
              return p.Any(int(412 * sx), int(660 * sy), int(653 * sx) + 1, int(660 * sy) + TextLineHeight, Light);
            }};
  Once subtitle{"subtitle", [&](const UiPicture& p) {
                  return p.Any(0, 0, p.width, g_DialogLine.lineCount * TextLineHeight, Light);
                }};
  Once weapon{"weapon_key_2"};
  Once tab{"objectives_tab", [&](const UiPicture& p) {
             const auto [sx, sy] = scale(p);
             const uint32_t c = p.At(int(5 * sx), int(364 * sy));
             return B(c) > R(c) + 40;
           }};
  Once panel{"objectives_panel", [&](const UiPicture& p) {
               // The objective's text, white, in the panel's first lines.
               const auto [sx, sy] = scale(p);
               return p.Any(0, int(64 * sy), int(300 * sx), int(64 * sy) + 3 * TextLineHeight, Light);
             }};
  Once map{"map"};
  float markerU = 0, markerV = 0;
  Once marker{"map_marker", [&](const UiPicture& p) {
                const auto [sx, sy] = scale(p);
                const int x = int(markerU * sx), y = int(markerV * sy);
                return p.Any(x - 12, y - 6, x + 12, y + 6, [](uint32_t c) { return Red(c, 50); });
              }};
  auto step = [&](int f) {
    if (f == 1) {
      BindKeys();
      GodMode = 1;
    }
    Tap(f, 60, SDL_SCANCODE_2);
    Tap(f, 120, kObjectivesKey);
    Tap(f, 170, kMapKey);
    Tap(f, 200, kMapKey);
  };
  auto after = [&](int f) {
    help.Check(g_Help.line[0].active && g_Help.line[0].text[0] != 0);
    subtitle.Check(g_DialogLine.active && g_DialogLine.text[0] != 0 && g_DialogLine.lineCount > 0,
                   "band " + std::to_string(g_DialogLine.lineCount * TextLineHeight) + " px at the top");
    const Person* hero = GetPerson(MainHeroIndex);
    weapon.Check(f > 60 && hero && g_WeaponSlots.currentGroup == 1 && !g_WeaponSlots.changing,
                 "tool " + std::to_string(hero ? hero->handSlots[2][0] : -1));
    tab.Check(f > 30 && g_Objectives.count > 0 && !g_ObjectivesPanel.open && g_ObjectivesPanel.blink &&
              InterfaceTextures[0] >= 0);
    const Objective& o = g_Objectives.records[0];
    panel.Check(g_ObjectivesPanel.open && !g_ObjectivesPanel.sliding && g_ObjectivesPanel.slide == 300 && o.seen,
                "objective " + std::to_string(o.text) + " seen");
    map.Check(MapScreenOpen && InterfaceTextures[MAP_SLOT_PICTURE] >= 0);
    float u = 0, v = 0;
    const bool placed = MapScreenOpen && MapMarkerPoint(g_Camera.eye.x, g_Camera.eye.z, &u, &v);
    markerU = u, markerV = v;
    marker.Check(placed && g_MapScreen.pulse > 0.7f && u >= 0 && u <= 1024 && v >= 0 && v <= 768, "marker at " + Num(u) + ", " + Num(v));
    if (f == 230) {
      for (Once* c : {&help, &subtitle, &weapon, &tab, &panel, &map, &marker}) c->Finish();
    }
  };
  if (!RunUiLevel(gameDir, "levels/demo.txt", 230, step, after, results)) results->push_back({"demo_level", false, "no run"});
}

// The keypad's entry: the cursor is walked to each tile's centre and clicked.
struct KeypadWalk {
  std::vector<int> tiles{301, 302, 303, 304, 305, 320};
  size_t next = 0;
  int clickFrame = -1;
  void Step(int f) {
    if (FullScreenLayoutKind != 3 || next >= tiles.size()) return;
    if (clickFrame == f - 1) {
      UiMouseButton(false);
      return;
    }
    const MenuItemRect& r = MenuItemRects[tiles[next]];
    const int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    const int dx = x - g_ViewAngles.cursorX, dy = y - g_ViewAngles.cursorY;
    if (dx == 0 && dy == 0) {
      UiMouseButton(true);
      clickFrame = f;
      ++next;
      return;
    }
    UiMouseMove(dx, dy);
  }
};

void ScreensLevelChecks(std::vector<UiCheckResult>* results, const std::string& gameDir) {
  // The edges' flashes are red; the keypad page is dark blue-grey; the credits
  // are light rows over the darkened menu picture.
  // (The flashes are judged by their state: under the splat's red and blur the
  // whole picture is red, but for the crosshair at its centre.)
  Once edges{"pain_edges"}, blast{"blast_left_edge"}, splat{"splat", [](const UiPicture& p) {
                                                                return Red(p.At(p.width / 2, p.height * 5 / 8), 20);
                                                              }};
  Once keypad{"keypad", [](const UiPicture& p) {
                const uint32_t c = p.At(p.width / 2, p.height / 6);
                return R(c) < 60 && G(c) < 60 && B(c) < 60;
              }};
  Once code{"keypad_code"};
  Once credits{"credits", [](const UiPicture& p) {
                 const uint32_t corner = p.At(2, 2);
                 return R(corner) < 80 && G(corner) < 80 && B(corner) < 80 && p.Any(0, 0, p.width, p.height, Light);
               }};
  KeypadWalk walk;
  auto level = [](int i) {
    const DamageFlash& d = g_DamageFlashes[i];
    return d.active ? int((1.0f - (g_FrameTiming.gameTime - d.hitTime) / 3.0f) * 255.0f) : 0;
  };
  auto step = [&](int f) {
    walk.Step(f);
    // The pain zone would kill the hero before the credits (and his dead
    // screen would open the menu): the check keeps him alive.
    if (CEntityManager* m = GetEntityManager())
      if (CEntity* player = m->GetPlayer())
        if (CRpgAb* rpg = player->Ability<CRpgAb>(SLOT_RPG))
          if (rpg->Param(RPG_HP).GetFloat() < 0.5f * rpg->Param(RPG_MAX_HP).GetFloat())
            rpg->SetParamFloat(RPG_HP, rpg->Param(RPG_MAX_HP).GetFloat());
  };
  auto after = [&](int f) {
    const int l0 = level(0), l1 = level(1), l2 = level(2), l3 = level(3);
    const std::string levels = std::to_string(l0) + " " + std::to_string(l1) + " " + std::to_string(l2) + " " +
                               std::to_string(l3);
    edges.Check(l0 >= 120 && l0 <= 128 && l1 == l0 && l2 == l0 && l3 == l0, "levels " + levels);
    blast.Check(f > 55 && l0 > 200 && l0 > l1 + 40, "levels " + levels);
    splat.Check(g_DamageSplat.active && g_DamageSplat.current >= 0, "picture " + std::to_string(g_DamageSplat.current));
    keypad.Check(FullScreenLayoutKind == 3 && InterfaceTextures[MENU_SLOT_PAGE] >= 0);
    code.Check(keypad.done && FullScreenLayoutKind == 0 && LevelFlags[100] == 1, "flag 100 set");
    int rows = 0;
    float top = ScreenHeight;
    for (uint32_t i = 0; i < g_Credits.rowCount; ++i)
      if (g_Credits.rows[i].active) ++rows, top = std::min(top, g_Credits.rows[i].y);
    credits.Check(MenuPageNumber == 6 && rows >= 3 && top < ScreenHeight - 60,
                  std::to_string(rows) + " rows of " + std::to_string(g_Credits.rowCount) + ", top " + Num(top));
    if (f == 760)
      for (Once* c : {&edges, &blast, &splat, &keypad, &code, &credits}) c->Finish();
  };
  if (!RunUiLevel(gameDir, "levels/test/screens.txt", 760, step, after, results))
    results->push_back({"screens_level", false, "no run"});
}

}  // namespace

int RunUiCheckScreens(const std::string& gameDir) {
  std::vector<UiCheckResult> results;
  DemoLevelChecks(&results, gameDir);
  ScreensLevelChecks(&results, gameDir);
  int shown = 0;
  for (const UiCheckResult& r : results) {
    std::printf("%s %s%s%s\n", r.shown ? "shown" : "MISSING", r.name.c_str(), r.detail.empty() ? "" : ": ",
                r.detail.c_str());
    shown += r.shown ? 1 : 0;
  }
  std::printf("in-game screens: %d/%d shown\n", shown, int(results.size()));
  return shown == int(results.size()) ? 0 : 1;
}
