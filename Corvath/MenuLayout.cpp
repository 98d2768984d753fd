/*
 * Turns the sections of the handheld menus' ".ui" files into layout records, and loads and plays
 * the menus' sounds. Each Read function goes through ReadLayout, which loads a temporary section
 * map, hands it to the matching Apply function and clears it. The Apply functions pick sections by
 * name and pass them to ForEachKey, whose callback compares the key and writes the converted value
 * straight into the caller's record. No state is kept here between calls, so a record ends up as
 * its earlier content overlaid with the keys found.
 */
#include "Corvath/MenuLayout.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Hero/HeroState.h"
#include "Misc/Conversions.h"
#include "Misc/GameConfig.h"
#include "Sound/Sound.h"
#include "persons/Persons.h"

const char* const kMainMenuLayoutFile = "scripts/corvath/mainmenu.ui";
const char* const kFileMenuLayoutFile = "scripts/corvath/filemenu.ui";
const char* const kInfoMenuLayoutFile = "scripts/corvath/infomenu.ui";
const char* const kTasksMenuLayoutFile = "scripts/corvath/tasksmenu.ui";

namespace {

// Walks every usable key of a section: keys with "#" or "//" are skipped, and
// so are values that give no first ";" piece. `apply` gets the key and that
// piece, in file order for a repeated key.
template <class F>
void ForEachKey(const IniSection& section, F apply) {
  std::vector<std::string> pieces;
  for (const auto& [key, value] : section) {
    if (key.find('#') != std::string::npos || key.find("//") != std::string::npos) continue;
    pieces.clear();
    ConfigUtils::SplitList(key, value, pieces);
    // Skipping an empty value here keeps the field as it was; the fallbacks further down apply to
    // text that is present but unusable.
    if (pieces.empty() || pieces[0].empty()) continue;
    apply(key, pieces[0]);
  }
}

// A float, or the fallback for text that is no finite number.
float ReadFloat(const std::string& text, float fallback) {
  // The finite test is needed besides the fallback, since an infinity or NaN would otherwise reach
  // the layout arithmetic and the saved record.
  const float v = ToFloatDef(text, fallback);
  return std::isfinite(v) ? v : fallback;
}

// Three or four numbers; a part that is no finite number becomes 0.
void ReadVec4(const std::string& text, float out[4]) {
  const D3DXVECTOR4 v = ConfigUtils::ParseVec4(text);
  const float in[4] = {v.x, v.y, v.z, v.w};
  for (int i = 0; i < 4; ++i) out[i] = std::isfinite(in[i]) ? in[i] : 0.0f;
}
void ReadVec3(const std::string& text, float out[3]) {
  const Vec3 v = ConfigUtils::ParseVec3(text);
  const float in[3] = {v.x, v.y, v.z};
  for (int i = 0; i < 3; ++i) out[i] = std::isfinite(in[i]) ? in[i] : 0.0f;
}

// The two time keys carry no prefix, while the rectangle and colour keys do: with prefix "show"
// the start rectangle is read from "showRectStart", and a "hideRectStart" in the same section is
// ignored. An unreadable time becomes 1, which is not the same as a missing key, where the old
// time stays.
void ApplyPanel(const IniSection& section, const std::string& prefix, MenuPanelParams& p) {
  ForEachKey(section, [&](const std::string& key, const std::string& v) {
    if (key == "startTime")
      p.startTime = ReadFloat(v, 1);
    else if (key == "endTime")
      p.endTime = ReadFloat(v, 1);
    else if (key == prefix + "RectStart")
      ReadVec4(v, p.rectStart);
    else if (key == prefix + "RectEnd")
      ReadVec4(v, p.rectEnd);
    else if (key == prefix + "StartColor")
      ReadVec4(v, p.startColor);
    else if (key == prefix + "EndColor")
      ReadVec4(v, p.endColor);
  });
}

void ApplyButtons(const IniSection& section, const std::string& prefix, MenuButtonParams& p) {
  ForEachKey(section, [&](const std::string& key, const std::string& v) {
    if (key == "startTime")
      p.startTime = ReadFloat(v, 1);
    else if (key == "endTime")
      p.endTime = ReadFloat(v, 1);
    else if (key == prefix + "StartColor")
      ReadVec4(v, p.startColor);
    else if (key == prefix + "EndColor")
      ReadVec4(v, p.endColor);
  });
}

// The map lives just for this call, so `apply` must copy what it needs into the record before it
// returns.
template <class Apply>
void ReadLayout(const std::string& path, Apply apply) {
  IniSectionMap ini;
  ConfigUtils::LoadIni(ini, path, "\t:=", true);
  apply(ini);
  ConfigUtils::ClearIni(ini);
}

}  // namespace

// The two durations of the record are not touched here, so they keep their defaults or loaded
// values whatever the file says.
void ApplyMainMenuLayout(const IniSectionMap& ini, MainMenuInfo& info) {
  for (const auto& [name, section] : ini) {
    if (name == "ButtonsParamsShow") {
      ApplyButtons(section, "show", info.buttonsShow);
      continue;
    }
    if (name == "ButtonsParamsHide") {
      ApplyButtons(section, "hide", info.buttonsHide);
      continue;
    }
    // Panel numbers start at 1, as PanelShow and PanelHide expect. "Panel3ParamsHide" matches at n
    // = 3 and fills panels[(3 - 1) * 2 + 1], which is panels[5].
    for (int n = 1; n <= 5; ++n) {
      const std::string stem = "Panel" + std::to_string(n) + "Params";
      if (name == stem + "Show") ApplyPanel(section, "show", info.PanelShow(n));
      if (name == stem + "Hide") ApplyPanel(section, "hide", info.PanelHide(n));
    }
  }
}

// The file and info menus share this reader and differ in the section name alone; without that
// section the record stays unchanged. The row count is capped while still unsigned, before it is
// narrowed to int32_t: 5000 becomes 1000, and a huge value cannot turn negative.
void ApplyFileMenuLayout(const IniSectionMap& ini, const std::string& sectionName, FileMenuInfo& info) {
  auto it = ini.find(sectionName);
  if (it == ini.end()) return;
  ForEachKey(it->second, [&](const std::string& key, const std::string& v) {
    if (key == "showRect")
      ReadVec4(v, info.showRect);
    else if (key == "showColor")
      ReadVec4(v, info.showColor);
    else if (key == "fileNameStartPosition")
      ReadVec3(v, info.fileNameStartPosition);
    else if (key == "fileNameStepY")
      info.fileNameStepY = ReadFloat(v, 0.05f);
    else if (key == "maxShowFileName")
      info.maxShowFileName = int32_t(std::min<uint32_t>(ToUIntDef(v, 5), uint32_t(kMaxShowFileNameLimit)));
  });
}

void ApplyTasksMenuLayout(const IniSectionMap& ini, TasksMenuInfo& info) {
  auto it = ini.find("showTasksPanel");
  if (it == ini.end()) return;
  ForEachKey(it->second, [&](const std::string& key, const std::string& v) {
    if (key == "fileNameStartPosition")
      ReadVec3(v, info.fileNameStartPosition);
    else if (key == "fileNameStepY")
      info.fileNameStepY = ReadFloat(v, 0.05f);
  });
}

void ReadMainMenuLayout(const std::string& path, MainMenuInfo& info) {
  ReadLayout(path, [&](const IniSectionMap& ini) { ApplyMainMenuLayout(ini, info); });
}
void ReadFileMenuLayout(const std::string& path, FileMenuInfo& info) {
  ReadLayout(path, [&](const IniSectionMap& ini) { ApplyFileMenuLayout(ini, "selectFilePanel", info); });
}
// An InfoMenuInfo is passed as its FileMenuInfo base, so its own default rectangle stays in force
// when the file gives no "showRect".
void ReadInfoMenuLayout(const std::string& path, InfoMenuInfo& info) {
  ReadLayout(path, [&](const IniSectionMap& ini) { ApplyFileMenuLayout(ini, "infoPanel", info); });
}
void ReadTasksMenuLayout(const std::string& path, TasksMenuInfo& info) {
  ReadLayout(path, [&](const IniSectionMap& ini) { ApplyTasksMenuLayout(ini, info); });
}

int32_t LoadCorvathMenuSound(const char* file) {
  const Vec3 origin(0, 0, 0);
  return LoadSound(file, 10, 5000, 0, true, &origin, 0, false, true);
}

void PlayCorvathMenuSound(int32_t handle) {
  // A handle of -1 from a failed load is accepted and stays silent, so callers need no check of
  // their own.
  if (handle < 0 || !GameConfig.soundOn) return;
  const Person* hero = GetPerson(MainHeroIndex);
  // Without a main hero the sound is placed at the world origin instead of being dropped.
  const Vec3 at = hero ? hero->position : Vec3(0, 0, 0);
  PlaySound3D(CheckSoundIndex(handle), 0, false, &at);
}
