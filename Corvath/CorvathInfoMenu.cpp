/*
 * Runs a two-tab list in which one selection and one scroll position serve whichever tab is
 * active. Update handles keys by mode: in the list it switches tabs, moves the selection or opens
 * an item, then redraws; with an item open it shows that item until Escape. Row placement and
 * clamping are left to PlaceListRows, so selected can be out of range between a key press and the
 * redraw. Open must run first, as it loads the layout that places the rows.
 */
#include "Corvath/CorvathInfoMenu.h"

#include "App/Input.h"
#include "Corvath/CorvathFileMenu.h"
#include "ScriptInterface/SIFunctions.h"

namespace {

constexpr const char* kInfoTexture = "TEXTURES/corvath/infoMenu.dds";
constexpr const char* kTitles = "TEXTURES/corvath/titles.dds";
// Indexes into elementNames; the order must match the names array in the constructor.
enum { Background, WeaponOff, WeaponOn, WeaponTitle, EnemyTitle, EnemyOff, EnemyOn };

ARGBColor Colour(const float c[4]) { return ARGBColor(c[0], c[1], c[2], c[3]); }

}  // namespace

CorvathInfoMenu::CorvathInfoMenu() {
  const char* names[7] = {"corvathInfoMenuBackground", "weaponButtonUnActiveBackground",
                          "weaponButtonActiveBackground", "weaponButton", "enemyButton",
                          "enemyButtonUnActiveBackground", "enemyButtonActiveBackground"};
  for (int n = 0; n < 7; ++n) elementNames[n] = names[n];
  const std::string& bg = elementNames[Background];
  addScriptSprite("corvathInfoMenuBackgroundSprite", kInfoTexture, 0, 0, 512, 374);
  addStaticImage(bg, "corvathInfoMenuBackgroundSprite", "");
  siElementSetBlendType(bg, 1);
  siElementSetPosition(bg, 0, 0, 0, 0);
  addScriptSprite("buttonUnActiveBackgroundSprite", kInfoTexture, 20, 388, 212, 412);
  addScriptSprite("buttonActiveBackgroundSprite", kInfoTexture, 228, 388, 420, 412);
  addStaticImage(elementNames[WeaponOff], "buttonUnActiveBackgroundSprite", bg);
  addStaticImage(elementNames[EnemyOff], "buttonUnActiveBackgroundSprite", bg);
  addStaticImage(elementNames[WeaponOn], "buttonActiveBackgroundSprite", bg);
  addStaticImage(elementNames[EnemyOn], "buttonActiveBackgroundSprite", bg);
  // The inactive and active backgrounds of a tab share one rectangle, so Redraw changes a tab's
  // look by showing one and hiding the other.
  for (int n : {WeaponOff, WeaponOn}) siElementSetPosition(elementNames[n], 0.032f, 0.037f, 0.332f, 0.11f);
  for (int n : {EnemyOff, EnemyOn}) siElementSetPosition(elementNames[n], 0.285f, 0.037f, 0.615f, 0.11f);
  for (int n : {WeaponOff, WeaponOn, EnemyOff, EnemyOn}) siElementSetBlendType(elementNames[n], 1);
  struct Title {
    int index;
    const char* off;
    const char* on;
    int32_t top;
    float l, r;
  };
  const Title titles[2] = {{WeaponTitle, "weaponButtonUnactiveSprite", "weaponButtonActiveSprite", 450, 0.03125f,
                            0.1484375f},
                           {EnemyTitle, "enemyButtonUnactiveSprite", "enemyButtonActiveSprite", 490, 0.1328125f,
                            0.234375f}};
  // Each title has two cells 20 high, one below the other: for weapons 450 to 470 is inactive and
  // 470 to 490 active. The inactive sprite is added first, which makes it image 0 and the active
  // one image 1, as Redraw expects.
  for (const Title& t : titles) {
    const std::string& name = elementNames[t.index];
    addScriptSprite(t.off, kTitles, 0, t.top, 150, t.top + 20);
    addScriptSprite(t.on, kTitles, 0, t.top + 20, 150, t.top + 40);
    addImageSet(name, "");
    imageSetAddSprite(name, t.off);
    imageSetAddSprite(name, t.on);
    imageSetSetCurrent(name, 0);
    siElementSetBlendType(name, 1);
    siElementSetPosition(name, t.l, 0.01171875f, t.r, 0.03125f);
    siElementHide(name);
  }
  moveSound = LoadCorvathMenuSound("SOUNDS/objects/corvath/moveUpDown.wav");
  closeSound = LoadCorvathMenuSound("SOUNDS/objects/corvath/newWindow.wav");
  openSound = LoadCorvathMenuSound("SOUNDS/objects/corvath/showData.wav");
}

// Gives null for a missing or empty list, and may also return a null entry, so callers test the
// result.
CorvathListItem* CorvathInfoMenu::Selected() const {
  if (selected < 1 || selected > Count()) return nullptr;
  return (*Active())[size_t(selected - 1)];
}

// weaponTab is kept, so the menu reopens on the tab last used. The rows and tab backgrounds appear
// with the first Redraw from Update.
void CorvathInfoMenu::Open() {
  ReadInfoMenuLayout(kInfoMenuLayoutFile, info);
  selected = 1;
  firstVisible = 0;
  mode = 0;
  for (int n : {Background, WeaponTitle, EnemyTitle}) siElementShow(elementNames[n]);
  const float* r = info.showRect;
  siElementSetPosition(elementNames[Background], r[0], r[1], r[2], r[3]);
  for (int n : {Background, WeaponOff, EnemyOff, WeaponOn, EnemyOn})
    siElementSetColor(elementNames[n], Colour(info.showColor));
}

void CorvathInfoMenu::HideRows(const CorvathItemList* list) {
  if (!list) return;
  for (CorvathListItem* item : *list)
    if (item) siElementHide(item->GetName());
}

void CorvathInfoMenu::Redraw() {
  for (int n : {Background, WeaponTitle, EnemyTitle}) siElementShow(elementNames[n]);
  siElementShow(elementNames[weaponTab ? WeaponOn : EnemyOn]);
  siElementShow(elementNames[weaponTab ? EnemyOff : WeaponOff]);
  siElementHide(elementNames[weaponTab ? WeaponOff : EnemyOff]);
  siElementHide(elementNames[weaponTab ? EnemyOn : WeaponOn]);
  bool up = false, down = false;
  // The font argument is unused because setFont is false, and the scroll flags are dropped since
  // this panel has no arrows.
  PlaceListRows(Active(), info, selected, firstVisible, 0, false, up, down);
  imageSetSetCurrent(elementNames[WeaponTitle], weaponTab ? 1 : 0);
  imageSetSetCurrent(elementNames[EnemyTitle], weaponTab ? 0 : 1);
}

bool CorvathInfoMenu::Update(float dt, int& result) {
  repeatTimer -= dt;
  if (mode == 1) {
    CorvathListItem* item = Selected();
    // Show has to come before the Escape check: on the closing update the Hide below must have the
    // last word.
    if (item) item->Show(0, 0, 0.4f, 0.53f);
    if (IsActionDown(63) && repeatTimer <= 0) {
      mode = 0;
      if (item) item->Hide();
      repeatTimer = repeatDelay;
      PlayCorvathMenuSound(closeSound);
    }
    return false;
  }
  if (IsActionDown(63) && repeatTimer <= 0) {
    result = 1;
    repeatTimer = repeatDelay;
    PlayCorvathMenuSound(closeSound);
    return true;
  }
  // With two tabs either key simply toggles, and holding both still switches once.
  if ((IsActionDown(76) || IsActionDown(74)) && repeatTimer <= 0) {
    selected = 1;
    firstVisible = 0;
    // PlaceListRows touches just the active list's rows, so without this the old tab's names would
    // stay on the screen.
    HideRows(weaponItems);
    HideRows(enemyItems);
    weaponTab = !weaponTab;
    repeatTimer = repeatDelay;
    PlayCorvathMenuSound(moveSound);
  }
  // Restarting the timer also blocks the other keys below for this update, so Enter cannot act on
  // a selection that is not clamped yet.
  if (IsActionDown(78) && repeatTimer < 0) {
    --selected;
    repeatTimer = repeatDelay;
    if (Count() > 1 && selected >= 1) PlayCorvathMenuSound(moveSound);
  }
  if (IsActionDown(72) && repeatTimer < 0) {
    ++selected;
    repeatTimer = repeatDelay;
    if (Count() > 1 && selected <= Count()) PlayCorvathMenuSound(moveSound);
  }
  if (IsActionDown(80) && repeatTimer < 0) {
    if (Selected()) {
      repeatTimer = repeatDelay;
      mode = 1;
      Close();
      PlayCorvathMenuSound(openSound);
    }
    // Skips Redraw, which would bring the list back over the item just opened.
    return false;
  }
  Redraw();
  return false;
}

// Both lists are cleared, whichever tab is active. mode is untouched, so Update can set it to 1
// before calling this.
void CorvathInfoMenu::Close() {
  for (int n : {Background, WeaponOff, EnemyOff, WeaponOn, EnemyOn, WeaponTitle, EnemyTitle})
    siElementHide(elementNames[n]);
  HideRows(weaponItems);
  HideRows(enemyItems);
}
