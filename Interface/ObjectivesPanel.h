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

// Action 31: the panel opens or closes, sliding.
void ToggleObjectivesPanel();
void DrawObjectives();
