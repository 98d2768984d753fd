#pragma once
// The objectives panel: a tab at the left screen edge that blinks while an
// objective has not been seen, and the panel (action 31) that slides out from
// it with the newest objective of each kind.
#include <cstdint>

struct ObjectivesPanelState {
  uint8_t open = 0, sliding = 0, direction = 0;
  float slide = 0;  // design units, 0..300
  uint8_t blink = 0;
  float blinkTime = 0;
};
extern ObjectivesPanelState g_ObjectivesPanel;
constexpr float OBJECTIVES_PANEL_WIDTH = 300.0f;

// Where the panel (image 63) and its tab (image 64) lie in
// "textures/Interface/hud.dds" (left, top, width, height in texels): the start-up
// image table cuts them there and kavel_datagen paints them there. They keep to
// the sheet's columns right of the mode-4 damage flashes: at the left of the
// sheet they would share texels with the flashes of modes 2 and 3 (images 43-46
// from 742, 8 to 1017, 461), and each flash would show the panel's dark box and
// words at the screen's edge.
struct SheetTexels {
  int x, y, width, height;
};
constexpr SheetTexels OBJECTIVES_PANEL_TEXELS{1300, 1, 300, 410};
constexpr SheetTexels OBJECTIVES_TAB_TEXELS{1602, 1, 18, 410};

// Action 31: the panel opens or closes, sliding.
void ToggleObjectivesPanel();
void DrawObjectives();
