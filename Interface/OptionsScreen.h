#pragma once
// The options screen (menu page 5): five pages of controls over the game
// configuration (Misc/GameConfig.h) and the key map. Pages 0-2 hold the
// key-binding rows (page 0 also the mouse), 3 the graphics, 4 the sound. Two
// layouts of the same pages: the full-screen one (any game mode but 0, the
// front end's) and a panel over the main menu (game mode 0).
//
// Pages 3 and 4 write the configuration every frame (gamma and the music take
// effect while the screen is open); the mouse settings and the key rows work
// on copies that only OK commits; Cancel puts back five values saved at the
// opening (the volumes, music on and gamma); Escape applies the options and
// leaves, committing nothing. The controls are entries of fixed tables rebuilt
// when the page changes; every frame each takes its click and draws itself.
// Main thread only, inside the frame's 2D pass; nothing allocated per frame.
#include <cstdint>
#include <vector>

#include "Interface/KeyBindingRow.h"
#include "Interface/MainMenu.h"
#include "Platform/D3D/D3D9Types.h"

// The check-box table is the one the new-game page uses (MenuCheckBoxes):
// active = used, checked = the value, bound = the setting, id = the label's
// line of "txt/system.txt".
using OptionCheckbox = MenuCheckBox;
inline OptionCheckbox* OptionCheckboxes() { return MenuCheckBoxes; }

struct OptionSlider {
  uint8_t used = 0;
  uint32_t max = 0;
  int32_t value = 0;
  int32_t* setting = nullptr;
  float x = 0, y = 0;      // screen pixels, the top-left corner
  float dragStart = 0;     // x + 20
  int32_t text = 0;        // label: line of "txt/system.txt"
};
constexpr int OPTION_SLIDERS = 8;
extern OptionSlider OptionSliders[OPTION_SLIDERS];

// The page shown; kept between openings (0 at start).
extern int32_t OptionsPage;
// The mouse settings' working copies: the sensitivity x 10000 (rounded) and
// the invert flag.
extern int32_t OptionsSensitivityCopy, OptionsInvertCopy;
struct OptionsBackupValues {
  int32_t effectsVolume, ambientVolume, musicVolume, musicOn, gamma;
};
extern OptionsBackupValues OptionsBackup;

// The layout whose geometry the controls use.
enum OptionsLayout : int32_t { OPTIONS_FULL_SCREEN = 0, OPTIONS_PANEL = 1 };
extern int32_t OptionsLayoutShown;

// The slider ranges the pages give (the shadow quality runs 0-3, the sizes
// the shadow targets have; a 4 would be refused by the configuration reader).
constexpr uint32_t OPTIONS_SHADOW_QUALITY_MAX = 3;

void ClearOptionControls();
// Adds into the first free entry (design units; nothing when the table is full).
void AddOptionCheckbox(float x, float y, float width, float height, int32_t* setting, uint8_t enabled, int32_t text);
void AddOptionSlider(float x, float y, uint32_t max, int32_t* setting, int32_t text);
// Rebuild the controls of OptionsPage (a page outside 0-4 builds nothing).
void BuildOptionsPage();
void BuildOptionsPanelPage();
// One frame of input and drawing of every control in use; on page 4 then the
// music follows its settings.
void DrawOptionControls();

void OpenOptionsScreen();
void OpenOptionsPanel();
void UpdateOptionsScreen();
void UpdateOptionsPanel();
// Main-menu item 53: the layout of the game mode.
void OpenOptions();
// Menu page 5's frame.
void UpdateOptions();
// Escape on the options page: the options are applied, nothing committed.
void EscapeOptions();

// The menu pulse: the current alpha in the top byte (other bits 0).
uint32_t MenuPulseAlpha();

// The mouse sensitivity as the slider shows it (x 10000, rounded) and back.
int32_t SensitivitySliderValue(float sensitivity);
float SensitivityOfSliderValue(int32_t value);

// The screen rectangles that the current page's controls draw into: each check
// box and its label, each slider's bar and label, each key row's label and key
// name (a text's rectangle is its width by the font's row height), in the
// layout shown. A page at any screen size keeps them apart.
struct OptionsBox {
  RECT r;
  int32_t text;      // the control's line of "txt/system.txt"
  const char* part;  // "check box", "slider label", "key name", ...
};
std::vector<OptionsBox> OptionsPageBoxes();
