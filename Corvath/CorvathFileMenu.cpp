/*
 * Shows an item list as a scrolling column of names and opens the selected item in its place. Open
 * reads the layout and draws the list; Update then handles held keys by mode and redraws while no
 * item is open. The movement keys just change selected; the redraw that follows calls
 * PlaceListRows, which clamps it, scrolls and places the rows. A single repeatTimer gates the
 * keys.
 */
#include "Corvath/CorvathFileMenu.h"

#include "App/Input.h"
#include "ScriptInterface/SIFunctions.h"

namespace {

constexpr const char* kFilesTexture = "TEXTURES/corvath/files_00.dds";

struct Element {
  const char* name;
  const char* sprite;
  int32_t l, t, r, b;
  float pl, pt, pr, pb;
};
// The up arrows use the down arrows' texture cells with top and bottom swapped (380 to 366). The
// last entry's screen rectangle is a placeholder that Redraw replaces.
constexpr Element kElements[6] = {
    {"corvathFileMenuBackGround", "corvathFileMenuBackGroundSprite", 0, 0, 329, 478, 0, 0, 0.257f, 0.476f},
    {"corvathFileMenuUpCursorActive", "corvathFileMenuUpCursorActiveSprite", 356, 380, 374, 366, 0.185f, 0.05f,
     0.199f, 0.06367f},
    {"corvathFileMenuUpCursorUnActive", "corvathFileMenuUpCursorUnActiveSprite", 382, 380, 400, 366, 0.185f, 0.05f,
     0.199f, 0.06367f},
    {"corvathFileMenuDownCursorActive", "corvathFileMenuDownCursorActiveSprite", 356, 366, 374, 380, 0.185f, 0.35f,
     0.199f, 0.36367f},
    {"corvathFileMenuDownCursorUnActive", "corvathFileMenuDownCursorUnActiveSprite", 382, 366, 400, 380, 0.185f,
     0.35f, 0.199f, 0.36367f},
    {"corvathFileMenuProcentCursor", "corvathFileMenuProcentCursorSprite", 382, 366, 400, 380, 0, 0, 0.1f, 0.1f},
};

ARGBColor Colour(const float c[4]) { return ARGBColor(c[0], c[1], c[2], c[3]); }

}  // namespace

// selected counts from 1 and firstVisible from 0. The upper clamp comes last, so an empty list
// leaves selected at 0, meaning no row.
void PlaceListRows(const CorvathItemList* items, const FileMenuInfo& info, int32_t& selected,
                   int32_t& firstVisible, int32_t listFont, bool setFont, bool& scrolledUp, bool& scrolledDown) {
  const int32_t count = items ? int32_t(items->size()) : 0;
  if (selected < 1) selected = 1;
  if (selected > count) selected = count;
  scrolledUp = scrolledDown = false;
  // With firstVisible 3 and selected 3, the selected row has index 2, just above the window, so
  // the window moves up to 2.
  if (firstVisible >= selected) {
    --firstVisible;
    scrolledUp = true;
  }
  // The window holds maxShowFileName + 1 rows. With a limit of 4 and firstVisible 0 it covers
  // indexes 0 to 4; selected 6 is index 5, and 6 > 5 moves the window down by one.
  if (int64_t(selected) > int64_t(firstVisible) + info.maxShowFileName + 1) {
    ++firstVisible;
    scrolledDown = true;
  }
  // Counts placed rows, so a null entry leaves no gap on the screen.
  int32_t rows = 0;
  for (int32_t i = 0; i < count; ++i) {
    CorvathListItem* item = (*items)[size_t(i)];
    if (!item) continue;
    const std::string& row = item->GetName();
    if (i < firstVisible || int64_t(i) > int64_t(firstVisible) + info.maxShowFileName) {
      siElementHide(row);
      continue;
    }
    if (setFont) staticTextSetFont(row, uint32_t(listFont));
    siElementShow(row);
    siElementSetPosition(row, info.fileNameStartPosition[0],
                         info.fileNameStartPosition[1] + float(rows) * info.fileNameStepY, 1, 1);
    siElementSetColor(row, i + 1 == selected ? ARGBColor(255, 255, 0, 0) : Colour(info.showColor));
    ++rows;
  }
}

CorvathFileMenu::CorvathFileMenu(int32_t item, int32_t list) : itemFont(item), listFont(list) {
  for (int n = 0; n < 6; ++n) elementNames[n] = kElements[n].name;
  // Another instance may already have made the shared elements; the background stands for the
  // whole set.
  if (!SIElementExists(elementNames[0])) {
    for (const Element& e : kElements) {
      addScriptSprite(e.sprite, kFilesTexture, e.l, e.t, e.r, e.b);
      addStaticImage(e.name, e.sprite, "");
      siElementSetPosition(e.name, e.pl, e.pt, e.pr, e.pb);
      siElementSetColor(e.name, Colour(info.showColor));
      siElementSetBlendType(e.name, 1);
      siElementHide(e.name);
    }
  }
  moveSound = LoadCorvathMenuSound("SOUNDS/objects/corvath/moveUpDown.wav");
  closeSound = LoadCorvathMenuSound("SOUNDS/objects/corvath/newWindow.wav");
  openSound = LoadCorvathMenuSound("SOUNDS/objects/corvath/showData.wav");
}

CorvathListItem* CorvathFileMenu::Selected() const {
  if (selected < 1 || selected > Count()) return nullptr;
  return (*items)[size_t(selected - 1)];
}

void CorvathFileMenu::Open() {
  ReadFileMenuLayout(kFileMenuLayoutFile, info);
  // The key that opened the menu may still be held, so a full delay must pass before a key counts.
  repeatTimer = repeatDelay;
  mode = 0;
  selected = 1;
  siElementSetPosition(elementNames[0], info.showRect[0], info.showRect[1], info.showRect[2], info.showRect[3]);
  siElementSetColor(elementNames[0], Colour(info.showColor));
  Redraw(false, false);
}

// An arrow lights up just for a redraw that scrolled, or when the caller asks for it.
void CorvathFileMenu::Redraw(bool up, bool down) {
  bool scrolledUp = false, scrolledDown = false;
  // The rows first: they clamp the selection the thumb is placed by.
  PlaceListRows(items, info, selected, firstVisible, listFont, true, scrolledUp, scrolledDown);
  up = up || scrolledUp;
  down = down || scrolledDown;
  upActive = up;
  downActive = down;
  siElementShow(elementNames[0]);
  if (up) {
    siElementShow(elementNames[1]);
    siElementHide(elementNames[2]);
  } else {
    siElementShow(elementNames[2]);
    siElementHide(elementNames[1]);
  }
  if (down) {
    siElementShow(elementNames[3]);
    siElementHide(elementNames[4]);
  } else {
    siElementShow(elementNames[4]);
    siElementHide(elementNames[3]);
  }
  // The thumb travels 0.3 of the screen height. With 4 items a step is 0.075, so item 3 puts its
  // top at 0.06367 + 0.15 = 0.21367. An empty list must not divide by zero.
  const float step = Count() > 0 ? 0.3f / float(Count()) : 0.0f;
  const float at = float(selected > 0 ? selected - 1 : 0) * step;
  siElementShow(elementNames[5]);
  siElementSetPosition(elementNames[5], 0.185f, 0.06367f + at, 0.199f, 0.07734f + at);
}

bool CorvathFileMenu::Update(float dt, int& result) {
  repeatTimer -= dt;
  if (mode == 1) {
    CorvathListItem* item = Selected();
    // Returns before the Show below, which would put the item back on the screen.
    if (IsActionDown(63) && repeatTimer <= 0) {
      if (item) item->Hide();
      repeatTimer = repeatDelay;
      mode = 0;
      PlayCorvathMenuSound(closeSound);
      return false;
    }
    if (item) {
      item->SetFont(itemFont);
      item->Show(0, 0, 0.4f, 0.367f);
    }
    return false;
  }
  if (IsActionDown(80) && repeatTimer <= 0) {
    if (Count() == 0) return false;
    // Clears the panel and rows so the item stands alone; mode 1 then keeps Update from reaching
    // Redraw.
    Close();
    mode = 1;
    PlayCorvathMenuSound(openSound);
    return false;
  }
  if (IsActionDown(63) && repeatTimer <= 0) {
    result = 1;
    repeatTimer = repeatDelay;
    PlayCorvathMenuSound(closeSound);
    return true;
  }
  if (IsActionDown(78) && repeatTimer < 0) {
    repeatTimer = repeatDelay;
    --selected;
    // selected may now be 0, which Redraw clamps back to 1; a press at the end of the list
    // therefore stays silent.
    if (Count() > 1 && selected >= 1) PlayCorvathMenuSound(moveSound);
  }
  if (IsActionDown(72) && repeatTimer < 0) {
    repeatTimer = repeatDelay;
    ++selected;
    if (Count() > 1 && selected <= Count()) PlayCorvathMenuSound(moveSound);
  }
  Redraw(false, false);
  return false;
}

// Hides every row, whether in the window or not, and leaves mode and selection alone, since Update
// also calls this to open an item.
void CorvathFileMenu::Close() {
  for (int n : {0, 5, 4, 3, 2, 1}) siElementHide(elementNames[n]);
  if (!items) return;
  for (CorvathListItem* item : *items)
    if (item) siElementHide(item->GetName());
}
