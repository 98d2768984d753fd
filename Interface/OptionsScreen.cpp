/*
 * Runs the options menu in two layouts, a full screen and a panel, over one set of controls.
 * Opening saves five settings, copies the key map and mouse settings, registers the layout's
 * images and click areas and builds the controls of OptionsPage. Each frame the update draws the
 * plates, takes tab clicks and runs the controls, which write their values through the pointers
 * they were built with. Pointers into GameConfig change the configuration at once; those into the
 * working copies wait for OK. The layouts share image and item ids, so each opening registers its
 * own.
 */
#include "Interface/OptionsScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "App/Input.h"
#include "Control/GameMgr.h"
#include "Interface/ApplyOptions.h"
#include "Interface/Menus.h"
#include "Misc/GameConfig.h"
#include "Misc/LogMgr.h"
#include "Misc/Services.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/Sprites.h"
#include "Render/TextureTables.h"
#include "Sound/Music.h"

OptionSlider OptionSliders[OPTION_SLIDERS];
int32_t OptionsPage = 0;
int32_t OptionsSensitivityCopy = 0, OptionsInvertCopy = 0;
OptionsBackupValues OptionsBackup{};
int32_t OptionsLayoutShown = OPTIONS_FULL_SCREEN;

namespace {

constexpr int kPanelSlot = 3;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kPanelHeading = 0xFFA8A67E;

// The gamma each layout last gave the display.
int32_t g_screenGamma = 0, g_panelGamma = 0;

// The geometry of a slider in a layout.
struct SliderGeometry {
  // All are x distances in design units. The increment button's edges, knobOffset and labelRight
  // count from the slider's left edge, dragWidth from dragStart, and knobTravel is the way the
  // knob moves between value 0 and the maximum.
  float incrementLeft, incrementRight, dragWidth, knobTravel, knobOffset, labelRight;
};
constexpr SliderGeometry kFullScreenSlider{213, 243, 183, 183, 23, 242};
constexpr SliderGeometry kPanelSlider{194, 224, 164, 134, 30, 220};

struct KeyRowEntry {
  // The action is the index of the WorkingKeyTable cell that the row edits, and the text is the
  // line of its label.
  int action, text;
};
// The key rows of pages 1 and 2 in each layout: both list every action a
// player binds (the panel has weapons 6-8 too, and page 2 of each the
// actions of the other's and the map screen, 42). The flashlight's row
// rebinds the action that switches it, 44 (action 12 switches nothing).
constexpr KeyRowEntry kPage1Full[] = {{6, 107},  {7, 108},  {15, 113}, {16, 130}, {17, 131}, {18, 132},
                                      {19, 133}, {20, 134}, {21, 135}, {22, 136}, {23, 137}, {34, 127}};
constexpr KeyRowEntry kPage1Panel[] = {{6, 107},  {7, 108},  {15, 113}, {16, 130}, {17, 131}, {18, 132},
                                       {19, 133}, {20, 134}, {21, 135}, {22, 136}, {23, 137}, {34, 127}};
constexpr KeyRowEntry kPage2Full[] = {{8, 109},  {44, 122}, {24, 216}, {25, 217},
                                      {26, 116}, {27, 117}, {49, 142}, {31, 143},
                                      {36, 126}, {42, 144}};
constexpr KeyRowEntry kPage2Panel[] = {{8, 109},  {44, 122}, {24, 216}, {25, 217}, {26, 116},
                                       {27, 117}, {36, 126}, {49, 142}, {31, 143}, {42, 144}};
constexpr KeyRowEntry kPage0[] = {{0, 101}, {1, 102}, {2, 103}, {3, 104}, {4, 105}, {5, 106}};

// A page-3 or page-4 control: a box or a slider over a configuration field.
struct SettingControl {
  // A slider runs from 0 to max, while a box takes no notice of max. The member pointer lets one
  // table serve both layouts, which differ only in the y they read.
  bool slider;
  int32_t GameConfigData::*field;
  uint32_t max;
  int32_t text;
  float fullY, panelY;
};
const SettingControl kGraphics[] = {
    {false, &GameConfigData::shadows, 1, 154, 220, 280},
    {false, &GameConfigData::objShadows, 1, 159, 252, 312},
    {false, &GameConfigData::smoothShadows, 1, 160, 284, 344},
    {true, &GameConfigData::shadingQuality, OPTIONS_SHADOW_QUALITY_MAX, 155, 348, 408},
    {false, &GameConfigData::textureDetail, 1, 158, 380, 440},
    {false, &GameConfigData::reflections, 1, 161, 412, 472},
    {false, &GameConfigData::sky, 1, 162, 444, 504},
    {false, &GameConfigData::grass, 1, 163, 476, 536},
    {false, &GameConfigData::vegetationAnimation, 1, 164, 508, 568},
    {true, &GameConfigData::gamma, 100, 157, 572, 632},
};
// Effects volume (offset 174), ambient volume (170), music volume, music on.
const SettingControl kSound[] = {
    {true, &GameConfigData::soundVolume, 100, 150, 220, 280},
    {true, &GameConfigData::effectsVolume, 100, 151, 284, 344},
    {true, &GameConfigData::musicVolume, 100, 152, 348, 408},
    {false, &GameConfigData::musicOn, 1, 153, 380, 440},
};

struct ImageRow {
  int id, left, top, width, height;
};
// The rectangles are texels of the page texture. 505 to 507 must stay in page order, because the
// update draws 505 + page; 413 and 414 are the highlights of OK and Cancel here.
constexpr ImageRow kScreenImages[] = {
    {500, 0, 0, 1024, 768},   {501, 670, 994, 24, 24}, {502, 640, 994, 24, 24},  {503, 392, 994, 242, 24},
    {504, 767, 994, 10, 24},  {505, 0, 876, 1024, 25}, {506, 0, 903, 1024, 25},  {507, 0, 930, 1024, 25},
    {508, 0, 784, 1024, 44},  {509, 0, 831, 1024, 44}, {413, 191, 992, 188, 32}, {414, 0, 992, 188, 32}};
// The panel's atlas ("textures/Interface/options_panel.dds"): the plates,
// headings and controls, and the decoration (208) and the highlighted OK (209)
// and Cancel (210) buttons.
constexpr ImageRow kPanelImages[] = {
    {500, 631, 139, 387, 71}, {508, 754, 213, 264, 39}, {410, 838, 349, 178, 27}, {411, 838, 411, 178, 27},
    {412, 838, 380, 178, 27}, {413, 838, 318, 178, 27}, {414, 838, 256, 178, 27}, {415, 838, 287, 178, 27},
    {501, 290, 368, 24, 24},  {502, 316, 368, 24, 24},  {503, 11, 368, 218, 24},  {504, 346, 368, 26, 24},
    {208, 0, 420, 360, 80},   {209, 400, 420, 160, 40}, {210, 580, 420, 160, 40}};

struct ItemRow {
  int id, left, top, right, bottom;
};
// Click areas in design units: 230 cancels, 231 confirms, 232 opens the graphics, 233 the sound,
// 234 the first key page, and 235 to 237 pages 0 to 2.
constexpr ItemRow kScreenItems[] = {{230, 780, 632, 972, 670}, {231, 580, 632, 770, 670}, {232, 53, 113, 305, 147},
                                    {233, 317, 113, 570, 147},  {234, 796, 113, 929, 147}, {235, 139, 165, 257, 183},
                                    {236, 458, 165, 554, 183},  {237, 750, 165, 835, 183}};
// The tabs keep the ids they have on the full screen, so RunTabs and RunSubPageItems serve both
// layouts; only OK (209) and Cancel (210) have ids of their own.
constexpr ItemRow kPanelItems[] = {{232, 104, 197, 130, 212}, {233, 52, 197, 78, 212},   {234, 155, 197, 182, 212},
                                   {235, 52, 251, 78, 268},   {236, 104, 251, 130, 268}, {237, 155, 251, 182, 268},
                                   {209, 80, 680, 240, 720},  {210, 260, 680, 420, 720}};

IDirect3DTexture9* ImageTexture(int id) {
  if (id < 0 || id >= MENU_IMAGE_COUNT) return nullptr;
  const int32_t slot = MenuImages[id].textureSlot;
  if (slot < 0 || slot >= INTERFACE_TEXTURE_SLOTS) return nullptr;
  const int32_t handle = InterfaceTextures[slot];
  if (handle < 0 || handle >= TEXTURE_SLOTS) return nullptr;
  return TextureSlots[handle].texture;
}

// An image at a design point, at design scale.
void DrawDesignImage(int id, float x, float y, uint8_t blend, uint32_t colour) {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  DrawMenuImage(id, x * sx, y * sy, blend, colour, sx, sy);
}

// The rectangles are stored in screen pixels, so the hit tests compare them with the cursor
// directly.
void SetItems(const ItemRow* rows, size_t n) {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  for (size_t i = 0; i < n; ++i)
    SetMenuItemRect(rows[i].id, int32_t(float(rows[i].left) * sx), int32_t(float(rows[i].top) * sy),
                    int32_t(float(rows[i].right) * sx), int32_t(float(rows[i].bottom) * sy));
}

bool ItemClicked(int id) { return MenuClicked() && MenuItemRects[id].Contains(MenuCursorX(), MenuCursorY()); }
bool ItemHovered(int id) { return MenuItemRects[id].Contains(MenuCursorX(), MenuCursorY()); }

void PlayMenu(int sound) { CallService(g_App.sound.playMenuSound, sound); }

void CenteredText(int32_t line, float left, float top, float right, uint32_t colour) {
  CGameFont* font = OptionsFont();
  if (!font) return;
  const float sx = DesignScaleX(), sy = DesignScaleY();
  const RECT r{int32_t(left * sx), int32_t(top * sy), int32_t(right * sx), int32_t((top + 24) * sy)};
  font->DrawTextCenteredW(colour, OptionsText(line), 128, 0, &r);
}

// The values are matched by position, not by name: soundVolume goes into the backup's
// effectsVolume and effectsVolume into its ambientVolume. RestoreBackup undoes exactly this
// pairing, so the two must change together.
void TakeBackup() {
  const GameConfigData& c = GameConfig;
  OptionsBackup = {c.soundVolume, c.effectsVolume, c.musicVolume, c.musicOn, c.gamma};
}

void RestoreBackup() {
  GameConfigData& c = GameConfig;
  c.soundVolume = OptionsBackup.effectsVolume;
  c.effectsVolume = OptionsBackup.ambientVolume;
  c.musicVolume = OptionsBackup.musicVolume;
  c.musicOn = OptionsBackup.musicOn;
  c.gamma = OptionsBackup.gamma;
}

void TakeWorkingCopies() {
  std::memcpy(WorkingKeyTable, ActionKeyTable, sizeof WorkingKeyTable);
  OptionsSensitivityCopy = SensitivitySliderValue(GameConfig.mouseSensitivity);
  // Any value but zero counts as inverted, and OK writes it back as 1.
  OptionsInvertCopy = GameConfig.mouseSetting2 != 0.0f ? 1 : 0;
}

void CommitWorkingCopies() {
  GameConfig.mouseSensitivity = SensitivityOfSliderValue(OptionsSensitivityCopy);
  GameConfig.mouseSetting2 = OptionsInvertCopy ? 1.0f : 0.0f;
  std::memcpy(ActionKeyTable, WorkingKeyTable, sizeof WorkingKeyTable);
}

// The backup has to come before the first frame of controls, since pages 3 and 4 overwrite the
// configuration on every frame. Clearing the tables drops the pointers of the last opening's
// controls.
void OpenCommon() {
  TakeBackup();
  ClearOptionControls();
  ResetOptionsTexts();
  ApplyOptions();
}

void BuildPage(bool panel) {
  const int32_t page = OptionsPage;
  // An unknown page returns before the clearing, so the controls already in the tables stay.
  if (page < 0 || page > 4) return;
  ClearOptionControls();
  GameConfigData& c = GameConfig;
  const float rowLeft = panel ? 32 : 100, rowRight = panel ? 360 : 900, rowTop = panel ? 280 : 220;
  // Rows lie 32 design units apart: the twelfth row of page 1 is at 220 + 11 * 32 = 572 on the
  // full screen and at 632 in the panel.
  auto rows = [&](const KeyRowEntry* e, size_t n) {
    for (size_t i = 0; i < n; ++i)
      AddKeyBindingRow(rowLeft, rowTop + 32.0f * float(i), rowRight, &WorkingKeyTable[e[i].action], 1, e[i].text, 1,
                       1, 16);
  };
  auto settings = [&](const SettingControl* s, size_t n, float x) {
    for (size_t i = 0; i < n; ++i) {
      const float y = panel ? s[i].panelY : s[i].fullY;
      if (s[i].slider)
        AddOptionSlider(x, y, s[i].max, &(c.*s[i].field), s[i].text);
      else
        AddOptionCheckbox(x, y, 24, 24, &(c.*s[i].field), 1, s[i].text);
    }
  };
  switch (page) {
    case 0:
      rows(kPage0, std::size(kPage0));
      // The range of 0 to 100 stands for a sensitivity of 0 to 0.01. A larger copy is cut to 100
      // by RunSlider as soon as page 0 is shown.
      AddOptionSlider(panel ? 40 : 350, 540, 100, &OptionsSensitivityCopy, 114);
      AddOptionCheckbox(panel ? 40 : 350, 572, 24, 24, &OptionsInvertCopy, 1, 115);
      break;
    case 1:
      if (panel)
        rows(kPage1Panel, std::size(kPage1Panel));
      else
        rows(kPage1Full, std::size(kPage1Full));
      break;
    case 2:
      if (panel)
        rows(kPage2Panel, std::size(kPage2Panel));
      else
        rows(kPage2Full, std::size(kPage2Full));
      break;
    case 3:
      settings(kGraphics, std::size(kGraphics), panel ? 40 : 350);
      break;
    case 4:
      settings(kSound, std::size(kSound), panel ? 60 : 350);
      break;
    default:
      break;
  }
}

void RunCheckbox(OptionCheckbox& b) {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  const float cx = float(MenuCursorX()), cy = float(MenuCursorY());
  // Only the box itself takes the click, edges included; the label beside it does not.
  if (b.enabled && MenuClicked() && b.x0 <= cx && cx <= b.x1 && b.y0 <= cy && cy <= b.y1) {
    if (b.checked) {
      b.checked = 0;
      PlayMenu(MENU_SOUND_UNTICK);
    } else {
      b.checked = 1;
      PlayMenu(MENU_SOUND_TICK);
    }
  }
  // The value is written on every frame, clicked or not, so a change made to the setting elsewhere
  // while the box is in use is overwritten. The same holds for the sliders.
  if (b.bound) *b.bound = int32_t(b.checked);
  DrawMenuImage(b.checked ? 502 : 501, b.x0, b.y0, SPRITE_BLEND_ALPHA, kWhite, sx, sy);
  if (CGameFont* font = OptionsFont()) {
    if (OptionsLayoutShown == OPTIONS_PANEL)
      font->DrawTextW(b.x0 + 32 * sx, b.y0 + 4 * sy, kWhite, OptionsText(b.id), 128);
    else
      font->DrawTextW(b.x0 + 32 * sx, b.y0 - 2 * sy, kWhite, OptionsText(b.id), 128);
  }
}

// The slider's geometry in screen pixels: the layout's constants (given for the
// 1024 x 768 grid) scaled with the screen, so that at small sizes the bar stays
// as high as its row and does not run into the control below it.
SliderGeometry ScaledSlider() {
  // The drag start is missing here because AddOptionSlider stores it, already scaled, in the
  // slider itself.
  const SliderGeometry& g = OptionsLayoutShown == OPTIONS_PANEL ? kPanelSlider : kFullScreenSlider;
  const float sx = DesignScaleX();
  return {g.incrementLeft * sx, g.incrementRight * sx, g.dragWidth * sx,
          g.knobTravel * sx,    g.knobOffset * sx,     g.labelRight * sx};
}

// How far above the slider its label starts: the layout's lift, or the font's
// line when that is taller (the font follows the screen's width, the rows its
// height, so on a wide screen the line outgrows the lift).
float SliderLift() {
  // With a vertical scale of 1 the full-screen lift is 24; a font line of 30 pixels raises it to
  // 30, so the label still ends above the bar.
  const float lift = OptionsLayoutShown == OPTIONS_PANEL ? 16 * DesignScaleY() : 24 * DesignScaleY();
  const CGameFont* font = OptionsFont();
  return font ? std::max(lift, font->RowHeight()) : lift;
}

// Takes the step buttons first, then the drag, then clamps, stores and draws, so the knob and the
// setting show this frame's input. A step needs a new click, while the drag follows the button for
// as long as it is held within the row.
void RunSlider(OptionSlider& s) {
  const SliderGeometry g = ScaledSlider();
  const float cx = float(MenuCursorX()), cy = float(MenuCursorY());
  const float sx = DesignScaleX(), sy = DesignScaleY();
  const bool rowHit = s.y <= cy && cy <= s.y + 24 * sy;
  if (MenuClicked() && rowHit) {
    if (s.x <= cx && cx <= s.x + 29 * sx) s.value -= 1;
    if (s.x + g.incrementLeft <= cx && cx <= s.x + g.incrementRight) s.value += 1;
  }
  const bool held = (MouseState.rgbButtons[0] & 0x80) != 0;
  if (held && rowHit && s.dragStart <= cx && cx <= s.dragStart + g.dragWidth) {
    int32_t h = int32_t(cx - s.dragStart);
    // The last pixel is held below the width, since h equal to the width would give max + 1.
    if (h > int32_t(g.dragWidth) - 1) h = int32_t(g.dragWidth) - 1;
    // Splits the bar into max + 1 equal parts so that both ends can be reached. With max 100 and a
    // width of 183, h = 91 gives 101 * 91 / 183 = 50 and h = 182 gives 100. The product is taken
    // in 64 bits so that a large max does not overflow.
    s.value = int32_t(int64_t(s.max + 1) * h / int64_t(g.dragWidth));
  }
  // The negative case must go first: as an unsigned number -1 is larger than max, and the next
  // test would send it to the top of the range.
  if (s.value < 0) s.value = 0;
  if (uint32_t(s.value) > s.max) s.value = int32_t(s.max);
  if (s.setting) *s.setting = s.value;
  DrawMenuImage(503, std::floor(s.x), std::floor(s.y), SPRITE_BLEND_ALPHA, kWhite, sx, sy);
  // A slider with max 0 has one value only; the test keeps the division from failing and leaves
  // the knob at its start.
  const float along = s.max ? float(s.value) / float(s.max) : 0.0f;
  // For example, at scale 1 on the full screen a slider at x 350 with value 50 of 100 has its knob
  // at 350 + 91.5 + 23 = 464.5, drawn at 464.
  DrawMenuImage(504, std::trunc(s.x + along * g.knobTravel + g.knobOffset), std::floor(s.y), SPRITE_BLEND_ALPHA,
                kWhite, sx, sy);
  if (CGameFont* font = OptionsFont()) {
    const float lift = SliderLift();
    const RECT r{int32_t(s.x), int32_t(s.y - lift), int32_t(s.x + g.labelRight), int32_t(s.y)};
    font->DrawTextCenteredW(kWhite, OptionsText(s.text), 128, 0, &r);
  }
}

// The music follows page 4's settings every frame.
void ApplyMusicSettings() {
  SetMusicVolume(GameConfig.musicVolume);
  SetAmbientMusicVolume(GameConfig.musicVolume);
  if (GameConfig.musicOn) {
    PlayMusic();
    PlayAmbientMusic();
  } else {
    StopMusic();
    StopAmbientMusic();
  }
}

// Hands the ramp to the display only when the gamma differs from the last one given, so an idle
// slider costs no call. The caller's variable starts at 0, so the first frame sets the ramp unless
// the gamma is 0.
void FollowGamma(int32_t& given) {
  if (GameConfig.gamma == given) return;
  SetDisplayGammaRamp(GameConfig.gamma);
  given = GameConfig.gamma;
}

// The saved values must be back in GameConfig before ApplyOptions reads it. The working copies are
// simply left uncommitted, and the next opening takes them afresh.
void Cancel() {
  LOG_MSG(2, "Options cancelled: volumes, music and gamma put back");
  MenuPageNumber = MENU_PAGE_MAIN;
  PlayMenu(MENU_SOUND_CANCEL);
  RestoreBackup();
  ApplyOptions();
}

void Ok() {
  LOG_MSG(2, "Options confirmed: the key map and the mouse settings taken");
  PlayMenu(MENU_SOUND_OK);
  // Commits before applying, so that ApplyOptions finds the new keys and mouse settings in place.
  CommitWorkingCopies();
  ApplyOptions();
  MenuPageNumber = MENU_PAGE_MAIN;
}

// The tabs of the page groups and the page change.
void RunTabs(int32_t shown, bool panel) {
  if (ItemClicked(232)) OptionsPage = 3;
  if (ItemClicked(233)) OptionsPage = 4;
  if (ItemClicked(234)) OptionsPage = 0;
  if (OptionsPage != shown) {
    PlayMenu(MENU_SOUND_HOVER);
    if (panel)
      BuildOptionsPanelPage();
    else
      BuildOptionsPage();
  }
}

void RunSubPageItems() {
  for (int item = 235; item <= 237; ++item)
    if (ItemClicked(item)) {
      // Items 235, 236 and 237 give pages 0, 1 and 2. The controls are not rebuilt here but in
      // RunTabs, which has to follow.
      OptionsPage = item - 235;
      PlayMenu(MENU_SOUND_HOVER);
    }
}

}  // namespace

// Rounds because a float seldom holds a decimal fraction exactly: 0.01 is stored slightly low and
// comes to 99.99999..., which truncation would turn into 99 instead of 100.
int32_t SensitivitySliderValue(float sensitivity) { return int32_t(std::lround(double(sensitivity) * 10000.0)); }
float SensitivityOfSliderValue(int32_t value) { return float(double(value) / 10000.0); }

void ClearOptionControls() {
  for (OptionCheckbox& b : MenuCheckBoxes) b = OptionCheckbox();
  // Dropping the flag is enough, since AddOptionSlider resets the whole entry when it takes it.
  for (OptionSlider& s : OptionSliders) s.used = 0;
  ClearKeyBindingRows();
}

void AddOptionCheckbox(float x, float y, float width, float height, int32_t* setting, uint8_t enabled, int32_t text) {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  for (OptionCheckbox& b : MenuCheckBoxes) {
    if (b.active) continue;
    b = OptionCheckbox();
    b.active = 1;
    b.enabled = enabled;
    // Only the low byte counts: a setting of 256 reads as unticked, and RunCheckbox then writes 0
    // back.
    b.checked = setting ? uint8_t(*setting & 0xFF) : 0;
    b.bound = setting;
    // The corners are fixed in pixels here, for the screen size at the time of the build.
    b.x0 = x * sx;
    b.y0 = y * sy;
    b.x1 = b.x0 + width * sx;
    b.y1 = b.y0 + height * sy;
    b.id = text;
    return;
  }
}

void AddOptionSlider(float x, float y, uint32_t max, int32_t* setting, int32_t text) {
  const float sx = DesignScaleX(), sy = DesignScaleY();
  for (OptionSlider& s : OptionSliders) {
    if (s.used) continue;
    s = OptionSlider();
    s.used = 1;
    s.max = max;
    // The setting is read once, at the build; from then on the slider's own value leads and is
    // written back. The setting must therefore be up to date before the page is built.
    s.value = setting ? *setting : 0;
    s.setting = setting;
    s.x = x * sx;
    s.y = y * sy;
    s.dragStart = s.x + 20 * sx;
    s.text = text;
    return;
  }
}

void BuildOptionsPage() {
  OptionsLayoutShown = OPTIONS_FULL_SCREEN;
  BuildPage(false);
}

void BuildOptionsPanelPage() {
  // The layout is set before the build because the run functions and OptionsPageBoxes choose their
  // geometry by it.
  OptionsLayoutShown = OPTIONS_PANEL;
  BuildPage(true);
}

void DrawOptionControls() {
  for (OptionCheckbox& b : MenuCheckBoxes)
    if (b.active) RunCheckbox(b);
  for (OptionSlider& s : OptionSliders)
    if (s.used) RunSlider(s);
  for (KeyBindingRow& r : KeyBindingRows)
    if (r.used) RunKeyBindingRow(r);
  // Comes after the controls, so that a volume or the music box changed in this frame is heard in
  // the same frame.
  if (OptionsPage == 4) ApplyMusicSettings();
}

void OpenOptionsScreen() {
  OpenCommon();
  if (RenderDevice)
    InterfaceTextures[MENU_SLOT_PAGE] =
        CreateMdlTexture("textures/Interface/options.dds", 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 0);
  for (const ImageRow& i : kScreenImages) SetMenuImage(i.id, MENU_SLOT_PAGE, i.left, i.top, i.width, i.height);
  // Must come before the build: on page 0 the slider and the box read the mouse copies when they
  // are added, and would otherwise start from the last opening's values and write them back.
  TakeWorkingCopies();
  SetItems(kScreenItems, std::size(kScreenItems));
  BuildOptionsPage();
}

void OpenOptionsPanel() {
  OpenCommon();
  // No other screen loads the panel's atlas: it goes into slot 3 with the
  // decoration and the two buttons' images and rectangles.
  if (InterfaceTextures[kPanelSlot] >= 0) ReleaseTextureSlot(InterfaceTextures[kPanelSlot]);
  // Marks the slot empty first, so that without a render device it does not keep the released
  // handle.
  InterfaceTextures[kPanelSlot] = -1;
  if (RenderDevice)
    InterfaceTextures[kPanelSlot] =
        CreateMdlTexture("textures/Interface/options_panel.dds", 0, 0, 0, D3DFMT_UNKNOWN, 0, 0, 0, 0);
  for (const ImageRow& i : kPanelImages) SetMenuImage(i.id, kPanelSlot, i.left, i.top, i.width, i.height);
  SetItems(kPanelItems, std::size(kPanelItems));
  for (int id : {209, 210}) {
    // Takes the rectangles that SetItems has just scaled, so these positions are in screen pixels
    // and are drawn with DrawMenuImage; DrawDesignImage would scale them a second time.
    MenuImages[id].x = MenuItemRects[id].left;
    MenuImages[id].y = MenuItemRects[id].top;
  }
  TakeWorkingCopies();
  BuildOptionsPanelPage();
}

void UpdateOptionsScreen() {
  // Rebuilds only the controls; the images and click areas stay as the last opening set them.
  if (OptionsLayoutShown != OPTIONS_FULL_SCREEN) BuildOptionsPage();
  DrawDesignImage(500, 0, 0, SPRITE_BLEND_NONE, kWhite);
  if (OptionsPage >= 0 && OptionsPage <= 2)
    DrawDesignImage(509, 0, 108, SPRITE_BLEND_ALPHA, kWhite);
  else if (OptionsPage == 4)
    DrawDesignImage(508, 0, 107, SPRITE_BLEND_ALPHA, kWhite);
  const int32_t shown = OptionsPage;
  if (shown >= 0 && shown <= 2) {
    DrawDesignImage(505 + shown, 0, 161, SPRITE_BLEND_ALPHA, kWhite);
    RunSubPageItems();
  }
  if (ItemHovered(230)) {
    DrawDesignImage(414, 779, 640, SPRITE_BLEND_NONE, kWhite);
    if (MenuClicked()) {
      Cancel();
      // Leaves before the controls run. They still hold the cancelled values and would write them
      // over the ones just put back.
      return;
    }
  }
  if (ItemHovered(231)) {
    DrawDesignImage(413, 578, 640, SPRITE_BLEND_NONE, kWhite);
    if (MenuClicked()) Ok();
  }
  RunTabs(shown, false);
  DrawOptionControls();
  FollowGamma(g_screenGamma);
}

void UpdateOptionsPanel() {
  if (OptionsLayoutShown != OPTIONS_PANEL) BuildOptionsPanelPage();
  const float sx = DesignScaleX(), sy = DesignScaleY();
  // The pulse supplies the alpha and the mask makes the colour white. It is read once and used
  // twice, because each call of MenuPulseAlpha moves the pulse on.
  const uint32_t pulse = MenuPulseAlpha() | 0x00FFFFFF;
  DrawDesignImage(400, 0, 0, SPRITE_BLEND_NONE, kWhite);
  DrawMenuImage(ITEM_OPTIONS, float(MenuImages[ITEM_OPTIONS].x), float(MenuImages[ITEM_OPTIONS].y),
                SPRITE_BLEND_ALPHA, pulse, sx, sy);
  DrawDesignImage(208, 450, 554, SPRITE_BLEND_ALPHA, kWhite);
  DrawDesignImage(500, 5, 107, SPRITE_BLEND_ALPHA, kWhite);
  CenteredText(128, 92, 131, 298, kWhite);
  DrawDesignImage(508, 25, 160, SPRITE_BLEND_ALPHA, kWhite);
  if (OptionsPage >= 0 && OptionsPage <= 2) {
    DrawDesignImage(412, 28, 190, SPRITE_BLEND_ALPHA, kWhite);
    CenteredText(100, 42, 172, 223, kPanelHeading);
  } else if (OptionsPage == 3) {
    DrawDesignImage(410, 28, 190, SPRITE_BLEND_ALPHA, kWhite);
    CenteredText(99, 42, 172, 223, kPanelHeading);
  } else if (OptionsPage == 4) {
    DrawDesignImage(411, 28, 190, SPRITE_BLEND_ALPHA, kWhite);
    CenteredText(98, 42, 172, 223, kPanelHeading);
  }
  const int32_t shown = OptionsPage;
  if (shown >= 0 && shown <= 2) {
    DrawDesignImage(508, 25, 215, SPRITE_BLEND_ALPHA, kWhite);
    DrawDesignImage(413 + shown, 28, 245, SPRITE_BLEND_ALPHA, kWhite);
    CenteredText(301 + shown, 42, 227, 223, kPanelHeading);
    RunSubPageItems();
  }
  RunTabs(shown, true);
  DrawOptionControls();
  // The choice is acted on after the controls have run, so OK commits this frame's edits too, and
  // Cancel restores after the last write to the configuration.
  int chosen = 0;
  for (int id : {209, 210})
    if (ItemHovered(id)) {
      DrawMenuImage(id, float(MenuImages[id].x), float(MenuImages[id].y), SPRITE_BLEND_ALPHA, pulse, sx, sy);
      if (MenuClicked()) chosen = id;
    }
  if (chosen == 210) {
    Cancel();
    return;
  }
  if (chosen == 209) Ok();
  FollowGamma(g_panelGamma);
}

void OpenOptions() {
  if (GameMode == 0)
    OpenOptionsPanel();
  else
    OpenOptionsScreen();
  LOG_MSG(2, std::string("Options open on page ") + std::to_string(OptionsPage) +
                 (GameMode == 0 ? " (panel)" : ""));
}

void UpdateOptions() {
  // The mode is tested on every frame, so if it changes while the options are open the other
  // update takes over and rebuilds the controls for its layout.
  if (GameMode == 0)
    UpdateOptionsPanel();
  else
    UpdateOptionsScreen();
}

void EscapeOptions() {
  LOG_MSG(2, "Options left with Escape: the key map and the mouse settings dropped");
  // Settings from pages 3 and 4 are already in GameConfig and stay; unlike Cancel, this path does
  // not touch the backup.
  ApplyOptions();
  ClearOptionControls();
  MenuPageNumber = MENU_PAGE_MAIN;
}

// The level is shared by all callers and moves with each call, so two calls in a frame double the
// speed. At a frame scale of 1 a rise takes about 20 calls.
uint32_t MenuPulseAlpha() {
  static float level = 0;
  static bool rising = true;
  const float step = MenuFrameScale() * 0.05f;
  if (rising) {
    level += step;
    if (level > 1) {
      level = 1;
      rising = false;
    }
  } else {
    level -= step;
    if (level < 0) {
      level = 0;
      rising = true;
    }
  }
  // The clamping above keeps the level within 0 and 1, so the byte fits: 0.5 gives 127, returned
  // as 0x7F000000.
  return uint32_t(int32_t(level * 255.0f)) << 24;
}

// Repeats the placing done by RunCheckbox and RunSlider without drawing, so an offset changed
// there must be changed here as well. Without a font the text rectangles have no width or height.
std::vector<OptionsBox> OptionsPageBoxes() {
  std::vector<OptionsBox> out;
  CGameFont* font = OptionsFont();
  const float row = font ? font->RowHeight() : 0;
  auto width = [&](int32_t line) { return font ? font->TextWidthW(OptionsText(line)) : 0.0f; };
  auto box = [](float l, float t, float r, float b) { return RECT{int32_t(l), int32_t(t), int32_t(r), int32_t(b)}; };
  const float sx = DesignScaleX(), sy = DesignScaleY();
  const bool panel = OptionsLayoutShown == OPTIONS_PANEL;
  for (const OptionCheckbox& b : MenuCheckBoxes) {
    if (!b.active) continue;
    out.push_back({box(b.x0, b.y0, b.x1, b.y1), b.id, "check box"});
    const float x = b.x0 + 32 * sx, y = panel ? b.y0 + 4 * sy : b.y0 - 2 * sy;
    out.push_back({box(x, y, x + width(b.id), y + row), b.id, "check box label"});
  }
  const SliderGeometry g = ScaledSlider();
  for (const OptionSlider& s : OptionSliders) {
    if (!s.used) continue;
    out.push_back({box(s.x, s.y, s.x + MenuImages[503].rect.width * sx, s.y + MenuImages[503].rect.height * sy), s.text,
                   "slider"});
    // The label is centred between the slider's left edge and labelRight: at x 350 with 242 the
    // middle is 471, and a text 100 wide runs from 421 to 521.
    const float w = width(s.text), middle = s.x + g.labelRight / 2;
    out.push_back({box(middle - w / 2, s.y - SliderLift(), middle + w / 2, s.y - SliderLift() + row), s.text,
                   "slider label"});
  }
  for (const KeyBindingRow& r : KeyBindingRows) {
    if (!r.used) continue;
    const KeyRowLayout l = LayOutKeyRow(r, row);
    const float lw = width(r.text), kw = font && r.key ? font->TextWidthW(KeyName(*r.key)) : 0.0f;
    const float lm = (l.labelLeft + l.labelRight) / 2, km = (l.keyLeft + l.keyRight) / 2;
    out.push_back({box(lm - lw / 2, l.labelTop, lm + lw / 2, l.labelTop + row), r.text, "key row label"});
    out.push_back({box(km - kw / 2, l.keyTop, km + kw / 2, l.keyTop + row), r.text, "key name"});
  }
  return out;
}
