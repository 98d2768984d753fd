/*
 * Lists the device's tasks as text rows on one panel until the player leaves. SetItems must come
 * before Open, which places the rows, and Close has to follow Update's true, since Update reports
 * the wish to leave but hides nothing. The list is borrowed, and a null list or a null entry is
 * skipped.
 */
#include "Corvath/CorvathTasksMenu.h"

#include "App/Input.h"
#include "ScriptInterface/SIFunctions.h"

CorvathTasksMenu::CorvathTasksMenu(int32_t f) : font(f) {
  addScriptSprite("corvathTasksMenuBackgroundSprite", "TEXTURES/corvath/textBackground.dds", 0, 0, 512, 376);
  addStaticImage(background, "corvathTasksMenuBackgroundSprite", "");
  siElementSetPosition(background, 0, 0, 0.4f, 0.3671875f);
  siElementSetBlendType(background, 1);
  siElementHide(background);
  closeSound = LoadCorvathMenuSound("SOUNDS/objects/corvath/newWindow.wav");
}

void CorvathTasksMenu::Open() {
  ReadTasksMenuLayout(kTasksMenuLayoutFile, info);
  // The timer starts full, so a key still held from the previous menu cannot close this one until
  // repeatDelay has run out.
  repeatTimer = repeatDelay;
  siElementShow(background);
  if (!items) return;
  const float x = info.fileNameStartPosition[0], y = info.fileNameStartPosition[1], step = info.fileNameStepY;
  for (size_t i = 0; i < items->size(); ++i) {
    CorvathListItem* item = (*items)[i];
    if (!item) continue;
    item->SetFont(font);
    item->Show(x, y + float(i) * step, 0.4f, y + float(i + 1) * step);
  }
}

bool CorvathTasksMenu::Update(float dt, int& result) {
  repeatTimer -= dt;
  if (IsActionDown(63) && repeatTimer <= 0) {
    result = 1;
    repeatTimer = repeatDelay;
    PlayCorvathMenuSound(closeSound);
    return true;
  }
  return false;
}

void CorvathTasksMenu::Close() {
  siElementHide(background);
  if (!items) return;
  for (CorvathListItem* item : *items)
    if (item) item->Hide();
}
