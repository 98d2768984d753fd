/*
 * Draws the objectives tab and its sliding panel, and marks objectives as seen once the panel
 * shows them. ToggleObjectivesPanel only sets the direction; DrawObjectives moves the slide each
 * frame, ends it, and draws the texts from g_Objectives. The open flag stays set until a closing
 * slide has finished.
 */
#include "Interface/ObjectivesPanel.h"

#include "Control/GameMgr.h"
#include "Interface/Interface2D.h"
#include "Interface/Menus.h"
#include "Misc/SharedState.h"
#include "Render/FrameTiming.h"
#include "Render/GameFont.h"
#include "Render/RenderDevice.h"
#include "Render/Sprites.h"
#include "Render/TextTables.h"
#include "load3d/Objectives.h"

ObjectivesPanelState g_ObjectivesPanel;

namespace {

constexpr const char* kObjectivesFile = "txt/objectives.txt";

void DrawImage(int id, float x, float y) {
  DrawMenuImage(id, x, y, SPRITE_BLEND_ALPHA, 0xFFFFFFFFu, DesignScaleX(), DesignScaleY());
}

// The line spacing of the panel's texts: the start-up font's height plus 8 x
// the width scale.
float LineSpacing() {
  // Both steps drop fractions: a width of 1280 gives a height of 18 from 18.75, then a spacing of
  // 28.
  const float height = float(int(15.0f * ScreenWidth / 1024.0f));
  return float(int(height + 8.0f * ScreenWidth / 1024.0f));
}

}  // namespace

void ToggleObjectivesPanel() {
  ObjectivesPanelState& p = g_ObjectivesPanel;
  // A press during a closing slide turns it round from where it stands, since slide is not reset.
  if (!p.open || (p.sliding && !p.direction)) {
    p.open = 1;
    p.direction = 1;
  } else {
    p.direction = 0;
  }
  p.sliding = 1;
}

void DrawObjectives() {
  if (GameMode == 1 || MenuPageNumber != 0) return;
  ObjectivesPanelState& p = g_ObjectivesPanel;
  ObjectiveList& l = g_Objectives;
  const float now = g_FrameTiming.gameTime;
  // If game time has jumped back, the stored time is pulled back with it; otherwise blinking would
  // stall until the clock caught up.
  if (p.blinkTime > now) p.blinkTime = now;
  if (now - p.blinkTime > 0.5f) {
    p.blink = !p.blink;
    p.blinkTime = now;
  }
  const uint32_t count = l.count < OBJECTIVE_COUNT_MAX ? l.count : OBJECTIVE_COUNT_MAX;
  const float sx = DesignScaleX(), sy = DesignScaleY();
  int32_t unseen = -1;
  for (uint32_t i = 0; i < count; ++i)
    if (l.records[i].active && !l.records[i].seen) {
      unseen = int32_t(i);
      break;
    }
  if (unseen >= 0) {
    // The current objective moves to the first unseen one only while the panel is closed.
    if (!p.open) l.current = uint32_t(unseen);
    if (p.blink) DrawImage(64, 0, 64 * sy);
  } else if (!p.open && !p.sliding) {
    DrawImage(64, 0, 64 * sy);
  }
  if (!p.open && !p.sliding) return;
  if (p.sliding) {
    const float step = 15.0f * (g_FrameTiming.frameFactor > 0 ? g_FrameTiming.frameFactor : 1.0f);
    if (p.direction) {
      p.slide += step;
      if (p.slide >= OBJECTIVES_PANEL_WIDTH) {
        p.slide = OBJECTIVES_PANEL_WIDTH;
        p.sliding = 0;
      }
    } else {
      p.slide -= step;
      if (p.slide <= 0) {
        p.slide = 0;
        p.open = 0;
        p.sliding = 0;
      }
    }
  }
  // At slide 0 the panel lies 300 units left of the screen with its tab at the edge; at 300 it
  // starts at the edge.
  const float x = (p.slide - OBJECTIVES_PANEL_WIDTH) * sx;
  DrawImage(63, x, 64 * sy);
  DrawImage(64, x + OBJECTIVES_PANEL_WIDTH * sx, 64 * sy);
  int32_t newest[2] = {-1, -1};
  for (uint32_t i = 0; i < count; ++i)
    if (l.records[i].active && l.records[i].kind <= 1) newest[l.records[i].kind] = int32_t(i);
  for (int kind = 0; kind < 2; ++kind) {
    if (newest[kind] < 0) continue;
    Objective& o = l.records[size_t(newest[kind])];
    // Seen is set before the text is loaded, so an objective without text or font also stops the
    // blinking.
    o.seen = 1;
    static char16_t text[TEXT_BUFFER_CHARS];
    text[0] = 0;
    LoadTextById(kObjectivesFile, o.text, text);
    CGameFont* font = GameFonts[0] ? GameFonts[0] : SystemFont;
    if (!font || !text[0]) continue;
    const float y = 64 * sy + 2 + (kind == 1 ? 220 * sy : 0);
    font->DrawTextWrapped(x + 8, y, 0xFFFFFFFFu, text, x + OBJECTIVES_PANEL_WIDTH * sx, LineSpacing(), 128);
  }
}
