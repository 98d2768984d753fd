// The keys the README gives the player, on the demo level with the demo's
// default settings, in this process: the game's own wiring and frame loop,
// each key pushed into the SDL queue and read through the key map, one
// thirtieth of a second a frame. Each row of the table names the README's
// words for the key (the README must still say them), the key, and what the
// game shows or does once it is pressed; the rows run one after the other in
// one game, each putting the game back as it found it. The start's handheld
// hint names the handheld's key in the README's words, and F9 before any
// quick save says so on the screen without building another game mode's HUD.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Corvath/Corvath.h"
#include "Effects/PostEffects.h"
#include "Entity/Ability/CarryAb.h"
#include "Entity/Ability/MoverAb.h"
#include "Entity/EntityManager.h"
#include "Hero/HeroView.h"
#include "Interface/InGameTexts.h"
#include "Interface/ObjectivesPanel.h"
#include "LUA/ScriptSettings.h"
#include "Misc/AiSwitch.h"
#include "Misc/Console.h"
#include "Misc/HeroRecords.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Misc/SharedState.h"
#include "PhysX/PhysX.h"
#include "Render/TextTables.h"
#include "ScriptInterface/SIFunctions.h"
#include "persons/NakModel.h"
#include "persons/Persons.h"
#include "tests/ScopedServices.h"
#include "tests/TestDir.h"
#include "tests/app/DemoKeys.h"
#include "tools/PlacedTools.h"
#include "tools/WeaponSlots.h"

#ifdef KAVEL_EXE
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The README's words run over line ends: compared with single spaces.
std::string OneLine(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n' || c == '\r') c = ' ';
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return out;
}

std::string Narrow(const char16_t* t) {
  std::string s;
  for (; t && *t; ++t) s += *t < 128 ? char(*t) : '?';
  return s;
}

// The help area's first line as the player reads it now.
std::string ShownHelp() { return g_Help.line[0].active ? Narrow(g_Help.line[0].text) : std::string(); }

CEntity* Player() { return GetEntityManager() ? GetEntityManager()->GetPlayer() : nullptr; }
CMoverAb* PlayerMover() { return Player() ? Player()->Ability<CMoverAb>(SLOT_MOVER) : nullptr; }

D3DXVECTOR3 Forward() { return D3DXVECTOR3(std::sin(g_ViewAngles.yaw), 0, std::cos(g_ViewAngles.yaw)); }
D3DXVECTOR3 Side() { return D3DXVECTOR3(std::cos(g_ViewAngles.yaw), 0, -std::sin(g_ViewAngles.yaw)); }
float Along(const D3DXVECTOR3& d, const D3DXVECTOR3& axis) { return d.x * axis.x + d.z * axis.z; }

// Room A's crate (the demo's dynamic crate), or null.
NxActor* Crate() {
  if (!g_Physics) return nullptr;
  for (size_t i = 0; i < g_NakModels.models.size(); ++i)
    if (std::string(g_NakModels.models[i].meshName) == "models/crate.msh" && i < g_Physics->m_modelBodies.size())
      return g_Physics->m_modelBodies[i].actor;
  return nullptr;
}

struct KeyCase {
  const char* readme;  // the README's words for the key
  SDL_Scancode key;
  int hold;                      // frames the key is held
  std::function<void()> before;  // sets the scene up and notes what it was
  std::function<bool()> done;    // what the README says, looked for from the press on
  // What puts the game back: a key pressed for a frame (through the key map
  // too), or else a call.
  SDL_Scancode undoKey = SDL_SCANCODE_UNKNOWN;
  std::function<void()> undo = nullptr;
  std::function<void()> aim = nullptr;  // every frame from the set-up until the key goes up
  int window = 60;                      // frames to look for it after the key went up
};

}  // namespace

TEST(DemoDefaultKeys, DefaultKeysDoWhatTheReadmeSays) {
  const std::string readme = OneLine(ReadFile(KAVEL_README));
  ASSERT_FALSE(readme.empty());
  TestDir dir;
  DemoFrameClock clock;
  ScopedServices services;
  OpenDemoGame(dir);
  ASSERT_FALSE(::testing::Test::HasFatalFailure());
  // A new player's folder: the demo's default settings, no quick save.
  std::filesystem::remove("saves/config.cfg");
  std::filesystem::remove_all("saves/save014");

  D3DXVECTOR3 at(0, 0, 0);
  float sideStep = 0;  // the left arrow's step along the side axis
  int32_t magazine = 0, placed = 0;
  uint8_t torch = 0;
  auto heroAt = [] { return D3DXVECTOR3(g_Hero.position); };
  auto group = [] { return g_WeaponSlots.changing ? -1 : g_WeaponSlots.currentGroup; };
  auto helpSays = [](const char* words) { return [words] { return ShownHelp().find(words) != std::string::npos; }; };
  const std::vector<KeyCase> cases = {
      {"F9 loads quickly", SDL_SCANCODE_F9, 1, nullptr,
       [] {
         // Before any quick save: said on the screen, in this mode's help line,
         // and no bars HUD (game mode 4's) put into this level's interface.
         return ShownHelp().find("no quick save") != std::string::npos &&
                !SIElementExists("TC_hud_light_background") && !SIElementExists("TC_hud_life_bar");
       }},
      {"the arrow keys walk", SDL_SCANCODE_UP, 15, [&] { at = heroAt(); },
       [&] { return Along(heroAt() - at, Forward()) > 20; }},
      {"the arrow keys walk", SDL_SCANCODE_DOWN, 15, [&] { at = heroAt(); },
       [&] { return Along(heroAt() - at, Forward()) < -20; }},
      {"and step sideways", SDL_SCANCODE_LEFT, 15, [&] { at = heroAt(); },
       [&] {
         sideStep = Along(heroAt() - at, Side());
         return std::fabs(sideStep) > 20;
       }},
      {"and step sideways", SDL_SCANCODE_RIGHT, 15, [&] { at = heroAt(); },
       [&] {
         const float s = Along(heroAt() - at, Side());
         return std::fabs(s) > 20 && s * sideStep < 0;
       }},
      {"Right Ctrl crouches", SDL_SCANCODE_RCTRL, 20, nullptr, [] { return g_Hero.crouchBlend > 0.5f; }},
      {"1 to 8", SDL_SCANCODE_2, 1, nullptr, [&] { return group() == 1; }},
      {"1 to 8", SDL_SCANCODE_1, 1, nullptr, [&] { return group() == 0; }},
      {"R reloads", SDL_SCANCODE_R, 1,
       [&] {
         WeaponSlot* s = CurrentSlot();
         ASSERT_TRUE(s && s->primaryReserve > 1);
         s->primaryMagazine = magazine = 1;
       },
       [&] { return CurrentSlot() && CurrentSlot()->primaryMagazine > magazine; }, SDL_SCANCODE_UNKNOWN, nullptr,
       nullptr, 150},
      {"Z zooms", SDL_SCANCODE_Z, 1, nullptr, [] { return g_HeroZoom.state == 1; }, SDL_SCANCODE_Z},
      {"Insert switches the flashlight", SDL_SCANCODE_INSERT, 1, [&] { torch = g_HeroView.flashlightOn; },
       [&] { return g_HeroView.flashlightOn != torch; }, SDL_SCANCODE_INSERT},
      {"G drops the weapon in hand", SDL_SCANCODE_G, 1,
       [&] { placed = g_PlacedTools.count(); }, [&] { return g_PlacedTools.count() > placed; }, SDL_SCANCODE_2,
       nullptr,
       // Level, into room A's open middle, with nothing within reach ahead.
       [] { LookAt(D3DXVECTOR3(g_Camera.eye.x + 400, g_Camera.eye.y, g_Camera.eye.z + 150)); }},
      {"Tab opens the objectives panel", SDL_SCANCODE_TAB, 1, nullptr, [] { return g_ObjectivesPanel.open != 0; },
       SDL_SCANCODE_TAB},
      {"M the map screen", SDL_SCANCODE_M, 1, nullptr, [] { return MapScreenOpen != 0; }, SDL_SCANCODE_M},
      {"Escape opens the menu", SDL_SCANCODE_ESCAPE, 1, nullptr, [] { return MenuPageNumber != 0; },
       SDL_SCANCODE_UNKNOWN, [] { CallService(g_App.control.setMenuState, 0); }},
      {"keypad Enter the handheld computer", SDL_SCANCODE_KP_ENTER, 1, nullptr,
       [] { return GetCorvath() && GetCorvath()->state == CorvathInterface::Open; }, SDL_SCANCODE_ESCAPE},
      {"keypad 8 the night vision", SDL_SCANCODE_KP_8, 1, nullptr, [] { return PostEffectRenderer.nightVis; },
       SDL_SCANCODE_KP_8},
      {"F5 saves", SDL_SCANCODE_F5, 1, nullptr,
       [&] { return helpSays("Game saved")() && std::filesystem::exists("saves/save014/last.sav"); }},
      {"F9 loads quickly", SDL_SCANCODE_F9, 1, nullptr, helpSays("Game loaded")},
      {"the grave key the console", SDL_SCANCODE_GRAVE, 1, nullptr, [] { return ConsoleOpen != 0; },
       SDL_SCANCODE_GRAVE},
      {"Enter uses", SDL_SCANCODE_RETURN, 2,
       [&] {
         // Room A's crate a metre and a half ahead, in view.
         NxActor* crate = Crate();
         ASSERT_TRUE(crate && PlayerMover());
         const NxVec3 c = crate->getGlobalPose().t;
         PlayerMover()->SetPosition(Vec3(c.x * 100 + 60, 0, c.z * 100 - 150));
       },
       [&] {
         CPlayerCarryAb* carry = Player() ? Player()->Ability<CPlayerCarryAb>(SLOT_CARRY) : nullptr;
         return carry && carry->state != 0;
       },
       SDL_SCANCODE_UNKNOWN, nullptr,
       [] {
         const NxVec3 c = Crate()->getGlobalPose().t;
         LookAt(D3DXVECTOR3(c.x * 100, c.y * 100, c.z * 100));
       }},
  };
  for (const KeyCase& c : cases) EXPECT_NE(readme.find(c.readme), std::string::npos) << "the README no longer says: " << c.readme;

  // Each row: set up, press four frames later, let go after its hold, look
  // until its window ends, put back, and ten frames' rest.
  enum Phase { kHint, kSetUp, kPress, kHeld, kLook, kRest, kEnd };
  Phase phase = kHint;
  size_t row = 0;
  int frame = 0, phaseFrame = 0;
  std::vector<int> doneAt(cases.size(), -1);
  DemoHintCloser hint;
  std::string hintText;
  auto observe = [&](std::function<void()> render) {
    return [&, render] {
      ++frame;
      if (frame == 1) GodMode = 1, DisableAI = 1;
      if (render) render();
      FixFrameTime();
      if (phase == kEnd) return;
      const KeyCase& c = cases[row];
      auto next = [&](Phase p) {
        phase = p;
        phaseFrame = frame;
      };
      switch (phase) {
        case kHint:
          // The first row (F9 without a quick save) is pressed under the hint.
          if (frame == 5) Key(c.key, true);
          if (frame == 6) Key(c.key, false);
          if (frame > 5 && doneAt[0] < 0 && c.done()) doneAt[0] = frame;
          if (hintText.empty() && siElementIsVisible("scripts/corvath/hint_handheld.txt") == 1) {
            static char16_t text[TEXT_BUFFER_CHARS];
            LoadTextById("scripts/corvath/hint_handheld.txt", 1, text);
            hintText = Narrow(text);
          }
          hint.Step(frame);
          if (hint.Closed() && frame > hint.closedFrame + 3) row = 1, next(kSetUp);
          break;
        case kSetUp:
          if (c.before) c.before();
          if (c.aim) c.aim();
          next(kPress);
          break;
        case kPress:
          if (c.aim) c.aim();
          if (frame - phaseFrame == 4) Key(c.key, true), next(kHeld);
          break;
        case kHeld:
          if (c.aim) c.aim();
          if (doneAt[row] < 0 && c.done()) doneAt[row] = frame;
          if (frame - phaseFrame >= c.hold) Key(c.key, false), next(kLook);
          break;
        case kLook:
          if (doneAt[row] < 0 && c.done()) doneAt[row] = frame;
          if (doneAt[row] >= 0 || frame - phaseFrame > c.window) {
            if (c.undoKey != SDL_SCANCODE_UNKNOWN) Key(c.undoKey, true);
            if (c.undo) c.undo();
            next(kRest);
          }
          break;
        case kRest: {
          if (frame == phaseFrame + 1 && c.undoKey != SDL_SCANCODE_UNKNOWN) Key(c.undoKey, false);
          // Rested, with the handheld closed again and no menu open.
          const bool settled = MenuPageNumber == 0 && (!GetCorvath() || GetCorvath()->IsClosed());
          if (frame - phaseFrame >= 10 && (settled || frame - phaseFrame > 120)) {
            if (++row == cases.size()) {
              next(kEnd);
              // Every row has been looked at: the 2400 frames are only the most it may take.
              EndDemoRunWithNextFrame();
            } else
              next(kSetUp);
          }
          break;
        }
        case kEnd: break;
      }
    };
  };
  g_App.render.render = observe(g_App.render.render);
  g_App.render.renderDeferred = observe(g_App.render.renderDeferred);
  const int code = RunDemoLevel(2400);
  delete g_LogMgr;
  g_LogMgr = nullptr;
  GodMode = DisableAI = 0;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(phase, kEnd) << "the rows did not all run; the last was: " << cases[row].readme;
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_GE(doneAt[i], 0) << "row " << i << ": " << cases[i].readme << " (" << SDL_GetScancodeName(cases[i].key)
                            << ")";
  // The hint at the start names the handheld's key as the README does.
  EXPECT_NE(hintText.find("keypad Enter opens it"), std::string::npos) << hintText;
}
#endif
