#pragma once
// The hero HUDs of game modes 2, 3 and 4 and the help panel. Each is a
// singleton made by its accessor on first use; it builds its named sprites and
// elements once in the level's script interface (Interface/GameHud.h draws
// nothing itself for them: the interface draws the elements later in the
// frame) and every frame only shows, hides, moves and switches them and
// queues its numbers as texts of the frame. The elements belong to the script
// interface, which saves and restores them; a HUD built over restored elements
// finds its names taken (the interface logs it) and drives those.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

class CEntity;
class CRpgAb;
class CPlayerCarryAb;
class MutantAbilities;

// What the HUDs read of the hero this frame; a missing part is null.
struct HeroHudView {
  CEntity* player = nullptr;
  CRpgAb* rpg = nullptr;
  CPlayerCarryAb* carry = nullptr;
  MutantAbilities* abilities = nullptr;
  float hp = 0, maxHp = 0, armor = 0, maxArmor = 0;
  bool dead = false;  // CRpgAb::IsDead (never in a multiplayer game)
};
HeroHudView ReadHeroHud();
// The game clock's frame time.
float HudFrameTime();
// A font index as the HUDs keep it: the font file at `size`, or, when the game
// folder has no such file, the game's font ("font.ttf") at 1.5 x `size`, at
// least 14; a failure of both (-1) is 255, which draws with the start-up font 17.
uint8_t HudFont(const char* file, int32_t size);
uint8_t HudTextFont(uint8_t font);
// Four equal bytes of trunc(level), level 0..255.
uint32_t HudGrey(float level);

// Game mode 2: the help panel (a line of "txt/dialogs.txt" fading in, staying
// and fading out over 9 s in a frame near the bottom-left corner).
class HelpPanel {
 public:
  HelpPanel();
  void ShowLine(int32_t line);
  void Update();
  void Hide();
  // The panel's part of the hero state's file: the archive header, the timer
  // (float) and the line (int32). Load refuses (false, logged) a damaged part
  // or a timer outside 0..9 and leaves the panel empty.
  void Save(std::ostream& out) const;
  bool Load(std::istream& in);

  std::string element = "QV_HUD_help_background";
  int32_t line = -1;
  std::u16string text;
  float timer = 0;
};
HelpPanel* GetHelpPanel();
// The panel's sprite sheet made ahead of the panel (at the level load).
void PrepareHelpPanel();
void DeleteHelpPanel();

// Game mode 2 with the hero's ability set: life and energy bars, the four
// ability icons, the throw-power gauge.
class TavekHud {
 public:
  TavekHud();
  void Update();
  void Hide();
  uint32_t DeadScreenFade();

  std::string lifeBackground = "TavekHudLifeBackground", lifeBar = "tavekHudLifeBar",
              energyBar = "tavekHudEnergyBar", throwGauge = "QV_HUD_throw_divisions",
              abilitiesBackground = "TavekHudAbilitiesBackground", flashSpeedIcon = "tavekHudFlashSpeedIcon",
              madWaveIcon = "tavekHudMadWaveIcon", timeUpIcon = "tavekHudTimeUpIcon", xRayIcon = "tavekHudXRayIcon";
  float deadTimer = 0;
};
TavekHud* GetTavekHud();
// The HUD when it has been built, else null (nothing is built).
TavekHud* BuiltTavekHud();
void DeleteTavekHud();

// Game mode 2 without it: the weapon picture and its numbers, 24 life and 14
// armour divisions, the throw-power gauge.
class VoskelHud {
 public:
  VoskelHud();
  void Update();
  void Hide();
  uint32_t DeadScreenFade();

  std::string weapons = "QV_HUD_weapons", lifeBackground = "QV_HUD_life_background",
              throwGauge = "QV_HUD_throw_divisions";
  std::vector<std::string> lifeDivisions, armorDivisions;
  uint8_t smallFont = 255, largeFont = 255;
  float deadTimer = 0;

 private:
  void UpdateWeapon();
};
VoskelHud* GetVoskelHud();
VoskelHud* BuiltVoskelHud();
void DeleteVoskelHud();

// Both mode-2 HUDs' throw-power gauge: shown with the charge while the carry
// ability is not idle.
void UpdateThrowGauge(const std::string& gauge, const HeroHudView& hero);

// Game mode 3: weapon icon, names and magazines, ten life and ten light
// divisions; the low-health blur, heart beat and regeneration.
class QuillornHud {
 public:
  QuillornHud();
  void Update();
  void UpdateLowHealth(float dt);
  void Hide();
  uint32_t DeadScreenFade();

  struct WeaponEntry {
    std::string element;
    std::u16string text;
  };
  float regenDelay = 0;
  uint8_t aboveThreshold = 1;
  std::map<std::string, WeaponEntry> weapons;
  std::string iconBackground = "QuillornHudWeaponIconBackground", lifeBackground = "QuillorrnHudLifeBackground";
  std::vector<std::string> lifeDivisions, lightDivisions;
  uint8_t font = 255;
  int32_t heartSound = -1;
  uint8_t visible = 1;
  std::string iconBackgroundLeft = "QuillornHudWeaponIconBackgroundLeft";
  float deadTimer = 0;

 private:
  void StopHeart();
};
QuillornHud* GetQuillornHud();
void DeleteQuillornHud();
// The name a weapon selection (group, entry) shows in mode 3 ("" for none).
std::string QuillornWeaponName(int32_t group, int32_t entry);

// Game mode 4: life, stamina and light gauges of 20 steps and a one-frame
// message at the screen centre.
class HeroHudBars {
 public:
  HeroHudBars();
  void Update();
  void SetMessage(const std::u16string& message) { this->message = message; }
  // Builds the elements again in the level's current script interface when it
  // is not the one they were built in.
  void Build();

  std::string lifeBar = "TC_hud_life_bar", lightBackground = "TC_hud_light_background", light = "TC_hud_light",
              stamina = "TC_hud_stamina";
  std::u16string message;
  uint64_t builtIn = 0;  // the interface generation the elements were built in
};
HeroHudBars* GetHeroHudBars();
