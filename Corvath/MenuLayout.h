#pragma once
// The layout records of the handheld's menus and their readers. Each menu
// reads its ".ui" file of the game folder again whenever it opens: sections
// of "key: value" lines whose values overwrite the record's fields, so a key
// the file leaves out keeps the record's value (the default before the first
// reading, else the last reading's or a loaded save's). The records are saved
// with the device.
#include <cstdint>
#include <string>

#include "Boxes/ConfigUtils.h"

// Show or hide parameters of the main menu's five entries (10 floats).
struct MenuButtonParams {
  float startTime = 0, endTime = 0;
  float startColor[4] = {0, 0, 0, 0};  // alpha, red, green, blue 0..255
  float endColor[4] = {255, 255, 255, 255};
};

// Show or hide parameters of one main-menu panel (18 floats).
struct MenuPanelParams {
  float startTime = 0, endTime = 1;
  float rectStart[4] = {0, 0, 0, 0};  // left, top, right, bottom of the screen
  float rectEnd[4] = {0, 0, 0, 0};
  float startColor[4] = {255, 255, 255, 255};
  float endColor[4] = {255, 255, 255, 255};
};

// The main menu's layout: 202 floats in this order.
struct MainMenuInfo {
  float showDuration = 2.1f, hideDuration = 2.1f;
  MenuButtonParams buttonsShow, buttonsHide;
  // Panel 1 show, panel 1 hide, panel 2 show, ... panel 5 hide.
  MenuPanelParams panels[10];

  MenuPanelParams& PanelShow(int n) { return panels[(n - 1) * 2]; }
  MenuPanelParams& PanelHide(int n) { return panels[(n - 1) * 2 + 1]; }
  const MenuPanelParams& PanelShow(int n) const { return panels[(n - 1) * 2]; }
  const MenuPanelParams& PanelHide(int n) const { return panels[(n - 1) * 2 + 1]; }
};
static_assert(sizeof(MainMenuInfo) == 202 * sizeof(float), "the main menu's layout is 202 floats");

// The file and info menus' layout ("selectFilePanel", "infoPanel").
struct FileMenuInfo {
  float showRect[4] = {0, 0, 0.257f, 0.476f};
  float showColor[4] = {255, 255, 255, 255};
  float fileNameStartPosition[3] = {0, 0, 0};
  float fileNameStepY = 0.05f;
  int32_t maxShowFileName = 5;  // rows shown at once minus one
};
struct InfoMenuInfo : FileMenuInfo {
  InfoMenuInfo() {
    showRect[2] = 0.4f;
    showRect[3] = 0.53f;
  }
};

// The tasks menu's layout ("showTasksPanel"); the row count is kept and saved
// but nothing reads it.
struct TasksMenuInfo {
  float fileNameStartPosition[3] = {0.03f, 0.05f, 0};
  float fileNameStepY = 0.04f;
  int32_t maxShowFileName = 5;
};

// The largest "maxShowFileName" taken from a file.
constexpr int32_t kMaxShowFileNameLimit = 1000;

extern const char* const kMainMenuLayoutFile;   // "scripts/corvath/mainmenu.ui"
extern const char* const kFileMenuLayoutFile;   // "scripts/corvath/filemenu.ui"
extern const char* const kInfoMenuLayoutFile;   // "scripts/corvath/infomenu.ui"
extern const char* const kTasksMenuLayoutFile;  // "scripts/corvath/tasksmenu.ui"

// Apply the sections of an already read file to a record.
void ApplyMainMenuLayout(const IniSectionMap& ini, MainMenuInfo& info);
void ApplyFileMenuLayout(const IniSectionMap& ini, const std::string& section, FileMenuInfo& info);
void ApplyTasksMenuLayout(const IniSectionMap& ini, TasksMenuInfo& info);

// Read a layout file (a path of the game folder) into a record; a missing
// file changes nothing.
void ReadMainMenuLayout(const std::string& path, MainMenuInfo& info);
void ReadFileMenuLayout(const std::string& path, FileMenuInfo& info);  // "selectFilePanel"
void ReadInfoMenuLayout(const std::string& path, InfoMenuInfo& info);  // "infoPanel"
void ReadTasksMenuLayout(const std::string& path, TasksMenuInfo& info);

// The saved forms, field by field.
template <class A>
void serialize(A& a, MenuButtonParams& p, const unsigned) {
  a & p.startTime & p.endTime;
  for (float& f : p.startColor) a & f;
  for (float& f : p.endColor) a & f;
}
template <class A>
void serialize(A& a, MainMenuInfo& info, const unsigned) {
  a & info.showDuration & info.hideDuration;
  serialize(a, info.buttonsShow, 0);
  serialize(a, info.buttonsHide, 0);
  for (MenuPanelParams& p : info.panels) {
    a & p.startTime & p.endTime;
    for (float& f : p.rectStart) a & f;
    for (float& f : p.rectEnd) a & f;
    for (float& f : p.startColor) a & f;
    for (float& f : p.endColor) a & f;
  }
}
template <class A>
void serialize(A& a, FileMenuInfo& info, const unsigned) {
  for (float& f : info.showRect) a & f;
  for (float& f : info.showColor) a & f;
  for (float& f : info.fileNameStartPosition) a & f;
  a & info.fileNameStepY & info.maxShowFileName;
}
template <class A>
void serialize(A& a, InfoMenuInfo& info, const unsigned v) {
  serialize(a, static_cast<FileMenuInfo&>(info), v);
}
template <class A>
void serialize(A& a, TasksMenuInfo& info, const unsigned) {
  for (float& f : info.fileNameStartPosition) a & f;
  a & info.fileNameStepY & info.maxShowFileName;
}

// Shared by the menus: a sound of the handheld (-1 when it did not load),
// and playing one at the main hero when sound is on.
int32_t LoadCorvathMenuSound(const char* file);
void PlayCorvathMenuSound(int32_t handle);
