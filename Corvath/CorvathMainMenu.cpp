/*
 * Animates a five-panel menu onto and off the screen and lets the player pick one of five entries.
 * Open loads the layout and starts the Showing state; Update advances its clock through Animate
 * and, once the show time has passed, moves to Active, where InputStep reads the keys. Hiding
 * plays the hide parameters the same way and ends in Hidden. Input is read in Active alone, so
 * keys do nothing during the animations.
 */
#include "Corvath/CorvathMainMenu.h"

#include <algorithm>

#include "App/Input.h"
#include "ScriptInterface/SIFunctions.h"

namespace {

struct EntrySprites {
  const char* element;
  const char* normal;
  int32_t normalTop;
  const char* active;
  float top, bottom;
};
constexpr EntrySprites kEntries[5] = {
    {"corvathMainMenuFiles", "corvathMainMenuSpriteFiles", 200, "corvathMainMenuActiveSpriteFiles", 0.155f, 0.217189f},
    {"corvathMainMenuInfo", "corvathMainMenuSpriteInfo", 250, "corvathMainMenuActiveSpriteInfo", 0.31f, 0.372189f},
    {"corvathMainMenuRings", "corvathMainMenuSpriteRings", 300, "corvathMainMenuActiveSpriteRings", 0.45f, 0.512189f},
    {"corvathMainMenuCamera", "corvathMainMenuSpriteCamera", 350, "corvathMainMenuActiveSpriteCamera", 0.59f,
     0.652189f},
    {"corvathMainMenuTasks", "corvathMainMenuSpriteTasks", 400, "corvathMainMenuActiveSpriteTasks", 0.74f, 0.802189f},
};

struct PanelSprite {
  const char* sprite;
  const char* texture;
  int32_t l, t, r, b;
};
constexpr PanelSprite kPanels[5] = {
    {"corvathMainMenuSprite1", "TEXTURES/corvath/layer_00.dds", 0, 0, 329, 478},
    {"corvathMainMenuSprite2", "TEXTURES/corvath/cells.dds", 0, 0, 329, 478},
    {"corvathMainMenuSprite3", "TEXTURES/corvath/layer_00.dds", 347, 260, 397, 505},
    {"corvathMainMenuSprite4", "TEXTURES/corvath/layer_03.dds", 0, 405, 253, 476},
    {"corvathMainMenuSprite5", "TEXTURES/corvath/layer_03.dds", 0, 0, 256, 402},
};
constexpr const char* kTitles = "TEXTURES/corvath/titles.dds";

// How far a clock is between two times, capped at 1; equal times give the end.
float Progress(float clock, float start, float end) {
  if (end == start) return 1.0f;
  // There is no lower cap, so callers first check that the clock has reached start. From 0.5 to
  // 1.5, a clock of 0.75 gives 0.25.
  return std::min(1.0f, (clock - start) / (end - start));
}

// Blends any four floats, not just colours; Animate also passes rectangles through it and reads a,
// r, g, b as left, top, right, bottom.
ARGBColor Lerp(const float a[4], const float b[4], float f) {
  return ARGBColor(a[0] + (b[0] - a[0]) * f, a[1] + (b[1] - a[1]) * f, a[2] + (b[2] - a[2]) * f,
                   a[3] + (b[3] - a[3]) * f);
}

}  // namespace

CorvathMainMenu::CorvathMainMenu() {
  // Slots 0 to 4 hold the panels and 5 to 9 the entries.
  for (int n = 0; n < 5; ++n) {
    elementNames[n] = "corvathMainMenuBackground" + std::to_string(n + 1);
    elementNames[5 + n] = kEntries[n].element;
  }
  // The panels are made before the entries because each entry's image set refers to the fifth
  // panel by name.
  for (int n = 0; n < 5; ++n) {
    const PanelSprite& p = kPanels[n];
    addScriptSprite(p.sprite, p.texture, p.l, p.t, p.r, p.b);
    addStaticImage(elementNames[n], p.sprite, "");
    siElementSetBlendType(elementNames[n], 1);
  }
  for (const EntrySprites& e : kEntries) {
    addScriptSprite(e.normal, kTitles, 0, e.normalTop, 160, e.normalTop + 25);
    // The active cell lies right below the normal one: for a top of 200, normal is 200 to 225 and
    // active 225 to 250. Adding normal first makes it image 0 and active image 1, which InputStep
    // relies on.
    addScriptSprite(e.active, kTitles, 0, e.normalTop + 25, 160, e.normalTop + 50);
    addImageSet(e.element, elementNames[4]);
    imageSetAddSprite(e.element, e.normal);
    imageSetAddSprite(e.element, e.active);
    imageSetSetCurrent(e.element, 0);
    siElementSetBlendType(e.element, 1);
  }
  for (const EntrySprites& e : kEntries) siElementSetPosition(e.element, 0.05f, e.top, 0.7f, e.bottom);
  moveSound = LoadCorvathMenuSound("SOUNDS/objects/corvath/moveUpDown.wav");
  openSound = LoadCorvathMenuSound("SOUNDS/objects/corvath/newWindow.wav");
  for (const EntrySprites& e : kEntries) buttonNames.push_back(e.element);
}

void CorvathMainMenu::Open() {
  ReadMainMenuLayout(kMainMenuLayoutFile, info);
  showTimer = hideTimer = 0;
  selectedItem = 1;
  // This timer runs down in InputStep alone, so the one-second wait for keys begins when the show
  // animation is over.
  repeatTimer = 1.0f;
  state = Showing;
}

// Panels and entries follow one clock, each with its own start and end times. Whatever has not
// started yet is left as it was.
void CorvathMainMenu::Animate(float clock, bool show) {
  for (int n = 1; n <= 5; ++n) {
    const MenuPanelParams& p = show ? info.PanelShow(n) : info.PanelHide(n);
    if (!(clock >= p.startTime)) continue;
    const float f = Progress(clock, p.startTime, p.endTime);
    const std::string& panel = elementNames[n - 1];
    siElementShow(panel);
    siElementSetColor(panel, Lerp(p.startColor, p.endColor, f));
    const ARGBColor rect = Lerp(p.rectStart, p.rectEnd, f);
    siElementSetPosition(panel, rect.a, rect.r, rect.g, rect.b);
  }
  // The entries share one timing and colour and keep the positions set in the constructor.
  const MenuButtonParams& b = show ? info.buttonsShow : info.buttonsHide;
  if (clock >= b.startTime) {
    const ARGBColor colour = Lerp(b.startColor, b.endColor, Progress(clock, b.startTime, b.endTime));
    for (const std::string& entry : buttonNames) {
      siElementShow(entry);
      siElementSetColor(entry, colour);
    }
  }
}

// Sets result to 1 for Escape, or to the entry number plus 1 for Enter, so entries 1 to 5 give 2
// to 6.
void CorvathMainMenu::InputStep(float dt, int& result, bool& done) {
  repeatTimer -= dt;
  if (IsActionDown(63) && repeatTimer < 0) {
    result = 1;
    repeatTimer = repeatDelay;
    done = true;
    return;
  }
  int selected = selectedItem;
  if (IsActionDown(78) && repeatTimer < 0) {
    --selected;
    repeatTimer = repeatDelay;
    PlayCorvathMenuSound(moveSound);
  }
  if (IsActionDown(72) && repeatTimer < 0) {
    ++selected;
    repeatTimer = repeatDelay;
    PlayCorvathMenuSound(moveSound);
  }
  // The selection wraps: up from 1 gives 0 and becomes 5, down from 5 gives 6 and becomes 1.
  if (selected < 1) selected = 5;
  if (selected > 5) selected = 1;
  selectedItem = uint8_t(selected);
  // A move in this same step has restarted the timer, so Enter then waits for a later step.
  if (IsActionDown(80) && repeatTimer < 0) {
    PlayCorvathMenuSound(openSound);
    result = selectedItem + 1;
    done = true;
    return;
  }
  for (size_t k = 0; k < buttonNames.size(); ++k)
    imageSetSetCurrent(buttonNames[k], k + 1 == selectedItem ? 1 : 0);
}

bool CorvathMainMenu::Update(float dt, int& result) {
  bool done = false;
  switch (state) {
    case Active:
      InputStep(dt, result, done);
      return done;
    case Hidden:
      result = 2;
      return true;
    case Showing:
      showTimer += dt;
      // Animating before the time check means the last step is drawn too, so a panel whose endTime
      // lies within the duration reaches its end values.
      Animate(showTimer, true);
      if (showTimer > info.showDuration) state = Active;
      return false;
    case Hiding:
      hideTimer += dt;
      Animate(hideTimer, false);
      if (hideTimer >= info.hideDuration) {
        // Has to follow Animate, which shows every panel it updates.
        HideElements();
        state = Hidden;
      }
      return false;
    default:
      return false;
  }
}

void CorvathMainMenu::HideElements() {
  for (const std::string& name : elementNames) siElementHide(name);
}

// Brings the menu back at once without the animation; state, colours and selection stay as they
// were. The fresh delay keeps a key still held from acting immediately.
void CorvathMainMenu::ShowElements() {
  repeatTimer = repeatDelay;
  for (const std::string& name : elementNames) siElementShow(name);
}
